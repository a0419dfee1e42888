/*
 * Hosts an ActiveX control inside a window of the program. TryCreate makes the object, gives it a
 * site, initialises it, applies stored properties, connects events and activates it in place;
 * Destroy undoes this and also cleans up after a failed step. The control calls back through three
 * reference-counted objects, the site, the frame and the event sink, which point to their
 * TOleControl without owning it. As the control may hold them longer than the owner lives, Destroy
 * detaches them before releasing them. Properties and methods go to the control through its
 * IDispatch.
 */
#include "ui/olesite.h"

#include <olectl.h>
#include <algorithm>
#include <utility>

namespace kit {

// ---------------------------------------------------------------------------------------
// Helpers

namespace {

// SysFreeString accepts null, so this also suits a call that filled nothing in. Clearing the
// structure lets PutProperty use it for a second call and free it again.
void FreeExcepInfo(EXCEPINFO& e) {
  ::SysFreeString(e.bstrSource);
  ::SysFreeString(e.bstrDescription);
  ::SysFreeString(e.bstrHelpFile);
  e = EXCEPINFO();
}

// Pixels of the screen per logical inch, for HIMETRIC conversions.
SIZE ScreenPixelsPerInch() {
  TWindowDC dc;
  // 96 per inch stands in when there is no screen DC or it reports nothing usable, so the
  // conversions never divide by zero.
  SIZE s = {96, 96};
  if (dc) {
    s.cx = ::GetDeviceCaps(dc.Get(), LOGPIXELSX);
    s.cy = ::GetDeviceCaps(dc.Get(), LOGPIXELSY);
  }
  if (s.cx <= 0) s.cx = 96;
  if (s.cy <= 0) s.cy = 96;
  return s;
}

// HIMETRIC counts hundredths of a millimetre, and an inch is 25.4 mm.
constexpr long HimetricPerInch = 2540;

}  // namespace

namespace {

// An object whose dispatch interface has no type information: it is called by its
// ids only.
template <class... Interfaces>
class TLateBound : public TComObject<Interfaces...> {
public:
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  // COM expects each id to be filled in even on failure, hence the loop over the whole array.
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
    for (UINT i = 0; ids && i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------
// The client site: also the in-place site, the control site and the ambient properties.

class TOleControl::TSite final
    : public TLateBound<IOleClientSite, IOleInPlaceSite, IOleControlSite, IDispatch> {
public:
  explicit TSite(TOleControl* owner) : FOwner(owner) {}
  // After this the control may still call in through references it kept; the methods that use the
  // owner test the pointer first.
  void Detach() { FOwner = nullptr; }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    // Each interface is a separate base with its own address, so the cast decides which pointer is
    // handed out. IUnknown must give the same one every time, as COM compares objects by it; here
    // that is the IOleClientSite base.
    IUnknown* found = nullptr;
    if (iid == IID_IUnknown || iid == IID_IOleClientSite)
      found = static_cast<IOleClientSite*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
      found = static_cast<IOleInPlaceSite*>(this);
    else if (iid == IID_IOleControlSite)
      found = static_cast<IOleControlSite*>(this);
    else if (iid == IID_IDispatch)
      found = static_cast<IDispatch*>(this);
    return AnswerQuery(found, out);
  }

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetContainer(IOleContainer** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow
  STDMETHODIMP GetWindow(HWND* wnd) override {
    // The window that the control is to make its own window a child of. With the owner detached
    // there is none, and the call fails.
    if (!wnd) return E_POINTER;
    *wnd = FOwner ? FOwner->FParent : nullptr;
    return *wnd ? S_OK : E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return FOwner ? S_OK : S_FALSE; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                LPRECT pos, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override;
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return S_OK; }
  STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
  // The control asks for a new place, and SetBounds both records it and answers with
  // SetObjectRects; without that answer the control would not move.
  STDMETHODIMP OnPosRectChange(LPCRECT pos) override {
    if (!pos) return E_POINTER;
    if (FOwner) FOwner->SetBounds(*pos);
    return S_OK;
  }

  // IOleControlSite
  STDMETHODIMP OnControlInfoChanged() override { return S_OK; }
  STDMETHODIMP LockInPlaceActive(BOOL) override { return S_OK; }
  STDMETHODIMP GetExtendedControl(IDispatch** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  // The container's units are pixels.
  STDMETHODIMP TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) override {
    if (!himetric || !container) return E_POINTER;
    SIZE ppi = ScreenPixelsPerInch();
    // At 96 pixels per inch, 2540 HIMETRIC units become 96 pixels. The other way, 10 pixels give
    // 264.58, and the added half makes the cast yield 265 where it would otherwise cut to 264. The
    // flags that tell positions from sizes make no difference to the scaling.
    if (flags & XFORMCOORDS_HIMETRICTOCONTAINER) {
      container->x = float(himetric->x) * float(ppi.cx) / float(HimetricPerInch);
      container->y = float(himetric->y) * float(ppi.cy) / float(HimetricPerInch);
    } else if (flags & XFORMCOORDS_CONTAINERTOHIMETRIC) {
      himetric->x = long(container->x * float(HimetricPerInch) / float(ppi.cx) + 0.5f);
      himetric->y = long(container->y * float(HimetricPerInch) / float(ppi.cy) + 0.5f);
    } else {
      return E_INVALIDARG;
    }
    return S_OK;
  }
  STDMETHODIMP TranslateAccelerator(MSG*, DWORD) override { return S_FALSE; }
  STDMETHODIMP OnFocus(BOOL) override { return S_OK; }
  STDMETHODIMP ShowPropertyFrame() override { return E_NOTIMPL; }

  // IDispatch: the ambient properties.
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                      EXCEPINFO*, UINT*) override {
    // An ambient property that is not in the map, or a request other than a read, gets the answer
    // that tells the control to fall back on its own default.
    if (!(flags & DISPATCH_PROPERTYGET) || !FOwner) return DISP_E_MEMBERNOTFOUND;
    auto it = FOwner->FAmbient.find(id);
    if (it == FOwner->FAmbient.end()) return DISP_E_MEMBERNOTFOUND;
    if (!result) return S_OK;
    ::VariantInit(result);
    // The control receives a copy that it must clear itself. VariantCopy first clears its target,
    // so the result has to be initialised before, as it may hold garbage.
    return ::VariantCopy(result, const_cast<VARIANT*>(&it->second.Value()));
  }

private:
  // Private, so that outside code can neither delete the site nor put it on the stack; its life is
  // governed by its references.
  ~TSite() = default;
  TOleControl* FOwner;
};

// ---------------------------------------------------------------------------------------
// The in-place frame: no menus, no tool bars; keeps the control's active object.

class TOleControl::TFrame final : public TComObject<IOleInPlaceFrame> {
public:
  explicit TFrame(TOleControl* owner) : FOwner(owner) {}
  void Detach() { FOwner = nullptr; }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    // These interfaces derive from one another in a single line, so one pointer serves for each of
    // them, unlike in TSite.
    bool known = iid == IID_IUnknown || iid == IID_IOleWindow ||
                 iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame;
    return AnswerQuery(known ? this : nullptr, out);
  }

