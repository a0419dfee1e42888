/*
 * Plays a movie file as an in-place OLE control: a window timer advances the stage, and window
 * messages feed it mouse and keys. Setting the movie runs Invoke, PutProperty and LoadMovie;
 * activation runs DoVerb and ActivateInPlace. Both end in StartPlayback, which posts a message
 * once a window exists. From then on, input and timer messages change FStage and finish in
 * PumpStage, which sends script commands to the connected sinks and asks for a repaint when the
 * stage's revision has moved. A sink may close the control meanwhile, so PumpStage holds a
 * reference and checks FWnd after firing.
 */
#include "player/control/control.h"

#include <windowsx.h>

#include <algorithm>
#include <new>

#include "base/text.h"
#include "player/control/gdifonts.h"
#include "player/control/register.h"
#include "player/script/runner.h"

namespace movieplayer {

namespace {

const wchar_t WindowClass[] = L"TMoviePlayerStage";
constexpr UINT_PTR FrameTimer = 1;
constexpr UINT WmStart = WM_APP + 1;  // shows the first frame once the host's call returned

// Every enumerator and sink of the module counts as a live object, so that the DLL is
// not unloaded under them.
class TModuleRef {
public:
  TModuleRef() { ModuleLock(); }
  ~TModuleRef() { ModuleUnlock(); }
  TModuleRef(const TModuleRef&) = delete;
  TModuleRef& operator=(const TModuleRef&) = delete;
};

// Called at each activation, so a class that is already registered counts as success; registering
// it a second time would fail.
bool RegisterWindowClass(WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  if (::GetClassInfoExW(ModuleInstance(), WindowClass, &wc)) return true;
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;  // no CS_DBLCLKS: every press is a press
  wc.lpfnWndProc = proc;
  wc.hInstance = ModuleInstance();
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = WindowClass;
  return ::RegisterClassExW(&wc) != 0;
}

}  // namespace

// The class points at a window procedure inside this module, so it has to be gone before the
// module is unloaded. The system refuses to unregister it while a window of the class still
// exists.
void UnregisterStageClass() { ::UnregisterClassW(WindowClass, ModuleInstance()); }

namespace {

// The length is passed along, so embedded nulls survive. The result is null when memory runs out,
// and the caller owns the string.
BSTR ToBstr(const std::wstring& s) { return ::SysAllocStringLen(s.data(), UINT(s.size())); }

// No exception may cross into the host or the system: what a COM method or the window
// procedure throws becomes its error result. Call from a catch block.
HRESULT CaughtResult() noexcept {
  try {
    // Rethrows the exception being handled so that its type can be sorted here once for all
    // callers. Outside a catch block there is nothing to rethrow and the process would end.
    throw;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// What an enumerator lists holds a reference while it is listed.
IUnknown* Unknown(IConnectionPoint* point) { return point; }
IUnknown* Unknown(const CONNECTDATA& data) { return data.pUnk; }

// An enumerator of a snapshot: the control's one connection point, or its connections.
template <class IEnum, class Item, const IID& EnumId>
class TEnumOf final : public kit::TComObject<IEnum> {
public:
  // Takes one reference per listed item, which the destructor gives back. Clone passes its list
  // through here too, so a copy holds references of its own and may outlive the original.
  explicit TEnumOf(std::vector<Item> items, ULONG pos = 0)
      : FItems(std::move(items)), FPos(pos) {
    for (const Item& i : FItems) Unknown(i)->AddRef();
  }
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    return kit::AnswerQuery(iid == IID_IUnknown || iid == EnumId ? this : nullptr, out);
  }
  STDMETHODIMP Next(ULONG count, Item* items, ULONG* fetched) override {
    // A caller may leave out the fetched count only when asking for exactly one item, because then
    // S_OK or S_FALSE already tells whether it came.
    if (!items || (count != 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && FPos < FItems.size()) {
      items[n] = FItems[FPos++];
      // The caller gets a reference of its own for each item handed out, separate from the one the
      // list keeps.
      Unknown(items[n])->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    // Fewer items than asked for is S_FALSE, not an error: with one item listed, Next(2) fills one
    // slot, reports 1 fetched and returns S_FALSE.
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    // FPos stays at or below the size, so this cannot wrap. With 3 items and FPos at 1, Skip(5)
    // finds 2 left, moves to 3 and returns S_FALSE.
    ULONG left = ULONG(FItems.size()) - FPos;
    FPos += std::min(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    FPos = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnum** out) override try {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) TEnumOf(FItems, FPos);
    return *out ? S_OK : E_OUTOFMEMORY;
  } catch (...) {
    return CaughtResult();
  }

private:
  ~TEnumOf() override {
    for (const Item& i : FItems) Unknown(i)->Release();
  }
  TModuleRef FModule;
  std::vector<Item> FItems;
  ULONG FPos;
};

using TEnumPoints = TEnumOf<IEnumConnectionPoints, IConnectionPoint*, IID_IEnumConnectionPoints>;
using TEnumConnections = TEnumOf<IEnumConnections, CONNECTDATA, IID_IEnumConnections>;

}  // namespace

// The connection point for the event interface. It lives inside the control and shares
// its reference count, so a host that keeps only the point keeps the control alive.
class TMovieControl::TEventPoint final : public IConnectionPoint {
public:
  explicit TEventPoint(TMovieControl& owner) : FOwner(owner) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    // Answers for itself alone and does not pass queries on to the control: the two share a
    // reference count but have separate COM identities. GetConnectionPointContainer leads back to
    // the control.
    return kit::AnswerQuery(iid == IID_IUnknown || iid == IID_IConnectionPoint ? this : nullptr,
                            out);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return FOwner.AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return FOwner.Release(); }
  STDMETHODIMP GetConnectionInterface(IID* iid) override {
    if (!iid) return E_POINTER;
    *iid = EventsId;
    return S_OK;
  }
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** out) override {
    if (!out) return E_POINTER;
    *out = static_cast<IConnectionPointContainer*>(&FOwner);
    (*out)->AddRef();
    return S_OK;
  }
  STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override try {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    kit::TComPtr<IDispatch> disp;
    // The events are a pure dispatch interface: a sink that answers only IDispatch is
    // called the same way.
    if (FAILED(sink->QueryInterface(EventsId, disp.OutVoid())) &&
        FAILED(sink->QueryInterface(IID_IDispatch, disp.OutVoid())))
      return CONNECT_E_CANNOTCONNECT;
    // When the counter wraps round to 0 it goes on at 1, because 0 is what Advise leaves in the
    // caller's cookie on failure. The cookie is handed out after the list has grown, so an
    // exception in push_back leaves it 0.
    DWORD c = FOwner.FNextCookie++;
    if (FOwner.FNextCookie == 0) FOwner.FNextCookie = 1;
    FOwner.FConnections.push_back({c, disp});
    *cookie = c;
    return S_OK;
  } catch (...) {
    return CaughtResult();
  }
  STDMETHODIMP Unadvise(DWORD cookie) override {
    auto& list = FOwner.FConnections;
    auto it = std::find_if(list.begin(), list.end(),
                           [cookie](const TConnection& c) { return c.Cookie == cookie; });
    if (it == list.end()) return CONNECT_E_NOCONNECTION;
    kit::TComPtr<IDispatch> sink = it->Sink;  // released after the list is consistent
    list.erase(it);
    return S_OK;
  }
  STDMETHODIMP EnumConnections(IEnumConnections** out) override try {
    if (!out) return E_POINTER;
    std::vector<CONNECTDATA> items;
    // These pointers are borrowed from the connection list; the enumerator's constructor takes the
    // references that keep the sinks alive after a later Unadvise.
    for (const auto& c : FOwner.FConnections) items.push_back({c.Sink.Get(), c.Cookie});
    *out = new (std::nothrow) TEnumConnections(std::move(items));
    return *out ? S_OK : E_OUTOFMEMORY;
  } catch (...) {
    return CaughtResult();
  }

private:
  TMovieControl& FOwner;
};

// ---- life ------------------------------------------------------------------------

TMovieControl::TMovieControl() {
  // The control counts as a live object of the module from here until the last line of the
  // destructor.
  ModuleLock();
  FEventPoint = new TEventPoint(*this);
}

TMovieControl::~TMovieControl() {
  // Destroys just the window and does not go through InPlaceDeactivate: that method takes a
  // reference on the control, and giving it back would bring the count to 0 again and delete the
  // object twice.
  DestroyStageWindow();
  delete FEventPoint;
  ModuleUnlock();
}

HRESULT TMovieControl::CreateInstance(REFIID iid, void** out) try {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Device text of every movie in the process is drawn from the fonts GDI picks.
  swf::SetSystemFonts(std::make_shared<player::TGdiFontSource>());
  TMovieControl* control = new (std::nothrow) TMovieControl();
  if (!control) return E_OUTOFMEMORY;
  HRESULT hr = control->QueryInterface(iid, out);
  // Gives back the creation reference. If the query succeeded, the caller's reference keeps the
  // control alive; if it failed, this was the last one and the control is deleted here.
  control->Release();
  return hr;
} catch (...) {
  return CaughtResult();
}

STDMETHODIMP TMovieControl::QueryInterface(REFIID iid, void** out) {
  // The control has several COM bases, each with its own vtable pointer, so the cast must name the
  // base that matches the identifier. IUnknown is answered through IOleObject every time, since
  // COM compares objects by that pointer.
  IUnknown* p = nullptr;
  if (iid == IID_IUnknown || iid == IID_IOleObject)
    p = static_cast<IOleObject*>(this);
  else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject)
    p = static_cast<IOleInPlaceObject*>(this);
  else if (iid == IID_IOleInPlaceActiveObject)
    p = static_cast<IOleInPlaceActiveObject*>(this);
  else if (iid == IID_IOleControl)
    p = static_cast<IOleControl*>(this);
  else if (iid == IID_IViewObject || iid == IID_IViewObject2)
    p = static_cast<IViewObject2*>(this);
  else if (iid == IID_IDispatch)
    p = static_cast<IDispatch*>(this);
  else if (iid == IID_IConnectionPointContainer)
    p = static_cast<IConnectionPointContainer*>(this);
  else if (iid == IID_IPersist || iid == IID_IPersistStreamInit)
    p = static_cast<IPersistStreamInit*>(this);
  return kit::AnswerQuery(p, out);
}

STDMETHODIMP_(ULONG) TMovieControl::AddRef() { return ++FRefs; }

STDMETHODIMP_(ULONG) TMovieControl::Release() {
  // The new count is kept in a local because FRefs no longer exists after the delete.
  ULONG n = --FRefs;
  if (n == 0) delete this;
  return n;
}

// ---- IOleObject --------------------------------------------------------------------

STDMETHODIMP TMovieControl::SetClientSite(IOleClientSite* site) {
  // Without a site there is nobody to be active in, so the control deactivates first, while the
  // old site can still be told.
  if (!site && FInPlaceActive) InPlaceDeactivate();
  FClientSite = site;
  return S_OK;
}

STDMETHODIMP TMovieControl::GetClientSite(IOleClientSite** site) {
  if (!site) return E_POINTER;
  *site = FClientSite.Get();
  if (*site) (*site)->AddRef();
  return S_OK;
}

STDMETHODIMP TMovieControl::Close(DWORD) {
  // The reference also keeps FOleAdvise valid for the close notice that follows deactivation.
  kit::TComPtr<IOleObject> self(this);  // the site may release us while we deactivate
  if (FInPlaceActive) InPlaceDeactivate();
  if (FOleAdvise) FOleAdvise->SendOnClose();
  return S_OK;
}

STDMETHODIMP TMovieControl::GetMoniker(DWORD, DWORD, IMoniker** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP TMovieControl::GetClipboardData(DWORD, IDataObject** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP TMovieControl::DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND parent,
                                   LPCRECT pos) try {
  switch (verb) {
    case OLEIVERB_PRIMARY:
    // Show, open and the primary verb all mean in-place activation; there is no separate window to
    // open. Only the UI verb also asks for focus and for the frame's attention.
    case OLEIVERB_SHOW:
    case OLEIVERB_OPEN:
    case OLEIVERB_INPLACEACTIVATE:
      return ActivateInPlace(activeSite, parent, pos, false);
    case OLEIVERB_UIACTIVATE:
      return ActivateInPlace(activeSite, parent, pos, true);
    case OLEIVERB_HIDE:
      UIDeactivate();
      if (FWnd) ::ShowWindow(FWnd, SW_HIDE);
      return S_OK;
    case OLEIVERB_DISCARDUNDOSTATE:
      return S_OK;
    default:
      // An unknown positive verb is carried out as if it were the primary one, and the success
      // code says that the verb was not recognised. Verb 3, for instance, activates and returns
      // OLEOBJ_S_INVALIDVERB, while an unknown negative verb does nothing and returns E_NOTIMPL.
      if (verb > 0) {
        HRESULT hr = ActivateInPlace(activeSite, parent, pos, false);
        return FAILED(hr) ? hr : OLEOBJ_S_INVALIDVERB;
      }
      return E_NOTIMPL;
  }
} catch (...) {
  return CaughtResult();
}

STDMETHODIMP TMovieControl::EnumVerbs(IEnumOLEVERB** out) {
  if (!out) return E_POINTER;
  return ::OleRegEnumVerbs(ClassId, out);
}

STDMETHODIMP TMovieControl::GetUserClassID(CLSID* id) {
  if (!id) return E_POINTER;
  *id = ClassId;
  return S_OK;
}

STDMETHODIMP TMovieControl::GetUserType(DWORD form, LPOLESTR* type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  // The size counts the terminating null: a name of 4 characters takes (4 + 1) * 2 = 10 bytes. The
  // caller frees the copy with CoTaskMemFree.
  const size_t bytes = (::lstrlenW(ControlName) + 1) * sizeof(wchar_t);
  *type = static_cast<LPOLESTR>(::CoTaskMemAlloc(bytes));
  if (!*type) return E_OUTOFMEMORY;
  ::CopyMemory(*type, ControlName, bytes);
  return S_OK;
}

STDMETHODIMP TMovieControl::SetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  // The extent is stored and reported back by GetExtent, but it does not resize the window; that
  // follows the rectangles given to SetObjectRects.
  FExtent = *size;
  return S_OK;
}

STDMETHODIMP TMovieControl::GetExtent(DWORD aspect, SIZEL* size) {
  if (!size) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *size = FExtent;
  return S_OK;
}

STDMETHODIMP TMovieControl::Advise(IAdviseSink* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  // The holder is created with the first subscriber. Until then Unadvise reports no connection,
  // EnumAdvise fails and Close has nobody to notify.
  if (!FOleAdvise) {
    HRESULT hr = ::CreateOleAdviseHolder(FOleAdvise.Out());
    if (FAILED(hr)) return hr;
  }
  return FOleAdvise->Advise(sink, cookie);
}

STDMETHODIMP TMovieControl::Unadvise(DWORD cookie) {
  return FOleAdvise ? FOleAdvise->Unadvise(cookie) : OLE_E_NOCONNECTION;
}

STDMETHODIMP TMovieControl::EnumAdvise(IEnumSTATDATA** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return FOleAdvise ? FOleAdvise->EnumAdvise(out) : E_FAIL;
}

STDMETHODIMP TMovieControl::GetMiscStatus(DWORD aspect, DWORD* status) {
  if (!status) return E_POINTER;
  *status = MiscStatus;
  return S_OK;
}

// ---- in-place activation -----------------------------------------------------------

HRESULT TMovieControl::ActivateInPlace(IOleClientSite* activeSite, HWND parentHint,
                                       LPCRECT posHint, bool uiActivate) {
  // A repeated activation keeps the window and the playback that is running; it undoes an earlier
  // hide and goes on to UI activation if asked.
  if (FInPlaceActive) {
    if (FWnd && !::IsWindowVisible(FWnd)) ::ShowWindow(FWnd, SW_SHOW);
    return uiActivate ? ActivateUI() : S_OK;
  }
  // The site passed with the verb wins over the stored one. Without an in-place site the control
  // can still run as a plain child of the hinted parent, using the hinted rectangle.
  kit::TComPtr<IOleClientSite> site(activeSite ? activeSite : FClientSite.Get());
  kit::TComPtr<IOleInPlaceSite> inPlace;
  if (site) site.As(inPlace, IID_IOleInPlaceSite);

  HWND parent = parentHint;
  RECT pos = posHint ? *posHint : RECT{0, 0, 0, 0};
  RECT clip = pos;
  if (inPlace) {
    // The order is the one OLE prescribes: ask, announce, then fetch the window and its context.
    // Once OnInPlaceActivate has succeeded, a later failure has to be answered with
    // OnInPlaceDeactivate, or the site would go on believing the control is active.
    if (inPlace->CanInPlaceActivate() != S_OK) return E_FAIL;
    HRESULT hr = inPlace->OnInPlaceActivate();
    if (FAILED(hr)) return hr;
    HWND siteWnd = nullptr;
    if (SUCCEEDED(inPlace->GetWindow(&siteWnd)) && siteWnd) parent = siteWnd;
    OLEINPLACEFRAMEINFO info{};
    info.cb = sizeof(info);
    RECT sitePos{}, siteClip{};
    // If the site cannot give its context, the hinted rectangles stay in force.
    if (SUCCEEDED(inPlace->GetWindowContext(FFrame.Out(), FDocument.Out(), &sitePos, &siteClip,
                                            &info))) {
      pos = sitePos;
      clip = siteClip;
    }
  }
  if (!parent || !::IsWindow(parent) || !RegisterWindowClass(&WindowProc)) {
    if (inPlace) inPlace->OnInPlaceDeactivate();
    FFrame.Reset();
    FDocument.Reset();
    return E_FAIL;
  }
  FInPlaceSite = inPlace;
  // Set before the window is created, because InPlaceDeactivate returns at once for an inactive
  // control. The failure path below relies on it to notify the site and drop the frame and
  // document.
  FInPlaceActive = true;
  FPos = pos;
  // Created hidden: it becomes visible only after SetObjectRects has placed and clipped it.
  // Messages sent during creation find no control pointer in the window yet and get default
  // handling.
  FWnd = ::CreateWindowExW(0, WindowClass, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                           pos.left, pos.top, pos.right - pos.left, pos.bottom - pos.top, parent,
                           nullptr, ModuleInstance(), nullptr);
  if (!FWnd) {
    InPlaceDeactivate();
    return HRESULT_FROM_WIN32(::GetLastError());
  }
  ::SetWindowLongPtrW(FWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetObjectRects(&pos, &clip);
  ::ShowWindow(FWnd, SW_SHOWNA);
  // Covers a movie that was set before there was a window; LoadMovie's own call to StartPlayback
  // had no effect then.
  StartPlayback();
  return uiActivate ? ActivateUI() : S_OK;
}

HRESULT TMovieControl::ActivateUI() {
  if (FUIActive) return S_OK;
  if (FInPlaceSite) {
    // The site may refuse, and then the control stays active in place without taking the UI.
    HRESULT hr = FInPlaceSite->OnUIActivate();
    if (FAILED(hr)) return hr;
  }
  FUIActive = true;
  if (FFrame) {
    FFrame->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), ControlName);
    // A null border space tells the frame that the control brings no toolbars and that the frame
    // may keep its own.
    FFrame->SetBorderSpace(nullptr);
  }
  if (FDocument) {
    FDocument->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), ControlName);
    FDocument->SetBorderSpace(nullptr);
  }
  if (FWnd) ::SetFocus(FWnd);
  return S_OK;
}

