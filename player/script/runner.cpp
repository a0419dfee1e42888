#include "player/script/runner.h"
#include "player/script/runner_text.h"

#include "player/script/builtins.h"
#include "player/script/codepage.h"
#include "player/script/focus.h"
#include "player/script/machine.h"
#include "player/script/textinput.h"
#include "player/render/stage_draw.h"
#include "player/swf/bitmap.h"
#include "player/swf/font.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <filesystem>
#include <system_error>

namespace script {

namespace {

// A field's _x and _y name where the corner of its box lands in the parent, its scale
// and skew applied: whole twips from the field's origin.
double FieldCornerX(const swf::TDisplayObject& o) {
  return std::round(double(o.Matrix.ScaleX) * o.Field->Bounds.Left + double(o.Matrix.RotateSkew1) * o.Field->Bounds.Top);
}
double FieldCornerY(const swf::TDisplayObject& o) {
  return std::round(double(o.Matrix.RotateSkew0) * o.Field->Bounds.Left + double(o.Matrix.ScaleY) * o.Field->Bounds.Top);
}

// Handler calls travel through the stage's queue as blocks of their own, so that they
// keep their place among the action blocks. Such a block has this version byte and
// "<kind><name>" as its bytes: kind 'H' calls the clip's handler, 'K' and 'M' tell the
// Key and Mouse listeners, 'C' runs the constructor of a registered class.
constexpr uint8_t HandlerBlock = 0xFE;

class TStageRunner;

// A display object of the stage seen through the machine's clip interface. Kept in the
// object's ScriptData; it finds the object again by id, so a removed one reads as gone.
class TClipView : public IClip {
 public:
  TStageRunner* R;
  uint32_t Id;
  TClipView(TStageRunner* r, uint32_t id) : R(r), Id(id) {}

  swf::TDisplayObject* O() const;
  swf::TStage& S() const;

  TClipKind Kind() const override {
    swf::TDisplayObject* o = O();
    if (!o) return TClipKind::Other;
    switch (o->Kind) {
      case swf::TObjectKind::Root: case swf::TObjectKind::Sprite: return TClipKind::Movie;
      case swf::TObjectKind::Button: return TClipKind::Button;
      case swf::TObjectKind::Text: return TClipKind::Text;
      case swf::TObjectKind::Video: return TClipKind::Video;
      default: return TClipKind::Other;
    }
  }
  std::string Name() const override { swf::TDisplayObject* o = O(); return o ? o->Name : ""; }
  void SetName(const std::string& n) override { if (swf::TDisplayObject* o = O()) o->Name = n; }
  IClip* Parent() const override;
  int Level() const override {
    swf::TDisplayObject* o = O();
    if (o && !o->Parent && o->LevelMoved) return o->Depth + 16384;
    return o && !o->Parent ? std::max(0, o->Level) : -1;
  }
  int HomeLevel() const override {
    swf::TDisplayObject* o = O();
    return o && !o->Parent ? std::max(0, o->Level) : -1;
  }
  int Depth() const override {
    swf::TDisplayObject* o = O();
    if (o && !o->Parent && o->LevelMoved) return o->Depth;
    if (o && !o->Parent) return std::max(0, o->Level) - 16384;  // a level sits at its number
    return o ? o->Depth : 0;
  }
  IClip* Child(const std::string& name, bool cs) const override;
  std::vector<IClip*> Children() const override;
  int SwfVersion() const override;
  double BytesTotal() const override;
  std::string MovieUrl() const override;
  bool LibrarySound(const std::string& linkage, double& durationMs) const override;

