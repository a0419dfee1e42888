// TextFormat: its properties live behind getters and setters on the prototype and are
// converted as the reference player converts them. The constructor truncates numbers,
// an assignment rounds them half to even; margins never go below zero when assigned.
#include "player/script/builtins.h"

#include <cmath>

namespace script {

using namespace bi;
using M = TMachine;

namespace {

enum TField {
  FFont = TfFont, FSize = TfSize, FLeading = TfLeading, FAlign = TfAlign, FDisplay = TfDisplay,
  FCount = TfCount
};

// Spacing is an integer that goes below zero only from version 8 on.
enum class TConv : uint8_t { Text, Int, Spacing, Margin, Color, Flag, Align, Number, Tabs, Display };

struct TFieldInfo { const char* Name; TConv Conv; };
const TFieldInfo Fields[FCount] = {
  {"font", TConv::Text}, {"size", TConv::Int}, {"color", TConv::Color}, {"bold", TConv::Flag},
  {"italic", TConv::Flag}, {"underline", TConv::Flag}, {"url", TConv::Text},
  {"target", TConv::Text}, {"align", TConv::Align}, {"leftMargin", TConv::Margin},
  {"rightMargin", TConv::Margin}, {"indent", TConv::Spacing}, {"leading", TConv::Spacing},
  {"blockIndent", TConv::Spacing}, {"bullet", TConv::Flag}, {"kerning", TConv::Flag},
  {"letterSpacing", TConv::Number}, {"tabStops", TConv::Tabs}, {"display", TConv::Display},
};

struct TFormat : TNativeData {
  TValue V[FCount];
  TFormat() { for (auto& v : V) v = TValue::Null(); V[FDisplay] = TValue("block"); }
  void Mark(std::vector<TObject*>& todo) const override {
    for (auto& v : V)
      if (v.IsObject()) todo.push_back(v.O);
  }
};

TFormat* FormatOf(TCall& c) {
  TObject* o = This(c);
  return o ? dynamic_cast<TFormat*>(o->Data.get()) : nullptr;
}

// What is not a finite number becomes 0, from version 8 on the least 32-bit integer,
// as the reference's conversion gives.
double Whole(double d, bool assigned, int version) {
  if (!std::isfinite(d)) return version >= 8 ? -2147483648.0 : 0.0;
  return assigned ? std::nearbyint(d) : std::trunc(d);
}

TValue Convert(M& m, TConv conv, const TValue& v, bool assigned) {
  if (v.IsNullish()) return conv == TConv::Align ? TValue() : TValue::Null();
  switch (conv) {
    case TConv::Text: return m.ToString(v);
    case TConv::Int: return double(ToInt32(Whole(m.ToNumber(v), assigned, m.Version())));
    case TConv::Margin: case TConv::Spacing: {
      double d = double(ToInt32(Whole(m.ToNumber(v), assigned, m.Version())));
      bool clamp = conv == TConv::Margin || m.Version() < 8;
      return assigned && clamp && d < 0 ? 0.0 : d;
    }
    case TConv::Color: return double(ToUint32(m.ToNumber(v)));
    case TConv::Flag: return TValue(m.ToBoolean(v));
    case TConv::Number: return m.ToNumber(v);
    case TConv::Align: {
      std::string a = Lower(m.ToString(v));
      if (a == "left" || a == "center" || a == "right" || a == "justify") return a;
      return TValue();  // no change
    }
    case TConv::Display: {
      std::string d = m.ToString(v);
      return d == "none" || d == "inline" ? TValue(d) : TValue("block");
    }
    case TConv::Tabs: {
      if (!v.IsObject() || v.O->Kind != TKind::Array) return TValue();
      std::vector<TValue> stops;
      for (auto& s : ArrayValues(m, v.O)) stops.push_back(double(ToInt32(m.ToNumber(s))));
      return m.NewArray(std::move(stops));
    }
  }
  return TValue::Null();
}

TValue Ctor(M& m, TCall& c) {
  if (!Constructing(m, c)) return TValue();
  TObject* o = c.ThisObject();
  o->Kind = TKind::TextFormat;
  auto* f = new TFormat;
  o->Data.reset(f);
  // each format carries its own getTextExtent
  if (!c.Callee->Extra.empty()) m.Define(o, "getTextExtent", c.Callee->Extra[0], FlagDontEnum);
  // font, size, color, bold, italic, underline, url, target, align, leftMargin,
  // rightMargin, indent, leading
  for (std::size_t i = 0; i < c.Args.size() && i <= FLeading; ++i) {
    if (i == FAlign) {
      TValue a = Convert(m, TConv::Align, c.Args[i], false);
      if (a.IsString()) f->V[i] = a;
      continue;
    }
    f->V[i] = Convert(m, Fields[i].Conv, c.Args[i], false);
  }
  return c.This;
}

TValue Get(M&, TCall& c) {
  TFormat* f = FormatOf(c);
  if (!f) return TValue();
  return f->V[c.Callee->Fn->Magic];
}

TValue Set(M& m, TCall& c) {
  TFormat* f = FormatOf(c);
  if (!f) return TValue();
  int i = c.Callee->Fn->Magic;
  TValue v = Convert(m, Fields[i].Conv, c.Arg(0), true);
  if (v.IsUndefined()) return TValue();  // not a value this property takes
  f->V[i] = v;
  return TValue();
}

// getTextExtent(text): a plain measure of 12 pixel text when no stage measures it.
TValue GetTextExtent(M& m, TCall& c) {
  TFormat* f = FormatOf(c);
  if (!f) return TValue();
  std::u16string text = ToUtf16(Str(m, c, 0));
  double size = f->V[FSize].IsNumber() ? f->V[FSize].N : 12;
  TObject* o = m.NewPlain();
  double w = std::round(text.size() * size * 0.5), h = std::round(size * 1.15);
  m.SetOf(o, "width", w);
  m.SetOf(o, "height", h);
  m.SetOf(o, "textFieldWidth", w + 4);
  m.SetOf(o, "textFieldHeight", h + 4);
  m.SetOf(o, "ascent", std::round(size * 0.9));
  m.SetOf(o, "descent", std::round(size * 0.25));
  return o;
}

}  // namespace

TObject* NewTextFormat(TMachine& m) {
  TObject* o = m.NewObject(m.FTextFormatProto);
  o->Kind = TKind::TextFormat;
  o->Data.reset(new TFormat);
  if (m.FTextFormatExtent) m.Define(o, "getTextExtent", m.FTextFormatExtent, FlagDontEnum);
  return o;
}

TValue* TextFormatSlots(TObject* o) {
  TFormat* f = o ? dynamic_cast<TFormat*>(o->Data.get()) : nullptr;
  return f ? f->V : nullptr;
}

void InstallTextFormat(TMachine& m) {
  TObject* tp = m.FTextFormatProto = m.NewObject(m.FObjectProto);
  TObject* ctor = DefineClass(m, m.Global(), "TextFormat", Ctor, tp);
  ctor->Fn->NativeStorage = true;
  for (int i = 0; i < FCount; ++i) {
    TProp& p = tp->Put(Fields[i].Name);
    p.Getter = m.NewFunction(Get, i);
    p.Setter = m.NewFunction(Set, i);
    p.Flags = FlagDontDelete;
  }
  TObject* extent = m.NewFunction(GetTextExtent);
  extent->Fn->Name = "getTextExtent";
  ctor->Extra.push_back(extent);
  m.FTextFormatExtent = extent;
  m.Global()->Extra.push_back(extent);
  m.Global()->Extra.push_back(tp);
}

}  // namespace script
