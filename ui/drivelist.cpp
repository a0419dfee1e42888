#include "ui/drivelist.h"

#include <shellapi.h>

#include "base/text.h"

namespace kit {

namespace {

wchar_t LowerLetter(wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; }

std::wstring VolumeLabel(const std::wstring& root, UINT type) {
  // Floppies and other removable drives are not asked: that would make them seek.
  if (type == DRIVE_REMOVABLE || type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) return L"";
  TQuietDriveErrors quiet;
  wchar_t label[MAX_PATH + 1] = {};
  if (!::GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr,
                               nullptr, 0))
    return L"";
  return label;
}

}  // namespace

TDriveComboBox::TDriveComboBox(TControl* parent, int id) : TComboBox(parent, id) {
  FItemHeight = 16;
  SetTabStop(true);
}

void TDriveComboBox::RefreshDrives() {
  FList.clear();
  DWORD mask = ::GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(mask & (1u << i))) continue;
    wchar_t letter = wchar_t(L'a' + i);
    std::wstring root = std::wstring(1, wchar_t(L'A' + i)) + L":\\";
    TDriveItem item{letter, ::GetDriveTypeW(root.c_str()), L"", -1};
    item.Text = std::wstring(1, letter) + L":";
    std::wstring label = VolumeLabel(root, item.Type);
    if (!label.empty()) item.Text += L" " + label;
    SHFILEINFOW sfi{};
    TQuietDriveErrors quiet;
    auto images = reinterpret_cast<HIMAGELIST>(::SHGetFileInfoW(
        root.c_str(), 0, &sfi, sizeof sfi, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    if (images) {
      FImages = images;
      item.Icon = sfi.iIcon;
    }
    FList.push_back(item);
  }
  if (!Handle()) return;
  ::SendMessageW(Handle(), CB_RESETCONTENT, 0, 0);
  for (const TDriveItem& d : FList)
    ::SendMessageW(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(d.Text.c_str()));
  int index = IndexOf(FDrive);
  if (index < 0 && !FList.empty()) {
    index = 0;
    FDrive = FList[0].Letter;
  }
  if (index < 0) FDrive = 0;
  SetItemIndex(index);
}

void TDriveComboBox::AfterCreate() {
  // No sorting by the system: the letters come in order and the items stay parallel
  // to the list of drives.
  TComboBox::AfterCreate();
  wchar_t current[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, current);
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
    case CBN_SELENDOK:
      Commit();
      break;
    case CBN_SELENDCANCEL:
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
