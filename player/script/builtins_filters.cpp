// flash.filters: the filter objects of version 8 movies. The stage does not draw them
// yet; they keep what scripts give them as the reference player keeps it.
#include "player/script/builtins.h"

#include <cmath>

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

}  // namespace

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
}

}  // namespace script
