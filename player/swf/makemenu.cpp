// Writes the product's demo main movie: a title bar that moves the window, an exit
// button and a welcome page. Run on the build machine: makemenu <out.swf>
#include "player/swf/writer.h"

#include <cstdio>
#include <string>

using namespace swf;

namespace {

constexpr int32_t Px = 20;  // twips per pixel

TRect Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return TRect{x0 * Px, y0 * Px, x1 * Px, y1 * Px};
}

TEditText Label(const TRect& bounds, const std::string& text, uint16_t font, int heightPx,
                const TRgba& color, TAlign align, bool wrap = false) {
  TEditText t;
  t.Bounds = bounds;
  t.HasText = true;
  t.Text = text;
  t.HasFont = true;
  t.FontId = font;
  t.FontHeight = uint16_t(heightPx * Px);
  t.HasTextColor = true;
  t.TextColor = color;
  t.Align = align;
  t.ReadOnly = true;
  t.NoSelect = true;
  t.WordWrap = wrap;
  t.Multiline = wrap;
  return t;
}

// Character ids of the movie.
enum : uint16_t {
  FontRegular = 1, FontBold = 2,
  TitleUp = 10, TitleOver = 11, TitleDown = 12, TitleText = 13, TitleButton = 14,
  ExitUp = 20, ExitOver = 21, ExitDown = 22, ExitText = 23, ExitButton = 24,
  Panel = 30, Rule = 31, Heading = 32, Welcome = 33, Hint = 34,
};

std::vector<uint8_t> BuildMenu() {
  TMovieWriter w(6, Box(0, 0, 800, 600), 12 << 8);
  const TRgba white{255, 255, 255, 255}, navy{35, 64, 107, 255};
  w.SetBackgroundColor({226, 232, 240, 255});
  w.DefineFont2(FontRegular, "Arial");
  w.DefineFont2(FontBold, "Arial", true);

  // Title bar: pressing it starts moving the window, letting go anywhere ends the move.
  const TRect bar = Box(0, 0, 800, 32);
  w.DefineShape(TitleUp, bar, navy);
  w.DefineShape(TitleOver, bar, {46, 82, 135, 255});
  w.DefineShape(TitleDown, bar, {26, 49, 82, 255});
  w.DefineEditText(TitleText, Label(Box(12, 5, 500, 29), "Мудрокрай", FontBold, 16, white,
                                    TAlign::Left));
  TButton title;
  title.Records = {
      ButtonRecord(TitleUp, 1, StateUp | StateHitTest),
      ButtonRecord(TitleOver, 1, StateOver),
      ButtonRecord(TitleDown, 1, StateDown),
      ButtonRecord(TitleText, 2, StateUp | StateOver | StateDown),
  };
  title.Conditions = {
      OnConditions(CondOverUpToOverDown, {ActFSCommand("press", "")}),
      OnConditions(CondOverDownToOverUp | CondOutDownToIdle, {ActFSCommand("release", "")}),
  };
  w.DefineButton2(TitleButton, title);

  // Exit button, over the right end of the title bar.
  const TRect exit = Box(704, 4, 792, 28);
  w.DefineShape(ExitUp, exit, {176, 58, 46, 255});
  w.DefineShape(ExitOver, exit, {201, 73, 59, 255});
  w.DefineShape(ExitDown, exit, {140, 42, 33, 255});
  w.DefineEditText(ExitText, Label(Box(704, 7, 792, 27), "Выход", FontBold, 14, white,
                                   TAlign::Center));
  TButton exitButton;
  exitButton.Records = {
      ButtonRecord(ExitUp, 1, StateUp | StateHitTest),
      ButtonRecord(ExitOver, 1, StateOver),
      ButtonRecord(ExitDown, 1, StateDown),
      ButtonRecord(ExitText, 2, StateUp | StateOver | StateDown),
  };
  exitButton.Conditions = {OnConditions(CondOverDownToOverUp, {ActFSCommand("exit", "")})};
  w.DefineButton2(ExitButton, exitButton);

  // The welcome page.
  w.DefineShape(Panel, Box(60, 80, 740, 420), white);
  w.DefineShape(Rule, Box(300, 156, 500, 159), {196, 150, 60, 255});
  w.DefineEditText(Heading, Label(Box(80, 100, 720, 150), "Добро пожаловать!", FontBold, 32,
                                  navy, TAlign::Center));
  w.DefineEditText(
      Welcome,
      Label(Box(110, 190, 690, 400),
            "Мудрокрай — собрание занимательных заданий, историй и игр для всей семьи.\n\n"
            "Выберите раздел, чтобы начать, или загляните сюда позже: новые выпуски "
            "появляются регулярно.",
            FontRegular, 18, {40, 48, 60, 255}, TAlign::Center, true));
  w.DefineEditText(Hint, Label(Box(60, 540, 740, 570),
                               "Окно можно передвинуть, потянув за заголовок. "
                               "Кнопка «Выход» закрывает программу.",
                               FontRegular, 13, {90, 100, 115, 255}, TAlign::Center));

  w.Place(1, Panel);
  w.Place(2, Rule);
  w.Place(3, Heading);
  w.Place(4, Welcome);
  w.Place(5, Hint);
  w.Place(10, TitleButton);
  w.Place(11, ExitButton);
  w.DoAction({ActStop()});
  w.ShowFrame();
  return w.Finish(false);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: makemenu <out.swf>\n");
    return 2;
  }
  std::vector<uint8_t> movie = BuildMenu();
  // The build stops here rather than ship a movie that its own reader finds damaged.
  TReadResult check = ReadMovie(movie);
  if (check.Status != TReadStatus::Ok) {
    std::fprintf(stderr, "makemenu: the movie does not read back: %s\n",
                 check.Message.c_str());
    return 1;
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = std::fwrite(movie.data(), 1, movie.size(), f) == movie.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "makemenu: cannot write %s\n", argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
