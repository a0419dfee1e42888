// The OLE control site hosting the stand-in player control in a window of the test:
// creation, properties by name and by dispatch id, stored settings and events.
#include <doctest/doctest.h>

#include <ole2.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "common/flashplayer.h"
#include "player/swf/writer.h"
#include "support/testsupport.h"
#include "tests/shell/movies.h"
#include "ui/olesite.h"

using namespace test;
using kit::TOleControl;
using kit::TVariant;

namespace {

// Runs the installer named by KIT_PLAYER_INSTALLER at most once per test program. The flag is set
// only after the installer has ended and the player is found, so a failed attempt is repeated by
// the next test that calls this.
void InstallPlayer() {
  static bool done = false;
  if (done) return;
  TProcess setup;
  REQUIRE(setup.Start(EnvPath("KIT_PLAYER_INSTALLER")));
  REQUIRE(setup.Wait(60000));
  REQUIRE(kit::FlashPlayerPresent());
  done = true;
}

// Each test declares this before its host window and control. Locals are destroyed in reverse
// order, so the control and the window are gone before OLE is shut down.
struct TOle {
  TOle() { ::OleInitialize(nullptr); }
  ~TOle() { ::OleUninitialize(); }
};

// A plain top-level window of the test to host controls in.
struct THostWindow {
  // The window class outlives the window, so from the second host on the registration fails and
  // the window is made from the class already there. That is why only the window handle is
  // checked.
  THostWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OleSiteTestHost";
    wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    ::RegisterClassW(&wc);
    // WS_CLIPCHILDREN keeps the host's white background from being painted over the control.
    Wnd = ::CreateWindowExW(0, L"OleSiteTestHost", L"host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                            50, 50, 640, 480, nullptr, nullptr, wc.hInstance, nullptr);
    REQUIRE(Wnd);
  }
  ~THostWindow() { ::DestroyWindow(Wnd); }
  HWND Wnd;
};

// Counts direct children only, by walking the sibling chain from the topmost child. Windows that a
// control nests inside its own are not counted.
int ChildCount(HWND parent) {
  int n = 0;
  for (HWND c = ::GetWindow(parent, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) ++n;
  return n;
}

// A movie whose first frame sends one fscommand.
void WriteSignalMovie(const std::wstring& path) {
  // SWF measures in twips, 20 to a pixel: 6400 x 4800 is 320 x 240, the size the hosting test
  // gives its control.
  swf::TMovieWriter w(6, swf::TRect{0, 0, 6400, 4800});
  w.SetBackgroundColor(swf::TRgba{0x10, 0x80, 0x10, 255});
  w.DoAction({swf::ActFSCommand("hello", "world and more"), swf::ActStop()});
  w.ShowFrame();
  auto file = w.Finish();
  WriteFileBytes(path, std::string(file.begin(), file.end()));
}

struct TEventLog {
  struct TEntry {
    DISPID Id;
    std::vector<std::wstring> Args;
  };
  std::vector<TEntry> Entries;
  void Bind(TOleControl& c) {
    // The handler holds a pointer to this log, and turns the arguments into strings as each event
    // arrives, so tests compare plain text.
    c.OnEvent = [this](DISPID id, const std::vector<TVariant>& args) {
      TEntry e{id, {}};
      for (const auto& a : args) e.Args.push_back(a.AsString());
      Entries.push_back(e);
    };
  }
  // Gives the first event with this id, or null if none has come, which lets it serve as a wait
  // condition. The pointer leads into Entries, so a later event may invalidate it.
  const TEntry* Find(DISPID id) const {
    for (const auto& e : Entries)
      if (e.Id == id) return &e;
    return nullptr;
  }
};

}  // namespace

TEST_CASE("a class that is not registered raises an error that names it") {
  TOle ole;
  THostWindow host;
  // {0BADC0DE-0000-4000-8000-0000000000AA}: registered by nobody.
  const CLSID nobody = {0x0BADC0DE, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xAA}};
  TOleControl c;
  std::wstring message;
  try {
    c.Create(host.Wnd, nobody, RECT{0, 0, 100, 100});
    // FAIL leaves by doctest's own exception, which the handler for EOleError does not catch.
    FAIL("no error raised");
  } catch (const kit::EOleError& e) {
    message = e.Message();
    CHECK(e.Code() == REGDB_E_CLASSNOTREG);
  }
  CHECK(message.find(L"{0BADC0DE-0000-4000-8000-0000000000AA}") != std::wstring::npos);
  CHECK(message.find(L"Не удалось создать") != std::wstring::npos);
  CHECK(message.find(L"0x80040154") != std::wstring::npos);
  CHECK_FALSE(c.Created());
  // A failed creation must leave no half-made window in the host.
  CHECK(ChildCount(host.Wnd) == 0);

