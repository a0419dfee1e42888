/*
 * Ties each window to its TControl object through a window property and routes its messages to
 * virtual methods. CreateHandle makes a window and then those of its children; WindowProc finds
 * the object, and Dispatch first lets Reflect hand notifications to the child that sent them, then
 * tracks position and destruction, and passes the rest to WndProc. Size, text, font and state are
 * kept in fields, so they can be set before the window exists and are applied when it is made. A
 * window of a system class is subclassed and keeps its former procedure in FSystemProc, which is
 * null for the kit's own classes.
 */
#include "ui/control.h"

#include <algorithm>

#include "base/error.h"
#include "ui/app.h"

namespace kit {

namespace {
const wchar_t kControlProp[] = L"kit.control";
// A control whose window is being made: its children may send WM_MEASUREITEM before
// CreateWindowEx has returned.
TControl* gCreating = nullptr;
}  // namespace

// Without an id the child takes the parent's next free number: the first such child gets 100, the
// second 101. The parent keeps a plain pointer and does not own the child. The font is copied
// once, so a later change of the parent's font does not reach the child.
TControl::TControl(TControl* parent, int id) : FParent(parent), FId(id) {
  if (FParent) {
    if (FId == 0) FId = FParent->FNextChildId++;
    FParent->FChildren.push_back(this);
    FFont = FParent->FFont;
  }
}

TControl::~TControl() {
  // The derived part of the object is already gone here. Removing the property first makes
  // WindowProc fall back to DefWindowProc, so messages sent during destruction reach no virtual
  // method. A child window is left to go with its parent's window; only a parentless one is
  // destroyed here.
  if (FHandle) {
    ::RemovePropW(FHandle, kControlProp);
    if (FSystemProc) ::SetWindowLongPtrW(FHandle, GWLP_WNDPROC, LONG_PTR(FSystemProc));
    if (!FParent) ::DestroyWindow(FHandle);
  }
  if (FParent) {
    auto& c = FParent->FChildren;
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
  }
}

TControl* TControl::FromHandle(HWND wnd) {
  return wnd ? static_cast<TControl*>(::GetPropW(wnd, kControlProp)) : nullptr;
}

void TControl::CreateParams(TCreateParams& p) {}

void TControl::RegisterOwnClass() {
  std::wstring name = WindowClassName();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  // The class is registered once per name, by the first control that needs it. The query may have
  // altered wc, so it is cleared again before being filled.
  if (::GetClassInfoExW(Application.Instance(), name.c_str(), &wc)) return;
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = Application.Instance();
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name.c_str();
  FillWindowClass(wc);
  if (!::RegisterClassExW(&wc)) RaiseLastOSError(L"RegisterClassEx " + name);
}

void TControl::CreateHandle() {
  if (FHandle) return;
  TCreateParams p;
  if (FParent) {
    p.Parent = FParent->Handle();
    p.Menu = reinterpret_cast<HMENU>(INT_PTR(FId));
    // Only children are made visible at once; a window without a parent has to be shown
    // separately.
    if (FVisible) p.Style |= WS_VISIBLE;
  }
  if (!FEnabled) p.Style |= WS_DISABLED;
  if (FTabStop) p.Style |= WS_TABSTOP;
  CreateParams(p);
  std::wstring className;
  if (p.ClassName) {
    className = p.ClassName;
  } else {
    RegisterOwnClass();
    className = WindowClassName();
  }
  // Creation can nest when a control makes another one meanwhile, so the outer value is saved and
  // restored.
  TControl* outer = gCreating;
  gCreating = this;
  HWND wnd = ::CreateWindowExW(p.ExStyle, className.c_str(), FText.c_str(), p.Style, FLeft, FTop,
                               FWidth, FHeight, p.Parent, p.Menu, Application.Instance(), this);
  gCreating = outer;
  if (!wnd) RaiseLastOSError(L"CreateWindowEx " + className);
  // A system class did not run WindowProc during creation, so its object is attached only now. The
  // property is set before the procedure is swapped, so that the first message through WindowProc
  // already finds its object.
  if (p.ClassName) {
    FHandle = wnd;
    ::SetPropW(wnd, kControlProp, this);
    FSystemProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(wnd, GWLP_WNDPROC, LONG_PTR(WindowProc)));
  }
  ::SendMessageW(wnd, WM_SETFONT, WPARAM(FFont.Handle()), FALSE);
  AfterCreate();
  // Children come last because each one reads its parent's handle while being made.
  for (TControl* child : FChildren) child->CreateHandle();
}

