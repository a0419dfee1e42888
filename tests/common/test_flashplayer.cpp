// Starting the player's installer and testing for the player.
#include <doctest/doctest.h>

#include "base/process.h"
#include "base/text.h"
#include "common/flashplayer.h"
#include "support/testsupport.h"

using namespace test;

namespace {

std::wstring RunMarker() { return EnvPath("KIT_RUNMARKER"); }

std::wstring LogOf(const std::wstring& exe) {
  std::wstring log = exe + L".log";
  return FileExists(log) ? kit::Utf8ToWide(ReadFileBytes(log)) : std::wstring();
}

// Puts the key into the wanted state and restores the machine's own state afterwards.
class TPlayerKey {
public:
  explicit TPlayerKey(bool present) : FWasPresent(RegKeyExists(HKEY_LOCAL_MACHINE, Key())) {
    Set(present);
  }
  ~TPlayerKey() {
    if (FWasPresent != RegKeyExists(HKEY_LOCAL_MACHINE, Key())) Set(FWasPresent);
  }
  static std::wstring Key() { return kit::player::RegistrationKey; }
  static void Set(bool present) {
    if (present) {
      HKEY h;
      REQUIRE(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, Key().c_str(), 0, nullptr, 0, KEY_WRITE,
                                nullptr, &h, nullptr) == ERROR_SUCCESS);
      ::RegCloseKey(h);
    } else {
      DeleteRegTree(HKEY_LOCAL_MACHINE, Key());
    }
  }

private:
  bool FWasPresent;
};

}  // namespace

TEST_CASE("RunAndWait returns only after the program has ended") {
  TTempDir dir(L"runandwait-blocks");
  std::wstring exe = dir / L"marker.exe";
  REQUIRE(CopyTo(RunMarker(), exe));
  kit::RunAndWait(exe, kit::player::ShowNormal);
  std::wstring log = LogOf(exe);
  CHECK(log.find(L"end") != std::wstring::npos);
  CHECK(log.find(L"show 5") != std::wstring::npos);
}

TEST_CASE("RunAndWait starts the program in a folder with spaces, not a namesake above it") {
  TTempDir dir(L"runandwait-spaces");
  MakeFolders(dir / L"Program Files\\Player Setup");
  std::wstring exe = dir / L"Program Files\\Player Setup\\marker.exe";
  // Unquoted, the system would try these first.
  std::wstring decoys[] = {dir / L"Program.exe", dir / L"Program Files\\Player.exe"};
  REQUIRE(CopyTo(RunMarker(), exe));
  for (const auto& decoy : decoys) REQUIRE(CopyTo(RunMarker(), decoy));

  kit::RunAndWait(exe, kit::player::ShowNormal);

  std::wstring log = LogOf(exe);
  CHECK(log.find(L"cmd \"" + exe + L"\"") != std::wstring::npos);
  CHECK(log.find(L"end") != std::wstring::npos);
  for (const auto& decoy : decoys) CHECK_MESSAGE(LogOf(decoy).empty(), kit::WideToUtf8(decoy));
}

TEST_CASE("RunAndWait passes over a program that cannot be started") {
  TTempDir dir(L"runandwait-missing");
  kit::RunAndWait(dir / L"missing.exe", kit::player::ShowNormal);
  kit::RunAndWait(L"", kit::player::ShowNormal);
  kit::RunAndWait(dir / L"no such folder\\x.exe", kit::player::ShowNormal);
  CHECK(FindMessageBox(::GetCurrentProcessId()) == nullptr);
}

// On Windows CreateProcess refuses a program whose manifest requires administrator rights
// when the caller runs without them, with ERROR_ELEVATION_REQUIRED; RunAndWait then starts
// it through the shell's "runas" verb. Wine runs every program with a full token and
// never refuses, so the refusal is handed to the second way directly.
TEST_CASE("a program refused for want of elevation starts through runas, others not at all") {
  TTempDir dir(L"runandwait-refused");
  std::wstring exe = dir / L"marker.exe";
  REQUIRE(CopyTo(RunMarker(), exe));
  struct {
    DWORD Error;
    bool Starts;
  } cases[] = {
      {740 /* ERROR_ELEVATION_REQUIRED */, true},
      {ERROR_FILE_NOT_FOUND, false},
      {ERROR_ACCESS_DENIED, false},
      {ERROR_BAD_EXE_FORMAT, false},
  };
  for (const auto& c : cases) {
    CAPTURE(c.Error);
    ::DeleteFileW((exe + L".log").c_str());
    kit::THandle process = kit::StartRefusedProgram(c.Error, exe, kit::player::ShowNormal);
    CHECK(bool(process) == c.Starts);
    if (process) {
      // The handle is the program's own: waiting on it is waiting for its end.
      REQUIRE(::WaitForSingleObject(process.Get(), 20000) == WAIT_OBJECT_0);
      std::wstring log = LogOf(exe);
      CHECK(log.find(exe) != std::wstring::npos);
      CHECK(log.find(L"show 5") != std::wstring::npos);
      CHECK(log.find(L"end") != std::wstring::npos);
    } else {
      ::Sleep(300);
      CHECK(LogOf(exe).empty());
    }
  }
  // A program that is not there, as a declined prompt (ERROR_CANCELLED on Windows): no
  // handle to wait on and no message.
  CHECK_FALSE(kit::StartRefusedProgram(740, dir / L"missing.exe", kit::player::ShowNormal));
  CHECK(FindMessageBox(::GetCurrentProcessId()) == nullptr);
}

TEST_CASE("FlashPlayerPresent follows the registration key") {
  {
    TPlayerKey key(true);
    CHECK(kit::FlashPlayerPresent());
  }
  {
    TPlayerKey key(false);
    CHECK_FALSE(kit::FlashPlayerPresent());
  }
}

TEST_CASE("CheckFlashPlayer runs the installer from the program's folder only when needed") {
  TTempDir dir(L"checkflash");
  std::wstring installer = dir / kit::player::InstallerFile;
  REQUIRE(CopyTo(RunMarker(), installer));

  SUBCASE("player present: nothing is started") {
    TPlayerKey key(true);
    kit::CheckFlashPlayer(dir.Path());
    kit::CheckFlashPlayer(dir.Path() + L"\\");
    CHECK(LogOf(installer).empty());
  }
  SUBCASE("player missing: the installer beside the program runs to its end") {
    TPlayerKey key(false);
    struct {
      const wchar_t* Suffix;
    } folders[] = {{L""}, {L"\\"}};
    for (const auto& f : folders) {
      ::DeleteFileW((installer + L".log").c_str());
      kit::CheckFlashPlayer(dir.Path() + f.Suffix);
      std::wstring log = LogOf(installer);
      CHECK(log.find(L"cmd \"" + installer + L"\"") != std::wstring::npos);
      CHECK(log.find(L"end") != std::wstring::npos);
    }
  }
  SUBCASE("player missing and no installer: returns without a message") {
    TPlayerKey key(false);
    ::DeleteFileW(installer.c_str());
    kit::CheckFlashPlayer(dir.Path());
    CHECK(FindMessageBox(::GetCurrentProcessId()) == nullptr);
    CHECK_FALSE(kit::FlashPlayerPresent());
  }
}
