// The refresh of the maker's advertising pages on drive C:, a step of the installation.
#include "installer/ads.h"

#include <cwchar>

#include "base/inifile.h"
#include "installer/files.h"
#include "installer/install.h"
#include "installer/names.h"

namespace install {

namespace {
constexpr wchar_t AdSection[] = L"DRELAMRECL";
constexpr wchar_t AdKey[] = L"Version";
}  // namespace

// The pages go to drive C: whatever install folder was chosen.
std::wstring AdTargetRoot() { return std::wstring(L"C:\\") + MakerDir; }
std::wstring AdTargetDir() { return AdTargetRoot() + L"\\" + AdDir; }
std::wstring AdPagePath() { return AdTargetDir() + L"\\index.htm"; }

double ParseAdVersion(const std::wstring& text) {
  size_t b = text.find_first_not_of(L" \t");
  size_t e = text.find_last_not_of(L" \t");
  if (b == std::wstring::npos) return 1;
  std::wstring t = text.substr(b, e - b + 1);
  size_t digits = 0, points = 0;
  for (wchar_t c : t) {
    if (c >= L'0' && c <= L'9') ++digits;
    else if (c == L'.') ++points;
    else return 1;
  }
  if (digits == 0 || points > 1 || t.front() == L'.' || t.back() == L'.') return 1;
  // Only digits and one inner point are left, which every locale's wcstod reads alike
  // in the "C" locale that the program keeps.
  return std::wcstod(t.c_str(), nullptr);
}

bool TInstallRun::UpdateAdFolder() {
  kit::TIniFile ini(FSetup.WindowsDir + L"\\drelam.ini");
  FAdVersion = ParseAdVersion(ini.ReadString(AdSection, AdKey, L"1"));
  if (FAdVersion >= AdVersionMin) return true;

  // A medium without its pages: nothing is made on C:, and the next installation from
  // a medium that has them tries again.
  if (!FolderExists(FSetup.SourceDir + L"\\" + AdDir)) {
    Note(AdPagesMissingText);
    return true;
  }
  if (!FolderExists(AdTargetDir()) && !ForceDirectories(AdTargetDir())) {
    FPrompt.ShowMessage(L"Невозможно создать каталог");
    return false;
  }
  FSourceFiles.Clear();
  FInstalledFiles.Clear();
  FProgress.SetCaption(L"Идет копирование файлов рекламы");
  ListFolderTree(FSetup.SourceDir + L"\\" + AdDir, FSourceFiles, [this] { FProgress.Pump(); });
  bool all = CopyListedFiles(FSetup.SourceDir, FSourceFiles, AdTargetRoot(), false,
                             FInstalledFiles, FProgress);
  // The record goes up only once the whole tree is there; otherwise the next
  // installation tries again.
  if (!all) Note(AdPagesIncompleteText);
  if (all && ::GetFileAttributesW(AdPagePath().c_str()) != INVALID_FILE_ATTRIBUTES)
    ini.WriteString(AdSection, AdKey, AdVersionMinText);
  return true;
}

bool TInstallRun::AdPagesFresh() const {
  DWORD a = ::GetFileAttributesW(AdPagePath().c_str());
  return FAdVersion < AdVersionMin && a != INVALID_FILE_ATTRIBUTES &&
         !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace install
