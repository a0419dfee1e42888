/*
 * Implements the simple controls on top of TControl, and a timer. Panel, speed button and label
 * have window classes of their own and paint themselves in WM_PAINT, the last two through an
 * off-screen bitmap; edit and progress bar wrap system classes and mostly translate between
 * fields, messages and events. The timer has no window: its callback finds the object through a
 * map keyed by timer id. Events run as std::function members, and those left empty are skipped.
 */
#include "ui/controls.h"

#include <commctrl.h>
#include <windowsx.h>

#include <map>

#include "ui/app.h"

namespace kit {

// --- TPanel

LRESULT TPanel::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  // Only the bevel is drawn here; the panel's colour comes from WM_ERASEBKGND in
  // TControl::WndProc.
  if (msg == WM_PAINT) {
    TPaintDC dc(Handle());
    RECT r = ClientRect();
    ::DrawEdge(dc.Get(), &r, BDR_RAISEDINNER, BF_RECT);
    return 0;
  }
  return TControl::WndProc(msg, wp, lp);
}

// --- TSpeedButton

void TSpeedButton::AlignToParent() {
  // Leaves one pixel on each side for the bevel: in a parent of 30 by 24 the button gets 28 by 22
  // at (1, 1). It does not follow later changes of the parent's size.
  if (Parent()) SetBounds(1, 1, Parent()->Width() - 2, Parent()->Height() - 2);
}

void TSpeedButton::Click() {
  if (Enabled() && OnClick) OnClick();
}

LRESULT TSpeedButton::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      TPaintDC dc(Handle());
      Paint(dc.Get());
      return 0;
    }
    case WM_MOUSEMOVE: {
      // A leave request is good for one WM_MOUSELEAVE, so it is made again after each leave. If it
      // fails, the next move tries again.
      if (!FTracking) {
        TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, Handle(), 0};
        FTracking = ::TrackMouseEvent(&tme) != FALSE;
      }
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT r = ClientRect();
      // While the button holds the capture, moves arrive from outside it too, so the position is
      // tested. Dragging off a pressed button raises it, and dragging back lowers it.
      bool inside = ::PtInRect(&r, pt) != FALSE;
      if (inside != FHot) { FHot = inside; Invalidate(); }
      return 0;
    }
    case WM_MOUSELEAVE:
      FTracking = false;
      if (FHot) { FHot = false; Invalidate(); }
      return 0;
    case WM_LBUTTONDOWN:
    // The window class has CS_DBLCLKS, so the second press of a quick pair comes as a double
    // click; without this case it would be lost.
    case WM_LBUTTONDBLCLK:
      FPressed = true;
      ::SetCapture(Handle());
      Invalidate();
      return 0;
    case WM_LBUTTONUP: {
      // ReleaseCapture sends WM_CAPTURECHANGED at once, which would clear FPressed, so the state
      // is saved beforehand. The click counts only if the press began here and the mouse is still
      // inside.
      bool wasPressed = FPressed;
      FPressed = false;
      if (::GetCapture() == Handle()) ::ReleaseCapture();
      Invalidate();
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT r = ClientRect();
      if (wasPressed && ::PtInRect(&r, pt)) Click();
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Losing the capture to another window cancels the press without a click.
      if (FPressed) { FPressed = false; Invalidate(); }
      return 0;
    case BM_CLICK:
      Click();
      return 0;
    case WM_ENABLE:
      Invalidate();
      return 0;
  }
  return TControl::WndProc(msg, wp, lp);
}

