// The movie player control: an in-process ActiveX control that plays a movie file in
// its own child window and reports the movie's fscommands as events.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>
#include <string>
#include <vector>

#include "base/com.h"
#include "base/handle.h"
#include "player/control/render.h"
#include "player/swf/stage.h"

namespace movieplayer {

// Dispatch ids of the control's properties and of its events.
enum : DISPID {
  DispMovie = 102,
  DispQuality = 110,
  DispWMode = 111,
  DispScale = 112,
  DispPlay = 120,
  DispStop = 121,
  DispReadyState = DISPID_READYSTATE,
  DispFSCommand = 150,
  // The standard id of the ready state change event; DispReadyState above is the standard id of
  // the property itself.
  DispReadyStateChange = -609,
  DispProgress = 1958,
};

// Live objects and server locks of the module, for DllCanUnloadNow.
void ModuleLock();
// Each ModuleLock needs exactly one ModuleUnlock: an extra one lets DllCanUnloadNow answer S_OK
// while the module is in use, and a missing one keeps the DLL loaded.
void ModuleUnlock();
bool ModuleInUse();
// The handle that DllMain stored at process attach. It is the DLL's own instance, not the host
// program's, which GetModuleHandle(nullptr) would give.
HINSTANCE ModuleInstance();
// Removes the control window's class when the DLL is unloaded.
void UnregisterStageClass();

// The bases each bring their own IUnknown, so a plain conversion of this to IUnknown* is ambiguous
// and has to go through one chosen base; COM's identity rule needs the same pointer for every
// IUnknown query. A single override of AddRef, Release or GetWindow serves all the bases that
// declare it.
class TMovieControl final : public IOleObject,
                            public IOleInPlaceObject,
                            public IOleInPlaceActiveObject,
                            public IOleControl,
                            public IViewObject2,
                            public IDispatch,
                            public IConnectionPointContainer,
                            public IPersistStreamInit {
public:
  // The class factory's work: a new control asked for interface iid.
  static HRESULT CreateInstance(REFIID iid, void** out);

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* site) override;
  STDMETHODIMP GetClientSite(IOleClientSite** site) override;
  STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP Close(DWORD saveOption) override;
  STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** out) override;
  STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetClipboardData(DWORD, IDataObject** out) override;
  STDMETHODIMP DoVerb(LONG verb, LPMSG msg, IOleClientSite* activeSite, LONG index, HWND parent,
                      LPCRECT pos) override;
  STDMETHODIMP EnumVerbs(IEnumOLEVERB** out) override;
  STDMETHODIMP Update() override { return S_OK; }
  // S_OK means up to date, so a container gets no reason to call Update, which does nothing here.
  STDMETHODIMP IsUpToDate() override { return S_OK; }
  STDMETHODIMP GetUserClassID(CLSID* id) override;
  // By COM's rule the returned string comes from the task allocator, and the caller frees it.
  STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override;
  STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
  STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
  // Several sinks may register here, each known by its cookie, while SetAdvise below has room for
  // a single view sink.
  STDMETHODIMP Advise(IAdviseSink* sink, DWORD* cookie) override;
  STDMETHODIMP Unadvise(DWORD cookie) override;
  STDMETHODIMP EnumAdvise(IEnumSTATDATA** out) override;
  STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
  STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // IOleWindow (of both in-place interfaces)
  STDMETHODIMP GetWindow(HWND* wnd) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceObject
  STDMETHODIMP InPlaceDeactivate() override;
  STDMETHODIMP UIDeactivate() override;
  // Both rectangles are in the parent window's client coordinates; clip limits what may show and
  // does not change the size given by pos.
  STDMETHODIMP SetObjectRects(LPCRECT pos, LPCRECT clip) override;
  STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }

  // IOleInPlaceActiveObject
  STDMETHODIMP TranslateAccelerator(LPMSG) override { return S_FALSE; }
  STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }

  // IOleControl
  STDMETHODIMP GetControlInfo(CONTROLINFO* info) override;
  STDMETHODIMP OnMnemonic(MSG*) override { return E_NOTIMPL; }
  STDMETHODIMP OnAmbientPropertyChange(DISPID) override { return S_OK; }
  STDMETHODIMP FreezeEvents(BOOL freeze) override;

  // IViewObject2
  STDMETHODIMP Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device,
                    HDC targetDevice, HDC dc, LPCRECTL bounds, LPCRECTL windowBounds,
                    BOOL(STDMETHODCALLTYPE* cont)(ULONG_PTR), ULONG_PTR contArg) override;
  STDMETHODIMP GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** out) override;
  STDMETHODIMP Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Unfreeze(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
  STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
  // Containers may ask for the size through this overload or through IOleObject's, so the two have
  // to agree.
  STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE*, LPSIZEL size) override;

  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** out) override;
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  // Callers store the arguments last first in params->rgvarg, so the first declared one is at
  // index cArgs - 1. Fire takes its arguments the other way round, in declared order.
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excep, UINT* argError) override;

  // IConnectionPointContainer
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** out) override;
  STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

  // IPersistStreamInit
  STDMETHODIMP GetClassID(CLSID* id) override;
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(LPSTREAM) override { return S_OK; }
  // Writes nothing, just as Load reads nothing: property values do not travel in the stream, and a
  // container has to set them again after loading.
  STDMETHODIMP Save(LPSTREAM, BOOL) override { return S_OK; }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
  // The member initializers below already give a new control its state, so nothing is left to do.
  STDMETHODIMP InitNew() override { return S_OK; }

