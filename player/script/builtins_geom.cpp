// The flash package of version 8 movies and its geometry: flash.geom.Point, Rectangle,
// Matrix, ColorTransform and Transform, and MovieClip.transform. Point, Rectangle and
// Matrix keep their fields as ordinary properties of any type, so their methods use the
// machine's own arithmetic (a Rectangle of strings has a right of "xw").
#include "player/script/builtins.h"

#include <cmath>
#include <functional>

namespace script {

using namespace bi;
using M = TMachine;

namespace {

// ---- the arithmetic of the actions -----------------------------------------------------

TValue AddV(M& m, const TValue& a, const TValue& b) {
  TValue pa = m.ToPrimitive(a), pb = m.ToPrimitive(b);
  if (pa.IsString() || pb.IsString()) {
    std::string s = m.ToString(pa) + m.ToString(pb);
    if (s.size() > MaxStringBytes) throw TAbort{"string too long"};
    return TValue(std::move(s));
  }
  return TValue(m.ToNumber(pa) + m.ToNumber(pb));
}
TValue SubV(M& m, const TValue& a, const TValue& b) { return TValue(m.ToNumber(a) - m.ToNumber(b)); }
TValue MulV(M& m, const TValue& a, const TValue& b) { return TValue(m.ToNumber(a) * m.ToNumber(b)); }
// a < b, a >= b ... as the comparison actions give them: undefined when either is NaN
TValue LessV(M& m, const TValue& a, const TValue& b) { return m.Less(a, b); }
// as the compiled "!(a < b)": a comparison with NaN (undefined) negates to true
TValue NotV(const TValue& v) { return v.IsUndefined() ? TValue(true) : TValue(!v.B); }
TValue GeV(M& m, const TValue& a, const TValue& b) { return NotV(m.Less(a, b)); }
TValue LeV(M& m, const TValue& a, const TValue& b) { return NotV(m.Less(b, a)); }

TValue GetF(M& m, const TValue& o, const char* name) { return m.Get(o, name); }
double NumF(M& m, const TValue& o, const char* name) { return m.ToNumber(m.Get(o, name)); }
void PutF(TObject* o, const char* name, const TValue& v) {
  TProp& p = o->Put(name);
  p.Value = v;
}

TObject* Proto(M& m, int which);

}  // namespace

// ---- shared with the bitmaps ---------------------------------------------------------

namespace geom {

TObject* NewPoint(M& m, const TValue& x, const TValue& y) {
  TObject* o = m.NewObject(Proto(m, 0));
  PutF(o, "x", x);
  PutF(o, "y", y);
  return o;
}

TObject* NewRectangle(M& m, const TValue& x, const TValue& y, const TValue& w, const TValue& h) {
  TObject* o = m.NewObject(Proto(m, 1));
  PutF(o, "x", x);
  PutF(o, "y", y);
  PutF(o, "width", w);
  PutF(o, "height", h);
  return o;
}

TObject* NewMatrix(M& m, const double v[6]) {
  TObject* o = m.NewObject(Proto(m, 2));
  static const char* const names[6] = {"a", "b", "c", "d", "tx", "ty"};
  for (int i = 0; i < 6; ++i) PutF(o, names[i], TValue(v[i]));
  return o;
}

bool ReadMatrix(M& m, const TValue& v, double out[6]) {
  if (!v.IsObject()) return false;
  static const char* const names[6] = {"a", "b", "c", "d", "tx", "ty"};
  for (int i = 0; i < 6; ++i) out[i] = NumF(m, v, names[i]);
  return true;
}

}  // namespace geom

namespace {

// ---- Point ---------------------------------------------------------------------------

TValue PointCtor(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue();
  if (c.Args.empty()) {
    PutF(o, "x", 0.0);
    PutF(o, "y", 0.0);
  } else {
    PutF(o, "x", c.Arg(0));
    PutF(o, "y", c.Arg(1));
  }
  return TValue();
}
TValue PointAdd(M& m, TCall& c) {
  TValue p = c.Arg(0);
  bool sub = c.Callee->Fn->Magic == 1;
  TValue x = GetF(m, c.This, "x"), y = GetF(m, c.This, "y");
  TValue px = GetF(m, p, "x"), py = GetF(m, p, "y");
  if (sub) return geom::NewPoint(m, SubV(m, x, px), SubV(m, y, py));
  return geom::NewPoint(m, AddV(m, x, px), AddV(m, y, py));
}
TValue PointLength(M& m, TCall& c) {
  double x = NumF(m, c.This, "x"), y = NumF(m, c.This, "y");
  return std::sqrt(x * x + y * y);
}
TValue PointDistance(M& m, TCall& c) {
  if (c.Args.size() < 2 && c.Args.empty()) return TValue();
  TValue a = c.Arg(0);
  if (!a.IsObject()) return TValue();
  TValue d = m.CallMethodOf(a, "subtract", {c.Arg(1)});
  if (!d.IsObject()) return TValue();
  return m.Get(d, "length");
}
TValue PointEquals(M& m, TCall& c) {
  TValue p = c.Arg(0);
  if (!p.IsObject() || !m.InstanceOf(p, m.GetOf(Proto(m, 0), "constructor").O)) return TValue(false);
  return TValue(m.Equals(GetF(m, c.This, "x"), GetF(m, p, "x")) &&
                m.Equals(GetF(m, c.This, "y"), GetF(m, p, "y")));
}
TValue PointClone(M& m, TCall& c) { return geom::NewPoint(m, GetF(m, c.This, "x"), GetF(m, c.This, "y")); }
TValue PointInterpolate(M& m, TCall& c) {
  TValue a = c.Arg(0), b = c.Arg(1);
  double f = m.ToNumber(c.Arg(2));
  double ax = NumF(m, a, "x"), ay = NumF(m, a, "y"), bx = NumF(m, b, "x"), by = NumF(m, b, "y");
  if (c.Args.size() < 3) f = NAN;
  return geom::NewPoint(m, bx + f * (ax - bx), by + f * (ay - by));
}
TValue PointNormalize(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue();
  double x = NumF(m, c.This, "x"), y = NumF(m, c.This, "y");
  double len = std::sqrt(x * x + y * y);
  if (len > 0) {
    double k = m.ToNumber(c.Arg(0)) / len;
    m.SetOf(o, "x", x * k);
    m.SetOf(o, "y", y * k);
  }
  return TValue();
}
TValue PointOffset(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue();
  m.SetOf(o, "x", AddV(m, GetF(m, c.This, "x"), c.Arg(0)));
  m.SetOf(o, "y", AddV(m, GetF(m, c.This, "y"), c.Arg(1)));
  return TValue();
}
TValue PointPolar(M& m, TCall& c) {
  double len = m.ToNumber(c.Arg(0)), a = m.ToNumber(c.Arg(1));
  if (c.Args.size() < 2) a = NAN;
  return geom::NewPoint(m, len * std::cos(a), len * std::sin(a));
}
TValue PointToString(M& m, TCall& c) {
  return "(x=" + m.ToString(GetF(m, c.This, "x")) + ", y=" + m.ToString(GetF(m, c.This, "y")) + ")";
}

// ---- Rectangle -----------------------------------------------------------------------

TValue RectCtor(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue();
  static const char* const names[4] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) PutF(o, names[i], c.Args.empty() ? TValue(0.0) : c.Arg(i));
  return TValue();
}
TValue Right(M& m, const TValue& r) { return AddV(m, GetF(m, r, "x"), GetF(m, r, "width")); }
TValue Bottom(M& m, const TValue& r) { return AddV(m, GetF(m, r, "y"), GetF(m, r, "height")); }

enum { RLeft, RTop, RRight, RBottom, RSize, RTopLeft, RBottomRight };
TValue RectGet(M& m, TCall& c) {
  const TValue& r = c.This;
  switch (c.Callee->Fn->Magic) {
    case RLeft: return GetF(m, r, "x");
    case RTop: return GetF(m, r, "y");
    case RRight: return Right(m, r);
    case RBottom: return Bottom(m, r);
    case RSize: return geom::NewPoint(m, GetF(m, r, "width"), GetF(m, r, "height"));
    case RTopLeft: return geom::NewPoint(m, GetF(m, r, "x"), GetF(m, r, "y"));
    case RBottomRight: return geom::NewPoint(m, Right(m, r), Bottom(m, r));
  }
  return TValue();
}
TValue RectSet(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue();
  const TValue& r = c.This;
  TValue v = c.Arg(0);
  switch (c.Callee->Fn->Magic) {
    case RLeft:
      m.SetOf(o, "width", AddV(m, GetF(m, r, "width"), SubV(m, GetF(m, r, "x"), v)));
      m.SetOf(o, "x", v);
      break;
    case RTop:
      m.SetOf(o, "height", AddV(m, GetF(m, r, "height"), SubV(m, GetF(m, r, "y"), v)));
      m.SetOf(o, "y", v);
      break;
    case RRight: m.SetOf(o, "width", SubV(m, v, GetF(m, r, "x"))); break;
    case RBottom: m.SetOf(o, "height", SubV(m, v, GetF(m, r, "y"))); break;
    case RSize:
      m.SetOf(o, "width", GetF(m, v, "x"));
      m.SetOf(o, "height", GetF(m, v, "y"));
      break;
    case RTopLeft: {
      TValue x = GetF(m, v, "x"), y = GetF(m, v, "y");
      m.SetOf(o, "width", AddV(m, GetF(m, r, "width"), SubV(m, GetF(m, r, "x"), x)));
      m.SetOf(o, "height", AddV(m, GetF(m, r, "height"), SubV(m, GetF(m, r, "y"), y)));
      m.SetOf(o, "x", x);
      m.SetOf(o, "y", y);
      break;
    }
    case RBottomRight:
      m.SetOf(o, "width", SubV(m, GetF(m, v, "x"), GetF(m, r, "x")));
      m.SetOf(o, "height", SubV(m, GetF(m, v, "y"), GetF(m, r, "y")));
      break;
  }
  return TValue();
}
TValue RectClone(M& m, TCall& c) {
  const TValue& r = c.This;
  return geom::NewRectangle(m, GetF(m, r, "x"), GetF(m, r, "y"), GetF(m, r, "width"), GetF(m, r, "height"));
}
bool EmptyOf(M& m, const TValue& r) {
  TValue w = LeV(m, GetF(m, r, "width"), TValue(0.0));
  if (!w.IsUndefined() && w.B) return true;
  if (w.IsUndefined()) return true;
  TValue h = LeV(m, GetF(m, r, "height"), TValue(0.0));
  return h.IsUndefined() || h.B;
}
TValue RectIsEmpty(M& m, TCall& c) { return TValue(EmptyOf(m, c.This)); }
TValue RectSetEmpty(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue();
  for (const char* n : {"x", "y", "width", "height"}) m.SetOf(o, n, 0.0);
  return TValue();
}
// a && b as the And of scripts: the first that is false, or the last
TValue AndV(M& m, const TValue& a, const std::function<TValue()>& b) {
  if (!m.ToBoolean(a)) return a;
  return b();
}
TValue ContainsXY(M& m, const TValue& r, const TValue& x, const TValue& y) {
  if (x.IsUndefined() || y.IsUndefined()) return TValue();
  return AndV(m, GeV(m, x, GetF(m, r, "x")), [&] {
    return AndV(m, LessV(m, x, Right(m, r)), [&] {
      return AndV(m, GeV(m, y, GetF(m, r, "y")), [&] { return LessV(m, y, Bottom(m, r)); });
    });
  });
}
TValue RectContains(M& m, TCall& c) { return ContainsXY(m, c.This, c.Arg(0), c.Arg(1)); }
TValue RectContainsPoint(M& m, TCall& c) {
  TValue p = c.Arg(0);
  return ContainsXY(m, c.This, GetF(m, p, "x"), GetF(m, p, "y"));
}
TValue RectContainsRect(M& m, TCall& c) {
  TValue o = c.Arg(0);
  if (!o.IsObject()) return TValue();
  const TValue& r = c.This;
  return AndV(m, GeV(m, GetF(m, o, "x"), GetF(m, r, "x")), [&] {
    return AndV(m, GeV(m, GetF(m, o, "y"), GetF(m, r, "y")), [&] {
      return AndV(m, LeV(m, Right(m, o), Right(m, r)), [&] { return LeV(m, Bottom(m, o), Bottom(m, r)); });
    });
  });
}
TValue RectEquals(M& m, TCall& c) {
  TValue o = c.Arg(0);
  if (!o.IsObject() || !m.InstanceOf(o, m.GetOf(Proto(m, 1), "constructor").O)) return TValue(false);
  for (const char* n : {"x", "y", "width", "height"})
    if (!m.Equals(GetF(m, c.This, n), GetF(m, o, n))) return TValue(false);
  return TValue(true);
}
void Inflate(M& m, TObject* o, const TValue& dx, const TValue& dy) {
  TValue r(o);
  m.SetOf(o, "x", SubV(m, GetF(m, r, "x"), dx));
  m.SetOf(o, "width", AddV(m, GetF(m, r, "width"), MulV(m, TValue(2.0), dx)));
  m.SetOf(o, "y", SubV(m, GetF(m, r, "y"), dy));
  m.SetOf(o, "height", AddV(m, GetF(m, r, "height"), MulV(m, TValue(2.0), dy)));
}
TValue RectInflate(M& m, TCall& c) {
  if (TObject* o = This(c)) Inflate(m, o, c.Arg(0), c.Arg(1));
  return TValue();
}
TValue RectInflatePoint(M& m, TCall& c) {
  if (TObject* o = This(c)) Inflate(m, o, GetF(m, c.Arg(0), "x"), GetF(m, c.Arg(0), "y"));
  return TValue();
}
TValue RectOffset(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue();
  bool point = c.Callee->Fn->Magic == 1;
  TValue dx = point ? GetF(m, c.Arg(0), "x") : c.Arg(0), dy = point ? GetF(m, c.Arg(0), "y") : c.Arg(1);
  m.SetOf(o, "x", AddV(m, GetF(m, c.This, "x"), dx));
  m.SetOf(o, "y", AddV(m, GetF(m, c.This, "y"), dy));
  return TValue();
}
struct TBox { double X0, Y0, X1, Y1; };
TBox BoxOf(M& m, const TValue& r) {
  double x = NumF(m, r, "x"), y = NumF(m, r, "y");
  return {x, y, x + NumF(m, r, "width"), y + NumF(m, r, "height")};
}
TValue RectIntersection(M& m, TCall& c) {
  TValue o = c.Arg(0);
  TBox a = BoxOf(m, c.This), b = BoxOf(m, o);
  TBox r{std::max(a.X0, b.X0), std::max(a.Y0, b.Y0), std::min(a.X1, b.X1), std::min(a.Y1, b.Y1)};
  bool magicIntersects = c.Callee->Fn->Magic == 1;
  bool empty = !(r.X1 > r.X0 && r.Y1 > r.Y0);
  if (magicIntersects) return TValue(!empty);
  if (empty) return geom::NewRectangle(m, 0.0, 0.0, 0.0, 0.0);
  return geom::NewRectangle(m, r.X0, r.Y0, r.X1 - r.X0, r.Y1 - r.Y0);
}
TValue RectUnion(M& m, TCall& c) {
  TValue o = c.Arg(0);
  if (EmptyOf(m, c.This)) {
    if (!o.IsObject()) return geom::NewRectangle(m, 0.0, 0.0, 0.0, 0.0);
    return geom::NewRectangle(m, GetF(m, o, "x"), GetF(m, o, "y"), GetF(m, o, "width"), GetF(m, o, "height"));
  }
  if (EmptyOf(m, o)) {
    const TValue& r = c.This;
    return geom::NewRectangle(m, GetF(m, r, "x"), GetF(m, r, "y"), GetF(m, r, "width"), GetF(m, r, "height"));
  }
  TBox a = BoxOf(m, c.This), b = BoxOf(m, o);
  TBox r{std::min(a.X0, b.X0), std::min(a.Y0, b.Y0), std::max(a.X1, b.X1), std::max(a.Y1, b.Y1)};
  return geom::NewRectangle(m, r.X0, r.Y0, r.X1 - r.X0, r.Y1 - r.Y0);
}
TValue RectToString(M& m, TCall& c) {
  const TValue& r = c.This;
  return "(x=" + m.ToString(GetF(m, r, "x")) + ", y=" + m.ToString(GetF(m, r, "y")) +
         ", w=" + m.ToString(GetF(m, r, "width")) + ", h=" + m.ToString(GetF(m, r, "height")) + ")";
}

// ---- Matrix --------------------------------------------------------------------------

const char* const MatrixNames[6] = {"a", "b", "c", "d", "tx", "ty"};

void SetMatrix(M& m, TObject* o, const double v[6]) {
  for (int i = 0; i < 6; ++i) m.SetOf(o, MatrixNames[i], v[i]);
}
TValue MatrixCtor(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue();
  static const double identity[6] = {1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 6; ++i) PutF(o, MatrixNames[i], c.Args.empty() ? TValue(identity[i]) : c.Arg(i));
  return TValue();
}
TValue MatrixClone(M& m, TCall& c) {
  TObject* o = m.NewObject(Proto(m, 2));
  for (int i = 0; i < 6; ++i) PutF(o, MatrixNames[i], GetF(m, c.This, MatrixNames[i]));
  return o;
}
TValue MatrixToString(M& m, TCall& c) {
  std::string s = "(";
  for (int i = 0; i < 6; ++i) {
    if (i) s += ", ";
    s += std::string(MatrixNames[i]) + "=" + m.ToString(GetF(m, c.This, MatrixNames[i]));
  }
  return s + ")";
}
// this, then n
void Concat(const double t[6], const double n[6], double out[6]) {
  if (t[1] == 0 && t[2] == 0 && n[1] == 0 && n[2] == 0) {
    // two matrices without rotation: scales and offsets alone
    double r[6] = {t[0] * n[0], 0, 0, t[3] * n[3], t[4] * n[0] + n[4], t[5] * n[3] + n[5]};
    for (int i = 0; i < 6; ++i) out[i] = r[i];
    return;
  }
  double r[6] = {t[0] * n[0] + t[1] * n[2], t[0] * n[1] + t[1] * n[3],
                 t[2] * n[0] + t[3] * n[2], t[2] * n[1] + t[3] * n[3],
                 t[4] * n[0] + t[5] * n[2] + n[4], t[4] * n[1] + t[5] * n[3] + n[5]};
  for (int i = 0; i < 6; ++i) out[i] = r[i];
}
enum { MIdentity, MScale, MRotate, MTranslate, MConcat, MInvert, MCreateBox, MGradientBox };
bool IsMatrix(M& m, const TValue& v) {
  TValue ctor = m.GetOf(Proto(m, 2), "constructor");
  return ctor.IsObject() && m.InstanceOf(v, ctor.O);
}
TValue MatrixOp(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue();
  double t[6];
  geom::ReadMatrix(m, c.This, t);
  auto arg = [&](std::size_t i, double def) { return i < c.Args.size() ? m.ToNumber(c.Args[i]) : def; };
  switch (c.Callee->Fn->Magic) {
    case MIdentity: { double v[6] = {1, 0, 0, 1, 0, 0}; SetMatrix(m, o, v); break; }
    // scale and rotate go through the object's own concat, as the reference player's do
    case MScale: {
      double v[6] = {arg(0, NAN), 0, 0, arg(1, NAN), 0, 0};
      m.CallMethodOf(c.This, "concat", {TValue(geom::NewMatrix(m, v))});
      break;
    }
    case MRotate: {
      double q = arg(0, NAN), co = std::cos(q), si = std::sin(q);
      double v[6] = {co, si, -si, co, 0, 0};
      m.CallMethodOf(c.This, "concat", {TValue(geom::NewMatrix(m, v))});
      break;
    }
    case MTranslate:
      t[4] += arg(0, NAN);
      t[5] += arg(1, NAN);
      SetMatrix(m, o, t);
      break;
    case MConcat: {
      double n[6];
      if (!geom::ReadMatrix(m, c.Arg(0), n)) return TValue();
      Concat(t, n, t);
      SetMatrix(m, o, t);
      break;
    }
    case MInvert: {
      // A singular matrix becomes the identity. The offsets come back through a point
      // of the matrix's own kind: on another object they are an undefined number.
      double det = t[0] * t[3] - t[1] * t[2];
      if (det == 0) {
        double v[6] = {1, 0, 0, 1, 0, 0};
        SetMatrix(m, o, v);
        break;
      }
      double a = t[3] / det, b = -t[1] / det, cc = -t[2] / det, d = t[0] / det;
      double v[6] = {a, b, cc, d, -(a * t[4] + cc * t[5]), -(b * t[4] + d * t[5])};
      if (!IsMatrix(m, c.This)) v[4] = v[5] = -m.ToNumber(TValue());
      SetMatrix(m, o, v);
      break;
    }
    // createBox: identity, rotate, scale by the object's own methods, then the offsets
    // as given; createGradientBox through the object's createBox
    case MCreateBox: {
      m.CallMethodOf(c.This, "identity", {});
      m.CallMethodOf(c.This, "rotate", {c.Arg(2)});
      m.CallMethodOf(c.This, "scale", {c.Arg(0), c.Arg(1)});
      m.SetOf(o, "tx", c.Args.size() > 3 ? c.Args[3] : TValue(0.0));
      m.SetOf(o, "ty", c.Args.size() > 4 ? c.Args[4] : TValue(0.0));
      break;
    }
    case MGradientBox: {
      double w = arg(0, NAN), h = arg(1, NAN);
      TValue tx = c.Args.size() > 3 ? c.Args[3] : TValue(0.0);
      TValue ty = c.Args.size() > 4 ? c.Args[4] : TValue(0.0);
      m.CallMethodOf(c.This, "createBox",
                     {TValue(w / 1638.4), TValue(h / 1638.4), c.Args.size() > 2 ? c.Args[2] : TValue(0.0),
                      AddV(m, tx, TValue(w / 2)), AddV(m, ty, TValue(h / 2))});
      break;
    }
  }
  return TValue();
}
TValue MatrixTransformPoint(M& m, TCall& c) {
  double t[6];
  geom::ReadMatrix(m, c.This, t);
  TValue p = c.Arg(0);
  double x = NumF(m, p, "x"), y = NumF(m, p, "y");
  if (!p.IsObject()) x = y = NAN;
  bool delta = c.Callee->Fn->Magic == 1;
  double nx = t[0] * x + t[2] * y + (delta ? 0 : t[4]);
  double ny = t[1] * x + t[3] * y + (delta ? 0 : t[5]);
  return geom::NewPoint(m, nx, ny);
}

// ---- ColorTransform ------------------------------------------------------------------

struct TCxData : TNativeData {
  double Mul[4] = {1, 1, 1, 1}, Add[4] = {0, 0, 0, 0};
};
TCxData* CxOf(const TValue& v) {
  return v.IsObject() ? dynamic_cast<TCxData*>(v.O->Data.get()) : nullptr;
}

TValue CxCtor(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue();
  auto* d = new TCxData;
  o->Data.reset(d);
  // all eight values or none
  if (c.Args.size() >= 8) {
    for (int i = 0; i < 4; ++i) d->Mul[i] = m.ToNumber(c.Arg(i));
    for (int i = 0; i < 4; ++i) d->Add[i] = m.ToNumber(c.Arg(4 + i));
  }
  return c.This;
}
// magic: 0..3 multipliers (red, green, blue, alpha), 4..7 offsets, 8 rgb
TValue CxGet(M&, TCall& c) {
  TCxData* d = CxOf(c.This);
  if (!d) return TValue();
  int k = c.Callee->Fn->Magic;
  if (k < 4) return d->Mul[k];
  if (k < 8) return d->Add[k - 4];
  return double(uint32_t((uint32_t(ToInt32(d->Add[0])) << 16) | (uint32_t(ToInt32(d->Add[1])) << 8) |
                         uint32_t(ToInt32(d->Add[2]))));
}
TValue CxSet(M& m, TCall& c) {
  TCxData* d = CxOf(c.This);
  if (!d || c.Args.empty()) return TValue();
  int k = c.Callee->Fn->Magic;
  double v = m.ToNumber(c.Arg(0));
  if (k < 4) d->Mul[k] = v;
  else if (k < 8) d->Add[k - 4] = v;
  else {
    uint32_t rgb = ToUint32(v);
    for (int i = 0; i < 3; ++i) {
      d->Mul[i] = 0;
      d->Add[i] = double((rgb >> (16 - 8 * i)) & 0xFF);
    }
  }
  return TValue();
}
TValue CxConcat(M&, TCall& c) {
  TCxData* d = CxOf(c.This);
  TCxData* n = CxOf(c.Arg(0));
  if (!d || !n) return TValue();
  for (int i = 0; i < 4; ++i) {
    d->Add[i] = d->Add[i] + n->Add[i] * d->Mul[i];
    d->Mul[i] = d->Mul[i] * n->Mul[i];
  }
  return TValue();
}
const char* const CxNames[8] = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                                "redOffset", "greenOffset", "blueOffset", "alphaOffset"};
TValue CxToString(M& m, TCall& c) {
  std::string s = "(";
  for (int i = 0; i < 8; ++i) {
    if (i) s += ", ";
    s += std::string(CxNames[i]) + "=" + m.ToString(m.Get(c.This, CxNames[i]));
  }
  return s + ")";
}

