// The refresh of the maker's advertising pages on drive C:.
#include <cwchar>

#include "base/inifile.h"
#include "installer/ads.h"
#include "installer/copyfile.h"
#include "installer/files.h"
#include "installer/main.h"
#include "ui/app.h"

using namespace kit;
using install::AdPagePath;
using install::AdTargetDir;
using install::AdTargetRoot;

namespace {
constexpr wchar_t AdSection[] = L"DRELAMRECL";
constexpr wchar_t AdKey[] = L"Version";
}  // namespace

namespace install {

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

}  // namespace install

bool TFormMain::UpdateAdFolder() {
  FAdPagesIncomplete = false;
  TIniFile ini(FWindowsDir + L"\\drelam.ini");
  AdVersion = install::ParseAdVersion(ini.ReadString(AdSection, AdKey, L"1"));
  if (AdVersion >= AdVersionMin) return true;

  if (!FolderExists(AdTargetDir()) && !install::ForceDirectories(AdTargetDir())) {
    Application.ShowMessage(L"Невозможно создать каталог");
    return false;
  }
  FSourceFiles.Clear();
  InstalledFiles.Clear();
  if (FormCopy) FormCopy->SetCaption(L"Идет копирование файлов рекламы");
  ListFolderTree(FSourceDir + L"\\" + AdDir);
  bool all = CopyListedFiles(AdTargetRoot(), false);
  FAdPagesIncomplete = !all;
  // The record goes up only once the whole tree is there; otherwise the next
  // installation tries again.
  if (all && ::GetFileAttributesW(AdPagePath().c_str()) != INVALID_FILE_ATTRIBUTES)
    ini.WriteString(AdSection, AdKey, AdVersionMinText);
  return true;
}

bool TFormMain::AdPagesFresh() const {
  DWORD a = ::GetFileAttributesW(AdPagePath().c_str());
  return AdVersion < AdVersionMin && a != INVALID_FILE_ATTRIBUTES &&
         !(a & FILE_ATTRIBUTE_DIRECTORY);
}
