// The Programs-menu group and its shortcuts.
#include "base/error.h"
#include "installer/main.h"
#include "installer/shortcuts.h"

void TFormMain::CreateProgramGroup(const std::wstring& maker, const std::wstring& product) {
  // The all-users menu first; a user who may not make folders there gets the group in
  // his own menu. Without either there is no group at all.
  install::TProgramGroup group =
      install::MakeGroupIn(install::ProgramsFolder(CSIDL_COMMON_PROGRAMS, Handle()), maker, product);
  if (!group.Valid())
    group = install::MakeGroupIn(install::ProgramsFolder(CSIDL_PROGRAMS, Handle()), maker, product);
  MakerGroupDir = group.MakerDir;
  ProductGroupDir = group.ProductDir;
}

void TFormMain::CreateShortcut(const std::wstring& target, const std::wstring& link) {
  if (!FShellLink) throw kit::EError(L"Ярлык " + link + L" создается только при установке");
  FShellLink->Save(target, link);
}
