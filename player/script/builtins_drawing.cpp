// The drawing methods of MovieClip: lineStyle, beginFill, beginGradientFill, moveTo,
// lineTo, curveTo, endFill, clear. They read their arguments here and hand the clip one
// command each.
#include "player/script/builtins.h"

#include <cmath>

namespace script {

namespace {

IClip* DrawClip(TCall& c) {
  TObject* o = c.ThisObject();
  return o && o->Kind == TKind::Clip && o->Clip && o->Clip->Kind() == TClipKind::Movie ? o->Clip
                                                                                         : nullptr;
}

uint32_t Rgb(TMachine& m, const TValue& v) { return ToUint32(m.ToNumber(v)) & 0xFFFFFF; }

double Alpha(TMachine& m, TCall& c, std::size_t i) {
  if (i >= c.Args.size() || c.Args[i].IsUndefined()) return 100;
  double a = m.ToNumber(c.Args[i]);
  if (std::isnan(a)) return 0;
  return std::max(0.0, std::min(100.0, a));
}

TValue LineStyle(TMachine& m, TCall& c) {
  IClip* k = DrawClip(c);
  if (!k) return TValue();
  TDrawCommand d;
  double w = c.Args.empty() ? NAN : m.ToNumber(c.Args[0]);
  if (std::isnan(w)) {
    d.Op = TDrawOp::LineOff;
  } else {
    d.Op = TDrawOp::LineStyle;
    d.V[0] = std::max(0.0, std::min(255.0, w));
    d.Rgb = Rgb(m, c.Arg(1));
    d.Alpha = Alpha(m, c, 2);
  }
  k->Draw(d);
  return TValue();
}

TValue BeginFill(TMachine& m, TCall& c) {
  IClip* k = DrawClip(c);
  if (!k) return TValue();
  TDrawCommand d;
  if (c.Args.empty() || c.Args[0].IsUndefined()) {
    d.Op = TDrawOp::EndFill;  // no colour: no fill from here on
  } else {
    d.Op = TDrawOp::Fill;
    d.Rgb = Rgb(m, c.Args[0]);
    d.Alpha = Alpha(m, c, 1);
  }
  k->Draw(d);
  return TValue();
}

std::vector<TValue> Elements(TMachine& m, const TValue& v) {
  if (!v.IsObject() || v.O->Kind != TKind::Array) return {};
  return ArrayValues(m, v.O);
}

TValue BeginGradientFill(TMachine& m, TCall& c) {
  IClip* k = DrawClip(c);
  if (!k || c.Args.size() < 5) return TValue();
  std::string type = m.ToString(c.Args[0]);
  if (type != "linear" && type != "radial") return TValue();
  std::vector<TValue> colors = Elements(m, c.Args[1]), alphas = Elements(m, c.Args[2]),
                      ratios = Elements(m, c.Args[3]);
  if (colors.empty() || colors.size() != alphas.size() || colors.size() != ratios.size() ||
      !c.Args[4].IsObject())
    return TValue();
  TDrawCommand d;
  d.Op = TDrawOp::Gradient;
  d.Radial = type == "radial";
  for (std::size_t i = 0; i < colors.size() && i < 15; ++i) {
    d.Colors.push_back(Rgb(m, colors[i]));
    double a = m.ToNumber(alphas[i]);
    d.Alphas.push_back(std::isnan(a) ? 0 : std::max(0.0, std::min(100.0, a)));
    double r = m.ToNumber(ratios[i]);
    d.Ratios.push_back(std::isnan(r) ? 0 : std::max(0.0, std::min(255.0, r)));
  }
  TObject* mx = c.Args[4].O;
  auto num = [&](const char* n) { return m.ToNumber(m.GetOf(mx, n)); };
  if (m.ToString(m.GetOf(mx, "matrixType")) == "box") {
    // A box of w by h at x, y, turned by r about its centre.
    double w = num("w"), h = num("h"), r = num("r"), x = num("x"), y = num("y");
    double sx = w / 1638.4, sy = h / 1638.4;
    d.Matrix[0] = std::cos(r) * sx;
    d.Matrix[1] = std::sin(r) * sx;
    d.Matrix[2] = -std::sin(r) * sy;
    d.Matrix[3] = std::cos(r) * sy;
    d.Matrix[4] = x + w / 2;
    d.Matrix[5] = y + h / 2;
  } else if (m.Has(mx, "tx") && !m.Has(mx, "g")) {
    // a flash.geom.Matrix: from the gradient's square of 1638.4 pixels to the clip's
    static const char* const names[6] = {"a", "b", "c", "d", "tx", "ty"};
    for (int i = 0; i < 6; ++i) d.Matrix[i] = num(names[i]);
  } else {
    // a b 0 / d e 0 / g h 1, in pixels of the gradient's unit square
    d.Matrix[0] = num("a") / 1638.4 * 2;
    d.Matrix[1] = num("b") / 1638.4 * 2;
    d.Matrix[2] = num("d") / 1638.4 * 2;
    d.Matrix[3] = num("e") / 1638.4 * 2;
    d.Matrix[4] = num("g");
    d.Matrix[5] = num("h");
  }
  for (double v : d.Matrix)
    if (!std::isfinite(v)) return TValue();
  // spreadMethod, interpolationMethod, focalPointRatio
  if (c.Args.size() > 5) {
    std::string spread = m.ToString(c.Args[5]);
    d.Spread = spread == "reflect" ? 1 : spread == "repeat" ? 2 : 0;
  }
  if (c.Args.size() > 6) d.Interpolation = m.ToString(c.Args[6]) == "linearRGB" ? 1 : 0;
  if (c.Args.size() > 7 && d.Radial) {
    double f = m.ToNumber(c.Args[7]);
    d.Focal = std::isfinite(f) ? std::max(-1.0, std::min(1.0, f)) : 0;
  }
  k->Draw(d);
  return TValue();
}

TValue Pen(TMachine& m, TCall& c) {
  IClip* k = DrawClip(c);
  if (!k) return TValue();
  TDrawCommand d;
  d.Op = TDrawOp(c.Callee->Fn->Magic);
  std::size_t n = d.Op == TDrawOp::CurveTo ? 4 : 2;
  if (d.Op == TDrawOp::EndFill || d.Op == TDrawOp::Clear) n = 0;
  if (c.Args.size() < n) return TValue();
  for (std::size_t i = 0; i < n; ++i) {
    d.V[i] = m.ToNumber(c.Args[i]);
    if (!std::isfinite(d.V[i])) return TValue();  // the pen stays where it is
  }
  k->Draw(d);
  return TValue();
}

}  // namespace

void InstallDrawing(TMachine& m) {
  TObject* cp = m.FClipProto;
  m.DefineNative(cp, "lineStyle", LineStyle);
  m.DefineNative(cp, "beginFill", BeginFill);
  m.DefineNative(cp, "beginGradientFill", BeginGradientFill);
  m.DefineNative(cp, "moveTo", Pen, int(TDrawOp::MoveTo));
  m.DefineNative(cp, "lineTo", Pen, int(TDrawOp::LineTo));
  m.DefineNative(cp, "curveTo", Pen, int(TDrawOp::CurveTo));
  m.DefineNative(cp, "endFill", Pen, int(TDrawOp::EndFill));
  m.DefineNative(cp, "clear", Pen, int(TDrawOp::Clear));
}

}  // namespace script
