// A text field on the stage (DefineEditText): its text with formats per character, the
// HTML it may be set from, and its layout into lines of positioned glyphs from embedded
// or device fonts. Script sets and reads it through the methods below; the renderer
// draws its Layout(). Portable C++17.
//
//   swf::TTextField field(movie.Find(id)->Text, movie);
//   field.SetHtmlText("<p align='center'><b>Привет</b></p>");
//   const swf::TTextLayout& l = field.Layout(&fonts);   // fonts: a TFontLibrary
#pragma once

#include "player/swf/font.h"
#include "player/swf/swf.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace swf {

constexpr std::size_t MaxFieldChars = 1u << 20;  // characters one field holds

// A character's format; sizes and distances in pixels.
struct TTextFormat {
  std::string Font = "Times New Roman";
  double Size = 12;
  TRgba Color{0, 0, 0, 255};
  bool Bold = false, Italic = false, Underline = false;
  std::string Url, Target;
  // Paragraph formats: taken from a paragraph's first character.
  TAlign Align = TAlign::Left;
  double LeftMargin = 0, RightMargin = 0, Indent = 0, Leading = 0;
  double LetterSpacing = 0;
  bool Kerning = false;
  double BlockIndent = 0;
  bool Bullet = false;
  std::vector<double> TabStops;  // pixels
  bool operator==(const TTextFormat& o) const;
};

// Which fields of a TTextFormat a call sets (script passes formats with unset fields).
enum TFormatField : uint32_t {
  FmtFont = 1u << 0, FmtSize = 1u << 1, FmtColor = 1u << 2, FmtBold = 1u << 3,
  FmtItalic = 1u << 4, FmtUnderline = 1u << 5, FmtUrl = 1u << 6, FmtTarget = 1u << 7,
  FmtAlign = 1u << 8, FmtLeftMargin = 1u << 9, FmtRightMargin = 1u << 10,
  FmtIndent = 1u << 11, FmtLeading = 1u << 12, FmtLetterSpacing = 1u << 13,
  FmtKerning = 1u << 14, FmtBlockIndent = 1u << 15, FmtBullet = 1u << 16,
  FmtTabStops = 1u << 17, FmtAll = (1u << 18) - 1,
  // the formats of a whole paragraph, taken from its first character
  FmtParagraph = FmtAlign | FmtLeftMargin | FmtRightMargin | FmtIndent | FmtLeading |
                 FmtBlockIndent | FmtBullet | FmtTabStops,
};

enum class TAutoSize : uint8_t { None, Left, Center, Right };

// One glyph placed by the layout: the glyph's em square scaled to Size pixels with its
// baseline origin at (X, Y), in pixels from the field's top left corner.
struct TPlacedGlyph {
  const TGlyph* Glyph = nullptr;
  double EmSize = 1024;
  double X = 0, Y = 0, Size = 0;
  TRgba Color;
};
struct TUnderline {
  double X0 = 0, X1 = 0, Y = 0;  // pixels, field space
  TRgba Color;
};
struct TTextLine {
  double Top = 0, Ascent = 0, Descent = 0, Leading = 0;
  double Left = 0, Width = 0;  // ink start and width, pixels
  std::size_t Begin = 0, End = 0;  // characters
};
struct TTextLayout {
  std::vector<TPlacedGlyph> Glyphs;
  std::vector<TUnderline> Underlines;
  std::vector<TTextLine> Lines;
  // Where each character shows on its line: left edge and advance, pixels (field space);
  // a character no line shows has no width.
  std::vector<std::pair<double, double>> CharSpan;
  double TextWidth = 0, TextHeight = 0;  // pixels, without the 2-pixel gutters
};

class TTextField {
 public:
  TTextField(const TEditText& def, const TMovie& movie);

