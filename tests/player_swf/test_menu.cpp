// The demo main movie that the build writes for the medium: its title bar and exit
// button send the shell's commands.
#include <doctest/doctest.h>

#include <algorithm>

#include "support/testsupport.h"
#include "tests/player_swf/fixtures.h"

using namespace swf;
using Strings = std::vector<std::string>;

namespace {

TReadResult ReadMenu() {
  std::string bytes = test::ReadFileBytes(test::BuildPath(L"player/menu.swf"));
  REQUIRE_FALSE(bytes.empty());
  return ReadMovie(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The depth and the hit area (in twips) of the button whose label is the given text.
struct TFound {
  int Depth = -1;
  const TButton* Button = nullptr;
  TRect Hit;
};

TFound FindButton(const TMovie& m, const std::string& label) {
  TFound found;
  for (const TPlacement& p : m.Frames.at(0).Placements) {
    const TCharacter* c = m.Find(p.CharacterId);
    if (!c || c->Kind != TCharacterKind::Button) continue;
    bool labelled = false;
    for (const TButtonRecord& r : c->Button.Records) {
      const TCharacter* part = m.Find(r.CharacterId);
      if (part && part->Kind == TCharacterKind::Text && part->Text.Text == label)
        labelled = (r.States & StateUp) != 0;
      if (part && part->Kind == TCharacterKind::Shape && (r.States & StateHitTest))
        found.Hit = r.Matrix.Then(p.Matrix).Apply(part->Shape.Bounds);
    }
    if (labelled) {
      found.Depth = p.Depth;
      found.Button = &c->Button;
      return found;
    }
  }
  return TFound();
}

// The fscommands a button sends for a condition.
Strings CommandsOn(const TButton& b, uint16_t condition) {
  Strings out;
  for (const TButtonCondAction& ca : b.Conditions) {
    if (!(ca.Conditions & condition)) continue;
    for (const TAction& a : ca.Actions)
      if (a.Code == TActionCode::GetURL) out.push_back(a.Url + "|" + a.Target);
  }
  return out;
}

}  // namespace

TEST_CASE("menu.swf: an 800 x 600 version 6 movie that reads without damage") {
  TReadResult r = ReadMenu();
  REQUIRE(r.Status == TReadStatus::Ok);
  CHECK(r.Movie.Version == 6);
  CHECK(r.Movie.FrameSize == TRect{0, 0, 16000, 12000});
  CHECK(r.Movie.Frames.size() == 1);
  CHECK(r.Movie.DeclaredFrames == 1);
  // Every text names a font that the movie defines.
  for (const auto& [id, c] : r.Movie.Characters)
    if (c.Kind == TCharacterKind::Text) {
      CAPTURE(id);
      CHECK(c.Text.HasFont);
      CHECK(r.Movie.FindFont(c.Text.FontId));
      CHECK_FALSE(c.Text.UseOutlines);
    }
}

TEST_CASE("menu.swf: the title bar and the exit button send the shell's commands") {
  TReadResult r = ReadMenu();
  REQUIRE(r.Usable());
  TFound title = FindButton(r.Movie, "Мудрокрай");
  TFound exit = FindButton(r.Movie, "Выход");
  REQUIRE(title.Button);
  REQUIRE(exit.Button);
  CHECK(exit.Depth > title.Depth);  // the exit button lies over the bar's right end

  // The bar spans the top of the stage.
  CHECK(title.Hit.Left == 0);
  CHECK(title.Hit.Top == 0);
  CHECK(title.Hit.Right == 16000);
  CHECK(title.Hit.Height() >= 400);
  CHECK(CommandsOn(*title.Button, CondOverUpToOverDown) == Strings{"FSCommand:press|"});
  CHECK(CommandsOn(*title.Button, CondOverDownToOverUp) == Strings{"FSCommand:release|"});
  CHECK(CommandsOn(*title.Button, CondOutDownToIdle) == Strings{"FSCommand:release|"});
  CHECK(CommandsOn(*exit.Button, CondOverDownToOverUp) == Strings{"FSCommand:exit|"});
  CHECK(CommandsOn(*exit.Button, CondOverUpToOverDown).empty());

  // Played: the bar's press and release, also let go elsewhere, and the exit click.
  TStage stage(r.Movie);
  stage.Advance();
  const int32_t barX = 4000, barY = title.Hit.Height() / 2;
  const int32_t exitX = (exit.Hit.Left + exit.Hit.Right) / 2;
  const int32_t exitY = (exit.Hit.Top + exit.Hit.Bottom) / 2;
  CHECK(exit.Hit.Right <= 16000);
  CHECK(exitX > 8000);
  stage.MouseDown(barX, barY);
  stage.MouseUp(barX + 3000, barY);
  stage.MouseDown(barX, barY);
  stage.MouseMove(barX, 9000);
  stage.MouseUp(barX, 9000);
  stage.MouseDown(8000, 6000);  // the page itself sends nothing
  stage.MouseUp(8000, 6000);
  stage.MouseDown(exitX, exitY);
  stage.MouseUp(exitX, exitY);
  CHECK(fixture::Commands(stage) ==
        Strings{"press()", "release()", "press()", "release()", "exit()"});

  // A press on the exit button that is let go elsewhere does not exit.
  stage.MouseDown(exitX, exitY);
  stage.MouseUp(barX, 9000);
  CHECK(fixture::Commands(stage).empty());
}

TEST_CASE("menu.swf: the welcome page shows its texts") {
  TStage stage(ReadMenu().Movie);
  stage.Advance();
  std::vector<std::string> texts;
  for (const TDrawItem& i : stage.DrawList())
    if (i.Kind == TItemKind::Text) {
      texts.push_back(i.Text);
      CHECK(i.FontName == "Arial");
      CHECK(i.FontHeight > 0);
    }
  REQUIRE(texts.size() >= 4);
  CHECK(std::find(texts.begin(), texts.end(), "Добро пожаловать!") != texts.end());
  CHECK(std::find(texts.begin(), texts.end(), "Мудрокрай") != texts.end());
  CHECK(std::find(texts.begin(), texts.end(), "Выход") != texts.end());
  CHECK_FALSE(stage.Playing());  // the movie stops on its only frame
}
