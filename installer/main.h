// The installer's main window and the state that its installation steps share.
#pragma once
#include <windows.h>
#include <string>

#include "base/stringlist.h"
#include "installer/names.h"
#include "ui/controls.h"
#include "ui/form.h"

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
  kit::TStringList FSourceFiles;

  void FormCreate();
  void FormPaint();
  void ToCopyClick();
  void NotCopyClick();
  void CancelClick();
  void FlashClick();
  void SpeedButton4Click();

  int GetColorDepth();
  void FillGradient(int direction, int r1, int g1, int b1, int r2, int g2, int b2, int x1, int y1,
                    int x2, int y2);
  void DrawCaptionGlyph(kit::TSpeedButton& button);
};

extern TFormMain* FormMain;

// Shared by the installation steps.
extern kit::TStringList InstalledFiles;
extern std::wstring ProductGroupDir;
extern std::wstring MakerGroupDir;
extern double AdVersion;
extern bool PathDialogCancelled;

// The folder of the running installer without its trailing backslash (a bare drive
// for an installer at a drive's root), made the current folder.
std::wstring GetSourceDir();
std::wstring GetWindowsDir();
