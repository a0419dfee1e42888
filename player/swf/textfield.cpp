// Text fields: contents, formats, the HTML subset, and layout into lines.
#include "player/swf/textfield.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace swf {

namespace {

constexpr double Gutter = 2;  // pixels between the box and the text on every side

// A distance of `units` glyph units at `size` pixels to the em, in pixels: whole twips,
// cut down, as the reference player measures advances, ascents and descents.
double Twips(double units, double size, double em) {
  return std::floor(units * std::round(size * 20) / em + 1e-7) / 20;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Line ends of every kind become the paragraph end "\r".
std::u32string NormaliseBreaks(const std::u32string& s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == U'\r' && i + 1 < s.size() && s[i + 1] == U'\n') continue;
    out += s[i] == U'\n' ? U'\r' : s[i];
  }
  return out;
}

// "#" then blanks, then hex digits up to the first other character; the last six
// digits count. Anything else leaves the colour as it was.
bool ParseColor(const std::string& v, TRgba& c) {
  if (v.empty() || v[0] != '#') return false;
  std::size_t i = 1;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
  uint32_t n = 0;
  std::size_t digits = 0;
  for (; i < v.size() && std::isxdigit(static_cast<unsigned char>(v[i])); ++i, ++digits) {
    char h = char(std::tolower(static_cast<unsigned char>(v[i])));
    n = ((n << 4) | uint32_t(h <= '9' ? h - '0' : h - 'a' + 10)) & 0xFFFFFFu;
  }
  if (!digits) return false;
  c = {uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 255};
  return true;
}

bool ParseNumber(const std::string& v, double& out) {
  char* end = nullptr;
  double d = std::strtod(v.c_str(), &end);
  if (end == v.c_str() || !std::isfinite(d)) return false;
  out = d;
  return true;
}

std::string Num(double v) {
  char buf[32];
  if (v == std::floor(v) && std::fabs(v) < 1e9) std::snprintf(buf, sizeof buf, "%.0f", v);
  else std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string Escape(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    switch (c) {
      case U'<': out += "&lt;"; break;
      case U'>': out += "&gt;"; break;
      case U'&': out += "&amp;"; break;
      case U'"': out += "&quot;"; break;
      case U'\'': out += "&apos;"; break;
      default: PutUtf8(out, c); break;
    }
  }
  return out;
}

const char* AlignName(TAlign a) {
  switch (a) {
    case TAlign::Right: return "RIGHT";
    case TAlign::Center: return "CENTER";
    case TAlign::Justify: return "JUSTIFY";
    default: return "LEFT";
  }
}

// From x (pixels from the line's start) to the next tab stop. Past the last stop a tab
// takes no room; without stops they stand every 2.7 ems.
double TabAdvance(double x, double size, const std::vector<double>& stops) {
  if (stops.empty()) {
    double every = std::max(1.0, size * 2.7);
    return (std::floor(x / every + 1e-9) + 1) * every - x;
  }
  for (double s : stops)
    if (s > x) return s - x;
  return 0;
}

}  // namespace

std::u32string Utf8ToU32(const std::string& s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out += NextUtf8(s, i);
  return out;
}

std::string U32ToUtf8(const std::u32string& s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) PutUtf8(out, c);
  return out;
}

bool TTextFormat::operator==(const TTextFormat& o) const {
  return Font == o.Font && Size == o.Size && Color == o.Color && Bold == o.Bold &&
         Italic == o.Italic && Underline == o.Underline && Url == o.Url && Target == o.Target &&
         Align == o.Align && LeftMargin == o.LeftMargin && RightMargin == o.RightMargin &&
         Indent == o.Indent && Leading == o.Leading && LetterSpacing == o.LetterSpacing &&
         Kerning == o.Kerning && BlockIndent == o.BlockIndent && Bullet == o.Bullet &&
         TabStops == o.TabStops;
}

namespace {

void Apply(TTextFormat& to, const TTextFormat& f, uint32_t fields) {
  if (fields & FmtFont) to.Font = f.Font;
  if (fields & FmtSize) to.Size = f.Size;
  if (fields & FmtColor) to.Color = f.Color;
  if (fields & FmtBold) to.Bold = f.Bold;
  if (fields & FmtItalic) to.Italic = f.Italic;
  if (fields & FmtUnderline) to.Underline = f.Underline;
  if (fields & FmtUrl) to.Url = f.Url;
  if (fields & FmtTarget) to.Target = f.Target;
  if (fields & FmtAlign) to.Align = f.Align;
  if (fields & FmtLeftMargin) to.LeftMargin = f.LeftMargin;
  if (fields & FmtRightMargin) to.RightMargin = f.RightMargin;
  if (fields & FmtIndent) to.Indent = f.Indent;
  if (fields & FmtLeading) to.Leading = f.Leading;
  if (fields & FmtLetterSpacing) to.LetterSpacing = f.LetterSpacing;
  if (fields & FmtKerning) to.Kerning = f.Kerning;
  if (fields & FmtBlockIndent) to.BlockIndent = f.BlockIndent;
  if (fields & FmtBullet) to.Bullet = f.Bullet;
  if (fields & FmtTabStops) to.TabStops = f.TabStops;
}

uint32_t Same(const TTextFormat& a, const TTextFormat& b) {
  uint32_t m = 0;
  if (a.Font == b.Font) m |= FmtFont;
  if (a.Size == b.Size) m |= FmtSize;
  if (a.Color == b.Color) m |= FmtColor;
  if (a.Bold == b.Bold) m |= FmtBold;
  if (a.Italic == b.Italic) m |= FmtItalic;
  if (a.Underline == b.Underline) m |= FmtUnderline;
  if (a.Url == b.Url) m |= FmtUrl;
  if (a.Target == b.Target) m |= FmtTarget;
  if (a.Align == b.Align) m |= FmtAlign;
  if (a.LeftMargin == b.LeftMargin) m |= FmtLeftMargin;
  if (a.RightMargin == b.RightMargin) m |= FmtRightMargin;
  if (a.Indent == b.Indent) m |= FmtIndent;
  if (a.Leading == b.Leading) m |= FmtLeading;
  if (a.LetterSpacing == b.LetterSpacing) m |= FmtLetterSpacing;
  if (a.Kerning == b.Kerning) m |= FmtKerning;
  if (a.BlockIndent == b.BlockIndent) m |= FmtBlockIndent;
  if (a.Bullet == b.Bullet) m |= FmtBullet;
  if (a.TabStops == b.TabStops) m |= FmtTabStops;
  return m;
}

}  // namespace

