// XMLNode and XML: a tree of nodes kept natively, seen through the properties of
// XMLNode.prototype (nodeName, childNodes, firstChild ...); the parser and printer of
// the reference player's small XML dialect; XML.load of a file beside the movie.
#include "player/script/builtins.h"
#include "player/script/codepage.h"

#include <algorithm>
#include <cmath>

namespace script {

using namespace bi;
using M = TMachine;

namespace {

enum { ElementNode = 1, TextNode = 3 };

struct TXmlNode : TNativeData {
  int Type = ElementNode;
  TValue Name = TValue::Null(), Value = TValue::Null();
  TObject* Parent = nullptr;
  std::vector<TObject*> Children;
  TObject* Attributes = nullptr;
  TObject* ChildArray = nullptr;  // childNodes: a plain array, rebuilt when the tree changes
  TValue Namespace;                // namespaceURI as first read, kept (undefined: not yet)
  // a document's own fields, read and set through XML.prototype
  TValue XmlDecl, DocTypeDecl, Loaded, ContentType = TValue("application/x-www-form-urlencoded");
  bool IgnoreWhite = false;
  double Status = 0;
  void Mark(std::vector<TObject*>& todo) const override {
    todo.push_back(Parent);
    todo.insert(todo.end(), Children.begin(), Children.end());
    todo.push_back(Attributes);
    todo.push_back(ChildArray);
  }
};

TXmlNode* NodeOf(TObject* o) { return o ? dynamic_cast<TXmlNode*>(o->Data.get()) : nullptr; }
TXmlNode* NodeOf(const TValue& v) { return v.IsObject() ? NodeOf(v.O) : nullptr; }

// The childNodes array, once made, follows the tree; between changes a script may
// push into it or sort it without touching the nodes.
void SyncChildren(M& m, TXmlNode* n) {
  TObject* a = n ? n->ChildArray : nullptr;
  if (!a) return;
  m.ChargeSteps(n->Children.size() / 16 + 1);  // a script may change a long list often
  SetArrayLength(a, 0);
  for (std::size_t i = 0; i < n->Children.size(); ++i) a->Put(std::to_string(i)).Value = n->Children[i];
  a->Length = uint32_t(n->Children.size());
}

// Makes o a node (the constructors do it on the object new made).
TXmlNode* MakeNode(M& m, TObject* o, int type, const TValue& text) {
  auto* n = new TXmlNode;
  o->Data.reset(n);
  o->Kind = TKind::XmlNode;
  n->Type = type;
  n->Attributes = m.NewObject(nullptr);  // a bare store: no toString, no hasOwnProperty
  n->Namespace = TValue();
  if (type == ElementNode) n->Name = text.IsNullish() ? TValue::Null() : TValue(m.ToString(text));
  else n->Value = text.IsNullish() ? TValue::Null() : TValue(m.ToString(text));
  return n;
}

TObject* NewNode(M& m, TObject* proto, int type, const TValue& text) {
  TObject* o = m.NewObject(proto);
  MakeNode(m, o, type, text);
  return o;
}

void Detach(M& m, TObject* node) {
  TXmlNode* n = NodeOf(node);
  if (!n || !n->Parent) return;
  TXmlNode* p = NodeOf(n->Parent);
  if (p) {
    p->Children.erase(std::remove(p->Children.begin(), p->Children.end(), node), p->Children.end());
    SyncChildren(m, p);
  }
  n->Parent = nullptr;
}

bool IsAncestorOrSelf(TObject* maybe, TObject* node) {
  for (int d = 0; node && d < 100000; ++d) {
    if (node == maybe) return true;
    TXmlNode* n = NodeOf(node);
    node = n ? n->Parent : nullptr;
  }
  return false;
}

// Puts child into parent before `before` (at the end when null).
void Insert(M& m, TObject* parent, TObject* child, TObject* before) {
  if (IsAncestorOrSelf(child, parent)) return;  // not into its own subtree
  Detach(m, child);
  TXmlNode* p = NodeOf(parent);
  auto at = before ? std::find(p->Children.begin(), p->Children.end(), before) : p->Children.end();
  p->Children.insert(at, child);
  NodeOf(child)->Parent = parent;
  SyncChildren(m, p);
}

// ---- text ------------------------------------------------------------------------------

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') { out += s[i]; continue; }
    std::size_t semi = s.find(';', i);
    if (semi == std::string::npos || semi - i > 10) { out += s[i]; continue; }
    std::string e = s.substr(i + 1, semi - i - 1);
    std::string r;
    if (e == "lt") r = "<";
    else if (e == "gt") r = ">";
    else if (e == "amp") r = "&";
    else if (e == "quot") r = "\"";
    else if (e == "apos") r = "'";
    else if (e == "nbsp") r = "\xC2\xA0";
    else if (e.size() > 1 && e[0] == '#') {
      long v = e[1] == 'x' || e[1] == 'X' ? std::strtol(e.c_str() + 2, nullptr, 16) : std::strtol(e.c_str() + 1, nullptr, 10);
      if (v > 0 && v < 0x110000) r = ToUtf8(v < 0x10000 ? std::u16string(1, char16_t(v))
                                                     : std::u16string{char16_t(0xD800 + ((v - 0x10000) >> 10)),
                                                                      char16_t(0xDC00 + ((v - 0x10000) & 0x3FF))});
    }
    if (r.empty()) { out += s[i]; continue; }
    out += r;
    i = semi;
  }
  return out;
}

