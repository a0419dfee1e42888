// The product shell as a person meets it: started from its folder, its window, the
// movie's commands through real mouse input on the movie, single instance and the
// player check.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "common/flashplayer.h"
#include "support/testsupport.h"
#include "tests/shell/movies.h"

using namespace test;

namespace {

const wchar_t Title[] = L"Мудрокрай";
const wchar_t MissingPlayer[] =
    L"На Вашем компьютере не обнаружен Macromedia Flash Player 6. Работа программы невозможна.";

// The stand-in player, installed once per test program by its own installer.
void InstallPlayer() {
  static bool done = false;
  if (done && kit::FlashPlayerPresent()) return;
  TProcess setup;
  REQUIRE(setup.Start(EnvPath("KIT_PLAYER_INSTALLER")));
  REQUIRE(setup.Wait(60000));
  REQUIRE(kit::FlashPlayerPresent());
  done = true;
}

// Takes the player's registration key away (or puts it there) for the scope and
// gives the machine its own state back afterwards.
class TPlayerKey {
public:
  explicit TPlayerKey(bool present) : FWasPresent(kit::FlashPlayerPresent()) { Set(present); }
  ~TPlayerKey() { Set(FWasPresent); }
  static void Set(bool present) {
    if (present == kit::FlashPlayerPresent()) return;
    if (present) {
      HKEY h;
      REQUIRE(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kit::player::RegistrationKey, 0, nullptr, 0,
                                KEY_WRITE, nullptr, &h, nullptr) == ERROR_SUCCESS);
      ::RegCloseKey(h);
    } else {
      DeleteRegTree(HKEY_LOCAL_MACHINE, kit::player::RegistrationKey);
    }
  }

private:
  bool FWasPresent;
};

// A product folder of its own: the shell under the given name and the fixture movie.
struct TProductDir {
  explicit TProductDir(const std::wstring& name, const std::wstring& exeName = L"korvel7.exe")
      : Dir(name), Exe(Dir / exeName) {
    REQUIRE(CopyTo(EnvPath("KIT_KORVEL7"), Exe));
    fixture::WriteCommandMovie(Dir / L"menu.swf");
  }
  TTempDir Dir;
  std::wstring Exe;
};

