// A small driver of the script machine for this machine's own tests: it walks a movie's
// main timeline itself (frames, labels, DoAction), runs the actions and prints what
// trace printed. Movies whose scripts need the stage's display objects are beyond it.
//
//   tracerun MOVIE.swf FRAMES
#include "player/script/machine.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Block = std::shared_ptr<const std::vector<uint8_t>>;

struct TMovieData {
  int Version = 6;
  double Fps = 12;
  std::vector<std::vector<Block>> Frames;  // DoAction blocks per frame
  std::vector<std::vector<Block>> Init;    // DoInitAction blocks per frame
  std::map<std::string, int> Labels;
};

bool Load(const std::string& path, TMovieData& m) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < 8) return false;
  m.Version = b[3];
  uint32_t len = b[4] | (b[5] << 8) | (b[6] << 16) | (uint32_t(b[7]) << 24);
  std::vector<uint8_t> body;
  if (b[0] == 'C') {
    body.resize(len > 8 ? len - 8 : 0);
    uLongf out = uLongf(body.size());
    int rc = uncompress(body.data(), &out, b.data() + 8, uLong(b.size() - 8));
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    body.resize(out);
  } else if (b[0] == 'F') {
    body.assign(b.begin() + 8, b.end());
  } else {
    return false;
  }
  std::size_t p = 0;
  if (body.empty()) return false;
  int nbits = body[0] >> 3;
  p = (5 + 4 * std::size_t(nbits) + 7) / 8;
  if (p + 4 > body.size()) return false;
  m.Fps = body[p + 1] + body[p] / 256.0;
  if (m.Fps <= 0) m.Fps = 12;
  p += 4;
  std::vector<Block> cur, curInit;
  while (p + 2 <= body.size()) {
    uint16_t h = uint16_t(body[p] | (body[p + 1] << 8));
    p += 2;
    uint32_t code = h >> 6, tl = h & 0x3F;
    if (tl == 0x3F) {
      if (p + 4 > body.size()) break;
      tl = body[p] | (body[p + 1] << 8) | (body[p + 2] << 16) | (uint32_t(body[p + 3]) << 24);
      p += 4;
    }
    if (p + tl > body.size()) tl = uint32_t(body.size() - p);
    const uint8_t* d = body.data() + p;
    if (code == 0) break;
    if (code == 1) {
      m.Frames.push_back(cur);
      m.Init.push_back(curInit);
      cur.clear();
      curInit.clear();
    } else if (code == 12) {
      cur.push_back(std::make_shared<const std::vector<uint8_t>>(d, d + tl));
    } else if (code == 59 && tl > 2) {
      curInit.push_back(std::make_shared<const std::vector<uint8_t>>(d + 2, d + tl));
    } else if (code == 43) {
      std::string label(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), tl));
      m.Labels[label] = int(m.Frames.size());
    }
    p += tl;
  }
  if (!cur.empty() || !curInit.empty()) { m.Frames.push_back(cur); m.Init.push_back(curInit); }
  if (m.Frames.empty()) m.Frames.emplace_back();
  return true;
}

class TRoot : public script::IClip {
 public:
  TMovieData* Movie = nullptr;
  uint32_t Current = 0;
  bool IsPlaying = true;
  std::vector<uint32_t> Queue;  // frames whose actions still have to run

  std::string Name() const override { return ""; }
  IClip* Parent() const override { return nullptr; }
  int Level() const override { return 0; }
  IClip* Child(const std::string&, bool) const override { return nullptr; }
  int SwfVersion() const override { return Movie->Version; }
  double GetNumber(int prop) const override {
    switch (prop) {
      case script::PropXScale: case script::PropYScale: case script::PropAlpha: return 100;
      case script::PropVisible: return 1;
      default: return 0;
    }
  }
  uint32_t CurrentFrame() const override { return Current; }
  uint32_t TotalFrames() const override { return uint32_t(Movie->Frames.size()); }
  int FrameOfLabel(const std::string& label) const override {
    for (auto& l : Movie->Labels)
      if (script::Lower(l.first) == script::Lower(label)) return l.second;
    return -1;
  }
  void GotoFrame(uint32_t frame, bool play) override {
    if (frame >= TotalFrames()) frame = TotalFrames() - 1;
    IsPlaying = play;
    if (frame == Current) return;
    Current = frame;
    Queue.push_back(frame);
  }
  void Play() override { IsPlaying = true; }
  void Stop() override { IsPlaying = false; }
  bool Playing() const override { return IsPlaying; }
};

class THost : public script::IHost {
 public:
  TRoot* Root = nullptr;
  bool Quit = false;
  void Trace(const std::string& line) override {
    std::string s;
    for (char c : line) if (c) s += c == '\r' ? '\n' : c;
    std::cout << s << "\n";
  }
  void FSCommand(const std::string& cmd, const std::string&) override {
    if (cmd == "quit") Quit = true;
  }
  script::IClip* Level(int level) override { return level == 0 ? Root : nullptr; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: tracerun MOVIE.swf FRAMES\n";
    return 2;
  }
  TMovieData movie;
  if (!Load(argv[1], movie)) {
    std::cerr << "tracerun: cannot read " << argv[1] << "\n";
    return 1;
  }
  int frames = std::atoi(argv[2]);
  TRoot root;
  root.Movie = &movie;
  THost host;
  host.Root = &root;
  script::TMachine vm(host);
  vm.SetRoot(&root);
  auto runFrame = [&](uint32_t f) {
    for (auto& b : movie.Init[f]) vm.RunBlock(b, &root, movie.Version);
    for (auto& b : movie.Frames[f]) vm.RunBlock(b, &root, movie.Version);
  };
  for (int i = 0; i < frames && !host.Quit; ++i) {
    vm.BeginFrame();
    if (i > 0) {
      if (root.IsPlaying && root.TotalFrames() > 1) {
        root.Current = (root.Current + 1) % root.TotalFrames();
        root.Queue.push_back(root.Current);
      }
    } else {
      root.Queue.push_back(0);
    }
    int guard = 0;
    while (!root.Queue.empty() && guard++ < 64) {
      std::vector<uint32_t> q;
      q.swap(root.Queue);
      for (uint32_t f : q) runFrame(f);
    }
    root.Queue.clear();
    vm.CallHandler(&root, "onEnterFrame");
    vm.AdvanceTime(1000.0 / movie.Fps);
    vm.RunTimers();
    vm.Collect();
  }
  return 0;
}
