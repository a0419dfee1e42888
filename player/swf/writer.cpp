// Encoder of the movie format's tags, records and actions.
#include "player/swf/writer.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace swf {

namespace {

enum : uint16_t {
  TagEnd = 0, TagShowFrame = 1, TagDefineShape = 2, TagSetBackgroundColor = 9,
  TagDoAction = 12, TagDefineShape2 = 22, TagPlaceObject2 = 26, TagRemoveObject2 = 28,
  TagDefineShape3 = 32, TagDefineButton2 = 34, TagDefineEditText = 37, TagDefineFont2 = 48,
  TagDefineSprite = 39, TagFrameLabel = 43, TagDefineBitsLossless2 = 36, TagPlaceObject3 = 70,
  TagDefineShape4 = 83,
};

int32_t Fixed16(double v) {
  double f = std::round(v * 65536.0);
  f = std::max(-2147483648.0, std::min(2147483647.0, f));
  return int32_t(f);
}

void Rgb(TBitWriter& w, const TRgba& c) {
  w.U8(c.R);
  w.U8(c.G);
  w.U8(c.B);
}

void Rgba(TBitWriter& w, const TRgba& c) {
  Rgb(w, c);
  w.U8(c.A);
}

}  // namespace

// ---- bits ---------------------------------------------------------------------------

void TBitWriter::Align() {
  if (FUsed) {
    FData.push_back(FBits);
    FBits = 0;
    FUsed = 0;
  }
}

void TBitWriter::U8(uint8_t v) {
  Align();
  FData.push_back(v);
}

void TBitWriter::U16(uint16_t v) {
  U8(uint8_t(v));
  U8(uint8_t(v >> 8));
}

void TBitWriter::U32(uint32_t v) {
  U16(uint16_t(v));
  U16(uint16_t(v >> 16));
}

void TBitWriter::Bytes(const std::vector<uint8_t>& b) {
  Align();
  FData.insert(FData.end(), b.begin(), b.end());
}

void TBitWriter::Str(const std::string& s) {
  Align();
  FData.insert(FData.end(), s.begin(), s.end());
  FData.push_back(0);
}

void TBitWriter::UB(uint32_t v, unsigned bits) {
  while (bits--) {
    FBits = uint8_t(FBits | (((v >> bits) & 1u) << (7 - FUsed)));
    if (++FUsed == 8) {
      FData.push_back(FBits);
      FBits = 0;
      FUsed = 0;
    }
  }
}

void TBitWriter::SB(int32_t v, unsigned bits) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  UB(u, bits);
}

void TBitWriter::Edge(const TEdge& e) {
  if (e.Curve) {
    int32_t d[4] = {e.Cx - e.X0, e.Cy - e.Y0, e.X1 - e.Cx, e.Y1 - e.Cy};
    unsigned n = 2;
    for (int32_t v : d) n = std::max(n, SBits(v));
    UB(1, 1);
    UB(0, 1);
    UB(n - 2, 4);
    for (int32_t v : d) SB(v, n);
  } else {
    int32_t dx = e.X1 - e.X0, dy = e.Y1 - e.Y0;
    unsigned n = std::max({SBits(dx), SBits(dy), 2u});
    UB(1, 1);
    UB(1, 1);
    UB(n - 2, 4);
    UB(1, 1);  // general line
    SB(dx, n);
    SB(dy, n);
  }
}