RECT WindowRect(HWND wnd) {
  RECT r = {};
  ::GetWindowRect(wnd, &r);
  return r;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Show(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// A running shell with its movie window on screen.
struct TRunningShell {
  explicit TRunningShell(const std::wstring& exe) {
    InstallPlayer();
    REQUIRE(Process.Start(exe));
    Window = WaitForWindow(L"TForm1", Title, Process.Id(), 20000);
    REQUIRE(Window);
    // The movie is up once its title bar shows.
    REQUIRE(WaitUntil([&] { return ScreenPixel(Window, 400, 20) == fixture::TitleColor; }, 10000));
    ::SetForegroundWindow(Window);
  }
  // A point of the movie in screen coordinates.
  POINT At(int x, int y) const {
    RECT r = WindowRect(Window);
    return POINT{r.left + x, r.top + y};
  }
  POINT CentreOf(const RECT& place) const {
    return At((place.left + place.right) / 2, (place.top + place.bottom) / 2);
  }
  void ClickMovie(const RECT& place) {
    POINT p = CentreOf(place);
    ClickAt(p.x, p.y);
    Settle();
  }
  void ClickCommand(const char* command) { ClickMovie(fixture::ButtonOf(command)); }
  // Time for the control to fire its events and for a few timer ticks.
  static void Settle(DWORD ms = 300) {
    WaitUntil([] { return false; }, ms);
  }
  TProcess Process;
  HWND Window = nullptr;
};

// Screen pixels along a line, to see an outline drawn on the screen come and go.
std::vector<COLORREF> ScreenLine(int x0, int y0, int x1, int y1) {
  std::vector<COLORREF> line;
  HDC dc = ::GetDC(nullptr);
  for (int x = x0, y = y0; x <= x1 && y <= y1; x += (x1 > x0), y += (y1 > y0)) {
    line.push_back(::GetPixel(dc, x, y));
    if (x0 == x1 && y0 == y1) break;
  }
  ::ReleaseDC(nullptr, dc);
  return line;
}

// The visible outline windows of a process (the frame that follows a move).
struct TFindOutlines {
  DWORD Pid;
  std::vector<HWND> Found;
};
BOOL CALLBACK FindOutline(HWND wnd, LPARAM lp) {
  auto* f = reinterpret_cast<TFindOutlines*>(lp);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(wnd, &pid);
  if (pid == f->Pid && ::IsWindowVisible(wnd) && ClassName(wnd) == L"TDragFrame")
    f->Found.push_back(wnd);
  return TRUE;
}
std::vector<HWND> Outlines(DWORD processId) {
  TFindOutlines f{processId, {}};
  ::EnumWindows(FindOutline, reinterpret_cast<LPARAM>(&f));
  return f.Found;
}

RECT Offset(const RECT& r, int dx, int dy) {
  return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// A window of the test's own, to hold the front while a shell starts.
struct TFrontWindow {
  TFrontWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ShellTestFront";
    wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    ::RegisterClassW(&wc);
    Wnd = ::CreateWindowExW(0, L"ShellTestFront", L"front", WS_POPUP | WS_VISIBLE, 0, 0, 100, 60,
                            nullptr, nullptr, wc.hInstance, nullptr);
    ::SetForegroundWindow(Wnd);
    WaitUntil([&] { return ::GetForegroundWindow() == Wnd; }, 2000);
  }
  ~TFrontWindow() { ::DestroyWindow(Wnd); }
  HWND Wnd;
};

}  // namespace

TEST_CASE("the shell keeps to the system's rules for its imports and carries its resources") {
  std::wstring exe = EnvPath("KIT_KORVEL7");
  auto problems = ImportProblems(exe);
  for (const auto& p : problems) FAIL_CHECK(p);

  HMODULE image = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  REQUIRE(image);
  CHECK(::FindResourceW(image, MAKEINTRESOURCEW(1), RT_GROUP_ICON));
  HRSRC manifest = ::FindResourceW(image, MAKEINTRESOURCEW(1), RT_MANIFEST);
  REQUIRE(manifest);
  std::string text(static_cast<const char*>(::LockResource(::LoadResource(image, manifest))),
                   ::SizeofResource(image, manifest));
  CHECK(text.find("level=\"asInvoker\"") != std::string::npos);
  CHECK(text.find("Microsoft.Windows.Common-Controls") != std::string::npos);
  ::FreeLibrary(image);

  DWORD dummy = 0, size = ::GetFileVersionInfoSizeW(exe.c_str(), &dummy);
  REQUIRE(size > 0);
  std::vector<char> info(size);
  REQUIRE(::GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
  wchar_t* value = nullptr;
  UINT len = 0;
  REQUIRE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\041904B0\\OriginalFilename",
                           reinterpret_cast<void**>(&value), &len));
  CHECK(std::wstring(value) == L"korvel7.exe");
}

TEST_CASE("the movie window: borderless, 800 x 600, centred on the screen, playing menu.swf") {
  TProductDir product(L"shell-window");
  TRunningShell shell(product.Exe);

  RECT r = WindowRect(shell.Window);
  int sw = ::GetSystemMetrics(SM_CXSCREEN), sh = ::GetSystemMetrics(SM_CYSCREEN);
  CHECK_MESSAGE(SameRect(r, RECT{(sw - 800) / 2, (sh - 600) / 2, (sw - 800) / 2 + 800,
                                 (sh - 600) / 2 + 600}),
                Show(r));
  LONG style = ::GetWindowLongW(shell.Window, GWL_STYLE);
  CHECK((style & WS_POPUP) != 0);
  CHECK((style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER | WS_DLGFRAME | WS_SYSMENU)) == 0);
  RECT client;
  ::GetClientRect(shell.Window, &client);
  CHECK(client.right == 800);
  CHECK(client.bottom == 600);

  // The control fills the window and shows the movie at its own size.
  CHECK(ScreenPixel(shell.Window, 2, 2) == fixture::TitleColor);
  CHECK(ScreenPixel(shell.Window, 797, 37) == fixture::TitleColor);
  CHECK(ScreenPixel(shell.Window, 400, 300) == fixture::Background);
  CHECK(ScreenPixel(shell.Window, 797, 597) == fixture::Background);
}