void Print(M& m, TObject* node, std::string& out, int depth) {
  TXmlNode* n = NodeOf(node);
  if (!n || depth > 10000) return;
  m.ChargeSteps(1);
  if (n->Type != ElementNode) {
    if (n->Value.IsString()) out += Escape(n->Value.S);
    return;
  }
  // an element given a value loses its tag, keeping its attributes and children
  bool named = n->Name.IsString() && n->Value.Type == TType::Null;
  if (named) out += "<" + n->Name.S;
  // a node without a name still gives its attributes, bare
  std::vector<std::string> keys = m.Keys(n->Attributes);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    const std::string& k = *it;
    out += " " + k + "=\"" + Escape(m.ToString(m.GetOf(n->Attributes, k))) + "\"";
  }
  if (named) {
    if (n->Children.empty()) { out += " />"; return; }
    out += ">";
  }
  for (TObject* c : n->Children) Print(m, c, out, depth + 1);
  if (named) out += "</" + n->Name.S + ">";
  if (out.size() > MaxStringBytes) throw TAbort{"string too long"};
}

// ---- parser ----------------------------------------------------------------------------

bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Parses src into doc (whose children are replaced); the status as the reference
// player numbers it (0 when well formed).
int Parse(M& m, TObject* doc, const std::string& src, bool ignoreWhite, std::string& xmlDecl,
          std::string& docType, bool& sawDecl, bool& sawDoctype) {
  TObject* proto = m.FXmlNodeProto;
  std::vector<TObject*> stack{doc};
  std::size_t i = 0, n = src.size();
  auto addText = [&](const std::string& text) {
    TObject* t = NewNode(m, proto, TextNode, TValue(text));
    Insert(m, stack.back(), t, nullptr);
  };
  while (i < n) {
    m.ChargeSteps(1);
    if (src[i] != '<') {
      std::size_t j = src.find('<', i);
      if (j == std::string::npos) j = n;
      std::string raw = src.substr(i, j - i);
      bool blank = std::all_of(raw.begin(), raw.end(), Space);
      if (!(ignoreWhite && blank)) addText(Unescape(raw));
      i = j;
      continue;
    }
    if (src.compare(i, 2, "<?") == 0) {
      std::size_t e = src.find("?>", i + 2);
      if (e == std::string::npos) return -3;
      xmlDecl += src.substr(i, e + 2 - i);
      sawDecl = true;
      i = e + 2;
    } else if (src.compare(i, 4, "<!--") == 0) {
      std::size_t e = src.find("-->", i + 4);
      if (e == std::string::npos) return -5;
      i = e + 3;
    } else if (src.compare(i, 9, "<![CDATA[") == 0) {
      std::size_t e = src.find("]]>", i + 9);
      if (e == std::string::npos) return -2;
      addText(src.substr(i + 9, e - i - 9));
      i = e + 3;
    } else if (src.compare(i, 2, "<!") == 0) {
      std::size_t e = i + 2;
      int brackets = 0;
      while (e < n && (src[e] != '>' || brackets > 0)) {
        if (src[e] == '[') ++brackets;
        else if (src[e] == ']') --brackets;
        ++e;
      }
      if (e >= n) return -4;
      docType = src.substr(i, e + 1 - i);
      sawDoctype = true;
      i = e + 1;
    } else if (src.compare(i, 2, "</") == 0) {
      std::size_t e = src.find('>', i + 2);
      if (e == std::string::npos) return -6;
      std::string name = src.substr(i + 2, e - i - 2);
      while (!name.empty() && Space(name.back())) name.pop_back();
      if (stack.size() < 2) return -10;
      TXmlNode* top = NodeOf(stack.back());
      if (!top->Name.IsString() || top->Name.S != name) return -9;
      stack.pop_back();
      i = e + 1;
    } else {
      std::size_t j = i + 1;
      while (j < n && !Space(src[j]) && src[j] != '>' && src[j] != '/') ++j;
      std::string name = src.substr(i + 1, j - i - 1);
      if (name.empty()) return -6;
      TObject* el = NewNode(m, proto, ElementNode, TValue(name));
      TXmlNode* node = NodeOf(el);
      std::vector<std::pair<std::string, std::string>> attrs;
      bool closed = false;
      for (;;) {
        while (j < n && Space(src[j])) ++j;
        if (j >= n) return -6;
        if (src[j] == '>') { ++j; break; }
        if (src[j] == '/') {
          if (j + 1 < n && src[j + 1] == '>') { j += 2; closed = true; break; }
          return -6;
        }
        std::size_t k = j;
        while (k < n && !Space(src[k]) && src[k] != '=' && src[k] != '>' && src[k] != '/') ++k;
        std::string attr = src.substr(j, k - j);
        while (k < n && Space(src[k])) ++k;
        if (attr.empty() || k >= n || src[k] != '=') return -6;
        ++k;
        while (k < n && Space(src[k])) ++k;
        if (k >= n || (src[k] != '"' && src[k] != '\'')) return -6;
        char q = src[k];
        std::size_t e = src.find(q, k + 1);
        if (e == std::string::npos) return -8;
        // a repeated attribute keeps its first value
        if (std::none_of(attrs.begin(), attrs.end(), [&](const auto& a) { return a.first == attr; }))
          attrs.emplace_back(attr, Unescape(src.substr(k + 1, e - k - 1)));
        j = e + 1;
      }
      // stored last to first: the printer, visiting them as a for-in does, gives them
      // back in the order of the text
      for (auto it = attrs.rbegin(); it != attrs.rend(); ++it) m.SetOf(node->Attributes, it->first, TValue(it->second));
      Insert(m, stack.back(), el, nullptr);
      if (!closed) stack.push_back(el);
      i = j;
    }
  }
  return stack.size() > 1 ? -9 : 0;
}

