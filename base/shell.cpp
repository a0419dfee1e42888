/*
 * Forwards each call to a shell32 function that is looked up once, at the first call, and kept in
 * a static; when the lookup gives nothing, the caller gets the function's ordinary failure value.
 */
#include "base/shell.h"

#include "base/sysdll.h"

namespace kit::shell {

namespace {
template <class F>
F Proc(const char* name) {
  return SystemDllFunction<F>(L"shell32.dll", name);
}
}  // namespace

DWORD_PTR GetFileInfo(LPCWSTR path, DWORD attributes, SHFILEINFOW* info, UINT size, UINT flags) {
  static const auto f = Proc<decltype(&::SHGetFileInfoW)>("SHGetFileInfoW");
  return f ? f(path, attributes, info, size, flags) : 0;
}

HRESULT GetSpecialFolderLocation(HWND owner, int csidl, LPITEMIDLIST* list) {
  static const auto f = Proc<decltype(&::SHGetSpecialFolderLocation)>("SHGetSpecialFolderLocation");
  // Cleared before the call, so the caller finds null here even when shell32 is missing.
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
