// Scanline filling: edges are flattened to lines in device space, each pixel row is cut
// into sub-rows (one at low quality, so no anti-aliasing), and every sub-row's spans add
// their exact horizontal coverage to the row.
#include "player/render/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace render {

// ---- geometry -----------------------------------------------------------------------

TAffine TAffine::From(const swf::TMatrix& m) {
  // The result maps x to A·x + C·y + Tx and y to B·x + D·y + Ty, so RotateSkew0 feeds x into y and
  // RotateSkew1 feeds y into x. Swapping B and C would turn rotations the other way.
  TAffine a;
  a.A = m.ScaleX;
  a.B = m.RotateSkew0;
  a.C = m.RotateSkew1;
  a.D = m.ScaleY;
  a.Tx = m.TranslateX;
  a.Ty = m.TranslateY;
  return a;
}

// This transform acts first and `o` second, so the order matters. Doubling followed by a shift of
// 10 takes x = 3 to 16; the shift followed by the doubling would give 26.
TAffine TAffine::Then(const TAffine& o) const {
  TAffine m;
  m.A = o.A * A + o.C * B;
  m.B = o.B * A + o.D * B;
  m.C = o.A * C + o.C * D;
  m.D = o.B * C + o.D * D;
  m.Tx = o.A * Tx + o.C * Ty + o.Tx;
  m.Ty = o.B * Tx + o.D * Ty + o.Ty;
  return m;
}

// Returns false and leaves `out` as it was when the matrix flattens the plane to a line or a
// point, or holds values that are not finite. The test is written as a negation so that a NaN
// determinant fails too. `out` must be another object: A and D are still read after out.A is
// written.
bool TAffine::Invert(TAffine& out) const {
  double det = A * D - B * C;
  if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return false;
  out.A = D / det;
  out.B = -B / det;
  out.C = -C / det;
  out.D = A / det;
  out.Tx = -(out.A * Tx + out.C * Ty);
  out.Ty = -(out.B * Tx + out.D * Ty);
  return true;
}

void TPath::MoveTo(double x, double y) { FOps.push_back({TOp::Move, x, y, 0, 0}); }
void TPath::LineTo(double x, double y) { FOps.push_back({TOp::Line, x, y, 0, 0}); }
// The end point is stored before the control point, so X and Y mean the point reached for each
// kind of operation.
void TPath::QuadTo(double cx, double cy, double x, double y) {
  FOps.push_back({TOp::Quad, x, y, cx, cy});
}
// Goes back to the latest Move and adds a line to its point. A path without a Move is left
// unchanged.
void TPath::Close() {
  for (std::size_t i = FOps.size(); i-- > 0;) {
    if (FOps[i].Kind == TOp::Move) {
      FOps.push_back({TOp::Line, FOps[i].X, FOps[i].Y, 0, 0});
      return;
    }
  }
}

// ---- canvas -------------------------------------------------------------------------

TCanvas::TCanvas(int width, int height)
    : FWidth(std::max(0, width)), FHeight(std::max(0, height)),
      FPixels(std::size_t(FWidth) * std::size_t(FHeight), 0) {}

// Rounds to the nearest step: 200 at alpha 128 becomes (25600 + 127) / 255 = 100. A channel cannot
// come out above alpha, which the blending in Over relies on.
uint32_t Premultiply(const swf::TRgba& c) {
  uint32_t a = c.A;
  uint32_t r = (c.R * a + 127) / 255, g = (c.G * a + 127) / 255, b = (c.B * a + 127) / 255;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Undoes Premultiply as far as 8 bits allow: 100 at alpha 128 gives (25500 + 64) / 128 = 199,
// where 200 went in. The lower the alpha, the coarser the result. Alpha 0 keeps no colour and
// gives black, which also avoids the division by zero.
swf::TRgba Unpremultiply(uint32_t p) {
  uint32_t a = p >> 24;
  swf::TRgba c;
  c.A = uint8_t(a);
  if (a == 0) {
    c.R = c.G = c.B = 0;
    return c;
  }
  auto ch = [a](uint32_t v) { return uint8_t(std::min<uint32_t>(255, (v * 255 + a / 2) / a)); };
  c.R = ch((p >> 16) & 0xFF);
  c.G = ch((p >> 8) & 0xFF);
  c.B = ch(p & 0xFF);
  return c;
}

// The layer's pixels are charged to the budget before anything is allocated; a refusal returns
// false with `layer` untouched. The new layer starts transparent and shares this canvas's budget,
// so drawing into it counts against the same limits.
bool TCanvas::NewLayer(TCanvas& layer) const {
  if (Budget && !TWorkBudget::Take(Budget->LayerPixels, uint64_t(FWidth) * uint64_t(FHeight)))
    return false;
  layer = TCanvas(FWidth, FHeight);
  layer.Budget = Budget;
  return true;
}

// Overwrites the pixels rather than blending, so a translucent colour replaces what was there.
void TCanvas::Clear(const swf::TRgba& c) { std::fill(FPixels.begin(), FPixels.end(), Premultiply(c)); }

swf::TRgba TCanvas::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return swf::TRgba{0, 0, 0, 0};
  return Unpremultiply(Row(y)[x]);
}

// ---- paints -------------------------------------------------------------------------