// Runs only in a world with a 640 x 480 screen (the test shell_small_screen).
TEST_CASE("on a screen smaller than the window, its left and top go negative" *
          doctest::skip()) {
  REQUIRE(::GetSystemMetrics(SM_CXSCREEN) == 640);
  REQUIRE(::GetSystemMetrics(SM_CYSCREEN) == 480);
  TProductDir product(L"shell-small-screen");
  InstallPlayer();
  TProcess process;
  REQUIRE(process.Start(product.Exe));
  HWND wnd = WaitForWindow(L"TForm1", L"", process.Id(), 20000);
  REQUIRE(wnd);
  RECT r = WindowRect(wnd);
  CHECK_MESSAGE(SameRect(r, RECT{-80, -60, 720, 540}), Show(r));
  ::PostMessageW(wnd, WM_CLOSE, 0, 0);
  CHECK(process.Wait(10000));
}

TEST_CASE("the demo movie of the medium: moved by its title bar, closed by its exit button") {
  TTempDir dir(L"shell-demo");
  std::wstring exe = dir / L"korvel7.exe";
  REQUIRE(CopyTo(EnvPath("KIT_KORVEL7"), exe));
  REQUIRE(CopyTo(EnvPath("KIT_MENU_SWF"), dir / L"menu.swf"));
  InstallPlayer();
  TProcess process;
  REQUIRE(process.Start(exe));
  HWND wnd = WaitForWindow(L"TForm1", Title, process.Id(), 20000);
  REQUIRE(wnd);
  ::SetForegroundWindow(wnd);
  // The demo's title bar is its top 32 pixels; its exit button sits at its right end.
  REQUIRE(WaitUntil([&] { return ScreenPixel(wnd, 600, 16) != RGB(255, 255, 255); }, 10000));
  RECT before = WindowRect(wnd);
  POINT p = {before.left + 600, before.top + 16};
  MoveMouse(p.x, p.y);
  MouseDown();
  MoveMouse(p.x - 70, p.y + 40);
  TRunningShell::Settle();
  CHECK(SameRect(WindowRect(wnd), before));
  MouseUp();
  TRunningShell::Settle();
  RECT after = WindowRect(wnd);
  CHECK_MESSAGE(after.left == before.left - 70, Show(after));
  CHECK_MESSAGE(after.top == before.top + 40, Show(after));

  ClickAt(after.left + 748, after.top + 16);
  CHECK(process.Wait(10000));
  CHECK(process.ExitCode() == 0);
}

