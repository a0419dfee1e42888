// Pictures of whole stages: nested clips with their colour transforms, masks by clip
// depth, blend modes, bitmaps and morphs, at low quality so that pixels are exact.
#include <doctest/doctest.h>

#include "player/render/stage_draw.h"
#include "player/swf/writer.h"

using namespace swf;
using render::TCanvas;

namespace {

const TRect Frame{0, 0, 800, 800};  // 40 x 40 pixels

TShape Square(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const TRgba& c) {
  TShapeBuilder b;
  b.Rect(x0, y0, x1, y1, b.AddFill(SolidFill(c)));
  return b.Shape();
}

TCanvas Picture(const std::vector<uint8_t>& file, int ticks = 1) {
  TReadResult r = ReadMovie(file);
  REQUIRE(r.Status == TReadStatus::Ok);
  TStage stage(std::move(r.Movie));
  for (int i = 0; i < ticks; ++i) stage.Advance();
  TCanvas c(40, 40);
  render::TStageView v;
  v.Quality = render::TQuality::Low;
  render::DrawStage(c, stage, v);
  return c;
}

bool Is(const TRgba& a, const TRgba& b, int tol = 0) {
  return std::abs(a.R - b.R) <= tol && std::abs(a.G - b.G) <= tol && std::abs(a.B - b.B) <= tol &&
         std::abs(a.A - b.A) <= tol;
}

TPlacement At(uint16_t depth, uint16_t id, const TMatrix& m = TMatrix()) {
  TPlacement p;
  p.Depth = depth;
  p.HasCharacter = true;
  p.CharacterId = id;
  p.HasMatrix = true;
  p.Matrix = m;
  return p;
}

}  // namespace

TEST_CASE("stage picture: background, then shapes by depth") {
  TMovieWriter w(8, Frame);
  w.SetBackgroundColor({0, 0, 255, 255});
  w.DefineShape(1, Square(0, 0, 400, 400, {255, 0, 0, 255}), 3);
  w.DefineShape(2, Square(200, 200, 600, 600, {0, 255, 0, 255}), 3);
  w.PlaceObject2(At(2, 2));
  w.PlaceObject2(At(1, 1));
  w.ShowFrame();
  TCanvas c = Picture(w.Finish());
  CHECK(Is(c.At(39, 39), {0, 0, 255, 255}));
  CHECK(Is(c.At(5, 5), {255, 0, 0, 255}));
  CHECK(Is(c.At(15, 15), {0, 255, 0, 255}));  // depth 2 above depth 1
  CHECK(Is(c.At(25, 25), {0, 255, 0, 255}));
}

TEST_CASE("stage picture: colour transforms multiply through nested clips") {
  TMovieWriter w(8, Frame);
  w.SetBackgroundColor({0, 0, 0, 255});
  w.DefineShape(1, Square(0, 0, 800, 800, {200, 200, 200, 255}), 3);
  TMovieWriter inner(8, Frame);
  TPlacement p = At(1, 1);
  p.HasCxform = true;
  p.Cxform.Mul[0] = 0.5f;  // red halved inside
  inner.PlaceObject2(p);
  inner.ShowFrame();
  w.DefineSprite(2, inner);
  TPlacement outer = At(1, 2);
  outer.HasCxform = true;
  outer.Cxform.Mul[1] = 0.5f;  // green halved outside
  outer.Cxform.Add[2] = 20;    // and blue raised
  w.PlaceObject2(outer);
  w.ShowFrame();
  TCanvas c = Picture(w.Finish());
  CHECK(Is(c.At(20, 20), {100, 100, 220, 255}, 1));
}

TEST_CASE("stage picture: a mask by clip depth cuts the depths it covers only") {
  TMovieWriter w(8, Frame);
  w.SetBackgroundColor({255, 255, 255, 255});
  w.DefineShape(1, Square(0, 0, 400, 800, {1, 2, 3, 255}), 3);       // the mask: left half
  w.DefineShape(2, Square(0, 0, 800, 800, {255, 0, 0, 255}), 3);     // masked
  w.DefineShape(3, Square(0, 600, 800, 800, {0, 0, 255, 255}), 3);   // above the mask's range
  TPlacement mask = At(1, 1);
  mask.HasClipDepth = true;
  mask.ClipDepth = 2;
  w.PlaceObject2(mask);
  w.PlaceObject2(At(2, 2));
  w.PlaceObject2(At(3, 3));
  w.ShowFrame();
  TCanvas c = Picture(w.Finish());
  CHECK(Is(c.At(5, 5), {255, 0, 0, 255}));       // inside the mask
  CHECK(Is(c.At(35, 5), {255, 255, 255, 255}));  // outside: cut, and the mask is not drawn
  CHECK(Is(c.At(35, 35), {0, 0, 255, 255}));     // depth 3 is not masked
}

TEST_CASE("stage picture: blend modes through a layer") {
  struct TCase {
    TBlendMode Mode;
    TRgba Expected;
  } cases[] = {
      {TBlendMode::Normal, {100, 150, 200, 255}},
      {TBlendMode::Multiply, {39, 88, 157, 255}},
      {TBlendMode::Screen, {161, 212, 243, 255}},
      {TBlendMode::Add, {200, 255, 255, 255}},
      {TBlendMode::Subtract, {0, 0, 0, 255}},
      {TBlendMode::Difference, {0, 0, 0, 255}},
      {TBlendMode::Darken, {100, 150, 200, 255}},
  };
  for (const TCase& k : cases) {
    CAPTURE(int(k.Mode));
    TMovieWriter w(8, Frame);
    w.SetBackgroundColor({100, 150, 200, 255});
    w.DefineShape(1, Square(0, 0, 800, 800, {100, 150, 200, 255}), 3);
    TPlacement p = At(1, 1);
    p.HasBlend = true;
    p.Blend = k.Mode;
    w.PlaceObject3(p);
    w.ShowFrame();
    TCanvas c = Picture(w.Finish());
    CHECK(Is(c.At(20, 20), k.Expected, 2));
  }
}

TEST_CASE("stage picture: a bitmap fill shows its pixels") {
  TMovieWriter w(8, Frame);
  TBitmap bm;
  bm.Width = 2;
  bm.Height = 2;
  bm.Pixels = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80000000u};  // premultiplied
  w.DefineBitsLossless2(5, bm);
  TShapeBuilder b;
  TMatrix m;
  m.ScaleX = m.ScaleY = 200;  // each bitmap pixel 10 screen pixels
  b.Rect(0, 0, 400, 400, b.AddFill(BitmapFill(5, m)));
  w.DefineShape(1, b.Shape(), 3);
  w.PlaceObject2(At(1, 1));
  w.ShowFrame();
  TCanvas c = Picture(w.Finish());
  CHECK(Is(c.At(2, 2), {255, 0, 0, 255}));
  CHECK(Is(c.At(12, 2), {0, 255, 0, 255}));
  CHECK(Is(c.At(2, 12), {0, 0, 255, 255}));
  CHECK(Is(c.At(12, 12), {127, 127, 127, 255}, 1));  // half black over white
}
