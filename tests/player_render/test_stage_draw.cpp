// Pictures of whole stages: nested clips with their colour transforms, masks by clip
// depth, blend modes, bitmaps and morphs, at low quality so that pixels are exact.
#include <doctest/doctest.h>

#include "player/render/stage_draw.h"
#include "player/swf/writer.h"
#include "tests/player_swf/fixtures.h"

#include <limits>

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

// ---- hostile movies: the work of one picture is bounded ----------------------------------

TEST_CASE("stage picture: a shape of many fills and many edges costs their sum") {
  // 60,000 fill styles and 120,000 edges, each edge with a fill of its own: searched
  // fill by fill this is 7 billion edge visits.
  TShape s;
  const int fills = 60000;
  for (int i = 0; i < fills; ++i) s.Fills.push_back(SolidFill({uint8_t(i), 0, 255, 255}));
  for (int i = 0; i < 2 * fills; ++i) {
    TEdge e;
    e.X0 = (i % 40) * 20;
    e.Y0 = 0;
    e.X1 = e.X0;
    e.Y1 = 800;
    e.Fill1 = uint16_t(1 + i / 2 % fills);
    s.Edges.push_back(e);
  }
  TStyleGroup g;
  g.FillCount = uint16_t(fills);
  g.EdgeCount = s.Edges.size();
  s.Groups.push_back(g);
  s.Bounds = s.EdgeBounds = {0, 0, 800, 800};
  TCanvas c(40, 40);
  c.Clear({255, 255, 255, 255});
  render::DrawShape(c, s, render::TAffine::Scale(1 / 20.0), TCxform(), render::TQuality::Low,
                    [](uint16_t) { return nullptr; });
  // Fill k lies between its two edges, one pixel column: the even columns.
  CHECK(c.At(20, 20).B == 255);
  CHECK(c.At(20, 20).G == 0);
  CHECK(Is(c.At(21, 20), {255, 255, 255, 255}));

  // Two fills of one shape still meet along their shared edges.
  TShapeBuilder b;
  const uint16_t red = b.AddFill(SolidFill({255, 0, 0, 255}));
  const uint16_t blue = b.AddFill(SolidFill({0, 0, 255, 255}));
  b.Rect(0, 0, 400, 800, red);
  b.Rect(400, 0, 800, 800, blue);
  render::DrawShape(c, b.Shape(), render::TAffine::Scale(1 / 20.0), TCxform(),
                    render::TQuality::Low, [](uint16_t) { return nullptr; });
  CHECK(Is(c.At(10, 20), {255, 0, 0, 255}));
  CHECK(Is(c.At(30, 20), {0, 0, 255, 255}));
}

// A movie's first frame drawn at 800 x 600 in low quality, against a work budget.
struct TBudgetedPicture {
  TStage Stage;
  TCanvas Canvas{800, 600};
  render::TWorkBudget Budget;
  render::TStageView View;
  explicit TBudgetedPicture(TMovie movie) : Stage(std::move(movie)) {
    Stage.Advance();
    Canvas.Budget = &Budget;
    View.Quality = render::TQuality::Low;
    render::DrawStage(Canvas, Stage, View);
  }
};

TEST_CASE("stage picture: past the picture's budget the rest is left out") {
  // 80 sprites of 80 squares that each cover the whole stage, and a green square above
  // them all: 6,400 full fills of a 800 x 600 picture are 3 billion pixels.
  TMovieWriter w(6, {0, 0, 16000, 12000});
  w.SetBackgroundColor({255, 255, 255, 255});
  w.DefineShape(1, {0, 0, 16000, 12000}, {255, 0, 0, 255});
  TMovieWriter inner(6, {0, 0, 16000, 12000});
  for (uint16_t d = 1; d <= 80; ++d) inner.PlaceObject2(At(d, 1));
  inner.ShowFrame();
  w.DefineSprite(2, inner);
  w.DefineShape(3, {0, 0, 16000, 12000}, {0, 255, 0, 255});
  for (uint16_t d = 1; d <= 80; ++d) w.PlaceObject2(At(d, 2));
  w.PlaceObject2(At(100, 3));
  w.ShowFrame();
  TReadResult r = ReadMovie(w.Finish());
  REQUIRE(r.Status == TReadStatus::Ok);
  TBudgetedPicture pic(std::move(r.Movie));
  CHECK(pic.Budget.Work == 0);
  CHECK(Is(pic.Canvas.At(400, 300), {255, 0, 0, 255}));  // the first squares, drawn
  // Without the budget (a small picture) the green square on top shows.
  TCanvas small(40, 30);
  render::DrawStage(small, pic.Stage, pic.View);
  CHECK(Is(small.At(20, 15), {0, 255, 0, 255}));
}

