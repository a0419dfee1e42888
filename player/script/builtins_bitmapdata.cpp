// flash.display.BitmapData: a picture of its own that scripts paint pixel by pixel.
// Pixels are kept as the reference player keeps them, alpha-premultiplied, so a colour
// read back from a translucent pixel comes back as that player gives it. Its size is
// bounded as that player bounds it, so a script cannot allocate without end.
#include "player/script/builtins.h"
#include "player/script/bitmapdata.h"
#include "player/script/lattice_noise.h"

#include <algorithm>
#include <cmath>

namespace script {

using namespace bi;
using M = TMachine;

// ---- pixels ----------------------------------------------------------------------------

uint32_t Premultiply(uint32_t argb) {
  uint32_t a = argb >> 24;
  if (a == 255) return argb;
  if (a == 0) return 0;
  auto ch = [&](int shift) { return uint32_t(((argb >> shift) & 0xFF) * a + 127) / 255; };
  return (a << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

uint32_t Unpremultiply(uint32_t p) {
  uint32_t a = p >> 24;
  if (a == 255) return p;
  if (a == 0) return 0;
  // through a reciprocal of the alpha in 8.8 fixed point, rounded, as the reference does
  uint32_t recip = 0xFF00 / a;
  auto ch = [&](int shift) {
    return std::min<uint32_t>(255, (((p >> shift) & 0xFF) * recip + 127) >> 8);
  };
  return (a << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

TBitmapData* BitmapOf(const TValue& v) {
  if (!v.IsObject()) return nullptr;
  return dynamic_cast<TBitmapData*>(v.O->Data.get());
}

namespace {

TBitmapData* Live(const TValue& v) {
  TBitmapData* b = BitmapOf(v);
  return b && !b->Disposed ? b : nullptr;
}

int Int(M& m, const TValue& v) { return ToInt32(m.ToNumber(v)); }

// The largest bitmap: 2880 pixels a side up to version 9; from 10 on 8191 a side and
// 16777215 pixels in all.
bool SizeAllowed(M& m, int w, int h) {
  if (w <= 0 || h <= 0) return false;
  if (m.Version() <= 9) return w <= 2880 && h <= 2880;
  return w <= 8191 && h <= 8191 && int64_t(w) * h <= 16777215;
}

TObject* BitmapProto(M& m) {
  TObject* display = geom::Package(m, "display");
  const TProp* cp = display ? display->Find("BitmapData", true) : nullptr;
  TValue ctor = cp ? cp->Value : TValue();
  TValue proto = ctor.IsObject() ? m.GetOf(ctor.O, "prototype") : TValue();
  return proto.IsObject() ? proto.O : m.FObjectProto;
}

TObject* NewBitmap(M& m, int w, int h, bool transparent, uint32_t fill) {
  TObject* o = m.NewObject(BitmapProto(m));
  auto* b = new TBitmapData;
  b->W = w;
  b->H = h;
  b->Transparent = transparent;
  if (!transparent) fill |= 0xFF000000u;
  b->Px.assign(std::size_t(w) * h, Premultiply(fill));
  o->Data.reset(b);
  return o;
}

// A rectangle argument clipped to the bitmap; false when nothing is left.
struct TArea { int X0, Y0, X1, Y1; };
bool RectArg(M& m, const TValue& r, TArea& out) {
  if (!r.IsObject()) return false;
  double x = m.ToNumber(m.Get(r, "x")), y = m.ToNumber(m.Get(r, "y"));
  double w = m.ToNumber(m.Get(r, "width")), h = m.ToNumber(m.Get(r, "height"));
  if (std::isnan(x)) x = 0;
  if (std::isnan(y)) y = 0;
  if (std::isnan(w)) w = 0;
  if (std::isnan(h)) h = 0;
  out.X0 = ToInt32(x);
  out.Y0 = ToInt32(y);
  out.X1 = ToInt32(x + w);
  out.Y1 = ToInt32(y + h);
  return true;
}
// A rectangle argument must have all four fields.
bool IsRect(M& m, const TValue& r) {
  return r.IsObject() && m.Has(r.O, "x") && m.Has(r.O, "y") && m.Has(r.O, "width") && m.Has(r.O, "height");
}
// a point of hitTest: its own x and y
bool IsPoint(M& m, const TValue& p) { return p.IsObject() && m.HasOwn(p.O, "x") && m.HasOwn(p.O, "y"); }
void Clip(TArea& a, int w, int h) {
  a.X0 = std::max(a.X0, 0);
  a.Y0 = std::max(a.Y0, 0);
  a.X1 = std::min(a.X1, w);
  a.Y1 = std::min(a.Y1, h);
}
bool PointArg(M& m, const TValue& p, int& x, int& y) {
  if (!p.IsObject()) return false;
  TValue vx = m.Get(p, "x"), vy = m.Get(p, "y");
  x = Int(m, vx);
  y = Int(m, vy);
  return true;
}

// ---- construction and properties -----------------------------------------------------

TValue Ctor(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o || c.Args.size() < 2) return TValue();
  int w = Int(m, c.Arg(0)), h = Int(m, c.Arg(1));
  if (!SizeAllowed(m, w, h)) return TValue();
  bool transparent = c.Args.size() > 2 ? m.ToBoolean(c.Arg(2)) : true;
  uint32_t fill = c.Args.size() > 3 ? ToUint32(m.ToNumber(c.Arg(3))) : 0xFFFFFFFFu;
  auto* b = new TBitmapData;
  b->W = w;
  b->H = h;
  b->Transparent = transparent;
  if (!transparent) fill |= 0xFF000000u;
  b->Px.assign(std::size_t(w) * h, Premultiply(fill));
  o->Data.reset(b);
  o->Native = true;
  return c.This;
}

// magic: 0 width, 1 height, 2 rectangle, 3 transparent
TValue PropGet(M& m, TCall& c) {
  TBitmapData* b = BitmapOf(c.This);
  // read off what is no bitmap (its prototype), as off a disposed one
  if (!b || b->Disposed) return -1.0;
  switch (c.Callee->Fn->Magic) {
    case 0: return double(b->W);
    case 1: return double(b->H);
    case 2: {
      // made by whatever flash.geom.Rectangle is now; -1 when that is no function
      TObject* pkg = geom::Package(m, "geom");
      TValue ctor = pkg ? m.GetOf(pkg, "Rectangle") : TValue();
      if (!ctor.IsObject() || !ctor.O->Fn) return -1.0;
      return m.Construct(ctor, {0.0, 0.0, double(b->W), double(b->H)});
    }
    case 3: return TValue(b->Transparent);
  }
  return TValue();
}

// ---- pixel access ----------------------------------------------------------------------

TValue GetPixel(M& m, TCall& c) {
  TBitmapData* b = Live(c.This);
  if (!b || c.Args.size() < 2) return -1.0;
  int x = Int(m, c.Arg(0)), y = Int(m, c.Arg(1));
  if (x < 0 || y < 0 || x >= b->W || y >= b->H) return 0.0;
  // an opaque bitmap's pixels are taken as they are kept
  uint32_t p = b->Transparent ? Unpremultiply(b->At(x, y)) : b->At(x, y);
  if (c.Callee->Fn->Magic == 0) return double(p & 0xFFFFFF);
  return double(int32_t(p));
}

TValue SetPixel(M& m, TCall& c) {
  TBitmapData* b = Live(c.This);
  if (!b || c.Args.size() < 3) return TValue();
  int x = Int(m, c.Arg(0)), y = Int(m, c.Arg(1));
  if (x < 0 || y < 0 || x >= b->W || y >= b->H) return TValue();
  uint32_t color = ToUint32(m.ToNumber(c.Arg(2)));
  if (c.Callee->Fn->Magic == 0) {
    uint32_t old = Unpremultiply(b->At(x, y));
    color = (old & 0xFF000000u) | (color & 0xFFFFFF);
  }
  if (!b->Transparent) color |= 0xFF000000u;
  b->At(x, y) = Premultiply(color);
  return TValue();
}

TValue FillRect(M& m, TCall& c) {
  TBitmapData* b = Live(c.This);
  TArea a;
  if (!b || c.Args.size() < 2 || !RectArg(m, c.Arg(0), a)) return TValue();
  uint32_t color = ToUint32(m.ToNumber(c.Arg(1)));
  if (!b->Transparent) color |= 0xFF000000u;
  uint32_t p = Premultiply(color);
  Clip(a, b->W, b->H);
  for (int y = a.Y0; y < a.Y1; ++y)
    for (int x = a.X0; x < a.X1; ++x) b->At(x, y) = p;
  return TValue();
}

TValue Clone(M& m, TCall& c) {
  TBitmapData* b = Live(c.This);
  if (!b) return TValue();
  TObject* o = m.NewObject(c.This.O->Proto);
  auto* n = new TBitmapData(*b);
  o->Data.reset(n);
  return o;
}

TValue Dispose(M&, TCall& c) {
  TBitmapData* b = BitmapOf(c.This);
  if (!b) return TValue();
  b->Disposed = true;
  b->W = b->H = 0;
  b->Px.clear();
  b->Px.shrink_to_fit();
  return TValue();
}

// ---- comparing -------------------------------------------------------------------------

TValue Compare(M& m, TCall& c) {
  TBitmapData* a = Live(c.This);
  if (!a || c.Args.empty()) return -1.0;
  TBitmapData* b = Live(c.Arg(0));
  if (!b) return -2.0;
  if (a->W != b->W) return -3.0;
  if (a->H != b->H) return -4.0;
  std::vector<uint32_t> diff(a->Px.size());
  bool any = false;
  for (std::size_t i = 0; i < diff.size(); ++i) {
    uint32_t p = Unpremultiply(a->Px[i]), q = Unpremultiply(b->Px[i]);
    if ((p & 0xFFFFFF) != (q & 0xFFFFFF)) {
      uint32_t r = (((p >> 16) & 0xFF) - ((q >> 16) & 0xFF)) & 0xFF;
      uint32_t g = (((p >> 8) & 0xFF) - ((q >> 8) & 0xFF)) & 0xFF;
      uint32_t bl = ((p & 0xFF) - (q & 0xFF)) & 0xFF;
      diff[i] = 0xFF000000u | (r << 16) | (g << 8) | bl;
      any = true;
    } else if ((p >> 24) != (q >> 24)) {
      diff[i] = ((((p >> 24) - (q >> 24)) & 0xFF) << 24) | 0xFFFFFF;
      any = true;
    }
  }
  if (!any) return 0.0;
  TObject* o = NewBitmap(m, a->W, a->H, true, 0);
  TBitmapData* out = BitmapOf(o);
  for (std::size_t i = 0; i < diff.size(); ++i) out->Px[i] = Premultiply(diff[i]);
  return o;
}

// ---- colour --------------------------------------------------------------------------

bool IsColorTransform(M& m, const TValue& v) {
  TObject* geomPkg = geom::Package(m, "geom");
  const TProp* p = geomPkg ? geomPkg->Find("ColorTransform", true) : nullptr;
  return p && p->Value.IsObject() && m.InstanceOf(v, p->Value.O);
}
bool ReadCx(M& m, const TValue& v, double mul[4], double add[4]) {
  if (!v.IsObject()) return false;
  static const char* const names[8] = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                                       "redOffset", "greenOffset", "blueOffset", "alphaOffset"};
  TValue rgb = m.Get(v, "rgb");
  if (rgb.IsUndefined()) return false;  // not a ColorTransform
  for (int i = 0; i < 4; ++i) mul[i] = m.ToNumber(m.Get(v, names[i]));
  for (int i = 0; i < 4; ++i) add[i] = m.ToNumber(m.Get(v, names[4 + i]));
  return true;
}

uint32_t ApplyCx(uint32_t argb, const double mul[4], const double add[4]) {
  int shifts[4] = {16, 8, 0, 24};
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    double v = double((argb >> shifts[i]) & 0xFF) * mul[i] + add[i];
    int iv = std::isnan(v) ? 0 : int(std::max(0.0, std::min(255.0, v)));
    out |= uint32_t(iv) << shifts[i];
  }
  return out;
}

TValue ColorTransform(M& m, TCall& c) {
  // the reference player answers -1 when done, or the code of the argument it refused
  TBitmapData* b = Live(c.This);
  TArea a;
  double mul[4], add[4];
  if (!b || c.Args.size() < 2) return -1.0;
  if (!IsRect(m, c.Arg(0))) return -2.0;
  RectArg(m, c.Arg(0), a);
  if (!IsColorTransform(m, c.Arg(1)) || !ReadCx(m, c.Arg(1), mul, add)) return -3.0;
  Clip(a, b->W, b->H);
  for (int y = a.Y0; y < a.Y1; ++y)
    for (int x = a.X0; x < a.X1; ++x) {
      uint32_t p = ApplyCx(Unpremultiply(b->At(x, y)), mul, add);
      if (!b->Transparent) p |= 0xFF000000u;
      b->At(x, y) = Premultiply(p);
    }
  return -1.0;
}

// ---- copying -------------------------------------------------------------------------

// The source area and where it lands, clipped to both bitmaps.
bool CopyArea(const TBitmapData& src, const TBitmapData& dst, TArea r, int& dx, int& dy, TArea& out) {
  // the part of the rectangle inside the source
  int sx0 = std::max(r.X0, 0), sy0 = std::max(r.Y0, 0);
  dx += sx0 - r.X0;
  dy += sy0 - r.Y0;
  int sx1 = std::min(r.X1, src.W), sy1 = std::min(r.Y1, src.H);
  // and inside the destination
  if (dx < 0) { sx0 -= dx; dx = 0; }
  if (dy < 0) { sy0 -= dy; dy = 0; }
  sx1 = std::min(sx1, sx0 + (dst.W - dx));
  sy1 = std::min(sy1, sy0 + (dst.H - dy));
  out = {sx0, sy0, sx1, sy1};
  return sx1 > sx0 && sy1 > sy0;
}

uint32_t Over(uint32_t s, uint32_t d) {  // premultiplied source over destination
  uint32_t sa = s >> 24;
  if (sa == 255) return s;
  if (sa == 0) return d;
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    uint32_t sc = (s >> sh) & 0xFF, dc = (d >> sh) & 0xFF;
    uint32_t v = sc + (dc * (255 - sa) + 127) / 255;
    out |= std::min<uint32_t>(v, 255) << sh;
  }
  return out;
}

// What a call that copies from another bitmap starts with: the source, its rectangle and
// the point it goes to.
struct TSourceArgs {
  TBitmapData *Target = nullptr, *Source = nullptr;
  TArea Area;
  int Dx = 0, Dy = 0;
};

// The same for copyPixels, merge and paletteMap, which give nothing back when they are wrong.
// copyPixels takes a point that is no object for (0, 0).
bool LiveSourceArgs(M& m, TCall& c, std::size_t minArgs, TSourceArgs& a, bool anyPoint = false) {
  a.Target = Live(c.This);
  a.Source = Live(c.Arg(0));
  return a.Target && a.Source && c.Args.size() >= minArgs && RectArg(m, c.Arg(1), a.Area) &&
         (PointArg(m, c.Arg(2), a.Dx, a.Dy) || anyPoint);
}

TValue CopyPixels(M& m, TCall& c) {
  TSourceArgs args;
  if (!LiveSourceArgs(m, c, 3, args, true)) return TValue();
  TBitmapData *b = args.Target, *s = args.Source;
  TArea& r = args.Area;
  int dx = args.Dx, dy = args.Dy;
  TBitmapData* alpha = Live(c.Arg(3));
  int ax = 0, ay = 0;
  if (alpha && !PointArg(m, c.Arg(4), ax, ay)) ax = ay = 0;
  bool merge = m.ToBoolean(c.Arg(5));
  int ox = dx, oy = dy;
  TArea a;
  if (!CopyArea(*s, *b, r, dx, dy, a)) return TValue();
  std::vector<uint32_t> src = s->Px;  // the source may be this bitmap
  int sw = s->W;
  for (int y = a.Y0; y < a.Y1; ++y)
    for (int x = a.X0; x < a.X1; ++x) {
      uint32_t p = src[std::size_t(y) * sw + x];
      int tx = dx + (x - a.X0), ty = dy + (y - a.Y0);
      if (alpha) {
        int px = ax + (tx - ox), py = ay + (ty - oy);
        uint32_t k = px >= 0 && py >= 0 && px < alpha->W && py < alpha->H ? alpha->At(px, py) >> 24 : 0;
        uint32_t u = Unpremultiply(p);
        uint32_t na = ((u >> 24) * k + 127) / 255;
        p = Premultiply((na << 24) | (u & 0xFFFFFF));
      }
      uint32_t& d = b->At(tx, ty);
      if (merge && b->Transparent) d = Over(p, d);
      else if (!b->Transparent) d = merge ? Over(p, d) | 0xFF000000u : Unpremultiply(p) | 0xFF000000u;
      else d = p;
    }
  return TValue();
}

// channels: 1 red, 2 green, 4 blue, 8 alpha
int ChannelShift(int ch) {
  switch (ch) {
    case 1: return 16;
    case 2: return 8;
    case 4: return 0;
    case 8: return 24;
  }
  return -1;
}

// The arguments copyChannel and threshold start with: the source bitmap, its rectangle
// and the point it goes to. Answers 0, or the error code the call gives back.
double SourceArgs(M& m, TCall& c, TSourceArgs& a) {
  a.Target = Live(c.This);
  if (!a.Target || c.Args.size() < 5) return -1.0;
  a.Source = BitmapOf(c.Arg(0));
  if (!a.Source) return -2.0;
  if (a.Source->Disposed) return -3.0;
  if (!IsRect(m, c.Arg(1))) return -4.0;
  RectArg(m, c.Arg(1), a.Area);
  PointArg(m, c.Arg(2), a.Dx, a.Dy);
  return 0;
}

TValue CopyChannel(M& m, TCall& c) {
  TSourceArgs args;
  if (double err = SourceArgs(m, c, args)) return err;
  TBitmapData *b = args.Target, *s = args.Source;
  TArea& r = args.Area;
  int dx = args.Dx, dy = args.Dy;
  // an unknown source channel reads as zero
  int ss = ChannelShift(Int(m, c.Arg(3))), ds = ChannelShift(Int(m, c.Arg(4)));
  if (ds < 0) return -1.0;
  if (ds == 24 && !b->Transparent) return -1.0;
  TArea a;
  if (!CopyArea(*s, *b, r, dx, dy, a)) return -1.0;
  // read as it is written: a copy within one bitmap sees the pixels it already changed
  const std::vector<uint32_t>& src = s->Px;
  int sw = s->W;
  for (int y = a.Y0; y < a.Y1; ++y)
    for (int x = a.X0; x < a.X1; ++x) {
      uint32_t v = ss < 0 ? 0 : (Unpremultiply(src[std::size_t(y) * sw + x]) >> ss) & 0xFF;
      uint32_t& d = b->At(dx + (x - a.X0), dy + (y - a.Y0));
      uint32_t u = Unpremultiply(d);
      u = (u & ~(0xFFu << ds)) | (v << ds);
      d = Premultiply(u);
    }
  return -1.0;
}

// ---- hit testing ---------------------------------------------------------------------

TValue HitTest(M& m, TCall& c) {
  TBitmapData* b = Live(c.This);
  if (!b || c.Args.size() < 3) return -1.0;
  TValue fp = c.Arg(0);
  if (!IsPoint(m, fp)) return -2.0;
  int fx = Int(m, m.Get(fp, "x")), fy = Int(m, m.Get(fp, "y"));
  int t1 = Int(m, c.Arg(1));
  TValue other = c.Arg(2);
  auto hit = [&](int x, int y) {  // in this bitmap's pixels
    if (x < 0 || y < 0 || x >= b->W || y >= b->H) return false;
    return int(b->At(x, y) >> 24) >= t1;
  };
  if (TBitmapData* o = BitmapOf(other)) {
    if (o->Disposed) return -3.0;
    int sx = 0, sy = 0;
    if (c.Args.size() > 3) {
      TValue sp = c.Arg(3);
      if (!IsPoint(m, sp)) return -4.0;
      sx = Int(m, m.Get(sp, "x"));
      sy = Int(m, m.Get(sp, "y"));
    }
    int t2 = c.Args.size() > 4 ? Int(m, c.Arg(4)) : 1;
    // the overlap of both in this bitmap's pixels
    int ox = sx - fx, oy = sy - fy;
    int x0 = std::max(0, ox), y0 = std::max(0, oy);
    int x1 = std::min(b->W, ox + o->W), y1 = std::min(b->H, oy + o->H);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (hit(x, y) && int(o->At(x - ox, y - oy) >> 24) >= t2) return TValue(true);
    return TValue(false);
  }
  if (!IsPoint(m, other)) return -3.0;
  if (!m.Has(other.O, "width") || !m.Has(other.O, "height")) {
    int px = Int(m, m.Get(other, "x")), py = Int(m, m.Get(other, "y"));
    return TValue(hit(px - fx, py - fy));
  }
  // anything else with x and y is a rectangle
  int x0 = Int(m, m.Get(other, "x")) - fx, y0 = Int(m, m.Get(other, "y")) - fy;
  int x1 = x0 + Int(m, m.Get(other, "width")), y1 = y0 + Int(m, m.Get(other, "height"));
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, b->W);
  y1 = std::min(y1, b->H);
  for (int yy = y0; yy < y1; ++yy)
    for (int xx = x0; xx < x1; ++xx)
      if (hit(xx, yy)) return TValue(true);
  return TValue(false);
}

// ---- threshold -----------------------------------------------------------------------

bool Test(const std::string& op, uint32_t v, uint32_t t, bool& known) {
  known = true;
  if (op == "<") return v < t;
  if (op == "<=") return v <= t;
  if (op == ">") return v > t;
  if (op == ">=") return v >= t;
  if (op == "==") return v == t;
  if (op == "!=") return v != t;
  known = false;
  return false;
}

TValue Threshold(M& m, TCall& c) {
  TSourceArgs args;
  if (double err = SourceArgs(m, c, args)) return err;
  TBitmapData *b = args.Target, *s = args.Source;
  TArea& r = args.Area;
  int dx = args.Dx, dy = args.Dy;
  std::string op = m.ToString(c.Arg(3));
  uint32_t t = ToUint32(m.ToNumber(c.Arg(4)));
  uint32_t color = c.Args.size() > 5 ? ToUint32(m.ToNumber(c.Arg(5))) : 0;
  uint32_t mask = c.Args.size() > 6 ? ToUint32(m.ToNumber(c.Arg(6))) : 0xFFFFFFFFu;
  bool copy = m.ToBoolean(c.Arg(7));
  bool known;
  Test(op, 0, 0, known);
  if (!known) op = "<";  // as the reference player takes any other
  TArea a;
  if (!CopyArea(*s, *b, r, dx, dy, a)) return 0.0;
  std::vector<uint32_t> src = s->Px;
  int sw = s->W;
  uint32_t pc = Premultiply(color);
  double count = 0;
  for (int y = a.Y0; y < a.Y1; ++y)
    for (int x = a.X0; x < a.X1; ++x) {
      // compared as kept, premultiplied
      uint32_t p = src[std::size_t(y) * sw + x];
      uint32_t& d = b->At(dx + (x - a.X0), dy + (y - a.Y0));
      if (Test(op, p & mask, t & mask, known)) {
        d = pc;
        ++count;
      } else if (copy) {
        d = p;
      }
    }
  return count;
}

// ---- the rest ------------------------------------------------------------------------

TValue FloodFill(M& m, TCall& c) {
  TBitmapData* b = Live(c.This);
  if (!b || c.Args.size() < 3) return TValue();
  int x = Int(m, c.Arg(0)), y = Int(m, c.Arg(1));
  if (x < 0 || y < 0 || x >= b->W || y >= b->H) return TValue();
  uint32_t color = ToUint32(m.ToNumber(c.Arg(2)));
  if (!b->Transparent) color |= 0xFF000000u;
  uint32_t p = Premultiply(color), old = b->At(x, y);
  if (old == p) return TValue();
  std::vector<std::pair<int, int>> todo{{x, y}};
  while (!todo.empty()) {
    auto [cx, cy] = todo.back();
    todo.pop_back();
    if (cx < 0 || cy < 0 || cx >= b->W || cy >= b->H || b->At(cx, cy) != old) continue;
    b->At(cx, cy) = p;
    todo.push_back({cx + 1, cy});
    todo.push_back({cx - 1, cy});
    todo.push_back({cx, cy + 1});
    todo.push_back({cx, cy - 1});
  }
  return TValue();
}

TValue ColorBounds(M& m, TCall& c) {
  TBitmapData* b = Live(c.This);
  if (!b || c.Args.size() < 2) return TValue();
  uint32_t mask = ToUint32(m.ToNumber(c.Arg(0))), color = ToUint32(m.ToNumber(c.Arg(1)));
  bool find = c.Args.size() > 2 ? m.ToBoolean(c.Arg(2)) : true;
  int x0 = b->W, y0 = b->H, x1 = -1, y1 = -1;
  for (int y = 0; y < b->H; ++y)
    for (int x = 0; x < b->W; ++x) {
      bool eq = (Unpremultiply(b->At(x, y)) & mask) == (color & mask);
      if (eq == find) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
    }
  if (x1 < 0) return geom::NewRectangle(m, 0.0, 0.0, 0.0, 0.0);
  return geom::NewRectangle(m, double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1));
}

