// Bitmap characters: the JPEG tags (with the tables of JPEGTables, the alpha plane of
// DefineBitsJPEG3/4 and the header quirks of old files), PNG and GIF data inside the
// JPEG tags, and the zlib-packed lossless tags, decoded into TBitmap (premultiplied
// 0xAARRGGBB, rows top first). Portable C++17.
#pragma once

#include "player/swf/swf.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace swf {

// A bitmap larger than this on a side, or than MaxBitmapPixels in all, is not decoded;
// nor is one that would take the movie's bitmaps past MaxMovieBitmapPixels.
constexpr uint32_t MaxBitmapSide = 8192;
constexpr uint64_t MaxBitmapPixels = 16u * 1024u * 1024u;
constexpr uint64_t MaxMovieBitmapPixels = 32u * 1024u * 1024u;

enum TBitmapTag : uint16_t {
  TagDefineBits = 6, TagJPEGTables = 8, TagDefineBitsLossless = 20,
  TagDefineBitsJPEG2 = 21, TagDefineBitsJPEG3 = 35, TagDefineBitsLossless2 = 36,
  TagDefineBitsJPEG4 = 90,
};

bool IsBitmapTag(uint16_t code);

// Reads the bitmap tags of one movie in file order; owns the JPEG tables and the
// movie's pixel budget.
class TBitmapReader {
 public:
  struct TResult {
    uint16_t Id = 0;
    bool HasId = false;     // false: the tag is too short to name its character
    std::shared_ptr<const TBitmap> Bitmap;  // never null when HasId; empty when undecodable
    float Deblock = 0;      // DefineBitsJPEG4's deblocking strength (0..1), read only
    std::string Damage;     // why the picture is incomplete or missing; empty when whole
  };

  explicit TBitmapReader(uint64_t pixelBudget = MaxMovieBitmapPixels)
      : FPixelsLeft(pixelBudget) {}

  // One tag's body. JPEGTables answers with HasId false and keeps the tables.
  TResult Read(uint16_t code, const uint8_t* body, std::size_t size);

  uint64_t PixelsLeft() const { return FPixelsLeft; }

 private:
  static TResult Named(const uint8_t* body, std::size_t size);
  TResult Jpeg(uint16_t code, const uint8_t* body, std::size_t size);
  TResult Lossless(uint16_t code, const uint8_t* body, std::size_t size);
  bool Reserve(uint32_t width, uint32_t height, std::string& why);

  std::vector<uint8_t> FTables;
  uint64_t FPixelsLeft;
};

// ---- pieces, for the reader and the tests -----------------------------------------

enum class TImageKind : uint8_t { Unknown, Jpeg, Png, Gif };
TImageKind SniffImage(const uint8_t* data, std::size_t size);

// One clean JPEG stream from the pieces old files store: the erroneous EOI+SOI header,
// tables and image as two streams, or tables kept apart in JPEGTables. Segments are
// copied in order; stray SOI/EOI markers between them are dropped; one EOI ends it.
// `sane` (when given) is cleared when a Huffman table is malformed or a scan names a
// table that no segment defined: such data must not reach the decoder, which trusts both.
std::vector<uint8_t> JoinJpeg(const uint8_t* tables, std::size_t tablesSize,
                              const uint8_t* image, std::size_t imageSize,
                              bool* sane = nullptr);

// Decodes JPEG, PNG or GIF (its first frame) data. Refuses sizes over the limits above
// before anything is allocated for the pixels. `alpha`, when given, is a plane of
// width x height straight alpha values that replaces the image's own (DefineBitsJPEG3):
// the colours are then taken as already premultiplied and clamped to it.
bool DecodeImage(const uint8_t* data, std::size_t size, TBitmap& out, std::string& why,
                 uint64_t pixelLimit = MaxBitmapPixels);

}  // namespace swf
