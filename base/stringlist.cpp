/*
 * Keeps strings front-coded in one buffer: each item is a count of characters shared with the item
 * before, then the rest of its text. Every RestartEvery items one is stored whole, which bounds
 * the work of random access. Iterators decode each item from the previous one, and Text and
 * SaveToFile run on them.
 */
#include "base/stringlist.h"

#include <algorithm>

#include "base/error.h"
#include "base/handle.h"
#include "base/text.h"

namespace kit {

namespace {
// The count must fit one 16-bit character.
constexpr size_t LongestShared = 0xFFFF;
}

void TStringList::Add(const std::wstring& s) {
  size_t shared = 0;
  if (Count() % RestartEvery != 0) {
    size_t most = std::min(std::min(s.size(), FLast.size()), LongestShared);
    while (shared < most && s[shared] == FLast[shared]) ++shared;
  }
  FStarts.push_back(uint32_t(FData.size()));
  // After "C:\app\a.txt", the item "C:\app\b.txt" is stored as the count 7 and "b.txt".
  FData += wchar_t(shared);
  FData.append(s, shared, std::wstring::npos);
  FLast = s;
}

void TStringList::Clear() {
  FData.clear();
  FStarts.clear();
  FLast.clear();
}

// On entry s must hold item i - 1, except at a restart, where the count 0 empties it.
void TStringList::Apply(int i, std::wstring& s) const {
  size_t start = FStarts[size_t(i)];
  size_t end = size_t(i) + 1 < FStarts.size() ? FStarts[size_t(i) + 1] : FData.size();
  s.resize(size_t(uint16_t(FData[start])));
  s.append(FData, start + 1, end - start - 1);
}

std::wstring TStringList::operator[](int i) const {
  std::wstring s;
  // Were RestartEvery 16, item 35 would be decoded from items 32 to 35.
  for (int k = i - i % RestartEvery; k <= i; ++k) Apply(k, s);
  return s;
}

std::vector<std::wstring> TStringList::Items() const { return {begin(), end()}; }

TStringList::const_iterator::const_iterator(const TStringList* list, int index)
    : FList(list), FIndex(index) {
  // The end iterator has no item to decode.
  if (FIndex < FList->Count()) FCurrent = (*FList)[FIndex];
}

TStringList::const_iterator& TStringList::const_iterator::operator++() {
  if (++FIndex < FList->Count()) FList->Apply(FIndex, FCurrent);
  return *this;
}

std::string TStringList::Text(UINT codePage) const {
  std::string out;
  for (const auto& s : *this) {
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
