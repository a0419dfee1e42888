#include "base/sysdll.h"

#include <string>

namespace kit {

void* SystemDllFunction(const wchar_t* dll, const char* name) {
  wchar_t dir[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  // Loaded once per function that asks, which only counts the DLL's references up.
  HMODULE m = n && n < MAX_PATH ? ::LoadLibraryW((std::wstring(dir) + L"\\" + dll).c_str())
                                : nullptr;
  void* f = m ? reinterpret_cast<void*>(::GetProcAddress(m, name)) : nullptr;
  if (!f) ::SetLastError(ERROR_PROC_NOT_FOUND);
  return f;
}

}  // namespace kit
