// flashplayer6_winax.exe: puts the movie player control that it carries into the system
// folder and registers it, silently. The exit code says how it went:
//   0  installed, or another player already owns the class id (nothing changed)
//   2  the carried control could not be read
//   3  the control file could not be written
//   4  the registration could not be written
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/handle.h"
#include "base/process.h"
#include "player/control/register.h"
#include "player/installer/resource.h"

namespace {

enum TExitCode : int { ExitOk = 0, ExitNoPayload = 2, ExitFile = 3, ExitRegistry = 4 };

bool Payload(const BYTE*& data, DWORD& size) {
  HRSRC res = ::FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_CONTROL), RT_RCDATA);
  if (!res) return false;
  HGLOBAL loaded = ::LoadResource(nullptr, res);
  size = ::SizeofResource(nullptr, res);
  data = loaded ? static_cast<const BYTE*>(::LockResource(loaded)) : nullptr;
  return data && size > 0;
}

bool SameContent(const std::wstring& path, const BYTE* data, DWORD size) {
  kit::THandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                  FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  LARGE_INTEGER length{};
  if (!::GetFileSizeEx(file.Get(), &length) || length.QuadPart != size) return false;
  std::vector<BYTE> have(size);
  DWORD got = 0;
  return ::ReadFile(file.Get(), have.data(), size, &got, nullptr) && got == size &&
         std::equal(have.begin(), have.end(), data);
}

bool WriteWhole(const std::wstring& path, const BYTE* data, DWORD size) {
  kit::THandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return ::WriteFile(file.Get(), data, size, &written, nullptr) && written == size &&
         ::FlushFileBuffers(file.Get());
}

// Puts the control at target. The new file is written beside it first and then moved
// over it, so that a failure never leaves a half-written control behind. A control in
// use by a running program cannot be overwritten but can be renamed: the old one is
// moved aside and removed at the next restart.
bool InstallFile(const std::wstring& target, const BYTE* data, DWORD size) {
  if (SameContent(target, data, size)) return true;
  const std::wstring suffix = std::to_wstring(::GetCurrentProcessId());
  const std::wstring temp = target + L".new" + suffix;
  if (!WriteWhole(temp, data, size)) {
    ::DeleteFileW(temp.c_str());
    return false;
  }
  if (::MoveFileExW(temp.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  const std::wstring old = target + L".old" + suffix;
  if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES &&
      ::MoveFileExW(target.c_str(), old.c_str(), MOVEFILE_WRITE_THROUGH)) {
    if (::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      if (!::DeleteFileW(old.c_str()))
        ::MoveFileExW(old.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
      return true;
    }
    ::MoveFileExW(old.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);  // put it back
  }
  ::DeleteFileW(temp.c_str());
  return false;
}

int Install() {
  wchar_t system[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return ExitFile;
  const std::wstring target = std::wstring(system, n) + L"\\" + movieplayer::FileName;

  // A player that is already there, from another file, is never replaced.
  if (movieplayer::ForeignRegistration(target)) return ExitOk;

  const BYTE* data = nullptr;
  DWORD size = 0;
  if (!Payload(data, size)) return ExitNoPayload;
  if (!InstallFile(target, data, size)) return ExitFile;
  if (movieplayer::RegisterServer(target) != ERROR_SUCCESS) return ExitRegistry;
  return ExitOk;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // Silent: no system box for a missing drive or a file that cannot be opened.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  kit::HardenDllSearch();
  return Install();
}
