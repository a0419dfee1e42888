// setup.exe driven as a person would, from a read-only test medium: its buttons clicked,
// its boxes answered, and then the disk, the settings files and the shortcuts read back.
#include <doctest/doctest.h>
#include <shlwapi.h>

#include <algorithm>
#include <map>

#include "base/error.h"
#include "base/handle.h"
#include "base/text.h"
#include "install/medium.h"
#include "installer/names.h"
#include "support/testsupport.h"

using namespace test;

namespace {

const wchar_t* const ToCopyCaption =
    L"Установить с копированием файлов (Потребуется 120 МБайт на жестком диске)";
const wchar_t* const NotCopyCaption = L"Установить без копирования файлов (Только иконки)";
const wchar_t* const CancelCaption = L"Отменить";
const wchar_t* const FlashCaption = L"Установить Flash Player 6 (Необходимо для работы программы)";
const wchar_t* const ChangeCaption = L"Изменить";
const wchar_t* const FinalText = L"Установка завершена!\r\nЗапустить программу сейчас?";

const wchar_t* const PlayerKey = L"Software\\CLASSES\\ShockwaveFlash.ShockwaveFlash.6";
const wchar_t* const SavedPlayerKey = L"Software\\kit-tests\\saved-player-key";

std::wstring ProductOnMedium() { return MediumDir() + L"\\KORVEL7"; }
std::wstring AdOnMedium() { return MediumDir() + L"\\DRELAMREC"; }
std::wstring ProductIni() { return WindowsDir() + L"\\korvel7.ini"; }
std::wstring MakerIni() { return WindowsDir() + L"\\drelam.ini"; }
std::wstring AdOnDisk() { return L"C:\\Drelam\\DRELAMREC"; }
std::wstring State(const std::wstring& name) { return StateDir() + L"\\" + name; }

void RemovePath(const std::wstring& path) {
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!::DeleteFileW(path.c_str())) RemoveTree(path);
}

void SetPlayerPresent(bool present) {
  if (present) {
    HKEY key;
    REQUIRE(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, PlayerKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr) == ERROR_SUCCESS);
    ::RegCloseKey(key);
  } else {
    DeleteRegTree(HKEY_LOCAL_MACHINE, PlayerKey);
  }
}

// Keeps the player's registration as the other tests left it: saved at the start of
// the program, put back at its end.
struct TPlayerKeyKeeper {
  bool Had;
  TPlayerKeyKeeper() : Had(RegKeyExists(HKEY_LOCAL_MACHINE, PlayerKey)) {
    DeleteRegTree(HKEY_LOCAL_MACHINE, SavedPlayerKey);
    if (Had) {
      HKEY saved;
      ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, SavedPlayerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &saved, nullptr);
      ::SHCopyKeyW(HKEY_LOCAL_MACHINE, PlayerKey, saved, 0);
      ::RegCloseKey(saved);
    }
  }
  ~TPlayerKeyKeeper() {
    DeleteRegTree(HKEY_LOCAL_MACHINE, PlayerKey);
    if (Had) {
      HKEY key;
      ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, PlayerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr);
      ::SHCopyKeyW(HKEY_LOCAL_MACHINE, SavedPlayerKey, key, 0);
      ::RegCloseKey(key);
    }
    DeleteRegTree(HKEY_LOCAL_MACHINE, SavedPlayerKey);
  }
};

// Every piece of machine state that an installation touches, back to "never installed".
void ResetMachine(bool playerPresent) {
  RemovePath(L"C:\\Drelam");
  ::DeleteFileW(ProductIni().c_str());
  ::DeleteFileW(MakerIni().c_str());
  for (const std::wstring& programs : {CommonPrograms(), UserPrograms()})
    if (!programs.empty()) RemovePath(programs + L"\\Drelam");
  RemoveTree(L"C:\\kit-tests\\install\\target");
  RemoveTree(StateDir());
  MakeFolders(StateDir());
  SetPlayerPresent(playerPresent);
}

std::string Cp1251(const std::wstring& s) { return kit::WideToCodePage(s, 1251); }

std::wstring ReadLog(const std::wstring& name) {
  return FileExists(State(name)) ? kit::Utf8ToWide(ReadFileBytes(State(name))) : std::wstring();
}

