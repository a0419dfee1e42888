#include "base/process.h"

#include <shellapi.h>

#include <vector>

#include "base/handle.h"
#include "base/shell.h"

namespace kit {

namespace {
// ERROR_ELEVATION_REQUIRED: from Vista on, CreateProcess of a program whose manifest asks
// for more rights than the caller's token has. XP runs such a program as it is.
constexpr DWORD ErrorElevationRequired = 740;
}  // namespace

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
  THandle process, thread;
  if (::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                       &pi)) {
    process.Reset(pi.hProcess);
    thread.Reset(pi.hThread);
  } else {
    process = StartRefusedProgram(::GetLastError(), programPath, showState);
  }
  if (process) ::WaitForSingleObject(process.Get(), INFINITE);
}

THandle StartRefusedProgram(DWORD error, const std::wstring& programPath, WORD showState) {
  if (error != ErrorElevationRequired) return THandle();
  // The shell shows the elevation prompt; a declined one fails with ERROR_CANCELLED and
  // starts nothing, as a program that is not there. No message of the shell's own: the
  // callers report what is missing afterwards.
  SHELLEXECUTEINFOW sei{};
  sei.cbSize = sizeof(sei);
  sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  sei.lpVerb = L"runas";
  sei.lpFile = programPath.c_str();  // a file name, not a command line: no quotes needed
  sei.nShow = showState;
  if (!shell::ExecuteEx(&sei)) return THandle();
  return THandle(sei.hProcess);
}

void StartProgram(const std::wstring& exe, const std::wstring& folder) {
  std::wstring commandLine = L"\"" + exe + L"\"";
  std::wstring workDir = folder.size() == 2 && folder[1] == L':' ? folder + L"\\" : folder;
  std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back(L'\0');
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION pi{};
  if (::CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       workDir.c_str(), &si, &pi)) {
    THandle process(pi.hProcess), thread(pi.hThread);
  }
}

void HardenDllSearch() {
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  auto setDefault = reinterpret_cast<TSetDefaultDllDirectories>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
  HardenDllSearch(setDefault, ::SetDllDirectoryW);
}

TDllSearch HardenDllSearch(TSetDefaultDllDirectories setDefault, TSetDllDirectory setDirectory) {
  if (setDefault && setDefault(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */))
    return TDllSearch::SystemFolderOnly;
  // An empty string, not nullptr: that takes the current folder out of the search order
  // (nullptr would put the default order back).
  if (setDirectory && setDirectory(L"")) return TDllSearch::NoCurrentFolder;
  return TDllSearch::Unchanged;
}

}  // namespace kit
