/*
 * Answers folder questions directly from the system, without caching.
 */
#include "base/folders.h"

#include <windows.h>

namespace kit {

bool IsFolder(const std::wstring& path) {
  DWORD a = ::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring WindowsDir() {
  wchar_t buf[MAX_PATH] = {};
  UINT n = ::GetWindowsDirectoryW(buf, MAX_PATH);
  // When the buffer is too small, n is the size needed.
  return n && n < MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

}  // namespace kit