// ---- XMLNode ---------------------------------------------------------------------------

TXmlNode* ThisNode(TCall& c) { return NodeOf(This(c)); }

TValue NodeCtor(M& m, TCall& c) {
  TObject* o = This(c);
  if (!Constructing(m, c)) return TValue();
  int type = ToInt32(Num(m, c, 0));
  MakeNode(m, o, type, c.Arg(1));
  // a node the player makes wants both its type and its text
  if (c.Args.size() >= 2) o->Native = true;
  return c.This;
}

TValue OrNull(TObject* o) { return o ? TValue(o) : TValue::Null(); }

TObject* Sibling(TObject* self, int step) {
  TXmlNode* n = NodeOf(self);
  TXmlNode* p = n ? NodeOf(n->Parent) : nullptr;
  if (!p) return nullptr;
  auto it = std::find(p->Children.begin(), p->Children.end(), self);
  if (it == p->Children.end()) return nullptr;
  long long at = (it - p->Children.begin()) + step;
  if (at < 0 || at >= (long long)p->Children.size()) return nullptr;
  return p->Children[std::size_t(at)];
}

// A name splits at its first colon, unless that colon ends it ("tag:" has no prefix).
std::size_t PrefixColon(const std::string& name) {
  std::size_t c = name.find(':');
  return c == std::string::npos || c + 1 == name.size() ? std::string::npos : c;
}

