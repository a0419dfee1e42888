// The keyboard's focus on the stage, through the entry points the control feeds from
// its window's key and mouse messages.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "player/script/runner.h"
#include "tests/player_swf/fixtures.h"

using namespace swf;
using Strings = std::vector<std::string>;

namespace {

// A button of `shape` that sends over(name), out(name) and press(name).
TButton NamedButton(uint16_t shape, const std::string& name) {
  return fixture::SimpleButton(shape, {
      OnConditions(CondIdleToOverUp, {ActFSCommand("over", name)}),
      OnConditions(CondOverUpToIdle, {ActFSCommand("out", name)}),
      OnConditions(CondOverUpToOverDown, {ActFSCommand("press", name)}),
  });
}

}  // namespace

TEST_CASE("focus: Tab and shift+Tab light the buttons in their order, Enter presses the lit one") {
  TMovieWriter w(6, fixture::Stage);
  w.DefineShape(1, {1000, 1000, 3000, 2000}, {10, 20, 30, 255});
  w.DefineShape(3, {5000, 1000, 7000, 2000}, {10, 20, 30, 255});
  w.DefineButton2(2, NamedButton(1, "a"));
  w.DefineButton2(4, NamedButton(3, "b"));
  w.Place(1, 4);  // the right one first in the display list: the order is by place
  w.Place(2, 2);
  w.DoAction({ActStop()});
  w.ShowFrame();
  TStage stage(fixture::Read(w.Finish()));
  stage.SetRunner(script::MakeStageRunner(""));
  stage.Advance();
  fixture::Commands(stage);

  stage.KeyDown(9, 9);
  stage.KeyUp(9, 9);
  CHECK(fixture::Commands(stage) == Strings{"over(a)"});
  stage.KeyDown(9, 9);
  CHECK(fixture::Commands(stage) == Strings{"out(a)", "over(b)"});
  stage.KeyDown(13, 13);
  CHECK(fixture::Commands(stage) == Strings{"press(b)"});
  // Shift held: backwards, and round from the first to the last.
  stage.KeyDown(16);
  stage.KeyDown(9, 9);
  CHECK(fixture::Commands(stage) == Strings{"out(b)", "over(a)"});
  stage.KeyDown(9, 9);
  CHECK(fixture::Commands(stage) == Strings{"out(a)", "over(b)"});
  stage.KeyUp(16);
  stage.KeyDown(9, 9);
  CHECK(fixture::Commands(stage) == Strings{"out(b)", "over(a)"});

  // The pointer moving takes the light away; Enter then presses nothing.
  stage.MouseMove(100, 100);
  CHECK(fixture::Commands(stage) == Strings{"out(a)"});
  stage.KeyDown(13, 13);
  CHECK(fixture::Commands(stage).empty());
}

TEST_CASE("text input: keys type into the focused input field through restrict and maxChars") {
  // The control hands each key with the character it types; the field takes it.
  TMovieWriter w(6, fixture::Stage);
  TEditText t;
  t.Bounds = {0, 0, 4000, 400};
  w.DefineEditText(1, t);
  TPlacement p;
  p.Depth = 1;
  p.HasCharacter = true;
  p.CharacterId = 1;
  p.HasName = true;
  p.Name = "field";
  w.PlaceObject2(p);
  // field.restrict = "a-z"; field.maxChars = 4; Selection.setFocus("field");
  w.DoAction({ActPush({PushString("field")}), ActSimple(TActionCode(0x1C)),
              ActPush({PushString("restrict"), PushString("a-z")}), ActSimple(TActionCode(0x4F)),
              ActPush({PushString("field")}), ActSimple(TActionCode(0x1C)),
              ActPush({PushString("maxChars"), PushInteger(4)}), ActSimple(TActionCode(0x4F)),
              ActPush({PushString("field"), PushInteger(1), PushString("Selection")}),
              ActSimple(TActionCode(0x1C)), ActPush({PushString("setFocus")}),
              ActSimple(TActionCode(0x52)), ActSimple(TActionCode(0x17))});
  w.ShowFrame();
  TStage stage(fixture::Read(w.Finish()));
  stage.SetRunner(script::MakeStageRunner());
  stage.Advance();
  auto text = [&] {
    TDisplayObject* f = stage.Root()->ChildAt(1 - 16384);
    return f && f->Field ? f->Field->Text() : std::string("(no field)");
  };
  struct TKey { uint32_t Code, Char; const char* After; };
  const TKey keys[] = {
      {65, 'A', "a"},     // only the lower case is allowed: the key types it
      {49, '1', "a"},     // kept out
      {66, 'b', "ab"},
      {8, 8, "a"},        // Backspace
      {67, 'c', "ac"}, {68, 'd', "acd"}, {69, 'e', "acde"},
      {70, 'f', "acde"},  // maxChars
      {37, 0, "acde"},    // the caret one back
      {46, 0, "acd"},     // Delete takes the last character
  };
  for (const TKey& k : keys) {
    stage.KeyDown(k.Code, k.Char);
    stage.KeyUp(k.Code, k.Char);
    CHECK(text() == k.After);
  }
}
