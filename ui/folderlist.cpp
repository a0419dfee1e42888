/*
 * Lists a folder's path and subfolders in an owner-drawn list box and moves from folder to folder.
 * A new folder first goes through CanonicalFolder, which yields the spelling on disk or an empty
 * string for failure; then FDirectory is set, Fill rebuilds FItems and the window's items from it,
 * and OnChange is called last, so a handler sees the finished list. The two sets of items must
 * keep the same order, because drawing and opening look up FItems by the window's index. A folder
 * may be set before the window exists: FItems is built at once and AfterCreate fills the window.
 */
#include "ui/folderlist.h"

#include <shellapi.h>

#include <algorithm>

#include "base/handle.h"
#include "base/shell.h"
#include "ui/app.h"
#include "ui/drivelist.h"

namespace kit {

namespace {

constexpr int Indent = 10;
constexpr int IconSize = 16;

wchar_t UpperLetter(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c; }
wchar_t LowerLetter(wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; }

// Length of the root part of a full path: "C:\" or "\\server\share\"; 0 for neither.
size_t RootLength(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return 3;
  if (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\') {
    // For \\server\share\games the root ends after the backslash that follows share;
    // \\server\share alone is all root, and \\server without a share gives 0.
    size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos || server == 2) return 0;
    size_t share = path.find(L'\\', server + 1);
    if (share == server + 1) return 0;
    return share == std::wstring::npos ? path.size() : share + 1;
  }
  return 0;
}

// Whether the folder's entries can be read; an empty root has none at all.
bool Listable(const std::wstring& folder) {
  std::wstring pattern = folder;
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW fd;
  TFindHandle h(::FindFirstFileW(pattern.c_str(), &fd));
  return h.Valid() || ::GetLastError() == ERROR_FILE_NOT_FOUND ||
         ::GetLastError() == ERROR_NO_MORE_FILES;
}

// The entry's name as the folder holds it. Wine answers a search for an exact name with
// the name as asked, so the last letter becomes a wildcard and the entries that the
// pattern finds are compared (with their short names too).
std::wstring NameOnDisk(const std::wstring& folder, const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return name;
  std::wstring pattern = folder + name;
  // A search for "games" thus becomes "game?", which can also find "gamer"; the comparison without
  // regard to case then picks out "Games".
  pattern.back() = L'?';
  WIN32_FIND_DATAW fd;
  TFindHandle h(::FindFirstFileW(pattern.c_str(), &fd));
  if (!h) return name;
  do {
    if (::lstrcmpiW(fd.cFileName, name.c_str()) == 0 ||
        (fd.cAlternateFileName[0] && ::lstrcmpiW(fd.cAlternateFileName, name.c_str()) == 0))
      return fd.cFileName;
  } while (::FindNextFileW(h.Get(), &fd));
  return name;
}

}  // namespace

std::wstring CanonicalFolder(const std::wstring& folder) {
  if (folder.empty()) return L"";
  TQuietDriveErrors quiet;
  // The first call returns the size with the closing null, the second the length without it: 9 and
  // then 8 for C:\Games.
  DWORD n = ::GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
  if (!n) return L"";
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(folder.c_str(), n, &full[0], nullptr);
  full.resize(n);
  size_t root = RootLength(full);
  if (!root) return L"";
  if (root > full.size()) return L"";
  while (full.size() > root && full.back() == L'\\') full.pop_back();
  DWORD attr = ::GetFileAttributesW(full.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) return L"";

  std::wstring result = full.substr(0, root);
  if (result[1] == L':') result[0] = UpperLetter(result[0]);
  if (result.back() != L'\\') result += L'\\';
  size_t pos = root;
  while (pos < full.size()) {
    size_t end = full.find(L'\\', pos);
    if (end == std::wstring::npos) end = full.size();
    std::wstring name = full.substr(pos, end - pos);
    if (result.back() != L'\\') result += L'\\';
    name = NameOnDisk(result, name);
    result += name;
    pos = end + 1;
  }
  return result;
}

TDirectoryListBox::TDirectoryListBox(TControl* parent, int id) : TControl(parent, id) {
  FColor = clWhite;
  SetTabStop(true);
}

