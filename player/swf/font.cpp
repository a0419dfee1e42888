// Reading of the font and static-text tags. Offsets and counts come from the file, so
// every glyph is read inside the bytes its offsets give it and every count is bounded.
#include "player/swf/font.h"

#include "player/swf/bits.h"

#include <algorithm>
#include <climits>

namespace swf {

namespace {

using bits::TIn;

// The one fill that glyph shapes name: white, so that the colour of a text comes from
// the colour transform it is drawn with.
void PrepareGlyphShape(TShape& s) {
  TFillStyle white;
  white.Type = FillSolid;
  white.Color = {255, 255, 255, 255};
  s.Fills.assign(1, white);
  s.Lines.clear();
  s.Edges.clear();
  s.Groups.clear();
}

void ReadGlyph(TIn& in, TGlyph& g, bits::TContext& ctx) {
  PrepareGlyphShape(g.Shape);
  if (in.Left() == 0) return;  // a space: no outline
  bits::ReadShapeRecords(in, 1, g.Shape, ctx);
  // Bounds of the outline, for hit tests and layout boxes.
  TRect b;
  bool first = true;
  for (const TEdge& e : g.Shape.Edges) {
    const int32_t xs[3] = {e.X0, e.X1, e.Curve ? e.Cx : e.X1};
    const int32_t ys[3] = {e.Y0, e.Y1, e.Curve ? e.Cy : e.Y1};
    for (int k = 0; k < 3; ++k) {
      if (first) { b = {xs[k], ys[k], xs[k], ys[k]}; first = false; continue; }
      b.Left = std::min(b.Left, xs[k]);
      b.Right = std::max(b.Right, xs[k]);
      b.Top = std::min(b.Top, ys[k]);
      b.Bottom = std::max(b.Bottom, ys[k]);
    }
  }
  g.Shape.Bounds = g.Shape.EdgeBounds = b;
}

// Reads the glyph shapes whose offsets (from `base`, the start of the offset table) are
// given; each shape ends where the next begins, the last at `end`.
void ReadGlyphs(TIn& in, std::size_t base, const std::vector<uint32_t>& offsets,
                std::size_t end, TFontFace& face, bits::TContext& ctx) {
  end = std::min(end, in.Size());
  face.Glyphs.resize(offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    std::size_t from = base + offsets[i];
    std::size_t to = i + 1 < offsets.size() ? base + offsets[i + 1] : end;
    if (from > end) {
      ctx.Damaged("a font's glyph offsets are damaged");
      continue;  // an empty glyph keeps the indices of the others
    }
    if (to > end || to < from) {
      // The next offset is wrong: this shape's own end record still ends it.
      ctx.Damaged("a font's glyph offsets are damaged");
      to = end;
    }
    in.Seek(from);
    TIn shape = in.Sub(to - from);
    ReadGlyph(shape, face.Glyphs[i], ctx);
  }
}

// A font's name: its length in a byte, then its bytes, which may hold a terminator.
std::string ReadFontName(TIn& in) {
  unsigned len = in.U8();
  std::string name;
  if (len <= in.Left()) {
    TIn raw = in.Sub(len);
    while (raw.Left() > 0) name += char(raw.U8());
  } else {
    in.Fail();
  }
  return name.substr(0, name.find('\0'));
}

}  // namespace

void ReadDefineFont(TIn& in, int version, bits::TContext& ctx) {
  uint16_t id = in.U16();
  if (!in.Ok()) {
    ctx.Damaged("a font is cut short");
    return;
  }
  TMovie& movie = ctx.Movie();
  if (movie.Fonts.count(id)) return;  // the first definition stands
  if (movie.Fonts.size() >= MaxCharacters || !ctx.Spend()) {
    ctx.Damaged("too many fonts");
    return;
  }
  TFont font;
  auto face = std::make_shared<TFontFace>();
  face->EmSize = version == 3 ? 20480 : 1024;

  if (version == 1) {
    // An offset table whose first entry says how long it is, then the shapes.
    std::size_t base = in.Pos();
    uint16_t first = in.U16();
    std::size_t count = first / 2;
    std::vector<uint32_t> offsets;
    if (in.Ok() && count > 0) {
      offsets.push_back(first);
      for (std::size_t i = 1; i < count && in.Ok(); ++i) offsets.push_back(in.U16());
    }
    if (!in.Ok() || count > MaxFontGlyphs) {
      ctx.Damaged("a font's glyph table is damaged");
      offsets.clear();
    }
    ReadGlyphs(in, base, offsets, in.Size(), *face, ctx);
  } else {
    uint8_t flags = in.U8();
    in.U8();  // language
    font.Name = ctx.Text(ReadFontName(in));
    font.Bold = flags & 0x01;
    font.Italic = flags & 0x02;
    bool wideCodes = (flags & 0x04) || version == 3;
    bool wideOffsets = flags & 0x08;
    bool hasLayout = flags & 0x80;
    std::size_t count = in.U16();
    std::size_t base = in.Pos();
    std::vector<uint32_t> offsets;
    for (std::size_t i = 0; i < count && in.Ok(); ++i)
      offsets.push_back(wideOffsets ? in.U32() : in.U16());
    uint32_t codeOffset = count ? (wideOffsets ? in.U32() : in.U16()) : 0;
    if (!in.Ok()) {
      ctx.Damaged("a font is cut short");
      // The name alone still makes a device font.
      movie.Fonts.emplace(id, std::move(font));
      return;
    }
    if (count) {
      std::size_t codes = base + codeOffset;
      ReadGlyphs(in, base, offsets, std::min(codes, in.Size()), *face, ctx);
      in.Seek(codes);
      for (std::size_t i = 0; i < count; ++i)
        face->Glyphs[i].Code = wideCodes ? in.U16() : in.U8();
      if (!in.Ok()) ctx.Damaged("a font's code table is cut short");
    }
    if (hasLayout && in.Ok()) {
      face->Ascent = in.U16();
      face->Descent = in.U16();
      face->Leading = int16_t(in.U16());
      for (std::size_t i = 0; i < count; ++i) face->Glyphs[i].Advance = int16_t(in.U16());
      for (std::size_t i = 0; i < count && in.Ok(); ++i) bits::ReadRect(in);  // bounds
      std::size_t kerns = in.U16();
      for (std::size_t i = 0; i < kerns && in.Ok(); ++i) {
        uint16_t a = wideCodes ? in.U16() : in.U8();
        uint16_t b = wideCodes ? in.U16() : in.U8();
        int16_t adjust = int16_t(in.U16());
        if (in.Ok() && ctx.Spend()) face->Kerning[{a, b}] = adjust;
      }
      // Advances read whole make a layout even when the kerning table is cut.
      face->HasLayout = true;
      if (!in.Ok()) ctx.Damaged("a font's layout is cut short");
    }
    for (std::size_t i = 0; i < face->Glyphs.size(); ++i)
      face->CodeIndex.emplace(face->Glyphs[i].Code, uint32_t(i));
  }
  if (!face->Glyphs.empty()) font.Face = std::move(face);
  movie.Fonts.emplace(id, std::move(font));
}

void ReadDefineFontInfo(TIn& in, int version, bits::TContext& ctx) {
  uint16_t id = in.U16();
  std::string name = ReadFontName(in);
  uint8_t flags = in.U8();
  if (version == 2) in.U8();  // language
  if (!in.Ok()) {
    ctx.Damaged("a font's information is cut short");
    return;
  }
  auto it = ctx.Movie().Fonts.find(id);
  if (it == ctx.Movie().Fonts.end()) return;  // information about no font
  TFont& font = it->second;
  font.Name = ctx.Text(name);
  font.Bold = flags & 0x02;
  font.Italic = flags & 0x04;
  bool wide = flags & 0x01;
  if (!font.Face) return;
  // Only this tag gives DefineFont's glyphs their codes; the face is not shared yet.
  TFontFace& face = *font.Face;
  face.CodeIndex.clear();
  for (std::size_t i = 0; i < face.Glyphs.size(); ++i) {
    uint16_t code = wide ? in.U16() : in.U8();
    if (!in.Ok()) {
      ctx.Damaged("a font's code table is cut short");
      break;
    }
    face.Glyphs[i].Code = code;
    face.CodeIndex.emplace(code, uint32_t(i));
  }
}

void ReadDefineText(TIn& in, int version, bits::TContext& ctx) {
  uint16_t id = in.U16();
  auto text = std::make_shared<TStaticText>();
  text->Bounds = bits::ReadRect(in);
  text->Matrix = bits::ReadMatrix(in);
  unsigned glyphBits = in.U8(), advanceBits = in.U8();
  if (!in.Ok() || glyphBits > 32 || advanceBits > 32) {
    ctx.Damaged("a text is cut short");
    return;
  }
  TTextRecord state;
  std::size_t total = 0;
  int32_t x = 0;
  for (;;) {
    uint8_t flags = in.U8();
    if (!in.Ok()) {
      ctx.Damaged("a text's records have no end");
      break;
    }
    if (flags == 0) break;
    TTextRecord r;
    r.FontId = state.FontId;
    r.Color = state.Color;
    r.Y = state.Y;
    r.Height = state.Height;
    r.X = x;
    if (flags & 0x08) r.FontId = in.U16();
    if (flags & 0x04) r.Color = version == 2 ? bits::ReadRgba(in) : bits::ReadRgb(in);
    if (flags & 0x01) r.X = int16_t(in.U16());
    if (flags & 0x02) r.Y = int16_t(in.U16());
    if (flags & 0x08) r.Height = in.U16();
    unsigned count = in.U8();
    for (unsigned i = 0; i < count && in.Ok(); ++i) {
      TTextGlyph g;
      g.Index = in.UB(glyphBits);
      g.Advance = in.SB(advanceBits);
      r.Glyphs.push_back(g);
    }
    in.Align();
    if (!in.Ok()) {
      ctx.Damaged("a text's glyphs are cut short");
      break;
    }
    total += r.Glyphs.size();
    if (total > MaxTextGlyphs || !ctx.Spend(r.Glyphs.size() + 1)) {
      ctx.Damaged("a text has more glyphs than the player accepts");
      break;
    }
    // Advances may be 32 bits wide: the pen is kept within int32 rather than wrapping.
    int64_t pen = r.X;
    for (const TTextGlyph& g : r.Glyphs)
      pen = std::clamp<int64_t>(pen + g.Advance, INT32_MIN, INT32_MAX);
    x = int32_t(pen);
    state = r;
    text->Records.push_back(std::move(r));
  }
  TCharacter c;
  c.Kind = TCharacterKind::StaticText;
  c.Shape.Bounds = text->Bounds;  // where the text is hit and what it covers
  c.StaticText = std::move(text);
  ctx.Define(id, std::move(c));
}

}  // namespace swf
