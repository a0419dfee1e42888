// A drop-down list of the machine's drives, each with its icon, its letter and its
// volume label, as in the system's classic folder dialogs.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>

#include "ui/combobox.h"

namespace kit {

class TDriveComboBox : public TComboBox {
public:
  explicit TDriveComboBox(TControl* parent, int id = 0);

  // The selected drive as a lower-case letter, or 0 when the machine has none.
  wchar_t Drive() const { return FDrive; }
  // Selects the drive; false when the machine has no such drive. OnChange follows
  // when the selection moved.
  bool SetDrive(wchar_t letter);
  // Reads the machine's drive letters again, keeping the selected one where it still
  // exists. No drive is asked anything until the list is shown.
  void RefreshDrives();
  // Asks the drives for their kinds, labels and icons, once: the list does so when it
  // is first painted or dropped down.
  void LoadDetails();
  bool DetailsLoaded() const { return FDetailsLoaded; }

  struct TDriveItem {
    wchar_t Letter;  // lower case
    UINT Type;       // DRIVE_FIXED and so on; DRIVE_UNKNOWN until the details are read
    std::wstring Text;
    int Icon;        // in the system's small image list, or -1
  };
  const std::vector<TDriveItem>& Drives() const { return FList; }

  // What may be asked of a drive of this kind. A removable drive may hold no disk (a
  // floppy seeks, or the system asks for a disk), a network drive may be offline and
  // hold the window up: neither is asked for its label. Icons come from the kind
  // alone, without reading the drive.
  struct TProbe {
    bool AskLabel;
    UINT IconFlags;  // for SHGetFileInfo
  };
  static TProbe ProbeFor(UINT driveType);

protected:
  DWORD ComboStyle() const override {
    return CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS;
  }
  void AfterCreate() override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  void CommandNotify(WORD code) override;
  bool DrawItem(DRAWITEMSTRUCT* dis) override;
  bool MeasureItem(MEASUREITEMSTRUCT* mis) override;

private:
  int IndexOf(wchar_t letter) const;
  // The selection of the list becomes the drive.
  void Commit();
  // The items of the window from FList, the selection kept.
  void FillItems();
  bool FDetailsLoaded = false;
  std::vector<TDriveItem> FList;
  wchar_t FDrive = 0;
  HIMAGELIST FImages = nullptr;  // the system's, never destroyed
};

// Reads drives without the system's "no disk" box: a drive that is not ready simply
// fails, and the program says so in its own words.
class TQuietDriveErrors {
public:
  TQuietDriveErrors() : FOld(::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX)) {}
  ~TQuietDriveErrors() { ::SetErrorMode(FOld); }
  TQuietDriveErrors(const TQuietDriveErrors&) = delete;
  TQuietDriveErrors& operator=(const TQuietDriveErrors&) = delete;

private:
  UINT FOld;
};

}  // namespace kit
