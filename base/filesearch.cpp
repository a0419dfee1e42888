/*
 * Walks a folder through the system's find calls, either filtered by TFileSearch, where First and
 * Next both end in SkipToMatch, or unfiltered by ForEachEntry.
 */
#include "base/filesearch.h"

#include <cwchar>

namespace kit {

bool AttributesMatch(DWORD attributes, DWORD mask) {
  const DWORD special = faHidden | faSysFile | faVolumeID | faDirectory;
  // A hidden folder (0x12) under mask 0x10 leaves 0x02 and is rejected; mask 0x12 leaves 0 and
  // lets it pass.
  return (attributes & special & ~mask) == 0;
}

bool TFileSearch::First(const std::wstring& pattern, DWORD mask) {
  FMask = mask;
  FHandle.Reset(::FindFirstFileW(pattern.c_str(), &FData));
  if (!FHandle) return false;
  return SkipToMatch();
}

bool TFileSearch::Next() {
  if (!FHandle) return false;
  if (!::FindNextFileW(FHandle.Get(), &FData)) {
    FHandle.Reset();
    return false;
  }
  return SkipToMatch();
}

bool TFileSearch::SkipToMatch() {
  while (!AttributesMatch(FData.dwFileAttributes, FMask)) {
    if (!::FindNextFileW(FHandle.Get(), &FData)) {
      // Closing the handle at the end makes a further Next return false.
      FHandle.Reset();
      return false;
    }
  }
  return true;
}

void ForEachEntry(const std::wstring& dir,
                  const std::function<void(const WIN32_FIND_DATAW&)>& visit) {
  WIN32_FIND_DATAW fd;
  TFindHandle h(::FindFirstFileW((dir + L"\\*").c_str(), &fd));
  if (!h) return;
  do {
    if (std::wcscmp(fd.cFileName, L".") != 0 && std::wcscmp(fd.cFileName, L"..") != 0) visit(fd);
  } while (::FindNextFileW(h.Get(), &fd));
}

}  // namespace kit
