// The display tree: sprites with timelines of their own, the runner seam that gets every
// action block raw, and the bounds that keep a hostile movie small.
#include <doctest/doctest.h>

#include "player/swf/stage.h"
#include "player/swf/writer.h"
#include "player_swf/fixtures.h"

using namespace swf;

namespace {

TMovie Read(const std::vector<uint8_t>& file) {
  TReadResult r = ReadMovie(file);
  REQUIRE(r.Usable());
  return std::move(r.Movie);
}

// A runner that records what it was handed.
class TRecorder : public IActionRunner {
 public:
  struct TCall {
    std::string Clip;
    uint8_t Version;
    std::vector<uint8_t> Bytes;
  };
  std::vector<TCall>* Calls;
  std::vector<std::string>* Events;
  void Run(TStage& stage, TDisplayObject& clip, const TActionBlock& block) override {
    Calls->push_back({clip.Kind == TObjectKind::Root ? "_root" : clip.Name, block.Version, block.Bytes});
  }
  void OnEvent(TStage&, TDisplayObject& o, TObjectEvent ev, uint32_t) override {
    if (ev == TObjectEvent::Load) Events->push_back("load " + o.Name);
    if (ev == TObjectEvent::Unload) Events->push_back("unload " + o.Name);
  }
};

}  // namespace

TEST_CASE("tree: a sprite plays its own timeline inside a stopped root") {
  TMovieWriter w(6, fixture::Stage);
  w.DefineShape(1, {0, 0, 100, 100}, {255, 0, 0, 255});
  TMovieWriter inner(6, fixture::Stage);
  for (int f = 0; f < 3; ++f) {
    TPlacement p;
    p.Depth = 1;
    p.Move = f > 0;
    p.HasCharacter = f == 0;
    p.CharacterId = 1;
    p.HasMatrix = true;
    p.Matrix = Translate(f * 1000, 0);
    inner.PlaceObject2(p);
    inner.ShowFrame();
  }
  w.DefineSprite(2, inner);
  TMatrix at = Translate(5000, 5000, 2.0, 2.0);
  w.Place(1, 2, &at, "walker");
  w.DoAction({ActStop()});
  w.ShowFrame();
  w.ShowFrame();
  TStage stage(Read(w.Finish()));
  std::vector<int32_t> xs;
  for (int i = 0; i < 4; ++i) {
    stage.Advance();
    std::vector<TDrawItem> items = stage.DrawList();
    REQUIRE(items.size() == 1);
    CHECK(items[0].Depth == 1);
    xs.push_back(items[0].Bounds.Left);
  }
  CHECK(stage.CurrentFrame() == 0);  // the root stopped, the sprite did not
  CHECK(xs == std::vector<int32_t>{5000, 7000, 9000, 5000});
  TDisplayObject* walker = stage.Root()->ChildNamed("WALKER", false);
  REQUIRE(walker);
  CHECK(walker->CurrentFrame == 0);
  CHECK(walker->FrameCount() == 3);
  CHECK(stage.Root()->ChildNamed("WALKER", true) == nullptr);
}

TEST_CASE("tree: the runner gets every block raw, with its version and clip") {
  TMovieWriter w(7, fixture::Stage);
  TMovieWriter inner(7, fixture::Stage);
  inner.DoAction({ActPlay()});
  inner.ShowFrame();
  w.DefineSprite(2, inner);
  w.DoAction({ActStop()});
  w.Place(1, 2, nullptr, "kid");
  w.ShowFrame();
  TStage stage(Read(w.Finish()));
  auto rec = std::make_unique<TRecorder>();
  std::vector<TRecorder::TCall> calls;
  std::vector<std::string> events;
  rec->Calls = &calls;
  rec->Events = &events;
  stage.SetRunner(std::move(rec));
  stage.Advance();
  REQUIRE(calls.size() == 2);
  // The root's frame actions first, then those of the clip it placed.
  CHECK(calls[0].Clip == "_root");
  CHECK(calls[0].Version == 7);
  CHECK(calls[0].Bytes == std::vector<uint8_t>{0x07, 0x00});
  CHECK(calls[1].Clip == "kid");
  CHECK(calls[1].Bytes == std::vector<uint8_t>{0x06, 0x00});
  // The clip is loaded as its parent's frame is built; the root once that frame is.
  CHECK(events == std::vector<std::string>{"load kid", "load "});

  // Scripts' own placing: attach, duplicate, remove.
  TDisplayObject* root = stage.Root();
  TDisplayObject* a = stage.Attach(*root, 2, "copy", 10);
  REQUIRE(a);
  CHECK(root->ChildAt(10) == a);
  TDisplayObject* d = stage.Duplicate(*a, "twin", 11);
  REQUIRE(d);
  CHECK(d->PlacedByScript);
  uint32_t id = d->Id;
  stage.Remove(*d);
  CHECK(stage.Find(id) == nullptr);
  CHECK(events.back() == "unload twin");
}

