// Playback: frames and the display list, frame actions, the commands a movie sends, and
// button tracking with the pointer.
#include <doctest/doctest.h>

#include "tests/player_swf/fixtures.h"

using namespace swf;
using fixture::Commands;
using fixture::Read;
using Strings = std::vector<std::string>;

namespace {

// Three frames: a shape placed, moved and scaled, then removed; frame actions name
// their frame.
TMovie ThreeFrames(bool stopInLast = false) {
  TMovieWriter w(6, fixture::Stage);
  w.DefineShape(1, {0, 0, 100, 200}, {255, 0, 0, 255});
  w.Place(5, 1);
  w.DoAction({ActFSCommand("frame", "0")});
  w.ShowFrame();
  TPlacement move;
  move.Move = true;
  move.Depth = 5;
  move.HasMatrix = true;
  move.Matrix = Translate(1000, 2000, 2.0, 3.0);
  w.PlaceObject2(move);
  w.DoAction({ActFSCommand("frame", "1")});
  w.ShowFrame();
  w.RemoveObject2(5);
  TActionList last = {ActFSCommand("frame", "2")};
  if (stopInLast) last.push_back(ActStop());
  w.DoAction(last);
  w.ShowFrame();
  return Read(w.Finish());
}

TMovie OneFrame(const TActionList& actions) {
  TMovieWriter w(6, fixture::Stage);
  w.DoAction(actions);
  w.ShowFrame();
  return Read(w.Finish());
}

}  // namespace

TEST_CASE("stage: frames build the display list and loop") {
  TStage stage(ThreeFrames());
  CHECK(stage.FrameCount() == 3);
  CHECK(stage.DrawList().empty());  // nothing before the first tick
  CHECK(stage.FrameIntervalMs() == 83);

  stage.Advance();
  CHECK(stage.CurrentFrame() == 0);
  std::vector<TDrawItem> items = stage.DrawList();
  REQUIRE(items.size() == 1);
  CHECK(items[0].Kind == TItemKind::Shape);
  CHECK(items[0].Depth == 5);
  CHECK(items[0].CharacterId == 1);
  CHECK(items[0].Bounds == TRect{0, 0, 100, 200});
  CHECK(items[0].HasFill);
  CHECK(items[0].Fill == TRgba{255, 0, 0, 255});
  CHECK(Commands(stage) == Strings{"frame(0)"});

  uint32_t revision = stage.Revision();
  stage.Advance();
  CHECK(stage.Revision() != revision);
  items = stage.DrawList();
  REQUIRE(items.size() == 1);
  CHECK(items[0].Bounds == TRect{1000, 2000, 1200, 2600});  // scaled, then moved
  CHECK(Commands(stage) == Strings{"frame(1)"});

  stage.Advance();
  CHECK(stage.DrawList().empty());
  CHECK(Commands(stage) == Strings{"frame(2)"});

  // Back to the first frame: the list is built again from the start.
  stage.Advance();
  CHECK(stage.CurrentFrame() == 0);
  REQUIRE(stage.DrawList().size() == 1);
  CHECK(stage.DrawList()[0].Bounds == TRect{0, 0, 100, 200});
  CHECK(Commands(stage) == Strings{"frame(0)"});
}

TEST_CASE("stage: stop, play and the host's own goto") {
  TStage stage(ThreeFrames(true));
  for (int i = 0; i < 3; ++i) stage.Advance();
  CHECK(stage.CurrentFrame() == 2);
  CHECK_FALSE(stage.Playing());
  Commands(stage);
  stage.Advance();
  CHECK(stage.CurrentFrame() == 2);
  CHECK(Commands(stage).empty());  // a stopped frame does not run its actions again

  stage.GotoFrame(1);
  CHECK(stage.CurrentFrame() == 1);
  CHECK(stage.DrawList().at(0).Bounds == TRect{1000, 2000, 1200, 2600});
  CHECK(Commands(stage) == Strings{"frame(1)"});
  stage.GotoFrame(99);  // past the end: the last frame
  CHECK(stage.CurrentFrame() == 2);
  stage.Play();
  stage.Advance();
  CHECK(stage.CurrentFrame() == 0);
}

