// Reader of the movie file format: "FWS" (plain) and "CWS" (zlib) movies.
//
// Everything is read through a bounds-checked cursor that turns any read past the end
// into zeros and a failure flag, so a damaged file can only make a tag be dropped.
#include "player/swf/swf.h"

#include "player/swf/bitmap.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace swf {

namespace {

int32_t ClampToInt32(double v) {
  if (!(v == v)) return 0;  // NaN
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(std::lround(v));
}

// A cursor over bytes with bit access for the packed records (RECT, MATRIX, ...).
class TIn {
 public:
  TIn(const uint8_t* data, std::size_t size) : FData(data), FSize(size) {}

  bool Ok() const { return FOk; }
  void Fail() { FOk = false; }
  std::size_t Pos() const { return FPos; }
  std::size_t Left() const { return FSize - FPos; }
  std::size_t Size() const { return FSize; }
  const uint8_t* Here() const { return FData + FPos; }
  void Seek(std::size_t pos) {
    Align();
    if (pos > FSize) { FPos = FSize; FOk = false; return; }
    FPos = pos;
  }

  uint8_t U8() {
    Align();
    if (FPos >= FSize) { FOk = false; return 0; }
    return FData[FPos++];
  }
  uint16_t U16() { uint16_t lo = U8(); return uint16_t(lo | (U8() << 8)); }
  uint32_t U32() { uint32_t lo = U16(); return lo | (uint32_t(U16()) << 16); }

  void Skip(std::size_t n) {
    Align();
    if (n > Left()) { FPos = FSize; FOk = false; return; }
    FPos += n;
  }

  // A cursor over the next n bytes; this one moves past them.
  TIn Sub(std::size_t n) {
    Align();
    if (n > Left()) { FOk = false; return TIn(FData + FSize, 0, false); }
    TIn sub(FData + FPos, n);
    FPos += n;
    return sub;
  }

  // A zero-terminated string; without its terminator the read fails.
  std::string CStr() {
    Align();
    const uint8_t* start = FData + FPos;
    const void* nul = std::memchr(start, 0, Left());
    if (!nul) { FPos = FSize; FOk = false; return std::string(); }
    std::size_t len = std::size_t(static_cast<const uint8_t*>(nul) - start);
    FPos += len + 1;
    return std::string(reinterpret_cast<const char*>(start), len);
  }

  void Align() { FBitsLeft = 0; }

  uint32_t UB(unsigned n) {
    uint32_t v = 0;
    while (n--) {
      if (FBitsLeft == 0) {
        if (FPos >= FSize) { FOk = false; return 0; }
        FBits = FData[FPos++];
        FBitsLeft = 8;
      }
      --FBitsLeft;
      v = (v << 1) | ((FBits >> FBitsLeft) & 1u);
    }
    return v;
  }
  int32_t SB(unsigned n) {
    if (n == 0) return 0;
    uint32_t v = UB(n);
    if (n < 32 && (v & (1u << (n - 1)))) v |= ~((1u << n) - 1u);
    int32_t s;
    std::memcpy(&s, &v, sizeof s);
    return s;
  }
  double FB(unsigned n) { return SB(n) / 65536.0; }

