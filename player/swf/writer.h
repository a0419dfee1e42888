// A small writer of movie files: the tags and actions that the reader understands,
// encoded as the format defines them, so that the files also play in other players.
// Used by the tests for fixtures and by the build for the demo movie. Portable C++17.
//
//   TMovieWriter w(6, {0, 0, 16000, 12000});
//   w.SetBackgroundColor({255, 255, 255});
//   w.DefineShape(1, {0, 0, 2000, 400}, {200, 0, 0});
//   w.Place(1, 1);
//   w.DoAction({ActStop()});
//   w.ShowFrame();
//   std::vector<uint8_t> file = w.Finish();
#pragma once

#include "player/swf/swf.h"

#include <cstdint>
#include <string>
#include <vector>

namespace swf {

// Bit-packed and little-endian output.
class TBitWriter {
 public:
  void U8(uint8_t v);
  void U16(uint16_t v);
  void U32(uint32_t v);
  void Bytes(const std::vector<uint8_t>& b);
  void Str(const std::string& s);  // with its terminating zero
  void UB(uint32_t v, unsigned bits);
  void SB(int32_t v, unsigned bits);
  // A straight or curved edge record, from the edge's start to its end.
  void Edge(const TEdge& e);
  void Align();                   // pads the open byte with zero bits
  void Rect(const TRect& r);
  void Matrix(const TMatrix& m);
  void EmptyColorTransformWithAlpha();
  void Cxform(const TCxform& c, bool withAlpha);
  const std::vector<uint8_t>& Data() { Align(); return FData; }

  static unsigned SBits(int32_t v);   // bits a signed field needs for v
  static unsigned UBits(uint32_t v);

 private:
  std::vector<uint8_t> FData;
  uint8_t FBits = 0;
  unsigned FUsed = 0;  // bits used in FBits
};

// Action records and their end flag, as in DoAction and button conditions.
std::vector<uint8_t> EncodeActions(const TActionList& actions);
// One tag: its header (short or long form) and body.
std::vector<uint8_t> EncodeTag(uint16_t code, const std::vector<uint8_t>& body,
                               bool longForm = false);

// Building blocks for action lists.
TAction ActStop();
TAction ActPlay();
TAction ActNextFrame();
TAction ActPreviousFrame();
TAction ActGotoFrame(uint16_t frame);
TAction ActGetURL(const std::string& url, const std::string& target);
TAction ActFSCommand(const std::string& command, const std::string& args);
TAction ActConstantPool(const std::vector<std::string>& pool);
TAction ActPush(const std::vector<TPushValue>& values);
TAction ActGetURL2(uint8_t flags = 0);
TAction ActSimple(TActionCode code);  // any code without a body
TPushValue PushString(const std::string& s);
TPushValue PushConstant(uint16_t index);  // 8-bit form below 256
TPushValue PushInteger(int32_t v);
TPushValue PushDouble(double v);

TMatrix Translate(int32_t x, int32_t y, double scaleX = 1.0, double scaleY = 1.0);

// Builds a shape edge by edge, in twips; styles are 1-based within the current group.
//   TShapeBuilder b;
//   uint16_t red = b.AddFill(SolidFill({255, 0, 0}));
//   b.Rect(0, 0, 400, 400, red);
//   w.DefineShape(1, b.Shape(), 3);
class TShapeBuilder {
 public:
  uint16_t AddFill(const TFillStyle& f);
  uint16_t AddLine(const TLineStyle& l);
  void NewGroup();  // later styles and edges draw above the earlier ones
  void SetFills(uint16_t fill0, uint16_t fill1) { FFill0 = fill0; FFill1 = fill1; }
  void SetLine(uint16_t line) { FLine = line; }
  void MoveTo(int32_t x, int32_t y) { FX = x; FY = y; }
  void LineTo(int32_t x, int32_t y);
  void CurveTo(int32_t cx, int32_t cy, int32_t x, int32_t y);
  // A closed rectangle filled on its inside (fill1 going clockwise on screen).
  void Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t fill, uint16_t line = 0);
  TShape Shape() const;  // bounds from the edges, widened by the widest line

 private:
  TShape FShape;
  uint16_t FFill0 = 0, FFill1 = 0, FLine = 0;
  int32_t FX = 0, FY = 0;
};

TFillStyle SolidFill(const TRgba& c);
TFillStyle GradientFill(uint8_t type, const TMatrix& m, const std::vector<TGradientStop>& stops,
                        uint8_t spread = 0);
TFillStyle BitmapFill(uint16_t bitmap, const TMatrix& m, uint8_t type = FillClippedBitmapHard);
TLineStyle SolidLine(uint16_t width, const TRgba& c);

// A DefineShape body after its id, as DefineShape`version` (1..4) stores it.
std::vector<uint8_t> EncodeShape(const TShape& shape, int version);

class TMovieWriter {
 public:
  TMovieWriter(uint8_t version, const TRect& frameSize, uint16_t frameRate88 = 12 << 8);

  void SetBackgroundColor(const TRgba& c);
  // shapeVersion 1..3 (DefineShape, DefineShape2, DefineShape3): a rectangle with a
  // solid fill and no outline.
  void DefineShape(uint16_t id, const TRect& bounds, const TRgba& fill, int shapeVersion = 1);
  void DefineShape(uint16_t id, const TShape& shape, int shapeVersion = 3);
  // A sprite whose timeline is the tags written to `timeline` (its ShowFrames count).
  void DefineSprite(uint16_t id, const TMovieWriter& timeline);
  // DefineBitsLossless2 from premultiplied pixels.
  void DefineBitsLossless2(uint16_t id, const TBitmap& bitmap);
  // A device font: DefineFont2 with a name and no glyphs.
  void DefineFont2(uint16_t id, const std::string& name, bool bold = false,
                   bool italic = false);
  // Every field of the model is written; the layout block is always present. Strings
  // are written as given (UTF-8 from version 6 on, the ANSI bytes before).
  void DefineEditText(uint16_t id, const TEditText& text);
  void DefineButton2(uint16_t id, const TButton& button);
  void Place(uint16_t depth, uint16_t character, const TMatrix* matrix = nullptr,
             const std::string& name = std::string());
  void PlaceObject2(const TPlacement& p);  // every flag as in the placement
  void PlaceObject3(const TPlacement& p);  // also filters and blend mode
  void FrameLabel(const std::string& label);
  void RemoveObject2(uint16_t depth);
  void DoAction(const TActionList& actions);
  void ShowFrame();
  void RawTag(uint16_t code, const std::vector<uint8_t>& body, bool longForm = false);

  // The whole file: header, the tags so far and an End tag. The header's frame count is
  // the number of ShowFrame tags unless one is given.
  std::vector<uint8_t> Finish(bool compress = false, int frameCount = -1) const;

 private:
  uint8_t FVersion;
  TRect FFrameSize;
  uint16_t FFrameRate88;
  uint16_t FFrames = 0;
  std::vector<uint8_t> FTags;
  void Place23(const TPlacement& p, int version);
};

// Builds a button in a few lines: a record shown in the given states.
TButtonRecord ButtonRecord(uint16_t character, uint16_t depth, uint8_t states,
                           const TMatrix& matrix = TMatrix());
TButtonCondAction OnConditions(uint16_t conditions, const TActionList& actions);

}  // namespace swf