STDMETHODIMP TMovieControl::GetWindow(HWND* wnd) {
  if (!wnd) return E_POINTER;
  *wnd = FWnd;
  return FWnd ? S_OK : E_FAIL;
}

STDMETHODIMP TMovieControl::UIDeactivate() {
  if (!FUIActive) return S_OK;
  // Cleared before the calls out, so a frame or site that calls back into UIDeactivate finds
  // nothing left to do.
  FUIActive = false;
  if (FFrame) FFrame->SetActiveObject(nullptr, nullptr);
  if (FDocument) FDocument->SetActiveObject(nullptr, nullptr);
  if (FInPlaceSite) FInPlaceSite->OnUIDeactivate(FALSE);
  return S_OK;
}

STDMETHODIMP TMovieControl::InPlaceDeactivate() {
  if (!FInPlaceActive) return S_OK;
  // Telling the site may make it drop its last reference; this one keeps the control alive until
  // the method returns.
  kit::TComPtr<IOleObject> self(this);
  UIDeactivate();
  // The state is taken down from the inside out: UI first, then the window, then the site
  // pointers. The site is told last, through a local copy, so if it calls back it meets a control
  // that is already fully inactive.
  FInPlaceActive = false;
  DestroyStageWindow();
  kit::TComPtr<IOleInPlaceSite> site = FInPlaceSite;
  FInPlaceSite.Reset();
  FFrame.Reset();
  FDocument.Reset();
  if (site) site->OnInPlaceDeactivate();
  return S_OK;
}

