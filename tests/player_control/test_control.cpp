// The movie player control as installed by its installer, created through plain COM and
// hosted by a small OLE site of this test in a real window: what the screen shows, real
// mouse presses, FSCommand events, damaged movies and a clean teardown.
#include <doctest/doctest.h>

#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "player/control/gdifonts.h"
#include "player/render/stage_draw.h"
#include "player/swf/stage.h"
#include "player/swf/writer.h"
#include "support/testsupport.h"
#include "tests/player_control/common.h"

using namespace test;

namespace {

const CLSID ClassId = {0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const IID EventsId = {0xD27CDB6D, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// The names test checks that Movie and FSCommand resolve to these two ids; the other tests use
// them directly.
constexpr DISPID DispMovie = 102;
constexpr DISPID DispFSCommand = 150;

// ---- a site of the test's own ---------------------------------------------------------

// Lives on the stack; its count must be back at 1 when the control is gone.
class TTestSite final : public IOleClientSite, public IOleInPlaceSite {
public:
  TTestSite(HWND wnd, RECT bounds) : Wnd(wnd), Bounds(bounds) {}
  HWND Wnd;
  RECT Bounds;
  // The first reference stands for the stack variable itself. Release just counts down and deletes
  // nothing, so a reference too many or too few shows up as a wrong number at the end of a test.
  ULONG Refs = 1;
  int Activated = 0, Deactivated = 0;

  // Both bases bring their own IUnknown, so each cast names the base that is wanted. IUnknown is
  // answered through IOleClientSite each time, which keeps the object's COM identity a single
  // pointer.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IOleClientSite)
      *out = static_cast<IOleClientSite*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
      *out = static_cast<IOleInPlaceSite*>(this);
    else
      return *out = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++Refs; }
  STDMETHODIMP_(ULONG) Release() override { return --Refs; }
  // IOleClientSite
  STDMETHODIMP SaveObject() override { return S_OK; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** m) override { return *m = nullptr, E_NOTIMPL; }
  // The site has no container object behind it. The out pointer is nulled all the same, as COM
  // expects of a call that fails.
  STDMETHODIMP GetContainer(IOleContainer** c) override { return *c = nullptr, E_NOINTERFACE; }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
  // IOleInPlaceSite
  STDMETHODIMP GetWindow(HWND* w) override { return *w = Wnd, S_OK; }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return ++Activated, S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  // Offers no frame or document interface, so there is no menu or toolbar space to negotiate.
  // Position and clip are the same rectangle, in client coordinates of Wnd, which means that
  // nothing of the control is cut off.
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    *frame = nullptr;
    *doc = nullptr;
    *pos = Bounds;
    *clip = Bounds;
    info->fMDIApp = FALSE;
    info->hwndFrame = Wnd;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override { return ++Deactivated, S_OK; }
  STDMETHODIMP DiscardUndoState() override { return S_OK; }
  STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
  // Takes the wanted rectangle as it is and just notes it. The tests move the control themselves,
  // through SetObjectRects.
  STDMETHODIMP OnPosRectChange(LPCRECT r) override { return Bounds = *r, S_OK; }
};

// The event sink: records every FSCommand as (command, args).
class TSink final : public IDispatch {
public:
  ULONG Refs = 1;
  std::vector<std::pair<std::wstring, std::wstring>> Commands;
  std::vector<DISPID> Other;  // dispatch ids of the other events
  // Runs inside the event, after the command has been recorded. A handler may close the control
  // from here, as one test does.
  std::function<void(const std::wstring&)> OnCommand;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    // The events interface is a dispinterface, so its own id is answered with the plain IDispatch
    // pointer. A connection point may ask the sink for that id when it is advised.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == EventsId) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return *out = nullptr, E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++Refs; }
  STDMETHODIMP_(ULONG) Release() override { return --Refs; }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** t) override { return *t = nullptr, E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    if (id != DispFSCommand) {
      Other.push_back(id);
      return S_OK;
    }
    // Arguments come last first: the command is rgvarg[1].
    REQUIRE(p->cArgs == 2);
    REQUIRE(p->rgvarg[0].vt == VT_BSTR);
    REQUIRE(p->rgvarg[1].vt == VT_BSTR);
    // SysStringLen is 0 for a null BSTR, which is a valid way to pass an empty string, and it
    // keeps embedded zeros. The copy also means that the handler below does not depend on the
    // caller's argument array.
    std::wstring command(p->rgvarg[1].bstrVal, ::SysStringLen(p->rgvarg[1].bstrVal));
    Commands.emplace_back(command,
                          std::wstring(p->rgvarg[0].bstrVal, ::SysStringLen(p->rgvarg[0].bstrVal)));
    if (OnCommand) OnCommand(command);
    return S_OK;
  }
  bool Has(const std::wstring& command) const {
    for (const auto& c : Commands)
      if (c.first == command) return true;
    return false;
  }
};

// In-place activation needs OLE on this thread. The tests declare this before the host, the site
// and the control, so that it is destroyed after them and the control is released while OLE is
// still running.
struct TOle {
  TOle() { REQUIRE(SUCCEEDED(::OleInitialize(nullptr))); }
  ~TOle() { ::OleUninitialize(); }
};

// A borderless top-level window of the test, black, at a fixed place on the screen.
struct THost {
  THost() {
    // Each test makes a host of its own, so from the second one on the registration fails because
    // the class exists. The result is left unread, and the window is made from the class already
    // there.
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PlayerControlTestHost";
    // Black is what the layout checks expect to find just outside the control.
    wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    ::RegisterClassW(&wc);
    // A popup without a border has a client area of the full 800 x 600, so points such as (790,
    // 590) lie inside it. WS_CLIPCHILDREN keeps the host's own background painting off the
    // control's window.
    Wnd = ::CreateWindowExW(0, wc.lpszClassName, L"host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                            20, 20, 800, 600, nullptr, nullptr, wc.hInstance, nullptr);
    REQUIRE(Wnd);
    ::SetForegroundWindow(Wnd);
    // A condition that is never true turns WaitUntil into a plain pause, here 200 ms for the
    // window to come up and be painted before a test reads pixels from the screen.
    WaitUntil([] { return false; }, 200);
  }
  ~THost() {
    // Two of the tests destroy the host window themselves, so it may be gone by now.
    if (::IsWindow(Wnd)) ::DestroyWindow(Wnd);
  }
  POINT Screen(int x, int y) const {
    POINT p = {x, y};
    ::ClientToScreen(Wnd, &p);
    return p;
  }
  HWND Wnd;
};

// The control, made and activated the way a standard container does it.
struct TControl {
  TControl(TTestSite& site, TSink& sink) {
    REQUIRE(::CoCreateInstance(ClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                               Object.OutVoid()) == S_OK);
    DWORD misc = 0;
    Object->GetMiscStatus(DVASPECT_CONTENT, &misc);
    // This flag is the control's request to get its site before its state is initialised, which is
    // why SetClientSite comes ahead of InitNew.
    CHECK((misc & OLEMISC_SETCLIENTSITEFIRST) != 0);
    REQUIRE(Object->SetClientSite(&site) == S_OK);
    kit::TComPtr<IPersistStreamInit> persist;
    REQUIRE(Object.As(persist, IID_IPersistStreamInit) == S_OK);
    REQUIRE(persist->InitNew() == S_OK);
    REQUIRE(Object.As(Dispatch, IID_IDispatch) == S_OK);
    kit::TComPtr<IConnectionPointContainer> points;
    REQUIRE(Object.As(points, IID_IConnectionPointContainer) == S_OK);
    REQUIRE(points->FindConnectionPoint(EventsId, Point.Out()) == S_OK);
    // The sink is connected before activation and before a movie is set, so the first command of a
    // movie cannot be missed.
    REQUIRE(Point->Advise(static_cast<IDispatch*>(&sink), &Cookie) == S_OK);
    // Activation creates the control's window as a child of the site's window. It needs the site
    // and the initialised state from the steps above.
    REQUIRE(Object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, site.Wnd, &site.Bounds) ==
            S_OK);
    REQUIRE(Object.As(InPlace, IID_IOleInPlaceObject) == S_OK);
    // The handle is kept after Close, which lets a test ask whether the window is really gone.
    REQUIRE(InPlace->GetWindow(&Wnd) == S_OK);
  }
  // Close does nothing once Object is empty, so a test may close the control earlier, even from
  // inside an event, and still leave the scope normally.
  ~TControl() { Close(); }

