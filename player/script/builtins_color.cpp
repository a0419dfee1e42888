// Color: the colour transform of a clip, named by the target given to the constructor
// (a clip, or anything whose string is a path, read again at every call).
// Multipliers are kept as 8.8 fixed point, as the reference player keeps them.
#include "player/script/builtins.h"

#include <cmath>

namespace script {

using namespace bi;
using M = TMachine;

namespace {

IClip* Target(M& m, TCall& c) {
  TObject* self = This(c);
  if (!self) return nullptr;
  TValue t = m.GetOf(self, "target");
  if (t.IsObject() && t.O->Kind == TKind::Clip) return t.O->Clip;
  if (t.IsNullish()) return nullptr;
  std::string path = m.ToString(t);
  if (path.empty()) return nullptr;
  return m.ResolveClipPath(nullptr, path);
}

// a percentage as the signed 8.8 multiplier it becomes (12800 wraps to -128)
double Fixed88(double percent) { return int16_t(ToInt32(percent * 256.0 / 100.0)) / 256.0; }

TValue ColorCtor(M& m, TCall& c) {
  TObject* self = This(c);
  if (!Constructing(m, c)) return TValue();
  self->Kind = TKind::Color;
  m.SetOf(self, "target", c.Arg(0));
  LockProto(self);
  return c.This;
}

TValue GetRGB(M& m, TCall& c) {
  IClip* k = Target(m, c);
  if (!k) return TValue();
  double mul[4], add[4];
  k->GetColorTransform(mul, add);
  int r = int(add[0]) & 0xFF, g = int(add[1]) & 0xFF, b = int(add[2]) & 0xFF;
  return double((r << 16) | (g << 8) | b);
}

TValue SetRGB(M& m, TCall& c) {
  IClip* k = Target(m, c);
  if (!k || c.Args.empty()) return TValue();
  uint32_t rgb = ToUint32(Num(m, c, 0));
  double mul[4], add[4];
  k->GetColorTransform(mul, add);
  for (int i = 0; i < 3; ++i) {
    mul[i] = 0;
    add[i] = double((rgb >> (16 - 8 * i)) & 0xFF);
  }
  k->SetColorTransform(mul, add);
  return TValue();
}

const char* const MulNames[4] = {"ra", "ga", "ba", "aa"};
const char* const AddNames[4] = {"rb", "gb", "bb", "ab"};

TValue GetTransform(M& m, TCall& c) {
  IClip* k = Target(m, c);
  if (!k) return TValue();
  double mul[4], add[4];
  k->GetColorTransform(mul, add);
  TObject* o = m.NewPlain();
  for (int i = 0; i < 4; ++i) {
    m.SetOf(o, MulNames[i], Fixed88(mul[i] * 100) * 100);
    m.SetOf(o, AddNames[i], std::trunc(add[i]));
  }
  return o;
}

TValue SetTransform(M& m, TCall& c) {
  IClip* k = Target(m, c);
  TValue t = c.Arg(0);
  if (!k || !t.IsObject()) return TValue();
  double mul[4], add[4];
  k->GetColorTransform(mul, add);
  for (int i = 0; i < 4; ++i) {
    if (m.Has(t.O, MulNames[i])) {
      double v = m.ToNumber(m.GetOf(t.O, MulNames[i]));
      mul[i] = std::isfinite(v) ? Fixed88(v) : 0;
    }
    if (m.Has(t.O, AddNames[i])) {
      double v = m.ToNumber(m.GetOf(t.O, AddNames[i]));
      add[i] = std::isfinite(v) ? std::trunc(v) : 0;
    }
  }
  k->SetColorTransform(mul, add);
  return TValue();
}

}  // namespace

void InstallColor(TMachine& m) {
  TObject* cp = m.FColorProto = m.NewObject(m.FObjectProto);
  DefineClass(m, m.Global(), "Color", ColorCtor, cp);
  m.DefineNative(cp, "setRGB", SetRGB);
  m.DefineNative(cp, "setTransform", SetTransform);
  m.DefineNative(cp, "getRGB", GetRGB);
  m.DefineNative(cp, "getTransform", GetTransform);
  m.Global()->Extra.push_back(cp);
}

}  // namespace script