// ---- Transform -----------------------------------------------------------------------

IClip* TransformClip(const TValue& t) {
  if (!t.IsObject()) return nullptr;
  for (TObject* x : t.O->Extra)
    if (x && x->Kind == TKind::Clip) return x->Clip;
  return nullptr;
}
TValue TransformCtor(M& m, TCall& c) {
  TObject* o = This(c);
  TValue k = c.Arg(0);
  if (!o || !k.IsObject() || k.O->Kind != TKind::Clip) return TValue();
  o->Extra.push_back(k.O);
  o->Native = true;
  return c.This;
}
TObject* NewCx(M& m, const double mul[4], const double add[4]) {
  TObject* o = m.NewObject(Proto(m, 3));
  auto* d = new TCxData;
  for (int i = 0; i < 4; ++i) { d->Mul[i] = mul[i]; d->Add[i] = add[i]; }
  o->Data.reset(d);
  return o;
}
// magic: 0 matrix, 1 concatenatedMatrix, 2 colorTransform, 3 concatenatedColorTransform,
// 4 pixelBounds
// The class a transform's value is made by, as the movie has it now (a movie may have
// taken it away).
bool GeomClassThere(M& m, const char* name) {
  TObject* pkg = geom::Package(m, "geom");
  if (!pkg) return false;
  TValue v = m.GetOf(pkg, name);
  return v.IsObject() && v.O->Fn;
}
TValue TransformGet(M& m, TCall& c) {
  IClip* k = TransformClip(c.This);
  if (!k) return TValue();
  static const char* const classOf[5] = {"Matrix", "Matrix", "ColorTransform", "ColorTransform", "Rectangle"};
  int magic = c.Callee->Fn->Magic;
  if (magic >= 0 && magic < 5 && !GeomClassThere(m, classOf[magic])) return TValue();
  switch (magic) {
    case 0: case 1: {
      double v[6];
      k->GetMatrix(v, c.Callee->Fn->Magic == 1);
      return geom::NewMatrix(m, v);
    }
    case 2: case 3: {
      double mul[4], add[4];
      k->GetColorTransform(mul, add);
      if (c.Callee->Fn->Magic == 3)
        for (IClip* p = k->Parent(); p; p = p->Parent()) {
          double pm[4], pa[4];
          p->GetColorTransform(pm, pa);
          // offsets kept as the reference keeps them: whole, in 16 bits
          for (int i = 0; i < 4; ++i) {
            add[i] = int16_t(ToInt32(std::floor(add[i] * pm[i] + pa[i])));
            mul[i] *= pm[i];
          }
        }
      return NewCx(m, mul, add);
    }
    case 4: {
      double x0, y0, x1, y1;
      if (!k->Bounds(nullptr, x0, y0, x1, y1)) x0 = y0 = x1 = y1 = 0;
      return geom::NewRectangle(m, x0, y0, x1 - x0, y1 - y0);
    }
  }
  return TValue();
}
TValue TransformSet(M& m, TCall& c) {
  IClip* k = TransformClip(c.This);
  if (!k) return TValue();
  TValue v = c.Arg(0);
  switch (c.Callee->Fn->Magic) {
    case 0: {
      if (!v.IsObject() || !m.InstanceOf(v, m.GetOf(Proto(m, 2), "constructor").O)) return TValue();
      double t[6];
      geom::ReadMatrix(m, v, t);
      k->SetMatrix(t);
      break;
    }
    case 2: {
      TCxData* d = CxOf(v);
      if (!d) return TValue();
      double mul[4], add[4];
      for (int i = 0; i < 4; ++i) {
        mul[i] = int16_t(ToInt32(d->Mul[i] * 256)) / 256.0;
        add[i] = int16_t(ToInt32(d->Add[i]));
      }
      k->SetColorTransform(mul, add);
      break;
    }
  }
  return TValue();
}

