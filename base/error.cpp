#include "base/error.h"

namespace kit {

std::wstring SysErrorMessage(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text;
  if (n && buf) text.assign(buf, n);
  if (buf) ::LocalFree(buf);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) text = L"Системная ошибка " + std::to_wstring(code);
  return text;
}

EOSError::EOSError(const std::wstring& context, DWORD code)
    : EError(context.empty() ? SysErrorMessage(code) : context + L"\r\n" + SysErrorMessage(code)),
      FCode(code) {}

void RaiseLastOSError(const std::wstring& context) {
  throw EOSError(context, ::GetLastError());
}

}  // namespace kit
