// An initialisation file read and written through the system's profile routines.
// A bare file name means the Windows folder, as the system decides.
#pragma once
#include <string>

namespace kit {

class TIniFile {
public:
  explicit TIniFile(std::wstring fileName) : FFileName(std::move(fileName)) {}
  const std::wstring& FileName() const { return FFileName; }
  std::wstring ReadString(const std::wstring& section, const std::wstring& key,
                          const std::wstring& defaultValue) const;
  // Raises EOSError when the entry cannot be written.
  void WriteString(const std::wstring& section, const std::wstring& key,
                   const std::wstring& value) const;

private:
  std::wstring FFileName;
};

}  // namespace kit
