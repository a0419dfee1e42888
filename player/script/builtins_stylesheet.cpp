// TextField.StyleSheet.transform: a style object of CSS names (fontFamily, fontSize,
// textAlign ...) read into a TextFormat the way the reference player reads them. A
// value that converts to false leaves its field out; numbers are read from the start of
// a string and cut to whole ones.
#include "player/script/builtins.h"

#include <cmath>

namespace script {

using namespace bi;

namespace {

bool Blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// The number a style value means: a number as it is, a string by its leading number;
// anything else is none (NaN).
double StyleNumber(const TValue& v) {
  if (v.IsNumber()) return v.N;
  if (v.IsString()) return ParseNumberPrefix(v.S);
  return NAN;
}

bool IsHex(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// "  A  ,  B ,, C " reads "A  ,B ,C ": each name loses its leading blanks, empty ones go.
std::string FontList(const std::string& s) {
  std::string out, item;
  auto flush = [&] {
    std::size_t i = 0;
    while (i < item.size() && Blank(item[i])) ++i;
    if (i < item.size()) {
      if (!out.empty()) out += ',';
      out += item.substr(i);
    }
    item.clear();
  };
  for (char ch : s) {
    if (ch == ',') flush();
    else item += ch;
  }
  flush();
  return out;
}

TValue Transform(TMachine& m, TCall& c) {
  const TValue& style = c.Arg(0);
  if (style.IsNullish()) return TValue::Null();
  TObject* tf = NewTextFormat(m);
  TValue* f = TextFormatSlots(tf);
  f[TfKerning] = TValue(false);
  TObject* o = style.IsObject() ? style.O : nullptr;
  auto get = [&](const char* name) { return o ? m.GetOf(o, name) : TValue(); };

  TValue v = get("color");
  if (v.IsString() && v.S.size() == 7 && v.S[0] == '#') {
    bool hex = true;
    for (std::size_t i = 1; i < 7; ++i) hex = hex && IsHex(v.S[i]);
    if (hex) f[TfColor] = double(std::stoul(v.S.substr(1), nullptr, 16));
  }
  v = get("display");
  if (v.IsString() && (v.S == "inline" || v.S == "none")) f[TfDisplay] = v.S;
  v = get("fontFamily");
  if (m.ToBoolean(v)) f[TfFont] = FontList(m.ToString(v));
  v = get("fontSize");
  if (m.ToBoolean(v)) {
    double d = std::trunc(StyleNumber(v));
    if (d > 0) f[TfSize] = d;
  }
  v = get("fontStyle");
  if (v.IsString() && (v.S == "normal" || v.S == "italic")) f[TfItalic] = TValue(v.S == "italic");
  v = get("fontWeight");
  if (v.IsString() && (v.S == "normal" || v.S == "bold")) f[TfBold] = TValue(v.S == "bold");
  v = get("kerning");
  if (v.IsString() && v.S == "true") {
    f[TfKerning] = TValue(true);
  } else if (v.IsNumber() || v.IsString()) {
    double d = std::trunc(StyleNumber(v));
    if (!std::isnan(d) && d != 0) f[TfKerning] = TValue(true);
  }
  // whole numbers where none reads as 0; margins never below 0
  auto whole = [&](const char* name, int slot, bool margin) {
    TValue x = get(name);
    if (!m.ToBoolean(x)) return;
    double d = std::trunc(StyleNumber(x));
    if (std::isnan(d) || (margin && d < 0)) d = 0;
    f[slot] = d == 0 ? 0.0 : d;
  };
  whole("leading", TfLeading, false);
  whole("marginLeft", TfLeftMargin, true);
  whole("marginRight", TfRightMargin, true);
  whole("textIndent", TfIndent, false);
  v = get("letterSpacing");
  if (m.ToBoolean(v)) {
    double d = std::trunc(StyleNumber(v));
    f[TfLetterSpacing] = d == 0 ? 0.0 : d;
  }
  v = get("textAlign");
  if (v.IsString()) {
    std::string a = Lower(v.S);
    if (a == "left" || a == "center" || a == "right" || a == "justify") f[TfAlign] = a;
  }
  v = get("textDecoration");
  if (v.IsString() && (v.S == "none" || v.S == "underline")) f[TfUnderline] = TValue(v.S == "underline");
  return tf;
}

}  // namespace

void InstallStyleSheet(TMachine& m, TObject* proto) {
  m.DefineNative(proto, "transform", Transform);
}

}  // namespace script
