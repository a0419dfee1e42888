// The string list that holds the copy's file lists: each string kept as what it shares
// with the one before and the rest, so reading must give back exactly what was added.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "base/stringlist.h"
#include "base/text.h"

namespace {

kit::TStringList ListOf(const std::vector<std::wstring>& items) {
  kit::TStringList list;
  for (const auto& s : items) list.Add(s);
  return list;
}

}  // namespace

TEST_CASE("TStringList gives back every string as added, by index, in order and as text") {
  const std::wstring longPath(70000, L'x');  // more shared than one character can count
  std::vector<std::vector<std::wstring>> cases = {
      {},
      {L""},
      {L"", L"", L"a", L""},
      {L"c:\\m\\ads\\index.htm", L"c:\\m\\ads\\a\\page1.htm", L"c:\\m\\ads\\a\\page10.htm",
       L"c:\\m\\ads\\a\\page1.htm", L"c:\\m\\ads\\a", L"c:\\m\\ads\\a\\b\\страница.htm",
       L"C:\\M\\ADS\\INDEX.HTM", L"d:\\other"},
      {longPath, longPath + L"y", longPath, longPath.substr(0, 65535) + L"z", L"x"},
  };
  // Past several of the strings that are kept whole, shared parts running across them.
  std::vector<std::wstring> many;
  for (int i = 0; i < 5 * kit::TStringList::RestartEvery + 3; ++i)
    many.push_back(L"C:\\Drelam\\DRELAMREC\\Razdel" + std::to_wstring(i / 7) + L"\\page" +
                   std::to_wstring(i) + L".htm");
  cases.push_back(many);

  for (const auto& items : cases) {
    CAPTURE(items.size());
    kit::TStringList list = ListOf(items);
    REQUIRE(list.Count() == int(items.size()));
    CHECK(list.Items() == items);
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
      CHECK(list[int(i)] == items[i]);
      text += kit::WideToCodePage(items[i], CP_UTF8) + "\r\n";
    }
    CHECK(list.Text(CP_UTF8) == text);

    // A list filled again after Clear holds only the new strings.
    list.Clear();
    CHECK(list.Count() == 0);
    CHECK(list.begin() == list.end());
    list.Add(L"c:\\m\\ads\\index.htm");
    list.Add(L"c:\\m\\ads\\x.htm");
    CHECK(list.Items() == std::vector<std::wstring>{L"c:\\m\\ads\\index.htm", L"c:\\m\\ads\\x.htm"});
  }
}
