// The fractal noise of BitmapData.perlinNoise: gradient noise on a shuffled lattice of
// 256 points per channel, summed over octaves, as the reference player computes it, so
// that a seed gives the same picture pixel for pixel.
#pragma once

#include <cstdint>
#include <vector>

namespace script {

struct TNoiseParams {
  double BaseX = 0, BaseY = 0;  // size of one lattice cell in pixels
  int Octaves = 0;
  int32_t Seed = 0;
  bool Stitch = false;   // make the picture tile seamlessly at the bitmap's size
  bool Fractal = false;  // signed sum around mid-grey, else the sum of magnitudes
  int Channels = 7;      // 1 red, 2 green, 4 blue, 8 alpha
  bool Gray = false;
  std::vector<double> OffsetX, OffsetY;  // per octave, in pixels
};

// Fills px (w*h, row by row) with the noise as the reference stores it: the colour
// channels are written as they come, not scaled by the alpha, so a translucent pixel
// reads back brighter. An opaque bitmap keeps alpha 255.
void LatticeNoise(const TNoiseParams& p, int w, int h, bool transparent, std::vector<uint32_t>& px);

}  // namespace script