  // ---- contents -------------------------------------------------------------------
  // Plain text; "\r", "\n" and "\r\n" all end a paragraph. New text takes the field's
  // default format (the format of the text it replaces when the field had text).
  void SetText(const std::string& utf8);
  std::string Text() const;  // paragraphs end with "\r"
  // The basic HTML of the format: p (align), br, font (face, size, color), b, i, u, a
  // (href, target), textformat (leftmargin, rightmargin, indent, leading), entities.
  void SetHtmlText(const std::string& html);
  std::string HtmlText() const;
  std::size_t Length() const { return FChars.size(); }
  // Replaces [begin, end) with text in the format of the first replaced character.
  void ReplaceText(std::size_t begin, std::size_t end, const std::string& utf8);

  // ---- formats --------------------------------------------------------------------
  const TTextFormat& DefaultFormat() const { return FDefault; }
  void SetDefaultFormat(const TTextFormat& f, uint32_t fields = FmtAll);
  // The format of [begin, end): fields that differ across the range are left out of
  // the returned mask.
  TTextFormat GetFormat(std::size_t begin, std::size_t end, uint32_t* sameFields = nullptr) const;
  void SetFormat(const TTextFormat& f, uint32_t fields, std::size_t begin, std::size_t end);

  // ---- properties -----------------------------------------------------------------
  bool Html = false, Multiline = false, WordWrap = false, Password = false;
  bool Border = false, Background = false, Embed = false, Selectable = true;
  TRgba BorderColor{0, 0, 0, 255}, BackgroundColor{255, 255, 255, 255};
  TAutoSize AutoSize = TAutoSize::None;
  bool Input = false;          // type "input": the user may edit it
  std::size_t MaxChars = 0;    // what the user may type in, 0 for no bound
  int32_t MaxCharsSet = 0;     // a negative maxChars script gave, which bounds nothing
  bool HasRestrict = false;    // Restrict is set (an empty one still counts)
  std::string Restrict;        // the characters the user may type, as script gives them
  bool CondenseWhite = false, MouseWheelEnabled = true, AlwaysShowSelection = false;
  int Scroll = 1, HScroll = 0;  // first line shown (1 based), pixels scrolled sideways
  bool Advanced = false;        // antiAliasType "advanced"
  uint8_t GridFit = 1;          // gridFitType: none, pixel, subpixel
  double Thickness = 0, Sharpness = 0;
  std::string Variable;
  // What the bound variable held when field and variable last agreed: the field
  // follows the variable only when that changes.
  std::string VariableSeen;
  bool HasVariableSeen = false;
  // The field's box in its own space, twips. AutoSize moves and sizes it at layout.
  TRect Bounds;
  void SetBounds(const TRect& r) { Bounds = r; Changed(); }

  // ---- layout ---------------------------------------------------------------------
  // Lines and glyphs for the current text and box; recomputed only after a change.
  // `devices` gives device fonts; without it only embedded glyphs show.
  const TTextLayout& Layout(TFontLibrary* devices);
  void Changed() { FDirty = true; }
  // The last line that scroll may show first (1 based), and the pixels hscroll may
  // move the text by, for the current layout.
  int MaxScroll(TFontLibrary* devices);
  double MaxHScroll(TFontLibrary* devices);
  // The character shown at a point of the field's box (pixels from its top left
  // corner, the text scrolled as it shows); npos where no character is.
  std::size_t CharAt(double x, double y, TFontLibrary* devices);
  // The caret's place (0 .. Length()) nearest a point of the box, as a press puts it.
  std::size_t CaretAt(double x, double y, TFontLibrary* devices);

 private:
  uint16_t FormatIndex(const TTextFormat& f);
  void Insert(std::size_t at, const std::u32string& text, uint16_t format);
  const TFontFace* EmbeddedFace(const TTextFormat& f) const;
  void DoLayout(TFontLibrary* devices);

  const TMovie* FMovie;
  uint8_t FVersion;
  std::u32string FChars;
  std::vector<uint16_t> FFormatOf;    // per character, into FFormats
  std::vector<TTextFormat> FFormats;  // distinct formats in use
  TTextFormat FDefault;
  TTextLayout FLayout;
  bool FDirty = true;
};

// UTF-8 to code points and back; invalid bytes become U+FFFD.
std::u32string Utf8ToU32(const std::string& s);
std::string U32ToUtf8(const std::u32string& s);

}  // namespace swf
