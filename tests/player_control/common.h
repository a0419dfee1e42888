// What the control's tests share: where the built files are, the registry entries that
// they check (read with the plain registry API), and running the real installer.
#pragma once
#include <windows.h>

#include <string>

namespace pc {

constexpr wchar_t ClassIdText[] = L"{D27CDB6E-AE6D-11CF-96B8-444553540000}";
constexpr wchar_t ClassKey[] =
    L"Software\\Classes\\CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}";
constexpr wchar_t ServerKey[] =
    L"Software\\Classes\\CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}\\InprocServer32";
constexpr wchar_t ProgIdKey[] = L"Software\\CLASSES\\ShockwaveFlash.ShockwaveFlash.6";

// The built installer and control (Windows paths).
std::wstring InstallerExe();
std::wstring BuiltControl();
// Where the installer puts the control.
std::wstring InstalledControl();

// Runs the installer with no arguments and gives its exit code; fails the test if it
// does not end within a minute or shows a window.
DWORD RunInstaller();

// A value under HKEY_LOCAL_MACHINE; "<missing>" when the key or value is not there.
std::wstring RegValue(const std::wstring& key, const wchar_t* name = nullptr);
void RegWrite(const std::wstring& key, const wchar_t* name, const std::wstring& value,
              DWORD type = REG_SZ);

// Takes away the control's registration and its installed file.
void Uninstall();

}  // namespace pc