unsigned TBitWriter::UBits(uint32_t v) {
  unsigned n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

unsigned TBitWriter::SBits(int32_t v) {
  if (v == 0) return 0;
  uint32_t magnitude = v < 0 ? ~uint32_t(v) : uint32_t(v);
  return UBits(magnitude) + 1;
}

void TBitWriter::Rect(const TRect& r) {
  Align();
  unsigned n = std::max({SBits(r.Left), SBits(r.Right), SBits(r.Top), SBits(r.Bottom)});
  n = std::min(n, 31u);
  UB(n, 5);
  SB(r.Left, n);
  SB(r.Right, n);
  SB(r.Top, n);
  SB(r.Bottom, n);
  Align();
}

void TBitWriter::Matrix(const TMatrix& m) {
  Align();
  bool scale = m.ScaleX != 1.0 || m.ScaleY != 1.0;
  UB(scale, 1);
  if (scale) {
    int32_t sx = Fixed16(m.ScaleX), sy = Fixed16(m.ScaleY);
    unsigned n = std::min(std::max({SBits(sx), SBits(sy), 1u}), 31u);
    UB(n, 5);
    SB(sx, n);
    SB(sy, n);
  }
  bool rotate = m.RotateSkew0 != 0.0 || m.RotateSkew1 != 0.0;
  UB(rotate, 1);
  if (rotate) {
    int32_t r0 = Fixed16(m.RotateSkew0), r1 = Fixed16(m.RotateSkew1);
    unsigned n = std::min(std::max({SBits(r0), SBits(r1), 1u}), 31u);
    UB(n, 5);
    SB(r0, n);
    SB(r1, n);
  }
  unsigned n = std::min(std::max(SBits(m.TranslateX), SBits(m.TranslateY)), 31u);
  UB(n, 5);
  SB(m.TranslateX, n);
  SB(m.TranslateY, n);
  Align();
}

// No multiply and no add terms: the colours stay as they are.
void TBitWriter::EmptyColorTransformWithAlpha() {
  Align();
  UB(0, 1);
  UB(0, 1);
  UB(0, 4);  // bits per term: none follow
  Align();
}

void TBitWriter::Cxform(const TCxform& c, bool withAlpha) {
  Align();
  unsigned terms = withAlpha ? 4 : 3;
  int32_t mul[4], add[4];
  bool hasMul = false, hasAdd = false;
  unsigned n = 1;
  for (unsigned i = 0; i < terms; ++i) {
    mul[i] = int32_t(std::lround(c.Mul[i] * 256.0f));
    add[i] = int32_t(std::lround(c.Add[i]));
    hasMul |= mul[i] != 256;
    hasAdd |= add[i] != 0;
  }
  for (unsigned i = 0; i < terms; ++i) {
    if (hasMul) n = std::max(n, SBits(mul[i]));
    if (hasAdd) n = std::max(n, SBits(add[i]));
  }
  n = std::min(n, 15u);
  if (!hasMul && !hasAdd) n = 0;
  UB(hasAdd, 1);
  UB(hasMul, 1);
  UB(n, 4);
  if (hasMul) for (unsigned i = 0; i < terms; ++i) SB(mul[i], n);
  if (hasAdd) for (unsigned i = 0; i < terms; ++i) SB(add[i], n);
  Align();
}

// ---- actions ------------------------------------------------------------------------

std::vector<uint8_t> EncodeActions(const TActionList& actions) {
  TBitWriter out;
  for (const TAction& a : actions) {
    uint8_t code = uint8_t(a.Code);
    TBitWriter body;
    switch (a.Code) {
      case TActionCode::GotoFrame: body.U16(a.Frame); break;
      case TActionCode::GetURL:
        body.Str(a.Url);
        body.Str(a.Target);
        break;
      case TActionCode::ConstantPool:
        body.U16(uint16_t(a.Pool.size()));
        for (const std::string& s : a.Pool) body.Str(s);
        break;
      case TActionCode::Push:
        for (const TPushValue& v : a.Values) {
          body.U8(uint8_t(v.Type));
          switch (v.Type) {
            case TValueType::String: body.Str(v.Str); break;
            case TValueType::Float: {
              float f = float(v.Number);
              uint32_t bits;
              std::memcpy(&bits, &f, sizeof bits);
              body.U32(bits);
              break;
            }
            case TValueType::Null:
            case TValueType::Undefined: break;
            case TValueType::Register: body.U8(uint8_t(v.Index)); break;
            case TValueType::Boolean: body.U8(v.Number != 0); break;
            case TValueType::Double: {
              uint64_t bits;
              std::memcpy(&bits, &v.Number, sizeof bits);
              body.U32(uint32_t(bits >> 32));  // the high word comes first
              body.U32(uint32_t(bits));
              break;
            }
            case TValueType::Integer: body.U32(uint32_t(int32_t(v.Number))); break;
            case TValueType::Constant8: body.U8(uint8_t(v.Index)); break;
            case TValueType::Constant16: body.U16(v.Index); break;
          }
        }
        break;
      case TActionCode::GetURL2: body.U8(a.Flags); break;
      default: break;
    }
    out.U8(code);
    if (code >= 0x80) {
      const std::vector<uint8_t>& b = body.Data();
      if (b.size() > 0xFFFF) throw std::length_error("an action is longer than 65535 bytes");
      out.U16(uint16_t(b.size()));
      out.Bytes(b);
    }
  }
  out.U8(0);
  return out.Data();
}

TAction ActSimple(TActionCode code) {
  TAction a;
  a.Code = code;
  return a;
}
TAction ActStop() { return ActSimple(TActionCode::Stop); }
TAction ActPlay() { return ActSimple(TActionCode::Play); }
TAction ActNextFrame() { return ActSimple(TActionCode::NextFrame); }
TAction ActPreviousFrame() { return ActSimple(TActionCode::PreviousFrame); }

TAction ActGotoFrame(uint16_t frame) {
  TAction a = ActSimple(TActionCode::GotoFrame);
  a.Frame = frame;
  return a;
}

TAction ActGetURL(const std::string& url, const std::string& target) {
  TAction a = ActSimple(TActionCode::GetURL);
  a.Url = url;
  a.Target = target;
  return a;
}

TAction ActFSCommand(const std::string& command, const std::string& args) {
  return ActGetURL("FSCommand:" + command, args);
}

TAction ActConstantPool(const std::vector<std::string>& pool) {
  TAction a = ActSimple(TActionCode::ConstantPool);
  a.Pool = pool;
  return a;
}

TAction ActPush(const std::vector<TPushValue>& values) {
  TAction a = ActSimple(TActionCode::Push);
  a.Values = values;
  return a;
}

TAction ActGetURL2(uint8_t flags) {
  TAction a = ActSimple(TActionCode::GetURL2);
  a.Flags = flags;
  return a;
}

TPushValue PushString(const std::string& s) {
  TPushValue v;
  v.Type = TValueType::String;
  v.Str = s;
  return v;
}

TPushValue PushConstant(uint16_t index) {
  TPushValue v;
  v.Type = index < 256 ? TValueType::Constant8 : TValueType::Constant16;
  v.Index = index;
  return v;
}

TPushValue PushInteger(int32_t i) {
  TPushValue v;
  v.Type = TValueType::Integer;
  v.Number = i;
  return v;
}

TPushValue PushDouble(double d) {
  TPushValue v;
  v.Type = TValueType::Double;
  v.Number = d;
  return v;
}

TMatrix Translate(int32_t x, int32_t y, double scaleX, double scaleY) {
  TMatrix m;
  m.TranslateX = x;
  m.TranslateY = y;
  m.ScaleX = scaleX;
  m.ScaleY = scaleY;
  return m;
}

TButtonRecord ButtonRecord(uint16_t character, uint16_t depth, uint8_t states,
                           const TMatrix& matrix) {
  TButtonRecord r;
  r.CharacterId = character;
  r.Depth = depth;
  r.States = states;
  r.Matrix = matrix;
  return r;
}

TButtonCondAction OnConditions(uint16_t conditions, const TActionList& actions) {
  TButtonCondAction c;
  c.Conditions = conditions;
  c.Actions = actions;
  return c;
}

// ---- shapes --------------------------------------------------------------------------

uint16_t TShapeBuilder::AddFill(const TFillStyle& f) {
  if (FShape.Groups.empty()) FShape.Groups.push_back(TStyleGroup());
  FShape.Fills.push_back(f);
  return ++FShape.Groups.back().FillCount;
}

uint16_t TShapeBuilder::AddLine(const TLineStyle& l) {
  if (FShape.Groups.empty()) FShape.Groups.push_back(TStyleGroup());
  FShape.Lines.push_back(l);
  return ++FShape.Groups.back().LineCount;
}

void TShapeBuilder::NewGroup() {
  if (FShape.Groups.empty()) FShape.Groups.push_back(TStyleGroup());
  TStyleGroup g;
  g.FirstFill = uint16_t(FShape.Fills.size() + 1);
  g.FirstLine = uint16_t(FShape.Lines.size() + 1);
  g.FirstEdge = FShape.Edges.size();
  FShape.Groups.push_back(g);
  FFill0 = FFill1 = FLine = 0;
}

void TShapeBuilder::LineTo(int32_t x, int32_t y) {
  if (FShape.Groups.empty()) FShape.Groups.push_back(TStyleGroup());
  TStyleGroup& g = FShape.Groups.back();
  TEdge e;
  e.X0 = FX; e.Y0 = FY; e.X1 = x; e.Y1 = y;
  e.Fill0 = FFill0 ? uint16_t(g.FirstFill + FFill0 - 1) : 0;
  e.Fill1 = FFill1 ? uint16_t(g.FirstFill + FFill1 - 1) : 0;
  e.Line = FLine ? uint16_t(g.FirstLine + FLine - 1) : 0;
  FShape.Edges.push_back(e);
  ++g.EdgeCount;
  FX = x;
  FY = y;
}

void TShapeBuilder::CurveTo(int32_t cx, int32_t cy, int32_t x, int32_t y) {
  LineTo(x, y);
  TEdge& e = FShape.Edges.back();
  e.Curve = true;
  e.Cx = cx;
  e.Cy = cy;
}

void TShapeBuilder::Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t fill,
                         uint16_t line) {
  SetFills(0, fill);
  SetLine(line);
  MoveTo(x0, y0);
  LineTo(x1, y0);
  LineTo(x1, y1);
  LineTo(x0, y1);
  LineTo(x0, y0);
}