void TMovieControl::DestroyStageWindow() {
  HWND wnd = FWnd;
  if (!wnd) return;
  // Cleared before the window goes, because releasing the capture and destroying the window send
  // messages at once. WindowProc compares its window with FWnd and passes those messages to
  // default handling, so no handler runs during teardown.
  FWnd = nullptr;
  ::KillTimer(wnd, FrameTimer);
  if (::GetCapture() == wnd) ::ReleaseCapture();
  ::SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
  ::DestroyWindow(wnd);
  // A start message still queued dies with the window, so the flags are reset; otherwise
  // StartPlayback would not post one to the next window.
  FPressed = false;
  FTrackingLeave = false;
  FStartPosted = false;
}

STDMETHODIMP TMovieControl::SetObjectRects(LPCRECT pos, LPCRECT clip) {
  if (!pos) return E_POINTER;
  FPos = *pos;
  if (!FWnd) return S_OK;
  ::SetWindowPos(FWnd, nullptr, pos->left, pos->top, pos->right - pos->left,
                 pos->bottom - pos->top, SWP_NOZORDER | SWP_NOACTIVATE);
  // Only the part of the control inside the site's clip rectangle may show.
  RECT visible;
  // The region is in the window's own coordinates. With pos (10,10,110,60) and clip (0,0,60,60)
  // the overlap is (10,10,60,60), which shifts to (0,0,50,50). No overlap gives an empty region
  // that hides everything; a full overlap or no clip removes the region. The system owns a region
  // once it is set, so it is not deleted here.
  if (clip && ::IntersectRect(&visible, pos, clip) && !::EqualRect(&visible, pos)) {
    ::OffsetRect(&visible, -pos->left, -pos->top);
    ::SetWindowRgn(FWnd, ::CreateRectRgnIndirect(&visible), TRUE);
  } else if (clip && !::IntersectRect(&visible, pos, clip)) {
    ::SetWindowRgn(FWnd, ::CreateRectRgn(0, 0, 0, 0), TRUE);
  } else {
    ::SetWindowRgn(FWnd, nullptr, TRUE);
  }
  return S_OK;
}