TEST_CASE("tree: properties as scripts see them") {
  TDisplayObject o;
  o.SetX(12.5);
  o.SetY(-3);
  CHECK(o.Matrix.TranslateX == 250);
  CHECK(o.Y() == -3);
  o.SetRotationDegrees(90);
  CHECK(o.RotationDegrees() == doctest::Approx(90));
  o.SetScaleXPercent(200);
  CHECK(o.ScaleXPercent() == doctest::Approx(200));
  CHECK(o.ScaleYPercent() == doctest::Approx(100));
  CHECK(o.RotationDegrees() == doctest::Approx(90));
  o.SetAlphaPercent(50);
  CHECK(o.Cxform.Mul[3] == doctest::Approx(0.5));
}

TEST_CASE("tree: labels, goto and a goto back that rebuilds the list") {
  TMovieWriter w(6, fixture::Stage);
  w.DefineShape(1, {0, 0, 100, 100}, {255, 0, 0, 255});
  w.DefineShape(2, {0, 0, 100, 100}, {0, 255, 0, 255});
  w.Place(1, 1);
  w.ShowFrame();
  w.FrameLabel("second");
  w.Place(2, 2);
  w.ShowFrame();
  w.RemoveObject2(1);
  w.ShowFrame();
  TStage stage(Read(w.Finish()));
  stage.Advance();
  stage.Advance();
  stage.Advance();
  CHECK(stage.DrawList().size() == 1);  // frame 2: depth 1 removed
  REQUIRE(stage.Root()->FrameOfLabel("SECOND") == 1);
  CHECK(stage.GotoLabel(*stage.Root(), "second", false));
  CHECK(stage.CurrentFrame() == 1);
  CHECK(stage.DrawList().size() == 2);
  CHECK_FALSE(stage.GotoLabel(*stage.Root(), "nowhere", false));
}

TEST_CASE("tree: a button of 1024 records at 65535 depths stays within bounds") {
  // The movie grows to 67 million draw items when expanded without limits.
  TReadResult r = ReadMovie(fixture::ButtonAtEveryDepth(fixture::Stage));
  REQUIRE(r.Usable());
  TStage stage(std::move(r.Movie));
  stage.Advance();
  stage.MouseMove(50, 50);
  stage.Advance();
  CHECK(stage.DrawList().size() <= MaxObjects);
}

TEST_CASE("tree: a sprite that places itself does not nest without end") {
  TMovieWriter w(6, fixture::Stage);
  w.DefineShape(1, {0, 0, 100, 100}, {255, 0, 0, 255});
  TMovieWriter inner(6, fixture::Stage);
  inner.Place(1, 1);
  inner.Place(2, 2);  // itself
  inner.ShowFrame();
  w.DefineSprite(2, inner);
  w.Place(1, 2);
  w.ShowFrame();
  TStage stage(Read(w.Finish()));
  stage.Advance();
  CHECK(stage.DrawList().size() == 1);
}

TEST_CASE("tree: edit texts placed many times hold a bounded share of text") {
  // 4,000 copies of a field of a million characters would hold gigabytes.
  TMovieWriter w(6, fixture::Stage);
  w.DefineFont2(1, "_sans");
  TEditText t;
  t.Bounds = {0, 0, 2000, 400};
  t.HasFont = true;
  t.FontId = 1;
  t.FontHeight = 240;
  t.HasText = true;
  t.Text = std::string(1u << 20, 'x');
  w.DefineEditText(2, t);
  for (uint16_t d = 1; d <= 4000; ++d) w.Place(d, 2);
  w.ShowFrame();
  for (uint16_t d = 1; d <= 4000; ++d) w.RemoveObject2(d);
  w.Place(5000, 2);
  w.ShowFrame();
  TStage stage(Read(w.Finish()));
  stage.Advance();
  std::size_t full = 0, empty = 0;
  for (const auto& [depth, o] : stage.Root()->Children) {
    REQUIRE(bool(o->Field));
    (o->Field->Length() ? full : empty) += 1;
  }
  CHECK(full >= 1);
  CHECK(full * t.Text.size() <= MaxStageTextBytes);
  CHECK(full + empty == 4000);  // every field is there; those past the share are empty
  // The share of removed fields is given back.
  stage.Advance();
  REQUIRE(stage.Root()->Children.size() == 1);
  CHECK(stage.Root()->Children.begin()->second->Field->Length() == t.Text.size());
}
