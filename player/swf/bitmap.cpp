// Decoding of the bitmap tags. Every size comes from the file, so each is checked
// before it allocates: the tag's own lengths, the picture's sides and pixel count, the
// movie's pixel budget, and the exact byte count a zlib stream may produce.
#include "player/swf/bitmap.h"

#include "player/swf/imagecodec.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace swf {

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}

// c * a / 255, rounded.
uint32_t Mul255(uint32_t c, uint32_t a) {
  uint32_t t = c * a + 128;
  return (t + (t >> 8)) >> 8;
}

// Inflates into exactly `want` bytes (fewer when the stream ends or breaks first).
// Returns the byte count produced; `whole` tells whether all `want` came.
std::size_t InflateExact(const uint8_t* data, std::size_t size, uint8_t* out, std::size_t want) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  std::size_t produced = 0, inLeft = size;
  z.next_in = const_cast<Bytef*>(data);
  while (produced < want) {
    uInt feed = uInt(std::min<std::size_t>(inLeft, 1u << 30));
    uInt room = uInt(std::min<std::size_t>(want - produced, 1u << 30));
    z.avail_in = feed;
    z.next_out = out + produced;
    z.avail_out = room;
    int rc = inflate(&z, Z_NO_FLUSH);
    inLeft -= feed - z.avail_in;
    produced += room - z.avail_out;
    if (rc != Z_OK) break;                          // end of stream or damage
    if (z.avail_in == 0 && inLeft == 0 && z.avail_out != 0) break;  // input ran out
  }
  inflateEnd(&z);
  return produced;
}

std::shared_ptr<const TBitmap> Empty() { return std::make_shared<const TBitmap>(); }

bool SizeAllowed(uint64_t width, uint64_t height, uint64_t limit, std::string& why) {
  if (width == 0 || height == 0) {
    why = "a bitmap has no pixels";
    return false;
  }
  if (width > MaxBitmapSide || height > MaxBitmapSide || width * height > MaxBitmapPixels) {
    why = "a bitmap is larger than the player accepts";
    return false;
  }
  if (width * height > limit) {
    why = "the movie's bitmaps are larger than the player accepts";
    return false;
  }
  return true;
}

}  // namespace

bool IsBitmapTag(uint16_t code) {
  switch (code) {
    case TagDefineBits: case TagJPEGTables: case TagDefineBitsLossless:
    case TagDefineBitsJPEG2: case TagDefineBitsJPEG3: case TagDefineBitsLossless2:
    case TagDefineBitsJPEG4:
      return true;
    default:
      return false;
  }
}

TImageKind SniffImage(const uint8_t* data, std::size_t size) {
  if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1A\n", 8) == 0) return TImageKind::Png;
  if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
    return TImageKind::Gif;
  if (size >= 2 && data[0] == 0xFF && (data[1] == 0xD8 || data[1] == 0xD9))
    return TImageKind::Jpeg;
  return TImageKind::Unknown;
}

namespace {

// What the segments so far tell of the stream, to keep from the decoder library the
// data it trusts without checking: the code counts of Huffman tables, and scans that
// name a table no DHT has defined (it would decode with uninitialised tables).
struct TJpegCheck {
  bool Sane = true;
  bool Progressive = false;
  uint8_t Defined[2] = {0, 0};  // DC and AC: a bit per table id

  // A DHT payload (after its length): whole tables of at most 256 codes each.
  void Tables(const uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
      if (n - i < 17) { Sane = false; return; }
      unsigned kind = p[i] >> 4, id = p[i] & 15;
      std::size_t codes = 0;
      for (int k = 1; k <= 16; ++k) codes += p[i + k];
      if (kind > 1 || id > 3 || codes > 256 || n - i - 17 < codes) { Sane = false; return; }
      Defined[kind] |= uint8_t(1u << id);
      i += 17 + codes;
    }
  }

