// Shapes and morph shapes as the file stores them: style arrays and edge records.
#include "player/swf/bits.h"

#include <algorithm>
#include <cmath>

namespace swf {
namespace bits {

namespace {

constexpr std::size_t MaxShapeEdges = 65536;  // one shape; the movie's budget applies too
constexpr std::size_t MaxStyles = 4096;

void ReadGradient(TIn& in, int version, TGradient& g, bool focal) {
  in.Align();
  g.Spread = uint8_t(in.UB(2));
  g.Interpolation = uint8_t(in.UB(2));
  unsigned n = in.UB(4);
  if (g.Spread == 3) g.Spread = 0;
  for (unsigned i = 0; i < n && in.Ok(); ++i) {
    TGradientStop s;
    s.Ratio = in.U8();
    s.Color = version >= 3 ? ReadRgba(in) : ReadRgb(in);
    g.Stops.push_back(s);
  }
  if (focal) g.Focal = std::max(-1.0, std::min(1.0, int16_t(in.U16()) / 256.0));
}

// False for a fill kind this reader does not know: nothing after it can be trusted.
bool ReadFill(TIn& in, int version, TFillStyle& f) {
  f.Type = in.U8();
  if (f.Type == FillSolid) {
    f.Color = version >= 3 ? ReadRgba(in) : ReadRgb(in);
  } else if (f.IsGradient()) {
    f.Matrix = ReadMatrix(in);
    ReadGradient(in, version, f.Gradient, f.Type == FillFocal);
  } else if (f.IsBitmap()) {
    f.BitmapId = in.U16();
    f.Matrix = ReadMatrix(in);
  } else {
    return false;
  }
  return true;
}

void ReadLine(TIn& in, int version, TLineStyle& l) {
  l.Width = in.U16();
  if (version < 4) {
    l.Color = version >= 3 ? ReadRgba(in) : ReadRgb(in);
    return;
  }
  in.Align();
  l.StartCap = uint8_t(in.UB(2));
  l.Join = uint8_t(in.UB(2));
  l.HasFill = in.UB(1);
  l.NoHScale = in.UB(1);
  l.NoVScale = in.UB(1);
  l.PixelHinting = in.UB(1);
  in.UB(5);
  l.NoClose = in.UB(1);
  l.EndCap = uint8_t(in.UB(2));
  in.Align();
  if (l.StartCap > 2) l.StartCap = CapRound;
  if (l.EndCap > 2) l.EndCap = CapRound;
  if (l.Join > 2) l.Join = JoinRound;
  if (l.Join == JoinMiter) l.MiterLimit = in.U16() / 256.0;
  if (l.HasFill) {
    if (!ReadFill(in, 4, l.Fill)) in.Fail();
    if (l.Fill.Type == FillSolid) l.Color = l.Fill.Color;
    else if (!l.Fill.Gradient.Stops.empty()) l.Color = l.Fill.Gradient.Stops[0].Color;
  } else {
    l.Color = ReadRgba(in);
  }
}

unsigned ReadCount(TIn& in, int version) {
  unsigned n = in.U8();
  if (n == 0xFF && version >= 2) n = in.U16();
  return n;
}

}  // namespace

bool ReadStyles(TIn& in, int version, TShape& shape, TContext& ctx) {
  TStyleGroup g;
  g.FirstFill = uint16_t(shape.Fills.size() + 1);
  g.FirstLine = uint16_t(shape.Lines.size() + 1);
  g.FirstEdge = shape.Edges.size();
  unsigned fills = ReadCount(in, version);
  for (unsigned i = 0; i < fills && in.Ok(); ++i) {
    TFillStyle f;
    if (!ReadFill(in, version, f)) return false;
    if (!in.Ok() || shape.Fills.size() >= MaxStyles || !ctx.Spend()) return false;
    if (!shape.HasFill && f.Type == FillSolid) {
      shape.HasFill = true;
      shape.Fill = f.Color;
    }
    shape.Fills.push_back(std::move(f));
    ++g.FillCount;
  }
  unsigned lines = ReadCount(in, version);
  for (unsigned i = 0; i < lines && in.Ok(); ++i) {
    TLineStyle l;
    ReadLine(in, version, l);
    if (!in.Ok() || shape.Lines.size() >= MaxStyles || !ctx.Spend()) return false;
    shape.Lines.push_back(std::move(l));
    ++g.LineCount;
  }
  shape.Groups.push_back(g);
  return in.Ok();
}

bool ReadShapeRecords(TIn& in, int version, TShape& shape, TContext& ctx) {
  if (shape.Groups.empty()) {
    TStyleGroup g;
    g.FillCount = uint16_t(shape.Fills.size());
    g.LineCount = uint16_t(shape.Lines.size());
    shape.Groups.push_back(g);
  }
  in.Align();
  unsigned fillBits = in.UB(4), lineBits = in.UB(4);
  int32_t x = 0, y = 0;
  uint16_t fill0 = 0, fill1 = 0, line = 0;
  auto global = [&](uint32_t index, bool isFill) -> uint16_t {
    const TStyleGroup& g = shape.Groups.back();
    if (index == 0) return 0;
    if (isFill) return index <= g.FillCount ? uint16_t(g.FirstFill + index - 1) : 0;
    return index <= g.LineCount ? uint16_t(g.FirstLine + index - 1) : 0;
  };
  for (;;) {
    bool edge = in.UB(1);
    if (!in.Ok()) return false;
    if (!edge) {
      unsigned flags = in.UB(5);
      if (!in.Ok()) return false;
      if (flags == 0) break;
      if (flags & 0x01) {
        unsigned n = in.UB(5);
        x = in.SB(n);
        y = in.SB(n);
      }
      // Indices use the bit counts so far and name styles of the group in force after
      // this record (a new one when it brings styles).
      uint32_t i0 = 0, i1 = 0, il = 0;
      if (flags & 0x02) i0 = in.UB(fillBits);
      if (flags & 0x04) i1 = in.UB(fillBits);
      if (flags & 0x08) il = in.UB(lineBits);
      if ((flags & 0x10) && version >= 2) {
        shape.Groups.back().EdgeCount = shape.Edges.size() - shape.Groups.back().FirstEdge;
        if (!ReadStyles(in, version, shape, ctx)) return false;
        in.Align();
        fillBits = in.UB(4);
        lineBits = in.UB(4);
        fill0 = fill1 = line = 0;
      }
      if (flags & 0x02) fill0 = global(i0, true);
      if (flags & 0x04) fill1 = global(i1, true);
      if (flags & 0x08) line = global(il, false);
      if (!in.Ok()) return false;
      continue;
    }
    bool straight = in.UB(1);
    unsigned n = in.UB(4) + 2;
    TEdge e;
    e.X0 = x;
    e.Y0 = y;
    if (straight) {
      int32_t dx = 0, dy = 0;
      if (in.UB(1)) {
        dx = in.SB(n);
        dy = in.SB(n);
      } else if (in.UB(1)) {
        dy = in.SB(n);
      } else {
        dx = in.SB(n);
      }
      x += dx;
      y += dy;
    } else {
      e.Curve = true;
      e.Cx = x + in.SB(n);
      e.Cy = y + in.SB(n);
      x = e.Cx + in.SB(n);
      y = e.Cy + in.SB(n);
    }
    if (!in.Ok()) return false;
    e.X1 = x;
    e.Y1 = y;
    e.Fill0 = fill0;
    e.Fill1 = fill1;
    e.Line = line;
    if (shape.Edges.size() >= MaxShapeEdges || !ctx.Spend()) return false;
    shape.Edges.push_back(e);
  }
  shape.Groups.back().EdgeCount = shape.Edges.size() - shape.Groups.back().FirstEdge;
  return true;
}

bool ReadShapeBody(TIn& in, int version, TShape& shape, TContext& ctx) {
  shape.Bounds = ReadRect(in);
  shape.EdgeBounds = shape.Bounds;
  if (version == 4) {
    shape.EdgeBounds = ReadRect(in);
    uint8_t flags = in.U8();
    shape.NonZero = flags & 0x04;
  }
  if (!in.Ok()) return false;
  if (!ReadStyles(in, version, shape, ctx)) return false;
  return ReadShapeRecords(in, version, shape, ctx);
}

namespace {

void ReadMorphFill(TIn& in, int version, TFillStyle& a, TFillStyle& b) {
  a.Type = b.Type = in.U8();
  if (a.Type == FillSolid) {
    a.Color = ReadRgba(in);
    b.Color = ReadRgba(in);
  } else if (a.IsGradient()) {
    a.Matrix = ReadMatrix(in);
    b.Matrix = ReadMatrix(in);
    in.Align();
    uint8_t head = in.U8();
    unsigned n = head & 0x0F;
    a.Gradient.Spread = b.Gradient.Spread = (head >> 6) == 3 ? 0 : uint8_t(head >> 6);
    a.Gradient.Interpolation = b.Gradient.Interpolation = uint8_t((head >> 4) & 3);
    for (unsigned i = 0; i < n && in.Ok(); ++i) {
      TGradientStop s, e;
      s.Ratio = in.U8();
      s.Color = ReadRgba(in);
      e.Ratio = in.U8();
      e.Color = ReadRgba(in);
      a.Gradient.Stops.push_back(s);
      b.Gradient.Stops.push_back(e);
    }
    if (a.Type == FillFocal && version >= 2) {
      a.Gradient.Focal = int16_t(in.U16()) / 256.0;
      b.Gradient.Focal = int16_t(in.U16()) / 256.0;
    }
  } else if (a.IsBitmap()) {
    a.BitmapId = b.BitmapId = in.U16();
    a.Matrix = ReadMatrix(in);
    b.Matrix = ReadMatrix(in);
  } else {
    in.Fail();
  }
}

}  // namespace

bool ReadMorphBody(TIn& in, int version, TMorphShape& m, TContext& ctx) {
  m.Start.Bounds = ReadRect(in);
  m.End.Bounds = ReadRect(in);
  m.Start.EdgeBounds = m.Start.Bounds;
  m.End.EdgeBounds = m.End.Bounds;
  if (version == 2) {
    m.Start.EdgeBounds = ReadRect(in);
    m.End.EdgeBounds = ReadRect(in);
    uint8_t flags = in.U8();
    m.Start.NonZero = m.End.NonZero = flags & 0x02;
  }
  uint32_t offset = in.U32();
  std::size_t endPos = in.Pos() + offset;
  if (!in.Ok()) return false;
  TStyleGroup g;
  unsigned fills = ReadCount(in, 2);
  for (unsigned i = 0; i < fills && in.Ok(); ++i) {
    TFillStyle a, b;
    ReadMorphFill(in, version, a, b);
    if (!in.Ok() || m.Start.Fills.size() >= MaxStyles || !ctx.Spend()) return false;
    m.Start.Fills.push_back(a);
    m.End.Fills.push_back(b);
    ++g.FillCount;
  }
  unsigned lines = ReadCount(in, 2);
  for (unsigned i = 0; i < lines && in.Ok(); ++i) {
    TLineStyle a, b;
    a.Width = in.U16();
    b.Width = in.U16();
    if (version == 2) {
      in.Align();
      a.StartCap = b.StartCap = uint8_t(in.UB(2));
      a.Join = b.Join = uint8_t(in.UB(2));
      a.HasFill = b.HasFill = in.UB(1);
      a.NoHScale = b.NoHScale = in.UB(1);
      a.NoVScale = b.NoVScale = in.UB(1);
      a.PixelHinting = b.PixelHinting = in.UB(1);
      in.UB(5);
      a.NoClose = b.NoClose = in.UB(1);
      a.EndCap = b.EndCap = uint8_t(in.UB(2));
      in.Align();
      if (a.StartCap > 2) a.StartCap = b.StartCap = CapRound;
      if (a.EndCap > 2) a.EndCap = b.EndCap = CapRound;
      if (a.Join > 2) a.Join = b.Join = JoinRound;
      if (a.Join == JoinMiter) a.MiterLimit = b.MiterLimit = in.U16() / 256.0;
      if (a.HasFill) {
        ReadMorphFill(in, version, a.Fill, b.Fill);
        a.Color = a.Fill.Type == FillSolid ? a.Fill.Color
                  : a.Fill.Gradient.Stops.empty() ? TRgba() : a.Fill.Gradient.Stops[0].Color;
        b.Color = b.Fill.Type == FillSolid ? b.Fill.Color
                  : b.Fill.Gradient.Stops.empty() ? TRgba() : b.Fill.Gradient.Stops[0].Color;
      } else {
        a.Color = ReadRgba(in);
        b.Color = ReadRgba(in);
      }
    } else {
      a.Color = ReadRgba(in);
      b.Color = ReadRgba(in);
    }
    if (!in.Ok() || m.Start.Lines.size() >= MaxStyles || !ctx.Spend()) return false;
    m.Start.Lines.push_back(a);
    m.End.Lines.push_back(b);
    ++g.LineCount;
  }
  if (!in.Ok()) return false;
  m.Start.Groups.push_back(g);
  if (!ReadShapeRecords(in, version == 2 ? 4 : 3, m.Start, ctx)) return false;
  if (m.Start.Groups.size() > 1) return false;  // morphs bring no new styles
  in.Seek(endPos);
  TShape end;
  end.Groups.push_back(TStyleGroup());
  bool ok = in.Ok() && ReadShapeRecords(in, 1, end, ctx);
  // The end edges follow the start edges one to one; any the file lacks stay put.
  m.End.Groups = m.Start.Groups;
  m.End.Edges = m.Start.Edges;
  std::size_t n = std::min(end.Edges.size(), m.Start.Edges.size());
  for (std::size_t i = 0; i < n; ++i) {
    TEdge& a = m.Start.Edges[i];
    TEdge& b = m.End.Edges[i];
    const TEdge& e = end.Edges[i];
    b.X0 = e.X0; b.Y0 = e.Y0; b.X1 = e.X1; b.Y1 = e.Y1;
    b.Curve = e.Curve; b.Cx = e.Cx; b.Cy = e.Cy;
    if (a.Curve != b.Curve) {
      TEdge& s = a.Curve ? b : a;  // the straight one becomes a curve along itself
      s.Curve = true;
      s.Cx = (s.X0 + s.X1) / 2;
      s.Cy = (s.Y0 + s.Y1) / 2;
    }
  }
  m.End.HasFill = m.Start.HasFill = !m.Start.Fills.empty() && m.Start.Fills[0].Type == FillSolid;
  if (m.Start.HasFill) {
    m.Start.Fill = m.Start.Fills[0].Color;
    m.End.Fill = m.End.Fills[0].Color;
  }
  return ok || !m.Start.Edges.empty();
}

}  // namespace bits

namespace {

double Lerp(double a, double b, double t) { return a + (b - a) * t; }
int32_t LerpI(int32_t a, int32_t b, double t) { return int32_t(std::lround(Lerp(a, b, t))); }
uint8_t Lerp8(uint8_t a, uint8_t b, double t) { return uint8_t(std::lround(Lerp(a, b, t))); }
TRgba LerpC(const TRgba& a, const TRgba& b, double t) {
  return TRgba{Lerp8(a.R, b.R, t), Lerp8(a.G, b.G, t), Lerp8(a.B, b.B, t), Lerp8(a.A, b.A, t)};
}
TMatrix LerpM(const TMatrix& a, const TMatrix& b, double t) {
  TMatrix m;
  m.ScaleX = Lerp(a.ScaleX, b.ScaleX, t);
  m.ScaleY = Lerp(a.ScaleY, b.ScaleY, t);
  m.RotateSkew0 = Lerp(a.RotateSkew0, b.RotateSkew0, t);
  m.RotateSkew1 = Lerp(a.RotateSkew1, b.RotateSkew1, t);
  m.TranslateX = LerpI(a.TranslateX, b.TranslateX, t);
  m.TranslateY = LerpI(a.TranslateY, b.TranslateY, t);
  return m;
}
TFillStyle LerpF(const TFillStyle& a, const TFillStyle& b, double t) {
  TFillStyle f = a;
  f.Color = LerpC(a.Color, b.Color, t);
  f.Matrix = LerpM(a.Matrix, b.Matrix, t);
  f.Gradient.Focal = Lerp(a.Gradient.Focal, b.Gradient.Focal, t);
  for (std::size_t i = 0; i < f.Gradient.Stops.size() && i < b.Gradient.Stops.size(); ++i) {
    f.Gradient.Stops[i].Ratio = Lerp8(a.Gradient.Stops[i].Ratio, b.Gradient.Stops[i].Ratio, t);
    f.Gradient.Stops[i].Color = LerpC(a.Gradient.Stops[i].Color, b.Gradient.Stops[i].Color, t);
  }
  return f;
}

}  // namespace

bool HitShape(const TShape& shape, double x, double y, double hairline) {
  // Crossings of a ray to the right, per fill; curves flattened in shape units.
  std::vector<int> winding(shape.Fills.size() + 1, 0);
  auto cross = [&](double x0, double y0, double x1, double y1, unsigned left, unsigned right) {
    if ((y0 < y) == (y1 < y)) return;  // a point on the outline is outside it
    double cx = x0 + (y - y0) * (x1 - x0) / (y1 - y0);
    if (cx <= x) return;
    int dir = y1 > y0 ? 1 : -1;
    if (right && right < winding.size()) winding[right] += dir;
    if (left && left < winding.size()) winding[left] -= dir;
  };
  for (const TEdge& e : shape.Edges) {
    if (e.Fill0 == e.Fill1) continue;
    if (!e.Curve) {
      cross(e.X0, e.Y0, e.X1, e.Y1, e.Fill0, e.Fill1);
      continue;
    }
    double px = e.X0, py = e.Y0;
    for (int i = 1; i <= 16; ++i) {
      double t = i / 16.0, u = 1 - t;
      double qx = u * u * e.X0 + 2 * u * t * e.Cx + t * t * e.X1;
      double qy = u * u * e.Y0 + 2 * u * t * e.Cy + t * t * e.Y1;
      cross(px, py, qx, qy, e.Fill0, e.Fill1);
      px = qx;
      py = qy;
    }
  }
  for (std::size_t f = 1; f < winding.size(); ++f) {
    if (shape.NonZero ? winding[f] != 0 : (winding[f] & 1) != 0) return true;
  }
  // Lines: within half their width (at least a pixel of the stage) of an edge.
  for (const TEdge& e : shape.Edges) {
    if (e.Line == 0 || e.Line > shape.Lines.size()) continue;
    double hw = std::max(hairline, shape.Lines[e.Line - 1].Width / 2.0);
    double px = e.X0, py = e.Y0;
    int steps = e.Curve ? 8 : 1;
    for (int i = 1; i <= steps; ++i) {
      double t = double(i) / steps, u = 1 - t;
      double qx = e.Curve ? u * u * e.X0 + 2 * u * t * e.Cx + t * t * e.X1 : e.X1;
      double qy = e.Curve ? u * u * e.Y0 + 2 * u * t * e.Cy + t * t * e.Y1 : e.Y1;
      double dx = qx - px, dy = qy - py, len2 = dx * dx + dy * dy;
      double k = len2 > 0 ? std::max(0.0, std::min(1.0, ((x - px) * dx + (y - py) * dy) / len2)) : 0;
      double ex = px + k * dx - x, ey = py + k * dy - y;
      if (ex * ex + ey * ey <= hw * hw) return true;
      px = qx;
      py = qy;
    }
  }
  return false;
}

TShape TMorphShape::Interpolate(uint16_t ratio) const {
  double t = ratio / 65535.0;
  TShape s = Start;
  auto lr = [t](const TRect& a, const TRect& b) {
    return TRect{LerpI(a.Left, b.Left, t), LerpI(a.Top, b.Top, t), LerpI(a.Right, b.Right, t),
                 LerpI(a.Bottom, b.Bottom, t)};
  };
  s.Bounds = lr(Start.Bounds, End.Bounds);
  s.EdgeBounds = lr(Start.EdgeBounds, End.EdgeBounds);
  for (std::size_t i = 0; i < s.Fills.size() && i < End.Fills.size(); ++i)
    s.Fills[i] = LerpF(Start.Fills[i], End.Fills[i], t);
  for (std::size_t i = 0; i < s.Lines.size() && i < End.Lines.size(); ++i) {
    s.Lines[i].Width = uint16_t(std::lround(Lerp(Start.Lines[i].Width, End.Lines[i].Width, t)));
    s.Lines[i].Color = LerpC(Start.Lines[i].Color, End.Lines[i].Color, t);
    if (s.Lines[i].HasFill) s.Lines[i].Fill = LerpF(Start.Lines[i].Fill, End.Lines[i].Fill, t);
  }
  for (std::size_t i = 0; i < s.Edges.size() && i < End.Edges.size(); ++i) {
    const TEdge& a = Start.Edges[i];
    const TEdge& b = End.Edges[i];
    TEdge& e = s.Edges[i];
    e.X0 = LerpI(a.X0, b.X0, t); e.Y0 = LerpI(a.Y0, b.Y0, t);
    e.X1 = LerpI(a.X1, b.X1, t); e.Y1 = LerpI(a.Y1, b.Y1, t);
    e.Cx = LerpI(a.Cx, b.Cx, t); e.Cy = LerpI(a.Cy, b.Cy, t);
  }
  if (s.HasFill && !s.Fills.empty()) s.Fill = s.Fills[0].Color;
  return s;
}

}  // namespace swf
