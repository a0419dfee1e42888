// The main window's command that chooses the install folder.
#include "installer/main.h"
#include "installer/path.h"

void TFormMain::SpeedButton4Click() {
  TCommandWork work(*this);
  if (!work.Entered()) return;
  // The dialog always opens at the root of drive C:, whatever the edit shows.
  FormPath->HandleNeeded();
  FormPath->Drives.SetDrive(L'c');
  FormPath->Dirs.SetDrive(L'c');
  FormPath->Dirs.SetDirectory(L"c:\\");
  FormPath->ShowModal();
  if (!PathDialogCancelled) Path.SetText(InstallFolderIn(FormPath->Path.Text()));
}