  HRESULT Put(DISPID id, const std::wstring& value) {
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = ::SysAllocString(value.c_str());
    // Automation wants the new value of a property put passed as a named argument with this id;
    // the single value is therefore also the single named argument.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p = {&v, &named, 1, 1};
    HRESULT hr = Dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr,
                                  nullptr);
    ::VariantClear(&v);
    return hr;
  }
  HRESULT Get(DISPID id, std::wstring& value) {
    VARIANT v;
    ::VariantInit(&v);
    DISPPARAMS p = {nullptr, nullptr, 0, 0};
    HRESULT hr = Dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &p, &v, nullptr, nullptr);
    // When the call fails or gives something other than a string, value keeps what it held.
    // Callers can preset it to notice that.
    if (SUCCEEDED(hr) && v.vt == VT_BSTR) value.assign(v.bstrVal, ::SysStringLen(v.bstrVal));
    ::VariantClear(&v);
    return hr;
  }
  HRESULT IdOf(const wchar_t* name, DISPID& id) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    return Dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  }

  // Teardown in the container's order; the count that the last Release returned.
  ULONG Close() {
    // Makes a second call harmless; 0 is also the count that a complete teardown gives.
    if (!Object) return 0;
    // The sink is disconnected first, so closing the control cannot send it further events. The
    // cookie belongs to this connection point, which is why the point is reset afterwards.
    if (Point) Point->Unadvise(Cookie);
    Point.Reset();
    Object->Close(OLECLOSE_NOSAVE);
    Object->SetClientSite(nullptr);
    InPlace.Reset();
    Dispatch.Reset();
    // Object is emptied before Release runs, and the other pointers are gone by then. A result of
    // 0 therefore means that nothing else still holds the control; a missed reference anywhere
    // shows as a higher number.
    return Object.Detach()->Release();
  }

  kit::TComPtr<IOleObject> Object;
  kit::TComPtr<IOleInPlaceObject> InPlace;
  kit::TComPtr<IDispatch> Dispatch;
  kit::TComPtr<IConnectionPoint> Point;
  DWORD Cookie = 0;
  HWND Wnd = nullptr;
};

// ---- the fixture movie ---------------------------------------------------------------