std::string PrefixOf(const std::string& name) {
  std::size_t c = PrefixColon(name);
  return c == std::string::npos ? "" : name.substr(0, c);
}

// A node's attributes as a for-in visits them: in the order of the text they came from.
std::vector<std::string> VisitOrder(M& m, TObject* attributes) {
  std::vector<std::string> keys = m.Keys(attributes);
  std::reverse(keys.begin(), keys.end());
  return keys;
}

// The prefix an attribute declares a namespace for, as the reference player reads
// the names: "xmlns:p" is p, and any other name starting "xmlns" (even "xmlns:" and
// "xmlnsfoo") the default one, "". False when it declares none.
bool DeclaredPrefix(const std::string& attr, std::string& prefix) {
  if (attr.compare(0, 5, "xmlns") != 0) return false;
  prefix = attr.size() > 5 && attr[5] == ':' ? attr.substr(6) : "";
  return true;
}

// The namespace a prefix stands for here ("" the default one), or null: the first
// declaration of it in the node, then in its parents.
TValue NamespaceFor(M& m, TObject* node, const std::string& prefix) {
  for (int d = 0; node && d < 100000; ++d) {
    TXmlNode* n = NodeOf(node);
    if (!n) break;
    for (const std::string& k : VisitOrder(m, n->Attributes)) {
      std::string p;
      if (DeclaredPrefix(k, p) && p == prefix) return TValue(m.ToString(m.GetOf(n->Attributes, k)));
    }
    node = n->Parent;
  }
  return TValue::Null();
}

enum TNodeProp {
  PType, PName, PValue, PAttributes, PChildNodes, PFirst, PLast, PNext, PPrevious, PParent,
  PPrefix, PLocalName, PNamespace,
};

TValue NodeGet(M& m, TCall& c) {
  TObject* self = This(c);
  TXmlNode* n = NodeOf(self);
  if (!n) return TValue();
  switch (c.Callee->Fn->Magic) {
    case PType: return double(n->Type);
    case PName: return n->Name.IsUndefined() ? TValue::Null() : n->Name;
    case PValue: return n->Value;
    case PAttributes: return n->Attributes;
    case PChildNodes:
      if (!n->ChildArray) {
        n->ChildArray = m.NewArray();
        SyncChildren(m, n);
      }
      return n->ChildArray;
    case PFirst: return OrNull(n->Children.empty() ? nullptr : n->Children.front());
    case PLast: return OrNull(n->Children.empty() ? nullptr : n->Children.back());
    case PNext: return OrNull(Sibling(self, 1));
    case PPrevious: return OrNull(Sibling(self, -1));
    case PParent: return OrNull(n->Parent);
    case PPrefix:
      if (!n->Name.IsString()) return n->Name.IsUndefined() ? TValue("") : TValue::Null();
      return PrefixOf(n->Name.S);
    case PLocalName: {
      if (!n->Name.IsString()) return n->Name.IsUndefined() ? TValue("undefined") : TValue::Null();
      std::size_t colon = PrefixColon(n->Name.S);
      return colon == std::string::npos ? n->Name.S : n->Name.S.substr(colon + 1);
    }
    case PNamespace: {
      if (!n->Name.IsString()) return n->Name.IsUndefined() ? TValue("") : TValue::Null();
      // read once: later changes of the declarations leave it
      if (n->Namespace.IsUndefined()) {
        TValue ns = NamespaceFor(m, self, PrefixOf(n->Name.S));
        n->Namespace = ns.Type == TType::Null ? TValue("") : ns;
      }
      return n->Namespace;
    }
  }
  return TValue();
}