TEST_CASE("stage: timeline actions") {
  auto frames = [](const std::vector<TActionList>& perFrame) {
    TMovieWriter w(6, fixture::Stage);
    for (std::size_t i = 0; i < perFrame.size(); ++i) {
      TActionList a = perFrame[i];
      a.insert(a.begin(), ActFSCommand("at", std::to_string(i)));
      w.DoAction(a);
      w.ShowFrame();
    }
    return Read(w.Finish());
  };
  struct TCase {
    const char* Name;
    std::vector<TActionList> Frames;
    int Ticks;
    Strings Expected;
    uint32_t Frame;
    bool Playing;
  } cases[] = {
      {"plays on", {{}, {}, {}}, 3, {"at(0)", "at(1)", "at(2)"}, 2, true},
      {"gotoFrame stops there", {{ActGotoFrame(2)}, {}, {}}, 2, {"at(0)", "at(2)"}, 2, false},
      {"gotoFrame then play", {{ActGotoFrame(2), ActPlay()}, {}, {}}, 2,
       {"at(0)", "at(2)", "at(0)", "at(2)"}, 2, true},
      {"nextFrame", {{ActNextFrame()}, {}, {}}, 2, {"at(0)", "at(1)"}, 1, false},
      {"previousFrame", {{}, {ActPreviousFrame()}, {}}, 3, {"at(0)", "at(1)", "at(0)"}, 0,
       false},
      {"previousFrame at the first frame", {{ActPreviousFrame()}, {}}, 2, {"at(0)"}, 0, false},
      // Past the end the playhead rests on the last frame without running its actions.
      {"gotoFrame past the end", {{ActGotoFrame(500)}, {}}, 1, {"at(0)"}, 1, false},
      {"actions after a goto still run", {{ActGotoFrame(1), ActFSCommand("after", "")}, {}}, 1,
       {"at(0)", "after()", "at(1)"}, 1, false},
      {"stop", {{ActStop()}, {}}, 3, {"at(0)"}, 0, false},
      // Each frame sends the playhead to the other: bounded per tick, never a hang.
      {"goto ping-pong", {{ActGotoFrame(1), ActPlay()}, {ActGotoFrame(0), ActPlay()}}, 1, {}, 0,
       true},
  };
  for (const TCase& c : cases) {
    CAPTURE(std::string(c.Name));
    TStage stage(frames(c.Frames));
    for (int i = 0; i < c.Ticks; ++i) stage.Advance();
    Strings got = Commands(stage);
    if (std::string(c.Name) == "goto ping-pong") {
      CHECK(got.size() == MaxGotoChain);
      continue;
    }
    CHECK(got == c.Expected);
    CHECK(stage.CurrentFrame() == c.Frame);
    CHECK(stage.Playing() == c.Playing);
  }
}

