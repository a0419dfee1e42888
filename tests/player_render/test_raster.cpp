// Pixels of shapes read back from files the writer made, at low quality (no
// anti-aliasing, so every pixel is exact) and at high quality where coverage matters.
#include <doctest/doctest.h>

#include <cmath>
#include <cstdlib>

#include "player/render/raster.h"
#include "player/swf/writer.h"

using namespace swf;
using render::TCanvas;
using render::TQuality;

namespace {

const TRgba White{255, 255, 255, 255};

// Writes the shape as DefineShape`version`, reads it back and draws it at 1:1.
TCanvas Draw(const TShape& shape, int version, TQuality q, int w = 40, int h = 40,
             const TCxform& cx = TCxform(), const TMatrix& m = TMatrix()) {
  TMovieWriter wr(8, {0, 0, w * 20, h * 20});
  wr.DefineShape(1, shape, version);
  wr.ShowFrame();
  TReadResult r = ReadMovie(wr.Finish());
  REQUIRE(r.Status == TReadStatus::Ok);
  const TCharacter* c = r.Movie.Find(1);
  REQUIRE(c);
  TCanvas canvas(w, h);
  canvas.Clear(White);
  render::TAffine toPx = render::TAffine::From(m).Then(render::TAffine::Scale(1 / 20.0));
  render::DrawShape(canvas, c->Shape, toPx, cx, q, nullptr);
  return canvas;
}

bool Same(const TRgba& a, const TRgba& b, int tol = 0) {
  return std::abs(a.R - b.R) <= tol && std::abs(a.G - b.G) <= tol &&
         std::abs(a.B - b.B) <= tol && std::abs(a.A - b.A) <= tol;
}

}  // namespace

TEST_CASE("raster: a red square covers exactly its pixels at low quality") {
  for (int version : {1, 2, 3, 4}) {
    CAPTURE(version);
    TShapeBuilder b;
    b.Rect(200, 100, 400, 300, b.AddFill(SolidFill({255, 0, 0, 255})));
    TCanvas c = Draw(b.Shape(), version, TQuality::Low);
    int red = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        bool inside = x >= 10 && x < 20 && y >= 5 && y < 15;
        CHECK(Same(c.At(x, y), inside ? TRgba{255, 0, 0, 255} : White));
        red += inside;
      }
    CHECK(red == 100);
  }
}

TEST_CASE("raster: half-covered pixels blend at high quality, not at low") {
  TShapeBuilder b;
  b.Rect(210, 100, 400, 300, b.AddFill(SolidFill({0, 0, 0, 255})));  // left edge at 10.5 px
  TCanvas hi = Draw(b.Shape(), 3, TQuality::High);
  TRgba edge = hi.At(10, 8);
  CHECK(edge.R > 110);
  CHECK(edge.R < 145);
  CHECK(Same(hi.At(11, 8), {0, 0, 0, 255}));
  TCanvas lo = Draw(b.Shape(), 3, TQuality::Low);
  CHECK(Same(lo.At(9, 8), White));
  CHECK(Same(lo.At(10, 8), {0, 0, 0, 255}));  // the pixel centre 10.5 on the edge is in
  CHECK(Same(lo.At(19, 8), {0, 0, 0, 255}));
  CHECK(Same(lo.At(20, 8), White));
}

TEST_CASE("raster: fill sides, holes and style groups") {
  // An outer square filled on its inside and an inner square bounding the hole: the
  // inner edges carry the fill on the other side.
  TShapeBuilder b;
  uint16_t blue = b.AddFill(SolidFill({0, 0, 255, 255}));
  b.Rect(0, 0, 600, 600, blue);
  b.SetFills(blue, 0);
  b.MoveTo(200, 200);
  b.LineTo(400, 200);
  b.LineTo(400, 400);
  b.LineTo(200, 400);
  b.LineTo(200, 200);
  // A second group: a green square drawn above the first group's fill.
  b.NewGroup();
  b.Rect(500, 500, 700, 700, b.AddFill(SolidFill({0, 255, 0, 255})));
  TCanvas c = Draw(b.Shape(), 2, TQuality::Low);
  CHECK(Same(c.At(5, 5), {0, 0, 255, 255}));
  CHECK(Same(c.At(15, 15), White));  // the hole
  CHECK(Same(c.At(22, 22), {0, 0, 255, 255}));
  CHECK(Same(c.At(29, 29), {0, 255, 0, 255}));  // the later group is on top
  CHECK(Same(c.At(33, 33), {0, 255, 0, 255}));
}

