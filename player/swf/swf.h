// The movie model of the stand-in player and its reader. Portable C++17: no platform
// headers here or anywhere under player/swf, so the same code runs in the control and
// in native tools (the demo-movie generator, the fuzzer).
//
// Units: coordinates and sizes are twips (1/20 pixel); strings are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace swf {

// Limits that keep a hostile file from costing more than a small movie would.
constexpr std::size_t MaxMovieBytes = 64u * 1024u * 1024u;  // decompressed, header included
constexpr std::size_t MaxFrames = 16000;
constexpr std::size_t MaxCharacters = 8192;
constexpr std::size_t MaxElements = 262144;  // actions, push values, records, placements
constexpr uint8_t MaxVersion = 10;           // newer movies are refused

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool Contains(int32_t x, int32_t y) const {
    return x >= Left && x < Right && y >= Top && y < Bottom;
  }
  bool operator==(const TRect& o) const {
    return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
  }
};

struct TRgba {
  uint8_t R = 0, G = 0, B = 0, A = 255;
  bool operator==(const TRgba& o) const { return R == o.R && G == o.G && B == o.B && A == o.A; }
};

// Placement transform. Rotation and skew are read but not applied by the stage.
struct TMatrix {
  double ScaleX = 1.0, ScaleY = 1.0;
  double RotateSkew0 = 0.0, RotateSkew1 = 0.0;
  int32_t TranslateX = 0, TranslateY = 0;
  TRect Apply(const TRect& r) const;        // scale + translate, normalised
  TMatrix Then(const TMatrix& outer) const;  // this first, then outer
};

enum class TAlign : uint8_t { Left = 0, Right = 1, Center = 2, Justify = 3 };

// ---- actions -------------------------------------------------------------------

enum class TActionCode : uint8_t {
  NextFrame = 0x04, PreviousFrame = 0x05, Play = 0x06, Stop = 0x07,
  StringAdd = 0x21, Pop = 0x17, GetVariable = 0x1C, SetVariable = 0x1D, Add2 = 0x47,
  GotoFrame = 0x81, GetURL = 0x83, ConstantPool = 0x88, Push = 0x96, GetURL2 = 0x9A,
};

enum class TValueType : uint8_t {
  String = 0, Float = 1, Null = 2, Undefined = 3, Register = 4, Boolean = 5, Double = 6,
  Integer = 7, Constant8 = 8, Constant16 = 9,
};

struct TPushValue {
  TValueType Type = TValueType::Undefined;
  std::string Str;     // String
  double Number = 0;   // Float, Double, Integer, Boolean (0/1)
  uint16_t Index = 0;  // Constant8/16 index, Register number
};

// One understood action record; records of other codes are dropped by the reader.
struct TAction {
  TActionCode Code = TActionCode::Stop;
  uint16_t Frame = 0;                  // GotoFrame
  std::string Url, Target;             // GetURL
  std::vector<std::string> Pool;       // ConstantPool
  std::vector<TPushValue> Values;      // Push
  uint8_t Flags = 0;                   // GetURL2: method, LoadTarget, LoadVariables
};
using TActionList = std::vector<TAction>;

// ---- characters ----------------------------------------------------------------

// A shape is drawn as its bounds filled with its first solid fill style.
struct TShape {
  TRect Bounds;
  bool HasFill = false;
  TRgba Fill;
};

// ---- bitmaps -------------------------------------------------------------------

// A decoded bitmap: premultiplied 0xAARRGGBB, rows top first.
struct TBitmap {
  uint32_t Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
};

struct TEditText {
  TRect Bounds;
  bool HasText = false, HasTextColor = false, HasFont = false, UseOutlines = false;
  bool WordWrap = false, Multiline = false, Password = false, ReadOnly = false;
  bool NoSelect = false, Border = false, Html = false, AutoSize = false;
  uint16_t FontId = 0;
  uint16_t FontHeight = 240;  // twips
  TRgba TextColor;
  TAlign Align = TAlign::Left;
  uint16_t LeftMargin = 0, RightMargin = 0;
  std::string VariableName;
  std::string Text;  // UTF-8, always valid
};

// Button record state bits, as in the file.
enum TButtonStates : uint8_t {
  StateUp = 0x01, StateOver = 0x02, StateDown = 0x04, StateHitTest = 0x08,
};

