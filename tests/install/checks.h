// What the installation tests set up on the machine and read back afterwards: the
// machine reset to "never installed", the copied files, the pages, the group and its
// shortcuts, the fixture programs' logs.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "base/com.h"
#include "base/handle.h"
#include "install/medium.h"

namespace test {

extern const wchar_t* const PlayerKey;

std::wstring ProductOnMedium();
std::wstring AdOnMedium();
std::wstring ProductIni();
std::wstring MakerIni();
std::wstring AdOnDisk();
// A file of the fixture programs' state folder.
std::wstring State(const std::wstring& name);

// Deletes a file or a folder tree, read-only or not.
void RemovePath(const std::wstring& path);
void SetPlayerPresent(bool present);

// Keeps the player's registration as the other tests left it: saved at the start of
// the program, put back at its end.
struct TPlayerKeyKeeper {
  bool Had;
  TPlayerKeyKeeper();
  ~TPlayerKeyKeeper();
};

// Every piece of machine state that an installation touches, back to "never installed".
void ResetMachine(bool playerPresent);

// A test case of the installation: a fresh medium, the machine's state put back after.
struct TInstallFixture {
  kit::TComInit Com;
  TPlayerKeyKeeper Keeper;
  TInstallFixture();
  ~TInstallFixture();
};

std::string Cp1251(const std::wstring& s);
// A fixture program's log (UTF-8) from the state folder; empty when there is none.
std::wstring ReadLog(const std::wstring& name);

// The product folder's files in copy order, and the list the installer must write.
std::vector<std::wstring> ExpectedCopies();
// The third file in copy order, made in installDir (made too) and held open without
// sharing, as a running program holds its file, so that it cannot be replaced.
struct TLockedCopy {
  explicit TLockedCopy(const std::wstring& installDir);
  std::vector<std::wstring> Names;  // ExpectedCopies()
  kit::THandle Hold;
};
std::string ExpectedList(const std::wstring& installDir, const std::vector<std::wstring>& names);

// The product's plain files in installDir, writable, and the installed-files list.
void CheckProductCopied(const std::wstring& installDir);
// The maker's pages on C:, in lower case below their folder, hidden and system files too.
void CheckAdTreeCopied(bool replaced = false);
// A shortcut's target and working folder, read by lnkinfo and by the shell.
void CheckLink(const std::wstring& link, const std::wstring& target);
// The group in the given Programs folder, with the product's two shortcuts and, when
// the pages were refreshed, the one to the pages.
void CheckGroup(const std::wstring& programs, const std::wstring& productDir, bool adLink);
bool NoGroupAnywhere();
// The stand-in product was started from installDir with its quoted path.
void CheckProductStarted(const std::wstring& installDir);

}  // namespace test