  double GetNumber(int prop) const override {
    swf::TDisplayObject* o = O();
    if (!o) return 0;
    // A field's box moves with automatic sizing; its corner is where the field is.
    if (o->Field) o->Field->Layout(swf::SystemFonts());
    switch (prop) {
      case PropX: return o->Field ? (double(o->Matrix.TranslateX) + FieldCornerX(*o)) / 20.0 : o->X();
      case PropY: return o->Field ? (double(o->Matrix.TranslateY) + FieldCornerY(*o)) / 20.0 : o->Y();
      case PropXScale: return SwfVersion() < 5 ? o->MatrixScalePercent(false) : o->ScaleXPercent();
      case PropYScale: return SwfVersion() < 5 ? o->MatrixScalePercent(true) : o->ScaleYPercent();
      case PropRotation: return SwfVersion() < 5 ? o->MatrixRotationDegrees() : o->RotationDegrees();
      case PropAlpha: return o->AlphaPercent();
      case PropVisible: return o->Visible ? 1 : 0;
      case PropWidth: case PropHeight: {
        double x0, y0, x1, y1;
        if (!Bounds(nullptr, x0, y0, x1, y1, true)) return 0;
        // in whole twips, as the box is kept
        return prop == PropWidth ? std::round((x1 - x0) * 20) / 20 : std::round((y1 - y0) * 20) / 20;
      }
      case PropXMouse: case PropYMouse: {
        double x, y;
        MouseLocal(x, y);
        return prop == PropXMouse ? x : y;
      }
      default: return 0;
    }
  }
  void SetNumber(int prop, double v) override {
    swf::TDisplayObject* o = O();
    // Infinities go on: a position takes the smallest 32-bit number of twips, a scale
    // keeps it, a turn becomes NaN and the opacity nothing.
    if (!o || std::isnan(v)) return;
    if (std::isinf(v) && (prop == PropWidth || prop == PropHeight || prop == PropVisible)) return;
    if (o->Field) o->Field->Layout(swf::SystemFonts());
    switch (prop) {
      // A field's position is cut to whole twips.
      case PropX:
        if (o->Field && std::isfinite(v)) o->SetX((std::trunc(std::max(-1e8, std::min(1e8, v * 20))) - FieldCornerX(*o)) / 20.0);
        else o->SetX(v);
        break;
      case PropY:
        if (o->Field && std::isfinite(v)) o->SetY((std::trunc(std::max(-1e8, std::min(1e8, v * 20))) - FieldCornerY(*o)) / 20.0);
        else o->SetY(v);
        break;
      case PropXScale: o->SetScaleXPercent(v); break;
      case PropYScale: o->SetScaleYPercent(v); break;
      case PropRotation: o->SetRotationDegrees(v); break;
      case PropAlpha: o->SetAlphaPercent(v); break;
      case PropVisible: o->Visible = v != 0; break;
      case PropWidth: case PropHeight:
        if (o->Field) {
          // A field's own box takes the size, whatever its scale.
          if (v < 0) return;
          swf::TRect b = o->Field->Bounds;
          int32_t size = int32_t(std::trunc(std::min(1e8, v * 20)));
          if (prop == PropWidth) b.Right = b.Left + size; else b.Bottom = b.Top + size;
          o->Field->SetBounds(b);
          break;
        }
        {
        double x0, y0, x1, y1;
        bool any = Bounds(nullptr, x0, y0, x1, y1, true);
        double now = prop == PropWidth ? x1 - x0 : y1 - y0;
        if (!any) {
          // Nothing to stretch: the player flattens the clip both ways.
          o->SetScaleXPercent(0);
          o->SetScaleYPercent(0);
          break;
        }
        double lx0, ly0, lx1, ly1;
        bool own = Bounds(const_cast<TClipView*>(this), lx0, ly0, lx1, ly1);
        double rot = o->RotationDegrees() * 3.14159265358979323846 / 180;
        if (now > 0 && rot != 0 && own && lx1 > lx0 && ly1 > ly0) {
          // A turned clip: the player shares the new size between both scales by the
          // turn, the other scale leaning towards the one the turn brings across.
          double c = std::fabs(std::cos(rot)), s = std::fabs(std::sin(rot));
          double w0 = lx1 - lx0, h0 = ly1 - ly0;
          double sx = o->ScaleXPercent() / 100, sy = o->ScaleYPercent() / 100;
          double r = prop == PropWidth ? h0 / w0 : w0 / h0;
          double along = r * (c * v / (prop == PropWidth ? w0 : h0) + s * v / (prop == PropWidth ? h0 : w0)) /
                         ((c + r * s) * (r * c + s));
          double across = prop == PropWidth ? (s * sx + r * c * sy) / (r * c + s) : (s * sy + r * c * sx) / (r * c + s);
          o->SetScaleXPercent((prop == PropWidth ? along : across) * 100);
          o->SetScaleYPercent((prop == PropWidth ? across : along) * 100);
          break;
        }
        // A size given undoes the flips of both axes; flattened that way, the scale is
        // read from the clip's own size.
        double sx = std::fabs(o->ScaleXPercent()), sy = std::fabs(o->ScaleYPercent());
        double& s = prop == PropWidth ? sx : sy;
        double size = prop == PropWidth ? lx1 - lx0 : ly1 - ly0;
        if (now > 0) s *= v / now;
        else if (own && size > 0) s = v / size * 100;
        else break;
        o->SetScaleXPercent(sx);
        o->SetScaleYPercent(sy);
        break;
        }
      default: return;
    }
    o->TimelineLocked = true;
    S().Touch();
  }
  uint32_t CurrentFrame() const override {
    swf::TDisplayObject* o = O();
    return o && o->CurrentFrame > 0 ? uint32_t(o->CurrentFrame) : 0;
  }
  uint32_t TotalFrames() const override {
    swf::TDisplayObject* o = O();
    if (!o) return 0;
    if (o->Kind != swf::TObjectKind::Root && o->Kind != swf::TObjectKind::Sprite) return 1;
    // A defined sprite counts the frames its header declares (none for an empty one).
    if (o->Kind == swf::TObjectKind::Sprite && !o->LoadedRoot && o->Character &&
        o->Character->Sprite)
      return o->Character->Sprite->DeclaredFrames;
    return std::max<uint32_t>(1, o->FrameCount());
  }
  int FrameOfLabel(const std::string& label) const override {
    swf::TDisplayObject* o = O();
    return o ? o->FrameOfLabel(label) : -1;
  }
  void GotoFrame(uint32_t frame, bool play) override {
    if (swf::TDisplayObject* o = O())
      S().GotoFrame(*o, int32_t(std::min<uint32_t>(frame, 0x7FFFFFFF)), play);
  }
  void CallFrame(uint32_t frame) override;
  void Play() override { if (swf::TDisplayObject* o = O()) S().Play(*o); }
  void Stop() override { if (swf::TDisplayObject* o = O()) S().Stop(*o); }
  bool Playing() const override { swf::TDisplayObject* o = O(); return o && o->Playing; }
  bool Duplicate(const std::string& name, int depth, TObject* init) override;
  bool RemoveByScript() override {
    swf::TDisplayObject* o = O();
    // A level that swapDepths moved into the scripts' depths goes as a clip there does.
    if (o && !o->Parent && o->LevelMoved && o->Depth >= 0) return S().RemoveLevel(o->Depth + 16384);
    // Only objects at the depths scripts use go: the timeline's stay.
    if (!o || !o->Parent || o->Depth < 0 || o->Depth >= 0x100000 * 2) return false;
    S().Remove(*o);
    return true;
  }
  IClip* Attach(const std::string& linkage, const std::string& name, int depth,
                TObject* init) override;
  IClip* CreateEmpty(const std::string& name, int depth) override;
  IClip* CreateText(const std::string& name, int depth, double x, double y, double w, double h) override;
  bool SwapDepths(int depth) override {
    swf::TDisplayObject* o = O();
    if (o && !o->Parent) return S().SwapLevel(*o, depth);
    if (!o || !o->Parent) return false;
    S().SwapDepths(*o, depth);
    return true;
  }
  int NextHighestDepth() const override {
    swf::TDisplayObject* o = O();
    int32_t d = 0;
    if (o)
      for (auto& c : o->Children) d = std::max<int32_t>(d, c.first + 1);
    return d;
  }
  void SetMask(IClip* mask) override {
    swf::TDisplayObject* o = O();
    if (!o) return;
    S().SetScriptMask(*o, mask ? static_cast<TClipView*>(mask)->O() : nullptr);
  }
  bool HitTestPoint(double x, double y, bool shape) const override {
    swf::TDisplayObject* o = O();
    if (!o) return false;
    // The point is in the root's coordinates.
    {
      swf::TMatrix m = S().Root()->ToStage();
      double tx = x * 20, ty = y * 20;
      // to whole twips of the stage, as the player keeps points
      x = Twip(m.ScaleX * tx + m.RotateSkew1 * ty + m.TranslateX) / 20;
      y = Twip(m.RotateSkew0 * tx + m.ScaleY * ty + m.TranslateY) / 20;
    }
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e8 || std::fabs(y) > 1e8) return false;
    if (shape) return S().HitTest(*o, int32_t(x * 20), int32_t(y * 20));
    double x0, y0, x1, y1;
    if (!Bounds(nullptr, x0, y0, x1, y1, false)) return false;
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
  }
  bool Bounds(IClip* space, double& xmin, double& ymin, double& xmax, double& ymax) const override;
  bool Bounds(IClip* space, double& xmin, double& ymin, double& xmax, double& ymax,
              bool parentSpace) const;
  // Points travel as whole twips, as the player keeps them.
  static double Twip(double v) {
    double t = std::round(v);
    return std::max(-2147483648.0, std::min(2147483647.0, t));
  }
  static double Lin(double v) { return Twip(std::trunc(v)); }
  void LocalToGlobal(double& x, double& y) const override {
    swf::TDisplayObject* o = O();
    if (!o) return;
    swf::TMatrix m = o->ToStage();
    double tx = Twip(x * 20), ty = Twip(y * 20);
    x = (Lin(m.ScaleX * tx + m.RotateSkew1 * ty) + m.TranslateX) / 20;
    y = (Lin(m.RotateSkew0 * tx + m.ScaleY * ty) + m.TranslateY) / 20;
  }
  // The pointer in this clip: the clip's matrix to the window, its offset in whole window
  // pixels (as it is drawn), undone from the pointer's window pixel. A matrix without an
  // inverse leaves the window pixel as it is, read as twips.
  void MouseLocal(double& x, double& y) const {
    swf::TDisplayObject* o = O();
    const swf::TStage& st = S();
    swf::TRect fs = st.FrameSize();
    double s = st.PixelScale > 0 ? st.PixelScale : 1;
    double px = (st.MouseX() / 20.0 - fs.Left / 20.0) * s + st.PixelOffsetX;
    double py = (st.MouseY() / 20.0 - fs.Top / 20.0) * s + st.PixelOffsetY;
    x = px / 20;
    y = py / 20;
    if (!o) return;
    swf::TMatrix m = o->ToStage();
    double a = m.ScaleX * s / 20, b = m.RotateSkew0 * s / 20, c = m.RotateSkew1 * s / 20,
           d = m.ScaleY * s / 20;
    double tx = std::nearbyint(m.TranslateX * s / 20 - fs.Left / 20.0 * s + st.PixelOffsetX);
    double ty = std::nearbyint(m.TranslateY * s / 20 - fs.Top / 20.0 * s + st.PixelOffsetY);
    double det = a * d - b * c;
    if (det == 0 || !std::isfinite(det)) return;
    // The inverse, its offset in whole twips, as the player keeps it.
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    auto near = [](double v) { return std::floor(v + 0.5); };
    double ox = near(-(ia * tx + ic * ty)), oy = near(-(ib * tx + id * ty));
    x = std::max(-2147483648.0, std::min(2147483647.0, near(ia * px + ic * py + ox))) / 20;
    y = std::max(-2147483648.0, std::min(2147483647.0, near(ib * px + id * py + oy))) / 20;
  }
  void GlobalToLocal(double& x, double& y) const override {
    swf::TDisplayObject* o = O();
    if (!o) return;
    swf::TMatrix m = o->ToStage();
    double det = m.ScaleX * m.ScaleY - m.RotateSkew0 * m.RotateSkew1;
    if (det == 0) return;
    // The inverse matrix, its offset in whole twips, applied as any other.
    double a = float(m.ScaleY / det), b = float(-m.RotateSkew0 / det),
           c = float(-m.RotateSkew1 / det), d = float(m.ScaleX / det);
    double ox = Twip(-(a * m.TranslateX + c * m.TranslateY));
    double oy = Twip(-(b * m.TranslateX + d * m.TranslateY));
    double tx = Twip(x * 20), ty = Twip(y * 20);
    x = (Twip(a * tx + c * ty) + ox) / 20;
    y = (Twip(b * tx + d * ty) + oy) / 20;
  }
  void Draw(const TDrawCommand& d) override;
  std::size_t TextLength() const override {
    swf::TDisplayObject* o = O();
    return o && o->Field ? o->Field->Length() : 0;
  }
  void ReplaceText(std::size_t begin, std::size_t end, const std::string& text) override {
    swf::TDisplayObject* o = O();
    if (!o || !o->Field) return;
    o->Field->ReplaceText(begin, end, text);
    S().Touch();
  }
  bool Editable() const override {
    swf::TDisplayObject* o = O();
    return o && o->Field && o->Character && !o->Character->Text.ReadOnly;
  }
  bool ButtonClipEvents() const override {
    swf::TDisplayObject* o = O();
    if (!o) return false;
    for (const swf::TClipAction& a : o->ClipActions)
      if (a.Events & (swf::ClipPress | swf::ClipRelease | swf::ClipReleaseOutside |
                      swf::ClipRollOver | swf::ClipRollOut | swf::ClipDragOver | swf::ClipDragOut))
        return true;
    return false;
  }
  IClip* DropTarget() const override;
  std::string Text() const override;
  void SetText(const std::string& t, bool html) override {
    swf::TDisplayObject* o = O();
    if (!o || !o->Field) return;
    if (html) o->Field->SetHtmlText(t); else o->Field->SetText(t);
    S().Touch();
    SyncVariable();
  }
  void SyncVariable() const;  // a bound field's text into its variable
  bool VideoSettings(bool& smoothing, int& deblocking) const override {
    swf::TDisplayObject* o = O();
    if (!o || o->Kind != swf::TObjectKind::Video || !o->Character) return false;
    smoothing = o->Character->Video.Smoothing;
    deblocking = o->Character->Video.Deblocking;
    return true;
  }
  void GetMatrix(double v[6], bool concatenated) const override {
    swf::TDisplayObject* o = O();
    swf::TMatrix m;
    if (o) m = concatenated ? o->ToStage() : o->Matrix;
    v[0] = m.ScaleX;
    v[1] = m.RotateSkew0;
    v[2] = m.RotateSkew1;
    v[3] = m.ScaleY;
    v[4] = m.TranslateX / 20.0;
    v[5] = m.TranslateY / 20.0;
  }
  bool DrawInto(uint32_t* px, int w, int h, const double t[6]) const override {
    swf::TDisplayObject* o = O();
    if (!o || w <= 0 || h <= 0) return false;
    render::TCanvas canvas(w, h);
    render::TAffine m;
    m.A = t[0] / 20;
    m.B = t[1] / 20;
    m.C = t[2] / 20;
    m.D = t[3] / 20;
    m.Tx = t[4];
    m.Ty = t[5];
    // A mask a script set cuts the clip where the mask stands on the stage, the bitmap
    // taken for the stage: the draw's matrix moves the clip, not its mask.
    std::vector<uint8_t> coverage;
    if (const swf::TDisplayObject* mask = o->MaskId ? S().Find(o->MaskId) : nullptr) {
      render::TCanvas shape(w, h);
      shape.MaskMode = true;
      render::TAffine toPixels = render::TAffine::From(mask->ToStage()).Then(render::TAffine::Scale(1.0 / 20));
      render::DrawObject(shape, S(), *mask, toPixels, render::TQuality::High);
      coverage.resize(shape.Pixels().size());
      for (std::size_t i = 0; i < coverage.size(); ++i) coverage[i] = uint8_t(shape.Pixels()[i] >> 24);
      canvas.SetMask(&coverage);
    }
    render::DrawObject(canvas, S(), *o, m, render::TQuality::High);
    canvas.SetMask(nullptr);
    std::copy(canvas.Pixels().begin(), canvas.Pixels().end(), px);
    return true;
  }
  void SetMatrix(const double v[6]) override {
    swf::TDisplayObject* o = O();
    if (!o) return;
    for (int i = 0; i < 6; ++i)
      if (!std::isfinite(v[i])) return;
    // kept as the file keeps them: single precision, whole twips
    auto twips = [](double px) { return int32_t(std::max(-2147483647.0, std::min(2147483647.0, std::round(px * 20)))); };
    o->Matrix.ScaleX = float(v[0]);
    o->Matrix.RotateSkew0 = float(v[1]);
    o->Matrix.RotateSkew1 = float(v[2]);
    o->Matrix.ScaleY = float(v[3]);
    o->Matrix.TranslateX = twips(v[4]);
    o->Matrix.TranslateY = twips(v[5]);
    // The figures a script gave for scale and turn outlast a matrix set as a whole.
    if (o->ScriptScale.Set) o->ScriptScale.For = o->Matrix;
    o->TimelineLocked = true;
    S().Touch();
  }
  void GetColorTransform(double mul[4], double add[4]) const override {
    swf::TDisplayObject* o = O();
    for (int i = 0; i < 4; ++i) {
      mul[i] = o ? o->Cxform.Mul[i] : 1;
      add[i] = o ? o->Cxform.Add[i] : 0;
    }
  }
  void SetColorTransform(const double mul[4], const double add[4]) override {
    swf::TDisplayObject* o = O();
    if (!o) return;
    for (int i = 0; i < 4; ++i) {
      o->Cxform.Mul[i] = float(mul[i]);
      o->Cxform.Add[i] = float(add[i]);
    }
    S().Touch();
  }
};

// Bounds of an object's own content (twips, its own space), through its children.
bool ContentBounds(const swf::TDisplayObject& o, const swf::TMatrix& m, swf::TRect& out,
                   bool& any, unsigned nesting) {
  if (nesting > 64) return any;
  auto add = [&](const swf::TRect& r) {
    swf::TRect t = m.Apply(r);
    if (!any) { out = t; any = true; return; }
    out.Left = std::min(out.Left, t.Left);
    out.Top = std::min(out.Top, t.Top);
    out.Right = std::max(out.Right, t.Right);
    out.Bottom = std::max(out.Bottom, t.Bottom);
  };
  if (o.Character) {
    switch (o.Kind) {
      case swf::TObjectKind::Shape: add(o.Character->Shape.Bounds); break;
      case swf::TObjectKind::StaticText:
        if (o.Character->StaticText) add(o.Character->StaticText->Bounds);
        break;
      case swf::TObjectKind::Text:
        if (o.Field) o.Field->Layout(swf::SystemFonts());  // automatic sizing first
        add(o.Field ? o.Field->Bounds : o.Character->Text.Bounds);
        break;
      case swf::TObjectKind::Morph:
        // the player answers with the outline the morph starts from, whatever its ratio
        if (o.Character->Morph) add(o.Character->Morph->Start.Bounds);
        break;
      case swf::TObjectKind::Bitmap:
        if (o.Character->Bitmap)
          add(swf::TRect{0, 0, int32_t(o.Character->Bitmap->Width * 20),
                         int32_t(o.Character->Bitmap->Height * 20)});
        break;
      case swf::TObjectKind::Video:
        add(swf::TRect{0, 0, int32_t(o.Character->Video.Width) * 20,
                       int32_t(o.Character->Video.Height) * 20});
        break;
      default: break;
    }
  }
  if (o.Drawing && !o.Drawing->Empty()) add(o.Drawing->Shape().Bounds);
  for (auto& [d, c] : o.Children) ContentBounds(*c, c->Matrix.Then(m), out, any, nesting + 1);
  return any;
}

class TStageRunner : public swf::IActionRunner, public IHost {
 public:
  void SetClock(const TScriptClock& clock) { FClock = clock; }
  double ClockMs() override {
    return FClock.Fixed ? FClock.ClockStartMs + FVm.Time() : IHost::ClockMs();
  }
  double UtcOffsetMs(double utcMs) override {
    return FClock.FixedZone ? FClock.UtcOffsetMinutes * 60000.0 : IHost::UtcOffsetMs(utcMs);
  }

