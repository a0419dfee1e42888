// Movies that load other movies from the disc: into levels and clips, and only from
// the first movie's own folder tree.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "player/script/runner.h"
#include "support/testsupport.h"
#include "tests/player_swf/fixtures.h"

using namespace swf;
using namespace test;
using Strings = std::vector<std::string>;

namespace {

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// A movie whose first frame traces `text`.
std::string Tracer(const std::string& text) {
  TMovieWriter w(6, fixture::Stage);
  w.DoAction({ActPush({PushString(text)}), ActSimple(TActionCode::Trace)});
  w.ShowFrame();
  std::vector<uint8_t> file = w.Finish();
  return std::string(file.begin(), file.end());
}

}  // namespace

TEST_CASE("loading: getURL into a level plays a movie of the folder tree and nothing outside it") {
  TTempDir base(L"player-loading");
  MakeFolders(base / L"disc\\sections");
  WriteFileBytes(base / L"disc\\sections\\child.swf", Tracer("child"));
  WriteFileBytes(base / L"outside.swf", Tracer("outside"));
  const std::string outside = Narrow(base / L"outside.swf");

  // Frame 1 asks for one movie inside the tree and for the same outside file by every
  // road out: up the tree, by its full path, as a file address.
  TMovieWriter w(6, fixture::Stage);
  w.DoAction({ActGetURL("sections/child.swf", "_level1"), ActGetURL("../outside.swf", "_level2"),
              ActGetURL("sections\\..\\..\\outside.swf", "_level3"), ActGetURL(outside, "_level4"),
              ActGetURL("file:///" + outside, "_level5"), ActGetURL("missing.swf", "_level6")});
  w.ShowFrame();
  w.ShowFrame();
  TStage stage(fixture::Read(w.Finish()));
  stage.SetRunner(script::MakeStageRunner(Narrow(base / L"disc")));
  stage.Advance();
  stage.Advance();

  CHECK(stage.TakeTrace() == Strings{"child"});
  REQUIRE(stage.Level(1));
  CHECK(stage.Level(1)->Url == "sections/child.swf");
  for (int level = 2; level <= 6; ++level) CHECK_FALSE(stage.Level(level));
  // None of it reached the host as a request of its own.
  CHECK(fixture::Commands(stage).empty());

  // The movie comes in on the tick after the one that asked for it; an empty address
  // unloads the level again.
  TMovieWriter u(6, fixture::Stage);
  u.DoAction({ActGetURL("sections/child.swf", "_level1")});
  u.ShowFrame();
  u.ShowFrame();
  u.DoAction({ActGetURL("", "_level1"), ActSimple(TActionCode::Stop)});
  u.ShowFrame();
  TStage again(fixture::Read(u.Finish()));
  again.SetRunner(script::MakeStageRunner(Narrow(base / L"disc")));
  again.Advance();
  CHECK_FALSE(again.Level(1));
  again.Advance();
  CHECK(again.Level(1));
  again.Advance();
  CHECK_FALSE(again.Level(1));
}
