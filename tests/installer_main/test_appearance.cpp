// The main window's background bands, caption splitting, and the source folder.
#include <doctest/doctest.h>

#include <cmath>

#include "base/text.h"
#include "installer/appearance.h"
#include "installer/main.h"
#include "support/testsupport.h"

TEST_CASE("the main window's gradient: 256 bands from blue 250 to blue 100") {
  // The window's outer size is 429 x 399 with its frame; the bands use the client width.
  auto bands = GradientBands(2, 0, 0, 250, 0, 0, 100, 0, 0, 429, 399, 423, 370);
  REQUIRE(bands.size() == 256);
  CHECK(bands.front().Color == RGB(0, 0, 250));
  CHECK(bands.back().Color == RGB(0, 0, 100));
  // k * (-150 / 255) rounded: k = 1 gives -0.588 -> -1, k = 128 gives -75.29 -> -75.
  CHECK(bands[1].Color == RGB(0, 0, 249));
  CHECK(bands[128].Color == RGB(0, 0, 175));
  for (size_t k = 0; k < bands.size(); ++k) {
    CHECK(bands[k].Rect.left == 0);
    // The band's length comes from the client width plus 2, 423 + 2 = 425, and not from the right
    // bound of 429.
    CHECK(bands[k].Rect.right == 425);
    // Neighbouring bands share an edge, so rounding can leave neither a gap nor an overlap between
    // them.
    if (k > 0) CHECK(bands[k].Rect.top == bands[k - 1].Rect.bottom);
  }
  CHECK(bands.front().Rect.top == 0);
  CHECK(bands.back().Rect.bottom == 399);
}

TEST_CASE("band edges round halves to the even neighbour") {
  // 128 pixels for 256 bands: every odd band edge falls on a half.
  auto bands = GradientBands(2, 0, 0, 0, 0, 0, 0, 0, 0, 10, 128, 10, 10);
  REQUIRE(bands.size() == 256);
  // Edge k lies at k * 128 / 256 = k / 2. Band 3 runs from 1.5 to 2, and 1.5 rounds to 2, so it is
  // empty; band 5 starts at 2.5, which rounds down to 2, and ends at 3.
  struct {
    int Band, Top, Bottom;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 2}, {3, 2, 2}, {5, 2, 3}, {255, 128, 128}};
  for (const auto& c : cases) {
    CAPTURE(c.Band);
    CHECK(bands[c.Band].Rect.top == c.Top);
    CHECK(bands[c.Band].Rect.bottom == c.Bottom);
  }
}

TEST_CASE("a taller window gets taller bands, always 256") {
  for (int height : {50, 399, 1000}) {
    auto bands = GradientBands(2, 0, 0, 250, 0, 0, 100, 0, 0, 429, height, 423, height);
    REQUIRE(bands.size() == 256);
    CHECK(bands.back().Rect.bottom == height);
    // lrint rounds halves to even in the default rounding mode, the same rule as for the band
    // edges. For height 399 the edge is 311.72, so 312.
    CHECK(bands[200].Rect.top == LONG(std::lrint(200.0 * height / 256)));
  }
}

TEST_CASE("vertical bands, reversed bounds, colours modulo 256 and unknown directions") {
  auto bands = GradientBands(1, 255, 0, 0, 0, 255, 0, 512, 0, 0, 0, 100, 80);
  REQUIRE(bands.size() == 256);
  CHECK(bands[0].Rect.left == 0);  // the base is the smaller bound
  CHECK(bands[0].Rect.right == 2);
  // Across the bands the client height counts here, again with 2 added: 80 + 2 = 82. The bottom
  // bound of 0 plays no part.
  CHECK(bands[0].Rect.bottom == 82);
  CHECK(bands[255].Rect.right == 512);
  CHECK(bands[0].Color == RGB(255, 0, 0));
  CHECK(bands[255].Color == RGB(0, 255, 0));

  auto wrapped = GradientBands(2, 300, 0, 0, 300, 0, 0, 0, 0, 0, 256, 10, 10);
  // Both ends are 300, so the colour does not change from band to band, and 300 - 256 = 44.
  CHECK(wrapped[0].Color == RGB(44, 0, 0));

  for (int direction : {0, 3, -1}) CHECK(GradientBands(direction, 0, 0, 0, 255, 255, 255, 0, 0, 100,
                                                       100, 100, 100).empty());
}

// The break goes before the first parenthesis only, and the space in front of it stays at the end
// of the first line.
TEST_CASE("a parenthesised remark moves to a second line") {
  struct {
    const wchar_t* Caption;
    const wchar_t* Expected;
  } cases[] = {
      {L"Отменить", L"Отменить"},
      {L"Установить без копирования файлов (Только иконки)",
       L"Установить без копирования файлов \r\n(Только иконки)"},
      {L"A (b) (c)", L"A \r\n(b) (c)"},
      {L"(remark)", L"\r\n(remark)"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    CAPTURE(kit::WideToUtf8(c.Caption));
    CHECK(SplitCaption(c.Caption) == c.Expected);
  }
  // The caption has 404 characters and the line break would make it 406, so the result has to be
  // cut to fit 255.
  std::wstring longCaption = L"x (" + std::wstring(400, L'y') + L")";
  CHECK(SplitCaption(longCaption).size() <= 255);
  CHECK(SplitCaption(longCaption).substr(0, 5) == L"x \r\n(");
}

TEST_CASE("GetSourceDir is the program's folder without a backslash, made current") {
  wchar_t exe[MAX_PATH];
  ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
  ::SetCurrentDirectoryW(L"C:\\");
  // The current folder was set to the root of C: just before, so the last check shows that this
  // call changed it.
  std::wstring dir = GetSourceDir();
  CHECK(dir == kit::ExtractFileDir(exe));
  CHECK(dir.back() != L'\\');
  wchar_t current[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, current);
  // Windows reports a drive's root with its backslash, hence the trimming before the comparison.
  CHECK(kit::ExcludeTrailingBackslash(current) == dir);
}

TEST_CASE("GetWindowsDir is the system's Windows folder") {
  CHECK(GetWindowsDir() == test::WindowsDir());
  CHECK_FALSE(GetWindowsDir().empty());
}
