// uninstal.exe: removes the product from the computer. Beside an installed-files list
// (the product was copied to the disk) it deletes the listed files of its own folder,
// the list, the folder and the Programs-menu group; on the medium (icons only) it
// removes the group alone. The maker's pages and settings stay: they belong to the maker.
#include <windows.h>
#include <shlobj.h>

#include "base/error.h"
#include "base/process.h"
#include "base/text.h"
#include "uninstall/remove.h"

using namespace uninstall;

namespace {

const wchar_t ProductTitle[] = L"Мудрокрай";
const wchar_t MakerGroup[] = L"Drelam";
const wchar_t SettingsIni[] = L"korvel7.ini";
const wchar_t Caption[] = L"Удаление программы Мудрокрай";

// Exit codes, for whoever starts the uninstaller and waits.
enum { ExitDone = 0, ExitCancelled = 1, ExitIncomplete = 2, ExitNoList = 3 };

std::wstring SpecialFolder(int csidl) {
  wchar_t buf[MAX_PATH] = {};
  return ::SHGetSpecialFolderPathW(nullptr, buf, csidl, FALSE) ? std::wstring(buf) : std::wstring();
}

std::wstring WindowsDir() {
  wchar_t buf[MAX_PATH] = {};
  UINT n = ::GetWindowsDirectoryW(buf, MAX_PATH);
  return n && n < MAX_PATH ? std::wstring(buf) : std::wstring();
}

int Ask(const std::wstring& text, UINT flags) {
  return ::MessageBoxW(nullptr, text.c_str(), Caption, flags | MB_SETFOREGROUND);
}

// A long list in a message box: the first lines and how many more.
void AppendList(std::wstring& text, const wchar_t* title, const std::vector<std::wstring>& items) {
  if (items.empty()) return;
  text += L"\r\n\r\n";
  text += title;
  const size_t shown = 12;
  for (size_t i = 0; i < items.size() && i < shown; ++i) text += L"\r\n" + items[i];
  if (items.size() > shown) text += L"\r\n... и еще " + std::to_wstring(items.size() - shown);
}

std::wstring ReportText(const TReport& r, bool installed) {
  std::wstring text;
  if (r.Clean())
    text = installed ? L"Программа Мудрокрай удалена с компьютера."
                     : L"Ярлыки программы Мудрокрай удалены из меню «Программы».";
  else
    text = L"Удаление программы Мудрокрай выполнено не полностью.";
  std::vector<std::wstring> failed;
  for (const TProblem& p : r.Failed) failed.push_back(p.Path + L" — " + p.Reason);
  AppendList(text, L"Не удалось удалить:", failed);
  AppendList(text, L"Не найдены (уже удалены?):", r.Missing);
  AppendList(text, L"Оставлены без изменений, так как находятся вне папки программы:", r.Outside);
  AppendList(text, L"Будут удалены при следующем запуске Windows:", r.AtReboot);
  return text;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  kit::HardenDllSearch();
  const std::wstring self = kit::ModuleFileName();
  const std::wstring dir = kit::ExtractFileDir(self);
  const std::wstring list = dir + L"\\" + InstalledListName;
  // Without the list beside it, the uninstaller runs from the medium: the product was
  // installed as icons only and nothing of it lies on the disk.
  const bool installed = ::GetFileAttributesW(list.c_str()) != INVALID_FILE_ATTRIBUTES;

  std::wstring question =
      installed ? L"Удалить программу Мудрокрай с компьютера?\r\n\r\nПапка программы:\r\n" + dir
                : L"Программа Мудрокрай работает с компакт-диска.\r\n"
                  L"Удалить ее ярлыки из меню «Программы»?";
  if (Ask(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return ExitCancelled;

  // The install folder may be the current one (the shortcut's working folder); a
  // current folder cannot be removed.
  ::SetCurrentDirectoryW(WindowsDir().c_str());

  TReport report;
  std::vector<std::wstring> lines;
  if (installed) {
    try {
      lines = ReadInstalledList(list);
    } catch (const kit::EError& e) {
      Ask(e.Message() + L"\r\n\r\nНичего не удалено.", MB_OK | MB_ICONERROR);
      return ExitNoList;
    }
    RemoveListedFiles(dir, lines, self, report);
    DWORD error = 0;
    if (::GetFileAttributesW(list.c_str()) != INVALID_FILE_ATTRIBUTES && !DeleteAnyFile(list, error))
      report.Failed.push_back({list, kit::SysErrorMessage(error)});
  }

  for (int csidl : {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS})
    RemoveProgramGroup(SpecialFolder(csidl), MakerGroup, ProductTitle, report);

  // The product's own settings file; the maker's one stays with the maker's pages.
  std::wstring ini = WindowsDir() + L"\\" + SettingsIni;
  DWORD iniError = 0;
  if (::GetFileAttributesW(ini.c_str()) != INVALID_FILE_ATTRIBUTES && !DeleteAnyFile(ini, iniError))
    report.Failed.push_back({ini, kit::SysErrorMessage(iniError)});

  if (installed) {
    // The running program last: it was listed like every other file of the folder.
    bool listed = false;
    for (const std::wstring& line : lines)
      if (IsInstalledFile(CanonicalPath(dir), line) && SamePath(CanonicalPath(line), CanonicalPath(self)))
        listed = true;
    if (listed) RemoveOrSchedule(self, report);
    RemoveInstallFolder(dir, report);
  }

  Ask(ReportText(report, installed), MB_OK | (report.Clean() ? MB_ICONINFORMATION : MB_ICONWARNING));
  return report.Clean() ? ExitDone : ExitIncomplete;
}
