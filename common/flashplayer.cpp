#include "common/flashplayer.h"

#include <vector>

#include "base/handle.h"
#include "base/registry.h"
#include "base/text.h"

namespace kit {

void RunAndWait(const std::wstring& programPath, WORD showState) {
  std::wstring commandLine = L"\"" + programPath + L"\"";
  // CreateProcessW may write into the command line.
  std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back(L'\0');
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = showState;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
    return;
  THandle process(pi.hProcess), thread(pi.hThread);
  ::WaitForSingleObject(process.Get(), INFINITE);
}

bool FlashPlayerPresent() {
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  return reg.OpenKey(player::RegistrationKey, false);
}

void CheckFlashPlayer(const std::wstring& programDir) {
  if (FlashPlayerPresent()) return;
  RunAndWait(IncludeTrailingBackslash(programDir) + player::InstallerFile, player::ShowNormal);
}

void HardenDllSearch() {
  using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  auto setDefault = reinterpret_cast<TSetDefaultDllDirectories>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault) setDefault(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
}

}  // namespace kit
