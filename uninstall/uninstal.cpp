// uninstal.exe: removes the product from the computer. Beside an installed-files list
// (the product was copied to the disk) it deletes the listed files of its own folder,
// the list, the folder and the Programs-menu group; on the medium (icons only) it
// removes the group alone. Either way the product's entry in the system's list of
// installed programs goes. The maker's pages and settings stay: they belong to the
// maker. Its own file and folder are deleted by a copy of it once it has ended.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <new>

#include "base/error.h"
#include "base/folders.h"
#include "base/process.h"
#include "base/text.h"
#include "common/programentry.h"
#include "uninstall/finish.h"
#include "uninstall/remove.h"

using namespace uninstall;

namespace {

const wchar_t Caption[] = L"Удаление программы Мудрокрай";
const wchar_t EntryName[] = L"Запись «Мудрокрай» в списке установленных программ";
const wchar_t AgainText[] =
    L"Закройте программу Мудрокрай и запустите удаление еще раз: программа удаления, ее ярлык, "
    L"список оставшихся файлов и запись в списке установленных программ Windows оставлены для этого.";

// Exit codes, for whoever starts the uninstaller and waits.
enum { ExitDone = 0, ExitCancelled = 1, ExitIncomplete = 2, ExitNoList = 3, ExitBroken = 4 };

std::wstring SpecialFolder(int csidl) {
  wchar_t buf[MAX_PATH] = {};
  return ::SHGetSpecialFolderPathW(nullptr, buf, csidl, FALSE) ? std::wstring(buf) : std::wstring();
}

std::wstring TempDir() {
  wchar_t buf[MAX_PATH + 1] = {};
  DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
  return n && n <= MAX_PATH ? kit::ExcludeTrailingBackslash(buf) : std::wstring();
}

std::vector<std::wstring> Arguments() {
  std::vector<std::wstring> out;
  int n = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!argv) return out;
  for (int i = 0; i < n; ++i) out.push_back(argv[i]);
  ::LocalFree(argv);
  return out;
}

int Ask(const std::wstring& text, UINT flags) {
  return ::MessageBoxW(nullptr, text.c_str(), Caption, flags | MB_SETFOREGROUND);
}

// A long list in a message box: the first lines, each cut to a readable length, and
// how many more.
void AppendList(std::wstring& text, const std::wstring& title, const std::vector<std::wstring>& items) {
  if (items.empty()) return;
  text += L"\r\n\r\n";
  text += title;
  const size_t shown = 12, width = 300;
  for (size_t i = 0; i < items.size() && i < shown; ++i)
    text += L"\r\n" + (items[i].size() > width ? items[i].substr(0, width) + L"…" : items[i]);
  if (items.size() > shown) text += L"\r\n... и еще " + std::to_wstring(items.size() - shown);
}

std::vector<std::wstring> WithReasons(const std::vector<TProblem>& problems) {
  std::vector<std::wstring> out;
  for (const TProblem& p : problems) out.push_back(p.Path + L" — " + p.Reason);
  return out;
}

// The failures and what waits for the next start of Windows.
void AppendTrouble(std::wstring& text, const TReport& r) {
  AppendList(text, L"Не удалось удалить:", WithReasons(r.Failed));
  AppendList(text, L"Не найдены (уже удалены?):", r.Missing);
  AppendList(text, L"Оставлены без изменений, так как находятся вне папки программы:", r.Outside);
  AppendList(text, L"Будут удалены при следующем запуске Windows:", r.AtReboot);
}

std::wstring ReportText(const TReport& r, bool installed, const std::wstring& dir) {
  std::wstring text;
  if (r.Clean())
    text = installed ? L"Программа Мудрокрай удалена с компьютера."
                     : L"Ярлыки программы Мудрокрай удалены из меню «Программы».";
  else
    text = L"Удаление программы Мудрокрай выполнено не полностью.";
  AppendTrouble(text, r);
  AppendList(text,
             L"Папка программы " + dir +
                 L" оставлена, так как в ней есть файлы, которые программа установки не копировала:",
             r.UserFiles);
  AppendList(text, L"Оставлены:", WithReasons(r.Kept));
  return text;
}

// The entry in the list of installed programs goes, unless it names another
// uninstaller that is still there: then it belongs to another installation.
void RemoveEntry(const std::wstring& self, TReport& report) {
  std::wstring command;
  if (kit::ReadUninstallString(command)) {
    std::wstring named = CanonicalPath(kit::CommandLineProgram(command));
    if (!named.empty() && !SamePath(named, CanonicalPath(self)) &&
        ::GetFileAttributesW(named.c_str()) != INVALID_FILE_ATTRIBUTES) {
      report.Kept.push_back({EntryName, L"она относится к установке, которую удаляет " + named});
      return;
    }
  }
  LONG rc = kit::DeleteProgramEntry();
  if (rc != ERROR_SUCCESS) report.Failed.push_back({EntryName, kit::SysErrorMessage(DWORD(rc))});
}

