// flash.filters: the filter objects of version 8 movies. The stage does not draw them
// yet; they keep what scripts give them as the reference player keeps it.
#include "player/script/builtins.h"

#include <cmath>
#include <memory>
#include <vector>

namespace script {

using namespace bi;
using M = TMachine;

namespace {

// A whole number as the reference player's filters take one: NaN and numbers past the
// 32-bit range become the smallest integer.
int32_t FilterInt(double d) {
  if (!(d >= -2147483648.0 && d < 2147483648.0)) return INT32_MIN;
  return int32_t(d);
}

struct TDisplacement : TNativeData {
  int32_t MapX = 0, MapY = 0;
};
TDisplacement* DisplacementOf(const TValue& v) {
  return v.IsObject() ? dynamic_cast<TDisplacement*>(v.O->Data.get()) : nullptr;
}

// Reads a number; a conversion that throws gives NaN and keeps the first error, which
// is thrown once the whole value is read.
double ReadNumber(M& m, const TValue& v, bool& failed, TValue& error) {
  try {
    return m.ToNumber(v);
  } catch (TThrow& t) {
    if (!failed) error = t.Value;
    failed = true;
    return NAN;
  }
}

TValue BaseCtor(M&, TCall&) { return TValue(); }

TValue DisplacementCtor(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue();
  o->Data.reset(new TDisplacement);
  if (!c.Args.empty()) m.SetOf(o, "mapPoint", c.Arg(1));
  return c.This;
}
TValue MapPointGet(M& m, TCall& c) {
  TDisplacement* d = DisplacementOf(c.This);
  if (!d) return TValue();
  return geom::NewPoint(m, double(d->MapX), double(d->MapY));
}
TValue MapPointSet(M& m, TCall& c) {
  TDisplacement* d = DisplacementOf(c.This);
  if (!d) return TValue();
  TValue p = c.Arg(0);
  bool failed = false;
  TValue error;
  int32_t x = 0, y = 0;
  if (p.IsObject()) {
    bool hasX = m.Has(p.O, "x"), hasY = m.Has(p.O, "y");
    double fx = hasX ? ReadNumber(m, m.GetOf(p.O, "x"), failed, error) : 0;
    double fy = hasY ? ReadNumber(m, m.GetOf(p.O, "y"), failed, error) : 0;
    if (hasX && hasY) {
      x = FilterInt(fx);
      y = FilterInt(fy);
    }
  }
  d->MapX = x;
  d->MapY = y;
  if (failed) throw TThrow{error};
  return TValue();
}

// The filters whose fields are numbers, flags, strings and lists of numbers: each class
// its names and defaults, in the order of its constructor's arguments.
enum class TField : uint8_t { Number, Flag, Text, List, ColorMatrix, KernelMatrix };
struct TFieldSpec {
  const char* Name;
  double Default;
  TField Kind = TField::Number;
  const char* Text = "";
};
struct TFilterClass { const char* Name; std::vector<TFieldSpec> Fields; };
constexpr TField Flag = TField::Flag, Text = TField::Text, List = TField::List;
const std::vector<TFilterClass>& PlainFilters() {
  static const std::vector<TFilterClass> classes = {
    {"DropShadowFilter", {{"distance", 4}, {"angle", 45}, {"color", 0}, {"alpha", 1}, {"blurX", 4},
                          {"blurY", 4}, {"strength", 1}, {"quality", 1}, {"inner", 0, Flag},
                          {"knockout", 0, Flag}, {"hideObject", 0, Flag}}},
    {"BlurFilter", {{"blurX", 4}, {"blurY", 4}, {"quality", 1}}},
    {"GlowFilter", {{"color", 0xFF0000}, {"alpha", 1}, {"blurX", 6}, {"blurY", 6}, {"strength", 2},
                    {"quality", 1}, {"inner", 0, Flag}, {"knockout", 0, Flag}}},
    {"ConvolutionFilter", {{"matrixX", 0}, {"matrixY", 0}, {"matrix", 0, TField::KernelMatrix},
                           {"divisor", 1}, {"bias", 0}, {"preserveAlpha", 1, Flag},
                           {"clamp", 1, Flag}, {"color", 0}, {"alpha", 0}}},
    {"BevelFilter", {{"distance", 4}, {"angle", 45}, {"highlightColor", 0xFFFFFF},
                     {"highlightAlpha", 1}, {"shadowColor", 0}, {"shadowAlpha", 1}, {"blurX", 4},
                     {"blurY", 4}, {"strength", 1}, {"quality", 1}, {"type", 0, Text, "inner"},
                     {"knockout", 0, Flag}}},
    {"ColorMatrixFilter", {{"matrix", 0, TField::ColorMatrix}}},
    {"GradientBevelFilter", {{"distance", 4}, {"angle", 45}, {"colors", 0, List}, {"alphas", 0, List},
                             {"ratios", 0, List}, {"blurX", 4}, {"blurY", 4}, {"strength", 1},
                             {"quality", 1}, {"type", 0, Text, "inner"}, {"knockout", 0, Flag}}},
    {"GradientGlowFilter", {{"distance", 4}, {"angle", 45}, {"colors", 0, List}, {"alphas", 0, List},
                            {"ratios", 0, List}, {"blurX", 4}, {"blurY", 4}, {"strength", 1},
                            {"quality", 1}, {"type", 0, Text, "inner"}, {"knockout", 0, Flag}}},
  };
  return classes;
}

struct TPlainFilter : TFilterData {
  std::size_t Class = 0;
  std::vector<TValue> Values;               // numbers, flags and strings
  std::vector<std::vector<double>> Lists;   // the lists, by the same index
};
TPlainFilter* PlainOf(const TValue& v) {
  return v.IsObject() ? dynamic_cast<TPlainFilter*>(v.O->Data.get()) : nullptr;
}

const double IdentityColorMatrix[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};

// A list as the filter keeps it: the numbers of an array's elements; anything else
// leaves the list as it was.
void ReadList(M& m, const TValue& v, std::vector<double>& out) {
  if (!v.IsObject() || v.O->Kind != TKind::Array) return;
  out.clear();
  for (const TValue& e : ArrayValues(m, v.O)) out.push_back(m.ToNumber(e));
}

void SetField(M& m, TPlainFilter& d, std::size_t i, const TValue& v) {
  const TFieldSpec& f = PlainFilters()[d.Class].Fields[i];
  switch (f.Kind) {
    case TField::Number: d.Values[i] = TValue(m.ToNumber(v)); break;
    case TField::Flag: d.Values[i] = TValue(m.ToBoolean(v)); break;
    case TField::Text: d.Values[i] = TValue(m.ToString(v)); break;
    case TField::List: case TField::KernelMatrix: ReadList(m, v, d.Lists[i]); break;
    case TField::ColorMatrix: {
      // always twenty numbers: what the array lacks is zero
      std::vector<double> l;
      ReadList(m, v, l);
      if (!v.IsObject() || v.O->Kind != TKind::Array) break;
      l.resize(20, 0.0);
      d.Lists[i] = l;
      break;
    }
  }
}

TValue FieldValue(M& m, const TPlainFilter& d, std::size_t i) {
  const TFieldSpec& f = PlainFilters()[d.Class].Fields[i];
  if (f.Kind == TField::Number || f.Kind == TField::Flag || f.Kind == TField::Text) return d.Values[i];
  std::vector<double> l = d.Lists[i];
  if (f.Kind == TField::KernelMatrix) {
    // as many numbers as the kernel has cells
    double cells = m.ToNumber(d.Values[0]) * m.ToNumber(d.Values[1]);
    l.resize(cells > 0 && cells < 65536 ? std::size_t(cells) : 0, 0.0);
  }
  std::vector<TValue> elems(l.begin(), l.end());
  return TValue(m.NewArray(std::move(elems)));
}

TValue PlainCtor(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue();
  auto d = std::make_unique<TPlainFilter>();
  d->Class = std::size_t(c.Callee->Fn->Magic);
  const TFilterClass& cls = PlainFilters()[d->Class];
  d->Values.resize(cls.Fields.size());
  d->Lists.resize(cls.Fields.size());
  for (std::size_t i = 0; i < cls.Fields.size(); ++i) {
    const TFieldSpec& f = cls.Fields[i];
    if (f.Kind == TField::Flag) d->Values[i] = TValue(f.Default != 0);
    else if (f.Kind == TField::Text) d->Values[i] = TValue(f.Text);
    else if (f.Kind == TField::Number) d->Values[i] = TValue(f.Default);
    else if (f.Kind == TField::ColorMatrix) d->Lists[i].assign(IdentityColorMatrix, IdentityColorMatrix + 20);
    if (i < c.Args.size() && !c.Args[i].IsUndefined()) SetField(m, *d, i, c.Args[i]);
  }
  o->Data = std::move(d);
  return c.This;
}
TValue PlainGet(M& m, TCall& c) {
  TPlainFilter* d = PlainOf(c.This);
  std::size_t i = std::size_t(c.Callee->Fn->Magic);
  return d && i < d->Values.size() ? FieldValue(m, *d, i) : TValue();
}
TValue PlainSet(M& m, TCall& c) {
  TPlainFilter* d = PlainOf(c.This);
  std::size_t i = std::size_t(c.Callee->Fn->Magic);
  if (d && i < d->Values.size()) SetField(m, *d, i, c.Arg(0));
  return TValue();
}
TValue FilterClone(M& m, TCall& c) {
  TObject* o = CloneFilter(m, c.This);
  return o ? TValue(o) : TValue();
}

}  // namespace

TObject* CloneFilter(TMachine& m, const TValue& v) {
  if (TDisplacement* d = DisplacementOf(v)) {
    TObject* o = m.NewObject(v.O->Proto);
    o->Data = std::make_unique<TDisplacement>(*d);
    return o;
  }
  TPlainFilter* d = PlainOf(v);
  if (!d) return nullptr;
  TObject* o = m.NewObject(v.O->Proto);
  auto copy = std::make_unique<TPlainFilter>(*d);
  o->Data = std::move(copy);
  return o;
}

void InstallFilters(TMachine& m) {
  TObject* filters = geom::Package(m, "filters");
  if (!filters) return;
  TObject* base = m.NewObject(m.FObjectProto);
  DefineClass(m, filters, "BitmapFilter", BaseCtor, base, 0);
  // one clone for all the filters, on their common prototype
  m.DefineNative(base, "clone", FilterClone, 0, 0);
  TObject* dp = m.NewObject(base);
  DefineClass(m, filters, "DisplacementMapFilter", DisplacementCtor, dp, 0)->Fn->NativeStorage = true;
  TProp& p = dp->Put("mapPoint");
  p.Getter = m.NewFunction(MapPointGet);
  p.Setter = m.NewFunction(MapPointSet);
  p.Flags = FlagDontDelete;
  for (std::size_t k = 0; k < PlainFilters().size(); ++k) {
    const TFilterClass& cls = PlainFilters()[k];
    TObject* proto = m.NewObject(base);
    TObject* ctor = DefineClass(m, filters, cls.Name, PlainCtor, proto, 0);
    ctor->Fn->Magic = int(k);
    ctor->Fn->NativeStorage = true;
    for (std::size_t i = 0; i < cls.Fields.size(); ++i) {
      TProp& f = proto->Put(cls.Fields[i].Name);
      f.Getter = m.NewFunction(PlainGet, int(i));
      f.Setter = m.NewFunction(PlainSet, int(i));
      f.Flags = FlagDontDelete;
    }
  }
  // the filters this player does not draw: classes of the family all the same
  for (const char* n : {"BevelFilter", "GradientGlowFilter", "GradientBevelFilter", "ColorMatrixFilter"})
    if (!filters->Find(n, true)) DefineClass(m, filters, n, BaseCtor, m.NewObject(base), 0);
}

}  // namespace script