namespace {

// Mixes two channels per multiplication, each with 8 spare bits above it. A falling channel wraps
// around in unsigned arithmetic and the final mask removes the excess: from 200 to 100 at t = 128
// the low channel comes to 150 plus a carry in bit 24. A t of 0 gives `a` and 256 gives `b`.
inline uint32_t Lerp32(uint32_t a, uint32_t b, uint32_t t /*0..256*/) {
  uint32_t rb = ((((b & 0xFF00FF) - (a & 0xFF00FF)) * t) >> 8) + (a & 0xFF00FF);
  uint32_t ag = (((((b >> 8) & 0xFF00FF) - ((a >> 8) & 0xFF00FF)) * t) >> 8) + ((a >> 8) & 0xFF00FF);
  return (rb & 0xFF00FF) | ((ag & 0xFF00FF) << 8);
}

// The sRGB curve from a 0..255 channel to linear light in 0..1. FromLinear goes back and clamps to
// 0..255, so that rounding to a byte cannot overflow.
double ToLinear(double v) {
  v /= 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double FromLinear(double v) {
  v = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return std::max(0.0, std::min(255.0, v * 255.0));
}

// Precomputes the gradient's 256 colours, so that Sample needs only a lookup per pixel. There must
// be at least one stop, which MakePaint checks, and the search expects ratios in rising order. The
// colour transform works on the straight colour, so premultiplying comes last.
void BuildRamp(const swf::TGradient& g, const swf::TCxform& cx, std::vector<uint32_t>& ramp) {
  ramp.assign(256, 0);
  const auto& st = g.Stops;
  bool linear = g.Interpolation == 1;
  for (int i = 0; i < 256; ++i) {
    swf::TRgba c;
    if (i <= st.front().Ratio) {
      c = st.front().Color;
    } else if (i >= st.back().Ratio) {
      c = st.back().Color;
    } else {
      std::size_t k = 1;
      while (k < st.size() && st[k].Ratio < i) ++k;
      if (k >= st.size()) k = st.size() - 1;
      const auto& a = st[k - 1];
      const auto& b = st[k];
      // With stops at ratios 0 and 200, entry 50 has t = 0.25, so a channel going from 0 to 255
      // gets 63.75, rounded to 64.
      double span = double(b.Ratio) - a.Ratio;
      double t = span > 0 ? (i - a.Ratio) / span : 1.0;
      auto mix = [&](uint8_t x, uint8_t y) -> uint8_t {
        // Mixing in linear light makes the middle brighter: half-way from black to white is 188
        // here and 128 in the plain mix. Alpha is mixed plainly in both modes.
        if (linear) return uint8_t(std::lround(FromLinear(ToLinear(x) + (ToLinear(y) - ToLinear(x)) * t)));
        return uint8_t(std::lround(x + (double(y) - x) * t));
      };
      c.R = mix(a.Color.R, b.Color.R);
      c.G = mix(a.Color.G, b.Color.G);
      c.B = mix(a.Color.B, b.Color.B);
      c.A = uint8_t(std::lround(a.Color.A + (double(b.Color.A) - a.Color.A) * t));
    }
    ramp[std::size_t(i)] = Premultiply(cx.Apply(c));
  }
}

// Brings a gradient position into 0..1. Mode 2 repeats, so 1.25 becomes 0.25 and -0.25 becomes
// 0.75; mode 1 reflects, so 1.25 becomes 0.75 and -0.25 becomes 0.25; other modes hold the end
// colours.
inline double Spread(double t, uint8_t mode) {
  if (mode == 2) return t - std::floor(t);
  if (mode == 1) {
    t = std::fmod(std::fabs(t), 2.0);
    return t > 1 ? 2 - t : t;
  }
  return t < 0 ? 0 : t > 1 ? 1 : t;
}

inline uint32_t CxPixel(uint32_t p, const swf::TCxform& cx) {
  return Premultiply(cx.Apply(Unpremultiply(p)));
}

}  // namespace

// A cautious answer: a bitmap counts as not opaque without a look at its pixels, while a gradient
// is opaque only if its whole ramp is.
bool TPaint::Opaque() const {
  if (Kind == TKind::Solid) return (Color >> 24) == 255;
  if (Kind == TKind::Bitmap) return false;
  for (uint32_t c : Ramp)
    if ((c >> 24) != 255) return false;
  return true;
}

TPaint SolidPaint(const swf::TRgba& c, const swf::TCxform& cx) {
  TPaint p;
  p.Color = Premultiply(cx.Apply(c));
  return p;
}

// Prepares everything Sample needs for one fill. False means that there is nothing to draw with,
// and callers skip the fill. `out` is reset first, so nothing of an earlier paint remains.
bool MakePaint(const swf::TFillStyle& style, const TAffine& shapeToDevice,
               const swf::TCxform& cx, const TBitmapLookup& bitmaps, TQuality quality,
               TPaint& out) {
  out = TPaint();
  if (style.Type == swf::FillSolid) {
    out = SolidPaint(style.Color, cx);
    return true;
  }
  // The fill's own matrix comes first and the shape's second; the inverse of the two then takes a
  // device pixel back into gradient or bitmap space.
  TAffine toDevice = TAffine::From(style.Matrix).Then(shapeToDevice);
  if (style.IsGradient()) {
    if (style.Gradient.Stops.empty()) return false;
    // The ramp has to be built before the matrix is inverted, since the fallback below takes its
    // last entry.
    BuildRamp(style.Gradient, cx, out.Ramp);
    out.Spread = style.Gradient.Spread;
    out.Kind = style.Type == swf::FillLinear   ? TPaint::TKind::Linear
               : style.Type == swf::FillRadial ? TPaint::TKind::Radial
                                               : TPaint::TKind::Focal;
    out.Focal = style.Gradient.Focal;
    if (!toDevice.Invert(out.Inverse)) {
      // A gradient squeezed to nothing shows its last colour.
      out.Kind = TPaint::TKind::Solid;
      out.Color = out.Ramp.back();
    }
    return true;
  }
  if (style.IsBitmap()) {
    // A picture held by the style itself wins over the lookup by id. The size check that follows
    // lets BitmapTexel index the pixels without checking again.
    const swf::TBitmap* bm = style.Picture ? style.Picture.get()
                           : bitmaps ? bitmaps(style.BitmapId) : nullptr;
    if (!bm || bm->Width == 0 || bm->Height == 0 ||
        bm->Pixels.size() < std::size_t(bm->Width) * bm->Height)
      return false;
    if (!toDevice.Invert(out.Inverse)) return false;
    out.Kind = TPaint::TKind::Bitmap;
    // The paint only borrows the bitmap, so the bitmap must stay alive until the drawing is done.
    out.Bitmap = bm;
    out.Repeat = style.Type == swf::FillRepeatBitmap || style.Type == swf::FillRepeatBitmapHard;
    out.Smooth = (style.Type == swf::FillRepeatBitmap || style.Type == swf::FillClippedBitmap) &&
                 quality != TQuality::Low;
    // Lets Sample skip the costly unpremultiply and premultiply round trip for each pixel when the
    // transform changes nothing.
    out.HasCxform = !cx.Identity();
    out.Cxform = cx;
    return true;
  }
  return false;
}

namespace {

// Any coordinates are allowed. The remainder of a negative number is negative in C++, hence the
// correction: with w = 4, x = -1 becomes 3. Without repeat, the border texels extend outwards.
inline uint32_t BitmapTexel(const TPaint& p, int x, int y) {
  const swf::TBitmap& b = *p.Bitmap;
  int w = int(b.Width), h = int(b.Height);
  if (p.Repeat) {
    x %= w; if (x < 0) x += w;
    y %= h; if (y < 0) y += h;
  } else {
    x = x < 0 ? 0 : x >= w ? w - 1 : x;
    y = y < 0 ? 0 : y >= h ? h - 1 : y;
  }
  return b.Pixels[std::size_t(y) * b.Width + std::size_t(x)];
}

// Converting a double that int cannot hold is undefined, so far-off values are limited first; NaN
// fails the first comparison and takes the lower limit. The limits also leave room for the x0 + 1
// in Sample.
inline int FloorI(double v) {
  if (!(v > -1e9)) return -1000000000;
  if (v > 1e9) return 1000000000;
  return int(std::floor(v));
}

// The paint's premultiplied colour at a device point.
inline uint32_t Sample(const TPaint& p, double x, double y) {
  switch (p.Kind) {
    case TPaint::TKind::Solid: return p.Color;
    case TPaint::TKind::Linear: {
      // Gradient space runs from -16384 to 16384: the left end gives t = 0, the centre 0.5 and so
      // entry 128. At the right end t * 256 is 256, which the limit of 255 brings back into the
      // ramp.
      double gx = p.Inverse.A * x + p.Inverse.C * y + p.Inverse.Tx;
      double t = Spread((gx + 16384.0) / 32768.0, p.Spread);
      return p.Ramp[std::size_t(std::min(255.0, t * 256.0))];
    }
    case TPaint::TKind::Radial: {
      double gx = p.Inverse.A * x + p.Inverse.C * y + p.Inverse.Tx;
      double gy = p.Inverse.B * x + p.Inverse.D * y + p.Inverse.Ty;
      double t = Spread(std::sqrt(gx * gx + gy * gy) / 16384.0, p.Spread);
      return p.Ramp[std::size_t(std::min(255.0, t * 256.0))];
    }
    case TPaint::TKind::Focal: {
      double px = (p.Inverse.A * x + p.Inverse.C * y + p.Inverse.Tx) / 16384.0;
      double py = (p.Inverse.B * x + p.Inverse.D * y + p.Inverse.Ty) / 16384.0;
      // Kept short of ±1 so that `a` below, which is a divisor, stays above zero.
      double f = std::max(-0.998, std::min(0.998, p.Focal));
      double dx = px - f, dy = py;
      double fd = f * dx;
      double a = 1 - f * f;
      double dd = dx * dx + dy * dy;
      // Solves for the point's distance from the focus as a share of the distance to the unit
      // circle along the same ray. With f = 0.5 and a point at (1, 0): dx = 0.5, fd = 0.25, a =
      // 0.75, dd = 0.25, so t = (0.25 + 0.5) / 0.75 = 1, the edge of the circle.
      double t = (fd + std::sqrt(std::max(0.0, fd * fd + a * dd))) / a;
      t = Spread(t, p.Spread);
      return p.Ramp[std::size_t(std::min(255.0, t * 256.0))];
    }
    case TPaint::TKind::Bitmap: {
      double u = p.Inverse.A * x + p.Inverse.C * y + p.Inverse.Tx;
      double v = p.Inverse.B * x + p.Inverse.D * y + p.Inverse.Ty;
      uint32_t c;
      if (p.Smooth) {
        // Texel centres lie at half units. After the shift u = 2.5 becomes 2.0, so texel 2 is used
        // with no share of texel 3.
        u -= 0.5;
        v -= 0.5;
        int x0 = FloorI(u), y0 = FloorI(v);
        uint32_t fx = uint32_t((u - std::floor(u)) * 256), fy = uint32_t((v - std::floor(v)) * 256);
        uint32_t top = Lerp32(BitmapTexel(p, x0, y0), BitmapTexel(p, x0 + 1, y0), fx);
        uint32_t bottom = Lerp32(BitmapTexel(p, x0, y0 + 1), BitmapTexel(p, x0 + 1, y0 + 1), fx);
        c = Lerp32(top, bottom, fy);
      } else {
        c = BitmapTexel(p, FloorI(u), FloorI(v));
      }
      return p.HasCxform ? CxPixel(c, p.Cxform) : c;
    }
  }
  return 0;
}

// src over dst with coverage 0..256.
inline uint32_t Over(uint32_t dst, uint32_t src, uint32_t cov) {
  // Coverage scales the alpha along with the colours, which keeps the source premultiplied; its
  // reduced alpha then decides how much of `dst` remains.
  if (cov < 256) {
    uint32_t rb = ((src & 0xFF00FF) * cov >> 8) & 0xFF00FF;
    uint32_t ag = (((src >> 8) & 0xFF00FF) * cov >> 8) & 0xFF00FF;
    src = rb | (ag << 8);
  }
  uint32_t inv = 255 - (src >> 24);
  if (inv == 0) return src;
  uint32_t rb = (((dst & 0xFF00FF) * inv + 0x800080) >> 8) & 0xFF00FF;
  uint32_t ag = ((((dst >> 8) & 0xFF00FF) * inv + 0x800080) >> 8) & 0xFF00FF;
  uint32_t d = rb | (ag << 8);
  // Channel sums stay within 255 for premultiplied colours; saturate anyway.
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    uint32_t v = ((d >> s) & 0xFF) + ((src >> s) & 0xFF);
    out |= (v > 255 ? 255 : v) << s;
  }
  return out;
}

// A line in device space, turned to run downwards so that the scan can walk it by rising Y. Dir
// keeps the original direction for the winding rule.
struct TSeg {
  double X0, Y0, X1, Y1;  // Y0 < Y1
  double Slope;           // dx / dy
  int Dir;                // +1 downwards in the original, -1 upwards
};

// Collects the outline of one fill or stroke as device-space segments for Rasterize. Curves are
// cut into lines on the way in, and each stored segment is charged to the budget, if there is one.
class TSegments {
 public:
  TSegments(const TAffine& m, TWorkBudget* budget) : FM(m), FBudget(budget) {}
  void Line(double x0, double y0, double x1, double y1) {  // device coordinates
    if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1)))
      return;
    // A horizontal line crosses no sub-row centre and so cannot change the fill. Dropping it also
    // avoids dividing by zero in the slope.
    if (y0 == y1 || Segs.size() >= MaxSegments) return;
    if (FBudget && !TWorkBudget::Take(FBudget->Edges, 1)) return;
    TSeg s;
    s.Dir = y1 > y0 ? 1 : -1;
    if (y1 < y0) { std::swap(x0, x1); std::swap(y0, y1); }
    s.X0 = x0; s.Y0 = y0; s.X1 = x1; s.Y1 = y1;
    s.Slope = (x1 - x0) / (y1 - y0);
    Segs.push_back(s);
  }
  // Source coordinates through the matrix.
  void SrcLine(double x0, double y0, double x1, double y1) {
    double a, b, c, d;
    FM.Apply(x0, y0, a, b);
    FM.Apply(x1, y1, c, d);
    Line(a, b, c, d);
  }
  void SrcQuad(double x0, double y0, double cx, double cy, double x1, double y1) {
    double ax, ay, bx, by, ex, ey;
    FM.Apply(x0, y0, ax, ay);
    FM.Apply(cx, cy, bx, by);
    FM.Apply(x1, y1, ex, ey);
    DevQuad(ax, ay, bx, by, ex, ey);
  }
  // The control points are already in device space, so the number of pieces follows the size on
  // screen.
  void DevQuad(double ax, double ay, double bx, double by, double ex, double ey) {
    double ddx = ax - 2 * bx + ex, ddy = ay - 2 * by + ey;
    double dd = std::sqrt(ddx * ddx + ddy * ddy);
    // Cutting the curve into n equal steps strays at most dd / (4n²) from it, so this n keeps the
    // error within a fifth of a pixel until the cap of 64 is reached. A dd of 100 gives sqrt(125)
    // = 11.2, so 12 pieces; a straight curve gets one.
    int n = std::isfinite(dd) ? int(std::min(64.0, std::ceil(std::sqrt(dd * 1.25)))) : 1;
    n = std::max(1, std::min(n, 64));
    double px = ax, py = ay;
    for (int i = 1; i <= n; ++i) {
      double t = double(i) / n, u = 1 - t;
      double qx = u * u * ax + 2 * u * t * bx + t * t * ex;
      double qy = u * u * ay + 2 * u * t * by + t * t * ey;
      Line(px, py, qx, qy);
      px = qx;
      py = qy;
    }
  }
  std::vector<TSeg> Segs;

 private:
  TAffine FM;
  TWorkBudget* FBudget;
};