  // An SOS payload: every table the scan decodes with must exist. A progressive scan
  // uses the DC tables for a first DC pass only and the AC tables for AC bands only.
  void Scan(const uint8_t* p, std::size_t n) {
    if (n < 1) return;  // the decoder refuses a header cut short
    std::size_t count = p[0];
    if (n < 1 + 2 * count + 3) return;
    uint8_t ss = p[1 + 2 * count], ah = p[3 + 2 * count] >> 4;
    bool dc = !Progressive || (ss == 0 && ah == 0);
    bool ac = !Progressive || ss > 0;
    for (std::size_t c = 0; c < count; ++c) {
      unsigned td = p[2 + 2 * c] >> 4, ta = p[2 + 2 * c] & 15;
      if (dc && (td > 3 || !(Defined[0] & (1u << td)))) Sane = false;
      if (ac && (ta > 3 || !(Defined[1] & (1u << ta)))) Sane = false;
    }
  }
};

// Appends the marker segments of one piece to `out`, dropping SOI and EOI markers;
// tells `check` of the tables and scans.
void CopySegments(const uint8_t* p, std::size_t n, std::vector<uint8_t>& out, TJpegCheck& check) {
  std::size_t i = 0;
  while (i < n) {
    if (p[i] != 0xFF) { ++i; continue; }  // bytes between segments carry nothing
    while (i < n && p[i] == 0xFF) ++i;    // fill bytes
    if (i >= n) break;
    uint8_t marker = p[i++];
    if (marker == 0xD8 || marker == 0xD9 || marker == 0x00 || marker == 0x01 ||
        (marker >= 0xD0 && marker <= 0xD7))
      continue;  // no segment follows these
    if (n - i < 2) break;
    std::size_t len = std::size_t(p[i]) << 8 | p[i + 1];
    if (len < 2) break;  // no segment can be read past this
    // A segment cut short keeps what there is, and says so in its length: the decoder
    // must read the same segments as the checks below.
    if (len > n - i) len = n - i;
    if (marker == 0xC4) check.Tables(p + i + 2, len - 2);
    if (marker == 0xC2) check.Progressive = true;
    if (marker == 0xDA) check.Scan(p + i + 2, len - 2);
    out.push_back(0xFF);
    out.push_back(marker);
    out.push_back(uint8_t(len >> 8));
    out.push_back(uint8_t(len));
    out.insert(out.end(), p + i + 2, p + i + len);
    i += len;
    if (marker != 0xDA) continue;
    // Entropy-coded data runs to the next marker that is not a stuffed byte or a restart.
    std::size_t start = i;
    while (i < n) {
      if (p[i] == 0xFF && i + 1 < n) {
        uint8_t next = p[i + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) { i += 2; continue; }
        break;
      }
      if (p[i] == 0xFF) break;
      ++i;
    }
    out.insert(out.end(), p + start, p + i);
  }
}

}  // namespace

std::vector<uint8_t> JoinJpeg(const uint8_t* tables, std::size_t tablesSize,
                              const uint8_t* image, std::size_t imageSize, bool* sane) {
  TJpegCheck check;
  std::vector<uint8_t> out;
  out.reserve(tablesSize + imageSize + 4);
  out.push_back(0xFF);
  out.push_back(0xD8);
  if (tables) CopySegments(tables, tablesSize, out, check);
  if (image) CopySegments(image, imageSize, out, check);
  out.push_back(0xFF);
  out.push_back(0xD9);
  if (sane) *sane = check.Sane;
  return out;
}

bool DecodeImage(const uint8_t* data, std::size_t size, TBitmap& out, std::string& why,
                 uint64_t pixelLimit) {
  out = TBitmap();
  int w = 0, h = 0;
  if (!codec::Info(data, size, w, h)) {
    why = "a bitmap's picture cannot be decoded";
    return false;
  }
  if (!SizeAllowed(uint64_t(std::max(w, 0)), uint64_t(std::max(h, 0)), pixelLimit, why))
    return false;
  int dw = 0, dh = 0;
  uint8_t* rgba = codec::Load(data, size, dw, dh);
  if (!rgba || dw != w || dh != h) {
    if (rgba) codec::Free(rgba);
    why = "a bitmap's picture cannot be decoded";
    return false;
  }
  try {
    out.Width = uint32_t(w);
    out.Height = uint32_t(h);
    out.Pixels.resize(std::size_t(w) * std::size_t(h));
  } catch (...) {
    codec::Free(rgba);
    out = TBitmap();
    why = "a bitmap does not fit in memory";
    return false;
  }
  const uint8_t* s = rgba;
  for (uint32_t& px : out.Pixels) {
    uint32_t a = s[3];
    px = a == 255 ? Argb(255, s[0], s[1], s[2])
                  : Argb(a, Mul255(s[0], a), Mul255(s[1], a), Mul255(s[2], a));
    s += 4;
  }
  codec::Free(rgba);
  return true;
}