  explicit TStageRunner(std::string folder) : FFolder(std::move(folder)), FVm(*this) {
    FVm.FWorldSetup = [](TMachine& m) {
      InstallFieldProps(m);
      InstallTextSnapshot(m);
    };
    FVm.FFieldMade = FieldMade;
    FVm.FWorldSetup(FVm);
  }

  // ---- SharedObject files: one a store, in one folder, named by a safe spelling of
  // the store's name, so that no name reaches outside the folder.
  std::string SharedFolder;
  bool LogRequests = false;  // trace the requests the movie makes of servers
  std::filesystem::path SharedFile(const std::string& key) const {
    std::string safe;
    for (unsigned char ch : key) {
      if (std::isalnum(ch) || ch == '_' || ch == '-') {
        safe += char(ch);
      } else {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", ch);
        safe += buf;
      }
    }
    return std::filesystem::u8path(SharedFolder) / std::filesystem::u8path(safe.substr(0, 200) + ".sol");
  }
  bool ReadShared(const std::string& key, std::string& bytes) override {
    if (SharedFolder.empty()) return false;
    std::ifstream f(SharedFile(key), std::ios::binary);
    if (!f) return false;
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
  }
  bool WriteShared(const std::string& key, const std::string& bytes) override {
    if (SharedFolder.empty()) return false;
    std::error_code ec;
    std::filesystem::path file = SharedFile(key);
    if (bytes.empty()) {
      std::filesystem::remove(file, ec);
      return true;
    }
    std::filesystem::create_directories(file.parent_path(), ec);
    // written beside, then put in place, so that a failure leaves the old store whole
    std::filesystem::path temp = file;
    temp += ".new";
    {
      std::ofstream f(temp, std::ios::binary | std::ios::trunc);
      if (!f) return false;
      f.write(bytes.data(), std::streamsize(bytes.size()));
      if (!f.flush()) { f.close(); std::filesystem::remove(temp, ec); return false; }
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) { std::filesystem::remove(temp, ec); return false; }
    return true;
  }

  swf::TStage* Stage = nullptr;

  TClipView* View(swf::TDisplayObject* o) {
    if (!o) return nullptr;
    if (!o->ScriptData) o->ScriptData = std::make_shared<TClipView>(this, o->Id);
    return static_cast<TClipView*>(o->ScriptData.get());
  }

  void Bind(swf::TStage& stage) {
    if (Stage == &stage) return;
    Stage = &stage;
    FVm.SetRoot(View(stage.Root()));
  }

  int VersionOf(const swf::TActionBlock& block) const {
    return block.Version ? block.Version : Stage->Movie().Version;
  }

  void Run(swf::TStage& stage, swf::TDisplayObject& clip, const swf::TActionBlock& block) override {
    Bind(stage);
    if (block.Version == HandlerBlock && !block.Bytes.empty()) {
      RunHandler(clip, char(block.Bytes[0]), std::string(block.Bytes.begin() + 1, block.Bytes.end()));
      return;
    }
    if (std::getenv("KIT_RUNNER_DEBUG")) std::fprintf(stderr, "run %u bytes in %u kind %d\n", unsigned(block.Bytes.size()), clip.Id, int(clip.Kind));
    // A button's actions run in the clip the button is in.
    swf::TDisplayObject* in = &clip;
    if (clip.Kind == swf::TObjectKind::Button && clip.Parent) in = clip.Parent;
    FVm.RunBlock(block.Bytes, View(in), VersionOf(block), block.File, block.FileOffset);
    // Files the block asked for (XML, LoadVars) arrive once the frame's queued work
    // before them is done, within the same frame.
    if (!FVm.FDataLoads.empty() && !FLoadQueued) {
      FLoadQueued = true;
      QueueHandler(*Stage->Root(), 'L', "");
    }
  }

  void QueueHandler(swf::TDisplayObject& o, char kind, const std::string& name, int priority = 0) {
    swf::TActionBlock b;
    b.Version = HandlerBlock;
    b.Bytes.push_back(uint8_t(kind));
    b.Bytes.insert(b.Bytes.end(), name.begin(), name.end());
    Stage->Queue(o, b, priority);
  }

  void RunHandler(swf::TDisplayObject& o, char kind, const std::string& name) {
    switch (kind) {
      case 'H': FVm.CallHandler(View(&o), name); break;
      case 'K': FVm.Broadcast("Key", name); break;
      case 'M': FVm.Broadcast("Mouse", name); break;
      case 'C': Construct(o); break;
      case 'L': FLoadQueued = false; RunDataLoads(FVm); break;
      default: break;
    }
  }

  // The class registered for the clip's symbol, if any.
  TObject* ClassOf(const swf::TDisplayObject& o) const {
    if (!o.CharacterId || o.Kind != swf::TObjectKind::Sprite) return nullptr;
    const swf::TMovie& movie = o.Movie ? *o.Movie : Stage->Movie();
    for (auto& [name, id] : movie.Exports) {
      if (id != o.CharacterId) continue;
      if (TObject* cls = FVm.RegisteredClass(name, movie.Version)) return cls;
    }
    return nullptr;
  }

  // The registered class becomes the clip's prototype at once.
  void Adopt(swf::TDisplayObject& o) {
    TObject* cls = ClassOf(o);
    if (!cls) return;
    TObject* obj = FVm.ClipObject(View(&o));
    TValue proto = FVm.GetOf(cls, "prototype");
    if (proto.IsObject()) obj->SetProto(proto);
  }

