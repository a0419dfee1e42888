// The demo movie in the shell's window is the picture that swfplay draws of it: the
// control and the headless player share one renderer, so the screen must show the same
// pixels, whatever the machine's own drawing would make of the movie.
#include <doctest/doctest.h>

#include <cstdlib>
#include <string>
#include <vector>

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "common/flashplayer.h"
#include "support/testsupport.h"

using namespace test;

namespace {

struct TPicture {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;  // 3 bytes a pixel, rows top down
  const uint8_t* At(int x, int y) const { return &Rgb[(std::size_t(y) * Width + x) * 3]; }
};

TPicture ReadPng(const std::wstring& path) {
  TPicture p;
  std::string bytes = ReadFileBytes(path);
  int comp = 0;
  uint8_t* px = stbi_load_from_memory(reinterpret_cast<const uint8_t*>(bytes.data()),
                                      int(bytes.size()), &p.Width, &p.Height, &comp, 3);
  if (!px) return TPicture();
  p.Rgb.assign(px, px + std::size_t(p.Width) * p.Height * 3);
  stbi_image_free(px);
  return p;
}

// The window's client area as the screen shows it.
TPicture Capture(HWND wnd, int width, int height) {
  TPicture p;
  POINT origin = {0, 0};
  ::ClientToScreen(wnd, &origin);
  HDC screen = ::GetDC(nullptr);
  HDC mem = ::CreateCompatibleDC(screen);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;  // top down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = ::CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib && bits) {
    HGDIOBJ old = ::SelectObject(mem, dib);
    if (::BitBlt(mem, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY)) {
      p.Width = width;
      p.Height = height;
      p.Rgb.resize(std::size_t(width) * height * 3);
      const uint8_t* s = static_cast<const uint8_t*>(bits);
      for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
        p.Rgb[i * 3] = s[i * 4 + 2];
        p.Rgb[i * 3 + 1] = s[i * 4 + 1];
        p.Rgb[i * 3 + 2] = s[i * 4];
      }
    }
    ::SelectObject(mem, old);
    ::DeleteObject(dib);
  }
  ::DeleteDC(mem);
  ::ReleaseDC(nullptr, screen);
  return p;
}

// The shell and the demo movie in a folder of their own, the player installed: the
// shell's path.
std::wstring ShellWithDemoMovie(const TTempDir& dir) {
  std::wstring exe = dir / L"korvel7.exe";
  REQUIRE(CopyTo(EnvPath("KIT_KORVEL7"), exe));
  REQUIRE(CopyTo(EnvPath("KIT_MENU_SWF"), dir / L"menu.swf"));
  if (!kit::FlashPlayerPresent()) {
    TProcess setup;
    REQUIRE(setup.Start(EnvPath("KIT_PLAYER_INSTALLER")));
    REQUIRE(setup.Wait(60000));
  }
  REQUIRE(kit::FlashPlayerPresent());
  return exe;
}

}  // namespace

TEST_CASE("the demo movie on the screen is the picture swfplay draws of it") {
  TPicture expected = ReadPng(EnvPath("KIT_MENU_PNG"));
  REQUIRE(expected.Width == 800);
  REQUIRE(expected.Height == 600);

  TTempDir dir(L"shell-demo-picture");
  const std::wstring exe = ShellWithDemoMovie(dir);
  TProcess process;
  REQUIRE(process.Start(exe));
  HWND wnd = WaitForWindow(L"TForm1", L"Мудрокрай", process.Id(), 20000);
  REQUIRE(wnd);
  // The pointer away from the movie, so that no button shows its over state.
  MoveMouse(0, 0);
  REQUIRE(WaitUntil([&] { return ScreenPixel(wnd, 600, 16) != RGB(255, 255, 255); }, 10000));
  WaitUntil([] { return false; }, 500);  // a few frames: the first picture is complete
  // The panel's text comes from the first frame's script: on a busy machine it may reach
  // the screen a little later than the rest.
  int inkX = -1, inkY = -1;
  for (int y = 204; y < 410 && inkX < 0; ++y)
    for (int x = 384; x < 736 && inkX < 0; ++x)
      if (expected.At(x, y)[0] < 90) inkX = x, inkY = y;
  REQUIRE(inkX >= 0);
  WaitUntil([&] { return GetRValue(ScreenPixel(wnd, inkX, inkY)) < 130; }, 10000);
  TPicture shown = Capture(wnd, 800, 600);
  ::PostMessageW(wnd, WM_CLOSE, 0, 0);
  CHECK(process.Wait(10000));
  REQUIRE(shown.Width == 800);

  // What moves is left out: the sun turns by its timeline and the cloud drifts by its
  // script, both from the moment the movie starts. The panel's text, written by the
  // first frame's script, is compared: both players run the same script machine.
  struct TArea { int X0, Y0, X1, Y1; };
  const TArea moving[] = {{650, 34, 780, 160}, {0, 26, 800, 104}};
  int compared = 0, differing = 0, worst = 0;
  std::string firstDiff;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      bool skip = false;
      for (const TArea& a : moving) skip = skip || (x >= a.X0 && x < a.X1 && y >= a.Y0 && y < a.Y1);
      if (skip) continue;
      ++compared;
      const uint8_t* s = shown.At(x, y);
      const uint8_t* e = expected.At(x, y);
      int d = 0;
      for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(s[k]) - int(e[k])));
      worst = std::max(worst, d);
      // The Windows build computes in the x87 unit, the host in SSE: a gradient or an
      // edge may round one level apart.
      if (d > 2) {
        if (firstDiff.empty())
          firstDiff = std::to_string(x) + "," + std::to_string(y) + ": screen " +
                      std::to_string(s[0]) + "/" + std::to_string(s[1]) + "/" +
                      std::to_string(s[2]) + ", swfplay " + std::to_string(e[0]) + "/" +
                      std::to_string(e[1]) + "/" + std::to_string(e[2]);
        ++differing;
      }
    }
  CHECK(compared > 300000);
  CHECK_MESSAGE(differing == 0, differing << " pixels differ, the first at " << firstDiff
                                          << "; the worst by " << worst);
}

