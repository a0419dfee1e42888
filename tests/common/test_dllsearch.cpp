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
