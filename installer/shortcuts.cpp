/*
 * Finds the shell's Programs folder, makes the group's folders in it and writes shortcuts.
 * ProgramsFolder and MakeGroupIn report failure through empty paths, so a caller can try another
 * Programs folder, while TShellLink throws. COM must be initialized on the thread before a
 * TShellLink is made.
 */
#include "installer/shortcuts.h"

#include "base/error.h"
#include "base/folders.h"
#include "base/shell.h"
#include "base/text.h"

using namespace kit;

namespace install {

namespace {
// Owns the item list that the shell allocates and frees it on every return path of ProgramsFolder.
class TItemIdList {
public:
  ~TItemIdList() { if (FList) ::CoTaskMemFree(FList); }
  LPITEMIDLIST* Out() { return &FList; }
  LPITEMIDLIST Get() const { return FList; }

private:
  LPITEMIDLIST FList = nullptr;
};
}  // namespace

std::wstring ProgramsFolder(int csidl, HWND owner) {
  TItemIdList pidl;
  if (FAILED(shell::GetSpecialFolderLocation(owner, csidl, pidl.Out())) || !pidl.Get())
    return {};
  wchar_t buf[MAX_PATH] = {};
  if (!shell::GetPathFromIDList(pidl.Get(), buf)) return {};
  return ExcludeTrailingBackslash(buf);
}

TProgramGroup MakeGroupIn(const std::wstring& programs, const std::wstring& maker,
                          const std::wstring& product) {
  TProgramGroup group;
  // The menu folders often carry the read-only or system mark (for their look), so
  // their attributes decide, not a search that passes such folders over.
  if (programs.empty() || !IsFolder(programs)) return group;
  std::wstring makerDir = programs + L"\\" + maker;
  ::CreateDirectoryW(makerDir.c_str(), nullptr);
  // The result of CreateDirectoryW is not used, since it also fails when the folder already
  // exists; what counts is that the folder is there.
  if (!IsFolder(makerDir)) return group;
  std::wstring productDir = makerDir;
  if (!product.empty()) {
    productDir = makerDir + L"\\" + product;
    ::CreateDirectoryW(productDir.c_str(), nullptr);
    if (!IsFolder(productDir)) return group;
  }
  // Both paths are set only here, so a product folder that could not be made leaves the group
  // invalid even if the maker's folder exists.
  group.MakerDir = makerDir;
  group.ProductDir = productDir;
  return group;
}

TShellLink::TShellLink() {
  HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  FLink.OutVoid());
  if (SUCCEEDED(hr)) hr = FLink.As(FFile, IID_IPersistFile);
  if (FAILED(hr)) throw EOleError(L"Не удается создать объект ярлыка", hr);
}

void TShellLink::Save(const std::wstring& target, const std::wstring& linkPath) {
  HRESULT hr = FLink->SetPath(target.c_str());
  if (SUCCEEDED(hr)) hr = FLink->SetWorkingDirectory(ExtractFilePath(target).c_str());
  // FALSE saves a copy without making linkPath the object's current file, which suits one object
  // writing many shortcuts.
  if (SUCCEEDED(hr)) hr = FFile->Save(linkPath.c_str(), FALSE);
  if (FAILED(hr)) throw EOleError(L"Не удается создать ярлык " + linkPath, hr);
}

}  // namespace install
