// What a script draws, as hit tests see it: an open fill, the side that closes a fill,
// and lines thinner than a pixel of the stage.
#include <doctest/doctest.h>

#include "player/swf/drawing.h"

using namespace swf;

namespace {

TFillStyle Solid() {
  TFillStyle f;
  f.Type = FillSolid;
  f.Color = {255, 0, 0, 255};
  return f;
}

}  // namespace

TEST_CASE("drawing: an open fill is hit as the closed outline it is shown as") {
  // Two sides of a triangle; the third closes it when shown.
  TDrawing d;
  d.BeginFill(Solid());
  d.LineTo(2000, 0);
  d.LineTo(2000, 2000);
  CHECK(d.Hit(1500, 500));
  CHECK_FALSE(d.Hit(500, 1500));  // beyond the closing side, left of an open one
  CHECK_FALSE(d.Hit(2500, 500));
}

TEST_CASE("drawing: the side that closes a fill is drawn with the pen in use") {
  TDrawing d;
  d.LineStyle(200, {0, 0, 255, 255});
  d.BeginFill(Solid());
  d.LineTo(2000, 0);
  d.LineTo(2000, 2000);
  d.MoveTo(5000, 5000);  // closes the triangle from (2000, 2000) back to (0, 0)
  // Points beside the diagonal, outside the fill: within half the line's width, and not.
  CHECK(d.Hit(1000 - 50, 1000 + 50));
  CHECK_FALSE(d.Hit(1000 - 120, 1000 + 120));
}

TEST_CASE("drawing: a hairline is hit within half a pixel of the stage") {
  struct Case { double hairline, offset; bool hit; };
  for (const Case& c : {Case{10, 8, true}, Case{10, 12, false}, Case{1.25, 8, false},
                        Case{1.25, 1, true}}) {
    TDrawing d;
    d.LineStyle(0, {0, 0, 0, 255});
    d.MoveTo(0, 0);
    d.LineTo(4000, 0);
    CAPTURE(c.hairline);
    CAPTURE(c.offset);
    CHECK(d.Hit(2000, c.offset, c.hairline) == c.hit);
  }
}
