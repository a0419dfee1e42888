#include "player/script/amf.h"

#include "player/script/builtins.h"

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
// others. Which class made it is its own record, whatever its flags hide.
std::string TAmfWriter::TypeName(TObject* o) {
  for (const char* field : {"__constructor__", "constructor"}) {
    const TProp* p = o->Find(field, true);
    if (!p || !p->Alive || p->Getter || !p->Value.IsObject()) continue;
    // the names of the writing movie's kind of version first
    for (int pass = 0; pass < 2; ++pass) {
      if ((pass == 0) == (Vm.Version() >= 7)) {
        for (auto& [name, ctor] : Vm.FRegistered)
          if (ctor == p->Value.O) return name;
      } else {
        for (auto& [key, r] : Vm.FRegisteredOld)
          if (r.second == p->Value.O) return r.first;
      }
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
  if (o->Kind == TKind::Clip || o->IsFunction() || depth > 64) { U8(6); return; }
  for (std::size_t i = 0; i < Seen.size(); ++i)
    if (Seen[i] == o && i < 0xFFFF) { U8(7); U16(unsigned(i)); return; }
  Seen.push_back(o);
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
  std::string type = Remoting ? TypeName(o) : std::string();
  if (!type.empty()) {
    U8(0x10);
    Name(type);
  } else {
    U8(3);
  }
  Props(o, depth);
}

}  // namespace script