  // No window to live in is refused too, with the same kind of error.
  CHECK_THROWS_AS(c.Create(nullptr, kit::player::ControlClassId, RECT{0, 0, 10, 10}),
                  kit::EOleError);
}

// doctest runs the whole case again for each subcase, so each one starts with a new host, control
// and log.
TEST_CASE("the player control hosted: window, properties by name and by id, events") {
  InstallPlayer();
  TOle ole;
  THostWindow host;
  TTempDir dir(L"olesite");
  std::wstring movie = dir / L"signal.swf";
  WriteSignalMovie(movie);

  TOleControl c;
  TEventLog log;
  // Bound before creation, so that an event fired while the control starts up is logged too.
  log.Bind(c);
  c.SetStoredProperty(L"Scale", TVariant(L"NoScale"));
  c.SetStoredProperty(L"Quality", TVariant(L"Low"));
  c.SetStoredProperty(L"NoSuchSetting", TVariant(7));  // left out, no failure
  c.Create(host.Wnd, kit::player::ControlClassId, RECT{10, 20, 330, 260}, kit::player::EventsId);
  REQUIRE(c.Created());

  // The control's own window, a child of the host at the given place.
  HWND wnd = c.Handle();
  REQUIRE(wnd);
  CHECK(::GetParent(wnd) == host.Wnd);
  // The window rectangle comes in screen coordinates and both its corners are mapped to the host's
  // client area. The borderless host stands at (50, 50), so a control at (60, 70) on the screen
  // maps to (10, 20).
  RECT r;
  ::GetWindowRect(wnd, &r);
  ::MapWindowPoints(nullptr, host.Wnd, reinterpret_cast<POINT*>(&r), 2);
  CHECK(r.left == 10);
  CHECK(r.top == 20);
  CHECK(r.right - r.left == 320);
  CHECK(r.bottom - r.top == 240);

  TVariant v;
  SUBCASE("stored settings were put when the control was made") {
    REQUIRE(c.GetProperty(L"Scale", v) == S_OK);
    CHECK(v.AsString() == L"NoScale");
    REQUIRE(c.GetProperty(L"Quality", v) == S_OK);
    CHECK(v.AsString() == L"Low");
    REQUIRE(c.GetProperty(L"WMode", v) == S_OK);
    CHECK(v.AsString() == L"Window");  // not stored: the control's default
  }
  SUBCASE("put by name, read by id, and the other way round") {
    DISPID id = 0;
    REQUIRE(c.DispIdOf(L"Movie", id) == S_OK);
    CHECK(id == kit::player::DispidMovie);
    REQUIRE(c.SetProperty(L"Movie", TVariant(movie)) == S_OK);
    REQUIRE(c.GetProperty(kit::player::DispidMovie, v) == S_OK);
    CHECK(v.AsString() == movie);

    // No file is written at this path: only the property's value is compared.
    std::wstring other = dir / L"other.swf";
    REQUIRE(c.SetProperty(kit::player::DispidMovie, TVariant(other)) == S_OK);
    REQUIRE(c.GetProperty(L"Movie", v) == S_OK);
    CHECK(v.AsString() == other);
  }
  SUBCASE("unknown names and ids are refused with the control's own codes") {
    CHECK(c.GetProperty(L"NoSuchProperty", v) == DISP_E_UNKNOWNNAME);
    CHECK(v.Empty());
    CHECK(c.SetProperty(L"NoSuchProperty", TVariant(1)) == DISP_E_UNKNOWNNAME);
    CHECK(FAILED(c.GetProperty(DISPID(4711), v)));
  }
  SUBCASE("the movie's fscommand reaches the owner with its arguments in order") {
    REQUIRE(c.SetProperty(kit::player::DispidMovie, TVariant(movie)) == S_OK);
    REQUIRE(WaitUntil([&] { return log.Find(kit::player::DispidFSCommand) != nullptr; }, 10000));
    const auto* e = log.Find(kit::player::DispidFSCommand);
    REQUIRE(e->Args.size() == 2);
    CHECK(e->Args[0] == L"hello");
    CHECK(e->Args[1] == L"world and more");
  }
  SUBCASE("the owner may destroy the control inside its event") {
    // This replaces the log's handler. Destroy then runs while the control is still inside its own
    // event call.
    c.OnEvent = [&](DISPID id, const std::vector<TVariant>&) {
      if (id == kit::player::DispidFSCommand) c.Destroy();
    };
    REQUIRE(c.SetProperty(kit::player::DispidMovie, TVariant(movie)) == S_OK);
    REQUIRE(WaitUntil([&] { return !c.Created(); }, 10000));
    // The condition is never true, so this waits out its 300 ms and lets messages left over from
    // the destroyed control be handled.
    WaitUntil([] { return false; }, 300);
    CHECK_FALSE(::IsWindow(wnd));
  }
  SUBCASE("moving and sizing the control moves its window") {
    c.SetBounds(0, 0, 200, 100);
    ::GetWindowRect(wnd, &r);
    ::MapWindowPoints(nullptr, host.Wnd, reinterpret_cast<POINT*>(&r), 2);
    CHECK(r.left == 0);
    CHECK(r.top == 0);
    CHECK(r.right == 200);
    CHECK(r.bottom == 100);
  }

  // Runs after each subcase, including the one that has already destroyed the control in its
  // event.
  c.Destroy();
  CHECK_FALSE(c.Created());
  CHECK(ChildCount(host.Wnd) == 0);
  c.Destroy();  // twice is harmless
}

