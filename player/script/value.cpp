#include "player/script/value.h"
#include "player/script/case_table.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace script {

double FreshNaN() {
  static uint64_t next = 1;
  uint64_t bits = 0xFFF8000000000000ull | (next++ & 0x0007FFFFFFFFFFFFull);
  if ((bits & 0x0007FFFFFFFFFFFFull) == 0) bits |= 1;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::string NumberToString(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  if (d == 0) return "0";
  // 15 significant digits as the reference player finds them: the number divided by a
  // power of ten in double arithmetic, then rounded half up, so that the division's own
  // rounding shows (1.2345678912345649e-6 prints ...457). Where that power is not a
  // normal number, the digits are rounded to 16 and then to 15.
  bool neg = d < 0;
  double a = std::fabs(d);
  std::string digits;
  int exp = int(std::floor(std::log10(a)));
  // In plain notation the digits are the number's own, rounded once.
  char plain[40];
  std::snprintf(plain, sizeof plain, "%.14e", a);
  const char* pe = std::strchr(plain, 'e');
  int plainExp = pe ? std::atoi(pe + 1) : 0;
  if (pe && plainExp >= -5 && plainExp < 15) {
    exp = plainExp;
    for (const char* p = plain; p < pe; ++p)
      if (*p != '.') digits += *p;
  } else if (exp - 14 >= -307 && exp - 14 <= 308) {
    double y = a / std::pow(10.0, exp - 14);
    if (y < 1e14 && exp - 15 >= -307) { --exp; y = a / std::pow(10.0, exp - 14); }
    else if (y >= 1e15 && exp - 13 <= 308) { ++exp; y = a / std::pow(10.0, exp - 14); }
    double r = std::floor(y + 0.5);
    if (r >= 1e15) { r /= 10; ++exp; }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", r);
    digits = buf;
    // rounding up past the largest number would give infinity: the digits are kept
    if (!std::isfinite(std::strtod((digits.substr(0, 1) + "." + digits.substr(1) + "e" +
                                    std::to_string(exp)).c_str(), nullptr))) {
      std::snprintf(buf, sizeof buf, "%.0f", std::floor(y));
      digits = buf;
    }
  } else {
    // out there the reference rounds twice, to 16 digits and then to 15
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15e", a);
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
      if (*p != '.') digits += *p;
    exp = *p == 'e' ? std::atoi(p + 1) : 0;
    bool up = digits.size() > 15 && digits[15] >= '5';
    digits.resize(15);
    if (up) {
      int k = 14;
      while (k >= 0 && digits[std::size_t(k)] == '9') digits[std::size_t(k--)] = '0';
      if (k >= 0) ++digits[std::size_t(k)];
      else { digits.insert(digits.begin(), '1'); digits.pop_back(); ++exp; }
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = neg ? "-" : "";
  if (exp < -5 || exp >= 15) {
    out += digits[0];
    if (digits.size() > 1) { out += '.'; out.append(digits, 1, std::string::npos); }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    out += std::to_string(exp < 0 ? -exp : exp);
  } else if (exp >= 0) {
    std::size_t intLen = std::size_t(exp) + 1;
    if (digits.size() <= intLen) {
      out += digits;
      out.append(intLen - digits.size(), '0');
    } else {
      out.append(digits, 0, intLen);
      out += '.';
      out.append(digits, intLen, std::string::npos);
    }
  } else {
    out += "0.";
    out.append(std::size_t(-exp - 1), '0');
    out += digits;
  }
  return out;
}

std::string NumberToRadix(double d, int radix) {
  if (radix == 10 || radix < 2 || radix > 36) return NumberToString(d);
  // The reference player truncates to 32 bits as the processor does (NaN, the
  // infinities and what is out of range become -2^31) and divides the negative value
  // it keeps, so the digits of -2^31 come out below '0'.
  int32_t v = std::isfinite(d) && d > -2147483649.0 && d < 2147483648.0 ? int32_t(d) : INT32_MIN;
  std::string s;
  int64_t n = v < 0 ? -int64_t(v) : v;
  if (n > INT32_MAX) n = int64_t(INT32_MIN);  // the negation overflows
  do {
    int dg = int(n % radix);
    s.insert(s.begin(), char(dg >= 10 ? 'a' + dg - 10 : '0' + dg));
    n /= radix;
  } while (n != 0);
  return v < 0 ? "-" + s : s;
}

static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

double StringToNumber(const std::string& str, int version) {
  const double bad = version < 5 ? 0.0 : ConvertedNaN();
  std::size_t i = 0, n = str.size();
  while (i < n && IsBlank(str[i])) ++i;
  if (i == n) return bad;
  // version 4 reads the number at the start and ignores what follows; no number is 0
  if (version < 5) {
    std::size_t k = i;
    if (k < n && (str[k] == '-' || str[k] == '+')) ++k;
    std::size_t d0 = k;
    while (k < n && str[k] >= '0' && str[k] <= '9') ++k;
    bool digits = k > d0;
    if (k < n && str[k] == '.') {
      std::size_t f0 = ++k;
      while (k < n && str[k] >= '0' && str[k] <= '9') ++k;
      digits = digits || k > f0;
    }
    if (!digits) return 0.0;
    if (k < n && (str[k] == 'e' || str[k] == 'E')) {
      std::size_t e = k + 1;
      if (e < n && (str[e] == '-' || str[e] == '+')) ++e;
      if (e < n && str[e] >= '0' && str[e] <= '9') {
        k = e;
        while (k < n && str[k] >= '0' && str[k] <= '9') ++k;
      }
    }
    return std::strtod(str.substr(i, k - i).c_str(), nullptr);
  }
  // hexadecimal from the first character on: 0x1F, 0x-1F, a 32-bit integer
  if (version >= 6 && n > 2 && str[0] == '0' && (str[1] == 'x' || str[1] == 'X')) {
    std::size_t j = 2;
    bool neg = false;
    if (str[j] == '-' || str[j] == '+') { neg = str[j] == '-'; ++j; }
    if (j == n) return bad;
    uint32_t v = 0;
    for (; j < n; ++j) {
      char c = str[j];
      int dgt = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (dgt < 0) return bad;
      v = v * 16 + uint32_t(dgt);
    }
    int32_t r = int32_t(v);
    return neg ? double(int32_t(uint32_t(0) - uint32_t(r))) : double(r);
  }
  std::size_t j = i;
  bool neg = false;
  if (str[j] == '-' || str[j] == '+') { neg = str[j] == '-'; ++j; }
  // octal: a leading zero followed only by octal digits, with no blank before
  if (version >= 6 && i == 0 && j + 1 < n && str[j] == '0') {
    bool octal = true;
    for (std::size_t k = j + 1; k < n; ++k)
      if (str[k] < '0' || str[k] > '7') { octal = false; break; }
    if (octal) {
      uint32_t v = 0;
      for (std::size_t k = j + 1; k < n; ++k) v = v * 8 + uint32_t(str[k] - '0');
      double r = double(int32_t(v));
      return neg ? -r : r;
    }
  }
  std::size_t k = j;
  bool digits = false;
  while (k < n && str[k] >= '0' && str[k] <= '9') { ++k; digits = true; }
  if (k < n && str[k] == '.') {
    ++k;
    while (k < n && str[k] >= '0' && str[k] <= '9') { ++k; digits = true; }
  }
  if (!digits) return bad;
  std::size_t mantissaEnd = k;
  if (k < n && (str[k] == 'e' || str[k] == 'E')) {
    std::size_t e = k + 1;
    if (e < n && (str[e] == '-' || str[e] == '+')) ++e;
    if (e < n && str[e] >= '0' && str[e] <= '9') {
      k = e;
      while (k < n && str[k] >= '0' && str[k] <= '9') ++k;
      mantissaEnd = k;
    } else if (e == n) {
      k = n;  // "2e", "2e-": an exponent without digits at the end is no exponent
    } else {
      return bad;
    }
  }
  if (k != n) return bad;
  std::string t = str.substr(j, mantissaEnd - j);
  double v = std::strtod(t.c_str(), nullptr);
  return neg ? -v : v;
}

int32_t ToInt32(double d) { return int32_t(ToUint32(d)); }

uint32_t ToUint32(double d) {
  if (!std::isfinite(d)) return 0;
  double t = std::trunc(d);
  if (t >= 0 && t < 4294967296.0) return uint32_t(t);
  double m = std::fmod(t, 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return uint32_t(m);
}

double ToInteger(double d) {
  if (std::isnan(d)) return 0;
  if (std::isinf(d)) return d;
  return std::trunc(d);
}

std::u16string ToUtf16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    int len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { out += char16_t(0xFFFD); ++i; continue; }
    if (i + std::size_t(len) > s.size()) { out += char16_t(0xFFFD); break; }
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + std::size_t(k)]);
      if ((cc & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) { out += char16_t(0xFFFD); ++i; continue; }
    i += std::size_t(len);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

std::string ToUtf8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) out += char(cp);
    else if (cp < 0x800) { out += char(0xC0 | (cp >> 6)); out += char(0x80 | (cp & 0x3F)); }
    else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12)); out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18)); out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F)); out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string ToPrintable(const std::string& s) {
  bool plain = true;
  for (char c : s)
    if (static_cast<unsigned char>(c) == 0xED) { plain = false; break; }
  if (plain) return s;
  std::u16string u = ToUtf16(s);
  for (std::size_t i = 0; i < u.size(); ++i) {
    char16_t c = u[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
      ++i;
      continue;
    }
    if (c >= 0xD800 && c < 0xE000) u[i] = 0xFFFD;
  }
  return ToUtf8(u);
}

// Names compare without case by the player's own table of small letters.
static char16_t LowerUnit(char16_t c) {
  if (c >= 'A' && c <= 'Z') return char16_t(c + 32);
  if (c < 0x80) return c;
  const auto& t = casetable::ToLowerPairs;
  std::size_t lo = 0, hi = sizeof t / sizeof t[0];
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (t[mid][0] < c) lo = mid + 1;
    else hi = mid;
  }
  return lo < sizeof t / sizeof t[0] && t[lo][0] == c ? char16_t(t[lo][1]) : c;
}
static char16_t UpperUnit(char16_t c) {
  if (c >= 'a' && c <= 'z') return char16_t(c - 32);
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return char16_t(c - 32);
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 32);
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 80);
  return c;
}

std::string Lower(const std::string& s) {
  bool ascii = true;
  for (char c : s) if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
  if (ascii) {
    std::string r = s;
    for (char& c : r) if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return r;
  }
  std::u16string u = ToUtf16(s);
  for (char16_t& c : u) c = LowerUnit(c);
  return ToUtf8(u);
}

std::string Upper(const std::string& s) {
  std::u16string u = ToUtf16(s);
  for (char16_t& c : u) c = UpperUnit(c);
  return ToUtf8(u);
}

}  // namespace script