TValue Scroll(M& m, TCall& c) {
  TBitmapData* b = Live(c.This);
  if (!b || c.Args.size() < 2) return TValue();
  int dx = Int(m, c.Arg(0)), dy = Int(m, c.Arg(1));
  std::vector<uint32_t> old = b->Px;
  for (int y = 0; y < b->H; ++y)
    for (int x = 0; x < b->W; ++x) {
      int sx = x - dx, sy = y - dy;
      if (sx >= 0 && sy >= 0 && sx < b->W && sy < b->H) b->At(x, y) = old[std::size_t(sy) * b->W + sx];
    }
  return TValue();
}

TValue Merge(M& m, TCall& c) {
  TSourceArgs args;
  if (!LiveSourceArgs(m, c, 7, args)) return TValue();
  TBitmapData *b = args.Target, *s = args.Source;
  TArea& r = args.Area;
  int dx = args.Dx, dy = args.Dy;
  uint32_t mul[4] = {uint32_t(Int(m, c.Arg(3))), uint32_t(Int(m, c.Arg(4))), uint32_t(Int(m, c.Arg(5))),
                     uint32_t(Int(m, c.Arg(6)))};
  TArea a;
  if (!CopyArea(*s, *b, r, dx, dy, a)) return TValue();
  std::vector<uint32_t> src = s->Px;
  int sw = s->W;
  int shifts[4] = {16, 8, 0, 24};
  for (int y = a.Y0; y < a.Y1; ++y)
    for (int x = a.X0; x < a.X1; ++x) {
      uint32_t sp = Unpremultiply(src[std::size_t(y) * sw + x]);
      uint32_t& d = b->At(dx + (x - a.X0), dy + (y - a.Y0));
      uint32_t dp = Unpremultiply(d), out = 0;
      for (int i = 0; i < 4; ++i) {
        int64_t sc = (sp >> shifts[i]) & 0xFF, dc = (dp >> shifts[i]) & 0xFF;
        int64_t k = mul[i] & 0xFF;
        int64_t v = (sc * k + dc * (256 - k)) / 256;
        out |= uint32_t(std::max<int64_t>(0, std::min<int64_t>(255, v))) << shifts[i];
      }
      if (!b->Transparent) out |= 0xFF000000u;
      d = Premultiply(out);
    }
  return TValue();
}

