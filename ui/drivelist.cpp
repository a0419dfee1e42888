/*
 * Fills an owner-drawn combo box with the drive letters at once and puts off the slower questions
 * to the drives until the list is seen. RefreshDrives builds FList from the letters alone;
 * LoadDetails, run by the first paint or drop-down at the latest, adds kinds, labels and icons.
 * The items of the window stay parallel to FList, since drawing and choosing both use an item's
 * index there. FDrive holds the accepted drive, which can differ from the highlighted item while
 * the list is open. User choices pass through Commit to SetDrive, which calls OnChange only for a
 * different letter.
 */
#include "ui/drivelist.h"

#include <shellapi.h>

#include <algorithm>

#include "base/shell.h"
#include "base/text.h"

namespace kit {

namespace {

wchar_t LowerLetter(wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; }

// A drive without a label and one that cannot be read both give an empty string, and the item then
// shows its letter alone.
std::wstring VolumeLabel(const std::wstring& root) {
  TQuietDriveErrors quiet;
  wchar_t label[MAX_PATH + 1] = {};
  if (!::GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr,
                               nullptr, 0))
    return L"";
  return label;
}

std::wstring RootOf(wchar_t letter) {
  return std::wstring(1, wchar_t(letter - L'a' + L'A')) + L":\\";
}

}  // namespace

TDriveComboBox::TProbe TDriveComboBox::ProbeFor(UINT driveType) {
  TProbe p;
  p.AskLabel = driveType == DRIVE_FIXED || driveType == DRIVE_CDROM || driveType == DRIVE_RAMDISK;
  p.IconFlags = SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON;
  return p;
}

TDriveComboBox::TDriveComboBox(TControl* parent, int id) : TComboBox(parent, id) {
  FItemHeight = 16;
  SetTabStop(true);
}

void TDriveComboBox::RefreshDrives() {
  FList.clear();
  FDetailsLoaded = false;
  DWORD mask = ::GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    // Bit 0 stands for drive A, so a mask of 12 (bits 2 and 3) gives c and d.
    if (!(mask & (1u << i))) continue;
    wchar_t letter = wchar_t(L'a' + i);
    FList.push_back(TDriveItem{letter, DRIVE_UNKNOWN, std::wstring(1, letter) + L":", -1});
  }
  FillItems();
  // A list already on the screen shows the details at once.
  if (Handle() && ::IsWindowVisible(Handle())) LoadDetails();
}

void TDriveComboBox::LoadDetails() {
  if (FDetailsLoaded) return;
  // Set before any work, so that a paint arriving while the drives are being asked does not start
  // a second round.
  FDetailsLoaded = true;
  // One icon for each kind of drive: the shell takes it from the kind and the name.
  std::vector<std::pair<UINT, int>> icons;
  for (TDriveItem& item : FList) {
    std::wstring root = RootOf(item.Letter);
    item.Type = ::GetDriveTypeW(root.c_str());
    TProbe probe = ProbeFor(item.Type);
    item.Text = std::wstring(1, item.Letter) + L":";
    if (probe.AskLabel) {
      std::wstring label = VolumeLabel(root);
      if (!label.empty()) item.Text += L" " + label;
    }
    auto known = std::find_if(icons.begin(), icons.end(),
                              [&](const std::pair<UINT, int>& i) { return i.first == item.Type; });
    // A kind already met reuses its icon, even the -1 of a failure, so three fixed drives cost one
    // call to the shell.
    if (known != icons.end()) {
      item.Icon = known->second;
      continue;
    }
    SHFILEINFOW sfi{};
    auto images = reinterpret_cast<HIMAGELIST>(
        shell::GetFileInfo(root.c_str(), FILE_ATTRIBUTE_DIRECTORY, &sfi, sizeof sfi,
                           probe.IconFlags));
    item.Icon = images ? sfi.iIcon : -1;
    if (images) FImages = images;
    icons.emplace_back(item.Type, item.Icon);
  }
  // The texts in place, item by item, so that an open list stays open.
  if (!Handle() || ItemCount() != int(FList.size())) return FillItems();
  // Deleting the selected item clears the selection, so the index is kept and set again after the
  // loop. Each insertion at i restores the count before the next deletion, so the later items keep
  // their places.
  int selected = ItemIndex();
  for (size_t i = 0; i < FList.size(); ++i) {
    ::SendMessageW(Handle(), CB_DELETESTRING, i, 0);
    ::SendMessageW(Handle(), CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(FList[i].Text.c_str()));
  }
  SetItemIndex(selected);
  Invalidate();
}