void TDirectoryListBox::CreateParams(TCreateParams& p) {
  p.ClassName = L"ListBox";
  // LBS_NOTIFY brings the double clicks that CommandNotify waits for; LBS_NOINTEGRALHEIGHT keeps
  // the list at the height given, with a partly visible last row if need be.
  p.Style |= LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL;
  p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TDirectoryListBox::AfterCreate() {
  ::SendMessageW(Handle(), LB_SETITEMHEIGHT, 0, FItemHeight);
  // The folders are read when the list is first shown, unless a folder is set before.
  if (!FDirectory.empty()) Fill();
}

void TDirectoryListBox::LoadIcons() {
  if (FIconsLoaded) return;
  // Set before the calls, so a failure is not tried again; DrawFolderIcon then draws a folder of
  // its own.
  FIconsLoaded = true;
  SHFILEINFOW sfi{};
  const UINT flags = SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON;
  FImages = reinterpret_cast<HIMAGELIST>(
      shell::GetFileInfo(L"folder", FILE_ATTRIBUTE_DIRECTORY, &sfi, sizeof sfi, flags));
  FClosedIcon = FImages ? sfi.iIcon : -1;
  if (FImages && shell::GetFileInfo(L"folder", FILE_ATTRIBUTE_DIRECTORY, &sfi, sizeof sfi,
                                  flags | SHGFI_OPENICON))
    FOpenIcon = sfi.iIcon;
  else
    FOpenIcon = FClosedIcon;
}

void TDirectoryListBox::FirstShow() {
  if (!FDirectory.empty()) return;
  // Without a folder of its own the list starts where the program stands.
  wchar_t current[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, current);
  std::wstring dir = CanonicalFolder(current);
  if (dir.empty()) return;
  FDirectory = dir;
  Fill();
  if (OnChange) OnChange();
}

wchar_t TDirectoryListBox::Drive() const {
  return FDirectory.size() >= 2 && FDirectory[1] == L':' ? LowerLetter(FDirectory[0]) : 0;
}

bool TDirectoryListBox::SetDirectory(const std::wstring& folder) {
  std::wstring dir = CanonicalFolder(folder);
  if (dir.empty()) return false;
  {
    TQuietDriveErrors quiet;
    // Checked before anything is stored, so a folder that exists but cannot be read leaves the old
    // directory, items and selection as they were.
    if (!Listable(dir)) return false;
  }
  FDirectory = dir;
  Fill();
  if (OnChange) OnChange();
  return true;
}

bool TDirectoryListBox::SetDrive(wchar_t letter) {
  letter = LowerLetter(letter);
  if (letter == Drive()) return true;
  wchar_t spec[3] = {UpperLetter(letter), L':', 0};
  wchar_t current[MAX_PATH] = {};
  // A drive letter and colon without a backslash stand for that drive's own current folder, so D:
  // may become D:\Games. A result of MAX_PATH or more means that the buffer was too small, and the
  // root is tried instead.
  DWORD n = ::GetFullPathNameW(spec, MAX_PATH, current, nullptr);
  if (n && n < MAX_PATH && SetDirectory(current)) return true;
  return SetDirectory(std::wstring(spec) + L"\\");
}

void TDirectoryListBox::Fill() {
  LoadIcons();
  FItems.clear();
  FCurrent = -1;
  if (!FDirectory.empty()) {
    size_t root = RootLength(FDirectory);
    std::wstring path = FDirectory.substr(0, root);
    FItems.push_back({path, path, 0, true});
    size_t pos = root;
    int level = 1;
    while (pos < FDirectory.size()) {
      size_t end = FDirectory.find(L'\\', pos);
      if (end == std::wstring::npos) end = FDirectory.size();
      if (path.back() != L'\\') path += L'\\';
      path += FDirectory.substr(pos, end - pos);
      FItems.push_back({FDirectory.substr(pos, end - pos), path, level++, true});
      pos = end + 1;
    }
    FCurrent = int(FItems.size()) - 1;

    std::vector<std::wstring> names;
    std::wstring base = FDirectory.back() == L'\\' ? FDirectory : FDirectory + L"\\";
    {
      TQuietDriveErrors quiet;
      WIN32_FIND_DATAW fd;
      TFindHandle h(::FindFirstFileW((base + L"*").c_str(), &fd));
      if (h) {
        do {
          std::wstring name = fd.cFileName;
          if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == L"." || name == L"..")
            continue;
          if (fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) continue;
          names.push_back(name);
        } while (::FindNextFileW(h.Get(), &fd));
      }
    }
    // Sorted before the names enter FItems, without regard to case and by the user's locale, as
    // the window's items follow this order.
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
      return ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(),
                              -1) == CSTR_LESS_THAN;
    });
    for (const std::wstring& name : names) FItems.push_back({name, base + name, level, false});
  }
  // Without a window the items are ready all the same; AfterCreate calls Fill again to put them
  // in.
  if (!Handle()) return;
  ::SendMessageW(Handle(), WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(Handle(), LB_RESETCONTENT, 0, 0);
  for (const TFolderItem& item : FItems)
    ::SendMessageW(Handle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.Name.c_str()));
  ::SendMessageW(Handle(), LB_SETCURSEL, WPARAM(FCurrent), 0);
  ::SendMessageW(Handle(), WM_SETREDRAW, TRUE, 0);
  Invalidate();
}

void TDirectoryListBox::SetItemHeight(int height) {
  FItemHeight = height;
  if (Handle()) {
    ::SendMessageW(Handle(), LB_SETITEMHEIGHT, 0, height);
    Invalidate();
  }
}

int TDirectoryListBox::ItemIndex() const {
  return Handle() ? int(::SendMessageW(Handle(), LB_GETCURSEL, 0, 0)) : FCurrent;
}

void TDirectoryListBox::SetItemIndex(int index) {
  if (Handle()) ::SendMessageW(Handle(), LB_SETCURSEL, WPARAM(index), 0);
}

