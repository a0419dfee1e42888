// Bitmap tags through the movie reader: every lossless format with exact pixels, JPEG
// with its table and header quirks, the alpha plane, PNG and GIF inside the JPEG tags,
// and hostile sizes refused before anything is allocated for them.
#include <doctest/doctest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "player/swf/bitmap.h"
#include "player/swf/imagecodec.h"
#include "player/swf/writer.h"

using namespace swf;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Zip(const Bytes& raw, int level = 9) {
  uLongf len = compressBound(uLong(raw.size()));
  Bytes out(len);
  REQUIRE(compress2(out.data(), &len, raw.data(), uLong(raw.size()), level) == Z_OK);
  out.resize(len);
  return out;
}

void Put16(Bytes& b, uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
void Put32(Bytes& b, uint32_t v) { Put16(b, uint16_t(v)); Put16(b, uint16_t(v >> 16)); }
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

Bytes LosslessBody(uint16_t id, uint8_t format, uint16_t w, uint16_t h, int colors,
                   const Bytes& zipped) {
  Bytes b;
  Put16(b, id);
  b.push_back(format);
  Put16(b, w);
  Put16(b, h);
  if (format == 3) b.push_back(uint8_t(colors - 1));
  Append(b, zipped);
  return b;
}

// A movie of the given bitmap tags, in order.
struct TTag { uint16_t Code; Bytes Body; };
TReadResult ReadTags(const std::vector<TTag>& tags, uint8_t version = 8) {
  TMovieWriter w(version, {0, 0, 2000, 2000});
  for (const TTag& t : tags) w.RawTag(t.Code, t.Body, true);
  w.ShowFrame();
  return ReadMovie(w.Finish());
}

const TBitmap& BitmapOf(const TReadResult& r, uint16_t id) {
  const TCharacter* c = r.Movie.Find(id);
  REQUIRE(c != nullptr);
  REQUIRE(c->Kind == TCharacterKind::Bitmap);
  REQUIRE(bool(c->Bitmap));
  return *c->Bitmap;
}

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}

