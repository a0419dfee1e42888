// The installer's main window as the real setup.exe shows it.
#include <doctest/doctest.h>

#include <cstdlib>

#include "base/text.h"
#include "common/flashplayer.h"
#include "support/testsupport.h"

using namespace test;

namespace {

struct TChildRect {
  std::wstring Class;
  RECT Rect;  // in the parent's client coordinates
};

BOOL CALLBACK CollectChild(HWND wnd, LPARAM param) {
  auto* out = reinterpret_cast<std::vector<TChildRect>*>(param);
  HWND parent = ::GetParent(wnd);
  RECT r;
  ::GetWindowRect(wnd, &r);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  out->push_back({ClassName(wnd), r});
  return TRUE;
}

bool HasChild(const std::vector<TChildRect>& children, const wchar_t* cls, RECT r) {
  for (const auto& c : children)
    if (c.Class == cls && EqualRect(&c.Rect, &r)) return true;
  return false;
}

// setup.exe on a medium folder of its own, with a recording stand-in for the player's
// installer beside it.
struct TMedium {
  explicit TMedium(const std::wstring& root) : Root(root) {
    REQUIRE(CopyTo(EnvPath("KIT_SETUP"), Root + L"\\setup.exe"));
    REQUIRE(CopyTo(EnvPath("KIT_RUNMARKER"), Installer()));
  }
  std::wstring Installer() const { return Root + L"\\" + kit::player::InstallerFile; }
  std::wstring InstallerLog() const {
    return FileExists(Installer() + L".log") ? kit::Utf8ToWide(ReadFileBytes(Installer() + L".log"))
                                             : std::wstring();
  }
  HWND Start() {
    REQUIRE(Setup.Start(Root + L"\\setup.exe"));
    HWND wnd = WaitForWindow(L"TFormMain", L"", Setup.Id());
    REQUIRE(wnd != nullptr);
    return wnd;
  }
  std::wstring Root;
  TProcess Setup;
};

// Clicks the middle of the big command whose panel starts at that height.
void ClickCommand(HWND wnd, int panelTop) {
  POINT p = {23 + 377 / 2, panelTop + 41 / 2};
  ::ClientToScreen(wnd, &p);
  ::SetForegroundWindow(wnd);
  ClickAt(p.x, p.y);
}

// A top-level window of the class that belongs to the process, hidden ones included.
HWND WindowOfProcess(const wchar_t* cls, DWORD pid) {
  HWND wnd = nullptr;
  while ((wnd = ::FindWindowExW(nullptr, wnd, cls, nullptr)) != nullptr) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(wnd, &owner);
    if (owner == pid) return wnd;
  }
  return nullptr;
}

bool IsBlue(COLORREF c) { return GetRValue(c) < 16 && GetGValue(c) < 16 && GetBValue(c) > 60; }

}  // namespace

TEST_CASE("the main window: size, caption, controls at their places, path, background") {
  TTempDir dir(L"setup-window");
  TMedium medium(dir.Path());
  HWND wnd = medium.Start();

  CHECK(WindowText(wnd) == L"Установка программы Мудрокрай");
  RECT client;
  ::GetClientRect(wnd, &client);
  CHECK(client.right == 423);
  CHECK(client.bottom == 370);
  LONG style = ::GetWindowLongW(wnd, GWL_STYLE);
  CHECK((style & WS_SYSMENU) != 0);
  CHECK((style & WS_MINIMIZEBOX) != 0);
  CHECK((style & WS_MAXIMIZEBOX) == 0);
  CHECK((style & WS_THICKFRAME) == 0);

  // Centred on the screen.
  RECT outer;
  ::GetWindowRect(wnd, &outer);
  int screenW = ::GetSystemMetrics(SM_CXSCREEN), screenH = ::GetSystemMetrics(SM_CYSCREEN);
  CHECK(std::abs((outer.left + outer.right) / 2 - screenW / 2) <= 1);
  CHECK(std::abs((outer.top + outer.bottom) / 2 - screenH / 2) <= 1);

  std::vector<TChildRect> children;
  ::EnumChildWindows(wnd, CollectChild, reinterpret_cast<LPARAM>(&children));
  struct {
    const wchar_t* Class;
    RECT Rect;
  } expected[] = {
      {L"TPanel", {23, 24, 400, 65}},   {L"TPanel", {23, 104, 400, 145}},
      {L"TLabel", {23, 148, 64, 164}},  {L"Edit", {23, 164, 328, 185}},
      {L"TPanel", {335, 164, 400, 186}}, {L"TPanel", {23, 224, 400, 265}},
      {L"TPanel", {23, 304, 400, 345}},
  };
  for (const auto& e : expected) {
    CAPTURE(kit::WideToUtf8(e.Class));
    CAPTURE(e.Rect.left);
    CAPTURE(e.Rect.top);
    CHECK(HasChild(children, e.Class, e.Rect));
  }
  // Each panel holds one speed button that fills it.
  int buttons = 0;
  for (const auto& c : children) buttons += c.Class == L"TSpeedButton";
  CHECK(buttons == 5);

  HWND path = FindChild(wnd, L"C:\\Drelam\\KORVEL7", L"Edit");
  REQUIRE(path != nullptr);
  CHECK((::GetWindowLongW(path, GWL_STYLE) & WS_TABSTOP) == 0);
  CHECK(FindChild(wnd, L"Путь:") != nullptr);

  // Background: bright blue at the top, darker blue at the bottom; yellow panels.
  ::SetForegroundWindow(wnd);
  REQUIRE(WaitUntil([&] { return IsBlue(ScreenPixel(wnd, 5, 3)); }, 5000));
  COLORREF top = ScreenPixel(wnd, 5, 3), bottom = ScreenPixel(wnd, 5, 366);
  CHECK(IsBlue(bottom));
  CHECK(GetBValue(top) >= 240);
  CHECK(GetBValue(bottom) <= 115);
  CHECK(ScreenPixel(wnd, 30, 350) != ScreenPixel(wnd, 30, 20));
  CHECK(ScreenPixel(wnd, 26, 27) == RGB(255, 255, 191));

  // The dialogs and the progress window cost nothing at start: not even a hidden window
  // of theirs exists before they are first opened.
  for (const wchar_t* cls : {L"TFormPath", L"TFormServer", L"TFormCopy"}) {
    CAPTURE(kit::WideToUtf8(cls));
    CHECK(WindowOfProcess(cls, medium.Setup.Id()) == nullptr);
  }
}

