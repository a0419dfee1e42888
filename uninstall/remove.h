// The removal work of the uninstaller, without windows: reading the installed-files
// list, deciding which of its paths may be deleted, deleting them and the Programs-menu
// group. The tests drive these against real folders.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace uninstall {

// The installed-files list beside the uninstaller in an install folder.
constexpr wchar_t InstalledListName[] = L"delfiles.lst";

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
  bool Clean() const { return Missing.empty() && Outside.empty() && Failed.empty(); }
};

// The lines of an installed-files list: the system's ANSI code page, CR LF (a bare LF
// is taken too), empty lines dropped. Raises kit::EOSError when the file cannot be read.
std::vector<std::wstring> ReadInstalledList(const std::wstring& file);

// A path in one spelling: full, with "." and ".." resolved and short names made long
// as far as the path exists. Empty for text that is no plain full path of a file on a
// drive or share (relative, a device or stream name, wildcards).
std::wstring CanonicalPath(const std::wstring& path);
// Whether two canonical paths name the same entry (compared without case).
bool SamePath(const std::wstring& a, const std::wstring& b);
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

// Removes the install folder when it is empty; when only files waiting for the next
// start of Windows are left in it, the folder waits for it too.
void RemoveInstallFolder(const std::wstring& dir, TReport& report);

// The product's shortcuts in programs\maker\product, that folder, and the maker's
// folder when nothing else is left in it.
void RemoveProgramGroup(const std::wstring& programs, const std::wstring& maker,
                        const std::wstring& product, TReport& report);

}  // namespace uninstall
