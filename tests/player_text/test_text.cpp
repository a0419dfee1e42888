// Fonts and text: the font and text tags through the reader, static text and text fields
// drawn at low quality with a tiny embedded font whose glyphs are rectangles (so every
// pixel is known), the text field's contents, HTML and layout, and a Cyrillic text in a
// device font that GDI hands over.
#include <doctest/doctest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "player/control/gdifonts.h"
#include "player/render/text.h"
#include "player/swf/fontwriter.h"
#include "player/swf/textfield.h"

using namespace swf;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t TagFont1 = 10, TagText1 = 11, TagFontInfo = 13, TagText2 = 33,
                   TagFont2 = 48, TagFontInfo2 = 62, TagFont3 = 75;

TGlyph Glyph(uint16_t code, TShape shape, int32_t advance) {
  TGlyph g;
  g.Code = code;
  g.Shape = std::move(shape);
  g.Advance = advance;
  return g;
}

// "Tiny": em 1024, ascent a whole em, descent a quarter. 'A' is a box half an em wide
// and an em tall standing on the baseline, 'B' the same half as tall, 'Ж' a square;
// A and B advance three quarters of an em, the space half of one.
TFontFace TinyFace() {
  TFontFace f;
  f.HasLayout = true;
  f.Ascent = 1024;
  f.Descent = 256;
  f.Glyphs = {Glyph('A', RectGlyph(0, -1024, 512, 0), 768),
              Glyph('B', RectGlyph(0, -512, 512, 0), 768),
              Glyph(' ', TShape(), 512),
              Glyph(0x416, RectGlyph(0, -1024, 1024, 0), 1024)};
  return f;
}

TMovie TinyMovie(const std::vector<std::pair<uint16_t, Bytes>>& more = {}) {
  TMovieWriter w(8, {0, 0, 2000, 2000});
  w.RawTag(TagFont2, EncodeDefineFont2(1, "Tiny", TinyFace()), true);
  for (const auto& t : more) w.RawTag(t.first, t.second, true);
  w.ShowFrame();
  TReadResult r = ReadMovie(w.Finish());
  REQUIRE(r.Status == TReadStatus::Ok);
  return std::move(r.Movie);
}

// The pixels of one colour on a canvas: how many, and their bounding box.
struct TInk {
  int Count = 0, Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;  // inclusive
};
// The pixels of one colour, or (same false) of any colour but that one.
TInk InkWhere(const render::TCanvas& c, TRgba color, bool same) {
  TInk ink;
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x)
      if ((c.At(x, y) == color) == same) {
        ++ink.Count;
        ink.Left = std::min(ink.Left, x);
        ink.Top = std::min(ink.Top, y);
        ink.Right = std::max(ink.Right, x);
        ink.Bottom = std::max(ink.Bottom, y);
      }
  return ink;
}
TInk InkOf(const render::TCanvas& c, TRgba color) { return InkWhere(c, color, true); }
TInk InkNot(const render::TCanvas& c, TRgba background) {
  return InkWhere(c, background, false);
}

const TRgba White{255, 255, 255, 255}, Red{255, 0, 0, 255}, Blue{0, 0, 255, 255},
    Green{0, 128, 0, 255}, Black{0, 0, 0, 255};

TEditText FieldDef(const TRect& bounds, const std::string& text, bool embed = true) {
  TEditText t;
  t.Bounds = bounds;
  t.HasText = !text.empty();
  t.Text = text;
  t.HasFont = true;
  t.FontId = 1;
  t.FontHeight = 400;  // 20 pixels
  t.HasTextColor = true;
  t.TextColor = Green;
  t.UseOutlines = embed;
  t.ReadOnly = true;
  return t;
}

render::TCanvas Draw(TTextField& field, int w, int h, TFontLibrary* fonts = nullptr) {
  render::TCanvas c(w, h);
  c.Clear(White);
  render::DrawTextField(c, field, fonts, render::TAffine::Scale(1 / 20.0), TCxform(),
                        render::TQuality::Low);
  return c;
}

}  // namespace

