// The demo medium end to end: setup.exe started from the disc image's files, the
// product installed with copying and as icons only, and removed again by the
// uninstaller that its Programs-menu shortcut starts. Afterwards the disk is as it
// was before the installation, but for the maker's pages, which belong to the maker.
#include <doctest/doctest.h>

#include <algorithm>

#include "base/handle.h"
#include "base/text.h"
#include "medium/common.h"
#include "support/testsupport.h"

using namespace test;

namespace {

const wchar_t ToCopyCaption[] =
    L"Установить с копированием файлов (Потребуется 120 МБайт на жестком диске)";
const wchar_t NotCopyCaption[] = L"Установить без копирования файлов (Только иконки)";
const wchar_t CancelCaption[] = L"Отменить";
const wchar_t FinalText[] = L"Установка завершена!\r\nЗапустить программу сейчас?";
const wchar_t PlayerKey[] = L"Software\\CLASSES\\ShockwaveFlash.ShockwaveFlash.6";
const wchar_t InstallDir[] = L"C:\\Drelam\\KORVEL7";
const wchar_t EntryKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Drelam.Korvel7";

// The image's files as xorriso extracted them: read-only, as a CD's are. Wine offers
// no way to mount an ISO image as a drive, so the files stand in for the disc.
std::wstring ImageFiles() { return EnvPath("KIT_ISO_FILES"); }
std::wstring MediumFolder() { return EnvPath("KIT_MEDIUM"); }

bool Contains(const std::wstring& text, const std::wstring& part) {
  return text.find(part) != std::wstring::npos;
}

void RemovePath(const std::wstring& path) {
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!::DeleteFileW(path.c_str())) RemoveTree(path);
}

std::wstring ProductGroup() {
  for (const std::wstring& p : {CommonPrograms(), UserPrograms()})
    if (!p.empty() && FolderExists(p + L"\\Drelam\\Мудрокрай")) return p + L"\\Drelam\\Мудрокрай";
  return {};
}

// Nothing of the product or the maker on the machine; the player present, as the
// user had installed it from the medium before (its own tests cover the other case).
void ResetMachine() {
  PendingDeletionsBelow(L"C:\\Drelam", true);
  RemovePath(L"C:\\Drelam");
  ::DeleteFileW(ProductIni().c_str());
  ::DeleteFileW((WindowsDir() + L"\\drelam.ini").c_str());
  for (const std::wstring& p : {CommonPrograms(), UserPrograms()})
    if (!p.empty()) RemovePath(p + L"\\Drelam");
  DeleteRegTree(HKEY_LOCAL_MACHINE, EntryKey);
  if (!RegKeyExists(HKEY_LOCAL_MACHINE, PlayerKey)) {
    TProcess player;
    REQUIRE(player.Start(ImageFiles() + L"\\flashplayer6_winax.exe"));
    REQUIRE(player.Wait(60000));
  }
  REQUIRE(RegKeyExists(HKEY_LOCAL_MACHINE, PlayerKey));
}

// What the installation and the uninstaller touch, as lines of text.
std::vector<std::wstring> MachineState() {
  std::vector<std::wstring> s;
  for (const auto& p : TreeBelow(L"C:\\Drelam")) s.push_back(L"C:\\Drelam\\" + p);
  for (const std::wstring& programs : {CommonPrograms(), UserPrograms()})
    for (const auto& p : TreeBelow(programs + L"\\Drelam")) s.push_back(L"menu: Drelam\\" + p);
  for (const wchar_t* ini : {L"korvel7.ini", L"drelam.ini"})
    if (FileExists(WindowsDir() + L"\\" + ini)) s.push_back(std::wstring(L"windows: ") + ini);
  if (RegKeyExists(HKEY_LOCAL_MACHINE, EntryKey)) s.push_back(L"registry: Uninstall\\Drelam.Korvel7");
  std::sort(s.begin(), s.end());
  return s;
}

std::string Lines(const std::vector<std::wstring>& v) {
  std::wstring all;
  for (const auto& s : v) all += s + L"\n";
  return kit::WideToUtf8(all);
}

// One run of setup.exe from a medium: one command, the final question answered with
// Cancel, so that the product does not start.
void Install(const std::wstring& medium, const wchar_t* command) {
  TProcess setup;
  REQUIRE(setup.Start(medium + L"\\setup.exe"));
  HWND main = WaitForWindow(L"TFormMain", L"", setup.Id(), 20000);
  REQUIRE(main != nullptr);
  HWND button = FindChild(main, command);
  REQUIRE(button != nullptr);
  Click(button);
  HWND box = WaitForMessageBox(setup.Id(), 60000);
  REQUIRE(box != nullptr);
  REQUIRE(MessageBoxText(box) == FinalText);
  AnswerMessageBox(box, IDCANCEL);
  REQUIRE(setup.Wait(20000));
}