TShape TShapeBuilder::Shape() const {
  TShape s = FShape;
  if (s.Groups.empty()) s.Groups.push_back(TStyleGroup());
  int32_t pad = 0;
  for (const TLineStyle& l : s.Lines) pad = std::max<int32_t>(pad, (l.Width + 1) / 2);
  bool first = true;
  TRect b;
  for (const TEdge& e : s.Edges) {
    int32_t xs[3] = {e.X0, e.X1, e.Curve ? e.Cx : e.X0};
    int32_t ys[3] = {e.Y0, e.Y1, e.Curve ? e.Cy : e.Y0};
    for (int i = 0; i < 3; ++i) {
      if (first) { b = {xs[i], ys[i], xs[i], ys[i]}; first = false; }
      b.Left = std::min(b.Left, xs[i]); b.Right = std::max(b.Right, xs[i]);
      b.Top = std::min(b.Top, ys[i]); b.Bottom = std::max(b.Bottom, ys[i]);
    }
  }
  s.EdgeBounds = b;
  s.Bounds = {b.Left - pad, b.Top - pad, b.Right + pad, b.Bottom + pad};
  for (const TFillStyle& f : s.Fills)
    if (f.Type == FillSolid) { s.HasFill = true; s.Fill = f.Color; break; }
  return s;
}

