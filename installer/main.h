// The installer's main window and the state that its installation steps share.
#pragma once
#include <windows.h>
#include <string>

#include "base/stringlist.h"
#include "installer/names.h"
#include "ui/controls.h"
#include "ui/form.h"

namespace install {
class TShellLink;
}

// The two ways of installing: the product copied to the disk, or left on the medium
// with only its shortcuts made.
enum class TInstallVariant { Copy, IconsOnly };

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
  // The system menu's command that opens the server dialog, and its handler.
  static constexpr UINT SelectServerCommand = 0x0100;
  void AddServerCommand();
  bool FormSysCommand(UINT id);

  int GetColorDepth();
  void FillGradient(int direction, int r1, int g1, int b1, int r2, int g2, int b2, int x1, int y1,
                    int x2, int y2);
  void DrawCaptionGlyph(kit::TSpeedButton& button);

  // Listing and copying, on FSourceDir, FSourceFiles and InstalledFiles with FormCopy.
  bool FolderExists(const std::wstring& path);
  void ListFolderTree(const std::wstring& dir);
  int CountFolderEntries(const std::wstring& dir);
  // Raises install::ECopyError for a file that fails (the list then holds what arrived).
  void CopyFolderFiles(const std::wstring& source, const std::wstring& target, bool writeList);
  // False when some file of the list did not arrive.
  bool CopyListedFiles(const std::wstring& target, bool writeList);

  // Programs-menu group and shortcuts; CreateShortcut works during an installation run.
  void CreateProgramGroup(const std::wstring& maker, const std::wstring& product);
  void CreateShortcut(const std::wstring& target, const std::wstring& link);

  // Refreshes the advertising pages on drive C: when they are older; false only when
  // their folder cannot be made (after its message).
  bool UpdateAdFolder();
  // Whether the advertising update ran in this installation and its page is there.
  bool AdPagesFresh() const;

  void InstallProduct(TInstallVariant variant);
  // The main window's commands (the whole window), off while an installation runs.
  void EnableCommands(bool enabled);

  // The shell-link object of the running installation (owned by that run).
  install::TShellLink* FShellLink = nullptr;
  // An installation is running: closing the window waits for its end.
  bool FInstalling = false;
  // Some of the maker's pages could not be copied in this run.
  bool FAdPagesIncomplete = false;

protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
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
