// Writes the product's demo main movie, made as a maker's menu is made: a title bar that
// moves the window and an exit button, a page with a gradient sky, a picture, an animated
// sun, a drifting cloud, text in an embedded font, section buttons with over and down
// states whose scripts set a text, and an "about" frame reached by a button.
// Run on the build machine: makemenu <out.swf>
#include "player/swf/font.h"
#include "player/swf/textfield.h"
#include "player/swf/fontwriter.h"
#include "player/swf/writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace swf;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t Px = 20;  // twips per pixel
constexpr double Pi = 3.14159265358979323846;

// Takes pixels in the order left, top, right, bottom. Box(0, 0, 800, 32) gives 16000 by 640 twips,
// so callers must not multiply by Px beforehand.
TRect Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return TRect{x0 * Px, y0 * Px, x1 * Px, y1 * Px};
}

TMatrix At(int32_t xPx, int32_t yPx) { return Translate(xPx * Px, yPx * Px); }

// The angle turns clockwise on the screen for positive degrees, because y grows downwards: at 90
// degrees a point on the right goes to the bottom. The turn is about the shape's own origin, and
// the shift is applied after it.
TMatrix Rotation(double degrees, int32_t xPx = 0, int32_t yPx = 0) {
  TMatrix m;
  double a = degrees * Pi / 180;
  m.ScaleX = m.ScaleY = std::cos(a);
  m.RotateSkew0 = std::sin(a);
  m.RotateSkew1 = -std::sin(a);
  m.TranslateX = xPx * Px;
  m.TranslateY = yPx * Px;
  return m;
}

// ---- the embedded fonts ----------------------------------------------------------------

// An embedded font made from the outlines of a packaged TrueType font: only the
// characters the movie's texts use, in the 1024 units an em of DefineFont2.
class TEmbeddedFont {
 public:
  TEmbeddedFont(uint16_t id, std::shared_ptr<TDeviceFont> source, bool bold)
      : FId(id), FSource(std::move(source)), FBold(bold) {}
  uint16_t Id() const { return FId; }

  // Must run for a text before Build, which makes glyphs just for the codes gathered here. Codes
  // under 32 are left out, so a newline in a text asks for no glyph. The argument itself is
  // returned, so a caller can register and name a text in one statement. A caller that passes a
  // literal has to copy the result, since the temporary string behind the reference dies at the
  // end of that statement.
  const std::string& Need(const std::string& text) {
    for (uint32_t c : Utf8ToU32(text))
      if (c >= 32) FCodes.insert(c);
    return text;
  }

  // The glyphs, sorted by code as edit texts need them.
  void Build() {
    // Scales from the source font's em to 1024 units. With an em of 2048, k is 0.5 and an advance
    // of 1139 becomes 570, as lround takes halves away from zero.
    const double k = 1024.0 / FSource->EmSize();
    auto s = [k](int32_t v) { return int32_t(std::lround(v * k)); };
    FFace = TFontFace();
    FFace.EmSize = 1024;
    FFace.HasLayout = true;
    FFace.Ascent = s(FSource->Ascent());
    FFace.Descent = s(FSource->Descent());
    FFace.Leading = s(FSource->LineGap());
    // FCodes is a std::set, so the codes come out ascending and without duplicates. That alone
    // gives the sorted glyph order; with another container the glyphs would need a sort here.
    for (uint32_t code : FCodes) {
      if (!FSource->Has(code) && code != ' ')
        throw std::runtime_error("the packaged font has no glyph for a character of the texts");
      const TGlyph* from = FSource->Glyph(code);
      TGlyph g;
      g.Code = uint16_t(code);
      g.Advance = s(from->Advance);
      // The outline is copied before it is scaled, so the source font's glyph keeps its own units.
      // Control points are scaled along with the end points, or the curves would lose their shape.
      g.Shape = from->Shape;
      for (TEdge& e : g.Shape.Edges) {
        e.X0 = s(e.X0); e.Y0 = s(e.Y0); e.X1 = s(e.X1); e.Y1 = s(e.Y1);
        e.Cx = s(e.Cx); e.Cy = s(e.Cy);
      }
      // The index is taken before the push, so it is the position that the glyph is about to get.
      // Static texts refer to glyphs by this position and not by character code.
      FFace.CodeIndex[code] = uint32_t(FFace.Glyphs.size());
      FFace.Glyphs.push_back(std::move(g));
    }
  }

  // Writes FFace as Build left it, under tag 48, DefineFont2. The static texts take their indexes
  // and advances from the same FFace, so it must not be rebuilt between this call and theirs.
  void Write(TMovieWriter& w) const {
    w.RawTag(48, EncodeDefineFont2(FId, "Arial", FFace, 2, FBold), true);
  }

  // Advance of a text in twips at a height in pixels.
  int32_t Width(const std::string& text, int heightPx) const {
    // Adds advances that are already rounded to twips one by one. The sum therefore equals the
    // advances that StaticLine stores, where rounding the total once could differ by some twips.
    int32_t w = 0;
    for (uint32_t c : Utf8ToU32(text)) w += Advance(c, heightPx);
    return w;
  }
  // Font units to twips: an advance of 512 at a height of 34 pixels gives 512 * 34 * 20 / 1024 =
  // 340 twips. Throws for a character that never went through Need, and for a newline as well, so
  // the texts measured here have to be single lines.
  int32_t Advance(uint32_t code, int heightPx) const {
    auto it = FFace.CodeIndex.find(code);
    if (it == FFace.CodeIndex.end()) throw std::runtime_error("a character left out of a font");
    return int32_t(std::lround(FFace.Glyphs[it->second].Advance * heightPx * Px / 1024.0));
  }
  uint32_t Index(uint32_t code) const { return FFace.CodeIndex.at(code); }
  // Ascent and descent are both distances from the baseline, one upwards and one downwards.
  // StaticLine negates the ascent to get the top of its bounds.
  int32_t AscentTwips(int heightPx) const {
    return int32_t(std::lround(FFace.Ascent * heightPx * Px / 1024.0));
  }
  int32_t DescentTwips(int heightPx) const {
    return int32_t(std::lround(FFace.Descent * heightPx * Px / 1024.0));
  }

 private:
  uint16_t FId;
  std::shared_ptr<TDeviceFont> FSource;
  bool FBold;
  std::set<uint32_t> FCodes;
  // Empty until Build fills it, in 1024 units an em. Measuring, indexing and writing all read it.
  TFontFace FFace;
};

