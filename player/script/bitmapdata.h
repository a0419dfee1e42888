// The pixels of a BitmapData object, shared by its methods and by the stage, which
// draws it (attachBitmap, beginBitmapFill) and draws into it (draw).
#pragma once

#include "player/script/machine.h"

#include <cstdint>
#include <vector>

namespace script {

struct TBitmapData : TNativeData {
  int W = 0, H = 0;
  bool Transparent = true;
  bool Disposed = false;
  std::vector<uint32_t> Px;  // ARGB, alpha-premultiplied, row by row
  uint32_t& At(int x, int y) { return Px[std::size_t(y) * W + x]; }
  uint32_t At(int x, int y) const { return Px[std::size_t(y) * W + x]; }
};

// The bitmap of a BitmapData object (disposed or not), null for anything else.
TBitmapData* BitmapOf(const TValue& v);
uint32_t Premultiply(uint32_t argb);
uint32_t Unpremultiply(uint32_t premultiplied);

}  // namespace script
