// LoadVars, and the classes a stand-in player has no device or network for (Camera,
// NetStream, LocalConnection ...): they exist, as menus test for them, construct and
// answer as a machine without the device would.
#include "player/script/builtins.h"

#include <cstdio>

namespace script {

using namespace bi;
using M = TMachine;

namespace {

TValue False(M&, TCall&) { return TValue(false); }

TObject* StubClass(M& m, TObject* owner, const char* name, std::initializer_list<const char*> methods,
                   TNative ctor = StubCtor, TNative method = Nothing) {
  TObject* proto = m.NewObject(m.FObjectProto);
  TObject* fn = DefineClass(m, owner, name, ctor, proto);
  for (const char* n : methods) m.DefineNative(proto, n, method);
  return fn;
}

TObject* StubObject(M& m, TObject* owner, const char* name, std::initializer_list<const char*> methods,
                    TNative method = Nothing) {
  TObject* o = m.NewPlain();
  m.Define(owner, name, o, FlagDontEnum);
  for (const char* n : methods) m.DefineNative(o, n, method);
  return o;
}

// ---- LoadVars ------------------------------------------------------------------------

std::string UrlEncode(const std::string& s) {
  std::string out;
  for (unsigned char ch : s) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
        ch == '-' || ch == '_' || ch == '.' || ch == '*') {
      out += char(ch);
    } else if (ch == ' ') {
      out += '+';
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", ch);
      out += buf;
    }
  }
  return out;
}

std::string UrlDecode(const std::string& s) {
  std::string out;
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') out += ' ';
    else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else out += s[i];
  }
  return out;
}

// name=value pairs split at "&", each set on the object
void Decode(M& m, TObject* o, const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    m.ChargeSteps(1);
    std::size_t j = text.find('&', i);
    if (j == std::string::npos) j = text.size();
    std::string pair = text.substr(i, j - i);
    std::size_t eq = pair.find('=');
    if (eq != std::string::npos) m.SetOf(o, UrlDecode(pair.substr(0, eq)), TValue(UrlDecode(pair.substr(eq + 1))));
    else if (!pair.empty()) m.SetOf(o, UrlDecode(pair), TValue(""));
    i = j + 1;
  }
}

TValue LvDecode(M& m, TCall& c) {
  TObject* o = This(c);
  if (o && !c.Args.empty()) Decode(m, o, Str(m, c, 0));
  return TValue();
}
TValue LvToString(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue();
  std::string out;
  std::vector<std::string> keys = m.Keys(o);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    if (!out.empty()) out += '&';
    out += UrlEncode(*it) + "=" + UrlEncode(m.ToString(m.GetOf(o, *it)));
  }
  return out;
}
TValue LvLoad(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o || c.Args.empty()) return TValue(false);
  m.SetOf(o, "loaded", TValue(false));
  if (m.FDataLoads.size() < 256) m.FDataLoads.push_back({o, Str(m, c, 0)});
  return TValue(true);
}
TValue LvOnData(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue();
  if (c.Arg(0).IsUndefined()) {
    m.CallMethodOf(o, "onLoad", {TValue(false)});
    return TValue();
  }
  m.CallMethodOf(o, "decode", {c.Arg(0)});
  m.SetOf(o, "loaded", TValue(true));
  m.CallMethodOf(o, "onLoad", {TValue(true)});
  return TValue();
}
TValue LvBytes(M& m, TCall& c) {
  TObject* o = This(c);
  return o ? m.GetOf(o, c.Callee->Fn->Magic ? "_bytesTotal" : "_bytesLoaded") : TValue();
}


}  // namespace

void InstallStubs(TMachine& m) {
  TObject* g = m.Global();

  TObject* lv = StubClass(m, g, "LoadVars", {});
  lv->Fn->NativeStorage = true;
  TObject* lp = m.GetOf(lv, "prototype").O;
  struct { const char* n; TNative f; int magic; } lvm[] = {
    {"load", LvLoad, 0}, {"send", False, 0}, {"sendAndLoad", False, 0}, {"decode", LvDecode, 0},
    {"toString", LvToString, 0}, {"getBytesLoaded", LvBytes, 0}, {"getBytesTotal", LvBytes, 1},
    {"addRequestHeader", Nothing, 0}, {"onData", LvOnData, 0}, {"onLoad", Nothing, 0}};
  for (auto& f : lvm) m.DefineNative(lp, f.n, f.f, f.magic);
  m.Define(lp, "contentType", TValue("application/x-www-form-urlencoded"), FlagDontEnum);

  TObject* acc = StubObject(m, g, "Accessibility", {"isActive", "sendEvent", "updateProperties"});
  m.DefineNative(acc, "isActive", False);
  LockProto(acc);
  InstallSelection(m);
  InstallSound(m);
  StubClass(m, g, "TextSnapshot", {"findText", "getCount", "getSelected", "getSelectedText", "getText", "hitTestTextNearPos", "setSelectColor", "setSelected"});
  InstallVideo(m);

  TValue text = m.GetOf(g, "TextField");
  if (text.IsObject()) {
    TObject* sheet = StubClass(m, text.O, "StyleSheet", {"clear", "getStyle", "getStyleNames", "load", "parseCSS", "setStyle", "transform"});
    sheet->Fn->NativeStorage = true;
    TProp* p = text.O->Find("StyleSheet", true);
    if (p) p->Flags |= FlagV7;
    TValue sheetProto = m.GetOf(sheet, "prototype");
    if (sheetProto.IsObject()) InstallStyleSheet(m, sheetProto.O);
    // TextField.prototype is hidden from version 5 movies
    if (TProp* proto = text.O->Find("prototype", true)) {
      proto->Flags |= FlagV6;
      // and so is what it inherits
      if (proto->Value.IsObject()) proto->Value.O->ProtoFlags |= FlagV6;
    }
  }
  // AsBroadcaster's prototype is there from version 6 on
  TValue bc = m.GetOf(g, "AsBroadcaster");
  if (bc.IsObject())
    if (TProp* p = bc.O->Find("prototype", true)) p->Flags |= FlagV6;
}

}  // namespace script