std::shared_ptr<TDeviceFont> PackagedFont(bool bold) {
  auto source = TFolderFontSource::System();
  auto file = source->FontFile("Arial", bold, false);
  std::shared_ptr<TDeviceFont> font = file ? TDeviceFont::Load(file) : nullptr;
  // No file, a font that fails to load and a font without the probed letter all end in the same
  // exception. The probe is an early check on one letter; Build still checks the characters that
  // the texts use.
  if (!font || !font->Has(0x0416))  // a Cyrillic letter
    throw std::runtime_error("the packaged sans font with Cyrillic letters is missing "
                             "(the bootstrap installs it)");
  return font;
}

// A static text of one line, centred on a point or starting at it.
Bytes StaticLine(uint16_t id, const TEmbeddedFont& font, const std::string& text, int heightPx,
                 const TRgba& color, bool centred, TRect& bounds) {
  TTextRecord r;
  r.FontId = font.Id();
  r.Color = color;
  r.Height = uint16_t(heightPx * Px);
  int32_t width = font.Width(text, heightPx);
  // A centred line starts half its width left of the origin, so the caller places it by its
  // middle. The division drops the odd twip: a width of 1001 starts at -500.
  r.X = centred ? -width / 2 : 0;
  r.Y = 0;  // the baseline at the text's origin
  for (uint32_t c : Utf8ToU32(text)) r.Glyphs.push_back({font.Index(c), font.Advance(c, heightPx)});
  // The bounds are relative to the baseline at y = 0, so the top is negative and the bottom
  // positive. Placing the text at a y therefore places its baseline there and not its top edge.
  bounds = {r.X, -font.AscentTwips(heightPx), r.X + width, font.DescentTwips(heightPx)};
  return EncodeDefineText(id, bounds, TMatrix(), {r}, 1);
}

// Wrapping and multiple lines are switched on together, so a text with newlines, such as the one
// of the about page, has to be passed with wrap set. The bounds are in twips, the height in
// pixels.
TEditText Label(const TRect& bounds, const std::string& text, const TEmbeddedFont& font,
                int heightPx, const TRgba& color, TAlign align, bool wrap = false) {
  TEditText t;
  t.Bounds = bounds;
  t.HasText = true;
  t.Text = text;
  t.HasFont = true;
  t.FontId = font.Id();
  t.UseOutlines = true;
  t.FontHeight = uint16_t(heightPx * Px);
  t.HasTextColor = true;
  t.TextColor = color;
  t.Align = align;
  t.ReadOnly = true;
  t.NoSelect = true;
  t.WordWrap = wrap;
  t.Multiline = wrap;
  return t;
}

// ---- actions ---------------------------------------------------------------------------

// Action records as the authoring tool compiles scripts: a stack machine fed by Push.
class TScript {
 public:
  // The constructors are implicit on purpose of use: a call such as Push({"_x", -120}) mixes
  // strings and integers in one list, and each value keeps its kind for the encoding.
  struct TValue {
    enum TKind { Str, Int } Kind;
    std::string S;
    int32_t I = 0;
    TValue(const char* s) : Kind(Str), S(s) {}
    TValue(const std::string& s) : Kind(Str), S(s) {}
    TValue(int32_t i) : Kind(Int), I(i) {}
  };

  // For action codes below 0x80, which are a single byte with no length after them.
  TScript& Op(uint8_t code) { FBytes.push_back(code); return *this; }
  // For action codes from 0x80 up, which carry a 16 bit length, low byte first, that counts the
  // body and not these three leading bytes. A body of 300 bytes gets 0x2C 0x01. The body must stay
  // under 65536 bytes for the length to hold it.
  TScript& Op(uint8_t code, const Bytes& body) {
    FBytes.push_back(code);
    FBytes.push_back(uint8_t(body.size()));
    FBytes.push_back(uint8_t(body.size() >> 8));
    FBytes.insert(FBytes.end(), body.begin(), body.end());
    return *this;
  }
  // Puts the values on the stack in list order, so the last one is on top. Type 0 is a string
  // ended by a zero byte, and type 7 a 32 bit integer, low byte first: -120 becomes 88 FF FF FF.
  TScript& Push(std::initializer_list<TValue> values) {
    Bytes b;
    for (const TValue& v : values) {
      if (v.Kind == TValue::Str) {
        b.push_back(0);
        b.insert(b.end(), v.S.begin(), v.S.end());
        b.push_back(0);
      } else {
        b.push_back(7);
        for (int k = 0; k < 4; ++k) b.push_back(uint8_t(uint32_t(v.I) >> (8 * k)));
      }
    }
    return Op(0x96, b);
  }
  // Joins bare actions, without the end flag that Block adds. A zero byte in the middle would end
  // the joined script early.
  TScript& Append(const TScript& more) {
    FBytes.insert(FBytes.end(), more.FBytes.begin(), more.FBytes.end());
    return *this;
  }

  TScript& Stop() { return Op(0x07); }
  TScript& GetVariable() { return Op(0x1C); }
  TScript& GetMember() { return Op(0x4E); }
  // Takes the value, then the member name, then the object off the stack, so scripts push them the
  // other way round: object, name, value.
  TScript& SetMember() { return Op(0x4F); }
  TScript& Add2() { return Op(0x47); }
  // Compares the value below the top with the top one: pushing x and then 860 asks whether x >
  // 860.
  TScript& Greater() { return Op(0x67); }
  TScript& Not() { return Op(0x12); }
  // Skips the next `bytes` bytes of actions when the value popped is true.
  TScript& If(std::size_t bytes) { return Op(0x9D, {uint8_t(bytes), uint8_t(bytes >> 8)}); }
  TScript& GoToLabel(const std::string& label) {
    Bytes b(label.begin(), label.end());
    b.push_back(0);
    return Op(0x8C, b);
  }
  // A GetURL action, whose body is two strings ended by zeros: the address and the target. An
  // address that starts with "FSCommand:" is handed to the program that hosts the player instead
  // of being loaded, so what a command does is decided there. Both zeros are needed even though
  // the second string is empty.
  TScript& FSCommand(const std::string& command) {
    std::string url = "FSCommand:" + command;
    Bytes b(url.begin(), url.end());
    b.push_back(0);
    b.push_back(0);  // no argument text
    return Op(0x83, b);
  }
  // An anonymous function of no parameters, left on the stack.
  TScript& Function(const TScript& body) {
    // The header holds an empty name, a parameter count of zero and the size of the code, low
    // bytes first. The action's own length covers just these five bytes; the code follows outside
    // it, which is why it is appended and not put in the body. It goes in without an end flag, and
    // its size must fit 16 bits.
    Bytes b = {0, 0, 0, uint8_t(body.Size()), uint8_t(body.Size() >> 8)};
    Op(0x9B, b);
    return Append(body);
  }

