// Folders of the system and tests on folders, shared by the installer and the
// uninstaller.
#pragma once
#include <string>

namespace kit {

// Whether path names an existing folder, judged by its attributes (a folder marked
// hidden, system or read-only counts as well).
bool IsFolder(const std::wstring& path);

// The Windows folder as the system reports it; empty when it does not fit a path.
std::wstring WindowsDir();

}  // namespace kit
