#include "player/swf/drawing.h"

#include <algorithm>

namespace swf {

void TDrawing::Grow(int32_t x, int32_t y, uint16_t line) {
  // Edges count; a line widens the box by what its style said.
  int32_t half = line && line <= FLinePads.size() ? FLinePads[line - 1] : 0;
  TRect& b = FShape.Bounds;
  TRect& e = FShape.EdgeBounds;
  if (!FAny) {
    b = TRect{x - half, y - half, x + half, y + half};
    e = TRect{x, y, x, y};
    FAny = true;
    return;
  }
  b.Left = std::min(b.Left, x - half);
  b.Top = std::min(b.Top, y - half);
  b.Right = std::max(b.Right, x + half);
  b.Bottom = std::max(b.Bottom, y + half);
  e.Left = std::min(e.Left, x);
  e.Top = std::min(e.Top, y);
  e.Right = std::max(e.Right, x);
  e.Bottom = std::max(e.Bottom, y);
}

void TDrawing::Edge(const TEdge& e) {
  if (FShape.Edges.size() >= MaxDrawnEdges) return;
  if (!e.Fill1 && !e.Line) return;  // the pen moves and draws nothing
  FShape.Edges.push_back(e);
  Grow(e.X0, e.Y0, e.Line);
  if (e.Curve) Grow(e.Cx, e.Cy, e.Line);
  Grow(e.X1, e.Y1, e.Line);
  if (FShape.Groups.empty()) FShape.Groups.push_back(TStyleGroup());
  TStyleGroup& g = FShape.Groups.back();
  g.FillCount = uint16_t(FShape.Fills.size());
  g.LineCount = uint16_t(FShape.Lines.size());
  g.EdgeCount = FShape.Edges.size();
}

// The side from the pen back to where the open fill began.
TEdge TDrawing::ClosingEdge() const {
  TEdge e;
  e.X0 = FX;
  e.Y0 = FY;
  e.X1 = FStartX;
  e.Y1 = FStartY;
  e.Fill1 = FFill;
  return e;
}

void TDrawing::CloseFill() {
  if (!FFill || (FX == FStartX && FY == FStartY)) return;
  TEdge e = ClosingEdge();
  e.Line = FLine;  // the closing side is drawn with the pen in use
  Edge(e);
  FX = FStartX;
  FY = FStartY;
}

bool TDrawing::Hit(double x, double y, double hairline) const {
  if (!FFill || (FX == FStartX && FY == FStartY) || FShape.Edges.size() >= MaxDrawnEdges)
    return HitShape(FShape, x, y, hairline);
  TShape closed = FShape;
  closed.Edges.push_back(ClosingEdge());
  return HitShape(closed, x, y, hairline);
}

void TDrawing::LineStyle(uint16_t width, TRgba color, bool wideBounds) {
  if (FShape.Lines.size() >= MaxDrawnStyles) return;
  TLineStyle l;
  l.Width = width;
  l.Color = color;
  FShape.Lines.push_back(l);
  FLinePads.push_back(wideBounds ? width : width / 2);
  FLine = uint16_t(FShape.Lines.size());
}

void TDrawing::LineOff() { FLine = 0; }

void TDrawing::BeginFill(const TFillStyle& fill) {
  EndFill();
  if (FShape.Fills.size() >= MaxDrawnStyles) return;
  FShape.Fills.push_back(fill);
  FFill = uint16_t(FShape.Fills.size());
  FStartX = FX;
  FStartY = FY;
  if (!FShape.HasFill && fill.Type == FillSolid) {
    FShape.HasFill = true;
    FShape.Fill = fill.Color;
  }
}

void TDrawing::EndFill() {
  CloseFill();
  FFill = 0;
}

void TDrawing::MoveTo(int32_t x, int32_t y) {
  // A fill's outline closes before the pen leaves it; the next one starts here.
  CloseFill();
  FX = FStartX = x;
  FY = FStartY = y;
}

void TDrawing::LineTo(int32_t x, int32_t y) {
  TEdge e;
  e.X0 = FX;
  e.Y0 = FY;
  e.X1 = x;
  e.Y1 = y;
  e.Fill1 = FFill;
  e.Line = FLine;
  Edge(e);
  FX = x;
  FY = y;
}

void TDrawing::CurveTo(int32_t cx, int32_t cy, int32_t x, int32_t y) {
  TEdge e;
  e.X0 = FX;
  e.Y0 = FY;
  e.Cx = cx;
  e.Cy = cy;
  e.X1 = x;
  e.Y1 = y;
  e.Curve = true;
  e.Fill1 = FFill;
  e.Line = FLine;
  Edge(e);
  FX = x;
  FY = y;
}

void TDrawing::Clear() { *this = TDrawing(); }

}  // namespace swf
