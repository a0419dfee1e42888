// The installation run without windows, in both variants, from a read-only test medium
// onto the real folders of the machine: the disk, the settings files, the group and its
// shortcuts read back, the messages and the final question recorded.
#include <doctest/doctest.h>

#include "base/error.h"
#include "base/handle.h"
#include "base/text.h"
#include "common/flashplayer.h"
#include "install/checks.h"
#include "installer/install.h"
#include "installer/names.h"
#include "support/testsupport.h"

using namespace test;
using install::TInstallResult;
using install::TInstallVariant;

namespace {

const wchar_t* const FinalText = L"Установка завершена!\r\nЗапустить программу сейчас?";

struct TRecordingPrompt : install::TInstallPrompt {
  bool Answer = false;
  std::vector<std::wstring> Messages, Questions;
  void ShowMessage(const std::wstring& text) override { Messages.push_back(text); }
  bool Ask(const std::wstring& text) override {
    Questions.push_back(text);
    return Answer;
  }
};

struct TRecordingProgress : install::TCopyProgress {
  std::vector<std::wstring> Captions;
  int Begins = 0, Ends = 0, Steps = 0, Pumps = 0;
  void SetCaption(const std::wstring& caption) override { Captions.push_back(caption); }
  void Begin(int) override { ++Begins; }
  void Step() override { ++Steps; }
  void End() override { ++Ends; }
  void Pump() override { ++Pumps; }
};

// One run from the test medium, as the main window starts it.
struct TRun {
  TRecordingPrompt Prompt;
  TRecordingProgress Progress;
  install::TInstallSetup Setup;
  install::TInstallOutcome Outcome;

  explicit TRun(TInstallVariant variant, const std::wstring& path = L"", bool answer = false) {
    Setup.Variant = variant;
    Setup.SourceDir = MediumDir();
    Setup.WindowsDir = WindowsDir();
    Setup.InstallPath = path;
    Setup.CheckPlayer = [](const std::wstring& dir) { kit::CheckFlashPlayer(dir); };
    Prompt.Answer = answer;
  }
  TInstallResult Execute() {
    Outcome = install::TInstallRun(Setup, Progress, Prompt).Execute();
    return Outcome.Result;
  }
  // Finished with the usual final question, and the progress window closed again.
  void ExpectFinished(const std::wstring& question = FinalText) {
    CHECK(Execute() == TInstallResult::Finished);
    CHECK(Prompt.Messages.empty());
    CHECK(Prompt.Questions == std::vector<std::wstring>{question});
    CHECK(Progress.Begins == Progress.Ends);
  }
  // Stopped by the run's own check with this one message, without the final question.
  void ExpectStoppedWith(const std::wstring& message) {
    CHECK(Execute() == TInstallResult::Stopped);
    CHECK(Prompt.Messages == std::vector<std::wstring>{message});
    CHECK(Prompt.Questions.empty());
    CHECK_FALSE(Outcome.Started);
    CHECK(Progress.Begins == Progress.Ends);
  }
};

using TFixture = TInstallFixture;

const std::wstring TargetRoot = L"C:\\kit-tests\\install\\target";

}  // namespace