namespace {

// Pixels of an area that differ between two pictures by more than rounding.
int Differing(const TPicture& a, const TPicture& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = a.At(x, y);
      const uint8_t* q = b.At(x, y);
      for (int k = 0; k < 3; ++k)
        if (std::abs(int(p[k]) - int(q[k])) > 2) {
          ++n;
          break;
        }
    }
  return n;
}

// Dark pixels of an area: the ink of a text on a light panel.
int Inked(const TPicture& p, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* c = p.At(x, y);
      if (c[0] < 120 && c[1] < 120 && c[2] < 140) ++n;
    }
  return n;
}

bool Whitish(COLORREF c) { return GetRValue(c) > 235 && GetGValue(c) > 235 && GetBValue(c) > 235; }

void Pause(DWORD ms) { WaitUntil([] { return false; }, ms); }

}  // namespace

TEST_CASE("the demo movie's scripts run in the shell: texts, the cloud, the about page") {
  TTempDir dir(L"shell-demo-scripts");
  const std::wstring exe = ShellWithDemoMovie(dir);
  TProcess process;
  REQUIRE(process.Start(exe));
  HWND wnd = WaitForWindow(L"TForm1", L"Мудрокрай", process.Id(), 20000);
  REQUIRE(wnd);
  ::SetForegroundWindow(wnd);
  POINT origin = {0, 0};
  ::ClientToScreen(wnd, &origin);
  auto click = [&](int x, int y) {
    ClickAt(origin.x + x, origin.y + y);
    Pause(400);
  };
  // Nothing but the sky under the pointer.
  MoveMouse(origin.x + 600, origin.y + 500);
  REQUIRE(WaitUntil([&] { return ScreenPixel(wnd, 600, 16) != RGB(255, 255, 255); }, 10000));
  Pause(500);

  // The panel: the greeting that the first frame's script writes.
  const int panel[] = {384, 204, 736, 410};
  TPicture greeting = Capture(wnd, 800, 600);
  REQUIRE(greeting.Width == 800);
  CHECK(Inked(greeting, panel[0], panel[1], panel[2], panel[3]) > 200);

  // The cloud drifts by its onEnterFrame, clear of the sun's turning rays.
  Pause(700);
  TPicture later = Capture(wnd, 800, 600);
  REQUIRE(later.Width == 800);
  CHECK(Differing(greeting, later, 0, 34, 640, 104) > 50);

  // A section pressed writes its own text over the greeting.
  click(185, 206);
  MoveMouse(origin.x + 600, origin.y + 500);
  Pause(300);
  TPicture pressed = Capture(wnd, 800, 600);
  REQUIRE(pressed.Width == 800);
  CHECK(Inked(pressed, panel[0], panel[1], panel[2], panel[3]) > 200);
  CHECK(Differing(greeting, pressed, panel[0], panel[1], panel[2], panel[3]) > 200);

  // "О программе" jumps to the about frame: the sections and the panel make way.
  REQUIRE(Whitish(ScreenPixel(wnd, 60, 186)));
  click(185, 404);
  CHECK(WaitUntil([&] { return !Whitish(ScreenPixel(wnd, 60, 186)); }, 3000));
  CHECK_FALSE(Whitish(ScreenPixel(wnd, 720, 300)));

  // "Назад" goes back to the page, whose script writes the greeting again.
  click(400, 426);
  MoveMouse(origin.x + 600, origin.y + 500);
  CHECK(WaitUntil([&] { return Whitish(ScreenPixel(wnd, 60, 186)); }, 3000));
  Pause(300);
  TPicture back = Capture(wnd, 800, 600);
  REQUIRE(back.Width == 800);
  CHECK(Differing(greeting, back, panel[0], panel[1], panel[2], panel[3]) == 0);

  // The exit button still closes the shell.
  click(748, 16);
  CHECK(process.Wait(10000));
  CHECK(process.ExitCode() == 0);
}
