// Fuzz target for the movie reader and the stage that plays what it read: any input
// must be read and played without a fault that the sanitizers can see.
#include <cstddef>
#include <cstdint>

#include "player/swf/stage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  swf::TReadResult r = swf::ReadMovie(data, size);
  swf::TStage stage(std::move(r.Movie));
  // Points taken from the input's first bytes, so that the fuzzer can aim at buttons.
  auto coord = [&](std::size_t i) -> int32_t {
    return size > i ? int32_t(data[i]) * 80 : 0;
  };
  for (int tick = 0; tick < 4; ++tick) {
    stage.Advance();
    stage.MouseMove(coord(8 + tick), coord(12 + tick));
    stage.MouseDown(coord(9 + tick), coord(13 + tick));
    stage.MouseMove(coord(10 + tick), coord(14 + tick));
    stage.MouseUp(coord(11 + tick), coord(15 + tick));
    stage.DrawList();
    stage.TakeEvents();
  }
  stage.MouseLeave();
  stage.GotoFrame(size);
  stage.DrawList();
  return 0;
}