TEST_CASE_FIXTURE(TFixture, "copying onto a fresh machine, then once more over the first") {
  ResetMachine(false);
  WriteFileBytes(State(L"player.key"), "");  // the player's installer registers the player
  std::vector<std::wstring> medium = MediumSnapshot();
  const std::wstring installDir = TargetRoot + L"\\Мои программы\\KORVEL7";

  TRun first(TInstallVariant::Copy, installDir, true);
  first.ExpectFinished();
  CHECK(first.Outcome.Started);
  CHECK(first.Outcome.InstallDir == installDir);
  CheckProductStarted(installDir);
  CHECK(first.Progress.Captions == std::vector<std::wstring>{L"Идет копирование файлов программы",
                                                             L"Идет копирование файлов рекламы"});
  CHECK(first.Progress.Pumps > 0);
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
  TRun second(TInstallVariant::Copy, installDir + L"\\");  // the same folder
  second.ExpectFinished();
  CHECK(second.Outcome.InstallDir == installDir);
  CHECK_FALSE(second.Outcome.Started);
  CHECK(second.Progress.Captions == std::vector<std::wstring>{L"Идет копирование файлов программы"});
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
  TRun run(TInstallVariant::IconsOnly, L"C:\\ignored", false);
  run.ExpectFinished();
  CHECK(run.Outcome.InstallDir == ProductOnMedium());
  CHECK(run.Progress.Begins == 0);  // nothing to copy: no progress window
  CHECK(ReadLog(L"player.log").empty());  // the player is there
  CHECK(ReadLog(L"product.log").empty());
  CHECK(!FolderExists(L"C:\\Drelam"));    // neither the product nor the current pages
  CHECK(!FolderExists(L"C:\\ignored"));
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"2");
  CHECK(IniRead(MakerIni(), L"DRELAMRECL", L"Version") == L"1.4");
  CheckGroup(CommonPrograms(), ProductOnMedium(), false);
  CHECK(MediumSnapshot() == medium);

  // OK starts the product from the medium, in its folder there.
  TRun again(TInstallVariant::IconsOnly, L"", true);
  again.ExpectFinished();
  CHECK(again.Outcome.Started);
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
    if (c.Version)
      ::WritePrivateProfileStringW(L"DRELAMRECL", L"Version", c.Version, MakerIni().c_str());
    TRun run(TInstallVariant::IconsOnly);
    run.ExpectFinished();
    CHECK(FolderExists(AdOnDisk()) == c.Copied);
    CHECK(run.Progress.Begins == (c.Copied ? 1 : 0));
    if (c.Copied) CheckAdTreeCopied();
    CHECK(IniRead(MakerIni(), L"DRELAMRECL", L"Version") == c.After);
    CheckGroup(CommonPrograms(), ProductOnMedium(), c.Copied);
  }
}

TEST_CASE_FIXTURE(TFixture, "a Path that is no full path is refused after the player's installer") {
  ResetMachine(false);  // the player is missing and its installer does not register it
  const wchar_t* paths[] = {L"", L"Drelam\\KORVEL7", L"C:", L"C:KORVEL7", L"\\Drelam\\KORVEL7",
                            L"\\\\server", L"C:\\Dre*\\KORVEL7", L"C:\\a:b"};
  std::wstring expectedLog;
  for (const wchar_t* path : paths) {
    CAPTURE(kit::WideToUtf8(path));
    TRun run(TInstallVariant::Copy, path);
    run.ExpectStoppedWith(L"Введите путь");
    // The player's installer ran before the path was even looked at.
    expectedLog += L"ran\r\n";
    CHECK(ReadLog(L"player.log") == expectedLog);
    CHECK(run.Progress.Begins == 0);
  }
  CHECK(!FolderExists(L"C:\\Drelam"));
  CHECK(!FolderExists(L"C:\\KORVEL7"));
  CHECK(!FileExists(ProductIni()));
  CHECK(!FileExists(MakerIni()));
  CHECK(NoGroupAnywhere());
}