BOOL CALLBACK FindEditProc(HWND w, LPARAM p) {
  if (ClassName(w) != L"Edit") return TRUE;
  *reinterpret_cast<HWND*>(p) = w;
  return FALSE;
}

HWND FindEdit(HWND parent) {
  HWND found = nullptr;
  ::EnumChildWindows(parent, FindEditProc, reinterpret_cast<LPARAM>(&found));
  return found;
}

// One run of setup.exe from the medium.
class TSetup {
public:
  TProcess Proc;
  HWND Main = nullptr;

  void Start() {
    REQUIRE(Proc.Start(MediumDir() + L"\\setup.exe"));
    Main = WaitForWindow(L"TFormMain", L"", Proc.Id(), 20000);
    REQUIRE(Main != nullptr);
  }
  HWND Command(const wchar_t* caption) const { return FindChild(Main, caption); }
  void Press(const wchar_t* caption) {
    HWND b = Command(caption);
    REQUIRE(b != nullptr);
    Click(b);
  }
  void SetPath(const std::wstring& text) {
    HWND edit = FindEdit(Main);
    REQUIRE(edit != nullptr);
    ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  // The next box of the installer (a message, an error or the final question).
  HWND Box(DWORD timeoutMs = 30000) { return WaitForMessageBox(Proc.Id(), timeoutMs); }
  // Answers a box and waits until it is gone.
  void Answer(HWND box, int button) {
    AnswerMessageBox(box, button);
    CHECK(WaitUntil([&] { return !::IsWindow(box) || !::IsWindowVisible(box); }, 10000));
  }
  bool CommandsEnabled() const {
    if (!::IsWindowEnabled(Main)) return false;
    for (const wchar_t* c : {ToCopyCaption, NotCopyCaption, CancelCaption, FlashCaption,
                             ChangeCaption}) {
      HWND b = Command(c);
      if (!b || !::IsWindowEnabled(b)) return false;
    }
    return true;
  }
  // The window is off as a whole, as under a modal dialog, so that no command, the
  // title bar's close button included, takes input.
  bool CommandsDisabled() const { return !::IsWindowEnabled(Main); }
  // After a stop: the box answered, the main window is still there and usable.
  void ExpectStoppedWith(const std::wstring& text) {
    HWND box = Box();
    REQUIRE(box != nullptr);
    CHECK(MessageBoxText(box) == text);
    Answer(box, IDOK);
    CHECK(Proc.Running());
    CHECK(::IsWindowVisible(Main));
    CHECK(WaitUntil([&] { return CommandsEnabled(); }, 5000));
  }
  // The final question: answered, and the installer ends.
  void FinishWith(int button, const std::wstring& text = FinalText) {
    HWND box = Box();
    REQUIRE(box != nullptr);
    CHECK(MessageBoxText(box) == text);
    CHECK(WindowText(box) == L"");
    CHECK(::GetWindow(box, GW_OWNER) == Main);
    Answer(box, button);
    CHECK(Proc.Wait(15000));
  }
};

// The product folder's files in copy order, and the list the installer must write.
std::vector<std::wstring> ExpectedCopies() { return PlainFilesInSearchOrder(ProductOnMedium()); }

std::string ExpectedList(const std::wstring& installDir, const std::vector<std::wstring>& names) {
  std::string list;
  for (const auto& n : names) list += Cp1251(installDir + L"\\" + n) + "\r\n";
  return list;
}

void CheckProductCopied(const std::wstring& installDir) {
  std::vector<std::wstring> names = ExpectedCopies();
  // The fixture's plain files: the programs, three movies and the read-only text.
  REQUIRE(names.size() == 6);
  for (const auto& n : names) {
    CAPTURE(kit::WideToUtf8(n));
    std::wstring to = installDir + L"\\" + n;
    REQUIRE(FileExists(to));
    CHECK(ReadFileBytes(to) == ReadFileBytes(ProductOnMedium() + L"\\" + n));
    // Off the read-only medium the copies are writable, with the archive mark at most.
    DWORD a = ::GetFileAttributesW(to.c_str());
    CHECK((a & ~DWORD(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL)) == 0);
  }
  for (const wchar_t* left : {L"hidden.dat", L"system.dat", L"extras"})
    CHECK(::GetFileAttributesW((installDir + L"\\" + left).c_str()) == INVALID_FILE_ATTRIBUTES);
  CHECK(ReadFileBytes(installDir + L"\\delfiles.lst") == ExpectedList(installDir, names));
}

// The maker's pages on C:, in lower case below their folder, hidden and system files too.
void CheckAdTreeCopied() {
  std::map<std::wstring, std::vector<std::wstring>> folders = {
      {L"", {L"cache", L"index.htm", L"logo.gif", L"pages"}},
      {L"\\cache", {L"old.htm"}},
      {L"\\pages", {L"hidden.css", L"images", L"page1.htm", L"страница.htm"}},
      {L"\\pages\\images", {L"deep", L"sys.dat"}},
      {L"\\pages\\images\\deep", {L"level4"}},
      {L"\\pages\\images\\deep\\level4", {L"note.txt"}},
  };
  for (const auto& [rel, names] : folders) {
    CAPTURE(kit::WideToUtf8(rel));
    CHECK(NamesIn(AdOnDisk() + rel) == names);
  }
  struct {
    const wchar_t *Source, *Target;
    DWORD Attributes;  // beside the archive mark
  } files[] = {
      {L"index.htm", L"index.htm", 0},
      {L"Pages\\Страница.HTM", L"pages\\страница.htm", 0},
      {L"Pages\\Hidden.CSS", L"pages\\hidden.css", FILE_ATTRIBUTE_HIDDEN},
      {L"Pages\\Images\\Sys.DAT", L"pages\\images\\sys.dat", FILE_ATTRIBUTE_SYSTEM},
      {L"Pages\\Images\\Deep\\Level4\\Note.Txt", L"pages\\images\\deep\\level4\\note.txt", 0},
      {L"Cache\\Old.HTM", L"cache\\old.htm", 0},
  };
  for (const auto& f : files) {
    std::wstring to = AdOnDisk() + L"\\" + f.Target;
    CAPTURE(kit::WideToUtf8(to));
    CHECK(ReadFileBytes(to) == ReadFileBytes(AdOnMedium() + L"\\" + f.Source));
    DWORD a = ::GetFileAttributesW(to.c_str());
    CHECK((a & FILE_ATTRIBUTE_ARCHIVE) != 0);
    CHECK((a & ~DWORD(FILE_ATTRIBUTE_ARCHIVE)) == f.Attributes);
  }
}

void CheckLink(const std::wstring& link, const std::wstring& target) {
  CAPTURE(kit::WideToUtf8(link));
  TLinkInfo independent = ReadLinkWithLnkinfo(link);
  REQUIRE(independent.Read);
  CHECK(kit::WideToUtf8(independent.Target) == kit::WideToUtf8(target));
  CHECK(kit::WideToUtf8(independent.WorkDir) == kit::WideToUtf8(kit::ExtractFilePath(target)));
  TLinkInfo shell = ReadShellLink(link);
  REQUIRE(shell.Read);
  CHECK(kit::WideToUtf8(shell.Target) == kit::WideToUtf8(target));
  CHECK(kit::WideToUtf8(shell.WorkDir) == kit::WideToUtf8(kit::ExtractFilePath(target)));
}

// The group in the given Programs folder, with the product's two shortcuts and, when
// the pages were refreshed, the one to the pages.
void CheckGroup(const std::wstring& programs, const std::wstring& productDir, bool adLink) {
  std::wstring maker = programs + L"\\Drelam";
  std::wstring group = maker + L"\\Мудрокрай";
  CHECK(LinksIn(group) == std::vector<std::wstring>{L"Мудрокрай.lnk", L"Удалить Мудрокрай.lnk"});
  CheckLink(group + L"\\Мудрокрай.lnk", productDir + L"\\korvel7.exe");
  CheckLink(group + L"\\Удалить Мудрокрай.lnk", productDir + L"\\uninstal.exe");
  if (adLink) {
    CHECK(LinksIn(maker) == std::vector<std::wstring>{L"New from Drelam.lnk"});
    CheckLink(maker + L"\\New from Drelam.lnk", L"C:\\Drelam\\DRELAMREC\\index.htm");
  } else {
    CHECK(LinksIn(maker).empty());
  }
}

bool NoGroupAnywhere() {
  for (const std::wstring& programs : {CommonPrograms(), UserPrograms()})
    if (FolderExists(programs + L"\\Drelam")) return false;
  return true;
}

void CheckProductStarted(const std::wstring& installDir) {
  REQUIRE(WaitUntil([] { return ReadLog(L"product.log").find(L"cwd ") != std::wstring::npos; },
                    10000));
  std::wstring log = ReadLog(L"product.log");
  std::wstring exe = installDir + L"\\korvel7.exe";
  CHECK(kit::WideToUtf8(log) == kit::WideToUtf8(L"exe " + exe + L"\r\ncmd \"" + exe +
                                                L"\"\r\ncwd " + installDir + L"\r\n"));
}

struct TFixture {
  kit::TComInit Com;
  TPlayerKeyKeeper Keeper;
  TFixture() {
    // The Russian ANSI code page, in which the installed-files list is written.
    REQUIRE(::GetACP() == 1251);
    REQUIRE(!CommonPrograms().empty());
    REQUIRE(!UserPrograms().empty());
    REQUIRE(CommonPrograms() != UserPrograms());
    BuildMedium();
  }
  ~TFixture() {
    ResetMachine(false);
    RemoveTree(L"C:\\kit-tests\\install");
    RemoveTree(StateDir());
  }
};

}  // namespace

