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
constexpr uint8_t MaxVersion = 255;          // any version is read; what it needs may not be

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

// Placement transform: x' = ScaleX*x + RotateSkew1*y + TranslateX,
//                      y' = RotateSkew0*x + ScaleY*y + TranslateY.
struct TMatrix {
  double ScaleX = 1.0, ScaleY = 1.0;
  double RotateSkew0 = 0.0, RotateSkew1 = 0.0;
  int32_t TranslateX = 0, TranslateY = 0;
  TRect Apply(const TRect& r) const;        // bounds of the transformed rectangle
  TMatrix Then(const TMatrix& outer) const;  // this first, then outer
  bool operator==(const TMatrix& o) const {
    return ScaleX == o.ScaleX && ScaleY == o.ScaleY && RotateSkew0 == o.RotateSkew0 &&
           RotateSkew1 == o.RotateSkew1 && TranslateX == o.TranslateX &&
           TranslateY == o.TranslateY;
  }
};

// Colour transform: c' = c * Mul + Add per channel (R, G, B, A), channels 0..255.
// Mul is the file's 8.8 value divided by 256.
struct TCxform {
  float Mul[4] = {1, 1, 1, 1};
  float Add[4] = {0, 0, 0, 0};
  bool Identity() const {
    return Mul[0] == 1 && Mul[1] == 1 && Mul[2] == 1 && Mul[3] == 1 && Add[0] == 0 &&
           Add[1] == 0 && Add[2] == 0 && Add[3] == 0;
  }
  TCxform Then(const TCxform& outer) const;  // this first, then outer
  TRgba Apply(const TRgba& c) const;         // straight (not premultiplied) colour
};

enum class TAlign : uint8_t { Left = 0, Right = 1, Center = 2, Justify = 3 };

// ---- actions -------------------------------------------------------------------

