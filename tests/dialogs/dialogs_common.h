// Driving the installer's dialogs in the real setup.exe with real mouse and keys.
#pragma once
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace dlg {

// setup.exe started from its build folder, with its main window up.
struct TSetup {
  TSetup();
  ~TSetup();
  HWND Main = nullptr;
  test::TProcess Process;
  DWORD Id() const { return Process.Id(); }
  // The main window's install folder edit.
  std::wstring MainPath() const;
  // Clicks "Изменить" and returns the shown install-folder dialog.
  HWND OpenPathDialog();
  // Opens the system menu with Alt+Space, picks its last command and returns the
  // shown server dialog.
  HWND OpenServerDialog();
  // A shown window of the program's with that class, or nullptr.
  HWND FindWindowForProcess(const wchar_t* cls) const;
};

// Keys pressed together (modifiers first) and let go in reverse order.
void PressKeys(std::initializer_list<WORD> keys);
// Selects the whole text of the focused edit and types text over it (or clears it).
void ReplaceFocusedText(const std::wstring& text);

HWND Child(HWND parent, const wchar_t* className, const std::wstring& text = L"");
// A child's place in its parent's client area.
RECT ChildRect(HWND child);
// The same as left, top, width and height, to compare with the designed bounds.
struct TBounds {
  int Left, Top, Width, Height;
  bool operator==(const TBounds& o) const {
    return Left == o.Left && Top == o.Top && Width == o.Width && Height == o.Height;
  }
};
TBounds ChildBounds(HWND child);
std::ostream& operator<<(std::ostream& out, const TBounds& b);
bool WaitHidden(HWND wnd, DWORD timeoutMs = 10000);
bool WaitText(HWND wnd, const std::wstring& text, DWORD timeoutMs = 10000);
// Clicks the close box of a window's title bar.
void ClickCloseBox(HWND wnd);
void ClickButton(HWND form, const std::wstring& caption);

// The items of a list box or of a combo box's list (strings of another process).
std::vector<std::wstring> ListItems(HWND list);
std::vector<std::wstring> ComboItems(HWND combo);
void DoubleClickListItem(HWND list, int index);

// Saves what the screen shows of a window as a 24-bit BMP, for a person to look at.
void SaveShot(HWND wnd, const std::wstring& file);
// Whether any pixel of the child's client area has the colour.
bool HasPixel(HWND wnd, COLORREF color);

}  // namespace dlg