// ---- the tags ---------------------------------------------------------------------

TBitmapReader::TResult TBitmapReader::Read(uint16_t code, const uint8_t* body,
                                           std::size_t size) {
  if (code == TagJPEGTables) {
    // The first tables stand; a movie has at most one such tag.
    if (FTables.empty() && body && size) FTables.assign(body, body + size);
    return TResult();
  }
  if (code == TagDefineBitsLossless || code == TagDefineBitsLossless2)
    return Lossless(code, body, size);
  return Jpeg(code, body, size);
}

// A bitmap tag's result so far: its character's id and an empty picture, or why it
// cannot even name its character.
TBitmapReader::TResult TBitmapReader::Named(const uint8_t* body, std::size_t size) {
  TResult r;
  if (size < 2) {
    r.Damage = "a bitmap is cut short";
    return r;
  }
  r.Id = Le16(body);
  r.HasId = true;
  r.Bitmap = Empty();
  return r;
}

bool TBitmapReader::Reserve(uint32_t width, uint32_t height, std::string& why) {
  if (!SizeAllowed(width, height, FPixelsLeft, why)) return false;
  FPixelsLeft -= uint64_t(width) * height;
  return true;
}

TBitmapReader::TResult TBitmapReader::Jpeg(uint16_t code, const uint8_t* body,
                                           std::size_t size) {
  TResult r = Named(body, size);
  if (!r.HasId) return r;
  const uint8_t* image = body + 2;
  std::size_t imageSize = size - 2;
  const uint8_t* alpha = nullptr;
  std::size_t alphaSize = 0;
  if (code == TagDefineBitsJPEG3 || code == TagDefineBitsJPEG4) {
    std::size_t head = code == TagDefineBitsJPEG4 ? 6 : 4;
    if (imageSize < head) {
      r.Damage = "a bitmap is cut short";
      return r;
    }
    uint32_t offset = Le32(image);
    if (code == TagDefineBitsJPEG4) r.Deblock = Le16(image + 4) / 256.0f;
    image += head;
    imageSize -= head;
    if (offset > imageSize) {
      r.Damage = "a bitmap's alpha runs past its end";
      offset = uint32_t(imageSize);
    }
    alpha = image + offset;
    alphaSize = imageSize - offset;
    imageSize = offset;
  }

  TImageKind kind = SniffImage(image, imageSize);
  std::vector<uint8_t> joined;
  if (code == TagDefineBits || kind == TImageKind::Jpeg || kind == TImageKind::Unknown) {
    // Old files put the tables apart (DefineBits), or two streams and a stray
    // EOI+SOI in one tag: make one clean stream of it.
    bool sane = true;
    if (code == TagDefineBits)
      joined = JoinJpeg(FTables.data(), FTables.size(), image, imageSize, &sane);
    else
      joined = JoinJpeg(nullptr, 0, image, imageSize, &sane);
    if (!sane) {
      if (r.Damage.empty()) r.Damage = "a bitmap's picture cannot be decoded";
      return r;
    }
    image = joined.data();
    imageSize = joined.size();
    kind = TImageKind::Jpeg;
  }

  auto bitmap = std::make_shared<TBitmap>();
  std::string why;
  if (!DecodeImage(image, imageSize, *bitmap, why, FPixelsLeft)) {
    if (r.Damage.empty()) r.Damage = why;
    return r;
  }
  FPixelsLeft -= uint64_t(bitmap->Width) * bitmap->Height;

  // The alpha plane belongs to JPEG data only; PNG and GIF bring their own.
  if (alpha && kind == TImageKind::Jpeg) {
    std::size_t count = std::size_t(bitmap->Width) * bitmap->Height;
    std::vector<uint8_t> plane(count, 255);
    std::size_t got = alphaSize ? InflateExact(alpha, alphaSize, plane.data(), count) : count;
    if (got < count && r.Damage.empty()) r.Damage = "a bitmap's alpha is cut short";
    // The colours come premultiplied by the authoring tool; the player keeps them at or
    // under their alpha, so a wrongly stored picture cannot show where alpha is zero.
    for (std::size_t i = 0; i < count; ++i) {
      uint32_t a = plane[i];
      if (a == 255) continue;
      uint32_t px = bitmap->Pixels[i];
      uint32_t cr = std::min<uint32_t>((px >> 16) & 0xFF, a);
      uint32_t cg = std::min<uint32_t>((px >> 8) & 0xFF, a);
      uint32_t cb = std::min<uint32_t>(px & 0xFF, a);
      bitmap->Pixels[i] = Argb(a, cr, cg, cb);
    }
  }
  r.Bitmap = std::move(bitmap);
  return r;
}