TEST_CASE("a press on the title bar, a move and a release move the window once, on release") {
  TProductDir product(L"shell-move");
  TRunningShell shell(product.Exe);
  RECT before = WindowRect(shell.Window);

  SUBCASE("a plain click on the title bar leaves the window where it is") {
    shell.ClickMovie(fixture::TitleBar);
    CHECK(SameRect(WindowRect(shell.Window), before));
  }

  SUBCASE("the window follows the cursor's offset") {
    struct {
      int Dx, Dy;
    } moves[] = {{60, 30}, {-45, 25}};
    for (const auto& m : moves) {
      before = WindowRect(shell.Window);
      POINT p = shell.At(300, 20);
      MoveMouse(p.x, p.y);
      MouseDown();
      // Several steps, as a hand moves, with timer ticks between them.
      for (int i = 1; i <= 3; ++i) {
        MoveMouse(p.x + m.Dx * i / 3, p.y + m.Dy * i / 3);
        TRunningShell::Settle(120);
      }
      // While the move is under way only the outline follows; the window stays.
      CHECK_MESSAGE(SameRect(WindowRect(shell.Window), before), Show(WindowRect(shell.Window)));
      MouseUp();
      TRunningShell::Settle();
      RECT after = WindowRect(shell.Window);
      RECT want = {before.left + m.Dx, before.top + m.Dy, before.right + m.Dx,
                   before.bottom + m.Dy};
      CHECK_MESSAGE(SameRect(after, want), (Show(after) + " want " + Show(want)));
      // Once released, the window stays put however the mouse moves.
      MoveMouse(p.x + m.Dx + 30, p.y + m.Dy + 30);
      TRunningShell::Settle();
      CHECK(SameRect(WindowRect(shell.Window), after));
    }
  }

  SUBCASE("the outline on the screen follows the cursor and is gone after the release") {
    // The right edge of the outline lies outside the window, on the desktop, once the
    // cursor has moved right.
    const int dx = 80, dy = 20;
    int edgeX = before.right - 1 + dx;
    std::vector<COLORREF> clean = ScreenLine(edgeX, before.top + 100, edgeX, before.top + 300);
    POINT p = shell.At(300, 20);
    MoveMouse(p.x, p.y);
    MouseDown();
    MoveMouse(p.x + dx, p.y + dy);
    TRunningShell::Settle(400);
    CHECK(ScreenLine(edgeX, before.top + 100, edgeX, before.top + 300) != clean);
    MouseUp();
    TRunningShell::Settle();
    RECT after = WindowRect(shell.Window);
    CHECK(after.left == before.left + dx);
    // The column now lies inside the moved window; one column further right (which the
    // outline never touched) and the old place left of the window tell the rest.
    int oldLeft = before.left + 10;
    CHECK(ScreenLine(oldLeft, before.top + 100, oldLeft, before.top + 300) ==
          ScreenLine(oldLeft, before.top + 310, oldLeft, before.top + 510));
  }
}

TEST_CASE("the outline of a move is a window of its own: its place, its look, click-through") {
  TProductDir product(L"shell-outline");
  TRunningShell shell(product.Exe);
  RECT before = WindowRect(shell.Window);
  CHECK(Outlines(shell.Process.Id()).empty());

  // The outline's right edge, once moved right, lies on the desktop beside the window.
  const int top = before.top + 100, bottom = before.top + 300;
  const int away = 70;
  std::vector<COLORREF> clean = ScreenLine(before.right - 1 + away, top, before.right - 1 + away, bottom);
  std::vector<COLORREF> inside = ScreenLine(before.right - 2 + away, top, before.right - 2 + away, bottom);

  POINT p = shell.At(300, 20);
  MoveMouse(p.x, p.y);
  MouseDown();
  TRunningShell::Settle();
  std::vector<HWND> outlines = Outlines(shell.Process.Id());
  REQUIRE(outlines.size() == 1);
  HWND outline = outlines[0];
  // Pressed, not yet moved: the outline lies on the window.
  CHECK_MESSAGE(SameRect(WindowRect(outline), before), Show(WindowRect(outline)));

  // Above every window, no task-bar button, never active; layered and transparent, so
  // that the mouse goes through it to what lies below.
  LONG ex = ::GetWindowLongW(outline, GWL_EXSTYLE);
  const LONG want = WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW |
                    WS_EX_NOACTIVATE;
  CHECK((ex & want) == want);
  CHECK((::GetWindowLongW(outline, GWL_STYLE) & (WS_POPUP | WS_CAPTION | WS_CHILD)) == WS_POPUP);
  CHECK(::GetWindow(outline, GW_OWNER) == shell.Window);
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  REQUIRE(::GetLayeredWindowAttributes(outline, &key, &alpha, &flags));
  CHECK((flags & LWA_COLORKEY) != 0);
  CHECK(::GetForegroundWindow() != outline);

  struct {
    int Dx, Dy;
  } steps[] = {{30, 10}, {away, 25}, {-40, 45}, {away, 0}};
  for (const auto& s : steps) {
    CAPTURE(s.Dx);
    CAPTURE(s.Dy);
    MoveMouse(p.x + s.Dx, p.y + s.Dy);
    TRunningShell::Settle(250);
    RECT want = Offset(before, s.Dx, s.Dy);
    CHECK_MESSAGE(SameRect(WindowRect(outline), want), (Show(WindowRect(outline)) + " want " + Show(want)));
    CHECK(SameRect(WindowRect(shell.Window), before));
  }
  // A 1-pixel dotted frame: its edge black and white by turns, the column next to it
  // inside the frame shows the desktop through.
  std::vector<COLORREF> edge = ScreenLine(before.right - 1 + away, top, before.right - 1 + away, bottom);
  bool dotted = edge.size() > 2;
  for (size_t i = 0; i < edge.size(); ++i) {
    bool black = edge[i] == RGB(0, 0, 0), white = edge[i] == RGB(255, 255, 255);
    if (!(black || white) || (i > 0 && edge[i] == edge[i - 1])) dotted = false;
  }
  CHECK(dotted);
  CHECK(edge != clean);
  CHECK(ScreenLine(before.right - 2 + away, top, before.right - 2 + away, bottom) == inside);
  CHECK(::WindowFromPoint(POINT{before.right - 1 + away, (top + bottom) / 2}) != outline);

  MouseUp();
  TRunningShell::Settle();
  CHECK(SameRect(WindowRect(shell.Window), Offset(before, away, 0)));
  // Released: the outline has gone, window and all.
  CHECK(Outlines(shell.Process.Id()).empty());
  CHECK_FALSE(::IsWindow(outline));
}

