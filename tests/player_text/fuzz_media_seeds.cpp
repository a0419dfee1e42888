// Writes seeds for the bitmap and text fuzzer: one of each bitmap form and some HTML.
// Run on the build machine: fuzz_media_seeds <folder>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

using Bytes = std::vector<uint8_t>;

bool Save(const std::string& dir, const std::string& name, uint8_t pick, const Bytes& body) {
  std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) return false;
  bool ok = std::fputc(pick, f) != EOF &&
            std::fwrite(body.data(), 1, body.size(), f) == body.size();
  return std::fclose(f) == 0 && ok;
}

void Sink(void* ctx, void* data, int size) {
  auto* out = static_cast<Bytes*>(ctx);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

Bytes Zip(const Bytes& raw) {
  uLongf len = compressBound(uLong(raw.size()));
  Bytes out(len);
  compress2(out.data(), &len, raw.data(), uLong(raw.size()), 9);
  out.resize(len);
  return out;
}

// A video file: metadata, a key frame of each picture kind whose size the reader finds,
// and sound.
Bytes Flv() {
  Bytes f = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  auto tag = [&](uint8_t type, uint32_t ms, const Bytes& body) {
    Bytes t = {type, uint8_t(body.size() >> 16), uint8_t(body.size() >> 8), uint8_t(body.size()),
               uint8_t(ms >> 16), uint8_t(ms >> 8), uint8_t(ms), uint8_t(ms >> 24), 0, 0, 0};
    t.insert(t.end(), body.begin(), body.end());
    uint32_t all = uint32_t(t.size());
    t.insert(t.end(), {uint8_t(all >> 24), uint8_t(all >> 16), uint8_t(all >> 8), uint8_t(all)});
    f.insert(f.end(), t.begin(), t.end());
  };
  tag(18, 0, {2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a', 8, 0, 0, 0, 0, 0, 0, 9});
  tag(9, 0, {0x12, 0x00, 0x00, 0x80, 0x00, 0x64, 0x4B, 0x00});
  tag(9, 40, {0x13, 0x31, 0x40, 0x30, 0xF0});
  tag(9, 80, {0x14, 0x48, 0x00, 0x40, 0x00, 0x00, 0x0F, 0x14, 0x0F, 0x14});
  tag(9, 120, {0x15, 0x00, 0x00, 0x00, 0x10, 0x00, 0x40, 0x00, 0x00, 0x0F, 0x14});
  tag(8, 0x01000000, {0x2E, 0, 0, 0});
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string dir = argv[1];
  std::vector<uint8_t> rgba(6 * 5 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 37);
  Bytes jpeg, png;
  stbi_write_jpg_to_func(Sink, &jpeg, 6, 5, 4, rgba.data(), 80);
  stbi_write_png_to_func(Sink, &png, 6, 5, 4, rgba.data(), 24);
  // An empty IDAT chunk before the data, right after the signature and IHDR: the
  // decoder has no buffer yet when it meets it.
  Bytes emptyIdat = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
  uLong crc = crc32(0, emptyIdat.data() + 4, 4);
  for (int k = 24; k >= 0; k -= 8) emptyIdat.push_back(uint8_t(crc >> k));
  Bytes pe = {1, 0};
  pe.insert(pe.end(), png.begin(), png.begin() + 33);
  pe.insert(pe.end(), emptyIdat.begin(), emptyIdat.end());
  pe.insert(pe.end(), png.begin() + 33, png.end());
  // An IDAT that claims 1 GB more than the file holds.
  Bytes pl = {1, 0};
  pl.insert(pl.end(), png.begin(), png.end());
  pl[2 + 33] = 0x40;
  Bytes id = {1, 0};
  Bytes j2 = id;
  j2.insert(j2.end(), jpeg.begin(), jpeg.end());
  Bytes p2 = id;
  p2.insert(p2.end(), png.begin(), png.end());
  Bytes j3 = {1, 0, uint8_t(jpeg.size()), uint8_t(jpeg.size() >> 8), 0, 0};
  j3.insert(j3.end(), jpeg.begin(), jpeg.end());
  Bytes alpha = Zip(Bytes(30, 128));
  j3.insert(j3.end(), alpha.begin(), alpha.end());
  Bytes bits = {0};  // tables take nothing: the whole stream is the image
  bits.insert(bits.end(), j2.begin(), j2.end());
  Bytes l3 = {1, 0, 3, 6, 0, 5, 0, 3};
  Bytes raw(4 * 3 + 8 * 5, 1);
  Bytes z = Zip(raw);
  l3.insert(l3.end(), z.begin(), z.end());
  Bytes l5 = {1, 0, 5, 6, 0, 5, 0};
  z = Zip(rgba);
  l5.insert(l5.end(), z.begin(), z.end());
  std::string html = "<p align='center'><font face='Tiny' size='+2' color='#FF0000'>Ab "
                     "<b>cd</b></font><br>e&amp;f&#65;</p><textformat indent='4' leading='2'>"
                     "<p><u><a href='x'>link</a></u> words to wrap and wrap</p></textformat>";
  bool ok = Save(dir, "jpeg2", 2, j2) && Save(dir, "png2", 2, p2) &&
            Save(dir, "png2_empty_idat", 2, pe) && Save(dir, "png2_long_idat", 2, pl) && Save(dir, "jpeg3", 3, j3) &&
            Save(dir, "bits", 0, bits) && Save(dir, "lossless3", 1, l3) &&
            Save(dir, "lossless5", 4, l5) &&
            Save(dir, "flv", 0x78, Flv()) &&
            Save(dir, "html", 0x83, Bytes(html.begin(), html.end())) &&
            Save(dir, "html_wrap", 0xA7, Bytes(html.begin(), html.end()));
  return ok ? 0 : 1;
}