// Each count is a power of two, so it divides Rasterize's full coverage of 65536 exactly and the
// sub-rows of a covered pixel add up to all of it.
int SubRows(TQuality q) {
  switch (q) {
    case TQuality::Low: return 1;
    case TQuality::Medium: return 2;
    case TQuality::High: return 4;
    case TQuality::Best: return 8;
  }
  return 4;
}

// The heart: fills the segments by the rule with the paint.
void Rasterize(TCanvas& canvas, std::vector<TSeg>& segs, const TPaint& paint, TFillRule rule,
               TQuality quality) {
  // Works down the rows with a list of the segments crossing the current sub-row, turns each
  // inside span into coverage, then blends the row. The segments must form closed outlines. `segs`
  // is re-sorted in place, so the caller's order is lost.
  int W = canvas.Width(), H = canvas.Height();
  if (segs.empty() || W <= 0 || H <= 0) return;
  double ymin = 1e300, ymax = -1e300;
  for (const TSeg& s : segs) {
    ymin = std::min(ymin, s.Y0);
    ymax = std::max(ymax, s.Y1);
  }
  // Clamped before the conversion: far-off shapes have rows no int holds.
  const double top = -1.0, bottom = double(H) + 1;
  int rowFirst = std::max(0, int(std::floor(std::max(top, std::min(bottom, ymin)))));
  int rowLast = std::min(H - 1, int(std::ceil(std::min(bottom, std::max(top, ymax)))));
  if (rowFirst > rowLast) return;
  const int S = SubRows(quality);
  if (canvas.Budget) {
    // What the scan below costs: every segment on each sub-row it crosses, and the
    // pixels of the rows between the outermost segments.
    double work = 0, xmin = 1e300, xmax = -1e300;
    for (const TSeg& s : segs) {
      double rows = std::min(s.Y1, double(rowLast) + 1) - std::max(s.Y0, double(rowFirst));
      if (rows > 0) work += (rows + 1) * S;
      xmin = std::min(xmin, std::min(s.X0, s.X1));
      xmax = std::max(xmax, std::max(s.X0, s.X1));
    }
    const double span = std::max(0.0, std::min(double(W), xmax) - std::max(0.0, xmin)) + 1;
    work += double(rowLast - rowFirst + 1) * span;
    // Charged as a whole before a pixel is touched, so a refused fill leaves no partial picture.
    // The cap keeps the conversion to 64 bits in range.
    if (!TWorkBudget::Take(canvas.Budget->Work, uint64_t(std::min(work, 1e18)))) return;
  }
  // Sorted by upper end so that `next` only moves forward and each segment enters the active list
  // once.
  std::sort(segs.begin(), segs.end(), [](const TSeg& a, const TSeg& b) { return a.Y0 < b.Y0; });

  const bool aa = S > 1;
  // Coverage is summed in integers, a full pixel being One: floating-point sums come out
  // differently with the x87 unit of a 32-bit build and the SSE unit of a 64-bit one,
  // and the pixels must be the same everywhere.
  constexpr int32_t One = 1 << 16;
  const int32_t weight = One / S;
  auto part = [weight](double f) { return int32_t(f * weight + 0.5); };  // 0 <= f <= 1
  // `direct` holds coverage for one pixel alone, `delta` a change that lasts from that pixel
  // rightwards. Both are zero between rows. The extra entries take the change at x = W, just past
  // the last pixel.
  std::vector<int32_t> direct(std::size_t(W) + 2, 0), delta(std::size_t(W) + 2, 0);
  std::vector<std::size_t> active;
  struct TCross { double X; int Dir; };
  std::vector<TCross> cross;
  std::size_t next = 0;
  const std::vector<uint8_t>* mask = canvas.Mask();
  // A mask smaller than the canvas is ignored, since indexing it would run past its end.
  if (mask && mask->size() < std::size_t(W) * H) mask = nullptr;
  const bool solid = paint.Kind == TPaint::TKind::Solid || canvas.MaskMode;
  // In mask mode the paint is disregarded and the shape is drawn in opaque white, so only its
  // coverage counts.
  const uint32_t solidColor = canvas.MaskMode ? 0xFFFFFFFFu : paint.Color;
  if (solid && solidColor == 0) return;

  for (int y = rowFirst; y <= rowLast; ++y) {
    int spanMin = W, spanMax = -1;
    for (int sub = 0; sub < S; ++sub) {
      // Sub-rows are sampled at their centres: with S = 4, row 10 is cut at 10.125, 10.375, 10.625
      // and 10.875.
      double sy = y + (sub + 0.5) / S;
      while (next < segs.size() && segs[next].Y0 <= sy) active.push_back(next++);
      cross.clear();
      std::size_t keep = 0;
      for (std::size_t i = 0; i < active.size(); ++i) {
        const TSeg& s = segs[active[i]];
        // A segment counts from Y0 inclusive to Y1 exclusive, so a corner shared by two segments
        // running on downwards is crossed once. Finished segments leave the list here as the rest
        // move up.
        if (s.Y1 <= sy) continue;  // finished
        active[keep++] = active[i];
        if (s.Y0 > sy) continue;
        cross.push_back({s.X0 + (sy - s.Y0) * s.Slope, s.Dir});
      }
      active.resize(keep);
      if (cross.size() < 2) continue;
      std::sort(cross.begin(), cross.end(), [](const TCross& a, const TCross& b) { return a.X < b.X; });
      int wind = 0;
      for (std::size_t i = 0; i + 1 < cross.size(); ++i) {
        // Even-odd counts crossings, non-zero adds directions. For two nested outlines running the
        // same way the non-zero sums are 1, 2, 1, 0, so the middle is filled; the even-odd count
        // is 2 there, which makes a hole.
        wind += rule == TFillRule::EvenOdd ? 1 : cross[i].Dir;
        bool inside = rule == TFillRule::EvenOdd ? (wind & 1) != 0 : wind != 0;
        if (!inside) continue;
        double xa = std::max(0.0, cross[i].X), xb = std::min(double(W), cross[i + 1].X);
        if (!(xb > xa)) continue;
        if (!aa) {
          // Without anti-aliasing a pixel is filled when its centre lies in the span: 2.3 to 5.6
          // gives a = 2 and b = 6, so pixels 2 to 5.
          int a = int(std::ceil(xa - 0.5)), b = int(std::ceil(xb - 0.5));
          if (b <= a) continue;
          delta[std::size_t(a)] += One;
          delta[std::size_t(b)] -= One;
          spanMin = std::min(spanMin, a);
          spanMax = std::max(spanMax, b - 1);
          continue;
        }
        int ia = int(xa), ib = int(xb);
        // A span reaching the right border has ib = W, which is no pixel; moved back by one, the
        // last pixel gets its full share through `direct`.
        if (ib >= W) { ib = W - 1; }
        if (ia == ib) {
          direct[std::size_t(ia)] += part(xb - xa);
        } else {
          // A span from 2.25 to 5.5 with weight 16384 adds 12288 to pixel 2 and 8192 to pixel 5.
          // The two delta entries turn the full weight on at pixel 3 and off at pixel 5, so the
          // cost does not grow with the span's length.
          direct[std::size_t(ia)] += part(ia + 1 - xa);
          delta[std::size_t(ia) + 1] += weight;
          delta[std::size_t(ib)] -= weight;
          direct[std::size_t(ib)] += part(xb - ib);
        }
        spanMin = std::min(spanMin, ia);
        spanMax = std::max(spanMax, ib);
      }
    }
    if (spanMax < spanMin) continue;
    uint32_t* row = canvas.Row(y);
    const uint8_t* mrow = mask ? mask->data() + std::size_t(y) * W : nullptr;
    int32_t run = 0;
    double py = y + 0.5;
    for (int x = spanMin; x <= spanMax; ++x) {
      run += delta[std::size_t(x)];
      const int32_t c = run + direct[std::size_t(x)];
      // Cleared while reading, so the next row starts from zero without wiping the full width.
      delta[std::size_t(x)] = 0;
      direct[std::size_t(x)] = 0;
      if (c <= One / 500) continue;  // under 0.2 %: nothing
      // Coverage within 0.1 % of full counts as full, so that small rounding losses do not let the
      // background show through. Half coverage, 32768, gives 128.
      uint32_t cov = c >= One - One / 1000 ? 256u : uint32_t((int64_t(c) * 256 + One / 2) >> 16);
      if (mrow) {
        // Adding the top bit stretches the mask's 0..255 to 0..256: 255 becomes 256 and leaves the
        // coverage unchanged, 0 removes the pixel.
        cov = (cov * (mrow[x] + (mrow[x] >> 7))) >> 8;
        if (cov == 0) continue;
      }
      // The paint is sampled once per pixel, at its centre; the sub-rows refine only the outline.
      uint32_t src = solid ? solidColor : Sample(paint, x + 0.5, py);
      row[x] = Over(row[x], src, cov);
    }
    // Without anti-aliasing the end of the rightmost span is stored one past spanMax, where the
    // loop above does not reach.
    delta[std::size_t(spanMax) + 1] = 0;
    direct[std::size_t(spanMax) + 1] = 0;
  }
}