  // IOleWindow
  STDMETHODIMP GetWindow(HWND* wnd) override {
    if (!wnd) return E_POINTER;
    *wnd = FOwner ? ::GetAncestor(FOwner->FParent, GA_ROOT) : nullptr;
    return *wnd ? S_OK : E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceUIWindow
  STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS widths) override {
    // Asking for no border space can be granted; anything more is refused, since the frame has no
    // room to give.
    if (!widths || (widths->left == 0 && widths->top == 0 && widths->right == 0 &&
                    widths->bottom == 0))
      return S_OK;
    return INPLACE_E_NOTOOLSPACE;
  }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* active, LPCOLESTR) override {
    // Kept for TOleControl::TranslateAccelerator, which offers keyboard messages to this object.
    // The control passes null when it is no longer active.
    if (FOwner) FOwner->FActiveObject = TComPtr<IOleInPlaceActiveObject>(active);
    return S_OK;
  }

  // IOleInPlaceFrame
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS widths) override {
    // Zero widths say that the frame adds no menu groups of its own to a shared menu.
    if (widths)
      for (LONG& w : widths->width) w = 0;
    return S_OK;
  }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

private:
  ~TFrame() = default;
  TOleControl* FOwner;
};

// Defined down here because it needs the complete TFrame. It runs while the control activates in
// place, so FFrame and FBounds must be set before TryCreate calls DoVerb. The frame is returned
// with an added reference that the caller releases, and position and clip are equal, so the
// control may use its full bounds.
HRESULT STDMETHODCALLTYPE TOleControl::TSite::GetWindowContext(IOleInPlaceFrame** frame,
                                                                IOleInPlaceUIWindow** doc,
                                                                LPRECT pos, LPRECT clip,
                                                                LPOLEINPLACEFRAMEINFO info) {
  if (frame) *frame = nullptr;
  if (doc) *doc = nullptr;  // the document window is the frame
  if (!frame || !pos || !clip || !info) return E_POINTER;
  if (!FOwner || !FOwner->FFrame) return E_UNEXPECTED;
  *frame = FOwner->FFrame;
  (*frame)->AddRef();
  *pos = FOwner->FBounds;
  *clip = FOwner->FBounds;
  info->cb = sizeof(OLEINPLACEFRAMEINFO);
  info->fMDIApp = FALSE;
  info->hwndFrame = ::GetAncestor(FOwner->FParent, GA_ROOT);
  info->haccel = nullptr;
  info->cAccelEntries = 0;
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// The event sink: a dispatch interface that answers to the control's event interface id.

class TOleControl::TSink final : public TLateBound<IDispatch> {
public:
  // The interface id is kept because a control usually asks the sink for its own event interface
  // when it is advised, and would refuse a sink that did not know it.
  TSink(TOleControl* owner, REFIID events) : FOwner(owner), FEvents(events) {}
  void Detach() { FOwner = nullptr; }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    bool known = iid == IID_IUnknown || iid == IID_IDispatch || iid == FEvents;
    return AnswerQuery(known ? this : nullptr, out);
  }


  // The control passes the arguments last first; the owner gets them in declared order.
  // The owner may destroy itself (and unadvise this sink) inside its handler, so the
  // handlers are copied first and nothing of the owner is touched afterwards.
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO*, UINT*) override {
    if (result) ::VariantInit(result);
    if (!FOwner || !FOwner->OnEvent) return S_OK;
    // The handler may lead to Destroy, which releases the sink; this reference keeps it alive
    // until the call returns.
    TComPtr<IDispatch> keep(this);
    std::function<void(std::exception_ptr)> onError;
    try {
      // Copied before the handler runs, because the owner it comes from may be gone by the time an
      // exception is caught.
      onError = FOwner->OnEventError;
      TOleEvent handler = FOwner->OnEvent;
      std::vector<TVariant> args;
      if (params && params->rgvarg) {
        args.reserve(params->cArgs);
        // Counts down without wrapping the unsigned index: with three arguments it visits 2, 1, 0,
        // which is the declared order.
        for (UINT i = params->cArgs; i-- > 0;) args.emplace_back(params->rgvarg[i]);
      }
      handler(id, args);
    } catch (...) {
      if (onError) {
        try {
          onError(std::current_exception());
        } catch (...) {
        }
      }
    }
    return S_OK;
  }

