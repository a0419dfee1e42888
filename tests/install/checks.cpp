#include "install/checks.h"

#include <doctest/doctest.h>
#include <shlwapi.h>

#include <map>

#include "base/text.h"
#include "support/testsupport.h"

namespace test {

const wchar_t* const PlayerKey = L"Software\\CLASSES\\ShockwaveFlash.ShockwaveFlash.6";

namespace {
const wchar_t* const SavedPlayerKey = L"Software\\kit-tests\\saved-player-key";
}  // namespace

std::wstring ProductOnMedium() { return MediumDir() + L"\\KORVEL7"; }
std::wstring AdOnMedium() { return MediumDir() + L"\\DRELAMREC"; }
std::wstring ProductIni() { return WindowsDir() + L"\\korvel7.ini"; }
std::wstring MakerIni() { return WindowsDir() + L"\\drelam.ini"; }
std::wstring AdOnDisk() { return L"C:\\Drelam\\DRELAMREC"; }
std::wstring State(const std::wstring& name) { return StateDir() + L"\\" + name; }

void RemovePath(const std::wstring& path) {
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!::DeleteFileW(path.c_str())) RemoveTree(path);
}

void SetPlayerPresent(bool present) {
  if (present) {
    HKEY key;
    REQUIRE(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, PlayerKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr) == ERROR_SUCCESS);
    ::RegCloseKey(key);
  } else {
    DeleteRegTree(HKEY_LOCAL_MACHINE, PlayerKey);
  }
}

TPlayerKeyKeeper::TPlayerKeyKeeper() : Had(RegKeyExists(HKEY_LOCAL_MACHINE, PlayerKey)) {
  DeleteRegTree(HKEY_LOCAL_MACHINE, SavedPlayerKey);
  if (Had) {
    HKEY saved;
    ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, SavedPlayerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &saved, nullptr);
    ::SHCopyKeyW(HKEY_LOCAL_MACHINE, PlayerKey, saved, 0);
    ::RegCloseKey(saved);
  }
}

TPlayerKeyKeeper::~TPlayerKeyKeeper() {
  DeleteRegTree(HKEY_LOCAL_MACHINE, PlayerKey);
  if (Had) {
    HKEY key;
    ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, PlayerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr);
    ::SHCopyKeyW(HKEY_LOCAL_MACHINE, SavedPlayerKey, key, 0);
    ::RegCloseKey(key);
  }
  DeleteRegTree(HKEY_LOCAL_MACHINE, SavedPlayerKey);
}