struct TButtonRecord {
  uint8_t States = 0;  // TButtonStates
  uint16_t CharacterId = 0;
  uint16_t Depth = 0;
  TMatrix Matrix;
};

// Button transition conditions (our own bit values; the reader maps the file's).
enum TButtonCondition : uint16_t {
  CondIdleToOverUp = 0x0001,
  CondOverUpToIdle = 0x0002,
  CondOverUpToOverDown = 0x0004,    // press
  CondOverDownToOverUp = 0x0008,    // release
  CondOverDownToOutDown = 0x0010,   // drag out
  CondOutDownToOverDown = 0x0020,   // drag back in
  CondOutDownToIdle = 0x0040,       // release outside
  CondIdleToOverDown = 0x0080,      // menu: drag in while pressed
  CondOverDownToIdle = 0x0100,      // menu: drag out while pressed
};

struct TButtonCondAction {
  uint16_t Conditions = 0;  // TButtonCondition bits
  uint8_t KeyCode = 0;      // key-press condition; not used by the stage
  TActionList Actions;
};

struct TButton {
  bool TrackAsMenu = false;
  std::vector<TButtonRecord> Records;  // in file order
  std::vector<TButtonCondAction> Conditions;
};

enum class TCharacterKind : uint8_t { Shape, Text, Button, Bitmap };

// A font as DefineFont2/3 names it. The stage draws every text with a device font, so
// only the name and style matter; glyph outlines are skipped.
struct TFont {
  std::string Name;  // UTF-8
  bool Bold = false, Italic = false;
};

struct TCharacter {
  TCharacterKind Kind = TCharacterKind::Shape;
  TShape Shape;
  TEditText Text;
  TButton Button;
  std::shared_ptr<const TBitmap> Bitmap;  // Bitmap
};

// ---- timeline ------------------------------------------------------------------

struct TPlacement {
  bool Remove = false;        // RemoveObject2: only Depth is meaningful
  uint16_t Depth = 0;
  bool Move = false;
  bool HasCharacter = false;
  uint16_t CharacterId = 0;
  bool HasMatrix = false;
  TMatrix Matrix;
  std::string Name;
};

struct TFrame {
  std::vector<TPlacement> Placements;  // display-list changes, in file order
  std::vector<TActionList> Actions;    // DoAction tags, run after the display list is built
};

struct TMovie {
  uint8_t Version = 0;
  bool Compressed = false;
  TRect FrameSize;
  uint16_t FrameRate88 = 0;     // as stored, 8.8 fixed point
  uint16_t DeclaredFrames = 0;  // header count; Frames.size() is what was read
  TRgba Background{255, 255, 255, 255};
  std::map<uint16_t, TCharacter> Characters;
  std::map<uint16_t, TFont> Fonts;  // by font id; text fields refer to them by FontId
  std::vector<TFrame> Frames;

  // Frames per second for playback: 0 means 12, otherwise clamped to 1..120.
  double FramesPerSecond() const;
  const TCharacter* Find(uint16_t id) const;
  const TFont* FindFont(uint16_t id) const;
};

// ---- reading -------------------------------------------------------------------

enum class TReadStatus : uint8_t {
  Ok,        // the whole file was understood
  Partial,   // damaged or over a limit after the header: Movie holds what could be read
  Failed,    // not a movie, or its header is unusable: Movie is empty
};

struct TReadResult {
  TReadStatus Status = TReadStatus::Failed;
  std::string Message;  // why not Ok, in plain words; empty when Ok
  TMovie Movie;
  bool Usable() const { return Status != TReadStatus::Failed; }
};

// Reads an "FWS" or "CWS" movie from memory. Never throws; never reads outside
// [data, data + size).
TReadResult ReadMovie(const uint8_t* data, std::size_t size) noexcept;
inline TReadResult ReadMovie(const std::vector<uint8_t>& bytes) noexcept {
  return ReadMovie(bytes.data(), bytes.size());
}

// Text helpers shared with the writer and the tests.
std::string Latin1ToUtf8(const std::string& s);  // Windows-1252 bytes to UTF-8
std::string SanitizeUtf8(const std::string& s);  // invalid sequences become U+FFFD

}  // namespace swf
