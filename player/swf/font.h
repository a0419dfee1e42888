// Fonts and static text: the outlines of embedded fonts (DefineFont 1 to 3 with
// DefineFontInfo 1 and 2), the glyph records of DefineText 1 and 2, and device fonts
// drawn from the outlines of a TrueType file that the platform hands in.
// Portable C++17.
#pragma once

#include "player/swf/swf.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace swf {

constexpr std::size_t MaxFontGlyphs = 65535;
constexpr std::size_t MaxTextGlyphs = 65535;  // glyph entries of one static text

// One glyph: its outline in the font's em square (EmSize units a side, y down, the
// baseline at 0) with one solid fill, its code and its advance.
struct TGlyph {
  TShape Shape;
  uint16_t Code = 0;
  int32_t Advance = 0;  // em units
};

// The outlines and metrics of a font, embedded or made from a device font.
struct TFontFace {
  double EmSize = 1024;  // 20480 for DefineFont3
  std::vector<TGlyph> Glyphs;
  std::map<uint32_t, uint32_t> CodeIndex;  // code point to glyph index
  bool HasLayout = false;
  int32_t Ascent = 0, Descent = 0, Leading = 0;  // em units
  // Kerning pairs (codes) to an adjustment in em units.
  std::map<std::pair<uint16_t, uint16_t>, int32_t> Kerning;

  const TGlyph* GlyphFor(uint32_t code) const {
    auto it = CodeIndex.find(code);
    return it == CodeIndex.end() || it->second >= Glyphs.size() ? nullptr
                                                                : &Glyphs[it->second];
  }
};

// One record of a static text with what it inherits resolved: every record names its
// font, colour, start and height.
struct TTextGlyph {
  uint32_t Index = 0;   // into the font's glyphs
  int32_t Advance = 0;  // twips
};
struct TTextRecord {
  uint16_t FontId = 0;
  TRgba Color{0, 0, 0, 255};
  int32_t X = 0, Y = 0;   // twips, in the text's space; the baseline of its first glyph
  uint16_t Height = 0;    // twips: the em square's size
  std::vector<TTextGlyph> Glyphs;
};
struct TStaticText {
  TRect Bounds;
  bool Advanced = false;  // CSMTextSettings: smoothed the advanced way
  TMatrix Matrix;
  std::vector<TTextRecord> Records;
};

// ---- device fonts ------------------------------------------------------------------

// What the platform supplies: the TrueType (or collection) file that the system uses for
// a font name, or null when it has none. The control asks GDI; the host tools read the
// packaged fonts. Names include "_sans", "_serif" and "_typewriter".
class TFontSource {
 public:
  virtual ~TFontSource() = default;
  struct TFile {
    std::vector<uint8_t> Bytes;
    int Index = 0;  // the font inside a collection
  };
  virtual std::shared_ptr<const TFile> FontFile(const std::string& name, bool bold,
                                                bool italic) = 0;
};

// A device font: glyphs are made from the file's outlines when first asked for, in
// 20480 units an em like DefineFont3, so embedded and device text lay out alike.
class TDeviceFont {
 public:
  // Null when the file is not a font stb_truetype can read.
  static std::shared_ptr<TDeviceFont> Load(std::shared_ptr<const TFontSource::TFile> file);
  ~TDeviceFont();

  double EmSize() const { return 20480; }
  int32_t Ascent() const { return FAscent; }    // em units, as GDI's tmAscent
  int32_t Descent() const { return FDescent; }  // positive
  int32_t LineGap() const { return FLineGap; }
  // The glyph for a code point; the font's missing-glyph box when it has none. Never null.
  const TGlyph* Glyph(uint32_t code);
  int32_t Kern(uint32_t left, uint32_t right);  // em units
  bool Has(uint32_t code) const;  // whether the font has its own glyph for the code

 private:
  TDeviceFont() = default;
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  std::shared_ptr<const TFontSource::TFile> FFile;
  std::map<uint32_t, std::unique_ptr<TGlyph>> FCache;
  int32_t FAscent = 0, FDescent = 0, FLineGap = 0;
};

// Device fonts by name and style, loaded once from a source.
class TFontLibrary {
 public:
  explicit TFontLibrary(std::shared_ptr<TFontSource> source) : FSource(std::move(source)) {}
  // The font for a name, falling back to "_sans"; null only when the source has nothing.
  TDeviceFont* Find(const std::string& name, bool bold, bool italic);

 private:
  std::shared_ptr<TFontSource> FSource;
  std::map<std::string, std::shared_ptr<TDeviceFont>> FFonts;  // key: name|b|i
};

// The device fonts of the process: the adapter (the control, swfplay) sets the source
// at start; text drawn before that, or without one, shows only embedded glyphs. The
// first source stays: laid-out text keeps pointers to its glyphs.
void SetSystemFonts(std::shared_ptr<TFontSource> source);
TFontLibrary* SystemFonts();  // null when no source was set

// Folder of font files by the names the reference machines use, for hosts without GDI:
// "_sans" and sans names to a sans face, "_serif" and serif names to a serif face,
// "_typewriter" and fixed names to a monospaced face, each with its bold and italic
// files. Reads the files when first asked.
class TFolderFontSource : public TFontSource {
 public:
  struct TFace {
    std::string Regular, Bold, Italic, BoldItalic;  // paths
  };
  TFolderFontSource(TFace sans, TFace serif, TFace mono)
      : FSans(std::move(sans)), FSerif(std::move(serif)), FMono(std::move(mono)) {}
  // The packaged fonts that Wine substitutes on a Debian host.
  static std::shared_ptr<TFolderFontSource> System();
  std::shared_ptr<const TFile> FontFile(const std::string& name, bool bold,
                                        bool italic) override;

 private:
  TFace FSans, FSerif, FMono;
  std::map<std::string, std::shared_ptr<const TFile>> FLoaded;
};

// Which of the three generic faces a font name falls to when the system lacks it.
enum class TGenericFace : uint8_t { Sans, Serif, Mono };
TGenericFace GenericFaceOf(const std::string& name);

// Font files a host names for families (one file serves every style), and the families
// the generic faces fall to, in front of another source: a player run with the fonts
// of a particular machine.
class TNamedFontSource : public TFontSource {
 public:
  explicit TNamedFontSource(std::shared_ptr<TFontSource> next) : FNext(std::move(next)) {}
  void AddFile(const std::string& family, const std::string& path);
  void SetDefault(TGenericFace face, const std::string& family);
  std::shared_ptr<const TFile> FontFile(const std::string& name, bool bold,
                                        bool italic) override;

 private:
  std::shared_ptr<const TFile> Named(const std::string& family);
  std::shared_ptr<TFontSource> FNext;
  std::map<std::string, std::string> FPaths;     // lower-case family to file
  std::map<TGenericFace, std::string> FDefaults;
  std::map<std::string, std::shared_ptr<const TFile>> FLoaded;
};

// ---- reading (used by the movie reader) --------------------------------------------

namespace bits { class TIn; class TContext; }

void ReadDefineFont(bits::TIn& in, int version, bits::TContext& ctx);  // 1, 2 or 3
void ReadDefineFontInfo(bits::TIn& in, int version, bits::TContext& ctx);  // 1 or 2
void ReadDefineText(bits::TIn& in, int version, bits::TContext& ctx);  // 1 or 2

}  // namespace swf
