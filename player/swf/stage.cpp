// Playback of a movie: the display tree with a timeline per sprite, button tracking,
// the queue of action blocks and the stand-in's own small action runner.
#include "player/swf/stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

namespace swf {

namespace {

constexpr double Pi = 3.14159265358979323846;

// The picture a button shows in each tracking state.
uint8_t StateBit(TButtonState s) {
  switch (s) {
    case TButtonState::Idle: return StateUp;
    case TButtonState::OverUp: return StateOver;
    case TButtonState::OverDown: return StateDown;
    case TButtonState::OutDown: return StateOver;  // a push button dragged off shows "over"
  }
  return StateUp;
}

int32_t Scaled(double v) {
  if (!(v == v)) return 0;
  v = std::fabs(v);
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return int32_t(std::lround(v));
}

int32_t ClampI(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(std::lround(v));
}

// One asterisk per character of a password field.
std::string Masked(const std::string& utf8) {
  std::string out;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) out += '*';
  return out;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

TObjectKind KindOf(const TCharacter& c) {
  switch (c.Kind) {
    case TCharacterKind::Shape: return TObjectKind::Shape;
    case TCharacterKind::Text: return TObjectKind::Text;
    case TCharacterKind::Button: return TObjectKind::Button;
    case TCharacterKind::Sprite: return TObjectKind::Sprite;
    case TCharacterKind::Morph: return TObjectKind::Morph;
    case TCharacterKind::Bitmap: return TObjectKind::Bitmap;
    case TCharacterKind::StaticText: return TObjectKind::StaticText;
    case TCharacterKind::Video: return TObjectKind::Video;
    default: return TObjectKind::Shape;
  }
}

bool Displayable(const TCharacter& c) { return c.Kind != TCharacterKind::Font; }

// Clips, buttons and fields the file leaves unnamed are "instance1", "instance2" ...
bool Numbered(TObjectKind k) {
  return k == TObjectKind::Sprite || k == TObjectKind::Button || k == TObjectKind::Text ||
         k == TObjectKind::Video;
}

// Inverse of a matrix applied to a point; false when it is singular.
bool InversePoint(const TMatrix& m, double x, double y, double& ox, double& oy) {
  double a = m.ScaleX, b = m.RotateSkew0, c = m.RotateSkew1, d = m.ScaleY;
  double det = a * d - b * c;
  if (!(std::fabs(det) > 1e-12)) return false;
  double px = x - m.TranslateX, py = y - m.TranslateY;
  ox = (d * px - c * py) / det;
  oy = (-b * px + a * py) / det;
  return true;
}

// Half a pixel of the stage in the units of a space drawn with m.
double HairlineHalf(const TMatrix& m) {
  double det = std::fabs(m.ScaleX * m.ScaleY - m.RotateSkew0 * m.RotateSkew1);
  return det > 1e-12 ? 10 / std::sqrt(det) : 10;
}

// A point of a static text's space on one of its glyphs.
bool HitStaticText(const TStaticText& t, const TMovie& movie, double x, double y) {
  double tx, ty;
  if (!InversePoint(t.Matrix, x, y, tx, ty)) return false;
  for (const TTextRecord& r : t.Records) {
    const TFont* font = movie.FindFont(r.FontId);
    const TFontFace* face = font ? font->Face.get() : nullptr;
    if (!face || r.Height == 0) continue;
    double scale = face->EmSize / r.Height;  // em units a twip
    double pen = r.X;
    for (const TTextGlyph& g : r.Glyphs) {
      if (g.Index < face->Glyphs.size() &&
          HitShape(face->Glyphs[g.Index].Shape, (tx - pen) * scale, (ty - r.Y) * scale))
        return true;
      pen += g.Advance;
    }
  }
  return false;
}

// A 1-based frame number of a script (any double) plus a bias, as a 0-based index
// within int32 range.
int32_t FrameIndex(double n, double bias) {
  double f = std::floor(n) - 1 + bias;
  if (!(f > -1e9)) return -1;
  if (f > 1e9) return 1000000000;
  return int32_t(f);
}

uint16_t ButtonKeyCode(uint32_t code, uint32_t ch) {
  if (ch >= 32 && ch < 128) return uint16_t(ch);
  switch (code) {
    case 37: return 1; case 39: return 2; case 36: return 3; case 35: return 4;
    case 45: return 5; case 46: return 6; case 8: return 8; case 13: return 13;
    case 38: return 14; case 40: return 15; case 33: return 16; case 34: return 17;
    case 9: return 18; case 27: return 19;
    default: return 0;
  }
}

}  // namespace

// ---- display objects -----------------------------------------------------------------

TDisplayObject* TDisplayObject::ChildAt(int32_t depth) const {
  auto it = Children.find(depth);
  return it == Children.end() ? nullptr : it->second.get();
}

TDisplayObject* TDisplayObject::ChildNamed(const std::string& name, bool caseSensitive) const {
  for (const auto& [depth, child] : Children) {
    if (caseSensitive ? child->Name == name : EqualNoCase(child->Name, name)) return child.get();
  }
  return nullptr;
}

int32_t TDisplayObject::FrameOfLabel(const std::string& label) const {
  if (!Frames) return -1;
  for (std::size_t i = 0; i < Frames->size(); ++i)
    if (!(*Frames)[i].Label.empty() && EqualNoCase((*Frames)[i].Label, label)) return int32_t(i);
  return -1;
}

namespace {
// A number kept in 32 bits as the player keeps it: rounded, then wrapped round.
double Wrap32(double v) {
  v = std::round(v);
  if (!std::isfinite(v)) return 0;
  double w = std::fmod(v, 4294967296.0);
  if (w >= 2147483648.0) w -= 4294967296.0;
  else if (w < -2147483648.0) w += 4294967296.0;
  return w;
}
}  // namespace

// The same matrix, a part that is NaN on both sides included (a turn by an infinity).
static bool SameMatrix(const TMatrix& a, const TMatrix& b) {
  auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  return same(a.ScaleX, b.ScaleX) && same(a.ScaleY, b.ScaleY) && same(a.RotateSkew0, b.RotateSkew0) &&
         same(a.RotateSkew1, b.RotateSkew1) && a.TranslateX == b.TranslateX && a.TranslateY == b.TranslateY;
}

void TDisplayObject::SetAlphaPercent(double v) {
  double f = std::trunc(v * 256 / 100);
  if (!std::isfinite(f)) f = 0;
  Cxform.Mul[3] = float(int16_t(uint16_t(int64_t(std::fmod(f, 65536.0)) & 0xFFFF)) / 256.0);
}

// A position in pixels keeps whole twips: what is below one is dropped. An infinity
// becomes the smallest 32-bit number, as the processor converts it.
static int32_t TwipsOf(double px) {
  double t = px * 20;
  return std::isinf(t) ? std::numeric_limits<int32_t>::min() : int32_t(Wrap32(std::trunc(t)));
}
void TDisplayObject::SetX(double px) { Matrix.TranslateX = TwipsOf(px); }
void TDisplayObject::SetY(double px) { Matrix.TranslateY = TwipsOf(px); }

void TDisplayObject::Decompose(double& sx, double& sy, double& rx, double& ry) const {
  const TMatrix& m = Matrix;
  const TMatrix& f = ScriptScale.For;
  auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  if (ScriptScale.Set && same(m.ScaleX, f.ScaleX) && same(m.ScaleY, f.ScaleY) &&
      same(m.RotateSkew0, f.RotateSkew0) && same(m.RotateSkew1, f.RotateSkew1)) {
    sx = ScriptScale.Sx;
    sy = ScriptScale.Sy;
    rx = ScriptScale.Rx;
    ry = ScriptScale.Ry;
    return;
  }
  sx = std::sqrt(m.ScaleX * m.ScaleX + m.RotateSkew0 * m.RotateSkew0);
  sy = std::sqrt(m.RotateSkew1 * m.RotateSkew1 + m.ScaleY * m.ScaleY);
  rx = std::atan2(m.RotateSkew0, m.ScaleX);
  ry = std::atan2(-m.RotateSkew1, m.ScaleY);
}

void TDisplayObject::Compose(double sx, double sy, double rx, double ry) {
  // The parts are kept as the file keeps them, in 16.16 fixed point of 32 bits; for a
  // movie of version 4 what is below the last place is dropped.
  bool cut = Movie && Movie->Version < 5;
  auto fixed = [cut](double v) {
    return std::isfinite(v) ? Wrap32(cut ? std::trunc(v * 65536) : v * 65536) / 65536 : v;
  };
  // The figures a script gave stay as given while what they stand for does not change.
  bool same = ScriptScale.Set && SameMatrix(Matrix, ScriptScale.For);
  double xPct = same && sx == ScriptScale.Sx ? ScriptScale.XPercent : NAN;
  double yPct = same && sy == ScriptScale.Sy ? ScriptScale.YPercent : NAN;
  double deg = same && rx == ScriptScale.Rx ? ScriptScale.Degrees : NAN;
  // An infinite scale with no turn leaves the other parts at zero.
  auto mul = [](double a, double b) { return a == 0 || b == 0 ? 0.0 : a * b; };
  Matrix.ScaleX = fixed(mul(sx, std::cos(rx)));
  Matrix.RotateSkew0 = fixed(mul(sx, std::sin(rx)));
  Matrix.RotateSkew1 = fixed(-mul(sy, std::sin(ry)));
  Matrix.ScaleY = fixed(mul(sy, std::cos(ry)));
  ScriptScale.XPercent = xPct;
  ScriptScale.YPercent = yPct;
  ScriptScale.Degrees = deg;
  ScriptScale.Set = true;
  ScriptScale.Sx = sx;
  ScriptScale.Sy = sy;
  ScriptScale.Rx = rx;
  ScriptScale.Ry = ry;
  ScriptScale.For = Matrix;
}

bool TDisplayObject::ScriptFigures() const {
  return ScriptScale.Set && SameMatrix(Matrix, ScriptScale.For);
}

double TDisplayObject::ScaleXPercent() const {
  if (ScriptFigures() && !std::isnan(ScriptScale.XPercent)) return ScriptScale.XPercent;
  double sx, sy, rx, ry;
  Decompose(sx, sy, rx, ry);
  return sx * 100;
}

double TDisplayObject::ScaleYPercent() const {
  if (ScriptFigures() && !std::isnan(ScriptScale.YPercent)) return ScriptScale.YPercent;
  double sx, sy, rx, ry;
  Decompose(sx, sy, rx, ry);
  return sy * 100;
}

double TDisplayObject::RotationDegrees() const {
  if (ScriptFigures() && !std::isnan(ScriptScale.Degrees)) return ScriptScale.Degrees;
  double sx, sy, rx, ry;
  Decompose(sx, sy, rx, ry);
  double d = rx * 180 / Pi;
  return d > 180 ? d - 360 : d < -180 ? d + 360 : d;
}

double TDisplayObject::MatrixScalePercent(bool y) const {
  const TMatrix& m = Matrix;
  return (y ? std::sqrt(m.RotateSkew1 * m.RotateSkew1 + m.ScaleY * m.ScaleY)
            : std::sqrt(m.ScaleX * m.ScaleX + m.RotateSkew0 * m.RotateSkew0)) * 100;
}

double TDisplayObject::MatrixRotationDegrees() const {
  // an x axis of no length reads as a quarter turn
  if (Matrix.ScaleX == 0) return Matrix.RotateSkew0 < 0 ? -90 : 90;
  return std::atan2(Matrix.RotateSkew0, Matrix.ScaleX) * 180 / Pi;
}

void TDisplayObject::SetScaleXPercent(double v) {
  double sx, sy, rx, ry;
  Decompose(sx, sy, rx, ry);
  Compose(v / 100, sy, rx, ry);
  ScriptScale.XPercent = v;
}

void TDisplayObject::SetScaleYPercent(double v) {
  double sx, sy, rx, ry;
  Decompose(sx, sy, rx, ry);
  Compose(sx, v / 100, rx, ry);
  ScriptScale.YPercent = v;
}

void TDisplayObject::SetRotationDegrees(double v) {
  double sx, sy, rx, ry;
  Decompose(sx, sy, rx, ry);
  // A turn of any size, taken modulo a whole turn; both axes turn by the same.
  v = std::fmod(v, 360.0);
  if (v > 180) v -= 360;
  else if (v < -180) v += 360;
  double r = v * Pi / 180;
  // after a turn that was NaN the skew between the axes is gone
  double skew = ry - rx;
  Compose(sx, sy, r, std::isnan(skew) ? r : r + skew);
  ScriptScale.Degrees = v;
}

TMatrix TDisplayObject::ToStage() const {
  TMatrix m = Matrix;
  for (const TDisplayObject* p = Parent; p; p = p->Parent) m = m.Then(p->Matrix);
  return m;
}

// ---- the built-in runner ---------------------------------------------------------------

namespace {

// What the action machine may hold at once, so that a movie that copies one long
// string many times costs little memory.
constexpr std::size_t MaxStack = 4096;
constexpr std::size_t MaxStringBytes = 64u * 1024u;      // one string built or sent
constexpr std::size_t MaxStackBytes = 4u * 1024u * 1024u;
constexpr std::size_t MaxVariables = 256;
constexpr std::size_t MaxVariableBytes = 4u * 1024u * 1024u;

class TBasicRunner : public IActionRunner {
 public:
  void Run(TStage& stage, TDisplayObject& clip, const TActionBlock& block) override;

