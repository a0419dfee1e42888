// The demo main movie that the build writes for the medium: its title bar and exit
// button send the shell's commands; its page is made of what a maker's menu holds
// (a picture, gradients, embedded Cyrillic text, an animated sprite, buttons with
// their states, scripts) and its "about" button leads to a frame of its own.
#include <doctest/doctest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "player/render/stage_draw.h"
#include "player/script/runner.h"
#include "player/swf/font.h"
#include "player/swf/textfield.h"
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

// The depth and the hit area (in twips) of the button whose label is the given text,
// among the placements of a root frame.
struct TFound {
  int Depth = -1;
  const TButton* Button = nullptr;
  TRect Hit;
  int32_t CentreX() const { return (Hit.Left + Hit.Right) / 2; }
  int32_t CentreY() const { return (Hit.Top + Hit.Bottom) / 2; }
};

TFound FindButton(const TMovie& m, const std::string& label, std::size_t frame = 0) {
  TFound found;
  for (const TPlacement& p : m.Frames.at(frame).Placements) {
    const TCharacter* c = m.Find(p.CharacterId);
    if (!c || c->Kind != TCharacterKind::Button) continue;
    bool labelled = false;
    for (const TButtonRecord& r : c->Button.Records) {
      const TCharacter* part = m.Find(r.CharacterId);
      if (part && part->Kind == TCharacterKind::Text && part->Text.Text == label)
        labelled = labelled || (r.States & StateUp) != 0;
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

void Click(TStage& stage, const TFound& b) {
  stage.MouseMove(b.CentreX(), b.CentreY());
  stage.MouseDown(b.CentreX(), b.CentreY());
  stage.MouseUp(b.CentreX(), b.CentreY());
}

Strings TextsDrawn(const TStage& stage) {
  Strings texts;
  for (const TDrawItem& i : stage.DrawList())
    if (i.Kind == TItemKind::Text) texts.push_back(i.Text);
  return texts;
}

bool Has(const Strings& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

render::TCanvas Picture(const TStage& stage) {
  render::TCanvas canvas(800, 600);
  render::DrawStage(canvas, stage, render::TStageView());
  return canvas;
}

// The text of the field placed under a name on the root, without its paragraph end.
std::string FieldText(const TStage& stage, const char* name) {
  const TDisplayObject* o = stage.Root()->ChildNamed(name, false);
  REQUIRE(o);
  REQUIRE(bool(o->Field));
  std::string t = o->Field->Text();
  while (!t.empty() && (t.back() == '\r' || t.back() == '\n')) t.pop_back();
  return t;
}

bool Near(const TRgba& a, const TRgba& b, int tolerance) {
  return std::abs(a.R - b.R) <= tolerance && std::abs(a.G - b.G) <= tolerance &&
         std::abs(a.B - b.B) <= tolerance;
}

}  // namespace

TEST_CASE("menu.swf: an 800 x 600 version 6 movie of two frames that reads without damage") {
  TReadResult r = ReadMenu();
  REQUIRE(r.Status == TReadStatus::Ok);
  const TMovie& m = r.Movie;
  CHECK(m.Version == 6);
  CHECK(m.FrameSize == TRect{0, 0, 16000, 12000});
  REQUIRE(m.Frames.size() == 2);
  CHECK(m.DeclaredFrames == 2);
  CHECK(m.Frames[0].Label == "main");
  CHECK(m.Frames[1].Label == "about");

  // Every text is drawn from the outlines of a font embedded in the movie, which has a
  // glyph for each of its characters: the Cyrillic ones too.
  std::size_t cyrillic = 0;
  for (const auto& [id, c] : m.Characters) {
    CAPTURE(id);
    if (c.Kind == TCharacterKind::Text) {
      CHECK(c.Text.HasFont);
      CHECK(c.Text.UseOutlines);
      const TFont* font = m.FindFont(c.Text.FontId);
      REQUIRE(font);
      REQUIRE(bool(font->Face));
      for (uint32_t code : Utf8ToU32(c.Text.Text)) {
        if (code == '\n') continue;
        CAPTURE(code);
        const TGlyph* g = font->Face->GlyphFor(code);
        REQUIRE(g);
        CHECK((code == ' ' || !g->Shape.Edges.empty()));
        if (code >= 0x400 && code < 0x500) ++cyrillic;
      }
    }
    if (c.Kind == TCharacterKind::StaticText) {
      REQUIRE(bool(c.StaticText));
      for (const TTextRecord& rec : c.StaticText->Records) {
        const TFont* font = m.FindFont(rec.FontId);
        REQUIRE(font);
        REQUIRE(bool(font->Face));
        for (const TTextGlyph& g : rec.Glyphs) CHECK(g.Index < font->Face->Glyphs.size());
      }
    }
  }
  CHECK(cyrillic > 100);
}

TEST_CASE("menu.swf: a picture, gradients, a static text, an animated sprite and buttons with states") {
  TReadResult r = ReadMenu();
  REQUIRE(r.Usable());
  const TMovie& m = r.Movie;
  const TBitmap* bitmap = nullptr;
  uint16_t bitmapId = 0;
  std::set<uint8_t> fills;
  bool filledWithBitmap = false;
  std::string headings;
  const TSprite* animated = nullptr;
  for (const auto& [id, c] : m.Characters) {
    if (c.Kind == TCharacterKind::Bitmap && c.Bitmap && !c.Bitmap->Pixels.empty()) {
      bitmap = c.Bitmap.get();
      bitmapId = id;
    }
    if (c.Kind == TCharacterKind::Shape)
      for (const TFillStyle& f : c.Shape.Fills) {
        fills.insert(f.Type);
        if (f.IsBitmap() && f.BitmapId == bitmapId && bitmapId) filledWithBitmap = true;
      }
    if (c.Kind == TCharacterKind::StaticText && c.StaticText) {
      // What the glyphs spell, read back through their font's codes.
      for (const TTextRecord& rec : c.StaticText->Records) {
        const TFont* font = m.FindFont(rec.FontId);
        REQUIRE(font);
        std::string line;
        for (const TTextGlyph& g : rec.Glyphs) {
          uint32_t code = font->Face->Glyphs.at(g.Index).Code;
          if (code < 0x80) {
            line += char(code);
          } else {
            line += char(0xC0 | code >> 6);
            line += char(0x80 | (code & 0x3F));
          }
        }
        headings += line + "|";
      }
    }
    if (c.Kind == TCharacterKind::Sprite && c.Sprite && c.Sprite->Frames.size() > 1)
      animated = c.Sprite.get();
  }

  SUBCASE("the emblem: a bitmap with transparent corners, filling a shape") {
    REQUIRE(bitmap);
    CHECK(bitmap->Width == 96);
    CHECK(bitmap->Height == 96);
    CHECK((bitmap->Pixels.front() >> 24) == 0);
    CHECK((bitmap->Pixels[48 * 96 + 48] >> 24) == 255);
    CHECK(filledWithBitmap);
  }
  SUBCASE("solid, linear and radial fills") {
    CHECK(fills.count(FillSolid));
    CHECK(fills.count(FillLinear));
    CHECK(fills.count(FillRadial));
  }
  SUBCASE("the headings are static texts") {
    CHECK(headings.find("Добро пожаловать!|") != std::string::npos);
    CHECK(headings.find("О программе|") != std::string::npos);
  }
  SUBCASE("a sprite whose own timeline turns what it shows") {
    REQUIRE(animated);
    CHECK(animated->Frames.size() == 12);
    bool moved = false;
    for (const TPlacement& p : animated->Frames[1].Placements)
      moved = moved || (p.Move && p.HasMatrix && p.Matrix.RotateSkew0 != 0);
    CHECK(moved);
  }
  SUBCASE("section buttons with a look of their own when over and when pressed") {
    for (const char* label : {"Задания", "Истории", "Игры", "О программе"}) {
      CAPTURE(label);
      TFound b = FindButton(m, label);
      REQUIRE(b.Button);
      std::set<uint16_t> up, over, down;
      for (const TButtonRecord& rec : b.Button->Records) {
        if (rec.States & StateUp) up.insert(rec.CharacterId);
        if (rec.States & StateOver) over.insert(rec.CharacterId);
        if (rec.States & StateDown) down.insert(rec.CharacterId);
      }
      CHECK(over != up);
      CHECK(down != up);
      CHECK(down != over);
    }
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
  CHECK(exit.Hit.Right <= 16000);
  CHECK(exit.CentreX() > 8000);
  stage.MouseDown(barX, barY);
  stage.MouseUp(barX + 3000, barY);
  stage.MouseDown(barX, barY);
  stage.MouseMove(barX, 9000);
  stage.MouseUp(barX, 9000);
  stage.MouseDown(8000, 9200);  // the page itself sends nothing
  stage.MouseUp(8000, 9200);
  stage.MouseDown(exit.CentreX(), exit.CentreY());
  stage.MouseUp(exit.CentreX(), exit.CentreY());
  CHECK(fixture::Commands(stage) ==
        Strings{"press()", "release()", "press()", "release()", "exit()"});

  // A press on the exit button that is let go elsewhere does not exit.
  stage.MouseDown(exit.CentreX(), exit.CentreY());
  stage.MouseUp(barX, 9000);
  CHECK(fixture::Commands(stage).empty());
}

TEST_CASE("menu.swf: the welcome page shows its texts; the about button leads to a page and back") {
  TReadResult r = ReadMenu();
  REQUIRE(r.Usable());
  TFound about = FindButton(r.Movie, "О программе");
  REQUIRE(about.Button);
  TStage stage(r.Movie);
  stage.Advance();
  CHECK_FALSE(stage.Playing());  // it waits on its page
  Strings texts = TextsDrawn(stage);
  for (const char* t : {"Мудрокрай", "Выход", "Задания", "Истории", "Игры", "О программе"}) {
    CAPTURE(t);
    CHECK(Has(texts, t));
  }
  for (const TDrawItem& i : stage.DrawList())
    if (i.Kind == TItemKind::Text) {
      CHECK(i.FontName == "Arial");
      CHECK(i.FontHeight > 0);
    }

  // Over a section its button changes its look, pressed once more.
  const int32_t x = about.CentreX(), y = about.CentreY();
  stage.MouseMove(x, y);
  CHECK(stage.ButtonState(uint16_t(about.Depth)) == TButtonState::OverUp);
  stage.MouseDown(x, y);
  CHECK(stage.ButtonState(uint16_t(about.Depth)) == TButtonState::OverDown);
  stage.MouseUp(x, y);
  stage.Advance();
  CHECK(stage.CurrentFrame() == 1);
  CHECK_FALSE(stage.Playing());
  texts = TextsDrawn(stage);
  CHECK(Has(texts, "Назад"));
  CHECK_FALSE(Has(texts, "Задания"));  // the sections made way for the page
  CHECK(Has(texts, "Мудрокрай"));
  CHECK(fixture::Commands(stage).empty());

  // The title bar and the exit button still work there.
  TFound exit = FindButton(r.Movie, "Выход");
  stage.MouseDown(4000, 300);
  stage.MouseUp(4000, 300);
  Click(stage, exit);
  CHECK(fixture::Commands(stage) == Strings{"press()", "release()", "exit()"});

  // Back to the page it came from.
  TFound back = FindButton(r.Movie, "Назад", 1);
  REQUIRE(back.Button);
  Click(stage, back);
  stage.Advance();
  CHECK(stage.CurrentFrame() == 0);
  CHECK(Has(TextsDrawn(stage), "Задания"));
  CHECK_FALSE(Has(TextsDrawn(stage), "Назад"));
}

TEST_CASE("menu.swf drawn: the emblem's pixels, the sky's gradient, the text's ink, the turning sun") {
  TReadResult r = ReadMenu();
  REQUIRE(r.Usable());
  const TBitmap* emblem = nullptr;
  for (const auto& [id, c] : r.Movie.Characters)
    if (c.Kind == TCharacterKind::Bitmap) emblem = c.Bitmap.get();
  REQUIRE(emblem);
  TStage stage(r.Movie);
  stage.Advance();
  render::TCanvas first = Picture(stage);

  // The emblem sits at 40, 48 at its own size, pixel for pixel where it is opaque.
  for (auto [x, y] : {std::pair{20, 20}, {48, 60}, {70, 85}}) {
    CAPTURE(x);
    CAPTURE(y);
    uint32_t p = emblem->Pixels[std::size_t(y) * 96 + x];
    REQUIRE((p >> 24) == 255);
    TRgba want{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255};
    CHECK(Near(first.At(40 + x, 48 + y), want, 2));
  }
  // The sky lightens from top to bottom.
  TRgba high = first.At(400, 40), low = first.At(400, 460);
  CHECK(high.B > high.R + 40);
  CHECK(low.R > high.R + 30);
  // The title bar is dark from end to end; its text and the heading have ink.
  CHECK(first.At(600, 16).B < 180);
  CHECK(first.At(600, 16).R < 80);
  auto inked = [&](int x0, int y0, int x1, int y1, auto test) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += test(first.At(x, y)) ? 1 : 0;
    return n;
  };
  CHECK(inked(12, 5, 110, 29, [](TRgba c) { return c.R > 220 && c.G > 220; }) > 100);
  CHECK(inked(160, 55, 480, 95, [](TRgba c) { return c.R < 80 && c.B < 140; }) > 500);

  // Two frames later the sun's rays have turned; the emblem has not moved.
  stage.Advance();
  stage.Advance();
  render::TCanvas later = Picture(stage);
  int changed = 0;
  for (int y = 40; y < 152; ++y)
    for (int x = 660; x < 772; ++x)
      changed += Near(first.At(x, y), later.At(x, y), 8) ? 0 : 1;
  CHECK(changed > 50);
  CHECK(Near(first.At(88, 90), later.At(88, 90), 0));
}

TEST_CASE("menu.swf with the script machine: a text the scripts write, a cloud its handler moves") {
  TReadResult r = ReadMenu();
  REQUIRE(r.Usable());
  TStage plain(r.Movie);
  plain.Advance();
  TStage stage(r.Movie);
  stage.SetRunner(script::MakeStageRunner());
  stage.Advance();
  const char* greeting =
      "Выберите раздел слева. Наведите на него указатель, чтобы узнать, что внутри.";

  // The frame's script writes the greeting into the panel, which the movie leaves empty.
  CHECK(FieldText(plain, "status").empty());
  CHECK(FieldText(stage, "status") == greeting);
  render::TCanvas withScript = Picture(stage), without = Picture(plain);
  int ink = 0, none = 0;
  for (int y = 204; y < 260; ++y)
    for (int x = 384; x < 736; ++x) {
      ink += withScript.At(x, y).R < 120 ? 1 : 0;
      none += without.At(x, y).R < 120 ? 1 : 0;
    }
  CHECK(ink > 300);
  CHECK(none == 0);

  // The cloud's onEnterFrame moves it a pixel a frame and brings it back from the left.
  TDisplayObject* cloud = stage.Root()->ChildNamed("cloud", false);
  REQUIRE(cloud);
  double x0 = cloud->X();
  for (int i = 0; i < 3; ++i) stage.Advance();
  CHECK(cloud->X() == doctest::Approx(x0 + 3));
  cloud->SetX(860);
  stage.Advance();
  CHECK(cloud->X() == doctest::Approx(-120));

  // A section's button writes what it holds when the pointer comes over it, and what
  // becomes of it when pressed; the about page and back write the greeting again.
  struct { const char* Label; const char* Over; const char* Pressed; } sections[] = {
      {"Задания", "Задания: головоломки, ребусы и задачи на смекалку для детей и взрослых.",
       "Раздел «Задания» откроется в следующем выпуске."},
      {"Игры", "Игры: весёлые игры для одного и для всей семьи.",
       "Раздел «Игры» откроется в следующем выпуске."},
  };
  for (const auto& s : sections) {
    CAPTURE(s.Label);
    TFound b = FindButton(r.Movie, s.Label);
    REQUIRE(b.Button);
    stage.MouseMove(b.CentreX(), b.CentreY());
    CHECK(FieldText(stage, "status") == s.Over);
    stage.MouseDown(b.CentreX(), b.CentreY());
    stage.MouseUp(b.CentreX(), b.CentreY());
    CHECK(FieldText(stage, "status") == s.Pressed);
  }
  Click(stage, FindButton(r.Movie, "О программе"));
  stage.Advance();
  CHECK(stage.CurrentFrame() == 1);
  Click(stage, FindButton(r.Movie, "Назад", 1));
  stage.Advance();
  CHECK(stage.CurrentFrame() == 0);
  CHECK(FieldText(stage, "status") == greeting);
  CHECK(fixture::Commands(stage).empty());
}

TEST_CASE("script time: a frame interval a tick, or the clock the player on screen gives") {
  // Every frame traces getTimer(); 12 frames a second.
  TMovieWriter w(6, fixture::Stage);
  for (int i = 0; i < 4; ++i) {
    w.DoAction({ActPush({PushInteger(0), PushString("getTimer")}),
                ActSimple(TActionCode(0x3D)),  // CallFunction
                ActSimple(TActionCode::Trace)});
    w.ShowFrame();
  }
  TMovie movie = fixture::Read(w.Finish());
  std::size_t tick = 0;
  auto traces = [&](TStage& stage) {
    stage.SetRunner(script::MakeStageRunner());
    for (tick = 0; tick < 4; ++tick) stage.Advance();
    return stage.TakeTrace();
  };

  // Unrounded intervals: three of 83.3 ms are 250 ms, not 249.
  TStage recorded(movie);
  CHECK(traces(recorded) == Strings{"0", "83", "166", "250"});

  // Ticks that come late (a busy machine) do not hold script time back, and the
  // clock starts at the first frame.
  // The clock may be read more than once a tick: it gives the tick's time each time.
  std::vector<double> clock = {5000, 5000, 5400, 6250};
  TStage late(movie);
  late.SetClock([&] { return clock[std::min(tick, clock.size() - 1)]; });
  CHECK(traces(late) == Strings{"0", "0", "400", "1250"});
}