TEST_CASE("font tags: outlines, codes, layout and the em square of each version") {
  TFontFace face = TinyFace();
  SUBCASE("DefineFont2 and DefineFont3") {
    for (int version : {2, 3}) {
      TMovieWriter w(8, {0, 0, 2000, 2000});
      w.RawTag(version == 2 ? TagFont2 : TagFont3,
               EncodeDefineFont2(7, "Tiny", face, version, true, false), true);
      w.ShowFrame();
      TReadResult r = ReadMovie(w.Finish());
      CHECK(r.Status == TReadStatus::Ok);
      const TFont* f = r.Movie.FindFont(7);
      REQUIRE(f != nullptr);
      CHECK(f->Name == "Tiny");
      CHECK(f->Bold);
      CHECK_FALSE(f->Italic);
      REQUIRE(bool(f->Face));
      CHECK(f->Face->EmSize == (version == 3 ? 20480 : 1024));
      CHECK(f->Face->HasLayout);
      CHECK(f->Face->Ascent == 1024);
      CHECK(f->Face->Descent == 256);
      REQUIRE(f->Face->Glyphs.size() == 4);
      const TGlyph* a = f->Face->GlyphFor('A');
      REQUIRE(a != nullptr);
      CHECK(a->Advance == 768);
      CHECK(a->Shape.Edges.size() == 4);
      CHECK(a->Shape.Bounds == TRect{0, -1024, 512, 0});
      CHECK(f->Face->GlyphFor(0x416) == &f->Face->Glyphs[3]);
      CHECK(f->Face->GlyphFor(' ')->Shape.Edges.empty());
      CHECK(f->Face->GlyphFor('Z') == nullptr);
    }
  }
  SUBCASE("DefineFont with its codes and name from DefineFontInfo 1 and 2") {
    for (uint16_t infoTag : {TagFontInfo, TagFontInfo2}) {
      TMovieWriter w(6, {0, 0, 2000, 2000});
      w.RawTag(TagFont1, EncodeDefineFont1(3, face), true);
      w.RawTag(infoTag, EncodeDefineFontInfo(3, "Old", face, infoTag == TagFontInfo ? 1 : 2), true);
      w.ShowFrame();
      TReadResult r = ReadMovie(w.Finish());
      CHECK(r.Status == TReadStatus::Ok);
      const TFont* f = r.Movie.FindFont(3);
      REQUIRE(f != nullptr);
      CHECK(f->Name == "Old");
      REQUIRE(bool(f->Face));
      CHECK(f->Face->EmSize == 1024);
      REQUIRE(f->Face->GlyphFor('B') != nullptr);
      CHECK(f->Face->GlyphFor('B')->Shape.Bounds == TRect{0, -512, 512, 0});
    }
  }
  SUBCASE("damaged offsets and a cut code table keep the font and the other glyphs") {
    Bytes body = EncodeDefineFont2(7, "Tiny", face);
    // The second glyph's offset (after id, flags, language, name, count, first offset).
    std::size_t second = 2 + 1 + 1 + 1 + 4 + 2 + 4;
    body[second + 3] = 0x7F;
    TMovieWriter w(8, {0, 0, 2000, 2000});
    w.RawTag(TagFont2, body, true);
    w.RawTag(TagFont2, Bytes(body.begin(), body.begin() + long(body.size() - 30)), true);
    w.ShowFrame();
    TReadResult r = ReadMovie(w.Finish());
    CHECK(r.Status == TReadStatus::Partial);
    const TFont* f = r.Movie.FindFont(7);
    REQUIRE(f != nullptr);
    REQUIRE(bool(f->Face));
    CHECK(f->Face->Glyphs.size() == 4);
    CHECK(f->Face->Glyphs[1].Shape.Edges.empty());
    CHECK(f->Face->Glyphs[0].Shape.Edges.size() == 4);
  }
}