TEST_CASE("a release without a press is ignored") {
  TProductDir product(L"shell-release");
  TRunningShell shell(product.Exe);
  RECT before = WindowRect(shell.Window);

  // Before any press: nothing to end, the window must not jump.
  shell.ClickCommand("release");
  CHECK_MESSAGE(SameRect(WindowRect(shell.Window), before), Show(WindowRect(shell.Window)));
  CHECK(shell.Process.Running());

  // After a finished move, a second release must not move the window again.
  POINT p = shell.At(300, 20);
  MoveMouse(p.x, p.y);
  MouseDown();
  MoveMouse(p.x + 40, p.y + 10);
  TRunningShell::Settle();
  MouseUp();
  TRunningShell::Settle();
  RECT moved = WindowRect(shell.Window);
  CHECK(moved.left == before.left + 40);
  shell.ClickCommand("release");
  CHECK_MESSAGE(SameRect(WindowRect(shell.Window), moved), Show(WindowRect(shell.Window)));
  CHECK(shell.Process.Running());
}

TEST_CASE("a second press during a move starts it again and leaves no old outline behind") {
  TProductDir product(L"shell-press-twice");
  TRunningShell shell(product.Exe);
  RECT before = WindowRect(shell.Window);
  // The first press comes from the press button; the cursor then goes to the title bar
  // left of it, whose own press starts the move again. The first move's outline then has
  // its left edge on the desktop left of the window (inside the window the movie's own
  // repainting would cover it).
  POINT pressCentre = shell.CentreOf(fixture::ButtonOf("press"));
  POINT title = shell.At(35, 20);
  int edgeX = before.left + (title.x - pressCentre.x);
  std::vector<COLORREF> clean = ScreenLine(edgeX, before.top + 150, edgeX, before.top + 350);

  shell.ClickCommand("press");
  MoveMouse(title.x, title.y);
  TRunningShell::Settle(400);
  REQUIRE(ScreenLine(edgeX, before.top + 150, edgeX, before.top + 350) != clean);

  // Press and release on the title bar: the move starts again here and ends here.
  MouseDown();
  TRunningShell::Settle();
  CHECK(ScreenLine(edgeX, before.top + 150, edgeX, before.top + 350) == clean);
  std::vector<HWND> outlines = Outlines(shell.Process.Id());
  REQUIRE(outlines.size() == 1);
  CHECK_MESSAGE(SameRect(WindowRect(outlines[0]), before), Show(WindowRect(outlines[0])));
  MouseUp();
  TRunningShell::Settle();
  CHECK_MESSAGE(SameRect(WindowRect(shell.Window), before), Show(WindowRect(shell.Window)));
  CHECK(ScreenLine(edgeX, before.top + 150, edgeX, before.top + 350) == clean);
  CHECK(Outlines(shell.Process.Id()).empty());
}