TFillStyle SolidFill(const TRgba& c) {
  TFillStyle f;
  f.Color = c;
  return f;
}

TFillStyle GradientFill(uint8_t type, const TMatrix& m, const std::vector<TGradientStop>& stops,
                        uint8_t spread) {
  TFillStyle f;
  f.Type = type;
  f.Matrix = m;
  f.Gradient.Stops = stops;
  f.Gradient.Spread = spread;
  return f;
}

TFillStyle BitmapFill(uint16_t bitmap, const TMatrix& m, uint8_t type) {
  TFillStyle f;
  f.Type = type;
  f.BitmapId = bitmap;
  f.Matrix = m;
  return f;
}

TLineStyle SolidLine(uint16_t width, const TRgba& c) {
  TLineStyle l;
  l.Width = width;
  l.Color = c;
  return l;
}

namespace {

void WriteColor(TBitWriter& w, const TRgba& c, int version) {
  if (version >= 3) Rgba(w, c);
  else Rgb(w, c);
}

void WriteFill(TBitWriter& w, const TFillStyle& f, int version) {
  w.U8(f.Type);
  if (f.Type == FillSolid) {
    WriteColor(w, f.Color, version);
  } else if (f.IsGradient()) {
    w.Matrix(f.Matrix);
    w.UB(f.Gradient.Spread, 2);
    w.UB(f.Gradient.Interpolation, 2);
    std::size_t n = std::min<std::size_t>(f.Gradient.Stops.size(), 15);
    w.UB(unsigned(n), 4);
    for (std::size_t i = 0; i < n; ++i) {
      w.U8(f.Gradient.Stops[i].Ratio);
      WriteColor(w, f.Gradient.Stops[i].Color, version);
    }
    if (f.Type == FillFocal) w.U16(uint16_t(int16_t(std::lround(f.Gradient.Focal * 256))));
  } else {
    w.U16(f.BitmapId);
    w.Matrix(f.Matrix);
  }
}

void WriteStyles(TBitWriter& w, const TShape& s, const TStyleGroup& g, int version) {
  auto count = [&](unsigned n) {
    if (n >= 0xFF && version >= 2) { w.U8(0xFF); w.U16(uint16_t(n)); }
    else w.U8(uint8_t(n));
  };
  count(g.FillCount);
  for (unsigned i = 0; i < g.FillCount; ++i) WriteFill(w, s.Fills[g.FirstFill - 1 + i], version);
  count(g.LineCount);
  for (unsigned i = 0; i < g.LineCount; ++i) {
    const TLineStyle& l = s.Lines[g.FirstLine - 1 + i];
    w.U16(l.Width);
    if (version < 4) {
      WriteColor(w, l.Color, version);
      continue;
    }
    w.UB(l.StartCap, 2);
    w.UB(l.Join, 2);
    w.UB(l.HasFill, 1);
    w.UB(l.NoHScale, 1);
    w.UB(l.NoVScale, 1);
    w.UB(l.PixelHinting, 1);
    w.UB(0, 5);
    w.UB(l.NoClose, 1);
    w.UB(l.EndCap, 2);
    if (l.Join == JoinMiter) w.U16(uint16_t(std::lround(l.MiterLimit * 256)));
    if (l.HasFill) WriteFill(w, l.Fill, 4);
    else Rgba(w, l.Color);
  }
}

}  // namespace