TEST_CASE("stage: fscommand and getURL from GetURL and GetURL2") {
  struct TCase {
    const char* Name;
    TActionList Actions;
    Strings Expected;
  } cases[] = {
      {"GetURL", {ActFSCommand("exit", "now")}, {"exit(now)"}},
      {"GetURL with empty args", {ActFSCommand("press", "")}, {"press()"}},
      {"prefix in any case", {ActGetURL("fscommand:quit", "x")}, {"quit(x)"}},
      {"plain GetURL", {ActGetURL("http://example.invalid/a", "_self")},
       {"url:http://example.invalid/a|_self"}},
      {"GetURL2 from strings",
       {ActPush({PushString("FSCommand:release"), PushString("arg")}), ActGetURL2()},
       {"release(arg)"}},
      {"GetURL2 from the constant pool",
       {ActConstantPool({"unused", "FSCommand:exit", "bye"}),
        ActPush({PushConstant(1), PushConstant(2)}), ActGetURL2()},
       {"exit(bye)"}},
      {"GetURL2 with a number argument",
       {ActPush({PushString("FSCommand:move"), PushInteger(-42)}), ActGetURL2()},
       {"move(-42)"}},
      {"GetURL2 with a fraction", {ActPush({PushString("FSCommand:f"), PushDouble(2.5)}), ActGetURL2()},
       {"f(2.5)"}},
      {"a bad constant index gives an empty string",
       {ActConstantPool({"FSCommand:a"}), ActPush({PushConstant(0), PushConstant(7)}),
        ActGetURL2()},
       {"a()"}},
      {"a 16-bit index past the pool", {ActPush({PushConstant(40000), PushString("t")}), ActGetURL2()},
       {"url:|t"}},
      {"GetURL2 on an empty stack", {ActGetURL2()}, {"url:|"}},
      {"a pool is kept for later actions",
       {ActConstantPool({"FSCommand:x", "y"}), ActPush({PushConstant(0), PushConstant(1)}),
        ActGetURL2(), ActPush({PushConstant(0), PushConstant(1)}), ActGetURL2()},
       {"x(y)", "x(y)"}},
      {"order is kept", {ActFSCommand("a", ""), ActFSCommand("b", ""), ActFSCommand("c", "")},
       {"a()", "b()", "c()"}},
      {"string concatenation",
       {ActPush({PushString("FSCommand:"), PushString("ex")}), ActPush({PushString("it")}),
        ActSimple(TActionCode::StringAdd), ActSimple(TActionCode::StringAdd),
        ActPush({PushString("")}), ActGetURL2()},
       {"exit()"}},
      {"a variable set and read back",
       {ActPush({PushString("cmd"), PushString("FSCommand:exit")}),
        ActSimple(TActionCode::SetVariable), ActPush({PushString("cmd")}),
        ActSimple(TActionCode::GetVariable), ActPush({PushString("")}), ActGetURL2()},
       {"exit()"}},
  };
  for (const TCase& c : cases) {
    CAPTURE(std::string(c.Name));
    TStage stage(OneFrame(c.Actions));
    stage.Advance();
    CHECK(Commands(stage) == c.Expected);
  }
}

TEST_CASE("stage: the event queue is bounded") {
  TActionList many;
  for (std::size_t i = 0; i < MaxQueuedEvents + 100; ++i) many.push_back(ActFSCommand("x", ""));
  TStage stage(OneFrame(many));
  stage.Advance();
  CHECK(stage.TakeEvents().size() == MaxQueuedEvents);
  CHECK(stage.TakeEvents().empty());
}

TEST_CASE("stage: push button tracking") {
  struct TStep {
    char Kind;  // m(ove), d(own), u(p), l(eave)
    int32_t X, Y;
  };
  const int32_t inX = 2000, inY = 1500, outX = 8000, outY = 8000;
  struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
    Strings Expected;
    TButtonState Final;
  } cases[] = {
      {"click", {{'m', inX, inY}, {'d', inX, inY}, {'u', inX, inY}}, {"press(p)", "release(r)"},
       TButtonState::OverUp},
      {"click without a move first", {{'d', inX, inY}, {'u', inX, inY}},
       {"press(p)", "release(r)"}, TButtonState::OverUp},
      {"release outside", {{'d', inX, inY}, {'m', outX, outY}, {'u', outX, outY}},
       {"press(p)", "outside(o)"}, TButtonState::Idle},
      {"release outside without a move", {{'d', inX, inY}, {'u', outX, outY}},
       {"press(p)", "outside(o)"}, TButtonState::Idle},
      {"out and back in", {{'d', inX, inY}, {'m', outX, outY}, {'m', inX, inY}, {'u', inX, inY}},
       {"press(p)", "release(r)"}, TButtonState::OverUp},
      {"pointer leaves the control while pressed", {{'d', inX, inY}, {'l', 0, 0}, {'u', outX, outY}},
       {"press(p)", "outside(o)"}, TButtonState::Idle},
      {"press outside, release over it", {{'d', outX, outY}, {'m', inX, inY}, {'u', inX, inY}}, {},
       TButtonState::OverUp},
      {"hover only", {{'m', inX, inY}, {'m', outX, outY}}, {}, TButtonState::Idle},
      // A shape's left and bottom edges are inside it, its right and top ones outside, as
      // the player's shape hit test has them.
      {"edges: the right one is outside", {{'d', 3000, 1500}, {'u', 3000, 1500}}, {},
       TButtonState::Idle},
      {"edges: the top one is outside", {{'d', 2000, 1000}, {'u', 2000, 1000}}, {},
       TButtonState::Idle},
      {"edges: the left one is inside", {{'d', 1000, 1500}, {'u', 1000, 1500}},
       {"press(p)", "release(r)"}, TButtonState::OverUp},
      {"edges: the bottom one is inside", {{'d', 2000, 2000}, {'u', 2000, 2000}},
       {"press(p)", "release(r)"}, TButtonState::OverUp},
      {"a second press without a release ends the first",
       {{'d', inX, inY}, {'d', inX, inY}, {'u', inX, inY}},
       {"press(p)", "release(r)", "press(p)", "release(r)"}, TButtonState::OverUp},
      {"release without a press", {{'u', inX, inY}}, {}, TButtonState::OverUp},
  };
  for (const TCase& c : cases) {
    CAPTURE(std::string(c.Name));
    TStage stage(Read(fixture::ButtonMovie()));
    stage.Advance();
    for (const TStep& s : c.Steps) {
      switch (s.Kind) {
        case 'm': stage.MouseMove(s.X, s.Y); break;
        case 'd': stage.MouseDown(s.X, s.Y); break;
        case 'u': stage.MouseUp(s.X, s.Y); break;
        case 'l': stage.MouseLeave(); break;
      }
    }
    CHECK(Commands(stage) == c.Expected);
    CHECK(stage.ButtonState(1) == c.Final);
    CHECK(stage.OverButton() == (c.Final == TButtonState::OverUp));
  }
}