// ---- IOleControl -------------------------------------------------------------------

STDMETHODIMP TMovieControl::GetControlInfo(CONTROLINFO* info) {
  if (!info) return E_POINTER;
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}

STDMETHODIMP TMovieControl::FreezeEvents(BOOL freeze) {
  // Freezes nest: after two calls with TRUE, two with FALSE are needed before Fire sends again.
  // Events raised in between are dropped, not queued, and a surplus unfreeze is ignored.
  if (freeze)
    ++FFreeze;
  else if (FFreeze > 0)
    --FFreeze;
  return S_OK;
}

// ---- IViewObject2 ------------------------------------------------------------------

STDMETHODIMP TMovieControl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc,
                                 LPCRECTL bounds, LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR),
                                 ULONG_PTR) try {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!dc) return E_INVALIDARG;
  RECT r;
  // The host's rectangle comes first, so the stage can be drawn without a window; the client area
  // is the fallback.
  if (bounds)
    r = {bounds->left, bounds->top, bounds->right, bounds->bottom};
  else if (FWnd)
    ::GetClientRect(FWnd, &r);
  else
    return E_INVALIDARG;
  PaintStage(dc, r, FStage, FScaleMode, FQualityLevel, FCanvas);
  return S_OK;
} catch (...) {
  return CaughtResult();
}