TEST_CASE("stage picture: layers of blend modes stop at the picture's share") {
  // Each layer is a whole picture; 400 of them at 800 x 600 are 190 million pixels.
  TMovieWriter w(8, {0, 0, 16000, 12000});
  w.SetBackgroundColor({0, 0, 0, 255});
  w.DefineShape(1, Square(0, 0, 16000, 12000, {10, 10, 10, 255}), 3);
  for (uint16_t d = 1; d <= 400; ++d) {
    TPlacement p = At(d, 1);
    p.HasBlend = true;
    p.Blend = TBlendMode::Add;
    w.PlaceObject3(p);
  }
  w.ShowFrame();
  TReadResult r = ReadMovie(w.Finish());
  REQUIRE(r.Status == TReadStatus::Ok);
  TBudgetedPicture pic(std::move(r.Movie));
  CHECK(pic.Budget.LayerPixels < 800u * 600u);
  // Past the share the squares are drawn as they are, without their layer: opaque.
  CHECK(Is(pic.Canvas.At(400, 300), {10, 10, 10, 255}));
}

TEST_CASE("stage picture: a button of 1024 records at 65535 depths draws within bounds") {
  TReadResult r = ReadMovie(fixture::ButtonAtEveryDepth(Frame));
  REQUIRE(r.Usable());
  TStage stage(std::move(r.Movie));
  for (int tick = 0; tick < 3; ++tick) {
    stage.Advance();
    stage.MouseMove(50, 50);
    stage.MouseDown(50, 50);
    TCanvas c(40, 40);
    render::TStageView v;
    v.Quality = render::TQuality::Low;
    render::DrawStage(c, stage, v);
    CHECK(Is(c.At(2, 2), {255, 0, 0, 255}));
    stage.MouseUp(50, 50);
  }
}

TEST_CASE("filters: blurs and shadows out of the usual range leave a sound picture") {
  // A damaged movie may give a negative blur or a shadow thrown far past the layer.
  struct { double Blur, Distance; uint8_t Type; } cases[] = {
      {-40, 0, FilterBlur}, {-40, 3, FilterDropShadow}, {2, 1e300, FilterDropShadow},
      {2, -1e12, FilterDropShadow}, {-1e300, 0, FilterGlow}};
  for (const auto& c : cases) {
    CAPTURE(c.Blur);
    CAPTURE(c.Distance);
    TCanvas layer(40, 40);
    // A tall narrow bar: what a filter's reach shrank would cut to nothing one way only.
    for (int y = 0; y < 40; ++y)
      for (int x = 18; x < 22; ++x) layer.Row(y)[x] = 0xff0000ffu;
    TFilter f;
    f.Type = c.Type;
    f.BlurX = f.BlurY = c.Blur;
    f.Distance = c.Distance;
    f.Colors = {{0, 0, 0, 255}};
    render::ApplyFilters(layer, {f}, 1.0);
    CHECK(layer.Width() == 40);
    CHECK(layer.Pixels().size() == 40u * 40u);
  }
}

TEST_CASE("stage picture: a clip scaled or moved by an infinity, or turned by NaN, leaves a sound picture") {
  // Scripts may set such figures; the clip keeps them and the picture must still come out.
  TMovieWriter w(8, Frame);
  w.SetBackgroundColor({0, 0, 255, 255});
  w.DefineShape(1, Square(0, 0, 400, 400, {255, 0, 0, 255}), 3);
  w.PlaceObject2(At(1, 1));
  w.ShowFrame();
  std::vector<uint8_t> file = w.Finish();
  const double inf = std::numeric_limits<double>::infinity();
  struct TCase { const char* What; void (*Set)(TDisplayObject&, double); double V; };
  const TCase cases[] = {
      {"x scale", [](TDisplayObject& o, double v) { o.SetScaleXPercent(v); }, inf},
      {"y scale", [](TDisplayObject& o, double v) { o.SetScaleYPercent(v); }, -inf},
      {"turn", [](TDisplayObject& o, double v) { o.SetRotationDegrees(v); }, inf},
      {"position", [](TDisplayObject& o, double v) { o.SetX(v); o.SetY(v); }, inf},
  };
  for (const TCase& k : cases) {
    CAPTURE(k.What);
    TReadResult r = ReadMovie(file);
    REQUIRE(r.Status == TReadStatus::Ok);
    TStage stage(std::move(r.Movie));
    stage.Advance();
    REQUIRE(stage.Root()->Children.size() == 1);
    TDisplayObject* o = stage.Root()->Children.begin()->second.get();
    k.Set(*o, k.V);
    TCanvas c(40, 40);
    render::TStageView v;
    v.Quality = render::TQuality::Low;
    render::DrawStage(c, stage, v);
    // below the square (and right of it, but for the stretched x) only the background
    CHECK(Is(c.At(39, 39), {0, 0, 255, 255}));
    if (k.Set != cases[0].Set) CHECK(Is(c.At(39, 5), {0, 0, 255, 255}));
    // back to plain figures the square is where it was
    o->SetRotationDegrees(0);
    o->SetScaleXPercent(100);
    o->SetScaleYPercent(100);
    o->SetX(0);
    o->SetY(0);
    render::DrawStage(c, stage, v);
    CHECK(Is(c.At(5, 5), {255, 0, 0, 255}));
    CHECK(o->RotationDegrees() == 0);
    CHECK(o->ScaleXPercent() == 100);
  }
}