TValue PaletteMap(M& m, TCall& c) {
  TSourceArgs args;
  if (!LiveSourceArgs(m, c, 3, args, true)) return TValue();
  TBitmapData *b = args.Target, *s = args.Source;
  TArea& r = args.Area;
  int dx = args.Dx, dy = args.Dy;
  // per channel (red, green, blue, alpha) a table of 256 colours, or the channel as is
  uint32_t table[4][256];
  bool given[4];
  int shifts[4] = {16, 8, 0, 24};
  for (int i = 0; i < 4; ++i) {
    TValue t = c.Arg(3 + i);
    given[i] = t.IsObject() && t.O->Kind == TKind::Array;
    for (int k = 0; k < 256; ++k)
      table[i][k] = given[i] ? ToUint32(m.ToNumber(m.GetOf(t.O, std::to_string(k)))) : uint32_t(k) << shifts[i];
  }
  TArea a;
  if (!CopyArea(*s, *b, r, dx, dy, a)) return TValue();
  std::vector<uint32_t> src = s->Px;
  int sw = s->W;
  for (int y = a.Y0; y < a.Y1; ++y)
    for (int x = a.X0; x < a.X1; ++x) {
      uint32_t sp = Unpremultiply(src[std::size_t(y) * sw + x]), out = 0;
      for (int i = 0; i < 4; ++i) out += table[i][(sp >> shifts[i]) & 0xFF];
      if (!b->Transparent) out |= 0xFF000000u;
      b->At(dx + (x - a.X0), dy + (y - a.Y0)) = Premultiply(out);
    }
  return TValue();
}

