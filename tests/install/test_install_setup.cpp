// setup.exe driven as a person would, from a read-only test medium: its buttons clicked,
// its boxes answered, and then the disk, the settings files and the shortcuts read back.
// The run's cases without windows are tested in test_install_run.cpp; what is left here
// needs the real windows: the buttons' wiring, the boxes and their owner, the window
// staying usable after a stop, and the commands off while a run lasts.
#include <doctest/doctest.h>

#include "base/error.h"
#include "base/handle.h"
#include "base/text.h"
#include "install/checks.h"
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

using TFixture = TInstallFixture;

}  // namespace

TEST_CASE_FIXTURE(TFixture, "ToCopy installs into Path's folder and OK starts the product") {
  ResetMachine(false);
  // The player's installer registers the player.
  WriteFileBytes(State(L"player.key"), "");
  std::vector<std::wstring> medium = MediumSnapshot();
  const std::wstring installDir = L"C:\\kit-tests\\install\\target\\Мои программы\\KORVEL7";

  TSetup setup;
  setup.Start();
  setup.SetPath(installDir + L"\\");  // a trailing backslash names the same folder
  setup.Press(ToCopyCaption);
  setup.FinishWith(IDOK);
  CheckProductStarted(installDir);
  CHECK(ReadLog(L"player.log") == L"ran\r\n");
  CheckProductCopied(installDir);
  CheckAdTreeCopied();
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"1");
  CheckGroup(CommonPrograms(), installDir, true);
  CHECK(MediumSnapshot() == medium);
}

TEST_CASE_FIXTURE(TFixture, "NotCopy makes the shortcuts to the medium; Cancel starts nothing") {
  ResetMachine(true);
  ::WritePrivateProfileStringW(L"DRELAMRECL", L"Version", L"1.4", MakerIni().c_str());
  TSetup setup;
  setup.Start();
  setup.Press(NotCopyCaption);
  setup.FinishWith(IDCANCEL);
  CHECK(ReadLog(L"player.log").empty());  // the player is there
  CHECK(ReadLog(L"product.log").empty());
  CHECK(!FolderExists(L"C:\\Drelam"));
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"2");
  CheckGroup(CommonPrograms(), ProductOnMedium(), false);
}

TEST_CASE_FIXTURE(TFixture, "a refused Path is said in a box and the window stays usable") {
  ResetMachine(false);  // the player is missing and its installer does not register it
  TSetup setup;
  setup.Start();
  for (const wchar_t* path : {L"", L"Drelam\\KORVEL7"}) {
    CAPTURE(kit::WideToUtf8(path));
    ::DeleteFileW(State(L"player.log").c_str());
    setup.SetPath(path);
    setup.Press(ToCopyCaption);
    setup.ExpectStoppedWith(L"Введите путь");
    // The player's installer ran before the path was even looked at.
    CHECK(ReadLog(L"player.log") == L"ran\r\n");
  }
  CHECK(!FileExists(ProductIni()));
  CHECK(NoGroupAnywhere());
  setup.Press(CancelCaption);
  CHECK(setup.Proc.Wait(10000));
}

TEST_CASE_FIXTURE(TFixture, "an error of the run is shown in the error box; the window stays usable") {
  ResetMachine(true);
  const std::wstring installDir = L"C:\\kit-tests\\install\\target\\KORVEL7";
  TLockedCopy lock(installDir);
  const std::vector<std::wstring>& names = lock.Names;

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

  // Nothing after the stop ran (what arrived is tested without windows).
  CHECK(!FileExists(ProductIni()));
  CHECK(NoGroupAnywhere());

  // Once the file is free, the same window installs to the end.
  lock.Hold.Reset();
  setup.Press(ToCopyCaption);
  setup.FinishWith(IDCANCEL);
  CheckProductCopied(installDir);
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"1");
  CheckGroup(CommonPrograms(), installDir, true);
}

TEST_CASE_FIXTURE(TFixture, "while an installation runs, no command starts other work") {
  ResetMachine(false);
  WriteFileBytes(State(L"player.key"), "");
  WriteFileBytes(State(L"player.hold"), "");  // the player's installer waits for us
  TSetup setup;
  setup.Start();
  CHECK(setup.CommandsEnabled());
  // Found while the installer answers: a window's text is asked of its thread.
  std::vector<HWND> buttons;
  for (const wchar_t* c : {ToCopyCaption, NotCopyCaption, FlashCaption, ChangeCaption,
                           CancelCaption}) {
    buttons.push_back(setup.Command(c));
    REQUIRE(buttons.back() != nullptr);
  }
  setup.Press(NotCopyCaption);
  REQUIRE(WaitUntil([] { return ReadLog(L"player.log") == L"ran\r\n"; }, 10000));
  CHECK(setup.CommandsDisabled());
  // A click of the user's and a close request reach the window once the installation
  // looks at its messages again (between files, and in the final question's box), and
  // must do nothing there. So must a message posted to a button: the window being off
  // keeps only the user's input away.
  Click(buttons[0]);
  ::PostMessageW(setup.Main, WM_CLOSE, 0, 0);
  for (HWND b : buttons) {
    ::PostMessageW(b, BM_CLICK, 0, 0);
    RECT r;
    ::GetClientRect(b, &r);
    LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
    ::PostMessageW(b, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(b, WM_LBUTTONUP, 0, at);
  }
  // The system menu's server command, as the menu sends it.
  ::PostMessageW(setup.Main, WM_SYSCOMMAND, 0x0100, 0);
  ::DeleteFileW(State(L"player.hold").c_str());

  // One final question, of this installation; no dialog, no second installation, no
  // second run of the player's installer, and the window did not close under it.
  setup.FinishWith(IDCANCEL);
  CHECK(FindMessageBox(setup.Proc.Id()) == nullptr);
  CHECK(ReadLog(L"player.log") == L"ran\r\n");
  CHECK(!FolderExists(L"C:\\Drelam\\KORVEL7"));  // no copying installation started
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"2");
  CheckGroup(CommonPrograms(), ProductOnMedium(), true);
}
