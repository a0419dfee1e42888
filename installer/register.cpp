#include "installer/register.h"

#include "base/error.h"
#include "base/handle.h"
#include "base/text.h"
#include "installer/files.h"
#include "installer/names.h"

namespace install {

DWORD CopiedSizeKiB(const std::wstring& installDir) {
  // The list, not the run's list in memory: the pages' refresh reuses that one.
  kit::THandle h(::CreateFileW((installDir + L"\\" + InstalledListName).c_str(), GENERIC_READ,
                               FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size{};
  if (!h || !::GetFileSizeEx(h.Get(), &size) || size.QuadPart > 16 * 1024 * 1024) return 0;
  std::string bytes(size_t(size.QuadPart), '\0');
  DWORD got = 0;
  if (!bytes.empty() && (!::ReadFile(h.Get(), &bytes[0], DWORD(bytes.size()), &got, nullptr) ||
                         got != bytes.size()))
    return 0;
  unsigned long long total = 0;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    std::wstring file = kit::AnsiToWide(bytes.substr(start, end - start));
    WIN32_FILE_ATTRIBUTE_DATA d{};
    if (!file.empty() && ::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &d))
      total += (static_cast<unsigned long long>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
    start = end + 2;
  }
  unsigned long long kib = (total + 1023) / 1024;
  return kib > 0xFFFFFFFFull ? 0xFFFFFFFFu : DWORD(kib);
}

kit::TProgramEntry ProgramEntryFor(TInstallVariant variant, const std::wstring& installDir) {
  // A product at a drive's root: "D:" alone would name that drive's current folder.
  std::wstring dir = installDir.size() == 2 && installDir[1] == L':' ? installDir + L"\\" : installDir;
  std::wstring prefix = dir.back() == L'\\' ? dir : dir + L"\\";
  kit::TProgramEntry e;
  e.DisplayIcon = prefix + ProductExe;
  e.InstallLocation = dir;
  e.Uninstaller = prefix + UninstallExe;
  e.InstallDate = kit::TodayAsInstallDate();
  e.HasSize = variant == TInstallVariant::Copy;
  if (e.HasSize) e.EstimatedSizeKiB = CopiedSizeKiB(installDir);
  return e;
}

// Without rights to the machine's registry the product still works: the installation
// goes on and the final question says what is missing.
bool TInstallRun::RegisterProduct() {
  LONG rc = kit::WriteProgramEntry(ProgramEntryFor(FSetup.Variant, FInstallDir));
  if (rc != ERROR_SUCCESS) Note(NotRegisteredText + kit::SysErrorMessage(DWORD(rc)));
  return true;
}

}  // namespace install