// Sends a path through the matrix into `out`. Each sub-path left open is closed with a line to its
// start, because the scan pairs crossings and a gap would upset the spans beside it. A path that
// begins without a Move starts at (0, 0).
void AddPath(TSegments& out, const TPath& path) {
  double sx = 0, sy = 0, cx = 0, cy = 0;
  bool open = false;
  for (const TPath::TOp& op : path.Ops()) {
    switch (op.Kind) {
      case TPath::TOp::Move:
        if (open && (cx != sx || cy != sy)) out.SrcLine(cx, cy, sx, sy);
        sx = cx = op.X;
        sy = cy = op.Y;
        open = true;
        break;
      case TPath::TOp::Line:
        out.SrcLine(cx, cy, op.X, op.Y);
        cx = op.X;
        cy = op.Y;
        open = true;
        break;
      case TPath::TOp::Quad:
        out.SrcQuad(cx, cy, op.Cx, op.Cy, op.X, op.Y);
        cx = op.X;
        cy = op.Y;
        open = true;
        break;
    }
  }
  if (open && (cx != sx || cy != sy)) out.SrcLine(cx, cy, sx, sy);
}

// ---- strokes ------------------------------------------------------------------------

struct TPt { double X, Y; };

// Adds a closed polygon oriented so that its winding is +1 inside.
void Polygon(TSegments& out, const TPt* p, std::size_t n) {
  double area = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const TPt& a = p[i];
    const TPt& b = p[(i + 1) % n];
    area += a.X * b.Y - b.X * a.Y;
  }
  // A polygon without area fills nothing, and its sign could not tell the orientation.
  if (area == 0) return;
  for (std::size_t i = 0; i < n; ++i) {
    // With a negative area the points are taken backwards, for n = 4 as 0, 3, 2, 1. Overlapping
    // pieces of a stroke then add to the winding; pieces of opposite orientation would cancel and
    // leave holes.
    const TPt& a = p[area > 0 ? i : (n - i) % n];
    const TPt& b = p[area > 0 ? (i + 1) % n : (n - i - 1) % n];
    out.Line(a.X, a.Y, b.X, b.Y);
  }
}