  // target.member = value, the target a variable of the timeline.
  TScript& SetText(const std::string& target, const std::string& text) {
    // The variable's name is replaced on the stack by the object it names, then the member and the
    // value go on top. The target has to match the instance name that the field got when it was
    // placed.
    return Push({target}).GetVariable().Push({"text", text}).SetMember();
  }

  std::size_t Size() const { return FBytes.size(); }
  // Leaves FBytes as it is, so a script can still be extended, nested or written out again
  // afterwards.
  Bytes Block() const {  // with the end flag
    Bytes b = FBytes;
    b.push_back(0);
    return b;
  }

 private:
  Bytes FBytes;
};

// ---- tags the plain writer does not cover ----------------------------------------------

struct TCondScript {
  // A mask of button events: joining several with | lets one script serve them all, as the title
  // bar's release does.
  uint16_t Conditions;
  TScript Script;
};

// Writes a DefineButton2 tag: the records that say which character shows in which states, then the
// scripts with their conditions. The records go to a writer of their own first, because the offset
// to the scripts stands before them and needs their length.
void Button2(TMovieWriter& w, uint16_t id, const std::vector<TButtonRecord>& records,
             const std::vector<TCondScript>& conditions) {
  TBitWriter rec;
  for (const TButtonRecord& r : records) {
    // The low four bits are the states. The upper bits of this byte would announce further data in
    // the record, which is not written here, so they are kept clear.
    rec.U8(uint8_t(r.States & 0x0F));
    rec.U16(r.CharacterId);
    rec.U16(r.Depth);
    rec.Matrix(r.Matrix);
    rec.Cxform(r.Cxform, true);
  }
  // A zero where the next record's states would stand ends the list. For the same reason a record
  // without any state would cut the list short.
  rec.U8(0);
  const Bytes& recBytes = rec.Data();
  TBitWriter b;
  b.U16(id);
  b.U8(0);  // a push button, not a menu item
  // The offset is counted from this field itself, so its own two bytes are added to the records
  // and their end byte. Zero says that there are no scripts.
  b.U16(conditions.empty() ? 0 : uint16_t(2 + recBytes.size()));
  b.Bytes(recBytes);
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    Bytes actions = conditions[i].Script.Block();
    bool last = i + 1 == conditions.size();
    // The distance to the next entry: two bytes for this size, two for the conditions, then the
    // actions; zero marks the last entry. For the title bar, the press script is 20 bytes and its
    // end flag, so its entry says 4 + 21 = 25, and the release script after it says 0.
    b.U16(last ? 0 : uint16_t(4 + actions.size()));
    b.U8(uint8_t(conditions[i].Conditions & 0xFF));
    // The ninth condition is the lowest bit of the second byte. The other seven bits would hold a
    // key code, and the mask leaves them zero, so no key sets a script off.
    b.U8(uint8_t((conditions[i].Conditions >> 8) & 1));
    b.Bytes(actions);
  }
  w.RawTag(34, b.Data(), true);
}

void DoAction(TMovieWriter& w, const TScript& script) { w.RawTag(12, script.Block(), true); }

// ---- shapes ----------------------------------------------------------------------------

// A closed rounded rectangle, filled on its inside, in pixels.
void RoundRect(TShapeBuilder& b, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t r,
               uint16_t fill, uint16_t line = 0) {
  // The path runs clockwise on the screen, which keeps the inside on its right, the side that the
  // second argument of SetFills fills. A corner is one quadratic curve with its control point on
  // the rectangle's corner, so it bulges about 6 percent past a true arc. The radius must not
  // exceed half the shorter side, or the straight edges would run backwards.
  x0 *= Px; y0 *= Px; x1 *= Px; y1 *= Px; r *= Px;
  b.SetFills(0, fill);
  b.SetLine(line);
  b.MoveTo(x0 + r, y0);
  b.LineTo(x1 - r, y0);
  b.CurveTo(x1, y0, x1, y0 + r);
  b.LineTo(x1, y1 - r);
  b.CurveTo(x1, y1, x1 - r, y1);
  b.LineTo(x0 + r, y1);
  b.CurveTo(x0, y1, x0, y1 - r);
  b.LineTo(x0, y0 + r);
  b.CurveTo(x0, y0, x0 + r, y0);
}

// A circle of eight quadratic arcs, in twips.
void Circle(TShapeBuilder& b, int32_t cx, int32_t cy, int32_t r, uint16_t fill) {
  b.SetFills(0, fill);
  b.SetLine(0);
  // An arc spans 45 degrees, so its control point lies r * tan(22.5 degrees) along the tangent
  // from the start. With the centre at 0, 0 and r = 640, the first arc goes from 640, 0 by 640,
  // 265 to 453, 453. The last arc rounds back to the starting point, which closes the outline.
  const double k = std::tan(Pi / 8);
  b.MoveTo(cx + r, cy);
  for (int i = 1; i <= 8; ++i) {
    double a0 = (i - 1) * Pi / 4, a1 = i * Pi / 4;
    double ex = cx + r * std::cos(a1), ey = cy + r * std::sin(a1);
    // The control point: where the tangents of both ends meet.
    double mx = cx + r * (std::cos(a0) - k * std::sin(a0));
    double my = cy + r * (std::sin(a0) + k * std::cos(a0));
    b.CurveTo(int32_t(std::lround(mx)), int32_t(std::lround(my)), int32_t(std::lround(ex)),
              int32_t(std::lround(ey)));
  }
}