std::vector<uint8_t> EncodeShape(const TShape& s, int version) {
  TBitWriter w;
  w.Rect(s.Bounds);
  if (version == 4) {
    w.Rect(s.EdgeBounds);
    w.U8(s.NonZero ? 0x04 : 0);
  }
  std::vector<TStyleGroup> groups = s.Groups;
  if (groups.empty()) groups.push_back(TStyleGroup());
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    const TStyleGroup& g = groups[gi];
    unsigned fillBits = TBitWriter::UBits(g.FillCount), lineBits = TBitWriter::UBits(g.LineCount);
    if (gi == 0) {
      WriteStyles(w, s, g, version);
      w.UB(fillBits, 4);
      w.UB(lineBits, 4);
    }
    uint16_t f0 = 0, f1 = 0, ln = 0;
    int32_t x = 0, y = 0;
    bool fresh = gi > 0;  // the new-styles record goes out with the first change
    auto local = [&](uint16_t global, uint16_t first, uint16_t count) -> uint32_t {
      return global >= first && global < first + count ? uint32_t(global - first + 1) : 0;
    };
    for (std::size_t i = g.FirstEdge; i < g.FirstEdge + g.EdgeCount && i < s.Edges.size(); ++i) {
      const TEdge& e = s.Edges[i];
      if (fresh) {  // a record of its own that only brings the group's styles
        w.UB(0, 1);
        w.UB(0x10, 5);
        WriteStyles(w, s, g, version);
        w.UB(fillBits, 4);
        w.UB(lineBits, 4);
      }
      bool move = e.X0 != x || e.Y0 != y || (i == g.FirstEdge);
      bool c0 = e.Fill0 != f0 || fresh, c1 = e.Fill1 != f1 || fresh, cl = e.Line != ln || fresh;
      fresh = false;
      if (move || c0 || c1 || cl) {
        w.UB(0, 1);
        w.UB(0, 1);
        w.UB(cl, 1);
        w.UB(c1, 1);
        w.UB(c0, 1);
        w.UB(move, 1);
        if (move) {
          unsigned n = std::max({TBitWriter::SBits(e.X0), TBitWriter::SBits(e.Y0), 1u});
          w.UB(n, 5);
          w.SB(e.X0, n);
          w.SB(e.Y0, n);
        }
        if (c0) w.UB(local(e.Fill0, g.FirstFill, g.FillCount), fillBits);
        if (c1) w.UB(local(e.Fill1, g.FirstFill, g.FillCount), fillBits);
        if (cl) w.UB(local(e.Line, g.FirstLine, g.LineCount), lineBits);
        f0 = e.Fill0; f1 = e.Fill1; ln = e.Line;
      }
      w.Edge(e);
      x = e.X1;
      y = e.Y1;
    }
  }
  w.UB(0, 6);
  return w.Data();
}

// ---- tags -----------------------------------------------------------------------------

std::vector<uint8_t> EncodeTag(uint16_t code, const std::vector<uint8_t>& body,
                               bool longForm) {
  TBitWriter w;
  if (body.size() < 0x3F && !longForm) {
    w.U16(uint16_t((code << 6) | body.size()));
  } else {
    w.U16(uint16_t((code << 6) | 0x3F));
    w.U32(uint32_t(body.size()));
  }
  w.Bytes(body);
  return w.Data();
}

