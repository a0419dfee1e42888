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
  ok = ok && Save(dir, "tiny.swf", tiny.Finish());
  if (!ok) {
    std::fprintf(stderr, "fuzz_seeds: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
