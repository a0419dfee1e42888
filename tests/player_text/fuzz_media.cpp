// Fuzz target for the bitmap decoders, the video file reader and the text fields: any
// bitmap tag body must decode or be refused within its bounds, any FLV file be read as
// far as it holds, and any HTML must lay out and draw.
// The first byte picks the part: below 0x78 a bitmap tag, up to 0x7F an FLV file, else a
// text field whose flags come from that byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "player/render/text.h"
#include "player/script/flv.h"
#include "player/swf/bitmap.h"
#include "player/swf/fontwriter.h"
#include "player/swf/textfield.h"

namespace {

const swf::TMovie& TinyMovie() {
  static const swf::TMovie movie = [] {
    swf::TFontFace face;
    face.HasLayout = true;
    face.Ascent = 900;
    face.Descent = 200;
    for (uint16_t c = 32; c < 128; ++c) {
      swf::TGlyph g;
      g.Code = c;
      g.Shape = swf::RectGlyph(0, -int32_t(c) * 6, 400, 0);
      g.Advance = 500;
      face.Glyphs.push_back(g);
    }
    swf::TMovieWriter w(8, {0, 0, 2000, 2000});
    w.RawTag(48, swf::EncodeDefineFont2(1, "Tiny", face), true);
    w.ShowFrame();
    return swf::ReadMovie(w.Finish()).Movie;
  }();
  return movie;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  uint8_t pick = data[0];
  ++data;
  --size;
  if (pick >= 0x78 && pick < 0x80) {
    script::TFlv flv;
    if (script::ReadFlv(data, size, flv)) {
      uint32_t last = 0;
      for (const script::TFlvTag& t : flv.Tags) last = std::max(last, t.Time);
      if (last != flv.LastTime) __builtin_trap();
    }
    return 0;
  }
  if (pick < 0x80) {
    static const uint16_t tags[] = {6, 20, 21, 35, 36, 90};
    uint16_t code = tags[pick % 6];
    swf::TBitmapReader reader(1u << 22);
    if (code == 6) {
      // JPEGTables first: the next byte says how much of the input they take.
      std::size_t cut = std::min<std::size_t>(std::size_t(data[0]) * 8, size - 1);
      reader.Read(swf::TagJPEGTables, data + 1, cut);
      reader.Read(code, data + 1 + cut, size - 1 - cut);
    } else {
      reader.Read(code, data, size);
    }
    return 0;
  }
  swf::TEditText def;
  def.Bounds = {0, 0, 1280, 960};
  def.HasFont = true;
  def.FontId = 1;
  def.FontHeight = 200;
  def.UseOutlines = true;
  def.WordWrap = pick & 0x01;
  def.Multiline = pick & 0x02;
  def.AutoSize = pick & 0x04;
  def.Password = pick & 0x08;
  def.Border = pick & 0x10;
  def.Align = swf::TAlign((pick >> 5) & 3);
  swf::TTextField field(def, TinyMovie());
  std::string text(reinterpret_cast<const char*>(data), size);
  field.SetHtmlText(text);
  field.HtmlText();
  swf::TTextFormat f;
  f.Size = 1 + data[0] % 64;
  f.Underline = true;
  f.Align = swf::TAlign::Center;
  f.Indent = -double(data[0]);
  field.SetFormat(f, swf::FmtSize | swf::FmtUnderline | swf::FmtAlign | swf::FmtIndent,
                  size / 4, size / 2);
  render::TCanvas canvas(64, 48);
  render::DrawTextField(canvas, field, nullptr, render::TAffine::Scale(1 / 20.0),
                        swf::TCxform(), render::TQuality::Low);
  field.ReplaceText(size / 3, size, text);
  field.Layout(nullptr);
  return 0;
}
