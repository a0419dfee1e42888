// A small reader of the JSON the event lists use: objects, arrays, strings and numbers.
#include "player/swfplay/input.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>

namespace swfplay {

namespace {

struct TJson {
  enum class T { Null, Bool, Number, String, Array, Object } Type = T::Null;
  double Number = 0;
  std::string Str;
  std::vector<TJson> Items;
  std::map<std::string, TJson> Fields;
  const TJson* Get(const std::string& k) const {
    auto it = Fields.find(k);
    return it == Fields.end() ? nullptr : &it->second;
  }
};

class TParser {
 public:
  explicit TParser(const std::string& s) : S(s) {}
  bool Value(TJson& v, int depth = 0) {
    if (depth > 64) return false;
    Space();
    if (P >= S.size()) return false;
    char c = S[P];
    if (c == '{') {
      v.Type = TJson::T::Object;
      ++P;
      Space();
      if (P < S.size() && S[P] == '}') { ++P; return true; }
      for (;;) {
        TJson key;
        Space();
        if (!String(key.Str)) return false;
        Space();
        if (P >= S.size() || S[P] != ':') return false;
        ++P;
        TJson val;
        if (!Value(val, depth + 1)) return false;
        v.Fields[key.Str] = std::move(val);
        Space();
        if (P < S.size() && S[P] == ',') { ++P; continue; }
        if (P < S.size() && S[P] == '}') { ++P; return true; }
        return false;
      }
    }
    if (c == '[') {
      v.Type = TJson::T::Array;
      ++P;
      Space();
      if (P < S.size() && S[P] == ']') { ++P; return true; }
      for (;;) {
        TJson item;
        if (!Value(item, depth + 1)) return false;
        v.Items.push_back(std::move(item));
        Space();
        if (P < S.size() && S[P] == ',') { ++P; continue; }
        if (P < S.size() && S[P] == ']') { ++P; return true; }
        return false;
      }
    }
    if (c == '"') {
      v.Type = TJson::T::String;
      return String(v.Str);
    }
    if (S.compare(P, 4, "true") == 0) { v.Type = TJson::T::Bool; v.Number = 1; P += 4; return true; }
    if (S.compare(P, 5, "false") == 0) { v.Type = TJson::T::Bool; P += 5; return true; }
    if (S.compare(P, 4, "null") == 0) { P += 4; return true; }
    const char* start = S.c_str() + P;
    char* end = nullptr;
    v.Number = std::strtod(start, &end);
    if (end == start) return false;
    v.Type = TJson::T::Number;
    P += std::size_t(end - start);
    return true;
  }
  void Space() {
    while (P < S.size() && std::isspace(static_cast<unsigned char>(S[P]))) ++P;
  }
  bool AtEnd() { Space(); return P >= S.size(); }