// Runs only in a world with a 256-colour screen (the test setup_window_8bit).
TEST_CASE("on a 256-colour screen the window is flat, without bands" * doctest::skip()) {
  HDC screen = ::GetDC(nullptr);
  int depth = ::GetDeviceCaps(screen, BITSPIXEL);
  ::ReleaseDC(nullptr, screen);
  REQUIRE(depth == 8);
  TTempDir dir(L"setup-8bit");
  TMedium medium(dir.Path());
  HWND wnd = medium.Start();
  ::SetForegroundWindow(wnd);
  WaitUntil([] { return false; }, 1000);
  // Dark teal (0, 64, 64) is not in the system palette; Wine shows its nearest colour,
  // Windows a dither of it. Either way one colour from top to bottom, and not the blue.
  COLORREF top = ScreenPixel(wnd, 5, 3);
  for (int y : {100, 200, 300, 366}) CHECK(ScreenPixel(wnd, 5, y) == top);
  CHECK(GetBValue(top) < 160);
  CHECK(GetRValue(top) < 64);
}

TEST_CASE("the Flash button runs the player's installer even when the player is present") {
  bool wasPresent = RegKeyExists(HKEY_LOCAL_MACHINE, kit::player::RegistrationKey);
  HKEY key;
  REQUIRE(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kit::player::RegistrationKey, 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS);
  ::RegCloseKey(key);

  TTempDir dir(L"setup-flash");
  TMedium medium(dir.Path());
  HWND wnd = medium.Start();
  ClickCommand(wnd, 24);
  CHECK(WaitUntil([&] { return medium.InstallerLog().find(L"end") != std::wstring::npos; }));
  CHECK(medium.InstallerLog().find(L"show 5") != std::wstring::npos);
  CHECK(medium.Setup.Running());

  if (!wasPresent) DeleteRegTree(HKEY_LOCAL_MACHINE, kit::player::RegistrationKey);
}

TEST_CASE("Cancel ends the installer") {
  TTempDir dir(L"setup-cancel");
  TMedium medium(dir.Path());
  HWND wnd = medium.Start();
  ClickCommand(wnd, 304);
  CHECK(medium.Setup.Wait(10000));
  CHECK(medium.Setup.ExitCode() == 0);
  CHECK(medium.InstallerLog().empty());
}

TEST_CASE("started from a drive's root, the medium is that bare drive") {
  TTempDir dir(L"drive-m");
  // The drive M: is this folder, as a CD drive would be. Wine resolves drive letters
  // through its prefix's dosdevices links, not through DefineDosDevice, so the test's
  // fixture links M: there before the test starts.
  REQUIRE(FolderExists(L"M:\\"));

  TMedium medium(L"M:");
  HWND wnd = medium.Start();
  ClickCommand(wnd, 24);
  CHECK(WaitUntil([&] { return medium.InstallerLog().find(L"end") != std::wstring::npos; }));
  CHECK(medium.InstallerLog().find(L"cmd \"M:\\flashplayer6_winax.exe\"") != std::wstring::npos);
  medium.Setup.Kill();
}

TEST_CASE("setup.exe needs nothing from Windows that XP SP3 lacks") {
  auto problems = ImportProblems(EnvPath("KIT_SETUP"));
  for (const auto& p : problems) FAIL_CHECK(p);
  auto dlls = ReadImports(EnvPath("KIT_SETUP"));
  CHECK(dlls.size() >= 4);
  for (const auto& d : dlls) CHECK_MESSAGE(IsSystemDll(d.Dll), d.Dll);
  // shell32 and oleaut32 (and what they bring) are bound at their first call, which the
  // main window and the copy never make.
  for (const auto& d : dlls)
    CHECK_MESSAGE((d.Dll != "shell32.dll" && d.Dll != "oleaut32.dll"), d.Dll);

  // The check itself catches a program built for a newer Windows.
  auto caught = ImportProblems(EnvPath("KIT_XP_VIOLATOR"));
  REQUIRE(caught.size() == 1);
  CHECK(caught[0].find("GetTickCount64") != std::string::npos);
}