void TSpeedButton::Paint(HDC dc) {
  RECT r = ClientRect();
  int w = r.right, h = r.bottom;
  // Draw off screen so that the button never flickers when its state changes.
  TMemDC mem(::CreateCompatibleDC(dc));
  // A bitmap needs at least one pixel each way, even for an empty button. The objects are
  // destroyed in reverse order, so sel goes before the bitmap and the DC it refers to.
  TGdiObject bmp(::CreateCompatibleBitmap(dc, w > 0 ? w : 1, h > 0 ? h : 1));
  TSelectObject sel(mem.Get(), bmp.Get());
  PaintParentBackground(mem.Get());
  bool down = FPressed && FHot;
  if (!FFlat || down || (FHot && Enabled())) {
    RECT e = r;
    ::DrawEdge(mem.Get(), &e, down ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
  }
  int shift = down ? 1 : 0;
  if (!FGlyph.Empty()) {
    // Centres the glyph and moves it one pixel when down: a 16-pixel glyph in a width of 28 starts
    // at 6, or at 7 when pressed.
    int x = (w - FGlyph.Width()) / 2 + shift, y = (h - FGlyph.Height()) / 2 + shift;
    if (Enabled()) {
      FGlyph.DrawTransparent(mem.Get(), x, y);
    } else {
      // DrawState cannot take the glyph: its bitmap stays selected into its own DC.
      FGlyph.DrawDisabled(mem.Get(), x, y);
    }
  } else if (FShowCaption) {
    TCanvas canvas(mem.Get());
    TFont f = Font();
    if (!Enabled()) f.SetColor(SysColor(COLOR_GRAYTEXT));
    canvas.SetFont(f);
    RECT t{shift, shift, w + shift, h + shift};
    canvas.DrawText(Text(), t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  ::BitBlt(dc, 0, 0, w, h, mem.Get(), 0, 0, SRCCOPY);
}

// --- TLabel

void TLabel::PaintBackground(HDC dc) {
  // Serves both WM_ERASEBKGND and the off-screen picture in WM_PAINT, so the two agree.
  if (FTransparent) PaintParentBackground(dc);
  else TControl::PaintBackground(dc);
}

LRESULT TLabel::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      TPaintDC dc(Handle());
      RECT r = ClientRect();
      TMemDC mem(::CreateCompatibleDC(dc.Get()));
      TGdiObject bmp(::CreateCompatibleBitmap(dc.Get(), r.right > 0 ? r.right : 1,
                                              r.bottom > 0 ? r.bottom : 1));
      TSelectObject sel(mem.Get(), bmp.Get());
      PaintBackground(mem.Get());
      TCanvas canvas(mem.Get());
      canvas.SetFont(Font());
      canvas.DrawText(Text(), r, DT_LEFT | DT_WORDBREAK);
      ::BitBlt(dc.Get(), 0, 0, r.right, r.bottom, mem.Get(), 0, 0, SRCCOPY);
      return 0;
    }
    case WM_NCHITTEST:
      // Lets mouse messages pass to the window beneath the label.
      return HTTRANSPARENT;
  }
  return TControl::WndProc(msg, wp, lp);
}

// --- TEdit

void TEdit::CreateParams(TCreateParams& p) {
  p.ClassName = L"Edit";
  p.Style |= ES_AUTOHSCROLL;
  p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TEdit::CommandNotify(WORD code) {
  // The system also sends EN_CHANGE when a single-line edit is filled by SetText, so OnChange is
  // not limited to typing.
  if (code == EN_CHANGE && OnChange) OnChange();
}

// The background colour fills behind the letters and the brush fills the rest of the field; both
// come from FColor so that no seam shows.
HBRUSH TEdit::CtlColor(HDC dc) {
  ::SetTextColor(dc, ColorToRGB(Font().Color()));
  ::SetBkColor(dc, ColorToRGB(FColor));
  return ColorBrush();
}

// --- TProgressBar

void TProgressBar::CreateParams(TCreateParams& p) { p.ClassName = PROGRESS_CLASSW; }

// The range goes first because the bar clamps a position to its current range: with a maximum of
// 500, position 300 would be cut to the default 100.
void TProgressBar::AfterCreate() {
  ::SendMessageW(Handle(), PBM_SETRANGE32, 0, FMax);
  ::SendMessageW(Handle(), PBM_SETPOS, WPARAM(FPosition), 0);
}

void TProgressBar::SetMax(int max) {
  FMax = max;
  if (Handle()) ::SendMessageW(Handle(), PBM_SETRANGE32, 0, max);
}

void TProgressBar::SetPosition(int pos) {
  // The field keeps the value as given, even beyond FMax, while the bar shows it clamped.
  FPosition = pos;
  if (Handle()) ::SendMessageW(Handle(), PBM_SETPOS, WPARAM(pos), 0);
}

// --- TTimer

namespace {
// Maps the ids of running timers to their objects, since a timer without a window hands its
// callback only the id.
std::map<UINT_PTR, TTimer*>& Timers() {
  static std::map<UINT_PTR, TTimer*> timers;
  return timers;
}
}  // namespace

TTimer::~TTimer() { SetEnabled(false); }

void TTimer::SetInterval(UINT ms) {
  FInterval = ms;
  if (FEnabled) Restart();
}

void TTimer::SetEnabled(bool enabled) {
  FEnabled = enabled;
  Restart();
}

// Stops the old timer and, if enabled with a nonzero interval, starts a new one under a new id.
// Enabling a running timer therefore begins its interval afresh, and an interval of 0 keeps it
// silent though Enabled() stays true.
void TTimer::Restart() {
  if (FId) {
    ::KillTimer(nullptr, FId);
    Timers().erase(FId);
    FId = 0;
  }
  if (FEnabled && FInterval) {
    FId = ::SetTimer(nullptr, 0, FInterval, TimerProc);
    if (FId) Timers()[FId] = this;
  }
}

void CALLBACK TTimer::TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  auto it = Timers().find(id);
  // KillTimer does not remove a WM_TIMER already in the queue, so an id may arrive with no entry.
  if (it == Timers().end() || !it->second->OnTimer) return;
  try {
    // The handler may stop or restart this timer, which erases the map entry, so the iterator must
    // not be used after the call.
    it->second->OnTimer();
  } catch (...) {
    // This callback does not pass through TControl::WindowProc, so it needs its own catch.
    Application.HandleException();
  }
}

}  // namespace kit
