// Speed of the script machine: a tight loop of variable reads, an addition, a compare
// and a branch, as frame code runs it. Prints actions per second. Built for the host
// and for Windows (run under Wine); not a test.
#include "player/script/machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class TClip : public script::IClip {
 public:
  std::string Name() const override { return ""; }
  IClip* Parent() const override { return nullptr; }
  IClip* Child(const std::string&, bool) const override { return nullptr; }
};

class THost : public script::IHost {
 public:
  std::string Last;
  void Trace(const std::string& line) override { Last = line; }
};

void Push(std::vector<uint8_t>& b, const std::string& s) {
  b.push_back(0x96);
  uint16_t n = uint16_t(s.size() + 2);
  b.push_back(uint8_t(n));
  b.push_back(uint8_t(n >> 8));
  b.push_back(0);
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}
void Push(std::vector<uint8_t>& b, int32_t v) {
  uint8_t d[] = {0x96, 5, 0, 7, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  b.insert(b.end(), d, d + sizeof d);
}

}  // namespace

int main() {
  const int32_t iterations = 150000;
  // i = 0; while (i < N) { i = i + 1; }
  std::vector<uint8_t> code;
  Push(code, "i"); Push(code, 0); code.push_back(0x1D);
  std::size_t top = code.size();
  Push(code, "i"); code.push_back(0x1C); Push(code, iterations); code.push_back(0x48);
  code.push_back(0x12);                         // not
  std::size_t ifAt = code.size();
  code.insert(code.end(), {0x9D, 2, 0, 0, 0});  // if (done) jump to the end
  Push(code, "i"); Push(code, "i"); code.push_back(0x1C); Push(code, 1); code.push_back(0x47);
  code.push_back(0x1D);
  std::size_t jumpAt = code.size();
  code.insert(code.end(), {0x99, 2, 0, 0, 0});
  int16_t back = int16_t(int64_t(top) - int64_t(jumpAt + 5));
  code[jumpAt + 3] = uint8_t(back);
  code[jumpAt + 4] = uint8_t(uint16_t(back) >> 8);
  int16_t fwd = int16_t(code.size() - (ifAt + 5));
  code[ifAt + 3] = uint8_t(fwd);
  code[ifAt + 4] = uint8_t(uint16_t(fwd) >> 8);
  Push(code, "i"); code.push_back(0x1C); code.push_back(0x26);  // trace(i)
  const double actionsPerRun = 3 + double(iterations) * 13 + 4;

  THost host;
  TClip root;
  script::TMachine vm(host);
  vm.SetRoot(&root);
  auto blob = std::make_shared<const std::vector<uint8_t>>(code);
  // the fastest of the runs: the others mostly measure what else the machine was doing
  const int runs = 10;
  double s = 1e9;
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    vm.BeginFrame();
    vm.RunBlock(blob, &root, 7);
    vm.Collect();
    s = std::min(s, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  if (host.Last != std::to_string(iterations)) {
    std::printf("script loop: wrong result %s\n", host.Last.c_str());
    return 1;
  }
  std::printf("script loop: %.1f million actions per second (fastest of %d runs of %.0f actions: %.3f s)\n",
              actionsPerRun / s / 1e6, runs, actionsPerRun, s);
  return 0;
}
