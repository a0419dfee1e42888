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
  return TValue();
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

// The filters whose fields are plain numbers and flags: each class its names and
// defaults, in the order of its constructor's arguments.
struct TFieldSpec { const char* Name; double Default; bool Flag; };
struct TFilterClass { const char* Name; std::vector<TFieldSpec> Fields; };
const std::vector<TFilterClass>& PlainFilters() {
  static const std::vector<TFilterClass> classes = {
    {"DropShadowFilter", {{"distance", 4, false}, {"angle", 45, false}, {"color", 0, false},
                          {"alpha", 1, false}, {"blurX", 4, false}, {"blurY", 4, false},
                          {"strength", 1, false}, {"quality", 1, false}, {"inner", 0, true},
                          {"knockout", 0, true}, {"hideObject", 0, true}}},
    {"BlurFilter", {{"blurX", 4, false}, {"blurY", 4, false}, {"quality", 1, false}}},
    {"GlowFilter", {{"color", 0xFF0000, false}, {"alpha", 1, false}, {"blurX", 6, false},
                    {"blurY", 6, false}, {"strength", 2, false}, {"quality", 1, false},
                    {"inner", 0, true}, {"knockout", 0, true}}},
    // its matrix is not kept: the stand-in draws no convolution
    {"ConvolutionFilter", {{"matrixX", 0, false}, {"matrixY", 0, false}, {"divisor", 1, false},
                           {"bias", 0, false}, {"preserveAlpha", 1, true}, {"clamp", 1, true},
                           {"color", 0, false}, {"alpha", 0, false}}},
  };
  return classes;
}

struct TPlainFilter : TFilterData {
  std::size_t Class = 0;
  std::vector<TValue> Values;
};
TPlainFilter* PlainOf(const TValue& v) {
  return v.IsObject() ? dynamic_cast<TPlainFilter*>(v.O->Data.get()) : nullptr;
}

TValue FieldValue(M& m, const TFieldSpec& f, const TValue& v) {
  return f.Flag ? TValue(m.ToBoolean(v)) : TValue(m.ToNumber(v));
}

TValue PlainCtor(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue();
  auto d = std::make_unique<TPlainFilter>();
  d->Class = std::size_t(c.Callee->Fn->Magic);
  const TFilterClass& cls = PlainFilters()[d->Class];
  for (std::size_t i = 0; i < cls.Fields.size(); ++i) {
    const TFieldSpec& f = cls.Fields[i];
    TValue def = f.Flag ? TValue(f.Default != 0) : TValue(f.Default);
    d->Values.push_back(i < c.Args.size() && !c.Args[i].IsUndefined() ? FieldValue(m, f, c.Args[i]) : def);
  }
  o->Data = std::move(d);
  return TValue();
}
TValue PlainGet(M&, TCall& c) {
  TPlainFilter* d = PlainOf(c.This);
  std::size_t i = std::size_t(c.Callee->Fn->Magic);
  return d && i < d->Values.size() ? d->Values[i] : TValue();
}
TValue PlainSet(M& m, TCall& c) {
  TPlainFilter* d = PlainOf(c.This);
  std::size_t i = std::size_t(c.Callee->Fn->Magic);
  if (d && i < d->Values.size()) d->Values[i] = FieldValue(m, PlainFilters()[d->Class].Fields[i], c.Arg(0));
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
  TObject* dp = m.NewObject(base);
  DefineClass(m, filters, "DisplacementMapFilter", DisplacementCtor, dp, 0);
  TProp& p = dp->Put("mapPoint");
  p.Getter = m.NewFunction(MapPointGet);
  p.Setter = m.NewFunction(MapPointSet);
  p.Flags = FlagDontDelete;
  for (std::size_t k = 0; k < PlainFilters().size(); ++k) {
    const TFilterClass& cls = PlainFilters()[k];
    TObject* proto = m.NewObject(base);
    TObject* ctor = DefineClass(m, filters, cls.Name, PlainCtor, proto, 0);
    ctor->Fn->Magic = int(k);
    m.DefineNative(proto, "clone", FilterClone);
    for (std::size_t i = 0; i < cls.Fields.size(); ++i) {
      TProp& f = proto->Put(cls.Fields[i].Name);
      f.Getter = m.NewFunction(PlainGet, int(i));
      f.Setter = m.NewFunction(PlainSet, int(i));
      f.Flags = FlagDontDelete;
    }
  }
}

}  // namespace script
