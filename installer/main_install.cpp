// The two installation commands of the main window: the product copied to the disk,
// or only its shortcuts, pointing at the medium.
#include "common/flashplayer.h"
#include "installer/copyfile.h"
#include "installer/install.h"
#include "installer/main.h"
#include "ui/app.h"

using namespace kit;

namespace {

// The main window's commands stay off for the whole run, so that a click while the
// message loop runs between files cannot start a second installation.
class TCommandsOff {
public:
  explicit TCommandsOff(TFormMain& form) : FForm(form) { FForm.EnableCommands(false); }
  ~TCommandsOff() { FForm.EnableCommands(true); }
  TCommandsOff(const TCommandsOff&) = delete;
  TCommandsOff& operator=(const TCommandsOff&) = delete;

private:
  TFormMain& FForm;
};

// The run's messages in the program's plain boxes, and its final question in a box of
// the main window with an empty caption, no icon, OK and Cancel.
class TFormPrompt : public install::TInstallPrompt {
public:
  explicit TFormPrompt(TFormMain& form) : FForm(form) {}
  void ShowMessage(const std::wstring& text) override { Application.ShowMessage(text); }
  bool Ask(const std::wstring& text) override {
    Application.SetWaitCursor(false);
    return ::MessageBoxW(FForm.Handle(), text.c_str(), L"", MB_OKCANCEL) == IDOK;
  }

private:
  TFormMain& FForm;
};

}  // namespace

void TFormMain::ToCopyClick() { InstallProduct(TInstallVariant::Copy); }

void TFormMain::NotCopyClick() { InstallProduct(TInstallVariant::IconsOnly); }

LRESULT TFormMain::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  // A close request while files are on their way would end the program half-way.
  if (msg == WM_CLOSE && FInstalling) return 0;
  return TForm::WndProc(msg, wp, lp);
}

void TFormMain::EnableCommands(bool enabled) {
  FInstalling = !enabled;
  // The whole window, as under a modal dialog: none of its controls takes a click or a
  // key, the title bar's close button included, while each control keeps its look. The
  // message boxes of the run leave a window that was off as it was.
  ::EnableWindow(Handle(), enabled);
}

void TFormMain::InstallProduct(TInstallVariant variant) {
  TCommandWork work(*this);
  if (!work.Entered()) return;
  TCommandsOff commandsOff(*this);
  TWaitCursor wait;
  FSourceDir = GetSourceDir();
  FWindowsDir = GetWindowsDir();
  install::TInstallSetup setup;
  setup.Variant = variant;
  setup.SourceDir = FSourceDir;
  setup.WindowsDir = FWindowsDir;
  setup.Owner = Handle();
  setup.CheckPlayer = [](const std::wstring& dir) { CheckFlashPlayer(dir); };
  if (variant == TInstallVariant::Copy) {
    PathDialogCancelled = false;
    setup.InstallPath = Path.Text();
  }
  TFormCopyProgress progress;
  TFormPrompt prompt(*this);
  install::TInstallOutcome outcome = install::TInstallRun(setup, progress, prompt).Execute();
  FInstallDir = outcome.InstallDir;
  if (outcome.Result == install::TInstallResult::Finished) Close();
}
