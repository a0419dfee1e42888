// An ordered list of strings that saves itself as lines of text.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace kit {

class TStringList {
public:
  void Add(const std::wstring& s) { FItems.push_back(s); }
  void Clear() { FItems.clear(); }
  int Count() const { return int(FItems.size()); }
  const std::wstring& operator[](int i) const { return FItems[size_t(i)]; }
  const std::vector<std::wstring>& Items() const { return FItems; }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

  // The lines, each ended by CR LF, in the given code page (the system's ANSI one by
  // default, which is what the peers that read these lists expect).
  std::string Text(UINT codePage = CP_ACP) const;
  // Replaces the file; raises EOSError naming the file when it cannot be written.
  void SaveToFile(const std::wstring& fileName, UINT codePage = CP_ACP) const;

private:
  std::vector<std::wstring> FItems;
};

}  // namespace kit
