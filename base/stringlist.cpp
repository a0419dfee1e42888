#include "base/stringlist.h"

#include "base/error.h"
#include "base/handle.h"
#include "base/text.h"

namespace kit {

std::string TStringList::Text(UINT codePage) const {
  std::string out;
  for (const auto& s : FItems) {
    out += WideToCodePage(s, codePage);
    out += "\r\n";
  }
  return out;
}

void TStringList::SaveToFile(const std::wstring& fileName, UINT codePage) const {
  std::string data = Text(codePage);
  THandle file(::CreateFileW(fileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) RaiseLastOSError(L"Не удается создать файл " + fileName);
  DWORD written = 0;
  if (!data.empty() &&
      (!::WriteFile(file.Get(), data.data(), DWORD(data.size()), &written, nullptr) ||
       written != data.size()))
    RaiseLastOSError(L"Ошибка записи в файл " + fileName);
}

}  // namespace kit
