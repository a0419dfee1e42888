// Array: its elements are ordinary properties named by their index, so holes, for..in
// order and property flags behave as on any object. The methods work on any object with
// a length, and write an element by deleting it first: a rewritten element moves to the
// end of the enumeration order and loses its flags unless it cannot be deleted.
#include "player/script/builtins.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace script {

using namespace bi;
using M = TMachine;

std::vector<TValue> ArrayValues(TMachine& m, TObject* a) {
  std::vector<TValue> out;
  if (!a) return out;
  uint32_t n = a->Kind == TKind::Array && int32_t(a->Length) > 0 ? a->Length : 0;
  out.reserve(std::min<uint32_t>(n, 1u << 16));
  for (uint32_t i = 0; i < n; ++i) {
    m.ChargeSteps(1);
    out.push_back(m.GetOf(a, std::to_string(i)));
  }
  return out;
}

std::vector<TValue> ArrayValues(TObject* a) {
  std::vector<TValue> out;
  if (!a) return out;
  uint32_t n = int32_t(a->Length) > 0 ? a->Length : 0;
  for (uint32_t i = 0; i < n && i < (1u << 24); ++i) {
    const TProp* p = a->Find(std::to_string(i), true);
    out.push_back(p && p->Alive ? p->Value : TValue());
  }
  return out;
}

// The length is a signed 32-bit integer, as the reference keeps it: set below the old
// one it removes the elements from there on (all of them when it is negative), but not
// the ones that cannot be deleted.
void SetArrayLength(TObject* a, double n) {
  int32_t len = std::isnan(n) ? 0 : ToInt32(n);
  if (len < int32_t(a->Length)) {
    uint32_t from = len < 0 ? 0 : uint32_t(len);
    bool removed = false;
    for (TProp& p : a->Props) {
      uint32_t idx;
      if (p.Alive && !(p.Flags & FlagDontDelete) && ArrayIndex(p.Name, idx) && idx >= from) {
        p.Alive = false;
        ++a->Dead;
        removed = true;
      }
    }
    if (removed) a->Reindex();
  }
  a->Length = uint32_t(len);
}