TEST_CASE("commands are compared exactly: other letter case or spacing does nothing") {
  TProductDir product(L"shell-case");
  TRunningShell shell(product.Exe);
  RECT before = WindowRect(shell.Window);

  const char* notExit[] = {"Exit", "EXIT", " exit", "exit ", "exit\t"};
  for (const char* c : notExit) {
    shell.ClickCommand(c);
    CHECK_MESSAGE(shell.Process.Running(), c);
    CHECK_MESSAGE(::IsWindowVisible(shell.Window), c);
  }
  // A press in other letters starts no move: a later release finds nothing to end.
  const char* notPress[] = {"Press", "PRESS"};
  for (const char* c : notPress) {
    shell.ClickCommand(c);
    shell.ClickCommand("release");
    CHECK_MESSAGE(SameRect(WindowRect(shell.Window), before), c);
  }
  // A release in other letters does not end a real move.
  const char* notRelease[] = {"Release", "RELEASE"};
  for (const char* c : notRelease) {
    shell.ClickCommand("press");
    shell.ClickCommand(c);
    CHECK_MESSAGE(SameRect(WindowRect(shell.Window), before), c);
    // The lower-case release ends the move that the press began, where the cursor is now.
    shell.ClickCommand("release");
    RECT r = WindowRect(shell.Window);
    RECT pressAt = fixture::ButtonOf("press"), releaseAt = fixture::ButtonOf("release");
    int dx = (releaseAt.left - pressAt.left);
    CHECK_MESSAGE(r.left == before.left + dx, c);
    before = r;
  }
  CHECK(shell.Process.Running());
}

TEST_CASE("exit closes the window and ends the shell") {
  TProductDir product(L"shell-exit");
  TRunningShell shell(product.Exe);
  shell.ClickCommand("exit");
  CHECK(shell.Process.Wait(10000));
  CHECK(shell.Process.ExitCode() == 0);
  CHECK_FALSE(::IsWindow(shell.Window));
}

TEST_CASE("keys reach the movie from the start, through the shell's dialog handling") {
  TProductDir product(L"shell-keys");
  fixture::WriteKeyMovie(product.Dir / L"menu.swf");
  TRunningShell shell(product.Exe);
  // No click first: the movie has the keys as soon as it plays, and Tab, the arrows,
  // Enter and Esc stay with it.
  TRunningShell::Settle();
  for (WORD vk : {WORD(VK_TAB), WORD(VK_LEFT), WORD(VK_DOWN), WORD(VK_RETURN)}) PressKey(vk);
  TRunningShell::Settle();
  REQUIRE(::IsWindow(shell.Window));
  PressKey(VK_ESCAPE);
  CHECK(shell.Process.Wait(10000));
  CHECK(shell.Process.ExitCode() == 0);
}

TEST_CASE("a listener of keys in the movie's script hears the keys pressed in the shell") {
  TProductDir product(L"shell-key-listener");
  fixture::WriteKeyListenerMovie(product.Dir / L"menu.swf");
  TRunningShell shell(product.Exe);
  TRunningShell::Settle();
  for (WORD vk : {WORD(VK_TAB), WORD(VK_RIGHT), WORD(VK_RETURN), WORD(VK_ESCAPE)}) PressKey(vk);
  TRunningShell::Settle();
  REQUIRE(::IsWindow(shell.Window));
  PressKey(VK_LEFT);
  CHECK(shell.Process.Wait(10000));
  CHECK(shell.Process.ExitCode() == 0);
}

