// Fuzz target for the movie reader, the stage that plays what it read and the renderer
// that draws it: any input must be read, played and drawn without a fault that the
// sanitizers can see.
#include <cstddef>
#include <cstdint>

#include "player/render/stage_draw.h"
#include "player/swf/stage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  swf::TReadResult r = swf::ReadMovie(data, size);
  swf::TStage stage(std::move(r.Movie));
  // Points taken from the input's first bytes, so that the fuzzer can aim at buttons.
  auto coord = [&](std::size_t i) -> int32_t {
    return size > i ? int32_t(data[i]) * 80 : 0;
  };
  // A small canvas: the whole frame, shrunk, at a quality the input picks.
  render::TCanvas canvas(48, 36);
  render::TStageView view;
  view.Quality = size > 20 && (data[20] & 1) ? render::TQuality::High : render::TQuality::Low;
  swf::TRect fs = stage.FrameSize();
  double sx = fs.Width() > 0 ? 48.0 / fs.Width() : 1.0 / 20;
  view.MovieToDevice = render::TAffine::Scale(sx > 0 && sx < 1 ? sx : 1.0 / 20);
  for (int tick = 0; tick < 4; ++tick) {
    stage.Advance();
    stage.MouseMove(coord(8 + tick), coord(12 + tick));
    stage.MouseDown(coord(9 + tick), coord(13 + tick));
    stage.MouseMove(coord(10 + tick), coord(14 + tick));
    stage.MouseUp(coord(11 + tick), coord(15 + tick));
    stage.DrawList();
    stage.TakeEvents();
    stage.TakeTrace();
    render::DrawStage(canvas, stage, view);
  }
  stage.MouseLeave();
  stage.GotoFrame(size);
  stage.DrawList();
  return 0;
}
