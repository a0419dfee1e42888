// Once hardened, a program loads DLLs from the system folder only, never from its own.
#include <doctest/doctest.h>

#include "base/text.h"
#include "base/process.h"
#include "support/testsupport.h"

TEST_CASE("after HardenDllSearch a DLL beside the program is no longer loaded") {
  std::wstring dir = kit::ExtractFileDir(kit::ModuleFileName());
  REQUIRE(test::FileExists(dir + L"\\kitprobe.dll"));
  REQUIRE(test::CopyTo(dir + L"\\kitprobe.dll", dir + L"\\kitprobe2.dll"));

  // Without it, the program's own folder comes first in the search.
  HMODULE before = ::LoadLibraryW(L"kitprobe.dll");
  CHECK(before != nullptr);
  if (before) ::FreeLibrary(before);

  kit::HardenDllSearch();
  HMODULE after = ::LoadLibraryW(L"kitprobe2.dll");
  CHECK(after == nullptr);
  CHECK(::GetLastError() == ERROR_MOD_NOT_FOUND);
  if (after) ::FreeLibrary(after);

  // System DLLs still load by name.
  HMODULE system = ::LoadLibraryW(L"version.dll");
  CHECK(system != nullptr);
  if (system) ::FreeLibrary(system);
  ::DeleteFileW((dir + L"\\kitprobe2.dll").c_str());
}

namespace {
// Stand-ins for the two system functions, recording how they were called.
int gDefaultCalls = 0, gDirectoryCalls = 0;
DWORD gDefaultFlags = 0;
bool gDefaultWorks = true, gDirectoryWasEmpty = false;
BOOL WINAPI RecordDefault(DWORD flags) {
  ++gDefaultCalls;
  gDefaultFlags = flags;
  return gDefaultWorks;
}
BOOL WINAPI RecordDirectory(LPCWSTR dir) {
  ++gDirectoryCalls;
  gDirectoryWasEmpty = dir != nullptr && dir[0] == L'\0';
  return TRUE;
}
}  // namespace

// SetDefaultDllDirectories is missing on XP, Vista and 7 without its update; there
// SetDllDirectoryW with an empty string takes the current folder out of the search. Wine
// has the first and keeps the current folder after the second, so the choice between
// them is tested with stand-ins of both.
TEST_CASE("without SetDefaultDllDirectories the current folder leaves the search path") {
  struct {
    bool HaveDefault, DefaultWorks, HaveDirectory;
    kit::TDllSearch Want;
    int DefaultCalls, DirectoryCalls;
  } cases[] = {
      {true, true, true, kit::TDllSearch::SystemFolderOnly, 1, 0},
      {false, true, true, kit::TDllSearch::NoCurrentFolder, 0, 1},
      {true, false, true, kit::TDllSearch::NoCurrentFolder, 1, 1},
      {false, true, false, kit::TDllSearch::Unchanged, 0, 0},
  };
  for (const auto& c : cases) {
    CAPTURE(c.HaveDefault);
    CAPTURE(c.DefaultWorks);
    CAPTURE(c.HaveDirectory);
    gDefaultCalls = gDirectoryCalls = 0;
    gDefaultFlags = 0;
    gDirectoryWasEmpty = false;
    gDefaultWorks = c.DefaultWorks;
    kit::TDllSearch got = kit::HardenDllSearch(c.HaveDefault ? RecordDefault : nullptr,
                                               c.HaveDirectory ? RecordDirectory : nullptr);
    CHECK(got == c.Want);
    CHECK(gDefaultCalls == c.DefaultCalls);
    CHECK(gDirectoryCalls == c.DirectoryCalls);
    if (c.DefaultCalls) CHECK(gDefaultFlags == 0x00000800u);  // LOAD_LIBRARY_SEARCH_SYSTEM32
    if (c.DirectoryCalls) CHECK(gDirectoryWasEmpty);
  }
  // The real function takes the empty string; the default order comes back after.
  CHECK(kit::HardenDllSearch(nullptr, ::SetDllDirectoryW) == kit::TDllSearch::NoCurrentFolder);
  ::SetDllDirectoryW(nullptr);
}
