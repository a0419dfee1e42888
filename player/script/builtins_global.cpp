// Global functions: escape and unescape, parseInt and parseFloat, isNaN and isFinite,
// with the reference player's way of reading numbers.
#include "player/script/builtins.h"

#include <cmath>
#include <cstdio>

namespace script {

using namespace bi;
using M = TMachine;

namespace {

bool Blank(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
int Digit(char16_t c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10
       : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
}
int HexDigit(char c) { int d = Digit(char16_t(c)); return d < 16 ? d : -1; }

TValue Escape(M& m, TCall& c) {
  if (c.Args.empty()) return TValue();
  std::string s = Str(m, c, 0), out;
  for (unsigned char ch : s) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
      out += char(ch);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", ch);
      out += buf;
    }
  }
  return out;
}

// "+" is a blank; "%" takes the next two characters, and drops them when they are no
// hexadecimal pair (after a first one that is not a digit, only that one).
TValue Unescape(M& m, TCall& c) {
  if (c.Args.empty()) return TValue();
  std::string s = Str(m, c, 0), out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    if (ch == '+') { out += ' '; continue; }
    if (ch != '%') { out += ch; continue; }
    int a = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
    if (a < 0) { ++i; continue; }
    int b = i + 2 < s.size() ? HexDigit(s[i + 2]) : -1;
    i += 2;
    if (b >= 0) out += char(a * 16 + b);
  }
  return out;
}

// parseInt and parseFloat read a String object's own text, whatever its toString
std::string TextArg(M& m, TCall& c) {
  const TValue& v = c.Args[0];
  if (v.IsObject() && v.O->Kind == TKind::String && v.O->Prim.IsString()) return v.O->Prim.S;
  return m.ToString(v);
}

TValue ParseInt(M& m, TCall& c) {
  if (c.Args.empty()) return TValue();
  std::u16string s = ToUtf16(TextArg(m, c));
  int radix = 0;
  if (c.Args.size() > 1) {
    radix = ToInt32(Num(m, c, 1));
    if (radix < 2 || radix > 36) return NAN;
  }
  std::size_t i = 0, n = s.size();
  bool neg = false;
  auto sign = [&]() {
    if (i < n && (s[i] == '-' || s[i] == '+')) { neg = s[i] == '-'; ++i; }
  };
  auto hexMark = [&](std::size_t at) { return at + 1 < n && s[at] == '0' && (s[at + 1] == 'x' || s[at + 1] == 'X'); };
  if (hexMark(0)) {
    i = 2;
    if (!radix) radix = 16;
    while (i < n && Blank(s[i])) ++i;
    sign();
  } else if (n > 0 && (s[0] == '-' || s[0] == '+') && hexMark(1)) {
    // the reference player drops the sign and the zero here, and reads on from the x
    i = 2;
    if (!radix) radix = 10;
  } else {
    bool blank = false;
    while (i < n && Blank(s[i])) { ++i; blank = true; }
    sign();
    if (!radix) {
      radix = 10;
      if (!blank && i < n && s[i] == '0') {
        bool octal = true;
        for (std::size_t k = i; k < n; ++k)
          if (s[k] < '0' || s[k] > '7') { octal = false; break; }
        if (octal) radix = 8;
      }
    }
  }
  double v = 0;
  bool any = false;
  for (; i < n; ++i) {
    int d = Digit(s[i]);
    if (d >= radix) break;
    v = v * radix + d;
    any = true;
  }
  if (!any) return NAN;
  return neg ? -v : v;
}

TValue ParseFloat(M& m, TCall& c) {
  if (c.Args.empty()) return TValue();
  return ParseNumberPrefix(TextArg(m, c));
}

TValue IsNaNFn(M& m, TCall& c) {
  if (c.Args.empty()) return TValue(true);
  return TValue(bool(std::isnan(Num(m, c, 0))));
}
TValue IsFiniteFn(M& m, TCall& c) {
  if (c.Args.empty()) return TValue(false);
  return TValue(bool(std::isfinite(Num(m, c, 0))));
}

}  // namespace

// The longest number at the start of s, read as the reference player reads it: blanks
// first; the digits after any further point continue the fraction (and then no exponent
// is read); the exponent is a 32-bit integer; the fraction is summed digit by digit.
double ParseNumberPrefix(const std::string& str) {
  std::u16string s = ToUtf16(str);
  std::size_t i = 0, n = s.size();
  while (i < n && Blank(s[i])) ++i;
  bool neg = false;
  if (i < n && (s[i] == '-' || s[i] == '+')) { neg = s[i] == '-'; ++i; }
  double v = 0;
  bool digits = false;
  while (i < n && s[i] >= '0' && s[i] <= '9') { v = v * 10 + (s[i] - '0'); ++i; digits = true; }
  int points = 0;
  double f = 0.1;
  while (i < n && (s[i] == '.' || (points && s[i] >= '0' && s[i] <= '9'))) {
    if (s[i] == '.') { ++points; ++i; continue; }
    v += (s[i] - '0') * f;
    f /= 10;
    digits = true;
    ++i;
  }
  if (!digits) return NAN;
  if (points < 2 && i < n && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t k = i + 1;
    bool eneg = false;
    if (k < n && (s[k] == '-' || s[k] == '+')) { eneg = s[k] == '-'; ++k; }
    if (k < n && s[k] >= '0' && s[k] <= '9') {
      uint32_t e = 0;
      while (k < n && s[k] >= '0' && s[k] <= '9') { e = e * 10 + uint32_t(s[k] - '0'); ++k; }
      int32_t ex = int32_t(e);
      if (eneg) ex = -ex;
      v *= std::pow(10.0, double(ex));
    }
  }
  return neg ? -v : v;
}

void InstallGlobalFunctions(TMachine& m) {
  TObject* g = m.Global();
  m.DefineNative(g, "escape", Escape);
  m.DefineNative(g, "unescape", Unescape);
  m.DefineNative(g, "parseInt", ParseInt);
  m.DefineNative(g, "parseFloat", ParseFloat);
  m.DefineNative(g, "isNaN", IsNaNFn);
  m.DefineNative(g, "isFinite", IsFiniteFn);
}

}  // namespace script