// MovieClip.prototype.transform
TValue ClipTransformGet(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o || o->Kind != TKind::Clip || !o->Clip) return TValue();
  // made by whatever flash.geom.Transform names now
  TValue flash = m.GetOf(m.Global(), "flash");
  TValue geom = flash.IsObject() ? m.GetOf(flash.O, "geom") : TValue();
  TValue ctor = geom.IsObject() ? m.GetOf(geom.O, "Transform") : TValue();
  if (!ctor.IsObject() || !ctor.O->IsFunction()) return TValue();
  return m.Construct(ctor, {TValue(o)});
}
TValue ClipTransformSet(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o || o->Kind != TKind::Clip || !o->Clip) return TValue();
  IClip* from = TransformClip(c.Arg(0));
  if (!from) return TValue();
  double t[6], mul[4], add[4];
  from->GetMatrix(t, false);
  from->GetColorTransform(mul, add);
  o->Clip->SetMatrix(t);
  o->Clip->SetColorTransform(mul, add);
  (void)m;
  return TValue();
}

// ---- installing ----------------------------------------------------------------------

struct TGeomProtos : TNativeData {
  TObject* P[5] = {};
  void Mark(std::vector<TObject*>& todo) const override {
    for (TObject* p : P) todo.push_back(p);
  }
};

