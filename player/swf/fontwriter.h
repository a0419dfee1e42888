// Encoders for fonts and static text, beside the movie writer: the tests' fixtures and
// the demo movie's embedded font. Portable C++17.
//
//   TFontFace face = ...;                         // glyphs with codes and advances
//   w.RawTag(48, EncodeDefineFont2(1, "Demo", face), true);
//   w.RawTag(11, EncodeDefineText(2, bounds, TMatrix(), records, 1), true);
#pragma once

#include "player/swf/font.h"
#include "player/swf/writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace swf {

// A glyph outline as SHAPE records (one fill, no lines): edges in order, a move where
// an edge does not start at the end of the one before. Fill sides are kept.
std::vector<uint8_t> EncodeGlyphShape(const TShape& glyph);

// DefineFont2 (version 2) or DefineFont3 (version 3) body, wide offsets and codes,
// with a layout (ascent, descent, leading, advances, empty bounds, no kerning) when
// face.HasLayout.
std::vector<uint8_t> EncodeDefineFont2(uint16_t id, const std::string& name, const TFontFace& face,
                                       int version = 2, bool bold = false, bool italic = false);
// DefineFont body (offsets and shapes) and the DefineFontInfo body with the codes.
std::vector<uint8_t> EncodeDefineFont1(uint16_t id, const TFontFace& face);
std::vector<uint8_t> EncodeDefineFontInfo(uint16_t id, const std::string& name,
                                          const TFontFace& face, int version = 1);

// DefineText (version 1, RGB) or DefineText2 (2, RGBA) body; every record states its
// font, colour, position and height.
std::vector<uint8_t> EncodeDefineText(uint16_t id, const TRect& bounds, const TMatrix& matrix,
                                      const std::vector<TTextRecord>& records, int version = 1);

// A rectangle glyph outline in em units (y down), for fixtures.
TShape RectGlyph(int32_t left, int32_t top, int32_t right, int32_t bottom);

}  // namespace swf
