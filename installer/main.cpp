/*
 * Builds the installer's main window and connects its controls to their commands. The constructor
 * places the controls and sets the handlers; FormCreate then finds the source and Windows folders,
 * redraws four captions as glyphs and fills in the default install path. Commands that start work
 * hold a TCommandWork while they run, so one that arrives through another's message loop does
 * nothing.
 */
#include "installer/main.h"

#include "base/folders.h"
#include "base/process.h"
#include "base/text.h"
#include "common/flashplayer.h"
#include "installer/appearance.h"
#include "installer/resource.h"
#include "ui/app.h"

using namespace kit;

TFormMain* FormMain = nullptr;

bool PathDialogCancelled = false;

namespace {
const TFont ButtonFont(L"MS Sans Serif", 11, false);
}  // namespace

TFormMain::TFormMain() : TForm(L"TFormMain") {
  SetBorderStyle(TBorderStyle::Single);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(TPosition::ScreenCenter);
  SetClientSize(423, 370);
  SetColor(clNavy);
  SetFont(TFont(L"MS Sans Serif", 13, true));
  SetIcon(IDI_PRODUCT);

  PlaceCommand(Panel6, Flash, 23, 24, 377, 41,
               L"Установить Flash Player 6 (Необходимо для работы программы)", ButtonFont);
  PlaceCommand(Panel1, ToCopy, 23, 104, 377, 41,
               L"Установить с копированием файлов (Потребуется 120 МБайт на жестком диске)",
               ButtonFont);
  Label1.SetBounds(23, 148, 41, 16);
  Label1.SetTransparent(true);
  Label1.SetFont(TFont(L"MS Sans Serif", 13, true, SysColor(COLOR_INFOBK)));
  Label1.SetCaption(L"Путь:");
  Path.SetBounds(23, 164, 305, 21);
  Path.SetFont(TFont(L"MS Sans Serif", 11, true));
  Path.SetTabStop(false);
  PlaceCommand(Panel4, SpeedButton4, 335, 164, 65, 22, L"Изменить",
               TFont(L"MS Sans Serif", 11, true));
  PlaceCommand(Panel2, NotCopy, 23, 224, 377, 41,
               L"Установить без копирования файлов (Только иконки)", ButtonFont);
  PlaceCommand(Panel3, Cancel, 23, 304, 377, 41, L"Отменить", ButtonFont);

  OnCreate = [this] { FormCreate(); };
  OnSysCommand = [this](UINT id) { return FormSysCommand(id); };
  OnPaint = [this] { FormPaint(); };
  Flash.OnClick = [this] { FlashClick(); };
  ToCopy.OnClick = [this] { ToCopyClick(); };
  NotCopy.OnClick = [this] { NotCopyClick(); };
  Cancel.OnClick = [this] { CancelClick(); };
  SpeedButton4.OnClick = [this] { SpeedButton4Click(); };
}

std::wstring GetSourceDir() {
  std::wstring dir = ExtractFilePath(ModuleFileName());
  if (!dir.empty()) dir.pop_back();
  // For an installer at a drive's root this is the bare drive, whose current folder
  // may be anywhere; the root is meant.
  std::wstring current = dir.size() == 2 && dir[1] == L':' ? dir + L"\\" : dir;
  ::SetCurrentDirectoryW(current.c_str());
  return dir;
}

std::wstring GetWindowsDir() { return WindowsDir(); }

void TFormMain::FormCreate() {
  // FlashClick builds its path from FSourceDir, so this has to be set before the first click.
  FSourceDir = GetSourceDir();
  FWindowsDir = GetWindowsDir();
  // DrawCaptionGlyph reads the caption and size that the constructor gave the button and then
  // hides the caption, so both must be in place by now.
  DrawCaptionGlyph(ToCopy);
  DrawCaptionGlyph(NotCopy);
  DrawCaptionGlyph(Cancel);
  DrawCaptionGlyph(Flash);
  SetCaption(std::wstring(L"Установка программы ") + ProductTitle);
  Path.SetText(std::wstring(L"C:\\") + MakerDir + L"\\" + ProductDir);
  AddServerCommand();
}

void TFormMain::CancelClick() {
  // Not from inside other work: the window it works for would be gone on its return.
  if (TCommandWork(*this).Entered()) Close();
}

void TFormMain::FlashClick() {
  // The guard lasts until RunAndWait returns, so the other commands do nothing while the player's
  // installer runs.
  TCommandWork work(*this);
  if (!work.Entered()) return;
  RunAndWait(FSourceDir + L"\\" + player::InstallerFile, player::ShowNormal);
}