private:
  // A declaration is enough here because FEventPoint is a plain pointer; code that creates or
  // calls the object needs the full definition.
  class TEventPoint;
  struct TConnection {
    DWORD Cookie;
    kit::TComPtr<IDispatch> Sink;
  };

  TMovieControl();
  // Private, so outside code can neither delete a control nor put one on the stack; its life is
  // ruled by the reference count.
  ~TMovieControl();

  HRESULT ActivateInPlace(IOleClientSite* activeSite, HWND parentHint, LPCRECT posHint,
                          bool uiActivate);
  HRESULT ActivateUI();
  void DestroyStageWindow();
  void LoadMovie();
  void StartPlayback();
  void PumpStage();  // fires what the stage queued and repaints when it changed
  // Calls every sink with the event's arguments in their declared order.
  void Fire(DISPID id, const std::vector<kit::TVariant>& args);
  void Paint(HDC dc, const RECT& bounds);
  void MouseButton(bool down, LPARAM pos);
  void MouseMove(LPARAM pos);
  void Key(bool down, WPARAM code);
  void TakeIdleFocus();
  // pos is a mouse message's packed client position, whose halves are signed. TView::ToMovie shows
  // the mapping from a pixel's centre: at scale 1/20, with no offset and a frame starting at 0,
  // pixel 10 gives 10.5 * 20 = 210.
  void ToMovie(LPARAM pos, int32_t& x, int32_t& y) const;
  HRESULT PutProperty(DISPID id, const VARIANT& value);
  HRESULT GetProperty(DISPID id, VARIANT* result);

  // Windows calls this without an object, so the control that belongs to wnd has to be found
  // before HandleMessage can run.
  static LRESULT CALLBACK WindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);

  // Starts at 1 for the creator, so that a QueryInterface and Release during creation cannot bring
  // the count to zero too early.
  ULONG FRefs = 1;
  kit::TComPtr<IOleClientSite> FClientSite;
  kit::TComPtr<IOleInPlaceSite> FInPlaceSite;
  kit::TComPtr<IOleInPlaceFrame> FFrame;
  kit::TComPtr<IOleInPlaceUIWindow> FDocument;
  kit::TComPtr<IOleAdviseHolder> FOleAdvise;
  kit::TComPtr<IAdviseSink> FViewAdvise;
  DWORD FViewAspects = 0, FViewAdviseFlags = 0;
  bool FInPlaceActive = false;
  bool FUIActive = false;
  HWND FWnd = nullptr;
  RECT FPos = {0, 0, 0, 0};
  // One inch is 2540 HIMETRIC units: 320 * 2540 / 96 = 8466.7, rounded to 8467, and 240 * 2540 /
  // 96 = 6350.
  SIZEL FExtent = {8467, 6350};  // HIMETRIC, 320 x 240 pixels at 96 dpi
  // A number, not a flag: containers may nest FreezeEvents(TRUE) calls, and each needs its own
  // FreezeEvents(FALSE).
  int FFreeze = 0;

  std::vector<TConnection> FConnections;
  // Starts at 1 because callers commonly take cookie 0 to mean "not connected".
  DWORD FNextCookie = 1;
  TEventPoint* FEventPoint = nullptr;

  // The texts are kept beside the parsed values because parsing loses detail: ParseQuality turns
  // "AutoLow" into Low and unknown names into High.
  std::wstring FMovie, FQuality = L"High", FWMode = L"Window", FScale = L"ShowAll";
  TScaleMode FScaleMode = TScaleMode::ShowAll;
  // Has to change together with FQuality, as FScaleMode does with FScale; the initial pairs match
  // what the parsers return for those texts.
  render::TQuality FQualityLevel = render::TQuality::High;
  // PaintStage reuses the buffer while the picture's size stays the same and frees it before
  // taking one of another size.
  render::TCanvas FCanvas;     // the last picture, kept for its buffer
  swf::TStage FStage;
  bool FStarted = false;       // the first frame of the current movie was shown
  bool FStartPosted = false;   // the start message is on its way
  uint32_t FShownRevision = 0;
  bool FPressed = false;       // the left button went down in this window
  // Windows ends a leave request once it has sent WM_MOUSELEAVE, so tracking must be requested
  // again when the mouse returns.
  bool FTrackingLeave = false;
  bool FOverButton = false;
};

}  // namespace movieplayer