// A linear gradient across a box in pixels, left to right or top to bottom.
TFillStyle Linear(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool vertical,
                  const std::vector<TGradientStop>& stops) {
  TMatrix m;
  // The format draws a linear gradient along x in a square from -16384 to 16384, so the span is
  // divided by 32768. For 800 pixels the scale is 16000 / 32768, about 0.488.
  double span = (vertical ? y1 - y0 : x1 - x0) * Px / 32768.0;
  if (vertical) {
    // A quarter turn points the gradient's x axis down the screen. Both skews are needed: with one
    // of them zero the matrix would flatten the plane to a line and could not be inverted.
    m.ScaleX = m.ScaleY = 0;
    m.RotateSkew0 = span;
    m.RotateSkew1 = -span;
  } else {
    m.ScaleX = m.ScaleY = span;
  }
  // The gradient square has its origin in its middle, so it is moved to the middle of the box and
  // not to a corner.
  m.TranslateX = (x0 + x1) * Px / 2;
  m.TranslateY = (y0 + y1) * Px / 2;
  return GradientFill(FillLinear, m, stops);
}

TFillStyle Radial(int32_t cx, int32_t cy, int32_t rPx, const std::vector<TGradientStop>& stops) {
  TMatrix m;
  // A radial gradient reaches its last stop 16384 units from its centre. A radius of 40 pixels
  // gives 800 / 16384, about 0.049.
  m.ScaleX = m.ScaleY = rPx * Px / 16384.0;
  m.TranslateX = cx * Px;
  m.TranslateY = cy * Px;
  return GradientFill(FillRadial, m, stops);
}

// ---- the picture -----------------------------------------------------------------------

// The product's emblem, drawn pixel by pixel with 4 x 4 samples: an open book under a
// rising sun on a rounded tile whose corners are transparent. Premultiplied ARGB.
TBitmap Emblem(int size) {
  TBitmap b;
  b.Width = b.Height = uint32_t(size);
  b.Pixels.resize(std::size_t(size) * size);
  const double s = size, r = s * 0.18;
  auto inTile = [&](double x, double y) {
    // Moves the point to the nearest place in the tile shrunk by r on all sides, then measures how
    // far it had to go. At size 96, r is 17.28: the point 2, 2 goes to 17.28, 17.28, which is 21.6
    // away, so it is outside. Points in the middle part do not move at all and are inside.
    double cx = std::min(std::max(x, r), s - r), cy = std::min(std::max(y, r), s - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
  };
  auto page = [&](double x, double y, bool left) {
    // Each page is a quadrilateral whose top edge sags towards the spine.
    double spine = s * 0.5, outer = left ? s * 0.14 : s * 0.86;
    // Runs from 0 at the spine to 1 at the outer edge. For the left page both differences are
    // negative, so the same formula serves both pages, and a point past the spine or the outer
    // edge falls outside 0 to 1.
    double t = (x - spine) / (outer - spine);
    if (t < 0 || t > 1) return false;
    // At size 96 the top edge goes from y = 53.76 at the spine up to 45.12 at the outer edge, and
    // the bottom edge from 80.64 up to 74.88.
    double top = s * 0.50 + s * 0.06 * (1 - t) - s * 0.03 * t;
    double bottom = s * 0.80 + s * 0.04 * (1 - t) - s * 0.02 * t;
    return y >= top && y <= bottom;
  };
  for (int py = 0; py < size; ++py)
    for (int px = 0; px < size; ++px) {
      double acc[4] = {0, 0, 0, 0};  // premultiplied a, r, g, b
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          double x = px + (sx + 0.5) / 4, y = py + (sy + 0.5) / 4;
          // A sample outside the tile adds nothing to alpha or colour, and the sums are still
          // divided by 16. That makes the result premultiplied without a further step: with 8 of
          // 16 samples inside, alpha is 128 and the colours are halved too.
          if (!inTile(x, y)) continue;
          double t = y / s;  // the tile: teal at the top to deep blue below
          double c[3] = {30 + 10 * t, 140 - 70 * t, 170 - 20 * t};
          // The layers overwrite one another in drawing order: the tile first, then the sun, then
          // the pages, then the spine. Moving a block changes what covers what.
          double sunX = s * 0.5, sunY = s * 0.46, d = std::hypot(x - sunX, y - sunY);
          if (d < s * 0.2 && y < s * 0.56) {
            c[0] = 255; c[1] = 196 + 30 * (1 - d / (s * 0.2)); c[2] = 60;
          }
          bool left = x < s * 0.5;
          if (page(x, y, left)) {
            double shade = left ? 250 : 236;
            c[0] = shade; c[1] = shade; c[2] = shade - 12;
            if (std::fabs(x - s * 0.5) < s * 0.012) c[0] = c[1] = c[2] = 150;  // the spine
          }
          acc[0] += 255;
          for (int k = 0; k < 3; ++k) acc[k + 1] += c[k];
        }
      uint32_t a = uint32_t(std::lround(acc[0] / 16));
      uint32_t rr = uint32_t(std::lround(acc[1] / 16)), gg = uint32_t(std::lround(acc[2] / 16));
      uint32_t bb = uint32_t(std::lround(acc[3] / 16));
      // No channel can spill into its neighbour, since the colour values above stay within 0 to
      // 255 before they are averaged.
      b.Pixels[std::size_t(py) * size + px] = a << 24 | rr << 16 | gg << 8 | bb;
    }
  return b;
}

// ---- the movie -------------------------------------------------------------------------

// Character ids of the movie.
enum : uint16_t {
  FontRegular = 1, FontBold = 2,
  Sky = 5, Hills = 6, EmblemBitmap = 7, EmblemShape = 8,
  SunRays = 9, SunDisc = 10, Sun = 11, CloudShape = 12, Cloud = 13,
  Heading = 14, Subheading = 15, Panel = 16, Status = 17, Hint = 18,
  TitleUp = 20, TitleOver = 21, TitleDown = 22, TitleText = 23, TitleButton = 24,
  ExitUp = 25, ExitOver = 26, ExitDown = 27, ExitText = 28, ExitButton = 29,
  ItemUp = 30, ItemOver = 31, ItemDown = 32,
  // Sections take four ids in a row, from 40 on. Seven sections would end at 67; an eighth would
  // run into the ids of the about page at 70.
  FirstSection = 40,  // each section: marker, label, label when pressed, button
  AboutPanel = 70, AboutHeading = 71, AboutText = 72, BackText = 73, BackTextDown = 74,
  // The next three ids, 76 to 78, are taken as well, by the shapes of this button's states.
  BackButton = 75,
};