TEST_CASE("static text: records inherit, glyphs land on their pixels in their colours") {
  std::vector<TTextRecord> records(2);
  records[0].FontId = 1;
  records[0].Color = Red;
  records[0].X = 200;   // 10 px
  records[0].Y = 600;   // baseline at 30 px
  records[0].Height = 400;  // 20 px em
  records[0].Glyphs = {{0, 300}};
  records[1] = records[0];
  records[1].Color = Blue;
  records[1].X = 500;
  records[1].Glyphs = {{1, 300}, {3, 400}};
  for (int version : {1, 2}) {
    CAPTURE(version);
    TMovie movie = TinyMovie({{version == 1 ? TagText1 : TagText2,
                               EncodeDefineText(2, {0, 0, 1000, 800}, TMatrix(), records, version)}});
    const TCharacter* c = movie.Find(2);
    REQUIRE(c != nullptr);
    REQUIRE(c->Kind == TCharacterKind::StaticText);
    REQUIRE(bool(c->StaticText));
    REQUIRE(c->StaticText->Records.size() == 2);
    CHECK(c->StaticText->Records[1].X == 500);
    CHECK(c->StaticText->Records[1].Height == 400);

    render::TCanvas canvas(80, 40);
    canvas.Clear(White);
    render::DrawStaticText(canvas, *c->StaticText, movie, render::TAffine::Scale(1 / 20.0),
                           TCxform(), render::TQuality::Low);
    TInk red = InkOf(canvas, Red);
    CHECK(red.Count == 10 * 20);
    CHECK(red.Left == 10);
    CHECK(red.Right == 19);
    CHECK(red.Top == 10);
    CHECK(red.Bottom == 29);
    // B from 25 px, half as tall; then Ж a full em square from 40 px.
    TInk blue = InkOf(canvas, Blue);
    CHECK(blue.Count == 10 * 10 + 20 * 20);
    CHECK(blue.Left == 25);
    CHECK(blue.Right == 59);
    CHECK(blue.Top == 10);
    CHECK(canvas.At(30, 15) == White);
    CHECK(canvas.At(30, 25) == Blue);
    CHECK(InkNot(canvas, White).Count == red.Count + blue.Count);
  }
  SUBCASE("the text's matrix and an outer colour transform apply") {
    TMatrix m;
    m.TranslateX = 400;  // 20 px right
    TMovie movie = TinyMovie({{TagText1, EncodeDefineText(2, {0, 0, 1000, 800}, m, records)}});
    render::TCanvas canvas(100, 40);
    canvas.Clear(White);
    TCxform half;
    half.Mul[0] = 0.5f;
    render::DrawStaticText(canvas, *movie.Find(2)->StaticText, movie,
                           render::TAffine::Scale(1 / 20.0), half, render::TQuality::Low);
    TRgba halfRed = canvas.At(35, 20);
    CHECK(std::abs(int(halfRed.R) - 128) <= 1);
    CHECK(halfRed.G == 0);
    CHECK(halfRed.B == 0);
    TInk ink = InkNot(canvas, White);
    CHECK(ink.Count == 200 + 500);
    CHECK(ink.Left == 30);
  }
}

TEST_CASE("text fields with an embedded font: placement, alignment, wrapping, clipping") {
  TMovie movie = TinyMovie();
  SUBCASE("left, right and centre") {
    struct { TAlign Align; int Left; } cases[] = {
        {TAlign::Left, 2}, {TAlign::Right, 2 + 96 - 30}, {TAlign::Center, 2 + (96 - 30) / 2}};
    for (auto c : cases) {
      CAPTURE(int(c.Align));
      TEditText def = FieldDef({0, 0, 2000, 1000}, "AB");
      def.Align = c.Align;
      TTextField field(def, movie);
      render::TCanvas canvas = Draw(field, 100, 50);
      TInk ink = InkOf(canvas, Green);
      CHECK(ink.Count == 200 + 100);
      CHECK(ink.Left == c.Left);
      CHECK(ink.Right == c.Left + 15 + 9);
      CHECK(ink.Top == 2);      // the gutter, then a whole-em ascent
      CHECK(ink.Bottom == 21);  // the baseline at 22
    }
  }
  SUBCASE("margins and indent move the first line; leading spaces the lines") {
    TEditText def = FieldDef({0, 0, 2000, 2000}, "A\rA");
    def.Multiline = true;
    def.LeftMargin = 100;  // 5 px
    def.Indent = 60;       // 3 px, first line of each paragraph
    def.Leading = 80;      // 4 px
    TTextField field(def, movie);
    const TTextLayout& l = field.Layout(nullptr);
    REQUIRE(l.Lines.size() == 2);
    REQUIRE(l.Glyphs.size() == 2);
    CHECK(l.Glyphs[0].X == doctest::Approx(2 + 5 + 3));
    CHECK(l.Glyphs[0].Y == doctest::Approx(22));
    CHECK(l.Glyphs[1].Y == doctest::Approx(22 + 20 + 5 + 4));
  }
  SUBCASE("word wrap breaks after the last space that fits") {
    TEditText def = FieldDef({0, 0, 800, 1200}, "AB AB");  // 40 x 60 px: 36 px for text
    def.WordWrap = def.Multiline = true;
    TTextField field(def, movie);
    const TTextLayout& l = field.Layout(nullptr);
    REQUIRE(l.Lines.size() == 2);
    CHECK(l.Lines[0].End == 3);
    CHECK(l.Lines[1].Begin == 3);
    CHECK(l.Lines[1].Top == doctest::Approx(2 + 25));
    render::TCanvas canvas = Draw(field, 40, 60);
    CHECK(canvas.At(5, 30) == Green);
    CHECK(canvas.At(5, 26) == White);
    CHECK(InkOf(canvas, Green).Count == 2 * 300);
  }
  SUBCASE("text past the box is cut at its edge") {
    TTextField field(FieldDef({0, 0, 400, 300}, "AB"), movie);  // 20 x 15 px
    render::TCanvas canvas = Draw(field, 40, 40);
    TInk ink = InkOf(canvas, Green);
    CHECK(ink.Right == 19);
    CHECK(ink.Bottom == 14);
    CHECK(ink.Count == 10 * 13 + 3 * 3);
  }
  SUBCASE("border and background") {
    TEditText def = FieldDef({0, 0, 2000, 1000}, "");
    def.Border = true;
    TTextField field(def, movie);
    render::TCanvas canvas(110, 60);
    canvas.Clear({10, 10, 10, 255});
    render::DrawTextField(canvas, field, nullptr, render::TAffine::Scale(1 / 20.0), TCxform(),
                          render::TQuality::Low);
    CHECK(canvas.At(0, 0) == Black);
    CHECK(canvas.At(99, 25) == Black);
    CHECK(canvas.At(50, 49) == Black);
    CHECK(canvas.At(1, 1) == White);
    CHECK(canvas.At(98, 48) == White);
    CHECK(canvas.At(100, 25) == TRgba{10, 10, 10, 255});
  }
  SUBCASE("automatic size fits the box to the text") {
    TEditText def = FieldDef({200, 200, 4200, 4200}, "AB");
    def.AutoSize = true;
    TTextField field(def, movie);
    field.Layout(nullptr);
    CHECK(field.Bounds == TRect{200, 200, 200 + (30 + 4) * 20, 200 + (25 + 4) * 20});
    field.AutoSize = TAutoSize::Right;
    field.SetBounds({200, 200, 4200, 4200});
    field.Layout(nullptr);
    CHECK(field.Bounds.Right == 4200);
    CHECK(field.Bounds.Left == 4200 - 34 * 20);
  }
}