// The prototypes live on a hidden holder object of the global object.
TObject* Holder(M& m) {
  for (TObject* x : m.Global()->Extra)
    if (x && dynamic_cast<TGeomProtos*>(x->Data.get())) return x;
  return nullptr;
}
TObject* Proto(M& m, int which) {
  TObject* h = Holder(m);
  TObject* p = h ? static_cast<TGeomProtos*>(h->Data.get())->P[which] : nullptr;
  return p ? p : m.FObjectProto;
}

void Accessor(M& m, TObject* proto, const char* name, TNative get, TNative set, int magic,
              uint16_t flags = FlagDontEnum | FlagDontDelete) {
  TProp& p = proto->Put(name);
  p.Value = TValue();
  p.Getter = m.NewFunction(get, magic);
  p.Setter = set ? m.NewFunction(set, magic) : nullptr;
  p.Flags = flags;
}

struct TMethod { const char* Name; TNative Fn; int Magic; };
void Methods(M& m, TObject* o, uint16_t flags, std::initializer_list<TMethod> list) {
  for (const TMethod& f : list) m.DefineNative(o, f.Name, f.Fn, f.Magic, flags);
}
void Methods(M& m, TObject* o, std::initializer_list<TMethod> list) { Methods(m, o, FlagDontEnum, list); }

}  // namespace