TBitmapReader::TResult TBitmapReader::Lossless(uint16_t code, const uint8_t* body,
                                               std::size_t size) {
  TResult r = Named(body, size);
  if (!r.HasId) return r;
  if (size < 7) {
    r.Damage = "a bitmap is cut short";
    return r;
  }
  bool withAlpha = code == TagDefineBitsLossless2;
  uint8_t format = body[2];
  uint32_t width = Le16(body + 3), height = Le16(body + 5);
  std::size_t pos = 7;
  unsigned colors = 0;
  if (format == 3) {
    if (size < 8) {
      r.Damage = "a bitmap is cut short";
      return r;
    }
    colors = unsigned(body[7]) + 1;
    pos = 8;
  } else if (format != 4 && format != 5) {
    r.Damage = "a bitmap's format is not one the player knows";
    return r;
  }
  if (!Reserve(width, height, r.Damage)) return r;

  // Row strides: colour-mapped and 15-bit rows are padded to 32 bits.
  std::size_t entry = withAlpha ? 4 : 3;
  std::size_t stride = format == 3 ? (width + 3u) & ~std::size_t(3)
                     : format == 4 ? (width * 2u + 3u) & ~std::size_t(3)
                                   : width * 4u;
  std::size_t tableBytes = format == 3 ? colors * entry : 0;
  std::size_t want = tableBytes + stride * height;

  auto bitmap = std::make_shared<TBitmap>();
  std::vector<uint8_t> raw(want, 0);
  std::size_t got = InflateExact(body + pos, size - pos, raw.data(), want);
  if (got < want) r.Damage = "a bitmap's pixels are cut short";
  // Rows that never came stay transparent.
  std::size_t rowsGot = got > tableBytes ? (got - tableBytes) / stride : 0;

  bitmap->Width = width;
  bitmap->Height = height;
  bitmap->Pixels.assign(std::size_t(width) * height, 0);

  // Premultiplied input is kept at or under its alpha, as the compositing expects.
  auto premul = [withAlpha](uint32_t a, uint32_t cr, uint32_t cg, uint32_t cb) {
    if (!withAlpha) return Argb(255, cr, cg, cb);
    return Argb(a, std::min(cr, a), std::min(cg, a), std::min(cb, a));
  };

  std::vector<uint32_t> palette;
  if (format == 3) {
    std::size_t have = std::min(got, tableBytes) / entry;
    palette.assign(256, withAlpha ? 0u : Argb(255, 0, 0, 0));
    for (std::size_t i = 0; i < have; ++i) {
      const uint8_t* c = raw.data() + i * entry;
      palette[i] = premul(withAlpha ? c[3] : 255, c[0], c[1], c[2]);
    }
  }
  for (std::size_t y = 0; y < std::min<std::size_t>(rowsGot, height); ++y) {
    const uint8_t* row = raw.data() + tableBytes + y * stride;
    uint32_t* dst = bitmap->Pixels.data() + y * width;
    for (uint32_t x = 0; x < width; ++x) {
      if (format == 3) {
        dst[x] = palette[row[x]];
      } else if (format == 4) {
        uint32_t v = uint32_t(row[2 * x]) << 8 | row[2 * x + 1];
        uint32_t cr = (v >> 10) & 31, cg = (v >> 5) & 31, cb = v & 31;
        dst[x] = Argb(255, cr << 3 | cr >> 2, cg << 3 | cg >> 2, cb << 3 | cb >> 2);
      } else {
        const uint8_t* p = row + 4 * x;
        dst[x] = premul(p[0], p[1], p[2], p[3]);
      }
    }
  }
  r.Bitmap = std::move(bitmap);
  return r;
}

}  // namespace swf