// Starts the uninstaller as its Programs-menu shortcut says and answers yes. Nothing of
// the product waits for the next start of Windows.
TUninstallRun UninstallFromShortcut(const std::wstring& expectedTarget) {
  std::wstring group = ProductGroup();
  REQUIRE(!group.empty());
  TLink link = ReadShellLink(group + L"\\Удалить Мудрокрай.lnk");
  REQUIRE(link.Read);
  CHECK(link.Target == expectedTarget);
  CHECK(kit::ExcludeTrailingBackslash(link.WorkDir) == kit::ExtractFileDir(expectedTarget));
  TUninstallRun run = RunUninstaller(link.Target, link.WorkDir, IDYES);
  CHECK(run.QuestionCaption == L"Удаление программы Мудрокрай");
  CHECK(PendingDeletionsBelow(L"C:\\Drelam", false).empty());
  return run;
}

// A text value of the product's entry in the list of installed programs, read through
// the registry API; empty when it is missing or of another type.
std::wstring EntryText(const wchar_t* name) {
  kit::TRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, EntryKey, 0, KEY_READ, key.Out()) != ERROR_SUCCESS) return {};
  wchar_t buf[1024] = {};
  DWORD size = sizeof buf - sizeof(wchar_t), type = 0;
  if (::RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  return buf;
}

// A number value of the entry; -1 when it is missing or of another type.
long long EntryNumber(const wchar_t* name) {
  kit::TRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, EntryKey, 0, KEY_READ, key.Out()) != ERROR_SUCCESS) return -1;
  DWORD value = 0, size = sizeof value, type = 0;
  if (::RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD)
    return -1;
  return value;
}

// The maker's material that an installation brings and that stays: the pages (as the
// installer makes them: its top folder as named, the rest in lower case), the shortcut to
// them, the version record.
std::vector<std::wstring> MakersMaterial() {
  std::vector<std::wstring> s;
  s.push_back(L"C:\\Drelam\\DRELAMREC\\");
  for (const auto& p : TreeBelow(ImageFiles() + L"\\DRELAMREC"))
    s.push_back(L"C:\\Drelam\\DRELAMREC\\" + kit::LowerCase(p));
  s.push_back(L"menu: Drelam\\New from Drelam.lnk");
  s.push_back(L"windows: drelam.ini");
  std::sort(s.begin(), s.end());
  return s;
}

// The shell at exe, started on a machine without the player, finds the player's
// installer beside itself, runs it and opens its window.
void ShellInstallsPlayer(const std::wstring& exe) {
  CHECK(ReadFileBytes(kit::ExtractFilePath(exe) + L"flashplayer6_winax.exe") ==
        ReadFileBytes(ImageFiles() + L"\\flashplayer6_winax.exe"));
  DeleteRegTree(HKEY_LOCAL_MACHINE, PlayerKey);
  REQUIRE_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, PlayerKey));
  TProcess shell;
  REQUIRE(shell.Start(exe));
  HWND wnd = WaitForWindow(L"TForm1", L"", shell.Id(), 60000);
  CHECK(FindMessageBox(shell.Id()) == nullptr);
  CHECK(RegKeyExists(HKEY_LOCAL_MACHINE, PlayerKey));
  REQUIRE(wnd != nullptr);
  ::PostMessageW(wnd, WM_CLOSE, 0, 0);
  CHECK(shell.Wait(20000));
}

}  // namespace

TEST_CASE("setup.exe starts from the image's files as from the medium's folder") {
  // Off the image every file is read-only, as on a CD.
  DWORD a = ::GetFileAttributesW((ImageFiles() + L"\\setup.exe").c_str());
  REQUIRE(a != INVALID_FILE_ATTRIBUTES);
  CHECK((a & FILE_ATTRIBUTE_READONLY) != 0);

  std::vector<std::wstring> seen;
  for (const std::wstring& medium : {MediumFolder(), ImageFiles()}) {
    CAPTURE(kit::WideToUtf8(medium));
    TProcess setup;
    REQUIRE(setup.Start(medium + L"\\setup.exe"));
    HWND main = WaitForWindow(L"TFormMain", L"", setup.Id(), 20000);
    REQUIRE(main != nullptr);
    std::wstring what = WindowText(main);
    for (const wchar_t* c : {ToCopyCaption, NotCopyCaption, CancelCaption})
      what += FindChild(main, c) && ::IsWindowEnabled(FindChild(main, c)) ? L"|on" : L"|off";
    seen.push_back(what);
    Click(FindChild(main, CancelCaption));
    CHECK(setup.Wait(20000));
  }
  CHECK(seen[0] == seen[1]);
}

