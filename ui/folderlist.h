// The folders of a path as the system's classic folder dialogs show them: the path
// from the drive's root down as open folders, each one a step further in, then the
// subfolders of the current folder as closed ones. A double click or Enter opens the
// chosen folder and makes it the current one.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>

#include "ui/control.h"

namespace kit {

class TDirectoryListBox : public TControl {
public:
  explicit TDirectoryListBox(TControl* parent, int id = 0);

  // The current folder: "C:\" for a root, "C:\Games" below it, with the letters of
  // the names as the disk has them and the drive letter in upper case. Empty until the
  // list is first shown (it then lists the current folder) or a folder is set.
  const std::wstring& Directory() const { return FDirectory; }
  // Makes the folder current and lists it; false (and nothing changes) when it is no
  // folder or cannot be read. OnChange follows every success.
  bool SetDirectory(const std::wstring& folder);
  // The drive of the current folder as a lower-case letter.
  wchar_t Drive() const;
  // Goes to the drive's own current folder (its root when that one is gone); nothing
  // happens when the drive is already the current one. False when the drive cannot
  // be read (no disk, say).
  bool SetDrive(wchar_t letter);

  void SetItemHeight(int height);
  int ItemHeight() const { return FItemHeight; }

  struct TFolderItem {
    std::wstring Name;  // as shown
    std::wstring Path;  // full path of the folder
    int Level;          // indentation steps
    bool Open;          // a folder of the current path
  };
  const std::vector<TFolderItem>& Items() const { return FItems; }
  int ItemIndex() const;
  void SetItemIndex(int index);
  // Opens the selected item, as a double click does.
  void OpenSelected();

protected:
  std::wstring WindowClassName() const override { return L"ListBox"; }
  void CreateParams(TCreateParams& p) override;
  void AfterCreate() override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  void CommandNotify(WORD code) override;
  bool DrawItem(DRAWITEMSTRUCT* dis) override;
  bool MeasureItem(MEASUREITEMSTRUCT* mis) override;
  HBRUSH CtlColor(HDC dc) override { return nullptr; }

private:
  void Fill();
  // The system's folder pictures, taken once the list is first filled.
  void LoadIcons();
  // The list seen for the first time without a folder set: the current folder.
  void FirstShow();
  bool FIconsLoaded = false;
  void DrawFolderIcon(HDC dc, int x, int y, bool open);
  std::wstring FDirectory;
  std::vector<TFolderItem> FItems;
  int FCurrent = -1;  // the item of the current folder
  int FItemHeight = 16;
  HIMAGELIST FImages = nullptr;  // the system's, never destroyed
  int FClosedIcon = -1, FOpenIcon = -1;
};

// The full path with the names spelt as on the disk and an upper-case drive letter;
// empty when it is no folder. A root keeps its backslash, other folders have none.
std::wstring CanonicalFolder(const std::wstring& folder);

}  // namespace kit
