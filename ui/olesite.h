// A minimal site for ActiveX controls: creates a control by class id as a child of a
// window, activates it in place, sets and reads its properties through IDispatch and
// hands its events to the owner.
//
// The thread that creates a control must have called OleInitialize (the program does
// that once at start, before any form exists) and must run a message loop.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/com.h"
#include "base/error.h"
#include "base/handle.h"

namespace kit {

// An event of the control: its dispatch id and its arguments in their declared order.
using TOleEvent = std::function<void(DISPID dispid, const std::vector<TVariant>& args)>;

// One hosted control. Not copyable; one window, one control.
//
//   TOleControl Flash1;
//   Flash1.OnEvent = [this](DISPID id, const std::vector<TVariant>& a) { ... };
//   Flash1.SetStoredProperty(L"Scale", TVariant(L"ShowAll"));
//   Flash1.Create(Handle(), clsid, {0, 0, 800, 600}, eventsIid);  // throws EOleError
//   Flash1.SetProperty(102, TVariant(path));
//
// Call Destroy (or let the destructor do it) before the parent window is destroyed.
class TOleControl {
public:
  TOleControl();
  ~TOleControl();
  TOleControl(const TOleControl&) = delete;
  TOleControl& operator=(const TOleControl&) = delete;

  // Creates the control of class clsid as a child of parent at bounds (parent's client
  // coordinates, pixels), puts the stored properties, activates it in place and, unless
  // events is IID_NULL, connects the event sink for that event interface. On failure
  // nothing stays behind and the control's or the system's HRESULT is returned.
  HRESULT TryCreate(HWND parent, REFCLSID clsid, const RECT& bounds, REFIID events = IID_NULL);
  // The same, raising EOleError that names the class and the reason on failure.
  void Create(HWND parent, REFCLSID clsid, const RECT& bounds, REFIID events = IID_NULL);

  // A setting that the window keeps for its control, as a designer stores it: put by
  // name when the control is created, before it is activated. A setting the control
  // does not take is left at the control's own default.
  void SetStoredProperty(const std::wstring& name, const TVariant& value);
  // Disconnects the events, deactivates, closes and releases the control. Safe to call
  // twice and from inside an event of this control.
  void Destroy();

  bool Created() const { return FObject.Get() != nullptr; }
  // The control's own window (nullptr before Create or for a control without one).
  HWND Handle() const;
  HWND Parent() const { return FParent; }
  IUnknown* Object() const { return FObject.Get(); }
  IDispatch* Dispatch() const { return FDispatch.Get(); }

  // Moves and sizes the control (parent's client coordinates).
  void SetBounds(const RECT& bounds);
  void SetBounds(int left, int top, int width, int height);
  const RECT& Bounds() const { return FBounds; }

  HRESULT DispIdOf(const std::wstring& name, DISPID& id) const;
  HRESULT SetProperty(DISPID id, const TVariant& value);
  HRESULT SetProperty(const std::wstring& name, const TVariant& value);
  HRESULT GetProperty(DISPID id, TVariant& value) const;
  HRESULT GetProperty(const std::wstring& name, TVariant& value) const;
  // Calls a method with its arguments in declared order.
  HRESULT Invoke(DISPID id, const std::vector<TVariant>& args, TVariant* result = nullptr);

  // An ambient property that the control may ask its site for (user mode, locale,
  // colours and so on have defaults); tells a created control that it changed.
  void SetAmbientProperty(DISPID id, const TVariant& value);

  // Gives the control the first look at a keyboard message meant for its window or
  // one of its children; true when the control used it and the loop must drop it.
  // The form that hosts the control calls it from its PreTranslateMessage.
  bool TranslateAccelerator(MSG& msg);

  // Events of the control. Called on the thread of the message loop; the handler may
  // destroy this object.
  TOleEvent OnEvent;
  // Anything that an event handler throws ends up here (COM lets no exception
  // through); without a handler it is dropped.
  std::function<void(std::exception_ptr)> OnEventError;

private:
  class TSite;
  class TFrame;
  class TSink;
  friend class TSite;
  friend class TFrame;
  friend class TSink;

  void Fail();
  HRESULT PutProperty(DISPID id, const TVariant& value);

  HWND FParent = nullptr;
  RECT FBounds = {0, 0, 0, 0};
  TComPtr<IUnknown> FObject;
  TComPtr<IOleObject> FOleObject;
  TComPtr<IOleInPlaceObject> FInPlaceObject;
  TComPtr<IOleInPlaceActiveObject> FActiveObject;
  TComPtr<IDispatch> FDispatch;
  TComPtr<IConnectionPoint> FEventPoint;
  DWORD FEventCookie = 0;
  TSite* FSite = nullptr;
  TFrame* FFrame = nullptr;
  TSink* FSink = nullptr;
  std::map<DISPID, TVariant> FAmbient;
  std::vector<std::pair<std::wstring, TVariant>> FStored;
};

}  // namespace kit