TValue NodeSet(M& m, TCall& c) {
  TXmlNode* n = ThisNode(c);
  if (!n) return TValue();
  TValue v = c.Arg(0);
  TValue text = v.IsNullish() ? TValue::Null() : TValue(m.ToString(v));
  if (c.Callee->Fn->Magic == PName) {
    n->Name = text;
    if (n->Type != ElementNode) n->Value = TValue::Null();  // a named text node loses its text
  } else if (c.Callee->Fn->Magic == PValue) n->Value = text;
  return TValue();
}

TValue AppendChild(M& m, TCall& c) {
  TObject* self = This(c);
  if (!NodeOf(self) || !NodeOf(c.Arg(0))) return TValue();
  Insert(m, self, c.Arg(0).O, nullptr);
  return TValue();
}
TValue InsertBefore(M& m, TCall& c) {
  TObject* self = This(c);
  TXmlNode* n = NodeOf(self);
  if (!n || !NodeOf(c.Arg(0)) || !NodeOf(c.Arg(1))) return TValue();
  TObject* before = c.Arg(1).O;
  if (std::find(n->Children.begin(), n->Children.end(), before) == n->Children.end()) return TValue();
  if (before == c.Arg(0).O) return TValue();
  Insert(m, self, c.Arg(0).O, before);
  return TValue();
}
TValue RemoveNode(M& m, TCall& c) {
  Detach(m, This(c));
  return TValue();
}
TObject* Clone(M& m, TObject* src, bool deep, int depth) {
  TXmlNode* s = NodeOf(src);
  TObject* o = m.NewObject(src->Proto);
  TXmlNode* d = MakeNode(m, o, s->Type, TValue());
  d->Name = s->Name;
  d->Value = s->Value;
  for (const std::string& k : m.Keys(s->Attributes)) m.SetOf(d->Attributes, k, m.GetOf(s->Attributes, k));
  if (deep && depth < 10000)
    for (TObject* ch : s->Children) Insert(m, o, Clone(m, ch, true, depth + 1), nullptr);
  return o;
}
TValue CloneNode(M& m, TCall& c) {
  TObject* self = This(c);
  if (!NodeOf(self)) return TValue();
  return Clone(m, self, m.ToBoolean(c.Arg(0)), 0);
}
TValue HasChildNodes(M&, TCall& c) {
  TXmlNode* n = ThisNode(c);
  if (!n) return TValue();
  return TValue(!n->Children.empty());
}
TValue NodeToString(M& m, TCall& c) {
  TObject* self = This(c);
  if (!NodeOf(self)) return TValue();
  std::string out;
  if (self->Kind == TKind::Xml) {
    TValue decl = m.GetOf(self, "xmlDecl"), doctype = m.GetOf(self, "docTypeDecl");
    if (!decl.IsNullish()) out += m.ToString(decl);
    if (!doctype.IsNullish()) out += m.ToString(doctype);
  }
  Print(m, self, out, 0);
  return out;
}
TValue GetNamespaceForPrefix(M& m, TCall& c) {
  TObject* self = This(c);
  if (!NodeOf(self) || c.Args.empty()) return TValue::Null();
  return NamespaceFor(m, self, Str(m, c, 0));
}
TValue GetPrefixForNamespace(M& m, TCall& c) {
  TObject* node = This(c);
  if (!NodeOf(node) || c.Args.empty()) return TValue::Null();
  std::string uri = Str(m, c, 0);
  for (int d = 0; node && d < 100000; ++d) {
    TXmlNode* n = NodeOf(node);
    if (!n) break;
    for (const std::string& k : VisitOrder(m, n->Attributes)) {
      std::string p;
      if (DeclaredPrefix(k, p) && m.ToString(m.GetOf(n->Attributes, k)) == uri) return TValue(p);
    }
    node = n->Parent;
  }
  return TValue::Null();
}