bool Near(uint32_t px, uint32_t want, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    int a = int((px >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
    if (a - b > tolerance || b - a > tolerance) return false;
  }
  return true;
}

void Sink(void* ctx, void* data, int size) {
  auto* out = static_cast<Bytes*>(ctx);
  auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

// A 16 x 8 JPEG: the left half red, the right half blue; one that needs its tables.
Bytes TwoColourJpeg() {
  std::vector<uint8_t> rgb(16 * 8 * 3);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = &rgb[(y * 16 + x) * 3];
      p[0] = x < 8 ? 255 : 0;
      p[1] = 0;
      p[2] = x < 8 ? 0 : 255;
    }
  Bytes out;
  REQUIRE(stbi_write_jpg_to_func(Sink, &out, 16, 8, 3, rgb.data(), 100));
  return out;
}

// Splits a JPEG file into its tables (SOI, DQT and DHT segments, EOI) and the rest as a
// stream of its own (SOI, the other segments and the scan, EOI), as old files store them.
void SplitJpeg(const Bytes& jpeg, Bytes& tables, Bytes& image) {
  tables = {0xFF, 0xD8};
  image = {0xFF, 0xD8};
  std::size_t i = 2;
  while (i + 4 <= jpeg.size()) {
    REQUIRE(jpeg[i] == 0xFF);
    uint8_t marker = jpeg[i + 1];
    std::size_t len = std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
    if (marker == 0xDA) {  // the scan and everything after it
      image.insert(image.end(), jpeg.begin() + long(i), jpeg.end());
      break;
    }
    Bytes& to = (marker == 0xDB || marker == 0xC4) ? tables : image;
    to.insert(to.end(), jpeg.begin() + long(i), jpeg.begin() + long(i + 2 + len));
    i += 2 + len;
  }
  tables.push_back(0xFF);
  tables.push_back(0xD9);
  REQUIRE(tables.size() > 100);  // quantisation and Huffman tables went there
}

// The same picture as a progressive JPEG, as an image editor writes it (APP0 left out):
// DC scans with a refinement pass, then AC bands each with the table defined before it.
const Bytes ProgressiveJpeg = {
    0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x03, 0x02, 0x02, 0x03, 0x02, 0x02, 0x03, 0x03, 0x03, 0x03, 0x04,
    0x03, 0x03, 0x04, 0x05, 0x08, 0x05, 0x05, 0x04, 0x04, 0x05, 0x0A, 0x07, 0x07, 0x06, 0x08, 0x0C, 0x0A, 0x0C,
    0x0C, 0x0B, 0x0A, 0x0B, 0x0B, 0x0D, 0x0E, 0x12, 0x10, 0x0D, 0x0E, 0x11, 0x0E, 0x0B, 0x0B, 0x10, 0x16, 0x10,
    0x11, 0x13, 0x14, 0x15, 0x15, 0x15, 0x0C, 0x0F, 0x17, 0x18, 0x16, 0x14, 0x18, 0x12, 0x14, 0x15, 0x14, 0xFF,
    0xDB, 0x00, 0x43, 0x01, 0x03, 0x04, 0x04, 0x05, 0x04, 0x05, 0x09, 0x05, 0x05, 0x09, 0x14, 0x0D, 0x0B, 0x0D,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0xFF, 0xC2, 0x00, 0x11,
    0x08, 0x00, 0x08, 0x00, 0x10, 0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xC4, 0x00,
    0x15, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x06, 0x07, 0xFF, 0xC4, 0x00, 0x15, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x06, 0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x10, 0x03, 0x10,
    0x00, 0x00, 0x01, 0x9C, 0xC2, 0xAA, 0x40, 0xB8, 0xC7, 0x5F, 0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0xFF, 0xDA, 0x00, 0x08,
    0x01, 0x01, 0x00, 0x01, 0x05, 0x02, 0x3F, 0xFF, 0xC4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x03, 0x01,
    0x01, 0x3F, 0x01, 0x3F, 0xFF, 0xC4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x02, 0x01, 0x01, 0x3F, 0x01,
    0x3F, 0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x10, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x06, 0x3F, 0x02, 0x3F, 0xFF, 0xC4,
    0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x10, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3F, 0x21, 0x3F, 0xFF, 0xDA, 0x00, 0x0C, 0x03,
    0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x10, 0xEB, 0xFF, 0xC4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0xFF, 0xDA, 0x00, 0x08,
    0x01, 0x03, 0x01, 0x01, 0x3F, 0x10, 0x3F, 0xFF, 0xC4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x02, 0x01,
    0x01, 0x3F, 0x10, 0x3F, 0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3F, 0x10,
    0x3F, 0xFF, 0xD9,
};

// Offset of the first segment with the marker, or npos.
std::size_t FindSegment(const Bytes& jpeg, uint8_t marker) {
  for (std::size_t i = 2; i + 4 <= jpeg.size();) {
    if (jpeg[i] != 0xFF) return std::string::npos;
    if (jpeg[i + 1] == marker) return i;
    i += 2 + (std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
  }
  return std::string::npos;
}

void CheckTwoColours(const TBitmap& b) {
  REQUIRE(b.Width == 16);
  REQUIRE(b.Height == 8);
  CHECK(Near(b.Pixels[4 * 16 + 3], Argb(255, 255, 0, 0), 6));
  CHECK(Near(b.Pixels[4 * 16 + 12], Argb(255, 0, 0, 255), 6));
}

Bytes JpegBody(uint16_t id, const Bytes& data) {
  Bytes b;
  Put16(b, id);
  Append(b, data);
  return b;
}

Bytes Jpeg3Body(uint16_t id, const Bytes& image, const Bytes& alphaZipped,
                bool version4 = false, uint16_t deblock = 0) {
  Bytes b;
  Put16(b, id);
  Put32(b, uint32_t(image.size()));
  if (version4) Put16(b, deblock);
  Append(b, image);
  Append(b, alphaZipped);
  return b;
}

// A 2 x 2 GIF of red, green, blue and a transparent pixel. Each code is preceded by a
// clear code, so the codes stay 3 bits wide: uncompressed but valid LZW.
Bytes TinyGif() {
  Bytes g = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x81, 0, 0,
             255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255,
             0x21, 0xF9, 4, 0x01, 0, 0, 3, 0,
             0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2};
  const unsigned codes[] = {4, 0, 4, 1, 4, 2, 4, 3, 5};
  Bytes data;
  uint32_t acc = 0;
  unsigned bits = 0;
  for (unsigned c : codes) {
    acc |= c << bits;
    bits += 3;
    while (bits >= 8) { data.push_back(uint8_t(acc)); acc >>= 8; bits -= 8; }
  }
  if (bits) data.push_back(uint8_t(acc));
  g.push_back(uint8_t(data.size()));
  Append(g, data);
  g.push_back(0);     // block terminator
  g.push_back(0x3B);  // trailer
  return g;
}

}  // namespace

