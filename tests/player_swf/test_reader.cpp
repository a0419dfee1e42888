// The movie reader on well-formed files written by the writer: every tag and action it
// understands, plain and compressed, and the text encodings.
#include <doctest/doctest.h>

#include <cstring>

#include "tests/player_swf/fixtures.h"

using namespace swf;
using fixture::Bytes;

namespace {

// A movie with one of everything the reader understands, over three frames.
TMovieWriter Everything(uint8_t version = 6) {
  TMovieWriter w(version, {0, 0, 11000, 8000}, 0x1880);  // 24.5 frames per second
  w.SetBackgroundColor({0x12, 0x34, 0x56, 255});
  w.DefineShape(1, {-100, -200, 300, 400}, {1, 2, 3, 255}, 1);
  w.DefineShape(2, {0, 0, 100000, 50}, {4, 5, 6, 255}, 2);
  w.DefineShape(3, {10, 20, 30, 40}, {7, 8, 9, 128}, 3);
  w.DefineFont2(4, "Arial", true, false);
  TEditText t = fixture::Label({100, 200, 4100, 800}, "Привет, мир", 4);
  t.HasTextColor = true;
  t.TextColor = {200, 100, 50, 255};
  t.FontHeight = 360;
  t.Align = TAlign::Center;
  t.Multiline = t.WordWrap = t.Border = true;
  t.LeftMargin = 40;
  t.RightMargin = 60;
  t.VariableName = "greeting";
  w.DefineEditText(5, t);
  TButton b = fixture::SimpleButton(1, {
      OnConditions(CondOverUpToOverDown, {ActFSCommand("press", "")}),
      OnConditions(CondOverDownToOverUp | CondOutDownToIdle, {ActFSCommand("release", "x")}),
      OnConditions(CondOverDownToIdle, {ActStop()}),
  });
  b.Records.push_back(ButtonRecord(5, 2, StateOver, Translate(-50, 70, 2.0, 0.5)));
  w.DefineButton2(6, b);

  TMatrix m = Translate(1234, -567, 1.5, 0.25);
  w.Place(1, 1, &m, "shape");
  w.Place(2, 6);
  w.Place(3, 5);
  w.DoAction({ActPlay()});
  w.ShowFrame();

  TPlacement move;
  move.Move = true;
  move.Depth = 1;
  move.HasMatrix = true;
  move.Matrix = Translate(10, 20);
  w.PlaceObject2(move);
  w.RemoveObject2(3);
  w.DoAction({ActConstantPool({"FSCommand:open", "pages"}),
              ActPush({PushConstant(0), PushConstant(1)}), ActGetURL2(0x40)});
  w.ShowFrame();

  w.DoAction({ActStop(), ActNextFrame(), ActPreviousFrame(), ActGotoFrame(1),
              ActGetURL("http://example.invalid/", "_blank")});
  w.ShowFrame();
  return w;
}

void CheckEverything(const TReadResult& r, bool compressed) {
  REQUIRE(r.Status == TReadStatus::Ok);
  CHECK(r.Message.empty());
  const TMovie& m = r.Movie;
  CHECK(m.Version == 6);
  CHECK(m.Compressed == compressed);
  CHECK(m.FrameSize == TRect{0, 0, 11000, 8000});
  CHECK(m.FrameRate88 == 0x1880);
  CHECK(m.FramesPerSecond() == doctest::Approx(24.5));
  CHECK(m.DeclaredFrames == 3);
  CHECK(m.Frames.size() == 3);
  CHECK(m.Background == TRgba{0x12, 0x34, 0x56, 255});

  REQUIRE(m.Find(1));
  CHECK(m.Find(1)->Kind == TCharacterKind::Shape);
  CHECK(m.Find(1)->Shape.Bounds == TRect{-100, -200, 300, 400});
  CHECK(m.Find(1)->Shape.HasFill);
  CHECK(m.Find(1)->Shape.Fill == TRgba{1, 2, 3, 255});
  CHECK(m.Find(2)->Shape.Bounds == TRect{0, 0, 100000, 50});
  CHECK(m.Find(2)->Shape.Fill == TRgba{4, 5, 6, 255});
  CHECK(m.Find(3)->Shape.Fill == TRgba{7, 8, 9, 128});  // DefineShape3 keeps alpha

  REQUIRE(m.FindFont(4));
  CHECK(m.FindFont(4)->Name == "Arial");
  CHECK(m.FindFont(4)->Bold);
  CHECK_FALSE(m.FindFont(4)->Italic);

  REQUIRE(m.Find(5));
  const TEditText& t = m.Find(5)->Text;
  CHECK(m.Find(5)->Kind == TCharacterKind::Text);
  CHECK(t.Bounds == TRect{100, 200, 4100, 800});
  CHECK(t.Text == "Привет, мир");
  CHECK(t.VariableName == "greeting");
  CHECK(t.HasFont);
  CHECK(t.FontId == 4);
  CHECK(t.FontHeight == 360);
  CHECK(t.HasTextColor);
  CHECK(t.TextColor == TRgba{200, 100, 50, 255});
  CHECK(t.Align == TAlign::Center);
  CHECK(t.LeftMargin == 40);
  CHECK(t.RightMargin == 60);
  CHECK((t.Multiline && t.WordWrap && t.Border && t.ReadOnly && t.NoSelect));
  CHECK_FALSE((t.Password || t.Html || t.UseOutlines || t.AutoSize));

  REQUIRE(m.Find(6));
  const TButton& b = m.Find(6)->Button;
  CHECK(m.Find(6)->Kind == TCharacterKind::Button);
  CHECK_FALSE(b.TrackAsMenu);
  REQUIRE(b.Records.size() == 2);
  CHECK(b.Records[0].States == (StateUp | StateOver | StateDown | StateHitTest));
  CHECK(b.Records[0].CharacterId == 1);
  CHECK(b.Records[0].Depth == 1);
  CHECK(b.Records[1].States == StateOver);
  CHECK(b.Records[1].CharacterId == 5);
  CHECK(b.Records[1].Depth == 2);
  CHECK(b.Records[1].Matrix.TranslateX == -50);
  CHECK(b.Records[1].Matrix.TranslateY == 70);
  CHECK(b.Records[1].Matrix.ScaleX == doctest::Approx(2.0));
  CHECK(b.Records[1].Matrix.ScaleY == doctest::Approx(0.5));
  REQUIRE(b.Conditions.size() == 3);
  CHECK(b.Conditions[0].Conditions == CondOverUpToOverDown);
  CHECK(b.Conditions[1].Conditions == (CondOverDownToOverUp | CondOutDownToIdle));
  CHECK(b.Conditions[2].Conditions == CondOverDownToIdle);  // the bit in the second byte
  REQUIRE(b.Conditions[1].Actions.size() == 1);
  CHECK(b.Conditions[1].Actions[0].Code == TActionCode::GetURL);
  CHECK(b.Conditions[1].Actions[0].Url == "FSCommand:release");
  CHECK(b.Conditions[1].Actions[0].Target == "x");

  const TFrame& f0 = m.Frames[0];
  REQUIRE(f0.Placements.size() == 3);
  CHECK(f0.Placements[0].Depth == 1);
  CHECK(f0.Placements[0].HasCharacter);
  CHECK(f0.Placements[0].CharacterId == 1);
  CHECK(f0.Placements[0].HasMatrix);
  CHECK(f0.Placements[0].Matrix.TranslateX == 1234);
  CHECK(f0.Placements[0].Matrix.TranslateY == -567);
  CHECK(f0.Placements[0].Matrix.ScaleX == doctest::Approx(1.5));
  CHECK(f0.Placements[0].Matrix.ScaleY == doctest::Approx(0.25));
  CHECK(f0.Placements[0].Name == "shape");
  CHECK_FALSE(f0.Placements[1].HasMatrix);
  CHECK(f0.Placements[1].CharacterId == 6);
  REQUIRE(f0.Actions.size() == 1);
  CHECK(f0.Actions[0][0].Code == TActionCode::Play);

  const TFrame& f1 = m.Frames[1];
  REQUIRE(f1.Placements.size() == 2);
  CHECK(f1.Placements[0].Move);
  CHECK_FALSE(f1.Placements[0].HasCharacter);
  CHECK(f1.Placements[0].Matrix.TranslateX == 10);
  CHECK(f1.Placements[1].Remove);
  CHECK(f1.Placements[1].Depth == 3);
  REQUIRE(f1.Actions.size() == 1);
  const TActionList& a1 = f1.Actions[0];
  REQUIRE(a1.size() == 3);
  CHECK(a1[0].Code == TActionCode::ConstantPool);
  CHECK(a1[0].Pool == std::vector<std::string>{"FSCommand:open", "pages"});
  CHECK(a1[1].Code == TActionCode::Push);
  REQUIRE(a1[1].Values.size() == 2);
  CHECK(a1[1].Values[1].Type == TValueType::Constant8);
  CHECK(a1[1].Values[1].Index == 1);
  CHECK(a1[2].Code == TActionCode::GetURL2);
  CHECK(a1[2].Flags == 0x40);

  const TActionList& a2 = m.Frames[2].Actions.at(0);
  REQUIRE(a2.size() == 5);
  CHECK(a2[0].Code == TActionCode::Stop);
  CHECK(a2[1].Code == TActionCode::NextFrame);
  CHECK(a2[2].Code == TActionCode::PreviousFrame);
  CHECK(a2[3].Code == TActionCode::GotoFrame);
  CHECK(a2[3].Frame == 1);
  CHECK(a2[4].Url == "http://example.invalid/");
  CHECK(a2[4].Target == "_blank");
}

}  // namespace

