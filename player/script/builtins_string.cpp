// String: the methods count 16-bit units and read their positions as 32-bit integers
// (so 4294967297 is 1), as the reference player does.
#include "player/script/builtins.h"
#include "player/script/case_table.h"

#include <algorithm>
#include <cmath>

namespace script {

using namespace bi;
using M = TMachine;

namespace {

char16_t MapUnit(const uint16_t (*table)[2], std::size_t n, char16_t c) {
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (table[mid][0] < c) lo = mid + 1;
    else hi = mid;
  }
  return lo < n && table[lo][0] == c ? char16_t(table[lo][1]) : c;
}

// Movies before version 6 count bytes: each byte of the text is a unit of its own.
std::u16string Units(M& m, const std::string& s) {
  if (m.Version() >= 6) return ToUtf16(s);
  std::u16string u(s.size(), u'\0');
  for (std::size_t i = 0; i < s.size(); ++i) u[i] = char16_t((unsigned char)s[i]);
  return u;
}
std::string Text(M& m, const std::u16string& u) {
  if (m.Version() >= 6) return ToUtf8(u);
  std::string s(u.size(), '\0');
  for (std::size_t i = 0; i < u.size(); ++i) s[i] = char(u[i] & 0xFF);
  return s;
}
std::u16string ThisUnits(M& m, TCall& c) {
  TObject* o = This(c);
  if (o && o->Kind == TKind::String) return Units(m, o->Prim.S);
  return Units(m, m.ToString(c.This));
}
// the case changes go by characters in every version
std::u16string ThisUtf16(M& m, TCall& c) {
  TObject* o = This(c);
  return ToUtf16(o && o->Kind == TKind::String ? o->Prim.S : m.ToString(c.This));
}
std::string Units8(M& m, const std::u16string& u, long long from, long long count) {
  if (count <= 0 || from >= (long long)u.size()) return "";
  return Text(m, u.substr(std::size_t(from), std::size_t(count)));
}
long long Int(M& m, TCall& c, std::size_t i) { return ToInt32(Num(m, c, i)); }
// a position counted from the end when negative, kept within the string
long long FromEnd(long long i, long long len) {
  if (i < 0) i += len;
  return std::max(0LL, std::min(i, len));
}

TValue StringCtor(M& m, TCall& c) {
  std::string s = c.Args.empty() ? "" : Str(m, c, 0);
  if (Constructing(m, c)) {
    TObject* o = c.ThisObject();
    o->Kind = TKind::String;
    o->Prim = TValue(s);
    m.Define(o, "length", double(Units(m, s).size()), FlagDontEnum | FlagDontDelete);
    return c.This;
  }
  return TValue(s);
}
TValue StringValue(M& m, TCall& c) {
  TObject* o = This(c);
  if (o && o->Kind == TKind::String) return o->Prim;
  if (c.This.IsString()) return c.This;
  // another object is read by its toString; when that is this method again (on
  // String.prototype itself) there is no text
  static TObject* reading = nullptr;
  if (o && o == reading) return TValue(std::string());
  TObject* saved = reading;
  reading = o;
  struct TRestore { TObject*& R; TObject* S; ~TRestore() { R = S; } } restore{reading, saved};
  return m.ToString(c.This);
}
TValue CharAt(M& m, TCall& c) {
  std::u16string u = ThisUnits(m, c);
  long long i = Int(m, c, 0);
  if (i < 0 || i >= (long long)u.size()) return TValue("");
  return Text(m, u.substr(std::size_t(i), 1));
}
TValue CharCodeAt(M& m, TCall& c) {
  std::u16string u = ThisUnits(m, c);
  long long i = Int(m, c, 0);
  // version 5 gives 0 past the end
  if (m.Version() < 6 && i >= (long long)u.size()) return 0.0;
  if (i < 0 || i >= (long long)u.size()) return TValue(double(NAN));
  return double(u[std::size_t(i)]);
}
TValue Concat(M& m, TCall& c) {
  std::string s = Text(m, ThisUnits(m, c));
  for (auto& v : c.Args) {
    s += m.ToString(v);
    if (s.size() > MaxStringBytes) throw TAbort{"string too long"};
  }
  return s;
}
TValue IndexOf(M& m, TCall& c) {
  if (c.Args.empty()) return TValue();
  std::u16string u = ThisUnits(m, c), n = Units(m, Str(m, c, 0));
  long long st = c.Args.size() > 1 ? std::max(0LL, Int(m, c, 1)) : 0;
  if (st > (long long)u.size()) return -1.0;
  std::size_t p = u.find(n, std::size_t(st));
  return p == std::u16string::npos ? -1.0 : double(p);
}
TValue LastIndexOf(M& m, TCall& c) {
  if (c.Args.empty()) return TValue();
  std::u16string u = ThisUnits(m, c), n = Units(m, Str(m, c, 0));
  std::size_t st = std::u16string::npos;
  if (c.Args.size() > 1 && !c.Args[1].IsUndefined()) {
    long long d = Int(m, c, 1);
    if (d < 0) return -1.0;
    st = std::size_t(d);
  }
  std::size_t p = u.rfind(n, st);
  return p == std::u16string::npos ? -1.0 : double(p);
}
TValue Slice(M& m, TCall& c) {
  if (c.Args.empty()) return TValue();
  std::u16string u = ThisUnits(m, c);
  long long len = (long long)u.size();
  long long s = FromEnd(Int(m, c, 0), len);
  long long e = c.Args.size() < 2 || c.Args[1].IsUndefined() ? len : FromEnd(Int(m, c, 1), len);
  return Units8(m, u, s, e - s);
}
TValue Substring(M& m, TCall& c) {
  if (c.Args.empty()) return TValue();
  std::u16string u = ThisUnits(m, c);
  long long len = (long long)u.size();
  auto clamp = [&](long long d) { return std::max(0LL, std::min(d, len)); };
  long long s = clamp(Int(m, c, 0));
  long long e = c.Args.size() < 2 || c.Args[1].IsUndefined() ? len : clamp(Int(m, c, 1));
  if (s > e) std::swap(s, e);
  return Units8(m, u, s, e - s);
}
TValue Substr(M& m, TCall& c) {
  if (c.Args.empty()) return TValue();
  std::u16string u = ThisUnits(m, c);
  long long len = (long long)u.size();
  long long s = FromEnd(Int(m, c, 0), len);
  long long n = c.Args.size() < 2 || c.Args[1].IsUndefined() ? len - s : Int(m, c, 1);
  if (n < 0) n = std::max(0LL, len - s + n);
  return Units8(m, u, s, std::min(n, len - s));
}
TValue Split(M& m, TCall& c) {
  std::u16string u = ThisUnits(m, c);
  std::vector<TValue> out;
  bool v5 = m.Version() < 6;
  long long limit = c.Args.size() > 1 && !c.Args[1].IsUndefined() ? Int(m, c, 1) : 0xFFFFFFFFLL;
  // version 5 splits at commas when no separator is given, and not at all at ""
  if (!v5 && (c.Args.empty() || c.Args[0].IsUndefined())) {
    out.push_back(Text(m, u));
    return m.NewArray(std::move(out));
  }
  std::u16string sep = c.Args.empty() || c.Args[0].IsUndefined() ? u"," : Units(m, Str(m, c, 0));
  // version 5 splits only at a separator of one unit: at "" the text stays whole,
  // whatever the limit; a limit below 1 gives nothing; a longer one leaves it whole
  if (v5 && (sep.empty() || (limit > 0 && sep.size() > 1))) {
    out.push_back(Text(m, u));
    return m.NewArray(std::move(out));
  }
  if (v5 && limit <= 0) return m.NewArray();
  // an empty string split at a separator is one empty part, whatever the limit
  if (u.empty() && !sep.empty()) return m.NewArray({TValue(std::string())});
  if (limit <= 0) return m.NewArray();
  auto add = [&](std::u16string part) {
    m.ChargeSteps(1);
    out.push_back(Text(m, part));
  };
  if (sep.empty()) {
    for (std::size_t i = 0; i < u.size() && (long long)out.size() < limit; ++i) add(u.substr(i, 1));
    return m.NewArray(std::move(out));
  }
  std::size_t i = 0;
  while ((long long)out.size() < limit) {
    std::size_t j = u.find(sep, i);
    if (j == std::u16string::npos) { add(u.substr(i)); break; }
    add(u.substr(i, j - i));
    i = j + sep.size();
  }
  return m.NewArray(std::move(out));
}
TValue ToLower(M& m, TCall& c) {
  std::u16string u = ThisUtf16(m, c);
  const std::size_t n = sizeof casetable::ToLowerPairs / sizeof casetable::ToLowerPairs[0];
  for (char16_t& ch : u) ch = MapUnit(casetable::ToLowerPairs, n, ch);
  return ToUtf8(u);
}
TValue ToUpper(M& m, TCall& c) {
  std::u16string u = ThisUtf16(m, c);
  const std::size_t n = sizeof casetable::ToUpperPairs / sizeof casetable::ToUpperPairs[0];
  for (char16_t& ch : u) ch = MapUnit(casetable::ToUpperPairs, n, ch);
  return ToUtf8(u);
}
TValue FromCharCode(M& m, TCall& c) {
  std::u16string u;
  for (auto& v : c.Args) {
    char16_t ch = char16_t(ToUint32(m.ToNumber(v)) & 0xFFFF);
    if (ch == 0) break;  // the reference player's strings end at a NUL
    u += ch;
  }
  return ToUtf8(u);
}

}  // namespace

void InstallString(TMachine& m) {
  TObject* sp = m.FStringProto;
  TObject* ctor = DefineClass(m, m.Global(), "String", StringCtor, sp);
  m.FStringCtor = ctor;
  struct { const char* n; TNative f; } methods[] = {
    {"valueOf", StringValue}, {"toString", StringValue}, {"toUpperCase", ToUpper},
    {"toLowerCase", ToLower}, {"charAt", CharAt}, {"charCodeAt", CharCodeAt}, {"concat", Concat},
    {"indexOf", IndexOf}, {"lastIndexOf", LastIndexOf}, {"slice", Slice},
    {"substring", Substring}, {"split", Split}, {"substr", Substr}};
  for (auto& sm : methods) m.DefineNative(sp, sm.n, sm.f);
  m.DefineNative(ctor, "fromCharCode", FromCharCode);
}

}  // namespace script