private:
  ~TSink() = default;
  TOleControl* FOwner;
  IID FEvents;
};

// ---------------------------------------------------------------------------------------
// TOleControl

TOleControl::TOleControl() {
  // Starting values for a control that is running rather than being designed. The locale and
  // colours are read once, here; a later change has to come through SetAmbientProperty.
  FAmbient[DISPID_AMBIENT_USERMODE] = TVariant(true);
  FAmbient[DISPID_AMBIENT_UIDEAD] = TVariant(false);
  FAmbient[DISPID_AMBIENT_SHOWGRABHANDLES] = TVariant(false);
  FAmbient[DISPID_AMBIENT_SHOWHATCHING] = TVariant(false);
  FAmbient[DISPID_AMBIENT_DISPLAYASDEFAULT] = TVariant(false);
  FAmbient[DISPID_AMBIENT_SUPPORTSMNEMONICS] = TVariant(false);
  FAmbient[DISPID_AMBIENT_MESSAGEREFLECT] = TVariant(false);
  FAmbient[DISPID_AMBIENT_AUTOCLIP] = TVariant(true);
  FAmbient[DISPID_AMBIENT_LOCALEID] = TVariant(int(::GetUserDefaultLCID()));
  FAmbient[DISPID_AMBIENT_BACKCOLOR] = TVariant(int(::GetSysColor(COLOR_WINDOW)));
  FAmbient[DISPID_AMBIENT_FORECOLOR] = TVariant(int(::GetSysColor(COLOR_WINDOWTEXT)));
  FAmbient[DISPID_AMBIENT_DISPLAYNAME] = TVariant(L"");
}

