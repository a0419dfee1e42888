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
