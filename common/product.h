// The product's names that the installer and the uninstaller share: the files they
// install and remove, the menu group and the settings file.
#pragma once

constexpr wchar_t ProductExe[] = L"korvel7.exe";
constexpr wchar_t ProductTitle[] = L"Мудрокрай";
constexpr wchar_t ProductDir[] = L"KORVEL7";
constexpr wchar_t MakerGroup[] = L"Drelam";
constexpr wchar_t UninstallExe[] = L"uninstal.exe";
constexpr wchar_t SettingsIni[] = L"korvel7.ini";
// The installed-files list in the install folder.
constexpr wchar_t InstalledListName[] = L"delfiles.lst";