 private:
  struct TValue {
    TValueType Type = TValueType::Undefined;
    std::string Str;
    double Number = 0;
  };
  std::string ToString(const TValue& v) const;
  TValue Pop();
  void PushValue(TValue v);

  uint8_t FVersion = 6;
  std::map<std::string, std::string> FVariables;
  std::vector<TValue> FStack;
  std::size_t FStackBytes = 0, FVariableBytes = 0;  // string bytes held, kept bounded
  std::vector<std::string> FPool;  // the last ConstantPool run
};

std::string TBasicRunner::ToString(const TValue& v) const {
  switch (v.Type) {
    case TValueType::String: return v.Str;
    case TValueType::Null: return "null";
    case TValueType::Undefined: return FVersion >= 7 ? "undefined" : "";
    case TValueType::Boolean: return v.Number != 0 ? "true" : "false";
    default: break;
  }
  double d = v.Number;
  if (d != d) return "NaN";
  if (d == std::numeric_limits<double>::infinity()) return "Infinity";
  if (d == -std::numeric_limits<double>::infinity()) return "-Infinity";
  char buf[32];
  if (d == 0) return "0";
  if (d == std::floor(d) && std::fabs(d) < 1e15) std::snprintf(buf, sizeof buf, "%.0f", d);
  else std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

TBasicRunner::TValue TBasicRunner::Pop() {
  if (FStack.empty()) return TValue();
  TValue v = std::move(FStack.back());
  FStack.pop_back();
  FStackBytes -= std::min(FStackBytes, v.Str.size());
  return v;
}

void TBasicRunner::PushValue(TValue v) {
  if (FStack.size() >= MaxStack) return;
  if (v.Str.size() > MaxStringBytes || FStackBytes + v.Str.size() > MaxStackBytes)
    v = TValue();  // over the budget: undefined
  FStackBytes += v.Str.size();
  FStack.push_back(std::move(v));
}

void TBasicRunner::Run(TStage& stage, TDisplayObject& clip, const TActionBlock& block) {
  FVersion = block.Version;
  FStack.clear();
  FStackBytes = 0;
  // Timeline actions act on the clip the block runs in; a button's on its parent.
  TDisplayObject* target = &clip;
  while (target->Parent && !target->Frames) target = target->Parent;
  uint32_t targetId = target->Id;
  std::size_t& steps = stage.Steps();
  for (const TAction& a : block.Actions) {
    if (++steps > MaxActionSteps) return;
    if (!stage.Find(targetId)) return;  // removed by what ran before
    switch (a.Code) {
      case TActionCode::Stop: stage.Stop(*target); break;
      case TActionCode::Play: stage.Play(*target); break;
      case TActionCode::NextFrame: stage.NextFrame(*target); break;
      case TActionCode::PreviousFrame: stage.PreviousFrame(*target); break;
      case TActionCode::GotoFrame: stage.GotoFrame(*target, a.Frame, false); break;
      case TActionCode::GoToLabel: stage.GotoLabel(*target, a.Url, false); break;
      case TActionCode::GotoFrame2: {
        TValue v = Pop();
        bool play = a.Flags & 1;
        if (v.Type == TValueType::String) {
          char* end = nullptr;
          double n = std::strtod(v.Str.c_str(), &end);
          if (!v.Str.empty() && end && *end == 0) stage.GotoFrame(*target, FrameIndex(n, 0), play);
          else stage.GotoLabel(*target, v.Str, play);
        } else if (v.Number == v.Number) {
          stage.GotoFrame(*target, FrameIndex(v.Number, a.Frame), play);
        }
        break;
      }
      case TActionCode::GetURL: stage.GetURL(a.Url, a.Target); break;
      case TActionCode::ConstantPool: FPool = a.Pool; break;
      case TActionCode::Push:
        for (const TPushValue& p : a.Values) {
          TValue v;
          switch (p.Type) {
            case TValueType::String: v.Type = TValueType::String; v.Str = p.Str; break;
            case TValueType::Constant8:
            case TValueType::Constant16:
              // An index past the pool pushes undefined, as a damaged pool would.
              if (p.Index < FPool.size()) {
                v.Type = TValueType::String;
                v.Str = FPool[p.Index];
              }
              break;
            case TValueType::Float:
            case TValueType::Double:
            case TValueType::Integer: v.Type = TValueType::Double; v.Number = p.Number; break;
            case TValueType::Boolean: v.Type = TValueType::Boolean; v.Number = p.Number; break;
            case TValueType::Null: v.Type = TValueType::Null; break;
            default: break;  // registers are not kept: undefined
          }
          PushValue(std::move(v));
        }
        break;
      case TActionCode::GetURL2: {
        std::string t = ToString(Pop());
        std::string url = ToString(Pop());
        stage.GetURL(url, t);
        break;
      }
      case TActionCode::Trace: stage.Trace(ToString(Pop())); break;
      case TActionCode::Pop: Pop(); break;
      case TActionCode::GetVariable: {
        std::string name = ToString(Pop());
        TValue v;
        auto it = FVariables.find(name);
        if (it != FVariables.end()) {
          v.Type = TValueType::String;
          v.Str = it->second;
        }
        PushValue(std::move(v));
        break;
      }
      case TActionCode::SetVariable: {
        std::string value = ToString(Pop());
        std::string name = ToString(Pop());
        auto it = FVariables.find(name);
        std::size_t freed = it == FVariables.end() ? 0 : it->first.size() + it->second.size();
        std::size_t need = name.size() + value.size();
        bool fits = FVariableBytes - freed + need <= MaxVariableBytes &&
                    (it != FVariables.end() || FVariables.size() < MaxVariables);
        if (fits) {
          FVariableBytes = FVariableBytes - freed + need;
          FVariables[name] = std::move(value);
        }
        break;
      }
      case TActionCode::StringAdd:
      case TActionCode::Add2: {
        TValue b = Pop(), a2 = Pop();
        TValue r;
        bool numeric = a.Code == TActionCode::Add2 && a2.Type != TValueType::String &&
                       b.Type != TValueType::String;
        if (numeric) {
          r.Type = TValueType::Double;
          r.Number = a2.Number + b.Number;
        } else {
          r.Type = TValueType::String;
          std::string left = ToString(a2), right = ToString(b);
          if (left.size() + right.size() <= MaxStringBytes) r.Str = left + right;
          else r = TValue();  // too long to build: undefined
        }
        PushValue(std::move(r));
        break;
      }
    }
  }
}

}  // namespace

std::unique_ptr<IActionRunner> MakeBasicRunner() { return std::make_unique<TBasicRunner>(); }

// ---- the stage ------------------------------------------------------------------------

TStage::TStage() : FMovie(std::make_unique<TMovie>()), FRunner(MakeBasicRunner()) {}

TStage::TStage(TMovie movie) : FMovie(std::make_unique<TMovie>(std::move(movie))), FRunner(MakeBasicRunner()) {
  FRoot = std::make_unique<TDisplayObject>();
  FRoot->Kind = TObjectKind::Root;
  FRoot->Id = FNextId++;
  FRoot->Frames = &FMovie->Frames;
  FRoot->Movie = FMovie.get();
  FRoot->Level = 0;
  FObjects[FRoot->Id] = FRoot.get();
}

TStage::~TStage() = default;
TStage::TStage(TStage&&) noexcept = default;
TStage& TStage::operator=(TStage&&) noexcept = default;

double TStage::FrameInterval() const { return 1000.0 / FMovie->FramesPerSecond(); }

unsigned TStage::FrameIntervalMs() const {
  long ms = std::lround(1000.0 / FMovie->FramesPerSecond());
  return unsigned(std::max(1L, ms));
}

uint32_t TStage::CurrentFrame() const {
  return FRoot && FRoot->CurrentFrame > 0 ? uint32_t(FRoot->CurrentFrame) : 0;
}

void TStage::SetRunner(std::unique_ptr<IActionRunner> runner) {
  if (runner) FRunner = std::move(runner);
}

TDisplayObject* TStage::Find(uint32_t id) const {
  auto it = FObjects.find(id);
  return it == FObjects.end() ? nullptr : it->second;
}

void TStage::BeginInput() {
  FSteps = 0;
  FEntries = 0;
  FCreated = 0;
}

unsigned TStage::NestingOf(const TDisplayObject& o) const {
  unsigned n = 0;
  for (const TDisplayObject* p = o.Parent; p; p = p->Parent) ++n;
  return n;
}

const TShape* TStage::ShapeOf(const TDisplayObject& o) const {
  if (!o.Character) return nullptr;
  if (o.Kind == TObjectKind::Shape) return &o.Character->Shape;
  return nullptr;
}

TDisplayObject* TStage::NewObject(TDisplayObject& parent, const TCharacter* c, uint16_t id,
                                  int32_t depth) {
  if (FObjects.size() >= MaxObjects || NestingOf(parent) >= MaxNesting) return nullptr;
  if (c && !Displayable(*c)) return nullptr;
  if (FCreated >= MaxCreatedPerTick) return nullptr;
  // A character inside itself would nest without end: the inner one is left out.
  if (c && (c->Kind == TCharacterKind::Sprite || c->Kind == TCharacterKind::Button))
    for (const TDisplayObject* p = &parent; p; p = p->Parent)
      if (p->Character == c) return nullptr;
  ++FCreated;
  auto o = std::make_unique<TDisplayObject>();
  o->Kind = c ? KindOf(*c) : TObjectKind::Sprite;
  o->Character = c;
  o->CharacterId = id;
  o->Id = FNextId++;
  o->Depth = depth;
  o->Parent = &parent;
  o->Movie = parent.Movie ? parent.Movie : FMovie.get();
  if (o->Kind == TObjectKind::Sprite) {
    static const std::vector<TFrame> NoFrames;
    o->Frames = c && c->Sprite ? &c->Sprite->Frames : &NoFrames;
  }
  if (o->Kind == TObjectKind::Text && c) {
    // Every field holds a copy of its text: past the stage's share, new ones start empty.
    const TEditText* def = &c->Text;
    std::size_t bytes = def->HasText ? def->Text.size() : 0;
    if (bytes > MaxStageTextBytes - std::min(FTextBytes, MaxStageTextBytes)) {
      std::unique_ptr<TEditText>& empty = FTextless[c];
      if (!empty) {  // once per character: the movie's texts together are bounded
        empty = std::make_unique<TEditText>(*def);
        empty->Text.clear();
        empty->Text.shrink_to_fit();
        empty->HasText = false;
      }
      def = empty.get();
      bytes = 0;
    }
    o->Field = std::make_shared<TTextField>(*def, *o->Movie);
    o->TextCharge = bytes;
    FTextBytes += bytes;
  }
  TDisplayObject* raw = o.get();
  Detach(parent, depth);
  parent.Children[depth] = std::move(o);
  FObjects[raw->Id] = raw;
  ++FRevision;
  return raw;
}

// A new object's own content: a sprite's first frame, a button's up state.
namespace {
bool HasClipEvent(const TDisplayObject& o, uint32_t ev) {
  for (const TClipAction& a : o.ClipActions)
    if (a.Events & ev) return true;
  return false;
}
}  // namespace

void TStage::Forget(TDisplayObject& o) {
  for (auto& [d, child] : o.Children) Forget(*child);
  FRunner->OnRemoved(*this, o);
  FObjects.erase(o.Id);
  FTextBytes -= std::min(FTextBytes, o.TextCharge);
  o.TextCharge = 0;
  if (FHover == o.Id) FHover = 0;
  if (FPressed == o.Id) FPressed = 0;
}

void TStage::Detach(TDisplayObject& parent, int32_t depth, bool now) {
  auto it = parent.Children.find(depth);
  if (it == parent.Children.end()) return;
  std::unique_ptr<TDisplayObject> gone = std::move(it->second);
  parent.Children.erase(it);
  Discard(parent, std::move(gone), now);
}

bool TStage::WantsUnload(const TDisplayObject& o, unsigned nesting) {
  if (HasClipEvent(o, ClipUnload) || FRunner->HasUnloadHandler(o)) return true;
  if (nesting >= MaxNesting) return false;
  for (auto& [d, child] : o.Children)
    if (WantsUnload(*child, nesting + 1)) return true;
  return false;
}

void TStage::Discard(TDisplayObject& parent, std::unique_ptr<TDisplayObject> gone, bool now) {
  if (!now && !gone->Removed && WantsUnload(*gone, 0) && FRemoved.size() < MaxObjects) {
    // It waits below every depth in use, its unload handlers queued with the frame's
    // actions; it goes once the tick's queued work is done.
    int64_t below = -32769 - int64_t(gone->Depth);
    // Another one waiting there already (its depth came back and went again): the
    // newer waits beneath it.
    while (below > INT32_MIN && parent.Children.count(int32_t(below))) --below;
    int32_t depth = int32_t(std::max<int64_t>(below, INT32_MIN));
    auto at = parent.Children.find(depth);
    if (at != parent.Children.end()) {
      std::unique_ptr<TDisplayObject> old = std::move(at->second);
      parent.Children.erase(at);
      Forget(*old);
    }
    Prune(*gone);
    gone->Depth = depth;
    gone->Removed = true;
    TDisplayObject* raw = gone.get();
    parent.Children[depth] = std::move(gone);
    FRemoved.push_back(raw->Id);
    TQueued q;
    q.Clip = raw->Id;
    q.Unload = true;
    FQueue.push_back(std::move(q));
    ++FRevision;
    return;
  }
  // Unload runs while the object still answers to its name, its children's first; it
  // is gone after.
  if (FDying.size() < MaxNesting * 4) FDying.push_back(gone.get());
  if (!gone->Removed) Unload(*gone, 0);
  FDying.erase(std::remove(FDying.begin(), FDying.end(), gone.get()), FDying.end());
  Forget(*gone);
  ++FRevision;
}

// The children of an object that waits for its unload handlers go at once, from the
// lowest depth up, until one that has handlers of its own: it and those above it stay.
void TStage::Prune(TDisplayObject& o) {
  std::vector<int32_t> depths;
  for (auto& [d, child] : o.Children) depths.push_back(d);
  for (int32_t d : depths) {
    auto it = o.Children.find(d);
    if (it == o.Children.end()) continue;
    if (WantsUnload(*it->second, 0)) break;
    Detach(o, d, true);
  }
}

void TStage::FinishRemovals() {
  std::vector<uint32_t> ids;
  ids.swap(FRemoved);
  for (uint32_t id : ids) {
    TDisplayObject* o = Find(id);
    if (!o || !o->Parent) continue;
    auto it = o->Parent->Children.find(o->Depth);
    if (it == o->Parent->Children.end() || it->second.get() != o) continue;
    std::unique_ptr<TDisplayObject> gone = std::move(it->second);
    o->Parent->Children.erase(it);
    Forget(*gone);
    ++FRevision;
  }
}

void TStage::Unload(TDisplayObject& o, unsigned nesting) {
  // a child already waiting for its own unload handlers runs them then, once
  if (nesting < MaxNesting * 2)
    for (auto& [d, child] : o.Children)
      if (!child->Removed) Unload(*child, nesting + 1);
  if (HasClipEvent(o, ClipUnload)) {
    for (const TClipAction& a : o.ClipActions)
      if (a.Events & ClipUnload) FRunner->Run(*this, o, a.Block);
  }
  FRunner->OnEvent(*this, o, TObjectEvent::Unload, 0);
}

void TStage::QueueClipEvent(TDisplayObject& o, uint32_t clipEvent, TObjectEvent ev, uint32_t key) {
  for (const TClipAction& a : o.ClipActions) {
    if (!(a.Events & clipEvent)) continue;
    if (clipEvent == ClipKeyPress && a.KeyCode != key) continue;
    TQueued q;
    q.Clip = o.Id;
    q.Block = &a.Block;
    q.EnterFrame = clipEvent == ClipEnterFrame;
    FQueue.push_back(std::move(q));
  }
  // A key press is the clip-event form of a key down the runner has already heard.
  if (clipEvent != ClipKeyPress) {
    bool was = FEnterFrames;
    FEnterFrames = clipEvent == ClipEnterFrame;
    FRunner->OnEvent(*this, o, ev, key);
    FEnterFrames = was;
  }
}

void TStage::BroadcastClipEvent(TDisplayObject& o, uint32_t clipEvent, TObjectEvent ev,
                                uint32_t key) {
  uint32_t id = o.Id;
  QueueClipEvent(o, clipEvent, ev, key);
  if (!Find(id)) return;
  std::vector<uint32_t> ids;
  for (auto& [d, child] : o.Children) ids.push_back(child->Id);
  for (uint32_t cid : ids)
    if (TDisplayObject* c = Find(cid)) BroadcastClipEvent(*c, clipEvent, ev, key);
}

void TStage::BuildButton(TDisplayObject& b) {
  b.State = TButtonState::Idle;
  SetButtonChildren(b);
}

void TStage::SetButtonChildren(TDisplayObject& b) {
  std::vector<int32_t> depths;
  for (auto& [d, c] : b.Children) depths.push_back(d);
  for (int32_t d : depths) Detach(b, d, true);
  if (!b.Character) return;
  const TButton& def = b.Character->Button;
  uint8_t bit = StateBit(b.State);
  for (const TButtonRecord& r : def.Records) {
    if (!(r.States & bit)) continue;
    const TCharacter* c = (b.Movie ? b.Movie : FMovie.get())->Find(r.CharacterId);
    if (!c) continue;
    TDisplayObject* o = NewObject(b, c, r.CharacterId, r.Depth);
    if (!o) return;  // over the limits: what fits is shown
    o->Matrix = r.Matrix;
    if (o->Kind == TObjectKind::Sprite || o->Kind == TObjectKind::Button || o->Kind == TObjectKind::Text)
      o->Name = "instance" + std::to_string(++FInstances);
    o->Cxform = def.HasCxform ? def.Cxform : r.Cxform;
    o->Blend = r.Blend;
    o->Filters = r.Filters;
    if (o->Kind == TObjectKind::Sprite) EnterFrame(*o, 0);
    else if (o->Kind == TObjectKind::Button) BuildButton(*o);
  }
}

// Applies one placement tag to a clip's display list.
namespace {

// What a placement sets on the object it places or moves.
void SetPlaced(TDisplayObject& o, const TPlacement& p) {
  if (p.HasMatrix) o.Matrix = p.Matrix;
  if (p.HasCxform) o.Cxform = p.Cxform;
  if (p.HasRatio) o.Ratio = p.Ratio;
  if (p.HasName) o.Name = p.Name;
  if (p.HasClipDepth) {
    o.IsMask = true;
    o.ClipDepth = int32_t(p.ClipDepth) - 16384;
  }
  if (p.HasBlend) o.Blend = p.Blend;
  if (p.HasFilters) o.Filters = p.Filters;
  if (p.HasVisible) o.Visible = p.Visible;
}

}  // namespace

void TStage::Place(TDisplayObject& clip, const TPlacement& p) {
  ++FSteps;
  int32_t depth = int32_t(p.Depth) - 16384;  // timeline depths sit below scripts' depth 0
  if (p.Remove) {
    Detach(clip, depth);
    return;
  }
  TDisplayObject* o = clip.ChildAt(depth);
  if (!p.Move && o && p.HasCharacter) {
    // A new placement never takes an occupied depth: the same character there is left
    // as it is, another one is refused, with the reference player's warning in movies
    // of version 9 on (older ones have none in its log).
    const TMovie* movie = clip.Movie ? clip.Movie : FMovie.get();
    if (o->CharacterId != p.CharacterId && !FRewinding && movie->Version >= 9)
      Trace("Warning: Failed to place object at depth " + std::to_string(p.Depth) + ".");
    // the instance it refuses was numbered all the same
    const TCharacter* c = movie->Find(p.CharacterId);
    if (!p.HasName && c && Displayable(*c) && Numbered(KindOf(*c))) ++FInstances;
    return;
  }
  bool replace = p.HasCharacter && (!o || o->CharacterId != p.CharacterId);
  if (!o && !p.HasCharacter) return;
  bool swap = replace && o && p.Move;
  if (swap && o->Kind == TObjectKind::Sprite) {
    // A clip stays itself: the move's other character and name are not taken, the
    // rest is.
    if (o->TimelineLocked) return;
    TPlacement moved = p;
    moved.HasName = false;
    SetPlaced(*o, moved);
    ++FRevision;
    return;
  }
  if (replace) {
    const TCharacter* c = (clip.Movie ? clip.Movie : FMovie.get())->Find(p.CharacterId);
    if (!c) return;
    if (swap && Displayable(*c) && KindOf(*c) == o->Kind && o->Kind != TObjectKind::Text) {
      // A shape or button of the same kind takes the other character and stays itself.
      o->Character = c;
      o->CharacterId = p.CharacterId;
      TPlacement moved = p;
      moved.HasName = false;
      if (!o->TimelineLocked) SetPlaced(*o, moved);
      if (o->Kind == TObjectKind::Button) BuildButton(*o);
      ++FRevision;
      return;
    }
    if (o && p.Move) {
      // A move that names another character swaps it in and keeps the rest.
      TMatrix m = o->Matrix;
      TCxform cx = o->Cxform;
      std::string name = o->Name;
      int32_t clipDepth = o->ClipDepth;
      bool isMask = o->IsMask;
      o = NewObject(clip, c, p.CharacterId, depth);
      if (!o) return;
      o->Matrix = m;
      o->Cxform = cx;
      o->Name = name;
      o->ClipDepth = clipDepth;
      o->IsMask = isMask;
    } else {
      o = NewObject(clip, c, p.CharacterId, depth);
      if (!o) return;
    }
    o->ClipActions = p.ClipActions;
    o->PlaceFrame = clip.CurrentFrame;
    if (swap) {
      // What is swapped in keeps the name of what it replaces.
      std::string name = o->Name;
      SetPlaced(*o, p);
      o->Name = name;
      ++FRevision;
      return;
    }
    SetPlaced(*o, p);
    // Clips, buttons and fields the file leaves unnamed are "instance1", "instance2" ...
    if (o->Name.empty() && Numbered(o->Kind))
      o->Name = "instance" + std::to_string(++FInstances);
    uint32_t id = o->Id;
    if (o->Kind == TObjectKind::Sprite) {
      // Initialize events and the construction run before any other action; load
      // comes before the clip's first frame, which is built now.
      for (const TClipAction& a : o->ClipActions)
        if (a.Events & ClipInitialize) Queue(*o, a.Block, 2);
      FRunner->OnEvent(*this, *o, TObjectEvent::Construct, 0);
      if (TDisplayObject* still = Find(id)) QueueClipEvent(*still, ClipLoad, TObjectEvent::Load);
      if (TDisplayObject* still = Find(id)) EnterFrame(*still, 0);
      return;
    }
    if (o->Kind == TObjectKind::Button) BuildButton(*o);
    if (TDisplayObject* still = Find(id)) QueueClipEvent(*still, ClipLoad, TObjectEvent::Load);
    return;
  }
  if (o->TimelineLocked) return;  // a script moved it: the timeline lets it be
  SetPlaced(*o, p);
  ++FRevision;
}

// Queues (or, without actions, passes over) a frame's action blocks from `next` on that
// stand before its placement number `placements`.
void TStage::QueueFrameBlocks(uint32_t clip, const TFrame& f, std::size_t& next,
                              std::size_t placements, bool actions) {
  for (; next < f.Blocks.size(); ++next) {
    std::size_t after = next < f.BlockAfter.size() ? f.BlockAfter[next] : 0;
    if (after > placements) break;
    if (!actions) continue;
    TQueued q;
    q.Clip = clip;
    q.Block = &f.Blocks[next];
    q.EnterFrame = true;
    if (FQueue.size() < MaxQueuedBlocks) FQueue.push_back(std::move(q));
  }
}

// Shows `frame` of a clip: its placements, then queues its actions.
void TStage::ApplyFrame(TDisplayObject& clip, int32_t frame, bool actions) {
  const TFrame& f = (*clip.Frames)[std::size_t(frame)];
  uint32_t id = clip.Id;
  if (actions && (clip.Kind == TObjectKind::Root || clip.LoadedRoot) && clip.Movie) {
    auto init = clip.Movie->InitActions.find(uint32_t(frame));
    if (init != clip.Movie->InitActions.end() &&
        FInitDoneOf.insert({clip.Id, uint32_t(frame)}).second) {
      // Init actions run before anything else queued, once the frame's tags are read.
      for (const TInitAction& ia : init->second) Queue(clip, ia.Block, 2);
    }
  }
  // Tags in file order: an action block is queued where it stands, so it runs before
  // the actions of the clips placed after it and after those placed before it.
  std::size_t next = 0;
  auto queueUpTo = [&](std::size_t placements) {
    QueueFrameBlocks(id, f, next, placements, actions);
  };
  for (std::size_t i = 0; i < f.Placements.size(); ++i) {
    queueUpTo(i);
    if (!Find(id) || FSteps > MaxActionSteps) return;
    Place(clip, f.Placements[i]);
  }
  queueUpTo(f.Placements.size() + f.Blocks.size() + 1);
}

void TStage::EnterFrame(TDisplayObject& clip, int32_t frame, bool actions) {
  if (!clip.Frames || clip.Frames->empty()) return;
  frame = std::max(0, std::min(frame, int32_t(clip.Frames->size()) - 1));
  // The first frame counts as a step forward from before the start: its tags apply
  // in order and the root's init actions of that frame run.
  if (frame == clip.CurrentFrame + 1) {
    clip.CurrentFrame = frame;
    ApplyFrame(clip, frame, actions);
  } else if (frame < clip.CurrentFrame) {
    Rewind(clip, frame, actions);
  } else {
    // A jump forward reads the frames it passes: their init actions not yet run are
    // queued before everything else.
    if (actions && (clip.Kind == TObjectKind::Root || clip.LoadedRoot) && clip.Movie)
      for (int32_t f = clip.CurrentFrame + 1; f <= frame; ++f) {
        auto init = clip.Movie->InitActions.find(uint32_t(f));
        if (init == clip.Movie->InitActions.end() || !FInitDoneOf.insert({clip.Id, uint32_t(f)}).second)
          continue;
        for (const TInitAction& ia : init->second) Queue(clip, ia.Block, 2);
      }
    Rebuild(clip, frame, actions);
  }
  ++FEntries;
  ++FRevision;
}

// Any jump but one step forward: the display list the file describes at that frame,
// keeping the objects that stay (same character at the same depth).
namespace {
uint16_t RatioOf(const std::vector<const TPlacement*>& tags) {
  uint16_t r = 0;
  for (const TPlacement* p : tags)
    if (p->HasRatio) r = p->Ratio;
  return r;
}
}  // namespace

void TStage::Rebuild(TDisplayObject& clip, int32_t frame, bool actions) {
  struct TState {
    uint16_t Character = 0;
    int32_t Frame = 0;                    // where the tag that placed it is
    std::size_t Index = 0;
    std::vector<const TPlacement*> Tags;  // the tags that placed and changed it
  };
  std::map<int32_t, TState> target;
  for (int32_t f = 0; f <= frame; ++f) {
    const std::vector<TPlacement>& tags = (*clip.Frames)[std::size_t(f)].Placements;
    for (std::size_t i = 0; i < tags.size(); ++i) {
      const TPlacement& p = tags[i];
      if (++FSteps > MaxActionSteps) break;
      int32_t depth = int32_t(p.Depth) - 16384;
      if (p.Remove) {
        target.erase(depth);
        continue;
      }
      auto it = target.find(depth);
      bool fresh = p.HasCharacter && (it == target.end() || !p.Move ||
                                      it->second.Character != p.CharacterId);
      if (fresh) {
        TState s;
        s.Character = p.CharacterId;
        s.Frame = f;
        s.Index = i;
        if (it != target.end() && p.Move) s.Tags = it->second.Tags;  // swapped in place
        s.Tags.push_back(&p);
        target[depth] = std::move(s);
      } else if (it != target.end()) {
        it->second.Tags.push_back(&p);
      }
    }
  }
  uint32_t id = clip.Id;
  // Objects of the timeline that the frame does not hold go; scripts' objects stay.
  std::vector<int32_t> gone;
  for (auto& [depth, child] : clip.Children) {
    if (child->PlacedByScript) continue;
    auto it = target.find(depth);
    // The object stays when the frame has the same character there with the same
    // ratio (the ratio tells instances of one character apart).
    if (it == target.end() || it->second.Character != child->CharacterId ||
        child->Ratio != RatioOf(it->second.Tags))
      gone.push_back(depth);
  }
  for (int32_t d : gone) {
    Detach(clip, d);
    if (!Find(id)) return;
  }
  clip.CurrentFrame = frame;
  struct TNew { int32_t Frame; std::size_t Index; int32_t Depth; };
  std::vector<TNew> fresh;
  for (auto& [depth, s] : target) {
    TDisplayObject* o = clip.ChildAt(depth);
    if (o && !o->PlacedByScript && o->CharacterId == s.Character) {
      // It stays: the frame's properties apply, as the last tags say.
      if (o->TimelineLocked) continue;
      for (const TPlacement* p : s.Tags) {
        if (p->HasMatrix) o->Matrix = p->Matrix;
        if (p->HasCxform) o->Cxform = p->Cxform;
        if (p->HasRatio) o->Ratio = p->Ratio;
        if (p->HasClipDepth) {
          o->IsMask = true;
          o->ClipDepth = int32_t(p->ClipDepth) - 16384;
        }
      }
      continue;
    }
    if (o && o->PlacedByScript) continue;  // a script's object holds the depth
    fresh.push_back({s.Frame, s.Index, depth});
  }
  // New objects in the order of their tags; the frame's own actions where they stand
  // among the tags of that frame.
  std::sort(fresh.begin(), fresh.end(), [](const TNew& a, const TNew& b) {
    return a.Frame != b.Frame ? a.Frame < b.Frame : a.Index < b.Index;
  });
  const TFrame& f = (*clip.Frames)[std::size_t(frame)];
  std::size_t next = 0;
  auto queueUpTo = [&](std::size_t placements) {
    QueueFrameBlocks(id, f, next, placements, actions);
  };
  for (const TNew& n : fresh) {
    if (n.Frame == frame) queueUpTo(n.Index);
    const TState& s = target[n.Depth];
    TPlacement merged;
    merged.Depth = uint16_t(n.Depth + 16384);
    merged.HasCharacter = true;
    merged.CharacterId = s.Character;
    for (const TPlacement* p : s.Tags) {
      if (p->HasMatrix) { merged.HasMatrix = true; merged.Matrix = p->Matrix; }
      if (p->HasCxform) { merged.HasCxform = true; merged.Cxform = p->Cxform; }
      if (p->HasRatio) { merged.HasRatio = true; merged.Ratio = p->Ratio; }
      if (p->HasName) { merged.HasName = true; merged.Name = p->Name; }
      if (p->HasClipDepth) { merged.HasClipDepth = true; merged.ClipDepth = p->ClipDepth; }
      if (p->HasBlend) { merged.HasBlend = true; merged.Blend = p->Blend; }
      if (p->HasFilters) { merged.HasFilters = true; merged.Filters = p->Filters; }
      if (p->HasVisible) { merged.HasVisible = true; merged.Visible = p->Visible; }
      if (!p->ClipActions.empty()) merged.ClipActions = p->ClipActions;
    }
    Place(clip, merged);
    if (!Find(id)) return;
    if (TDisplayObject* placed = clip.ChildAt(n.Depth)) placed->PlaceFrame = n.Frame;
  }
  queueUpTo(f.Placements.size() + f.Blocks.size() + 1);
}

// A jump back: the timeline's objects come off the display and its frames are placed
// again from the first, as they were played. An object of the timeline is taken back
// where a placement of its character (and ratio) at its depth finds the depth free; the
// others are made anew, and those the frames remove go again. What scripts placed or
// moved to another depth stays where it is.
void TStage::Rewind(TDisplayObject& clip, int32_t frame, bool actions) {
  uint32_t id = clip.Id;
  std::map<int32_t, std::unique_ptr<TDisplayObject>> kept;
  for (auto it = clip.Children.begin(); it != clip.Children.end();) {
    // Scripts' objects at the timeline's depths go too (none is taken back).
    TDisplayObject& c = *it->second;
    bool timelineDepth = c.Depth >= -16384 && c.Depth < 0;
    if ((c.PlacedByScript && !timelineDepth) || c.ScriptDepth || c.Removed) {
      ++it;
      continue;
    }
    kept[it->first] = std::move(it->second);
    it = clip.Children.erase(it);
  }
  // Which of them a placement takes back, found by playing the tags over the depths:
  // the same ratio, and the same character unless both are clips.
  auto fits = [&](const TDisplayObject& o, const TPlacement& p) {
    if (o.PlacedByScript || o.Ratio != (p.HasRatio ? p.Ratio : 0)) return false;
    if (o.CharacterId == p.CharacterId) return true;
    const TCharacter* c = (clip.Movie ? clip.Movie : FMovie.get())->Find(p.CharacterId);
    return o.Kind == TObjectKind::Sprite && c && c->Kind == TCharacterKind::Sprite;
  };
  std::map<int32_t, std::pair<int32_t, std::size_t>> taken;  // depth -> the placement
  {
    std::map<int32_t, uint16_t> at;  // depth -> character, as the frames place them
    for (auto& [d, c] : clip.Children) at[d] = c->CharacterId;
    for (int32_t f = 0; f <= frame; ++f) {
      const std::vector<TPlacement>& tags = (*clip.Frames)[std::size_t(f)].Placements;
      for (std::size_t i = 0; i < tags.size(); ++i) {
        const TPlacement& p = tags[i];
        int32_t depth = int32_t(p.Depth) - 16384;
        if (p.Remove) {
          at.erase(depth);
          continue;
        }
        if (!p.HasCharacter) continue;
        auto cur = at.find(depth);
        if (cur != at.end() && !p.Move) continue;
        at[depth] = p.CharacterId;
        auto k = kept.find(depth);
        if (cur == at.end() && !p.Move && k != kept.end() && !taken.count(depth) &&
            fits(*k->second, p))
          taken[depth] = {f, i};
      }
    }
  }
  // Those not taken back go first.
  for (auto it = kept.begin(); it != kept.end();) {
    if (taken.count(it->first)) {
      ++it;
      continue;
    }
    std::unique_ptr<TDisplayObject> gone = std::move(it->second);
    it = kept.erase(it);
    Discard(clip, std::move(gone), false);
    if (!Find(id)) return;
  }
  bool was = FRewinding;
  FRewinding = true;
  for (int32_t f = 0; f <= frame; ++f) {
    clip.CurrentFrame = f;
    const TFrame& fr = (*clip.Frames)[std::size_t(f)];
    bool last = f == frame;
    std::size_t next = 0;
    auto queueUpTo = [&](std::size_t placements) {
      QueueFrameBlocks(id, fr, next, placements, last && actions);
    };
    for (std::size_t i = 0; i < fr.Placements.size(); ++i) {
      queueUpTo(i);
      if (!Find(id) || FSteps > MaxActionSteps) {
        FRewinding = was;
        return;
      }
      const TPlacement& p = fr.Placements[i];
      int32_t depth = int32_t(p.Depth) - 16384;
      auto k = kept.find(depth);
      auto t = taken.find(depth);
      if (k != kept.end() && t != taken.end() && t->second.first == f && t->second.second == i &&
          !clip.Children.count(depth)) {
        // Taken back: the placement's matrix, colours and ratio apply unless a script
        // moved it; it keeps its name.
        TDisplayObject* o = k->second.get();
        clip.Children[depth] = std::move(k->second);
        kept.erase(k);
        o->PlaceFrame = f;
        // the reference numbers the instance it would have made, then keeps the old one
        if (!p.HasName && Numbered(o->Kind)) ++FInstances;
        if (!o->TimelineLocked) {
          if (p.HasMatrix) o->Matrix = p.Matrix;
          if (p.HasCxform) o->Cxform = p.Cxform;
          if (p.HasRatio) o->Ratio = p.Ratio;
          if (p.HasClipDepth) {
            o->IsMask = true;
            o->ClipDepth = int32_t(p.ClipDepth) - 16384;
          }
        }
        ++FRevision;
        continue;
      }
      Place(clip, p);
    }
    queueUpTo(fr.Placements.size() + fr.Blocks.size() + 1);
  }
  FRewinding = was;
  clip.CurrentFrame = frame;
  // Any left over (a placement found its depth taken after all) go now.
  for (auto& [depth, gone] : kept) {
    if (!gone || !Find(id)) continue;
    Discard(clip, std::move(gone), false);
  }
}

void TStage::RunQueue() {
  std::size_t done = 0;
  for (;;) {
    if (FSteps >= MaxActionSteps || FEntries >= MaxGotoChain * 64) break;
    // Initialize events first, then constructions, then everything else in order.
    TQueued q;
    if (!FUrgent[1].empty()) {
      q = FUrgent[1].front();
      FUrgent[1].pop_front();
    } else if (!FUrgent[0].empty()) {
      q = FUrgent[0].front();
      FUrgent[0].pop_front();
    } else if (done < FQueue.size()) {
      q = FQueue[done++];
    } else {
      break;
    }
    TDisplayObject* clip = Find(q.Clip);
    if (q.Unload) {
      if (clip) {
        ++FSteps;
        Unload(*clip, 0);
      }
      continue;
    }
    const TActionBlock* block = q.Owned ? q.Owned.get() : q.Block;
    if (!clip || !block) continue;
    // An object waiting for its unload handlers hears no enter frame events and runs no
    // frame actions.
    bool removed = false;
    for (const TDisplayObject* p = clip; p && q.EnterFrame && !removed; p = p->Parent)
      removed = p->Removed;
    if (removed) continue;
    ++FSteps;
    FRunner->Run(*this, *clip, *block);
    if (done > 4096 && done * 2 > FQueue.size()) {
      FQueue.erase(FQueue.begin(), FQueue.begin() + std::ptrdiff_t(done));
      done = 0;
    }
  }
  FQueue.clear();
  FUrgent[0].clear();
  FUrgent[1].clear();
}

void TStage::ConstructNow(TDisplayObject& o) {
  uint32_t id = o.Id;
  for (std::deque<TQueued>* from : {&FUrgent[1], &FUrgent[0]})
    for (std::size_t i = 0; i < from->size() && FSteps < MaxActionSteps;) {
      if ((*from)[i].Clip != id) { ++i; continue; }
      TQueued q = (*from)[i];
      from->erase(from->begin() + std::ptrdiff_t(i));
      const TActionBlock* block = q.Owned ? q.Owned.get() : q.Block;
      TDisplayObject* clip = Find(id);
      if (!clip) return;
      if (!block || q.Unload) continue;
      ++FSteps;
      FRunner->Run(*this, *clip, *block);
    }
}

void TStage::Advance() {
  if (Empty()) return;
  FinishRemovals();  // what input took off waits no longer
  BeginInput();
  UpdateDrag();
  FRunner->OnTick(*this);
  if (!FStarted) {
    FStarted = true;
    EnterFrame(*FRoot, 0);
    // Sprites placed on the first frame are already on their own first frame. The
    // root hears load once that frame is built, after its actions.
    QueueClipEvent(*FRoot, ClipLoad, TObjectEvent::Load);
  } else {
    // Newest objects first, as the reference player keeps its list: each clip hears
    // enter frame and its timeline moves on, so a child's frame actions run before
    // those of the parent that placed it earlier. What is queued runs after.
    std::vector<uint32_t> ids;
    ids.reserve(FObjects.size());
    for (auto& [id, o] : FObjects)
      if (o->Kind == TObjectKind::Sprite || o->Kind == TObjectKind::Root) ids.push_back(id);
    std::sort(ids.begin(), ids.end(), std::greater<uint32_t>());
    for (uint32_t id : ids) {
      TDisplayObject* o = Find(id);
      if (!o) continue;
      QueueClipEvent(*o, ClipEnterFrame, TObjectEvent::EnterFrame);
      o = Find(id);
      if (!o || !o->Frames) continue;
      if (o->Playing && o->FrameCount() > 1) {
        int32_t next = o->CurrentFrame + 1;
        if (next >= int32_t(o->FrameCount())) {
          // A sprite whose tags were cut short stays on its last frame.
          if (o->Kind == TObjectKind::Sprite && !o->LoadedRoot && o->Character &&
              o->Character->Sprite && !o->Character->Sprite->Loops)
            continue;
          next = 0;
        }
        EnterFrame(*o, next);
      } else if (o->CurrentFrame < 0 && o->FrameCount() > 0) {
        EnterFrame(*o, 0);
      }
    }
  }
  RunQueue();
  FinishRemovals();
  FRunner->OnTickDone(*this);
  MarkMaskContent();
}

void TStage::MarkMaskContent() {
  auto masking = [&](const TDisplayObject& p) {
    const TDisplayObject* m = p.MaskeeId ? Find(p.MaskeeId) : nullptr;
    return m && m->MaskId == p.Id;
  };
  for (auto& [id, o] : FObjects) {
    o->InMask = false;
    unsigned n = 0;
    for (const TDisplayObject* p = o->Parent; p && n <= MaxNesting; p = p->Parent, ++n)
      if (masking(*p)) { o->InMask = true; break; }
  }
}

// ---- timeline control ----------------------------------------------------------------

void TStage::Play(TDisplayObject& clip) { clip.Playing = true; }
void TStage::Stop(TDisplayObject& clip) { clip.Playing = false; }

void TStage::GotoFrame(TDisplayObject& clip, int32_t frame, bool play) {
  if (!clip.Frames || clip.Frames->empty()) return;
  clip.Playing = play;
  if (FEntries >= MaxGotoChain) return;
  // Past the end the playhead rests on the last frame without running its actions.
  bool past = frame >= int32_t(clip.FrameCount());
  frame = std::max(0, std::min(frame, int32_t(clip.FrameCount()) - 1));
  if (frame == clip.CurrentFrame) return;
  EnterFrame(clip, frame, !past);
}

bool TStage::GotoLabel(TDisplayObject& clip, const std::string& label, bool play) {
  int32_t f = clip.FrameOfLabel(label);
  if (f < 0) return false;
  GotoFrame(clip, f, play);
  return true;
}

void TStage::NextFrame(TDisplayObject& clip) {
  if (!clip.Frames) return;
  if (clip.CurrentFrame + 1 < int32_t(clip.FrameCount())) GotoFrame(clip, clip.CurrentFrame + 1, false);
  else clip.Playing = false;
}

void TStage::PreviousFrame(TDisplayObject& clip) {
  if (!clip.Frames) return;
  if (clip.CurrentFrame > 0) GotoFrame(clip, clip.CurrentFrame - 1, false);
  else clip.Playing = false;
}

void TStage::Play() {
  if (FRoot) FRoot->Playing = true;
}

void TStage::Stop() {
  if (FRoot) FRoot->Playing = false;
}

void TStage::GotoFrame(uint32_t frame) {
  if (Empty()) return;
  BeginInput();
  if (!FStarted) {
    FStarted = true;
    EnterFrame(*FRoot, 0);
  }
  bool playing = FRoot->Playing;
  GotoFrame(*FRoot, int32_t(std::min<uint32_t>(frame, FrameCount() - 1)), playing);
  FRoot->Playing = playing;
  RunQueue();
}

// ---- scripts' placing ------------------------------------------------------------------

TDisplayObject* TStage::Attach(TDisplayObject& parent, uint16_t characterId,
                               const std::string& name, int32_t depth) {
  const TCharacter* c = (parent.Movie ? parent.Movie : FMovie.get())->Find(characterId);
  if (!c) return nullptr;
  TDisplayObject* o = NewObject(parent, c, characterId, depth);
  if (!o) return nullptr;
  o->Name = name;
  o->PlacedByScript = true;
  uint32_t id = o->Id;
  if (o->Kind == TObjectKind::Sprite) EnterFrame(*o, 0);
  else if (o->Kind == TObjectKind::Button) BuildButton(*o);
  return Find(id);
}

TDisplayObject* TStage::CreateEmptyClip(TDisplayObject& parent, const std::string& name,
                                        int32_t depth) {
  TDisplayObject* o = NewObject(parent, nullptr, 0, depth);
  if (!o) return nullptr;
  o->Name = name;
  o->PlacedByScript = true;
  return o;
}

TDisplayObject* TStage::CreateTextField(TDisplayObject& parent, const std::string& name,
                                        int32_t depth, const TRect& box) {
  if (FMade.size() >= MaxObjects) return nullptr;
  auto c = std::make_unique<TCharacter>();
  c->Kind = TCharacterKind::Text;
  c->Text.Bounds = TRect{0, 0, box.Right - box.Left, box.Bottom - box.Top};
  c->Text.ReadOnly = true;  // a made field starts dynamic
  TDisplayObject* o = NewObject(parent, c.get(), 0, depth);
  if (!o) return nullptr;
  FMade.push_back(std::move(c));
  o->Name = name;
  o->PlacedByScript = true;
  o->Matrix.TranslateX = box.Left;
  o->Matrix.TranslateY = box.Top;
  return o;
}

TDisplayObject* TStage::Duplicate(TDisplayObject& clip, const std::string& name, int32_t depth) {
  if (!clip.Parent || clip.Kind == TObjectKind::Root) return nullptr;
  TDisplayObject& parent = *clip.Parent;
  uint32_t src = clip.Id;
  // What the copy takes, read first: a copy made at the original's own depth replaces it.
  TMatrix matrix = clip.Matrix;
  TCxform cxform = clip.Cxform;
  uint16_t ratio = clip.Ratio;
  TBlendMode blend = clip.Blend;
  std::vector<TFilter> filters = clip.Filters;
  bool visible = clip.Visible;
  std::vector<TClipAction> actions = clip.ClipActions;
  std::shared_ptr<TDrawing> drawing = clip.Drawing;
  // A field that script made has no character of the movie: its copy is a new made
  // field that keeps the placement only, with an empty box and the first formats.
  bool madeField = clip.Field && clip.Character && clip.CharacterId == 0;
  bool input = madeField && clip.Field->Input;
  TDisplayObject* o = madeField ? CreateTextField(parent, name, depth, TRect{})
                      : clip.Character ? Attach(parent, clip.CharacterId, name, depth)
                                       : CreateEmptyClip(parent, name, depth);
  if (!o) return o;
  o->Matrix = matrix;
  o->Cxform = cxform;
  o->Ratio = ratio;
  o->Blend = blend;
  o->Filters = std::move(filters);
  if (madeField) {
    // A made field's copy shows, and keeps its kind.
    if (o->Field) o->Field->Input = input;
  } else {
    o->Visible = visible;
  }
  o->ClipActions = std::move(actions);
  if (TDisplayObject* from = Find(src)) {
    from->SnapshotLost = true;
    o->SnapshotLost = true;
  }
  if (drawing) o->Drawing = std::make_shared<TDrawing>(*drawing);
  QueueClipEvent(*o, ClipLoad, TObjectEvent::Load);
  return Find(o->Id) ? o : nullptr;
}

void TStage::Remove(TDisplayObject& object) {
  if (!object.Parent) return;
  Detach(*object.Parent, object.Depth);
}

void TStage::SwapDepths(TDisplayObject& object, int32_t depth) {
  TDisplayObject* parent = object.Parent;
  if (!parent || object.Depth == depth || object.Removed) return;
  auto mine = parent->Children.find(object.Depth);
  if (mine == parent->Children.end()) return;
  auto there = parent->Children.find(depth);
  if (there != parent->Children.end() && there->second->Removed) return;
  std::unique_ptr<TDisplayObject> self = std::move(mine->second);
  parent->Children.erase(mine);
  auto other = parent->Children.find(depth);
  if (other != parent->Children.end()) {
    std::unique_ptr<TDisplayObject> o = std::move(other->second);
    parent->Children.erase(other);
    o->Depth = self->Depth;
    o->ScriptDepth = true;
    parent->Children[o->Depth] = std::move(o);
  }
  self->Depth = depth;
  self->TimelineLocked = true;
  self->ScriptDepth = true;
  parent->Children[depth] = std::move(self);
  ++FRevision;
}

void TStage::Queue(TDisplayObject& clip, const TActionBlock& block, int priority) {
  TQueued q;
  q.Clip = clip.Id;
  q.Owned = std::make_shared<TActionBlock>(block);
  q.EnterFrame = FEnterFrames;
  if (priority > 0 && FUrgent[std::min(priority, 2) - 1].size() < MaxQueuedBlocks)
    FUrgent[std::min(priority, 2) - 1].push_back(std::move(q));
  else if (FQueue.size() < MaxQueuedBlocks)
    FQueue.push_back(std::move(q));
}

void TStage::Trace(const std::string& line) {
  if (FTrace.size() < MaxTraceLines) FTrace.push_back(line);
}

std::vector<std::string> TStage::TakeTrace() {
  std::vector<std::string> out;
  out.swap(FTrace);
  return out;
}

namespace {

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  for (std::size_t i = 0; prefix[i]; ++i) {
    if (i >= s.size()) return false;
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

void TStage::GetURL(const std::string& url, const std::string& target) {
  if (FEvents.size() >= MaxQueuedEvents) return;
  // No host command is this long; such a request is dropped rather than cut.
  if (url.size() > MaxStringBytes || target.size() > MaxStringBytes) return;
  TEvent e;
  static const char prefix[] = "FSCommand:";
  if (StartsWithNoCase(url, prefix)) {
    e.Kind = TEventKind::FSCommand;
    e.Command = url.substr(sizeof prefix - 1);
    e.Args = target;
  } else {
    e.Kind = TEventKind::GetURL;
    e.Url = url;
    e.Target = target;
  }
  FEvents.push_back(std::move(e));
}

std::vector<TEvent> TStage::TakeEvents() {
  std::vector<TEvent> out;
  out.swap(FEvents);
  return out;
}

// ---- hit tests and buttons -------------------------------------------------------------


bool TStage::HitObject(const TDisplayObject& o, int32_t x, int32_t y, const TMatrix& toStage,
                       unsigned nesting, bool anyVisibility) const {
  if (nesting > MaxNesting || (!o.Visible && !anyVisibility)) return false;
  TMatrix m = o.Matrix.Then(toStage);
  double lx, ly;
  switch (o.Kind) {
    case TObjectKind::Shape:
    case TObjectKind::Morph: {
      if (!o.Character || !InversePoint(m, x, y, lx, ly)) return false;
      if (o.Kind == TObjectKind::Morph && o.Character->Morph)
        return HitShape(o.Character->Morph->Interpolate(o.Ratio), lx, ly, HairlineHalf(m));
      return HitShape(o.Character->Shape, lx, ly, HairlineHalf(m));
    }
    case TObjectKind::Text:
      if (!o.Character || !InversePoint(m, x, y, lx, ly)) return false;
      {
        const TRect& r = o.Character->Text.Bounds;  // compared as doubles: any point
        return lx >= r.Left && lx < r.Right && ly >= r.Top && ly < r.Bottom;
      }
    case TObjectKind::StaticText:
      // Static text is hit on its glyphs' outlines, not its box.
      if (!o.Character || !o.Character->StaticText) return false;
      if (o.Character->StaticText->Advanced) {
        // Text smoothed the advanced way is hit anywhere in its box, as the stage sees it.
        const TStaticText& t = *o.Character->StaticText;
        TRect r = m.Apply(t.Bounds);
        return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
      }
      if (!InversePoint(m, x, y, lx, ly)) return false;
      return HitStaticText(*o.Character->StaticText, o.Movie ? *o.Movie : *FMovie, lx, ly);
    case TObjectKind::Bitmap: {
      if (!o.Character || !InversePoint(m, x, y, lx, ly)) return false;
      if (o.Kind == TObjectKind::Bitmap && o.Character->Bitmap) {
        const TBitmap& b = *o.Character->Bitmap;
        return lx >= 0 && ly >= 0 && lx < b.Width * 20.0 && ly < b.Height * 20.0;
      }
      {
        const TRect& r = o.Character->Shape.Bounds;
        return lx >= r.Left && lx < r.Right && ly >= r.Top && ly < r.Bottom;
      }
    }
    case TObjectKind::Video: {
      // hit in its box, whether a frame shows or not
      if (!o.Character || !InversePoint(m, x, y, lx, ly)) return false;
      const TVideoStream& v = o.Character->Video;
      return lx >= 0 && ly >= 0 && lx < v.Width * 20.0 && ly < v.Height * 20.0;
    }
    case TObjectKind::Button:
      return HitButton(o, x, y, toStage);
    case TObjectKind::Root:
    case TObjectKind::Sprite:
      if (o.Drawing && !o.Drawing->Empty() && InversePoint(m, x, y, lx, ly) &&
          o.Drawing->Hit(lx, ly, HairlineHalf(m)))
        return true;
      {
        // Masks are not hit; what a mask layer covers is hit only inside the mask.
        std::vector<const TDisplayObject*> layers;
        for (const auto& [d, child] : o.Children) {
          while (!layers.empty() && d > layers.back()->ClipDepth) layers.pop_back();
          if (child->IsMask) {
            if (child->ClipDepth > d) layers.push_back(child.get());
            continue;
          }
          if (!HitMasked(*child, x, y, m, nesting + 1)) continue;
          bool inside = true;
          ++FMaskOutline;
          for (const TDisplayObject* mask : layers)
            if (!HitObject(*mask, x, y, m, nesting + 1, true)) { inside = false; break; }
          --FMaskOutline;
          if (inside) return true;
        }
      }
      return false;
  }
  return false;
}

bool TStage::HitMasked(const TDisplayObject& o, int32_t x, int32_t y, const TMatrix& toStage,
                       unsigned nesting, bool anyVisibility) const {
  // A script asking about a mask that takes the pointer finds it hit.
  if (o.MaskeeId && Find(o.MaskeeId) && &o != FHitButtonLike) return false;
  // What was inside a mask when the stage was last drawn stays out of a script's test
  // until the next frame, whatever masks the script set since.
  if (FScriptHit && o.InMask && !FMaskOutline && !FHitButtonLike) return false;
  if (!HitObject(o, x, y, toStage, nesting, anyVisibility)) return false;
  const TDisplayObject* mask = o.MaskId ? Find(o.MaskId) : nullptr;
  if (!mask || mask->MaskeeId != o.Id || nesting > MaxNesting) return true;
  TMatrix mp = mask->Parent ? mask->Parent->ToStage() : TMatrix();
  // the mask's outline counts whether the mask is shown or not
  ++FMaskOutline;
  bool hit = HitObject(*mask, x, y, mp, nesting + 1, true);
  --FMaskOutline;
  return hit;
}

void TStage::SetScriptMask(TDisplayObject& o, TDisplayObject* mask) {
  auto unlinkMaskOf = [&](TDisplayObject& x) {
    if (TDisplayObject* old = x.MaskId ? Find(x.MaskId) : nullptr)
      if (old->MaskeeId == x.Id) old->MaskeeId = 0;
    x.MaskId = 0;
  };
  auto unlinkMaskee = [&](TDisplayObject& x) {
    if (TDisplayObject* old = x.MaskeeId ? Find(x.MaskeeId) : nullptr)
      if (old->MaskId == x.Id) old->MaskId = 0;
    x.MaskeeId = 0;
  };
  unlinkMaskOf(o);
  if (mask && mask != &o) {
    // one mask to a clip, one clip to a mask; a mask masks nothing else and is not masked
    unlinkMaskee(*mask);
    unlinkMaskOf(*mask);
    unlinkMaskee(o);
    o.MaskId = mask->Id;
    mask->MaskeeId = o.Id;
  }
  Touch();
}

bool TStage::HitTest(const TDisplayObject& o, int32_t x, int32_t y) const {
  TMatrix parent = o.Parent ? o.Parent->ToStage() : TMatrix();
  // a clip's own visibility does not matter to a script's question
  FScriptHit = true;
  FHitButtonLike = ButtonLike(o) ? &o : nullptr;
  FMaskOutline = 0;
  bool hit = HitMasked(o, x, y, parent, 0, true);
  FScriptHit = false;
  FHitButtonLike = nullptr;
  return hit;
}

// A button is hit inside the outlines of the characters of its hit-test state.
bool TStage::HitButton(const TDisplayObject& b, int32_t x, int32_t y,
                       const TMatrix& toStage) const {
  if (!b.Character || !b.Visible) return false;
  TMatrix m = b.Matrix.Then(toStage);
  for (const TButtonRecord& r : b.Character->Button.Records) {
    if (!(r.States & StateHitTest)) continue;
    const TMovie& movie = b.Movie ? *b.Movie : *FMovie;
    const TCharacter* c = movie.Find(r.CharacterId);
    if (!c) continue;
    // The hit area's characters are tested as the file defines them: a sprite by its
    // first frame.
    TDisplayObject probe;
    probe.Kind = KindOf(*c);
    probe.Character = c;
    probe.CharacterId = r.CharacterId;
    probe.Matrix = r.Matrix;
    if (probe.Kind == TObjectKind::Button) continue;  // a button in a hit area is not hit
    if (probe.Kind == TObjectKind::Sprite) {
      if (!c->Sprite || c->Sprite->Frames.empty()) continue;
      TMatrix sm = r.Matrix.Then(m);
      for (const TPlacement& p : c->Sprite->Frames[0].Placements) {
        if (p.Remove || !p.HasCharacter) continue;
        const TCharacter* pc = movie.Find(p.CharacterId);
        if (!pc || pc->Kind == TCharacterKind::Sprite || pc->Kind == TCharacterKind::Button) continue;
        TDisplayObject q;
        q.Kind = KindOf(*pc);
        q.Character = pc;
        q.Matrix = p.Matrix;
        if (HitObject(q, x, y, sm, 1)) return true;
      }
      continue;
    }
    if (HitObject(probe, x, y, m, 1)) return true;
  }
  return false;
}

bool TStage::ButtonLike(const TDisplayObject& o) const {
  if (o.Kind == TObjectKind::Button) return true;
  for (const TClipAction& a : o.ClipActions)
    if (a.Events & (ClipPress | ClipRelease | ClipReleaseOutside | ClipRollOver | ClipRollOut |
                    ClipDragOver | ClipDragOut))
      return true;
  return o.Kind == TObjectKind::Sprite && (FRunner->ButtonFlags(o) & IActionRunner::ButtonHandlers);
}

TDisplayObject* TStage::FindButton(TDisplayObject& parent, int32_t x, int32_t y,
                                   const TMatrix& toStage) const {
  TMatrix m = parent.Matrix.Then(toStage);
  for (auto it = parent.Children.rbegin(); it != parent.Children.rend(); ++it) {
    TDisplayObject& c = *it->second;
    if (!c.Visible || c.IsMask) continue;
    if (c.Kind == TObjectKind::Button) {
      // a button shown inside another takes the pointer first
      if (TDisplayObject* inner = FindButton(c, x, y, m)) return inner;
      if (HitButton(c, x, y, m)) return &c;
      continue;
    }
    if (c.Kind != TObjectKind::Sprite) continue;
    unsigned flags = FRunner->ButtonFlags(c);
    if (flags & IActionRunner::ButtonDisabled) continue;
    if (ButtonLike(c) || (flags & IActionRunner::ButtonHandlers)) {
      if (HitObject(c, x, y, m, 0)) return &c;
      continue;
    }
    if (TDisplayObject* inner = FindButton(c, x, y, m)) return inner;
  }
  return nullptr;
}

TDisplayObject* TStage::ButtonAtPoint(int32_t x, int32_t y) const {
  if (!FRoot) return nullptr;
  // The highest level is in front.
  for (auto it = FLevels.rbegin(); it != FLevels.rend(); ++it)
    if (TDisplayObject* b = FindButton(*it->second, x, y, TMatrix())) return b;
  return FindButton(*FRoot, x, y, TMatrix());
}

TDisplayObject* TStage::Button(uint32_t id) const { return id ? Find(id) : nullptr; }

TDisplayObject* TStage::FindText(TDisplayObject& parent, int32_t x, int32_t y,
                                 unsigned nesting) const {
  if (nesting > MaxNesting) return nullptr;
  for (auto it = parent.Children.rbegin(); it != parent.Children.rend(); ++it) {
    TDisplayObject& c = *it->second;
    if (!c.Visible || c.IsMask) continue;
    if (c.Kind == TObjectKind::Text && c.Field) {
      TMatrix m = c.ToStage();
      double det = double(m.ScaleX) * m.ScaleY - double(m.RotateSkew0) * m.RotateSkew1;
      if (det == 0) continue;
      double tx = x - double(m.TranslateX), ty = y - double(m.TranslateY);
      double lx = (m.ScaleY * tx - m.RotateSkew1 * ty) / det;
      double ly = (-m.RotateSkew0 * tx + m.ScaleX * ty) / det;
      const TRect& b = c.Field->Bounds;
      if (lx >= b.Left && lx <= b.Right && ly >= b.Top && ly <= b.Bottom) return &c;
      continue;
    }
    if (c.Kind == TObjectKind::Sprite)
      if (TDisplayObject* inner = FindText(c, x, y, nesting + 1)) return inner;
  }
  return nullptr;
}

bool TStage::FieldPoint(const TDisplayObject& field, int32_t x, int32_t y, double& px, double& py) const {
  if (!field.Field) return false;
  double lx, ly;
  if (!InversePoint(field.ToStage(), x, y, lx, ly)) return false;
  px = (lx - field.Field->Bounds.Left) / 20.0;
  py = (ly - field.Field->Bounds.Top) / 20.0;
  return true;
}

TDisplayObject* TStage::TextAt(int32_t x, int32_t y) const {
  return FRoot ? FindText(*FRoot, x, y, 0) : nullptr;
}

void TStage::Activate(TDisplayObject& o) {
  if (FMouseDown || !ButtonLike(o)) return;
  uint32_t id = o.Id;
  TButtonState was = o.State;
  SetState(o, TButtonState::OverDown, CondOverUpToOverDown);
  if (TDisplayObject* still = Find(id)) {
    SetState(*still, TButtonState::OverUp, CondOverDownToOverUp);
    if ((still = Find(id)) && was != TButtonState::OverUp) {
      // Back as it was: the press does not light it.
      still->State = was;
      if (still->Kind == TObjectKind::Button) SetButtonChildren(*still);
    }
  }
}

void TStage::Highlight(TDisplayObject* o, bool again) {
  uint32_t id = o && ButtonLike(*o) ? o->Id : 0;
  if ((id == FHover && !(again && id)) || FMouseDown) return;
  if (TDisplayObject* old = Button(FHover)) SetState(*old, TButtonState::Idle, CondOverUpToIdle);
  FHover = 0;
  if (TDisplayObject* now = Button(id)) {
    SetState(*now, TButtonState::OverUp, CondIdleToOverUp);
    FHover = Button(id) ? id : 0;
  }
}

void TStage::SetState(TDisplayObject& b, TButtonState to, uint16_t conditions) {
  uint32_t id = b.Id;
  bool changed = b.State != to;
  b.State = to;
  if (b.Kind == TObjectKind::Button) {
    if (changed) {
      SetButtonChildren(b);
      ++FRevision;
    }
    TDisplayObject* self = Find(id);
    if (!self || !self->Character) return;
    for (const TButtonCondAction& ca : self->Character->Button.Conditions) {
      if (!(ca.Conditions & conditions)) continue;
      TQueued q;
      q.Clip = id;
      q.Block = &ca.Block;
      FQueue.push_back(std::move(q));
    }
  }
  TDisplayObject* self = Find(id);
  if (!self) return;
  // The same transitions as events: clip events of a clip that acts as a button, and
  // the runner's handlers.
  struct TMap { uint16_t Cond; uint32_t Clip; TObjectEvent Ev; };
  static const TMap map[] = {
      {CondOverUpToOverDown, ClipPress, TObjectEvent::Press},
      {CondOverDownToOverUp, ClipRelease, TObjectEvent::Release},
      {CondOutDownToIdle, ClipReleaseOutside, TObjectEvent::ReleaseOutside},
      {CondIdleToOverUp, ClipRollOver, TObjectEvent::RollOver},
      {CondOverUpToIdle, ClipRollOut, TObjectEvent::RollOut},
      {CondOutDownToOverDown, ClipDragOver, TObjectEvent::DragOver},
      {CondOverDownToOutDown, ClipDragOut, TObjectEvent::DragOut},
      {CondIdleToOverDown, ClipDragOver, TObjectEvent::DragOver},
      {CondOverDownToIdle, ClipDragOut, TObjectEvent::DragOut},
  };
  for (const TMap& e : map) {
    if (!(conditions & e.Cond)) continue;
    if (self->Kind == TObjectKind::Button) FRunner->OnEvent(*this, *self, e.Ev, 0);
    else QueueClipEvent(*self, e.Clip, e.Ev);
    self = Find(id);
    if (!self) return;
  }
}

// Moves the pointer and makes the transitions that the move means for the buttons.
void TStage::PointerAt(int32_t x, int32_t y) {
  // A press or release goes to what the pointer is over. Without PressMoves only the
  // first the stage sees, or one where a move left the pointer, looks at its point; one
  // elsewhere only moves the point, and what is lit changes with the next move.
  if (PressMoves || !FMouseInside || (x == FMouseX && y == FMouseY && !FHoverStale)) {
    UpdatePointer(x, y);
    return;
  }
  FMouseX = x;
  FMouseY = y;
  FMouseInside = true;
  FHoverStale = true;
}

void TStage::UpdatePointer(int32_t x, int32_t y) {
  FHoverStale = false;
  FMouseX = x;
  FMouseY = y;
  FMouseInside = true;
  TDisplayObject* hitObj = ButtonAtPoint(x, y);
  uint32_t hit = hitObj ? hitObj->Id : 0;
  auto menu = [&](uint32_t id) {
    TDisplayObject* b = Button(id);
    if (b && b->Kind == TObjectKind::Sprite) return (FRunner->ButtonFlags(*b) & IActionRunner::ButtonMenu) != 0;
    return b && b->Kind == TObjectKind::Button && b->Character && b->Character->Button.TrackAsMenu;
  };
  if (!FMouseDown) {
    if (hit != FHover) {
      if (TDisplayObject* old = Button(FHover)) SetState(*old, TButtonState::Idle, CondOverUpToIdle);
      if (TDisplayObject* now = Button(hit)) SetState(*now, TButtonState::OverUp, CondIdleToOverUp);
      FHover = Button(hit) ? hit : 0;
    }
    return;
  }
  if (Button(FPressed) && !menu(FPressed)) {
    // A push button keeps the press while the pointer is away from it.
    TDisplayObject* p = Button(FPressed);
    if (hit == FPressed && p->State == TButtonState::OutDown)
      SetState(*p, TButtonState::OverDown, CondOutDownToOverDown);
    else if (hit != FPressed && p->State == TButtonState::OverDown)
      SetState(*p, TButtonState::OutDown, CondOverDownToOutDown);
    FHover = hit == FPressed ? hit : 0;
    return;
  }
  // Menu tracking, or a press that began outside every button: menu buttons light up
  // under the pointer as it moves across them.
  if (hit != FHover) {
    TDisplayObject* old = Button(FHover);
    if (old && old->State == TButtonState::OverDown)
      SetState(*old, TButtonState::Idle, CondOverDownToIdle);
    FHover = 0;
    if (hit && menu(hit) && Button(hit)) {
      SetState(*Button(hit), TButtonState::OverDown, CondIdleToOverDown);
      FHover = Button(hit) ? hit : 0;
      FPressed = FHover;
    } else if (FPressed) {
      FPressed = 0;
    }
  }
}

namespace {
// The pointer (stage twips) in the space of an object's parent.
bool PointerInParent(const TDisplayObject& o, int32_t x, int32_t y, double& lx, double& ly) {
  TMatrix m = o.Parent ? o.Parent->ToStage() : TMatrix();
  return InversePoint(m, x, y, lx, ly);
}
}  // namespace

void TStage::StartDrag(TDisplayObject& object, bool lockCenter, const double* box) {
  if (!object.Parent) return;
  FDrag = object.Id;
  FDragLock = lockCenter;
  FDragBox = box != nullptr;
  if (box) {
    FDragBounds[0] = std::min(box[0], box[2]) * 20;
    FDragBounds[1] = std::min(box[1], box[3]) * 20;
    FDragBounds[2] = std::max(box[0], box[2]) * 20;
    FDragBounds[3] = std::max(box[1], box[3]) * 20;
  }
  double lx = 0, ly = 0;
  PointerInParent(object, FMouseX, FMouseY, lx, ly);
  FDragDX = object.Matrix.TranslateX - lx;
  FDragDY = object.Matrix.TranslateY - ly;
  object.TimelineLocked = true;  // the timeline moves it no more
  UpdateDrag();
}

void TStage::StopDrag() {
  UpdateDrag();
  FDrag = 0;
}

void TStage::UpdateDrag() {
  TDisplayObject* o = FDrag ? Find(FDrag) : nullptr;
  if (!o) {
    FDrag = 0;
    return;
  }
  double lx, ly;
  if (PointerInParent(*o, FMouseX, FMouseY, lx, ly)) {
    if (!FDragLock) {
      lx += FDragDX;
      ly += FDragDY;
    }
    if (FDragBox) {
      lx = std::max(FDragBounds[0], std::min(FDragBounds[2], lx));
      ly = std::max(FDragBounds[1], std::min(FDragBounds[3], ly));
    }
    int32_t nx = ClampI(lx), ny = ClampI(ly);
    if (nx != o->Matrix.TranslateX || ny != o->Matrix.TranslateY) {
      o->Matrix.TranslateX = nx;
      o->Matrix.TranslateY = ny;
      o->TimelineLocked = true;
      ++FRevision;
    }
  }
  // The highest level is in front.
  const TDisplayObject* over = nullptr;
  for (auto it = FLevels.rbegin(); it != FLevels.rend() && !over; ++it)
    if (it->second->Id != o->Id) over = DropAt(*it->second, FMouseX, FMouseY, TMatrix(), o->Id, 0);
  if (!over && FRoot) over = DropAt(*FRoot, FMouseX, FMouseY, TMatrix(), o->Id, 0);
  if (FDropTargets.size() > 4096) FDropTargets.clear();
  FDropTargets[o->Id] = over ? over->Id : 0;
}

// The topmost thing under a point, the dragged object and its own left out: a clip for
// the shapes in it, else the button or field itself.
const TDisplayObject* TStage::DropAt(const TDisplayObject& o, int32_t x, int32_t y,
                                     const TMatrix& toStage, uint32_t skip, unsigned nesting) const {
  if (nesting > MaxNesting) return nullptr;
  TMatrix m = o.Matrix.Then(toStage);
  for (auto it = o.Children.rbegin(); it != o.Children.rend(); ++it) {
    const TDisplayObject& c = *it->second;
    if (c.Id == skip || !c.Visible || c.IsMask) continue;
    if (c.Kind == TObjectKind::Sprite) {
      if (const TDisplayObject* r = DropAt(c, x, y, m, skip, nesting + 1)) return r;
      continue;
    }
    if (!HitObject(c, x, y, m, nesting + 1)) continue;
    if (c.Kind == TObjectKind::Button || c.Kind == TObjectKind::Text) return &c;
    return &o;
  }
  double lx, ly;
  if (o.Drawing && !o.Drawing->Empty() && InversePoint(m, x, y, lx, ly) &&
      o.Drawing->Hit(lx, ly, HairlineHalf(m)))
    return &o;
  return nullptr;
}

TDisplayObject* TStage::DropTarget(const TDisplayObject& object) const {
  auto it = FDropTargets.find(object.Id);
  return it == FDropTargets.end() ? nullptr : Find(it->second);
}

void TStage::MouseMove(int32_t x, int32_t y) {
  if (Empty()) return;
  BeginInput();
  // A move to where the pointer is already leaves what is lit (the keyboard's focus
  // may have lit another object).
  if (!FMouseInside || x != FMouseX || y != FMouseY) UpdatePointer(x, y);
  UpdateDrag();
  if (FStarted) BroadcastToLevels(ClipMouseMove, TObjectEvent::MouseMove, 0);
  RunQueue();
  if (FStarted && FMouseDown) FRunner->OnPointerDrag(*this);
}

void TStage::MouseDown(int32_t x, int32_t y) {
  if (Empty()) return;
  BeginInput();
  // A press without the release of the one before ends that one first, so that the
  // movie always sees press and release in pairs.
  if (FMouseDown) Release();
  PointerAt(x, y);
  UpdateDrag();
  FMouseDown = true;
  bool focusMoved = false;
  if (FStarted) {
    BroadcastToLevels(ClipMouseDown, TObjectEvent::MouseDown, 0);
    RunQueue();
    TDisplayObject* pressed = Button(FHover);
    focusMoved = FRunner->OnPressFocus(*this, pressed ? nullptr : TextAt(x, y), pressed);
  }
  FPressed = Button(FHover) ? FHover : 0;
  if (TDisplayObject* p = Button(FPressed)) {
    SetState(*p, TButtonState::OverDown, CondOverUpToOverDown);
    // It stays pressed.
    if (focusMoved)
      if (TDisplayObject* q = Button(FPressed)) SetState(*q, q->State, CondOverUpToIdle);
  }
  RunQueue();
}

void TStage::Release() {
  FMouseDown = false;
  if (TDisplayObject* p = Button(FPressed)) {
    uint32_t id = p->Id;
    if (p->State == TButtonState::OverDown) SetState(*p, TButtonState::OverUp, CondOverDownToOverUp);
    else if (p->State == TButtonState::OutDown) SetState(*p, TButtonState::Idle, CondOutDownToIdle);
    TDisplayObject* still = Button(id);
    FHover = still && still->State == TButtonState::OverUp ? id : 0;
  }
  FPressed = 0;
}

void TStage::MouseUp(int32_t x, int32_t y) {
  if (Empty()) return;
  BeginInput();
  if (FMouseDown) {
    PointerAt(x, y);
    UpdateDrag();
    // The movie hears the mouse up before the object pressed hears its release.
    if (FStarted) BroadcastToLevels(ClipMouseUp, TObjectEvent::MouseUp, 0);
    Release();
  }
  PointerAt(x, y);  // the button now under the pointer lights up
  RunQueue();
}

void TStage::MouseLeave() {
  if (Empty()) return;
  BeginInput();
  FMouseInside = false;
  TDisplayObject* p = Button(FPressed);
  if (FMouseDown) {
    // Without capture the release will not come here; tracking goes on as if the
    // pointer were far away, so a later release counts as outside.
    bool menu = p && p->Kind == TObjectKind::Button && p->Character &&
                p->Character->Button.TrackAsMenu;
    if (p && p->State == TButtonState::OverDown && !menu)
      SetState(*p, TButtonState::OutDown, CondOverDownToOutDown);
    else if (p && p->State == TButtonState::OverDown)
      SetState(*p, TButtonState::Idle, CondOverDownToIdle);
    FHover = 0;
  } else if (TDisplayObject* h = Button(FHover)) {
    SetState(*h, TButtonState::Idle, CondOverUpToIdle);
    FHover = 0;
  }
  RunQueue();
}

namespace {

// Buttons anywhere in the tree whose key condition matches.
void CollectKeyButtons(TDisplayObject& o, uint16_t key, std::vector<uint32_t>& out) {
  for (auto& [d, c] : o.Children) {
    if (c->Kind == TObjectKind::Button && c->Character) {
      for (const TButtonCondAction& ca : c->Character->Button.Conditions)
        if (ca.KeyCode == key) { out.push_back(c->Id); break; }
    }
    CollectKeyButtons(*c, key, out);
  }
}

}  // namespace

bool TStage::KeyPress(uint16_t key) {
  BroadcastToLevels(ClipKeyPress, TObjectEvent::KeyDown, key);
  std::vector<uint32_t> ids;
  for (TDisplayObject* l : Levels()) CollectKeyButtons(*l, key, ids);
  for (uint32_t id : ids) {
    TDisplayObject* b = Find(id);
    if (!b || !b->Character) continue;
    for (const TButtonCondAction& ca : b->Character->Button.Conditions) {
      if (ca.KeyCode != key) continue;
      TQueued q;
      q.Clip = id;
      q.Block = &ca.Block;
      FQueue.push_back(std::move(q));
    }
  }
  return !ids.empty();
}

void TStage::KeyDown(uint32_t code, uint32_t charCode, bool types) {
  if (Empty() || !FStarted) return;
  BeginInput();
  if (code == 16) FShift = true;
  FKeyChar = charCode;
  BroadcastToLevels(ClipKeyDown, TObjectEvent::KeyDown, code);
  bool printable = charCode >= 32 && charCode != 127;
  // A key that types leaves its press to the character it types when that comes apart.
  uint16_t key = types || !printable ? ButtonKeyCode(code, types ? charCode : 0) : 0;
  bool taken = key && KeyPress(key);
  RunQueue();
  FRunner->OnKeyHeard(*this, code, FShift);
  RunQueue();
  if (!types || taken) return;
  if (printable) {
    FRunner->OnTextInput(*this, charCode);
  } else {
    bool ctrl = false;
    TTextControl c{};
    switch (code) {
      case 13: c = TTextControl::Enter; ctrl = true; break;
      case 8: c = TTextControl::Backspace; ctrl = true; break;
      case 46: c = TTextControl::Delete; ctrl = true; break;
      case 37: c = FShift ? TTextControl::SelectLeft : TTextControl::MoveLeft; ctrl = true; break;
      case 39: c = FShift ? TTextControl::SelectRight : TTextControl::MoveRight; ctrl = true; break;
      case 36: c = FShift ? TTextControl::SelectHome : TTextControl::MoveHome; ctrl = true; break;
      case 35: c = FShift ? TTextControl::SelectEnd : TTextControl::MoveEnd; ctrl = true; break;
      default: break;
    }
    if (ctrl) FRunner->OnTextControl(*this, c);
  }
  RunQueue();
}

void TStage::TextInput(uint32_t codepoint) {
  if (Empty() || !FStarted) return;
  BeginInput();
  uint16_t key = codepoint >= 32 && codepoint < 127 ? uint16_t(codepoint) : 0;
  bool taken = key && KeyPress(key);
  RunQueue();
  // Control characters come as edits of their own.
  if (!taken && codepoint >= 32 && codepoint != 127) FRunner->OnTextInput(*this, codepoint);
  RunQueue();
}

void TStage::TextControl(TTextControl code) {
  if (Empty() || !FStarted) return;
  BeginInput();
  FRunner->OnTextControl(*this, code);
  RunQueue();
}

void TStage::KeyUp(uint32_t code, uint32_t charCode) {
  if (Empty() || !FStarted) return;
  BeginInput();
  if (code == 16) FShift = false;
  FKeyChar = charCode;
  BroadcastToLevels(ClipKeyUp, TObjectEvent::KeyUp, code);
  RunQueue();
}

bool TStage::OverButton() const { return Button(FHover) != nullptr; }

TButtonState TStage::ButtonState(uint16_t depth) const {
  if (!FRoot) return TButtonState::Idle;
  TDisplayObject* o = FRoot->ChildAt(int32_t(depth) - 16384);
  if (!o || o->Kind != TObjectKind::Button) return TButtonState::Idle;
  return o->State;
}

// ---- the picture as a list ---------------------------------------------------------------

namespace {

void Collect(const TMovie& movie, const TDisplayObject& o, const TMatrix& toStage,
             uint16_t rootDepth, bool inButton, std::vector<TDrawItem>& out, unsigned nesting) {
  if (nesting > MaxNesting || !o.Visible || out.size() >= MaxObjects) return;
  TMatrix m = o.Matrix.Then(toStage);
  const TCharacter* c = o.Character;
  switch (o.Kind) {
    case TObjectKind::Shape:
    case TObjectKind::Morph:
    case TObjectKind::StaticText:
    case TObjectKind::Bitmap: {
      if (!c) return;
      TDrawItem item;
      item.Kind = TItemKind::Shape;
      item.Depth = rootDepth;
      item.CharacterId = o.CharacterId;
      item.InButton = inButton;
      item.Bounds = m.Apply(c->Shape.Bounds);
      item.HasFill = c->Shape.HasFill;
      item.Fill = c->Shape.Fill;
      out.push_back(std::move(item));
      return;
    }
    case TObjectKind::Text: {
      if (!c) return;
      const TEditText& t = c->Text;
      TDrawItem item;
      item.Kind = TItemKind::Text;
      item.Depth = rootDepth;
      item.CharacterId = o.CharacterId;
      item.InButton = inButton;
      item.Bounds = m.Apply(t.Bounds);
      item.Text = t.Password ? Masked(t.Text) : t.Text;
      item.TextColor = t.HasTextColor ? t.TextColor : TRgba{0, 0, 0, 255};
      item.FontHeight = Scaled(t.FontHeight * m.ScaleY);
      item.Align = t.Align;
      item.Multiline = t.Multiline;
      item.WordWrap = t.WordWrap;
      item.Border = t.Border;
      item.LeftMargin = Scaled(t.LeftMargin * m.ScaleX);
      item.RightMargin = Scaled(t.RightMargin * m.ScaleX);
      if (const TFont* f = t.HasFont ? movie.FindFont(t.FontId) : nullptr) {
        item.FontName = f->Name;
        item.Bold = f->Bold;
        item.Italic = f->Italic;
      }
      out.push_back(std::move(item));
      return;
    }
    case TObjectKind::Video:
      return;  // no frame is ever decoded: nothing to paint
    case TObjectKind::Button:
    case TObjectKind::Sprite:
    case TObjectKind::Root:
      for (const auto& [d, child] : o.Children) {
        if (child->IsMask) continue;  // masks are not painted
        uint16_t rd = o.Kind == TObjectKind::Root ? uint16_t(d + 16384) : rootDepth;
        Collect(movie, *child, m, rd, inButton || o.Kind == TObjectKind::Button, out,
                nesting + 1);
      }
      return;
  }
}

}  // namespace

std::vector<TDrawItem> TStage::DrawList() const {
  std::vector<TDrawItem> out;
  if (FRoot && FStarted)
    for (TDisplayObject* l : Levels())
      Collect(l->Movie ? *l->Movie : *FMovie, *l, TMatrix(), 0, false, out, 0);
  return out;
}

}  // namespace swf
