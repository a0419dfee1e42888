#include "ui/dragframe.h"

namespace kit {

TDragFrame::TDragFrame(HWND owner) : TControl(nullptr), FOwner(owner) {}

void TDragFrame::CreateParams(TCreateParams& p) {
  p.Style = WS_POPUP;
  // Layered and transparent: the mouse goes through to what lies below, as it did
  // through an outline drawn on the screen. No button on the task bar, no activation.
  p.ExStyle = WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST | WS_EX_TOOLWINDOW |
              WS_EX_NOACTIVATE;
  p.Parent = FOwner;
}

void TDragFrame::AfterCreate() {
  ::SetLayeredWindowAttributes(Handle(), KeyColor, 255, LWA_COLORKEY);
}

void TDragFrame::Place(const RECT& r) {
  int width = r.right - r.left, height = r.bottom - r.top;
  bool resized = Handle() && (width != Width() || height != Height());
  if (!Handle()) {
    SetBounds(r.left, r.top, width, height);
    CreateHandle();
  }
  ::SetWindowPos(Handle(), HWND_TOPMOST, r.left, r.top, width, height,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // Only the new part of a resized window would be painted, not the frame's old edges.
  if (resized) Invalidate();
  // The frame follows the cursor at once, not at the next idle paint.
  Update();
}

LRESULT TDragFrame::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
  }
  return TControl::WndProc(msg, wp, lp);
}

void TDragFrame::PaintBackground(HDC dc) {
  RECT r = ClientRect();
  TGdiObject key(::CreateSolidBrush(KeyColor));
  ::FillRect(dc, &r, static_cast<HBRUSH>(key.Get()));
  // Black and white pixels by turns, as a focus rectangle's dotted line, so that the
  // frame shows on a light and on a dark desktop alike.
  static const WORD checker[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
  TGdiObject pattern(::CreateBitmap(8, 8, 1, 1, checker));
  TGdiObject dots(::CreatePatternBrush(static_cast<HBITMAP>(pattern.Get())));
  COLORREF oldText = ::SetTextColor(dc, RGB(0, 0, 0));
  COLORREF oldBack = ::SetBkColor(dc, RGB(255, 255, 255));
  ::FrameRect(dc, &r, static_cast<HBRUSH>(dots.Get()));
  ::SetTextColor(dc, oldText);
  ::SetBkColor(dc, oldBack);
}

}  // namespace kit