TEST_CASE_FIXTURE(TFixture, "copying onto a fresh machine, then once more over the first") {
  ResetMachine(false);
  // The player's installer registers the player.
  WriteFileBytes(State(L"player.key"), "");
  std::vector<std::wstring> medium = MediumSnapshot();
  const std::wstring installDir = L"C:\\kit-tests\\install\\target\\Мои программы\\KORVEL7";

  {
    TSetup setup;
    setup.Start();
    setup.SetPath(installDir);
    setup.Press(ToCopyCaption);
    setup.FinishWith(IDOK);
    CheckProductStarted(installDir);
  }
  CHECK(ReadLog(L"player.log") == L"ran\r\n");
  CHECK(RegKeyExists(HKEY_LOCAL_MACHINE, PlayerKey));
  CheckProductCopied(installDir);
  CheckAdTreeCopied();
  CHECK(IniRead(MakerIni(), L"DRELAMRECL", L"Version") == L"1.4");
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"1");
  CheckGroup(CommonPrograms(), installDir, true);
  CHECK(!FolderExists(UserPrograms() + L"\\Drelam"));
  CHECK(MediumSnapshot() == medium);

  // Again over the first: the files of the same name are replaced, the list is the
  // same, the group keeps the same shortcuts; the pages are current and stay.
  WriteFileBytes(installDir + L"\\Movie1.SWF", "changed by the user");
  WriteFileBytes(AdOnDisk() + L"\\index.htm", "kept");
  ::DeleteFileW(State(L"product.log").c_str());
  {
    TSetup setup;
    setup.Start();
    setup.SetPath(installDir + L"\\");  // a trailing backslash names the same folder
    setup.Press(ToCopyCaption);
    setup.FinishWith(IDCANCEL);
  }
  CHECK(ReadLog(L"player.log") == L"ran\r\n");  // present now: not run again
  CHECK(ReadLog(L"product.log").empty());       // Cancel starts nothing
  CheckProductCopied(installDir);
  CHECK(ReadFileBytes(AdOnDisk() + L"\\index.htm") == "kept");
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"1");
  CheckGroup(CommonPrograms(), installDir, true);
  CHECK(MediumSnapshot() == medium);
}