TEST_CASE("lossless bitmaps: every format gives its exact pixels") {
  SUBCASE("colour-mapped RGB, rows padded to 32 bits") {
    // 3 x 2 pixels: a stride of 4 bytes; index 3 is past the 3-colour table.
    Bytes raw = {10, 20, 30, 40, 50, 60, 70, 80, 90,
                 0, 1, 2, 0xEE, 2, 3, 0, 0xEE};
    TReadResult r = ReadTags({{TagDefineBitsLossless, LosslessBody(5, 3, 3, 2, 3, Zip(raw))}});
    CHECK(r.Status == TReadStatus::Ok);
    const TBitmap& b = BitmapOf(r, 5);
    REQUIRE(b.Width == 3);
    REQUIRE(b.Height == 2);
    CHECK(b.Pixels == std::vector<uint32_t>{Argb(255, 10, 20, 30), Argb(255, 40, 50, 60),
                                            Argb(255, 70, 80, 90), Argb(255, 70, 80, 90),
                                            Argb(255, 0, 0, 0), Argb(255, 10, 20, 30)});
  }
  SUBCASE("colour-mapped RGBA, premultiplied") {
    Bytes raw = {100, 50, 0, 200, 255, 255, 255, 0, 0, 1, 1, 0};  // 2 colours; 2 x 1, stride 4
    TReadResult r = ReadTags({{TagDefineBitsLossless2, LosslessBody(6, 3, 2, 1, 2, Zip(raw))}});
    CHECK(r.Status == TReadStatus::Ok);
    // The second colour claims more than its alpha: it is kept at its alpha, zero.
    CHECK(BitmapOf(r, 6).Pixels == std::vector<uint32_t>{Argb(200, 100, 50, 0), 0});
  }
  SUBCASE("15-bit, rows padded to 32 bits") {
    // 1 x 2: each row is one pixel (2 bytes) and 2 bytes of padding.
    uint16_t red = 31 << 10, mixed = (1 << 10) | (16 << 5) | 30;
    Bytes raw = {uint8_t(red >> 8), uint8_t(red), 0xAA, 0xAA,
                 uint8_t(mixed >> 8), uint8_t(mixed), 0xAA, 0xAA};
    TReadResult r = ReadTags({{TagDefineBitsLossless, LosslessBody(7, 4, 1, 2, 0, Zip(raw))}});
    CHECK(r.Status == TReadStatus::Ok);
    CHECK(BitmapOf(r, 7).Pixels ==
          std::vector<uint32_t>{Argb(255, 255, 0, 0), Argb(255, 8, 132, 247)});
  }
  SUBCASE("32-bit: the first byte is ignored without alpha, premultiplied alpha with it") {
    Bytes raw = {0, 1, 2, 3, 77, 200, 100, 50};
    TReadResult r1 = ReadTags({{TagDefineBitsLossless, LosslessBody(8, 5, 2, 1, 0, Zip(raw))}});
    CHECK(BitmapOf(r1, 8).Pixels ==
          std::vector<uint32_t>{Argb(255, 1, 2, 3), Argb(255, 200, 100, 50)});
    Bytes raw2 = {128, 64, 32, 16, 0, 9, 9, 9};
    TReadResult r2 = ReadTags({{TagDefineBitsLossless2, LosslessBody(9, 5, 2, 1, 0, Zip(raw2))}});
    CHECK(BitmapOf(r2, 9).Pixels == std::vector<uint32_t>{Argb(128, 64, 32, 16), 0});
  }
}