TEST_CASE("stage: button states while tracking") {
  TStage stage(Read(fixture::ButtonMovie()));
  stage.Advance();
  CHECK(stage.ButtonState(1) == TButtonState::Idle);
  CHECK(stage.ButtonState(2) == TButtonState::Idle);  // no button there
  stage.MouseMove(2000, 1500);
  CHECK(stage.ButtonState(1) == TButtonState::OverUp);
  stage.MouseDown(2000, 1500);
  CHECK(stage.ButtonState(1) == TButtonState::OverDown);
  stage.MouseMove(0, 0);
  CHECK(stage.ButtonState(1) == TButtonState::OutDown);
  stage.MouseMove(2000, 1500);
  CHECK(stage.ButtonState(1) == TButtonState::OverDown);
  stage.MouseUp(2000, 1500);
  CHECK(stage.ButtonState(1) == TButtonState::OverUp);
  stage.MouseLeave();
  CHECK(stage.ButtonState(1) == TButtonState::Idle);
}

TEST_CASE("stage: a button shows the records of its state and is hit by its hit area") {
  TMovieWriter w(6, fixture::Stage);
  w.DefineShape(1, {0, 0, 1000, 1000}, {1, 0, 0, 255});   // up
  w.DefineShape(2, {0, 0, 1000, 1000}, {2, 0, 0, 255});   // over
  w.DefineShape(3, {0, 0, 1000, 1000}, {3, 0, 0, 255});   // down
  w.DefineShape(4, {200, 200, 400, 400}, {4, 0, 0, 255}); // hit area only
  w.DefineFont2(5, "Tahoma", false, true);
  TEditText label = fixture::Label({0, 0, 1000, 300}, "Кнопка", 5);
  label.HasTextColor = true;
  label.TextColor = {9, 8, 7, 255};
  w.DefineEditText(6, label);
  TButton b;
  b.Records = {ButtonRecord(6, 9, StateUp | StateOver | StateDown),  // drawn above, by depth
               ButtonRecord(1, 1, StateUp), ButtonRecord(2, 1, StateOver),
               ButtonRecord(3, 1, StateDown), ButtonRecord(4, 2, StateHitTest)};
  b.Conditions = {OnConditions(CondOverUpToOverDown, {ActFSCommand("press", "")})};
  w.DefineButton2(7, b);
  TMatrix at = Translate(5000, 6000, 2.0, 2.0);  // the hit area lands on 5400..5800
  w.Place(3, 7, &at);
  w.ShowFrame();
  TStage stage(Read(w.Finish()));
  stage.Advance();

  auto fills = [&] {
    std::vector<int> out;
    for (const TDrawItem& i : stage.DrawList())
      out.push_back(i.Kind == TItemKind::Shape ? i.Fill.R : -1);
    return out;
  };
  CHECK(fills() == std::vector<int>{1, -1});
  std::vector<TDrawItem> items = stage.DrawList();
  CHECK(items[0].Bounds == TRect{5000, 6000, 7000, 8000});
  CHECK(items[0].InButton);
  CHECK(items[0].Depth == 3);
  CHECK(items[1].Text == "Кнопка");
  CHECK(items[1].FontName == "Tahoma");
  CHECK(items[1].Italic);
  CHECK_FALSE(items[1].Bold);
  CHECK(items[1].FontHeight == 600);
  CHECK(items[1].TextColor == TRgba{9, 8, 7, 255});
  CHECK(items[1].Bounds == TRect{5000, 6000, 7000, 6600});

  stage.MouseMove(5100, 6100);  // on the picture, outside the hit area
  CHECK(stage.ButtonState(3) == TButtonState::Idle);
  uint32_t revision = stage.Revision();
  stage.MouseMove(5500, 6500);
  CHECK(stage.Revision() != revision);
  CHECK(fills() == std::vector<int>{2, -1});
  stage.MouseDown(5500, 6500);
  CHECK(fills() == std::vector<int>{3, -1});
  CHECK(Commands(stage) == Strings{"press()"});
}

