// The test medium and what the installation tests read back: shortcuts, lists, logs.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "support/testsupport.h"

namespace test {

// Where the medium lies: a folder name with a space and Cyrillic letters, so that every
// path the installer builds from it is one that needs quoting and the Russian code page.
std::wstring MediumDir();
// The fixture programs' state folder (C:\kit-tests\install-state): their logs and flags.
std::wstring StateDir();

// Lays out a fresh medium: setup.exe, the stand-in player installer, the product folder
// (programs, movies, a read-only file, a hidden file, a system file, a subfolder) and
// the maker's pages several levels deep (mixed-case names, hidden and system files, a
// hidden folder). Every file ends up read-only, as a CD's files are.
void BuildMedium();
// Every path below the medium with its attributes, for "nothing was written there".
std::vector<std::wstring> MediumSnapshot();

// The product folder's plain files (neither hidden, system nor folders) in the order in
// which the system's search returns them: the installer's copy order.
std::vector<std::wstring> PlainFilesInSearchOrder(const std::wstring& folder);

// A shortcut's target and working folder as read by an independent reader of the
// format (lnkinfo on the host) and by the system's shell-link object.
using TLinkInfo = TShellLink;
TLinkInfo ReadLinkWithLnkinfo(const std::wstring& linkPath);

// The shell's Programs folders (all users and the current user).
std::wstring CommonPrograms();
std::wstring UserPrograms();

// The .lnk files of a folder, sorted by name.
std::vector<std::wstring> LinksIn(const std::wstring& folder);

// The names in a folder (sorted), without "." and "..".
std::vector<std::wstring> NamesIn(const std::wstring& folder);

}  // namespace test