TEST_CASE("lossless bitmaps: damaged data keeps the rows that came") {
  // 2 x 3 at 32 bits; only the first row is in the stream.
  Bytes raw = {0, 1, 2, 3, 0, 4, 5, 6};
  TReadResult r = ReadTags({{TagDefineBitsLossless, LosslessBody(4, 5, 2, 3, 0, Zip(raw))}});
  CHECK(r.Status == TReadStatus::Partial);
  const TBitmap& b = BitmapOf(r, 4);
  REQUIRE(b.Pixels.size() == 6);
  CHECK(b.Pixels[0] == Argb(255, 1, 2, 3));
  CHECK(b.Pixels[1] == Argb(255, 4, 5, 6));
  for (int i = 2; i < 6; ++i) CHECK(b.Pixels[i] == 0);

  SUBCASE("garbage instead of zlib, an unknown format, a cut header") {
    for (const Bytes& body : {LosslessBody(4, 5, 2, 2, 0, Bytes{1, 2, 3, 4, 5}),
                              LosslessBody(4, 6, 2, 2, 0, Zip(raw)), Bytes{4, 0, 5, 2}}) {
      TReadResult bad = ReadTags({{TagDefineBitsLossless, body}});
      CHECK(bad.Status == TReadStatus::Partial);
      CHECK(bad.Usable());
    }
  }
}

TEST_CASE("bitmaps: hostile sizes are refused without decoding") {
  struct { uint16_t W, H; } cases[] = {{8193, 1}, {1, 8193}, {5000, 5000}, {0, 10}, {65535, 65535}};
  for (auto c : cases) {
    CAPTURE(c.W);
    CAPTURE(c.H);
    TReadResult r = ReadTags({{TagDefineBitsLossless2, LosslessBody(3, 5, c.W, c.H, 0, Zip({1, 2}))}});
    CHECK(r.Status == TReadStatus::Partial);
    const TBitmap& b = BitmapOf(r, 3);  // the character stands, without pixels
    CHECK(b.Pixels.empty());
  }

  SUBCASE("a JPEG that claims a side over the limit") {
    Bytes jpeg = TwoColourJpeg();
    // Rewrite the frame header's width (SOF0: FF C0 len(2) precision(1) height(2) width(2)).
    for (std::size_t i = 0; i + 9 < jpeg.size(); ++i)
      if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
        jpeg[i + 7] = 0x27;  // 10000
        jpeg[i + 8] = 0x10;
        break;
      }
    TReadResult r = ReadTags({{TagDefineBitsJPEG2, JpegBody(2, jpeg)}});
    CHECK(r.Status == TReadStatus::Partial);
    CHECK(BitmapOf(r, 2).Pixels.empty());
  }

  SUBCASE("the movie's pixel budget") {
    TBitmapReader reader(100);
    Bytes raw(8 * 8 * 4, 0xFF);
    Bytes body = LosslessBody(1, 5, 8, 8, 0, Zip(raw));
    TBitmapReader::TResult first = reader.Read(TagDefineBitsLossless2, body.data(), body.size());
    CHECK(first.Damage.empty());
    CHECK(first.Bitmap->Pixels.size() == 64);
    TBitmapReader::TResult second = reader.Read(TagDefineBitsLossless2, body.data(), body.size());
    CHECK_FALSE(second.Damage.empty());
    CHECK(second.Bitmap->Pixels.empty());
    CHECK(reader.PixelsLeft() == 36);
  }
}