TEST_CASE("raster: a linear gradient is its middle colour at its middle") {
  TShapeBuilder b;
  // The gradient square (-16384..16384) scaled to 40 px (800 twips) and centred.
  TMatrix m = Translate(400, 400, 800.0 / 32768, 800.0 / 32768);
  b.Rect(0, 0, 800, 800,
         b.AddFill(GradientFill(FillLinear, m, {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 255}}})));
  TCanvas c = Draw(b.Shape(), 3, TQuality::Low);
  CHECK(Same(c.At(0, 10), {255, 0, 0, 255}, 8));
  CHECK(Same(c.At(39, 10), {0, 0, 255, 255}, 8));
  TRgba mid = c.At(20, 10);
  CHECK(Same(mid, {127, 0, 128, 255}, 4));
  // Radial: the centre is the first stop, the corner beyond the radius the last.
  TShapeBuilder r;
  r.Rect(0, 0, 800, 800,
         r.AddFill(GradientFill(FillRadial, m, {{0, {255, 255, 255, 255}}, {255, {0, 0, 0, 255}}})));
  TCanvas rc = Draw(r.Shape(), 3, TQuality::Low);
  CHECK(Same(rc.At(20, 20), {255, 255, 255, 255}, 12));
  CHECK(Same(rc.At(0, 0), {0, 0, 0, 255}));
}

TEST_CASE("raster: colour transforms and alpha") {
  TShapeBuilder b;
  b.Rect(0, 0, 400, 400, b.AddFill(SolidFill({200, 100, 50, 255})));
  TCxform cx;
  cx.Mul[0] = 0.5f;
  cx.Add[2] = 100;
  cx.Mul[3] = 0.5f;
  TCanvas c = Draw(b.Shape(), 3, TQuality::Low, 40, 40, cx);
  // (100, 100, 150) at half alpha over white.
  CHECK(Same(c.At(5, 5), {177, 177, 202, 255}, 1));
}

TEST_CASE("raster: lines have their width, hairlines one pixel") {
  TShapeBuilder b;
  uint16_t thick = b.AddLine(SolidLine(80, {0, 0, 0, 255}));  // 4 px
  b.SetLine(thick);
  b.MoveTo(100, 400);
  b.LineTo(700, 400);
  TCanvas c = Draw(b.Shape(), 3, TQuality::Low);
  int dark = 0;
  for (int y = 0; y < 40; ++y) dark += c.At(20, y).R == 0;
  CHECK(dark == 4);
  CHECK(Same(c.At(20, 18), {0, 0, 0, 255}));
  CHECK(Same(c.At(20, 21), {0, 0, 0, 255}));
  // Round caps reach past the ends by half the width.
  CHECK(Same(c.At(4, 20), {0, 0, 0, 255}));
  CHECK(Same(c.At(2, 20), White));

  TShapeBuilder h;
  h.SetLine(h.AddLine(SolidLine(0, {0, 0, 0, 255})));
  h.MoveTo(100, 410);
  h.LineTo(700, 410);
  TCanvas hc = Draw(h.Shape(), 3, TQuality::Low);
  int hdark = 0;
  for (int y = 0; y < 40; ++y) hdark += hc.At(20, y).R == 0;
  CHECK(hdark == 1);
}

TEST_CASE("raster: curves, rotation and hit tests follow the real outline") {
  TShapeBuilder b;
  uint16_t f = b.AddFill(SolidFill({0, 0, 0, 255}));
  // A circle of radius 300 twips around (400, 400) from four quadratic curves.
  b.SetFills(0, f);
  b.MoveTo(700, 400);
  b.CurveTo(700, 700, 400, 700);
  b.CurveTo(100, 700, 100, 400);
  b.CurveTo(100, 100, 400, 100);
  b.CurveTo(700, 100, 700, 400);
  TShape s = b.Shape();
  TCanvas c = Draw(s, 3, TQuality::Low);
  CHECK(Same(c.At(20, 20), {0, 0, 0, 255}));
  CHECK(Same(c.At(6, 6), White));  // inside the bounds, outside the circle
  CHECK(render::HitShape(s, 400, 400));
  CHECK_FALSE(render::HitShape(s, 120, 120));
  CHECK_FALSE(render::HitShape(s, 900, 400));

  // A square rotated by 45 degrees about its centre is a diamond.
  TShapeBuilder q;
  q.Rect(-200, -200, 200, 200, q.AddFill(SolidFill({0, 0, 0, 255})));
  TMatrix rot;
  rot.ScaleX = rot.ScaleY = std::cos(3.14159265358979 / 4);
  rot.RotateSkew0 = std::sin(3.14159265358979 / 4);
  rot.RotateSkew1 = -rot.RotateSkew0;
  rot.TranslateX = rot.TranslateY = 400;
  TCanvas d = Draw(q.Shape(), 3, TQuality::Low, 40, 40, TCxform(), rot);
  CHECK(Same(d.At(20, 7), {0, 0, 0, 255}));   // the top corner at y 5.9
  CHECK(Same(d.At(11, 11), White));           // a square's corner would be here
  CHECK(Same(d.At(7, 20), {0, 0, 0, 255}));
}
