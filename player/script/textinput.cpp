// Typing into input text fields.
#include "player/script/textinput.h"

#include <algorithm>
#include <cctype>

namespace script {

TRestrict::TRestrict(const std::u32string& s) {
  // "^" at the very start lets everything in that the ranges do not keep out.
  FDefault = !s.empty() && s[0] == U'^';
  bool in = true;
  bool hasLast = false;
  char32_t last = 0;
  std::size_t i = 0, n = s.size();
  while (i < n) {
    char32_t c = s[i];
    if (c == U'^') {
      in = !in;
      hasLast = false;
      ++i;
      continue;
    }
    if (c == U'-') {
      // A run of dashes joins the character before it (or the lowest one) to the next.
      std::size_t j = i;
      while (j < n && s[j] == U'-') ++j;
      if (j >= n) break;
      char32_t hi = s[j++];
      if (hi == U'\\') {
        if (j >= n) break;
        hi = s[j++];
      }
      char32_t lo = hasLast ? last : 0;
      if (lo <= hi) FRanges.push_back({lo, hi, in});
      hasLast = false;
      i = j;
      continue;
    }
    if (c == U'\\') {
      if (i + 1 >= n) break;
      c = s[i + 1];
      i += 2;
    } else {
      ++i;
    }
    FRanges.push_back({c, c, in});
    last = c;
    hasLast = true;
  }
}

bool TRestrict::Allows(char32_t c) const {
  bool r = FDefault;
  for (const TRange& g : FRanges)
    if (c >= g.Lo && c <= g.Hi) r = g.In;
  return r;
}

char32_t TRestrict::Filter(char32_t c) const {
  if (Allows(c)) return c;
  if (c >= U'a' && c <= U'z' && Allows(c - 32)) return c - 32;
  if (c >= U'A' && c <= U'Z' && Allows(c + 32)) return c + 32;
  return 0;
}

namespace {

void Clamp(IClip& clip, std::size_t len) {
  int32_t n = int32_t(std::min<std::size_t>(len, 0x7FFFFFFF));
  if (clip.SelNone) {
    clip.SelNone = false;
    clip.SelBegin = clip.SelEnd = clip.SelCaret = n;
  }
  clip.SelBegin = std::max(0, std::min(clip.SelBegin, n));
  clip.SelEnd = std::max(clip.SelBegin, std::min(clip.SelEnd, n));
  clip.SelCaret = std::max(0, std::min(clip.SelCaret, n));
}

void Collapse(IClip& clip, int32_t at) {
  clip.SelBegin = clip.SelEnd = clip.SelCaret = at;
}

// The selection moved or grown to `to`, its other end staying.
void SelectTo(IClip& clip, int32_t to) {
  int32_t anchor = clip.SelCaret == clip.SelBegin ? clip.SelEnd : clip.SelBegin;
  clip.SelBegin = std::min(anchor, to);
  clip.SelEnd = std::max(anchor, to);
  clip.SelCaret = to;
}

}  // namespace

bool TypeIntoField(IClip& clip, swf::TTextField& f, const std::u32string& text) {
  std::size_t len = f.Length();
  Clamp(clip, len);
  std::u32string kept;
  std::u32string spec = f.HasRestrict ? swf::Utf8ToU32(f.Restrict) : std::u32string();
  TRestrict restrict(spec);
  for (char32_t c : text) {
    if (c == U'\r' || c == U'\n') {
      if (!f.Multiline) continue;
      kept += U'\r';
      continue;
    }
    if (c < 32 || c == 127) continue;
    if (f.HasRestrict && !spec.empty()) c = restrict.Filter(c);
    if (c) kept += c;
  }
  std::size_t selected = std::size_t(clip.SelEnd - clip.SelBegin);
  if (f.MaxChars) {
    std::size_t room = f.MaxChars > len - selected ? f.MaxChars - (len - selected) : 0;
    if (kept.size() > room) kept.resize(room);
  }
  std::size_t room = swf::MaxFieldChars - std::min(swf::MaxFieldChars, len - selected);
  if (kept.size() > room) kept.resize(room);
  if (kept.empty()) return false;
  f.ReplaceText(std::size_t(clip.SelBegin), std::size_t(clip.SelEnd), swf::U32ToUtf8(kept));
  Collapse(clip, clip.SelBegin + int32_t(kept.size()));
  return true;
}

bool EditField(IClip& clip, swf::TTextField& f, swf::TTextControl code, std::string& clipboard) {
  using C = swf::TTextControl;
  std::size_t len = f.Length();
  Clamp(clip, len);
  int32_t n = int32_t(std::min<std::size_t>(len, 0x7FFFFFFF));
  bool selection = clip.SelEnd > clip.SelBegin;
  auto cut = [&](int32_t a, int32_t b) {
    if (b <= a) return false;
    f.ReplaceText(std::size_t(a), std::size_t(b), "");
    Collapse(clip, a);
    return true;
  };
  switch (code) {
    case C::Enter: return TypeIntoField(clip, f, U"\r");
    case C::Paste: return TypeIntoField(clip, f, swf::Utf8ToU32(clipboard));
    case C::Backspace:
      return selection ? cut(clip.SelBegin, clip.SelEnd) : cut(std::max(0, clip.SelCaret - 1), clip.SelCaret);
    case C::Delete:
      return selection ? cut(clip.SelBegin, clip.SelEnd) : cut(clip.SelCaret, std::min(n, clip.SelCaret + 1));
    case C::Copy:
    case C::Cut: {
      if (!selection || f.Password) return false;
      std::u32string all = swf::Utf8ToU32(f.Text());
      clipboard = swf::U32ToUtf8(all.substr(std::size_t(clip.SelBegin), std::size_t(clip.SelEnd - clip.SelBegin)));
      return code == C::Cut && cut(clip.SelBegin, clip.SelEnd);
    }
    case C::MoveLeft: Collapse(clip, selection ? clip.SelBegin : std::max(0, clip.SelCaret - 1)); return false;
    case C::MoveRight: Collapse(clip, selection ? clip.SelEnd : std::min(n, clip.SelCaret + 1)); return false;
    case C::MoveHome: Collapse(clip, 0); return false;
    case C::MoveEnd: Collapse(clip, n); return false;
    case C::SelectLeft: SelectTo(clip, std::max(0, clip.SelCaret - 1)); return false;
    case C::SelectRight: SelectTo(clip, std::min(n, clip.SelCaret + 1)); return false;
    case C::SelectHome: SelectTo(clip, 0); return false;
    case C::SelectEnd: SelectTo(clip, n); return false;
    case C::SelectAll: clip.SelBegin = 0; clip.SelEnd = clip.SelCaret = n; return false;
  }
  return false;
}

void FollowLink(TMachine& m, IClip& field, const std::string& url, const std::string& target) {
  static const char scheme[] = "asfunction:";
  const std::size_t sl = sizeof scheme - 1;
  bool as = url.size() >= sl;
  for (std::size_t i = 0; as && i < sl; ++i)
    as = std::tolower(static_cast<unsigned char>(url[i])) == scheme[i];
  if (!as) {
    m.Host().GetURL(url, target, 0);
    return;
  }
  std::string rest = url.substr(sl);
  std::size_t comma = rest.find(',');
  std::string path = rest.substr(0, comma);
  std::vector<TValue> args;
  if (comma != std::string::npos) args.push_back(TValue(rest.substr(comma + 1)));
  if (path.empty()) return;
  IClip* scope = field.Parent() ? field.Parent() : &field;
  std::size_t dot = path.find_last_of(".:/");
  std::string name = dot == std::string::npos ? path : path.substr(dot + 1);
  TObject* holder = dot == std::string::npos ? m.ClipObject(scope)
                                             : m.ResolveObjectPath(scope, path.substr(0, dot));
  if (dot == std::string::npos && holder && !m.Has(holder, name)) holder = m.Global();
  if (!holder || name.empty()) return;
  m.CallHandler(holder, name, args);
}

}  // namespace script