void Disc(TSegments& out, TPt c, double r) {
  // The number of corners grows with the radius, from 8 up to 64: a radius of 10 gives 25.
  int n = r > 0 ? std::max(8, int(std::min(64.0, std::ceil(r * 2.5)))) : 8;
  std::vector<TPt> p(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    double a = 2 * 3.14159265358979323846 * i / n;
    p[std::size_t(i)] = {c.X + r * std::cos(a), c.Y + r * std::sin(a)};
  }
  Polygon(out, p.data(), p.size());
}

// Builds the stroke from overlapping polygons: one quad per piece, plus joins and caps. `hw` is
// half the width in pixels. The result must be filled by the non-zero rule, as even-odd would cut
// out the overlaps.
void StrokePolyline(TSegments& out, const std::vector<TPt>& pts, double hw,
                    const swf::TLineStyle& style, bool closed) {
  std::size_t n = pts.size();
  if (n == 0) return;
  // A lone point has no direction, so only its cap shows: a disc, a square along the axes, or
  // nothing.
  if (n == 1) {
    if (style.StartCap == swf::CapRound) Disc(out, pts[0], hw);
    else if (style.StartCap == swf::CapSquare) {
      TPt q[4] = {{pts[0].X - hw, pts[0].Y - hw}, {pts[0].X + hw, pts[0].Y - hw},
                  {pts[0].X + hw, pts[0].Y + hw}, {pts[0].X - hw, pts[0].Y + hw}};
      Polygon(out, q, 4);
    }
    return;
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    TPt a = pts[i], b = pts[i + 1];
    double dx = b.X - a.X, dy = b.Y - a.Y, len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0)) continue;
    double ux = dx / len, uy = dy / len, nx = -uy * hw, ny = ux * hw;
    // A square cap lengthens the line by half its width at that end. A closed line has no ends and
    // gets none.
    if (!closed && style.StartCap == swf::CapSquare && i == 0) { a.X -= ux * hw; a.Y -= uy * hw; }
    if (!closed && style.EndCap == swf::CapSquare && i + 2 == n) { b.X += ux * hw; b.Y += uy * hw; }
    TPt q[4] = {{a.X + nx, a.Y + ny}, {b.X + nx, b.Y + ny}, {b.X - nx, b.Y - ny}, {a.X - nx, a.Y - ny}};
    Polygon(out, q, 4);
  }
  // Joins at the inner points (and the closing point of a closed line).
  auto join = [&](TPt prev, TPt at, TPt nextp) {
    if (style.Join == swf::JoinRound) {
      Disc(out, at, hw);
      return;
    }
    double d0x = at.X - prev.X, d0y = at.Y - prev.Y, d1x = nextp.X - at.X, d1y = nextp.Y - at.Y;
    double l0 = std::sqrt(d0x * d0x + d0y * d0y), l1 = std::sqrt(d1x * d1x + d1y * d1y);
    if (!(l0 > 0) || !(l1 > 0)) return;
    d0x /= l0; d0y /= l0; d1x /= l1; d1y /= l1;
    double crossz = d0x * d1y - d0y * d1x;
    if (std::fabs(crossz) < 1e-9) return;  // straight on
    // Two quads meeting at an angle overlap on the inner side and leave a wedge open on the outer
    // one. p0 and p1 are the quads' outer corners there, and the join fills the wedge between
    // them.
    double side = crossz > 0 ? -1 : 1;     // the outer side's normal sign
    TPt p0{at.X - d0y * hw * side, at.Y + d0x * hw * side};
    TPt p1{at.X - d1y * hw * side, at.Y + d1x * hw * side};
    if (style.Join == swf::JoinMiter) {
      double mx = -d0y * side - d1y * side, my = d0x * side + d1x * side;
      double ml = std::sqrt(mx * mx + my * my);
      // For a right angle ml is 1.414, so cosHalf is 0.707 and the miter is 1.414 times the width.
      // If the limit allows that, the tip lies hw out along both outer normals; otherwise the code
      // falls through to the bevel triangle.
      double cosHalf = ml / 2;
      if (cosHalf > 1e-6 && 1 / cosHalf <= std::max(1.0, style.MiterLimit)) {
        double k = hw / cosHalf / ml;
        TPt tip{at.X + mx * k, at.Y + my * k};
        TPt q[4] = {at, p0, tip, p1};
        Polygon(out, q, 4);
        return;
      }
    }
    TPt t[3] = {at, p0, p1};
    Polygon(out, t, 3);
  };
  for (std::size_t i = 1; i + 1 < n; ++i) join(pts[i - 1], pts[i], pts[i + 1]);
  if (closed && n > 2) {
    // In a closed line the last point repeats the first, so the piece before pts[0] starts at n -
    // 2. Returning here leaves out the round caps.
    join(pts[n - 2], pts[0], pts[1]);
    return;
  }
  if (style.StartCap == swf::CapRound) Disc(out, pts[0], hw);
  if (style.EndCap == swf::CapRound) Disc(out, pts[n - 1], hw);
}

