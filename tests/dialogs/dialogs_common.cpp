#include "dialogs/dialogs_common.h"

#include <doctest/doctest.h>

using namespace test;

namespace dlg {

namespace {

std::wstring SetupExe() { return EnvPath("KIT_SETUP"); }

void Key(WORD vk, bool up) {
  INPUT in = {};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  ::SendInput(1, &in, sizeof in);
  ::Sleep(40);
}

// The pixels of a window's part of the screen, top-down, as 0x00RRGGBB.
struct TShot {
  int Width = 0, Height = 0;
  std::vector<DWORD> Pixels;
  COLORREF At(int x, int y) const {
    DWORD p = Pixels[size_t(y) * Width + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
};

TShot Capture(const RECT& r) {
  TShot shot;
  shot.Width = r.right - r.left;
  shot.Height = r.bottom - r.top;
  HDC screen = ::GetDC(nullptr);
  HDC mem = ::CreateCompatibleDC(screen);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = shot.Width;
  bi.bmiHeader.biHeight = -shot.Height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = ::CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(mem, bmp);
  ::BitBlt(mem, 0, 0, shot.Width, shot.Height, screen, r.left, r.top, SRCCOPY);
  ::GdiFlush();
  auto* p = static_cast<DWORD*>(bits);
  shot.Pixels.assign(p, p + size_t(shot.Width) * shot.Height);
  ::SelectObject(mem, old);
  ::DeleteObject(bmp);
  ::DeleteDC(mem);
  ::ReleaseDC(nullptr, screen);
  return shot;
}

}  // namespace

TSetup::TSetup() {
  REQUIRE(Process.Start(SetupExe()));
  Main = WaitForWindow(L"TFormMain", L"", Process.Id());
  REQUIRE(Main != nullptr);
}

TSetup::~TSetup() {
  // Closing the main window ends the program; a dialog still open is cancelled first.
  for (const wchar_t* cls : {L"TFormPath", L"TFormServer"}) {
    HWND dialog = FindWindowForProcess(cls);
    if (dialog) ::PostMessageW(dialog, WM_CLOSE, 0, 0);
  }
  if (Main && ::IsWindow(Main)) ::PostMessageW(Main, WM_CLOSE, 0, 0);
  Process.Wait(10000);
}

HWND TSetup::FindWindowForProcess(const wchar_t* cls) const {
  return WaitForWindow(cls, L"", Process.Id(), 0);
}

std::wstring TSetup::MainPath() const {
  return WindowText(::FindWindowExW(Main, nullptr, L"Edit", nullptr));
}

namespace {

// Waits for the focus of the window's thread to reach control.
void WaitForFocus(HWND wnd, HWND control) {
  WaitUntil([&] {
    GUITHREADINFO gui = {sizeof gui};
    return ::GetGUIThreadInfo(::GetWindowThreadProcessId(wnd, nullptr), &gui) &&
           gui.hwndFocus == control;
  }, 5000);
}

}  // namespace

HWND TSetup::OpenPathDialog() {
  HWND button = FindChild(Main, L"Изменить", L"TSpeedButton");
  REQUIRE(button != nullptr);
  Click(button);
  HWND dialog = WaitForWindow(L"TFormPath", L"", Id());
  REQUIRE(dialog != nullptr);
  // The focus reaches the dialog's edit once the window is active.
  WaitForFocus(dialog, ::FindWindowExW(dialog, nullptr, L"Edit", nullptr));
  return dialog;
}

HWND TSetup::OpenServerDialog() {
  HWND menu = nullptr;
  // A program that has just started may not take the keys yet: try again.
  for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
    Click(::FindWindowExW(Main, nullptr, L"TLabel", nullptr));
    WaitUntil([&] { return ::GetForegroundWindow() == Main; }, 3000);
    PressKeys({VK_MENU, VK_SPACE});
    menu = WaitForWindow(L"#32768", L"", 0, 3000);
  }
  REQUIRE(menu != nullptr);
  // The server command is the menu's last one: Up from the first item wraps to it.
  PressKeys({VK_UP});
  PressKeys({VK_RETURN});
  HWND dialog = WaitForWindow(L"TFormServer", L"", Id());
  REQUIRE(dialog != nullptr);
  HWND combo = ::FindWindowExW(dialog, nullptr, L"ComboBox", nullptr);
  WaitForFocus(dialog, ::FindWindowExW(combo, nullptr, L"Edit", nullptr));
  return dialog;
}

void PressKeys(std::initializer_list<WORD> keys) {
  for (WORD k : keys) Key(k, false);
  for (auto it = keys.end(); it != keys.begin();) Key(*--it, true);
  ::Sleep(60);
}

void ReplaceFocusedText(const std::wstring& text) {
  PressKeys({VK_END});
  PressKeys({VK_SHIFT, VK_HOME});
  PressKeys({VK_DELETE});
  if (!text.empty()) TypeText(text);
}

HWND Child(HWND parent, const wchar_t* className, const std::wstring& text) {
  if (text.empty()) return ::FindWindowExW(parent, nullptr, className, nullptr);
  return FindChild(parent, text, className);
}

RECT ChildRect(HWND child) {
  RECT r;
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TBounds ChildBounds(HWND child) {
  RECT r = ChildRect(child);
  return {int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)};
}

std::ostream& operator<<(std::ostream& out, const TBounds& b) {
  return out << b.Left << "," << b.Top << " " << b.Width << "x" << b.Height;
}

bool WaitHidden(HWND wnd, DWORD timeoutMs) {
  return WaitUntil([&] { return !::IsWindowVisible(wnd); }, timeoutMs);
}

bool WaitText(HWND wnd, const std::wstring& text, DWORD timeoutMs) {
  return WaitUntil([&] { return WindowText(wnd) == text; }, timeoutMs);
}

void ClickCloseBox(HWND wnd) {
  ::SetForegroundWindow(wnd);
  RECT r;
  ::GetWindowRect(wnd, &r);
  // Where the frame puts its close box differs between systems: ask the window.
  for (int y = r.top + 2; y < r.top + 40; y += 2)
    for (int x = r.right - 3; x > r.right - 80; x -= 2)
      if (::SendMessageW(wnd, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) {
        ClickAt(x, y);
        return;
      }
  FAIL("no close box found");
}

void ClickButton(HWND form, const std::wstring& caption) {
  HWND button = FindChild(form, caption, L"TSpeedButton");
  REQUIRE(button != nullptr);
  Click(button);
}

namespace {

// The items of a list box or of a combo's list, by the control's own count and text
// messages.
std::vector<std::wstring> Items(HWND control, UINT countMsg, UINT textMsg) {
  std::vector<std::wstring> items;
  int n = int(::SendMessageW(control, countMsg, 0, 0));
  for (int i = 0; i < n; ++i) {
    wchar_t buf[512] = {};
    LRESULT len = ::SendMessageW(control, textMsg, WPARAM(i), reinterpret_cast<LPARAM>(buf));
    items.emplace_back(buf, len > 0 ? size_t(len) : 0);
  }
  return items;
}

}  // namespace

std::vector<std::wstring> ListItems(HWND list) { return Items(list, LB_GETCOUNT, LB_GETTEXT); }

std::vector<std::wstring> ComboItems(HWND combo) {
  return Items(combo, CB_GETCOUNT, CB_GETLBTEXT);
}

void DoubleClickListItem(HWND list, int index) {
  RECT r = {};
  REQUIRE(::SendMessageW(list, LB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&r)) !=
          LB_ERR);
  POINT p = {r.left + 40, (r.top + r.bottom) / 2};
  ::ClientToScreen(list, &p);
  ::SetForegroundWindow(::GetAncestor(list, GA_ROOT));
  MoveMouse(p.x, p.y);
  // The four presses go in as one input, so that a busy machine cannot stretch the time
  // between the two clicks past the double-click time and make two single clicks of them.
  INPUT in[4] = {};
  const DWORD flags[4] = {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, MOUSEEVENTF_LEFTDOWN,
                          MOUSEEVENTF_LEFTUP};
  for (int i = 0; i < 4; ++i) {
    in[i].type = INPUT_MOUSE;
    in[i].mi.dwFlags = flags[i];
  }
  ::SendInput(4, in, sizeof in[0]);
  ::Sleep(60);
}

void SaveShot(HWND wnd, const std::wstring& file) {
  RECT r;
  ::GetWindowRect(wnd, &r);
  TShot shot = Capture(r);
  // Opaque pixels: viewers read the fourth byte as alpha.
  for (DWORD& p : shot.Pixels) p |= 0xFF000000u;
  BITMAPFILEHEADER fh = {};
  BITMAPINFOHEADER ih = {};
  ih.biSize = sizeof ih;
  ih.biWidth = shot.Width;
  ih.biHeight = -shot.Height;
  ih.biPlanes = 1;
  ih.biBitCount = 32;
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof ih;
  fh.bfSize = DWORD(fh.bfOffBits + shot.Pixels.size() * 4);
  std::string data(reinterpret_cast<const char*>(&fh), sizeof fh);
  data.append(reinterpret_cast<const char*>(&ih), sizeof ih);
  data.append(reinterpret_cast<const char*>(shot.Pixels.data()), shot.Pixels.size() * 4);
  WriteFileBytes(file, data);
}

bool HasPixel(HWND wnd, COLORREF color) {
  RECT r;
  ::GetClientRect(wnd, &r);
  ::MapWindowPoints(wnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
  TShot shot = Capture(r);
  for (int y = 0; y < shot.Height; ++y)
    for (int x = 0; x < shot.Width; ++x)
      if (shot.At(x, y) == color) return true;
  return false;
}

}  // namespace dlg