TEST_CASE("text fields: contents, HTML and formats") {
  TMovie movie = TinyMovie();
  TTextField field(FieldDef({0, 0, 2000, 1000}, ""), movie);
  CHECK(field.DefaultFormat().Font == "Tiny");
  CHECK(field.DefaultFormat().Size == 20);

  SUBCASE("plain text: every line end becomes a paragraph end") {
    field.SetText("a\r\nb\nc\rd");
    CHECK(field.Text() == "a\rb\rc\rd");
    CHECK(field.Length() == 7);
    field.ReplaceText(2, 3, "Жж");
    CHECK(field.Text() == "a\rЖж\rc\rd");
  }
  SUBCASE("HTML: paragraphs, breaks, styles, fonts and entities") {
    field.Multiline = true;  // a single line field's paragraphs run together
    field.SetHtmlText("<p align=\"right\"><b>x</b> &amp; <font color='#0000FF' size='+4' "
                      "face='Other'>y</font></p><p>z<br>w &lt;&#1046;&gt;</p>");
    CHECK(field.Text() == "x & y\rz\rw <Ж>\r");  // the last paragraph's end stays
    CHECK(field.GetFormat(0, 1).Bold);
    CHECK_FALSE(field.GetFormat(1, 2).Bold);
    CHECK(field.GetFormat(0, 1).Align == TAlign::Right);
    TTextFormat y = field.GetFormat(4, 5);
    CHECK(y.Color == Blue);
    CHECK(y.Size == 24);
    CHECK(y.Font == "Other");
    CHECK(field.GetFormat(6, 7).Align == TAlign::Left);
    uint32_t same = 0;
    field.GetFormat(0, 5, &same);
    CHECK((same & FmtBold) == 0);
    CHECK((same & FmtAlign) != 0);
    std::string html = field.HtmlText();
    CHECK(html.find("<P ALIGN=\"RIGHT\"><FONT FACE=\"Tiny\" SIZE=\"20\" COLOR=\"#008000\"") == 0);
    CHECK(html.find("<B>x</B>") != std::string::npos);
    CHECK(html.find("COLOR=\"#0000FF\"") != std::string::npos);
    CHECK(html.find("w &lt;Ж&gt;") != std::string::npos);
    // What HtmlText gives back reads as the same text.
    TTextField again(FieldDef({0, 0, 2000, 1000}, ""), movie);
    again.Multiline = true;
    again.SetHtmlText(html);
    CHECK(again.Text() == field.Text());
    CHECK(again.GetFormat(4, 5).Color == Blue);
  }
  SUBCASE("HTML alignment and colour reach the pixels") {
    field.SetHtmlText("<p align='right'><font color='#0000FF'>A</font></p>");
    render::TCanvas canvas = Draw(field, 100, 50);
    TInk ink = InkOf(canvas, Blue);
    CHECK(ink.Count == 200);
    CHECK(ink.Left == 2 + 96 - 15);
  }
  SUBCASE("formats set on a range; paragraph formats take the whole paragraph") {
    field.SetText("AB\rBA");
    TTextFormat f;
    f.Underline = true;
    f.Align = TAlign::Center;
    field.SetFormat(f, FmtUnderline | FmtAlign, 1, 2);
    CHECK_FALSE(field.GetFormat(0, 1).Underline);
    CHECK(field.GetFormat(1, 2).Underline);
    CHECK(field.GetFormat(0, 1).Align == TAlign::Center);
    CHECK(field.GetFormat(3, 4).Align == TAlign::Left);
    const TTextLayout& l = field.Layout(nullptr);
    REQUIRE(l.Underlines.size() == 1);
    CHECK(l.Underlines[0].X1 - l.Underlines[0].X0 == doctest::Approx(15));
  }
  SUBCASE("a password field shows stars; text without glyphs in the font shows nothing") {
    field.Password = true;
    field.SetText("AB");
    CHECK(field.Text() == "AB");
    CHECK(field.Layout(nullptr).Glyphs.empty());  // Tiny has no '*'
  }
  SUBCASE("HTML that never closes, stray closings and huge input") {
    field.Multiline = true;
    field.SetHtmlText("</b><font size='99999'><i>a<b>b</p></font><unknown x='1'>c</unknown");
    CHECK(field.Text() == "abc");  // a closing p with none open ends no line
    // An attribute value without quotes ends the parse, as the reference's does.
    field.SetHtmlText("a<font color=#FF0000>b</font>c");
    CHECK(field.Text() == "a");
    std::string big(3u << 20, 'A');
    field.SetText(big);
    CHECK(field.Length() == MaxFieldChars);
  }
}

