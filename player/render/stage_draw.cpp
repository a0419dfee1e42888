// The display tree walked back to front: every object drawn through its matrices and
// colour transforms, masks drawn into coverage buffers that clip the depths they cover,
// blend modes and filters through layers of their own.
#include "player/render/stage_draw.h"

#include "player/render/text.h"

#include <algorithm>
#include <cmath>

namespace render {

namespace {

using swf::TDisplayObject;
using swf::TObjectKind;

struct TMaskEntry {
  int32_t UpTo = 0;
  std::vector<uint8_t> Coverage;
};

class TDrawer {
 public:
  TDrawer(const swf::TStage& stage, TQuality q) : FStage(stage), FQuality(q) {
    FBitmaps = [this](uint16_t id) -> const swf::TBitmap* {
      const swf::TCharacter* c = (FMovieNow ? *FMovieNow : FStage.Movie()).Find(id);
      return c && c->Bitmap ? c->Bitmap.get() : nullptr;
    };
  }

  void Object(TCanvas& c, const TDisplayObject& o, const TAffine& parent,
              const swf::TCxform& parentCx, unsigned nesting, unsigned layers);
  void Children(TCanvas& c, const TDisplayObject& o, const TAffine& m, const swf::TCxform& cx,
                unsigned nesting, unsigned layers);
  double Scale = 1;  // device pixels per movie pixel
  void Own(TCanvas& c, const TDisplayObject& o, const TAffine& m) {
    if (o.Movie) FMovieNow = o.Movie;
    Content(c, o, m, swf::TCxform(), 0, 0);
  }

 private:
  void Content(TCanvas& c, const TDisplayObject& o, const TAffine& m, const swf::TCxform& cx,
               unsigned nesting, unsigned layers);