// ---- XML -------------------------------------------------------------------------------

void ParseInto(M& m, TObject* doc, const std::string& src) {
  TXmlNode* n = NodeOf(doc);
  if (!n) return;
  for (TObject* ch : std::vector<TObject*>(n->Children)) Detach(m, ch);
  std::string decl, doctype;
  bool sawDecl = false, sawDoctype = false;
  int status = Parse(m, doc, src, m.ToBoolean(m.GetOf(doc, "ignoreWhite")), decl, doctype, sawDecl, sawDoctype);
  if (sawDecl) m.SetOf(doc, "xmlDecl", TValue(decl));
  if (sawDoctype) m.SetOf(doc, "docTypeDecl", TValue(doctype));
  m.SetOf(doc, "status", double(status));
}

enum TDocField { DXmlDecl, DDocType, DContentType, DIgnoreWhite, DStatus, DLoaded };

TValue DocGet(M&, TCall& c) {
  TObject* self = This(c);
  TXmlNode* n = NodeOf(self);
  if (!n || self->Kind != TKind::Xml) return TValue();
  switch (c.Callee->Fn->Magic) {
    case DXmlDecl: return n->XmlDecl;
    case DDocType: return n->DocTypeDecl;
    case DContentType: return n->ContentType;
    case DIgnoreWhite: return TValue(n->IgnoreWhite);
    case DStatus: return n->Status;
    case DLoaded: return n->Loaded;
  }
  return TValue();
}

TValue DocSet(M& m, TCall& c) {
  TObject* self = This(c);
  TXmlNode* n = NodeOf(self);
  if (!n || self->Kind != TKind::Xml) return TValue();
  TValue v = c.Arg(0);
  switch (c.Callee->Fn->Magic) {
    case DXmlDecl: n->XmlDecl = m.ToString(v); break;
    case DDocType: n->DocTypeDecl = m.ToString(v); break;
    case DContentType: n->ContentType = m.ToString(v); break;
    case DIgnoreWhite: n->IgnoreWhite = m.ToBoolean(v); break;
    case DLoaded: n->Loaded = TValue(m.ToBoolean(v)); break;
    case DStatus: {
      // a 32-bit integer by valueOf alone; what does not fit (NaN too) is the smallest one
      TValue p = m.ToPrimitive(v, false);
      double d = p.IsObject() ? NAN : std::trunc(m.ToNumber(p));
      n->Status = std::isfinite(d) && d >= -2147483648.0 && d <= 2147483647.0 ? d : -2147483648.0;
      break;
    }
  }
  return TValue();
}

// The first document made puts the accessors of the documents' fields on XML.prototype
// (the player's class makes them in its constructor).
void DefineDocFields(M& m) {
  TObject* xp = m.FXmlProto;
  if (!xp || xp->Find("xmlDecl", true)) return;
  struct { const char* n; int f; } fields[] = {
    {"contentType", DContentType}, {"docTypeDecl", DDocType}, {"ignoreWhite", DIgnoreWhite},
    {"loaded", DLoaded}, {"status", DStatus}, {"xmlDecl", DXmlDecl}};
  for (auto& f : fields) {
    TProp& prop = xp->Put(f.n);
    prop.Getter = m.NewFunction(DocGet, f.f);
    prop.Setter = m.NewFunction(DocSet, f.f);
    prop.Flags = 0;
  }
}

