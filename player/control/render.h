// The stage on a window: the mapping between the window and the movie, and the copy of
// the rasterizer's picture to a device context. No movie content is drawn with GDI.
#pragma once
#include <windows.h>
#include <cstdint>

#include "player/render/raster.h"
#include "player/swf/stage.h"

namespace movieplayer {

enum class TScaleMode { ShowAll, NoBorder, ExactFit, NoScale };

// Parses the Scale property's text ("ShowAll", "NoBorder", "ExactFit", "NoScale", any
// case); anything else shows all.
TScaleMode ParseScaleMode(const wchar_t* text);

// Parses the Quality property's text ("Low", "Medium", "High", "Best", "AutoLow",
// "AutoHigh", any case); anything else is high.
render::TQuality ParseQuality(const wchar_t* text);

// Where the movie's frame lands in a window rectangle: pixels per twip and the pixel
// position of the frame's top-left corner.
struct TView {
  double ScaleX = 1.0 / 20, ScaleY = 1.0 / 20;
  double OffsetX = 0, OffsetY = 0;
  swf::TRect Frame;  // twips
  RECT Stage = {0, 0, 0, 0};  // the frame's rectangle in pixels

  RECT ToPixels(const swf::TRect& r) const;
  // Pixel to twips; points outside the frame give twips outside it.
  void ToMovie(int x, int y, int32_t& tx, int32_t& ty) const;
  // Movie twips to the pixels of the rectangle the view was fitted into.
  render::TAffine MovieToPixels() const;
};

TView FitFrame(const swf::TRect& frame, const RECT& bounds, TScaleMode mode);

// The largest picture drawn at the window's own size; a larger window gets a smaller
// picture stretched onto it, so that the stage's memory stays bounded.
constexpr int64_t MaxCanvasPixels = 2048 * 1536;

// Draws the stage into `canvas` (kept by the caller between paints, resized as needed)
// and copies it onto the whole of `bounds`: the movie scaled by the mode, the rest of
// the rectangle in the background colour.
void PaintStage(HDC dc, const RECT& bounds, const swf::TStage& stage, TScaleMode mode,
                render::TQuality quality, render::TCanvas& canvas);

}  // namespace movieplayer
