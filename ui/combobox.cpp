#include "ui/combobox.h"

namespace kit {

TComboBox::TComboBox(TControl* parent, int id) : TControl(parent, id) { FColor = clWhite; }

void TComboBox::CreateParams(TCreateParams& p) {
  p.ClassName = L"ComboBox";
  p.Style |= ComboStyle() | WS_VSCROLL;
  // The designed height, before the system's own sizing reports another one.
  FClosedHeight = Height();
}

void TComboBox::AfterCreate() {
  for (const std::wstring& s : FItems)
    ::SendMessageW(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
  FItems.clear();
  AskItemHeight();
  FitHeight();
}

void TComboBox::AskItemHeight() {
  // A combo box that does not draw its own items may refuse a height for them (Wine
  // does): they then keep the height of a line of the control's font.
  ::SendMessageW(Handle(), CB_SETITEMHEIGHT, 0, FItemHeight);
}

int TComboBox::ItemHeight() const {
  if (!Handle()) return FItemHeight;
  LRESULT h = ::SendMessageW(Handle(), CB_GETITEMHEIGHT, 0, 0);
  return h > 0 ? int(h) : FItemHeight;
}

void TComboBox::FitHeight() {
  if (!Handle()) return;
  if (!FClosedHeight) FClosedHeight = Height();
  // The window's own height is the one of the dropped list, made for the items as
  // high as the system has made them.
  int dropped = FClosedHeight + ItemHeight() * FDropDownCount + 2;
  ::SetWindowPos(Handle(), nullptr, 0, 0, Width(), dropped,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The closed height follows the selection field, to which the system adds borders
  // whose size differs between versions: measure and correct.
  // What the system reports back need not be what it was given, so the next try moves
  // on from the value asked for.
  int asked = int(::SendMessageW(Handle(), CB_GETITEMHEIGHT, WPARAM(-1), 0));
  for (int attempt = 0; attempt < 4; ++attempt) {
    RECT r;
    ::GetWindowRect(Handle(), &r);
    int delta = FClosedHeight - (r.bottom - r.top);
    if (delta == 0 || asked + delta <= 0) break;
    asked += delta;
    ::SendMessageW(Handle(), CB_SETITEMHEIGHT, WPARAM(-1), asked);
  }
}

void TComboBox::SetItemHeight(int height) {
  FItemHeight = height;
  if (Handle()) {
    AskItemHeight();
    FitHeight();
  }
}

void TComboBox::AddItem(const std::wstring& text) {
  if (Handle()) ::SendMessageW(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  else FItems.push_back(text);
}

void TComboBox::ClearItems() {
  FItems.clear();
  if (Handle()) ::SendMessageW(Handle(), CB_RESETCONTENT, 0, 0);
}

int TComboBox::ItemCount() const {
  return Handle() ? int(::SendMessageW(Handle(), CB_GETCOUNT, 0, 0)) : int(FItems.size());
}

std::wstring TComboBox::Item(int index) const {
  if (!Handle()) return index >= 0 && size_t(index) < FItems.size() ? FItems[index] : L"";
  LRESULT n = ::SendMessageW(Handle(), CB_GETLBTEXTLEN, WPARAM(index), 0);
  if (n == CB_ERR) return L"";
  std::wstring s(size_t(n) + 1, L'\0');
  n = ::SendMessageW(Handle(), CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(&s[0]));
  s.resize(n > 0 ? size_t(n) : 0);
  return s;
}

int TComboBox::ItemIndex() const {
  return Handle() ? int(::SendMessageW(Handle(), CB_GETCURSEL, 0, 0)) : -1;
}

void TComboBox::SetItemIndex(int index) {
  if (Handle()) ::SendMessageW(Handle(), CB_SETCURSEL, WPARAM(index), 0);
}

bool TComboBox::DroppedDown() const {
  return Handle() && ::SendMessageW(Handle(), CB_GETDROPPEDSTATE, 0, 0);
}

void TComboBox::CommandNotify(WORD code) {
  if ((code == CBN_EDITCHANGE || code == CBN_SELCHANGE) && OnChange) OnChange();
}

}  // namespace kit