TValue XmlCtor(M& m, TCall& c) {
  TObject* o = This(c);
  if (!Constructing(m, c)) return TValue();
  DefineDocFields(m);
  MakeNode(m, o, ElementNode, TValue::Null());
  o->Kind = TKind::Xml;
  if (!c.Args.empty() && !c.Args[0].IsNullish()) ParseInto(m, o, Str(m, c, 0));
  return c.This;
}
TValue ParseXml(M& m, TCall& c) {
  TObject* self = This(c);
  if (!NodeOf(self)) return TValue();
  ParseInto(m, self, Str(m, c, 0));
  return TValue();
}
TValue CreateElement(M& m, TCall& c) { return NewNode(m, m.FXmlNodeProto, ElementNode, c.Arg(0)); }
TValue CreateTextNode(M& m, TCall& c) { return NewNode(m, m.FXmlNodeProto, TextNode, c.Arg(0)); }

TValue XmlLoad(M& m, TCall& c) {
  TObject* self = This(c);
  if (!self || c.Args.empty()) return TValue(false);
  m.SetOf(self, "loaded", TValue(false));
  m.Define(self, "_bytesLoaded", 0.0, FlagDontEnum | FlagDontDelete);
  m.Define(self, "_bytesTotal", TValue(), FlagDontEnum | FlagDontDelete);
  if (m.FDataLoads.size() < 256) m.FDataLoads.push_back({self, Str(m, c, 0)});
  return TValue(true);
}
TValue XmlOnData(M& m, TCall& c) {
  TObject* self = This(c);
  if (!self) return TValue();
  TValue src = c.Arg(0);
  if (src.IsUndefined()) {
    m.SetOf(self, "loaded", TValue(false));
    m.CallMethodOf(self, "onLoad", {TValue(false)});
    return TValue();
  }
  m.CallMethodOf(self, "parseXML", {src});
  m.SetOf(self, "loaded", TValue(true));
  m.CallMethodOf(self, "onLoad", {TValue(true)});
  return TValue();
}
TValue BytesLoaded(M& m, TCall& c) {
  TObject* self = This(c);
  return self ? m.GetOf(self, c.Callee->Fn->Magic ? "_bytesTotal" : "_bytesLoaded") : TValue();
}
TValue False(M&, TCall&) { return TValue(false); }
// addRequestHeader(name, value) or (array of names and values): kept in _customHeaders
// for a request that is never made; what is neither leaves the list as it is.
TValue AddRequestHeader(M& m, TCall& c) {
  TObject* self = This(c);
  if (!self) return TValue();
  TValue list = m.GetOf(self, "_customHeaders");
  if (!self->Find("_customHeaders", m.CaseSensitive())) {
    list = m.NewArray();
    m.Define(self, "_customHeaders", list, FlagDontEnum);
  }
  if (!list.IsObject() || list.O->Kind != TKind::Array) return TValue();
  auto push = [&](const TValue& v) { m.SetOf(list.O, std::to_string(list.O->Length), v); };
  if (c.Args.size() == 1 && c.Args[0].IsObject() && c.Args[0].O->Kind == TKind::Array) {
    for (const TValue& v : ArrayValues(m, c.Args[0].O)) push(v);
  } else if (c.Args.size() >= 2 && c.Args[0].IsString() && c.Args[1].IsString()) {
    push(c.Args[0]);
    push(c.Args[1]);
  }
  return TValue();
}

// Nothing goes to a server; the object that would take the answer is told it has none yet.
TValue SendAndLoad(M& m, TCall& c) {
  if (!NodeOf(This(c)) || !c.Arg(1).IsObject()) return TValue(false);
  m.SetOf(c.Arg(1).O, "loaded", TValue(false));
  return TValue(true);
}

}  // namespace