TEST_CASE_FIXTURE(TFixture, "icons only: nothing of the product copied, shortcuts on the medium") {
  ResetMachine(true);
  ::WritePrivateProfileStringW(L"DRELAMRECL", L"Version", L"1.4", MakerIni().c_str());
  std::vector<std::wstring> medium = MediumSnapshot();
  {
    TSetup setup;
    setup.Start();
    setup.Press(NotCopyCaption);
    setup.FinishWith(IDCANCEL);
  }
  CHECK(ReadLog(L"player.log").empty());  // the player is there
  CHECK(ReadLog(L"product.log").empty());
  CHECK(!FolderExists(L"C:\\Drelam"));    // neither the product nor the current pages
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"2");
  CHECK(IniRead(MakerIni(), L"DRELAMRECL", L"Version") == L"1.4");
  CheckGroup(CommonPrograms(), ProductOnMedium(), false);
  CHECK(MediumSnapshot() == medium);

  // OK starts the product from the medium, in its folder there.
  {
    TSetup setup;
    setup.Start();
    setup.Press(NotCopyCaption);
    setup.FinishWith(IDOK);
  }
  CheckProductStarted(ProductOnMedium());
}

TEST_CASE_FIXTURE(TFixture, "the pages are refreshed when the recorded version is older") {
  struct {
    const char* Name;
    const wchar_t* Version;  // nullptr: no drelam.ini at all
    bool Copied;
    const wchar_t* After;
  } cases[] = {
      {"no drelam.ini", nullptr, true, L"1.4"},
      {"version 1", L"1", true, L"1.4"},
      {"version 1.4", L"1.4", false, L"1.4"},
      {"a greater version", L"2.5", false, L"2.5"},
      {"a text that is not a number", L"новая", true, L"1.4"},
      {"a decimal comma", L"1,5", true, L"1.4"},
  };
  for (const auto& c : cases) {
    std::string name = c.Name;
    CAPTURE(name);
    ResetMachine(true);
    if (c.Version) ::WritePrivateProfileStringW(L"DRELAMRECL", L"Version", c.Version,
                                                MakerIni().c_str());
    {
      TSetup setup;
      setup.Start();
      setup.Press(NotCopyCaption);
      setup.FinishWith(IDCANCEL);
    }
    CHECK(FolderExists(AdOnDisk()) == c.Copied);
    if (c.Copied) CheckAdTreeCopied();
    CHECK(IniRead(MakerIni(), L"DRELAMRECL", L"Version") == c.After);
    CheckGroup(CommonPrograms(), ProductOnMedium(), c.Copied);
  }
}

