#include "base/com.h"

namespace kit {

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
  ::VariantInit(&FValue);
  if (FAILED(::VariantCopyInd(&FValue, const_cast<VARIANT*>(&v))))
    ::VariantCopy(&FValue, const_cast<VARIANT*>(&v));
}

TVariant::TVariant(const wchar_t* text) {
  ::VariantInit(&FValue);
  FValue.vt = VT_BSTR;
  FValue.bstrVal = ::SysAllocString(text ? text : L"");
}

TVariant::TVariant(const std::wstring& text) {
  ::VariantInit(&FValue);
  FValue.vt = VT_BSTR;
  FValue.bstrVal = ::SysAllocStringLen(text.data(), UINT(text.size()));
}

TVariant::TVariant(int value) {
  ::VariantInit(&FValue);
  FValue.vt = VT_I4;
  FValue.lVal = value;
}

TVariant::TVariant(bool value) {
  ::VariantInit(&FValue);
  FValue.vt = VT_BOOL;
  FValue.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

TVariant::TVariant(TVariant&& o) noexcept : FValue(o.FValue) {
  ::VariantInit(&o.FValue);
}

TVariant& TVariant::operator=(const TVariant& o) {
  if (this != &o) {
    TVariant copy(o);
    *this = std::move(copy);
  }
  return *this;
}

TVariant& TVariant::operator=(TVariant&& o) noexcept {
  if (this != &o) {
    ::VariantClear(&FValue);
    FValue = o.FValue;
    ::VariantInit(&o.FValue);
  }
  return *this;
}

VARIANT* TVariant::Out() {
  ::VariantClear(&FValue);
  return &FValue;
}

std::wstring TVariant::AsString() const {
  if (FValue.vt == VT_BSTR)
    return FValue.bstrVal ? std::wstring(FValue.bstrVal, ::SysStringLen(FValue.bstrVal))
                          : std::wstring();
  TVariant t;
  if (FAILED(::VariantChangeType(t.Out(), const_cast<VARIANT*>(&FValue), 0, VT_BSTR)) ||
      !t.FValue.bstrVal)
    return {};
  return std::wstring(t.FValue.bstrVal, ::SysStringLen(t.FValue.bstrVal));
}

int TVariant::AsInteger() const {
  if (FValue.vt == VT_I4) return FValue.lVal;
  TVariant t;
  if (FAILED(::VariantChangeType(t.Out(), const_cast<VARIANT*>(&FValue), 0, VT_I4))) return 0;
  return t.FValue.lVal;
}

bool TVariant::AsBool() const {
  TVariant t;
  if (FAILED(::VariantChangeType(t.Out(), const_cast<VARIANT*>(&FValue), 0, VT_BOOL)))
    return false;
  return t.FValue.boolVal != VARIANT_FALSE;
}

}  // namespace kit
