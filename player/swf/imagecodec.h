// A thin door to the image decoder library, so that only one file includes it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace swf {
namespace codec {

// Width and height of JPEG, PNG or GIF data without decoding its pixels.
bool Info(const uint8_t* data, std::size_t size, int& width, int& height);
// Straight RGBA, 4 bytes a pixel, rows top first; null when the data cannot be decoded.
// Free the result with Free.
uint8_t* Load(const uint8_t* data, std::size_t size, int& width, int& height);
void Free(uint8_t* pixels);

}  // namespace codec
}  // namespace swf
