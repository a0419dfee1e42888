// Listing and copying the medium's files. These routines know no windows: a caller
// hands in what shows progress and keeps the message loop running, so that a test can
// drive them against real folders.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/stringlist.h"
#include "common/product.h"

namespace install {

// What the copy routines report to while they work.
class TCopyProgress {
public:
  virtual ~TCopyProgress() = default;
  // What the next copy run copies ("Идет копирование файлов программы").
  virtual void SetCaption(const std::wstring& caption) {}
  virtual void Begin(int max) {}
  virtual void Step() {}
  virtual void End() {}
  // Lets the message loop run; called between files and during a long copy.
  virtual void Pump() {}
};

// A file that could not be copied: the file, and the system's reason.
class ECopyError : public kit::EOSError {
public:
  ECopyError(const std::wstring& source, const std::wstring& target, DWORD code);
  const std::wstring& Source() const { return FSource; }
  const std::wstring& Target() const { return FTarget; }

private:
  std::wstring FSource, FTarget;
};

// Whether P names an existing folder. A bare drive ("D:" or "D:\") exists when its
// root folder does; other paths are judged by a folder search.
bool FolderExists(const std::wstring& path);

// Creates a folder with every missing level; true when it exists afterwards.
bool ForceDirectories(const std::wstring& path);

// "X:\..." or "\\server\share..." without wildcard or other characters that no path holds.
bool IsFullPath(const std::wstring& path);

// Takes the read-only, hidden and system bits off an existing file, so that a copy may
// replace it; anything else (no file, a folder) is left as it is. True when it took bits
// off. The copy routines call it for the files their target folder's listing shows
// blocked, and for one the system refuses to replace.
bool MakeReplaceable(const std::wstring& path);

// Appends, in lower case, the full path of every entry below D that is not a folder
// (hidden and system files included), calling pump after each entry.
void ListFolderTree(const std::wstring& dir, kit::TStringList& out,
                    const std::function<void()>& pump = {});

// Every entry of D's top level, "." and ".." and subfolders included; also makes D the
// current folder.
int CountFolderEntries(const std::wstring& dir);

// Copies the plain top-level files of source into target (replacing files of the same
// name) and appends each copied target to installed. The bar runs to the entry count
// less three. When writeList is set, installed is saved as target\delfiles.lst, also
// when a file fails: then the list holds the files copied so far, followed by those of
// the earlier list that are still there, each once, and ECopyError is raised for the
// failed one.
void CopyFolderFiles(const std::wstring& source, const std::wstring& target, bool writeList,
                     kit::TStringList& installed, TCopyProgress& progress);

// One line per file of a flat folder: a larger file is no list the copy wrote.
constexpr LONGLONG LargestInstalledList = 16 * 1024 * 1024;

// The full paths of an installed-files list (the system's ANSI code page, CR LF or LF),
// lines that are no full path of the system's plain length dropped; nothing when the
// file cannot be read or is larger than LargestInstalledList.
std::vector<std::wstring> ReadInstalledList(const std::wstring& file);

// The copied files, followed by those of earlier that are still there as files; each
// file once, whatever the case of its spelling.
kit::TStringList WithEarlierFiles(const kit::TStringList& copied,
                                  const std::vector<std::wstring>& earlier);

// Copies the listed files, which lie below sourceDir, to the same places below target,
// creating folders as needed. A file that fails is passed over and the others are
// copied; the result says whether every file arrived. When writeList is set, installed
// is saved as target\delfiles.lst.
bool CopyListedFiles(const std::wstring& sourceDir, const kit::TStringList& files,
                     const std::wstring& target, bool writeList, kit::TStringList& installed,
                     TCopyProgress& progress);

}  // namespace install