// 400 x 300 pixels. A red box, a button (green, yellow while pressed) and a white text.
constexpr swf::TRgba Back{0x20, 0x60, 0xA0, 255}, Red{0xC0, 0x20, 0x20, 255},
    Green{0x20, 0xB0, 0x40, 255}, Yellow{0xE0, 0xD0, 0x10, 255}, White{255, 255, 255, 255};
// Movie coordinates are twips, 20 to a pixel: 8000 x 6000 is the 400 x 300 frame, and the centre
// of RedBox, (2000, 1500), is pixel (100, 75).
constexpr swf::TRect Frame{0, 0, 8000, 6000};
constexpr swf::TRect RedBox{1000, 1000, 3000, 2000};
constexpr swf::TRect ButtonBox{4000, 3000, 6000, 4000};
constexpr swf::TRect TextBox{400, 4400, 7600, 5800};
// Mixes Latin and Cyrillic letters, so it arrives intact only if the text is carried from the
// movie's UTF-8 to the event's BSTR without a detour through a Western code page.
const std::wstring Greeting = L"world и мир";

COLORREF Rgb(const swf::TRgba& c) { return RGB(c.R, c.G, c.B); }

// Builds the movie in memory: definitions first, since a character must be defined before it is
// placed, then one frame that places them and sends "started". The tests rely on the ids, places
// and commands chosen here.
std::vector<uint8_t> FixtureMovie() {
  using namespace swf;
  TMovieWriter w(6, Frame);
  w.SetBackgroundColor(Back);
  w.DefineShape(1, RedBox, Red);
  w.DefineShape(2, {0, 0, 2000, 1000}, Green);
  // Both button shapes start at the origin and have the size of ButtonBox, 2000 x 1000. The matrix
  // used for placing the button moves them to its corner.
  w.DefineShape(3, {0, 0, 2000, 1000}, Yellow);
  TButton b;
  // The green shape also serves as the hit area, so the area that reacts stays the same while the
  // yellow shape is shown.
  b.Records.push_back(ButtonRecord(2, 1, StateUp | StateOver | StateHitTest));
  b.Records.push_back(ButtonRecord(3, 1, StateDown));
  // Three transitions, three commands: pressing sends "down" with empty arguments, letting go over
  // the button sends "hello", and letting go elsewhere sends "outside". A test can tell from the
  // record which way a click ended.
  b.Conditions.push_back(OnConditions(CondOverUpToOverDown, {ActFSCommand("down", "")}));
  b.Conditions.push_back(
      OnConditions(CondOverDownToOverUp, {ActFSCommand("hello", kit::WideToUtf8(Greeting))}));
  b.Conditions.push_back(OnConditions(CondOutDownToIdle, {ActFSCommand("outside", "released")}));
  w.DefineButton2(4, b);
  w.DefineFont2(5, "Arial", true);
  TEditText t;
  t.Bounds = TextBox;
  t.HasText = true;
  t.Text = "ЖЖЖЖ WWWW";
  t.HasTextColor = true;
  t.TextColor = White;
  t.HasFont = true;
  t.FontId = 5;
  t.FontHeight = 800;
  t.Align = TAlign::Center;
  // Read only and not selectable, so the text takes no part in the mouse input and shows no caret.
  t.ReadOnly = t.NoSelect = true;
  w.DefineEditText(6, t);
  // Place takes the depth first and the character id second: the box is at depth 1, button 4 at
  // depth 2 and text 6 on top at depth 3.
  w.Place(1, 1);
  const TMatrix at = Translate(ButtonBox.Left, ButtonBox.Top);
  w.Place(2, 4, &at);
  w.Place(3, 6);
  // The click tests count on "started" being sent once: they expect exactly one record, or three,
  // at their end.
  w.DoAction({ActFSCommand("started", "frame 1"), ActStop()});
  w.ShowFrame();
  return w.Finish();
}

