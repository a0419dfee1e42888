// The installer's main window.
#pragma once
#include <windows.h>
#include <string>

#include "installer/install.h"
#include "installer/names.h"
#include "ui/controls.h"
#include "ui/form.h"

using install::TInstallVariant;

class TFormMain : public kit::TForm {
public:
  TFormMain();

  kit::TPanel Panel6{this};
  kit::TSpeedButton Flash{&Panel6};
  kit::TPanel Panel1{this};
  kit::TSpeedButton ToCopy{&Panel1};
  kit::TLabel Label1{this};
  kit::TEdit Path{this};
  kit::TPanel Panel4{this};
  kit::TSpeedButton SpeedButton4{&Panel4};
  kit::TPanel Panel2{this};
  kit::TSpeedButton NotCopy{&Panel2};
  kit::TPanel Panel3{this};
  kit::TSpeedButton Cancel{&Panel3};

  std::wstring FSourceDir;
  std::wstring FWindowsDir;
  std::wstring FInstallDir;

  void FormCreate();
  void FormPaint();
  void ToCopyClick();
  void NotCopyClick();
  void CancelClick();
  void FlashClick();
  void SpeedButton4Click();
  // The system menu's command that opens the server dialog, and its handler.
  static constexpr UINT SelectServerCommand = 0x0100;
  void AddServerCommand();
  bool FormSysCommand(UINT id);

  int GetColorDepth();
  void FillGradient(int direction, int r1, int g1, int b1, int r2, int g2, int b2, int x1, int y1,
                    int x2, int y2);
  void DrawCaptionGlyph(kit::TSpeedButton& button);

  // Runs an installation (installer/install.h) with Path's text, FormCopy showing its
  // progress and message boxes its messages; the window closes once it has finished.
  void InstallProduct(TInstallVariant variant);
  // The main window's commands (the whole window), off while an installation runs.
  void EnableCommands(bool enabled);

  // An installation is running: closing the window waits for its end.
  bool FInstalling = false;
  // A command's work is under way (an installation, the player's installer, a dialog).
  // Its message loop still hands a posted click or BM_CLICK to the buttons of this
  // window, disabled or not; no command starts other work inside it.
  bool FBusy = false;

protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

// Marks a command's work as under way for its scope. Entered() is false when other work
// already was: the command then does nothing.
class TCommandWork {
public:
  explicit TCommandWork(TFormMain& form) : FForm(form), FEntered(!form.FBusy) {
    FForm.FBusy = true;
  }
  ~TCommandWork() {
    if (FEntered) FForm.FBusy = false;
  }
  TCommandWork(const TCommandWork&) = delete;
  TCommandWork& operator=(const TCommandWork&) = delete;
  bool Entered() const { return FEntered; }

private:
  TFormMain& FForm;
  bool FEntered;
};

extern TFormMain* FormMain;

// Set by the install-folder dialog: it was left without a choice.
extern bool PathDialogCancelled;

// The folder of the running installer without its trailing backslash (a bare drive
// for an installer at a drive's root), made the current folder.
std::wstring GetSourceDir();
std::wstring GetWindowsDir();