TEST_CASE("installed from the image and removed through its shortcut, the disk is as before") {
  ResetMachine();
  REQUIRE(MachineState().empty());

  // First installation: the maker's pages arrive with it and stay.
  Install(ImageFiles(), ToCopyCaption);
  REQUIRE(FileExists(std::wstring(InstallDir) + L"\\delfiles.lst"));
  ShellInstallsPlayer(std::wstring(InstallDir) + L"\\korvel7.exe");
  TUninstallRun first = UninstallFromShortcut(std::wstring(InstallDir) + L"\\uninstal.exe");
  CHECK(first.ExitCode == 0);
  CHECK(first.Report == L"Программа Мудрокрай удалена с компьютера.");
  // Only the uninstaller's copy in the temporary folder waited for the next start.
  CHECK(first.LeftInTemp.size() == 2);
  std::vector<std::wstring> afterFirst = MachineState();
  CHECK(Lines(afterFirst) == Lines(MakersMaterial()));

  // Second installation onto the maker's material: removed, the disk is exactly as
  // before it.
  Install(ImageFiles(), ToCopyCaption);
  for (const wchar_t* n : {L"korvel7.exe", L"menu.swf", L"uninstal.exe", L"korvel7.ico",
                           L"flashplayer6_winax.exe", L"delfiles.lst"})
    CHECK(FileExists(std::wstring(InstallDir) + L"\\" + n));
  CHECK(MachineState() != afterFirst);
  TUninstallRun second = UninstallFromShortcut(std::wstring(InstallDir) + L"\\uninstal.exe");
  CHECK(second.ExitCode == 0);
  CHECK(Lines(MachineState()) == Lines(afterFirst));
  CHECK(PendingDeletionsBelow(L"C:\\Drelam", false).empty());
}

TEST_CASE("installed as icons only from the image, the uninstaller removes the shortcuts and the entry alone") {
  ResetMachine();
  std::vector<std::wstring> image = TreeBelow(ImageFiles());
  Install(ImageFiles(), NotCopyCaption);
  CHECK(EntryText(L"UninstallString") == L"\"" + ImageFiles() + L"\\KORVEL7\\uninstal.exe\"");
  ShellInstallsPlayer(ImageFiles() + L"\\KORVEL7\\korvel7.exe");
  TUninstallRun run = UninstallFromShortcut(ImageFiles() + L"\\KORVEL7\\uninstal.exe");
  CHECK(Contains(run.Question, L"работает с компакт-диска"));
  CHECK(run.ExitCode == 0);
  CHECK(run.LeftInTemp.empty());
  CHECK(Lines(MachineState()) == Lines(MakersMaterial()));
  CHECK(TreeBelow(ImageFiles()) == image);
  ResetMachine();
}

TEST_CASE("registered in the list of installed programs and removed through its entry, twice, then with a file of the user's") {
  ResetMachine();
  const std::wstring dir = InstallDir;
  std::vector<std::wstring> after;
  for (int round = 1; round <= 3; ++round) {
    CAPTURE(round);
    Install(ImageFiles(), ToCopyCaption);
    CHECK(EntryText(L"DisplayName") == L"Мудрокрай");
    CHECK(EntryText(L"InstallLocation") == dir);
    CHECK(EntryNumber(L"EstimatedSize") > 0);
    CHECK(EntryNumber(L"NoModify") == 1);
    CHECK(EntryNumber(L"NoRepair") == 1);
    std::wstring command = EntryText(L"UninstallString");
    REQUIRE(command == L"\"" + dir + L"\\uninstal.exe\"");
    std::wstring mine = dir + L"\\мои заметки.txt";
    if (round == 3) WriteFileBytes(mine, "the user's");

    // As the system's list starts it: the command line as written, no folder of its own.
    TUninstallRun run = RunUninstallCommand(command, IDYES);
    CHECK(run.ExitCode == 0);
    CHECK(run.Report.rfind(L"Программа Мудрокрай удалена с компьютера.", 0) == 0);
    CHECK(run.LeftInTemp.size() == 2);
    CHECK(PendingDeletionsBelow(L"C:\\Drelam", false).empty());
    CHECK_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, EntryKey));
    CHECK(ProductGroup().empty());
    CHECK_FALSE(FileExists(ProductIni()));
    if (round < 3) {
      CHECK(run.Report == L"Программа Мудрокрай удалена с компьютера.");
      CHECK_FALSE(FolderExists(dir));
      if (round == 1) after = MachineState();
      CHECK(Lines(MachineState()) == Lines(MakersMaterial()));
      CHECK(MachineState() == after);
    } else {
      // The user's file keeps the folder; it alone is left in it, and is named.
      CHECK(run.Report.find(mine) != std::wstring::npos);
      CHECK(TreeBelow(dir) == std::vector<std::wstring>{L"мои заметки.txt"});
      RemovePath(dir);
      CHECK(MachineState() == after);
    }
  }
}