// ---- the field ---------------------------------------------------------------------

TTextField::TTextField(const TEditText& def, const TMovie& movie)
    : FMovie(&movie), FVersion(movie.Version) {
  Html = def.Html;
  Multiline = def.Multiline;
  WordWrap = def.WordWrap;
  Password = def.Password;
  Border = Background = def.Border;
  Embed = def.UseOutlines;
  Selectable = !def.NoSelect;
  AutoSize = def.AutoSize ? TAutoSize::Left : TAutoSize::None;
  Variable = def.VariableName;
  Input = !def.ReadOnly;
  MaxChars = def.MaxLength;
  Advanced = def.Advanced;
  GridFit = def.GridFit;
  Thickness = def.Thickness;
  Sharpness = def.Sharpness;
  Bounds = def.Bounds;
  if (def.HasFont) {
    if (const TFont* f = movie.FindFont(def.FontId)) {
      // A plain field's text takes the font's style; HTML sets its own.
      FDefault.Font = f->Name;
      FDefault.Bold = f->Bold && !def.Html;
      FDefault.Italic = f->Italic && !def.Html;
    }
  }
  if (def.HasFont || def.FontHeight != 240) FDefault.Size = def.FontHeight / 20.0;
  if (def.HasTextColor) FDefault.Color = def.TextColor;
  FDefault.Align = def.Align;
  // The tag's twips are read as whole pixels, cut towards zero.
  FDefault.LeftMargin = std::trunc(def.LeftMargin / 20.0);
  FDefault.RightMargin = std::trunc(def.RightMargin / 20.0);
  FDefault.Indent = std::trunc(def.Indent / 20.0);
  FDefault.Leading = std::trunc(def.Leading / 20.0);
  if (def.HasText) {
    if (Html) SetHtmlText(def.Text);
    else SetText(def.Text);
  }
}

uint16_t TTextField::FormatIndex(const TTextFormat& f) {
  for (std::size_t i = 0; i < FFormats.size(); ++i)
    if (FFormats[i] == f) return uint16_t(i);
  if (FFormats.size() >= 0xFFFF) {
    // Compact: drop formats no character uses.
    std::vector<TTextFormat> used;
    std::vector<int> map(FFormats.size(), -1);
    for (uint16_t& idx : FFormatOf) {
      if (map[idx] < 0) {
        map[idx] = int(used.size());
        used.push_back(FFormats[idx]);
      }
      idx = uint16_t(map[idx]);
    }
    FFormats = std::move(used);
    if (FFormats.size() >= 0xFFFF) return 0;
  }
  FFormats.push_back(f);
  return uint16_t(FFormats.size() - 1);
}

void TTextField::Insert(std::size_t at, const std::u32string& text, uint16_t format) {
  at = std::min(at, FChars.size());
  std::size_t room = MaxFieldChars > FChars.size() ? MaxFieldChars - FChars.size() : 0;
  std::size_t n = std::min(room, text.size());
  FChars.insert(at, text, 0, n);
  FFormatOf.insert(FFormatOf.begin() + long(at), n, format);
  Changed();
}

void TTextField::SetText(const std::string& utf8) {
  FChars.clear();
  FFormatOf.clear();
  FFormats.clear();
  Insert(0, NormaliseBreaks(Utf8ToU32(utf8)), FormatIndex(FDefault));
}

std::string TTextField::Text() const { return U32ToUtf8(FChars); }

void TTextField::ReplaceText(std::size_t begin, std::size_t end, const std::string& utf8) {
  begin = std::min(begin, FChars.size());
  end = std::min(std::max(begin, end), FChars.size());
  uint16_t format = begin < FFormatOf.size() ? FFormatOf[begin]
                  : begin > 0 ? FFormatOf[begin - 1] : FormatIndex(FDefault);
  FChars.erase(begin, end - begin);
  FFormatOf.erase(FFormatOf.begin() + long(begin), FFormatOf.begin() + long(end));
  Insert(begin, NormaliseBreaks(Utf8ToU32(utf8)), format);
}

void TTextField::SetDefaultFormat(const TTextFormat& f, uint32_t fields) {
  Apply(FDefault, f, fields);
}