TObject* geom::Package(TMachine& m, const char* name) {
  // found whatever the version of the running code
  const TProp* f = m.Global()->Find("flash", true);
  if (!f || !f->Value.IsObject()) return nullptr;
  const TProp* p = f->Value.O->Find(name, true);
  return p && p->Value.IsObject() ? p->Value.O : nullptr;
}

void InstallGeom(TMachine& m) {
  TObject* g = m.Global();
  TObject* holder = m.NewPlain();
  auto* protos = new TGeomProtos;
  holder->Data.reset(protos);
  g->Extra.push_back(holder);

  // flash and its packages, seen from version 8 on; for..in lists them in the reverse
  // of this order
  TObject* flash = m.NewPlain();
  m.Define(g, "flash", flash, FlagDontEnum | FlagV8);
  // made as by new Object: its constructor and __proto__ are hidden members of its own
  m.Define(flash, "constructor", m.GetOf(m.FObjectProto, "constructor"), FlagDontEnum);
  m.Define(flash, "__proto__", m.FObjectProto, FlagDontEnum);
  auto package = [&](const char* name) {
    TObject* p = m.NewPlain();
    m.Define(flash, name, p, 0);
    return p;
  };
  package("text");
  package("display");
  package("filters");
  TObject* geomPkg = package("geom");
  package("net");
  package("external");
  package("automation");

  TObject* pp = protos->P[0] = m.NewObject(m.FObjectProto);
  TObject* point = DefineClass(m, geomPkg, "Point", PointCtor, pp, 0);
  Methods(m, pp, {{"add", PointAdd, 0}, {"subtract", PointAdd, 1}, {"equals", PointEquals, 0},
                  {"clone", PointClone, 0}, {"normalize", PointNormalize, 0}, {"offset", PointOffset, 0},
                  {"toString", PointToString, 0}});
  Accessor(m, pp, "length", PointLength, nullptr, 0);
  Methods(m, point, {{"distance", PointDistance, 0}, {"interpolate", PointInterpolate, 0},
                     {"polar", PointPolar, 0}});

  TObject* rp = protos->P[1] = m.NewObject(m.FObjectProto);
  DefineClass(m, geomPkg, "Rectangle", RectCtor, rp, 0);
  Methods(m, rp, 0, {{"clone", RectClone, 0}, {"contains", RectContains, 0},
                  {"containsPoint", RectContainsPoint, 0}, {"containsRectangle", RectContainsRect, 0},
                  {"equals", RectEquals, 0}, {"inflate", RectInflate, 0}, {"inflatePoint", RectInflatePoint, 0},
                  {"intersection", RectIntersection, 0}, {"intersects", RectIntersection, 1},
                  {"isEmpty", RectIsEmpty, 0}, {"offset", RectOffset, 0}, {"offsetPoint", RectOffset, 1},
                  {"setEmpty", RectSetEmpty, 0}, {"toString", RectToString, 0}, {"union", RectUnion, 0}});
  static const char* const rectProps[] = {"left", "top", "right", "bottom", "size", "topLeft", "bottomRight"};
  // a rectangle's members show in a for-in, unlike the other classes'
  for (int i = 0; i < 7; ++i) Accessor(m, rp, rectProps[i], RectGet, RectSet, i, FlagDontDelete);

  TObject* mp = protos->P[2] = m.NewObject(m.FObjectProto);
  DefineClass(m, geomPkg, "Matrix", MatrixCtor, mp, 0);
  Methods(m, mp, {{"identity", MatrixOp, MIdentity}, {"scale", MatrixOp, MScale},
                  {"rotate", MatrixOp, MRotate}, {"translate", MatrixOp, MTranslate},
                  {"concat", MatrixOp, MConcat}, {"invert", MatrixOp, MInvert},
                  {"createBox", MatrixOp, MCreateBox}, {"createGradientBox", MatrixOp, MGradientBox},
                  {"clone", MatrixClone, 0}, {"transformPoint", MatrixTransformPoint, 0},
                  {"deltaTransformPoint", MatrixTransformPoint, 1}, {"toString", MatrixToString, 0}});

  TObject* cp = protos->P[3] = m.NewObject(m.FObjectProto);
  DefineClass(m, geomPkg, "ColorTransform", CxCtor, cp, 0)->Fn->NativeStorage = true;
  // enumerable, unlike the other classes' members
  static const int cxOrder[8] = {3, 0, 1, 2, 7, 4, 5, 6};
  for (int i : cxOrder) Accessor(m, cp, CxNames[i], CxGet, CxSet, i, FlagDontDelete);
  Accessor(m, cp, "rgb", CxGet, CxSet, 8, FlagDontDelete);
  m.DefineNative(cp, "concat", CxConcat, 0, FlagDontDelete);
  m.DefineNative(cp, "toString", CxToString, 0, FlagDontDelete);

  TObject* tp = protos->P[4] = m.NewObject(m.FObjectProto);
  DefineClass(m, geomPkg, "Transform", TransformCtor, tp, 0)->Fn->NewMayFail = true;
  static const char* const transformProps[] = {"matrix", "concatenatedMatrix", "colorTransform",
                                               "concatenatedColorTransform", "pixelBounds"};
  for (int i = 0; i < 5; ++i) Accessor(m, tp, transformProps[i], TransformGet, TransformSet, i, FlagDontDelete);

  InstallBitmapData(m);
  InstallFilters(m);

  // a version 6 or 7 movie sees the property as a plain one it may overwrite
  Accessor(m, m.FClipProto, "transform", ClipTransformGet, ClipTransformSet, 0,
           FlagDontEnum | FlagDontDelete | FlagV8);
}

}  // namespace script