STDMETHODIMP TMovieControl::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC,
                                        LOGPALETTE** out) {
  if (out) *out = nullptr;
  return S_FALSE;
}

STDMETHODIMP TMovieControl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
  FViewAspects = aspects;
  FViewAdviseFlags = flags;
  FViewAdvise = sink;
  return S_OK;
}

STDMETHODIMP TMovieControl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
  if (aspects) *aspects = FViewAspects;
  if (flags) *flags = FViewAdviseFlags;
  if (sink) {
    *sink = FViewAdvise.Get();
    if (*sink) (*sink)->AddRef();
  }
  return S_OK;
}

STDMETHODIMP TMovieControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
  return GetExtent(aspect, size);
}

// ---- IDispatch ---------------------------------------------------------------------

STDMETHODIMP TMovieControl::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

STDMETHODIMP TMovieControl::GetTypeInfo(UINT, LCID, ITypeInfo** out) {
  if (out) *out = nullptr;
  return DISP_E_BADINDEX;
}

STDMETHODIMP TMovieControl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  if (count == 0) return S_OK;
  static const struct {
    const wchar_t* Name;
    DISPID Id;
  } known[] = {
      {L"Movie", DispMovie},         {L"Quality", DispQuality},
      {L"WMode", DispWMode},         {L"Scale", DispScale},
      {L"Play", DispPlay},           {L"Stop", DispStop},
      {L"ReadyState", DispReadyState}, {L"FSCommand", DispFSCommand},
      {L"OnReadyStateChange", DispReadyStateChange}, {L"OnProgress", DispProgress},
  };
  HRESULT hr = S_OK;
  // The first name is the member, compared without regard to case; further names would be its
  // arguments. Asking for Play and one argument name gives the id of Play, then DISPID_UNKNOWN,
  // and the call as a whole returns DISP_E_UNKNOWNNAME.
  ids[0] = DISPID_UNKNOWN;
  for (const auto& k : known)
    if (names[0] && ::lstrcmpiW(names[0], k.Name) == 0) ids[0] = k.Id;
  if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  // No member takes named arguments.
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

