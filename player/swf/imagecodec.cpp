// The image decoders of stb_image, built with only what movies hold: JPEG, PNG and GIF
// from memory. No SIMD, so that the host and the Windows builds decode the same pixels;
// no thread-local state and no failure strings, which the reader does not use.
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_SIMD
#define STBI_NO_THREAD_LOCALS
#define STBI_NO_FAILURE_STRINGS
#define STBI_MAX_DIMENSIONS 8192
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
// The JPEG transform adds hostile coefficients in plain ints and clamps the result
// afterwards: a wrapped sum only makes a wrong pixel. The build compiles this file to
// wrap (-fwrapv); the sanitizers of the fuzzers are told the same. Likewise a damaged
// scan that runs the bit reader dry shifts a byte by more than its width: the bits it
// adds are masked before any table is indexed, so that too only makes a wrong pixel.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("signed-integer-overflow", "shift"))), \
                             apply_to = function)
#endif
#include <stb/stb_image.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

#include "player/swf/imagecodec.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace swf {
namespace codec {

namespace {

// The decoder builds a Huffman table of at most 256 codes from a DHT segment's sixteen
// counts without checking what they add up to: a damaged table would be written past
// its end. Such a table is refused here; whatever else is wrong is the decoder's to find.
bool HuffmanTablesFit(const uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  while (i + 1 < n) {
    uint8_t m = p[i + 1];
    // Scan data, stuffed bytes, fill bytes, restarts and the markers without a length.
    if (p[i] != 0xFF || m == 0xFF) {
      ++i;
      continue;
    }
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD9)) {
      i += 2;
      continue;
    }
    // The decoder reads zeros past the end of the data, and so does this.
    auto at = [&](std::size_t k) -> unsigned { return k < n ? p[k] : 0; };
    std::size_t len = at(i + 2) << 8 | at(i + 3);
    if (len < 2) break;
    if (m == 0xC4) {
      for (std::size_t k = i + 4; k < i + 2 + len && k < n;) {
        unsigned codes = 0;
        for (int j = 1; j <= 16; ++j) codes += at(k + j);
        if (codes > 256) return false;
        k += 17 + codes;
      }
    }
    i += 2 + len;
  }
  return true;
}

// The PNG decoder trusts two things this checks first. It grows its data buffer to a
// chunk's stated length before it reads the chunk, so a length past the end of the file
// would have it allocate up to 2 GB for nothing: such a file is refused, as the decoder
// would refuse it once it found the data missing. And it allocates that buffer when the
// first data arrives, so an empty IDAT chunk before it copies nothing to a null pointer,
// which C leaves undefined: empty IDAT chunks carry no data, and out gets a copy of the
// file without them. False refuses the data; out stays empty when the data serve as
// they are (and for anything that is not a PNG).
bool PngChunksFit(const uint8_t* p, std::size_t n, std::vector<uint8_t>& out) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (n < 8 || std::memcmp(p, kSignature, 8) != 0) return true;
  auto be32 = [&](std::size_t k) {
    return uint32_t(p[k]) << 24 | uint32_t(p[k + 1]) << 16 | uint32_t(p[k + 2]) << 8 | p[k + 3];
  };
  bool found = false;
  std::size_t kept = 8;  // everything before kept is already in out, when found
  // A chunk's length, type and data must be there; its CRC the decoder reads as zeros
  // when it is cut off, and so may be missing.
  for (std::size_t i = 8; i + 8 <= n;) {
    uint32_t len = be32(i);
    if (len > n - i - 8) return false;
    std::size_t next = std::min(i + 12 + len, n);
    if (std::memcmp(p + i + 4, "IEND", 4) == 0) break;  // the decoder stops here too
    if (len == 0 && std::memcmp(p + i + 4, "IDAT", 4) == 0) {
      if (!found) out.assign(p, p + i);
      else out.insert(out.end(), p + kept, p + i);
      found = true;
      kept = next;
    }
    i = next;
  }
  if (found) out.insert(out.end(), p + kept, p + n);
  return true;
}

}  // namespace

bool Info(const uint8_t* data, std::size_t size, int& width, int& height) {
  if (!data || size == 0 || size > 0x7FFFFFFF) return false;
  if (!HuffmanTablesFit(data, size)) return false;
  int comp = 0;
  return stbi_info_from_memory(data, int(size), &width, &height, &comp) != 0;
}

uint8_t* Load(const uint8_t* data, std::size_t size, int& width, int& height) {
  if (!data || size == 0 || size > 0x7FFFFFFF) return nullptr;
  if (!HuffmanTablesFit(data, size)) return nullptr;
  std::vector<uint8_t> png;
  if (!PngChunksFit(data, size, png)) return nullptr;
  if (!png.empty()) {
    data = png.data();
    size = png.size();
  }
  int comp = 0;
  return stbi_load_from_memory(data, int(size), &width, &height, &comp, 4);
}

void Free(uint8_t* pixels) { stbi_image_free(pixels); }

}  // namespace codec
}  // namespace swf
