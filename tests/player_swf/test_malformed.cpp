// Damaged, truncated and hostile files: the reader never crashes, never reads outside the
// file, never allocates without bound, and plays what it could read.
#include <doctest/doctest.h>

#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "player/swf/font.h"
#include "tests/player_swf/fixtures.h"

using namespace swf;
using fixture::Bytes;

namespace {

// A small movie that uses most of the reader: shapes, text, a button, two frames.
TMovieWriter Small() {
  TMovieWriter w(6, fixture::Stage);
  w.SetBackgroundColor({1, 2, 3, 255});
  w.DefineShape(1, {0, 0, 2000, 1000}, {9, 9, 9, 255}, 3);
  w.DefineFont2(2, "Arial");
  w.DefineEditText(3, fixture::Label({0, 0, 2000, 400}, "Тест", 2));
  w.DefineButton2(4, fixture::SimpleButton(1, {
      OnConditions(CondOverUpToOverDown, {ActFSCommand("press", "a")}),
      OnConditions(CondOverDownToOverUp, {ActConstantPool({"FSCommand:exit", ""}),
                                          ActPush({PushConstant(0), PushConstant(1)}),
                                          ActGetURL2()}),
  }));
  w.Place(1, 4);
  w.Place(2, 3);
  w.DoAction({ActPlay()});
  w.ShowFrame();
  w.RemoveObject2(2);
  w.DoAction({ActStop()});
  w.ShowFrame();
  return w;
}

void PutU32(Bytes& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// The file made of a header and the given tag bytes (for hand-made damage).
Bytes WithTags(const Bytes& tags, uint8_t version = 6) {
  TBitWriter w;
  w.U8('F');
  w.U8('W');
  w.U8('S');
  w.U8(version);
  w.U32(0);
  w.Rect(fixture::Stage);
  w.U16(12 << 8);
  w.U16(1);
  w.Bytes(tags);
  Bytes file = w.Data();
  PutU32(file, 4, uint32_t(file.size()));
  return file;
}

Bytes Tag(uint16_t code, const Bytes& body, bool longForm = false) {
  return EncodeTag(code, body, longForm);
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Compressed(uint8_t version, uint32_t declared, const Bytes& body) {
  uLongf size = compressBound(uLong(body.size()));
  Bytes packed(size);
  REQUIRE(compress2(packed.data(), &size, body.data(), uLong(body.size()), 9) == Z_OK);
  packed.resize(size);
  Bytes file = {'C', 'W', 'S', version, 0, 0, 0, 0};
  PutU32(file, 4, declared);
  file.insert(file.end(), packed.begin(), packed.end());
  return file;
}

// What every damaged file must still give: a usable or an empty stage that plays.
void Exercise(const TReadResult& r) {
  if (!r.Usable()) {
    CHECK(r.Movie.Frames.empty());
    CHECK(r.Movie.Characters.empty());
  }
  CHECK((r.Status == TReadStatus::Ok || !r.Message.empty()));
  TStage stage{TMovie(r.Movie)};
  for (int i = 0; i < 3; ++i) stage.Advance();
  stage.MouseDown(1500, 500);
  stage.MouseMove(9000, 9000);
  stage.MouseUp(1500, 500);
  stage.TakeEvents();
  stage.DrawList();
}

}  // namespace

TEST_CASE("malformed: every truncation of a small movie, plain and compressed") {
  Bytes plain = Small().Finish(false), packed = Small().Finish(true);
  REQUIRE(ReadMovie(plain).Status == TReadStatus::Ok);
  REQUIRE(ReadMovie(packed).Status == TReadStatus::Ok);
  const std::size_t fullFrames = ReadMovie(plain).Movie.Frames.size();
  for (const Bytes* file : {&plain, &packed}) {
    for (std::size_t n = 0; n < file->size(); ++n) {
      CAPTURE(n);
      // A copy of exactly n bytes, so that any read past it is a read outside the file.
      Bytes cut(file->begin(), file->begin() + n);
      TReadResult r = ReadMovie(cut.data(), cut.size());
      // A compressed file cut only in its final checksum still holds the whole movie.
      if (r.Status == TReadStatus::Ok) {
        CHECK(file == &packed);
        CHECK(n + 4 >= file->size());
        CHECK(r.Movie.Frames.size() == fullFrames);
      }
      CHECK(r.Movie.Frames.size() <= fullFrames);
      if (n < 8) CHECK(r.Status == TReadStatus::Failed);
      Exercise(r);
    }
  }
}

TEST_CASE("malformed: a truncated movie keeps what it could read") {
  Bytes plain = Small().Finish(false);
  // Cut inside the second frame's tags: the first frame and its button survive.
  Bytes cut(plain.begin(), plain.end() - 6);
  TReadResult r = ReadMovie(cut);
  CHECK(r.Status == TReadStatus::Partial);
  REQUIRE(r.Movie.Frames.size() >= 1);
  REQUIRE(r.Movie.Find(4));
  TStage stage(r.Movie);
  stage.Advance();
  stage.MouseDown(500, 500);
  CHECK(fixture::Commands(stage) == std::vector<std::string>{"press(a)"});
}

TEST_CASE("malformed: headers that are refused give an empty stage") {
  Bytes good = Small().Finish(false);
  auto with = [&](std::size_t at, uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  Bytes huge = good;
  PutU32(huge, 4, 0xFFFFFFFFu);
  Bytes body(good.begin() + 8, good.end());
  struct TCase {
    const char* Name;
    Bytes File;
  } cases[] = {
      {"empty", {}},
      {"seven bytes", Bytes(good.begin(), good.begin() + 7)},
      {"wrong first letter", with(0, 'X')},
      {"lower case", with(0, 'f')},
      {"wrong second letter", with(1, 'X')},
      {"wrong third letter", with(2, 'X')},
      {"version 0", with(3, 0)},
      {"claimed length 4 GB", huge},
      {"CWS claiming more than the player takes", Compressed(6, uint32_t(MaxMovieBytes + 1), body)},
      {"CWS claiming no body", Compressed(6, 8, body)},
      {"CWS whose stream is not zlib", Cat({{'C', 'W', 'S', 6, 100, 0, 0, 0}, Bytes(92, 0x55)})},
      {"header without frame count", WithTags({}, 6)},
  };
  // The last case: a header cut before its counts.
  cases[11].File.resize(cases[11].File.size() - 3);
  for (const TCase& c : cases) {
    CAPTURE(c.Name);
    TReadResult r = ReadMovie(c.File.data(), c.File.size());
    CHECK(r.Status == TReadStatus::Failed);
    CHECK_FALSE(r.Message.empty());
    Exercise(r);
    TStage stage(r.Movie);
    CHECK(stage.Empty());
  }
  CHECK(ReadMovie(nullptr, 100).Status == TReadStatus::Failed);
}

TEST_CASE("malformed: damaged tags and records") {
  TBitWriter shapeHead;  // a DefineShape up to its fill-style count
  shapeHead.U16(7);
  shapeHead.Rect({0, 0, 100, 100});
  const Bytes shape = shapeHead.Data();
  auto plus = [](Bytes a, const Bytes& b) { return Cat({a, b}); };
  auto u16 = [](uint16_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8)}; };
  const Bytes show = Tag(1, {}), end = Tag(0, {});

  // A button: id 9, no menu flag, the action offset, one record, its end, then conditions.
  auto button = [&](uint16_t offset, const Bytes& conds) {
    Bytes b = Cat({u16(9), {0}, u16(offset), {0x0F}, u16(7), u16(1), {0x00, 0x00}, {0}});
    return Tag(34, Cat({b, conds}));
  };
  const Bytes stopActions = {0x07, 0x00};

  struct TCase {
    const char* Name;
    Bytes Tags;
    TReadStatus Status;
  } cases[] = {
      {"tag longer than the file", Cat({Tag(2, shape), {0x3F, 0x00, 0xFF, 0xFF, 0xFF, 0x7F}}),
       TReadStatus::Partial},
      {"long tag length of 4 GB", Cat({{0xBF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, Bytes(10, 0)}),
       TReadStatus::Partial},
      {"tag header cut", Cat({show, {0x3F}}), TReadStatus::Partial},
      {"no end tag", Cat({show}), TReadStatus::Partial},
      {"shape cut inside its bounds", Cat({Tag(2, {7, 0, 0xFF}), show, end}),
       TReadStatus::Partial},
      {"shape claiming 65535 fills", Cat({Tag(22, plus(shape, {0xFF, 0xFF, 0xFF, 0x00})), show, end}),
       TReadStatus::Partial},
      {"shape with an unknown fill kind", Cat({Tag(2, plus(shape, {2, 0x77, 1, 2, 3})), show, end}),
       TReadStatus::Ok},
      {"action longer than its tag", Cat({Tag(12, {0x83, 0xFF, 0x7F, 'a', 0}), show, end}),
       TReadStatus::Partial},
      {"actions without an end flag", Cat({Tag(12, {0x07}), show, end}), TReadStatus::Partial},
      {"GetURL without terminators", Cat({Tag(12, {0x83, 0x02, 0x00, 'a', 'b', 0}), show, end}),
       TReadStatus::Partial},
      {"constant pool claiming 65535 strings",
       Cat({Tag(12, {0x88, 0x06, 0x00, 0xFF, 0xFF, 'a', 0, 'b', 0, 0}), show, end}),
       TReadStatus::Partial},
      {"push of an unknown type", Cat({Tag(12, {0x96, 0x02, 0x00, 0x0A, 0x00, 0}), show, end}),
       TReadStatus::Partial},
      {"push of a cut double", Cat({Tag(12, {0x96, 0x03, 0x00, 0x06, 0x00, 0x00, 0}), show, end}),
       TReadStatus::Partial},
      {"GotoFrame without its frame", Cat({Tag(12, {0x81, 0x00, 0x00, 0}), show, end}),
       TReadStatus::Partial},
      {"button action offset past its end", Cat({button(500, {}), show, end}),
       TReadStatus::Partial},
      {"button condition size below 4",
       Cat({button(10, plus(plus(u16(2), {0x08, 0x00}), stopActions)), show, end}),
       TReadStatus::Partial},
      {"button condition size past its end",
       Cat({button(10, plus(plus(u16(900), {0x08, 0x00}), stopActions)), show, end}),
       TReadStatus::Partial},
      {"button offset into its own records",
       Cat({button(3, plus(plus(u16(0), {0x08, 0x00}), stopActions)), show, end}),
       TReadStatus::Partial},
      {"button records without an end", Cat({Tag(34, Cat({u16(9), {0}, u16(0), {0x0F}, u16(7)})), show, end}),
       TReadStatus::Partial},
      {"placement cut", Cat({Tag(26, {0x06, 0x01}), show, end}), TReadStatus::Partial},
      {"removal cut", Cat({Tag(28, {0x01}), show, end}), TReadStatus::Partial},
      {"text field cut", Cat({Tag(37, {3, 0, 0x00, 0x80, 0x01}), show, end}), TReadStatus::Partial},
      {"font with a name past its end", Cat({Tag(48, {2, 0, 0x04, 0, 200, 'A'}), show, end}),
       TReadStatus::Partial},
      {"video definition cut", Cat({Tag(60, {4, 0, 0xFF, 0xFF, 0x80}), show, end}), TReadStatus::Partial},
      // placed, with frames nothing decodes: one empty, one of noise
      {"video placed with frames", Cat({Tag(60, {4, 0, 2, 0, 0x80, 0, 0x60, 0, 0x0B, 2}),
                                        Tag(26, {0x02, 1, 0, 4, 0}), Tag(61, {4, 0}),
                                        Tag(61, {4, 0, 1, 0, 0xFF, 0x00, 0x13}), show, end}),
       TReadStatus::Ok},
  };
  for (const TCase& c : cases) {
    CAPTURE(c.Name);
    TReadResult r = ReadMovie(WithTags(c.Tags));
    CHECK(r.Status == c.Status);
    if (c.Status != TReadStatus::Ok) CHECK_FALSE(r.Message.empty());
    Exercise(r);
  }
}

TEST_CASE("malformed: text advances that add up past a position stay at its edge") {
  // DefineText: id, bounds, matrix, 1 glyph bit, 32 advance bits; a record of two glyphs
  // that each advance by the largest amount, then a record that starts where they end.
  TBitWriter w;
  w.U16(5);
  w.Rect({0, 0, 100, 100});
  w.Matrix(TMatrix{});
  w.U8(1);
  w.U8(32);
  w.U8(0x80);
  w.U8(2);
  for (int i = 0; i < 2; ++i) {
    w.UB(0, 1);
    w.SB(INT32_MAX, 32);
  }
  w.Align();
  w.U8(0x80);
  w.U8(0);
  w.U8(0);
  TReadResult r = ReadMovie(WithTags(Cat({Tag(11, w.Data()), Tag(1, {}), Tag(0, {})})));
  REQUIRE(r.Status == TReadStatus::Ok);
  const auto& text = r.Movie.Characters.at(5).StaticText;
  REQUIRE(bool(text));
  REQUIRE(text->Records.size() == 2);
  CHECK(text->Records[1].X == INT32_MAX);
  Exercise(r);
}

TEST_CASE("malformed: counts over the limits stop at the limits") {
  SUBCASE("frames") {
    Bytes tags;
    for (std::size_t i = 0; i < MaxFrames + 50; ++i) {
      Bytes t = Tag(1, {});
      tags.insert(tags.end(), t.begin(), t.end());
    }
    TReadResult r = ReadMovie(WithTags(Cat({tags, Tag(0, {})})));
    CHECK(r.Status == TReadStatus::Partial);
    CHECK(r.Movie.Frames.size() == MaxFrames);
    Exercise(r);
  }
  SUBCASE("characters") {
    TMovieWriter w(6, fixture::Stage);
    for (unsigned id = 1; id <= MaxCharacters + 10; ++id)
      w.DefineShape(uint16_t(id), {0, 0, 10, 10}, {1, 1, 1, 255});
    w.ShowFrame();
    TReadResult r = ReadMovie(w.Finish());
    CHECK(r.Status == TReadStatus::Partial);
    CHECK(r.Movie.Characters.size() == MaxCharacters);
  }
  SUBCASE("push values and placements over the element budget") {
    // 65000 nulls per action, several actions per tag, many tags.
    Bytes push = {0x96, 0xE8, 0xFD};
    push.resize(3 + 65000, 0x02);
    Bytes body;
    for (int i = 0; i < 5; ++i) body.insert(body.end(), push.begin(), push.end());
    body.push_back(0);
    Bytes tag = Tag(12, body);
    TReadResult r = ReadMovie(WithTags(Cat({tag, Tag(1, {}), Tag(0, {})})));
    CHECK(r.Status == TReadStatus::Partial);
    std::size_t values = 0;
    for (const TFrame& f : r.Movie.Frames)
      for (const TActionList& l : f.Actions)
        for (const TAction& a : l) values += a.Values.size();
    CHECK(values <= MaxElements);
    Exercise(r);
  }
}

TEST_CASE("malformed: compressed bodies") {
  Bytes plain = Small().Finish(false);
  Bytes body(plain.begin() + 8, plain.end());

  SUBCASE("a bomb inflates no further than the header's length") {
    // 64 MB of zeros behind a header that claims a small movie.
    Bytes bomb = body;
    bomb.resize(64u * 1024u * 1024u, 0);
    Bytes file = Compressed(6, uint32_t(plain.size()), bomb);
    CHECK(file.size() < 200000);
    TReadResult r = ReadMovie(file);
    CHECK(r.Usable());
    CHECK(r.Movie.Frames.size() == 2);
  }
  SUBCASE("a length claim beyond a whole stream plays the whole movie") {
    Bytes file = Compressed(6, uint32_t(plain.size() + 5000), body);
    TReadResult r = ReadMovie(file);
    CHECK(r.Usable());
    CHECK(r.Movie.Frames.size() == 2);
  }
  SUBCASE("damage in the middle of the stream") {
    Bytes file = Compressed(6, uint32_t(plain.size()), body);
    for (std::size_t i = 20; i < file.size(); i += 7) {
      Bytes bad = file;
      bad[i] ^= 0x5A;
      CAPTURE(i);
      Exercise(ReadMovie(bad));
    }
  }
}

TEST_CASE("malformed: every single-byte change of a small movie") {
  // Not a proof of anything, but a cheap sweep: every byte set to a few telling values.
  Bytes plain = Small().Finish(false);
  for (std::size_t i = 8; i < plain.size(); ++i) {
    for (uint8_t v : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x3F), uint8_t(plain[i] ^ 0x80)}) {
      Bytes bad = plain;
      bad[i] = v;
      TReadResult r = ReadMovie(bad);
      CAPTURE(i);
      CAPTURE(int(v));
      Exercise(r);
    }
  }
}