// Depths on the main timeline.
enum : uint16_t {
  // A higher depth is drawn in front, whatever the order of the calls. The exit button has to be
  // above the title bar, which it overlaps, to receive the mouse there. Sections count up from 20,
  // which leaves room for ten below the hint.
  DepthSky = 1, DepthHills = 2, DepthCloud = 3, DepthSun = 4, DepthEmblem = 5,
  DepthHeading = 6, DepthSubheading = 7, DepthPanel = 8, DepthStatus = 9,
  DepthFirstSection = 20, DepthHint = 30, DepthTitle = 40, DepthExit = 41,
  DepthAboutPanel = 50, DepthAboutHeading = 51, DepthAboutText = 52, DepthBack = 53,
};

struct TSection {
  const char* Label;
  TRgba Marker;
  const char* Description;  // shown while the pointer is over it
  // Must not be null: it is read as a string, and its first character decides what the button's
  // script does.
  const char* Pressed;      // shown once it is pressed; empty: the button goes elsewhere
};

const TSection Sections[] = {
    {"Задания", {232, 93, 60, 255},
     "Задания: головоломки, ребусы и задачи на смекалку для детей и взрослых.",
     "Раздел «Задания» откроется в следующем выпуске."},
    {"Истории", {86, 160, 72, 255},
     "Истории: сказки и рассказы с картинками, которые можно читать вслух.",
     "Раздел «Истории» откроется в следующем выпуске."},
    {"Игры", {240, 170, 40, 255},
     "Игры: весёлые игры для одного и для всей семьи.",
     "Раздел «Игры» откроется в следующем выпуске."},
    {"О программе", {90, 120, 200, 255}, "О программе: что такое «Мудрокрай» и как им пользоваться.",
     ""},
};

const char* const Greeting =
    "Выберите раздел слева. Наведите на него указатель, чтобы узнать, что внутри.";