// The reference player's generator of noise: a Park-Miller sequence from the seed.
struct TParkMiller {
  int32_t S;
  explicit TParkMiller(int32_t seed) {
    S = seed & 0x7FFFFFFF;
    if (S == 0) S = 1;
  }
  int32_t Next() {
    S = int32_t((int64_t(S) * 16807) % 2147483647);
    return S;
  }
};

TValue Noise(M& m, TCall& c) {
  TBitmapData* b = Live(c.This);
  if (!b || c.Args.empty()) return TValue();
  TParkMiller rng(Int(m, c.Arg(0)));
  // the bounds are held to a channel's range: a negative low counts as 0
  int lo = c.Args.size() > 1 ? std::clamp(Int(m, c.Arg(1)), 0, 255) : 0;
  int hi = c.Args.size() > 2 ? std::clamp(Int(m, c.Arg(2)), 0, 255) : 255;
  int channels = c.Args.size() > 3 ? Int(m, c.Arg(3)) : 7;
  bool gray = m.ToBoolean(c.Arg(4));
  int range = std::max(1, hi - lo + 1);
  for (int y = 0; y < b->H; ++y)
    for (int x = 0; x < b->W; ++x) {
      uint32_t out = 0xFF000000u;
      if (gray) {
        uint32_t v = uint32_t(lo + rng.Next() % range);
        out |= (v << 16) | (v << 8) | v;
      } else {
        for (int ch : {1, 2, 4}) {
          uint32_t v = (channels & ch) ? uint32_t(lo + rng.Next() % range) : 0;
          out |= v << ChannelShift(ch);
        }
      }
      if ((channels & 8) && b->Transparent) {
        uint32_t v = uint32_t(lo + rng.Next() % range);
        out = (out & 0xFFFFFF) | (v << 24);
      }
      b->At(x, y) = Premultiply(out);
    }
  return TValue();
}