  const swf::TStage& FStage;
  TQuality FQuality;
  TBitmapLookup FBitmaps;
  const swf::TMovie* FMovieNow = nullptr;  // whose characters the object drawn uses
  std::size_t FDrawn = 0;
};

swf::TShape BitmapShape(const swf::TBitmap& b, uint16_t id) {
  swf::TShape s;
  swf::TFillStyle f;
  f.Type = swf::FillClippedBitmapHard;
  f.BitmapId = id;
  f.Matrix.ScaleX = f.Matrix.ScaleY = 20;
  s.Fills.push_back(f);
  int32_t w = int32_t(b.Width) * 20, h = int32_t(b.Height) * 20;
  const int32_t pts[5][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    swf::TEdge e;
    e.X0 = pts[i][0]; e.Y0 = pts[i][1]; e.X1 = pts[i + 1][0]; e.Y1 = pts[i + 1][1];
    e.Fill1 = 1;
    s.Edges.push_back(e);
  }
  swf::TStyleGroup g;
  g.FillCount = 1;
  g.EdgeCount = 4;
  s.Groups.push_back(g);
  s.Bounds = s.EdgeBounds = {0, 0, w, h};
  return s;
}

void TDrawer::Object(TCanvas& c, const TDisplayObject& o, const TAffine& parent,
                     const swf::TCxform& parentCx, unsigned nesting, unsigned layers) {
  if (!o.Visible || nesting > swf::MaxNesting || FDrawn >= MaxDrawnObjects) return;
  ++FDrawn;
  struct TKeep {
    const swf::TMovie*& Now;
    const swf::TMovie* Was;
    ~TKeep() { Now = Was; }
  } keep{FMovieNow, FMovieNow};
  if (o.Movie) FMovieNow = o.Movie;
  TAffine m = TAffine::From(o.Matrix).Then(parent);
  swf::TCxform cx = o.Cxform.Then(parentCx);
  bool blended = o.Blend != swf::TBlendMode::Normal && o.Blend != swf::TBlendMode::Layer &&
                 o.Blend <= swf::TBlendMode::HardLight;  // a mode past the known ones draws as normal
  bool filtered = !o.Filters.empty();
  TCanvas layer;
  if ((blended || filtered) && !c.MaskMode && layers < MaxLayers && c.NewLayer(layer)) {
    Content(layer, o, m, cx, nesting, layers + 1);
    if (filtered) ApplyFilters(layer, o.Filters, Scale);
    if (const std::vector<uint8_t>* mask = c.Mask()) {
      auto& px = layer.Pixels();
      for (std::size_t i = 0; i < px.size() && i < mask->size(); ++i) {
        uint32_t k = (*mask)[i];
        if (k == 255) continue;
        uint32_t p = px[i];
        uint32_t rb = ((p & 0xFF00FF) * k / 255) & 0xFF00FF;
        uint32_t ag = (((p >> 8) & 0xFF00FF) * k / 255) & 0xFF00FF;
        px[i] = rb | (ag << 8);
      }
    }
    Composite(c, layer, blended ? o.Blend : swf::TBlendMode::Normal);
    return;
  }
  Content(c, o, m, cx, nesting, layers);
}

void TDrawer::Content(TCanvas& c, const TDisplayObject& o, const TAffine& m,
                      const swf::TCxform& cx, unsigned nesting, unsigned layers) {
  const swf::TCharacter* ch = o.Character;
  switch (o.Kind) {
    case TObjectKind::Shape:
      if (ch) DrawShape(c, ch->Shape, m, cx, FQuality, FBitmaps);
      return;
    case TObjectKind::Morph:
      // The shape between the two ends is made for each draw: its edges count first.
      if (ch && ch->Morph &&
          (!c.Budget || TWorkBudget::Take(c.Budget->Edges, ch->Morph->Start.Edges.size())))
        DrawShape(c, ch->Morph->Interpolate(o.Ratio), m, cx, FQuality, FBitmaps);
      return;
    case TObjectKind::Bitmap:
      if (ch && ch->Bitmap && ch->Bitmap->Width && ch->Bitmap->Height) {
        // A loaded picture has no id in any movie: the fill names it directly.
        const swf::TBitmap* own = ch->Bitmap.get();
        TBitmapLookup self = [own](uint16_t) { return own; };
        DrawShape(c, BitmapShape(*ch->Bitmap, o.CharacterId), m, cx, FQuality, self);
      }
      return;
    case TObjectKind::Text:
    case TObjectKind::StaticText:
      if (ch) DrawTextObject(c, FStage, o, m, cx, FQuality);
      return;
    case TObjectKind::Video:
      return;  // the player decodes no video: its frames show nothing
    case TObjectKind::Root:
    case TObjectKind::Sprite:
    case TObjectKind::Button:
      if (o.Drawing && !o.Drawing->Empty())
        DrawShape(c, o.Drawing->Shape(), m, cx, FQuality, FBitmaps);
      Children(c, o, m, cx, nesting, layers);
      return;
  }
}

void TDrawer::Children(TCanvas& c, const TDisplayObject& o, const TAffine& m,
                       const swf::TCxform& cx, unsigned nesting, unsigned layers) {
  const std::vector<uint8_t>* outer = c.Mask();
  std::vector<TMaskEntry> masks;
  auto restore = [&] { c.SetMask(masks.empty() ? outer : &masks.back().Coverage); };
  for (const auto& [depth, child] : o.Children) {
    if (FDrawn >= MaxDrawnObjects) break;
    bool popped = false;
    while (!masks.empty() && depth > masks.back().UpTo) {
      masks.pop_back();
      popped = true;
    }
    if (popped) restore();
    if (child->MaskeeId) continue;  // a script's mask is not painted
    if (child->IsMask) {
      if (child->ClipDepth <= depth || layers + masks.size() >= MaxLayers) continue;
      // The mask's outline, clipped by the masks already in force.
      TCanvas shape;
      if (!c.NewLayer(shape)) continue;
      shape.MaskMode = true;
      shape.SetMask(c.Mask());
      Object(shape, *child, m, swf::TCxform(), nesting + 1, layers + 1);
      TMaskEntry e;
      e.UpTo = child->ClipDepth;
      e.Coverage.resize(shape.Pixels().size());
      for (std::size_t i = 0; i < e.Coverage.size(); ++i)
        e.Coverage[i] = uint8_t(shape.Pixels()[i] >> 24);
      masks.push_back(std::move(e));
      restore();
      continue;
    }
    Object(c, *child, m, cx, nesting + 1, layers);
  }
  c.SetMask(outer);
}

}  // namespace

namespace {

// One budget for a whole picture, unless the caller gave the canvas its own; the canvas
// gets back what it had.
class TBudgetScope {
 public:
  explicit TBudgetScope(TCanvas& canvas) : FCanvas(canvas), FGiven(canvas.Budget) {
    if (!FGiven) FCanvas.Budget = &FOwn;
  }
  ~TBudgetScope() { FCanvas.Budget = FGiven; }
  TBudgetScope(const TBudgetScope&) = delete;
  TBudgetScope& operator=(const TBudgetScope&) = delete;