TTextFormat TTextField::GetFormat(std::size_t begin, std::size_t end, uint32_t* sameFields) const {
  end = std::min(end, FChars.size());
  if (begin >= end) {
    if (sameFields) *sameFields = FmtAll;
    return begin < FFormatOf.size() ? FFormats[FFormatOf[begin]] : FDefault;
  }
  TTextFormat first = FFormats[FFormatOf[begin]];
  uint32_t same = FmtAll;
  for (std::size_t i = begin + 1; i < end && same; ++i)
    if (FFormatOf[i] != FFormatOf[i - 1]) same &= Same(first, FFormats[FFormatOf[i]]);
  if (sameFields) *sameFields = same;
  return first;
}

void TTextField::SetFormat(const TTextFormat& f, uint32_t fields, std::size_t begin,
                           std::size_t end) {
  end = std::min(end, FChars.size());
  // Paragraph formats apply to whole paragraphs.
  const uint32_t para = FmtParagraph;
  for (std::size_t i = begin; i < end; ++i) {
    TTextFormat g = FFormats[FFormatOf[i]];
    Apply(g, f, fields);
    FFormatOf[i] = FormatIndex(g);
  }
  if ((fields & para) && begin < end) {
    std::size_t pb = begin;
    while (pb > 0 && FChars[pb - 1] != U'\r') --pb;
    std::size_t pe = end;
    while (pe < FChars.size() && FChars[pe - 1] != U'\r') ++pe;
    for (std::size_t i = pb; i < pe; ++i) {
      TTextFormat g = FFormats[FFormatOf[i]];
      Apply(g, f, fields & para);
      FFormatOf[i] = FormatIndex(g);
    }
  }
  Changed();
}

// ---- HTML ----------------------------------------------------------------------------