namespace {

// ---- generic element access ------------------------------------------------------------

// The methods see only what the object holds itself: its own elements and its own length,
// never what a prototype lends or what __resolve makes up. An array's own value is read
// beneath any addProperty getter; an object's getter is asked.
TValue Own(M& m, TObject* o, const std::string& n) {
  const TProp* p = o->Find(n, m.CaseSensitive());
  if (!p || !p->Alive || !m.VisibleFlags(p->Flags)) return TValue();
  if (p->Getter && o->Kind != TKind::Array) return m.GetOf(o, n);
  return p->Value;
}
double LengthOf(M& m, TObject* o) {
  if (o->Kind == TKind::Array) return std::max(0, int32_t(o->Length));
  double n = ToInteger(m.ToNumber(Own(m, o, "length")));
  return std::isnan(n) || n < 0 ? 0 : std::min(n, 4294967295.0);
}
// On an object that is no array, pop, shift and unshift leave its length as it was (and
// shift its last element too), as the reference does; push and splice set it.
void SetLength(M& m, TObject* o, double n) {
  if (o->Kind == TKind::Array) SetArrayLength(o, n);
  else m.SetOf(o, "length", n);
}
void Resize(TObject* o, double n) {
  if (o->Kind == TKind::Array) SetArrayLength(o, n);
}
TValue At(M& m, TObject* o, double i) {
  m.ChargeSteps(1);
  return Own(m, o, NumberToString(i));
}
// An element written anew: deleted first, so it moves to the end of the enumeration order
void Put(M& m, TObject* o, double i, const TValue& v) {
  m.ChargeSteps(1);
  std::string n = NumberToString(i);
  m.Delete(o, n);
  m.SetOf(o, n, v);
}
// An element written in its place
void Set(M& m, TObject* o, double i, const TValue& v) {
  m.ChargeSteps(1);
  m.SetOf(o, NumberToString(i), v);
}
void Remove(M& m, TObject* o, double i) { m.Delete(o, NumberToString(i)); }

// start of slice, splice and the like: negative counts from the end
double RelIndex(double d, double len) {
  if (std::isnan(d)) return 0;
  d = ToInteger(d);
  if (d < 0) d = std::max(0.0, d + len);
  return std::min(d, len);
}

TValue ArrayCtor(M& m, TCall& c) {
  TObject* a = Constructing(m, c) ? c.ThisObject() : m.NewArray();
  a->Kind = TKind::Array;
  if (c.Args.size() == 1 && c.Args[0].IsNumber()) {
    double n = c.Args[0].N;
    SetArrayLength(a, n >= 0 && n < 4294967296.0 ? std::floor(n) : 0);
  } else {
    for (std::size_t i = 0; i < c.Args.size(); ++i) a->Put(std::to_string(i)).Value = c.Args[i];
    a->Length = uint32_t(c.Args.size());
  }
  return a;
}

std::string Join(M& m, TObject* a, const std::string& sep) {
  std::string out;
  double n = LengthOf(m, a);
  for (double i = 0; i < n; ++i) {
    if (i > 0) out += sep;
    TValue v = At(m, a, i);
    if (!v.IsUndefined()) out += m.ToString(v);
    else if (m.Version() >= 7) out += "undefined";
    if (out.size() > MaxStringBytes) throw TAbort{"string too long"};
  }
  return out;
}

TValue ArrayToString(M& m, TCall& c) {
  TObject* a = This(c);
  if (!a) return TValue();
  return Join(m, a, ",");
}
TValue ArrayJoin(M& m, TCall& c) {
  TObject* a = This(c);
  if (!a) return TValue();
  std::string sep = c.Args.empty() || c.Args[0].IsUndefined() ? "," : Str(m, c, 0);
  return Join(m, a, sep);
}
TValue ArrayPush(M& m, TCall& c) {
  TObject* a = This(c);
  if (!a) return TValue();
  double n = LengthOf(m, a);
  for (auto& v : c.Args) Put(m, a, n++, v);
  SetLength(m, a, n);
  return n;
}
TValue ArrayPop(M& m, TCall& c) {
  TObject* a = This(c);
  if (!a) return TValue();
  double n = LengthOf(m, a);
  if (n == 0) return TValue();
  TValue v = At(m, a, n - 1);
  Remove(m, a, n - 1);
  Resize(a, n - 1);
  return v;
}
TValue ArrayShift(M& m, TCall& c) {
  TObject* a = This(c);
  if (!a) return TValue();
  double n = LengthOf(m, a);
  if (n == 0) return TValue();
  TValue first = At(m, a, 0);
  for (double k = 1; k < n; ++k) Put(m, a, k - 1, At(m, a, k));
  Resize(a, n - 1);
  return first;
}
TValue ArrayUnshift(M& m, TCall& c) {
  TObject* a = This(c);
  if (!a) return TValue();
  double n = LengthOf(m, a), k = double(c.Args.size());
  for (double i = n; i-- > 0;) Put(m, a, i + k, At(m, a, i));
  for (std::size_t j = 0; j < c.Args.size(); ++j) Put(m, a, double(j), c.Args[j]);
  Resize(a, n + k);
  return n + k;
}
TValue ArrayReverse(M& m, TCall& c) {
  TObject* a = This(c);
  if (!a) return TValue();
  double n = LengthOf(m, a);
  for (double lo = 0, hi = n - 1; lo < hi; ++lo, --hi) {
    TValue x = At(m, a, lo), y = At(m, a, hi);
    Put(m, a, lo, y);
    Put(m, a, hi, x);
  }
  return a;
}
TValue ArraySlice(M& m, TCall& c) {
  TObject* a = This(c);
  if (!a) return TValue();
  double len = LengthOf(m, a);
  double s = c.Args.empty() ? 0 : RelIndex(Num(m, c, 0), len);
  double e = c.Args.size() < 2 || c.Args[1].IsUndefined() ? len : RelIndex(Num(m, c, 1), len);
  std::vector<TValue> out;
  for (double i = s; i < e; ++i) out.push_back(At(m, a, i));
  return m.NewArray(std::move(out));
}
TValue ArraySplice(M& m, TCall& c) {
  TObject* a = This(c);
  if (!a || c.Args.empty() || c.Args[0].IsUndefined()) return TValue();
  double len = LengthOf(m, a);
  double s = RelIndex(Num(m, c, 0), len);
  double del = len - s;
  if (c.Args.size() > 1) {
    if (c.Args[1].IsUndefined()) return TValue();
    double d = ToInteger(Num(m, c, 1));
    if (d < 0) return TValue();
    del = std::min(d, len - s);
  }
  // the whole content is made anew and written back in place, holes and all
  std::vector<TValue> removed, now;
  double add = c.Args.size() > 2 ? double(c.Args.size() - 2) : 0;
  for (double i = 0; i < s; ++i) now.push_back(At(m, a, i));
  for (double i = 0; i < del; ++i) removed.push_back(At(m, a, s + i));
  for (double i = 0; i < add; ++i) now.push_back(c.Args[std::size_t(i) + 2]);
  for (double i = s + del; i < len; ++i) now.push_back(At(m, a, i));
  for (std::size_t i = 0; i < now.size(); ++i) Set(m, a, double(i), now[i]);
  SetLength(m, a, double(now.size()));
  return m.NewArray(std::move(removed));
}
TValue ArrayConcat(M& m, TCall& c) {
  TObject* a = This(c);
  std::vector<TValue> out;
  auto spread = [&](TObject* o) {
    double n = LengthOf(m, o);
    for (double i = 0; i < n; ++i) out.push_back(At(m, o, i));
  };
  if (a && a->Kind == TKind::Array) spread(a);
  else if (a) out.push_back(a);
  for (auto& v : c.Args) {
    if (v.IsObject() && v.O->Kind == TKind::Array) spread(v.O);
    else out.push_back(v);
  }
  return m.NewArray(std::move(out));
}

// ---- sort ----------------------------------------------------------------------------

enum { SortCaseInsensitive = 1, SortDescending = 2, SortUnique = 4, SortIndexed = 8, SortNumeric = 16 };

int CompareStrings(const std::string& x, const std::string& y) {
  std::u16string ux = ToUtf16(x), uy = ToUtf16(y);
  return ux < uy ? -1 : ux == uy ? 0 : 1;
}

int CompareValues(M& m, const TValue& a, const TValue& b, int flags) {
  if ((flags & SortNumeric) && a.IsNumber() && b.IsNumber()) {
    if (a.N < b.N) return -1;
    if (a.N > b.N) return 1;
    return 0;
  }
  // undefined as the version writes it: an empty string before version 7
  std::string x = m.ToString(a);
  std::string y = m.ToString(b);
  if (flags & SortCaseInsensitive) { x = Lower(x); y = Lower(y); }
  return CompareStrings(x, y);
}

// The reference player's quicksort: the first element of a range is its pivot, and the
// comparison calls come in this order (a comparator can see it). Not stable.
void QuickSort(std::vector<std::size_t>& a, const std::function<int(std::size_t, std::size_t)>& cmp) {
  std::vector<std::pair<long long, long long>> ranges{{0, (long long)a.size() - 1}};
  while (!ranges.empty()) {
    auto [lo, hi] = ranges.back();
    ranges.pop_back();
    if (lo >= hi) continue;
    std::size_t p = a[std::size_t(lo)];
    long long i = lo + 1, j = hi;
    for (;;) {
      while (i < j && cmp(p, a[std::size_t(i)]) > 0) ++i;
      while (j > lo && cmp(p, a[std::size_t(j)]) <= 0) --j;
      if (i >= j) break;
      std::swap(a[std::size_t(i)], a[std::size_t(j)]);
    }
    std::swap(a[std::size_t(lo)], a[std::size_t(j)]);
    ranges.push_back({j + 1, hi});
    ranges.push_back({lo, j - 1});
  }
}

// Descending is the ascending order turned round, ties included. A unique sort fails on
// two equal elements (before version 6 not with a compare function). Only the elements that change
// are written back, so a hole that stays undefined stays a hole.
TValue SortWith(M& m, TObject* a, const std::function<int(const TValue&, const TValue&)>& cmp,
                int flags, bool custom = false) {
  double n = LengthOf(m, a);
  std::vector<TValue> vals;
  for (double i = 0; i < n; ++i) vals.push_back(At(m, a, i));
  std::vector<std::size_t> idx(vals.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  bool dup = false;
  QuickSort(idx, [&](std::size_t x, std::size_t y) {
    m.ChargeSteps(1);
    int r = cmp(vals[x], vals[y]);
    if (r == 0) dup = true;
    return r;
  });
  if (flags & SortDescending) std::reverse(idx.begin(), idx.end());
  if ((flags & SortUnique) && dup && !(custom && m.Version() < 6)) return 0.0;
  if (flags & SortIndexed) {
    std::vector<TValue> out;
    for (auto i : idx) out.push_back(double(i));
    return m.NewArray(std::move(out));
  }
  for (std::size_t i = 0; i < idx.size(); ++i) {
    if (idx[i] != i && !m.StrictEquals(vals[idx[i]], vals[i])) Put(m, a, double(i), vals[idx[i]]);
  }
  return a;
}

TValue ArraySort(M& m, TCall& c) {
  TObject* a = This(c);
  if (!a) return TValue();
  // sort(compare, flags), sort(flags); a compare that is no function is ignored
  TValue fn;
  int flags = 0;
  if (!c.Args.empty() && !c.Args[0].IsObject() && !c.Args[0].IsNumber()) return TValue();
  // an object that is no function, alone, leaves the array as it is
  if (c.Args.size() == 1 && c.Args[0].IsObject() && !IsFn(c.Args[0])) return a;
  if (c.Args.size() > 1 && !c.Args[1].IsUndefined()) {
    flags = ToInt32(Num(m, c, 1));
    if (IsFn(c.Args[0])) fn = c.Args[0];
  } else if (!c.Args.empty()) {
    if (IsFn(c.Args[0])) fn = c.Args[0];
    else if (c.Args[0].IsNumber()) flags = ToInt32(c.Args[0].N);
  }
  if (fn.IsObject()) {
    return SortWith(m, a, [&](const TValue& x, const TValue& y) {
      double r = m.ToNumber(m.Call(fn, TValue(), {x, y}));
      return r < 0 ? -1 : r > 0 ? 1 : 0;
    }, flags, true);
  }
  return SortWith(m, a, [&](const TValue& x, const TValue& y) { return CompareValues(m, x, y, flags); }, flags);
}

TValue ArraySortOn(M& m, TCall& c) {
  TObject* a = This(c);
  if (!a || c.Args.empty()) return TValue();
  std::vector<std::string> fields;
  std::vector<int> flags;
  // the fields: a list, or a name; an object that is neither (no String) lists none
  TValue names = c.Args[0];
  if (names.IsObject() && names.O->Kind != TKind::String) {
    double n = LengthOf(m, names.O);
    for (double i = 0; i < n; ++i) fields.push_back(m.ToString(At(m, names.O, i)));
  } else {
    fields.push_back(Str(m, c, 0));
  }
  TValue f = c.Arg(1);
  if (f.IsObject() && f.O->Kind == TKind::Array) {
    for (auto& v : ArrayValues(m, f.O)) flags.push_back(ToInt32(m.ToNumber(v)));
  } else {
    int fl = f.IsUndefined() ? 0 : ToInt32(m.ToNumber(f));
    flags.assign(fields.size(), fl);
  }
  // a list of flags that does not match the fields is ignored
  if (flags.size() != fields.size()) flags.assign(fields.size(), 0);
  int main = flags.empty() ? 0 : flags[0];
  // The field is the element's own stored value (no prototype, no getter); an element
  // that is no object is its own field.
  auto field = [&](const TValue& v, std::size_t i) {
    if (!v.IsObject()) return v;
    const TProp* p = v.O->Find(fields[i], m.CaseSensitive());
    return p && p->Alive && !p->Getter ? p->Value : TValue();
  };
  return SortWith(m, a, [&](const TValue& x, const TValue& y) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      TValue vx = field(x, i);
      TValue vy = field(y, i);
      int r = CompareValues(m, vx, vy, flags[i]);
      if (r) return flags[i] & SortDescending ? -r : r;
    }
    return 0;
  }, main & ~SortDescending);
}

}  // namespace

void InstallArray(TMachine& m) {
  const uint16_t H = FlagDontEnum | FlagDontDelete;
  TObject* ap = m.FArrayProto;
  TObject* ctor = m.FArrayCtor = DefineClass(m, m.Global(), "Array", ArrayCtor, ap);
  struct { const char* n; TNative f; } methods[] = {
    {"toString", ArrayToString}, {"join", ArrayJoin}, {"push", ArrayPush}, {"pop", ArrayPop},
    {"shift", ArrayShift}, {"unshift", ArrayUnshift}, {"reverse", ArrayReverse},
    {"slice", ArraySlice}, {"splice", ArraySplice}, {"concat", ArrayConcat},
    {"sort", ArraySort}, {"sortOn", ArraySortOn}};
  for (auto& am : methods) m.DefineNative(ap, am.n, am.f);
  struct { const char* n; double v; } flags[] = {
    {"CASEINSENSITIVE", 1}, {"DESCENDING", 2}, {"UNIQUESORT", 4}, {"RETURNINDEXEDARRAY", 8},
    {"NUMERIC", 16}};
  for (auto& f : flags) m.Define(ctor, f.n, f.v, H | FlagReadOnly);
}

}  // namespace script
