#include "base/filesearch.h"

namespace kit {

bool AttributesMatch(DWORD attributes, DWORD mask) {
  const DWORD special = faHidden | faSysFile | faVolumeID | faDirectory;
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
      FHandle.Reset();
      return false;
    }
  }
  return true;
}

}  // namespace kit
