// The Programs-menu group and the shortcuts in it, written through the system's
// shell-link object.
#pragma once
#include <windows.h>
#include <shlobj.h>
#include <string>

#include "base/com.h"

namespace install {

// A Programs folder of the shell (CSIDL_COMMON_PROGRAMS or CSIDL_PROGRAMS) as a path;
// empty when the shell has none.
std::wstring ProgramsFolder(int csidl, HWND owner);

// The group folders made in one Programs folder.
struct TProgramGroup {
  std::wstring MakerDir;    // Programs\maker
  std::wstring ProductDir;  // Programs\maker\product, or the maker's folder
  bool Valid() const { return !ProductDir.empty(); }
};

// Makes programs\maker and, when product is not empty, programs\maker\product. Empty
// paths when the Programs folder is missing or the folders cannot be made there (a
// user without administrator rights may not create folders in the all-users menu).
TProgramGroup MakeGroupIn(const std::wstring& programs, const std::wstring& maker,
                          const std::wstring& product);

// One shell-link object that writes any number of shortcuts. Raises an error when the
// object cannot be made or lacks its interfaces.
class TShellLink {
public:
  TShellLink();
  // Writes a shortcut at linkPath that starts target in target's own folder. Raises an
  // error that names the shortcut when it cannot be saved.
  void Save(const std::wstring& target, const std::wstring& linkPath);

private:
  kit::TComPtr<IShellLinkW> FLink;
  kit::TComPtr<IPersistFile> FFile;
};

}  // namespace install