TOleControl::~TOleControl() { Destroy(); }

// The throwing form of TryCreate, for callers that can't go on without the control.
void TOleControl::Create(HWND parent, REFCLSID clsid, const RECT& bounds, REFIID events) {
  HRESULT hr = TryCreate(parent, clsid, bounds, events);
  if (FAILED(hr))
    throw EOleError(L"Не удалось создать элемент управления ActiveX " + GuidText(clsid) + L".",
                    hr);
}

// Values are kept in the order they were first set, and setting a name again replaces its value in
// place. They are applied by TryCreate and not to a control that already exists; since Destroy
// leaves them alone, they serve the next creation too.
void TOleControl::SetStoredProperty(const std::wstring& name, const TVariant& value) {
  for (auto& p : FStored)
    if (p.first == name) {
      p.second = value;
      return;
    }
  FStored.emplace_back(name, value);
}

HRESULT TOleControl::TryCreate(HWND parent, REFCLSID clsid, const RECT& bounds, REFIID events) {
  // A second creation replaces the first control. From here on a failure leaves the object empty,
  // as it was before the call.
  Destroy();
  if (!parent || !::IsWindow(parent)) return E_INVALIDARG;
  FParent = parent;
  FBounds = bounds;

  HRESULT hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  FObject.OutVoid());
  if (SUCCEEDED(hr)) hr = FObject.As(FOleObject, IID_IOleObject);
  if (FAILED(hr)) {
    Fail();
    return hr;
  }
  // Both must exist before the control is given its site, as it may ask for the window or the
  // frame from then on. The members hold references that Destroy releases.
  FSite = new TSite(this);
  FFrame = new TFrame(this);
  IOleClientSite* site = static_cast<IOleClientSite*>(FSite);

  // Some controls need their site while they initialise, the others only afterwards.
  DWORD misc = 0;
  if (FAILED(FOleObject->GetMiscStatus(DVASPECT_CONTENT, &misc))) misc = 0;
  if (misc & OLEMISC_SETCLIENTSITEFIRST) {
    hr = FOleObject->SetClientSite(site);
    if (FAILED(hr)) {
      Fail();
      return hr;
    }
  }
  TComPtr<IPersistStreamInit> persist;
  if (SUCCEEDED(FObject.As(persist, IID_IPersistStreamInit))) {
    // Tells the control to start from its defaults. One without this interface, or that answers
    // E_NOTIMPL, is accepted as it is.
    hr = persist->InitNew();
    if (FAILED(hr) && hr != E_NOTIMPL) {
      Fail();
      return hr;
    }
  }
  if (!(misc & OLEMISC_SETCLIENTSITEFIRST)) {
    hr = FOleObject->SetClientSite(site);
    if (FAILED(hr)) {
      Fail();
      return hr;
    }
  }

  // SetProperty works through this pointer, so it comes before the stored settings. A control
  // without IDispatch still gets created, but its properties and methods answer E_NOINTERFACE.
  FObject.As(FDispatch, IID_IDispatch);
  // A stored setting that the control refuses is no reason to go without the control.
  for (const auto& p : FStored) SetProperty(p.first, p.second);

  // IID_NULL means that the caller wants no events; otherwise a failed connection fails the
  // creation. The sink is connected after the stored settings, so changes they cause are not
  // reported, and before activation, so events from that are.
  if (events != IID_NULL) {
    TComPtr<IConnectionPointContainer> points;
    hr = FObject.As(points, IID_IConnectionPointContainer);
    if (SUCCEEDED(hr)) hr = points->FindConnectionPoint(events, FEventPoint.Out());
    if (SUCCEEDED(hr)) {
      FSink = new TSink(this, events);
      hr = FEventPoint->Advise(static_cast<IDispatch*>(FSink), &FEventCookie);
    }
    if (FAILED(hr)) {
      // With point and cookie cleared, Destroy does not try to undo a connection that was never
      // made; it still releases the sink.
      FEventPoint.Reset();
      FEventCookie = 0;
      Fail();
      return hr;
    }
  }

  // The control's natural size, in HIMETRIC, before it activates.
  SIZE ppi = ScreenPixelsPerInch();
  // Multiplying before dividing keeps the precision: 200 pixels at 96 per inch give 508000 / 96 =
  // 5291, while dividing first would give 5080.
  SIZEL extent = {(bounds.right - bounds.left) * HimetricPerInch / ppi.cx,
                  (bounds.bottom - bounds.top) * HimetricPerInch / ppi.cy};
  FOleObject->SetExtent(DVASPECT_CONTENT, &extent);

  RECT place = FBounds;
  // During this call the control comes back to the site for its window, frame and place, and
  // usually makes its own window.
  hr = FOleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, FParent, &place);
  if (FAILED(hr)) {
    Fail();
    return hr;
  }
  // This interface is optional here, but without it Handle returns null and later SetBounds calls
  // are just recorded.
  if (SUCCEEDED(FObject.As(FInPlaceObject, IID_IOleInPlaceObject)))
    FInPlaceObject->SetObjectRects(&FBounds, &FBounds);
  // A control that never calls SetActiveObject still gets the keyboard.
  if (!FActiveObject) FObject.As(FActiveObject, IID_IOleInPlaceActiveObject);
  return S_OK;
}

