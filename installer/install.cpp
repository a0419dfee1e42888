#include "installer/install.h"

#include "base/inifile.h"
#include "base/userstart.h"
#include "installer/ads.h"
#include "installer/names.h"
#include "installer/shortcuts.h"

namespace install {

std::wstring WithoutTrailingBackslashes(std::wstring path) {
  while (path.size() > 2 && path.back() == L'\\') path.pop_back();
  return path;
}

TInstallRun::TInstallRun(TInstallSetup setup, TCopyProgress& progress, TInstallPrompt& prompt)
    : FSetup(std::move(setup)), FProgress(progress), FPrompt(prompt) {}

const std::vector<TInstallRun::TStep>& TInstallRun::Steps() {
  static const std::vector<TStep> steps = {
      &TInstallRun::CheckMedium,        &TInstallRun::CheckPlayer,
      &TInstallRun::PrepareInstallDir,
      &TInstallRun::CopyProduct,        &TInstallRun::UpdateAdFolder,
      &TInstallRun::CreateProgramGroup, &TInstallRun::CreateShortcuts,
      &TInstallRun::WriteSettings,      &TInstallRun::RegisterProduct,
      &TInstallRun::FinalQuestion,
  };
  return steps;
}

TInstallOutcome TInstallRun::Execute() {
  FOutcome = TInstallOutcome();
  for (TStep step : Steps())
    if (!(this->*step)()) {
      FOutcome.InstallDir = FInstallDir;
      return FOutcome;
    }
  FOutcome.Result = TInstallResult::Finished;
  FOutcome.InstallDir = FInstallDir;
  return FOutcome;
}

// The product on the medium before anything is run, copied or made: from a medium
// without it, or an installer started from elsewhere, either variant would record an
// installation and make shortcuts to a program that is not there.
bool TInstallRun::CheckMedium() {
  const std::wstring folder = FSetup.SourceDir + L"\\" + ProductDir;
  DWORD a = ::GetFileAttributesW((folder + L"\\" + ProductExe).c_str());
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) {
    FPrompt.ShowMessage(ProductMissingText + folder);
    return false;
  }
  return true;
}

// The player first, before the install folder is even looked at; the installation goes
// on whether its installer succeeded or not.
bool TInstallRun::CheckPlayer() {
  if (FSetup.CheckPlayer) FSetup.CheckPlayer(FSetup.SourceDir);
  return true;
}

bool TInstallRun::PrepareInstallDir() {
  if (FSetup.Variant == TInstallVariant::IconsOnly) {
    FInstallDir = FSetup.SourceDir + L"\\" + ProductDir;
    return true;
  }
  FInstallDir = FSetup.InstallPath;
  if (FInstallDir.empty() || !IsFullPath(FInstallDir)) {
    FPrompt.ShowMessage(L"Введите путь");
    return false;
  }
  FInstallDir = WithoutTrailingBackslashes(FInstallDir);
  if (!FolderExists(FInstallDir) && !ForceDirectories(FInstallDir)) {
    FPrompt.ShowMessage(L"Невозможно создать каталог");
    return false;
  }
  return true;
}

bool TInstallRun::CopyProduct() {
  if (FSetup.Variant != TInstallVariant::Copy) return true;
  FSourceFiles.Clear();
  FInstalledFiles.Clear();
  FProgress.SetCaption(L"Идет копирование файлов программы");
  CopyFolderFiles(FSetup.SourceDir + L"\\" + ProductDir, FInstallDir, true, FInstalledFiles,
                  FProgress);
  return true;
}

bool TInstallRun::CreateProgramGroup() {
  // The all-users menu first; a user who may not make folders there gets the group in
  // his own menu. Without either there is no group at all.
  TProgramGroup group =
      MakeGroupIn(ProgramsFolder(CSIDL_COMMON_PROGRAMS, FSetup.Owner), MakerGroup, ProductTitle);
  if (!group.Valid())
    group = MakeGroupIn(ProgramsFolder(CSIDL_PROGRAMS, FSetup.Owner), MakerGroup, ProductTitle);
  FMakerGroupDir = group.MakerDir;
  FProductGroupDir = group.ProductDir;
  return true;
}

bool TInstallRun::CreateShortcuts() {
  if (FProductGroupDir.empty()) {
    // The program itself is in place: the user is told where, since no menu shows it.
    Note(NoShortcutsText + FInstallDir);
    return true;
  }
  // One shell-link object serves every shortcut of the run.
  TShellLink link;
  link.Save(FInstallDir + L"\\" + ProductExe, FProductGroupDir + L"\\" + ProductTitle + L".lnk");
  link.Save(FInstallDir + L"\\" + UninstallExe,
            FProductGroupDir + L"\\Удалить " + ProductTitle + L".lnk");
  if (AdPagesFresh()) link.Save(AdPagePath(), FMakerGroupDir + L"\\New from Drelam.lnk");
  return true;
}

bool TInstallRun::WriteSettings() {
  kit::TIniFile(SettingsIni).WriteString(
      L"OPTIONS", L"SETUP", FSetup.Variant == TInstallVariant::Copy ? L"1" : L"2");
  return true;
}

void TInstallRun::Note(const std::wstring& text) {
  for (const std::wstring& n : FNotes)
    if (n == text) return;
  FNotes.push_back(text);
}

std::wstring TInstallRun::FinalText() const {
  // The product is installed either way; what went wrong on the way is said rather
  // than passed off as a complete installation.
  std::wstring text;
  for (const std::wstring& n : FNotes) text += n + L"\r\n";
  if (text.empty()) text = L"Установка завершена!\r\n";
  return text + L"Запустить программу сейчас?";
}

bool TInstallRun::FinalQuestion() {
  if (FPrompt.Ask(FinalText())) {
    // As the signed-in user, not with the installer's administrator rights.
    kit::StartProgramAsUser(FInstallDir + L"\\" + ProductExe, FInstallDir);
    FOutcome.Started = true;
  }
  return true;
}

}  // namespace install
