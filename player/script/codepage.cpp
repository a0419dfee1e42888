#include "player/script/codepage.h"

#include "player/script/machine.h"

#include <cstdint>

#if __has_include(<iconv.h>)
#include <iconv.h>
#define KIT_HAVE_ICONV 1
#endif

namespace script {

namespace {

bool ValidUtf8(const std::string& s) {
  std::size_t i = 0, n = s.size();
  while (i < n) {
    uint8_t c = uint8_t(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!len || i + len > n) return false;
    if (len == 2 && c < 0xC2) return false;  // overlong
    for (std::size_t k = 1; k < len; ++k)
      if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

void PutUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Windows-1252: Latin-1 with printable characters in 0x80..0x9F.
std::string FromWindows1252(const std::string& s) {
  static const uint16_t high[32] = {
      0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  std::string out;
  for (char ch : s) {
    uint8_t c = uint8_t(ch);
    PutUtf8(out, c >= 0x80 && c < 0xA0 ? high[c - 0x80] : c);
  }
  return out;
}

// Shift_JIS as the bytes form it: lead and trail bytes in their ranges, with at least
// one double-byte character and no more half-width katakana than those (Latin-1 letters
// read as Shift_JIS are half-width katakana).
bool LooksShiftJis(const std::string& s) {
  std::size_t doubles = 0, kana = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    uint8_t c = uint8_t(s[i]);
    if (c < 0x80) continue;
    if (c >= 0xA1 && c <= 0xDF) { ++kana; continue; }
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      if (i + 1 >= s.size()) return false;
      uint8_t t = uint8_t(s[i + 1]);
      if (t < 0x40 || t > 0xFC || t == 0x7F) return false;
      ++doubles;
      ++i;
      continue;
    }
    return false;
  }
  return doubles > 0 && kana <= doubles;
}

#ifdef KIT_HAVE_ICONV
bool FromShiftJis(const std::string& s, std::string& out) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == iconv_t(-1)) return false;
  std::string in = s;
  out.assign(s.size() * 3 + 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  std::size_t il = in.size(), ol = out.size();
  bool ok = iconv(cd, &ip, &il, &op, &ol) != std::size_t(-1) && il == 0;
  iconv_close(cd);
  out.resize(out.size() - ol);
  return ok;
}
#else
bool FromShiftJis(const std::string&, std::string&) { return false; }
#endif

}  // namespace

bool UsesCodepage(TMachine& m) {
  TValue sys = m.GetOf(m.Global(), "System");
  return sys.IsObject() && m.ToBoolean(m.GetOf(sys.O, "useCodepage"));
}

std::string CodepageToUtf8(const std::string& bytes) {
  if (ValidUtf8(bytes)) return bytes;
  std::string out;
  if (LooksShiftJis(bytes) && FromShiftJis(bytes, out)) return out;
  return FromWindows1252(bytes);
}

}  // namespace script
