// Encoding of font and text tags, as the format defines them.
#include "player/swf/fontwriter.h"

#include <algorithm>

namespace swf {

namespace {

void Move(TBitWriter& w, int32_t x, int32_t y, bool setFills, uint16_t f0, uint16_t f1) {
  w.UB(0, 1);  // style change record
  unsigned flags = 0x01 | (setFills ? 0x06 : 0);
  w.UB(flags, 5);
  unsigned n = std::max({TBitWriter::SBits(x), TBitWriter::SBits(y), 1u});
  w.UB(n, 5);
  w.SB(x, n);
  w.SB(y, n);
  if (setFills) {
    w.UB(f0 ? 1 : 0, 1);
    w.UB(f1 ? 1 : 0, 1);
  }
}

}  // namespace

std::vector<uint8_t> EncodeGlyphShape(const TShape& glyph) {
  TBitWriter w;
  w.UB(1, 4);  // fill bits
  w.UB(0, 4);  // line bits
  int32_t x = 0, y = 0;
  bool started = false;
  uint16_t f0 = 0xFFFF, f1 = 0xFFFF;
  for (const TEdge& e : glyph.Edges) {
    uint16_t e0 = e.Fill0 ? 1 : 0, e1 = e.Fill1 ? 1 : 0;
    bool fills = e0 != f0 || e1 != f1;
    if (!started || e.X0 != x || e.Y0 != y || fills) {
      Move(w, e.X0, e.Y0, fills, e0, e1);
      f0 = e0;
      f1 = e1;
      started = true;
    }
    w.Edge(e);
    x = e.X1;
    y = e.Y1;
  }
  w.UB(0, 6);  // end record
  return w.Data();
}

std::vector<uint8_t> EncodeDefineFont2(uint16_t id, const std::string& name, const TFontFace& face,
                                       int version, bool bold, bool italic) {
  TBitWriter w;
  w.U16(id);
  uint8_t flags = 0x08 | 0x04;  // wide offsets, wide codes
  if (face.HasLayout) flags |= 0x80;
  if (italic) flags |= 0x02;
  if (bold) flags |= 0x01;
  w.U8(flags);
  w.U8(0);
  w.U8(uint8_t(name.size()));
  for (char c : name) w.U8(uint8_t(c));
  w.U16(uint16_t(face.Glyphs.size()));
  std::vector<std::vector<uint8_t>> shapes;
  for (const TGlyph& g : face.Glyphs) shapes.push_back(EncodeGlyphShape(g.Shape));
  uint32_t offset = uint32_t(4 * (face.Glyphs.size() + 1));
  for (const auto& s : shapes) {
    w.U32(offset);
    offset += uint32_t(s.size());
  }
  w.U32(offset);  // the code table
  for (const auto& s : shapes) w.Bytes(s);
  for (const TGlyph& g : face.Glyphs) w.U16(g.Code);
  if (face.HasLayout) {
    w.U16(uint16_t(face.Ascent));
    w.U16(uint16_t(face.Descent));
    w.U16(uint16_t(int16_t(face.Leading)));
    for (const TGlyph& g : face.Glyphs) w.U16(uint16_t(int16_t(g.Advance)));
    for (std::size_t i = 0; i < face.Glyphs.size(); ++i) w.Rect(TRect());
    w.U16(0);  // no kerning
  }
  (void)version;
  return w.Data();
}

std::vector<uint8_t> EncodeDefineFont1(uint16_t id, const TFontFace& face) {
  TBitWriter w;
  w.U16(id);
  std::vector<std::vector<uint8_t>> shapes;
  for (const TGlyph& g : face.Glyphs) shapes.push_back(EncodeGlyphShape(g.Shape));
  uint32_t offset = uint32_t(2 * face.Glyphs.size());
  for (const auto& s : shapes) {
    w.U16(uint16_t(offset));
    offset += uint32_t(s.size());
  }
  for (const auto& s : shapes) w.Bytes(s);
  return w.Data();
}

std::vector<uint8_t> EncodeDefineFontInfo(uint16_t id, const std::string& name,
                                          const TFontFace& face, int version) {
  TBitWriter w;
  w.U16(id);
  w.U8(uint8_t(name.size()));
  for (char c : name) w.U8(uint8_t(c));
  w.U8(0x01);  // wide codes
  if (version == 2) w.U8(0);
  for (const TGlyph& g : face.Glyphs) w.U16(g.Code);
  return w.Data();
}

std::vector<uint8_t> EncodeDefineText(uint16_t id, const TRect& bounds, const TMatrix& matrix,
                                      const std::vector<TTextRecord>& records, int version) {
  unsigned glyphBits = 1, advanceBits = 1;
  for (const TTextRecord& r : records)
    for (const TTextGlyph& g : r.Glyphs) {
      glyphBits = std::max(glyphBits, TBitWriter::UBits(g.Index));
      advanceBits = std::max(advanceBits, TBitWriter::SBits(g.Advance));
    }
  TBitWriter w;
  w.U16(id);
  w.Rect(bounds);
  w.Matrix(matrix);
  w.U8(uint8_t(glyphBits));
  w.U8(uint8_t(advanceBits));
  for (const TTextRecord& r : records) {
    w.U8(0x80 | 0x08 | 0x04 | 0x02 | 0x01);
    w.U16(r.FontId);
    w.U8(r.Color.R);
    w.U8(r.Color.G);
    w.U8(r.Color.B);
    if (version == 2) w.U8(r.Color.A);
    w.U16(uint16_t(int16_t(r.X)));
    w.U16(uint16_t(int16_t(r.Y)));
    w.U16(r.Height);
    w.U8(uint8_t(r.Glyphs.size()));
    for (const TTextGlyph& g : r.Glyphs) {
      w.UB(g.Index, glyphBits);
      w.SB(g.Advance, advanceBits);
    }
    w.Align();
  }
  w.U8(0);
  return w.Data();
}

TShape RectGlyph(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  TShape s;
  const int32_t xs[5] = {left, right, right, left, left};
  const int32_t ys[5] = {top, top, bottom, bottom, top};
  for (int i = 0; i < 4; ++i) {
    TEdge e;
    e.X0 = xs[i];
    e.Y0 = ys[i];
    e.X1 = xs[i + 1];
    e.Y1 = ys[i + 1];
    e.Fill1 = 1;
    s.Edges.push_back(e);
  }
  s.Bounds = {left, top, right, bottom};
  return s;
}

}  // namespace swf
