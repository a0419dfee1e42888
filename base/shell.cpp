#include "base/shell.h"

#include <string>

namespace kit::shell {

namespace {

// shell32 from the system folder, never from the current one (the medium).
HMODULE Shell32() {
  static const HMODULE module = [] {
    wchar_t dir[MAX_PATH];
    UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return HMODULE(nullptr);
    return ::LoadLibraryW((std::wstring(dir) + L"\\shell32.dll").c_str());
  }();
  return module;
}

template <class F>
F Proc(const char* name) {
  HMODULE m = Shell32();
  F f = m ? reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(m, name))) : nullptr;
  if (!f) ::SetLastError(ERROR_PROC_NOT_FOUND);
  return f;
}

}  // namespace

DWORD_PTR GetFileInfo(LPCWSTR path, DWORD attributes, SHFILEINFOW* info, UINT size, UINT flags) {
  static const auto f = Proc<decltype(&::SHGetFileInfoW)>("SHGetFileInfoW");
  return f ? f(path, attributes, info, size, flags) : 0;
}

HRESULT GetSpecialFolderLocation(HWND owner, int csidl, LPITEMIDLIST* list) {
  static const auto f = Proc<decltype(&::SHGetSpecialFolderLocation)>("SHGetSpecialFolderLocation");
  if (list) *list = nullptr;
  return f ? f(owner, csidl, list) : E_FAIL;
}

BOOL GetPathFromIDList(LPCITEMIDLIST list, LPWSTR path) {
  static const auto f = Proc<decltype(&::SHGetPathFromIDListW)>("SHGetPathFromIDListW");
  return f ? f(list, path) : FALSE;
}

BOOL ExecuteEx(SHELLEXECUTEINFOW* info) {
  static const auto f = Proc<decltype(&::ShellExecuteExW)>("ShellExecuteExW");
  return f ? f(info) : FALSE;
}

}  // namespace kit::shell
