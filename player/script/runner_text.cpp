// TextField's properties and methods over the stage's text fields.
#include "player/script/runner_text.h"

#include "player/script/builtins.h"
#include "player/swf/font.h"

#include <algorithm>
#include <cmath>

namespace script {

namespace {

enum TFieldProp : int {
  FText, FHtmlText, FHtml, FLength, FTextWidth, FTextHeight, FAutoSize, FBorder, FBorderColor,
  FBackground, FBackgroundColor, FMultiline, FWordWrap, FPassword, FSelectable, FVariable,
  FType, FEmbedFonts, FTextColor, FMaxChars, FRestrict, FScroll, FMaxScroll, FBottomScroll,
  FHScroll, FMaxHScroll, FAntiAlias, FGridFit, FSharpness, FThickness, FCondenseWhite,
  FMouseWheel, FAlwaysShowSelection,
};

struct TFieldPropName { const char* Name; TFieldProp Prop; };
const TFieldPropName FieldProps[] = {
  {"text", FText}, {"htmlText", FHtmlText}, {"html", FHtml}, {"length", FLength},
  {"textWidth", FTextWidth}, {"textHeight", FTextHeight}, {"autoSize", FAutoSize},
  {"border", FBorder}, {"borderColor", FBorderColor}, {"background", FBackground},
  {"backgroundColor", FBackgroundColor}, {"multiline", FMultiline}, {"wordWrap", FWordWrap},
  {"password", FPassword}, {"selectable", FSelectable}, {"variable", FVariable},
  {"type", FType}, {"embedFonts", FEmbedFonts}, {"textColor", FTextColor},
  {"maxChars", FMaxChars}, {"restrict", FRestrict}, {"scroll", FScroll},
  {"maxscroll", FMaxScroll}, {"bottomScroll", FBottomScroll}, {"hscroll", FHScroll},
  {"maxhscroll", FMaxHScroll}, {"antiAliasType", FAntiAlias}, {"gridFitType", FGridFit},
  {"sharpness", FSharpness}, {"thickness", FThickness}, {"condenseWhite", FCondenseWhite},
  {"mouseWheelEnabled", FMouseWheel}, {"alwaysShowSelection", FAlwaysShowSelection},
};

swf::TDisplayObject* FieldOf(TCall& c) {
  swf::TDisplayObject* d = StageObjectOf(c.ThisObject());
  return d && d->Field ? d : nullptr;
}

double Rgb(const swf::TRgba& c) { return double((uint32_t(c.R) << 16) | (uint32_t(c.G) << 8) | c.B); }
swf::TRgba FromRgb(double v) {
  uint32_t n = ToUint32(v);
  return swf::TRgba{uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 255};
}

const char* AlignName(swf::TAlign a) {
  switch (a) {
    case swf::TAlign::Right: return "right";
    case swf::TAlign::Center: return "center";
    case swf::TAlign::Justify: return "justify";
    default: return "left";
  }
}

// ---- formats between the field and script -------------------------------------------

// A TextFormat of the fields in `same`; the others stay null.
TObject* FormatToScript(TMachine& m, const swf::TTextFormat& f, uint32_t same) {
  TObject* o = NewTextFormat(m);
  TValue* v = TextFormatSlots(o);
  if (!v) return o;
  if (same & swf::FmtFont) v[TfFont] = TValue(f.Font);
  if (same & swf::FmtSize) v[TfSize] = TValue(f.Size);
  if (same & swf::FmtColor) v[TfColor] = TValue(Rgb(f.Color));
  if (same & swf::FmtBold) v[TfBold] = TValue(f.Bold);
  if (same & swf::FmtItalic) v[TfItalic] = TValue(f.Italic);
  if (same & swf::FmtUnderline) v[TfUnderline] = TValue(f.Underline);
  if (same & swf::FmtUrl) v[TfUrl] = TValue(f.Url);
  if (same & swf::FmtTarget) v[TfTarget] = TValue(f.Target);
  if (same & swf::FmtAlign) v[TfAlign] = TValue(AlignName(f.Align));
  if (same & swf::FmtLeftMargin) v[TfLeftMargin] = TValue(f.LeftMargin);
  if (same & swf::FmtRightMargin) v[TfRightMargin] = TValue(f.RightMargin);
  if (same & swf::FmtIndent) v[TfIndent] = TValue(f.Indent);
  if (same & swf::FmtLeading) v[TfLeading] = TValue(f.Leading);
  if (same & swf::FmtBlockIndent) v[TfBlockIndent] = TValue(f.BlockIndent);
  if (same & swf::FmtBullet) v[TfBullet] = TValue(f.Bullet);
  if (same & swf::FmtKerning) v[TfKerning] = TValue(f.Kerning);
  if (same & swf::FmtLetterSpacing) v[TfLetterSpacing] = TValue(f.LetterSpacing);
  if (same & swf::FmtTabStops) {
    std::vector<TValue> stops;
    for (double s : f.TabStops) stops.push_back(TValue(s));
    v[TfTabStops] = TValue(m.NewArray(std::move(stops)));
  }
  return o;
}

// The fields a TextFormat sets (those not null), into f.
uint32_t FormatFromScript(TMachine& m, const TValue& from, swf::TTextFormat& f) {
  TValue* v = from.IsObject() ? TextFormatSlots(from.O) : nullptr;
  if (!v) return 0;
  uint32_t fields = 0;
  auto has = [&](int i) { return !v[i].IsNullish(); };
  auto num = [&](int i) { return m.ToNumber(v[i]); };
  if (has(TfFont)) { f.Font = m.ToString(v[TfFont]); fields |= swf::FmtFont; }
  if (has(TfSize)) { f.Size = num(TfSize); fields |= swf::FmtSize; }
  if (has(TfColor)) { f.Color = FromRgb(num(TfColor)); fields |= swf::FmtColor; }
  if (has(TfBold)) { f.Bold = m.ToBoolean(v[TfBold]); fields |= swf::FmtBold; }
  if (has(TfItalic)) { f.Italic = m.ToBoolean(v[TfItalic]); fields |= swf::FmtItalic; }
  if (has(TfUnderline)) { f.Underline = m.ToBoolean(v[TfUnderline]); fields |= swf::FmtUnderline; }
  if (has(TfUrl)) { f.Url = m.ToString(v[TfUrl]); fields |= swf::FmtUrl; }
  if (has(TfTarget)) { f.Target = m.ToString(v[TfTarget]); fields |= swf::FmtTarget; }
  if (has(TfAlign)) {
    std::string a = Lower(m.ToString(v[TfAlign]));
    f.Align = a == "right" ? swf::TAlign::Right : a == "center" ? swf::TAlign::Center
            : a == "justify" ? swf::TAlign::Justify : swf::TAlign::Left;
    fields |= swf::FmtAlign;
  }
  if (has(TfLeftMargin)) { f.LeftMargin = num(TfLeftMargin); fields |= swf::FmtLeftMargin; }
  if (has(TfRightMargin)) { f.RightMargin = num(TfRightMargin); fields |= swf::FmtRightMargin; }
  if (has(TfIndent)) { f.Indent = num(TfIndent); fields |= swf::FmtIndent; }
  if (has(TfLeading)) { f.Leading = num(TfLeading); fields |= swf::FmtLeading; }
  if (has(TfBlockIndent)) { f.BlockIndent = num(TfBlockIndent); fields |= swf::FmtBlockIndent; }
  if (has(TfBullet)) { f.Bullet = m.ToBoolean(v[TfBullet]); fields |= swf::FmtBullet; }
  if (has(TfKerning)) { f.Kerning = m.ToBoolean(v[TfKerning]); fields |= swf::FmtKerning; }
  if (has(TfLetterSpacing)) {
    f.LetterSpacing = num(TfLetterSpacing);
    if (!std::isfinite(f.LetterSpacing)) f.LetterSpacing = 0;
    fields |= swf::FmtLetterSpacing;
  }
  if (has(TfTabStops) && v[TfTabStops].IsObject()) {
    f.TabStops.clear();
    for (const TValue& s : ArrayValues(m, v[TfTabStops].O)) f.TabStops.push_back(m.ToNumber(s));
    fields |= swf::FmtTabStops;
  }
  return fields;
}

// A character index argument: whole, and within [0, n].
std::size_t Index(TMachine& m, const TValue& v, std::size_t n) {
  double d = ToInteger(m.ToNumber(v));
  if (!(d > 0)) return 0;
  return d >= double(n) ? n : std::size_t(d);
}

// ---- properties ----------------------------------------------------------------------

// Lines that fit in the box: the first, then as many as end above its bottom.
int VisibleLines(const swf::TTextLayout& l, double boxH, int scroll) {
  if (l.Lines.empty()) return 1;
  std::size_t first = std::min<std::size_t>(std::max(1, scroll) - 1, l.Lines.size() - 1);
  double top = l.Lines[first].Top;
  int n = 0;
  for (std::size_t i = first; i < l.Lines.size(); ++i) {
    const swf::TTextLine& line = l.Lines[i];
    if (n > 0 && line.Top - top + line.Ascent + line.Descent > boxH - 4) break;
    ++n;
  }
  return std::max(1, n);
}

TValue FieldGet(TMachine& m, TCall& c) {
  swf::TDisplayObject* d = FieldOf(c);
  if (!d) return TValue();
  TFieldProp prop = TFieldProp(c.Callee->Fn->Magic);
  if (prop == FText || prop == FHtmlText || prop == FLength) {
    SyncBoundField(c.ThisObject(), false);  // the variable's value shows at once
    d = FieldOf(c);
    if (!d) return TValue();
  }
  swf::TTextField& f = *d->Field;
  switch (prop) {
    case FText: return TValue(f.Text());
    case FHtmlText: return TValue(f.Html ? f.HtmlText() : f.Text());
    case FHtml: return TValue(f.Html);
    case FLength: return TValue(double(f.Length()));
    case FTextWidth: case FTextHeight: {
      const swf::TTextLayout& l = f.Layout(swf::SystemFonts());
      // whole pixels, as the reference player reports them
      double v = c.Callee->Fn->Magic == FTextWidth ? l.TextWidth : l.TextHeight;
      // Device text is measured as the screen shows it, so its width shrinks as the
      // field is stretched sideways; outlines of the movie's own fonts keep theirs.
      double sx = std::fabs(d->Matrix.ScaleX);
      if (c.Callee->Fn->Magic == FTextWidth && sx > 0 && !f.Embed) v /= sx;
      return TValue(std::floor(std::round(v * 20) / 20));
    }
    case FAutoSize:
      switch (f.AutoSize) {
        case swf::TAutoSize::Left: return TValue("left");
        case swf::TAutoSize::Center: return TValue("center");
        case swf::TAutoSize::Right: return TValue("right");
        default: return TValue("none");
      }
    case FBorder: return TValue(f.Border);
    case FBorderColor: return TValue(Rgb(f.BorderColor));
    case FBackground: return TValue(f.Background);
    case FBackgroundColor: return TValue(Rgb(f.BackgroundColor));
    case FMultiline: return TValue(f.Multiline);
    case FWordWrap: return TValue(f.WordWrap);
    case FPassword: return TValue(f.Password);
    case FSelectable: return TValue(f.Selectable);
    case FVariable: return f.Variable.empty() ? TValue::Null() : TValue(f.Variable);
    case FType: return TValue(f.Input ? "input" : "dynamic");
    case FEmbedFonts: return TValue(f.Embed);
    case FTextColor: return TValue(Rgb(f.DefaultFormat().Color));
    case FMaxChars:
      if (f.MaxCharsSet) return TValue(double(f.MaxCharsSet));
      return f.MaxChars ? TValue(double(f.MaxChars)) : TValue::Null();
    case FRestrict: return f.HasRestrict ? TValue(f.Restrict) : TValue::Null();
    case FScroll: case FMaxScroll: case FBottomScroll: {
      const swf::TTextLayout& l = f.Layout(swf::SystemFonts());
      double boxH = f.Bounds.Height() / 20.0;
      int max = f.MaxScroll(swf::SystemFonts());
      int scroll = std::min(std::max(1, f.Scroll), max);
      if (c.Callee->Fn->Magic == FScroll) return TValue(scroll);
      if (c.Callee->Fn->Magic == FMaxScroll) return TValue(max);
      int lines = int(std::max<std::size_t>(1, l.Lines.size()));
      return TValue(std::min(lines, scroll + VisibleLines(l, boxH, scroll) - 1));
    }
    case FHScroll: case FMaxHScroll: {
      double max = f.MaxHScroll(swf::SystemFonts());
      if (c.Callee->Fn->Magic == FMaxHScroll) return TValue(max);
      return TValue(std::min(double(f.HScroll), max));
    }
    case FAntiAlias: return TValue(f.Advanced ? "advanced" : "normal");
    case FGridFit: return TValue(f.GridFit == 0 ? "none" : f.GridFit == 2 ? "subpixel" : "pixel");
    case FSharpness: return TValue(f.Sharpness);
    case FThickness: return TValue(f.Thickness);
    case FCondenseWhite: return TValue(f.CondenseWhite);
    case FMouseWheel: return TValue(f.MouseWheelEnabled);
    case FAlwaysShowSelection: return TValue(f.AlwaysShowSelection);
  }
  return TValue();
}

TValue FieldSet(TMachine& m, TCall& c) {
  swf::TDisplayObject* d = FieldOf(c);
  if (!d) return TValue();
  swf::TTextField& f = *d->Field;
  TValue v = c.Arg(0);
  switch (TFieldProp(c.Callee->Fn->Magic)) {
    case FText:
      f.SetText(m.ToString(v));
      SyncBoundField(c.ThisObject(), true);
      break;
    case FHtmlText:
      if (f.Html) f.SetHtmlText(m.ToString(v)); else f.SetText(m.ToString(v));
      SyncBoundField(c.ThisObject(), true);
      break;
    case FHtml: {
      bool html = m.ToBoolean(v);
      // An HTML field made plain starts its paragraphs left aligned again.
      if (f.Html && !html) {
        swf::TTextFormat left;
        left.Align = swf::TAlign::Left;
        f.SetDefaultFormat(left, swf::FmtAlign);
      }
      f.Html = html;
      break;
    }
    case FAutoSize: {
      std::string s = v.Type == TType::Boolean || v.IsNullish() ? "" : Lower(m.ToString(v));
      if (v.Type == TType::Boolean) f.AutoSize = v.B ? swf::TAutoSize::Left : swf::TAutoSize::None;
      else if (s == "left") f.AutoSize = swf::TAutoSize::Left;
      else if (s == "center") f.AutoSize = swf::TAutoSize::Center;
      else if (s == "right") f.AutoSize = swf::TAutoSize::Right;
      else f.AutoSize = swf::TAutoSize::None;
      break;
    }
    case FBorder: f.Border = m.ToBoolean(v); break;
    case FBorderColor: f.BorderColor = FromRgb(m.ToNumber(v)); break;
    case FBackground: f.Background = m.ToBoolean(v); break;
    case FBackgroundColor: f.BackgroundColor = FromRgb(m.ToNumber(v)); break;
    case FMultiline: f.Multiline = m.ToBoolean(v); break;
    case FWordWrap: f.WordWrap = m.ToBoolean(v); break;
    case FPassword: f.Password = m.ToBoolean(v); break;
    case FSelectable: f.Selectable = m.ToBoolean(v); break;
    case FVariable:
      f.Variable = v.IsNullish() ? "" : m.ToString(v);
      NameBoundField(c.ThisObject());
      break;
    case FType: {
      std::string t = Lower(m.ToString(v));
      if (t == "input") f.Input = true;
      else if (t == "dynamic") f.Input = false;
      break;
    }
    case FEmbedFonts: f.Embed = m.ToBoolean(v); break;
    case FTextColor: {
      swf::TTextFormat fmt = f.DefaultFormat();
      fmt.Color = FromRgb(m.ToNumber(v));
      f.SetDefaultFormat(fmt, swf::FmtColor);
      f.SetFormat(fmt, swf::FmtColor, 0, f.Length());
      break;
    }
    case FMaxChars: {
      // Any whole number but 0 is kept; only a positive one bounds the typing.
      double n = ToInteger(m.ToNumber(v));
      f.MaxChars = n > 0 ? std::size_t(std::min(n, double(swf::MaxFieldChars))) : 0;
      f.MaxCharsSet = n < 0 ? int32_t(std::max(n, -2147483648.0)) : 0;
      break;
    }
    case FRestrict: {
      // An empty one replaces a restrict that is set, but sets none where none was.
      std::string r = v.IsNullish() ? std::string() : m.ToString(v);
      f.HasRestrict = !v.IsNullish() && (f.HasRestrict || !r.empty());
      f.Restrict = f.HasRestrict ? r : "";
      break;
    }
    case FScroll: {
      double n = ToInteger(m.ToNumber(v));
      f.Scroll = int(std::max(1.0, std::min(n, 1e6)));
      break;
    }
    case FHScroll: {
      double n = ToInteger(m.ToNumber(v));
      f.HScroll = int(std::max(0.0, std::min(n, 1e6)));
      break;
    }
    case FAntiAlias: {
      std::string t = m.ToString(v);
      if (t == "advanced") f.Advanced = true;
      else if (t == "normal") f.Advanced = false;
      break;
    }
    case FGridFit: {
      std::string t = m.ToString(v);
      if (t == "none") f.GridFit = 0;
      else if (t == "pixel") f.GridFit = 1;
      else if (t == "subpixel") f.GridFit = 2;
      break;
    }
    case FSharpness: f.Sharpness = m.ToNumber(v); break;
    case FThickness: f.Thickness = m.ToNumber(v); break;
    case FCondenseWhite: f.CondenseWhite = m.ToBoolean(v); break;
    case FMouseWheel: f.MouseWheelEnabled = m.ToBoolean(v); break;
    case FAlwaysShowSelection: f.AlwaysShowSelection = m.ToBoolean(v); break;
    default: return TValue();
  }
  f.Changed();
  return TValue();
}

// ---- filters -------------------------------------------------------------------------

// The filters a field's or a clip's script object keeps: copies of those it was given.
struct TFieldFilters : TNativeData {
  std::vector<TObject*> List;
  void Mark(std::vector<TObject*>& todo) const override {
    for (TObject* o : List) todo.push_back(o);
  }
};

// filters: a new array of copies on each read; an assignment keeps copies of the
// filter objects of the array it is given and drops anything else.
TValue FiltersGet(TMachine& m, TCall& c) {
  TObject* o = c.ThisObject();
  if (!StageObjectOf(o)) return TValue();
  std::vector<TValue> out;
  if (auto* f = dynamic_cast<TFieldFilters*>(o->Data.get()))
    for (TObject* x : f->List)
      if (TObject* copy = CloneFilter(m, TValue(x))) out.push_back(TValue(copy));
  return TValue(m.NewArray(std::move(out)));
}

TValue FiltersSet(TMachine& m, TCall& c) {
  TObject* o = c.ThisObject();
  if (!StageObjectOf(o) || (o->Data && !dynamic_cast<TFieldFilters*>(o->Data.get()))) return TValue();
  auto list = std::make_unique<TFieldFilters>();
  if (c.Arg(0).IsObject()) {
    // an array, or any object with a length and elements
    TObject* a = c.Arg(0).O;
    std::vector<TValue> items;
    if (a->Kind == TKind::Array) {
      items = ArrayValues(m, a);
    } else {
      double n = m.ToNumber(m.GetOf(a, "length"));
      for (uint32_t i = 0; n > 0 && i < n && i < 4096; ++i) items.push_back(m.GetOf(a, std::to_string(i)));
    }
    for (const TValue& v : items)
      if (TObject* copy = CloneFilter(m, v)) list->List.push_back(copy);
  }
  o->Data = std::move(list);
  return TValue();
}

// ---- blend mode ----------------------------------------------------------------------

const char* const BlendNames[] = {"normal", "normal", "layer", "multiply", "screen", "lighten",
                                  "darken", "difference", "add", "subtract", "invert", "alpha",
                                  "erase", "overlay", "hardlight"};
constexpr int BlendCount = int(sizeof BlendNames / sizeof BlendNames[0]);

// blendMode: the mode's name, empty for a number the player kept but knows no name of.
TValue BlendGet(TMachine&, TCall& c) {
  swf::TDisplayObject* d = StageObjectOf(c.ThisObject());
  if (!d) return TValue();
  int n = int(d->Blend);
  return TValue(std::string(n < BlendCount ? BlendNames[n] : ""));
}

// A name of a mode, exactly; a number from 1 to 255 (the byte of the file); undefined
// for normal. Anything else leaves the mode as it was.
TValue BlendSet(TMachine& m, TCall& c) {
  swf::TDisplayObject* d = StageObjectOf(c.ThisObject());
  if (!d) return TValue();
  const TValue& v = c.Arg(0);
  int n = -1;
  if (v.IsUndefined()) {
    n = 1;
  } else if (v.IsString()) {
    for (int i = 1; i < BlendCount; ++i)
      if (v.S == BlendNames[i]) { n = i; break; }
  } else {
    int32_t k = ToInt32(m.ToNumber(v));
    if (k >= 1 && k <= 255) n = k;
  }
  if (n < 0) return TValue();
  d->Blend = n == 1 ? swf::TBlendMode::Normal : swf::TBlendMode(n);
  TouchStageOf(c.ThisObject());
  return TValue();
}

// ---- methods -------------------------------------------------------------------------

// getTextFormat(), (index) or (begin, end): the fields shared by the whole range.
TValue GetTextFormat(TMachine& m, TCall& c) {
  swf::TDisplayObject* d = FieldOf(c);
  if (!d) return TValue();
  swf::TTextField& f = *d->Field;
  std::size_t n = f.Length(), begin = 0, end = n;
  if (!c.Arg(0).IsUndefined()) {
    begin = Index(m, c.Arg(0), n);
    end = c.Arg(1).IsUndefined() ? std::min(n, begin + 1) : Index(m, c.Arg(1), n);
  }
  if (begin >= end) return FormatToScript(m, swf::TTextFormat(), 0);
  uint32_t same = 0;
  swf::TTextFormat fmt = f.GetFormat(begin, end, &same);
  return FormatToScript(m, fmt, same);
}

// setTextFormat(format), (index, format) or (begin, end, format).
TValue SetTextFormat(TMachine& m, TCall& c) {
  swf::TDisplayObject* d = FieldOf(c);
  if (!d || c.Args.empty()) return TValue();
  swf::TTextField& f = *d->Field;
  std::size_t n = f.Length(), begin = 0, end = n;
  const TValue& last = c.Args.back();
  if (c.Args.size() >= 2) {
    begin = Index(m, c.Args[0], n);
    end = c.Args.size() >= 3 ? Index(m, c.Args[1], n) : std::min(n, begin + 1);
  }
  swf::TTextFormat fmt;
  uint32_t fields = FormatFromScript(m, last, fmt);
  if (fields && begin < end) f.SetFormat(fmt, fields, begin, end);
  return TValue();
}

TValue GetNewTextFormat(TMachine& m, TCall& c) {
  swf::TDisplayObject* d = FieldOf(c);
  if (!d) return TValue();
  return FormatToScript(m, d->Field->DefaultFormat(), swf::FmtAll);
}

TValue SetNewTextFormat(TMachine& m, TCall& c) {
  swf::TDisplayObject* d = FieldOf(c);
  if (!d) return TValue();
  swf::TTextFormat fmt = d->Field->DefaultFormat();
  uint32_t fields = FormatFromScript(m, c.Arg(0), fmt);
  if (fields) d->Field->SetDefaultFormat(fmt, fields);
  return TValue();
}

// replaceText(begin, end, text)
TValue ReplaceText(TMachine& m, TCall& c) {
  swf::TDisplayObject* d = FieldOf(c);
  if (!d || c.Args.size() < 3) return TValue();
  swf::TTextField& f = *d->Field;
  std::size_t n = f.Length();
  // a place before the start replaces nothing
  if (m.ToNumber(c.Args[0]) < 0 || m.ToNumber(c.Args[1]) < 0) return TValue();
  std::size_t begin = Index(m, c.Args[0], n), end = Index(m, c.Args[1], n);
  if (end < begin) return TValue();
  f.ReplaceText(begin, end, m.ToString(c.Args[2]));
  return TValue();
}

// TextFormat's getTextExtent(text[, width]): the text laid out in the format, in the
// movie's font of that name or the device font, wrapped at width when given.
TValue GetTextExtent(TMachine& m, TCall& c) {
  TValue* v = c.ThisObject() ? TextFormatSlots(c.ThisObject()) : nullptr;
  const swf::TMovie* movie = m.Root() ? StageMovieOf(m.ClipObject(m.Root())) : nullptr;
  if (!v || !movie) return TValue();
  swf::TEditText def;
  def.Multiline = true;
  double wrapAt = c.Args.size() >= 2 ? m.ToNumber(c.Args[1]) : NAN;
  bool wrap = std::isfinite(wrapAt) && wrapAt > 0;
  def.WordWrap = wrap;
  def.Bounds = swf::TRect{0, 0, int32_t(wrap ? std::min(1e7, wrapAt * 20) : 1e7), int32_t(1e7)};
  swf::TTextField field(def, *movie);
  swf::TTextFormat fmt = field.DefaultFormat();
  uint32_t fields = FormatFromScript(m, c.This, fmt);
  field.SetDefaultFormat(fmt, fields);
  for (const auto& kv : movie->Fonts)
    if (kv.second.Face && kv.second.Name == fmt.Font) field.Embed = true;
  field.SetText(m.ToString(c.Arg(0)));
  const swf::TTextLayout& l = field.Layout(swf::SystemFonts());
  double asc = l.Lines.empty() ? 0 : l.Lines[0].Ascent;
  double desc = l.Lines.empty() ? 0 : l.Lines[0].Descent;
  TObject* o = m.NewObject(nullptr);  // a bare object, without even a prototype
  m.SetOf(o, "ascent", std::round(asc));
  m.SetOf(o, "descent", std::round(desc));
  m.SetOf(o, "width", std::floor(l.TextWidth));
  m.SetOf(o, "height", std::floor(l.TextHeight));
  m.SetOf(o, "textFieldHeight", std::floor(l.TextHeight) + 4);
  m.SetOf(o, "textFieldWidth", wrap ? wrapAt : std::floor(l.TextWidth) + 4);
  return o;
}


// TextField.getFontList(): the names of the device fonts.
TValue GetFontList(TMachine& m, TCall&) {
  std::vector<TValue> names;
  for (const char* n : {"_sans", "_serif", "_typewriter"}) names.push_back(TValue(n));
  return TValue(m.NewArray(std::move(names)));
}

void InstallProps(TMachine& m, TObject* proto) {
  for (const TFieldPropName& p : FieldProps) {
    TObject* get = m.NewFunction(FieldGet, p.Prop);
    TObject* set = m.NewFunction(FieldSet, p.Prop);
    TProp& prop = proto->Put(p.Name);
    prop.Getter = get;
    prop.Setter = set;
    prop.Flags = FlagDontEnum | FlagDontDelete;
  }
}

}  // namespace

void FieldMade(TMachine& m, TObject* field) {
  TObject* proto = field->Proto;
  if (proto && proto == m.ClipProtoFor(m.Version(), 2) && !proto->Find("htmlText", true))
    InstallProps(m, proto);
  m.Define(field, "_listeners", m.NewArray({TValue(field)}), FlagDontEnum);
}

void InstallFieldProps(TMachine& m) {
  // Text is measured where the fonts are: on the stage.
  if (m.FTextFormatExtent && m.FTextFormatExtent->Fn) m.FTextFormatExtent->Fn->Native = GetTextExtent;
  TObject* proto = m.FTextProto;
  if (!proto) return;
  // The properties come with the first field; the broadcaster is there from the start.
  InitializeBroadcaster(m, proto);
  TValue ctor = m.GetOf(m.Global(), "TextField");
  if (ctor.IsObject()) m.DefineNative(ctor.O, "getFontList", GetFontList);
  TProp& filters = proto->Put("filters");
  filters.Getter = m.NewFunction(FiltersGet);
  filters.Setter = m.NewFunction(FiltersSet);
  filters.Flags = FlagDontEnum | FlagDontDelete;
  if (m.FClipProto) {
    TProp& blend = m.FClipProto->Put("blendMode");
    blend.Value = TValue();
    blend.Getter = m.NewFunction(BlendGet);
    blend.Setter = m.NewFunction(BlendSet);
    blend.Flags = FlagDontEnum | FlagDontDelete | FlagV8;
    TProp& clip = m.FClipProto->Put("filters");
    clip.Value = TValue();
    clip.Getter = filters.Getter;
    clip.Setter = filters.Setter;
    clip.Flags = FlagDontEnum | FlagDontDelete | FlagV8;
  }
  m.DefineNative(proto, "getTextFormat", GetTextFormat);
  m.DefineNative(proto, "setTextFormat", SetTextFormat);
  m.DefineNative(proto, "getNewTextFormat", GetNewTextFormat);
  m.DefineNative(proto, "setNewTextFormat", SetNewTextFormat);
  m.DefineNative(proto, "replaceText", ReplaceText);
  if (TProp* p = proto->Find("replaceText", true)) p->Flags |= FlagV7;
}

}  // namespace script