// Appends the edge's points except its start, which must already be the last entry of `pts`.
// Curves are cut by the same rule as in DevQuad, so a stroke follows the outline of its fill.
void FlattenEdge(const swf::TEdge& e, const TAffine& m, std::vector<TPt>& pts) {
  double x1, y1;
  m.Apply(e.X1, e.Y1, x1, y1);
  if (!e.Curve) {
    pts.push_back({x1, y1});
    return;
  }
  double ax = pts.back().X, ay = pts.back().Y, bx, by;
  m.Apply(e.Cx, e.Cy, bx, by);
  double ddx = ax - 2 * bx + x1, ddy = ay - 2 * by + y1;
  double dd = std::sqrt(ddx * ddx + ddy * ddy);
  int n = std::isfinite(dd) ? int(std::min(64.0, std::ceil(std::sqrt(dd * 1.25)))) : 1;
  n = std::max(1, std::min(n, 64));
  for (int i = 1; i <= n; ++i) {
    double t = double(i) / n, u = 1 - t;
    pts.push_back({u * u * ax + 2 * u * t * bx + t * t * x1, u * u * ay + 2 * u * t * by + t * t * y1});
  }
}

// Scales the width by the mean length of the two transformed axes. At 2/20 across and 1/20 down
// the scale is 0.075, so 20 twips give 1.5 pixels. With both scale flags set, 20 twips stay one
// pixel at any zoom.
double LineWidthPx(const swf::TLineStyle& l, const TAffine& m) {
  double sx = std::sqrt(m.A * m.A + m.B * m.B), sy = std::sqrt(m.C * m.C + m.D * m.D);
  double scale = (sx + sy) / 2;
  if (l.NoHScale && l.NoVScale) scale = 1.0 / 20;
  else if (l.NoHScale) scale = sy;
  else if (l.NoVScale) scale = sx;
  double w = l.Width * scale;
  if (!std::isfinite(w)) w = 1;
  return std::max(1.0, std::min(w, 1e5));  // hairlines and thinner lines: one pixel
}

}  // namespace