namespace {

struct TTag {
  std::string Name;  // lower case, without '/'
  bool Closing = false, SelfClosing = false;
  bool Broken = false;  // an attribute value without quotes: the parse stops
  std::vector<std::pair<std::string, std::string>> Attrs;  // names lower case
  const std::string* Attr(const char* name) const {
    for (const auto& a : Attrs)
      if (a.first == name) return &a.second;
    return nullptr;
  }
};

// Parses the tag that starts at html[i] == '<'; returns the index after it.
std::size_t ParseTag(const std::string& html, std::size_t i, TTag& tag) {
  std::size_t n = html.size();
  ++i;
  if (i < n && html[i] == '/') { tag.Closing = true; ++i; }
  std::size_t s = i;
  while (i < n && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '>' &&
         html[i] != '/')
    ++i;
  tag.Name = Lower(html.substr(s, i - s));
  for (;;) {
    while (i < n && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
    if (i >= n) return n;
    if (html[i] == '>') return i + 1;
    if (html[i] == '/') { tag.SelfClosing = true; ++i; continue; }
    std::size_t a = i;
    while (i < n && html[i] != '=' && html[i] != '>' &&
           !std::isspace(static_cast<unsigned char>(html[i])))
      ++i;
    std::string name = Lower(html.substr(a, i - a));
    std::string value;
    while (i < n && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
    if (i < n && html[i] == '=') {
      ++i;
      while (i < n && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
      if (i < n && (html[i] == '"' || html[i] == '\'')) {
        char q = html[i++];
        std::size_t v = i;
        while (i < n && html[i] != q) ++i;
        value = html.substr(v, i - v);
        if (i < n) ++i;
      } else {
        tag.Broken = true;
        return n;
      }
    }
    if (name.empty()) { ++i; continue; }
    tag.Attrs.emplace_back(name, value);
  }
}

// Decodes the entity at html[i] == '&'; appends its character and returns the index
// after it, or appends '&' alone when it is no entity.
std::size_t Entity(const std::string& html, std::size_t i, std::u32string& out) {
  std::size_t semi = html.find(';', i);
  if (semi == std::string::npos || semi - i > 10) {
    out += U'&';
    return i + 1;
  }
  std::string name = html.substr(i + 1, semi - i - 1);
  char32_t c = 0;
  if (name == "lt") c = U'<';
  else if (name == "gt") c = U'>';
  else if (name == "amp") c = U'&';
  else if (name == "quot") c = U'"';
  else if (name == "apos") c = U'\'';
  else if (name == "nbsp") c = 0xA0;
  else if (name.size() > 1 && name[0] == '#') {
    char* end = nullptr;
    unsigned long v = (name[1] == 'x' || name[1] == 'X')
                          ? std::strtoul(name.c_str() + 2, &end, 16)
                          : std::strtoul(name.c_str() + 1, &end, 10);
    if (end && !*end && v > 0 && v <= 0x10FFFF) c = char32_t(v);
  }
  if (!c) {
    out += U'&';
    return i + 1;
  }
  out += c;
  return semi + 1;
}

}  // namespace

void TTextField::SetHtmlText(const std::string& html) {
  // Before version 8 HTML paragraphs start left aligned, and so does new text after.
  if (FVersion < 8) FDefault.Align = TAlign::Left;
  FChars.clear();
  FFormatOf.clear();
  FFormats.clear();
  struct TOpen { std::string Name; TTextFormat Format; std::size_t At; };
  std::vector<TOpen> stack;
  TTextFormat cur = FDefault;
  std::u32string pending;
  // The character format a paragraph's end takes: that of the last font element
  // closed without text in it, else of the paragraph's last text, else the field's own.
  bool textSeen = false, leakSet = false;
  TTextFormat textFmt, leakFmt;
  auto flush = [&]() {
    if (pending.empty()) return;
    Insert(FChars.size(), pending, FormatIndex(cur));
    pending.clear();
  };
  // A paragraph's end: with pending text, in the format of that text; else in the
  // character format of the text before it and the paragraph format of where it is.
  auto breakLine = [&]() {
    if (pending.empty() && !FChars.empty()) {
      TTextFormat f = FFormats[FFormatOf.back()];
      Apply(f, cur, FmtParagraph);
      Insert(FChars.size(), std::u32string(1, U'\r'), FormatIndex(f));
      return;
    }
    pending += U'\r';
    flush();
  };
  auto endParagraph = [&]() {
    flush();
    TTextFormat f = leakSet ? leakFmt : textSeen ? textFmt : FDefault;
    Apply(f, cur, FmtParagraph);
    Insert(FChars.size(), std::u32string(1, U'\r'), FormatIndex(f));
  };
  // A paragraph that opens starts a line unless one starts here already.
  auto openParagraph = [&]() {
    char32_t last = !pending.empty() ? pending.back() : !FChars.empty() ? FChars.back() : U'\r';
    if (last != U'\r') breakLine();
  };
  std::size_t i = 0, n = html.size();
  while (i < n && FChars.size() < MaxFieldChars) {
    char c = html[i];
    if (c == '&') {
      i = Entity(html, i, pending);
      textSeen = true;
      textFmt = cur;
      continue;
    }
    if (c != '<') {
      std::size_t s = i;
      while (i < n && html[i] != '<' && html[i] != '&') ++i;
      std::u32string run = NormaliseBreaks(Utf8ToU32(html.substr(s, i - s)));
      // before version 8 a run of white space alone between tags is no text
      if (FVersion < 8 && std::all_of(run.begin(), run.end(), [](char32_t ch) {
            return ch == U' ' || ch == U'\r' || ch == U'\t';
          }))
        continue;
      pending += run;
      textSeen = true;
      textFmt = cur;
      continue;
    }
    TTag tag;
    i = ParseTag(html, i, tag);
    if (tag.Broken) break;
    if (tag.Closing) {
      // A paragraph ends in a line end only where lines may end, and only one that is
      // open ends.
      if ((tag.Name == "p" || tag.Name == "li") && Multiline &&
          std::any_of(stack.begin(), stack.end(), [&](const TOpen& o) { return o.Name == tag.Name; })) {
        // a list item's end is in the format of where it is
        if (tag.Name == "li") {
          pending += U'\r';
          flush();
        } else {
          endParagraph();
        }
      }
      // A paragraph closes its element wherever it is in the nesting; any other closing
      // tag closes only the innermost element, and does nothing when that is another.
      bool block = tag.Name == "p" || tag.Name == "li";
      for (std::size_t k = stack.size(); k-- > 0;) {
        if (stack[k].Name != tag.Name) {
          if (block) continue;
          break;
        }
        flush();
        if (k + 1 < stack.size()) {
          stack.erase(stack.begin() + long(k));
          break;
        }
        if (tag.Name == "font" && FChars.size() == stack[k].At) {
          leakSet = true;
          leakFmt = cur;
        }
        cur = stack[k].Format;
        stack.resize(k);
        break;
      }
      continue;
    }
    if (tag.Name == "br" || tag.Name == "sbr") {
      // a single line field drops it
      if (Multiline) {
        pending += U'\r';
        flush();
      }
      continue;
    }
    TTextFormat next = cur;
    if (tag.Name == "p") {
      // A paragraph inside another is none of its own; one that opens starts no line.
      if (std::any_of(stack.begin(), stack.end(), [](const TOpen& o) { return o.Name == "p"; }))
        continue;
      textSeen = false;  // its end looks at the text in it
      if (const std::string* a = tag.Attr("align")) {
        std::string v = Lower(*a);
        next.Align = v == "right" ? TAlign::Right : v == "center" ? TAlign::Center
                   : v == "justify" ? TAlign::Justify : TAlign::Left;
      }
    } else if (tag.Name == "font") {
      if (const std::string* a = tag.Attr("face")) next.Font = *a;
      if (const std::string* a = tag.Attr("color")) ParseColor(*a, next.Color);
      if (const std::string* a = tag.Attr("size")) {
        double v;
        if (ParseNumber(*a, v)) {
          // whole points, 1 to 127; a sign makes it relative
          bool relative = !a->empty() && ((*a)[0] == '+' || (*a)[0] == '-');
          v = std::trunc(v);
          next.Size = std::max(1.0, std::min(127.0, relative ? cur.Size + v : v));
        }
      }
      // letter spacing and kerning came with version 8
      double v;
      if (const std::string* a = tag.Attr("letterspacing"); a && FVersion >= 8 && ParseNumber(*a, v))
        next.LetterSpacing = v;
      if (const std::string* a = tag.Attr("kerning"); a && FVersion >= 8) next.Kerning = *a == "1";
    } else if (tag.Name == "b") {
      next.Bold = true;
    } else if (tag.Name == "i") {
      next.Italic = true;
    } else if (tag.Name == "u") {
      next.Underline = true;
    } else if (tag.Name == "a") {
      if (const std::string* a = tag.Attr("href")) next.Url = *a;
      if (const std::string* a = tag.Attr("target")) next.Target = *a;
    } else if (tag.Name == "textformat") {
      double v;
      if (const std::string* a = tag.Attr("leftmargin"); a && ParseNumber(*a, v)) next.LeftMargin = v;
      if (const std::string* a = tag.Attr("rightmargin"); a && ParseNumber(*a, v)) next.RightMargin = v;
      if (const std::string* a = tag.Attr("indent"); a && ParseNumber(*a, v)) next.Indent = v;
      if (const std::string* a = tag.Attr("leading"); a && ParseNumber(*a, v)) next.Leading = v;
      if (const std::string* a = tag.Attr("blockindent"); a && ParseNumber(*a, v)) next.BlockIndent = v;
      if (const std::string* a = tag.Attr("tabstops")) {
        next.TabStops.clear();
        std::size_t p = 0;
        while (p <= a->size() && next.TabStops.size() < 256) {
          std::size_t q = a->find(',', p);
          if (q == std::string::npos) q = a->size();
          if (ParseNumber(a->substr(p, q - p), v)) next.TabStops.push_back(v);
          p = q + 1;
        }
      }
    } else if (tag.Name == "li") {
      if (Multiline) openParagraph();
      next.Bullet = true;
    } else {
      continue;  // not a tag of the format: ignored, its text kept
    }
    if (tag.SelfClosing) continue;
    flush();
    stack.push_back({tag.Name, cur, FChars.size()});
    cur = next;
  }
  flush();
  Changed();
}

std::string TTextField::HtmlText() const {
  std::string out;
  const std::size_t n = FChars.size();
  if (!n) return out;  // no text, no paragraph
  for (std::size_t i = 0;;) {
    std::size_t pe = i;
    while (pe < n && FChars[pe] != U'\r') ++pe;
    const TTextFormat& pf = i < n ? FFormats[FFormatOf[i]] : FDefault;
    bool block = pf.LeftMargin || pf.RightMargin || pf.Indent || pf.Leading ||
                 pf.BlockIndent || !pf.TabStops.empty();
    if (block) {
      out += "<TEXTFORMAT";
      if (pf.LeftMargin) out += " LEFTMARGIN=\"" + Num(pf.LeftMargin) + "\"";
      if (pf.RightMargin) out += " RIGHTMARGIN=\"" + Num(pf.RightMargin) + "\"";
      if (pf.Indent) out += " INDENT=\"" + Num(pf.Indent) + "\"";
      if (pf.BlockIndent) out += " BLOCKINDENT=\"" + Num(pf.BlockIndent) + "\"";
      if (pf.Leading) out += " LEADING=\"" + Num(pf.Leading) + "\"";
      if (!pf.TabStops.empty()) {
        out += " TABSTOPS=\"";
        for (std::size_t k = 0; k < pf.TabStops.size(); ++k)
          out += (k ? "," : "") + Num(pf.TabStops[k]);
        out += "\"";
      }
      out += ">";
    }
    if (pf.Bullet) out += "<LI>";
    else out += std::string("<P ALIGN=\"") + AlignName(pf.Align) + "\">";
    std::size_t r = i;
    // The paragraph's first format names its font in full; runs that differ name
    // only what differs, inside it. An empty last paragraph takes the text's last.
    std::size_t at = r < n ? r : (r > 0 ? r - 1 : 0);
    const TTextFormat& outer = at < FFormatOf.size() ? FFormats[FFormatOf[at]] : FDefault;
    auto color = [](const TTextFormat& f) {
      char c[8];
      std::snprintf(c, sizeof c, "#%02X%02X%02X", f.Color.R, f.Color.G, f.Color.B);
      return std::string(c);
    };
    auto fontAttrs = [&](const TTextFormat& f, const TTextFormat* base) {
      std::string a;
      if (!base || f.Font != base->Font) a += " FACE=\"" + Escape(Utf8ToU32(f.Font)) + "\"";
      if (!base || f.Size != base->Size) a += " SIZE=\"" + Num(f.Size) + "\"";
      if (!base || !(f.Color == base->Color)) a += " COLOR=\"" + color(f) + "\"";
      if (!base || f.LetterSpacing != base->LetterSpacing)
        a += " LETTERSPACING=\"" + Num(f.LetterSpacing) + "\"";
      if (!base || f.Kerning != base->Kerning)
        a += std::string(" KERNING=\"") + (f.Kerning ? "1" : "0") + "\"";
      return a;
    };
    out += "<FONT" + fontAttrs(outer, nullptr) + ">";
    // Open font elements, outermost first: a run closes back to one of its own font,
    // or opens one inside the innermost with what differs from it.
    std::vector<const TTextFormat*> fonts{&outer};
    auto sameFont = [&](const TTextFormat& a, const TTextFormat& b) {
      return fontAttrs(a, &b).empty();
    };
    // The paragraph's end is one of its characters: its format shows, as a run
    // without text, where it differs.
    const std::size_t pend = pe < n ? pe + 1 : pe;
    while (r < pend) {
      std::size_t re = r;
      // runs differ by their character formats only
      while (re < pend && (FFormatOf[re] == FFormatOf[r] ||
                           (Same(FFormats[FFormatOf[re]], FFormats[FFormatOf[r]]) | FmtParagraph) == FmtAll))
        ++re;
      const TTextFormat& f = FFormats[FFormatOf[r]];
      std::size_t k = fonts.size();
      while (k > 0 && !sameFont(f, *fonts[k - 1])) --k;
      if (k > 0) {
        for (; fonts.size() > k; fonts.pop_back()) out += "</FONT>";
      } else {
        out += "<FONT" + fontAttrs(f, fonts.back()) + ">";
        fonts.push_back(&f);
      }
      if (!f.Url.empty())
        out += "<A HREF=\"" + Escape(Utf8ToU32(f.Url)) + "\" TARGET=\"" +
               Escape(Utf8ToU32(f.Target)) + "\">";
      if (f.Bold) out += "<B>";
      if (f.Italic) out += "<I>";
      if (f.Underline) out += "<U>";
      out += Escape(FChars.substr(r, std::min(re, pe) - std::min(r, pe)));
      if (f.Underline) out += "</U>";
      if (f.Italic) out += "</I>";
      if (f.Bold) out += "</B>";
      if (!f.Url.empty()) out += "</A>";
      r = re;
    }
    for (std::size_t k = 0; k < fonts.size(); ++k) out += "</FONT>";
    out += pf.Bullet ? "</LI>" : "</P>";
    if (block) out += "</TEXTFORMAT>";
    // The text's last line end closes the last paragraph: no empty one follows.
    if (pe >= n || pe + 1 == n) break;
    i = pe + 1;
  }
  return out;
}

// ---- layout --------------------------------------------------------------------------

const TFontFace* TTextField::EmbeddedFace(const TTextFormat& f) const {
  const TFontFace* any = nullptr;
  for (const auto& kv : FMovie->Fonts) {
    const TFont& font = kv.second;
    if (!font.Face || font.Name != f.Font) continue;
    if (font.Bold == f.Bold && font.Italic == f.Italic) return font.Face.get();
    if (!any) any = font.Face.get();
  }
  return any;
}

const TTextLayout& TTextField::Layout(TFontLibrary* devices) {
  if (FDirty) {
    DoLayout(devices);
    FDirty = false;
  }
  return FLayout;
}

void TTextField::DoLayout(TFontLibrary* devices) {
  FLayout = TTextLayout();
  // The fonts of each format, looked up once.
  struct TUse {
    const TFontFace* Face = nullptr;
    TDeviceFont* Device = nullptr;
    double Em = 1024, Ascent = 0, Descent = 0;
  };
  std::vector<TUse> uses(FFormats.size() + 1);
  std::vector<bool> looked(uses.size(), false);
  auto use = [&](std::size_t fi) -> const TUse& {
    if (looked[fi]) return uses[fi];
    looked[fi] = true;
    const TTextFormat& f = fi < FFormats.size() ? FFormats[fi] : FDefault;
    TUse& u = uses[fi];
    if (Embed) {
      u.Face = EmbeddedFace(f);
      if (u.Face) {
        u.Em = u.Face->EmSize;
        u.Ascent = u.Face->HasLayout ? u.Face->Ascent : u.Em * 0.9;
        u.Descent = u.Face->HasLayout ? u.Face->Descent : u.Em * 0.2;
      }
    } else if (devices) {
      u.Device = devices->Find(f.Font, f.Bold, f.Italic);
      if (u.Device) {
        u.Em = u.Device->EmSize();
        u.Ascent = u.Device->Ascent();
        u.Descent = u.Device->Descent();
      }
    }
    if (Embed && !u.Face) {
      // An embedded font the movie lacks: nothing shows and lines take no height.
      u.Em = 1024;
      u.Ascent = u.Descent = 0;
    } else if (!u.Face && !u.Device) {  // nothing to draw with: keep the line's height
      u.Em = 1024;
      u.Ascent = 0.9 * 1024;
      u.Descent = 0.2 * 1024;
    }
    return u;
  };
  auto formatOf = [&](std::size_t i) -> std::size_t {
    return i < FFormatOf.size() ? FFormatOf[i] : FFormats.size();
  };
  auto fmt = [&](std::size_t fi) -> const TTextFormat& {
    return fi < FFormats.size() ? FFormats[fi] : FDefault;
  };
  auto shown = [&](std::size_t i) -> char32_t { return Password ? U'*' : FChars[i]; };
  struct TChar { const TGlyph* Glyph; double Advance; };
  auto measure = [&](std::size_t i, std::size_t next) -> TChar {
    std::size_t fi = formatOf(i);
    const TUse& u = use(fi);
    const TTextFormat& f = fmt(fi);
    char32_t c = shown(i);
    const TGlyph* g = nullptr;
    if (u.Face) g = u.Face->GlyphFor(c);
    else if (u.Device) g = u.Device->Glyph(c);
    double scale = f.Size / u.Em;
    // Advances are whole twips, cut down, as the reference player measures them.
    // Device glyphs advance by whole pixels, as the system lays them out.
    double adv = !g ? 0 : u.Device ? std::round(g->Advance * scale) : Twips(g->Advance, f.Size, u.Em);
    if (f.Kerning && next < FChars.size() && formatOf(next) == fi) {
      char32_t d = shown(next);
      if (u.Device) adv += u.Device->Kern(c, d) * scale;
      else if (u.Face && c < 0x10000 && d < 0x10000) {
        auto k = u.Face->Kerning.find({uint16_t(c), uint16_t(d)});
        if (k != u.Face->Kerning.end()) adv += k->second * scale;
      }
    }
    return {g, adv + f.LetterSpacing};
  };

  // A paragraph's end, where it counts, takes a space's advance.
  auto paragraphEnd = [&](std::size_t i) {
    std::size_t fi = formatOf(i);
    const TUse& u = use(fi);
    const TTextFormat& f = fmt(fi);
    const TGlyph* g = u.Face ? u.Face->GlyphFor(U' ') : u.Device ? u.Device->Glyph(U' ') : nullptr;
    double adv = !g ? 0 : u.Device ? std::round(g->Advance * f.Size / u.Em)
                                   : Twips(g->Advance, f.Size, u.Em);
    return adv + f.LetterSpacing;
  };

  const double boxW = Bounds.Width() / 20.0;
  const bool wrap = WordWrap;
  double y = Gutter;
  std::size_t n = FChars.size();
  struct TPending { std::size_t Char; double X; const TGlyph* Glyph; };
  std::vector<std::pair<TTextLine, std::vector<TPending>>> lines;
  std::vector<std::size_t> lineParagraph;  // index of the paragraph's first character
  std::vector<double> extents;             // what each line adds to the text's width

  std::size_t pb = 0;
  for (;;) {
    std::size_t pe = pb;
    while (pe < n && FChars[pe] != U'\r') ++pe;
    const TTextFormat& pf = fmt(formatOf(pb < n ? pb : (n ? n - 1 : 0)));
    bool firstLine = true;
    std::size_t i = pb;
    do {
      double left = Gutter + pf.LeftMargin + (firstLine ? pf.Indent : 0);
      double avail = boxW - left - Gutter - pf.RightMargin;
      std::size_t start = i, end = pe, lastSpace = std::string::npos;
      double x = 0;
      std::vector<TPending> items;
      std::size_t itemsAtSpace = 0;
      for (std::size_t j = i; j < pe; ++j) {
        TChar m = measure(j, j + 1);
        char32_t c = FChars[j];
        if (c == U'\t') m.Advance = TabAdvance(x, fmt(formatOf(j)).Size, pf.TabStops);
        if (wrap && j > start && c != U' ' && x + m.Advance > avail) {
          if (lastSpace != std::string::npos) {
            end = lastSpace + 1;
            items.resize(itemsAtSpace);
          } else {
            end = j;
          }
          break;
        }
        items.push_back({j, x, m.Glyph});
        x += m.Advance;
        if (c == U' ') {
          lastSpace = j;
          itemsAtSpace = items.size();
        }
      }
      TTextLine line;
      line.Begin = start;
      line.End = end;
      line.Left = left;
      // Height from the fonts on the line; an empty line takes its format's.
      double asc = 0, desc = 0;
      if (start == end) {
        const TUse& u = use(formatOf(start < n ? start : (n ? n - 1 : 0)));
        const TTextFormat& f = fmt(formatOf(start < n ? start : (n ? n - 1 : 0)));
        asc = Twips(u.Ascent, f.Size, u.Em);
        desc = Twips(u.Descent, f.Size, u.Em);
      }
      double width = 0;
      for (std::size_t k = start; k < end; ++k) {
        const TUse& u = use(formatOf(k));
        const TTextFormat& f = fmt(formatOf(k));
        asc = std::max(asc, Twips(u.Ascent, f.Size, u.Em));
        desc = std::max(desc, Twips(u.Descent, f.Size, u.Em));
      }
      // Trailing spaces take no width in centred or right aligned lines, from version 8;
      // before, they count as in any line.
      bool spaces = pf.Align == TAlign::Left || FVersion < 8;
      for (const TPending& p : items) {
        if (FChars[p.Char] == U' ' && !spaces) continue;
        width = std::max(width, p.X + measure(p.Char, p.Char + 1).Advance);
      }
      line.Ascent = asc;
      line.Descent = desc;
      line.Leading = pf.Leading;
      line.Width = width;
      // A line its paragraph's end closes measures that end too, as wide as a space.
      if (end == pe && pe < n && spaces && x > 0) {
        extents.push_back(std::max(width, x + paragraphEnd(pe)));
      } else {
        extents.push_back(width);
      }
      line.Top = y;
      y += asc + desc + pf.Leading;
      lines.push_back({line, std::move(items)});
      lineParagraph.push_back(pb);
      if (lines.size() >= 65536) break;  // a bound on the work of one field
      i = end;
      firstLine = false;
      // A line that took nothing would loop: take one character.
      if (end == start && end < pe) i = end + 1;
    } while (i < pe);
    if (pe >= n || lines.size() >= 65536) break;
    pb = pe + 1;
  }

  double textW = 0;
  for (std::size_t li = 0; li < lines.size(); ++li)
    textW = std::max(textW, extents[li] + lines[li].first.Left - Gutter);
  // Before version 8 the text's width is that of its widest paragraph on one line:
  // wrapping narrows the lines, not what textWidth tells.
  if (wrap && FVersion < 8) {
    for (std::size_t b = 0; b <= n;) {
      std::size_t e = b;
      while (e < n && FChars[e] != U'\r') ++e;
      const TTextFormat& pf = fmt(formatOf(b < n ? b : (n ? n - 1 : 0)));
      double x = 0, width = 0;
      for (std::size_t j = b; j < e; ++j) {
        TChar m = measure(j, j + 1);
        if (FChars[j] == U'\t') m.Advance = TabAdvance(x, fmt(formatOf(j)).Size, pf.TabStops);
        x += m.Advance;
        width = std::max(width, x);  // spaces count, as they do in any line then
      }
      if (e < n && x > 0) width = std::max(width, x + paragraphEnd(e));
      textW = std::max(textW, width + pf.LeftMargin + pf.Indent);
      b = e + 1;
    }
  }
  // The leading after the last line is not text, except under a line alone.
  double textH = lines.empty() ? 0 : y - Gutter - (lines.size() > 1 ? lines.back().first.Leading : 0);
  FLayout.TextWidth = textW;
  FLayout.TextHeight = std::max(0.0, textH);

  // Automatic sizing keeps the named edge (or the centre) and fits the text.
  if (AutoSize != TAutoSize::None) {
    // An empty field shrinks to its gutters.
    int32_t h = int32_t(std::lround(((n ? FLayout.TextHeight : 0) + 2 * Gutter) * 20));
    Bounds.Bottom = Bounds.Top + h;
    if (!WordWrap) {
      int32_t w = int32_t(std::lround((textW + 2 * Gutter) * 20));
      if (AutoSize == TAutoSize::Left) {
        Bounds.Right = Bounds.Left + w;
      } else if (AutoSize == TAutoSize::Right) {
        Bounds.Left = Bounds.Right - w;
      } else {
        int32_t mid = Bounds.Left + Bounds.Width() / 2;
        Bounds.Left = mid - w / 2;
        Bounds.Right = Bounds.Left + w;
      }
    }
  }
  const double finalW = Bounds.Width() / 20.0;

  FLayout.CharSpan.assign(n, {0.0, 0.0});
  for (std::size_t li = 0; li < lines.size(); ++li) {
    TTextLine& line = lines[li].first;
    const TTextFormat& pf = fmt(formatOf(lineParagraph[li] < n ? lineParagraph[li]
                                                               : (n ? n - 1 : 0)));
    double avail = finalW - line.Left - Gutter - pf.RightMargin;
    double shift = 0;
    if (pf.Align == TAlign::Right) shift = avail - line.Width;
    else if (pf.Align == TAlign::Center) shift = (avail - line.Width) / 2;
    line.Left += shift;
    double baseline = line.Top + line.Ascent;
    bool underline = false;
    TUnderline u;
    for (const TPending& p : lines[li].second) {
      const TTextFormat& f = fmt(formatOf(p.Char));
      double x = line.Left + p.X;
      if (p.Glyph && !p.Glyph->Shape.Edges.empty()) {
        TPlacedGlyph g;
        g.Glyph = p.Glyph;
        g.EmSize = use(formatOf(p.Char)).Em;
        g.X = x;
        g.Y = baseline;
        g.Size = f.Size;
        g.Color = f.Color;
        FLayout.Glyphs.push_back(g);
      }
      double adv = measure(p.Char, p.Char + 1).Advance;
      if (p.Char < FLayout.CharSpan.size()) FLayout.CharSpan[p.Char] = {x, adv};
      if (f.Underline) {
        if (!underline || !(u.Color == f.Color)) {
          if (underline) FLayout.Underlines.push_back(u);
          u = TUnderline();
          u.X0 = x;
          u.Y = baseline + std::max(1.0, std::floor(f.Size / 12));
          u.Color = f.Color;
          underline = true;
        }
        u.X1 = x + adv;
      } else if (underline) {
        FLayout.Underlines.push_back(u);
        underline = false;
      }
    }
    if (underline) FLayout.Underlines.push_back(u);
    FLayout.Lines.push_back(line);
  }
}

int TTextField::MaxScroll(TFontLibrary* devices) {
  const TTextLayout& l = Layout(devices);
  if (l.Lines.empty()) return 1;
  // The last line's bottom fixes how far the text may scroll.
  // The empty line after a text's last line end does not count.
  double boxH = Bounds.Height() / 20.0;
  std::size_t count = l.Lines.size();
  if (count > 1 && l.Lines.back().Begin == l.Lines.back().End && l.Lines.back().Begin == FChars.size())
    --count;
  const TTextLine& last = l.Lines[count - 1];
  double bottom = last.Top + last.Ascent + last.Descent;
  std::size_t i = 0;
  while (i + 1 < count && bottom - l.Lines[i].Top > boxH - 4) ++i;
  return int(i) + 1;
}

double TTextField::MaxHScroll(TFontLibrary* devices) {
  const TTextLayout& l = Layout(devices);
  if (WordWrap) return 0;
  return std::max(0.0, std::ceil(l.TextWidth + 4 - Bounds.Width() / 20.0));
}

std::size_t TTextField::CharAt(double x, double y, TFontLibrary* devices) {
  int scroll = std::min(std::max(1, Scroll), MaxScroll(devices));
  double hscroll = std::min(double(HScroll), MaxHScroll(devices));
  const TTextLayout& l = Layout(devices);
  if (l.Lines.empty()) return std::string::npos;
  x += hscroll;
  y += l.Lines[std::size_t(scroll - 1)].Top - l.Lines[0].Top;
  for (const TTextLine& line : l.Lines) {
    if (y < line.Top || y >= line.Top + line.Ascent + line.Descent + line.Leading) continue;
    for (std::size_t i = line.Begin; i < line.End && i < l.CharSpan.size(); ++i) {
      const auto& [left, width] = l.CharSpan[i];
      if (width > 0 && x >= left && x < left + width) return i;
    }
    return std::string::npos;
  }
  return std::string::npos;
}

std::size_t TTextField::CaretAt(double x, double y, TFontLibrary* devices) {
  int scroll = std::min(std::max(1, Scroll), MaxScroll(devices));
  double hscroll = std::min(double(HScroll), MaxHScroll(devices));
  const TTextLayout& l = Layout(devices);
  if (l.Lines.empty()) return 0;
  x += hscroll;
  y += l.Lines[std::size_t(scroll - 1)].Top - l.Lines[0].Top;
  // The line at the point's height, the first or last beyond them.
  std::size_t li = 0;
  while (li + 1 < l.Lines.size() &&
         y >= l.Lines[li].Top + l.Lines[li].Ascent + l.Lines[li].Descent + l.Lines[li].Leading)
    ++li;
  const TTextLine& line = l.Lines[li];
  std::size_t end = line.End;
  if (end > line.Begin && end <= FChars.size() && FChars[end - 1] == U'\r') --end;
  for (std::size_t i = line.Begin; i < end && i < l.CharSpan.size(); ++i) {
    const auto& [left, width] = l.CharSpan[i];
    if (x < left + width / 2) return i;
  }
  return end;
}

}  // namespace swf