TEST_CASE_FIXTURE(TFixture, "a Path that is no full path is refused after the player's installer") {
  ResetMachine(false);  // the player is missing and its installer does not register it
  TSetup setup;
  setup.Start();
  const wchar_t* paths[] = {L"", L"Drelam\\KORVEL7", L"C:", L"C:KORVEL7", L"\\Drelam\\KORVEL7",
                            L"\\\\server", L"C:\\Dre*\\KORVEL7", L"C:\\a:b"};
  int runs = 0;
  for (const wchar_t* path : paths) {
    CAPTURE(kit::WideToUtf8(path));
    setup.SetPath(path);
    setup.Press(ToCopyCaption);
    HWND box = setup.Box();
    REQUIRE(box != nullptr);
    // The player's installer ran before the path was even looked at.
    ++runs;
    std::wstring expected;
    for (int i = 0; i < runs; ++i) expected += L"ran\r\n";
    CHECK(ReadLog(L"player.log") == expected);
    CHECK(MessageBoxText(box) == L"Введите путь");
    setup.Answer(box, IDOK);
    CHECK(setup.Proc.Running());
    CHECK(WaitUntil([&] { return setup.CommandsEnabled(); }, 5000));
  }
  CHECK(!FolderExists(L"C:\\Drelam"));
  CHECK(!FolderExists(L"C:\\KORVEL7"));
  CHECK(!FileExists(ProductIni()));
  CHECK(NoGroupAnywhere());
  setup.Press(CancelCaption);
  CHECK(setup.Proc.Wait(10000));
}

TEST_CASE_FIXTURE(TFixture, "an install folder that cannot be made stops before anything is copied") {
  ResetMachine(true);
  MakeFolders(L"C:\\kit-tests\\install\\target");
  WriteFileBytes(L"C:\\kit-tests\\install\\target\\blocker.txt", "a file, not a folder");
  TSetup setup;
  setup.Start();
  setup.SetPath(L"C:\\kit-tests\\install\\target\\blocker.txt\\KORVEL7");
  setup.Press(ToCopyCaption);
  setup.ExpectStoppedWith(L"Невозможно создать каталог");
  CHECK(!FileExists(ProductIni()));
  CHECK(!FileExists(MakerIni()));
  CHECK(NoGroupAnywhere());
  setup.Press(CancelCaption);
  CHECK(setup.Proc.Wait(10000));
}

