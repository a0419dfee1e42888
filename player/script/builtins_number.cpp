// Number, Boolean and Math. A missing argument of a Math function is NaN (not the
// undefined that version 6 would read as 0), as in the reference player.
#include "player/script/builtins.h"

#include <cmath>

namespace script {

using namespace bi;
using M = TMachine;

namespace {

// x to the power y. A whole y is exact where the result can be; otherwise the reference
// works it out on a floating-point unit held to double precision: 2 to the power
// y * log2(x), its fraction less one rounded to double before the one is added back, so
// the last digit can fall below the nearest double (2 to the 0.5 is 1.41421356237309).
double Power(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y) || y == std::floor(y) || x <= 0)
    return std::pow(x, y);
  double t = double((long double)y * std::log2((long double)x));
  if (!std::isfinite(t) || std::fabs(t) > 2000) return std::pow(x, y);
  double whole = std::nearbyint(t);
  double less = double(std::expm1((long double)(t - whole) * 0.693147180559945309417232121458176568L));
  return std::ldexp(less + 1.0, int(whole));
}

double Arg(M& m, TCall& c, std::size_t i) { return i < c.Args.size() ? m.ToNumber(c.Args[i]) : NAN; }

TValue NumberCtor(M& m, TCall& c) {
  double d = c.Args.empty() ? 0 : Num(m, c, 0);
  if (Constructing(m, c)) {
    c.ThisObject()->Kind = TKind::Number;
    c.ThisObject()->Prim = TValue(d);
    return c.This;
  }
  return d;
}
TValue NumberToStr(M& m, TCall& c) {
  TObject* o = This(c);
  double d;
  if (o && o->Kind == TKind::Number) d = o->Prim.N;
  else if (c.This.IsNumber()) d = c.This.N;
  else return TValue();
  int radix = c.Args.empty() || c.Args[0].IsUndefined() ? 10 : ToInt32(Num(m, c, 0));
  return NumberToRadix(d, radix);
}
TValue NumberValueOf(M&, TCall& c) {
  TObject* o = This(c);
  if (o && o->Kind == TKind::Number) return o->Prim;
  if (c.This.IsNumber()) return c.This;
  return TValue();
}

// Boolean() with no argument is undefined.
TValue BooleanCtor(M& m, TCall& c) {
  if (Constructing(m, c)) {
    if (c.ThisObject()->Kind != TKind::Clip) c.ThisObject()->Kind = TKind::Boolean;
    c.ThisObject()->Prim = TValue(!c.Args.empty() && m.ToBoolean(c.Args[0]));
    return c.This;
  }
  if (c.Args.empty()) return TValue();
  return TValue(m.ToBoolean(c.Args[0]));
}
// A Boolean, or a clip that the constructor gave a value.
bool HoldsBoolean(const TObject* o) {
  return o && (o->Kind == TKind::Boolean || (o->Kind == TKind::Clip && o->Prim.Type == TType::Boolean));
}
TValue BooleanToString(M& m, TCall& c) {
  TObject* o = This(c);
  if (HoldsBoolean(o)) return m.ToString(o->Prim);
  if (c.This.Type == TType::Boolean) return m.ToString(c.This);
  return TValue();
}
TValue BooleanValueOf(M&, TCall& c) {
  TObject* o = This(c);
  if (HoldsBoolean(o)) return o->Prim;
  if (c.This.Type == TType::Boolean) return c.This;
  return TValue();
}

enum TMath {
  MAbs, MMin, MMax, MSin, MCos, MAtan2, MTan, MExp, MLog, MSqrt, MRound, MRandom, MFloor,
  MCeil, MAtan, MAsin, MAcos, MPow,
};

TValue MathFn(M& m, TCall& c) {
  double x = Arg(m, c, 0);
  switch (c.Callee->Fn->Magic) {
    case MAbs: return std::fabs(x);
    case MMin: case MMax: {
      bool max = c.Callee->Fn->Magic == MMax;
      if (c.Args.empty()) return max ? -INFINITY : INFINITY;
      double y = Arg(m, c, 1);
      if (std::isnan(x) || std::isnan(y)) return NAN;
      return max ? (x > y ? x : y) : (x < y ? x : y);
    }
    case MSin: return std::sin(x);
    case MCos: return std::cos(x);
    case MAtan2: return std::atan2(x, Arg(m, c, 1));
    case MTan: return std::tan(x);
    case MExp: return std::exp(x);
    case MLog: return std::log(x);
    case MSqrt: return std::sqrt(x);
    case MRound: return std::floor(x + 0.5);
    case MRandom:
      m.FRandomSeed = std::fmod(m.FRandomSeed * 16807.0, 2147483647.0);
      return m.FRandomSeed / 2147483647.0;
    case MFloor: return std::floor(x);
    case MCeil: return std::ceil(x);
    case MAtan: return std::atan(x);
    // as the reference's floating-point unit works them out, by an arc tangent
    case MAsin: return x < -1 || x > 1 ? NAN : std::atan2(x, std::sqrt((1 - x) * (1 + x)));
    case MAcos: return x < -1 || x > 1 ? NAN : std::atan2(std::sqrt((1 - x) * (1 + x)), x);
    case MPow: {
      double y = Arg(m, c, 1);
      if (std::isnan(y)) return NAN;
      return Power(x, y);
    }
  }
  return NAN;
}

}  // namespace

void InstallNumber(TMachine& m) {
  const uint16_t H = FlagDontEnum | FlagDontDelete;
  TObject* g = m.Global();

  TObject* np = m.FNumberProto;
  TObject* number = DefineClass(m, g, "Number", NumberCtor, np);
  m.DefineNative(np, "valueOf", NumberValueOf);
  m.DefineNative(np, "toString", NumberToStr);
  m.Define(number, "MAX_VALUE", 1.7976931348623157e308, H | FlagReadOnly);
  m.Define(number, "MIN_VALUE", 4.9406564584124654e-324, H | FlagReadOnly);
  m.Define(number, "NaN", TValue(double(NAN)), H | FlagReadOnly);
  m.Define(number, "NEGATIVE_INFINITY", TValue(-double(INFINITY)), H | FlagReadOnly);
  m.Define(number, "POSITIVE_INFINITY", TValue(double(INFINITY)), H | FlagReadOnly);

  TObject* bp = m.FBooleanProto;
  DefineClass(m, g, "Boolean", BooleanCtor, bp)->Fn->ValueOnClips = true;
  m.DefineNative(bp, "valueOf", BooleanValueOf);
  m.DefineNative(bp, "toString", BooleanToString);

  TObject* math = m.NewPlain();
  m.Define(g, "Math", math, FlagDontEnum);
  LockProto(math);
  const char* names[] = {"abs", "min", "max", "sin", "cos", "atan2", "tan", "exp", "log", "sqrt",
                         "round", "random", "floor", "ceil", "atan", "asin", "acos", "pow"};
  for (int i = 0; i <= MPow; ++i) m.DefineNative(math, names[i], MathFn, i);
  struct { const char* n; double v; } consts[] = {
    {"E", 2.718281828459045}, {"LN10", 2.302585092994046}, {"LN2", 0.6931471805599453},
    {"LOG10E", 0.4342944819032518}, {"LOG2E", 1.4426950408889634}, {"PI", 3.141592653589793},
    {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951}};
  for (auto& k : consts) m.Define(math, k.n, k.v, H | FlagReadOnly);
}

}  // namespace script
