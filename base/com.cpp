/*
 * Binds the oleaut32 functions at run time and builds TVariant, the owner of one VARIANT, on top
 * of them. Each wrapper looks its function up once, keeps the pointer in a static, and falls back
 * to a fixed result when there is none. The TVariant constructors initialise FValue before filling
 * it, and the destructor clears it, so FValue must hold a valid VARIANT between calls. The
 * conversions work on a temporary and leave the stored value as it is.
 */
#include "base/com.h"

#include "base/sysdll.h"

namespace kit {

namespace oleaut {

namespace {
template <class F>
F Proc(const char* name) {
  return SystemDllFunction<F>(L"oleaut32.dll", name);
}
}  // namespace

// Without oleaut32 a VARIANT stays empty and a string is not made, as when memory runs out.
void VariantInit(VARIANT* v) {
  static const auto f = Proc<decltype(&::VariantInit)>("VariantInit");
  if (f) f(v);
  else v->vt = VT_EMPTY;
}

// The fallback only resets the type: without the DLL these wrappers have allocated no string to
// free.
HRESULT VariantClear(VARIANT* v) {
  static const auto f = Proc<decltype(&::VariantClear)>("VariantClear");
  if (f) return f(v);
  v->vt = VT_EMPTY;
  return S_OK;
}

HRESULT VariantCopy(VARIANT* to, const VARIANT* from) {
  static const auto f = Proc<decltype(&::VariantCopy)>("VariantCopy");
  return f ? f(to, const_cast<VARIANT*>(from)) : E_OUTOFMEMORY;
}

HRESULT VariantCopyInd(VARIANT* to, const VARIANT* from) {
  static const auto f = Proc<decltype(&::VariantCopyInd)>("VariantCopyInd");
  return f ? f(to, const_cast<VARIANT*>(from)) : E_OUTOFMEMORY;
}

HRESULT VariantChangeType(VARIANT* to, const VARIANT* from, USHORT flags, VARTYPE type) {
  static const auto f = Proc<decltype(&::VariantChangeType)>("VariantChangeType");
  return f ? f(to, const_cast<VARIANT*>(from), flags, type) : E_OUTOFMEMORY;
}

BSTR SysAllocString(const OLECHAR* text) {
  static const auto f = Proc<decltype(&::SysAllocString)>("SysAllocString");
  return f ? f(text) : nullptr;
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  static const auto f = Proc<decltype(&::SysAllocStringLen)>("SysAllocStringLen");
  return f ? f(text, length) : nullptr;
}

UINT SysStringLen(BSTR text) {
  static const auto f = Proc<decltype(&::SysStringLen)>("SysStringLen");
  return f ? f(text) : 0;
}

}  // namespace oleaut

void OleCheck(HRESULT hr, const std::wstring& context) {
  if (FAILED(hr)) throw EOleError(context, hr);
}

std::wstring GuidText(REFGUID id) {
  wchar_t text[40] = L"";
  if (!::StringFromGUID2(id, text, 40)) return {};
  return text;
}

// ---------------------------------------------------------------------------------------
// TVariant

TVariant::TVariant(const VARIANT& v) {
  // VariantCopyInd clears its destination first, so FValue must not hold random bytes by then.
  oleaut::VariantInit(&FValue);
  // A value that cannot be copied through its reference gets a plain copy; if that fails too, the
  // variant stays empty.
  if (FAILED(oleaut::VariantCopyInd(&FValue, const_cast<VARIANT*>(&v))))
    oleaut::VariantCopy(&FValue, const_cast<VARIANT*>(&v));
}

TVariant::TVariant(const wchar_t* text) {
  oleaut::VariantInit(&FValue);
  FValue.vt = VT_BSTR;
  // A failed allocation leaves VT_BSTR with a null pointer, which AsString reads as empty text.
  FValue.bstrVal = oleaut::SysAllocString(text ? text : L"");
}

TVariant::TVariant(const std::wstring& text) {
  oleaut::VariantInit(&FValue);
  FValue.vt = VT_BSTR;
  // The length is passed along, so null characters inside the text survive.
  FValue.bstrVal = oleaut::SysAllocStringLen(text.data(), UINT(text.size()));
}

TVariant::TVariant(int value) {
  oleaut::VariantInit(&FValue);
  FValue.vt = VT_I4;
  FValue.lVal = value;
}

TVariant::TVariant(bool value) {
  oleaut::VariantInit(&FValue);
  FValue.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so a C++ bool cannot be stored directly.
  FValue.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

TVariant::TVariant(TVariant&& o) noexcept : FValue(o.FValue) {
  // The bits were taken over as they are; emptying the source keeps its destructor from freeing
  // the same contents.
  oleaut::VariantInit(&o.FValue);
}

TVariant& TVariant::operator=(const TVariant& o) {
  if (this != &o) {
    // The copy is finished before the old value is released.
    TVariant copy(o);
    *this = std::move(copy);
  }
  return *this;
}

TVariant& TVariant::operator=(TVariant&& o) noexcept {
  if (this != &o) {
    oleaut::VariantClear(&FValue);
    FValue = o.FValue;
    oleaut::VariantInit(&o.FValue);
  }
  return *this;
}

VARIANT* TVariant::Out() {
  // A callee overwrites an out parameter without freeing it, so the old contents go first.
  oleaut::VariantClear(&FValue);
  return &FValue;
}

std::wstring TVariant::AsString() const {
  // Text needs no conversion, and its stored length keeps embedded nulls.
  if (FValue.vt == VT_BSTR)
    return FValue.bstrVal ? std::wstring(FValue.bstrVal, oleaut::SysStringLen(FValue.bstrVal))
                          : std::wstring();
  TVariant t;
  if (FAILED(oleaut::VariantChangeType(t.Out(), const_cast<VARIANT*>(&FValue), 0, VT_BSTR)) ||
      !t.FValue.bstrVal)
    return {};
  return std::wstring(t.FValue.bstrVal, oleaut::SysStringLen(t.FValue.bstrVal));
}

int TVariant::AsInteger() const {
  if (FValue.vt == VT_I4) return FValue.lVal;
  TVariant t;
  // The text "12" gives 12; the text "abc" fails to convert and gives 0.
  if (FAILED(oleaut::VariantChangeType(t.Out(), const_cast<VARIANT*>(&FValue), 0, VT_I4))) return 0;
  return t.FValue.lVal;
}

bool TVariant::AsBool() const {
  TVariant t;
  if (FAILED(oleaut::VariantChangeType(t.Out(), const_cast<VARIANT*>(&FValue), 0, VT_BOOL)))
    return false;
  return t.FValue.boolVal != VARIANT_FALSE;
}

}  // namespace kit
