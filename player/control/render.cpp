#include "player/control/render.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>

#include "base/handle.h"

namespace movieplayer {

namespace {

int Round(double v) { return int(std::floor(v + 0.5)); }

COLORREF ToColorRef(const swf::TRgba& c) { return RGB(c.R, c.G, c.B); }

std::wstring Utf8ToWide(const std::string& s) {
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring out(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), &out[0], n);
  return out;
}

// The text gutter that movie text fields keep inside their bounds: two pixels.
constexpr int32_t GutterTwips = 40;

}  // namespace

TScaleMode ParseScaleMode(const wchar_t* text) {
  if (!text) return TScaleMode::ShowAll;
  if (::lstrcmpiW(text, L"NoBorder") == 0) return TScaleMode::NoBorder;
  if (::lstrcmpiW(text, L"ExactFit") == 0) return TScaleMode::ExactFit;
  if (::lstrcmpiW(text, L"NoScale") == 0) return TScaleMode::NoScale;
  return TScaleMode::ShowAll;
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
  switch (mode) {
    case TScaleMode::ShowAll:
      v.ScaleX = v.ScaleY = std::min(bw / fw, bh / fh);
      break;
    case TScaleMode::NoBorder:
      v.ScaleX = v.ScaleY = std::max(bw / fw, bh / fh);
      break;
    case TScaleMode::ExactFit:
      v.ScaleX = bw / fw;
      v.ScaleY = bh / fh;
      break;
    case TScaleMode::NoScale:
      v.ScaleX = v.ScaleY = 1.0 / 20;
      break;
  }
  v.OffsetX = bounds.left + (bw - fw * v.ScaleX) / 2;
  v.OffsetY = bounds.top + (bh - fh * v.ScaleY) / 2;
  v.Stage = v.ToPixels(frame);
  return v;
}

void DrawStage(HDC dc, const RECT& bounds, const swf::TStage& stage, TScaleMode mode) {
  {
    kit::TGdiObject back(::CreateSolidBrush(ToColorRef(stage.Background())));
    ::FillRect(dc, &bounds, static_cast<HBRUSH>(back.Get()));
  }
  if (stage.Empty()) return;
  const TView view = FitFrame(stage.FrameSize(), bounds, mode);

  const int saved = ::SaveDC(dc);
  ::IntersectClipRect(dc, view.Stage.left, view.Stage.top, view.Stage.right, view.Stage.bottom);
  ::SetBkMode(dc, TRANSPARENT);
  std::map<std::tuple<int, std::wstring, bool, bool>, kit::TGdiObject> fonts;  // for this paint
  for (const swf::TDrawItem& item : stage.DrawList()) {
    RECT r = view.ToPixels(item.Bounds);
    if (item.Kind == swf::TItemKind::Shape) {
      if (!item.HasFill || item.Fill.A == 0) continue;
      kit::TGdiObject brush(::CreateSolidBrush(ToColorRef(item.Fill)));
      ::FillRect(dc, &r, static_cast<HBRUSH>(brush.Get()));
      continue;
    }
    if (item.Border) {
      ::FillRect(dc, &r, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
      ::FrameRect(dc, &r, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    }
    std::wstring text = Utf8ToWide(item.Text);
    if (text.empty()) continue;
    const int height = std::max(1, Round(item.FontHeight * view.ScaleY));
    // The movie's font by name where the system has it; the font mapper picks a near one
    // otherwise. Face names are at most 31 characters.
    std::wstring face = Utf8ToWide(item.FontName).substr(0, LF_FACESIZE - 1);
    if (face.empty()) face = L"Arial";
    auto& font = fonts[std::make_tuple(height, face, item.Bold, item.Italic)];
    if (!font)
      font.Reset(::CreateFontW(-height, 0, 0, 0, item.Bold ? FW_BOLD : FW_NORMAL, item.Italic,
                               FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                               face.c_str()));
    kit::TSelectObject select(dc, font.Get());
    ::SetTextColor(dc, ToColorRef(item.TextColor));
    RECT t = r;
    t.left += Round((GutterTwips + item.LeftMargin) * view.ScaleX);
    t.right -= Round((GutterTwips + item.RightMargin) * view.ScaleX);
    t.top += Round(GutterTwips * view.ScaleY);
    UINT format = DT_NOPREFIX;
    switch (item.Align) {
      case swf::TAlign::Right: format |= DT_RIGHT; break;
      case swf::TAlign::Center: format |= DT_CENTER; break;
      default: format |= DT_LEFT; break;
    }
    if (item.WordWrap)
      format |= DT_WORDBREAK;
    else if (!item.Multiline)
      format |= DT_SINGLELINE;
    ::DrawTextW(dc, text.c_str(), int(text.size()), &t, format);
  }
  ::RestoreDC(dc, saved);
}

}  // namespace movieplayer