LRESULT CALLBACK TControl::WindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  TControl* self = FromHandle(wnd);
  // Our own classes meet their object here first; a subclassed system control has it
  // from CreateHandle.
  if (!self && msg == WM_NCCREATE) {
    // This is the last argument of CreateWindowEx. FHandle is set here because messages handled
    // before that call returns already need it.
    self = static_cast<TControl*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->FHandle = wnd;
    ::SetPropW(wnd, kControlProp, self);
  }
  if (!self) return ::DefWindowProcW(wnd, msg, wp, lp);
  try {
    // An exception must not travel through the system's code that called this procedure, so it is
    // reported here and the message answered with 0.
    return self->Dispatch(msg, wp, lp);
  } catch (...) {
    Application.HandleException();
    return 0;
  }
}

LRESULT TControl::Dispatch(UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT result = 0;
  if (Reflect(msg, wp, lp, result)) return result;
  if (msg == WM_SETCURSOR && Application.WaitCursor()) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    return TRUE;
  }
  if (msg == WM_WINDOWPOSCHANGED) {
    auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
    // Keeps the fields true when the system or the user moves or sizes the window. Parts flagged
    // as unchanged are skipped because their values need not be meaningful.
    if (!(pos->flags & SWP_NOMOVE)) { FLeft = pos->x; FTop = pos->y; }
    if (!(pos->flags & SWP_NOSIZE)) { FWidth = pos->cx; FHeight = pos->cy; }
  }
  if (msg == WM_NCDESTROY) {
    // This is the last message of a window. Handle and procedure are copied first, since the
    // fields are cleared once the default handling is done; afterwards Handle() is null and the
    // setters only store values.
    HWND wnd = FHandle;
    WNDPROC sys = FSystemProc;
    LRESULT r = sys ? ::CallWindowProcW(sys, wnd, msg, wp, lp) : ::DefWindowProcW(wnd, msg, wp, lp);
    ::RemovePropW(wnd, kControlProp);
    if (sys) ::SetWindowLongPtrW(wnd, GWLP_WNDPROC, LONG_PTR(sys));
    FHandle = nullptr;
    FSystemProc = nullptr;
    return r;
  }
  return WndProc(msg, wp, lp);
}

bool TControl::Reflect(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  TControl* child = nullptr;
  switch (msg) {
    case WM_COMMAND:
      child = FromHandle(reinterpret_cast<HWND>(lp));
      // lp is null for menu and accelerator commands, which stay with this window and go on to its
      // WndProc.
      if (!lp || !child || child == this) return false;
      child->CommandNotify(HIWORD(wp));
      result = 0;
      return true;
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lp);
      child = FromHandle(hdr->hwndFrom);
      return child && child != this && child->Notify(hdr, result);
    }
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      child = FromHandle(dis->hwndItem);
      // wp is 0 when a menu item is to be drawn; hwndItem is then a menu and not a window.
      if (!wp || !child || !child->DrawItem(dis)) return false;
      result = TRUE;
      return true;
    }
    case WM_MEASUREITEM: {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
      if (!wp) return false;
      // The message carries only a control id. While the child is still inside CreateWindowEx it
      // has no property to be found by, so gCreating stands in if the ids match.
      child = FromHandle(::GetDlgItem(FHandle, int(mis->CtlID)));
      if (!child && gCreating && gCreating->FId == int(mis->CtlID)) child = gCreating;
      if (!child || !child->MeasureItem(mis)) return false;
      result = TRUE;
      return true;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN: {
      child = FromHandle(reinterpret_cast<HWND>(lp));
      if (!child || child == this) return false;
      HBRUSH brush = child->CtlColor(reinterpret_cast<HDC>(wp));
      // A null brush means the child has no wish, and the default colours apply.
      if (!brush) return false;
      result = reinterpret_cast<LRESULT>(brush);
      return true;
    }
  }
  return false;
}

