// The real flashplayer6_winax.exe and the control's own registration entry points,
// against the real registry and system folder of the test prefix.
#include <doctest/doctest.h>

#include <olectl.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "support/testsupport.h"
#include "tests/player_control/common.h"

using namespace test;
using namespace pc;

namespace {

void CheckInstalledHere() {
  CHECK(RegValue(ServerKey) == InstalledControl());
  CHECK(RegValue(ServerKey, L"ThreadingModel") == L"Apartment");
  CHECK(RegValue(std::wstring(ClassKey) + L"\\ProgID") == L"ShockwaveFlash.ShockwaveFlash.6");
  CHECK(RegKeyExists(HKEY_LOCAL_MACHINE, std::wstring(ClassKey) + L"\\Control"));
  CHECK(RegValue(std::wstring(ProgIdKey) + L"\\CLSID") == ClassIdText);
  REQUIRE(FileExists(InstalledControl()));
  CHECK(ReadFileBytes(InstalledControl()) == ReadFileBytes(BuiltControl()));
}

// Everything the registration and the system folder hold that the installer could touch.
struct TSnapshot {
  std::wstring Server, Threading, LocalServer, ProgId, ProgClass;
  bool FileThere;
  bool operator==(const TSnapshot& o) const {
    return Server == o.Server && Threading == o.Threading && LocalServer == o.LocalServer &&
           ProgId == o.ProgId && ProgClass == o.ProgClass && FileThere == o.FileThere;
  }
};

TSnapshot Snapshot() {
  return {RegValue(ServerKey),
          RegValue(ServerKey, L"ThreadingModel"),
          RegValue(std::wstring(ClassKey) + L"\\LocalServer32"),
          RegValue(ProgIdKey),
          RegValue(std::wstring(ProgIdKey) + L"\\CLSID"),
          FileExists(InstalledControl())};
}

// The control's registration functions, from a copy of its file.
struct TControlDll {
  explicit TControlDll(const std::wstring& path) : Module(::LoadLibraryW(path.c_str())) {
    REQUIRE(Module);
    Register = reinterpret_cast<HRESULT(WINAPI*)()>(
        reinterpret_cast<void*>(::GetProcAddress(Module, "DllRegisterServer")));
    Unregister = reinterpret_cast<HRESULT(WINAPI*)()>(
        reinterpret_cast<void*>(::GetProcAddress(Module, "DllUnregisterServer")));
    REQUIRE(bool(Register));
    REQUIRE(bool(Unregister));
  }
  ~TControlDll() { ::FreeLibrary(Module); }
  HMODULE Module;
  HRESULT(WINAPI* Register)();
  HRESULT(WINAPI* Unregister)();
};

}  // namespace

TEST_CASE("the installer copies the control into the system folder and registers it") {
  Uninstall();
  CHECK(RunInstaller() == 0);
  CheckInstalledHere();

  SUBCASE("running it again over its own installation keeps it installed") {
    CHECK(RunInstaller() == 0);
    CheckInstalledHere();
  }
  SUBCASE("a damaged control file is replaced") {
    WriteFileBytes(InstalledControl(), "not a control");
    CHECK(RunInstaller() == 0);
    CheckInstalledHere();
  }
  SUBCASE("its own registration under another spelling of the path is its own") {
    // Case, slashes, quotes and ".." do not make another file.
    const std::wstring path = InstalledControl();
    const std::wstring folder = path.substr(0, path.rfind(L'\\'));
    const std::wstring folderName = folder.substr(folder.rfind(L'\\') + 1);
    std::wstring spelled = folder + L"\\..\\" + folderName + L"\\MoviePlayer.OCX";
    for (auto& c : spelled) c = c == L'\\' ? L'/' : c;
    ::CharUpperBuffW(&spelled[0], DWORD(spelled.size()));
    spelled = L"\"" + spelled + L"\"";
    RegWrite(ServerKey, nullptr, spelled);
    ::DeleteFileW(InstalledControl().c_str());
    CHECK(RunInstaller() == 0);
    CheckInstalledHere();
  }
  SUBCASE("a registration that only names the file is its own") {
    RegWrite(ServerKey, nullptr, L"movieplayer.ocx");
    CHECK(RunInstaller() == 0);
    CheckInstalledHere();
  }
}

