/*
 * Turns a form's settings into a Win32 window and runs it, modeless or modal. Show and ShowModal
 * go through HandleNeeded, which calls CreateForm the first time; the class and window parameters
 * are then filled from the border, icon and position fields, so those are to be set before that.
 * WndProc sends paint, show, close and system menu messages to the form's handlers and leaves the
 * rest to TControl. Closing hides the window and does not destroy it.
 */
#include "ui/form.h"

#include <vector>

#include "ui/app.h"

namespace kit {

TForm::TForm(std::wstring className) : TControl(nullptr), FClassName(std::move(className)) {
  FVisible = false;
  FFont = TFont(L"MS Sans Serif", 11, false);
}

// The application keeps a bare pointer to the active form, which would dangle if it were not
// cleared here.
TForm::~TForm() {
  if (Application.ActiveForm() == this) Application.SetActiveForm(nullptr);
}

DWORD TForm::Style() const {
  DWORD s = WS_CLIPCHILDREN;
  switch (FBorderStyle) {
    case TBorderStyle::None: s |= WS_POPUP; break;
    case TBorderStyle::Single: s |= WS_OVERLAPPED | WS_CAPTION; break;
    case TBorderStyle::Dialog: s |= WS_POPUP | WS_CAPTION; break;
    case TBorderStyle::Sizeable: s |= WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME; break;
  }
  // The minimize and maximize boxes need the system menu, and a dialog gets neither. A Single form
  // with biSystemMenu | biMinimize ends up with caption, system menu and minimize box.
  if (FBorderStyle != TBorderStyle::None && (FBorderIcons & biSystemMenu)) {
    s |= WS_SYSMENU;
    if (FBorderStyle != TBorderStyle::Dialog) {
      if (FBorderIcons & biMinimize) s |= WS_MINIMIZEBOX;
      if (FBorderIcons & biMaximize) s |= WS_MAXIMIZEBOX;
    }
  }
  return s;
}

DWORD TForm::ExStyle() const {
  return FBorderStyle == TBorderStyle::Dialog ? WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE : 0;
}

void TForm::SetClientSize(int width, int height) {
  // The rectangle grows outwards, so left and top turn negative and the size is a difference. It
  // depends on the border style and icons in force now: set those first.
  RECT r{0, 0, width, height};
  ::AdjustWindowRectEx(&r, Style(), FALSE, ExStyle());
  SetBounds(Left(), Top(), r.right - r.left, r.bottom - r.top);
}

void TForm::FillWindowClass(WNDCLASSEXW& wc) {
  if (FIconId) {
    wc.hIcon = static_cast<HICON>(::LoadImageW(Application.Instance(), MAKEINTRESOURCEW(FIconId),
                                               IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    wc.hIconSm = static_cast<HICON>(::LoadImageW(Application.Instance(),
                                                 MAKEINTRESOURCEW(FIconId), IMAGE_ICON, 16, 16,
                                                 LR_SHARED));
  }
}

void TForm::CreateParams(TCreateParams& p) {
  p.Style = Style();
  p.ExStyle = ExStyle();
  // Secondary windows belong to the main one: no buttons of their own on the task bar,
  // and they stay above it.
  if (Application.MainForm() && Application.MainForm() != this)
    p.Parent = Application.MainForm()->Handle();
}

void TForm::CreateForm() {
  if (FPosition == TPosition::ScreenCenter) {
    int sw = ::GetSystemMetrics(SM_CXSCREEN), sh = ::GetSystemMetrics(SM_CYSCREEN);
    // Centred on the primary screen before the window exists: 400 x 300 on 1024 x 768 goes to 312,
    // 234.
    SetBounds((sw - Width()) / 2, (sh - Height()) / 2, Width(), Height());
  }
  CreateHandle();
  if (OnCreate) OnCreate();
}

void TForm::HandleNeeded() {
  if (!Handle()) CreateForm();
}

void TForm::Show() {
  HandleNeeded();
  FVisible = true;
  ::ShowWindow(Handle(), SW_SHOW);
  ::SetForegroundWindow(Handle());
  ::UpdateWindow(Handle());
}

void TForm::Hide() {
  FVisible = false;
  if (Handle()) ::ShowWindow(Handle(), SW_HIDE);
}

namespace {
// Remembers just the windows that DisableOne itself disabled, so that one disabled earlier, say by
// an outer modal form, stays disabled afterwards.
struct TDisabled {
  HWND Except;
  std::vector<HWND> Windows;
};
BOOL CALLBACK DisableOne(HWND wnd, LPARAM lp) {
  auto* d = reinterpret_cast<TDisabled*>(lp);
  if (wnd != d->Except && ::IsWindowVisible(wnd) && ::IsWindowEnabled(wnd)) {
    ::EnableWindow(wnd, FALSE);
    d->Windows.push_back(wnd);
  }
  return TRUE;
}
}  // namespace

// Runs its own message loop until a result is set or the program terminates; in the latter case it
// can return mrNone. The window must exist before the enumeration, which spares it by handle.
int TForm::ShowModal() {
  HandleNeeded();
  FModalResult = mrNone;
  FModal = true;
  TDisabled disabled{Handle(), {}};
  ::EnumThreadWindows(::GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&disabled));
  Show();
  MSG msg;
  while (FModalResult == mrNone && !Application.Terminated()) {
    BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    // 0 means WM_QUIT, which is now used up, and -1 an error; Terminate passes the end on to the
    // loops outside this one.
    if (got == 0 || got == -1) {
      Application.Terminate();
      break;
    }
    if (Application.IsFormMessage(msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  // The owner is enabled again before this window hides, so that it gets the focus back.
  for (HWND w : disabled.Windows) ::EnableWindow(w, TRUE);
  Hide();
  FModal = false;
  return FModalResult;
}

// A modal form just records a result, keeping one already set, and ShowModal's loop does the
// hiding.
void TForm::Close() {
  if (FModal) {
    if (FModalResult == mrNone) FModalResult = mrCancel;
    return;
  }
  Hide();
  if (Application.MainForm() == this) Application.Terminate();
}

void TForm::PaintBackground(HDC dc) {
  TControl::PaintBackground(dc);
  if (OnPaint) {
    HDC old = FCanvas.Handle();
    FCanvas.SetHandle(dc);
    OnPaint();
    FCanvas.SetHandle(old);
  }
}

LRESULT TForm::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    // Calls the base version, as the override here would run OnPaint a second time before
    // WM_PAINT.
    case WM_ERASEBKGND:
      TControl::PaintBackground(reinterpret_cast<HDC>(wp));
      return 1;
    case WM_PAINT: {
      TPaintDC dc(Handle());
      if (OnPaint) {
        FCanvas.SetHandle(dc.Get());
        // The canvas never keeps the paint DC, also when the handler throws.
        struct TRelease {
          TCanvas& Canvas;
          ~TRelease() { Canvas.SetHandle(nullptr); }
        } release{FCanvas};
        OnPaint();
      }
      return 0;
    }
    case WM_PRINTCLIENT:
      PaintBackground(reinterpret_cast<HDC>(wp));
      return 0;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_SHOWWINDOW:
      if (wp && OnShow) OnShow();
      break;
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE) Application.SetActiveForm(this);
      break;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits itself, so 0x0013 reaches the handler as 0x0010. Ids from
      // 0xF000 up are the system's own commands and go to the base class.
      if (OnSysCommand && (wp & 0xF000) != 0xF000 && OnSysCommand(UINT(wp & 0xFFF0))) return 0;
      break;
  }
  return TControl::WndProc(msg, wp, lp);
}

}  // namespace kit
