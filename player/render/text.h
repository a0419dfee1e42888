// Drawing of text: static texts (DefineText) and text fields (DefineEditText), glyph by
// glyph as filled shapes through the rasterizer, so embedded and device fonts look
// alike on every system.
#pragma once

#include "player/render/raster.h"
#include "player/swf/font.h"
#include "player/swf/textfield.h"

namespace render {

// A static text drawn with the movie's embedded fonts; `toDevice` maps the text
// character's space to the canvas.
void DrawStaticText(TCanvas& canvas, const swf::TStaticText& text, const swf::TMovie& movie,
                    const TAffine& toDevice, const swf::TCxform& cx, TQuality quality);

// A text field: background and border, then its laid-out glyphs and underlines, kept
// inside the field's box.
void DrawTextField(TCanvas& canvas, swf::TTextField& field, swf::TFontLibrary* devices,
                   const TAffine& toDevice, const swf::TCxform& cx, TQuality quality);

}  // namespace render
