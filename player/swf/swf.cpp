// Reader of the movie file format: "FWS" (plain) and "CWS" (zlib) movies.
//
// Everything is read through a bounds-checked cursor that turns any read past the end
// into zeros and a failure flag, so a damaged file can only make a tag be dropped.
#include "player/swf/swf.h"
#include "player/swf/bits.h"
#include "player/swf/bitmap.h"
#include "player/swf/font.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace swf {
namespace bits {

int32_t ClampToInt32(double v) {
  if (!(v == v)) return 0;  // NaN
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(std::lround(v));
}

TRect ReadRect(TIn& in) {
  in.Align();
  unsigned n = in.UB(5);
  TRect r;
  r.Left = in.SB(n);
  r.Right = in.SB(n);
  r.Top = in.SB(n);
  r.Bottom = in.SB(n);
  in.Align();
  return r;
}

TMatrix ReadMatrix(TIn& in) {
  in.Align();
  TMatrix m;
  if (in.UB(1)) {
    unsigned n = in.UB(5);
    m.ScaleX = in.FB(n);
    m.ScaleY = in.FB(n);
  }
  if (in.UB(1)) {
    unsigned n = in.UB(5);
    m.RotateSkew0 = in.FB(n);
    m.RotateSkew1 = in.FB(n);
  }
  unsigned n = in.UB(5);
  m.TranslateX = in.SB(n);
  m.TranslateY = in.SB(n);
  in.Align();
  return m;
}

TCxform ReadCxform(TIn& in, bool withAlpha) {
  in.Align();
  TCxform c;
  bool add = in.UB(1), mult = in.UB(1);
  unsigned n = in.UB(4);
  unsigned terms = withAlpha ? 4 : 3;
  if (mult) for (unsigned i = 0; i < terms; ++i) c.Mul[i] = float(in.SB(n)) / 256.0f;
  if (add) for (unsigned i = 0; i < terms; ++i) c.Add[i] = float(in.SB(n));
  in.Align();
  return c;
}

TRgba ReadRgb(TIn& in) {
  TRgba c;
  c.R = in.U8();
  c.G = in.U8();
  c.B = in.U8();
  return c;
}

TRgba ReadRgba(TIn& in) {
  TRgba c = ReadRgb(in);
  c.A = in.U8();
  return c;
}

namespace {
double Fixed16(TIn& in) { uint32_t v = in.U32(); int32_t s; std::memcpy(&s, &v, 4); return s / 65536.0; }
double Fixed8(TIn& in) { return int16_t(in.U16()) / 256.0; }
float Float32(TIn& in) { uint32_t v = in.U32(); float f; std::memcpy(&f, &v, 4); return f; }
}  // namespace

// What the shadow, glow and bevel filters share after their colours: the blur, the
// angle and distance where the kind has them, the strength and the flag byte, whose low
// bits are the passes (one bit fewer where the kind has the on-top flag).
void ReadGlowTail(TIn& in, TFilter& f, bool angled, bool onTopFlag) {
  f.BlurX = Fixed16(in);
  f.BlurY = Fixed16(in);
  if (angled) {
    f.Angle = Fixed16(in);
    f.Distance = Fixed16(in);
  }
  f.Strength = Fixed8(in);
  uint8_t b = in.U8();
  f.Inner = b & 0x80;
  f.Knockout = b & 0x40;
  f.CompositeSource = b & 0x20;
  if (onTopFlag) f.OnTop = b & 0x10;
  f.Passes = onTopFlag ? (b & 0x0F) : (b & 0x1F);
}

std::vector<TFilter> ReadFilters(TIn& in) {
  std::vector<TFilter> out;
  unsigned count = in.U8();
  for (unsigned i = 0; i < count && in.Ok(); ++i) {
    TFilter f;
    f.Type = in.U8();
    switch (f.Type) {
      case FilterDropShadow: case FilterGlow: case FilterBevel: {
        f.Colors.push_back(ReadRgba(in));
        if (f.Type == FilterBevel) f.Colors.push_back(ReadRgba(in));
        ReadGlowTail(in, f, f.Type != FilterGlow, f.Type == FilterBevel);
        break;
      }
      case FilterBlur: {
        f.BlurX = Fixed16(in);
        f.BlurY = Fixed16(in);
        f.Passes = uint8_t(in.U8() >> 3);
        break;
      }
      case FilterGradientGlow: case FilterGradientBevel: {
        unsigned colors = in.U8();
        for (unsigned k = 0; k < colors; ++k) f.Colors.push_back(ReadRgba(in));
        for (unsigned k = 0; k < colors; ++k) f.Ratios.push_back(in.U8());
        ReadGlowTail(in, f, true, true);
        break;
      }
      case FilterConvolution: {
        f.MatrixX = in.U8();
        f.MatrixY = in.U8();
        f.Divisor = Float32(in);
        f.Bias = Float32(in);
        unsigned n = unsigned(f.MatrixX) * f.MatrixY;
        if (n * 4u > in.Left()) { in.Fail(); break; }
        for (unsigned k = 0; k < n; ++k) f.Kernel.push_back(Float32(in));
        f.DefaultColor = ReadRgba(in);
        uint8_t b = in.U8();
        f.Clamp = b & 0x02;
        f.PreserveAlpha = b & 0x01;
        break;
      }
      case FilterColorMatrix:
        for (float& v : f.Matrix) v = Float32(in);
        break;
      default: in.Fail(); break;
    }
    if (in.Ok()) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace bits

namespace {

using namespace bits;

enum : uint16_t {
  TagEnd = 0, TagShowFrame = 1, TagDefineShape = 2, TagPlaceObject = 4, TagRemoveObject = 5,
  TagDefineButton = 7, TagSetBackgroundColor = 9, TagDoAction = 12, TagDefineShape2 = 22,
  TagDefineButtonCxform = 23, TagPlaceObject2 = 26, TagRemoveObject2 = 28,
  TagDefineShape3 = 32, TagDefineButton2 = 34, TagDefineEditText = 37, TagDefineSprite = 39,
  TagFrameLabel = 43, TagDefineMorphShape = 46, TagDefineFont2 = 48, TagExportAssets = 56,
  TagDoInitAction = 59, TagImportAssets = 57, TagImportAssets2 = 71, TagPlaceObject3 = 70, TagDefineFont3 = 75, TagDefineShape4 = 83,
  TagDefineMorphShape2 = 84, TagDefineFont = 10, TagDefineText = 11, TagDefineFontInfo = 13,
  TagDefineText2 = 33, TagDefineFontInfo2 = 62, TagScriptLimits = 65, TagFileAttributes = 69,
  TagDefineVideoStream = 60,
};

constexpr unsigned MaxSpriteNesting = 8;  // a sprite inside a sprite is already unusual

class TParser : public TContext {
 public:
  TParser(TMovie& movie) : FMovie(movie) {}
  // The tags' bytes, which a frame's action block keeps a view into.
  void SetFile(std::shared_ptr<const std::vector<uint8_t>> file) { FFile = std::move(file); }

  // Reads the tags after the header into the movie's root timeline.
  void Run(TIn& in);

  TReadStatus Status() const { return FStatus; }
  const std::string& Message() const { return FMessage; }

  void Damaged(const std::string& what) override {
    if (FStatus == TReadStatus::Ok) {
      FStatus = TReadStatus::Partial;
      FMessage = what;
    }
  }
  // Each parsed element costs one unit of a fixed budget.
  bool Spend(std::size_t n = 1) override {
    if (FSpent + n > MaxElements) {
      FOverBudget = true;
      return false;
    }
    FSpent += n;
    return true;
  }
  TMovie& Movie() override { return FMovie; }
  std::string Text(const std::string& raw) const override {
    return FMovie.Version >= 6 ? SanitizeUtf8(raw) : Latin1ToUtf8(raw);
  }
  bool Define(uint16_t id, TCharacter&& c) override;

 private:
  // One timeline being read: the root or a sprite's.
  struct TTimeline {
    std::vector<TFrame>* Frames = nullptr;
    TFrame Frame;
    unsigned Nesting = 0;
  };
  // Reads tags until End or the cursor's end; false when the movie's budget ran out.
  bool Tags(TIn& in, TTimeline& t);
  void EndFrame(TTimeline& t);

  void Shape(TIn& in, int version);
  void Morph(TIn& in, int version);
  void EditText(TIn& in);
  void Button1(TIn& in);
  void Button2(TIn& in);
  void ButtonCxform(TIn& in);
  void Sprite(TIn& in, unsigned nesting);
  void Bitmap(uint16_t code, TIn& in);
  void Place(TIn& in, int version, TFrame& frame);
  TActionList Actions(TIn& in);
  bool Action(uint8_t code, TIn& body, TActionList& out);
  // The whole of the cursor as a block: raw bytes kept, the known actions decoded.
  TActionBlock Block(TIn& in);

  TMovie& FMovie;
  std::shared_ptr<const std::vector<uint8_t>> FFile;
  TReadStatus FStatus = TReadStatus::Ok;
  std::string FMessage;
  std::size_t FSpent = 0;
  bool FOverBudget = false;
  TBitmapReader FBitmaps;
};

bool TParser::Define(uint16_t id, TCharacter&& c) {
  if (FMovie.Characters.count(id)) return false;  // the first definition stands
  if (FMovie.Characters.size() >= MaxCharacters || !Spend()) {
    Damaged("too many characters");
    return false;
  }
  FMovie.Characters.emplace(id, std::move(c));
  return true;
}

void TParser::Shape(TIn& in, int version) {
  TCharacter c;
  c.Kind = TCharacterKind::Shape;
  uint16_t id = in.U16();
  if (!ReadShapeBody(in, version, c.Shape, *this) && !in.Ok()) {
    if (c.Shape.Bounds == TRect() && c.Shape.Edges.empty()) {
      Damaged("a shape is cut short");
      return;
    }
    Damaged("a shape's records are cut short");  // what was read still stands
  }
  Define(id, std::move(c));
}

void TParser::Morph(TIn& in, int version) {
  uint16_t id = in.U16();
  auto m = std::make_shared<TMorphShape>();
  if (!ReadMorphBody(in, version, *m, *this)) {
    Damaged("a morph shape is damaged");
    return;
  }
  TCharacter c;
  c.Kind = TCharacterKind::Morph;
  c.Shape.Bounds = m->Start.Bounds;
  c.Morph = std::move(m);
  Define(id, std::move(c));
}

void TParser::EditText(TIn& in) {
  TCharacter c;
  c.Kind = TCharacterKind::Text;
  TEditText& t = c.Text;
  t.Version = FMovie.Version;
  uint16_t id = in.U16();
  t.Bounds = ReadRect(in);
  uint8_t f1 = in.U8(), f2 = in.U8();
  t.HasText = f1 & 0x80;
  t.WordWrap = f1 & 0x40;
  t.Multiline = f1 & 0x20;
  t.Password = f1 & 0x10;
  t.ReadOnly = f1 & 0x08;
  t.HasTextColor = f1 & 0x04;
  bool hasMaxLength = f1 & 0x02;
  t.HasFont = f1 & 0x01;
  bool hasFontClass = f2 & 0x80;
  t.AutoSize = f2 & 0x40;
  bool hasLayout = f2 & 0x20;
  t.NoSelect = f2 & 0x10;
  t.Border = f2 & 0x08;
  t.Html = f2 & 0x02;
  t.UseOutlines = f2 & 0x01;
  if (t.HasFont) t.FontId = in.U16();
  if (hasFontClass) in.CStr();
  if (t.HasFont || hasFontClass) t.FontHeight = in.U16();
  if (t.HasTextColor) t.TextColor = ReadRgba(in);
  if (hasMaxLength) t.MaxLength = in.U16();
  if (hasLayout) {
    uint8_t align = in.U8();
    t.Align = align <= 3 ? TAlign(align) : TAlign::Left;
    t.LeftMargin = in.U16();
    t.RightMargin = in.U16();
    t.Indent = int16_t(in.U16());
    t.Leading = int16_t(in.U16());
  }
  t.VariableName = Text(in.CStr());
  if (t.HasText) t.Text = Text(in.CStr());
  if (!in.Ok()) {
    Damaged("a text field is cut short");
    return;
  }
  Define(id, std::move(c));
}

namespace {

// A button record (DefineButton and DefineButton2): false at the end flag or damage.
bool ReadButtonRecord(TIn& in, bool withCxform, uint8_t version, TButtonRecord& r) {
  uint8_t flags = in.U8();
  if (!in.Ok() || flags == 0) return false;
  r.States = flags & 0x0F;
  r.CharacterId = in.U16();
  r.Depth = in.U16();
  r.Matrix = ReadMatrix(in);
  if (withCxform) {
    r.Cxform = ReadCxform(in, true);
    if (version >= 8) {
      if (flags & 0x10) r.Filters = ReadFilters(in);
      if (flags & 0x20) {
        uint8_t b = in.U8();
        r.Blend = b <= 14 && b != 1 ? TBlendMode(b) : TBlendMode::Normal;
      }
    }
  }
  return in.Ok();
}

}  // namespace

void TParser::Button1(TIn& in) {
  TCharacter c;
  c.Kind = TCharacterKind::Button;
  TButton& b = c.Button;
  uint16_t id = in.U16();
  for (;;) {
    TButtonRecord r;
    if (!ReadButtonRecord(in, false, FMovie.Version, r)) break;
    if (b.Records.size() >= 1024 || !Spend()) break;
    b.Records.push_back(r);
  }
  if (!in.Ok()) {
    Damaged("a button's records are cut short");
  } else {
    TButtonCondAction ca;
    ca.Conditions = CondOverDownToOverUp;
    ca.Block = Block(in);
    ca.Actions = ca.Block.Actions;
    if (!ca.Block.Bytes.empty()) b.Conditions.push_back(std::move(ca));
  }
  Define(id, std::move(c));
}

void TParser::Button2(TIn& in) {
  TCharacter c;
  c.Kind = TCharacterKind::Button;
  TButton& b = c.Button;
  uint16_t id = in.U16();
  b.TrackAsMenu = in.U8() & 0x01;
  std::size_t offsetField = in.Pos();
  uint16_t actionOffset = in.U16();
  if (!in.Ok()) {
    Damaged("a button is cut short");
    return;
  }
  for (;;) {
    TButtonRecord r;
    if (!ReadButtonRecord(in, true, FMovie.Version, r)) break;
    if (b.Records.size() >= 1024 || !Spend()) break;
    b.Records.push_back(std::move(r));
  }
  if (!in.Ok()) Damaged("a button's records are cut short");
  std::size_t recordsEnd = in.Pos();

  // Condition actions start where the offset field says, counted from that field, and
  // never inside the records.
  if (actionOffset != 0 && in.Ok() && offsetField + actionOffset < recordsEnd) {
    Damaged("a button's actions overlap its records");
  } else if (actionOffset != 0) {
    std::size_t pos = offsetField + actionOffset;
    for (unsigned n = 0; n < 256; ++n) {
      in.Seek(pos);
      uint16_t size = in.U16();
      uint8_t b0 = in.U8(), b1 = in.U8();
      if (!in.Ok() || (size != 0 && size < 4)) {
        Damaged("a button's actions are damaged");
        break;
      }
      std::size_t end = size ? pos + size : in.Size();
      bool last = size == 0;
      if (end > in.Size()) {
        Damaged("a button's actions run past its end");
        end = in.Size();
        last = true;
      }
      TIn body = in.Sub(end - in.Pos());
      if (!Spend()) break;
      TButtonCondAction ca;
      ca.Conditions = uint16_t(b0 | ((b1 & 1u) << 8));
      ca.KeyCode = uint8_t(b1 >> 1);
      ca.Block = Block(body);
      ca.Actions = ca.Block.Actions;
      b.Conditions.push_back(std::move(ca));
      if (last) break;
      pos = end;
    }
  }
  Define(id, std::move(c));
}

void TParser::ButtonCxform(TIn& in) {
  uint16_t id = in.U16();
  TCxform cx = ReadCxform(in, false);
  if (!in.Ok()) return;
  auto it = FMovie.Characters.find(id);
  if (it == FMovie.Characters.end() || it->second.Kind != TCharacterKind::Button) return;
  it->second.Button.HasCxform = true;
  it->second.Button.Cxform = cx;
}

void TParser::Sprite(TIn& in, unsigned nesting) {
  uint16_t id = in.U16();
  auto sprite = std::make_shared<TSprite>();
  sprite->DeclaredFrames = in.U16();
  if (!in.Ok()) {
    Damaged("a sprite is cut short");
    return;
  }
  if (nesting >= MaxSpriteNesting || FMovie.Characters.count(id)) return;
  TTimeline t;
  t.Frames = &sprite->Frames;
  t.Nesting = nesting + 1;
  bool ended = Tags(in, t);
  // A sprite's last frame needs no ShowFrame of its own.
  bool trailing = !t.Frame.Placements.empty() || !t.Frame.Blocks.empty();
  sprite->Loops = ended && !trailing;
  if (trailing && sprite->Frames.size() < MaxFrames)
    sprite->Frames.push_back(std::move(t.Frame));
  TCharacter c;
  c.Kind = TCharacterKind::Sprite;
  c.Sprite = std::move(sprite);
  Define(id, std::move(c));
}

void TParser::Bitmap(uint16_t code, TIn& in) {
  TBitmapReader::TResult r = FBitmaps.Read(code, in.Here(), in.Left());
  if (!r.Damage.empty()) Damaged(r.Damage);
  if (!r.HasId) return;
  TCharacter c;
  c.Kind = TCharacterKind::Bitmap;
  c.Bitmap = std::move(r.Bitmap);
  Define(r.Id, std::move(c));
}

namespace {

TBlendMode ToBlend(uint8_t b) {
  return b <= 14 && b != 1 ? TBlendMode(b) : TBlendMode::Normal;
}

}  // namespace

void TParser::Place(TIn& in, int version, TFrame& frame) {
  TPlacement p;
  if (version == 1) {  // PlaceObject: character, depth, matrix, colour transform
    p.HasCharacter = true;
    p.CharacterId = in.U16();
    p.Depth = in.U16();
    p.HasMatrix = true;
    p.Matrix = ReadMatrix(in);
    if (!in.Ok()) {
      Damaged("a placement is cut short");
      return;
    }
    if (in.Left() > 0) {
      TCxform cx = ReadCxform(in, false);
      if (in.Ok()) {
        p.HasCxform = true;
        p.Cxform = cx;
      }
    }
  } else {
    uint8_t flags = in.U8();
    uint8_t flags2 = version == 3 ? in.U8() : 0;
    p.Depth = in.U16();
    p.Move = flags & 0x01;
    p.HasCharacter = flags & 0x02;
    p.HasMatrix = flags & 0x04;
    p.HasCxform = flags & 0x08;
    p.HasRatio = flags & 0x10;
    p.HasName = flags & 0x20;
    p.HasClipDepth = flags & 0x40;
    bool hasActions = flags & 0x80;
    bool hasClass = flags2 & 0x08;
    bool hasImage = flags2 & 0x10;
    if (version == 3 && (hasClass || (hasImage && p.HasCharacter))) p.ClassName = Text(in.CStr());
    if (p.HasCharacter) p.CharacterId = in.U16();
    if (p.HasMatrix) p.Matrix = ReadMatrix(in);
    if (!in.Ok()) {
      Damaged("a placement is cut short");
      return;
    }
    // What comes after the matrix is not needed to show the character: a damaged tail
    // drops the parts it holds, the placement stands.
    if (p.HasCxform) p.Cxform = ReadCxform(in, true);
    if (p.HasRatio) p.Ratio = in.U16();
    if (p.HasName) p.Name = Text(in.CStr());
    if (p.HasClipDepth) p.ClipDepth = in.U16();
    if (version == 3) {
      if (flags2 & 0x01) {
        p.HasFilters = true;
        p.Filters = ReadFilters(in);
      }
      if (flags2 & 0x02) {
        p.HasBlend = true;
        p.Blend = ToBlend(in.U8());
      }
      if (flags2 & 0x04) p.CacheAsBitmap = in.U8() != 0;
      if (flags2 & 0x20) {
        p.HasVisible = true;
        p.Visible = in.U8() != 0;
      }
      if (flags2 & 0x40) {
        p.HasBackground = true;
        p.Background = ReadRgba(in);
      }
    }
    if (hasActions && in.Ok()) {
      bool wide = FMovie.Version >= 6;
      in.U16();  // reserved
      // The events of all the records together: the player runs only those it names.
      uint32_t all = uint32_t(in.U8()) << 24;
      all |= uint32_t(in.U8()) << 16;
      if (wide) {
        all |= uint32_t(in.U8()) << 8;
        all |= in.U8();
      }
      for (unsigned n = 0; n < 256 && in.Ok(); ++n) {
        uint32_t events = uint32_t(in.U8()) << 24;
        events |= uint32_t(in.U8()) << 16;
        if (wide) {
          events |= uint32_t(in.U8()) << 8;
          events |= in.U8();
        }
        if (!in.Ok() || events == 0) break;
        uint32_t size = in.U32();
        if (!in.Ok() || size > in.Left()) {
          Damaged("a clip action runs past its placement");
          break;
        }
        TIn body = in.Sub(size);
        TClipAction ca;
        ca.Events = events & all;
        if (events & ClipKeyPress) ca.KeyCode = body.U8();
        ca.Block = Block(body);
        if (!Spend()) break;
        p.ClipActions.push_back(std::move(ca));
      }
    }
    if (!in.Ok()) Damaged("a placement is cut short");
  }
  if (!Spend()) return;
  frame.Placements.push_back(std::move(p));
}

TActionBlock TParser::Block(TIn& in) {
  TActionBlock b;
  b.Version = FMovie.Version;
  std::size_t start = in.Pos();
  (void)start;
  TIn copy = in;
  while (copy.Left() > 0) b.Bytes.push_back(copy.U8());
  if (!Spend(b.Bytes.size() / 64)) return b;
  b.Actions = Actions(in);
  return b;
}

// Action records up to the end flag or the end of the cursor.
TActionList TParser::Actions(TIn& in) {
  TActionList out;
  while (in.Ok() && !FOverBudget) {
    uint8_t code = in.U8();
    if (!in.Ok()) {
      Damaged("actions without an end");
      break;
    }
    if (code == 0) break;
    uint16_t len = code >= 0x80 ? in.U16() : 0;
    if (!in.Ok() || len > in.Left()) {
      Damaged("an action runs past its end");
      break;
    }
    TIn body = in.Sub(len);
    if (!Action(code, body, out)) break;
  }
  return out;
}

bool TParser::Action(uint8_t code, TIn& body, TActionList& out) {
  TAction a;
  switch (code) {
    case 0x04: case 0x05: case 0x06: case 0x07: case 0x17: case 0x1C: case 0x1D:
    case 0x21: case 0x47: case 0x26:
      break;
    case 0x8C:
      a.Url = Text(body.CStr());
      break;
    case 0x9F: {
      uint8_t f = body.U8();
      a.Flags = f & 1;
      if (f & 2) a.Frame = body.U16();
      break;
    }
    case 0x81:
      a.Frame = body.U16();
      break;
    case 0x83:
      a.Url = Text(body.CStr());
      a.Target = Text(body.CStr());
      break;
    case 0x88: {
      // The count is only an upper bound: the strings must really be there.
      unsigned count = body.U16();
      for (unsigned i = 0; i < count && body.Ok(); ++i) {
        std::string s = body.CStr();
        if (!body.Ok() || !Spend()) break;
        a.Pool.push_back(Text(s));
      }
      break;
    }
    case 0x96:
      while (body.Left() > 0 && body.Ok()) {
        TPushValue v;
        uint8_t type = body.U8();
        switch (type) {
          case 0: v.Str = Text(body.CStr()); break;
          case 1: {
            uint32_t bits = body.U32();
            float f;
            std::memcpy(&f, &bits, sizeof f);
            v.Number = f;
            break;
          }
          case 2: case 3: break;
          case 4: v.Index = body.U8(); break;
          case 5: v.Number = body.U8() ? 1 : 0; break;
          case 6: {  // two little-endian words, the high word first
            uint64_t hi = body.U32(), lo = body.U32();
            uint64_t bits = (hi << 32) | lo;
            double d;
            std::memcpy(&d, &bits, sizeof d);
            v.Number = d;
            break;
          }
          case 7: {
            uint32_t u = body.U32();
            int32_t i;
            std::memcpy(&i, &u, sizeof i);
            v.Number = i;
            break;
          }
          case 8: v.Index = body.U8(); break;
          case 9: v.Index = body.U16(); break;
          default: body.Fail(); break;
        }
        if (!body.Ok() || !Spend()) break;
        v.Type = TValueType(type);
        a.Values.push_back(std::move(v));
      }
      break;
    case 0x9A:
      a.Flags = body.U8();
      break;
    default:
      return true;  // not ours: already skipped by its length
  }
  if (!body.Ok()) Damaged("an action is cut short");
  if (!Spend()) return false;
  a.Code = TActionCode(code);
  out.push_back(std::move(a));
  return true;
}

void TParser::EndFrame(TTimeline& t) {
  if (t.Frames->size() >= MaxFrames) {
    Damaged("too many frames");
    FOverBudget = true;
    return;
  }
  t.Frames->push_back(std::move(t.Frame));
  t.Frame = TFrame();
}

bool TParser::Tags(TIn& in, TTimeline& t) {
  bool root = t.Nesting == 0;
  while (!FOverBudget) {
    if (in.Left() == 0) return false;
    uint16_t head = in.U16();
    uint16_t code = uint16_t(head >> 6);
    uint32_t len = head & 0x3Fu;
    if (len == 0x3F) len = in.U32();
    if (!in.Ok()) {
      Damaged("the file ends inside a tag header");
      return false;
    }
    if (len > in.Left()) {
      Damaged("a tag runs past the end of the file");
      return false;
    }
    TIn body = in.Sub(len);
    switch (code) {
      case TagEnd: return true;
      case TagShowFrame: EndFrame(t); break;
      case TagPlaceObject: Place(body, 1, t.Frame); break;
      case TagPlaceObject2: Place(body, 2, t.Frame); break;
      case TagPlaceObject3: Place(body, 3, t.Frame); break;
      case TagRemoveObject:
      case TagRemoveObject2: {
        if (code == TagRemoveObject) body.U16();
        TPlacement p;
        p.Remove = true;
        p.Depth = body.U16();
        if (!body.Ok()) {
          Damaged("a removal is cut short");
          break;
        }
        if (Spend()) t.Frame.Placements.push_back(p);
        break;
      }
      case TagDoAction: {
        const uint8_t* at = body.Here();
        TActionBlock b = Block(body);
        if (FFile && at >= FFile->data() && at <= FFile->data() + FFile->size()) {
          b.File = FFile;
          b.FileOffset = uint32_t(at - FFile->data());
        }
        if (!b.Bytes.empty() && Spend()) {
          t.Frame.Actions.push_back(b.Actions);
          t.Frame.Blocks.push_back(std::move(b));
          t.Frame.BlockAfter.push_back(uint32_t(t.Frame.Placements.size()));
        }
        break;
      }
      case TagFrameLabel: {
        std::string label = body.CStr();
        if (body.Ok()) t.Frame.Label = Text(label);
        break;
      }
      default:
        if (!root) break;  // a sprite's timeline holds only control tags
        switch (code) {
          case TagSetBackgroundColor: {
            TRgba c = ReadRgb(body);
            if (body.Ok()) FMovie.Background = c;
            break;
          }
          case TagDefineShape: Shape(body, 1); break;
          case TagDefineShape2: Shape(body, 2); break;
          case TagDefineShape3: Shape(body, 3); break;
          case TagDefineShape4: Shape(body, 4); break;
          case TagDefineMorphShape: Morph(body, 1); break;
          case TagDefineMorphShape2: Morph(body, 2); break;
          case TagDefineEditText: EditText(body); break;
          case 74: {  // CSMTextSettings: how a text field's glyphs are smoothed
            uint16_t id = body.U16();
            uint8_t bits = body.U8();
            uint32_t thick = body.U32(), sharp = body.U32();
            auto it = FMovie.Characters.find(id);
            if (!body.Ok() || it == FMovie.Characters.end()) break;
            if (it->second.Kind == TCharacterKind::StaticText && it->second.StaticText) {
              auto t = std::make_shared<TStaticText>(*it->second.StaticText);
              t->Advanced = (bits >> 6) == 1;
              it->second.StaticText = std::move(t);
              break;
            }
            if (it->second.Kind != TCharacterKind::Text) break;
            TEditText& e = it->second.Text;
            e.Advanced = (bits >> 6) == 1;
            e.GridFit = uint8_t((bits >> 3) & 7);
            std::memcpy(&e.Thickness, &thick, sizeof thick);
            std::memcpy(&e.Sharpness, &sharp, sizeof sharp);
            break;
          }
          case TagDefineFont: ReadDefineFont(body, 1, *this); break;
          case TagDefineFont2: ReadDefineFont(body, 2, *this); break;
          case TagDefineFont3: ReadDefineFont(body, 3, *this); break;
          case TagDefineFontInfo: ReadDefineFontInfo(body, 1, *this); break;
          case TagDefineFontInfo2: ReadDefineFontInfo(body, 2, *this); break;
          case TagDefineText: ReadDefineText(body, 1, *this); break;
          case TagDefineText2: ReadDefineText(body, 2, *this); break;
          case TagDefineButton: Button1(body); break;
          case TagDefineButton2: Button2(body); break;
          case TagDefineButtonCxform: ButtonCxform(body); break;
          case TagDefineSprite: Sprite(body, t.Nesting); break;
          case TagDoInitAction: {
            TInitAction ia;
            ia.SpriteId = body.U16();
            if (!body.Ok()) break;
            ia.Block = Block(body);
            if (Spend()) FMovie.InitActions[uint32_t(t.Frames->size())].push_back(std::move(ia));
            break;
          }
          case TagImportAssets: case TagImportAssets2: {
            TImport imp;
            imp.Url = body.CStr();
            if (code == TagImportAssets2) body.U16();
            unsigned count = body.U16();
            for (unsigned i = 0; i < count && body.Ok(); ++i) {
              uint16_t id = body.U16();
              std::string name = body.CStr();
              if (!body.Ok() || !Spend()) break;
              imp.Names.emplace_back(id, Text(name));
            }
            if (body.Ok() && FMovie.Imports.size() < 64) FMovie.Imports.push_back(std::move(imp));
            break;
          }
          case TagScriptLimits: {
            uint16_t depth = body.U16();
            uint16_t seconds = body.U16();
            if (body.Ok()) {
              FMovie.MaxRecursion = depth;
              FMovie.ScriptTimeout = seconds;
            }
            break;
          }
          case TagDefineVideoStream: {
            uint16_t id = body.U16();
            TCharacter c;
            c.Kind = TCharacterKind::Video;
            c.Video.FrameCount = body.U16();
            c.Video.Width = body.U16();
            c.Video.Height = body.U16();
            uint8_t flags = body.U8();
            c.Video.Codec = body.U8();
            if (!body.Ok()) {
              Damaged("a video definition is cut short");
              break;
            }
            c.Video.Deblocking = uint8_t((flags >> 1) & 7);
            c.Video.Smoothing = (flags & 1) != 0;
            Define(id, std::move(c));
            break;
          }
          case TagFileAttributes: {
            uint8_t flags = body.U8();
            if (body.Ok()) FMovie.UseNetwork = (flags & 1) != 0;
            break;
          }
          case 14: {  // DefineSound
            uint16_t id = body.U16();
            uint8_t bits = body.U8();
            uint32_t samples = body.U32();
            if (!body.Ok() || FMovie.Sounds.size() >= 65536) break;
            TSoundInfo& snd = FMovie.Sounds[id];
            static const double rates[] = {5512.5, 11025, 22050, 44100};
            snd.Format = uint8_t(bits >> 4);
            snd.Rate = rates[(bits >> 2) & 3];
            snd.Bits16 = (bits & 2) != 0;
            snd.Stereo = (bits & 1) != 0;
            snd.SampleCount = samples;
            snd.Bytes = uint32_t(body.Left());
            break;
          }
          case TagExportAssets: {
            unsigned count = body.U16();
            for (unsigned i = 0; i < count && body.Ok(); ++i) {
              uint16_t id = body.U16();
              std::string name = body.CStr();
              if (!body.Ok() || !Spend()) break;
              FMovie.Exports[Text(name)] = id;
            }
            break;
          }
          default:
            if (IsBitmapTag(code)) Bitmap(code, body);
            break;  // others are skipped by their length
        }
        break;
    }
  }
  return false;
}

void TParser::Run(TIn& in) {
  TTimeline t;
  t.Frames = &FMovie.Frames;
  bool ended = Tags(in, t);
  if (FOverBudget) Damaged("the movie is larger than the player accepts");
  else if (!ended) Damaged("the movie has no end tag");
  // What was read of an unfinished frame is still shown.
  if ((!t.Frame.Placements.empty() || !t.Frame.Actions.empty()) &&
      FMovie.Frames.size() < MaxFrames)
    FMovie.Frames.push_back(std::move(t.Frame));
}

// Inflates the body of a "CWS" file into at most `limit` bytes.
bool Inflate(const uint8_t* data, std::size_t size, std::size_t limit,
             std::vector<uint8_t>& out, bool& complete) {
  complete = false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  out.clear();
  std::size_t chunk = std::min<std::size_t>(limit, 64 * 1024);
  z.next_in = const_cast<Bytef*>(data);
  std::size_t inLeft = size;
  int rc = Z_OK;
  while (out.size() < limit) {
    std::size_t have = out.size();
    std::size_t grow = std::min(limit - have, std::max(chunk, have));
    out.resize(have + grow);
    z.next_out = out.data() + have;
    z.avail_out = uInt(grow);
    uInt feed = uInt(std::min<std::size_t>(inLeft, 1u << 30));
    z.avail_in = feed;
    rc = inflate(&z, Z_NO_FLUSH);
    inLeft -= feed - z.avail_in;
    out.resize(have + (grow - z.avail_out));
    if (rc == Z_STREAM_END) { complete = true; break; }
    if (rc != Z_OK) break;                        // damaged stream: keep what came out
    if (z.avail_out != 0 && inLeft == 0) break;   // input ran out
  }
  if (out.size() >= limit) complete = true;       // the declared length is all we take
  inflateEnd(&z);
  return true;
}

}  // namespace

// ---- model helpers ---------------------------------------------------------------

using bits::ClampToInt32;

TRect TMatrix::Apply(const TRect& r) const {
  double xs[4], ys[4];
  const double px[4] = {double(r.Left), double(r.Right), double(r.Left), double(r.Right)};
  const double py[4] = {double(r.Top), double(r.Top), double(r.Bottom), double(r.Bottom)};
  for (int i = 0; i < 4; ++i) {
    xs[i] = ScaleX * px[i] + RotateSkew1 * py[i] + TranslateX;
    ys[i] = RotateSkew0 * px[i] + ScaleY * py[i] + TranslateY;
  }
  TRect o;
  o.Left = ClampToInt32(*std::min_element(xs, xs + 4));
  o.Right = ClampToInt32(*std::max_element(xs, xs + 4));
  o.Top = ClampToInt32(*std::min_element(ys, ys + 4));
  o.Bottom = ClampToInt32(*std::max_element(ys, ys + 4));
  return o;
}

TMatrix TMatrix::Then(const TMatrix& o) const {
  TMatrix m;
  m.ScaleX = o.ScaleX * ScaleX + o.RotateSkew1 * RotateSkew0;
  m.RotateSkew0 = o.RotateSkew0 * ScaleX + o.ScaleY * RotateSkew0;
  m.RotateSkew1 = o.ScaleX * RotateSkew1 + o.RotateSkew1 * ScaleY;
  m.ScaleY = o.RotateSkew0 * RotateSkew1 + o.ScaleY * ScaleY;
  m.TranslateX = ClampToInt32(o.ScaleX * TranslateX + o.RotateSkew1 * TranslateY + o.TranslateX);
  m.TranslateY = ClampToInt32(o.RotateSkew0 * TranslateX + o.ScaleY * TranslateY + o.TranslateY);
  return m;
}

TCxform TCxform::Then(const TCxform& o) const {
  TCxform c;
  for (int i = 0; i < 4; ++i) {
    c.Mul[i] = Mul[i] * o.Mul[i];
    c.Add[i] = Add[i] * o.Mul[i] + o.Add[i];
  }
  return c;
}

TRgba TCxform::Apply(const TRgba& in) const {
  auto ch = [](double v) -> uint8_t {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return uint8_t(v);
  };
  TRgba c;
  c.R = ch(in.R * double(Mul[0]) + Add[0]);
  c.G = ch(in.G * double(Mul[1]) + Add[1]);
  c.B = ch(in.B * double(Mul[2]) + Add[2]);
  c.A = ch(in.A * double(Mul[3]) + Add[3]);
  return c;
}

double TMovie::FramesPerSecond() const {
  if (FrameRate88 == 0) return 12.0;
  return std::min(120.0, std::max(1.0, FrameRate88 / 256.0));
}

const TCharacter* TMovie::Find(uint16_t id) const {
  auto it = Characters.find(id);
  return it == Characters.end() ? nullptr : &it->second;
}

const TFont* TMovie::FindFont(uint16_t id) const {
  auto it = Fonts.find(id);
  return it == Fonts.end() ? nullptr : &it->second;
}

// ---- text -------------------------------------------------------------------------

namespace {

// Windows-1252 in 0x80..0x9F; the five unassigned bytes keep their C1 values, as the
// system's own conversion does.
const uint16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

void PutUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c >= 0x80 && c < 0xA0) PutUtf8(out, Cp1252High[c - 0x80]);
    else PutUtf8(out, c);
  }
  return out;
}

char32_t NextUtf8(const std::string& s, std::size_t& i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  unsigned char c = p[i];
  if (c < 0x80) {
    ++i;
    return c;
  }
  unsigned len = 0;
  char32_t cp = 0, min = 0;
  if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; min = 0x80; }
  else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; min = 0x800; }
  else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; min = 0x10000; }
  bool good = len != 0 && i + len <= n;
  for (unsigned k = 1; good && k < len; ++k) {
    if ((p[i + k] & 0xC0) != 0x80) good = false;
    else cp = (cp << 6) | (p[i + k] & 0x3F);
  }
  if (good && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) good = false;
  if (!good) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

