// The removal work of the uninstaller, without windows: reading the installed-files
// list, deciding which of its paths may be deleted, deleting them and the Programs-menu
// group. The tests drive these against real folders.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "common/product.h"

namespace uninstall {

// The installer copies with the system's plain path routines, so no line it writes is
// longer than this; a longer one is refused before any path routine sees it.
constexpr size_t LongestListedPath = MAX_PATH - 1;
// One line per copied file of a flat folder: a list larger than this is no list the
// installer wrote, and is refused before it is read into memory.
constexpr DWORD LargestList = 16 * 1024 * 1024;

// How long a removal waits for what another program still holds: a file it has open,
// a folder that is its current one, or the name of a deleted file that it had open
// (the system keeps the name in the folder until the last handle is closed).
constexpr DWORD PatienceMs = 5000;

// What one removal did, for the report to the user.
struct TProblem {
  std::wstring Path;
  std::wstring Reason;  // the system's own words
};
struct TReport {
  std::vector<std::wstring> Deleted;
  std::vector<std::wstring> AtReboot;  // in use now; Windows deletes them at its next start
  std::vector<std::wstring> Missing;   // listed, but not there
  std::vector<std::wstring> Outside;   // listed, but not a file of the install folder: left alone
  std::vector<TProblem> Failed;
  // Entries of the install folder that the installer did not copy: they stay, and so
  // does the folder that holds them.
  std::vector<std::wstring> UserFiles;
  std::vector<TProblem> Kept;  // left on purpose, and why
  // Nothing went wrong; what the user added may still have stayed.
  bool Clean() const { return Missing.empty() && Outside.empty() && Failed.empty(); }
};

// The lines of an installed-files list: the system's ANSI code page, CR LF (a bare LF
// is taken too), empty lines dropped. Raises kit::EOSError when the file cannot be read,
// kit::EError when it is larger than LargestList.
std::vector<std::wstring> ReadInstalledList(const std::wstring& file);

// Replaces the list with these lines, in the form the installer writes it. False with
// the system's error code when it cannot be written.
bool WriteInstalledList(const std::wstring& file, const std::vector<std::wstring>& lines, DWORD& error);

// A path in one spelling: full, with "." and ".." resolved and short names made long
// as far as the path exists. Empty for text that is no plain full path of a file on a
// drive or share (relative, a device or stream name, wildcards, longer than
// LongestListedPath).
std::wstring CanonicalPath(const std::wstring& path);
// Whether two canonical paths name the same entry: compared character by character,
// case folded by the system's upper-case table as the file system folds it. Nothing is
// ignored: a soft hyphen or another invisible character makes another name.
bool SamePath(const std::wstring& a, const std::wstring& b);
// The same comparison where the system lacks CompareStringOrdinal (XP): both mapped to
// upper case by the system's table, then compared as they are.
bool SamePathByUpperCase(const std::wstring& a, const std::wstring& b);
// Whether the text of a list line names a file directly inside folder (canonical).
// The list holds the install folder's own files only, so a subfolder's file is outside.
bool IsInstalledFile(const std::wstring& folder, const std::wstring& line);

// Deletes a file, read-only or not. False with the system's error code otherwise.
bool DeleteAnyFile(const std::wstring& file, DWORD& error);

// Deletes the listed files of installDir, except keep (the running uninstaller, which
// the caller deletes last). Every other listed path is left alone and reported.
void RemoveListedFiles(const std::wstring& installDir, const std::vector<std::wstring>& lines,
                       const std::wstring& keep, TReport& report);

// Deletes a file now, or, when it is in use (a running program cannot delete its own
// file), has Windows delete it at its next start.
void RemoveOrSchedule(const std::wstring& file, TReport& report);

// Full paths of the entries of dir (files and folders, "." and ".." not), but except;
// a folder's ends with a backslash.
std::vector<std::wstring> FolderEntries(const std::wstring& dir, const std::wstring& except = L"");
// The entries of dir that the user added: all but except and what the report already
// names as deleted (a name that is still listed), failed or waiting for the next start
// of Windows.
std::vector<std::wstring> UserEntries(const std::wstring& dir, const std::wstring& except,
                                      const TReport& report);

// Waits, at most timeoutMs, until none of the files that the report names as deleted
// is still listed in dir. The ones still listed then.
std::vector<std::wstring> AwaitDeletions(const std::wstring& dir, const TReport& report, DWORD timeoutMs);

// Removes the install folder when it is empty; when only files waiting for the next
// start of Windows, or deleted ones whose names are still listed, are left in it, the
// folder waits for that start too. A folder that holds
// anything else stays, and its entries are reported as the user's.
void RemoveInstallFolder(const std::wstring& dir, TReport& report);

// The product's shortcuts in programs\maker\product, that folder, and the maker's
// folder when nothing else is left in it.
void RemoveProgramGroup(const std::wstring& programs, const std::wstring& maker,
                        const std::wstring& product, TReport& report);

}  // namespace uninstall