LRESULT TControl::DefaultProc(UINT msg, WPARAM wp, LPARAM lp) {
  return FSystemProc ? ::CallWindowProcW(FSystemProc, FHandle, msg, wp, lp)
                     : ::DefWindowProcW(FHandle, msg, wp, lp);
}

LRESULT TControl::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  // Windows of our own classes fill their background through the virtual PaintBackground; system
  // controls erase themselves.
  if (!FSystemProc && msg == WM_ERASEBKGND) {
    PaintBackground(reinterpret_cast<HDC>(wp));
    return 1;
  }
  return DefaultProc(msg, wp, lp);
}

void TControl::PaintBackground(HDC dc) {
  TCanvas canvas(dc);
  canvas.SetBrushColor(FColor);
  canvas.FillRect(ClientRect());
}

HBRUSH TControl::ColorBrush() {
  // Made on first use and kept in the object, because the system paints with the brush after the
  // WM_CTLCOLOR* handler has returned.
  if (!FBrush) FBrush.Reset(::CreateSolidBrush(ColorToRGB(FColor)));
  return static_cast<HBRUSH>(FBrush.Get());
}

void TControl::PaintParentBackground(HDC dc) {
  if (!FParent || !FParent->FHandle) return;
  // Shifts dc so that the parent paints in its own coordinates. For a control at (8, 5) in the
  // parent the origin moves by (-8, -5), and the parent's point (8, 5) lands on the control's (0,
  // 0).
  POINT origin{0, 0};
  ::MapWindowPoints(FHandle, FParent->FHandle, &origin, 1);
  POINT old;
  ::OffsetViewportOrgEx(dc, -origin.x, -origin.y, &old);
  FParent->PaintBackground(dc);
  ::SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  FLeft = left; FTop = top; FWidth = width; FHeight = height;
  if (FHandle)
    ::SetWindowPos(FHandle, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT TControl::ClientRect() const {
  // Before the window exists the full size stands in, with no border taken off.
  RECT r{0, 0, FWidth, FHeight};
  if (FHandle) ::GetClientRect(FHandle, &r);
  return r;
}

void TControl::SetText(const std::wstring& text) {
  FText = text;
  if (FHandle) {
    ::SetWindowTextW(FHandle, text.c_str());
    // System controls repaint their own text; our own classes draw it in WM_PAINT and need the
    // push.
    if (!FSystemProc) Invalidate();
  }
}

std::wstring TControl::Text() const {
  if (!FHandle) return FText;
  int n = ::GetWindowTextLengthW(FHandle);
  // One more character for the terminating null: a text of 5 is read into 6, then cut back to the
  // length really copied.
  std::wstring s(size_t(n) + 1, L'\0');
  n = ::GetWindowTextW(FHandle, &s[0], n + 1);
  s.resize(size_t(n > 0 ? n : 0));
  return s;
}

void TControl::SetVisible(bool visible) {
  FVisible = visible;
  if (FHandle) ::ShowWindow(FHandle, visible ? SW_SHOW : SW_HIDE);
}

void TControl::SetEnabled(bool enabled) {
  FEnabled = enabled;
  if (FHandle) {
    ::EnableWindow(FHandle, enabled);
    Invalidate();
  }
}

void TControl::SetFont(const TFont& font) {
  FFont = font;
  if (FHandle) {
    ::SendMessageW(FHandle, WM_SETFONT, WPARAM(FFont.Handle()), TRUE);
    Invalidate();
  }
}

void TControl::SetColor(COLORREF color) {
  // An unchanged colour repaints nothing: a paint handler may set it on every paint.
  if (FColor == color) return;
  FColor = color;
  // The cached brush has the old colour; ColorBrush makes a new one when next asked.
  FBrush.Reset();
  Invalidate();
}

}  // namespace kit
