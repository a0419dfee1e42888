// The two installation commands of the main window: the product copied to the disk,
// or only its shortcuts, pointing at the medium.
#include <optional>
#include <vector>

#include "base/inifile.h"
#include "base/process.h"
#include "base/text.h"
#include "common/flashplayer.h"
#include "installer/ads.h"
#include "installer/copyfile.h"
#include "installer/files.h"
#include "installer/main.h"
#include "installer/shortcuts.h"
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

// The run's shell-link object, known to CreateShortcut while the run lasts.
class TLinkScope {
public:
  explicit TLinkScope(TFormMain& form) : FForm(form) { FForm.FShellLink = &FLink; }
  ~TLinkScope() { FForm.FShellLink = nullptr; }
  TLinkScope(const TLinkScope&) = delete;
  TLinkScope& operator=(const TLinkScope&) = delete;

private:
  TFormMain& FForm;
  install::TShellLink FLink;
};

// "C:\Games\" -> "C:\Games", "D:\" -> "D:": folders are held without the backslash.
std::wstring WithoutTrailingBackslashes(std::wstring path) {
  while (path.size() > 2 && path.back() == L'\\') path.pop_back();
  return path;
}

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
  TCommandsOff commandsOff(*this);
  std::optional<TWaitCursor> wait;
  wait.emplace();
  FSourceDir = GetSourceDir();
  FWindowsDir = GetWindowsDir();
  CheckFlashPlayer(FSourceDir);

  if (variant == TInstallVariant::Copy) {
    PathDialogCancelled = false;
    FInstallDir = Path.Text();
    if (FInstallDir.empty() || !install::IsFullPath(FInstallDir)) {
      Application.ShowMessage(L"Введите путь");
      return;
    }
    FInstallDir = WithoutTrailingBackslashes(FInstallDir);
    if (!FolderExists(FInstallDir) && !install::ForceDirectories(FInstallDir)) {
      Application.ShowMessage(L"Невозможно создать каталог");
      return;
    }
    FSourceFiles.Clear();
    InstalledFiles.Clear();
    if (FormCopy) FormCopy->SetCaption(L"Идет копирование файлов программы");
    CopyFolderFiles(FSourceDir + L"\\" + ProductDir, FInstallDir, true);
  } else {
    FInstallDir = FSourceDir + L"\\" + ProductDir;
  }

  if (!UpdateAdFolder()) return;

  CreateProgramGroup(MakerGroup, ProductTitle);
  {
    TLinkScope link(*this);
    if (!ProductGroupDir.empty()) {
      CreateShortcut(FInstallDir + L"\\" + ProductExe,
                     ProductGroupDir + L"\\" + ProductTitle + L".lnk");
      CreateShortcut(FInstallDir + L"\\" + UninstallExe,
                     ProductGroupDir + L"\\Удалить " + ProductTitle + L".lnk");
      if (AdPagesFresh())
        CreateShortcut(install::AdPagePath(), MakerGroupDir + L"\\New from Drelam.lnk");
    }
  }

  TIniFile(SettingsIni).WriteString(L"OPTIONS", L"SETUP",
                                    variant == TInstallVariant::Copy ? L"1" : L"2");
  wait.reset();

  // The product is installed either way; a partial copy of the maker's pages is said
  // rather than passed off as a complete installation.
  const wchar_t* done = FAdPagesIncomplete ? AdPagesIncompleteText : L"Установка завершена!";
  int answer = ::MessageBoxW(Handle(), (std::wstring(done) + L"\r\nЗапустить программу сейчас?").c_str(),
                             L"", MB_OKCANCEL);
  if (answer == IDOK) StartProgram(FInstallDir + L"\\" + ProductExe, FInstallDir);
  Close();
}