TEST_CASE("reader: every understood tag and action, plain and compressed") {
  TMovieWriter w = Everything();
  Bytes plain = w.Finish(false), packed = w.Finish(true);
  CHECK(std::memcmp(plain.data(), "FWS\x06", 4) == 0);
  CHECK(std::memcmp(packed.data(), "CWS\x06", 4) == 0);
  CHECK(packed.size() < plain.size());
  // Both headers give the length of the plain file.
  CHECK(std::memcmp(plain.data() + 4, packed.data() + 4, 4) == 0);
  SUBCASE("FWS") { CheckEverything(ReadMovie(plain), false); }
  SUBCASE("CWS") { CheckEverything(ReadMovie(packed), true); }
}

TEST_CASE("reader: push values of every kind") {
  TPushValue f, n, u, reg, t, c16;
  f.Type = TValueType::Float;
  f.Number = 1.5;
  n.Type = TValueType::Null;
  u.Type = TValueType::Undefined;
  reg.Type = TValueType::Register;
  reg.Index = 3;
  t.Type = TValueType::Boolean;
  t.Number = 1;
  c16 = PushConstant(300);
  TMovieWriter w(6, fixture::Stage);
  w.DoAction({ActPush({PushString("héllo"), f, n, u, reg, t, PushDouble(-1234.5678),
                       PushInteger(-7), PushConstant(2), c16})});
  w.ShowFrame();
  TReadResult r = ReadMovie(w.Finish());
  REQUIRE(r.Status == TReadStatus::Ok);
  const std::vector<TPushValue>& v = r.Movie.Frames.at(0).Actions.at(0).at(0).Values;
  REQUIRE(v.size() == 10);
  CHECK(v[0].Type == TValueType::String);
  CHECK(v[0].Str == "héllo");
  CHECK(v[1].Number == 1.5);
  CHECK(v[2].Type == TValueType::Null);
  CHECK(v[3].Type == TValueType::Undefined);
  CHECK(v[4].Index == 3);
  CHECK(v[5].Number == 1);
  CHECK(v[6].Type == TValueType::Double);
  CHECK(v[6].Number == -1234.5678);  // the swapped halves come back in order
  CHECK(v[7].Number == -7);
  CHECK(v[8].Type == TValueType::Constant8);
  CHECK(v[8].Index == 2);
  CHECK(v[9].Type == TValueType::Constant16);
  CHECK(v[9].Index == 300);
}

