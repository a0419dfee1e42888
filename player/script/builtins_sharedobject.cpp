// SharedObject.getLocal: a movie's small store of data between runs, kept by the host
// (a folder of the user's profile) in the reference's file form: a header, then each
// property of data in AMF0. getSize is the size of that file.
#include "player/script/amf.h"
#include "player/script/builtins.h"

#include <cmath>
#include <cstring>

namespace script {

using namespace bi;
using M = TMachine;

namespace {

const uint16_t H = FlagDontEnum | FlagDontDelete;
const std::size_t MaxSharedBytes = 1u << 20;  // what one store may hold

// ---- the file ------------------------------------------------------------------------

struct TShared : TNativeData {
  std::string Key;   // where the host keeps it
  std::string Name;  // as the movie named it
};

TShared* SharedOf(const TValue& v) {
  if (!v.IsObject() || !v.O->Data) return nullptr;
  return dynamic_cast<TShared*>(v.O->Data.get());
}

std::string Encode(M& m, TObject* so, const TShared& s) {
  TAmfWriter w(m);
  w.Limit = MaxSharedBytes;
  TValue data = m.GetOf(so, "data");
  if (data.IsObject() && !data.O->IsFunction()) {
    std::vector<std::string> keys = m.Keys(data.O);
    for (auto it = keys.begin(); it != keys.end(); ++it) {
      TValue v = m.GetOf(data.O, *it);
      if (v.IsObject() && v.O->IsFunction()) continue;
      w.Name(*it);
      w.Value(v, 1);
      w.U8(0);
    }
  }
  std::string body = "TCSO";
  body += std::string("\x00\x04\x00\x00\x00\x00", 6);
  std::string name = s.Name.substr(0, 0xFFFF);
  body += char(name.size() >> 8);
  body += char(name.size() & 0xFF);
  body += name;
  body += std::string(4, '\0');  // AMF0
  body += w.Out;
  std::string out("\x00\xBF", 2);
  uint32_t n = uint32_t(body.size());
  for (int i = 3; i >= 0; --i) out += char((n >> (i * 8)) & 0xFF);
  return out + body;
}

void Decode(M& m, TObject* data, const std::string& file) {
  TAmfReader r{m, file};
  if (r.U16() != 0x00BF) return;
  r.U32();
  if (r.Bytes(4) != "TCSO") return;
  r.Bytes(6);
  r.Name();
  if (r.U32() != 0) return;  // only AMF0
  while (r.Ok && r.P < file.size()) {
    std::string name = r.Name();
    TValue v = r.Value(1);
    r.U8();
    if (r.Ok) m.SetOf(data, name, v);
  }
}

// Names the reference refuses: empty, or holding a character a file name or a path
// could misread.
bool ValidName(const std::string& s) {
  if (s.empty()) return false;
  for (char ch : s)
    if (std::strchr("~%&\\;:\"',<>?# ", ch) || (unsigned char)ch < 32) return false;
  return true;
}

void Open(M& m, TObject* so, const std::string& key, const std::string& name) {
  auto* s = new TShared;
  s->Key = key;
  s->Name = name;
  so->Data.reset(s);
  TObject* data = m.NewPlain();
  m.Define(so, "data", data, FlagDontDelete);
  std::string file;
  if (m.Host().ReadShared(key, file) && file.size() <= MaxSharedBytes) Decode(m, data, file);
}

TValue GetLocal(M& m, TCall& c) {
  if (c.Args.empty()) return TValue::Null();
  std::string name = Str(m, c, 0);
  std::string path = c.Args.size() > 1 && !c.Args[1].IsNullish() ? Str(m, c, 1) : "";
  if (!ValidName(name) || path.find("..") != std::string::npos) return TValue::Null();
  std::string key = path + "/" + name;
  TObject* ctor = c.Callee->Extra.empty() ? nullptr : c.Callee->Extra[0];
  if (!ctor) return TValue::Null();
  for (const TValue& v : ctor->ExtraValues)
    if (TShared* s = SharedOf(v))
      if (s->Key == key) return v;
  if (ctor->ExtraValues.size() >= 256) return TValue::Null();
  TValue proto = m.GetOf(ctor, "prototype");
  TObject* so = m.NewObject(proto.IsObject() ? proto.O : m.FObjectProto);
  Open(m, so, key, name);
  ctor->ExtraValues.push_back(TValue(so));
  return TValue(so);
}

// The player's own step of getLocal, open to ASnative: (object, name, path) makes the
// object the store of that name, with its data read.
TValue OpenInto(M& m, TCall& c) {
  if (!c.Arg(0).IsObject() || c.Args.size() < 2) return TValue(false);
  std::string name = Str(m, c, 1);
  std::string path = c.Args.size() > 2 && !c.Args[2].IsNullish() ? Str(m, c, 2) : "";
  if (!ValidName(name) || path.find("..") != std::string::npos) return TValue(false);
  TObject* so = c.Arg(0).O;
  if (so->Kind != TKind::Object || so->Data) return TValue(false);
  Open(m, so, path + "/" + name, name);
  return TValue(true);
}

TValue Flush(M& m, TCall& c) {
  TShared* s = SharedOf(c.This);
  if (!s) return TValue();
  return TValue(m.Host().WriteShared(s->Key, Encode(m, c.ThisObject(), *s)));
}

TValue GetSize(M& m, TCall& c) {
  TShared* s = SharedOf(c.This);
  if (!s) return TValue();
  return double(Encode(m, c.ThisObject(), *s).size());
}

TValue Clear(M& m, TCall& c) {
  TShared* s = SharedOf(c.This);
  if (!s) return TValue();
  m.SetOf(c.ThisObject(), "data", m.NewPlain());
  m.Host().WriteShared(s->Key, "");
  return TValue();
}

TValue False(M&, TCall&) { return TValue(false); }
// gives nothing back, to super() either; new makes the object
TValue Ctor(M&, TCall&) { return TValue(); }

}  // namespace

void InstallSharedObject(TMachine& m) {
  TObject* proto = m.NewPlain();
  TObject* ctor = DefineClass(m, m.Global(), "SharedObject", Ctor, proto);
  m.DefineNative(proto, "connect", False);
  m.DefineNative(proto, "send", Nothing);
  m.DefineNative(proto, "flush", Flush);
  m.DefineNative(proto, "close", Nothing);
  m.DefineNative(proto, "getSize", GetSize);
  m.DefineNative(proto, "setFps", False);
  m.DefineNative(proto, "clear", Clear);
  TObject* get = m.NewFunction(GetLocal);
  get->Fn->Name = "getLocal";
  get->Extra.push_back(ctor);
  m.Define(ctor, "getLocal", get, H);
  m.DefineNative(ctor, "getRemote", [](M&, TCall&) { return TValue::Null(); }, 0, H);
  m.DefineNative(ctor, "deleteAll", Nothing, 0, H);
  m.DefineNative(ctor, "getDiskUsage", Nothing, 0, H);
  // kept where ASnative finds it, out of the scripts' sight
  TObject* open = m.NewFunction(OpenInto);
  open->Fn->Name = "SharedObject.open";
  ctor->Extra.push_back(open);
  m.FSharedOpen = open;
}

}  // namespace script