TEST_CASE("JPEG bitmaps: whole streams and the forms old files store") {
  Bytes jpeg = TwoColourJpeg();
  Bytes tables, image;
  SplitJpeg(jpeg, tables, image);

  SUBCASE("DefineBitsJPEG2 with a whole stream") {
    TReadResult r = ReadTags({{TagDefineBitsJPEG2, JpegBody(1, jpeg)}});
    CHECK(r.Status == TReadStatus::Ok);
    CheckTwoColours(BitmapOf(r, 1));
  }
  SUBCASE("the erroneous EOI+SOI header before the data") {
    Bytes quirk = {0xFF, 0xD9, 0xFF, 0xD8};
    Append(quirk, jpeg);
    TReadResult r = ReadTags({{TagDefineBitsJPEG2, JpegBody(1, quirk)}}, 6);
    CHECK(r.Status == TReadStatus::Ok);
    CheckTwoColours(BitmapOf(r, 1));
  }
  SUBCASE("tables and image as two streams in one tag") {
    Bytes two = tables;
    Append(two, image);
    TReadResult r = ReadTags({{TagDefineBitsJPEG2, JpegBody(1, two)}}, 6);
    CHECK(r.Status == TReadStatus::Ok);
    CheckTwoColours(BitmapOf(r, 1));
  }
  SUBCASE("DefineBits takes the tables of JPEGTables, with or without the quirk") {
    Bytes quirkTables = {0xFF, 0xD9, 0xFF, 0xD8};
    Append(quirkTables, tables);
    for (const Bytes& t : {tables, quirkTables}) {
      TReadResult r = ReadTags({{TagJPEGTables, t}, {TagDefineBits, JpegBody(3, image)},
                                {TagDefineBits, JpegBody(4, image)}}, 4);
      CHECK(r.Status == TReadStatus::Ok);
      CheckTwoColours(BitmapOf(r, 3));
      CheckTwoColours(BitmapOf(r, 4));
    }
    // Without them the image cannot be decoded: the character stays, empty.
    TReadResult none = ReadTags({{TagDefineBits, JpegBody(3, image)}}, 4);
    CHECK(none.Status == TReadStatus::Partial);
    CHECK(BitmapOf(none, 3).Pixels.empty());
  }
  SUBCASE("damaged data") {
    Bytes cut(jpeg.begin(), jpeg.begin() + 40);
    for (const Bytes& data : {cut, Bytes{1, 2, 3}, Bytes{}}) {
      TReadResult r = ReadTags({{TagDefineBitsJPEG2, JpegBody(9, data)}});
      CHECK(r.Status == TReadStatus::Partial);
      CHECK(BitmapOf(r, 9).Pixels.empty());
    }
  }
}

TEST_CASE("JPEG bitmaps: a Huffman table of more than 256 codes is refused") {
  Bytes jpeg = TwoColourJpeg();
  int w = 0, h = 0;
  REQUIRE(codec::Info(jpeg.data(), jpeg.size(), w, h));
  // The first table's counts raised to 16 x 255 codes, which no table holds.
  std::size_t dht = 0;
  while (dht + 1 < jpeg.size() && !(jpeg[dht] == 0xFF && jpeg[dht + 1] == 0xC4)) ++dht;
  REQUIRE(dht + 21 < jpeg.size());
  for (int j = 0; j < 16; ++j) jpeg[dht + 5 + j] = 0xFF;
  CHECK_FALSE(codec::Info(jpeg.data(), jpeg.size(), w, h));
  CHECK(codec::Load(jpeg.data(), jpeg.size(), w, h) == nullptr);
  TReadResult r = ReadTags({{TagDefineBitsJPEG2, JpegBody(1, jpeg)}});
  CHECK(r.Status != TReadStatus::Ok);
}

TEST_CASE("JPEG bitmaps with an alpha plane") {
  Bytes jpeg = TwoColourJpeg();
  Bytes alpha(16 * 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) alpha[y * 16 + x] = x < 8 ? 0 : 128;

  SUBCASE("DefineBitsJPEG3: colours kept at or under the alpha") {
    TReadResult r = ReadTags({{TagDefineBitsJPEG3, Jpeg3Body(1, jpeg, Zip(alpha))}});
    CHECK(r.Status == TReadStatus::Ok);
    const TBitmap& b = BitmapOf(r, 1);
    REQUIRE(b.Pixels.size() == 128);
    CHECK(b.Pixels[4 * 16 + 3] == 0);
    CHECK(Near(b.Pixels[4 * 16 + 12], Argb(128, 0, 0, 128), 6));
  }
  SUBCASE("DefineBitsJPEG4: the deblocking field comes before the image") {
    Bytes body = Jpeg3Body(1, jpeg, Zip(alpha), true, 0x0080);
    TBitmapReader reader;
    TBitmapReader::TResult res = reader.Read(TagDefineBitsJPEG4, body.data(), body.size());
    CHECK(res.Damage.empty());
    CHECK(res.Deblock == doctest::Approx(0.5));
    TReadResult r = ReadTags({{TagDefineBitsJPEG4, body}}, 10);
    CHECK(r.Status == TReadStatus::Ok);
    CHECK(BitmapOf(r, 1).Pixels[4 * 16 + 3] == 0);
  }
  SUBCASE("no alpha bytes: opaque; cut alpha: opaque where it is missing") {
    TReadResult r = ReadTags({{TagDefineBitsJPEG3, Jpeg3Body(1, jpeg, {})}});
    CHECK(r.Status == TReadStatus::Ok);
    CheckTwoColours(BitmapOf(r, 1));
    Bytes zipped = Zip(alpha, 0);  // stored: half the stream is half the plane
    zipped.resize(zipped.size() / 2);
    TReadResult cut = ReadTags({{TagDefineBitsJPEG3, Jpeg3Body(1, jpeg, zipped)}});
    CHECK(cut.Status == TReadStatus::Partial);
    CHECK(BitmapOf(cut, 1).Pixels[0] == 0);                              // came
    CHECK(Near(BitmapOf(cut, 1).Pixels[127], Argb(255, 0, 0, 255), 6));  // did not
  }
  SUBCASE("an alpha offset past the end of the tag") {
    Bytes body = Jpeg3Body(1, jpeg, {});
    body[2] = 0xFF;
    body[5] = 0x7F;
    TReadResult r = ReadTags({{TagDefineBitsJPEG3, body}});
    CHECK(r.Status == TReadStatus::Partial);
    CheckTwoColours(BitmapOf(r, 1));
  }
}