TMovieWriter::TMovieWriter(uint8_t version, const TRect& frameSize, uint16_t frameRate88)
    : FVersion(version), FFrameSize(frameSize), FFrameRate88(frameRate88) {}

void TMovieWriter::RawTag(uint16_t code, const std::vector<uint8_t>& body, bool longForm) {
  std::vector<uint8_t> tag = EncodeTag(code, body, longForm);
  FTags.insert(FTags.end(), tag.begin(), tag.end());
}

void TMovieWriter::SetBackgroundColor(const TRgba& c) {
  TBitWriter w;
  Rgb(w, c);
  RawTag(TagSetBackgroundColor, w.Data());
}

void TMovieWriter::DefineShape(uint16_t id, const TRect& b, const TRgba& fill,
                               int shapeVersion) {
  shapeVersion = std::max(1, std::min(shapeVersion, 3));
  TBitWriter w;
  w.U16(id);
  w.Rect(b);
  w.U8(1);     // one fill style
  w.U8(0x00);  // solid
  if (shapeVersion >= 3) Rgba(w, fill);
  else Rgb(w, fill);
  w.U8(0);     // no line styles
  w.UB(1, 4);  // fill index bits
  w.UB(0, 4);  // line index bits
  // Move to the top-left corner with fill style 0 on, then go round the rectangle.
  unsigned moveBits = std::max({TBitWriter::SBits(b.Left), TBitWriter::SBits(b.Top), 1u});
  w.UB(0, 1);  // non-edge record
  w.UB(0, 1);  // no new styles
  w.UB(0, 1);  // line style unchanged
  w.UB(0, 1);  // fill style 1 unchanged
  w.UB(1, 1);  // fill style 0
  w.UB(1, 1);  // move to
  w.UB(moveBits, 5);
  w.SB(b.Left, moveBits);
  w.SB(b.Top, moveBits);
  w.UB(1, 1);  // fill style 0 := 1
  auto edge = [&](int32_t d, bool vertical) {
    while (d != 0) {
      int32_t step = std::max(-65535, std::min(65535, d));
      d -= step;
      unsigned n = std::max(TBitWriter::SBits(step), 2u);
      w.UB(1, 1);  // edge
      w.UB(1, 1);  // straight
      w.UB(n - 2, 4);
      w.UB(0, 1);  // not a general line
      w.UB(vertical, 1);
      w.SB(step, n);
    }
  };
  edge(b.Right - b.Left, false);
  edge(b.Bottom - b.Top, true);
  edge(b.Left - b.Right, false);
  edge(b.Top - b.Bottom, true);
  w.UB(0, 6);  // end of shape
  uint16_t code = shapeVersion == 1 ? TagDefineShape
                                    : shapeVersion == 2 ? TagDefineShape2 : TagDefineShape3;
  RawTag(code, w.Data());
}

void TMovieWriter::DefineFont2(uint16_t id, const std::string& name, bool bold,
                               bool italic) {
  TBitWriter w;
  w.U16(id);
  // Wide codes, as every font from version 6 on has them; no layout, no glyphs.
  w.U8(uint8_t(0x04 | (italic ? 0x02 : 0) | (bold ? 0x01 : 0)));
  w.U8(0);  // language: none
  std::string n = name.substr(0, 255);
  w.U8(uint8_t(n.size()));
  for (char c : n) w.U8(uint8_t(c));
  w.U16(0);  // glyphs
  w.U16(2);  // code table offset: right after this field, an empty table
  RawTag(TagDefineFont2, w.Data());
}

void TMovieWriter::DefineEditText(uint16_t id, const TEditText& t) {
  TBitWriter w;
  w.U16(id);
  w.Rect(t.Bounds);
  w.UB(t.HasText, 1);
  w.UB(t.WordWrap, 1);
  w.UB(t.Multiline, 1);
  w.UB(t.Password, 1);
  w.UB(t.ReadOnly, 1);
  w.UB(t.HasTextColor, 1);
  w.UB(0, 1);  // no maximum length
  w.UB(t.HasFont, 1);
  w.UB(0, 1);  // no font class
  w.UB(t.AutoSize, 1);
  w.UB(1, 1);  // layout
  w.UB(t.NoSelect, 1);
  w.UB(t.Border, 1);
  w.UB(0, 1);  // authored as dynamic text
  w.UB(t.Html, 1);
  w.UB(t.UseOutlines, 1);
  if (t.HasFont) {
    w.U16(t.FontId);
    w.U16(t.FontHeight);
  }
  if (t.HasTextColor) Rgba(w, t.TextColor);
  w.U8(uint8_t(t.Align));
  w.U16(t.LeftMargin);
  w.U16(t.RightMargin);
  w.U16(0);  // indent
  w.U16(0);  // leading
  w.Str(t.VariableName);
  if (t.HasText) w.Str(t.Text);
  RawTag(TagDefineEditText, w.Data());
}

