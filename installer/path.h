// The install-folder dialog: the parent folder of the installation, typed or chosen
// with the drive and folder lists.
#pragma once
#include <windows.h>
#include <string>

#include "ui/controls.h"
#include "ui/dialogform.h"
#include "ui/drivelist.h"
#include "ui/folderlist.h"

class TFormPath : public kit::TDialogForm {
public:
  TFormPath();

  kit::TLabel Label1{this};
  kit::TEdit Path{this};
  kit::TDriveComboBox Drives{this};
  kit::TDirectoryListBox Dirs{this};
  kit::TPanel Panel1{this};
  kit::TSpeedButton OK{&Panel1};
  kit::TPanel Panel2{this};
  kit::TSpeedButton Cancel{&Panel2};

  void FormCreate();
  void DrivesChange();
  void DirsChange();
  void OKClick();
  void CancelClick();
};

extern TFormPath* FormPath;

// The install folder for a chosen parent folder: the product's folder inside it.
std::wstring InstallFolderIn(const std::wstring& parent);