TEST_CASE("device fonts: a Cyrillic text from the font GDI picks") {
  auto source = std::make_shared<player::TGdiFontSource>();
  TFontLibrary fonts(source);
  TDeviceFont* sans = fonts.Find("_sans", false, false);
  REQUIRE(sans != nullptr);
  MESSAGE("_sans is drawn with " << kit::WideToUtf8(source->LastFace()));
  CHECK(sans->Has(0x41F));  // П
  CHECK(sans->Has(0x436));  // ж
  CHECK(sans->Ascent() > 0);
  CHECK(sans->Descent() > 0);
  for (const char* name : {"_serif", "_typewriter", "Arial", "Times New Roman", "Tahoma"}) {
    CAPTURE(name);
    TDeviceFont* f = fonts.Find(name, false, false);
    REQUIRE(f != nullptr);
    CHECK(f->Has(0x416));
  }
  CHECK(fonts.Find("_sans", true, false) != nullptr);

  TMovie movie = TinyMovie();
  TEditText def = FieldDef({400, 200, 4400, 1200}, "Привет, мир", false);  // 200 x 50 px
  def.TextColor = Black;
  TTextField field(def, movie);
  field.SetDefaultFormat([] { TTextFormat f; f.Font = "_sans"; return f; }(), FmtFont);
  field.SetText("Привет, мир");
  render::TCanvas canvas = Draw(field, 260, 80, &fonts);
  TInk ink = InkNot(canvas, White);
  MESSAGE("ink " << ink.Count << " in " << ink.Left << "," << ink.Top << " - " << ink.Right
                 << "," << ink.Bottom);
  CHECK(ink.Count > 300);
  CHECK(ink.Left >= 22);
  CHECK(ink.Left <= 26);
  CHECK(ink.Top >= 12);
  CHECK(ink.Bottom <= 10 + 2 + 25);
  CHECK(ink.Right < 20 + 200);
  CHECK(ink.Right > 20 + 80);

  // Device glyphs advance by whole pixels, whatever fraction their outlines give, and
  // the text is as wide as their sum.
  for (double size : {9.0, 12.0, 17.0}) {
    CAPTURE(size);
    TTextFormat f;
    f.Size = size;
    field.SetDefaultFormat(f, FmtSize);
    field.SetText("illumination WAVE");
    const TTextLayout& l = field.Layout(&fonts);
    REQUIRE(l.CharSpan.size() == field.Length());
    double sum = 0;
    for (const auto& span : l.CharSpan) {
      CHECK(span.second == std::round(span.second));
      sum += span.second;
    }
    CHECK(sum > 0);
    CHECK(l.TextWidth == doctest::Approx(sum));
  }
}