 private:
  TCanvas& FCanvas;
  TWorkBudget* const FGiven;
  TWorkBudget FOwn;
};

}  // namespace

void DrawStage(TCanvas& canvas, const swf::TStage& stage, const TStageView& view) {
  if (view.Background) canvas.Clear(stage.Background());
  if (!stage.Root()) return;
  TBudgetScope budget(canvas);
  TDrawer d(stage, view.Quality);
  const TAffine& v = view.MovieToDevice;
  d.Scale = std::sqrt(std::fabs(v.A * v.D - v.B * v.C)) * 20;
  d.Children(canvas, *stage.Root(), v, swf::TCxform(), 0, 0);
  for (const TDisplayObject* level : stage.Levels())
    if (level != stage.Root()) d.Object(canvas, *level, v, swf::TCxform(), 0, 0);
}

void DrawObject(TCanvas& canvas, const swf::TStage& stage, const swf::TDisplayObject& o,
                const TAffine& toDevice, TQuality quality) {
  TBudgetScope budget(canvas);
  TDrawer d(stage, quality);
  d.Scale = std::sqrt(std::fabs(toDevice.A * toDevice.D - toDevice.B * toDevice.C)) * 20;
  d.Own(canvas, o, toDevice);
}

void DrawTextObject(TCanvas& canvas, const swf::TStage& stage, const swf::TDisplayObject& o,
                    const TAffine& toDevice, const swf::TCxform& cx, TQuality quality) {
  if (o.Kind == TObjectKind::StaticText && o.Character && o.Character->StaticText) {
    DrawStaticText(canvas, *o.Character->StaticText, o.Movie ? *o.Movie : stage.Movie(), toDevice, cx,
                   quality);
  } else if (o.Kind == TObjectKind::Text && o.Field) {
    DrawTextField(canvas, *o.Field, swf::SystemFonts(), toDevice, cx, quality);
  }
}

// ---- blend modes --------------------------------------------------------------------------

namespace {

inline float Ch(uint32_t p, int s) { return float((p >> s) & 0xFF) / 255.0f; }
inline uint32_t Pack(float a, float r, float g, float b) {
  auto q = [](float v) -> uint32_t {
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    return uint32_t(v * 255.0f + 0.5f);
  };
  uint32_t A = q(a), R = std::min(q(r), A), G = std::min(q(g), A), B = std::min(q(b), A);
  return (A << 24) | (R << 16) | (G << 8) | B;
}

}  // namespace

void Composite(TCanvas& dst, const TCanvas& layer, swf::TBlendMode mode) {
  if (dst.Width() != layer.Width() || dst.Height() != layer.Height()) return;
  auto& d = dst.Pixels();
  const auto& s = layer.Pixels();
  using M = swf::TBlendMode;
  for (std::size_t i = 0; i < d.size(); ++i) {
    uint32_t sp = s[i];
    if (sp == 0 && mode != M::Alpha) continue;
    uint32_t dp = d[i];
    float sa = Ch(sp, 24), da = Ch(dp, 24);
    float sc[3] = {Ch(sp, 16), Ch(sp, 8), Ch(sp, 0)};
    float dc[3] = {Ch(dp, 16), Ch(dp, 8), Ch(dp, 0)};
    float oc[3];
    float oa = sa + da - sa * da;
    for (int k = 0; k < 3; ++k) {
      float S = sc[k], D = dc[k];
      float rest = S * (1 - da) + D * (1 - sa);
      switch (mode) {
        case M::Multiply: oc[k] = S * D + rest; break;
        case M::Screen: oc[k] = S + D - S * D; break;
        case M::Lighten: oc[k] = std::max(S * da, D * sa) + rest; break;
        case M::Darken: oc[k] = std::min(S * da, D * sa) + rest; break;
        case M::Difference: oc[k] = S + D - 2 * std::min(S * da, D * sa); break;
        case M::Add: oc[k] = std::min(1.0f, S + D); break;
        case M::Subtract: oc[k] = std::max(0.0f, D - S * (da > 0 ? 1 : 0)); break;
        case M::Invert: oc[k] = (da - D) * sa + D * (1 - sa); break;
        case M::Overlay:
          oc[k] = (2 * D < da ? 2 * S * D : sa * da - 2 * (da - D) * (sa - S)) + rest;
          break;
        case M::HardLight:
          oc[k] = (2 * S < sa ? 2 * S * D : sa * da - 2 * (da - D) * (sa - S)) + rest;
          break;
        case M::Alpha: oc[k] = D * sa; break;
        case M::Erase: oc[k] = D * (1 - sa); break;
        default: oc[k] = S + D * (1 - sa); break;
      }
    }
    if (mode == M::Add) oa = std::min(1.0f, sa + da);
    if (mode == M::Subtract || mode == M::Invert) oa = da;
    if (mode == M::Alpha) oa = da * sa;
    if (mode == M::Erase) oa = da * (1 - sa);
    d[i] = Pack(oa, oc[0], oc[1], oc[2]);
  }
}

// ---- filters --------------------------------------------------------------------------

namespace {

// Box blur of one channel plane, `passes` times, radius r each way.
void BoxBlur(std::vector<float>& plane, int w, int h, double bx, double by, int passes) {
  std::vector<float> tmp(plane.size());
  int rx = int(std::lround(std::max(0.0, bx - 1) / 2)), ry = int(std::lround(std::max(0.0, by - 1) / 2));
  rx = std::min(rx, 255);
  ry = std::min(ry, 255);
  passes = std::max(1, std::min(passes, 3));
  for (int p = 0; p < passes; ++p) {
    if (rx > 0) {
      for (int y = 0; y < h; ++y) {
        const float* src = plane.data() + std::size_t(y) * w;
        float* out = tmp.data() + std::size_t(y) * w;
        double sum = 0;
        for (int x = -rx; x <= rx; ++x) sum += (x >= 0 && x < w) ? src[x] : 0;
        for (int x = 0; x < w; ++x) {
          out[x] = float(sum / (2 * rx + 1));
          int add = x + rx + 1, del = x - rx;
          if (add < w) sum += src[add];
          if (del >= 0) sum -= src[del];
        }
      }
      plane.swap(tmp);
    }
    if (ry > 0) {
      for (int x = 0; x < w; ++x) {
        double sum = 0;
        for (int y = -ry; y <= ry; ++y) sum += (y >= 0 && y < h) ? plane[std::size_t(y) * w + x] : 0;
        for (int y = 0; y < h; ++y) {
          tmp[std::size_t(y) * w + x] = float(sum / (2 * ry + 1));
          int add = y + ry + 1, del = y - ry;
          if (add < h) sum += plane[std::size_t(add) * w + x];
          if (del >= 0) sum -= plane[std::size_t(del) * w + x];
        }
      }
      plane.swap(tmp);
    }
  }
}

void BlurLayer(TCanvas& c, double bx, double by, int passes) {
  int w = c.Width(), h = c.Height();
  auto& px = c.Pixels();
  for (int s = 0; s < 32; s += 8) {
    std::vector<float> plane(px.size());
    for (std::size_t i = 0; i < px.size(); ++i) plane[i] = float((px[i] >> s) & 0xFF);
    BoxBlur(plane, w, h, bx, by, passes);
    for (std::size_t i = 0; i < px.size(); ++i) {
      uint32_t v = uint32_t(std::max(0.0f, std::min(255.0f, plane[i] + 0.5f)));
      px[i] = (px[i] & ~(0xFFu << s)) | (v << s);
    }
  }
}

// Drop shadow and glow: the source's alpha, blurred, moved and coloured.
void ShadowLayer(TCanvas& c, const swf::TFilter& f, double scale) {
  int w = c.Width(), h = c.Height();
  auto& px = c.Pixels();
  std::vector<float> a(px.size());
  for (std::size_t i = 0; i < px.size(); ++i) {
    float v = float(px[i] >> 24) / 255.0f;
    a[i] = f.Inner ? 1 - v : v;
  }
  BoxBlur(a, w, h, f.BlurX * scale, f.BlurY * scale, f.Passes);
  double dist = f.Type == swf::FilterGlow ? 0 : f.Distance * scale;
  int dx = int(std::lround(std::cos(f.Angle) * dist)), dy = int(std::lround(std::sin(f.Angle) * dist));
  swf::TRgba col = f.Colors.empty() ? swf::TRgba{0, 0, 0, 255} : f.Colors[0];
  std::vector<uint32_t> out(px.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sx = x - dx, sy = y - dy;
      float k = (sx >= 0 && sy >= 0 && sx < w && sy < h) ? a[std::size_t(sy) * w + sx] : (f.Inner ? 1.0f : 0.0f);
      k = std::min(1.0f, k * float(f.Strength)) * (col.A / 255.0f);
      uint32_t src = px[std::size_t(y) * w + x];
      float sa = float(src >> 24) / 255.0f;
      if (f.Inner) k *= sa;  // inside the source only
      uint32_t shadow = Pack(k, col.R / 255.0f * k, col.G / 255.0f * k, col.B / 255.0f * k);
      uint32_t r;
      if (f.Knockout) {
        r = f.Inner ? shadow : Pack(k * (1 - sa), col.R / 255.0f * k * (1 - sa),
                                    col.G / 255.0f * k * (1 - sa), col.B / 255.0f * k * (1 - sa));
      } else if (f.Inner) {
        // The shadow over the source, inside it.
        float inv = 1 - k;
        r = Pack(sa, Ch(src, 16) * inv + col.R / 255.0f * k, Ch(src, 8) * inv + col.G / 255.0f * k,
                 Ch(src, 0) * inv + col.B / 255.0f * k);
      } else {
        float inv = 1 - sa;
        r = Pack(sa + Ch(shadow, 24) * inv, Ch(src, 16) + Ch(shadow, 16) * inv,
                 Ch(src, 8) + Ch(shadow, 8) * inv, Ch(src, 0) + Ch(shadow, 0) * inv);
      }
      out[std::size_t(y) * w + x] = r;
    }
  px.swap(out);
}

void ColorMatrixLayer(TCanvas& c, const float* m) {
  for (uint32_t& p : c.Pixels()) {
    swf::TRgba s = Unpremultiply(p);
    float in[4] = {float(s.R), float(s.G), float(s.B), float(s.A)};
    float o[4];
    for (int r = 0; r < 4; ++r)
      o[r] = m[r * 5] * in[0] + m[r * 5 + 1] * in[1] + m[r * 5 + 2] * in[2] + m[r * 5 + 3] * in[3] +
             m[r * 5 + 4];
    auto q = [](float v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v + 0.5f); };
    p = Premultiply({q(o[0]), q(o[1]), q(o[2]), q(o[3])});
  }
}

}  // namespace