TEST_CASE_FIXTURE(TFixture, "a file that fails to copy stops the installation and is named") {
  ResetMachine(true);
  const std::wstring installDir = L"C:\\kit-tests\\install\\target\\KORVEL7";
  MakeFolders(installDir);
  std::vector<std::wstring> names = ExpectedCopies();
  REQUIRE(names.size() > 3);
  // The third file in copy order is held open without sharing, as a running program
  // holds its file, so that it cannot be replaced.
  const std::wstring locked = installDir + L"\\" + names[2];
  WriteFileBytes(locked, "in use");
  kit::THandle hold(::CreateFileW(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  REQUIRE(hold);

  TSetup setup;
  setup.Start();
  setup.SetPath(installDir);
  setup.Press(ToCopyCaption);
  HWND box = setup.Box();
  REQUIRE(box != nullptr);
  std::wstring text = MessageBoxText(box);
  CAPTURE(kit::WideToUtf8(text));
  CHECK(text.find(ProductOnMedium() + L"\\" + names[2]) != std::wstring::npos);
  CHECK(text.find(kit::SysErrorMessage(ERROR_SHARING_VIOLATION)) != std::wstring::npos);
  CHECK(text.find(L"Установка завершена") == std::wstring::npos);
  setup.Answer(box, IDOK);
  CHECK(setup.Proc.Running());
  CHECK(WaitUntil([&] { return setup.CommandsEnabled(); }, 5000));

  // What arrived stays and is listed for the uninstaller; nothing after the stop ran.
  CHECK(ReadFileBytes(installDir + L"\\delfiles.lst") ==
        ExpectedList(installDir, {names[0], names[1]}));
  CHECK(FileExists(installDir + L"\\" + names[1]));
  CHECK(!FileExists(installDir + L"\\" + names[3]));
  CHECK(!FileExists(ProductIni()));
  CHECK(!FileExists(MakerIni()));
  CHECK(!FolderExists(AdOnDisk()));
  CHECK(NoGroupAnywhere());

  // Once the file is free, the same window installs to the end.
  hold.Reset();
  setup.Press(ToCopyCaption);
  setup.FinishWith(IDCANCEL);
  CheckProductCopied(installDir);
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"1");
  CheckGroup(CommonPrograms(), installDir, true);
}

TEST_CASE_FIXTURE(TFixture, "a page that fails to copy leaves the version for the next time") {
  ResetMachine(true);
  // A folder where a page should go: that one page cannot be written.
  MakeFolders(AdOnDisk() + L"\\pages\\page1.htm");
  {
    TSetup setup;
    setup.Start();
    setup.Press(NotCopyCaption);
    // The product's installation went on to its end, without claiming a whole one.
    setup.FinishWith(IDCANCEL, std::wstring(AdPagesIncompleteText) +
                                   L"\r\nЗапустить программу сейчас?");
  }
  CHECK(IniRead(MakerIni(), L"DRELAMRECL", L"Version") == L"<missing>");
  CHECK(ReadFileBytes(AdOnDisk() + L"\\index.htm") == ReadFileBytes(AdOnMedium() + L"\\index.htm"));
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"2");
  CheckGroup(CommonPrograms(), ProductOnMedium(), true);  // its page is there

  RemoveTree(AdOnDisk() + L"\\pages\\page1.htm");
  {
    TSetup setup;
    setup.Start();
    setup.Press(NotCopyCaption);
    setup.FinishWith(IDCANCEL);
  }
  CheckAdTreeCopied();
  CHECK(IniRead(MakerIni(), L"DRELAMRECL", L"Version") == L"1.4");
}