// Every piece of machine state that an installation touches, back to "never installed".
void ResetMachine(bool playerPresent) {
  RemovePath(L"C:\\Drelam");
  ::DeleteFileW(ProductIni().c_str());
  ::DeleteFileW(MakerIni().c_str());
  for (const std::wstring& programs : {CommonPrograms(), UserPrograms()})
    if (!programs.empty()) RemovePath(programs + L"\\Drelam");
  RemoveTree(L"C:\\kit-tests\\install\\target");
  DeleteRegTree(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Drelam.Korvel7");
  RemoveTree(StateDir());
  MakeFolders(StateDir());
  SetPlayerPresent(playerPresent);
}

TInstallFixture::TInstallFixture() {
  // The Russian ANSI code page, in which the installed-files list is written.
  REQUIRE(::GetACP() == 1251);
  REQUIRE(!CommonPrograms().empty());
  REQUIRE(!UserPrograms().empty());
  REQUIRE(CommonPrograms() != UserPrograms());
  BuildMedium();
}

TInstallFixture::~TInstallFixture() {
  ResetMachine(false);
  RemoveTree(L"C:\\kit-tests\\install");
  RemoveTree(StateDir());
}

std::string Cp1251(const std::wstring& s) { return kit::WideToCodePage(s, 1251); }

std::wstring ReadLog(const std::wstring& name) {
  return FileExists(State(name)) ? kit::Utf8ToWide(ReadFileBytes(State(name))) : std::wstring();
}

// The product folder's files in copy order, and the list the installer must write.
std::vector<std::wstring> ExpectedCopies() { return PlainFilesInSearchOrder(ProductOnMedium()); }

TLockedCopy::TLockedCopy(const std::wstring& installDir) : Names(ExpectedCopies()) {
  MakeFolders(installDir);
  REQUIRE(Names.size() > 3);
  const std::wstring locked = installDir + L"\\" + Names[2];
  WriteFileBytes(locked, "in use");
  Hold.Reset(::CreateFileW(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr));
  REQUIRE(Hold);
}

std::string ExpectedList(const std::wstring& installDir, const std::vector<std::wstring>& names) {
  std::string list;
  for (const auto& n : names) list += Cp1251(installDir + L"\\" + n) + "\r\n";
  return list;
}

void CheckProductCopied(const std::wstring& installDir) {
  std::vector<std::wstring> names = ExpectedCopies();
  // The fixture's plain files: the programs, three movies and the read-only text.
  REQUIRE(names.size() == 6);
  for (const auto& n : names) {
    CAPTURE(kit::WideToUtf8(n));
    std::wstring to = installDir + L"\\" + n;
    REQUIRE(FileExists(to));
    CHECK(ReadFileBytes(to) == ReadFileBytes(ProductOnMedium() + L"\\" + n));
    // Off the read-only medium the copies are writable, with the archive mark at most.
    DWORD a = ::GetFileAttributesW(to.c_str());
    CHECK((a & ~DWORD(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL)) == 0);
  }
  for (const wchar_t* left : {L"hidden.dat", L"system.dat", L"extras"})
    CHECK(::GetFileAttributesW((installDir + L"\\" + left).c_str()) == INVALID_FILE_ATTRIBUTES);
  CHECK(ReadFileBytes(installDir + L"\\delfiles.lst") == ExpectedList(installDir, names));
}

// The maker's pages on C:, in lower case below their folder, hidden and system files too.
// Pages that replaced those of an earlier refresh: Windows gives each copy the source's
// bits, while Wine keeps those of the file it replaced, which the copy took off first;
// then hidden and system are not asked for, and nothing else may be there.
void CheckAdTreeCopied(bool replaced) {
  std::map<std::wstring, std::vector<std::wstring>> folders = {
      {L"", {L"cache", L"index.htm", L"logo.gif", L"pages"}},
      {L"\\cache", {L"old.htm"}},
      {L"\\pages", {L"hidden.css", L"images", L"page1.htm", L"страница.htm"}},
      {L"\\pages\\images", {L"deep", L"sys.dat"}},
      {L"\\pages\\images\\deep", {L"level4"}},
      {L"\\pages\\images\\deep\\level4", {L"note.txt"}},
  };
  for (const auto& [rel, names] : folders) {
    CAPTURE(kit::WideToUtf8(rel));
    CHECK(NamesIn(AdOnDisk() + rel) == names);
  }
  struct {
    const wchar_t *Source, *Target;
    DWORD Attributes;  // beside the archive mark
  } files[] = {
      {L"index.htm", L"index.htm", 0},
      {L"Pages\\Страница.HTM", L"pages\\страница.htm", 0},
      {L"Pages\\Hidden.CSS", L"pages\\hidden.css", FILE_ATTRIBUTE_HIDDEN},
      {L"Pages\\Images\\Sys.DAT", L"pages\\images\\sys.dat", FILE_ATTRIBUTE_SYSTEM},
      {L"Pages\\Images\\Deep\\Level4\\Note.Txt", L"pages\\images\\deep\\level4\\note.txt", 0},
      {L"Cache\\Old.HTM", L"cache\\old.htm", 0},
  };
  for (const auto& f : files) {
    std::wstring to = AdOnDisk() + L"\\" + f.Target;
    CAPTURE(kit::WideToUtf8(to));
    CHECK(ReadFileBytes(to) == ReadFileBytes(AdOnMedium() + L"\\" + f.Source));
    DWORD a = ::GetFileAttributesW(to.c_str());
    CHECK((a & FILE_ATTRIBUTE_ARCHIVE) != 0);
    if (replaced)
      CHECK((a & ~DWORD(FILE_ATTRIBUTE_ARCHIVE | f.Attributes)) == 0);
    else
      CHECK((a & ~DWORD(FILE_ATTRIBUTE_ARCHIVE)) == f.Attributes);
  }
}

void CheckLink(const std::wstring& link, const std::wstring& target) {
  CAPTURE(kit::WideToUtf8(link));
  TLinkInfo independent = ReadLinkWithLnkinfo(link);
  REQUIRE(independent.Read);
  CHECK(kit::WideToUtf8(independent.Target) == kit::WideToUtf8(target));
  CHECK(kit::WideToUtf8(independent.WorkDir) == kit::WideToUtf8(kit::ExtractFilePath(target)));
  TLinkInfo shell = ReadShellLink(link);
  REQUIRE(shell.Read);
  CHECK(kit::WideToUtf8(shell.Target) == kit::WideToUtf8(target));
  CHECK(kit::WideToUtf8(shell.WorkDir) == kit::WideToUtf8(kit::ExtractFilePath(target)));
}

// The group in the given Programs folder, with the product's two shortcuts and, when
// the pages were refreshed, the one to the pages.
void CheckGroup(const std::wstring& programs, const std::wstring& productDir, bool adLink) {
  std::wstring maker = programs + L"\\Drelam";
  std::wstring group = maker + L"\\Мудрокрай";
  CHECK(LinksIn(group) == std::vector<std::wstring>{L"Мудрокрай.lnk", L"Удалить Мудрокрай.lnk"});
  CheckLink(group + L"\\Мудрокрай.lnk", productDir + L"\\korvel7.exe");
  CheckLink(group + L"\\Удалить Мудрокрай.lnk", productDir + L"\\uninstal.exe");
  if (adLink) {
    CHECK(LinksIn(maker) == std::vector<std::wstring>{L"New from Drelam.lnk"});
    CheckLink(maker + L"\\New from Drelam.lnk", L"C:\\Drelam\\DRELAMREC\\index.htm");
  } else {
    CHECK(LinksIn(maker).empty());
  }
}

bool NoGroupAnywhere() {
  for (const std::wstring& programs : {CommonPrograms(), UserPrograms()})
    if (FolderExists(programs + L"\\Drelam")) return false;
  return true;
}

void CheckProductStarted(const std::wstring& installDir) {
  REQUIRE(WaitUntil([] { return ReadLog(L"product.log").find(L"cwd ") != std::wstring::npos; },
                    10000));
  std::wstring log = ReadLog(L"product.log");
  std::wstring exe = installDir + L"\\korvel7.exe";
  // Wine gives every process an elevated token, as setup.exe has one on Windows, and
  // its desktop shell answers as Windows' does: the product comes from the shell's
  // process, which runs as the signed-in user, not from the installer's.
  CHECK(kit::WideToUtf8(log) == kit::WideToUtf8(L"exe " + exe + L"\r\ncmd \"" + exe +
                                                L"\"\r\ncwd " + installDir +
                                                L"\r\nparent explorer.exe\r\n"));
}

}  // namespace test
