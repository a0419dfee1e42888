// Component objects: interface pointers, the COM scope of a thread, owned VARIANTs,
// and the checks and texts of their results.
#pragma once
#include <windows.h>
#include <objbase.h>
#include <oaidl.h>
#include <string>
#include <utility>

#include "base/error.h"

namespace kit {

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

// The reference count of a COM object on the heap, freed by its last Release; one
// apartment thread uses it. The object's interfaces are the bases given.
template <class... Interfaces>
class TComObject : public Interfaces... {
public:
  STDMETHODIMP_(ULONG) AddRef() override { return ++FRefs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --FRefs;
    if (n == 0) delete this;
    return n;
  }

protected:
  TComObject() = default;
  virtual ~TComObject() = default;
  TComObject(const TComObject&) = delete;
  TComObject& operator=(const TComObject&) = delete;

private:
  ULONG FRefs = 1;
};

// The end of every QueryInterface: the object as the interface asked for (null when it
// has no such interface), given out with a reference of its own.
inline HRESULT AnswerQuery(IUnknown* found, void** out) {
  if (!out) return E_POINTER;
  *out = found;
  if (!found) return E_NOINTERFACE;
  found->AddRef();
  return S_OK;
}

// Raises EOleError for a failed HRESULT.
void OleCheck(HRESULT hr, const std::wstring& context);
// "{D27CDB6E-AE6D-11CF-96B8-444553540000}"
std::wstring GuidText(REFGUID id);

// The oleaut32 functions of TVariant, bound at their first call: a program that holds
// no VARIANT never maps oleaut32.
namespace oleaut {
void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* to, const VARIANT* from);
HRESULT VariantCopyInd(VARIANT* to, const VARIANT* from);
HRESULT VariantChangeType(VARIANT* to, const VARIANT* from, USHORT flags, VARTYPE type);
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
UINT SysStringLen(BSTR text);
}  // namespace oleaut

// A VARIANT that owns its contents.
class TVariant {
public:
  TVariant() { oleaut::VariantInit(&FValue); }
  // Copies v; a by-reference value is copied as the value it points to.
  TVariant(const VARIANT& v);
  TVariant(const wchar_t* text);
  TVariant(const std::wstring& text);
  TVariant(int value);
  TVariant(long value) : TVariant(int(value)) {}
  TVariant(bool value);
  TVariant(const TVariant& o) : TVariant(o.FValue) {}
  TVariant(TVariant&& o) noexcept;
  TVariant& operator=(const TVariant& o);
  TVariant& operator=(TVariant&& o) noexcept;
  ~TVariant() { oleaut::VariantClear(&FValue); }

  const VARIANT& Value() const { return FValue; }
  VARTYPE Type() const { return FValue.vt; }
  bool Empty() const { return FValue.vt == VT_EMPTY; }
  // Clears the value and gives its address, for an out parameter.
  VARIANT* Out();
  // The value converted to text or to a number; empty text or 0 when it does not convert.
  std::wstring AsString() const;
  int AsInteger() const;
  bool AsBool() const;

private:
  VARIANT FValue;
};

}  // namespace kit