STDMETHODIMP TMovieControl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT* argError) try {
  DISPPARAMS none{};
  // A caller without parameters is treated like one that passes an empty list, so the checks below
  // need no null test.
  if (!params) params = &none;
  if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
  if (id == DispPlay || id == DispStop) {
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
    if (id == DispPlay)
      FStage.Play();
    else
      FStage.Stop();
    if (result) ::VariantInit(result);
    return S_OK;
  }
  if (params->cNamedArgs && !params->rgdispidNamedArgs) return E_INVALIDARG;
  // A put carries exactly one value. OLE marks it with the named argument DISPID_PROPERTYPUT; a
  // caller that leaves the name out is accepted too, while a different name is refused.
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    if (params->cNamedArgs > 1 ||
        (params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
      return DISP_E_PARAMNOTFOUND;
    HRESULT hr = PutProperty(id, params->rgvarg[0]);
    if (hr == DISP_E_TYPEMISMATCH && argError) *argError = 0;
    return hr;
  }
  // Script hosts often cannot tell a property read from a call without arguments and set the
  // method flag, or both flags, so either one reads the property.
  if (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) {
    if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
    // Receives the value when the caller wants none, so that a string made for it is freed on
    // return.
    kit::TVariant scratch;
    return GetProperty(id, result ? result : scratch.Out());
  }
  return DISP_E_MEMBERNOTFOUND;
} catch (...) {
  return CaughtResult();
}

HRESULT TMovieControl::PutProperty(DISPID id, const VARIANT& value) {
  std::wstring* target = nullptr;
  switch (id) {
    case DispMovie: target = &FMovie; break;
    case DispQuality: target = &FQuality; break;
    case DispWMode: target = &FWMode; break;
    case DispScale: target = &FScale; break;
    default: return DISP_E_MEMBERNOTFOUND;
  }
  // The value is converted into a separate variant before the target is touched, so a value with
  // no text form leaves the property as it was. Numbers are accepted and become text.
  kit::TVariant text;
  if (FAILED(::VariantChangeType(text.Out(), const_cast<VARIANT*>(&value), 0, VT_BSTR)))
    return DISP_E_TYPEMISMATCH;
  *target = text.AsString();
  if (id == DispScale || id == DispQuality) {
    // Both settings are parsed again whichever one changed. The stage itself is untouched: they
    // only affect how it is painted, so a repaint is enough.
    FScaleMode = ParseScaleMode(FScale.c_str());
    FQualityLevel = ParseQuality(FQuality.c_str());
    if (FWnd) ::InvalidateRect(FWnd, nullptr, FALSE);
  } else if (id == DispMovie) {
    LoadMovie();
  }
  return S_OK;
}

HRESULT TMovieControl::GetProperty(DISPID id, VARIANT* result) {
  ::VariantInit(result);
  const std::wstring* source = nullptr;
  switch (id) {
    case DispMovie: source = &FMovie; break;
    case DispQuality: source = &FQuality; break;
    case DispWMode: source = &FWMode; break;
    case DispScale: source = &FScale; break;
    case DispReadyState:
      result->vt = VT_I4;
      // The movie is read completely within the call that sets it, so there is no loading state a
      // caller could observe here.
      result->lVal = READYSTATE_COMPLETE;
      return S_OK;
    default: return DISP_E_MEMBERNOTFOUND;
  }
  result->vt = VT_BSTR;
  result->bstrVal = ToBstr(*source);
  return result->bstrVal ? S_OK : E_OUTOFMEMORY;
}

// ---- connection points and persistence -----------------------------------------------

STDMETHODIMP TMovieControl::EnumConnectionPoints(IEnumConnectionPoints** out) try {
  if (!out) return E_POINTER;
  *out = nullptr;
  *out = new (std::nothrow) TEnumPoints({FEventPoint});
  return *out ? S_OK : E_OUTOFMEMORY;
} catch (...) {
  return CaughtResult();
}

STDMETHODIMP TMovieControl::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // IDispatch is accepted as well as the event interface, since the sinks are called through
  // IDispatch in either case.
  if (iid != EventsId && iid != IID_IDispatch) return CONNECT_E_NOCONNECTION;
  *out = FEventPoint;
  (*out)->AddRef();
  return S_OK;
}

STDMETHODIMP TMovieControl::GetClassID(CLSID* id) {
  if (!id) return E_POINTER;
  *id = ClassId;
  return S_OK;
}

STDMETHODIMP TMovieControl::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = 0;
  return S_OK;
}

// ---- the movie ---------------------------------------------------------------------

namespace {

// The whole file, or false when it cannot be read or is larger than any movie may be.
bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (path.empty()) return false;
  // Sharing for writing lets the file be read even while another program has it open for writing.
  kit::THandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size{};
  // The size is checked before memory is reserved, so an oversized file costs no more than the
  // query.
  if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 ||
      uint64_t(size.QuadPart) > swf::MaxMovieBytes)
    return false;
  bytes.resize(size_t(size.QuadPart));
  DWORD got = 0;
  // An empty file succeeds with no bytes and skips the read. A read that returns fewer bytes than
  // the size counts as a failure.
  if (!bytes.empty() &&
      (!::ReadFile(file.Get(), bytes.data(), DWORD(bytes.size()), &got, nullptr) ||
       got != bytes.size()))
    return false;
  return true;
}

// The movie's folder in UTF-8, as the script runner takes paths.
std::string MovieFolder(const std::wstring& movie) {
  // Both slash directions count. "D:\films\day\a.swf" gives "D:\films\day", a bare "a.swf" gives
  // the current folder ".", and "\a.swf" gives the root "\" instead of an empty path.
  const std::size_t cut = movie.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return ".";
  std::wstring folder = movie.substr(0, cut);
  if (folder.empty()) folder = L"\\";
  return kit::WideToUtf8(folder);
}

// Where a movie's SharedObjects are kept: a folder of the user's profile for each movie
// file name; none when the profile has no application data folder.
std::string SharedObjectFolder(const std::wstring& movie) {
  const wchar_t* appData = ::_wgetenv(L"APPDATA");
  if (!appData || !*appData) return "";
  const std::size_t cut = movie.find_last_of(L"\\/");
  // Only the file name is used, without the movie's folder, so movies of the same name in
  // different folders get the same one.
  std::wstring name = cut == std::wstring::npos ? movie : movie.substr(cut + 1);
  std::wstring folder = std::wstring(appData) + L"\\Korvel7\\SharedObjects\\" + name;
  return kit::WideToUtf8(folder);
}

}  // namespace

void TMovieControl::LoadMovie() {
  std::vector<uint8_t> bytes;
  // The new stage is built aside and moved into FStage only when complete, so an exception while
  // reading leaves the old movie on the stage. An unreadable file is no error: the fresh, empty
  // stage replaces the old one.
  swf::TStage stage;
  if (ReadWholeFile(FMovie, bytes)) {
    swf::TReadResult read = swf::ReadMovie(bytes);
    // A damaged movie still plays what could be read of it; one that is not a movie at
    // all leaves the stage empty.
    if (read.Usable()) {
      stage = swf::TStage(std::move(read.Movie));
      stage.Root()->BytesTotal = swf::MovieBytesTotal(bytes.data(), bytes.size());
    }
  }
  // The runner and the clock belong to the stage object, so they are set after the move, and again
  // for each movie.
  FStage = std::move(stage);
  // The movie's scripts run with the files of its own folder tree within reach.
  FStage.SetRunner(script::MakeStageRunner(MovieFolder(FMovie), {}, SharedObjectFolder(FMovie)));
  // On screen, script time is the wall clock: timer messages come late on a busy machine,
  // and getTimer must not fall behind for it.
  FStage.SetClock([] {
    LARGE_INTEGER now, freq;
    ::QueryPerformanceCounter(&now);
    ::QueryPerformanceFrequency(&freq);
    // Ticks become milliseconds: 5,000,000 ticks at 10,000,000 per second give 500.0.
    return double(now.QuadPart) * 1000.0 / double(freq.QuadPart);
  });
  FStarted = false;
  FShownRevision = FStage.Revision();
  // Cleared before the capture is released below, so the resulting WM_CAPTURECHANGED is not taken
  // for an abandoned press in the new movie.
  FPressed = false;
  if (FWnd) {
    ::KillTimer(FWnd, FrameTimer);
    if (::GetCapture() == FWnd) ::ReleaseCapture();
    ::InvalidateRect(FWnd, nullptr, FALSE);
  }
  // If a start message is already waiting, no second one is posted; the waiting one then starts
  // this movie. Without a window, ActivateInPlace starts it later.
  StartPlayback();
}