void TOleControl::Fail() { Destroy(); }

// Can be called again at any time: with the members empty, each step is skipped. FParent, FBounds,
// the stored settings and the ambient properties survive.
void TOleControl::Destroy() {
  // Everything is taken out of the members first, so that a call back into this object
  // during the teardown finds it already empty.
  TComPtr<IConnectionPoint> point = std::move(FEventPoint);
  DWORD cookie = std::exchange(FEventCookie, 0);
  TSink* sink = std::exchange(FSink, nullptr);
  TComPtr<IOleInPlaceObject> inPlace = std::move(FInPlaceObject);
  TComPtr<IOleObject> ole = std::move(FOleObject);
  TComPtr<IDispatch> dispatch = std::move(FDispatch);
  TComPtr<IUnknown> object = std::move(FObject);
  TSite* site = std::exchange(FSite, nullptr);
  TFrame* frame = std::exchange(FFrame, nullptr);
  FActiveObject.Reset();

  // Events are cut off first, so nothing the control fires while it shuts down reaches the owner's
  // handler.
  if (point && cookie) point->Unadvise(cookie);
  point.Reset();
  if (sink) {
    sink->Detach();
    sink->Release();
  }
  // Deactivation comes before Close, and clearing the client site makes the control give up its
  // reference to the site. The site and frame stay attached meanwhile, as the control may call
  // them during these steps.
  if (inPlace) inPlace->InPlaceDeactivate();
  inPlace.Reset();
  if (ole) {
    ole->Close(OLECLOSE_NOSAVE);
    ole->SetClientSite(nullptr);
  }
  // Reset a second time because the control may have called the frame's SetActiveObject during
  // deactivation or closing.
  FActiveObject.Reset();
  ole.Reset();
  dispatch.Reset();
  object.Reset();
  if (frame) {
    frame->Detach();
    frame->Release();
  }
  if (site) {
    site->Detach();
    site->Release();
  }
}

HWND TOleControl::Handle() const {
  HWND wnd = nullptr;
  // Asked anew each time, as the control may have no window or make another one.
  if (FInPlaceObject && SUCCEEDED(FInPlaceObject->GetWindow(&wnd))) return wnd;
  return nullptr;
}

void TOleControl::SetBounds(const RECT& bounds) {
  // Stored even with no control in place, since the site hands these bounds out in
  // GetWindowContext.
  FBounds = bounds;
  if (FInPlaceObject) FInPlaceObject->SetObjectRects(&FBounds, &FBounds);
}

void TOleControl::SetBounds(int left, int top, int width, int height) {
  RECT r = {left, top, left + width, top + height};
  SetBounds(r);
}

HRESULT TOleControl::DispIdOf(const std::wstring& name, DISPID& id) const {
  id = DISPID_UNKNOWN;
  if (!FDispatch) return E_NOINTERFACE;
  // GetIDsOfNames takes non-const strings but does not write to them, hence the cast.
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name.c_str())};
  return FDispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
}

