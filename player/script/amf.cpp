#include "player/script/amf.h"

#include "player/script/builtins.h"

#include <algorithm>
#include <cstring>

namespace script {

void TAmfWriter::Double(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  for (int i = 7; i >= 0; --i) U8(unsigned(bits >> (i * 8)));
}

void TAmfWriter::Name(const std::string& s) {
  std::string t = s.substr(0, 0xFFFF);
  U16(unsigned(t.size()));
  Out += t;
}

void TAmfWriter::Check() {
  if (Out.size() > Limit) throw TAbort{"AMF data too large"};
  Vm.ChargeSteps(1);
}

// A call reads through getters; one that throws sends undefined.
TValue TAmfWriter::Read(TObject* o, const std::string& name) {
  if (!Remoting) return Vm.GetOf(o, name);
  try {
    return Vm.GetOf(o, name);
  } catch (TThrow&) {
    return TValue();
  }
}

// Properties in the order they were made; functions are left out.
void TAmfWriter::Props(TObject* o, int depth) {
  std::vector<std::string> keys = Vm.Keys(o);
  for (auto it = keys.begin(); it != keys.end(); ++it) {
    TValue v = Read(o, *it);
    if (v.IsObject() && v.O->IsFunction()) continue;
    Name(*it);
    Value(v, depth + 1);
  }
  U16(0);
  U8(9);
}

// The name a class was registered under, for an object that class made; empty for
// others. Which class made it is its own record, whatever its flags hide. Of several
// names of one class, the last registered.
std::string TAmfWriter::TypeName(TObject* o) {
  auto when = [&](const std::string& key) {
    auto it = Vm.FRegisteredWhen.find(key);
    return it == Vm.FRegisteredWhen.end() ? uint64_t(0) : it->second;
  };
  for (const char* field : {"__constructor__", "constructor"}) {
    const TProp* p = o->Find(field, true);
    if (!p || !p->Alive || p->Getter || !p->Value.IsObject()) continue;
    // the names of the writing movie's kind of version first
    for (int pass = 0; pass < 2; ++pass) {
      std::string found;
      uint64_t latest = 0;
      if ((pass == 0) == (Vm.Version() >= 7)) {
        for (auto& [name, ctor] : Vm.FRegistered)
          if (ctor == p->Value.O && (found.empty() || when(name) > latest)) found = name, latest = when(name);
      } else {
        for (auto& [key, r] : Vm.FRegisteredOld)
          if (r.second == p->Value.O && (found.empty() || when(key) > latest)) found = r.first, latest = when(key);
      }
      if (!found.empty()) return found;
    }
  }
  return {};
}

void TAmfWriter::Value(const TValue& v, int depth) {
  Check();
  switch (v.Type) {
    case TType::Undefined: U8(6); return;
    case TType::Null: U8(5); return;
    case TType::Boolean: U8(1); U8(v.B ? 1 : 0); return;
    case TType::Number: U8(0); Double(v.N); return;
    case TType::String:
      if (v.S.size() > 0xFFFF) { U8(0x0C); U32(uint32_t(v.S.size())); Out += v.S; }
      else { U8(2); Name(v.S); }
      return;
    case TType::Object: break;
  }
  TObject* o = v.O;
  if (FunctionAsObject && depth == 1 && o->IsFunction() && o->Kind != TKind::Clip) {
    Seen.push_back(o);
    U8(3);
    Props(o, depth);
    return;
  }
  if (o->Kind == TKind::Clip || o->IsFunction() || depth > 64) { U8(6); return; }
  for (std::size_t i = 0; i < Seen.size() && !Copies; ++i)
    if (Seen[i] == o && i < 0xFFFF) { U8(7); U16(unsigned(i)); return; }
  for (const auto& [on, i] : Path)
    if (on == o && i < 0xFFFF) { U8(7); U16(unsigned(i)); return; }
  Seen.push_back(o);
  struct TOnPath {
    std::vector<std::pair<TObject*, std::size_t>>& P;
    ~TOnPath() { P.pop_back(); }
  } onPath{Path};
  Path.push_back({o, Seen.size() - 1});
  if (o->Kind == TKind::Date) { U8(0x0B); Double(o->Prim.N); U16(0); return; }
  if (o->Kind == TKind::Xml) {
    std::string s = Vm.ToString(v);
    U8(0x0F); U32(uint32_t(s.size())); Out += s;
    return;
  }
  if (o->Kind == TKind::Array) {
    bool named = !Remoting;
    for (const TProp& p : o->Props) {
      uint32_t index;
      if (named) break;
      if (p.Alive && !(p.Flags & FlagDontEnum) && p.Name != "length" && !ArrayIndex(p.Name, index))
        named = true;
    }
    if (!named) {
      // only elements: as many as its length, holes undefined
      U8(0x0A);
      U32(o->Length);
      for (uint32_t i = 0; i < o->Length; ++i) {
        Value(Read(o, std::to_string(i)), depth + 1);
      }
      return;
    }
    // a stored array keeps its length and its elements by name, holes and all
    U8(8);
    U32(o->Length);
    Props(o, depth);
    return;
  }
  std::string type = TypeName(o);
  if (!type.empty()) {
    U8(0x10);
    Name(type);
  } else {
    U8(3);
  }
  Props(o, depth);
}

unsigned TAmfReader::U8() { if (P >= In.size()) { Ok = false; return 0; } return (unsigned char)In[P++]; }
unsigned TAmfReader::U16() { unsigned a = U8(); return (a << 8) | U8(); }
uint32_t TAmfReader::U32() { uint32_t a = U16(); return (a << 16) | U16(); }
double TAmfReader::Double() {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | U8();
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
std::string TAmfReader::Bytes(std::size_t n) {
  if (n > In.size() - std::min(P, In.size())) { Ok = false; return {}; }
  std::string s = In.substr(P, n);
  P += n;
  return s;
}

void TAmfReader::Props(TObject* o, int depth) {
  while (Ok) {
    std::string name = Name();
    if (name.empty() && P < In.size() && (unsigned char)In[P] == 9) { ++P; return; }
    TValue v = Value(depth + 1);
    if (Ok) Vm.SetOf(o, name, v);
  }
}

TValue TAmfReader::Value(int depth) {
  Vm.ChargeSteps(1);
  if (depth > 64) { Ok = false; return TValue(); }
  switch (U8()) {
    case 0: return Double();
    case 1: return TValue(U8() != 0);
    case 2: return TValue(Name());
    case 0x0C: return TValue(Bytes(U32()));
    case 5: return TValue::Null();
    case 6: return TValue();
    case 7: { unsigned i = U16(); return i < Seen.size() ? TValue(Seen[i]) : TValue(); }
    case 0x0B: {
      double t = Double();
      U16();
      TValue d = Vm.Construct(Vm.GetOf(Vm.Global(), "Date"), {TValue(t)});
      if (d.IsObject()) Seen.push_back(d.O);
      return d;
    }
    case 0x0F: {
      std::string s = Bytes(U32());
      TValue x = Vm.Construct(Vm.GetOf(Vm.Global(), "XML"), {TValue(s)});
      if (x.IsObject()) Seen.push_back(x.O);
      return x;
    }
    case 3: { TObject* o = Vm.NewPlain(); Seen.push_back(o); Props(o, depth); return TValue(o); }
    case 0x10: { Name(); TObject* o = Vm.NewPlain(); Seen.push_back(o); Props(o, depth); return TValue(o); }
    case 8: {
      uint32_t n = U32();
      TObject* a = Vm.NewArray();
      Seen.push_back(a);
      Props(a, depth);
      if (Ok && a->Length < n && n < (1u << 24)) a->Length = n;
      return TValue(a);
    }
    case 0x0A: {
      uint32_t n = U32();
      if (n > In.size()) { Ok = false; return TValue(); }
      TObject* a = Vm.NewArray();
      Seen.push_back(a);
      for (uint32_t i = 0; i < n && Ok; ++i) Vm.SetOf(a, std::to_string(i), Value(depth + 1));
      return TValue(a);
    }
  }
  Ok = false;
  return TValue();
}

}  // namespace script