  // Construction: the construct events, then the registered class's constructor.
  void Construct(swf::TDisplayObject& o) {
    uint32_t id = o.Id;
    Adopt(o);
    for (const swf::TClipAction& a : o.ClipActions)
      if (a.Events & swf::ClipConstruct) {
        swf::TDisplayObject* still = Stage->Find(id);
        if (!still) return;
        FVm.RunBlock(a.Block.Bytes, View(still), VersionOf(a.Block));
      }
    swf::TDisplayObject* still = Stage->Find(id);
    TObject* cls = still ? ClassOf(*still) : nullptr;
    bool awaiting = FAwaitingLoad.erase(id) > 0;
    if (awaiting && still && (cls || still->ScriptData)) QueueHandler(*still, 'H', "onLoad");
    if (!cls) {
      if (still && (still->PlacedByScript || HasConstruct(*still))) OnConstruct(*still);
      return;
    }
    TObject* obj = FVm.ClipObject(View(still));
    // The clip knows its class as an object made by new does.
    int version = still->Movie ? still->Movie->Version : Stage->Movie().Version;
    FVm.Define(obj, "__constructor__", TValue(cls), FlagDontEnum);
    if (version < 7) FVm.Define(obj, "constructor", TValue(cls), FlagDontEnum);
    try {
      FVm.Call(TValue(cls), TValue(obj), {});
    } catch (TThrow& t) {
      FVm.Warn("Uncaught exception, " + FVm.ToString(t.Value));
    } catch (TAbort&) {
    }
    if (swf::TDisplayObject* made = Stage->Find(id)) OnConstruct(*made);
  }

  // A clip a script makes tells its onConstruct, where its prototypes give it one.
  void OnConstruct(swf::TDisplayObject& o) { FVm.CallHandler(View(&o), "onConstruct"); }

  bool HasConstruct(const swf::TDisplayObject& o) const {
    for (const swf::TClipAction& a : o.ClipActions)
      if (a.Events & swf::ClipConstruct) return true;
    return false;
  }

  bool Registered(const swf::TDisplayObject& o) const { return ClassOf(o) != nullptr; }

  // An init object's properties, given to a clip a script makes.
  void Lend(swf::TDisplayObject& o, TObject* init) {
    if (!init) return;
    TObject* obj = FVm.ClipObject(View(&o));
    try {
      for (const std::string& key : FVm.Keys(init)) FVm.SetOf(obj, key, FVm.GetOf(init, key));
    } catch (TThrow&) {
    } catch (TAbort&) {
    }
  }

  void OnEvent(swf::TStage& stage, swf::TDisplayObject& object, swf::TObjectEvent event,
               uint32_t keyCode) override {
    Bind(stage);
    using E = swf::TObjectEvent;
    // Every press, release, move and key starts with its own budget of work, as a tick
    // does: a frame whose scripts never end leaves the buttons working.
    if (!object.Parent && (event == E::MouseDown || event == E::MouseUp ||
                           event == E::MouseMove || event == E::KeyDown || event == E::KeyUp))
      FVm.BeginFrame();
    const char* handler = nullptr;
    switch (event) {
      case E::Load:
        // A field bound to a variable shows its value from the moment it is placed.
        if (object.Kind == swf::TObjectKind::Text && object.Field && !object.Field->Variable.empty() &&
            object.Parent) {
          uint32_t id = object.Id;
          BindField(object);
          if (!Stage->Find(id)) return;
        }
        if (object.Kind == swf::TObjectKind::Video) VideoPlaced(FVm, View(&object));
        handler = "onLoad";
        break;
      case E::Unload: handler = "onUnload"; break;
      case E::EnterFrame: handler = "onEnterFrame"; break;
      case E::MouseMove: handler = "onMouseMove"; break;
      case E::MouseDown: handler = "onMouseDown"; break;
      case E::MouseUp: handler = "onMouseUp"; break;
      case E::KeyDown: handler = "onKeyDown"; break;
      case E::KeyUp: handler = "onKeyUp"; break;
      case E::Press: handler = "onPress"; break;
      case E::Release: handler = "onRelease"; break;
      case E::ReleaseOutside: handler = "onReleaseOutside"; break;
      case E::RollOver: handler = "onRollOver"; break;
      case E::RollOut: handler = "onRollOut"; break;
      case E::DragOver: handler = "onDragOver"; break;
      case E::DragOut: handler = "onDragOut"; break;
      case E::Construct:
        // The class is looked up when the construction runs: the frame's init actions
        // may register it.
        Adopt(object);
        QueueHandler(object, 'C', "", 1);
        return;
    }
    if (!handler) return;
    if (event == E::Unload) {
      // It runs now: the object is gone once this returns.
      FVm.CallHandler(View(&object), handler);
      return;
    }
    if (!object.Parent) {
      // Listeners hear the pointer and the keys once, with the root's event.
      if (event == E::KeyDown) {
        FKeys.insert(int(keyCode));
        FLastKey = int(keyCode);
        FLastAscii = int(stage.KeyChar());
        Toggle(int(keyCode));
      }
      if (event == E::KeyUp) {
        FKeys.erase(int(keyCode));
        FLastKey = int(keyCode);
        FLastAscii = int(stage.KeyChar());
      }
      if (event == E::MouseDown) Toggle(1);
      if (event == E::MouseMove || event == E::MouseDown) FVm.FFocusLit = false;
      if (event == E::MouseMove || event == E::MouseDown || event == E::MouseUp)
        QueueHandler(object, 'M', handler);
      if (event == E::KeyDown || event == E::KeyUp) {
        // The keys reach the handlers of the object with the focus, then the listeners.
        // Only while the focus is the keyboard's: the pointer's moves take it away.
        auto* focus = FVm.FFocusLit ? static_cast<TClipView*>(FVm.FFocus) : nullptr;
        if (swf::TDisplayObject* f = focus ? focus->O() : nullptr)
          if (f->Kind == swf::TObjectKind::Sprite || f->Kind == swf::TObjectKind::Button)
            QueueHandler(*f, 'H', handler);
        QueueHandler(object, 'K', handler);
      }
    }
    if (event == E::KeyDown || event == E::KeyUp) return;
    // The pointer reaches the handlers of clips only; a button's onPress and the like
    // are its own.
    if (object.Kind == swf::TObjectKind::Shape || object.Kind == swf::TObjectKind::StaticText ||
        object.Kind == swf::TObjectKind::Morph || object.Kind == swf::TObjectKind::Bitmap)
      return;
    if ((event == E::MouseMove || event == E::MouseDown || event == E::MouseUp) &&
        object.Kind != swf::TObjectKind::Sprite && object.Kind != swf::TObjectKind::Root)
      return;
    if (event == E::Load && object.Kind == swf::TObjectKind::Sprite && !object.PlacedByScript) {
      // A clip the timeline places hears load where its clip events would; one without
      // any, once its construction has found it a class.
      if (object.ClipActions.empty()) {
        FAwaitingLoad.insert(object.Id);
        return;
      }
      QueueHandler(object, 'H', handler);
      return;
    }
    if (!object.ScriptData) return;  // no script has seen it: it has no handlers
    QueueHandler(object, 'H', handler);
  }

  // A property as the clip's object and its prototypes hold it, without running getters.
  const TValue* Peek(TObject* obj, const char* name) const {
    unsigned n = 0;
    for (TObject* p = obj; p && n < 256; p = p->Proto, ++n)
      if (const TProp* pr = p->Find(name, FVm.CaseSensitive()); pr && pr->Alive && !pr->Getter)
        return &pr->Value;
    return nullptr;
  }

  bool HasUnloadHandler(const swf::TDisplayObject& o) override {
    if (!o.ScriptData) return false;
    TObject* obj = static_cast<TClipView*>(o.ScriptData.get())->Script;
    if (!obj) return false;
    const TValue* v = Peek(obj, "onUnload");
    return v && v->IsObject() && v->O->IsFunction();
  }

  unsigned ButtonFlags(const swf::TDisplayObject& o) override {
    if (!o.ScriptData) return 0;
    TObject* obj = static_cast<TClipView*>(o.ScriptData.get())->Script;
    if (!obj) return 0;
    unsigned flags = 0;
    for (const char* h : {"onPress", "onRelease", "onReleaseOutside", "onRollOver", "onRollOut",
                          "onDragOver", "onDragOut"}) {
      const TValue* v = Peek(obj, h);
      if (v && v->IsObject() && v->O->IsFunction()) { flags |= ButtonHandlers; break; }
    }
    if (const TValue* v = Peek(obj, "trackAsMenu"); v && FVm.ToBoolean(*v)) flags |= ButtonMenu;
    if (const TValue* v = Peek(obj, "enabled"); v && !v->IsUndefined() && !FVm.ToBoolean(*v))
      flags |= ButtonDisabled;
    return flags;
  }

  void OnKeyHeard(swf::TStage& stage, uint32_t code, bool shift) override {
    Bind(stage);
    if ((code == 13 || code == 32) && FVm.FFocusLit && FVm.FFocus && ShowsFocus(FVm, FVm.FFocus)) {
      Activate(FVm.FFocus);
      return;
    }
    if (code != 9) return;
    IClip* next = NextInTabOrder(FVm, shift);
    if (!next || next == FVm.FFocus) return;
    // The object lights up first (once more if the pointer lit it), then the focus moves.
    Highlight(next, true);
    stage.Flush();
    FVm.FFocusLit = true;
    SetFocus(FVm, next, false);
  }

  bool OnPressFocus(swf::TStage& stage, swf::TDisplayObject* field,
                    swf::TDisplayObject* pressed) override {
    Bind(stage);
    uint32_t id = field ? field->Id : 0;
    uint32_t pressedId = pressed ? pressed->Id : 0;
    FSelecting = 0;
    IClip* was = FVm.FFocus;
    SetFocus(FVm, field && field->Field && field->Field->Selectable ? View(field) : nullptr, false);
    // A clip that asks for the focus (focusEnabled) shares its lit state with it: the
    // focus leaving something else for the press puts it out.
    bool moved = false;
    if (FVm.FFocus != was && pressedId)
      if (swf::TDisplayObject* p = stage.Find(pressedId);
          p && p->Kind == swf::TObjectKind::Sprite && p->ScriptData)
        if (TObject* obj = static_cast<TClipView*>(p->ScriptData.get())->Script)
          if (const TValue* v = Peek(obj, "focusEnabled")) moved = FVm.ToBoolean(*v);
    // A press on a link of the text follows it.
    field = id ? stage.Find(id) : nullptr;
    double px, py;
    if (!field || !field->Field || !stage.FieldPoint(*field, stage.MouseX(), stage.MouseY(), px, py))
      return moved;
    if (field->Field->Selectable && FVm.FFocus == View(field)) {
      // The caret goes where the press is; a drag from there selects.
      IClip* v = View(field);
      FSelectFrom = int32_t(std::min<std::size_t>(field->Field->CaretAt(px, py, swf::SystemFonts()), 0x7FFFFFFF));
      v->SelNone = false;
      v->SelBegin = v->SelEnd = v->SelCaret = FSelectFrom;
      FSelecting = id;
    }
    std::size_t at = field->Field->CharAt(px, py, swf::SystemFonts());
    if (at == std::string::npos) return moved;
    swf::TTextFormat f = field->Field->GetFormat(at, at + 1);
    if (!f.Url.empty()) FollowLink(FVm, *View(field), f.Url, f.Target);
    return moved;
  }