// The order matters: texts are registered, the fonts are built, then fonts, shapes and texts are
// defined, and the two frames come last because they place those characters by id. Throws when a
// font is missing or lacks a character.
Bytes BuildMenu() {
  TEmbeddedFont regular(FontRegular, PackagedFont(false), false);
  TEmbeddedFont bold(FontBold, PackagedFont(true), true);
  const TRgba white{255, 255, 255, 255}, navy{35, 64, 107, 255}, ink{40, 48, 60, 255};

  // Every text in an embedded font, so that they draw alike wherever the movie plays.
  const std::string title = bold.Need("Мудрокрай"), exitLabel = bold.Need("Выход");
  const std::string heading = bold.Need("Добро пожаловать!");
  const std::string subheading = regular.Need(
      "Мудрокрай — собрание занимательных заданий, историй и игр для всей семьи.");
  const std::string hint = regular.Need(
      "Окно можно передвинуть, потянув за заголовок. Кнопка «Выход» закрывает программу.");
  const std::string aboutHeading = bold.Need("О программе"), back = bold.Need("Назад");
  const std::string aboutText = regular.Need(
      "«Мудрокрай» — задания, истории и игры на каждый день, для детей и взрослых.\n\n"
      "Это демонстрационный выпуск. Новые выпуски появляются регулярно: загляните сюда "
      "позже.");
  // The scripts put these texts into the status field while the movie plays, so no definition
  // below contains them. Left out here, their characters could be missing from the embedded font.
  regular.Need(Greeting);
  for (const TSection& s : Sections) {
    // A text must be registered with the font that draws it: labels are bold on the buttons, the
    // descriptions and replies regular in the status field.
    bold.Need(s.Label);
    regular.Need(s.Description);
    regular.Need(s.Pressed);
  }
  regular.Build();
  bold.Build();

  // The frame rate is in 8.8 fixed point, so 12 << 8 is 12 frames a second. The speeds of the sun
  // and the cloud both follow from it.
  TMovieWriter w(6, Box(0, 0, 800, 600), 12 << 8);
  w.SetBackgroundColor({226, 232, 240, 255});
  regular.Write(w);
  bold.Write(w);

  // The sky: a gradient over the whole stage, and soft hills along its foot.
  {
    TShapeBuilder b;
    uint16_t f = b.AddFill(Linear(0, 0, 800, 600, true,
                                  {{0, {176, 212, 242, 255}}, {150, {226, 238, 248, 255}},
                                   {255, {250, 246, 236, 255}}}));
    b.Rect(0, 0, 800 * Px, 600 * Px, f);
    w.DefineShape(Sky, b.Shape(), 3);
  }
  {
    TShapeBuilder b;
    uint16_t f = b.AddFill(Linear(0, 470, 800, 600, true,
                                  {{0, {170, 214, 150, 255}}, {255, {120, 176, 110, 255}}}));
    b.SetFills(0, f);
    b.MoveTo(0, 520 * Px);
    // The control points 200, 450 and 620, 555 lie on one straight line through 420, 505, so the
    // two hills join without a corner. Moving one of these points needs the others moved to match.
    b.CurveTo(200 * Px, 450 * Px, 420 * Px, 505 * Px);
    b.CurveTo(620 * Px, 555 * Px, 800 * Px, 480 * Px);
    b.LineTo(800 * Px, 600 * Px);
    b.LineTo(0, 600 * Px);
    b.LineTo(0, 520 * Px);
    w.DefineShape(Hills, b.Shape(), 3);
  }

  // The emblem: a bitmap drawn through a shape that fills its rectangle with it.
  const int emblemSize = 96;
  w.DefineBitsLossless2(EmblemBitmap, Emblem(emblemSize));
  {
    TShapeBuilder b;
    // A bitmap pixel is one unit wide in the fill's space, which is one twip. The scale of 20
    // makes it cover one screen pixel.
    uint16_t f = b.AddFill(BitmapFill(EmblemBitmap, Translate(0, 0, Px, Px)));
    b.Rect(0, 0, emblemSize * Px, emblemSize * Px, f);
    w.DefineShape(EmblemShape, b.Shape(), 3);
  }

  // The sun: a disc with a radial gradient over rays that its own timeline turns.
  {
    TShapeBuilder b;
    uint16_t f = b.AddFill(SolidFill({255, 200, 70, 255}));
    b.SetFills(0, f);
    for (int i = 0; i < 12; ++i) {
      // Twelve rays stand 30 degrees apart, each 12 degrees wide at its foot. They start 36 pixels
      // from the centre and the disc ends at 32, which leaves a narrow ring between them.
      double a = i * Pi / 6, half = Pi / 30;
      auto pt = [](double angle, double r, int32_t& x, int32_t& y) {
        x = int32_t(std::lround(std::cos(angle) * r * Px));
        y = int32_t(std::lround(std::sin(angle) * r * Px));
      };
      int32_t x0, y0, x1, y1, x2, y2;
      pt(a - half, 36, x0, y0);
      pt(a, 54, x1, y1);
      pt(a + half, 36, x2, y2);
      b.MoveTo(x0, y0);
      b.LineTo(x1, y1);
      b.LineTo(x2, y2);
      b.LineTo(x0, y0);
    }
    w.DefineShape(SunRays, b.Shape(), 3);
  }
  {
    TShapeBuilder b;
    uint16_t f = b.AddFill(Radial(-8, -8, 40,
                                  {{0, {255, 250, 200, 255}}, {140, {255, 214, 80, 255}},
                                   {255, {246, 160, 40, 255}}}));
    Circle(b, 0, 0, 32 * Px, f);
    w.DefineShape(SunDisc, b.Shape(), 3);
  }
  {
    // A sprite holds tags and a frame count but no stage size, so the box given to this writer is
    // a formality.
    TMovieWriter t(6, Box(0, 0, 1, 1));
    const int frames = 12;  // the rays repeat every 30 degrees: one turn of them a second
    for (int i = 0; i < frames; ++i) {
      TPlacement p;
      p.Depth = 1;
      p.HasMatrix = true;
      // Steps of 2.5 degrees, from 0 to 27.5. The next step would be 30, where the rays look as
      // they do at 0, so the loop back to the first frame does not show.
      p.Matrix = Rotation(30.0 * i / frames);
      if (i == 0) {
        p.HasCharacter = true;
        p.CharacterId = SunRays;
      } else {
        // Later frames change the matrix of the object already at depth 1 and name no character.
        // The disc is placed once, in the first frame, and stays in front of the rays.
        p.Move = true;
      }
      t.PlaceObject2(p);
      if (i == 0) t.Place(2, SunDisc);
      t.ShowFrame();
    }
    w.DefineSprite(Sun, t);
  }

  // The cloud: a clip of one frame that a script moves every frame.
  {
    TShapeBuilder b;
    const int32_t circles[][3] = {{0, 0, 22}, {26, -12, 28}, {56, 0, 22}, {28, 8, 20}};
    uint16_t shadow = b.AddFill(SolidFill({214, 228, 242, 255}));
    for (const auto& c : circles) Circle(b, c[0] * Px + 3 * Px, c[1] * Px + 4 * Px, c[2] * Px, shadow);
    for (const auto& c : circles) {
      // A new group is painted over the ones before it, so the white circles cover the shadows and
      // one another. The fill is added after NewGroup because it belongs to the new group's
      // styles.
      b.NewGroup();
      uint16_t f = b.AddFill(SolidFill(white));
      Circle(b, c[0] * Px, c[1] * Px, c[2] * Px, f);
    }
    w.DefineShape(CloudShape, b.Shape(), 3);
    TMovieWriter t(6, Box(0, 0, 1, 1));
    t.Place(1, CloudShape);
    t.ShowFrame();
    w.DefineSprite(Cloud, t);
  }

  // Heading, subheading, the panel with the text that the scripts set, the hint.
  TRect headingBounds;
  w.RawTag(11, StaticLine(Heading, bold, heading, 34, navy, false, headingBounds), true);
  // The label boxes of the page are in stage coordinates, so these fields are placed without a
  // matrix. The heading is a static text around its own origin and needs one.
  w.DefineEditText(Subheading, Label(Box(160, 104, 660, 150), subheading, regular, 17, ink,
                                     TAlign::Left, true));
  {
    TShapeBuilder b;
    uint16_t shade = b.AddFill(SolidFill({30, 50, 80, 40}));
    // The shadow is the panel's outline moved by 4 pixels in a translucent colour. It comes first
    // so that the panel in the next group covers all but its edge.
    RoundRect(b, 364, 184, 764, 434, 14, shade);
    b.NewGroup();
    uint16_t f = b.AddFill(SolidFill(white));
    uint16_t l = b.AddLine(SolidLine(Px, {200, 212, 228, 255}));
    RoundRect(b, 360, 180, 760, 430, 14, f, l);
    w.DefineShape(Panel, b.Shape(), 3);
  }
  TEditText status = Label(Box(384, 204, 736, 410), "", regular, 20, ink, TAlign::Left, true);
  status.HasText = false;  // the frame's script writes it
  w.DefineEditText(Status, status);
  w.DefineEditText(Hint, Label(Box(40, 566, 760, 590), hint, regular, 13, {50, 70, 60, 255},
                               TAlign::Center));

  // Title bar: pressing it starts moving the window, letting go anywhere ends the move.
  const TRect bar = Box(0, 0, 800, 32);
  auto barShape = [&](uint16_t id, TRgba left, TRgba right) {
    TShapeBuilder b;
    uint16_t f = b.AddFill(Linear(0, 0, 800, 32, false, {{0, left}, {255, right}}));
    b.Rect(bar.Left, bar.Top, bar.Right, bar.Bottom, f);
    w.DefineShape(id, b.Shape(), 3);
  };
  barShape(TitleUp, {28, 52, 90, 255}, {52, 88, 140, 255});
  barShape(TitleOver, {38, 66, 110, 255}, {66, 104, 160, 255});
  barShape(TitleDown, {20, 40, 70, 255}, {38, 66, 110, 255});
  w.DefineEditText(TitleText, Label(Box(12, 5, 500, 29), title, bold, 16, white, TAlign::Left));
  {
    TScript press, release;
    // The two commands form a pair. The release script is bound both to letting go over the bar
    // and to letting go outside it; with just the first, a move that ended elsewhere would never
    // be told to stop.
    press.FSCommand("press");
    release.FSCommand("release");
    Button2(w, TitleButton,
            {ButtonRecord(TitleUp, 1, StateUp | StateHitTest), ButtonRecord(TitleOver, 1, StateOver),
             ButtonRecord(TitleDown, 1, StateDown),
             ButtonRecord(TitleText, 2, StateUp | StateOver | StateDown)},
            {{CondOverUpToOverDown, press}, {CondOverDownToOverUp | CondOutDownToIdle, release}});
  }

  // Exit button, over the right end of the title bar.
  const TRect exitBox = Box(704, 4, 792, 28);
  // The up shape also serves as the hit area of the button, and the label is left out of it, so
  // the whole rectangle reacts and not the letters alone.
  w.DefineShape(ExitUp, exitBox, {176, 58, 46, 255});
  w.DefineShape(ExitOver, exitBox, {201, 73, 59, 255});
  w.DefineShape(ExitDown, exitBox, {140, 42, 33, 255});
  w.DefineEditText(ExitText,
                   Label(Box(704, 7, 792, 27), exitLabel, bold, 14, white, TAlign::Center));
  {
    TScript exit;
    exit.FSCommand("exit");
    // The command goes out when the mouse button is let go over the exit button. Pressing it and
    // sliding off before letting go does not close the program.
    Button2(w, ExitButton,
            {ButtonRecord(ExitUp, 1, StateUp | StateHitTest), ButtonRecord(ExitOver, 1, StateOver),
             ButtonRecord(ExitDown, 1, StateDown),
             ButtonRecord(ExitText, 2, StateUp | StateOver | StateDown)},
            {{CondOverDownToOverUp, exit}});
  }

  // The section buttons: one look for every item, a marker and a label of their own.
  const int32_t itemW = 290, itemH = 52, itemGap = 14, itemX = 40, itemY = 180;
  {
    TShapeBuilder up, over, down;
    uint16_t f = up.AddFill(SolidFill(white));
    uint16_t l = up.AddLine(SolidLine(Px, {190, 205, 225, 255}));
    RoundRect(up, 0, 0, itemW, itemH, 10, f, l);
    w.DefineShape(ItemUp, up.Shape(), 3);
    f = over.AddFill(Linear(0, 0, itemW, itemH, true,
                            {{0, {244, 249, 255, 255}}, {255, {210, 228, 252, 255}}}));
    l = over.AddLine(SolidLine(2 * Px, {70, 110, 170, 255}));
    RoundRect(over, 0, 0, itemW, itemH, 10, f, l);
    w.DefineShape(ItemOver, over.Shape(), 3);
    f = down.AddFill(Linear(0, 0, itemW, itemH, true,
                            {{0, {52, 88, 140, 255}}, {255, {28, 52, 90, 255}}}));
    l = down.AddLine(SolidLine(2 * Px, {20, 40, 70, 255}));
    RoundRect(down, 0, 0, itemW, itemH, 10, f, l);
    w.DefineShape(ItemDown, down.Shape(), 3);
  }
  for (std::size_t i = 0; i < std::size(Sections); ++i) {
    const TSection& s = Sections[i];
    // The second section, for example, gets 44 for the marker, 45 for the label, 46 for the white
    // label of the pressed state and 47 for the button. The frame below finds the button by the
    // same sum.
    uint16_t base = uint16_t(FirstSection + 4 * i);
    TShapeBuilder marker;
    Circle(marker, 28 * Px, itemH * Px / 2, 10 * Px, marker.AddFill(SolidFill(s.Marker)));
    w.DefineShape(base, marker.Shape(), 3);
    w.DefineEditText(uint16_t(base + 1), Label(Box(52, 14, itemW - 10, itemH - 10), s.Label,
                                               bold, 18, navy, TAlign::Left));
    w.DefineEditText(uint16_t(base + 2), Label(Box(52, 14, itemW - 10, itemH - 10), s.Label,
                                               bold, 18, white, TAlign::Left));
    TScript over, pressed;
    over.SetText("status", s.Description);
    // A section with a reply shows it in the status field; one with an empty reply takes the movie
    // to the about frame instead.
    if (*s.Pressed)
      pressed.SetText("status", s.Pressed);
    else
      pressed.GoToLabel("about").Stop();
    const TMatrix down = At(1, 1);  // the pressed button sinks by a pixel
    // The plate, marker and label are at depths 1, 2 and 3. All three are listed again for the
    // pressed state with the same shift, so they sink together, while the hit area stays put and
    // the button cannot slip from under the pointer. The description is set on entering, so after
    // a press the reply stays until the pointer comes in again.
    Button2(w, uint16_t(base + 3),
            {ButtonRecord(ItemUp, 1, StateUp | StateHitTest), ButtonRecord(ItemOver, 1, StateOver),
             ButtonRecord(ItemDown, 1, StateDown, down),
             ButtonRecord(base, 2, StateUp | StateOver), ButtonRecord(base, 2, StateDown, down),
             ButtonRecord(uint16_t(base + 1), 3, StateUp | StateOver),
             ButtonRecord(uint16_t(base + 2), 3, StateDown, down)},
            {{CondIdleToOverUp, over}, {CondOverDownToOverUp, pressed}});
  }

  // The "about" page, with a button back.
  {
    TShapeBuilder b;
    uint16_t shade = b.AddFill(SolidFill({30, 50, 80, 40}));
    RoundRect(b, 126, 176, 686, 476, 16, shade);
    b.NewGroup();
    uint16_t f = b.AddFill(SolidFill(white));
    uint16_t l = b.AddLine(SolidLine(Px, {200, 212, 228, 255}));
    RoundRect(b, 120, 170, 680, 470, 16, f, l);
    w.DefineShape(AboutPanel, b.Shape(), 3);
  }
  TRect aboutHeadingBounds;
  // Centred on its origin, so the frame places it at x = 400, the middle of both the stage and the
  // panel.
  w.RawTag(11, StaticLine(AboutHeading, bold, aboutHeading, 26, navy, true, aboutHeadingBounds),
           true);
  w.DefineEditText(AboutText, Label(Box(160, 250, 640, 390), aboutText, regular, 18, ink,
                                    TAlign::Center, true));
  w.DefineEditText(BackText, Label(Box(0, 12, 140, 40), back, bold, 18, navy, TAlign::Center));
  w.DefineEditText(BackTextDown,
                   Label(Box(0, 12, 140, 40), back, bold, 18, white, TAlign::Center));
  {
    TShapeBuilder up, over, down;
    auto look = [&](TShapeBuilder& b, const TFillStyle& fill, const TLineStyle& line, uint16_t id) {
      uint16_t f = b.AddFill(fill);
      uint16_t l = b.AddLine(line);
      RoundRect(b, 0, 0, 140, 44, 10, f, l);
      w.DefineShape(id, b.Shape(), 3);
    };
    look(up, SolidFill({236, 242, 250, 255}), SolidLine(Px, {150, 170, 200, 255}), BackButton + 1);
    look(over, Linear(0, 0, 140, 44, true, {{0, {244, 249, 255, 255}}, {255, {210, 228, 252, 255}}}),
         SolidLine(2 * Px, {70, 110, 170, 255}), BackButton + 2);
    look(down, Linear(0, 0, 140, 44, true, {{0, {52, 88, 140, 255}}, {255, {28, 52, 90, 255}}}),
         SolidLine(2 * Px, {20, 40, 70, 255}), BackButton + 3);
    TScript goBack;
    // Going back runs the script of the first frame again, which writes the greeting into the
    // status field that the about frame had removed.
    goBack.GoToLabel("main").Stop();
    Button2(w, BackButton,
            {ButtonRecord(BackButton + 1, 1, StateUp | StateHitTest),
             ButtonRecord(BackButton + 2, 1, StateOver),
             ButtonRecord(BackButton + 3, 1, StateDown, At(1, 1)),
             ButtonRecord(BackText, 2, StateUp | StateOver),
             ButtonRecord(BackTextDown, 2, StateDown, At(1, 1))},
            {{CondOverDownToOverUp, goBack}});
  }

  // Frame 1, "main": the page. Its script starts the cloud and writes the greeting.
  w.FrameLabel("main");
  w.Place(DepthSky, Sky);
  w.Place(DepthHills, Hills);
  {
    TMatrix at = At(540, 70);
    // The name is what the frame's script looks up to attach the drift, so the two must stay the
    // same.
    w.Place(DepthCloud, Cloud, &at, "cloud");
  }
  {
    TMatrix at = At(716, 96);
    w.Place(DepthSun, Sun, &at, "sun");
  }
  {
    TMatrix at = At(40, 48);
    w.Place(DepthEmblem, EmblemShape, &at);
  }
  {
    // The y here is the baseline of the heading; its letters stand above 86.
    TMatrix at = At(160, 86);
    w.Place(DepthHeading, Heading, &at);
  }
  w.Place(DepthSubheading, Subheading);
  w.Place(DepthPanel, Panel);
  // Named for the scripts: the greeting, the descriptions and the replies are all set through
  // "status".
  w.Place(DepthStatus, Status, nullptr, "status");
  for (std::size_t i = 0; i < std::size(Sections); ++i) {
    // The tops are at 180, 246, 312 and 378, so the fourth button ends at 430, level with the foot
    // of the panel. Another section would reach below it.
    TMatrix at = At(itemX, itemY + int32_t(i) * (itemH + itemGap));
    w.Place(uint16_t(DepthFirstSection + i), uint16_t(FirstSection + 4 * i + 3), &at);
  }
  w.Place(DepthHint, Hint);
  w.Place(DepthTitle, TitleButton);
  w.Place(DepthExit, ExitButton);
  {
    // cloud.onEnterFrame = function () { this._x += 1; if (this._x > 860) this._x = -120; };
    TScript wrap;
    // The jump to -120 is out of sight at both ends: past 860 the cloud's left edge is at 839 or
    // more, beyond the stage of 800, and at -120 its right edge, shadow included, is at -39.
    wrap.Push({"this"}).GetVariable().Push({"_x", -120}).SetMember();
    TScript drift;
    // The first "this" and "_x" stay on the stack as the target of the final SetMember, while the
    // second pair is used up to read the present value. From 540 the stack ends as object, "_x",
    // 541.
    drift.Push({"this"}).GetVariable().Push({"_x", "this"}).GetVariable().Push({"_x"})
        .GetMember().Push({1}).Add2().SetMember();
    // If jumps when its value is true, so the test is negated to skip the wrap. At 860 it jumps
    // over the 23 bytes of wrap; at 861 it does not, and wrap runs. The distance is taken from
    // wrap itself, so editing wrap keeps it right.
    drift.Push({"this"}).GetVariable().Push({"_x"}).GetMember().Push({860}).Greater().Not()
        .If(wrap.Size()).Append(wrap);
    TScript frame;
    // Without it the movie would play straight on into the about frame.
    frame.Stop();
    frame.Push({"cloud"}).GetVariable().Push({"onEnterFrame"}).Function(drift).SetMember();
    frame.SetText("status", Greeting);
    DoAction(w, frame);
  }
  w.ShowFrame();

  // Frame 2, "about": the sections make way for the page about the product.
  w.FrameLabel("about");
  // Objects stay on the stage from one frame to the next until they are removed. The sky, sun,
  // heading, title bar and exit button therefore carry over, and just the panel, status and
  // sections are taken away, by depth.
  w.RemoveObject2(DepthPanel);
  w.RemoveObject2(DepthStatus);
  for (std::size_t i = 0; i < std::size(Sections); ++i)
    w.RemoveObject2(uint16_t(DepthFirstSection + i));
  w.Place(DepthAboutPanel, AboutPanel);
  {
    TMatrix at = At(400, 222);
    w.Place(DepthAboutHeading, AboutHeading, &at);
  }
  w.Place(DepthAboutText, AboutText);
  {
    // The button is 140 wide, so x = 330 centres it at 400.
    TMatrix at = At(330, 404);
    w.Place(DepthBack, BackButton, &at);
  }
  {
    TScript frame;
    // Keeps the page on show; a movie that plays past its last frame starts again at the first.
    frame.Stop();
    DoAction(w, frame);
  }
  w.ShowFrame();
  return w.Finish(false);
}

}  // namespace

// Returns 2 for wrong usage and 1 for a failure. The output file is not opened until the movie has
// been built and read back, so a failure before that leaves an existing file untouched.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: makemenu <out.swf>\n");
    return 2;
  }
  std::vector<uint8_t> movie;
  try {
    movie = BuildMenu();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "makemenu: %s\n", e.what());
    return 1;
  }
  // The build stops here rather than ship a movie that its own reader finds damaged.
  TReadResult check = ReadMovie(movie);
  if (check.Status != TReadStatus::Ok) {
    std::fprintf(stderr, "makemenu: the movie does not read back: %s\n",
                 check.Message.c_str());
    return 1;
  }
  // Binary mode, as text mode on Windows would alter bytes that look like line ends.
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = std::fwrite(movie.data(), 1, movie.size(), f) == movie.size();
  // The close stands before the && so that it happens even after a short write. Its result counts
  // too, because buffered data may reach the disk only then, and a full disk may not show earlier.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "makemenu: cannot write %s\n", argv[1]);
    // A partial file is removed so that later build steps do not pick it up. It has been closed by
    // now, which Windows needs before it can delete it.
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