TEST_CASE_FIXTURE(TFixture, "a pages folder that cannot be made stops the installation") {
  ResetMachine(true);
  WriteFileBytes(L"C:\\Drelam", "a file where the maker's folder belongs");
  ::WritePrivateProfileStringW(L"DRELAMRECL", L"Version", L"1", MakerIni().c_str());
  TSetup setup;
  setup.Start();
  setup.Press(NotCopyCaption);
  setup.ExpectStoppedWith(L"Невозможно создать каталог");
  CHECK(IniRead(MakerIni(), L"DRELAMRECL", L"Version") == L"1");
  CHECK(!FileExists(ProductIni()));
  CHECK(NoGroupAnywhere());
  setup.Press(CancelCaption);
  CHECK(setup.Proc.Wait(10000));
}

TEST_CASE_FIXTURE(TFixture, "the group goes to the user's own menu when the common one is unusable") {
  // A file of the group's name in the all-users menu stands for a folder that this user
  // may not create there (Wine knows no such rights).
  ResetMachine(true);
  WriteFileBytes(CommonPrograms() + L"\\Drelam", "");
  {
    TSetup setup;
    setup.Start();
    setup.Press(NotCopyCaption);
    setup.FinishWith(IDCANCEL);
  }
  CheckGroup(UserPrograms(), ProductOnMedium(), true);
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"2");

  // Neither menu usable: no group and no shortcut anywhere, never at a drive's root.
  ResetMachine(true);
  WriteFileBytes(CommonPrograms() + L"\\Drelam", "");
  WriteFileBytes(UserPrograms() + L"\\Drelam", "");
  {
    TSetup setup;
    setup.Start();
    setup.Press(NotCopyCaption);
    setup.FinishWith(IDCANCEL);
  }
  CHECK(LinksIn(L"C:").empty());
  CHECK(LinksIn(MediumDir()).empty());
  CHECK(LinksIn(L"C:\\Drelam").empty());
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"2");
  RemovePath(CommonPrograms() + L"\\Drelam");
  RemovePath(UserPrograms() + L"\\Drelam");
}

TEST_CASE_FIXTURE(TFixture, "a shortcut that cannot be saved is named and stops the installation") {
  ResetMachine(true);
  const std::wstring link = CommonPrograms() + L"\\Drelam\\Мудрокрай\\Мудрокрай.lnk";
  MakeFolders(link);  // a folder in the shortcut's place
  TSetup setup;
  setup.Start();
  setup.Press(NotCopyCaption);
  HWND box = setup.Box();
  REQUIRE(box != nullptr);
  std::wstring text = MessageBoxText(box);
  CAPTURE(kit::WideToUtf8(text));
  CHECK(text.find(link) != std::wstring::npos);
  CHECK(text.find(L"Установка завершена") == std::wstring::npos);
  setup.Answer(box, IDOK);
  CHECK(setup.Proc.Running());
  CHECK(WaitUntil([&] { return setup.CommandsEnabled(); }, 5000));
  CHECK(!FileExists(ProductIni()));

  RemoveTree(link);
  setup.Press(NotCopyCaption);
  setup.FinishWith(IDCANCEL);
  CheckGroup(CommonPrograms(), ProductOnMedium(), false);  // the pages were current by now
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"2");
}

TEST_CASE_FIXTURE(TFixture, "the main window's commands are off while an installation runs") {
  ResetMachine(false);
  WriteFileBytes(State(L"player.key"), "");
  WriteFileBytes(State(L"player.hold"), "");  // the player's installer waits for us
  TSetup setup;
  setup.Start();
  CHECK(setup.CommandsEnabled());
  setup.Press(NotCopyCaption);
  REQUIRE(WaitUntil([] { return ReadLog(L"player.log") == L"ran\r\n"; }, 10000));
  CHECK(setup.CommandsDisabled());
  // A second click and a close request while the first installation runs: both are
  // handled once the installer looks at its messages again, and must do nothing.
  setup.Press(ToCopyCaption);
  ::PostMessageW(setup.Main, WM_CLOSE, 0, 0);
  ::DeleteFileW(State(L"player.hold").c_str());
  setup.FinishWith(IDCANCEL);
  CHECK(FindMessageBox(setup.Proc.Id()) == nullptr);
  CHECK(ReadLog(L"player.log") == L"ran\r\n");
  CHECK(!FolderExists(L"C:\\Drelam\\KORVEL7"));  // no copying installation started
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"2");
}