namespace {

void FilterWhole(TCanvas& layer, const std::vector<swf::TFilter>& filters, double scale);

// Blurs, shadows and glows reach only so far from what the layer holds: they run on the
// part of the layer around its pixels, not on the whole picture.
bool FilterPart(TCanvas& layer, const std::vector<swf::TFilter>& filters, double scale) {
  double reach = 2;
  for (const swf::TFilter& f : filters) {
    if (f.Type != swf::FilterBlur && f.Type != swf::FilterDropShadow && f.Type != swf::FilterGlow)
      return false;  // a colour matrix may give empty pixels colour
    double blur = std::max(f.BlurX, f.BlurY) * scale;
    if (!std::isfinite(blur) || blur > 1e4) return false;
    blur = std::max(0.0, blur);  // a negative blur blurs nothing, and must not shrink the reach
    reach += (blur / 2 + 2) * std::max(1, std::min(int(f.Passes), 3));
    if (f.Type == swf::FilterDropShadow) reach += std::fabs(f.Distance * scale);
  }
  const int w = layer.Width(), h = layer.Height();
  // A shadow thrown further than the layer is wide reaches everywhere: the whole, and
  // no reach too large for an int.
  if (!std::isfinite(reach) || reach > double(w) + h) return false;
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = layer.Row(y);
    for (int x = 0; x < w; ++x)
      if (row[x]) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = y;
      }
  }
  if (x1 < 0) return true;  // nothing to filter
  const int r = int(std::ceil(reach));
  x0 = std::max(0, x0 - r);
  y0 = std::max(0, y0 - r);
  x1 = std::min(w - 1, x1 + r);
  y1 = std::min(h - 1, y1 + r);
  const int pw = x1 - x0 + 1, ph = y1 - y0 + 1;
  if (double(pw) * ph > 0.6 * double(w) * h) return false;  // most of it: the whole
  TCanvas part(pw, ph);
  for (int y = 0; y < ph; ++y)
    std::copy(layer.Row(y0 + y) + x0, layer.Row(y0 + y) + x0 + pw, part.Row(y));
  FilterWhole(part, filters, scale);
  std::fill(layer.Pixels().begin(), layer.Pixels().end(), 0u);
  for (int y = 0; y < ph; ++y) std::copy(part.Row(y), part.Row(y) + pw, layer.Row(y0 + y) + x0);
  return true;
}

}  // namespace

void ApplyFilters(TCanvas& layer, const std::vector<swf::TFilter>& filters, double scale) {
  if (!FilterPart(layer, filters, scale)) FilterWhole(layer, filters, scale);
}

namespace {

void FilterWhole(TCanvas& layer, const std::vector<swf::TFilter>& filters, double scale) {
  for (const swf::TFilter& f : filters) {
    switch (f.Type) {
      case swf::FilterBlur: BlurLayer(layer, f.BlurX * scale, f.BlurY * scale, f.Passes); break;
      case swf::FilterDropShadow:
      case swf::FilterGlow: ShadowLayer(layer, f, scale); break;
      case swf::FilterColorMatrix: ColorMatrixLayer(layer, f.Matrix); break;
      default: break;  // bevels, gradient filters and convolution: drawn unfiltered
    }
  }
}

}  // namespace

}  // namespace render
