#include "player/script/lattice_noise.h"

#include <algorithm>
#include <cmath>

namespace script {

namespace {

constexpr int kSize = 256;
constexpr int kMask = 255;
constexpr double kShift = 4096;  // keeps lattice coordinates positive near the origin
constexpr int32_t kModulus = 2147483647;
// Octaves past this many add less than a 2^-32 part of full scale; they are left out so
// a script cannot ask for an endless sum.
constexpr int kMaxOctaves = 32;
// Coordinates beyond this are outside the lattice's integer range: no noise there.
constexpr double kFar = 1073741824.0;

// Park-Miller minimal standard generator, by Schrage's method.
int32_t NextRandom(int32_t s) {
  s = 16807 * (s % 127773) - 2836 * (s / 127773);
  if (s <= 0) s += kModulus;
  return s;
}

struct TLattice {
  int Sel[kSize + kSize + 2];
  double Grad[4][kSize + kSize + 2][2];

  explicit TLattice(int32_t seed) {
    if (seed <= 0) seed = -(seed % (kModulus - 1)) + 1;
    if (seed > kModulus - 1) seed = kModulus - 1;
    for (auto& g : Grad)
      for (int i = 0; i < kSize; ++i) {
        Sel[i] = i;
        for (double& v : g[i]) {
          seed = NextRandom(seed);
          v = double(seed % (kSize + kSize) - kSize) / kSize;
        }
        double len = std::sqrt(g[i][0] * g[i][0] + g[i][1] * g[i][1]);
        g[i][0] /= len;
        g[i][1] /= len;
      }
    for (int i = kSize - 1; i > 0; --i) {
      seed = NextRandom(seed);
      std::swap(Sel[i], Sel[seed % kSize]);
    }
    for (int i = 0; i < kSize + 2; ++i) {
      Sel[kSize + i] = Sel[i];
      for (auto& g : Grad) {
        g[kSize + i][0] = g[i][0];
        g[kSize + i][1] = g[i][1];
      }
    }
  }
};

// Where the lattice wraps so that the picture tiles: cells across and the first cell
// past the tile, both doubled with each octave.
struct TWrap { double W, H, X, Y; };

double Ease(double t) { return t * t * (3. - 2. * t); }

double Noise2(const TLattice& l, int ch, double vx, double vy, const TWrap* wrap) {
  double tx = vx + kShift, ty = vy + kShift;
  if (std::isnan(tx) || std::isnan(ty)) return tx + ty;
  if (!(std::fabs(tx) < kFar && std::fabs(ty) < kFar)) return 0;
  double fx = std::trunc(tx), fy = std::trunc(ty);
  double bx0 = fx, bx1 = fx + 1, by0 = fy, by1 = fy + 1;
  double rx0 = tx - fx, rx1 = rx0 - 1, ry0 = ty - fy, ry1 = ry0 - 1;
  if (wrap) {
    if (bx0 >= wrap->X) bx0 -= wrap->W;
    if (bx1 >= wrap->X) bx1 -= wrap->W;
    if (by0 >= wrap->Y) by0 -= wrap->H;
    if (by1 >= wrap->Y) by1 -= wrap->H;
  }
  auto cell = [](double b) { return int(int64_t(b) & kMask); };
  int i = l.Sel[cell(bx0)], j = l.Sel[cell(bx1)];
  int b00 = l.Sel[i + cell(by0)], b10 = l.Sel[j + cell(by0)];
  int b01 = l.Sel[i + cell(by1)], b11 = l.Sel[j + cell(by1)];
  double sx = Ease(rx0), sy = Ease(ry0);
  const double* q = l.Grad[ch][b00];
  double u = rx0 * q[0] + ry0 * q[1];
  q = l.Grad[ch][b10];
  double v = rx1 * q[0] + ry0 * q[1];
  double a = u + sx * (v - u);
  q = l.Grad[ch][b01];
  u = rx0 * q[0] + ry1 * q[1];
  q = l.Grad[ch][b11];
  v = rx1 * q[0] + ry1 * q[1];
  double b = u + sx * (v - u);
  return a + sy * (b - a);
}

// A stitched frequency: the nearer of the two that fit a whole number of cells in the tile.
double StitchFrequency(double f, double size) {
  if (f == 0) return f;
  double lo = std::floor(size * f) / size, hi = std::ceil(size * f) / size;
  return f / lo < hi / f ? lo : hi;
}

struct TSampler {
  const TLattice& L;
  const TNoiseParams& P;
  double FX, FY;
  bool Stitch;
  TWrap Wrap0{};

  TSampler(const TLattice& l, const TNoiseParams& p, int w, int h) : L(l), P(p) {
    // a negative cell size counts as its magnitude
    FX = std::fabs(1 / p.BaseX);
    FY = std::fabs(1 / p.BaseY);
    Stitch = p.Stitch && std::isfinite(FX) && std::isfinite(FY);
    if (Stitch) {
      FX = StitchFrequency(FX, w);
      FY = StitchFrequency(FY, h);
      Wrap0.W = std::floor(w * FX + 0.5);
      Wrap0.H = std::floor(h * FY + 0.5);
      Wrap0.X = std::trunc(kShift + Wrap0.W);
      Wrap0.Y = std::trunc(kShift + Wrap0.H);
      Stitch = std::isfinite(Wrap0.W) && std::isfinite(Wrap0.H);
    }
  }

  // 0..255, or 0 where the sum is no number
  uint32_t Sample(int ch, int x, int y) const {
    TWrap wrap = Wrap0;
    double sum = 0, scale = 1;
    int octaves = std::min(P.Octaves, kMaxOctaves);
    for (int o = 0; o < octaves; ++o) {
      double px = x, py = y;
      if (std::size_t(o) < P.OffsetX.size()) {
        px += P.OffsetX[o];
        py += P.OffsetY[o];
      }
      double n = Noise2(L, ch, px * FX * scale, py * FY * scale, Stitch ? &wrap : nullptr);
      sum += (P.Fractal ? n : std::fabs(n)) / scale;
      scale *= 2;
      if (Stitch) {
        wrap.W *= 2;
        wrap.X = 2 * wrap.X - kShift;
        wrap.H *= 2;
        wrap.Y = 2 * wrap.Y - kShift;
      }
    }
    double v = std::round(sum * 255);
    if (std::isnan(v)) return 0;
    v = std::clamp(v, -1024.0, 1024.0);
    int iv = int(v);
    if (P.Fractal) iv = (iv + 255) >> 1;
    return uint32_t(std::clamp(iv, 0, 255));
  }
};

}  // namespace

void LatticeNoise(const TNoiseParams& p, int w, int h, bool transparent, std::vector<uint32_t>& px) {
  TLattice lattice(p.Seed);
  TSampler s(lattice, p, w, h);
  bool alpha = transparent && (p.Channels & 8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c[3] = {0, 0, 0};
      int k = 0;
      if (p.Gray) {
        c[0] = c[1] = c[2] = s.Sample(k++, x, y);
      } else {
        // the chosen channels take the lattices in turn
        for (int i = 0; i < 3; ++i)
          if (p.Channels & (1 << i)) c[i] = s.Sample(k++, x, y);
      }
      uint32_t a = alpha ? s.Sample(k, x, y) : 255;
      px[std::size_t(y) * w + x] = (a << 24) | (c[0] << 16) | (c[1] << 8) | c[2];
    }
}

}  // namespace script
