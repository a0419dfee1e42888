#include "common/programentry.h"

#include "base/handle.h"

namespace kit {

namespace {

LONG SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
  return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD((value.size() + 1) * sizeof(wchar_t)));
}

LONG SetDword(HKEY key, const wchar_t* name, DWORD value) {
  return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
}

}  // namespace

REGSAM ProgramEntryView() {
  // XP before SP2 has no IsWow64Process; a system without it has one view only.
  using TIsWow64Process = BOOL(WINAPI*)(HANDLE, PBOOL);
  auto isWow64 = reinterpret_cast<TIsWow64Process>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "IsWow64Process")));
  BOOL wow64 = FALSE;
  if (isWow64 && isWow64(::GetCurrentProcess(), &wow64) && wow64) return KEY_WOW64_32KEY;
  return 0;
}

std::wstring TodayAsInstallDate() {
  SYSTEMTIME t{};
  ::GetLocalTime(&t);
  unsigned n = t.wYear * 10000u + t.wMonth * 100u + t.wDay;
  std::wstring text = std::to_wstring(n);
  return std::wstring(text.size() < 8 ? 8 - text.size() : 0, L'0') + text;
}

LONG WriteProgramEntry(const TProgramEntry& e) {
  TRegKey key;
  LONG rc = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, entry::Key, 0, nullptr, 0,
                              KEY_SET_VALUE | ProgramEntryView(), nullptr, key.Out(), nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  const struct {
    const wchar_t* Name;
    std::wstring Value;
  } strings[] = {
      {L"DisplayName", entry::DisplayName},
      {L"DisplayIcon", e.DisplayIcon},
      {L"DisplayVersion", entry::DisplayVersion},
      {L"Publisher", entry::Publisher},
      {L"InstallLocation", e.InstallLocation},
      {L"UninstallString", L"\"" + e.Uninstaller + L"\""},
      {L"InstallDate", e.InstallDate},
  };
  for (const auto& s : strings)
    if ((rc = SetString(key.Get(), s.Name, s.Value)) != ERROR_SUCCESS) return rc;
  for (const wchar_t* flag : {L"NoModify", L"NoRepair"})
    if ((rc = SetDword(key.Get(), flag, 1)) != ERROR_SUCCESS) return rc;
  // A reinstallation of the other variant rewrites the entry: no size stays behind.
  if (e.HasSize) {
    rc = SetDword(key.Get(), L"EstimatedSize", e.EstimatedSizeKiB);
  } else {
    rc = ::RegDeleteValueW(key.Get(), L"EstimatedSize");
    if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
  }
  return rc;
}

bool ReadUninstallString(std::wstring& value) {
  TRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, entry::Key, 0, KEY_QUERY_VALUE | ProgramEntryView(),
                      key.Out()) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, size = 0;
  if (::RegQueryValueExW(key.Get(), L"UninstallString", nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || size > 64 * 1024)
    return false;
  std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
  if (::RegQueryValueExW(key.Get(), L"UninstallString", nullptr, &type,
                         reinterpret_cast<BYTE*>(&buf[0]), &size) != ERROR_SUCCESS)
    return false;
  value.assign(buf.c_str());
  return true;
}

LONG DeleteProgramEntry() {
  // RegDeleteKeyEx, which takes the view, came with Vista and XP x64; where it is
  // missing the system has one view.
  using TRegDeleteKeyEx = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
  auto deleteEx = reinterpret_cast<TRegDeleteKeyEx>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"advapi32.dll"), "RegDeleteKeyExW")));
  REGSAM view = ProgramEntryView();
  LONG rc = deleteEx && view ? deleteEx(HKEY_LOCAL_MACHINE, entry::Key, view, 0)
                             : ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, entry::Key);
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

std::wstring CommandLineProgram(const std::wstring& commandLine) {
  size_t i = commandLine.find_first_not_of(L" \t");
  if (i == std::wstring::npos) return {};
  if (commandLine[i] == L'"') {
    size_t end = commandLine.find(L'"', i + 1);
    return end == std::wstring::npos ? std::wstring() : commandLine.substr(i + 1, end - i - 1);
  }
  size_t end = commandLine.find_first_of(L" \t", i);
  return commandLine.substr(i, end == std::wstring::npos ? std::wstring::npos : end - i);
}

}  // namespace kit
