// The server-selection dialog: the name of a server for the product's network mode,
// recorded in the product settings file.
#pragma once
#include <windows.h>
#include <string>

#include "ui/combobox.h"
#include "ui/controls.h"
#include "ui/dialogform.h"

class TFormServer : public kit::TDialogForm {
public:
  TFormServer();

  kit::TLabel Label1{this};
  kit::TComboBox Computers{this};
  kit::TPanel Panel1{this};
  kit::TSpeedButton OK{&Panel1};
  kit::TPanel Panel2{this};
  kit::TSpeedButton Cancel{&Panel2};

  void FormShow();
  void OKClick();
  void CancelClick();
};

extern TFormServer* FormServer;

// Records the server and the network mode in the product settings file.
void WriteServerSettings(const std::wstring& server);