// draw(source, matrix, colorTransform, blendMode, clipRect, smoothing): a bitmap source
// is sampled at each pixel's centre through the inverse of the matrix; a display object
// is drawn by the host.
TValue Draw(M& m, TCall& c) {
  TBitmapData* b = Live(c.This);
  if (!b || c.Args.empty()) return -1.0;
  double t[6] = {1, 0, 0, 1, 0, 0};
  if (c.Arg(1).IsObject()) {
    geom::ReadMatrix(m, c.Arg(1), t);
    for (double& v : t)
      if (!std::isfinite(v)) v = 0;
  }
  double mul[4] = {1, 1, 1, 1}, add[4] = {0, 0, 0, 0};
  bool cx = IsColorTransform(m, c.Arg(2)) && ReadCx(m, c.Arg(2), mul, add);
  TArea a{0, 0, b->W, b->H};
  if (IsRect(m, c.Arg(4))) RectArg(m, c.Arg(4), a);
  Clip(a, b->W, b->H);
  if (a.X1 <= a.X0 || a.Y1 <= a.Y0) return TValue();
  TValue src = c.Arg(0);
  if (TBitmapData* s = Live(src)) {
    double det = t[0] * t[3] - t[1] * t[2];
    if (det == 0) return TValue();
    double ia = t[3] / det, ib = -t[1] / det, ic = -t[2] / det, id = t[0] / det;
    std::vector<uint32_t> px = s->Px;
    int sw = s->W, sh = s->H;
    for (int y = a.Y0; y < a.Y1; ++y)
      for (int x = a.X0; x < a.X1; ++x) {
        double dx = x + 0.5 - t[4], dy = y + 0.5 - t[5];
        double sx = ia * dx + ic * dy, sy = ib * dx + id * dy;
        if (!(sx >= 0 && sy >= 0 && sx < sw && sy < sh)) continue;
        uint32_t p = px[std::size_t(int(sy)) * sw + int(sx)];
        if (cx) p = Premultiply(ApplyCx(Unpremultiply(p), mul, add));
        uint32_t& d = b->At(x, y);
        d = Over(p, d);
        if (!b->Transparent) d |= 0xFF000000u;
      }
    return TValue();
  }
  if (src.IsObject() && src.O->Kind == TKind::Clip && src.O->Clip) {
    std::vector<uint32_t> layer(std::size_t(b->W) * b->H, 0);
    if (!src.O->Clip->DrawInto(layer.data(), b->W, b->H, t)) return TValue();
    for (int y = a.Y0; y < a.Y1; ++y)
      for (int x = a.X0; x < a.X1; ++x) {
        uint32_t p = layer[std::size_t(y) * b->W + x];
        if (cx) p = Premultiply(ApplyCx(Unpremultiply(p), mul, add));
        uint32_t& d = b->At(x, y);
        d = Over(p, d);
        if (!b->Transparent) d |= 0xFF000000u;
      }
  }
  return TValue();
}