void WriteMovie(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

// Where the control shows a point of the movie: the frame scaled to fit its window with
// the aspect kept, centred.
struct TLayout {
  RECT Bounds;  // in the host
  double Scale, X, Y;
  // The smaller of the two ratios makes the whole frame fit. A window of 600 x 300 gives min(1.5,
  // 1) = 1 and X = (600 - 400) / 2 = 100; one of 400 x 500 at (100, 50) gives scale 1, X = 100 and
  // Y = 50 + 100 = 150.
  static TLayout Of(const RECT& b) {
    const double w = b.right - b.left, h = b.bottom - b.top;
    const double s = std::min(w / 400.0, h / 300.0);
    return {b, s, b.left + (w - 400 * s) / 2, b.top + (h - 300 * s) / 2};
  }
  // From twips to host client pixels, cut to whole numbers. In an 800 x 500 window the scale is
  // 5/3 and X is 66.7, so the button's centre, (5000, 3500), lands at 66.7 + 250 * 5/3 = 483.3,
  // which becomes 483, and at 291.
  POINT At(int32_t tx, int32_t ty) const {
    return {LONG(X + tx / 20.0 * Scale), LONG(Y + ty / 20.0 * Scale)};
  }
  POINT Centre(const swf::TRect& r) const {
    return At((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
};

// Compares exactly, without tolerance, so it suits points inside flat areas of colour and not
// edges, where smoothing mixes colours.
bool PixelIs(HWND host, POINT p, COLORREF c) { return ScreenPixel(host, p.x, p.y) == c; }

// Pixels of a client rectangle that are neither of two colours.
int OtherPixels(HWND wnd, RECT r, COLORREF a, COLORREF b) {
  // Looks at every second pixel in both directions, so the result is about a quarter of the real
  // number.
  int n = 0;
  for (int y = r.top; y < r.bottom; y += 2)
    for (int x = r.left; x < r.right; x += 2) {
      COLORREF c = ScreenPixel(wnd, x, y);
      if (c != a && c != b) ++n;
    }
  return n;
}

// Has to be called while a TOle is alive: COM keeps the library loaded until then, and the lookup
// takes no reference of its own. Afterwards the module may be gone and the first check would fail.
HRESULT CanUnloadNow() {
  HMODULE m = ::GetModuleHandleW(L"movieplayer.ocx");
  REQUIRE(m);
  auto f = reinterpret_cast<HRESULT(WINAPI*)()>(
      reinterpret_cast<void*>(::GetProcAddress(m, "DllCanUnloadNow")));
  REQUIRE(bool(f));
  return f();
}

void Install() {
  // The installer runs once per test process. The flag is set after success, so when an
  // installation fails the next test case tries again.
  static bool done = false;
  if (done) return;
  REQUIRE(pc::RunInstaller() == 0);
  done = true;
}

}  // namespace

TEST_CASE("the control plays a movie in its own window and reports the button's commands") {
  Install();
  TOle ole;
  THost host;
  TTempDir dir(L"player-control");
  const std::wstring movie = dir / L"fixture.swf";
  WriteMovie(movie, FixtureMovie());

  // The site is as large as the frame, so the movie starts at scale 1.
  TTestSite site(host.Wnd, {0, 0, 400, 300});
  TSink sink, second;
  HWND wnd = nullptr;
  {
    // The control lives in a block of its own, so that its destructor has run when the counts of
    // the site and the sinks are checked below.
    TControl ctl(site, sink);
    wnd = ctl.Wnd;
    // Its own child window in the site's window, at the site's place.
    CHECK(site.Activated == 1);
    REQUIRE(::IsWindow(wnd));
    CHECK(::GetParent(wnd) == host.Wnd);
    CHECK(::IsWindowVisible(wnd));
    // GetWindowRect answers in screen coordinates. Mapping the rectangle as two points turns it
    // into client coordinates of the host, in which the site's bounds are given.
    RECT r;
    ::GetWindowRect(wnd, &r);
    ::MapWindowPoints(nullptr, host.Wnd, reinterpret_cast<POINT*>(&r), 2);
    CHECK(r.left == 0);
    CHECK(r.top == 0);
    CHECK(r.right == 400);
    CHECK(r.bottom == 300);
    // A dialog's navigation leaves the movie its keys.
    const LRESULT code = ::SendMessageW(wnd, WM_GETDLGCODE, 0, 0);
    CHECK((code & DLGC_WANTALLKEYS) != 0);
    CHECK((code & DLGC_WANTARROWS) != 0);
    CHECK((code & DLGC_WANTTAB) != 0);

    // Every connected sink hears the events; this one, through the IDispatch point.
    kit::TComPtr<IConnectionPointContainer> points;
    REQUIRE(ctl.Object.As(points, IID_IConnectionPointContainer) == S_OK);
    kit::TComPtr<IConnectionPoint> dispatchPoint;
    // The same events have to be reachable under the general IDispatch id, beside the events
    // interface that TControl connects to.
    REQUIRE(points->FindConnectionPoint(IID_IDispatch, dispatchPoint.Out()) == S_OK);
    DWORD secondCookie = 0;
    REQUIRE(dispatchPoint->Advise(static_cast<IDispatch*>(&second), &secondCookie) == S_OK);

    REQUIRE(ctl.Put(DispMovie, movie) == S_OK);
    std::wstring got;
    REQUIRE(ctl.Get(DispMovie, got) == S_OK);
    CHECK(got == movie);
    // The first frame's fscommand comes from the message loop, not inside the put.
    CHECK(sink.Commands.empty());
    REQUIRE(WaitUntil([&] { return sink.Has(L"started"); }));
    CHECK(sink.Commands.front() == std::make_pair(std::wstring(L"started"),
                                                  std::wstring(L"frame 1")));
    CHECK(second.Commands == sink.Commands);
    CHECK(dispatchPoint->Unadvise(secondCookie) == S_OK);
    // The first call used the cookie up, so the same cookie must now be refused.
    CHECK(dispatchPoint->Unadvise(secondCookie) == CONNECT_E_NOCONNECTION);
    // These pointers came from the control and would keep it alive; the check at the end that
    // Close returns 0 needs them gone.
    dispatchPoint.Reset();
    points.Reset();

    // The stage keeps its aspect in any window: letterboxed with the background colour.
    const RECT layouts[] = {{0, 0, 400, 300}, {0, 0, 600, 300}, {100, 50, 500, 550},
                            {0, 0, 800, 500}};
    for (const RECT& b : layouts) {
      CAPTURE(b.left);
      CAPTURE(b.right);
      CAPTURE(b.bottom);
      REQUIRE(ctl.InPlace->SetObjectRects(&b, &b) == S_OK);
      // At 600 x 300 the bars are 100 wide at the left and right, and the bar check below reads
      // (50, 0). At 400 x 500 they are 100 high. Where the frame fills the window, that point is
      // simply the frame's corner, which has the background colour as well.
      const TLayout at = TLayout::Of(b);
      // Repainting after the move takes time, so this check waits. Once the red box is in its new
      // place, the others read the same finished picture without waiting.
      CHECK(WaitUntil([&] { return PixelIs(host.Wnd, at.Centre(RedBox), Rgb(Red)); }, 5000));
      CHECK(PixelIs(host.Wnd, at.Centre(ButtonBox), Rgb(Green)));
      // Pixel (25, 25) of the frame, clear of the box, the button and the text.
      CHECK(PixelIs(host.Wnd, at.At(500, 500), Rgb(Back)));
      // Just outside the frame: the bars, in the background colour too.
      CHECK(PixelIs(host.Wnd, {(b.left + LONG(at.X)) / 2, (b.top + LONG(at.Y)) / 2}, Rgb(Back)));
      // Outside the control the host shows through.
      CHECK(PixelIs(host.Wnd, {b.right + 2, b.bottom + 2}, RGB(0, 0, 0)));
    }
    // The text is drawn: its box holds pixels of neither the background nor its colour
    // alone.
    const TLayout at = TLayout::Of({0, 0, 800, 500});
    const POINT t0 = at.At(TextBox.Left, TextBox.Top), t1 = at.At(TextBox.Right, TextBox.Bottom);
    // Black is left out of the count, so that a host showing through where the control has not
    // painted cannot pass for text.
    CHECK(OtherPixels(host.Wnd, {t0.x, t0.y, t1.x, t1.y}, Rgb(Back), RGB(0, 0, 0)) > 20);

    // doctest runs the whole test case again for each subcase, so each one starts with a new
    // control and empty sinks. The window still has the last layout, 800 x 500, which is what the
    // points below are computed from.
    SUBCASE("a click on the button: press, then release over it") {
      const POINT p = host.Screen(at.Centre(ButtonBox).x, at.Centre(ButtonBox).y);
      MoveMouse(p.x, p.y);
      MouseDown();
      REQUIRE(WaitUntil([&] { return sink.Has(L"down"); }));
      CHECK(WaitUntil([&] { return PixelIs(host.Wnd, at.Centre(ButtonBox), Rgb(Yellow)); }));
      // The button is still held here; "hello" belongs to the release.
      CHECK_FALSE(sink.Has(L"hello"));
      MouseUp();
      REQUIRE(WaitUntil([&] { return sink.Has(L"hello"); }));
      // "started", "down" and "hello", with nothing sent twice.
      REQUIRE(sink.Commands.size() == 3);
      CHECK(sink.Commands[1].first == L"down");
      CHECK(sink.Commands[1].second == L"");
      CHECK(sink.Commands[2].first == L"hello");
      CHECK(sink.Commands[2].second == Greeting);
      CHECK(WaitUntil([&] { return PixelIs(host.Wnd, at.Centre(ButtonBox), Rgb(Green)); }));
    }
    SUBCASE("a release outside the control is still seen") {
      const POINT p = host.Screen(at.Centre(ButtonBox).x, at.Centre(ButtonBox).y);
      MoveMouse(p.x, p.y);
      MouseDown();
      REQUIRE(WaitUntil([&] { return sink.Has(L"down"); }));
      const POINT away = host.Screen(790, 590);  // in the host, below the control
      MoveMouse(away.x, away.y);
      // Gives the move time to be handled, so that the button knows the pointer has left it before
      // the release comes.
      WaitUntil([] { return false; }, 200);
      // The pointer is over the host now, so the control gets this release only if it has captured
      // the mouse since the press.
      MouseUp();
      REQUIRE(WaitUntil([&] { return sink.Has(L"outside"); }));
      CHECK(sink.Commands.back().second == L"released");
      CHECK_FALSE(sink.Has(L"hello"));
    }
    SUBCASE("a click beside the button does nothing") {
      const POINT p = host.Screen(at.Centre(RedBox).x, at.Centre(RedBox).y);
      ClickAt(p.x, p.y);
      // There is no event to wait for, so the test allows half a second for a wrong one to turn
      // up.
      WaitUntil([] { return false; }, 500);
      CHECK(sink.Commands.size() == 1);
    }

    // Teardown: the window goes, the site hears of it, nothing is kept.
    CHECK(ctl.Close() == 0);
  }
  // Exactly one: the destructor calls Close a second time, and that must not reach the site again.
  CHECK(site.Deactivated == 1);
  CHECK_FALSE(::IsWindow(wnd));
  CHECK(site.Refs == 1);
  CHECK(sink.Refs == 1);
  CHECK(second.Refs == 1);
  CHECK(CanUnloadNow() == S_OK);
}

TEST_CASE("properties by name") {
  Install();
  TOle ole;
  THost host;
  TTestSite site(host.Wnd, {0, 0, 200, 150});
  TSink sink;
  TControl ctl(site, sink);

  // A row without a Value checks just how the name resolves. The three spellings of Movie must
  // give the same id, as automation names ignore case.
  struct TName {
    const wchar_t* Name;
    DISPID Expected;  // 0: any id of the control's choice
    const wchar_t* Default;
    const wchar_t* Value;
  };
  const TName names[] = {
      {L"Movie", DispMovie, L"", L"C:\\kit-tests\\a movie.swf"},
      {L"movie", DispMovie, nullptr, nullptr},
      {L"MOVIE", DispMovie, nullptr, nullptr},
      {L"FSCommand", DispFSCommand, nullptr, nullptr},
      {L"Quality", 0, L"High", L"Low"},
      {L"WMode", 0, L"Window", L"Transparent"},
      {L"Scale", 0, L"ShowAll", L"ExactFit"},
  };
  for (const TName& n : names) {
    CAPTURE(kit::WideToUtf8(n.Name));
    DISPID id = DISPID_UNKNOWN;
    REQUIRE(ctl.IdOf(n.Name, id) == S_OK);
    if (n.Expected) CHECK(id == n.Expected);
    if (!n.Value) continue;
    // Movie's default is the empty string, so a preset text is needed to see that Get really
    // delivered one.
    std::wstring v = L"<none>";
    REQUIRE(ctl.Get(id, v) == S_OK);
    CHECK(v == n.Default);
    // What counts is that the text set is the text read back, unchanged, path or mode name alike.
    REQUIRE(ctl.Put(id, n.Value) == S_OK);
    REQUIRE(ctl.Get(id, v) == S_OK);
    CHECK(v == n.Value);
  }
  // Starts at 0, so finding DISPID_UNKNOWN below proves that the control wrote it.
  DISPID id = 0;
  CHECK(ctl.IdOf(L"NoSuchMember", id) == DISP_E_UNKNOWNNAME);
  CHECK(id == DISPID_UNKNOWN);
  std::wstring v;
  // An unknown id must be refused with its own error and not answered with an empty value.
  CHECK(ctl.Get(DISPID(4711), v) == DISP_E_MEMBERNOTFOUND);
  CHECK(ctl.Close() == 0);
  CHECK(site.Refs == 1);
}

// The control draws nothing itself: its window holds exactly the picture the portable
// renderer makes of the stage, placed and scaled by the Scale mode, at the Quality.
TEST_CASE("the window shows the renderer's picture of the stage in every scale mode") {
  Install();
  TOle ole;
  THost host;
  TTempDir dir(L"player-scale");
  const std::wstring movie = dir / L"fixture.swf";
  WriteMovie(movie, FixtureMovie());
  // The same device fonts as the control: the ones GDI picks.
  swf::SetSystemFonts(std::make_shared<player::TGdiFontSource>());
  // A second copy of the movie, played inside the test. Its stage is the reference that the
  // control's window is compared with.
  swf::TStage stage(swf::ReadMovie(FixtureMovie()).Movie);
  stage.Advance();  // the movie stops on its first frame

  // Level is the quality that the reference picture is drawn with. The rows also fix that mode
  // names ignore case, "showall", and that AutoLow is expected to look like Low.
  struct TCase {
    const wchar_t* Scale;
    const wchar_t* Quality;
    RECT Bounds;
    render::TQuality Level;
  };
  const TCase cases[] = {
      {L"ShowAll", L"High", {0, 0, 600, 300}, render::TQuality::High},
      {L"showall", L"Best", {10, 20, 410, 570}, render::TQuality::Best},
      {L"NoBorder", L"Medium", {0, 0, 600, 300}, render::TQuality::Medium},
      {L"ExactFit", L"Low", {0, 0, 500, 400}, render::TQuality::Low},
      {L"NoScale", L"AutoLow", {0, 0, 700, 500}, render::TQuality::Low},
      {L"NoScale", L"High", {0, 0, 300, 200}, render::TQuality::High},
  };
  TTestSite site(host.Wnd, {0, 0, 400, 300});
  TSink sink;
  TControl ctl(site, sink);
  DISPID scale = 0, quality = 0;
  REQUIRE(ctl.IdOf(L"Scale", scale) == S_OK);
  REQUIRE(ctl.IdOf(L"Quality", quality) == S_OK);
  REQUIRE(ctl.Put(DispMovie, movie) == S_OK);
  // The control's first frame has run by now, which puts it in the same state as the reference
  // stage after its one Advance.
  REQUIRE(WaitUntil([&] { return sink.Has(L"started"); }));
  for (const TCase& c : cases) {
    CAPTURE(kit::WideToUtf8(c.Scale));
    CAPTURE(kit::WideToUtf8(c.Quality));
    REQUIRE(ctl.Put(scale, c.Scale) == S_OK);
    REQUIRE(ctl.Put(quality, c.Quality) == S_OK);
    REQUIRE(ctl.InPlace->SetObjectRects(&c.Bounds, &c.Bounds) == S_OK);

    // Where the 400 x 300 frame lands in the window, by the mode's rule.
    // In doubles: volatile keeps the x87 unit from computing it in extended precision.
    const int w = c.Bounds.right - c.Bounds.left, h = c.Bounds.bottom - c.Bounds.top;
    volatile double sx = 1, sy = 1, fw, fh;
    const std::wstring mode = c.Scale;
    // NoScale matches none of these lines and keeps 1. For 600 x 300, NoBorder takes max(1.5, 1) =
    // 1.5, a frame of 600 x 450; ExactFit at 500 x 400 stretches by 1.25 across and 1.33 down.
    if (mode == L"ShowAll" || mode == L"showall") sx = sy = std::min(w / 400.0, h / 300.0);
    if (mode == L"NoBorder") sx = sy = std::max(w / 400.0, h / 300.0);
    if (mode == L"ExactFit") sx = w / 400.0, sy = h / 300.0;
    fw = 400 * sx;
    fh = 300 * sy;
    render::TStageView view;
    view.Quality = c.Level;
    // The scale is per pixel and movie coordinates are twips, hence the division by 20.
    view.MovieToDevice.A = sx / 20;
    view.MovieToDevice.D = sy / 20;
    // Centres the frame, and goes negative when it is larger than the window: NoBorder above gives
    // (300 - 450) / 2 = -75 down, and NoScale in 300 x 200 gives -50 both ways.
    view.MovieToDevice.Tx = (w - fw) / 2;
    view.MovieToDevice.Ty = (h - fh) / 2;
    render::TCanvas expected(w, h);
    render::DrawStage(expected, stage, view);

    // Lives outside the lambda so that the failure message can tell the count from the last try.
    std::size_t differ = 0;
    auto same = [&] {
      const std::vector<uint32_t> got = ScreenPixels(host.Wnd, c.Bounds);
      differ = 0;
      // The screen has no alpha, so the canvas pixel's top byte is masked off before the two are
      // compared.
      for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != (expected.Pixels()[i] & 0xFFFFFF)) ++differ;
      return differ == 0;
    };
    // The control repaints in its own time, so the comparison is repeated until the pictures agree
    // or five seconds have passed.
    CHECK_MESSAGE(WaitUntil(same, 5000), differ << " pixels differ");
  }
  CHECK(ctl.Close() == 0);
}

TEST_CASE("a movie that cannot be read or parsed shows an empty stage") {
  Install();
  TOle ole;
  THost host;
  TTempDir dir(L"player-broken");
  const std::wstring good = dir / L"good.swf";
  WriteMovie(good, FixtureMovie());
  const std::vector<uint8_t> bytes = FixtureMovie();
  WriteFileBytes(dir / L"garbage.swf", "this is not a movie at all, just some text");
  WriteFileBytes(dir / L"empty.swf", "");
  // A movie's header starts with three letters of signature, one byte of version and four of
  // length; six bytes end in the middle of the length.
  WriteFileBytes(dir / L"header.swf", std::string(bytes.begin(), bytes.begin() + 6));
  std::vector<uint8_t> wrongVersion = bytes;
  wrongVersion[3] = 0x00;  // every other version is read
  WriteMovie(dir / L"future.swf", wrongVersion);
  // A folder with a movie's name exists but cannot be read as a file, which is a different failure
  // from the missing path in the list.
  MakeFolders(dir / L"folder.swf");

  TTestSite site(host.Wnd, {0, 0, 400, 300});
  TSink sink;
  TControl ctl(site, sink);
  const TLayout at = TLayout::Of(site.Bounds);
  const std::wstring broken[] = {dir / L"garbage.swf", dir / L"empty.swf",
                                 dir / L"header.swf",  dir / L"future.swf",
                                 dir / L"missing.swf", dir / L"folder.swf",
                                 L"",                  L"Z:\\no\\such\\folder\\movie.swf"};
  for (const std::wstring& path : broken) {
    CAPTURE(kit::WideToUtf8(path));
    // The good movie is loaded anew before each bad one, so that the white stage afterwards is the
    // effect of this path and not left over from the one before.
    REQUIRE(ctl.Put(DispMovie, good) == S_OK);
    REQUIRE(WaitUntil([&] { return PixelIs(host.Wnd, at.Centre(RedBox), Rgb(Red)); }, 5000));
    // Drops the good movie's "started", so the check at the end sees what came after.
    sink.Commands.clear();

    // Setting the property succeeds whatever the path holds, and the path reads back as given; the
    // failure shows on the stage alone.
    CHECK(ctl.Put(DispMovie, path) == S_OK);
    std::wstring got;
    CHECK(ctl.Get(DispMovie, got) == S_OK);
    CHECK(got == path);
    // An empty stage: white, nothing on it, no message, no event.
    CHECK(WaitUntil([&] { return PixelIs(host.Wnd, at.Centre(RedBox), RGB(255, 255, 255)); },
                    5000));
    CHECK(PixelIs(host.Wnd, at.Centre(ButtonBox), RGB(255, 255, 255)));
    CHECK(PixelIs(host.Wnd, {5, 5}, RGB(255, 255, 255)));
    // Clicks where the good movie had its button. If that movie were still running behind the
    // white picture, "down" and "hello" would be recorded.
    const POINT p = host.Screen(at.Centre(ButtonBox).x, at.Centre(ButtonBox).y);
    ClickAt(p.x, p.y);
    WaitUntil([] { return false; }, 300);
    CHECK(sink.Commands.empty());
    // The control runs inside the test's process, so a message box of its own would belong to this
    // process id.
    CHECK(FindMessageBox(::GetCurrentProcessId()) == nullptr);
    CHECK(::IsWindow(ctl.Wnd));
  }
  CHECK(ctl.Close() == 0);
}

TEST_CASE("a movie's scripts read the files beside it, whatever the names of its folder") {
  Install();
  TOle ole;
  THost host;
  // Names outside a Western code page, with no short form to fall back on.
  TTempDir dir(L"player-files");
  const std::wstring folder = dir / L"\x0414\x0438\x0441\x043a";  // Диск
  MakeFolders(folder);
  WriteFileBytes(folder + L"\\\x0434\x0430\x043d\x043d\x044b\x0435.txt", "answer=42");  // данные.txt
  // One level above the movie's folder, where "../secret.txt" points to.
  WriteFileBytes(dir / L"secret.txt", "answer=outside");

  using namespace swf;
  // Frame 1 asks for the file, frame 2 reports what arrived; the movie loops.
  auto movie = [](const std::string& file) {
    TMovieWriter w(6, Frame);
    // Asks for the file's variables to be loaded into _level0, the main timeline, so that
    // "answer=42" becomes its variable answer.
    w.DoAction({ActPush({PushString(file), PushString("_level0")}), ActGetURL2(0x80)});
    w.ShowFrame();
    // GetVariable replaces the name on the stack by its value, and the second GetURL2 then sends
    // "loaded" with that value as the argument. Without a stop action this is repeated on each
    // pass, so reports made before the file arrives do no harm.
    w.DoAction({ActPush({PushString("FSCommand:loaded"), PushString("answer")}),
                ActSimple(TActionCode::GetVariable), ActGetURL2(0)});
    w.ShowFrame();
    return w.Finish();
  };
  // The script names the file in UTF-8 bytes while the disk has it in UTF-16; the load works only
  // if both lead to the same name.
  WriteMovie(folder + L"\\inside.swf", movie("\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5.txt"));
  WriteMovie(folder + L"\\outside.swf", movie("../secret.txt"));

  TTestSite site(host.Wnd, {0, 0, 400, 300});
  TSink sink;
  TControl ctl(site, sink);
  // Searches the whole record, as the passes before the file arrived have reported other values.
  auto answered = [&](const std::wstring& value) {
    return std::find(sink.Commands.begin(), sink.Commands.end(),
                     std::make_pair(std::wstring(L"loaded"), value)) != sink.Commands.end();
  };
  REQUIRE(ctl.Put(DispMovie, folder + L"\\inside.swf") == S_OK);
  CHECK(WaitUntil([&] { return answered(L"42"); }, 5000));

  // A file outside the movie's folder tree stays out of reach.
  REQUIRE(ctl.Put(DispMovie, folder + L"\\outside.swf") == S_OK);
  // Removes the reports of the first movie, so that they are not counted among the three below.
  sink.Commands.clear();
  // Three more reports mean that the movie has gone round since, so a load that had worked would
  // have had time to show its value.
  REQUIRE(WaitUntil([&] { return sink.Commands.size() >= 3; }, 5000));
  CHECK_FALSE(answered(L"outside"));
  CHECK(ctl.Close() == 0);
}

TEST_CASE("a host may close the control from inside its FSCommand event") {
  Install();
  TOle ole;
  THost host;
  TTempDir dir(L"player-exit");
  const std::wstring movie = dir / L"fixture.swf";
  WriteMovie(movie, FixtureMovie());
  TTestSite site(host.Wnd, {0, 0, 400, 300});
  TSink sink;
  HWND wnd = nullptr;
  {
    TControl ctl(site, sink);
    wnd = ctl.Wnd;
    // As the product shell does on "exit": the control goes, then the host window.
    sink.OnCommand = [&](const std::wstring& command) {
      // "started" and "down" pass through; the control is closed on the release of the button,
      // while its own mouse handling is still on the call stack.
      if (command != L"hello") return;
      // The count is not checked here, because the control may still hold a reference to itself
      // during the event.
      ctl.Close();  // the control lives on until its event has returned
      ::DestroyWindow(host.Wnd);
    };
    REQUIRE(ctl.Put(DispMovie, movie) == S_OK);
    const TLayout at = TLayout::Of(site.Bounds);
    REQUIRE(WaitUntil([&] { return PixelIs(host.Wnd, at.Centre(ButtonBox), Rgb(Green)); }, 5000));
    const POINT p = host.Screen(at.Centre(ButtonBox).x, at.Centre(ButtonBox).y);
    ClickAt(p.x, p.y);
    // The handler destroys the host, so this ends when the whole chain from click to shutdown has
    // run.
    REQUIRE(WaitUntil([&] { return !::IsWindow(host.Wnd); }));
    WaitUntil([] { return false; }, 300);  // timers and messages that may still come
    // Shows that Close ran to its end inside the event; the destructor then has nothing left to
    // do.
    CHECK_FALSE(ctl.Object);
  }
  // Uses the copied handle, since the control object of the test is out of scope.
  CHECK_FALSE(::IsWindow(wnd));
  CHECK(site.Deactivated == 1);
  CHECK(site.Refs == 1);
  CHECK(sink.Refs == 1);
  CHECK(CanUnloadNow() == S_OK);
}

TEST_CASE("the host window may go before the control is closed") {
  Install();
  TOle ole;
  THost host;
  TTempDir dir(L"player-parent");
  const std::wstring movie = dir / L"fixture.swf";
  WriteMovie(movie, FixtureMovie());
  TTestSite site(host.Wnd, {0, 0, 400, 300});
  TSink sink;
  {
    TControl ctl(site, sink);
    REQUIRE(ctl.Put(DispMovie, movie) == S_OK);
    REQUIRE(WaitUntil([&] { return sink.Has(L"started"); }));
    ::DestroyWindow(host.Wnd);
    // Windows destroys child windows together with their parent, so the control loses its window
    // without having been asked to close.
    CHECK_FALSE(::IsWindow(ctl.Wnd));
    WaitUntil([] { return false; }, 300);  // no timer may fire into a window that is gone
    // The movie may be changed and the control closed as usual.
    CHECK(ctl.Put(DispMovie, movie) == S_OK);
    // The count must reach 0 here too: a reference that is normally dropped with the window must
    // not be left behind, nor dropped twice.
    CHECK(ctl.Close() == 0);
  }
  // Once, although both the loss of the window and the later Close could have reported it.
  CHECK(site.Deactivated == 1);
  CHECK(site.Refs == 1);
  CHECK(sink.Refs == 1);
  CHECK(CanUnloadNow() == S_OK);
}
