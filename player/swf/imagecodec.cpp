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
// wrap (-fwrapv); the sanitizers of the fuzzers are told the same.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("signed-integer-overflow"))), \
                             apply_to = function)
#endif
#include <stb/stb_image.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

#include "player/swf/imagecodec.h"

namespace swf {
namespace codec {

bool Info(const uint8_t* data, std::size_t size, int& width, int& height) {
  if (!data || size == 0 || size > 0x7FFFFFFF) return false;
  int comp = 0;
  return stbi_info_from_memory(data, int(size), &width, &height, &comp) != 0;
}

uint8_t* Load(const uint8_t* data, std::size_t size, int& width, int& height) {
  if (!data || size == 0 || size > 0x7FFFFFFF) return nullptr;
  int comp = 0;
  return stbi_load_from_memory(data, int(size), &width, &height, &comp, 4);
}

void Free(uint8_t* pixels) { stbi_image_free(pixels); }

}  // namespace codec
}  // namespace swf