HRESULT TOleControl::PutProperty(DISPID id, const TVariant& value) {
  if (!FDispatch) return E_NOINTERFACE;
  // The call can run code that ends in Destroy and empties FDispatch; this reference keeps the
  // interface valid until it returns. The other calls through IDispatch do the same.
  TComPtr<IDispatch> keep = FDispatch;
  TVariant arg(value);
  // A property put must pass the new value as a named argument with this special id, or the
  // control rejects it.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params = {const_cast<VARIANT*>(&arg.Value()), &named, 1, 1};
  EXCEPINFO excep = EXCEPINFO();
  UINT argError = 0;
  // An object goes by reference where the control offers that, by value otherwise.
  bool object = arg.Type() == VT_DISPATCH || arg.Type() == VT_UNKNOWN;
  HRESULT hr = DISP_E_MEMBERNOTFOUND;
  if (object)
    hr = keep->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUTREF, &params,
                      nullptr, &excep, &argError);
  // Plain values come straight here. An object does so just when the control has no by-reference
  // put; another error from that first attempt is returned as it is.
  if (!object || hr == DISP_E_MEMBERNOTFOUND) {
    FreeExcepInfo(excep);
    hr = keep->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr,
                      &excep, &argError);
  }
  FreeExcepInfo(excep);
  return hr;
}

HRESULT TOleControl::SetProperty(DISPID id, const TVariant& value) { return PutProperty(id, value); }

HRESULT TOleControl::SetProperty(const std::wstring& name, const TVariant& value) {
  DISPID id;
  HRESULT hr = DispIdOf(name, id);
  return FAILED(hr) ? hr : PutProperty(id, value);
}

HRESULT TOleControl::GetProperty(DISPID id, TVariant& value) const {
  // Emptied first, so that after a failure the caller does not mistake an old value for the
  // answer.
  value = TVariant();
  if (!FDispatch) return E_NOINTERFACE;
  TComPtr<IDispatch> keep = FDispatch;
  DISPPARAMS params = {nullptr, nullptr, 0, 0};
  EXCEPINFO excep = EXCEPINFO();
  UINT argError = 0;
  HRESULT hr = keep->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &params,
                            value.Out(), &excep, &argError);
  FreeExcepInfo(excep);
  return hr;
}

HRESULT TOleControl::GetProperty(const std::wstring& name, TVariant& value) const {
  DISPID id;
  HRESULT hr = DispIdOf(name, id);
  if (FAILED(hr)) {
    value = TVariant();
    return hr;
  }
  return GetProperty(id, value);
}

HRESULT TOleControl::Invoke(DISPID id, const std::vector<TVariant>& args, TVariant* result) {
  if (!FDispatch) return E_NOINTERFACE;
  TComPtr<IDispatch> keep = FDispatch;
  // DISPPARAMS wants the last argument first: {a, b, c} is passed as c, b, a.
  std::vector<TVariant> copies(args.rbegin(), args.rend());
  std::vector<VARIANT> raw;
  raw.reserve(copies.size());
  // The raw structures share strings and objects with the copies, so they must not be cleared, and
  // the copies must outlive the call.
  for (const TVariant& v : copies) raw.push_back(v.Value());  // shallow: copies own them
  DISPPARAMS params = {raw.empty() ? nullptr : raw.data(), nullptr, UINT(raw.size()), 0};
  EXCEPINFO excep = EXCEPINFO();
  UINT argError = 0;
  HRESULT hr = keep->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                            result ? result->Out() : nullptr, &excep, &argError);
  FreeExcepInfo(excep);
  return hr;
}

void TOleControl::SetAmbientProperty(DISPID id, const TVariant& value) {
  // Stored before the notice goes out, because the control reacts by reading the value back
  // through the site's Invoke. With no control yet, storing is enough.
  FAmbient[id] = value;
  TComPtr<IOleControl> control;
  if (FObject && SUCCEEDED(FObject.As(control, IID_IOleControl)))
    control->OnAmbientPropertyChange(id);
}

bool TOleControl::TranslateAccelerator(MSG& msg) {
  if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST || !FActiveObject) return false;
  HWND wnd = Handle();
  // Just keys aimed at the control's window or one inside it are offered; the others stay with the
  // form.
  if (!wnd || (msg.hwnd != wnd && !::IsChild(wnd, msg.hwnd))) return false;
  // A key may make the control deactivate and clear FActiveObject, so the call runs on a reference
  // of its own. S_OK means the key was used up, and the caller must not dispatch it again.
  TComPtr<IOleInPlaceActiveObject> active = FActiveObject;
  return active->TranslateAccelerator(&msg) == S_OK;
}

}  // namespace kit
