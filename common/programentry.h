// The product's entry in the system's list of installed programs ("Programs and
// Features"): written by the installer, removed by the uninstaller.
#pragma once
#include <windows.h>

#include <string>

namespace kit {

namespace entry {
constexpr wchar_t Key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Drelam.Korvel7";
constexpr wchar_t DisplayName[] = L"Мудрокрай";
constexpr wchar_t Publisher[] = L"Drelam";
constexpr wchar_t DisplayVersion[] = L"1.0";
}  // namespace entry

// What one installation records about itself.
struct TProgramEntry {
  std::wstring DisplayIcon;      // the product's exe
  std::wstring InstallLocation;  // the product folder
  std::wstring Uninstaller;      // the uninstaller's path, quoted when written
  bool HasSize = false;          // the icons-only variant copies nothing
  DWORD EstimatedSizeKiB = 0;
  std::wstring InstallDate;      // yyyymmdd
};

// The registry view of a 32-bit installer: on 64-bit Windows the 32-bit one, named
// explicitly; 0 where the system has no other view.
REGSAM ProgramEntryView();

// Today as yyyymmdd, by the local clock.
std::wstring TodayAsInstallDate();

// Writes (or rewrites) the entry under HKEY_LOCAL_MACHINE. The system's error code, or
// ERROR_SUCCESS.
LONG WriteProgramEntry(const TProgramEntry& e);

// The entry's UninstallString as written; false when the entry or the value is missing.
bool ReadUninstallString(std::wstring& value);

// Removes the entry. ERROR_SUCCESS also when there was none.
LONG DeleteProgramEntry();

// The program a command line starts, as the system takes it: the quoted first token,
// or text up to the first space.
std::wstring CommandLineProgram(const std::wstring& commandLine);

}  // namespace kit
