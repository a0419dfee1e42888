// File search with attribute masks. The system's search returns everything; the mask
// decides which entries a caller sees: plain entries (read-only, archive or no
// attribute) always, and an entry carrying hidden, system, volume-label or folder
// attributes only when the mask names each of those it carries.
#pragma once
#include <windows.h>
#include <functional>
#include <string>

#include "base/handle.h"

namespace kit {

enum : DWORD {
  faReadOnly = 0x01,
  faHidden = 0x02,
  faSysFile = 0x04,
  faVolumeID = 0x08,
  faDirectory = 0x10,
  faArchive = 0x20,
  faAnyFile = 0x3F,
};

// Whether an entry with these attributes passes the mask.
bool AttributesMatch(DWORD attributes, DWORD mask);

// Every entry of a folder but "." and "..", in the system's order, whatever its
// attributes; the search is closed again before this returns.
void ForEachEntry(const std::wstring& dir,
                  const std::function<void(const WIN32_FIND_DATAW&)>& visit);

class TFileSearch {
public:
  // Starts a search; false when no entry passes the mask.
  bool First(const std::wstring& pattern, DWORD mask);
  bool Next();
  void Close() { FHandle.Reset(); }
  const WIN32_FIND_DATAW& Data() const { return FData; }
  std::wstring Name() const { return FData.cFileName; }
  DWORD Attributes() const { return FData.dwFileAttributes; }
  bool IsFolder() const { return (FData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

private:
  bool SkipToMatch();
  TFindHandle FHandle;
  WIN32_FIND_DATAW FData{};
  DWORD FMask = 0;
};

}  // namespace kit