TEST_CASE("stage: the topmost button takes the pointer") {
  TMovieWriter w(6, fixture::Stage);
  w.DefineShape(1, {0, 0, 4000, 1000}, {1, 1, 1, 255});
  w.DefineShape(2, {3000, 0, 4000, 1000}, {2, 2, 2, 255});
  w.DefineButton2(3, fixture::SimpleButton(1, {OnConditions(CondOverDownToOverUp,
                                                            {ActFSCommand("bar", "")})}));
  w.DefineButton2(4, fixture::SimpleButton(2, {OnConditions(CondOverDownToOverUp,
                                                            {ActFSCommand("exit", "")})}));
  w.Place(10, 3);
  w.Place(11, 4);
  w.DefineShape(5, {0, 0, 16000, 12000}, {0, 0, 0, 255});
  w.Place(20, 5);  // a shape above both does not take the pointer
  w.ShowFrame();
  TStage stage(Read(w.Finish()));
  stage.Advance();
  stage.MouseDown(3500, 500);
  stage.MouseUp(3500, 500);
  stage.MouseDown(1000, 500);
  stage.MouseUp(1000, 500);
  CHECK(Commands(stage) == Strings{"exit()", "bar()"});
}

TEST_CASE("stage: menu buttons take a press dragged onto them") {
  TMovieWriter w(6, fixture::Stage);
  w.DefineShape(1, {0, 0, 1000, 1000}, {1, 1, 1, 255});
  w.DefineShape(2, {2000, 0, 3000, 1000}, {2, 2, 2, 255});
  for (uint16_t id : {3, 4}) {
    TButton b = fixture::SimpleButton(id == 3 ? 1 : 2, {
        OnConditions(CondOverUpToOverDown | CondIdleToOverDown,
                     {ActFSCommand("in", std::to_string(id))}),
        OnConditions(CondOverDownToIdle, {ActFSCommand("out", std::to_string(id))}),
        OnConditions(CondOverDownToOverUp, {ActFSCommand("pick", std::to_string(id))}),
    });
    b.TrackAsMenu = true;
    w.DefineButton2(id, b);
    w.Place(id, id);
  }
  w.ShowFrame();
  TStage stage(Read(w.Finish()));
  stage.Advance();
  stage.MouseDown(500, 500);
  stage.MouseMove(1500, 500);
  stage.MouseMove(2500, 500);
  stage.MouseUp(2500, 500);
  CHECK(Commands(stage) == Strings{"in(3)", "out(3)", "in(4)", "pick(4)"});
}