TEST_CASE("a real click on a button of the movie arrives as the event") {
  InstallPlayer();
  TOle ole;
  THostWindow host;
  TTempDir dir(L"olesite-click");
  std::wstring movie = dir / L"commands.swf";
  fixture::WriteCommandMovie(movie);
  TOleControl c;
  TEventLog log;
  log.Bind(c);
  // The host is still 640 x 480 here. The next call enlarges it to the control's 800 x 600 and
  // puts it in the screen's corner.
  c.Create(host.Wnd, kit::player::ControlClassId, RECT{0, 0, 800, 600}, kit::player::EventsId);
  ::SetWindowPos(host.Wnd, nullptr, 0, 0, 800, 600, SWP_NOZORDER);
  REQUIRE(c.SetProperty(kit::player::DispidMovie, TVariant(movie)) == S_OK);
  // The title colour shows that the movie is drawn. A click sent earlier could find no button.
  REQUIRE(WaitUntil([&] { return ScreenPixel(host.Wnd, 400, 20) == fixture::TitleColor; }, 10000));

  ::SetForegroundWindow(host.Wnd);
  // The control fills the host from (0, 0), so the button's place in the movie serves as client
  // coordinates. Its centre is then converted to the screen for the mouse.
  RECT b = fixture::ButtonOf("Exit");
  POINT p = {(b.left + b.right) / 2, (b.top + b.bottom) / 2};
  ::ClientToScreen(host.Wnd, &p);
  // The host window is the test's own: its messages are handled only while the test
  // waits, so the press must be taken before the button goes up.
  MoveMouse(p.x, p.y);
  WaitUntil([] { return false; }, 200);
  MouseDown();
  WaitUntil([] { return false; }, 200);
  MouseUp();
  REQUIRE(WaitUntil([&] { return log.Find(kit::player::DispidFSCommand) != nullptr; }, 5000));
  const auto* e = log.Find(kit::player::DispidFSCommand);
  REQUIRE(e->Args.size() == 2);
  CHECK(e->Args[0] == L"Exit");
  CHECK(e->Args[1] == L"argument text");
}
