// The installer's built-in names: every path, shortcut name and settings entry is
// made of these.
#pragma once
#include "common/product.h"

constexpr wchar_t AdDir[] = L"DRELAMREC";
constexpr wchar_t MakerDir[] = L"Drelam";
constexpr double AdVersionMin = 1.4;
constexpr wchar_t AdVersionMinText[] = L"1.4";

// The message of a medium without the product, followed by the folder looked in.
constexpr wchar_t ProductMissingText[] = L"Не найдены файлы программы на диске: ";

// The final question's first line when the medium holds none of the maker's pages.
constexpr wchar_t AdPagesMissingText[] =
    L"Программа установлена, но страниц Drelam на диске нет: они не обновлены.";

// The final question's first line when no Programs menu took the group, followed by
// the product's folder.
constexpr wchar_t NoShortcutsText[] =
    L"Программа установлена без ярлыков: их не удалось создать в меню «Программы». "
    L"Папка программы: ";

// The final question's first line when some of the maker's pages failed to copy.
constexpr wchar_t AdPagesIncompleteText[] =
    L"Программа установлена, но страницы Drelam скопированы не полностью: они будут "
    L"обновлены при следующей установке.";
