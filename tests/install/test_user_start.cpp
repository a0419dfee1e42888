// The product started from the final question as the signed-in user: the choice of way
// with stand-ins of the system, and the desktop shell's own way for real.
#include <doctest/doctest.h>

#include "base/text.h"
#include "base/userstart.h"
#include "install/checks.h"
#include "support/testsupport.h"

using namespace test;

namespace {

// Records which way was taken and what it was given.
struct TWays {
  bool Elevated = false, ShellWorks = true, HaveShell = true;
  std::vector<std::wstring> Calls;
  kit::TUserStartWays Ways() {
    kit::TUserStartWays w;
    w.Elevated = [this] { return Elevated; };
    if (HaveShell)
      w.ThroughShell = [this](const std::wstring& file, const std::wstring& dir) {
        Calls.push_back(L"shell " + file + L" | " + dir);
        return ShellWorks;
      };
    w.Direct = [this](const std::wstring& exe, const std::wstring& dir) {
      Calls.push_back(L"direct " + exe + L" | " + dir);
    };
    return w;
  }
};

}  // namespace

// Windows: setup.exe runs elevated (its manifest requires administrator rights), and a
// program it starts itself inherits that token. The desktop shell runs with the
// signed-in user's own token, so an elevated installer hands the product to it. XP has
// no elevation (the token query fails there and counts as not elevated); neither way
// needs the shell when the installer itself is not elevated.
TEST_CASE("the product goes through the desktop shell only from an elevated installer") {
  const std::wstring exe = L"C:\\Мои программы\\KORVEL7\\korvel7.exe";
  const std::wstring dir = L"C:\\Мои программы\\KORVEL7";
  struct {
    bool Elevated, HaveShell, ShellWorks;
    kit::TUserStart Way;
    std::vector<std::wstring> Calls;
  } cases[] = {
      // XP, or an installer without elevation: started as now.
      {false, true, true, kit::TUserStart::Direct, {L"direct " + exe + L" | " + dir}},
      // Elevated, with the desktop shell there.
      {true, true, true, kit::TUserStart::DesktopShell, {L"shell " + exe + L" | " + dir}},
      // Elevated, but the shell cannot be had: started as now.
      {true, true, false, kit::TUserStart::Direct,
       {L"shell " + exe + L" | " + dir, L"direct " + exe + L" | " + dir}},
      {true, false, true, kit::TUserStart::Direct, {L"direct " + exe + L" | " + dir}},
  };
  for (const auto& c : cases) {
    CAPTURE(c.Elevated);
    CAPTURE(c.HaveShell);
    CAPTURE(c.ShellWorks);
    TWays ways;
    ways.Elevated = c.Elevated;
    ways.HaveShell = c.HaveShell;
    ways.ShellWorks = c.ShellWorks;
    CHECK(kit::StartProgramAsUser(exe, dir, ways.Ways()) == c.Way);
    CHECK(ways.Calls == c.Calls);
  }

  // A product at a drive's root works in the root, either way.
  for (bool elevated : {false, true}) {
    TWays ways;
    ways.Elevated = elevated;
    kit::StartProgramAsUser(L"D:\\korvel7.exe", L"D:", ways.Ways());
    REQUIRE(ways.Calls.size() == 1);
    CHECK(ways.Calls[0].substr(ways.Calls[0].find(L" | ")) == L" | D:\\");
  }
}

// Wine has a desktop shell that answers as Windows' does (the desktop's folder view and
// its automation object), so this way runs for real here.
TEST_CASE("the desktop shell starts the program from its own process, in its folder") {
  const std::wstring top = L"C:\\kit-tests\\user-start";
  const std::wstring dir = top + L"\\Run Now\\KORVEL7";
  const std::wstring exe = dir + L"\\korvel7.exe";
  RemoveTree(top);
  MakeFolders(dir);
  MakeFolders(StateDir());
  ::DeleteFileW(State(L"product.log").c_str());
  REQUIRE(CopyTo(EnvPath("KIT_FAKE_PRODUCT"), exe));
  // Split at a space, the path would start one of these.
  REQUIRE(CopyTo(EnvPath("KIT_FAKE_PRODUCT"), top + L"\\Run.exe"));

  CHECK(kit::StartThroughDesktopShell(exe, dir));
  REQUIRE(WaitUntil([] { return ReadLog(L"product.log").find(L"parent ") != std::wstring::npos; },
                    10000));
  CHECK(kit::WideToUtf8(ReadLog(L"product.log")) ==
        kit::WideToUtf8(L"exe " + exe + L"\r\ncmd \"" + exe + L"\"\r\ncwd " + dir +
                        L"\r\nparent explorer.exe\r\n"));

  // A program that is not there: the shell refuses, and the caller may start it itself.
  CHECK_FALSE(kit::StartThroughDesktopShell(dir + L"\\missing.exe", dir));
  RemoveTree(top);
  RemoveTree(StateDir());
}