 private:
  static void Put(std::string& out, uint32_t cp) {
    if (cp < 0x80) out += char(cp);
    else if (cp < 0x800) { out += char(0xC0 | (cp >> 6)); out += char(0x80 | (cp & 0x3F)); }
    else { out += char(0xE0 | (cp >> 12)); out += char(0x80 | ((cp >> 6) & 0x3F)); out += char(0x80 | (cp & 0x3F)); }
  }
  bool String(std::string& out) {
    if (P >= S.size() || S[P] != '"') return false;
    ++P;
    while (P < S.size()) {
      char c = S[P++];
      if (c == '"') return true;
      if (c != '\\') { out += c; continue; }
      if (P >= S.size()) return false;
      char e = S[P++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          if (P + 4 > S.size()) return false;
          uint32_t cp = uint32_t(std::strtoul(S.substr(P, 4).c_str(), nullptr, 16));
          P += 4;
          Put(out, cp);
          break;
        }
        default: out += e; break;
      }
    }
    return false;
  }
  const std::string& S;
  std::size_t P = 0;
};

// Key codes as the player numbers them.
uint32_t NamedKey(const std::string& n) {
  static const std::map<std::string, uint32_t> keys = {
      {"Backspace", 8}, {"Tab", 9}, {"Enter", 13}, {"Return", 13}, {"LeftShift", 16},
      {"RightShift", 16}, {"Shift", 16}, {"LeftControl", 17}, {"RightControl", 17},
      {"Control", 17}, {"LeftAlt", 18}, {"RightAlt", 18}, {"Alt", 18}, {"Pause", 19},
      {"CapsLock", 20}, {"Escape", 27}, {"Space", 32}, {"PageUp", 33}, {"PageDown", 34},
      {"End", 35}, {"Home", 36}, {"ArrowLeft", 37}, {"ArrowUp", 38}, {"ArrowRight", 39},
      {"ArrowDown", 40}, {"Insert", 45}, {"Delete", 46}, {"NumLock", 144},
      {"ScrollLock", 145},
  };
  auto it = keys.find(n);
  if (it != keys.end()) return it->second;
  if (n.size() >= 2 && n[0] == 'F') {
    int f = std::atoi(n.c_str() + 1);
    if (f >= 1 && f <= 15) return uint32_t(111 + f);
  }
  return 0;
}

uint32_t CharKey(uint32_t ch) {
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 'A';
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return ch;
  switch (ch) {
    case ' ': return 32;
    case ';': case ':': return 186;
    case '=': case '+': return 187;
    case ',': case '<': return 188;
    case '-': case '_': return 189;
    case '.': case '>': return 190;
    case '/': case '?': return 191;
    case '`': case '~': return 192;
    case '[': case '{': return 219;
    case '\\': case '|': return 220;
    case ']': case '}': return 221;
    case '\'': case '"': return 222;
    default: return 0;
  }
}

uint32_t FirstCodepoint(const std::string& s) {
  if (s.empty()) return 0;
  auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return c;
  if ((c & 0xE0) == 0xC0 && s.size() >= 2) return ((c & 0x1F) << 6) | (s[1] & 0x3F);
  if ((c & 0xF0) == 0xE0 && s.size() >= 3)
    return ((c & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
  return 0xFFFD;
}

void Key(const TJson* k, TInputEvent& e) {
  if (!k) return;
  if (k->Type == TJson::T::String) {
    e.KeyCode = NamedKey(k->Str);
    if (k->Str == "Space") e.CharCode = ' ';
    if (k->Str == "Enter") e.CharCode = 13;
    if (k->Str == "Tab") e.CharCode = 9;
    if (k->Str == "Backspace") e.CharCode = 8;
    if (k->Str == "Escape") e.CharCode = 27;
    return;
  }
  if (const TJson* c = k->Get("Char")) {
    e.CharCode = FirstCodepoint(c->Str);
    e.KeyCode = CharKey(e.CharCode);
  } else if (const TJson* n = k->Get("Numpad")) {
    e.CharCode = FirstCodepoint(n->Str);
    if (e.CharCode >= '0' && e.CharCode <= '9') e.KeyCode = 96 + (e.CharCode - '0');
  }
}

bool TextControlCode(const std::string& n, swf::TTextControl& out) {
  using C = swf::TTextControl;
  static const std::map<std::string, C> codes = {
      {"Enter", C::Enter}, {"Backspace", C::Backspace}, {"Delete", C::Delete},
      {"MoveLeft", C::MoveLeft}, {"MoveRight", C::MoveRight},
      {"MoveLeftDocument", C::MoveHome}, {"MoveRightDocument", C::MoveEnd},
      {"MoveLeftLine", C::MoveHome}, {"MoveRightLine", C::MoveEnd},
      {"SelectLeft", C::SelectLeft}, {"SelectRight", C::SelectRight},
      {"SelectLeftDocument", C::SelectHome}, {"SelectRightDocument", C::SelectEnd},
      {"SelectLeftLine", C::SelectHome}, {"SelectRightLine", C::SelectEnd},
      {"SelectAll", C::SelectAll}, {"Copy", C::Copy}, {"Cut", C::Cut}, {"Paste", C::Paste},
  };
  auto it = codes.find(n);
  if (it == codes.end()) return false;
  out = it->second;
  return true;
}

}  // namespace

bool HasTextInput(const std::vector<TInputEvent>& events) {
  for (const TInputEvent& e : events)
    if (e.Kind == TInputKind::TextInput || e.Kind == TInputKind::TextControl) return true;
  return false;
}

bool ParseEvents(const std::string& json, std::vector<TInputEvent>& out, std::string& why) {
  TJson root;
  TParser p(json);
  if (!p.Value(root) || !p.AtEnd() || root.Type != TJson::T::Array) {
    why = "not a list of events";
    return false;
  }
  for (const TJson& item : root.Items) {
    const TJson* type = item.Get("type");
    if (!type || type->Type != TJson::T::String) {
      why = "an event without a type";
      return false;
    }
    TInputEvent e;
    const std::string& t = type->Str;
    if (t == "Wait") e.Kind = TInputKind::Wait;
    else if (t == "MouseMove") e.Kind = TInputKind::MouseMove;
    else if (t == "MouseDown") e.Kind = TInputKind::MouseDown;
    else if (t == "MouseUp") e.Kind = TInputKind::MouseUp;
    else if (t == "KeyDown") e.Kind = TInputKind::KeyDown;
    else if (t == "KeyUp") e.Kind = TInputKind::KeyUp;
    else if (t == "TextInput") e.Kind = TInputKind::TextInput;
    else if (t == "SetClipboardText") e.Kind = TInputKind::Clipboard;
    else if (t == "TextControl") {
      const TJson* code = item.Get("code");
      if (code && code->Type == TJson::T::String && TextControlCode(code->Str, e.Control))
        e.Kind = TInputKind::TextControl;
    }
    if (const TJson* text = item.Get("text"); text && text->Type == TJson::T::String)
      e.Text = text->Str;
    if (const TJson* pos = item.Get("pos")) {
      if (pos->Type == TJson::T::Array && pos->Items.size() >= 2) {
        e.X = pos->Items[0].Number;
        e.Y = pos->Items[1].Number;
      }
    }
    Key(item.Get("key"), e);
    if (const TJson* cp = item.Get("codepoint")) {
      e.CharCode = cp->Type == TJson::T::String ? FirstCodepoint(cp->Str) : uint32_t(cp->Number);
    }
    out.push_back(e);
  }
  return true;
}

void Deliver(swf::TStage& stage, const TInputEvent& e, bool types,
             const TPointerMap& map) {
  double scale = map.Scale > 0 ? map.Scale : 1;
  auto twips = [&](double px, bool vertical) {
    double t = ((vertical ? map.Top : map.Left) + (px - (vertical ? map.OffsetY : map.OffsetX)) / scale) * 20;
    if (!(t == t)) return int32_t(0);
    return int32_t(std::max(-1e9, std::min(1e9, std::round(t))));
  };
  switch (e.Kind) {
    case TInputKind::MouseMove: stage.MouseMove(twips(e.X, false), twips(e.Y, true)); break;
    case TInputKind::MouseDown: stage.MouseDown(twips(e.X, false), twips(e.Y, true)); break;
    case TInputKind::MouseUp: stage.MouseUp(twips(e.X, false), twips(e.Y, true)); break;
    case TInputKind::KeyDown: stage.KeyDown(e.KeyCode, e.CharCode, types); break;
    case TInputKind::KeyUp: stage.KeyUp(e.KeyCode, e.CharCode); break;
    case TInputKind::TextInput: stage.TextInput(e.CharCode); break;
    case TInputKind::TextControl: stage.TextControl(e.Control); break;
    case TInputKind::Clipboard: stage.Clipboard = e.Text; break;
    default: break;  // the window's focus: the movie does not see it
  }
}

}  // namespace swfplay
