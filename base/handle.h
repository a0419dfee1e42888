// Owning wrappers for the system's handles: one small type per kind, closed on scope exit.
#pragma once
#include <windows.h>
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
// A kind of handle that is null when there is none, closed by one function.
template <class T, auto CloseFunction>
struct TNullHandleTraits {
  using type = T;
  static type Invalid() { return nullptr; }
  static bool Valid(type h) { return h != nullptr; }
  static void Close(type h) { CloseFunction(h); }
};

using TRegKeyTraits = TNullHandleTraits<HKEY, &::RegCloseKey>;
using TGdiObjectTraits = TNullHandleTraits<HGDIOBJ, &::DeleteObject>;
using TMemDCTraits = TNullHandleTraits<HDC, &::DeleteDC>;
using TIconTraits = TNullHandleTraits<HICON, &::DestroyIcon>;
using TModuleTraits = TNullHandleTraits<HMODULE, &::FreeLibrary>;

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

// The device context of WM_PAINT: BeginPaint for the scope, EndPaint on every way out.
class TPaintDC {
public:
  explicit TPaintDC(HWND wnd) : FWnd(wnd), FDC(::BeginPaint(wnd, &FPaint)) {}
  ~TPaintDC() { ::EndPaint(FWnd, &FPaint); }
  TPaintDC(const TPaintDC&) = delete;
  TPaintDC& operator=(const TPaintDC&) = delete;
  HDC Get() const { return FDC; }
  explicit operator bool() const { return FDC != nullptr; }
  const PAINTSTRUCT& Paint() const { return FPaint; }

private:
  HWND FWnd;
  PAINTSTRUCT FPaint{};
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

}  // namespace kit