TEST_CASE_FIXTURE(TFixture, "a medium without the program stops before anything is run or made") {
  // A folder of media: one without the product folder (an installer started from the
  // wrong place), one with an empty product folder, one whose product folder holds
  // other files, one where the program's name is a folder.
  const std::wstring media = L"C:\\kit-tests\\install\\media";
  MakeFolders(media + L"\\none");
  MakeFolders(media + L"\\empty\\KORVEL7");
  MakeFolders(media + L"\\others\\KORVEL7");
  WriteFileBytes(media + L"\\others\\KORVEL7\\movie1.swf", "a movie");
  MakeFolders(media + L"\\folder\\KORVEL7\\korvel7.exe");
  for (const wchar_t* medium : {L"none", L"empty", L"others", L"folder"}) {
    for (TInstallVariant variant : {TInstallVariant::Copy, TInstallVariant::IconsOnly}) {
      CAPTURE(kit::WideToUtf8(medium));
      CAPTURE(int(variant));
      ResetMachine(false);  // the player is missing: its installer must not even run
      TRun run(variant, TargetRoot + L"\\KORVEL7", true);
      run.Setup.SourceDir = media + L"\\" + medium;
      run.ExpectStoppedWith(std::wstring(ProductMissingText) + media + L"\\" + medium +
                            L"\\KORVEL7");
      CHECK(run.Progress.Begins == 0);
      CHECK(ReadLog(L"player.log").empty());
      CHECK(!FolderExists(TargetRoot));
      CHECK(!FolderExists(L"C:\\Drelam"));
      CHECK(!FileExists(ProductIni()));
      CHECK(!FileExists(MakerIni()));
      CHECK(NoGroupAnywhere());
      CHECK(!RegKeyExists(HKEY_LOCAL_MACHINE,
                          L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Drelam.Korvel7"));
    }
  }
}

TEST_CASE_FIXTURE(TFixture, "a medium without the maker's pages installs and says so") {
  RemoveTree(AdOnMedium());
  for (TInstallVariant variant : {TInstallVariant::Copy, TInstallVariant::IconsOnly}) {
    CAPTURE(int(variant));
    ResetMachine(true);
    const std::wstring installDir =
        variant == TInstallVariant::Copy ? TargetRoot + L"\\KORVEL7" : ProductOnMedium();
    TRun run(variant, installDir);
    run.ExpectFinished(std::wstring(AdPagesMissingText) + L"\r\nЗапустить программу сейчас?");
    if (variant == TInstallVariant::Copy) CheckProductCopied(installDir);
    // Nothing made for the pages, and no record: a later installation tries again.
    CHECK(!FolderExists(L"C:\\Drelam"));
    CHECK(IniRead(MakerIni(), L"DRELAMRECL", L"Version") == L"<missing>");
    CheckGroup(CommonPrograms(), installDir, false);
    CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") ==
          (variant == TInstallVariant::Copy ? L"1" : L"2"));
  }
}

TEST_CASE_FIXTURE(TFixture, "an install folder that cannot be made stops before anything is copied") {
  ResetMachine(true);
  MakeFolders(TargetRoot);
  WriteFileBytes(TargetRoot + L"\\blocker.txt", "a file, not a folder");
  TRun run(TInstallVariant::Copy, TargetRoot + L"\\blocker.txt\\KORVEL7");
  run.ExpectStoppedWith(L"Невозможно создать каталог");
  CHECK(run.Progress.Begins == 0);
  CHECK(!FileExists(ProductIni()));
  CHECK(!FileExists(MakerIni()));
  CHECK(NoGroupAnywhere());
}

TEST_CASE_FIXTURE(TFixture, "a file that fails to copy stops the run and is named") {
  ResetMachine(true);
  const std::wstring installDir = TargetRoot + L"\\KORVEL7";
  TLockedCopy lock(installDir);
  const std::vector<std::wstring>& names = lock.Names;

  TRun run(TInstallVariant::Copy, installDir, true);
  bool raised = false;
  try {
    run.Execute();
  } catch (const install::ECopyError& e) {
    raised = true;
    CHECK(e.Source() == ProductOnMedium() + L"\\" + names[2]);
    CHECK(e.Code() == ERROR_SHARING_VIOLATION);
    CHECK(e.Message().find(ProductOnMedium() + L"\\" + names[2]) != std::wstring::npos);
    CHECK(e.Message().find(kit::SysErrorMessage(ERROR_SHARING_VIOLATION)) != std::wstring::npos);
  }
  CHECK(raised);
  CHECK(run.Prompt.Questions.empty());
  CHECK(run.Progress.Begins == 1);
  CHECK(run.Progress.Ends == 1);  // the progress window is closed on the way out

  // What arrived stays and is listed for the uninstaller; nothing after the stop ran.
  CHECK(ReadFileBytes(installDir + L"\\delfiles.lst") ==
        ExpectedList(installDir, {names[0], names[1]}));
  CHECK(FileExists(installDir + L"\\" + names[1]));
  CHECK(!FileExists(installDir + L"\\" + names[3]));
  CHECK(!FileExists(ProductIni()));
  CHECK(!FileExists(MakerIni()));
  CHECK(!FolderExists(AdOnDisk()));
  CHECK(NoGroupAnywhere());
  CHECK(ReadLog(L"product.log").empty());

  // Once the file is free, a new run installs to the end.
  lock.Hold.Reset();
  TRun again(TInstallVariant::Copy, installDir);
  again.ExpectFinished();
  CheckProductCopied(installDir);
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"1");
  CheckGroup(CommonPrograms(), installDir, true);
}

