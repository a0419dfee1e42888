// Drawing a stage's display tree into a canvas: shapes, morphs, bitmaps and text of
// every object, with the colour transforms of the clips they are in, masks by clip
// depth, blend modes and filters.
#pragma once

#include "player/render/raster.h"
#include "player/swf/stage.h"

namespace render {

// Work bounds of one picture: objects drawn, and the layers that blend modes, filters
// and masks take.
constexpr std::size_t MaxDrawnObjects = 50000;
constexpr unsigned MaxLayers = 16;

struct TStageView {
  TAffine MovieToDevice = TAffine::Scale(1 / 20.0);  // twips to canvas pixels
  TQuality Quality = TQuality::High;
  bool Background = true;  // fill the canvas with the movie's background first
};

void DrawStage(TCanvas& canvas, const swf::TStage& stage, const TStageView& view);

// One display object's content and children (not its own matrix and colour transform)
// through toDevice, from its own twips to the canvas: BitmapData.draw.
void DrawObject(TCanvas& canvas, const swf::TStage& stage, const swf::TDisplayObject& o,
                const TAffine& toDevice, TQuality quality);

// One text object (an edit text or a static text) at toDevice; the text painter's.
void DrawTextObject(TCanvas& canvas, const swf::TStage& stage, const swf::TDisplayObject& o,
                    const TAffine& toDevice, const swf::TCxform& cx, TQuality quality);

// Composites a layer onto a canvas of the same size by a blend mode.
void Composite(TCanvas& dst, const TCanvas& layer, swf::TBlendMode mode);
// Applies the filters to a layer in place (pixels as device pixels; `scale` is the
// pixels per movie pixel, for blur sizes).
void ApplyFilters(TCanvas& layer, const std::vector<swf::TFilter>& filters, double scale);

}  // namespace render