TEST_CASE("a movie whose scripts never end still plays and still answers the mouse") {
  TProductDir product(L"shell-endless");
  fixture::WriteEndlessScriptMovie(product.Dir / L"menu.swf");
  TRunningShell shell(product.Exe);
  shell.ClickCommand("exit");
  CHECK(shell.Process.Wait(10000));
  CHECK(shell.Process.ExitCode() == 0);
}

TEST_CASE("exit during a move closes the window and leaves no outline on the screen") {
  TProductDir product(L"shell-exit-move");
  TRunningShell shell(product.Exe);
  RECT before = WindowRect(shell.Window);
  const int dx = 90;
  int edgeX = before.right - 1 + dx;
  std::vector<COLORREF> clean = ScreenLine(edgeX, before.top + 100, edgeX, before.top + 300);

  POINT p = shell.CentreOf(fixture::DragExitBar);
  MoveMouse(p.x, p.y);
  MouseDown();
  // First along the bar (the outline follows), then out of it, which sends "exit".
  MoveMouse(p.x + dx, p.y);
  TRunningShell::Settle(400);
  std::vector<HWND> outlines = Outlines(shell.Process.Id());
  REQUIRE(outlines.size() == 1);
  CHECK(SameRect(WindowRect(outlines[0]), Offset(before, dx, 0)));
  MoveMouse(p.x + dx, p.y + 50);
  bool ended = shell.Process.Wait(10000);
  MouseUp();
  REQUIRE(ended);
  CHECK(shell.Process.ExitCode() == 0);
  TRunningShell::Settle();
  CHECK(ScreenLine(edgeX, before.top + 100, edgeX, before.top + 300) == clean);
}

TEST_CASE("single instance by the executable's file name") {
  TProductDir product(L"shell-single");
  TRunningShell first(product.Exe);

  SUBCASE("a second start of the same file ends silently and leaves the first alone") {
    TFrontWindow front;
    TProcess second;
    REQUIRE(second.Start(product.Exe));
    CHECK(second.Wait(10000));
    CHECK(second.ExitCode() == 0);
    CHECK(FindMessageBox(second.Id()) == nullptr);
    CHECK(::GetForegroundWindow() == front.Wnd);
    CHECK(first.Process.Running());
  }
  SUBCASE("a copy under the same name in another folder is the same program") {
    TProductDir other(L"shell-single-other");
    TProcess second;
    REQUIRE(second.Start(other.Exe));
    CHECK(second.Wait(10000));
    CHECK(first.Process.Running());
  }
  SUBCASE("a copy under another file name runs beside it") {
    std::wstring copy = product.Dir / L"korvel7-demo.exe";
    REQUIRE(CopyTo(product.Exe, copy));
    TRunningShell second(copy);
    CHECK(second.Window != first.Window);
    CHECK(first.Process.Running());
    CHECK(second.Process.Running());
  }
}

