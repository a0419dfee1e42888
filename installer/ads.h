// The version record of the maker's advertising pages.
#pragma once
#include <string>

namespace install {

// The version text of drelam.ini as a number: a plain decimal with a point ("1",
// "1.4", " 2.05 "). Any other text reads as version 1, so that the pages are refreshed
// and the record is mended.
double ParseAdVersion(const std::wstring& text);

// C:\Drelam, the pages' folder below it and the page that the shortcut opens.
std::wstring AdTargetRoot();
std::wstring AdTargetDir();
std::wstring AdPagePath();

}  // namespace install