void TDriveComboBox::FillItems() {
  if (!Handle()) return;
  ::SendMessageW(Handle(), CB_RESETCONTENT, 0, 0);
  for (const TDriveItem& d : FList)
    ::SendMessageW(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(d.Text.c_str()));
  int index = IndexOf(FDrive);
  // A selected drive that has vanished gives way to the first in the list, without a call to
  // OnChange; with no drives at all FDrive becomes 0.
  if (index < 0 && !FList.empty()) {
    index = 0;
    FDrive = FList[0].Letter;
  }
  if (index < 0) FDrive = 0;
  SetItemIndex(index);
}

LRESULT TDriveComboBox::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  // The first paint is the moment the list is seen.
  if (msg == WM_PAINT && !FDetailsLoaded) LoadDetails();
  return TComboBox::WndProc(msg, wp, lp);
}

void TDriveComboBox::AfterCreate() {
  // No sorting by the system: the letters come in order and the items stay parallel
  // to the list of drives.
  TComboBox::AfterCreate();
  wchar_t current[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, current);
  // A network path has no colon in second place, so FDrive is left alone and FillItems makes the
  // choice.
  if (current[1] == L':') FDrive = LowerLetter(current[0]);
  RefreshDrives();
}

int TDriveComboBox::IndexOf(wchar_t letter) const {
  letter = LowerLetter(letter);
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i].Letter == letter) return int(i);
  return -1;
}

bool TDriveComboBox::SetDrive(wchar_t letter) {
  letter = LowerLetter(letter);
  int index = IndexOf(letter);
  if (index < 0) return false;
  SetItemIndex(index);
  // One choice can arrive here twice, through CBN_SELENDOK and CBN_SELCHANGE; the second time the
  // letter is already in FDrive and OnChange stays quiet.
  if (letter != FDrive) {
    FDrive = letter;
    if (OnChange) OnChange();
  }
  return true;
}

void TDriveComboBox::Commit() {
  int index = ItemIndex();
  if (index < 0 || size_t(index) >= FList.size()) return;
  SetDrive(FList[index].Letter);
}

void TDriveComboBox::CommandNotify(WORD code) {
  switch (code) {
    case CBN_SELCHANGE:
      // While the list is open the selection only follows the pointer or the arrows;
      // the drive changes when the choice is made.
      if (!DroppedDown()) Commit();
      break;
    case CBN_DROPDOWN:
      LoadDetails();
      break;
    case CBN_SELENDOK:
      Commit();
      break;
    case CBN_SELENDCANCEL:
      // A cancelled list may have moved its highlight, so it goes back to the accepted drive.
      SetItemIndex(IndexOf(FDrive));
      break;
  }
}

bool TDriveComboBox::MeasureItem(MEASUREITEMSTRUCT* mis) {
  mis->itemHeight = UINT(FItemHeight);
  return true;
}

bool TDriveComboBox::DrawItem(DRAWITEMSTRUCT* dis) {
  HDC dc = dis->hDC;
  RECT r = dis->rcItem;
  bool selected = (dis->itemState & ODS_SELECTED) != 0;
  COLORREF back = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  COLORREF fore = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  if (!IsWindowEnabled(Handle())) fore = ::GetSysColor(COLOR_GRAYTEXT);
  TGdiObject brush(::CreateSolidBrush(back));
  ::FillRect(dc, &r, static_cast<HBRUSH>(brush.Get()));
  int index = int(dis->itemID);
  // An empty combo box asks for item -1, which gets its background and, if focused, the focus
  // rectangle.
  if (index < 0 || size_t(index) >= FList.size()) {
    if (dis->itemState & ODS_FOCUS) ::DrawFocusRect(dc, &r);
    return true;
  }
  const TDriveItem& d = FList[index];
  int x = r.left + 2;
  if (FImages && d.Icon >= 0) {
    int h = r.bottom - r.top;
    ::ImageList_Draw(FImages, d.Icon, dc, x, r.top + (h - 16) / 2, ILD_TRANSPARENT);
    x += 16 + 4;
  }
  RECT t{x, r.top, r.right, r.bottom};
  TSelectObject font(dc, Font().Handle());
  ::SetTextColor(dc, fore);
  int mode = ::SetBkMode(dc, TRANSPARENT);
  ::DrawTextW(dc, d.Text.c_str(), int(d.Text.size()), &t,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  ::SetBkMode(dc, mode);
  if ((dis->itemState & ODS_FOCUS) && !(dis->itemState & ODS_NOFOCUSRECT)) ::DrawFocusRect(dc, &r);
  return true;
}

}  // namespace kit