  // The focused input field and its clip, or nulls.
  swf::TTextField* FocusedInput(TClipView*& view) {
    view = nullptr;
    IClip* f = FVm.FFocus;
    if (!f || f->Kind() != TClipKind::Text) return nullptr;
    view = static_cast<TClipView*>(f);
    swf::TDisplayObject* o = view->O();
    return o && o->Field && o->Field->Input ? o->Field.get() : nullptr;
  }

  // The field's text changed by the user: its variable follows, and onChanged goes to
  // the field and to its listeners.
  void FieldChanged(TClipView* view) {
    view->S().Touch();
    view->SyncVariable();
    TObject* obj = FVm.ClipObject(view);
    if (!obj) return;
    FVm.CallHandler(static_cast<IClip*>(view), "onChanged", {TValue(obj)});
    TValue l = FVm.GetOf(obj, "_listeners");
    if (!l.IsObject() || l.O->Kind != TKind::Array) return;
    for (const TValue& v : ArrayValues(FVm, l.O))
      if (v.IsObject() && v.O != obj) FVm.CallHandler(v.O, "onChanged", {TValue(obj)});
  }

  uint32_t FSelecting = 0;   // the field a press began a selection in
  int32_t FSelectFrom = 0;   // where it began

  void OnPointerDrag(swf::TStage& stage) override {
    Bind(stage);
    swf::TDisplayObject* field = FSelecting ? stage.Find(FSelecting) : nullptr;
    double px, py;
    if (!field || !field->Field || FVm.FFocus != View(field) ||
        !stage.FieldPoint(*field, stage.MouseX(), stage.MouseY(), px, py)) {
      FSelecting = 0;
      return;
    }
    IClip* v = View(field);
    int32_t at = int32_t(std::min<std::size_t>(field->Field->CaretAt(px, py, swf::SystemFonts()), 0x7FFFFFFF));
    v->SelBegin = std::min(FSelectFrom, at);
    v->SelEnd = std::max(FSelectFrom, at);
    v->SelCaret = at;
    stage.Touch();
  }

  void OnTextInput(swf::TStage& stage, uint32_t codepoint) override {
    Bind(stage);
    TClipView* view;
    swf::TTextField* f = FocusedInput(view);
    if (f && TypeIntoField(*view, *f, std::u32string(1, char32_t(codepoint)))) FieldChanged(view);
  }

  void OnTextControl(swf::TStage& stage, swf::TTextControl code) override {
    Bind(stage);
    TClipView* view;
    swf::TTextField* f = FocusedInput(view);
    if (f && EditField(*view, *f, code, stage.Clipboard)) FieldChanged(view);
  }

  void OnRemoved(swf::TStage&, swf::TDisplayObject& object) override {
    FAwaitingLoad.erase(object.Id);
    if (object.ScriptData && FVm.FFocus == object.ScriptData.get()) {
      // The focus goes with the object; the listeners hear of it while it is still there.
      TObject* was = FVm.ClipObject(FVm.FFocus);
      FVm.FFocus = nullptr;
      FVm.Broadcast("Selection", "onSetFocus", {TValue(was), TValue::Null()});
    }
    if (object.ScriptData) {
      FVm.Detach(static_cast<TClipView*>(object.ScriptData.get()));
      object.ScriptData.reset();
    }
  }

  void OnTickDone(swf::TStage& stage) override {
    Bind(stage);
    ProcessMovieLoads();
    // The frame's time passes once it has run: the timers due in it fire, and what each
    // round of them queued runs before the next.
    if (stage.HasClock()) FollowClock(stage);
    else FVm.AdvanceTime(stage.FrameInterval());
    FVm.RunTimers([&] { stage.Flush(); });
  }

  // On screen script time is the wall clock from the first tick on, read as a frame
  // starts too, so getTimer is not a frame behind when the frame's scripts run.
  void FollowClock(swf::TStage& stage) {
    double now = stage.ClockMs();
    if (FTicks++ == 0) FClockStart = now;
    FVm.AdvanceTime(std::max(0.0, now - FClockStart - FVm.Time()));
  }

  void OnTick(swf::TStage& stage) override {
    Bind(stage);
    if (stage.HasClock()) FollowClock(stage);
    FVm.BeginFrame();
    ProcessLoads();
    BindFields(*stage.Root(), 0);
    FVm.Collect();
  }

  // Fields bound to a variable show its value; a field whose variable is not set yet
  // gives it its text.
  void BindFields(swf::TDisplayObject& o, unsigned nesting) {
    if (nesting > 64) return;
    for (auto& [d, c] : o.Children) {
      if (c->Kind == swf::TObjectKind::Text && c->Field && !c->Field->Variable.empty())
        BindField(*c);
      else if (!c->Children.empty())
        BindFields(*c, nesting + 1);
    }
  }

  // reading: a script reads the field's text: it shows a clip's variable at once but
  // makes no variable that is not there; a plain object's variable it follows only by
  // the frame or when the variable is named again (naming: a variable that is there
  // gives the field its value, one that is not is left unmade).
  enum class TBind : uint8_t { Frame, Read, Name };
  void BindField(swf::TDisplayObject& field, bool toVariable = false, TBind how = TBind::Frame) {
    std::string var = field.Field->Variable;
    IClip* scope = View(field.Parent);
    TObject* holder = FVm.ClipObject(scope);
    std::size_t cut = var.find_last_of(".:");
    if (cut != std::string::npos) {
      // a path to a clip, or to an object held in variables
      std::string path = var.substr(0, cut);
      IClip* clip = FVm.ResolveClipPath(scope, path);
      holder = clip ? FVm.ClipObject(clip) : FVm.ResolveObjectPath(scope, path);
      var = var.substr(cut + 1);
    }
    if (!holder || var.empty()) return;
    if (how == TBind::Name && !FVm.Has(holder, var)) return;
    if (how == TBind::Read && (holder->Kind != TKind::Clip || !FVm.Has(holder, var)))
      return;
    try {
      uint32_t id = field.Id;
      auto seen = [&](const TValue& v) {
        swf::TDisplayObject* f = Stage->Find(id);
        if (!f || !f->Field) return;
        f->Field->VariableSeen = FVm.ToString(v);
        f->Field->HasVariableSeen = true;
      };
      if (toVariable || !FVm.Has(holder, var)) {
        // An empty field leaves a variable that is not there unset.
        if (toVariable || field.Field->Length()) {
          FVm.SetOf(holder, var, TValue(field.Field->Text()));
          // A variable that would not take the text (read-only) keeps its value, and
          // the field its text.
          seen(FVm.GetOf(holder, var));
        }
        return;
      }
      TValue v = FVm.GetOf(holder, var);
      std::string text = FVm.ToString(v);  // undefined as the version spells it
      swf::TDisplayObject* f = Stage->Find(id);
      if (!f || !f->Field) return;
      bool changed = !f->Field->HasVariableSeen || f->Field->VariableSeen != text;
      f->Field->VariableSeen = text;
      f->Field->HasVariableSeen = true;
      if (changed && text != f->Field->Text()) {
        if (f->Field->Html) f->Field->SetHtmlText(text); else f->Field->SetText(text);
        Stage->Touch();
      }
    } catch (TThrow&) {
    } catch (TAbort&) {
    }
  }

