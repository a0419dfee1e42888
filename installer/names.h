// The installer's built-in names: every path, shortcut name and settings entry is
// made of these.
#pragma once
#include "common/product.h"

constexpr wchar_t AdDir[] = L"DRELAMREC";
constexpr wchar_t MakerDir[] = L"Drelam";
constexpr double AdVersionMin = 1.4;
constexpr wchar_t AdVersionMinText[] = L"1.4";

// The final question's first line when some of the maker's pages failed to copy.
constexpr wchar_t AdPagesIncompleteText[] =
    L"Программа установлена, но страницы Drelam скопированы не полностью: они будут "
    L"обновлены при следующей установке.";