TEST_CASE("a name held by an object this user may not open, or by another kind of object") {
  // On Windows a copy started elevated makes its semaphore with the elevated token's
  // default DACL, which a normal start fails: CreateSemaphore returns no handle and access
  // denied. Wine has no integrity levels, but it checks DACLs: a semaphore whose DACL
  // grants nothing to anyone gives a start the same answer.
  InstallPlayer();
  TProductDir product(L"shell-single-denied");
  SECURITY_DESCRIPTOR sd;
  REQUIRE(::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  ACL empty;
  REQUIRE(::InitializeAcl(&empty, sizeof empty, ACL_REVISION));
  REQUIRE(::SetSecurityDescriptorDacl(&sd, TRUE, &empty, FALSE));
  SECURITY_ATTRIBUTES closed = {sizeof closed, &sd, FALSE};

  struct TCase {
    const char* What;
    bool Semaphore;  // else a mutex of that name
    bool Runs;
  } cases[] = {
      // The name exists and cannot be opened: a copy runs, this one ends silently.
      {"a semaphore closed to this user", true, false},
      // Not a semaphore at all: no copy of ours, the semaphore simply cannot be made.
      {"a mutex of the same name", false, true},
  };
  for (const TCase& c : cases) {
    CAPTURE(c.What);
    kit::THandle held(c.Semaphore ? ::CreateSemaphoreW(&closed, 0, 1, L"korvel7.exe")
                                  : ::CreateMutexW(nullptr, FALSE, L"korvel7.exe"));
    REQUIRE(held);
    HANDLE again = ::CreateSemaphoreW(nullptr, 0, 1, L"korvel7.exe");
    DWORD error = ::GetLastError();
    REQUIRE(again == nullptr);
    REQUIRE(error == (c.Semaphore ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE));

    TProcess shell;
    REQUIRE(shell.Start(product.Exe));
    if (c.Runs) {
      HWND wnd = WaitForWindow(L"TForm1", Title, shell.Id(), 20000);
      CHECK(wnd != nullptr);
      ::PostMessageW(wnd, WM_CLOSE, 0, 0);
      CHECK(shell.Wait(10000));
    } else {
      CHECK(shell.Wait(10000));
      CHECK(shell.ExitCode() == 0);
      CHECK(FindMessageBox(shell.Id()) == nullptr);
      CHECK(WaitForWindow(L"TForm1", L"", shell.Id(), 0) == nullptr);
    }
  }
}

TEST_CASE("without the player the shell runs its installer from its own folder first") {
  InstallPlayer();
  TProductDir product(L"shell-noplayer");
  std::wstring installer = product.Dir / L"flashplayer6_winax.exe";
  std::wstring log = installer + L".log";
  REQUIRE(CopyTo(EnvPath("KIT_FAKE_INSTALLER"), installer));
  TPlayerKey key(false);

  SUBCASE("the installer brings the player: the window opens after it has ended") {
    WriteFileBytes(installer + L".register", "");
    TProcess shell;
    REQUIRE(shell.Start(product.Exe));
    HWND wnd = WaitForWindow(L"TForm1", Title, shell.Id(), 20000);
    REQUIRE(wnd);
    // The installer had finished before the window came.
    CHECK(kit::Utf8ToWide(ReadFileBytes(log)) == L"start\r\nregistered\r\nend\r\n");
    CHECK(FindMessageBox(shell.Id()) == nullptr);
  }
  SUBCASE("the player still missing: the message, once, and no window") {
    TProcess shell;
    REQUIRE(shell.Start(product.Exe));
    HWND box = WaitForMessageBox(shell.Id(), 20000);
    REQUIRE(box);
    CHECK(kit::Utf8ToWide(ReadFileBytes(log)) == L"start\r\nend\r\n");
    CHECK(MessageBoxText(box) == MissingPlayer);
    CHECK(WindowText(box) == Title);
    CHECK_FALSE(::FindWindowW(L"TForm1", nullptr));
    AnswerMessageBox(box, IDOK);
    CHECK(shell.Wait(10000));
    CHECK(shell.ExitCode() == 0);
    CHECK_FALSE(::FindWindowW(L"TForm1", nullptr));
  }
  SUBCASE("no installer either: the message, once, and no window") {
    ::DeleteFileW(installer.c_str());
    TProcess shell;
    REQUIRE(shell.Start(product.Exe));
    HWND box = WaitForMessageBox(shell.Id(), 20000);
    REQUIRE(box);
    CHECK(MessageBoxText(box) == MissingPlayer);
    AnswerMessageBox(box, IDOK);
    CHECK(shell.Wait(10000));
    CHECK(FindMessageBox(shell.Id()) == nullptr);
    CHECK_FALSE(::FindWindowW(L"TForm1", nullptr));
  }
}