// pixelDissolve(source, rect, point, seed, numPixels, fillColor): from the pixel the seed
// names, numPixels more of the area in an order that visits every pixel once before
// any again, each taken from the source (or the fill colour when the source is this
// bitmap). Answers the seed that goes on where this call stopped.
int64_t Gcd(int64_t a, int64_t b) { return b ? Gcd(b, a % b) : a; }
TValue PixelDissolve(M& m, TCall& c) {
  TBitmapData* b = Live(c.This);
  if (!b || c.Args.size() < 3) return -1.0;
  TBitmapData* s = Live(c.Arg(0));
  if (!s) return -1.0;
  if (!IsRect(m, c.Arg(1))) return -4.0;
  TArea r;
  RectArg(m, c.Arg(1), r);
  int dx = 0, dy = 0;
  PointArg(m, c.Arg(2), dx, dy);
  double seedArg = c.Args.size() > 3 ? m.ToNumber(c.Arg(3)) : 0;
  int64_t seed = std::isfinite(seedArg) ? int64_t(std::fabs(std::trunc(seedArg))) : 0;
  double nArg = c.Args.size() > 4 ? m.ToNumber(c.Arg(4)) : 0;
  int64_t n = std::isfinite(nArg) && nArg > 0 ? int64_t(std::min(nArg, 1e9)) : 0;
  uint32_t fill = c.Args.size() > 5 ? ToUint32(m.ToNumber(c.Arg(5))) : 0;
  TArea a;
  if (!CopyArea(*s, *b, r, dx, dy, a)) return double(seed);
  int w = a.X1 - a.X0;
  int64_t area = int64_t(w) * (a.Y1 - a.Y0);
  n = std::min(n, area);
  // a stride near the golden section of the area, prime to it: a full cycle that looks
  // scattered
  int64_t step = std::max<int64_t>(1, int64_t(double(area) * 0.6180339887));
  while (Gcd(step, area) != 1) ++step;
  bool self = s == b;
  uint32_t pf = Premultiply(fill);
  std::vector<uint32_t> src;
  if (!self) src = s->Px;
  int64_t pos = seed % area;
  for (int64_t k = 0; k <= n; ++k) {
    if (k) pos = (pos + step) % area;
    int x = int(pos % w), y = int(pos / w);
    uint32_t& d = b->At(dx + x, dy + y);
    d = self ? pf : src[std::size_t(a.Y0 + y) * s->W + (a.X0 + x)];
  }
  return double(pos);
}

