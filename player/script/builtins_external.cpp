// flash.external.ExternalInterface: the bridge to a page's scripts. A stand-alone
// player has no page, so it is never available and calls answer null; what remains is
// its translation of values to and from the XML form that the bridge speaks.
#include "player/script/builtins.h"

namespace script {

using namespace bi;
using M = TMachine;

namespace {

std::string Escape(const std::string& s) {
  std::string out;
  for (char ch : s) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += ch;
    }
  }
  return out;
}

std::string Unescape(const std::string& s) {
  static const struct { const char* From; char To; } ents[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool done = false;
    if (s[i] == '&')
      for (auto& e : ents) {
        std::size_t n = std::char_traits<char>::length(e.From);
        if (s.compare(i, n, e.From) == 0) { out += e.To; i += n; done = true; break; }
      }
    if (!done) out += s[i++];
  }
  return out;
}

std::string ToXml(M& m, const TValue& v, int depth);

double LengthOf(M& m, const TValue& v) {
  if (!v.IsObject() && !v.IsString()) return 0;
  double n = m.ToNumber(m.Get(v, "length"));
  return n > 0 ? std::min(n, 1e6) : 0;
}

std::string ArrayXml(M& m, const TValue& v, int depth) {
  std::string out = "<array>";
  double n = LengthOf(m, v);
  for (double i = 0; i < n; ++i) {
    m.ChargeSteps(1);
    std::string k = NumberToString(i);
    out += "<property id=\"" + k + "\">" + ToXml(m, v.IsObject() ? m.GetOf(v.O, k) : TValue(), depth + 1) +
           "</property>";
  }
  return out + "</array>";
}

// the arguments of a call, from the second on: the first names the function
std::string ArgumentsXml(M& m, const TValue& v, int depth) {
  std::string out = "<arguments>";
  double n = LengthOf(m, v);
  for (double i = 1; i < n; ++i) {
    m.ChargeSteps(1);
    out += ToXml(m, v.IsObject() ? m.GetOf(v.O, NumberToString(i)) : TValue(), depth + 1);
  }
  return out + "</arguments>";
}

std::string ObjectXml(M& m, const TValue& v, int depth) {
  std::string out = "<object>";
  if (v.IsObject() && !v.O->IsFunction()) {
    std::vector<std::string> keys = m.Keys(v.O);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
      m.ChargeSteps(1);
      out += "<property id=\"" + *it + "\">" + ToXml(m, m.GetOf(v.O, *it), depth + 1) + "</property>";
    }
  }
  return out + "</object>";
}

std::string ToXml(M& m, const TValue& v, int depth) {
  if (depth > 64) return "<null/>";  // a cycle, or a structure no page could take
  switch (v.Type) {
    case TType::Undefined: return "<undefined/>";
    case TType::Null: return "<null/>";
    case TType::Boolean: return v.B ? "<true/>" : "<false/>";
    case TType::Number: return "<number>" + NumberToString(v.N) + "</number>";
    case TType::String: return "<string>" + (v.S.empty() ? std::string("null") : Escape(v.S)) + "</string>";
    case TType::Object:
      if (v.O->IsFunction()) return "<null/>";
      {
        // what is no Object (a bare store, such as a node's attributes) has no form
        bool object = false;
        TObject* o = v.O;
        for (int d = 0; o && d < 256 && !object; ++d, o = o->Proto) object = o == m.FObjectProto;
        if (!object) return "<null/>";
      }
      if (!m.Get(v, "length").IsUndefined()) return ArrayXml(m, v, depth);
      return ObjectXml(m, v, depth);
  }
  return "<null/>";
}

TValue ToXmlFn(M& m, TCall& c) {
  switch (c.Callee->Fn->Magic) {
    case 0: return TValue(ToXml(m, c.Arg(0), 0));
    case 1: return TValue(ArrayXml(m, c.Arg(0), 0));
    case 2: return TValue(ArgumentsXml(m, c.Arg(0), 0));
    case 3: return TValue(ObjectXml(m, c.Arg(0), 0));
  }
  return TValue();
}

