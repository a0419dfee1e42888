// Drawing a stage with GDI, and the mapping between the window and the movie.
#pragma once
#include <windows.h>
#include <cstdint>

#include "player/swf/stage.h"

namespace movieplayer {

enum class TScaleMode { ShowAll, NoBorder, ExactFit, NoScale };

// Parses the Scale property's text ("ShowAll", "NoBorder", "ExactFit", "NoScale", any
// case); anything else shows all.
TScaleMode ParseScaleMode(const wchar_t* text);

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
};

TView FitFrame(const swf::TRect& frame, const RECT& bounds, TScaleMode mode);

// Paints the whole of bounds: the background colour, then the stage's items clipped to
// the frame.
void DrawStage(HDC dc, const RECT& bounds, const swf::TStage& stage, TScaleMode mode);

}  // namespace movieplayer
