/*
 * Runs the dialog that picks the parent folder for the installation. A change of drive goes to the
 * folder list, and a change of folder goes to the Path edit, where the user can also type. OK and
 * Cancel record the outcome in PathDialogCancelled before closing; the main window reads that flag
 * and the edit's text after ShowModal returns, then adds the product's folder through
 * InstallFolderIn.
 */
#include "installer/path.h"

#include "installer/main.h"
#include "installer/appearance.h"
#include "installer/names.h"
#include "installer/resource.h"
#include "ui/app.h"

using namespace kit;

TFormPath* FormPath = nullptr;

std::wstring InstallFolderIn(const std::wstring& parent) {
  if (!parent.empty() && parent.back() == L'\\') return parent + ProductDir;
  return parent + L"\\" + ProductDir;
}

TFormPath::TFormPath() : TDialogForm(L"TFormPath") {
  SetBorderStyle(TBorderStyle::Single);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(TPosition::ScreenCenter);
  SetBounds(0, 0, 352, 322);
  SetColor(clTeal);
  const TFont formFont(L"MS Sans Serif", 13, true);
  SetFont(formFont);
  SetIcon(IDI_PRODUCT);
  SetCaption(L"Выбор каталога");

  Label1.SetBounds(24, 8, 170, 13);
  Label1.SetTransparent(true);
  Label1.SetFont(TFont(L"MS Sans Serif", 11, true, clWhite));
  Label1.SetCaption(L"Введите или выберите путь:");
  FitLabelToText(Label1);
  Path.SetBounds(24, 24, 289, 24);
  Path.SetFont(formFont);
  Path.SetTabStop(true);
  Drives.SetBounds(56, 56, 233, 22);
  Drives.SetFont(formFont);
  Dirs.SetBounds(56, 88, 233, 145);
  Dirs.SetFont(formFont);
  Dirs.SetItemHeight(16);

  const TFont buttonFont(L"MS Sans Serif", 11, true);
  PlaceCommand(Panel1, OK, 48, 248, 105, 33, L"OK", buttonFont);
  PlaceCommand(Panel2, Cancel, 192, 248, 105, 33, L"Отменить", buttonFont);

  SetFirstFocus(&Path);
  OnCreate = [this] { FormCreate(); };
  Drives.OnChange = [this] { DrivesChange(); };
  Dirs.OnChange = [this] { DirsChange(); };
  OK.OnClick = [this] { OKClick(); };
  Cancel.OnClick = [this] { CancelClick(); };
  OnDefaultCommand = [this] { OKClick(); };
  // Closing from the title bar is a cancel: the user did not confirm the entry.
  OnCancelCommand = [this] { CancelClick(); };
}

void TFormPath::FormCreate() { Path.SetText(Dirs.Directory()); }

void TFormPath::DrivesChange() {
  wchar_t drive = Drives.Drive();
  if (Dirs.SetDrive(drive)) return;
  // The drive letter is expected in lower case: 'c' - 'a' + 'A' gives 'C'. The sum is an int, so
  // the cast makes it a character again.
  Application.ShowMessage(std::wstring(L"Диск ") + wchar_t(drive - L'a' + L'A') +
                          L": недоступен. Вставьте диск или выберите другой.");
  // Puts the combo box back on the folder list's drive, so that the two agree after a refusal.
  Drives.SetDrive(Dirs.Drive());
}

void TFormPath::DirsChange() { Path.SetText(Dirs.Directory()); }

void TFormPath::OKClick() {
  PathDialogCancelled = false;
  SetModalResult(mrOk);
  Close();
}

void TFormPath::CancelClick() {
  PathDialogCancelled = true;
  SetModalResult(mrCancel);
  Close();
}
