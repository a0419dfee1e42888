#include "common/flashplayer.h"

#include "base/process.h"
#include "base/registry.h"
#include "base/text.h"

namespace kit {

bool FlashPlayerPresent() {
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  return reg.OpenKey(player::RegistrationKey, false);
}

void CheckFlashPlayer(const std::wstring& programDir) {
  if (FlashPlayerPresent()) return;
  RunAndWait(IncludeTrailingBackslash(programDir) + player::InstallerFile, player::ShowNormal);
}

}  // namespace kit