std::string SanitizeUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) PutUtf8(out, NextUtf8(s, i));
  return out;
}

// ---- the reader ---------------------------------------------------------------------

TReadResult ReadMovie(const uint8_t* data, std::size_t size) noexcept {
  TReadResult result;
  try {
    if (!data || size < 8) {
      result.Message = "the file is too short to be a movie";
      return result;
    }
    bool compressed = data[0] == 'C';
    if ((data[0] != 'F' && data[0] != 'C') || data[1] != 'W' || data[2] != 'S') {
      result.Message = "the file is not a movie";
      return result;
    }
    uint8_t version = data[3];
    if (version == 0 || version > MaxVersion) {
      result.Message = "the movie's version is not one this player plays";
      return result;
    }
    uint32_t declared = uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 |
                        uint32_t(data[7]) << 24;
    if (declared > MaxMovieBytes || size > MaxMovieBytes) {
      result.Message = "the movie is larger than the player accepts";
      return result;
    }

    std::vector<uint8_t> inflated;
    const uint8_t* body = data + 8;
    std::size_t bodySize = size - 8;
    // The header's length ends the movie: bytes past it are not read.
    if (!compressed && declared > 8 && declared < size) bodySize = declared - 8;
    bool streamComplete = true;
    if (compressed) {
      std::size_t limit = declared > 8 ? declared - 8 : 0;
      if (limit == 0 || !Inflate(data + 8, size - 8, limit, inflated, streamComplete)) {
        result.Message = "the compressed movie cannot be unpacked";
        return result;
      }
      body = inflated.data();
      bodySize = inflated.size();
    }

    TMovie& m = result.Movie;
    m.Version = version;
    m.Compressed = compressed;
    // kept whole: a frame's action block may run on into the bytes around it
    auto file = compressed ? std::make_shared<std::vector<uint8_t>>(std::move(inflated))
                           : std::make_shared<std::vector<uint8_t>>(body, body + bodySize);
    TIn in(file->data(), file->size());
    m.FrameSize = ReadRect(in);
    m.FrameRate88 = in.U16();
    m.DeclaredFrames = in.U16();
    if (!in.Ok()) {
      result.Movie = TMovie();
      result.Message = compressed && !streamComplete ? "the compressed movie is damaged"
                                                     : "the movie's header is cut short";
      return result;
    }

    TParser parser(m);
    parser.SetFile(file);
    parser.Run(in);
    result.Status = parser.Status();
    result.Message = parser.Message();
    if (compressed && !streamComplete) {
      result.Status = TReadStatus::Partial;
      result.Message = "the compressed movie is damaged or cut short";
    }
    return result;
  } catch (...) {
    // Only memory exhaustion can get here; an empty stage is the answer.
    TReadResult failed;
    failed.Message = "the movie could not be read";
    return failed;
  }
}

}  // namespace swf