TEST_CASE_FIXTURE(TFixture, "a page that fails to copy leaves the version for the next time") {
  ResetMachine(true);
  // A folder where a page should go: that one page cannot be written.
  MakeFolders(AdOnDisk() + L"\\pages\\page1.htm");
  TRun run(TInstallVariant::IconsOnly);
  // The product's installation went on to its end, without claiming a whole one.
  run.ExpectFinished(std::wstring(AdPagesIncompleteText) + L"\r\nЗапустить программу сейчас?");
  CHECK(IniRead(MakerIni(), L"DRELAMRECL", L"Version") == L"<missing>");
  CHECK(ReadFileBytes(AdOnDisk() + L"\\index.htm") == ReadFileBytes(AdOnMedium() + L"\\index.htm"));
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"2");
  CheckGroup(CommonPrograms(), ProductOnMedium(), true);  // its page is there

  RemoveTree(AdOnDisk() + L"\\pages\\page1.htm");
  TRun again(TInstallVariant::IconsOnly);
  again.ExpectFinished();
  CheckAdTreeCopied(true);
  CHECK(IniRead(MakerIni(), L"DRELAMRECL", L"Version") == L"1.4");
}

TEST_CASE_FIXTURE(TFixture, "a pages folder that cannot be made stops the run") {
  ResetMachine(true);
  WriteFileBytes(L"C:\\Drelam", "a file where the maker's folder belongs");
  ::WritePrivateProfileStringW(L"DRELAMRECL", L"Version", L"1", MakerIni().c_str());
  const std::wstring installDir = TargetRoot + L"\\KORVEL7";
  TRun run(TInstallVariant::Copy, installDir);
  run.ExpectStoppedWith(L"Невозможно создать каталог");
  // The program's files stay; nothing after the pages was done.
  CheckProductCopied(installDir);
  CHECK(IniRead(MakerIni(), L"DRELAMRECL", L"Version") == L"1");
  CHECK(!FileExists(ProductIni()));
  CHECK(NoGroupAnywhere());
}

TEST_CASE_FIXTURE(TFixture, "the group goes to the user's own menu when the common one is unusable") {
  // A file of the group's name in the all-users menu stands for a folder that this user
  // may not create there (Wine knows no such rights).
  ResetMachine(true);
  WriteFileBytes(CommonPrograms() + L"\\Drelam", "");
  {
    TRun run(TInstallVariant::IconsOnly);
    run.ExpectFinished();
  }
  CheckGroup(UserPrograms(), ProductOnMedium(), true);
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"2");

  // Neither menu usable: no group and no shortcut anywhere, never at a drive's root.
  ResetMachine(true);
  WriteFileBytes(CommonPrograms() + L"\\Drelam", "");
  WriteFileBytes(UserPrograms() + L"\\Drelam", "");
  {
    // The program is in place, and the final question says where, not that all is done.
    TRun run(TInstallVariant::IconsOnly);
    run.ExpectFinished(std::wstring(NoShortcutsText) + ProductOnMedium() +
                       L"\r\nЗапустить программу сейчас?");
  }
  CHECK(LinksIn(L"C:").empty());
  CHECK(LinksIn(MediumDir()).empty());
  CHECK(LinksIn(L"C:\\Drelam").empty());
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"2");
  RemovePath(CommonPrograms() + L"\\Drelam");
  RemovePath(UserPrograms() + L"\\Drelam");
}

TEST_CASE_FIXTURE(TFixture, "a shortcut that cannot be saved is named and stops the run") {
  ResetMachine(true);
  const std::wstring link = CommonPrograms() + L"\\Drelam\\Мудрокрай\\Мудрокрай.lnk";
  MakeFolders(link);  // a folder in the shortcut's place
  TRun run(TInstallVariant::IconsOnly);
  bool raised = false;
  try {
    run.Execute();
  } catch (const kit::EError& e) {
    raised = true;
    CHECK(e.Message().find(link) != std::wstring::npos);
  }
  CHECK(raised);
  CHECK(run.Prompt.Questions.empty());
  CHECK(!FileExists(ProductIni()));

  RemoveTree(link);
  TRun again(TInstallVariant::IconsOnly);
  again.ExpectFinished();
  CheckGroup(CommonPrograms(), ProductOnMedium(), false);  // the pages were current by now
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"2");
}

TEST_CASE("the final question: the notes of the run in place of the plain end") {
  TRecordingPrompt prompt;
  TRecordingProgress progress;
  install::TInstallRun run(install::TInstallSetup(), progress, prompt);
  CHECK(run.FinalText() == FinalText);
  run.Note(L"первое");
  run.Note(L"второе");
  run.Note(L"первое");  // said once
  CHECK(run.FinalText() == L"первое\r\nвторое\r\nЗапустить программу сейчас?");
  CHECK(install::WithoutTrailingBackslashes(L"C:\\Games\\\\") == L"C:\\Games");
  CHECK(install::WithoutTrailingBackslashes(L"D:\\") == L"D:");
}
