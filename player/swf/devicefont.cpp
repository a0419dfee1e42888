// Device fonts: outlines of a TrueType file, read with stb_truetype, turned into glyph
// shapes like those of embedded fonts so that one rasterizer draws both.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#include "player/swf/font.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>

namespace swf {

namespace {

constexpr double DeviceEm = 20480;  // glyph units per em, as DefineFont3

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The OS/2 table's Windows ascent and descent: what GDI reports as the font's ascent
// and descent, and so what the reference player laid text out with.
bool WinMetrics(const std::vector<uint8_t>& file, uint32_t fontOffset, int& ascent,
                int& descent) {
  if (fontOffset > file.size() || file.size() - fontOffset < 12) return false;
  const uint8_t* dir = file.data() + fontOffset;
  unsigned tables = Be16(dir + 4);
  if (file.size() - fontOffset < 12 + 16u * tables) return false;
  for (unsigned i = 0; i < tables; ++i) {
    const uint8_t* rec = dir + 12 + 16 * i;
    if (std::equal(rec, rec + 4, reinterpret_cast<const uint8_t*>("OS/2"))) {
      uint32_t off = Be32(rec + 8), len = Be32(rec + 12);
      if (len < 78 || off > file.size() || file.size() - off < 78) return false;
      ascent = Be16(file.data() + off + 74);
      descent = Be16(file.data() + off + 76);
      return ascent + descent > 0;
    }
  }
  return false;
}

std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

struct TDeviceFont::TImpl {
  stbtt_fontinfo Info{};
  double Scale = 1;  // font units to glyph units
};

TDeviceFont::~TDeviceFont() = default;

std::shared_ptr<TDeviceFont> TDeviceFont::Load(std::shared_ptr<const TFontSource::TFile> file) {
  if (!file || file->Bytes.size() < 12) return nullptr;
  const unsigned char* data = file->Bytes.data();
  int offset = stbtt_GetFontOffsetForIndex(data, std::max(file->Index, 0));
  if (offset < 0 || std::size_t(offset) >= file->Bytes.size()) return nullptr;
  std::shared_ptr<TDeviceFont> font(new TDeviceFont());
  font->FImpl = std::make_unique<TImpl>();
  if (!stbtt_InitFont(&font->FImpl->Info, data, offset)) return nullptr;
  float perEm = stbtt_ScaleForMappingEmToPixels(&font->FImpl->Info, 1.0f);
  if (!(perEm > 0)) return nullptr;
  font->FImpl->Scale = DeviceEm * perEm;
  font->FFile = std::move(file);
  int ascent = 0, descent = 0, gap = 0;
  if (!WinMetrics(font->FFile->Bytes, uint32_t(offset), ascent, descent)) {
    stbtt_GetFontVMetrics(&font->FImpl->Info, &ascent, &descent, &gap);
    descent = -descent;
  } else {
    int a, d;
    stbtt_GetFontVMetrics(&font->FImpl->Info, &a, &d, &gap);
  }
  font->FAscent = int32_t(std::lround(ascent * font->FImpl->Scale));
  font->FDescent = int32_t(std::lround(descent * font->FImpl->Scale));
  font->FLineGap = int32_t(std::lround(gap * font->FImpl->Scale));
  return font;
}

const TGlyph* TDeviceFont::Glyph(uint32_t code) {
  auto it = FCache.find(code);
  if (it != FCache.end()) return it->second.get();
  auto g = std::make_unique<TGlyph>();
  g->Code = uint16_t(code);
  TFillStyle white;
  white.Color = {255, 255, 255, 255};
  g->Shape.Fills.assign(1, white);
  g->Shape.NonZero = true;  // TrueType contours overlap and wind
  const stbtt_fontinfo* info = &FImpl->Info;
  int index = stbtt_FindGlyphIndex(info, int(code));
  int advance = 0, bearing = 0;
  stbtt_GetGlyphHMetrics(info, index, &advance, &bearing);
  const double s = FImpl->Scale;
  g->Advance = int32_t(std::lround(advance * s));
  stbtt_vertex* v = nullptr;
  int n = stbtt_GetGlyphShape(info, index, &v);
  auto X = [s](double fx) { return int32_t(std::lround(fx * s)); };
  auto Y = [s](double fy) { return int32_t(std::lround(-fy * s)); };  // y down
  int32_t cx = 0, cy = 0, startX = 0, startY = 0;
  bool open = false;
  auto add = [&](int32_t x1, int32_t y1, bool curve, int32_t qx, int32_t qy) {
    TEdge e;
    e.X0 = cx;
    e.Y0 = cy;
    e.X1 = x1;
    e.Y1 = y1;
    e.Curve = curve;
    e.Cx = qx;
    e.Cy = qy;
    e.Fill1 = 1;
    if (e.X0 != e.X1 || e.Y0 != e.Y1 || curve) g->Shape.Edges.push_back(e);
    cx = x1;
    cy = y1;
  };
  auto close = [&]() {
    if (open && (cx != startX || cy != startY)) add(startX, startY, false, 0, 0);
    open = false;
  };
  for (int i = 0; i < n; ++i) {
    const stbtt_vertex& p = v[i];
    switch (p.type) {
      case STBTT_vmove:
        close();
        cx = startX = X(p.x);
        cy = startY = Y(p.y);
        open = true;
        break;
      case STBTT_vline:
        add(X(p.x), Y(p.y), false, 0, 0);
        break;
      case STBTT_vcurve:
        add(X(p.x), Y(p.y), true, X(p.cx), Y(p.cy));
        break;
      case STBTT_vcubic: {
        // Cubic outlines (CFF fonts) as two quadratics: close enough at text sizes.
        double x0 = cx / s, y0 = -cy / s;
        double mx = (x0 + 3 * p.cx + 3 * p.cx1 + p.x) / 8;
        double my = (y0 + 3 * p.cy + 3 * p.cy1 + p.y) / 8;
        double q1x = (x0 + 3 * p.cx) / 4, q1y = (y0 + 3 * p.cy) / 4;
        double q2x = (3 * p.cx1 + p.x) / 4, q2y = (3 * p.cy1 + p.y) / 4;
        add(X(mx), Y(my), true, X(q1x), Y(q1y));
        add(X(p.x), Y(p.y), true, X(q2x), Y(q2y));
        break;
      }
      default:
        break;
    }
  }
  close();
  if (v) stbtt_FreeShape(info, v);
  TStyleGroup group;
  group.FillCount = 1;
  group.EdgeCount = g->Shape.Edges.size();
  g->Shape.Groups.assign(1, group);
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (stbtt_GetGlyphBox(info, index, &x0, &y0, &x1, &y1))
    g->Shape.Bounds = g->Shape.EdgeBounds = {X(x0), Y(y1), X(x1), Y(y0)};
  const TGlyph* out = g.get();
  FCache.emplace(code, std::move(g));
  return out;
}

bool TDeviceFont::Has(uint32_t code) const {
  return stbtt_FindGlyphIndex(&FImpl->Info, int(code)) != 0;
}

int32_t TDeviceFont::Kern(uint32_t left, uint32_t right) {
  int k = stbtt_GetCodepointKernAdvance(&FImpl->Info, int(left), int(right));
  return int32_t(std::lround(k * FImpl->Scale));
}

// ---- finding fonts -----------------------------------------------------------------

TGenericFace GenericFaceOf(const std::string& name) {
  static const char* const serif[] = {"_serif", "times new roman", "times", "georgia",
                                      "garamond", "book antiqua", "palatino linotype",
                                      "serif", "liberation serif", "century schoolbook"};
  static const char* const mono[] = {"_typewriter", "courier new", "courier", "lucida console",
                                     "consolas", "monospace", "liberation mono", "fixedsys"};
  std::string n = Lower(name);
  for (const char* s : serif)
    if (n == s) return TGenericFace::Serif;
  for (const char* s : mono)
    if (n == s) return TGenericFace::Mono;
  return TGenericFace::Sans;
}

TDeviceFont* TFontLibrary::Find(const std::string& name, bool bold, bool italic) {
  std::string key = Lower(name) + (bold ? "|b" : "|") + (italic ? "i" : "");
  auto it = FFonts.find(key);
  if (it != FFonts.end()) return it->second.get();
  std::shared_ptr<TDeviceFont> font;
  if (FSource) {
    font = TDeviceFont::Load(FSource->FontFile(name, bold, italic));
    if (!font && (bold || italic)) font = TDeviceFont::Load(FSource->FontFile(name, false, false));
    if (!font && name != "_sans") font = TDeviceFont::Load(FSource->FontFile("_sans", bold, italic));
  }
  FFonts.emplace(key, font);
  return font.get();
}

namespace {
std::unique_ptr<TFontLibrary>& SystemLibrary() {
  static std::unique_ptr<TFontLibrary> library;
  return library;
}
}  // namespace

void SetSystemFonts(std::shared_ptr<TFontSource> source) {
  if (!SystemLibrary() && source) SystemLibrary() = std::make_unique<TFontLibrary>(std::move(source));
}

TFontLibrary* SystemFonts() { return SystemLibrary().get(); }

std::shared_ptr<TFolderFontSource> TFolderFontSource::System() {
  const std::string dir = "/usr/share/fonts/truetype/liberation2/";
  auto face = [&dir](const std::string& family) {
    return TFace{dir + family + "-Regular.ttf", dir + family + "-Bold.ttf",
                 dir + family + "-Italic.ttf", dir + family + "-BoldItalic.ttf"};
  };
  return std::make_shared<TFolderFontSource>(face("LiberationSans"), face("LiberationSerif"),
                                             face("LiberationMono"));
}

std::shared_ptr<const TFontSource::TFile> TFolderFontSource::FontFile(const std::string& name,
                                                                       bool bold, bool italic) {
  TGenericFace generic = GenericFaceOf(name);
  const TFace& f = generic == TGenericFace::Serif ? FSerif
                 : generic == TGenericFace::Mono  ? FMono
                                                  : FSans;
  const std::string& path = bold && italic ? f.BoldItalic : bold ? f.Bold
                          : italic ? f.Italic : f.Regular;
  auto it = FLoaded.find(path);
  if (it != FLoaded.end()) return it->second;
  std::shared_ptr<const TFile> loaded;
  std::ifstream in(path, std::ios::binary);
  if (in) {
    auto file = std::make_shared<TFile>();
    file->Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!file->Bytes.empty()) loaded = std::move(file);
  }
  FLoaded.emplace(path, loaded);
  return loaded;
}

namespace {
std::string LowerAscii(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  return s;
}
}  // namespace

void TNamedFontSource::AddFile(const std::string& family, const std::string& path) {
  FPaths[LowerAscii(family)] = path;
}

void TNamedFontSource::SetDefault(TGenericFace face, const std::string& family) {
  FDefaults[face] = family;
}

std::shared_ptr<const TFontSource::TFile> TNamedFontSource::Named(const std::string& family) {
  auto p = FPaths.find(LowerAscii(family));
  if (p == FPaths.end()) return nullptr;
  auto it = FLoaded.find(p->second);
  if (it != FLoaded.end()) return it->second;
  std::shared_ptr<const TFile> loaded;
  std::ifstream in(p->second, std::ios::binary);
  if (in) {
    auto file = std::make_shared<TFile>();
    file->Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!file->Bytes.empty() && file->Bytes.size() <= (64u << 20)) loaded = std::move(file);
  }
  FLoaded.emplace(p->second, loaded);
  return loaded;
}

std::shared_ptr<const TFontSource::TFile> TNamedFontSource::FontFile(const std::string& name,
                                                                      bool bold, bool italic) {
  if (auto f = Named(name)) return f;
  // Any other name falls to the family its generic face is set to, else to the next.
  auto d = FDefaults.find(GenericFaceOf(name));
  if (d != FDefaults.end())
    if (auto f = Named(d->second)) return f;
  return FNext ? FNext->FontFile(name, bold, italic) : nullptr;
}

}  // namespace swf