enum class TActionCode : uint8_t {
  NextFrame = 0x04, PreviousFrame = 0x05, Play = 0x06, Stop = 0x07,
  StringAdd = 0x21, Pop = 0x17, GetVariable = 0x1C, SetVariable = 0x1D, Add2 = 0x47,
  GotoFrame = 0x81, GetURL = 0x83, ConstantPool = 0x88, Push = 0x96, GetURL2 = 0x9A,
  Trace = 0x26, GoToLabel = 0x8C, GotoFrame2 = 0x9F,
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

// One understood action record; records of other codes are dropped by the decoder.
struct TAction {
  TActionCode Code = TActionCode::Stop;
  uint16_t Frame = 0;                  // GotoFrame; GotoFrame2: the scene bias
  std::string Url, Target;             // GetURL; GoToLabel: the label in Url
  std::vector<std::string> Pool;       // ConstantPool
  std::vector<TPushValue> Values;      // Push
  uint8_t Flags = 0;                   // GetURL2: method, LoadTarget, LoadVariables;
                                       // GotoFrame2: bit 0 play
};
using TActionList = std::vector<TAction>;

// An action block as stored: the raw records (up to and including the end flag when
// the file has it) for a script machine that decodes them itself, the version of the
// movie they come from, and the few actions the built-in runner knows.
struct TActionBlock {
  std::vector<uint8_t> Bytes;
  uint8_t Version = 0;
  TActionList Actions;
  // A frame's block: the movie's tags as read and where its actions stand among them,
  // for a jump that leaves the block (the reference runs on in the file's bytes).
  std::shared_ptr<const std::vector<uint8_t>> File;
  uint32_t FileOffset = 0;
};


// ---- characters ----------------------------------------------------------------

// ---- shapes ------------------------------------------------------------------
//
// A shape keeps its edges with the styles they were drawn with. Style indices in edges
// are into the shape's whole Fills / Lines vectors, 1-based, 0 meaning none; a shape
// that brings new styles part-way starts a new group, drawn above the groups before.

enum TFillType : uint8_t {
  FillSolid = 0x00, FillLinear = 0x10, FillRadial = 0x12, FillFocal = 0x13,
  FillRepeatBitmap = 0x40, FillClippedBitmap = 0x41,
  FillRepeatBitmapHard = 0x42, FillClippedBitmapHard = 0x43,  // not smoothed
};

struct TGradientStop {
  uint8_t Ratio = 0;
  TRgba Color;
};

struct TGradient {
  uint8_t Spread = 0;         // 0 pad, 1 reflect, 2 repeat
  uint8_t Interpolation = 0;  // 0 normal RGB, 1 linear RGB
  double Focal = 0;           // -1..1, focal gradients
  std::vector<TGradientStop> Stops;  // at most 15
};

struct TFillStyle {
  uint8_t Type = FillSolid;   // TFillType
  TRgba Color;                // solid
  TMatrix Matrix;             // gradient square (-16384..16384) or bitmap pixels to shape
  TGradient Gradient;
  uint16_t BitmapId = 0;
  std::shared_ptr<const struct TBitmap> Picture;  // a script's own picture, in place of BitmapId
  bool IsBitmap() const { return Type >= 0x40 && Type <= 0x43; }
  bool IsGradient() const { return Type == FillLinear || Type == FillRadial || Type == FillFocal; }
};

enum TLineCap : uint8_t { CapRound = 0, CapNone = 1, CapSquare = 2 };
enum TLineJoin : uint8_t { JoinRound = 0, JoinBevel = 1, JoinMiter = 2 };

struct TLineStyle {
  uint16_t Width = 0;  // twips; 0 is a hairline
  TRgba Color;
  uint8_t StartCap = CapRound, EndCap = CapRound, Join = JoinRound;
  double MiterLimit = 3;
  bool NoHScale = false, NoVScale = false, PixelHinting = false, NoClose = false;
  bool HasFill = false;  // DefineShape4: the line is painted with Fill
  TFillStyle Fill;
};

// One edge; straight when !Curve (then Cx, Cy are unused).
struct TEdge {
  int32_t X0 = 0, Y0 = 0, Cx = 0, Cy = 0, X1 = 0, Y1 = 0;
  bool Curve = false;
  uint16_t Fill0 = 0, Fill1 = 0, Line = 0;
};

struct TStyleGroup {
  uint16_t FirstFill = 1, FillCount = 0;  // 1-based range into Fills
  uint16_t FirstLine = 1, LineCount = 0;  // into Lines
  std::size_t FirstEdge = 0, EdgeCount = 0;
};

struct TShape {
  TRect Bounds;
  TRect EdgeBounds;          // DefineShape4; else Bounds
  bool NonZero = false;      // DefineShape4 fill winding rule; else even-odd
  std::vector<TFillStyle> Fills;
  std::vector<TLineStyle> Lines;
  std::vector<TEdge> Edges;
  std::vector<TStyleGroup> Groups;  // at least one when there are edges
  // The first solid fill, for callers that only need a colour.
  bool HasFill = false;
  TRgba Fill;
};

// Whether a point (in the shape's coordinates) is inside a filled area or on a line of
// the shape, as buttons and hit tests see it.
// hairline: half the width, in the shape's units, that a line thinner than a pixel of the
// stage is hit at.
bool HitShape(const TShape& shape, double x, double y, double hairline = 10);

// Morph shapes: both ends share edges and styles one to one; the stage draws
// Interpolate(ratio) with ratio 0..65535.
struct TMorphShape {
  TShape Start, End;
  TShape Interpolate(uint16_t ratio) const;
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
  uint16_t MaxLength = 0;     // characters an input field takes, 0 for any number
  // CSMTextSettings: advanced anti-aliasing, grid fit (0 none, 1 pixel, 2 subpixel)
  bool Advanced = false;
  uint8_t GridFit = 1;
  float Thickness = 0, Sharpness = 0;
  TRgba TextColor;
  TAlign Align = TAlign::Left;
  uint16_t LeftMargin = 0, RightMargin = 0;
  int16_t Indent = 0, Leading = 0;  // twips
  std::string VariableName;
  std::string Text;  // UTF-8, always valid
  uint8_t Version = 0;  // of the movie that defined it (an imported field keeps its own)
};

// Button record state bits, as in the file.
enum TButtonStates : uint8_t {
  StateUp = 0x01, StateOver = 0x02, StateDown = 0x04, StateHitTest = 0x08,
};

// Version-8 filters, as PlaceObject3 and button records carry them.
enum TFilterType : uint8_t {
  FilterDropShadow = 0, FilterBlur = 1, FilterGlow = 2, FilterBevel = 3,
  FilterGradientGlow = 4, FilterConvolution = 5, FilterColorMatrix = 6,
  FilterGradientBevel = 7,
};

struct TFilter {
  uint8_t Type = FilterBlur;
  std::vector<TRgba> Colors;    // drop shadow, glow: one; bevel: shadow, highlight
  std::vector<uint8_t> Ratios;  // gradient filters
  double BlurX = 0, BlurY = 0;  // pixels
  double Angle = 0, Distance = 0, Strength = 1;  // radians, pixels
  bool Inner = false, Knockout = false, CompositeSource = true, OnTop = false;
  uint8_t Passes = 1;
  float Matrix[20] = {};        // colour matrix
  uint8_t MatrixX = 0, MatrixY = 0;
  float Divisor = 1, Bias = 0;
  std::vector<float> Kernel;    // convolution
  TRgba DefaultColor;
  bool Clamp = false, PreserveAlpha = false;
};

enum class TBlendMode : uint8_t {
  Normal = 0, Layer = 2, Multiply = 3, Screen = 4, Lighten = 5, Darken = 6,
  Difference = 7, Add = 8, Subtract = 9, Invert = 10, Alpha = 11, Erase = 12,
  Overlay = 13, HardLight = 14,
};

struct TButtonRecord {
  uint8_t States = 0;  // TButtonStates
  uint16_t CharacterId = 0;
  uint16_t Depth = 0;
  TMatrix Matrix;
  TCxform Cxform;
  std::vector<TFilter> Filters;
  TBlendMode Blend = TBlendMode::Normal;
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
  uint8_t KeyCode = 0;      // key-press condition
  TActionList Actions;
  TActionBlock Block;       // the same actions, raw
};

struct TButton {
  bool TrackAsMenu = false;
  bool HasCxform = false;  // DefineButtonCxform: one transform for every record
  TCxform Cxform;
  std::vector<TButtonRecord> Records;  // in file order
  std::vector<TButtonCondAction> Conditions;
};

enum class TCharacterKind : uint8_t {
  Shape, Text, Button, Sprite, Morph, Bitmap, StaticText, Font, Video,
};

// DefineVideoStream: a place on the stage for video, of the stream a script attaches
// or of the movie's own VideoFrame tags (which the player does not decode).
struct TVideoStream {
  uint16_t FrameCount = 0;
  uint16_t Width = 0, Height = 0;  // pixels
  uint8_t Deblocking = 0;          // 0 as the frames ask, 1 off, 2 and on the filters
  bool Smoothing = false;
  uint8_t Codec = 0;               // 2 H.263, 3 screen video, 4 VP6, 5 VP6 with alpha ...
};

struct TFontFace;    // player/swf/font.h
struct TStaticText;

// A font of the movie: its name and style, and the embedded outlines when it has them
// (DefineFont 1 to 3); without them, text in it is drawn with the device font of its name.
struct TFont {
  std::string Name;  // UTF-8
  bool Bold = false, Italic = false;
  std::shared_ptr<TFontFace> Face;
};

struct TSprite;

struct TCharacter {
  TCharacterKind Kind = TCharacterKind::Shape;
  TShape Shape;
  TEditText Text;
  TButton Button;
  std::shared_ptr<const TSprite> Sprite;  // Sprite
  std::shared_ptr<const TMorphShape> Morph;  // Morph
  std::shared_ptr<const TBitmap> Bitmap;  // Bitmap
  std::shared_ptr<const TStaticText> StaticText;  // StaticText: DefineText 1 and 2
  TVideoStream Video;  // Video
};

// ---- timeline ------------------------------------------------------------------

// Clip events of PlaceObject2/3 clip actions (the file's bits, 32-bit form).
enum TClipEvent : uint32_t {
  ClipKeyUp = 1u << 31, ClipKeyDown = 1u << 30, ClipMouseUp = 1u << 29,
  ClipMouseDown = 1u << 28, ClipMouseMove = 1u << 27, ClipUnload = 1u << 26,
  ClipEnterFrame = 1u << 25, ClipLoad = 1u << 24, ClipDragOver = 1u << 23,
  ClipRollOut = 1u << 22, ClipRollOver = 1u << 21, ClipReleaseOutside = 1u << 20,
  ClipRelease = 1u << 19, ClipPress = 1u << 18, ClipInitialize = 1u << 17,
  ClipData = 1u << 16, ClipConstruct = 1u << 10, ClipKeyPress = 1u << 9,
  ClipDragOut = 1u << 8,
};

struct TClipAction {
  uint32_t Events = 0;   // TClipEvent bits
  uint8_t KeyCode = 0;   // ClipKeyPress
  TActionBlock Block;
};

struct TPlacement {
  bool Remove = false;        // RemoveObject2: only Depth is meaningful
  uint16_t Depth = 0;
  bool Move = false;
  bool HasCharacter = false;
  uint16_t CharacterId = 0;
  bool HasMatrix = false;
  TMatrix Matrix;
  bool HasCxform = false;
  TCxform Cxform;
  bool HasRatio = false;
  uint16_t Ratio = 0;
  bool HasName = false;
  std::string Name;
  bool HasClipDepth = false;
  uint16_t ClipDepth = 0;
  bool HasFilters = false;
  std::vector<TFilter> Filters;
  bool HasBlend = false;
  TBlendMode Blend = TBlendMode::Normal;
  bool CacheAsBitmap = false;
  bool HasVisible = false, Visible = true;
  bool HasBackground = false;
  TRgba Background;
  std::string ClassName;
  std::vector<TClipAction> ClipActions;
};

struct TFrame {
  std::vector<TPlacement> Placements;  // display-list changes, in file order
  std::vector<TActionList> Actions;    // DoAction tags, run after the display list is built
  std::vector<TActionBlock> Blocks;    // the same DoAction tags, raw, same order
  std::vector<uint32_t> BlockAfter;    // for each block, how many placements precede it
  std::string Label;                   // FrameLabel, empty when none
};

// A sprite: a timeline of its own.
struct TSprite {
  uint16_t DeclaredFrames = 0;
  std::vector<TFrame> Frames;
  // Its tags end with a ShowFrame and the End tag: it loops. One cut short, or with tags
  // after its last ShowFrame, plays to its last frame and stays there.
  bool Loops = true;
};

// DoInitAction: run once, before the first frame that holds it, for the sprite.
struct TInitAction {
  uint16_t SpriteId = 0;
  TActionBlock Block;
};

// DefineSound: an event sound of the library. Only what scripts can ask of it is kept.
struct TSoundInfo {
  uint8_t Format = 0;         // 0, 3 raw PCM, 1 ADPCM, 2 MP3, 4-6 Nellymoser, 11 Speex
  double Rate = 5512.5;       // samples per second
  bool Stereo = false, Bits16 = false;
  uint32_t SampleCount = 0;   // per channel
  uint32_t Bytes = 0;         // the sound data's length
  double DurationMs() const { return Rate > 0 ? SampleCount * 1000.0 / Rate : 0; }
};

// ImportAssets: characters of another movie, by export name, under ids of this one.
struct TImport {
  std::string Url;  // as the file names it, relative to the movie
  std::vector<std::pair<uint16_t, std::string>> Names;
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
  // DoInitAction blocks by the root frame that holds them.
  std::map<uint32_t, std::vector<TInitAction>> InitActions;
  std::map<std::string, uint16_t> Exports;  // ExportAssets: name to character
  std::map<uint16_t, TSoundInfo> Sounds;      // DefineSound, by character id
  std::vector<TImport> Imports;
  // ScriptLimits: nested calls and seconds of one script the movie asks for (0: the
  // player's own); FileAttributes: the movie asks to reach the network, not local files.
  uint16_t MaxRecursion = 0;
  uint16_t ScriptTimeout = 0;
  bool UseNetwork = false;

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

// Brings the characters that `from` exports under the names `imp` asks for into `into`:
// each under the id the import gives it, the characters and fonts it uses under ids
// this movie leaves free. Names `from` does not export are left out.
void ImportAssets(TMovie& into, const TMovie& from, const TImport& imp);

// Text helpers shared with the writer and the tests.
std::string Latin1ToUtf8(const std::string& s);  // Windows-1252 bytes to UTF-8
std::string SanitizeUtf8(const std::string& s);  // invalid sequences become U+FFFD
void PutUtf8(std::string& out, char32_t cp);     // one code point; an invalid one as U+FFFD
// The code point at s[i], i moved past it; a byte of no valid sequence is U+FFFD.
char32_t NextUtf8(const std::string& s, std::size_t& i);

}  // namespace swf