// MovieClip.beginBitmapFill(bitmap, matrix, repeat, smoothing)
TValue BeginBitmapFill(M& m, TCall& c) {
  TObject* o = This(c);
  IClip* k = o && o->Kind == TKind::Clip ? o->Clip : nullptr;
  TBitmapData* b = Live(c.Arg(0));
  if (!k || k->Kind() != TClipKind::Movie || !b) return TValue();
  TDrawCommand d;
  d.Op = TDrawOp::BitmapFill;
  if (c.Arg(1).IsObject()) {
    geom::ReadMatrix(m, c.Arg(1), d.Matrix);
    for (double v : d.Matrix)
      if (!std::isfinite(v)) return TValue();
  }
  d.Repeat = c.Args.size() > 2 ? m.ToBoolean(c.Arg(2)) : true;
  d.Smooth = m.ToBoolean(c.Arg(3));
  d.Width = b->W;
  d.Height = b->H;
  d.Pixels = b->Px;
  if (!b->Transparent)
    for (uint32_t& p : d.Pixels) p |= 0xFF000000u;
  k->Draw(d);
  return TValue();
}

// perlinNoise(baseX, baseY, numOctaves, randomSeed, stitch, fractalNoise, channelOptions,
// grayScale, offsets): -1 without the first six or on a disposed bitmap, else 0.
TValue PerlinNoise(M& m, TCall& c) {
  TBitmapData* b = Live(c.This);
  if (!b || c.Args.size() < 6) return -1.0;
  TNoiseParams p;
  p.BaseX = m.ToNumber(c.Arg(0));
  p.BaseY = m.ToNumber(c.Arg(1));
  p.Octaves = Int(m, c.Arg(2));
  p.Seed = Int(m, c.Arg(3));
  p.Stitch = m.ToBoolean(c.Arg(4));
  p.Fractal = m.ToBoolean(c.Arg(5));
  p.Channels = c.Args.size() > 6 ? Int(m, c.Arg(6)) : 7;
  p.Gray = m.ToBoolean(c.Arg(7));
  TValue offsets = c.Arg(8);
  if (offsets.IsObject()) {
    int n = std::clamp(Int(m, m.Get(offsets, "length")), 0, 32);
    for (int i = 0; i < n; ++i) {
      TValue pt = m.Get(offsets, std::to_string(i));
      double ox = 0, oy = 0;
      if (pt.IsObject()) {
        ox = m.ToNumber(m.Get(pt, "x"));
        oy = m.ToNumber(m.Get(pt, "y"));
      }
      p.OffsetX.push_back(ox);
      p.OffsetY.push_back(oy);
    }
  }
  LatticeNoise(p, b->W, b->H, b->Transparent, b->Px);
  return 0.0;
}