TEST_CASE("PNG and GIF data in the JPEG tags") {
  SUBCASE("PNG with its own alpha, premultiplied; a JPEG3 alpha plane does not apply") {
    const uint8_t rgba[] = {200, 100, 50, 128, 10, 20, 30, 255, 255, 255, 255, 0, 0, 0, 0, 64};
    Bytes png;
    REQUIRE(stbi_write_png_to_func(Sink, &png, 2, 2, 4, rgba, 8));
    std::vector<uint32_t> want = {Argb(128, 100, 50, 25), Argb(255, 10, 20, 30), 0,
                                  Argb(64, 0, 0, 0)};
    TReadResult r2 = ReadTags({{TagDefineBitsJPEG2, JpegBody(1, png)}});
    CHECK(r2.Status == TReadStatus::Ok);
    CHECK(BitmapOf(r2, 1).Pixels == want);
    TReadResult r3 = ReadTags({{TagDefineBitsJPEG3, Jpeg3Body(2, png, Zip(Bytes(4, 0)))}});
    CHECK(BitmapOf(r3, 2).Pixels == want);
  }
  SUBCASE("PNG chunks: empty IDATs change nothing, one longer than the data is refused") {
    const uint8_t rgba[] = {200, 100, 50, 255, 10, 20, 30, 255};
    Bytes png;
    REQUIRE(stbi_write_png_to_func(Sink, &png, 2, 1, 4, rgba, 8));
    Bytes empty = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
    uLong crc = crc32(0, empty.data() + 4, 4);
    for (int k = 24; k >= 0; k -= 8) empty.push_back(uint8_t(crc >> k));
    const std::size_t afterHeader = 8 + 25, beforeEnd = png.size() - 12;
    Bytes padded(png.begin(), png.begin() + afterHeader);
    Append(padded, empty);
    padded.insert(padded.end(), png.begin() + afterHeader, png.begin() + beforeEnd);
    Append(padded, empty);
    Append(padded, empty);
    padded.insert(padded.end(), png.begin() + beforeEnd, png.end());
    TReadResult r = ReadTags({{TagDefineBitsJPEG2, JpegBody(1, padded)}});
    CHECK(r.Status == TReadStatus::Ok);
    CHECK(BitmapOf(r, 1).Pixels ==
          std::vector<uint32_t>{Argb(255, 200, 100, 50), Argb(255, 10, 20, 30)});
    // Only empty chunks: nothing to decode, refused like any PNG without data.
    Bytes hollow(png.begin(), png.begin() + afterHeader);
    Append(hollow, empty);
    hollow.insert(hollow.end(), png.begin() + beforeEnd, png.end());
    int w = 0, h = 0;
    CHECK(codec::Load(hollow.data(), hollow.size(), w, h) == nullptr);
    // An IDAT that says it runs on for 1 GB past the end is refused before the decoder
    // makes room for it; bytes after IEND are no concern of the image.
    Bytes longer = png;
    longer[afterHeader] = 0x40;
    CHECK(codec::Load(longer.data(), longer.size(), w, h) == nullptr);
    // The same when the file ends inside the chunk's header, before its data.
    Bytes headerOnly(longer.begin(), longer.begin() + afterHeader + 11);
    CHECK(codec::Load(headerOnly.data(), headerOnly.size(), w, h) == nullptr);
    Bytes trailing = png;
    Append(trailing, Bytes{0x40, 0, 0, 0, 'I', 'D', 'A', 'T'});
    uint8_t* pixels = codec::Load(trailing.data(), trailing.size(), w, h);
    CHECK(pixels != nullptr);
    codec::Free(pixels);
  }
  SUBCASE("GIF with a transparent colour") {
    TReadResult r = ReadTags({{TagDefineBitsJPEG2, JpegBody(1, TinyGif())}});
    CHECK(r.Status == TReadStatus::Ok);
    CHECK(BitmapOf(r, 1).Pixels == std::vector<uint32_t>{Argb(255, 255, 0, 0),
                                                         Argb(255, 0, 255, 0),
                                                         Argb(255, 0, 0, 255), 0});
  }
}

