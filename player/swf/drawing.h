// What a script draws into a clip with the drawing methods (lineStyle, beginFill,
// moveTo, lineTo, curveTo, endFill, clear): a shape of the clip's own, beneath its
// children, grown one edge at a time. Coordinates are twips of the clip's space.
#pragma once

#include "player/swf/swf.h"

#include <cstddef>
#include <cstdint>

namespace swf {

constexpr std::size_t MaxDrawnEdges = 200000;  // per clip: a script's loop stops growing it
constexpr std::size_t MaxDrawnStyles = 20000;

class TDrawing {
 public:
  const TShape& Shape() const { return FShape; }
  bool Empty() const { return FShape.Edges.empty(); }
  // A point of the clip's space on what is drawn, an open fill read as closed (as it
  // is shown).
  bool Hit(double x, double y, double hairline = 10) const;

  // A line of width twips (0: hairline); Off: no line from here on. The box grows by
  // half the width on every side, or by all of it (wideBounds: movies before 8).
  void LineStyle(uint16_t width, TRgba color, bool wideBounds = false);
  void LineOff();
  // A fill from the pen's place; an open fill is closed first. Off (beginFill()
  // without a colour) ends it.
  void BeginFill(const TFillStyle& fill);
  void EndFill();
  void MoveTo(int32_t x, int32_t y);
  void LineTo(int32_t x, int32_t y);
  void CurveTo(int32_t cx, int32_t cy, int32_t x, int32_t y);
  void Clear();

 private:
  void Edge(const TEdge& e);
  void CloseFill();
  TEdge ClosingEdge() const;
  void Grow(int32_t x, int32_t y, uint16_t line);

  TShape FShape;
  std::vector<int32_t> FLinePads;  // per line style: how far it widens the box
  bool FAny = false;      // bounds hold something
  int32_t FX = 0, FY = 0;  // the pen
  int32_t FStartX = 0, FStartY = 0;  // where the open fill's outline began
  uint16_t FFill = 0, FLine = 0;     // 1-based styles in use, 0 none
};

}  // namespace swf
