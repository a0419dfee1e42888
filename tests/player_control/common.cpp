/*
 * Finds the built files through environment variables, runs the installer under watch, and reads,
 * writes and removes registry entries under HKEY_LOCAL_MACHINE for the control's tests.
 * RunInstaller, RegWrite and Uninstall report a failed step through doctest's REQUIRE, so they
 * have to be called from within a running test case. Uninstall deletes the file at the path that
 * InstalledControl builds from the system directory.
 */
#include "tests/player_control/common.h"

#include <doctest/doctest.h>

#include <vector>

#include "support/testsupport.h"

namespace pc {

namespace {

// Top-level visible windows of a process.
struct TWindowSearch {
  DWORD Process;
  bool Found;
};

BOOL CALLBACK FindVisible(HWND wnd, LPARAM lp) {
  auto* s = reinterpret_cast<TWindowSearch*>(lp);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(wnd, &pid);
  if (pid == s->Process && ::IsWindowVisible(wnd)) {
    s->Found = true;
    // Stops at the first hit. EnumWindows then returns FALSE as well, so its result says nothing
    // about an error.
    return FALSE;
  }
  return TRUE;
}

}  // namespace

std::wstring InstallerExe() { return test::EnvPath("KIT_PLAYER_INSTALLER"); }
std::wstring BuiltControl() { return test::EnvPath("KIT_MOVIEPLAYER_OCX"); }

std::wstring InstalledControl() {
  wchar_t buf[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
  return std::wstring(buf, n) + L"\\movieplayer.ocx";
}

DWORD RunInstaller() {
  test::TProcess p;
  REQUIRE(p.Start(InstallerExe()));
  bool window = false;
  test::WaitUntil([&] {
    TWindowSearch s{p.Id(), false};
    ::EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&s));
    // Kept across the polls: a window that opens and closes again before the process ends must
    // still count.
    window = window || s.Found;
    return !p.Running();
  }, 60000);
  REQUIRE(p.Wait(1000));
  CHECK_MESSAGE(!window, "the installer is silent");
  return p.ExitCode();
}

std::wstring RegValue(const std::wstring& key, const wchar_t* name) {
  HKEY h;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS)
    return L"<missing>";
  DWORD type = 0, size = 0;
  std::wstring out = L"<missing>";
  if (::RegQueryValueExW(h, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // One zeroed element more than the data needs, because the registry may hold a string without
    // its terminator: 6 bytes give 4 elements, the last staying zero.
    std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) ==
        ERROR_SUCCESS)
      out = buf.data();
  }
  ::RegCloseKey(h);
  return out;
}

void RegWrite(const std::wstring& key, const wchar_t* name, const std::wstring& value,
              DWORD type) {
  HKEY h;
  REQUIRE(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &h, nullptr) == ERROR_SUCCESS);
  ::RegSetValueExW(h, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(h);
}

void Uninstall() {
  test::DeleteRegTree(HKEY_LOCAL_MACHINE, ClassKey);
  test::DeleteRegTree(HKEY_LOCAL_MACHINE, ProgIdKey);
  ::DeleteFileW(InstalledControl().c_str());
  // A file that was never there passes; one that could not be deleted, for instance because it is
  // still loaded, stops the test.
  REQUIRE_FALSE(test::FileExists(InstalledControl()));
}

}  // namespace pc
