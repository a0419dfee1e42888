// Renderer benchmark: milliseconds to draw one frame of each movie at 800 x 600.
//
//   render_frame [--frames N] [--blit] [--scripts] MOVIE.swf ...
//
// Each movie is played for N frames (default 60); every frame is drawn into an 800 x 600
// canvas, the movie shown whole (ShowAll) at high quality. Printed: the median and the
// worst frame. Built for the host and for Windows; the Windows build with --blit also
// copies each picture to a window as the control does. With --scripts the movie runs
// with the script machine, as the control and swfplay play it, and the pointer sweeps
// across the stage, a step a frame; the tick (timelines, scripts, input) is timed apart.
#include "player/render/stage_draw.h"
#include "player/script/runner.h"
#include "player/swf/stage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include "player/control/render.h"
#endif

namespace {

constexpr int W = 800, H = 600;

render::TAffine Fit(const swf::TRect& fs) {
  double fw = std::max(1, fs.Width()) / 20.0, fh = std::max(1, fs.Height()) / 20.0;
  double s = std::min(W / fw, H / fh);
  return render::TAffine::Translate(-fs.Left, -fs.Top)
      .Then(render::TAffine::Scale(s / 20.0))
      .Then(render::TAffine::Translate((W - fw * s) / 2, (H - fh * s) / 2));
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 60;
  bool blit = false, scripts = false;
  std::vector<std::string> movies;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--blit")) blit = true;
    else if (!std::strcmp(argv[i], "--scripts")) scripts = true;
    else movies.push_back(argv[i]);
  }
  if (movies.empty()) {
    std::fprintf(stderr, "usage: render_frame [--frames N] [--blit] [--scripts] MOVIE.swf ...\n");
    return 2;
  }
#ifdef _WIN32
  HWND wnd = nullptr;
  if (blit) {
    wnd = ::CreateWindowExW(0, L"STATIC", L"bench", WS_POPUP | WS_VISIBLE, 0, 0, W, H, nullptr,
                            nullptr, ::GetModuleHandleW(nullptr), nullptr);
  }
#else
  if (blit) std::fprintf(stderr, "render_frame: --blit needs the Windows build\n");
#endif
  for (const std::string& path : movies) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    swf::TReadResult r = swf::ReadMovie(bytes);
    if (!r.Usable()) {
      std::fprintf(stderr, "render_frame: %s: %s\n", path.c_str(), r.Message.c_str());
      continue;
    }
    double interval = 1000.0 / r.Movie.FramesPerSecond();
    swf::TStage stage(std::move(r.Movie));
    if (scripts) {
      const std::size_t cut = path.find_last_of("/\\");
      stage.SetRunner(script::MakeStageRunner(cut == std::string::npos ? "." : path.substr(0, cut)));
    }
    render::TCanvas canvas(W, H);
    render::TStageView view;
    view.MovieToDevice = Fit(stage.FrameSize());
    std::vector<double> ms, tick;
    const swf::TRect fs = stage.FrameSize();
    for (int i = 0; i < frames; ++i) {
      auto t00 = std::chrono::steady_clock::now();
      stage.Advance();
      if (scripts) {
        // A zigzag over the stage: over and out of whatever buttons lie on the way.
        const int32_t steps = 40;
        const int32_t x = fs.Left + fs.Width() * (i % steps) / steps;
        const int32_t y = fs.Top + fs.Height() * ((i / steps) * 7 % steps) / steps;
        stage.MouseMove(x, y);
        if (i % 10 == 9) {
          stage.MouseDown(x, y);
          stage.MouseUp(x, y);
        }
        stage.TakeEvents();
        stage.TakeTrace();
      }
      auto t0 = std::chrono::steady_clock::now();
      tick.push_back(std::chrono::duration<double, std::milli>(t0 - t00).count());
#ifdef _WIN32
      if (wnd) {
        HDC dc = ::GetDC(wnd);
        RECT rc = {0, 0, W, H};
        movieplayer::PaintStage(dc, rc, stage, movieplayer::TScaleMode::ShowAll,
                                render::TQuality::High, canvas);
        ::ReleaseDC(wnd, dc);
      } else {
        render::DrawStage(canvas, stage, view);
      }
#else
      render::DrawStage(canvas, stage, view);
#endif
      auto t1 = std::chrono::steady_clock::now();
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::sort(tick.begin(), tick.end());
    std::printf("%-60s %8.2f ms median %8.2f ms worst  (frame interval %.1f ms%s)\n",
                path.c_str(), ms[ms.size() / 2], ms.back(), interval, blit ? ", blit" : "");
    if (scripts)
      std::printf("%-60s %8.3f ms median %8.3f ms worst  tick with scripts and input\n", "",
                  tick[tick.size() / 2], tick.back());
  }
  return 0;
}