void FillPath(TCanvas& canvas, const TPath& path, const TAffine& toDevice, const TPaint& paint,
              TFillRule rule, TQuality quality) {
  // Skips the flattening when the budget is already used up.
  if (canvas.Budget && canvas.Budget->Spent()) return;
  TSegments segs(toDevice, canvas.Budget);
  AddPath(segs, path);
  Rasterize(canvas, segs.Segs, paint, rule, quality);
}

void DrawShape(TCanvas& canvas, const swf::TShape& shape, const TAffine& toDevice,
               const swf::TCxform& cx, TQuality quality, const TBitmapLookup& bitmaps) {
  // Draws group by group, in each group the fills by rising index and then the lines, so later
  // ones cover earlier ones. Each style gets its own segments and a separate pass through
  // Rasterize.
  TWorkBudget* budget = canvas.Budget;
  const TFillRule rule = shape.NonZero ? TFillRule::NonZero : TFillRule::EvenOdd;
  // The edges of each style are gathered in one pass and sorted by style, rather than
  // looked for in a pass per style: a shape of many styles and many edges costs their
  // sum, not their product.
  struct TUse {
    uint32_t Style;
    uint32_t Edge;
    bool Reverse;
  };
  std::vector<TUse> uses;
  auto byStyle = [](const TUse& a, const TUse& b) { return a.Style < b.Style; };
  for (const swf::TStyleGroup& g : shape.Groups) {
    if (budget && budget->Spent()) return;
    // Both ends are limited to the edges that exist, so a group reaching too far is cut short and
    // one starting past the end is empty.
    std::size_t e0 = std::min(g.FirstEdge, shape.Edges.size());
    std::size_t e1 = std::min(shape.Edges.size(), e0 + g.EdgeCount);
    // Counted twice because the group's edges are gone through once for the fills and once for the
    // lines.
    if (budget && !TWorkBudget::Take(budget->Edges, 2 * (e1 - e0))) return;
    const uint32_t firstFill = g.FirstFill, endFill = uint32_t(g.FirstFill) + g.FillCount;
    uses.clear();
    for (std::size_t i = e0; i < e1; ++i) {
      const swf::TEdge& e = shape.Edges[i];
      if (e.Fill0 == e.Fill1) continue;  // the same fill both sides adds nothing
      // An edge between two fills is listed for both, reversed for Fill0. Each fill's outline thus
      // runs in a consistent direction, which the non-zero rule depends on.
      if (e.Fill1 >= firstFill && e.Fill1 < endFill) uses.push_back({e.Fill1, uint32_t(i), false});
      if (e.Fill0 >= firstFill && e.Fill0 < endFill) uses.push_back({e.Fill0, uint32_t(i), true});
    }
    std::stable_sort(uses.begin(), uses.end(), byStyle);
    for (std::size_t u = 0; u < uses.size();) {
      const uint32_t f = uses[u].Style;
      TSegments segs(toDevice, budget);
      for (; u < uses.size() && uses[u].Style == f; ++u) {
        const swf::TEdge& e = shape.Edges[uses[u].Edge];
        if (!uses[u].Reverse) {
          if (e.Curve) segs.SrcQuad(e.X0, e.Y0, e.Cx, e.Cy, e.X1, e.Y1);
          else segs.SrcLine(e.X0, e.Y0, e.X1, e.Y1);
        } else {
          if (e.Curve) segs.SrcQuad(e.X1, e.Y1, e.Cx, e.Cy, e.X0, e.Y0);
          else segs.SrcLine(e.X1, e.Y1, e.X0, e.Y0);
        }
      }
      // Style numbers start at 1, with 0 for no fill, hence the f - 1 below.
      if (f == 0 || f > shape.Fills.size() || segs.Segs.empty()) continue;
      TPaint paint;
      if (!MakePaint(shape.Fills[f - 1], toDevice, cx, bitmaps, quality, paint)) continue;
      Rasterize(canvas, segs.Segs, paint, rule, quality);
    }

    const uint32_t firstLine = g.FirstLine, endLine = uint32_t(g.FirstLine) + g.LineCount;
    uses.clear();
    for (std::size_t i = e0; i < e1; ++i) {
      const uint32_t l = shape.Edges[i].Line;
      if (l >= firstLine && l < endLine) uses.push_back({l, uint32_t(i), false});
    }
    // The sort has to be stable: the edges of one style must keep the shape's order, or the test
    // for a continuing line below would break it into pieces.
    std::stable_sort(uses.begin(), uses.end(), byStyle);
    for (std::size_t u = 0; u < uses.size();) {
      const uint32_t l = uses[u].Style;
      std::size_t end = u;
      while (end < uses.size() && uses[end].Style == l) ++end;
      if (l == 0 || l > shape.Lines.size()) {
        u = end;
        continue;
      }
      const swf::TLineStyle& style = shape.Lines[l - 1];
      double hw = LineWidthPx(style, toDevice) / 2;
      TSegments segs(toDevice, budget);
      std::vector<TPt> pts;
      auto flush = [&]() {
        if (pts.size() >= 2) {
          // A line ending where it began, to within a millionth of a pixel, is joined there
          // instead of capped, unless the style forbids closing.
          bool closed = !style.NoClose && pts.size() > 2 &&
                        std::fabs(pts.front().X - pts.back().X) < 1e-6 &&
                        std::fabs(pts.front().Y - pts.back().Y) < 1e-6;
          StrokePolyline(segs, pts, hw, style, closed);
        }
        pts.clear();
      };
      // A line runs on while its edges follow each other in the shape and join up; an
      // edge of another style between them ends it.
      int32_t lastX = 0, lastY = 0;
      std::size_t lastEdge = 0;
      for (; u < end && segs.Segs.size() < MaxSegments; ++u) {
        const std::size_t i = uses[u].Edge;
        const swf::TEdge& e = shape.Edges[i];
        // Compares the untransformed integer coordinates, so joining up is an exact test. The
        // empty check comes first because lastEdge and the last point mean nothing before the
        // first edge.
        if (pts.empty() || i != lastEdge + 1 || e.X0 != lastX || e.Y0 != lastY) {
          flush();
          double x, y;
          toDevice.Apply(e.X0, e.Y0, x, y);
          pts.push_back({x, y});
        }
        FlattenEdge(e, toDevice, pts);
        lastX = e.X1;
        lastY = e.Y1;
        lastEdge = i;
      }
      // The loop above may stop early at the segment limit; the rest of this style's edges are
      // then passed over so that the next style starts at its own.
      u = end;
      // The last run has no following edge to end it, so it is stroked here.
      flush();
      if (segs.Segs.empty()) continue;
      TPaint paint;
      if (style.HasFill) {
        if (!MakePaint(style.Fill, toDevice, cx, bitmaps, quality, paint)) continue;
      } else {
        paint = SolidPaint(style.Color, cx);
      }
      // Non-zero whatever the shape's own rule, because a stroke is made of overlapping polygons.
      Rasterize(canvas, segs.Segs, paint, TFillRule::NonZero, quality);
    }
  }
}

bool HitShape(const swf::TShape& shape, double x, double y) { return swf::HitShape(shape, x, y); }

}  // namespace render