void TMovieWriter::DefineButton2(uint16_t id, const TButton& b) {
  TBitWriter records;
  for (const TButtonRecord& r : b.Records) {
    records.U8(uint8_t(r.States & 0x0F));
    records.U16(r.CharacterId);
    records.U16(r.Depth);
    records.Matrix(r.Matrix);
    records.Cxform(r.Cxform, true);
  }
  records.U8(0);  // end of records
  const std::vector<uint8_t>& rec = records.Data();

  TBitWriter w;
  w.U16(id);
  w.U8(b.TrackAsMenu ? 1 : 0);
  // Counted from the start of this field to the first condition record.
  uint16_t offset = b.Conditions.empty() ? 0 : uint16_t(2 + rec.size());
  w.U16(offset);
  w.Bytes(rec);
  for (std::size_t i = 0; i < b.Conditions.size(); ++i) {
    const TButtonCondAction& c = b.Conditions[i];
    std::vector<uint8_t> actions = EncodeActions(c.Actions);
    bool last = i + 1 == b.Conditions.size();
    w.U16(last ? 0 : uint16_t(4 + actions.size()));
    w.U8(uint8_t(c.Conditions & 0xFF));
    w.U8(uint8_t((c.KeyCode << 1) | ((c.Conditions >> 8) & 1)));
    w.Bytes(actions);
  }
  RawTag(TagDefineButton2, w.Data());
}

namespace {

void WriteFilters(TBitWriter& w, const std::vector<TFilter>& filters) {
  w.U8(uint8_t(filters.size()));
  auto fixed16 = [&](double v) { w.U32(uint32_t(int32_t(std::lround(v * 65536)))); };
  auto fixed8 = [&](double v) { w.U16(uint16_t(int16_t(std::lround(v * 256)))); };
  for (const TFilter& f : filters) {
    w.U8(f.Type);
    switch (f.Type) {
      case FilterDropShadow: case FilterGlow:
        Rgba(w, f.Colors.empty() ? TRgba() : f.Colors[0]);
        fixed16(f.BlurX);
        fixed16(f.BlurY);
        if (f.Type == FilterDropShadow) {
          fixed16(f.Angle);
          fixed16(f.Distance);
        }
        fixed8(f.Strength);
        w.U8(uint8_t((f.Inner ? 0x80 : 0) | (f.Knockout ? 0x40 : 0) |
                     (f.CompositeSource ? 0x20 : 0) | (f.Passes & 0x1F)));
        break;
      case FilterBlur:
        fixed16(f.BlurX);
        fixed16(f.BlurY);
        w.U8(uint8_t(f.Passes << 3));
        break;
      case FilterColorMatrix:
        for (float v : f.Matrix) {
          uint32_t bits;
          std::memcpy(&bits, &v, 4);
          w.U32(bits);
        }
        break;
      default:
        throw std::runtime_error("the writer has no encoding for this filter");
    }
  }
}

}  // namespace

void TMovieWriter::Place23(const TPlacement& p, int version) {
  TBitWriter w;
  bool hasName = !p.Name.empty() || p.HasName;
  w.U8(uint8_t((p.HasClipDepth ? 0x40 : 0) | (hasName ? 0x20 : 0) | (p.HasRatio ? 0x10 : 0) |
               (p.HasCxform ? 0x08 : 0) | (p.HasMatrix ? 0x04 : 0) |
               (p.HasCharacter ? 0x02 : 0) | (p.Move ? 0x01 : 0)));
  if (version == 3)
    w.U8(uint8_t((p.HasVisible ? 0x20 : 0) | (p.CacheAsBitmap ? 0x04 : 0) |
                 (p.HasBlend ? 0x02 : 0) | (p.HasFilters ? 0x01 : 0)));
  w.U16(p.Depth);
  if (p.HasCharacter) w.U16(p.CharacterId);
  if (p.HasMatrix) w.Matrix(p.Matrix);
  if (p.HasCxform) w.Cxform(p.Cxform, true);
  if (p.HasRatio) w.U16(p.Ratio);
  if (hasName) w.Str(p.Name);
  if (p.HasClipDepth) w.U16(p.ClipDepth);
  if (version == 3) {
    if (p.HasFilters) WriteFilters(w, p.Filters);
    if (p.HasBlend) w.U8(uint8_t(p.Blend));
    if (p.CacheAsBitmap) w.U8(1);
    if (p.HasVisible) w.U8(p.Visible ? 1 : 0);
  }
  RawTag(version == 3 ? TagPlaceObject3 : TagPlaceObject2, w.Data());
}