// The first frame is shown from the message loop, never inside the host's call that
// set the movie, so that the host sees no event before that call has returned.
void TMovieControl::StartPlayback() {
  if (!FWnd || FStarted || FStartPosted) return;
  FStartPosted = ::PostMessageW(FWnd, WmStart, 0, 0) != FALSE;
}

void TMovieControl::PumpStage() {
  kit::TComPtr<IOleObject> self(this);  // a handler may close and release the control
  // The events are moved to a local list before any is fired, because a handler may set another
  // movie and so replace FStage during the loop.
  std::vector<swf::TEvent> events = FStage.TakeEvents();
  for (const swf::TEvent& e : events) {
    // Other getURL requests would open pages or programs; the stand-in opens nothing.
    if (e.Kind != swf::TEventKind::FSCommand) continue;
    Fire(DispFSCommand, {kit::Utf8ToWide(e.Command), kit::Utf8ToWide(e.Args)});
  }
  // Looked at after the events, since handlers may have destroyed the window or changed the stage.
  // Comparing revisions avoids repainting for a frame that altered nothing.
  if (FWnd && FStage.Revision() != FShownRevision) {
    FShownRevision = FStage.Revision();
    ::InvalidateRect(FWnd, nullptr, FALSE);
    if (FViewAdvise && (FViewAspects & DVASPECT_CONTENT))
      FViewAdvise->OnViewChange(DVASPECT_CONTENT, -1);
  }
}

void TMovieControl::Fire(DISPID id, const std::vector<kit::TVariant>& args) {
  if (FFreeze > 0) return;
  // The call takes the arguments last first; they stay owned by args.
  std::vector<VARIANT> lastFirst;
  // These are plain copies of the variants, so they are not cleared here. For FSCommand the
  // command and its arguments arrive as {command, args} and are passed as {args, command}.
  for (auto it = args.rbegin(); it != args.rend(); ++it) lastFirst.push_back(it->Value());
  // A sink may unadvise itself or others while it runs.
  std::vector<kit::TComPtr<IDispatch>> sinks;
  // The copy holds a reference to each sink for the whole round, so one that is unadvised midway
  // still gets this event and cannot vanish during its call.
  for (const auto& c : FConnections) sinks.push_back(c.Sink);
  for (auto& sink : sinks) {
    DISPPARAMS params{lastFirst.data(), nullptr, UINT(lastFirst.size()), 0};
    // The result is ignored: a sink that fails does not keep the others from being called.
    sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                 nullptr);
  }
}

// ---- the window --------------------------------------------------------------------

// The picture is whole before it reaches the screen: one copy, never half painted.
void TMovieControl::Paint(HDC dc, const RECT& bounds) {
  try {
    PaintStage(dc, bounds, FStage, FScaleMode, FQualityLevel, FCanvas);
  } catch (...) {
    // No memory for the picture: the window shows the movie's background until the
    // next frame tries again.
    FCanvas = render::TCanvas();
    const swf::TRgba c = FStage.Background();
    kit::TGdiObject back(::CreateSolidBrush(RGB(c.R, c.G, c.B)));
    ::FillRect(dc, &bounds, static_cast<HBRUSH>(back.Get()));
  }
}

void TMovieControl::ToMovie(LPARAM pos, int32_t& x, int32_t& y) const {
  RECT client;
  ::GetClientRect(FWnd, &client);
  // Uses the same frame fitting with the current client size and scale mode, so a point maps to
  // the movie correctly at any window size.
  const TView view = FitFrame(FStage.FrameSize(), client, FScaleMode);
  // Signed: with the mouse captured, a release outside has negative coordinates.
  view.ToMovie(GET_X_LPARAM(pos), GET_Y_LPARAM(pos), x, y);
}

void TMovieControl::MouseButton(bool down, LPARAM pos) {
  int32_t x, y;
  ToMovie(pos, x, y);
  if (down) {
    FPressed = true;
    // The release is seen even when it happens outside the control.
    ::SetCapture(FWnd);
    FStage.MouseDown(x, y);
  } else {
    if (!FPressed) return;  // a press that began elsewhere
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; with the flag still
    // set, that handler would treat this ordinary release as an abandoned press.
    FPressed = false;
    FStage.MouseUp(x, y);
    if (::GetCapture() == FWnd) ::ReleaseCapture();
  }
  // Has to come last: a handler may release the control, and once PumpStage lets go of its own
  // reference no member may be touched.
  PumpStage();
}

void TMovieControl::MouseMove(LPARAM pos) {
  // The system's leave tracking works once per request and ends when WM_MOUSELEAVE is sent, so the
  // flag allows a new request after that. If the request fails, the next move tries again.
  if (!FTrackingLeave) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = FWnd;
    FTrackingLeave = ::TrackMouseEvent(&track) != FALSE;
  }
  int32_t x, y;
  ToMovie(pos, x, y);
  FStage.MouseMove(x, y);
  // Remembered for WM_SETCURSOR, which picks the hand or the arrow.
  FOverButton = FStage.OverButton();
  PumpStage();
}

