// An ordered list of strings that saves itself as lines of text.
#pragma once
#include <windows.h>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace kit {

// The strings are kept in one buffer, each as the length it shares with the one before
// and the rest: the copy's lists of a few thousand paths, folder by folder, would
// otherwise take a heap block per path. Every RestartEvery-th string is kept whole, so
// that one string is found without reading the list from its start.
class TStringList {
public:
  class const_iterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::wstring;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::wstring*;
    using reference = const std::wstring&;

    const_iterator(const TStringList* list, int index);
    // Valid until the iterator moves on.
    const std::wstring& operator*() const { return FCurrent; }
    const std::wstring* operator->() const { return &FCurrent; }
    const_iterator& operator++();
    bool operator==(const const_iterator& o) const { return FIndex == o.FIndex; }
    bool operator!=(const const_iterator& o) const { return FIndex != o.FIndex; }

  private:
    const TStringList* FList;
    int FIndex;
    std::wstring FCurrent;
  };

  void Add(const std::wstring& s);
  void Clear();
  int Count() const { return int(FStarts.size()); }
  std::wstring operator[](int i) const;
  std::vector<std::wstring> Items() const;
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, Count()); }

  // The lines, each ended by CR LF, in the given code page (the system's ANSI one by
  // default, which is what the peers that read these lists expect).
  std::string Text(UINT codePage = CP_ACP) const;
  // Replaces the file; raises EOSError naming the file when it cannot be written.
  void SaveToFile(const std::wstring& fileName, UINT codePage = CP_ACP) const;

  static constexpr int RestartEvery = 16;

private:
  // String i turned into string i + 1.
  void Apply(int i, std::wstring& s) const;

  // Per string: one character with the length it shares with the one before (capped at
  // the largest such character), then the rest up to the next string's start.
  std::wstring FData;
  std::vector<uint32_t> FStarts;
  std::wstring FLast;
};

}  // namespace kit
