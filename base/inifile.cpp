/*
 * Passes reads and writes of one file straight to the system's profile routines, keeping nothing
 * in memory between calls.
 */
#include "base/inifile.h"

#include <windows.h>

#include <vector>

#include "base/error.h"

namespace kit {

std::wstring TIniFile::ReadString(const std::wstring& section, const std::wstring& key,
                                  const std::wstring& defaultValue) const {
  std::vector<wchar_t> buf(2048);
  DWORD n = ::GetPrivateProfileStringW(section.c_str(), key.c_str(), defaultValue.c_str(),
                                       buf.data(), DWORD(buf.size()), FFileName.c_str());
  // The count n leaves out the terminator. The buffer holds 2048 characters with it, so a longer
  // value comes back cut to 2047.
  return std::wstring(buf.data(), n);
}

void TIniFile::WriteString(const std::wstring& section, const std::wstring& key,
                           const std::wstring& value) const {
  if (!::WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(),
                                    FFileName.c_str()))
    RaiseLastOSError(L"Не удается записать файл " + FFileName);
}

}  // namespace kit