 private:
  TIn(const uint8_t* data, std::size_t size, bool ok) : FData(data), FSize(size), FOk(ok) {}
  const uint8_t* FData;
  std::size_t FSize;
  std::size_t FPos = 0;
  uint8_t FBits = 0;
  unsigned FBitsLeft = 0;
  bool FOk = true;
};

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

void SkipColorTransform(TIn& in, bool withAlpha) {
  in.Align();
  bool add = in.UB(1), mult = in.UB(1);
  unsigned n = in.UB(4);
  unsigned terms = withAlpha ? 4 : 3;
  if (mult) for (unsigned i = 0; i < terms; ++i) in.SB(n);
  if (add) for (unsigned i = 0; i < terms; ++i) in.SB(n);
  in.Align();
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

// Filter lists of button records (SWF 8): fixed sizes per filter kind.
void SkipFilters(TIn& in) {
  unsigned count = in.U8();
  for (unsigned i = 0; i < count && in.Ok(); ++i) {
    switch (in.U8()) {
      case 0: in.Skip(23); break;  // drop shadow
      case 1: in.Skip(9); break;   // blur
      case 2: in.Skip(15); break;  // glow
      case 3: in.Skip(27); break;  // bevel
      case 4: case 7: {            // gradient glow, gradient bevel
        unsigned colors = in.U8();
        in.Skip(colors * 5u + 19u);
        break;
      }
      case 5: {                    // convolution
        unsigned x = in.U8(), y = in.U8();
        in.Skip(8u + 4u * x * y + 5u);
        break;
      }
      case 6: in.Skip(80); break;  // colour matrix
      default: in.Fail(); break;
    }
  }
}

enum : uint16_t {
  TagEnd = 0, TagShowFrame = 1, TagDefineShape = 2, TagPlaceObject = 4, TagRemoveObject = 5,
  TagSetBackgroundColor = 9, TagDoAction = 12, TagDefineShape2 = 22, TagPlaceObject2 = 26,
  TagRemoveObject2 = 28, TagDefineShape3 = 32, TagDefineButton2 = 34, TagDefineEditText = 37,
  TagDefineFont2 = 48, TagPlaceObject3 = 70, TagDefineFont3 = 75, TagDefineShape4 = 83,
};

class TParser {
 public:
  TParser(TMovie& movie) : FMovie(movie) {}

  // Reads the tags after the header; returns false when it had to stop early.
  void Run(TIn& in);

  TReadStatus Status() const { return FStatus; }
  const std::string& Message() const { return FMessage; }

 private:
  void Damaged(const std::string& what) {
    if (FStatus == TReadStatus::Ok) {
      FStatus = TReadStatus::Partial;
      FMessage = what;
    }
  }
  // Each parsed element costs one unit of a fixed budget.
  bool Spend(std::size_t n = 1) {
    if (FSpent + n > MaxElements) {
      FOverBudget = true;
      return false;
    }
    FSpent += n;
    return true;
  }
  std::string Text(const std::string& raw) const {
    return FMovie.Version >= 6 ? SanitizeUtf8(raw) : Latin1ToUtf8(raw);
  }
  bool Define(uint16_t id, TCharacter&& c);

  void Shape(TIn& in, int version);
  void EditText(TIn& in);
  void Font(TIn& in);
  void Button2(TIn& in);
  void Bitmap(uint16_t code, TIn& in);
  void Place(TIn& in, int version);
  TActionList Actions(TIn& in);
  bool Action(uint8_t code, TIn& body, TActionList& out);

  TMovie& FMovie;
  TFrame FFrame;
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
  c.Shape.Bounds = ReadRect(in);
  if (version == 4) {
    ReadRect(in);  // edge bounds
    in.U8();       // flags
  }
  if (!in.Ok()) {
    Damaged("a shape is cut short");
    return;
  }
  // The first solid fill is all the stage paints; the rest is read only to get past it.
  unsigned count = in.U8();
  if (count == 0xFF && version >= 2) count = in.U16();
  for (unsigned i = 0; i < count && in.Ok() && !c.Shape.HasFill; ++i) {
    uint8_t type = in.U8();
    if (type == 0x00) {
      TRgba color = version >= 3 ? ReadRgba(in) : ReadRgb(in);
      if (in.Ok()) {
        c.Shape.HasFill = true;
        c.Shape.Fill = color;
      }
    } else if (type == 0x10 || type == 0x12 || type == 0x13) {
      ReadMatrix(in);
      in.Align();
      in.UB(4);
      unsigned stops = in.UB(4);
      in.Skip(stops * (version >= 3 ? 5u : 4u));
      if (type == 0x13) in.U16();
    } else if (type >= 0x40 && type <= 0x43) {
      in.U16();
      ReadMatrix(in);
    } else {
      break;  // unknown fill kind: nothing after it can be trusted
    }
  }
  if (!in.Ok()) Damaged("a shape's styles are cut short");  // its bounds still stand
  Define(id, std::move(c));
}

void TParser::EditText(TIn& in) {
  TCharacter c;
  c.Kind = TCharacterKind::Text;
  TEditText& t = c.Text;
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
  if (hasMaxLength) in.U16();
  if (hasLayout) {
    uint8_t align = in.U8();
    t.Align = align <= 3 ? TAlign(align) : TAlign::Left;
    t.LeftMargin = in.U16();
    t.RightMargin = in.U16();
    in.U16();  // indent
    in.U16();  // leading
  }
  t.VariableName = Text(in.CStr());
  if (t.HasText) t.Text = Text(in.CStr());
  if (!in.Ok()) {
    Damaged("a text field is cut short");
    return;
  }
  Define(id, std::move(c));
}

// Only the name and style: text is drawn with a device font of that name.
void TParser::Font(TIn& in) {
  uint16_t id = in.U16();
  uint8_t flags = in.U8();
  in.U8();  // language
  unsigned len = in.U8();
  std::string name;
  if (len <= in.Left()) {
    TIn raw = in.Sub(len);
    while (raw.Left() > 0) name += char(raw.U8());
  } else {
    in.Fail();
  }
  if (!in.Ok()) {
    Damaged("a font is cut short");
    return;
  }
  // Names may carry a terminating zero inside their length.
  name = name.substr(0, name.find('\0'));
  if (FMovie.Fonts.count(id)) return;
  if (FMovie.Fonts.size() >= MaxCharacters || !Spend()) {
    Damaged("too many fonts");
    return;
  }
  TFont f;
  f.Name = Text(name);
  f.Italic = flags & 0x02;
  f.Bold = flags & 0x01;
  FMovie.Fonts.emplace(id, std::move(f));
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
    uint8_t flags = in.U8();
    if (!in.Ok() || flags == 0) break;
    TButtonRecord r;
    r.States = flags & 0x0F;
    r.CharacterId = in.U16();
    r.Depth = in.U16();
    r.Matrix = ReadMatrix(in);
    SkipColorTransform(in, true);
    if (FMovie.Version >= 8) {
      if (flags & 0x10) SkipFilters(in);
      if (flags & 0x20) in.U8();
    }
    if (!in.Ok()) break;
    if (b.Records.size() >= 1024 || !Spend()) break;
    b.Records.push_back(r);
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
      ca.Actions = Actions(body);
      b.Conditions.push_back(std::move(ca));
      if (last) break;
      pos = end;
    }
  }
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

void TParser::Place(TIn& in, int version) {
  TPlacement p;
  if (version == 1) {  // PlaceObject: character, depth, matrix
    p.HasCharacter = true;
    p.CharacterId = in.U16();
    p.Depth = in.U16();
    p.HasMatrix = true;
    p.Matrix = ReadMatrix(in);
  } else {
    uint8_t flags = in.U8();
    uint8_t flags2 = version == 3 ? in.U8() : 0;
    p.Depth = in.U16();
    p.Move = flags & 0x01;
    p.HasCharacter = flags & 0x02;
    p.HasMatrix = flags & 0x04;
    bool hasCxform = flags & 0x08, hasRatio = flags & 0x10, hasName = flags & 0x20;
    if (version == 3 && ((flags2 & 0x08) || ((flags2 & 0x10) && p.HasCharacter))) in.CStr();
    if (p.HasCharacter) p.CharacterId = in.U16();
    if (p.HasMatrix) p.Matrix = ReadMatrix(in);
    if (!in.Ok()) {
      Damaged("a placement is cut short");
      return;
    }
    if (hasCxform) SkipColorTransform(in, true);
    if (hasRatio) in.U16();
    if (hasName && in.Ok()) p.Name = Text(in.CStr());
    // What comes after the matrix is not needed to show the character: it is placed.
    if (!in.Ok()) Damaged("a placement is cut short");
  }
  if (!in.Ok() && version == 1) {
    Damaged("a placement is cut short");
    return;
  }
  if (!Spend()) return;
  FFrame.Placements.push_back(std::move(p));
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
    case 0x21: case 0x47:
      break;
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

void TParser::Run(TIn& in) {
  bool ended = false;
  while (!FOverBudget) {
    if (in.Left() == 0) break;
    uint16_t head = in.U16();
    uint16_t code = uint16_t(head >> 6);
    uint32_t len = head & 0x3Fu;
    if (len == 0x3F) len = in.U32();
    if (!in.Ok()) {
      Damaged("the file ends inside a tag header");
      break;
    }
    if (len > in.Left()) {
      Damaged("a tag runs past the end of the file");
      break;
    }
    TIn body = in.Sub(len);
    switch (code) {
      case TagEnd: ended = true; break;
      case TagShowFrame:
        if (FMovie.Frames.size() >= MaxFrames) {
          Damaged("too many frames");
          FOverBudget = true;
          break;
        }
        FMovie.Frames.push_back(std::move(FFrame));
        FFrame = TFrame();
        break;
      case TagSetBackgroundColor: {
        TRgba c = ReadRgb(body);
        if (body.Ok()) FMovie.Background = c;
        break;
      }
      case TagDefineShape: Shape(body, 1); break;
      case TagDefineShape2: Shape(body, 2); break;
      case TagDefineShape3: Shape(body, 3); break;
      case TagDefineShape4: Shape(body, 4); break;
      case TagDefineEditText: EditText(body); break;
      case TagDefineFont2:
      case TagDefineFont3: Font(body); break;
      case TagDefineButton2: Button2(body); break;
      case TagPlaceObject: Place(body, 1); break;
      case TagPlaceObject2: Place(body, 2); break;
      case TagPlaceObject3: Place(body, 3); break;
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
        if (Spend()) FFrame.Placements.push_back(p);
        break;
      }
      case TagDoAction: {
        TActionList list = Actions(body);
        if (!list.empty() && Spend()) FFrame.Actions.push_back(std::move(list));
        break;
      }
      default:
        if (IsBitmapTag(code)) Bitmap(code, body);
        break;  // others are skipped by their length
    }
    if (ended) break;
  }
  if (FOverBudget) Damaged("the movie is larger than the player accepts");
  else if (!ended) Damaged("the movie has no end tag");
  // What was read of an unfinished frame is still shown.
  if ((!FFrame.Placements.empty() || !FFrame.Actions.empty()) &&
      FMovie.Frames.size() < MaxFrames)
    FMovie.Frames.push_back(std::move(FFrame));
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

TRect TMatrix::Apply(const TRect& r) const {
  double x0 = ScaleX * r.Left + TranslateX, x1 = ScaleX * r.Right + TranslateX;
  double y0 = ScaleY * r.Top + TranslateY, y1 = ScaleY * r.Bottom + TranslateY;
  TRect o;
  o.Left = ClampToInt32(std::min(x0, x1));
  o.Right = ClampToInt32(std::max(x0, x1));
  o.Top = ClampToInt32(std::min(y0, y1));
  o.Bottom = ClampToInt32(std::max(y0, y1));
  return o;
}

TMatrix TMatrix::Then(const TMatrix& outer) const {
  TMatrix m;
  m.ScaleX = outer.ScaleX * ScaleX;
  m.ScaleY = outer.ScaleY * ScaleY;
  m.RotateSkew0 = RotateSkew0 + outer.RotateSkew0;
  m.RotateSkew1 = RotateSkew1 + outer.RotateSkew1;
  m.TranslateX = ClampToInt32(outer.ScaleX * TranslateX + outer.TranslateX);
  m.TranslateY = ClampToInt32(outer.ScaleY * TranslateY + outer.TranslateY);
  return m;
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

void PutUtf8(std::string& out, uint32_t cp) {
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

// Windows-1252 in 0x80..0x9F; the five unassigned bytes keep their C1 values, as the
// system's own conversion does.
const uint16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c >= 0x80 && c < 0xA0) PutUtf8(out, Cp1252High[c - 0x80]);
    else PutUtf8(out, c);
  }
  return out;
}

std::string SanitizeUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    }
    unsigned len = 0;
    uint32_t cp = 0, min = 0;
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; min = 0x10000; }
    bool good = len != 0 && i + len <= n;
    for (unsigned k = 1; good && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) good = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (good && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) good = false;
    if (good) {
      out.append(s, i, len);
      i += len;
    } else {
      PutUtf8(out, 0xFFFD);
      ++i;
    }
  }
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
    TIn in(body, bodySize);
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