namespace swf {

namespace {

struct TImporter {
  TMovie& Into;
  const TMovie& From;
  std::map<uint16_t, uint16_t> Ids, FontIds;  // from's id to ours
  uint16_t NextFree = 65535;
  unsigned Budget = 4096;

  uint16_t Fresh(bool font) {
    while (NextFree > 0 && (Into.Characters.count(NextFree) || Into.Fonts.count(NextFree))) --NextFree;
    (void)font;
    return NextFree > 0 ? NextFree-- : 0;
  }
  uint16_t Font(uint16_t id) {
    auto it = FontIds.find(id);
    if (it != FontIds.end()) return it->second;
    auto f = From.Fonts.find(id);
    if (f == From.Fonts.end()) return 0;
    uint16_t to = Fresh(true);
    if (!to) return 0;
    FontIds[id] = to;
    Into.Fonts[to] = f->second;
    return to;
  }
  // Copies one character and what it uses; the id it has here.
  uint16_t Character(uint16_t id, uint16_t to = 0) {
    auto it = Ids.find(id);
    if (it != Ids.end()) return it->second;
    auto c = From.Characters.find(id);
    if (c == From.Characters.end() || Budget == 0) {
      // A font exported on its own.
      if (to && From.Fonts.count(id)) {
        FontIds[id] = to;
        Into.Fonts[to] = From.Fonts.at(id);
        return to;
      }
      return 0;
    }
    --Budget;
    if (!to) to = Fresh(false);
    if (!to) return 0;
    Ids[id] = to;
    TCharacter copy = c->second;
    if (copy.Kind == TCharacterKind::Sprite && copy.Sprite) {
      auto sprite = std::make_shared<TSprite>(*copy.Sprite);
      for (TFrame& f : sprite->Frames)
        for (TPlacement& p : f.Placements)
          if (p.HasCharacter) p.CharacterId = Character(p.CharacterId);
      copy.Sprite = sprite;
    }
    if (copy.Kind == TCharacterKind::Button)
      for (TButtonRecord& r : copy.Button.Records) r.CharacterId = Character(r.CharacterId);
    if (copy.Kind == TCharacterKind::Text && copy.Text.HasFont)
      copy.Text.FontId = Font(copy.Text.FontId);
    if (From.Fonts.count(id)) Into.Fonts[to] = From.Fonts.at(id);
    Into.Characters[to] = std::move(copy);
    // Init actions of the imported sprite come along, to run with the first frame.
    for (const auto& [frame, list] : From.InitActions)
      for (const TInitAction& ia : list)
        if (ia.SpriteId == id) {
          TInitAction mine = ia;
          mine.SpriteId = to;
          Into.InitActions[0].push_back(std::move(mine));
        }
    return to;
  }
};

}  // namespace

void ImportAssets(TMovie& into, const TMovie& from, const TImport& imp) {
  TImporter im{into, from};
  for (const auto& [id, name] : imp.Names) {
    auto e = from.Exports.find(name);
    if (e == from.Exports.end()) continue;
    into.Characters.erase(id);
    im.Character(e->second, id);
    if (into.Characters.count(id) || into.Fonts.count(id)) into.Exports[name] = id;
  }
}

}  // namespace swf