TEST_CASE("reader: text before version 6 is ANSI, from 6 on UTF-8") {
  struct TCase {
    uint8_t Version;
    std::string Raw, Expected;
  } cases[] = {
      {5, "caf\xE9 \x80 \x93x\x94", "café € “x”"},
      {4, "\xA9\xFF", "©ÿ"},
      {6, "Выход", "Выход"},
      {6, "bad \xC3 and \xED\xA0\x80 end", "bad \xEF\xBF\xBD and \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD end"},
      {10, "overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const TCase& c : cases) {
    CAPTURE(c.Version);
    CAPTURE(c.Raw);
    TMovieWriter w(c.Version, fixture::Stage);
    w.DefineEditText(1, fixture::Label({0, 0, 100, 100}, c.Raw));
    w.DoAction({ActFSCommand(c.Raw, c.Raw)});
    w.ShowFrame();
    TReadResult r = ReadMovie(w.Finish());
    REQUIRE(r.Status == TReadStatus::Ok);
    CHECK(r.Movie.Find(1)->Text.Text == c.Expected);
    CHECK(r.Movie.Frames[0].Actions[0][0].Url == "FSCommand:" + c.Expected);
    CHECK(r.Movie.Frames[0].Actions[0][0].Target == c.Expected);
  }
}

TEST_CASE("reader: unknown tags and actions are skipped by their length") {
  TMovieWriter w(6, fixture::Stage);
  w.RawTag(777, {1, 2, 3, 4, 5});
  w.RawTag(60, Bytes(100, 0xFF), true);  // a video stream, long form, content never read
  w.DefineShape(1, {0, 0, 10, 10}, {1, 1, 1, 255});
  // SetTarget (0x8B) with a body, Add (0x0A) without, then Stop.
  w.RawTag(12, {0x8B, 0x03, 0x00, 'a', 'b', 0, 0x0A, 0x07, 0x00});
  w.RawTag(1, {}, true);  // ShowFrame in the long form
  TReadResult r = ReadMovie(w.Finish());
  REQUIRE(r.Status == TReadStatus::Ok);
  REQUIRE(r.Movie.Frames.size() == 1);
  CHECK(r.Movie.Find(1));
  const TActionList& a = r.Movie.Frames[0].Actions.at(0);
  REQUIRE(a.size() == 1);
  CHECK(a[0].Code == TActionCode::Stop);
}

TEST_CASE("reader: every version is read, the first definition of an id stands") {
  for (uint8_t v : {1, 5, 6, 8, 10, 11, 32, 255}) {
    CAPTURE(int(v));
    TMovieWriter w(v, fixture::Stage);
    w.DefineShape(1, {0, 0, 10, 10}, {1, 1, 1, 255});
    w.DefineShape(1, {0, 0, 99, 99}, {2, 2, 2, 255});
    w.ShowFrame();
    TReadResult r = ReadMovie(w.Finish(v >= 6));
    REQUIRE(r.Status == TReadStatus::Ok);
    CHECK(r.Movie.Version == v);
    CHECK(r.Movie.Find(1)->Shape.Bounds == TRect{0, 0, 10, 10});
  }
}
