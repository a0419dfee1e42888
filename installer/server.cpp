/*
 * Asks for a server name and stores it in the settings file. OKClick checks the text, writes it
 * through WriteServerSettings and only then closes with mrOk; a refused name leaves the dialog
 * open. CancelClick closes with mrCancel and writes nothing.
 */
#include "installer/server.h"

#include "base/inifile.h"
#include "installer/appearance.h"
#include "installer/names.h"
#include "installer/resource.h"
#include "ui/app.h"

using namespace kit;

TFormServer* FormServer = nullptr;

void WriteServerSettings(const std::wstring& server) {
  TIniFile ini(SettingsIni);
  ini.WriteString(L"SERVER", L"Server", server);
  // Written with every accepted name, an empty one included, so OK always sets Network to 1.
  ini.WriteString(L"SERVER", L"Network", L"1");
}

TFormServer::TFormServer() : TDialogForm(L"TFormServer") {
  SetBorderStyle(TBorderStyle::Single);
  SetBorderIcons(biSystemMenu);
  SetPosition(TPosition::ScreenCenter);
  SetBounds(0, 0, 412, 209);
  SetColor(SysColor(COLOR_DESKTOP));
  const TFont formFont(L"MS Sans Serif", 11, false);
  SetFont(formFont);
  SetIcon(IDI_PRODUCT);
  SetCaption(L"Выбор сервера");

  Label1.SetBounds(8, 24, 186, 13);
  Label1.SetTransparent(true);
  Label1.SetFont(TFont(L"MS Sans Serif", 11, false, clWhite));
  Label1.SetCaption(L"Выберите или введите имя сервера:");
  // Comes after the font and caption are set, because the fit depends on both.
  FitLabelToText(Label1);
  Computers.SetBounds(8, 56, 385, 21);
  Computers.SetFont(formFont);
  Computers.SetItemHeight(13);
  Computers.SetTabStop(true);

  PlaceCommand(Panel1, OK, 80, 120, 97, 33, L"OK", formFont);
  PlaceCommand(Panel2, Cancel, 216, 120, 97, 33, L"Отменить", formFont);

  SetFirstFocus(&Computers);
  OnShow = [this] { FormShow(); };
  OK.OnClick = [this] { OKClick(); };
  Cancel.OnClick = [this] { CancelClick(); };
  OnDefaultCommand = [this] { OKClick(); };
  // Closing from the title bar records nothing, as Cancel.
  OnCancelCommand = [this] { CancelClick(); };
}

void TFormServer::FormShow() {}

void TFormServer::OKClick() {
  std::wstring server = Computers.Text();
  // A line break would split the entry and leave a stray line in the settings file.
  if (server.find_first_of(L"\r\n") != std::wstring::npos) {
    // Returning before SetModalResult and Close keeps the dialog open with the entry, and the
    // focus goes back to it for correction.
    Application.ShowMessage(L"Имя сервера не может содержать перевод строки.");
    Computers.SetFocus();
    return;
  }
  WriteServerSettings(server);
  SetModalResult(mrOk);
  Close();
}

void TFormServer::CancelClick() {
  SetModalResult(mrCancel);
  Close();
}
