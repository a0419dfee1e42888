#include "base/error.h"

namespace kit {

namespace {

// The system's words for a code, without the trailing line break; empty where the
// system has none.
std::wstring SystemText(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text;
  if (n && buf) text.assign(buf, n);
  if (buf) ::LocalFree(buf);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  return text;
}

std::wstring WithContext(const std::wstring& context, const std::wstring& reason) {
  return context.empty() ? reason : context + L"\r\n" + reason;
}

}  // namespace

std::wstring SysErrorMessage(DWORD code) {
  std::wstring text = SystemText(code);
  return text.empty() ? L"Системная ошибка " + std::to_wstring(code) : text;
}

std::wstring OleErrorMessage(HRESULT code) {
  std::wstring text = SystemText(DWORD(code));
  wchar_t number[16];
  ::wsprintfW(number, L"0x%08X", unsigned(code));
  // The number helps where the system has no words for the code (or words of a
  // language the user does not read).
  if (text.empty()) return std::wstring(L"код ошибки ") + number;
  return text + L" (" + number + L")";
}

EOSError::EOSError(const std::wstring& context, DWORD code)
    : EError(WithContext(context, SysErrorMessage(code))), FCode(code) {}

EOleError::EOleError(const std::wstring& context, HRESULT code)
    : EError(WithContext(context, OleErrorMessage(code))), FCode(code) {}

void RaiseLastOSError(const std::wstring& context) {
  throw EOSError(context, ::GetLastError());
}

}  // namespace kit