// A window whose focus rests on itself has no control that wants the keys: the movie
// takes them, as it would once clicked. Focus that another control holds stays there.
void TMovieControl::TakeIdleFocus() {
  const HWND focus = ::GetFocus();
  // Runs at each timer tick, so the test is narrow: the focus must be on the top-level window that
  // contains the control. With focus on another control, or in another thread's window, nothing
  // happens.
  if (focus && focus != FWnd && focus == ::GetAncestor(FWnd, GA_ROOT)) ::SetFocus(FWnd);
}

// Key codes of the player are the system's virtual-key codes. The character a press
// types is already queued by the message loop's translation: it goes with the press.
void TMovieControl::Key(bool down, WPARAM code) {
  if (down) {
    // Stays 0 for keys that type nothing, such as the arrows. Pressing A without Shift passes code
    // 65 with character 97.
    uint32_t ch = 0;
    MSG next;
    if (::PeekMessageW(&next, FWnd, WM_CHAR, WM_CHAR, PM_REMOVE)) ch = uint32_t(next.wParam);
    FStage.KeyDown(uint32_t(code), ch);
  } else {
    FStage.KeyUp(uint32_t(code));
  }
  PumpStage();
}

LRESULT CALLBACK TMovieControl::WindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<TMovieControl*>(::GetWindowLongPtrW(wnd, GWLP_USERDATA));
  // Covers messages from before the pointer is stored and from after DestroyStageWindow has
  // cleared FWnd, when the control must not be reached.
  if (!self || self->FWnd != wnd) return ::DefWindowProcW(wnd, msg, wp, lp);
  try {
    return self->HandleMessage(msg, wp, lp);
  } catch (...) {
    // The message counts as handled; nothing of it reaches the system half done.
    return 0;
  }
}

LRESULT TMovieControl::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  // Kept in a local because handlers may clear or replace FWnd, while the default procedure still
  // needs the window this message was sent to.
  const HWND wnd = FWnd;
  switch (msg) {
    case WmStart:
      // Cleared first, so that a movie set by a handler during this start can post a start message
      // of its own.
      FStartPosted = false;
      if (!FStarted) {
        FStarted = true;
        if (!FStage.Empty()) {
          // The first frame is advanced at once and the timer brings the later ones. An interval
          // of 0 is raised to 1 ms. An empty stage gets no timer, but its ready state is still
          // reported.
          FStage.Advance();
          ::SetTimer(FWnd, FrameTimer, std::max(1u, FStage.FrameIntervalMs()), nullptr);
        }
        TakeIdleFocus();
        // PumpStage's own reference ends with that call, and FWnd and Fire are used after it.
        kit::TComPtr<IOleObject> self(this);
        PumpStage();
        // A handler may have closed the window or brought up a new one; the ready event belongs to
        // the window that was started.
        if (FWnd == wnd) {
          Fire(DispReadyStateChange, {int(READYSTATE_COMPLETE)});
        }
      }
      return 0;
    case WM_TIMER:
      if (wp == FrameTimer) {
        TakeIdleFocus();
        FStage.Advance();
        PumpStage();
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      // Claims the background is erased, since Paint covers the whole client area; erasing first
      // would flicker.
      return 1;
    case WM_PAINT: {
      kit::TPaintDC dc(wnd);
      RECT client;
      ::GetClientRect(wnd, &client);
      if (dc) Paint(dc.Get(), client);
      return 0;
    }
    // Lets another window have the control draw itself into a device context of its choice, passed
    // in the first parameter.
    case WM_PRINTCLIENT: {
      RECT client;
      ::GetClientRect(wnd, &client);
      Paint(reinterpret_cast<HDC>(wp), client);
      return 0;
    }
    case WM_GETDLGCODE:
      // The movie listens for Tab, arrows, Enter and Esc: a dialog's navigation must
      // hand them to the control rather than keep them for itself.
      return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTCHARS;
    case WM_KEYDOWN:
    case WM_KEYUP:
      Key(msg == WM_KEYDOWN, wp);
      return 0;
    case WM_CHAR:
      return 0;  // taken with its key press
    case WM_LBUTTONDOWN:
      if (::GetFocus() != wnd) ::SetFocus(wnd);  // keys go to the movie that was clicked
      MouseButton(true, lp);
      return 0;
    case WM_LBUTTONUP:
      MouseButton(false, lp);
      return 0;
    case WM_MOUSEMOVE:
      MouseMove(lp);
      return 0;
    case WM_MOUSELEAVE:
      FTrackingLeave = false;
      // During a press the mouse is captured and may come back, so the stage keeps its pressed
      // state; the release or a lost capture ends it.
      if (!FPressed) {
        FStage.MouseLeave();
        FOverButton = false;
        PumpStage();
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Someone else took the mouse during a press: the press is abandoned.
      if (FPressed && reinterpret_cast<HWND>(lp) != wnd) {
        FPressed = false;
        FStage.MouseLeave();
        FOverButton = false;
        PumpStage();
      }
      return 0;
    case WM_SETCURSOR:
      // Borders and other non-client parts keep the system's cursors.
      if (LOWORD(lp) == HTCLIENT) {
        ::SetCursor(::LoadCursorW(nullptr, FOverButton ? IDC_HAND : IDC_ARROW));
        return TRUE;
      }
      break;
    case WM_NCDESTROY:
      // Destroyed from outside (the parent went first): forget the window.
      ::SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
      FWnd = nullptr;
      FPressed = false;
      FTrackingLeave = false;
      FStartPosted = false;
      // Goes on to the default procedure, which does the system's own cleanup for this last
      // message.
      break;
  }
  return ::DefWindowProcW(wnd, msg, wp, lp);
}

}  // namespace movieplayer
