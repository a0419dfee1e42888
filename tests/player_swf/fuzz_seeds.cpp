// Writes the fuzzer's seed movies: small files that reach every tag and action the
// reader understands. Run on the build machine: fuzz_seeds <folder>
#include <cstdio>
#include <string>

#include "player/swf/writer.h"

using namespace swf;

namespace {

bool Save(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
  std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

TMovieWriter Buttons(uint8_t version) {
  TMovieWriter w(version, {0, 0, 20400, 20400});
  w.SetBackgroundColor({10, 20, 30, 255});
  w.DefineShape(1, {0, 0, 8000, 8000}, {200, 0, 0, 255}, 1);
  w.DefineShape(2, {4000, 4000, 16000, 16000}, {0, 200, 0, 128}, 3);
  w.DefineFont2(3, "Arial", true);
  TEditText t;
  t.Bounds = {0, 0, 8000, 1000};
  t.HasText = t.HasFont = t.HasTextColor = true;
  t.FontId = 3;
  t.Text = version >= 6 ? "Мудрокрай" : "caf\xE9";
  w.DefineEditText(4, t);
  TButton b;
  b.Records = {ButtonRecord(1, 1, StateUp | StateOver | StateDown | StateHitTest),
               ButtonRecord(4, 2, StateOver, Translate(100, 100, 2, 2))};
  b.Conditions = {
      OnConditions(CondOverUpToOverDown, {ActFSCommand("press", "")}),
      OnConditions(CondOverDownToOverUp | CondOutDownToIdle, {ActFSCommand("release", "")}),
      OnConditions(CondIdleToOverUp, {ActConstantPool({"FSCommand:exit", "x"}),
                                      ActPush({PushConstant(0), PushConstant(1)}),
                                      ActGetURL2()}),
  };
  w.DefineButton2(5, b);
  b.TrackAsMenu = true;
  b.Records[0].CharacterId = 2;
  w.DefineButton2(6, b);
  TMatrix m = Translate(400, 400, 1.5, 0.5);
  w.Place(1, 5, &m, "bar");
  w.Place(2, 6);
  w.Place(3, 4);
  w.DoAction({ActPlay()});
  w.ShowFrame();
  w.RemoveObject2(3);
  w.DoAction({ActPush({PushString("FSCommand:frame"), PushInteger(2)}), ActGetURL2(),
              ActNextFrame()});
  w.ShowFrame();
  w.DoAction({ActGotoFrame(0), ActPreviousFrame(), ActStop(),
              ActGetURL("http://example.invalid/", "_blank")});
  w.ShowFrame();
  return w;
}

// What the renderer does beyond solid boxes: a sprite's own timeline, a mask by clip
// depth, gradients, lines and a bitmap fill, blend modes and filters.
TMovieWriter Stage() {
  TMovieWriter w(8, {0, 0, 4000, 4000});
  TShapeBuilder g;
  uint16_t grad = g.AddFill(GradientFill(FillRadial, Translate(2000, 2000, 0.05, 0.05),
                                         {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 128}}}, 1));
  uint16_t line = g.AddLine(SolidLine(60, {0, 0, 0, 255}));
  g.SetFills(0, grad);
  g.SetLine(line);
  g.MoveTo(0, 0);
  g.CurveTo(2000, -1000, 4000, 0);
  g.LineTo(4000, 4000);
  g.LineTo(0, 4000);
  g.LineTo(0, 0);
  w.DefineShape(1, g.Shape(), 4);
  TBitmap bm;
  bm.Width = bm.Height = 2;
  bm.Pixels = {0xFFFF0000, 0xFF00FF00, 0x800000FF, 0xFFFFFFFF};
  w.DefineBitsLossless2(2, bm);
  TShapeBuilder f;
  f.Rect(0, 0, 2000, 2000, f.AddFill(BitmapFill(2, Translate(0, 0, 400, 400), FillRepeatBitmap)));
  w.DefineShape(3, f.Shape(), 3);
  TMovieWriter inner(8, {0, 0, 4000, 4000});
  inner.Place(1, 3);
  inner.ShowFrame();
  TMatrix moved = Translate(500, 500);
  TPlacement again;
  again.Depth = 1;
  again.Move = true;
  again.HasMatrix = true;
  again.Matrix = moved;
  inner.PlaceObject2(again);
  inner.ShowFrame();
  w.DefineSprite(4, inner);
  TPlacement mask;
  mask.Depth = 1;
  mask.HasCharacter = true;
  mask.CharacterId = 3;
  mask.HasClipDepth = true;
  mask.ClipDepth = 3;
  w.PlaceObject2(mask);
  w.Place(2, 1);
  TPlacement fx;
  fx.Depth = 3;
  fx.HasCharacter = true;
  fx.CharacterId = 4;
  fx.HasBlend = true;
  fx.Blend = TBlendMode::Multiply;
  fx.HasFilters = true;
  TFilter blur;
  blur.Type = FilterBlur;
  blur.BlurX = blur.BlurY = 4;
  TFilter shadow;
  shadow.Type = FilterDropShadow;
  shadow.Colors = {{0, 0, 0, 200}};
  shadow.BlurX = shadow.BlurY = 2;
  shadow.Distance = 3;
  fx.Filters = {blur, shadow};
  w.PlaceObject3(fx);
  w.ShowFrame();
  w.ShowFrame();
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 2;
  }
  std::string dir = argv[1];
  bool ok = Save(dir, "buttons6.swf", Buttons(6).Finish(false)) &&
            Save(dir, "buttons6c.swf", Buttons(6).Finish(true)) &&
            Save(dir, "buttons5.swf", Buttons(5).Finish(false)) &&
            Save(dir, "buttons10c.swf", Buttons(10).Finish(true));
  TMovieWriter tiny(6, {0, 0, 100, 100});
  tiny.DoAction({ActStop()});
  tiny.ShowFrame();
  // A video definition placed and moved, with frames the player does not decode.
  TMovieWriter video(7, {0, 0, 2000, 2000});
  video.RawTag(60, {4, 0, 2, 0, 0x80, 0, 0x60, 0, 0x03, 2});
  TMatrix vm = Translate(100, 100, 2, 2);
  video.Place(1, 4, &vm, "video");
  video.RawTag(61, {4, 0, 0, 0, 0x00, 0x00, 0x84, 0x02, 0x11, 0x26});
  video.ShowFrame();
  video.RawTag(61, {4, 0, 1, 0, 0x00, 0x00, 0x86});
  video.ShowFrame();
  ok = ok && Save(dir, "tiny.swf", tiny.Finish()) && Save(dir, "stage8.swf", Stage().Finish()) &&
       Save(dir, "video7.swf", video.Finish());
  if (!ok) {
    std::fprintf(stderr, "fuzz_seeds: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