void RunDataLoads(TMachine& m) {
  if (m.FDataLoads.empty()) return;
  std::vector<TMachine::TDataLoad> loads;
  loads.swap(m.FDataLoads);
  for (auto& l : loads) {
    std::string bytes;
    bool ok = m.Host().ReadLocal(l.Url, bytes);
    // the text of the file: a NUL ends it; from version 6 on (text read as UTF-8) a
    // byte order mark is no part of it
    int version = m.Root() ? m.Root()->SwfVersion() : m.Version();
    if (version >= 6 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    if (std::size_t nul = bytes.find('\0'); nul != std::string::npos) bytes.resize(nul);
    if (ok && UsesCodepage(m)) bytes = CodepageToUtf8(bytes);
    try {
      if (ok) {
        m.Define(l.Target, "_bytesLoaded", double(bytes.size()), FlagDontEnum | FlagDontDelete);
        m.Define(l.Target, "_bytesTotal", double(bytes.size()), FlagDontEnum | FlagDontDelete);
      }
      // An empty file is no data, as a failed load.
      m.CallMethodOf(l.Target, "onData", {ok && !bytes.empty() ? TValue(bytes) : TValue()});
    } catch (TThrow& t) {
      m.Host().Trace(m.ToString(t.Value));
    } catch (TAbort&) {
    }
  }
}

void InstallXml(TMachine& m) {
  TObject* g = m.Global();
  TObject* np = m.FXmlNodeProto = m.NewObject(m.FObjectProto);
  DefineClass(m, g, "XMLNode", NodeCtor, np);
  // The members are enumerable, as the player has them, and made in its order (a for-in
  // visits them last made first).
  struct { const char* n; TNative f; } methods[] = {
    {"cloneNode", CloneNode}, {"removeNode", RemoveNode}, {"insertBefore", InsertBefore},
    {"appendChild", AppendChild}, {"hasChildNodes", HasChildNodes}, {"toString", NodeToString},
    {"getNamespaceForPrefix", GetNamespaceForPrefix}, {"getPrefixForNamespace", GetPrefixForNamespace}};
  for (auto& f : methods) m.DefineNative(np, f.n, f.f, 0, FlagDontDelete);
  struct { const char* n; int p; bool rw; } props[] = {
    {"attributes", PAttributes, false}, {"childNodes", PChildNodes, false},
    {"firstChild", PFirst, false}, {"lastChild", PLast, false}, {"nextSibling", PNext, false},
    {"nodeName", PName, true}, {"nodeType", PType, false}, {"nodeValue", PValue, true},
    {"parentNode", PParent, false}, {"previousSibling", PPrevious, false},
    {"prefix", PPrefix, false}, {"localName", PLocalName, false}, {"namespaceURI", PNamespace, false}};
  for (auto& p : props) {
    TProp& prop = np->Put(p.n);
    prop.Getter = m.NewFunction(NodeGet, p.p);
    prop.Setter = m.NewFunction(p.rw ? NodeSet : Nothing, p.p);
    prop.Flags = FlagDontDelete;
  }

  // XML's prototype is a node itself, an element without a name
  TObject* xp = m.FXmlProto = NewNode(m, np, 1, TValue());
  // its name was never given: it reads as null, and as the text "undefined" where a
  // name is taken apart
  NodeOf(xp)->Name = TValue();
  DefineClass(m, g, "XML", XmlCtor, xp)->Fn->NativeStorage = true;
  struct { const char* n; TNative f; int magic; } xmethods[] = {
    {"createElement", CreateElement, 0}, {"createTextNode", CreateTextNode, 0},
    {"parseXML", ParseXml, 0}, {"load", XmlLoad, 0}, {"send", False, 0},
    {"sendAndLoad", SendAndLoad, 0}, {"onLoad", Nothing, 0}, {"onData", XmlOnData, 0},
    {"getBytesLoaded", BytesLoaded, 0}, {"getBytesTotal", BytesLoaded, 1},
    {"addRequestHeader", AddRequestHeader, 0}};
  for (auto& f : xmethods) m.DefineNative(xp, f.n, f.f, f.magic, FlagDontDelete);
  g->Extra.push_back(np);  // kept even if a script deletes the classes
  g->Extra.push_back(xp);
}

}  // namespace script
