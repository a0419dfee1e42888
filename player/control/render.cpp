#include "player/control/render.h"

#include <float.h>

#include <algorithm>
#include <cmath>

#include "player/render/stage_draw.h"

namespace movieplayer {

namespace {

int Round(double v) { return int(std::floor(v + 0.5)); }

// A value rounded to a double. The x87 unit of the 32-bit build keeps intermediates in
// extended precision, where a frame that fits its window exactly (16000 twips times
// 0.05) comes out a hair off a whole pixel, and every edge with it: the picture must be
// the one swfplay draws on the host.
double Exact(double v) {
  volatile double r = v;
  return r;
}

// The x87 unit as the renderer expects it while it draws: 64-bit mantissas, rounding to
// nearest. The unit belongs to the host's thread, and hosts set it as they like (many
// to 53 bits), which moves the rounding of the anti-aliased edges by a level.
class TFpuState {
 public:
  TFpuState() : FSaved(_controlfp(0, 0)) { _controlfp(_PC_64 | _RC_NEAR, _MCW_PC | _MCW_RC); }
  ~TFpuState() { _controlfp(FSaved, _MCW_PC | _MCW_RC); }
  TFpuState(const TFpuState&) = delete;
  TFpuState& operator=(const TFpuState&) = delete;

 private:
  unsigned FSaved;
};

}  // namespace

TScaleMode ParseScaleMode(const wchar_t* text) {
  if (!text) return TScaleMode::ShowAll;
  if (::lstrcmpiW(text, L"NoBorder") == 0) return TScaleMode::NoBorder;
  if (::lstrcmpiW(text, L"ExactFit") == 0) return TScaleMode::ExactFit;
  if (::lstrcmpiW(text, L"NoScale") == 0) return TScaleMode::NoScale;
  return TScaleMode::ShowAll;
}

render::TQuality ParseQuality(const wchar_t* text) {
  if (!text) return render::TQuality::High;
  if (::lstrcmpiW(text, L"Low") == 0 || ::lstrcmpiW(text, L"AutoLow") == 0)
    return render::TQuality::Low;
  if (::lstrcmpiW(text, L"Medium") == 0) return render::TQuality::Medium;
  if (::lstrcmpiW(text, L"Best") == 0) return render::TQuality::Best;
  return render::TQuality::High;
}

RECT TView::ToPixels(const swf::TRect& r) const {
  RECT p;
  p.left = Round(OffsetX + (r.Left - Frame.Left) * ScaleX);
  p.top = Round(OffsetY + (r.Top - Frame.Top) * ScaleY);
  p.right = Round(OffsetX + (r.Right - Frame.Left) * ScaleX);
  p.bottom = Round(OffsetY + (r.Bottom - Frame.Top) * ScaleY);
  return p;
}

void TView::ToMovie(int x, int y, int32_t& tx, int32_t& ty) const {
  // The centre of the pixel, so that a click on a pixel hits what was drawn on it.
  double mx = Frame.Left + (x + 0.5 - OffsetX) / ScaleX;
  double my = Frame.Top + (y + 0.5 - OffsetY) / ScaleY;
  const double limit = 1e9;
  tx = int32_t(std::floor(std::max(-limit, std::min(limit, mx))));
  ty = int32_t(std::floor(std::max(-limit, std::min(limit, my))));
}

render::TAffine TView::MovieToPixels() const {
  render::TAffine m;
  m.A = ScaleX;
  m.D = ScaleY;
  m.Tx = Exact(OffsetX - Exact(Frame.Left * ScaleX));
  m.Ty = Exact(OffsetY - Exact(Frame.Top * ScaleY));
  return m;
}

TView FitFrame(const swf::TRect& frame, const RECT& bounds, TScaleMode mode) {
  TView v;
  v.Frame = frame;
  const double bw = double(bounds.right - bounds.left), bh = double(bounds.bottom - bounds.top);
  const double fw = double(frame.Width()), fh = double(frame.Height());
  if (fw <= 0 || fh <= 0 || bw <= 0 || bh <= 0) {
    v.OffsetX = bounds.left;
    v.OffsetY = bounds.top;
    v.Stage = bounds;
    return v;
  }
  const double sx = Exact(bw / fw), sy = Exact(bh / fh);
  switch (mode) {
    case TScaleMode::ShowAll:
      v.ScaleX = v.ScaleY = std::min(sx, sy);
      break;
    case TScaleMode::NoBorder:
      v.ScaleX = v.ScaleY = std::max(sx, sy);
      break;
    case TScaleMode::ExactFit:
      v.ScaleX = sx;
      v.ScaleY = sy;
      break;
    case TScaleMode::NoScale:
      v.ScaleX = v.ScaleY = 1.0 / 20;
      break;
  }
  v.OffsetX = Exact(bounds.left + (bw - Exact(fw * v.ScaleX)) / 2);
  v.OffsetY = Exact(bounds.top + (bh - Exact(fh * v.ScaleY)) / 2);
  v.Stage = v.ToPixels(frame);
  return v;
}

void PaintStage(HDC dc, const RECT& bounds, const swf::TStage& stage, TScaleMode mode,
                render::TQuality quality, render::TCanvas& canvas) {
  const int w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
  if (w <= 0 || h <= 0) return;
  // The picture at the window's size, or shrunk to the largest a canvas may be.
  int cw = w, ch = h;
  const double pixels = double(w) * double(h);
  if (pixels > double(MaxCanvasPixels)) {
    const double f = std::sqrt(double(MaxCanvasPixels) / pixels);
    cw = std::max(1, int(w * f));
    ch = std::max(1, int(h * f));
  }
  if (canvas.Width() != cw || canvas.Height() != ch) {
    canvas = render::TCanvas();  // the old buffer goes before the new one is taken
    canvas = render::TCanvas(cw, ch);
  }
  {
    TFpuState fpu;
    render::TStageView view;
    view.Quality = quality;
    view.MovieToDevice = FitFrame(stage.FrameSize(), {0, 0, cw, ch}, mode).MovieToPixels();
    render::DrawStage(canvas, stage, view);
  }

  // The canvas is a top-down 32-bit DIB: 0xAARRGGBB is its byte order, and the picture
  // over the opaque background is opaque, so premultiplied is straight.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = cw;
  bi.bmiHeader.biHeight = -ch;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  const void* bits = canvas.Pixels().data();
  if (cw == w && ch == h) {
    ::SetDIBitsToDevice(dc, bounds.left, bounds.top, DWORD(w), DWORD(h), 0, 0, 0, UINT(ch), bits,
                        &bi, DIB_RGB_COLORS);
    return;
  }
  POINT origin;
  const int old = ::SetStretchBltMode(dc, quality == render::TQuality::Low ? COLORONCOLOR
                                                                            : HALFTONE);
  ::SetBrushOrgEx(dc, 0, 0, &origin);  // HALFTONE needs it set after the mode
  ::StretchDIBits(dc, bounds.left, bounds.top, w, h, 0, 0, cw, ch, bits, &bi, DIB_RGB_COLORS,
                  SRCCOPY);
  ::SetBrushOrgEx(dc, origin.x, origin.y, nullptr);
  if (old) ::SetStretchBltMode(dc, old);
}

}  // namespace movieplayer