int Uninstall(const std::wstring& self) {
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
  ::SetCurrentDirectoryW(kit::WindowsDir().c_str());

  TReport report;
  std::vector<std::wstring> lines;
  // The running program goes last, and only when it was listed like every other file.
  const std::wstring canonicalDir = CanonicalPath(dir), canonicalSelf = CanonicalPath(self);
  bool listed = false;
  if (installed) {
    try {
      lines = ReadInstalledList(list);
    } catch (const kit::EError& e) {
      Ask(e.Message() + L"\r\n\r\nНичего не удалено.", MB_OK | MB_ICONERROR);
      return ExitNoList;
    }
    for (const std::wstring& line : lines)
      if (IsInstalledFile(canonicalDir, line) && SamePath(CanonicalPath(line), canonicalSelf))
        listed = true;
    RemoveListedFiles(dir, lines, self, report);

    if (!report.Failed.empty()) {
      // Files of the product that could not go (a running program's, say): all else
      // that the removal needs stays, and the list keeps the lines of what is left, as
      // written, so that the removal can be done again.
      std::vector<std::wstring> rest;
      for (const std::wstring& line : lines) {
        std::wstring path = CanonicalPath(line);
        bool left = (listed && SamePath(path, canonicalSelf)) ||
                    std::any_of(report.Failed.begin(), report.Failed.end(),
                                [&](const TProblem& p) { return SamePath(p.Path, path); });
        if (left && IsInstalledFile(canonicalDir, line)) rest.push_back(line);
      }
      DWORD error = 0;
      if (!WriteInstalledList(list, rest, error))
        report.Failed.push_back({list, kit::SysErrorMessage(error)});
      Ask(ReportText(report, installed, dir) + L"\r\n\r\n" + AgainText, MB_OK | MB_ICONWARNING);
      return ExitIncomplete;
    }
    DWORD error = 0;
    if (::GetFileAttributesW(list.c_str()) != INVALID_FILE_ATTRIBUTES) {
      if (DeleteAnyFile(list, error))
        report.Deleted.push_back(CanonicalPath(list));
      else
        report.Failed.push_back({list, kit::SysErrorMessage(error)});
    }
  }

  for (int csidl : {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS})
    RemoveProgramGroup(SpecialFolder(csidl), MakerGroup, ProductTitle, report);

  // The product's own settings file; the maker's one stays with the maker's pages.
  std::wstring ini = kit::WindowsDir() + L"\\" + SettingsIni;
  DWORD iniError = 0;
  if (::GetFileAttributesW(ini.c_str()) != INVALID_FILE_ATTRIBUTES && !DeleteAnyFile(ini, iniError))
    report.Failed.push_back({ini, kit::SysErrorMessage(iniError)});

  RemoveEntry(self, report);

  if (installed) {
    // A program that had a deleted file open (a virus scanner, a preview) keeps its
    // name in the folder until it closes it: no file of the user's, and no reason for
    // the folder to stay.
    AwaitDeletions(dir, report, PatienceMs);
    DWORD error = 0;
    if (listed && StartFinisher(self, TempDir(), error)) {
      // Its copy deletes this file once the program has ended, and the folder with it
      // unless the user's files keep it.
      report.Deleted.push_back(self);
      report.UserFiles = UserEntries(dir, self, report);
      if (FolderEntries(dir, self).empty())
        report.Deleted.push_back(dir);
      else if (report.UserFiles.empty() && ::MoveFileExW(dir.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        report.Kept.push_back({dir, L"удаленные файлы в ней еще открыты другой программой; "
                                    L"Windows удалит папку при следующем запуске"});
    } else {
      // Without its copy, the running file and its folder wait for the next start.
      if (listed) RemoveOrSchedule(self, report);
      RemoveInstallFolder(dir, report);
    }
  }

  Ask(ReportText(report, installed, dir),
      MB_OK | (report.Clean() ? MB_ICONINFORMATION : MB_ICONWARNING));
  return report.Clean() ? ExitDone : ExitIncomplete;
}

// The copy in the temporary folder: silent unless the uninstaller's file or folder
// could not go.
int FinishRemoval(const TFinishArgs& args, const std::wstring& self) {
  TReport report;
  Finish(args, self, report);
  if (report.Failed.empty() && report.AtReboot.empty()) return ExitDone;
  std::wstring text = L"Удаление программы Мудрокрай выполнено не полностью.";
  AppendTrouble(text, report);
  Ask(text, MB_OK | MB_ICONWARNING);
  return ExitIncomplete;
}

int Run() {
  const std::wstring self = kit::ModuleFileName();
  TFinishArgs finish;
  if (ParseFinishArgs(Arguments(), finish) && IsFinisherCopy(self, TempDir()))
    return FinishRemoval(finish, self);
  return Uninstall(self);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  kit::HardenDllSearch();
  // Whatever stops the removal is said, never a silent end.
  std::wstring why;
  try {
    return Run();
  } catch (const kit::EError& e) {
    why = e.Message();
  } catch (const std::bad_alloc&) {
    why = L"Недостаточно памяти.";
  } catch (const std::exception& e) {
    why = kit::AnsiToWide(e.what());
  } catch (...) {
    why = L"Непредвиденная ошибка.";
  }
  Ask(L"Удаление программы Мудрокрай прервано.\r\n\r\n" + why, MB_OK | MB_ICONERROR);
  return ExitBroken;
}