TValue LoadBitmap(M& m, TCall& c) {
  (void)m;
  (void)c;
  return TValue();
}


}  // namespace

void InstallBitmapData(TMachine& m) {
  TObject* display = geom::Package(m, "display");
  if (!display) return;
  TObject* proto = m.NewObject(m.FObjectProto);
  TObject* ctor = DefineClass(m, display, "BitmapData", Ctor, proto, 0);
  ctor->Fn->NewMayFail = true;
  m.DefineNative(ctor, "loadBitmap", LoadBitmap);
  m.Define(ctor, "RED_CHANNEL", 1.0, 0);
  m.Define(ctor, "GREEN_CHANNEL", 2.0, 0);
  m.Define(ctor, "BLUE_CHANNEL", 4.0, 0);
  m.Define(ctor, "ALPHA_CHANNEL", 8.0, 0);
  static const char* const props[4] = {"width", "height", "rectangle", "transparent"};
  for (int i = 0; i < 4; ++i) {
    TProp& p = proto->Put(props[i]);
    p.Getter = m.NewFunction(PropGet, i);
    p.Setter = nullptr;
    p.Flags = FlagDontDelete;
  }
  struct { const char* n; TNative f; int magic; } methods[] = {
    {"getPixel", GetPixel, 0}, {"getPixel32", GetPixel, 1}, {"setPixel", SetPixel, 0},
    {"setPixel32", SetPixel, 1}, {"fillRect", FillRect, 0}, {"clone", Clone, 0},
    {"dispose", Dispose, 0}, {"compare", Compare, 0}, {"colorTransform", ColorTransform, 0},
    {"copyPixels", CopyPixels, 0}, {"copyChannel", CopyChannel, 0}, {"hitTest", HitTest, 0},
    {"threshold", Threshold, 0}, {"floodFill", FloodFill, 0}, {"getColorBoundsRect", ColorBounds, 0},
    {"scroll", Scroll, 0}, {"merge", Merge, 0}, {"paletteMap", PaletteMap, 0}, {"noise", Noise, 0},
    {"applyFilter", Nothing, 0}, {"generateFilterRect", Nothing, 0}, {"perlinNoise", PerlinNoise, 0},
    {"pixelDissolve", PixelDissolve, 0}, {"draw", Draw, 0}};
  for (auto& f : methods) m.DefineNative(proto, f.n, f.f, f.magic);
  m.DefineNative(m.FClipProto, "beginBitmapFill", BeginBitmapFill, 0, FlagDontEnum | FlagDontDelete | FlagV8);
}

}  // namespace script
