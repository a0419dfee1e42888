// The few shell32 functions the programs call, bound at the first call: a run that
// needs none of them (the installer's main window, a copy) never maps shell32 and the
// DLLs it brings. Each fails as its shell32 original does when shell32 cannot be had.
#pragma once
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

namespace kit::shell {

DWORD_PTR GetFileInfo(LPCWSTR path, DWORD attributes, SHFILEINFOW* info, UINT size, UINT flags);
HRESULT GetSpecialFolderLocation(HWND owner, int csidl, LPITEMIDLIST* list);
BOOL GetPathFromIDList(LPCITEMIDLIST list, LPWSTR path);
BOOL ExecuteEx(SHELLEXECUTEINFOW* info);

}  // namespace kit::shell