void TMovieWriter::PlaceObject2(const TPlacement& p) { Place23(p, 2); }
void TMovieWriter::PlaceObject3(const TPlacement& p) { Place23(p, 3); }

void TMovieWriter::FrameLabel(const std::string& label) {
  TBitWriter w;
  w.Str(label);
  RawTag(TagFrameLabel, w.Data());
}

void TMovieWriter::DefineShape(uint16_t id, const TShape& shape, int version) {
  version = std::max(1, std::min(version, 4));
  TBitWriter w;
  w.U16(id);
  w.Bytes(EncodeShape(shape, version));
  const uint16_t codes[] = {TagDefineShape, TagDefineShape2, TagDefineShape3, TagDefineShape4};
  RawTag(codes[version - 1], w.Data(), true);
}

void TMovieWriter::DefineSprite(uint16_t id, const TMovieWriter& t) {
  TBitWriter w;
  w.U16(id);
  w.U16(t.FFrames);
  w.Bytes(t.FTags);
  w.Bytes(EncodeTag(TagEnd, {}));
  RawTag(TagDefineSprite, w.Data(), true);
}

void TMovieWriter::DefineBitsLossless2(uint16_t id, const TBitmap& b) {
  std::vector<uint8_t> raw;
  raw.reserve(b.Pixels.size() * 4);
  for (uint32_t p : b.Pixels) {
    raw.push_back(uint8_t(p >> 24));
    raw.push_back(uint8_t(p >> 16));
    raw.push_back(uint8_t(p >> 8));
    raw.push_back(uint8_t(p));
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK)
    throw std::runtime_error("the bitmap could not be compressed");
  packed.resize(packedSize);
  TBitWriter w;
  w.U16(id);
  w.U8(5);  // 32-bit premultiplied ARGB
  w.U16(uint16_t(b.Width));
  w.U16(uint16_t(b.Height));
  w.Bytes(packed);
  RawTag(TagDefineBitsLossless2, w.Data(), true);
}

void TMovieWriter::Place(uint16_t depth, uint16_t character, const TMatrix* matrix,
                         const std::string& name) {
  TPlacement p;
  p.Depth = depth;
  p.HasCharacter = true;
  p.CharacterId = character;
  p.HasMatrix = matrix != nullptr;
  if (matrix) p.Matrix = *matrix;
  p.Name = name;
  PlaceObject2(p);
}

void TMovieWriter::RemoveObject2(uint16_t depth) {
  TBitWriter w;
  w.U16(depth);
  RawTag(TagRemoveObject2, w.Data());
}

void TMovieWriter::DoAction(const TActionList& actions) {
  RawTag(TagDoAction, EncodeActions(actions));
}

void TMovieWriter::ShowFrame() {
  RawTag(TagShowFrame, {});
  ++FFrames;
}

std::vector<uint8_t> TMovieWriter::Finish(bool compress, int frameCount) const {
  TBitWriter rest;
  rest.Rect(FFrameSize);
  rest.U16(FFrameRate88);
  rest.U16(uint16_t(frameCount >= 0 ? frameCount : FFrames));
  rest.Bytes(FTags);
  rest.Bytes(EncodeTag(TagEnd, {}));
  std::vector<uint8_t> body = rest.Data();

  TBitWriter file;
  file.U8(compress ? 'C' : 'F');
  file.U8('W');
  file.U8('S');
  file.U8(FVersion);
  file.U32(uint32_t(body.size() + 8));
  if (!compress) {
    file.Bytes(body);
    return file.Data();
  }
  uLongf packedSize = compressBound(uLong(body.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, body.data(), uLong(body.size()), 9) != Z_OK)
    throw std::runtime_error("the movie could not be compressed");
  packed.resize(packedSize);
  file.Bytes(packed);
  return file.Data();
}

}  // namespace swf