TEST_CASE("JoinJpeg keeps the scan's stuffed bytes and restarts") {
  // SOI, a fake segment holding FF D9, a scan with FF 00 and FF D0 inside, EOI.
  Bytes a = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0xFF, 0xD9, 0xFF, 0xDA, 0x00, 0x02,
             0x11, 0xFF, 0x00, 0x22, 0xFF, 0xD0, 0x33, 0xFF, 0xD9};
  Bytes joined = JoinJpeg(nullptr, 0, a.data(), a.size());
  CHECK(joined == a);
  // Two streams in one become one.
  Bytes b = {0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x03, 0x07, 0xFF, 0xD9};
  Bytes both = JoinJpeg(b.data(), b.size(), a.data(), a.size());
  Bytes want = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x03, 0x07};
  want.insert(want.end(), a.begin() + 2, a.end());
  CHECK(both == want);
}

TEST_CASE("JPEG data that would mislead the decoder is refused; what decodes still does") {
  Bytes jpeg = TwoColourJpeg();
  const std::size_t sos = FindSegment(jpeg, 0xDA);
  REQUIRE(sos != std::string::npos);

  SUBCASE("a progressive stream: tables defined between the scans") {
    TReadResult r = ReadTags({{TagDefineBitsJPEG2, JpegBody(1, ProgressiveJpeg)}});
    CHECK(r.Status == TReadStatus::Ok);
    CheckTwoColours(BitmapOf(r, 1));
  }

  // The decoding library would read tables it never built, or more codes than a table
  // holds: each case must leave the character standing, without pixels.
  Bytes undefinedTable = jpeg;
  undefinedTable[sos + 6] = 0x33;  // the first component's DC and AC tables: id 3, never defined
  Bytes tooManyCodes = jpeg;
  // An AC table of 255 codes of 15 bits and 45 of 16: 300 in all, in a whole segment.
  Bytes dht = {0xFF, 0xC4, (2 + 17 + 300) >> 8, (2 + 17 + 300) & 0xFF, 0x11,
               0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 45};
  dht.resize(dht.size() + 300, 7);
  tooManyCodes.insert(tooManyCodes.begin() + long(sos), dht.begin(), dht.end());
  struct { const char* Name; Bytes Data; } cases[] = {
      {"a scan naming a table no segment defined", undefinedTable},
      {"a table of more codes than it can hold", tooManyCodes},
  };
  for (const auto& c : cases) {
    CAPTURE(c.Name);
    for (uint16_t code : {TagDefineBitsJPEG2, TagDefineBitsJPEG3}) {
      Bytes body = code == TagDefineBitsJPEG2 ? JpegBody(5, c.Data) : Jpeg3Body(5, c.Data, {});
      TReadResult r = ReadTags({{code, body}});
      CHECK(r.Status == TReadStatus::Partial);
      CHECK(BitmapOf(r, 5).Pixels.empty());
    }
  }

  SUBCASE("a segment longer than its piece says what it holds, not what it claimed") {
    // The tables end with a DHT that claims 64 bytes and has 20: read with its claim, it
    // would swallow the image's first segments and the decoder would see other tables.
    Bytes tables = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x40, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                    0,    0,    0,    0,    0,    0,    0,    0};
    Bytes joined = JoinJpeg(tables.data(), tables.size(), jpeg.data(), jpeg.size());
    REQUIRE(joined.size() > 8);
    CHECK(joined[4] == 0x00);
    CHECK(joined[5] == 20);
    CHECK(joined[2 + 20 + 2] == 0xFF);  // the image's segments follow whole
    CHECK(joined[2 + 20 + 3] == jpeg[3]);
  }
}
