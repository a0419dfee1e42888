// Owning wrappers for the system's handles: one small type per kind, closed on scope exit.
#pragma once
#include <windows.h>
#include <objbase.h>
#include <utility>

namespace kit {

template <class Traits>
class TUniqueHandle {
public:
  using handle_type = typename Traits::type;
  TUniqueHandle() = default;
  explicit TUniqueHandle(handle_type h) : FHandle(h) {}
  ~TUniqueHandle() { Reset(); }
  TUniqueHandle(const TUniqueHandle&) = delete;
  TUniqueHandle& operator=(const TUniqueHandle&) = delete;
  TUniqueHandle(TUniqueHandle&& o) noexcept : FHandle(o.Release()) {}
  TUniqueHandle& operator=(TUniqueHandle&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }
  handle_type Get() const { return FHandle; }
  bool Valid() const { return Traits::Valid(FHandle); }
  explicit operator bool() const { return Valid(); }
  handle_type Release() { return std::exchange(FHandle, Traits::Invalid()); }
  void Reset(handle_type h = Traits::Invalid()) {
    if (Traits::Valid(FHandle)) Traits::Close(FHandle);
    FHandle = h;
  }
  handle_type* Out() { Reset(); return &FHandle; }

private:
  handle_type FHandle = Traits::Invalid();
};

struct TKernelHandleTraits {
  using type = HANDLE;
  static type Invalid() { return nullptr; }
  static bool Valid(type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(type h) { ::CloseHandle(h); }
};
struct TFindHandleTraits {
  using type = HANDLE;
  static type Invalid() { return INVALID_HANDLE_VALUE; }
  static bool Valid(type h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  static void Close(type h) { ::FindClose(h); }
};
struct TRegKeyTraits {
  using type = HKEY;
  static type Invalid() { return nullptr; }
  static bool Valid(type h) { return h != nullptr; }
  static void Close(type h) { ::RegCloseKey(h); }
};
struct TGdiObjectTraits {
  using type = HGDIOBJ;
  static type Invalid() { return nullptr; }
  static bool Valid(type h) { return h != nullptr; }
  static void Close(type h) { ::DeleteObject(h); }
};
struct TMemDCTraits {
  using type = HDC;
  static type Invalid() { return nullptr; }
  static bool Valid(type h) { return h != nullptr; }
  static void Close(type h) { ::DeleteDC(h); }
};
struct TIconTraits {
  using type = HICON;
  static type Invalid() { return nullptr; }
  static bool Valid(type h) { return h != nullptr; }
  static void Close(type h) { ::DestroyIcon(h); }
};
struct TModuleTraits {
  using type = HMODULE;
  static type Invalid() { return nullptr; }
  static bool Valid(type h) { return h != nullptr; }
  static void Close(type h) { ::FreeLibrary(h); }
};

using THandle = TUniqueHandle<TKernelHandleTraits>;
using TFindHandle = TUniqueHandle<TFindHandleTraits>;
using TRegKey = TUniqueHandle<TRegKeyTraits>;
using TGdiObject = TUniqueHandle<TGdiObjectTraits>;
using TMemDC = TUniqueHandle<TMemDCTraits>;
using TIconHandle = TUniqueHandle<TIconTraits>;
using TModule = TUniqueHandle<TModuleTraits>;

// A device context taken with GetDC (of a window, or of the whole screen for nullptr).
class TWindowDC {
public:
  explicit TWindowDC(HWND wnd = nullptr) : FWnd(wnd), FDC(::GetDC(wnd)) {}
  ~TWindowDC() { Reset(); }
  TWindowDC(const TWindowDC&) = delete;
  TWindowDC& operator=(const TWindowDC&) = delete;
  HDC Get() const { return FDC; }
  explicit operator bool() const { return FDC != nullptr; }
  void Reset() {
    if (FDC) ::ReleaseDC(FWnd, FDC);
    FDC = nullptr;
  }

private:
  HWND FWnd;
  HDC FDC;
};

// Selects a GDI object into a DC for the scope and puts the old one back.
class TSelectObject {
public:
  TSelectObject(HDC dc, HGDIOBJ obj) : FDC(dc), FOld(::SelectObject(dc, obj)) {}
  ~TSelectObject() { ::SelectObject(FDC, FOld); }
  TSelectObject(const TSelectObject&) = delete;
  TSelectObject& operator=(const TSelectObject&) = delete;

private:
  HDC FDC;
  HGDIOBJ FOld;
};

// A reference-counted COM interface pointer.
template <class T>
class TComPtr {
public:
  TComPtr() = default;
  TComPtr(T* p) : FPtr(p) { if (FPtr) FPtr->AddRef(); }
  TComPtr(const TComPtr& o) : TComPtr(o.FPtr) {}
  TComPtr(TComPtr&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
  ~TComPtr() { Reset(); }
  TComPtr& operator=(TComPtr o) noexcept { std::swap(FPtr, o.FPtr); return *this; }
  T* Get() const { return FPtr; }
  T* operator->() const { return FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }
  T** Out() { Reset(); return &FPtr; }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  void Reset() { if (FPtr) std::exchange(FPtr, nullptr)->Release(); }
  // Takes over a pointer whose reference the caller already holds.
  void Attach(T* p) { Reset(); FPtr = p; }
  T* Detach() { return std::exchange(FPtr, nullptr); }
  template <class U>
  HRESULT As(TComPtr<U>& out, REFIID iid) const {
    return FPtr ? FPtr->QueryInterface(iid, out.OutVoid()) : E_POINTER;
  }

private:
  T* FPtr = nullptr;
};

// COM for the scope of a program or a test.
class TComInit {
public:
  TComInit() : FResult(::CoInitialize(nullptr)) {}
  ~TComInit() { if (SUCCEEDED(FResult)) ::CoUninitialize(); }
  TComInit(const TComInit&) = delete;
  TComInit& operator=(const TComInit&) = delete;

private:
  HRESULT FResult;
};

}  // namespace kit