void TDirectoryListBox::OpenSelected() {
  int index = ItemIndex();
  if (index < 0 || size_t(index) >= FItems.size() || index == FCurrent) return;
  // A copy, because Fill clears FItems during SetDirectory and a reference to the item would be
  // left dangling.
  std::wstring path = FItems[index].Path;
  if (SetDirectory(path)) return;
  // Gone or locked since it was listed: say so and show what is there now.
  Application.ShowMessage(L"Папка " + path + L" недоступна.");
  // If the current folder is gone too, SetDirectory changes nothing and Fill still shows its path,
  // without subfolders when the search fails.
  if (!SetDirectory(FDirectory)) Fill();
}

void TDirectoryListBox::CommandNotify(WORD code) {
  if (code == LBN_DBLCLK) OpenSelected();
}

LRESULT TDirectoryListBox::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      if (FDirectory.empty()) FirstShow();
      break;
    case WM_GETDLGCODE: {
      LRESULT code = TControl::WndProc(msg, wp, lp);
      auto* m = reinterpret_cast<MSG*>(lp);
      // Adds a claim to Enter alone, so that the dialog's other keys keep their meaning; without
      // it a dialog would take Enter as its default command and WM_KEYDOWN below would not see it.
      // The system may also ask with no message, and lp is then null.
      if (m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN) code |= DLGC_WANTMESSAGE;
      return code;
    }
    case WM_KEYDOWN:
      if (wp == VK_RETURN) {
        OpenSelected();
        return 0;
      }
      break;
    case WM_CHAR:
      // Enter also arrives as a character, which the list box would take as a search for an item.
      if (wp == L'\r') return 0;
      break;
  }
  return TControl::WndProc(msg, wp, lp);
}

bool TDirectoryListBox::MeasureItem(MEASUREITEMSTRUCT* mis) {
  mis->itemHeight = UINT(FItemHeight);
  return true;
}

void TDirectoryListBox::DrawFolderIcon(HDC dc, int x, int y, bool open) {
  int icon = open ? FOpenIcon : FClosedIcon;
  if (FImages && icon >= 0) {
    ::ImageList_Draw(FImages, icon, dc, x, y, ILD_TRANSPARENT);
    return;
  }
  // Without the system's pictures: a plain folder, yellow, its flap up when open.
  TGdiObject fill(::CreateSolidBrush(RGB(255, 255, 128)));
  TGdiObject pen(::CreatePen(PS_SOLID, 1, RGB(128, 128, 0)));
  // Declared after the brush and the pen, so that these selections end before the objects they use
  // are deleted.
  TSelectObject b(dc, fill.Get()), p(dc, pen.Get());
  ::Rectangle(dc, x + 1, y + 4, x + 15, y + 14);
  ::Rectangle(dc, x + 1, y + 2, x + 7, y + 5);
  if (open) ::Rectangle(dc, x + 3, y + 7, x + 16, y + 14);
}

bool TDirectoryListBox::DrawItem(DRAWITEMSTRUCT* dis) {
  HDC dc = dis->hDC;
  RECT r = dis->rcItem;
  TGdiObject back(::CreateSolidBrush(ColorToRGB(FColor)));
  ::FillRect(dc, &r, static_cast<HBRUSH>(back.Get()));
  int index = int(dis->itemID);
  if (index < 0 || size_t(index) >= FItems.size()) {
    if (dis->itemState & ODS_FOCUS) ::DrawFocusRect(dc, &r);
    return true;
  }
  const TFolderItem& item = FItems[index];
  int h = r.bottom - r.top;
  // In a row that starts at 0, an item of level 2 has its icon at 2 + 2 * 10 = 22 and its name at
  // 22 + 16 + 3 = 41.
  int x = r.left + 2 + item.Level * Indent;
  DrawFolderIcon(dc, x, r.top + (h - IconSize) / 2, item.Open);
  x += IconSize + 3;

  TSelectObject font(dc, Font().Handle());
  // Measures the name, so that the highlight covers it alone and not the whole row; for a name too
  // long for the row the box is cut at the row's right edge.
  RECT t{x, r.top, r.right, r.bottom};
  ::DrawTextW(dc, item.Name.c_str(), int(item.Name.size()), &t,
              DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  RECT box{x - 1, r.top, std::min(LONG(t.right + 2), r.right), r.bottom};
  bool selected = (dis->itemState & ODS_SELECTED) != 0;
  if (selected) {
    TGdiObject hl(::CreateSolidBrush(::GetSysColor(COLOR_HIGHLIGHT)));
    ::FillRect(dc, &box, static_cast<HBRUSH>(hl.Get()));
  }
  ::SetTextColor(dc, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  int mode = ::SetBkMode(dc, TRANSPARENT);
  RECT text{x, r.top, r.right, r.bottom};
  ::DrawTextW(dc, item.Name.c_str(), int(item.Name.size()), &text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  ::SetBkMode(dc, mode);
  if ((dis->itemState & ODS_FOCUS) && !(dis->itemState & ODS_NOFOCUSRECT)) ::DrawFocusRect(dc, &box);
  return true;
}

}  // namespace kit
