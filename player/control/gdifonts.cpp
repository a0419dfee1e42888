// GetFontData hands over the font file (or, for a collection, the whole collection) of
// the font selected into a DC: the same outlines GDI would draw with, for our rasterizer.
#include "player/control/gdifonts.h"

#include <windows.h>

#include "base/handle.h"
#include "base/text.h"

namespace player {

namespace {

constexpr DWORD CollectionTag = 0x66637474;  // 'ttcf', as GetFontData takes table tags
constexpr DWORD MaxFontFile = 64u * 1024u * 1024u;

std::string Key(const std::string& name, bool bold, bool italic) {
  return name + (bold ? "|b" : "|") + (italic ? "i" : "");
}

// Reads `table` of the DC's font; empty when GDI has no such data.
std::vector<uint8_t> Read(HDC dc, DWORD table) {
  DWORD size = ::GetFontData(dc, table, 0, nullptr, 0);
  if (size == GDI_ERROR || size == 0 || size > MaxFontFile) return {};
  std::vector<uint8_t> data(size);
  if (::GetFontData(dc, table, 0, data.data(), size) != size) return {};
  return data;
}

}  // namespace

std::wstring WindowsFaceName(const std::string& name) {
  if (name == "_sans") return L"Arial";
  if (name == "_serif") return L"Times New Roman";
  if (name == "_typewriter") return L"Courier New";
  return kit::Utf8ToWide(name);
}

std::shared_ptr<const swf::TFontSource::TFile> TGdiFontSource::FontFile(const std::string& name,
                                                                         bool bold, bool italic) {
  std::string key = Key(name, bold, italic);
  auto it = FFiles.find(key);
  if (it != FFiles.end()) return it->second;
  std::shared_ptr<const TFile> result;
  LOGFONTW lf{};
  lf.lfHeight = -256;
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = italic ? TRUE : FALSE;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;  // outlines are what we draw
  // The family tells GDI what to fall back to when the name is not installed.
  switch (swf::GenericFaceOf(name)) {
    case swf::TGenericFace::Serif: lf.lfPitchAndFamily = VARIABLE_PITCH | FF_ROMAN; break;
    case swf::TGenericFace::Mono: lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN; break;
    default: lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS; break;
  }
  std::wstring face = WindowsFaceName(name);
  lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
  kit::TGdiObject font(::CreateFontIndirectW(&lf));
  kit::TMemDC dc(::CreateCompatibleDC(nullptr));
  if (font && dc) {
    kit::TSelectObject select(dc.Get(), font.Get());
    auto file = std::make_shared<TFile>();
    file->Bytes = Read(dc.Get(), CollectionTag);
    if (file->Bytes.empty()) file->Bytes = Read(dc.Get(), 0);
    wchar_t chosen[LF_FACESIZE] = {};
    ::GetTextFaceW(dc.Get(), LF_FACESIZE, chosen);
    FLastFace = chosen;
    if (!file->Bytes.empty()) result = std::move(file);
  }
  FFiles.emplace(key, result);
  return result;
}

}  // namespace player