TValue EscapeFn(M& m, TCall& c) {
  if (c.Args.empty()) return TValue();
  std::string s = Str(m, c, 0);
  return TValue(c.Callee->Fn->Magic ? Unescape(s) : Escape(s));
}

// XML form to a value: an XMLNode (or XML text) of the bridge's kinds.
TValue ContainerToAs(M& m, const TValue& node, bool array, int depth);

TValue NodeToAs(M& m, const TValue& node, int depth) {
  if (!node.IsObject() || depth > 64) return TValue();
  std::string name = m.ToString(m.GetOf(node.O, "nodeName"));
  TValue first = m.GetOf(node.O, "firstChild");
  if (name == "true") return TValue(true);
  if (name == "false") return TValue(false);
  if (name == "null") return TValue::Null();
  if (name == "undefined") return TValue();
  if (name == "number" || name == "string") {
    std::string text = first.IsUndefined() ? "" : m.ToString(first);
    if (name == "string") return TValue(Unescape(text));
    return TValue(StringToNumber(text, m.Version()));
  }
  // a class the page names, found by its name
  if (name == "class") return first.IsUndefined() ? TValue() : m.GetOf(m.Global(), m.ToString(first));
  if (name == "array" || name == "object") return ContainerToAs(m, node, name == "array", depth);
  return TValue();
}

TValue ContainerToAs(M& m, const TValue& node, bool array, int depth) {
  TObject* out = array ? m.NewArray() : m.NewPlain();
  if (node.IsObject()) {
    TValue first = m.GetOf(node.O, "firstChild");
    for (TValue p = first; p.IsObject(); p = m.GetOf(p.O, "nextSibling")) {
      m.ChargeSteps(1);
      TValue attrs = m.GetOf(p.O, "attributes");
      std::string id = attrs.IsObject() ? m.ToString(m.GetOf(attrs.O, "id")) : "";
      m.SetOf(out, id, NodeToAs(m, m.GetOf(p.O, "firstChild"), depth + 1));
    }
  }
  return TValue(out);
}

TValue ContainerFn(M& m, TCall& c) {
  return ContainerToAs(m, c.Arg(0), c.Callee->Fn->Magic == 1, 0);
}

TValue ToAsFn(M& m, TCall& c) { return NodeToAs(m, c.Arg(0), 0); }

TValue False(M&, TCall&) { return TValue(false); }
TValue Null(M&, TCall&) { return TValue::Null(); }
TValue Ctor(M& m, TCall& c) { return Constructing(m, c) ? c.This : TValue(); }

}  // namespace

void InstallExternal(TMachine& m) {
  TObject* pkg = geom::Package(m, "external");
  if (!pkg) return;
  TObject* proto = m.NewPlain();
  TObject* ei = DefineClass(m, pkg, "ExternalInterface", Ctor, proto, 0);
  // members of the class itself, seen from version 8 on
  const uint16_t F = FlagDontEnum | FlagV8;
  m.Define(ei, "available", TValue(false), F);
  m.DefineNative(ei, "addCallback", False, 0, F);
  m.DefineNative(ei, "call", Null, 0, F);
  m.DefineNative(ei, "_toXML", ToXmlFn, 0, F);
  m.DefineNative(ei, "_arrayToXML", ToXmlFn, 1, F);
  m.DefineNative(ei, "_argumentsToXML", ToXmlFn, 2, F);
  m.DefineNative(ei, "_objectToXML", ToXmlFn, 3, F);
  m.DefineNative(ei, "_escapeXML", EscapeFn, 0, F);
  m.DefineNative(ei, "_unescapeXML", EscapeFn, 1, F);
  m.DefineNative(ei, "_toAS", ToAsFn, 0, F);
  m.DefineNative(ei, "_objectToAS", ContainerFn, 0, F);
  m.DefineNative(ei, "_arrayToAS", ContainerFn, 1, F);
  for (const char* n : {"_argumentsToAS", "_arrayToJS", "_callIn", "_callOut", "_evalJS",
                        "_initJS", "_jsQuoteString", "_objectID", "_objectToJS", "_toJS"})
    m.DefineNative(ei, n, Nothing, 0, F);
}

}  // namespace script