  // ---- IHost ----
  void Trace(const std::string& line) override { if (Stage) Stage->Trace(line); }
  void FSCommand(const std::string& command, const std::string& args) override {
    if (Stage) Stage->GetURL("FSCommand:" + command, args);
  }
  void GetURL(const std::string& url, const std::string& target, int) override {
    if (Stage) Stage->GetURL(url, target);
  }
  IClip* Level(int level) override { return Stage ? View(Stage->Level(level)) : nullptr; }
  void StartDrag(IClip* clip, bool lockCenter, bool constrain, double x1, double y1, double x2,
                 double y2) override {
    swf::TDisplayObject* o = Stage && clip ? static_cast<TClipView*>(clip)->O() : nullptr;
    if (!o) return;
    double box[4] = {x1, y1, x2, y2};
    for (double& v : box)
      if (!std::isfinite(v)) v = 0;
    Stage->StartDrag(*o, lockCenter, constrain ? box : nullptr);
  }
  void StopDrag() override { if (Stage) Stage->StopDrag(); }
  double MouseX() const override { return Stage ? Stage->MouseX() / 20.0 : 0; }
  double MouseY() const override { return Stage ? Stage->MouseY() / 20.0 : 0; }
  bool KeyDown(int code) const override { return FKeys.count(code) != 0; }
  int LastKey() const override { return FLastKey; }
  int LastAscii() const override { return FLastAscii; }
  bool KeyToggled(int code) const override { return FToggled.count(code) != 0; }
  void Toggle(int code) {
    if (!FToggled.erase(code)) FToggled.insert(code);
  }
  void Activate(IClip* clip) override {
    auto* view = static_cast<TClipView*>(clip);
    swf::TDisplayObject* o = view ? view->O() : nullptr;
    if (o && (o->Kind == swf::TObjectKind::Button || o->Kind == swf::TObjectKind::Sprite))
      Stage->Activate(*o);
  }
  void Highlight(IClip* clip, bool again) override {
    if (!Stage) return;
    auto* view = static_cast<TClipView*>(clip);
    Stage->Highlight(view ? view->O() : nullptr, again);
  }
  double StageWidth() const override { return Stage ? std::round(Stage->FrameSize().Width() / 20.0) : 0; }
  double StageHeight() const override { return Stage ? std::round(Stage->FrameSize().Height() / 20.0) : 0; }
  double ViewportWidth() const override {
    return Stage && Stage->ViewportWidth > 0 ? std::round(Stage->ViewportWidth) : StageWidth();
  }
  double ViewportHeight() const override {
    return Stage && Stage->ViewportHeight > 0 ? std::round(Stage->ViewportHeight) : StageHeight();
  }
  int RecursionLimit() const override {
    return Stage && Stage->Movie().MaxRecursion ? Stage->Movie().MaxRecursion : 256;
  }
  bool UseNetwork() const override { return Stage && Stage->Movie().UseNetwork; }
  bool Fetch(const std::string& url, const std::string& method, const std::string& mimeType,
             const std::string& body, std::string& response) override {
    (void)response;
    if (!LogRequests) return false;
    Trace("Navigator::fetch:");
    Trace("  URL: " + url);
    Trace("  Method: " + method);
    if (!mimeType.empty()) Trace("  Mime-Type: " + mimeType);
    if (!body.empty() || method == "POST") {
      static const char hex[] = "0123456789ABCDEF";
      std::string line = "  Body: [";
      for (std::size_t i = 0; i < body.size() && i < (1u << 20); ++i) {
        unsigned char b = (unsigned char)body[i];
        if (i) line += ", ";
        line += hex[b >> 4];
        line += hex[b & 15];
      }
      Trace(line + "]");
    }
    return false;
  }
  bool ReadLocal(const std::string& url, std::string& bytes) override {
    std::string path;
    if (!LocalPath(url, path)) return false;
    std::ifstream f(std::filesystem::u8path(path), std::ios::binary);
    if (!f) return false;
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad() && bytes.size() <= (64u << 20);
  }
  void LoadMovie(IClip* target, int level, const std::string& url, TObject* loader) override {
    if (FMovieLoads.size() >= 256) return;
    TMovieLoad l{target ? static_cast<TClipView*>(target)->Id : 0, level, url, loader};
    FMovieLoads.push_back(std::move(l));
    if (loader) FVm.FHeld.push_back(loader);
  }
  void LoadVariables(IClip* target, int level, const std::string& url) override {
    if (FLoads.size() < 256) FLoads.push_back({target ? static_cast<TClipView*>(target)->Id : 0, level, url});
  }

  // Only files under the movie's own folder: no other scheme, no absolute path, no "..".
  bool LocalPath(std::string url, std::string& out) const {
    std::size_t q = url.find('?');
    if (q != std::string::npos) url = url.substr(0, q);
    if (url.empty() || url.find("://") != std::string::npos || url[0] == '/' || url[0] == '\\' ||
        url.find(':') != std::string::npos || url.find("..") != std::string::npos ||
        url.find('\0') != std::string::npos)
      return false;
    out = FFolder.empty() ? url : FFolder + "/" + url;
    // A link inside the tree may point out of it: the file's real place must be inside.
    std::error_code ec;
    // Paths are UTF-8 throughout: a folder or file with a name outside the code page
    // (Cyrillic on a Western system) is still found.
    std::filesystem::path root =
        std::filesystem::canonical(std::filesystem::u8path(FFolder.empty() ? "." : FFolder), ec);
    if (ec) return false;
    std::filesystem::path real = std::filesystem::canonical(std::filesystem::u8path(out), ec);
    if (ec) return false;
    auto r = root.begin(), f = real.begin();
    for (; r != root.end(); ++r, ++f)
      if (f == real.end() || *f != *r) return false;
    return true;
  }

  // A block run now, from inside another (the Call action).
  void RunNested(const swf::TActionBlock& b, IClip* in) { FVm.RunBlock(b.Bytes, in, VersionOf(b)); }

 private:
  struct TLoad { uint32_t Target; int Level; std::string Url; };
  struct TMovieLoad {
    uint32_t Target;
    int Level;
    std::string Url;
    TObject* Loader;
    bool Again = false;  // asked for during a walk: progress is told as it ends too
    std::shared_ptr<const swf::TMovie> Movie;
    std::shared_ptr<const swf::TCharacter> Picture;
    uint32_t Total = 0;
  };

  // The loader's listeners hear of the target: loader.broadcastMessage(event, target, ...).
  void Tell(TObject* loader, const char* event, swf::TDisplayObject* target,
            std::vector<TValue> more = {}) {
    if (!loader) return;
    std::vector<TValue> args{TValue(event)};
    args.push_back(target ? TValue(FVm.ClipObject(View(target))) : TValue());
    for (TValue& v : more) args.push_back(std::move(v));
    try {
      FVm.CallMethodOf(TValue(loader), "broadcastMessage", std::move(args));
    } catch (TThrow& t) {
      FVm.Warn("Uncaught exception, " + FVm.ToString(t.Value));
    } catch (TAbort&) {
    }
  }

  // What a file holds: a movie, or a picture.
  bool Parse(const std::string& bytes, std::shared_ptr<const swf::TMovie>& movie,
             std::shared_ptr<const swf::TCharacter>& picture) {
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    swf::TReadResult read = swf::ReadMovie(data, bytes.size());
    if (read.Usable()) {
      movie = std::make_shared<swf::TMovie>(std::move(read.Movie));
      return true;
    }
    if (swf::SniffImage(data, bytes.size()) == swf::TImageKind::Unknown) return false;
    auto bmp = std::make_shared<swf::TBitmap>();
    std::string why;
    if (!swf::DecodeImage(data, bytes.size(), *bmp, why)) return false;
    auto c = std::make_shared<swf::TCharacter>();
    c->Kind = swf::TCharacterKind::Bitmap;
    c->Bitmap = bmp;
    picture = c;
    return true;
  }

  // The loader walks its loads once a tick, after the tick's actions ran. It ends, the
  // newest first, the loads it started on its last walk: the loader hears complete, the
  // content's first frame runs, then init. Then it starts, in order, those asked for
  // since: a missing file is told at once, a file found is read whole and the loader
  // hears start and progress. A load asked for during the walk itself (from one of its
  // handlers, or the first frame of what it loaded) is seen before its file is in: its
  // progress is told again as it ends. A later request for the same target cancels one
  // after its start.
  void ProcessMovieLoads() {
    std::vector<TMovieLoad> ending;
    ending.swap(FReadyLoads);
    if (ending.empty() && FMovieLoads.empty()) return;
    // The loads and their handlers share one budget of work, as an input event does.
    FVm.BeginFrame();
    std::vector<TMovieLoad> asked;
    asked.swap(FMovieLoads);
    for (std::size_t n = ending.size(); n-- > 0;) {
      FinishMovieLoad(ending[n]);
      Stage->RunQueued();
    }
    std::vector<TMovieLoad> started;
    for (std::size_t rounds = 0; rounds < 8; ++rounds) {
      for (TMovieLoad& l : FMovieLoads) {
        l.Again = true;
        asked.push_back(std::move(l));
      }
      FMovieLoads.clear();
      if (asked.empty()) break;
      std::vector<TMovieLoad> batch;
      batch.swap(asked);
      for (std::size_t i = 0; i < batch.size(); ++i) {
        TMovieLoad& l = batch[i];
        bool superseded = false;
        for (std::size_t j = i + 1; j < batch.size(); ++j)
          if (batch[j].Target == l.Target && (l.Target || batch[j].Level == l.Level)) superseded = true;
        if (BeginMovieLoad(l, superseded)) started.push_back(std::move(l));
        Stage->RunQueued();
      }
    }
    // what is asked for past that waits for the next walk
    for (TMovieLoad& l : FMovieLoads) asked.push_back(std::move(l));
    FMovieLoads = std::move(asked);
    FReadyLoads = std::move(started);
    FVm.FHeld.clear();
    for (const std::vector<TMovieLoad>* v : {&FReadyLoads, &FMovieLoads})
      for (const TMovieLoad& l : *v)
        if (l.Loader) FVm.FHeld.push_back(l.Loader);
  }