TEST_CASE("stage: a button that leaves the display list ends its tracking") {
  TMovieWriter w(6, fixture::Stage);
  w.DefineShape(1, {0, 0, 1000, 1000}, {1, 1, 1, 255});
  w.DefineButton2(2, fixture::SimpleButton(1, {
      OnConditions(CondOverUpToOverDown, {ActFSCommand("press", ""), ActNextFrame()}),
      OnConditions(CondOverDownToOverUp | CondOutDownToIdle, {ActFSCommand("release", "")}),
  }));
  w.Place(1, 2);
  w.DoAction({ActStop()});
  w.ShowFrame();
  w.RemoveObject2(1);
  w.ShowFrame();
  TStage stage(Read(w.Finish()));
  stage.Advance();
  stage.MouseDown(500, 500);
  CHECK(stage.CurrentFrame() == 1);
  CHECK_FALSE(stage.OverButton());
  stage.MouseUp(500, 500);
  CHECK(Commands(stage) == Strings{"press()"});
  CHECK(stage.DrawList().empty());
}

TEST_CASE("stage: an empty stage does nothing and draws nothing") {
  TStage none;
  TStage failed(ReadMovie(fixture::Bytes{'F', 'W', 'S'}).Movie);
  for (TStage* s : {&none, &failed}) {
    CHECK(s->Empty());
    s->Advance();
    s->MouseMove(1, 1);
    s->MouseDown(1, 1);
    s->MouseUp(1, 1);
    s->MouseLeave();
    s->GotoFrame(5);
    CHECK(s->DrawList().empty());
    CHECK(s->TakeEvents().empty());
    CHECK(s->FrameCount() == 0);
    CHECK(s->CurrentFrame() == 0);
    CHECK(s->FrameIntervalMs() == 83);
  }
}

TEST_CASE("stage: frame rates are clamped") {
  struct TCase {
    uint16_t Rate88;
    unsigned Ms;
  } cases[] = {{0, 83}, {12 << 8, 83}, {1, 1000}, {25 << 8, 40}, {0xFFFF, 8}, {0x1880, 41}};
  for (const TCase& c : cases) {
    CAPTURE(c.Rate88);
    TMovieWriter w(6, fixture::Stage, c.Rate88);
    w.ShowFrame();
    CHECK(TStage(Read(w.Finish())).FrameIntervalMs() == c.Ms);
  }
}

TEST_CASE("stage: copies of a long string cost bounded memory") {
  const std::string longText(60000, 'x');
  SUBCASE("pushed many times from the pool") {
    std::vector<TPushValue> pushes(4000, PushConstant(0));
    TStage stage(OneFrame({ActConstantPool({longText}), ActPush(pushes), ActGetURL2()}));
    stage.Advance();
    // Past the stack's byte budget the copies are undefined, as the last two here.
    CHECK(Commands(stage) == Strings{"url:|"});
  }
  SUBCASE("doubled by concatenation") {
    TActionList a = {ActPush({PushString("FSCommand:"), PushString(std::string(20000, 'y'))})};
    a.push_back(ActSimple(TActionCode::StringAdd));  // 20 KB: kept
    a.push_back(ActPush({PushString("")}));
    a.push_back(ActGetURL2());
    a.push_back(ActPush({PushString("FSCommand:"), PushString(longText)}));
    a.push_back(ActPush({PushString(longText)}));
    a.push_back(ActSimple(TActionCode::StringAdd));  // 120 KB: too long, undefined
    a.push_back(ActSimple(TActionCode::StringAdd));
    a.push_back(ActPush({PushString("")}));
    a.push_back(ActGetURL2());
    TStage stage(OneFrame(a));
    stage.Advance();
    std::vector<TEvent> events = stage.TakeEvents();
    REQUIRE(events.size() == 2);
    CHECK(events[0].Kind == TEventKind::FSCommand);
    CHECK(events[0].Command.size() == 20000);
    CHECK(events[1].Kind == TEventKind::FSCommand);  // "FSCommand:" + undefined
    CHECK(events[1].Command.empty());
  }
}