TEST_CASE("a player registered from another file is never replaced") {
  TTempDir dir(L"player-foreign");
  const std::wstring other = dir / L"realplayer.ocx";
  WriteFileBytes(other, "another maker's player");

  struct TCase {
    const char* Name;
    std::wstring Server;
    DWORD Type;
    bool LocalOnly;
    const wchar_t* ProgClass;
  };
  const TCase cases[] = {
      {"another file", other, REG_SZ, false, ClassIdText},
      {"another file, quoted", L"\"" + other + L"\"", REG_SZ, false, ClassIdText},
      {"a file in the system folder by another name", L"%SystemRoot%\\system32\\realplayer.ocx",
       REG_EXPAND_SZ, false, ClassIdText},
      {"a file that is missing", dir / L"gone\\player.ocx", REG_SZ, false, ClassIdText},
      {"an out-of-process server", other, REG_SZ, true, ClassIdText},
      {"the ProgID of another class", L"", REG_SZ, false,
       L"{11111111-2222-3333-4444-555555555555}"},
  };
  for (const TCase& c : cases) {
    CAPTURE(c.Name);
    Uninstall();
    if (c.LocalOnly)
      RegWrite(std::wstring(ClassKey) + L"\\LocalServer32", nullptr, c.Server);
    else if (!c.Server.empty())
      RegWrite(ServerKey, nullptr, c.Server, c.Type);
    if (!c.Server.empty()) RegWrite(ServerKey, L"ThreadingModel", L"Both");
    RegWrite(ProgIdKey, nullptr, L"Another Player");
    RegWrite(std::wstring(ProgIdKey) + L"\\CLSID", nullptr, c.ProgClass);
    const TSnapshot before = Snapshot();

    CHECK(RunInstaller() == 0);
    CHECK(Snapshot() == before);
    CHECK_FALSE(FileExists(InstalledControl()));
    CHECK(ReadFileBytes(other) == "another maker's player");
  }
  Uninstall();
  CHECK(RunInstaller() == 0);  // the player installed again for the tests that follow
}

TEST_CASE("the control's own registration functions touch only its own registration") {
  TTempDir dir(L"player-selfreg");
  const std::wstring copy = dir / L"movieplayer.ocx";
  Uninstall();
  REQUIRE(CopyTo(BuiltControl(), copy));
  {
    TControlDll dll(copy);

    SUBCASE("registered to another file") {
      RegWrite(ServerKey, nullptr, InstalledControl());
      RegWrite(ProgIdKey, nullptr, L"Another Player");
      RegWrite(std::wstring(ProgIdKey) + L"\\CLSID", nullptr, ClassIdText);
      const TSnapshot before = Snapshot();
      CHECK(dll.Register() == SELFREG_E_CLASS);
      CHECK(Snapshot() == before);
      CHECK(dll.Unregister() == S_OK);
      CHECK(Snapshot() == before);
      CHECK(RegValue(ProgIdKey) == L"Another Player");
    }
    SUBCASE("registered to itself") {
      CHECK(dll.Register() == S_OK);
      CHECK(RegValue(ServerKey) == copy);
      CHECK(RegValue(std::wstring(ProgIdKey) + L"\\CLSID") == ClassIdText);
      CHECK(dll.Unregister() == S_OK);
      CHECK_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, ClassKey));
      CHECK_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, ProgIdKey));
      // Nothing to remove is no failure.
      CHECK(dll.Unregister() == S_OK);
    }
    SUBCASE("a ProgID of another class survives the removal") {
      CHECK(dll.Register() == S_OK);
      RegWrite(std::wstring(ProgIdKey) + L"\\CLSID", nullptr,
               L"{11111111-2222-3333-4444-555555555555}");
      CHECK(dll.Unregister() == S_OK);
      CHECK_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, ClassKey));
      CHECK(RegValue(std::wstring(ProgIdKey) + L"\\CLSID") ==
            L"{11111111-2222-3333-4444-555555555555}");
    }
  }
  Uninstall();
  // The machine is left with the player installed, as the other tests may expect.
  CHECK(RunInstaller() == 0);
  CheckInstalledHere();
}

TEST_CASE("the control and its installer import only what every Windows since XP SP3 has") {
  for (const std::wstring& file : {BuiltControl(), InstallerExe()}) {
    const std::vector<std::string> problems = ImportProblems(file);
    std::string all = kit::WideToUtf8(file) + ":\n";
    for (const auto& p : problems) all += p + "\n";
    CHECK_MESSAGE(problems.empty(), all);
  }
}

// Windows shows the elevation prompt for it, or, from a caller without administrator
// rights, CreateProcess refuses it with ERROR_ELEVATION_REQUIRED, which the kit's programs
// answer by starting it through "runas". Wine ignores the level; the manifest is what
// decides on Windows.
TEST_CASE("the installer's manifest requires administrator rights") {
  HMODULE image = ::LoadLibraryExW(InstallerExe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  REQUIRE(image);
  HRSRC res = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
  REQUIRE(res);
  std::string text(static_cast<const char*>(::LockResource(::LoadResource(image, res))),
                   ::SizeofResource(image, res));
  ::FreeLibrary(image);
  CHECK(text.find("<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>") !=
        std::string::npos);
  CHECK(text.find("asInvoker") == std::string::npos);
}