  // The first half of a load: the file is read and the loader hears it start. False when
  // the load ends there (an unload, a missing file, a later request for the target).
  bool BeginMovieLoad(TMovieLoad& l, bool superseded) {
    swf::TDisplayObject* target = l.Target ? Stage->Find(l.Target) : Stage->Level(l.Level);
    if (l.Target && !target) return false;
    if (!l.Target && l.Level < 0) return false;
    // Only clips hold movies: a button or a field stays as it is.
    if (target && target->Kind != swf::TObjectKind::Sprite && target->Kind != swf::TObjectKind::Root) return false;
    if (l.Url.empty()) {
      if (l.Target) {
        FVm.ResetClip(View(target));
        Stage->UnloadContent(*target);
      } else {
        Stage->UnloadLevel(l.Level);
      }
      return false;
    }
    std::string bytes;
    std::string key;
    bool read = LocalPath(l.Url, key);
    if (read) {
      auto cached = FFiles.find(key);
      if (cached != FFiles.end()) {
        l.Movie = cached->second.Movie;
        l.Picture = cached->second.Picture;
        l.Total = cached->second.Total;
      } else if (FFiles.size() < 64 && ReadLocal(l.Url, bytes)) {
        // A file that is neither a movie nor a picture loads as an empty movie.
        if (!Parse(bytes, l.Movie, l.Picture)) l.Movie = EmptyMovie();
        l.Total = swf::MovieBytesTotal(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        FFiles[key] = {l.Movie, l.Picture, bytes.size(), l.Total};
      } else {
        read = false;
      }
    }
    if (!read) {
      Tell(l.Loader, "onLoadError", target, {TValue("URLNotFound"), TValue(0)});
      return false;
    }
    if (target && l.Target && !superseded) {
      // From its start the clip stands for the movie coming in: its address and size.
      target->LoadedRoot = true;
      target->Url = l.Url;
      target->BytesTotal = l.Total;
    }
    uint32_t id = target ? target->Id : 0;
    Tell(l.Loader, "onLoadStart", target);
    if (superseded) return false;
    if (id && !(target = Stage->Find(id))) return false;
    Tell(l.Loader, "onLoadProgress", target, {TValue(double(l.Total)), TValue(double(l.Total))});
    return true;
  }

  // The second half: the file is in; the content replaces what the target showed.
  void FinishMovieLoad(TMovieLoad& l) {
    swf::TDisplayObject* target = l.Target ? Stage->Find(l.Target) : Stage->Level(l.Level);
    if (l.Target && !target) return;
    uint32_t id = target ? target->Id : 0;
    double size = double(l.Total);
    uint32_t total = l.Total;
    if (l.Again) Tell(l.Loader, "onLoadProgress", target, {TValue(size), TValue(size)});
    if (id && !(target = Stage->Find(id))) return;
    Tell(l.Loader, "onLoadComplete", target, {TValue(0)});
    if (id && !(target = Stage->Find(id))) return;
    if (target && (l.Target || l.Level == 0)) {
      // The clip keeps its place and name; its variables go with the old content.
      FVm.ResetClip(View(target));
      if (l.Movie) Stage->LoadInto(*target, l.Movie, l.Url, total);
      else Stage->LoadPicture(*target, l.Picture, l.Url, total);
      target = Stage->Find(id);
    } else if (l.Movie) {
      target = Stage->LoadLevel(l.Level, l.Movie, l.Url, total);
    } else {
      // A picture into an empty level: an empty level holds it.
      target = Stage->LoadLevel(l.Level, EmptyMovie(), l.Url, 0);
      if (target) Stage->LoadPicture(*target, l.Picture, l.Url, total);
    }
    if (!target) return;
    id = target->Id;
    // Variables in the address's query are the new content's before its first frame runs.
    std::size_t q = l.Url.find('?');
    if (q != std::string::npos) FVm.SetUrlVariables(FVm.ClipObject(View(target)), l.Url.substr(q + 1));
    Stage->RunQueued();
    if (!(target = Stage->Find(id))) return;
    Tell(l.Loader, "onLoadInit", target);
  }

  struct TFile {
    std::shared_ptr<const swf::TMovie> Movie;
    std::shared_ptr<const swf::TCharacter> Picture;
    std::size_t Bytes = 0;
    uint32_t Total = 0;
  };
  std::map<std::string, TFile> FFiles;  // read once per stage: a menu reopens its sections
  std::vector<TMovieLoad> FMovieLoads;  // asked for during this tick
  std::vector<TMovieLoad> FReadyLoads;  // started, to end on the next walk, in the order asked
  std::shared_ptr<const swf::TMovie> FEmptyMovie;  // of the levels that hold a picture
  std::shared_ptr<const swf::TMovie> EmptyMovie() {
    if (!FEmptyMovie) FEmptyMovie = std::make_shared<swf::TMovie>();
    return FEmptyMovie;
  }

  void ProcessLoads() {
    std::vector<TLoad> loads;
    loads.swap(FLoads);
    for (const TLoad& l : loads) {
      swf::TDisplayObject* target = l.Target ? Stage->Find(l.Target) : l.Level == 0 ? Stage->Root() : nullptr;
      if (!target) continue;
      std::string text;
      if (!ReadLocal(l.Url, text)) continue;
      // from version 6 a text's byte-order mark is no part of its first name
      if (View(target)->SwfVersion() >= 6 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
      if (UsesCodepage(FVm)) text = CodepageToUtf8(text);
      FVm.SetUrlVariables(FVm.ClipObject(View(target)), text);
      for (const swf::TClipAction& a : target->ClipActions)
        if (a.Events & swf::ClipData) Stage->Queue(*target, a.Block);
      QueueHandler(*target, 'H', "onData");
    }
  }

  std::string FFolder;
  TScriptClock FClock;
  TMachine FVm;
  std::set<int> FKeys, FToggled;
  std::set<uint32_t> FAwaitingLoad;  // clips placed without clip events, until constructed
  int FLastKey = 0, FLastAscii = 0;
  unsigned long FTicks = 0;
  double FClockStart = 0;  // the clock at the first tick
  bool FLoadQueued = false;
  std::vector<TLoad> FLoads;
};

swf::TDisplayObject* TClipView::O() const { return R->Stage ? R->Stage->Find(Id) : nullptr; }
swf::TStage& TClipView::S() const { return *R->Stage; }

void TClipView::SyncVariable() const {
  swf::TDisplayObject* o = O();
  if (o && o->Field && !o->Field->Variable.empty() && o->Parent && R->Stage) R->BindField(*o, true);
}

std::string TClipView::Text() const {
  swf::TDisplayObject* o = O();
  if (!o || !o->Field) return "";
  // A field bound to a variable shows the variable's value at once.
  if (!o->Field->Variable.empty() && o->Parent && R->Stage) {
    R->BindField(*o, false, TStageRunner::TBind::Read);
    o = O();
    if (!o || !o->Field) return "";
  }
  return o->Field->Text();
}
IClip* TClipView::Parent() const {
  swf::TDisplayObject* o = O();
  return o && o->Parent ? R->View(o->Parent) : nullptr;
}
IClip* TClipView::Child(const std::string& name, bool cs) const {
  swf::TDisplayObject* o = O();
  if (!o) return nullptr;
  // The first clip, button or text of that name answers; a named shape has no script
  // side of its own and stands for the clip it is in.
  bool shape = false;
  for (auto& [d, c] : o->Children) {
    if (c->Name.empty()) continue;
    bool same = cs ? c->Name == name : Lower(c->Name) == Lower(name);
    if (!same) continue;
    if (c->Kind == swf::TObjectKind::Shape || c->Kind == swf::TObjectKind::StaticText ||
        c->Kind == swf::TObjectKind::Morph || c->Kind == swf::TObjectKind::Bitmap) {
      shape = true;
      continue;
    }
    // Text of a movie before version 6 is no object either.
    if (c->Kind == swf::TObjectKind::Text && c->Character && c->Character->Text.Version &&
        c->Character->Text.Version < 6) {
      shape = true;
      continue;
    }
    // A clip that a jump of this script placed is constructed when a script first
    // reaches it by name.
    uint32_t id = c->Id;
    S().ConstructNow(*c);
    swf::TDisplayObject* still = S().Find(id);
    return still ? R->View(still) : nullptr;
  }
  if (!shape)
    for (swf::TDisplayObject* d : S().Dying())
      if (d->Parent == o && !d->Name.empty() && (cs ? d->Name == name : Lower(d->Name) == Lower(name)) &&
          (d->Kind == swf::TObjectKind::Sprite || d->Kind == swf::TObjectKind::Button ||
           d->Kind == swf::TObjectKind::Text || d->Kind == swf::TObjectKind::Video))
        return R->View(d);
  return shape ? const_cast<TClipView*>(this) : nullptr;
}
std::vector<IClip*> TClipView::Children() const {
  std::vector<IClip*> out;
  if (swf::TDisplayObject* o = O())
    for (auto& [d, c] : o->Children)
      if (c->Kind == swf::TObjectKind::Sprite || c->Kind == swf::TObjectKind::Button ||
          c->Kind == swf::TObjectKind::Text || c->Kind == swf::TObjectKind::Video)
        out.push_back(R->View(c.get()));
  return out;
}
double TClipView::BytesTotal() const {
  swf::TDisplayObject* o = O();
  // an empty clip that a script made holds no bytes of any movie
  if (o && o->Kind == swf::TObjectKind::Sprite && !o->Character && !o->LoadedRoot && o->Level < 0)
    return 0;
  while (o && o->Parent && !o->LoadedRoot) o = o->Parent;
  return o ? double(o->BytesTotal) : 0;
}
std::string TClipView::MovieUrl() const {
  swf::TDisplayObject* o = O();
  while (o && o->Parent && !o->LoadedRoot) o = o->Parent;
  return o && (o->LoadedRoot || o->Level > 0) ? o->Url : std::string();
}
bool TClipView::LibrarySound(const std::string& linkage, double& durationMs) const {
  swf::TDisplayObject* o = O();
  if (!o) return false;
  const swf::TMovie& movie = o->Movie ? *o->Movie : S().Movie();
  auto it = movie.Exports.find(linkage);
  if (it == movie.Exports.end())
    for (it = movie.Exports.begin(); it != movie.Exports.end(); ++it)
      if (Lower(it->first) == Lower(linkage)) break;
  if (it == movie.Exports.end()) return false;
  auto snd = movie.Sounds.find(it->second);
  if (snd == movie.Sounds.end()) return false;
  durationMs = snd->second.DurationMs();
  return true;
}

void TClipView::CallFrame(uint32_t frame) {
  swf::TDisplayObject* o = O();
  if (!o || !o->Frames || frame >= o->Frames->size()) return;
  const swf::TFrame& f = (*o->Frames)[frame];
  for (const swf::TActionBlock& b : f.Blocks) {
    if (!O()) return;
    R->RunNested(b, this);
  }
}

int TClipView::SwfVersion() const {
  swf::TDisplayObject* o = O();
  if (o && o->Movie) return o->Movie->Version;
  return R->Stage ? R->Stage->Movie().Version : 6;
}

bool TClipView::Bounds(IClip* space, double& xmin, double& ymin, double& xmax, double& ymax) const {
  return Bounds(space, xmin, ymin, xmax, ymax, false);
}

bool TClipView::Bounds(IClip* space, double& xmin, double& ymin, double& xmax, double& ymax,
                       bool parentSpace) const {
  swf::TDisplayObject* o = O();
  xmin = ymin = xmax = ymax = 0;
  if (!o) return false;
  swf::TMatrix m;
  if (parentSpace) {
    m = o->Matrix;
  } else {
    // Own space to the stage, then into the space asked for.
    m = o->ToStage();
    swf::TDisplayObject* s = space ? static_cast<TClipView*>(space)->O() : nullptr;
    if (space && s && s != o) {
      swf::TMatrix t = s->ToStage();
      double det = t.ScaleX * t.ScaleY - t.RotateSkew0 * t.RotateSkew1;
      if (det != 0) {
        swf::TMatrix inv;
        inv.ScaleX = t.ScaleY / det;
        inv.ScaleY = t.ScaleX / det;
        inv.RotateSkew0 = -t.RotateSkew0 / det;
        inv.RotateSkew1 = -t.RotateSkew1 / det;
        double tx = -(inv.ScaleX * t.TranslateX + inv.RotateSkew1 * t.TranslateY);
        double ty = -(inv.RotateSkew0 * t.TranslateX + inv.ScaleY * t.TranslateY);
        inv.TranslateX = int32_t(std::lround(tx));
        inv.TranslateY = int32_t(std::lround(ty));
        m = m.Then(inv);
      }
    } else if (space && s == o) {
      m = swf::TMatrix();
    }
  }
  swf::TRect r;
  bool any = false;
  if (!ContentBounds(*o, m, r, any, 0)) return false;
  xmin = r.Left / 20.0;
  ymin = r.Top / 20.0;
  xmax = r.Right / 20.0;
  ymax = r.Bottom / 20.0;
  return true;
}

namespace {
int32_t Twips(double px) {
  double t = std::round(px * 20);
  return int32_t(std::max(-2e9, std::min(2e9, t)));
}
swf::TRgba Colour(uint32_t rgb, double alpha) {
  return swf::TRgba{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb),
                    uint8_t(std::lround(alpha * 255 / 100))};
}
}  // namespace

IClip* TClipView::DropTarget() const {
  swf::TDisplayObject* o = O();
  return o ? R->View(S().DropTarget(*o)) : nullptr;
}

void TClipView::Draw(const TDrawCommand& d) {
  swf::TDisplayObject* o = O();
  if (!o || (o->Kind != swf::TObjectKind::Sprite && o->Kind != swf::TObjectKind::Root)) return;
  if (!o->Drawing) {
    if (d.Op == TDrawOp::Clear) return;
    o->Drawing = std::make_shared<swf::TDrawing>();
  }
  swf::TDrawing& g = *o->Drawing;
  switch (d.Op) {
    case TDrawOp::LineStyle:
      g.LineStyle(uint16_t(std::lround(d.V[0] * 20)), Colour(d.Rgb, d.Alpha), SwfVersion() < 8);
      break;
    case TDrawOp::LineOff: g.LineOff(); break;
    case TDrawOp::Fill: {
      swf::TFillStyle f;
      f.Color = Colour(d.Rgb, d.Alpha);
      g.BeginFill(f);
      break;
    }
    case TDrawOp::Gradient: {
      swf::TFillStyle f;
      f.Type = d.Radial ? (d.Focal != 0 ? swf::FillFocal : swf::FillRadial) : swf::FillLinear;
      f.Gradient.Spread = d.Spread;
      f.Gradient.Interpolation = d.Interpolation;
      f.Gradient.Focal = d.Focal;
      for (std::size_t i = 0; i < d.Colors.size(); ++i)
        f.Gradient.Stops.push_back({uint8_t(std::lround(d.Ratios[i])), Colour(d.Colors[i], d.Alphas[i])});
      f.Matrix.ScaleX = d.Matrix[0];
      f.Matrix.RotateSkew0 = d.Matrix[1];
      f.Matrix.RotateSkew1 = d.Matrix[2];
      f.Matrix.ScaleY = d.Matrix[3];
      f.Matrix.TranslateX = Twips(d.Matrix[4]);
      f.Matrix.TranslateY = Twips(d.Matrix[5]);
      f.Color = f.Gradient.Stops.empty() ? swf::TRgba{} : f.Gradient.Stops[0].Color;
      g.BeginFill(f);
      break;
    }
    case TDrawOp::BitmapFill: {
      if (d.Width <= 0 || d.Height <= 0 || d.Pixels.size() < std::size_t(d.Width) * d.Height) break;
      auto pic = std::make_shared<swf::TBitmap>();
      pic->Width = uint32_t(d.Width);
      pic->Height = uint32_t(d.Height);
      pic->Pixels = d.Pixels;
      swf::TFillStyle f;
      f.Type = d.Repeat ? (d.Smooth ? swf::FillRepeatBitmap : swf::FillRepeatBitmapHard)
                        : (d.Smooth ? swf::FillClippedBitmap : swf::FillClippedBitmapHard);
      f.Picture = pic;
      // from the picture's pixels to the clip's twips
      f.Matrix.ScaleX = d.Matrix[0] * 20;
      f.Matrix.RotateSkew0 = d.Matrix[1] * 20;
      f.Matrix.RotateSkew1 = d.Matrix[2] * 20;
      f.Matrix.ScaleY = d.Matrix[3] * 20;
      f.Matrix.TranslateX = Twips(d.Matrix[4]);
      f.Matrix.TranslateY = Twips(d.Matrix[5]);
      g.BeginFill(f);
      break;
    }
    case TDrawOp::EndFill: g.EndFill(); break;
    case TDrawOp::MoveTo: g.MoveTo(Twips(d.V[0]), Twips(d.V[1])); break;
    case TDrawOp::LineTo: g.LineTo(Twips(d.V[0]), Twips(d.V[1])); break;
    case TDrawOp::CurveTo:
      g.CurveTo(Twips(d.V[0]), Twips(d.V[1]), Twips(d.V[2]), Twips(d.V[3]));
      break;
    case TDrawOp::Clear: g.Clear(); break;
  }
  S().Touch();
}

// Depths scripts may place at.
bool ScriptDepth(int depth) { return depth >= -16384 && depth <= 2130690044; }

bool TClipView::Duplicate(const std::string& name, int depth, TObject* init) {
  swf::TDisplayObject* o = O();
  if (!o || !o->Parent || !ScriptDepth(depth)) return false;
  swf::TDisplayObject* made = S().Duplicate(*o, name, depth);
  if (made) {
    R->Adopt(*made);
    // A button's copy takes no init object.
    if (made->Kind == swf::TObjectKind::Sprite) R->Lend(*made, init);
    R->Construct(*made);
  }
  return made != nullptr;
}

IClip* TClipView::Attach(const std::string& linkage, const std::string& name, int depth,
                         TObject* init) {
  swf::TDisplayObject* o = O();
  if (!o || !ScriptDepth(depth)) return nullptr;
  const auto& exports = (o->Movie ? *o->Movie : S().Movie()).Exports;
  auto it = exports.find(linkage);
  if (it == exports.end()) {
    // Export names ignore case, in every version.
    for (it = exports.begin(); it != exports.end(); ++it)
      if (Lower(it->first) == Lower(linkage)) break;
    if (it == exports.end()) return nullptr;
  }
  swf::TDisplayObject* made = S().Attach(*o, it->second, name, depth);
  if (!made) return nullptr;
  uint32_t id = made->Id;
  IClip* view = R->View(made);
  R->Adopt(*made);
  R->Lend(*made, init);
  R->Construct(*made);
  if (swf::TDisplayObject* still = S().Find(id)) R->QueueHandler(*still, 'H', "onLoad");
  return S().Find(id) ? view : nullptr;
}

IClip* TClipView::CreateEmpty(const std::string& name, int depth) {
  swf::TDisplayObject* o = O();
  swf::TDisplayObject* made = o ? S().CreateEmptyClip(*o, name, depth) : nullptr;
  if (!made) return nullptr;
  uint32_t id = made->Id;
  R->OnConstruct(*made);
  made = S().Find(id);
  return made ? R->View(made) : nullptr;
}

IClip* TClipView::CreateText(const std::string& name, int depth, double x, double y, double w,
                             double h) {
  swf::TDisplayObject* o = O();
  if (!o) return nullptr;
  // The box is in whole pixels: each number is cut to an integer, what is none is 0.
  x = ToInt32(x);
  y = ToInt32(y);
  w = std::fabs(double(ToInt32(w)));  // a box given backwards is the same box
  h = std::fabs(double(ToInt32(h)));
  auto tw = [](double v) { return int32_t(std::lround(std::max(-1e8, std::min(1e8, v * 20)))); };
  swf::TRect box{tw(x), tw(y), tw(x + std::max(0.0, w)), tw(y + std::max(0.0, h))};
  return R->View(S().CreateTextField(*o, name, depth, box));
}

}  // namespace

const swf::TMovie* StageMovieOf(TObject* o) {
  if (!o || o->Kind != TKind::Clip || !o->Clip) return nullptr;
  TClipView* v = dynamic_cast<TClipView*>(o->Clip);
  return v && v->R->Stage ? &v->S().Movie() : nullptr;
}

void SyncBoundField(TObject* o, bool toVariable) {
  if (!o || o->Kind != TKind::Clip || !o->Clip) return;
  TClipView* v = dynamic_cast<TClipView*>(o->Clip);
  swf::TDisplayObject* d = v ? v->O() : nullptr;
  if (!d || !d->Field || d->Field->Variable.empty() || !d->Parent || !v->R->Stage) return;
  v->R->BindField(*d, toVariable, toVariable ? TStageRunner::TBind::Frame : TStageRunner::TBind::Read);
}

void NameBoundField(TObject* o) {
  if (!o || o->Kind != TKind::Clip || !o->Clip) return;
  TClipView* v = dynamic_cast<TClipView*>(o->Clip);
  swf::TDisplayObject* d = v ? v->O() : nullptr;
  if (!d || !d->Field || d->Field->Variable.empty() || !d->Parent || !v->R->Stage) return;
  v->R->BindField(*d, false, TStageRunner::TBind::Name);
}

swf::TDisplayObject* StageObjectOf(TObject* o) {
  if (!o || o->Kind != TKind::Clip || !o->Clip) return nullptr;
  TClipView* v = dynamic_cast<TClipView*>(o->Clip);
  return v ? v->O() : nullptr;
}

void TouchStageOf(TObject* o) {
  if (!o || o->Kind != TKind::Clip || !o->Clip) return;
  if (TClipView* v = dynamic_cast<TClipView*>(o->Clip)) v->S().Touch();
}

std::unique_ptr<swf::IActionRunner> MakeStageRunner(const std::string& movieFolder,
                                                    const TScriptClock& clock,
                                                    const std::string& sharedFolder,
                                                    bool logRequests) {
  auto r = std::make_unique<TStageRunner>(movieFolder);
  r->SetClock(clock);
  r->SharedFolder = sharedFolder;
  r->LogRequests = logRequests;
  return r;
}

}  // namespace script
