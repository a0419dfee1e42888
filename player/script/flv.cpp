#include "player/script/flv.h"

namespace script {

namespace {

uint32_t Be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Bits, high bit first, of a bounded buffer; reading past its end gives zeros and clears Ok.
struct TBitIn {
  const uint8_t* P;
  std::size_t Size, Bit = 0;
  bool Ok = true;
  uint32_t Read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (Bit >= Size * 8) { Ok = false; return 0; }
      v = (v << 1) | ((P[Bit / 8] >> (7 - Bit % 8)) & 1);
      ++Bit;
    }
    return v;
  }
};

}  // namespace

bool FlvFrameSize(const uint8_t* data, std::size_t size, uint16_t& width, uint16_t& height) noexcept {
  if (size < 2) return false;
  unsigned frameType = data[0] >> 4, codec = data[0] & 15;
  if (frameType == 5) return false;  // a command, no picture
  const uint8_t* p = data + 1;
  std::size_t n = size - 1;
  switch (codec) {
    case 2: {  // Sorenson H.263: the picture header's size code
      TBitIn in{p, n};
      if (in.Read(17) != 1) return false;
      in.Read(5);  // version
      in.Read(8);  // temporal reference
      uint32_t code = in.Read(3);
      static const uint16_t fixed[][2] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
      uint32_t w, h;
      if (code == 0 || code == 1) {
        int bits = code == 0 ? 8 : 16;
        w = in.Read(bits);
        h = in.Read(bits);
      } else if (code <= 6) {
        w = fixed[code - 2][0];
        h = fixed[code - 2][1];
      } else {
        return false;
      }
      if (!in.Ok) return false;
      width = uint16_t(w);
      height = uint16_t(h);
      return true;
    }
    case 3: case 6:  // screen video: 4-bit block and 12-bit image sizes
      if (n < 4) return false;
      width = uint16_t(Be(p, 2) & 0x0FFF);
      height = uint16_t(Be(p + 2, 2) & 0x0FFF);
      return true;
    case 4: case 5: {  // VP6 (and with alpha): macroblocks less the cropping byte
      if (n < 1) return false;
      unsigned crop = p[0];
      std::size_t at = codec == 5 ? 4 : 1;  // the alpha plane's offset follows the crop
      if (n < at + 2) return false;
      const uint8_t* f = p + at;
      std::size_t left = n - at;
      if (f[0] & 0x80) return false;  // not a key frame: no size
      bool separated = f[0] & 1;
      unsigned profile = (f[1] >> 1) & 3;
      std::size_t dims = 2 + (separated || profile == 0 ? 2 : 0);
      if (left < dims + 2) return false;
      int w = int(f[dims + 1]) * 16 - int(crop >> 4), h = int(f[dims]) * 16 - int(crop & 15);
      if (w <= 0 || h <= 0) return false;
      width = uint16_t(w);
      height = uint16_t(h);
      return true;
    }
    default: return false;  // H.264 and others keep their size in the decoder's settings
  }
}

bool ReadFlv(const uint8_t* data, std::size_t size, TFlv& out) noexcept {
  out = TFlv{};
  if (!data || size < 9 || data[0] != 'F' || data[1] != 'L' || data[2] != 'V') return false;
  out.Bytes = uint32_t(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size);
  uint32_t header = Be(data + 5, 4);
  if (header < 9 || header > size) {
    out.Damaged = true;
    return true;
  }
  std::size_t at = std::size_t(header) + 4;  // past the first "previous tag size"
  std::size_t script = 0;
  try {
    while (at + 11 <= size) {
      const uint8_t* t = data + at;
      uint8_t type = t[0] & 0x1F;
      uint32_t len = Be(t + 1, 3);
      uint32_t time = Be(t + 4, 3) | (uint32_t(t[7]) << 24);
      if (len > size - at - 11) {
        out.Damaged = true;
        break;
      }
      const uint8_t* body = t + 11;
      at += 11 + std::size_t(len) + 4;
      if (type != FlvAudio && type != FlvVideo && type != FlvScript) continue;
      if (out.Tags.size() >= MaxFlvTags) {
        out.Damaged = true;
        break;
      }
      TFlvTag tag;
      tag.Type = type;
      tag.Time = time;
      if (type == FlvVideo && len > 0) {
        tag.KeyFrame = (body[0] >> 4) == 1;
        FlvFrameSize(body, len, tag.Width, tag.Height);
      }
      if (type == FlvScript) {
        if (len > MaxFlvScriptBytes - script) {
          out.Damaged = true;
          continue;
        }
        script += len;
        tag.Data.assign(reinterpret_cast<const char*>(body), len);
      }
      if (time > out.LastTime) out.LastTime = time;
      out.Tags.push_back(std::move(tag));
    }
  } catch (...) {
    out.Damaged = true;  // out of memory: what was read stands
  }
  return true;
}

}  // namespace script
