// Objects, properties, conversions and calls of the machine.
#include "player/script/machine.h"
#include "player/script/builtins.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace script {

// ---- properties ----------------------------------------------------------------------

TProp* TObject::Find(const std::string& name, bool caseSensitive) {
  if (caseSensitive) {
    auto it = Index.find(name);
    return it == Index.end() ? nullptr : &Props[it->second];
  }
  auto it = LIndex.find(Lower(name));
  return it == LIndex.end() ? nullptr : &Props[it->second];
}

TProp& TObject::Put(const std::string& name) {
  auto it = Index.find(name);
  if (it != Index.end()) return Props[it->second];
  uint32_t idx = uint32_t(Props.size());
  Props.push_back(TProp{});
  Props.back().Name = name;
  Index.emplace(name, idx);
  LIndex.emplace(Lower(name), idx);
  return Props.back();
}

void TObject::Reindex() {
  std::vector<TProp> keep;
  keep.reserve(Props.size() - Dead);
  uint32_t slot = 0;
  for (uint32_t i = 0; i < Props.size(); ++i) {
    if (ProtoSlot && i + 1 == ProtoSlot) slot = uint32_t(keep.size()) + 1;
    if (Props[i].Alive) keep.push_back(std::move(Props[i]));
  }
  if (ProtoSlot) ProtoSlot = slot ? slot : uint32_t(keep.size()) + 1;
  Props.swap(keep);
  Index.clear();
  LIndex.clear();
  for (uint32_t i = 0; i < Props.size(); ++i) {
    Index.emplace(Props[i].Name, i);
    LIndex.emplace(Lower(Props[i].Name), i);
  }
  Dead = 0;
}

bool TObject::Remove(const std::string& name, bool caseSensitive) {
  TProp* p = Find(name, caseSensitive);
  if (!p) return false;
  if (p->Flags & FlagDontDelete) return false;
  p->Alive = false;
  ++Dead;
  Reindex();
  return true;
}

static bool VisibleIn(uint16_t flags, int version) {
  if ((flags & FlagV6) && version < 6) return false;
  if ((flags & 0x100) && version == 6) return false;  // this bit hides from version 6 only
  if ((flags & FlagV7) && version < 7) return false;
  if ((flags & FlagV8) && version < 8) return false;
  if ((flags & FlagV9) && version < 9) return false;
  if ((flags & FlagV10) && version < 10) return false;
  return true;
}

static bool Visible(const TProp& p, int version) {
  return p.Alive && VisibleIn(p.Flags, version);
}

bool TMachine::VisibleFlags(uint16_t flags) const { return VisibleIn(flags, FVersion); }

TObject* TMachine::Up(const TObject* o) const {
  if (!o->Proto || !o->HasProto || !VisibleIn(o->ProtoFlags, FVersion)) return nullptr;
  return o->Proto;
}

// The value of a name of at most maxLen decimal digits without a leading zero (modulo
// 2^64 past that).
static bool DecimalName(const std::string& s, std::size_t maxLen, uint64_t& v) {
  if (s.empty() || s.size() > maxLen || (s.size() > 1 && s[0] == '0')) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  return true;
}

static bool IsIndex(const std::string& s, uint32_t& idx) {
  uint64_t v;
  if (!DecimalName(s, 10, v) || v >= 0xFFFFFFFFull) return false;
  idx = uint32_t(v);
  return true;
}

bool ArrayIndex(const std::string& name, uint32_t& index) { return IsIndex(name, index); }

// A name as the reference reads an element's index when it grows an array: a name of
// decimal digits modulo 2^32; before version 6 also a decimal number with a sign or a
// fraction ("-3", "2.2"), converted to a 32-bit integer. Either is taken as a signed
// 32-bit integer.
static bool WrappedIndex(const std::string& s, int version, int32_t& idx) {
  uint64_t v;
  if (DecimalName(s, 20, v)) {
    idx = int32_t(uint32_t(v));
    return true;
  }
  if (version >= 6) return false;
  std::size_t i = 0, n = s.size();
  if (i < n && s[i] == '-') ++i;
  std::size_t digits = i;
  while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == digits || (i - digits > 1 && s[digits] == '0')) return false;
  if (i < n && s[i] == '.') {
    std::size_t f = ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == f) return false;
  }
  if (i != n) return false;
  idx = ToInt32(std::strtod(s.c_str(), nullptr));
  return true;
}

// ---- heap ----------------------------------------------------------------------------

TObject* TMachine::NewObject(TObject* proto) {
  if (FHeap.size() >= MaxObjects) {
    Collect();
    if (FHeap.size() >= MaxObjects) throw TAbort{"too many objects"};
  }
  TObject* o = new TObject;
  o->Proto = proto;
  o->HasProto = proto != nullptr;
  FHeap.push_back(o);
  return o;
}

TObject* TMachine::NewArray(std::vector<TValue> elems) {
  TObject* o = NewObject(FArrayProto);
  o->Kind = TKind::Array;
  for (std::size_t i = 0; i < elems.size(); ++i) o->Put(std::to_string(i)).Value = std::move(elems[i]);
  o->Length = uint32_t(elems.size());
  return o;
}

// A function is made as an instance of the Function of the moment: its constructor is
// that, its __proto__ whatever that has as prototype; neither when it is no function.
void TMachine::MadeByFunction(TObject* o) {
  if (!FFunctionCtor) return;
  const TProp* p = FGlobal ? FGlobal->Find("Function", true) : nullptr;
  if (!p || !p->Alive || p->Getter) {  // the built-ins being made
    Define(o, "constructor", FFunctionCtor, FlagDontEnum);
    return;
  }
  TValue ctor = p->Value;
  if (ctor.IsObject() && ctor.O->IsFunction()) {
    const TProp* pp = ctor.O->Find("prototype", true);
    TValue protoV = pp && pp->Alive && !pp->Getter ? pp->Value : TValue();
    if (!(protoV.IsObject() && protoV.O == o->Proto)) {
      uint16_t flags = o->ProtoFlags;
      o->SetProto(protoV);
      o->ProtoFlags = flags;
    }
    Define(o, "constructor", ctor, FlagDontEnum);
  } else {
    o->Proto = nullptr;
    o->HasProto = false;
  }
}

TObject* TMachine::NewFunction(TNative fn, int magic, TObject* proto) {
  TObject* o = NewObject(FFunctionProto);
  o->Kind = TKind::Function;
  // movies before version 6 do not see a function's chain
  o->ProtoFlags |= FlagV6;
  o->Fn.reset(new TFuncData);
  o->Fn->Native = fn;
  o->Fn->Magic = magic;
  MadeByFunction(o);
  if (proto) {
    Define(o, "prototype", proto, FlagDontEnum | FlagDontDelete);
    Define(proto, "constructor", o, FlagDontEnum | FlagDontDelete);
  }
  return o;
}

TObject* TMachine::NewString(const std::string& s) {
  TObject* o = NewObject(FStringProto);
  // String.prototype as it is now, which a movie may have replaced
  if (FStringCtor)
    if (const TProp* p = FStringCtor->Find("prototype", true); p && p->Alive && !p->Getter &&
        !(p->Value.IsObject() && p->Value.O == FStringProto))
      o->SetProto(p->Value);
  o->Kind = TKind::String;
  o->Prim = TValue(s);
  // movies before version 6 count bytes
  Define(o, "length", double(FVersion < 6 ? s.size() : ToUtf16(s).size()), FlagDontEnum | FlagDontDelete);
  return o;
}

void TMachine::Mark(TObject* root) {
  std::vector<TObject*> todo{root};
  while (!todo.empty()) {
    TObject* o = todo.back();
    todo.pop_back();
    if (!o || o->Marked) continue;
    o->Marked = true;
    todo.push_back(o->Proto);
    for (const TProp& p : o->Props) {
      if (p.Value.Type == TType::Object) todo.push_back(p.Value.O);
      todo.push_back(p.Getter);
      todo.push_back(p.Setter);
    }
    if (o->Prim.Type == TType::Object) todo.push_back(o->Prim.O);
    if (o->Fn) {
      for (TObject* s : o->Fn->Scope) todo.push_back(s);
      todo.push_back(o->Fn->Target);
    }
    todo.push_back(o->SuperThis);
    todo.push_back(o->SuperProto);
    if (o->Watches)
      for (auto& w : *o->Watches) {
        todo.push_back(w.second.Callback);
        if (w.second.User.Type == TType::Object) todo.push_back(w.second.User.O);
      }
    for (TObject* x : o->Extra) todo.push_back(x);
    for (TObject* x : o->Interfaces) todo.push_back(x);
    if (o->Data) o->Data->Mark(todo);
    for (const TValue& v : o->ExtraValues)
      if (v.Type == TType::Object) todo.push_back(v.O);
  }
}

// ---- clips ---------------------------------------------------------------------------

TObject* TMachine::ClipObject(IClip* clip) {
  if (!clip) return nullptr;
  if (clip->Script) return clip->Script;
  TObject* proto = ClipProtoFor(clip->SwfVersion(), clip->Kind() == TClipKind::Button ? 1
                                                   : clip->Kind() == TClipKind::Text ? 2
                                                   : clip->Kind() == TClipKind::Video ? 3 : 0);
  TObject* o = NewObject(proto);
  o->Kind = TKind::Clip;
  o->Clip = clip;
  clip->Script = o;
  // a reference keeps the path the clip had when it was first referred to: renamed and
  // then removed, the clip is looked for again by that path
  o->ClipPath = ClipTarget(clip, false);
  FClips.push_back(clip);
  if (clip->Level() >= 0) DefineLevelVariables(*this, o);
  if (clip->Kind() == TClipKind::Text && FFieldMade) FFieldMade(*this, o);
  return o;
}

// New content in the clip: the script object stays (references to it hold), its
// variables and class go with the old content.
void TMachine::ResetClip(IClip* clip) {
  if (!clip || !clip->Script) return;
  TObject* o = clip->Script;
  o->Props.clear();
  o->Index.clear();
  o->LIndex.clear();
  o->Dead = 0;
  o->Proto = ClipProtoFor(clip->SwfVersion(), 0);
  o->HasProto = true;
  o->ProtoOther.reset();
}

void TMachine::Detach(IClip* clip) {
  if (!clip) return;
  if (FFocus == clip) FFocus = nullptr;
  if (clip->Script) {
    if (clip->Script->ClipPath.empty()) clip->Script->ClipPath = ClipTarget(clip, false);
    clip->Script->Clip = nullptr;
    clip->Script = nullptr;
  }
  FClips.erase(std::remove(FClips.begin(), FClips.end(), clip), FClips.end());
}

TObject* TMachine::LiveClip(TObject* o) {
  if (!o || o->Kind != TKind::Clip || o->Clip) return o;
  if (o->ClipPath.empty()) return nullptr;
  IClip* c = ResolveClipPath(nullptr, o->ClipPath);
  return c ? ClipObject(c) : nullptr;
}

std::string TMachine::ClipTarget(IClip* clip, bool slashes) {
  if (!clip) return "";
  std::vector<std::string> names;
  IClip* c = clip;
  int level = 0;
  while (c) {
    if (!c->Parent()) {
      // a level moved by swapDepths is named by its first number, found by its new one
      int n = slashes ? c->Level() : c->HomeLevel();
      level = n < 0 ? 0 : n;
      break;
    }
    names.push_back(c->Name());
    c = c->Parent();
  }
  std::string out;
  if (slashes) {
    if (names.empty()) return level == 0 ? "/" : "_level" + std::to_string(level);
    if (level != 0) out = "_level" + std::to_string(level);
    for (auto it = names.rbegin(); it != names.rend(); ++it) out += "/" + *it;
    return out;
  }
  out = "_level" + std::to_string(level);
  for (auto it = names.rbegin(); it != names.rend(); ++it) out += "." + *it;
  return out;
}

// ---- get / set -----------------------------------------------------------------------

TValue TMachine::Get(const TValue& v, const std::string& name) {
  if (v.IsObject()) return GetOf(v.O, name);
  if (v.IsNullish()) return TValue();
  if (v.Type == TType::String && name == "length")
    return double(FVersion < 6 ? v.S.size() : ToUtf16(v.S).size());
  TObject* proto = v.Type == TType::String ? FStringProto
                 : v.Type == TType::Number ? FNumberProto : FBooleanProto;
  // Methods of a primitive see the primitive boxed.
  TObject* box = ToObject(v);
  (void)proto;
  return GetOf(box, name);
}

TObject* TMachine::DanglingClip(TObject* obj) {
  if (obj->ClipPath.empty()) return nullptr;
  IClip* c = ResolveClipPath(nullptr, obj->ClipPath);
  return c ? ClipObject(c) : nullptr;
}

TValue TMachine::GetOf(TObject* obj, const std::string& name, TObject* thisObj) {
  if (!obj) return TValue();
  bool cs = CaseSensitive();
  if (obj->Kind == TKind::Super) {
    return GetOf(SuperStart(obj), name, obj->SuperThis);
  }
  if (obj->Kind == TKind::Clip && !obj->Clip && (!thisObj || thisObj == obj)) {
    // a removed clip's reference finds the clip now at its path, or nothing
    obj = DanglingClip(obj);
    if (!obj) return TValue();
    thisObj = nullptr;
  }
  if (!thisObj) thisObj = obj;
  if (name == "__proto__") {
    if (!obj->HasProto || !VisibleIn(obj->ProtoFlags, FVersion)) return TValue();
    if (obj->Proto) return TValue(obj->Proto);
    return obj->ProtoOther ? *obj->ProtoOther : TValue();
  }
  if (obj->Kind == TKind::Array && name == "length") {
    const TProp* own = obj->Find(name, cs);
    if (!own || !own->Alive || !own->Getter) return double(int32_t(obj->Length));
  } else if (obj->Kind == TKind::Clip) {
    // a property the script added with addProperty hides the clip's own one
    const TProp* own = obj->Find(name, cs);
    TValue out;
    if (!(own && own->Alive && own->Getter && Visible(*own, FVersion)) &&
        ClipMagicGet(obj, name, out))
      return out;
  }
  TObject* o = obj;
  for (int depth = 0; o && depth < 256; ++depth, o = Up(o)) {
    // a display object as the prototype of an object that is none lends it nothing
    if (o != obj && o->Kind == TKind::Clip && obj->Kind != TKind::Clip) return TValue();
    TProp* p = o->Find(name, cs);
    if (p && Visible(*p, FVersion)) {
      if (p->Getter) {
        if (PropertyBusy(thisObj, name)) return p->Value;
        TObject* getter = p->Getter;
        TBusy busy(*this, thisObj, name);
        return Call(getter, thisObj, {});
      }
      if (p->Setter && !p->Getter && p->Value.IsUndefined()) return TValue();
      return p->Value;
    }
    if (o != obj && o->Kind == TKind::Clip) {
      TValue out;
      if (ClipMagicGet(o, name, out)) return out;
    }
  }
  // __resolve answers for a missing property
  // (the first object or function of that name up the chain; a primitive there is
  // passed over, a getter answers nothing)
  if (name != "__resolve") {
    TObject* o = obj;
    for (int depth = 0; o && depth < 256; ++depth, o = Up(o)) {
      const TProp* p = o->Find("__resolve", cs);
      if (!p || !Visible(*p, FVersion)) continue;
      if (p->Getter || p->Setter) return TValue();
      if (!p->Value.IsObject() || p->Value.O->Kind == TKind::Clip) continue;
      if (p->Value.O->IsFunction()) return Call(p->Value, thisObj, {TValue(name)});
      return TValue();
    }
  }
  return TValue();
}

void TMachine::Set(const TValue& v, const std::string& name, const TValue& val) {
  if (v.IsObject()) SetOf(v.O, name, val);
}

namespace {

std::string UrlDecode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') out += ' ';
    else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit((unsigned char)s[i + 1]) &&
             std::isxdigit((unsigned char)s[i + 2])) {
      out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else out += s[i];
  }
  return out;
}

}  // namespace

void TMachine::SetUrlVariables(TObject* obj, const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find('&', i);
    if (j == std::string::npos) j = text.size();
    std::string pair = text.substr(i, j - i);
    std::size_t eq = pair.find('=');
    if (eq != std::string::npos)
      SetOf(obj, UrlDecode(pair.substr(0, eq)), TValue(UrlDecode(pair.substr(eq + 1))));
    i = j + 1;
  }
}

void TMachine::SetOf(TObject* obj, const std::string& name, const TValue& val) {
  if (!obj) return;
  bool cs = CaseSensitive();
  if (obj->Kind == TKind::Super) obj = obj->SuperThis;
  if (obj && obj->Kind == TKind::Clip && !obj->Clip) obj = DanglingClip(obj);
  if (!obj) return;
  if (name == "__proto__") {
    if (obj->HasProto && (obj->ProtoFlags & FlagReadOnly) && VisibleIn(obj->ProtoFlags, FVersion))
      return;
    if (obj->Data && !obj->Data->TakesProto(val)) return;
    if (!obj->HasProto || !VisibleIn(obj->ProtoFlags, FVersion)) obj->ProtoFlags = FlagDontEnum;
    obj->SetProto(val);
    return;
  }
  TValue value = val;
  if (obj->Watches) {
    auto it = obj->Watches->find(cs ? name : Lower(name));
    if (it != obj->Watches->end() && !PropertyBusy(obj, name)) {
      TWatch w = it->second;
      // the old value as the object holds it: an own property's plain value (for one
      // with a getter, the value beneath it), else an inherited plain value
      TValue old;
      for (TObject* o = obj; o; o = o->Proto) {
        TProp* p = o->Find(name, cs);
        if (!p || !p->Alive) continue;
        if (o == obj || !p->Getter) old = p->Value;
        break;
      }
      TBusy busy(*this, obj, name);
      try {
        value = Call(w.Callback, obj, {TValue(name), old, value, w.User});
      } catch (...) {
        // a callback that throws leaves the property undefined
        TProp* p = obj->Find(name, cs);
        if (p && p->Alive && !p->Getter && !(p->Flags & FlagReadOnly)) p->Value = TValue();
        throw;
      }
    }
  }
  if (obj->Kind == TKind::Array) {
    int32_t idx;
    if (name.empty()) return;  // an array keeps no element without a name
    if (WrappedIndex(name, FVersion, idx)) {
      // The reference's length is a 32-bit integer, and so is an element's index: past
      // them both wrap, and a length that wraps below the old one cuts the elements off.
      int32_t len = int32_t(obj->Length);
      if (idx >= len) {
        int32_t grown = int32_t(uint32_t(idx) + 1);
        if (grown < len) SetArrayLength(obj, grown);
        obj->Length = uint32_t(grown);
      }
    } else if (name == "length") {
      SetArrayLength(obj, ToNumber(value));
      return;
    }
  } else if (obj->Kind == TKind::Clip) {
    if (ClipMagicSet(obj, name, value)) return;
  }
  TProp* p = obj->Find(name, cs);
  if (p && Visible(*p, FVersion)) {
    if (p->Setter) {
      // the value is kept beneath the setter too, once it is done: a getter or setter
      // that reads or sets its own property again finds it there
      if (!PropertyBusy(obj, name)) {
        TObject* setter = p->Setter;
        TBusy busy(*this, obj, name);
        Call(setter, obj, {value});
        p = obj->Find(name, cs);
        if (!p || !p->Alive) return;
      }
      p->Value = value;
      return;
    }
    if (p->Flags & FlagReadOnly) return;
    // without a setter the getter still answers; the value goes beneath it, where the
    // getter itself finds it when it reads its own property
    if (p->Getter) { p->Value = value; return; }
    p->Value = value;
    return;
  }
  if (p && p->Alive) {  // hidden by version: replaced, whatever the prototypes hold
    p->Value = value;
    p->Flags = 0;
    p->Getter = p->Setter = nullptr;
    return;
  }
  // a setter up the prototype chain takes the assignment, even above a plain value of
  // that name on the way
  TObject* o = Up(obj);
  for (int depth = 0; o && depth < 256; ++depth, o = Up(o)) {
    TProp* q = o->Find(name, cs);
    if (q && Visible(*q, FVersion)) {
      if (q->Setter) {
        if (PropertyBusy(obj, name)) return;
        TObject* setter = q->Setter;
        TBusy busy(*this, obj, name);
        Call(setter, obj, {value});
        return;
      }
      if (q->Getter) return;
    }
  }
  obj->Put(name).Value = value;
}

bool TMachine::PropertyBusy(TObject* obj, const std::string& name) {
  if (FBusy.empty()) return false;
  auto it = FBusy.find({obj, CaseSensitive() ? name : Lower(name)});
  return it != FBusy.end() && it->second >= (FVersion >= 7 ? 65 : 1);
}

TMachine::TBusy::TBusy(TMachine& m, TObject* obj, const std::string& name)
    : FM(m), FKey(obj, m.CaseSensitive() ? name : Lower(name)) {
  ++FM.FBusy[FKey];
}

TMachine::TBusy::~TBusy() {
  auto it = FM.FBusy.find(FKey);
  if (it != FM.FBusy.end() && --it->second <= 0) FM.FBusy.erase(it);
}

void TMachine::Define(TObject* obj, const std::string& name, const TValue& v, uint16_t flags) {
  TProp& p = obj->Put(name);
  p.Value = v;
  p.Flags = flags;
  p.Getter = p.Setter = nullptr;
}

void TMachine::DefineNative(TObject* obj, const std::string& name, TNative fn, int magic,
                            uint16_t flags) {
  TObject* f = NewFunction(fn, magic);
  f->Fn->Name = name;

  Define(obj, name, f, flags);
}

bool TMachine::HasOwn(TObject* obj, const std::string& name) {
  if (!obj) return false;
  if (name == "__proto__") return obj->HasProto && VisibleIn(obj->ProtoFlags, FVersion);
  if (obj->Kind == TKind::Array && name == "length") return true;
  const TProp* p = obj->Find(name, CaseSensitive());
  return p && Visible(*p, FVersion);
}

bool TMachine::Has(TObject* obj, const std::string& name) {
  for (int depth = 0; obj && depth < 256; ++depth, obj = Up(obj))
    if (HasOwn(obj, name)) return true;
  return false;
}

bool TMachine::Delete(TObject* obj, const std::string& name) {
  if (!obj) return false;
  if (name == "__proto__") {
    if (!obj->HasProto || !VisibleIn(obj->ProtoFlags, FVersion)) return false;
    if (obj->ProtoFlags & FlagDontDelete) return false;
    obj->HasProto = false;
    obj->Proto = nullptr;
    obj->ProtoOther.reset();
    return true;
  }
  TProp* p = obj->Find(name, CaseSensitive());
  if (!p || !Visible(*p, FVersion)) return false;
  return obj->Remove(p->Name, true);
}

std::vector<std::string> TMachine::Keys(TObject* obj) {
  std::vector<TObject*> chain;
  for (TObject* o = obj; o && chain.size() < 256; o = Up(o)) {
    if (std::find(chain.begin(), chain.end(), o) != chain.end()) break;
    chain.push_back(o);
  }
  std::vector<std::string> out;
  std::set<std::string> seen;
  bool cs = CaseSensitive();
  // own names first in the visiting order, which is the reverse of this list
  for (auto it = chain.begin(); it != chain.end(); ++it) {
    TObject* o = *it;
    std::vector<std::string> mine;
    // __proto__ and an array's length are properties too, made with the object (after
    // its constructor)
    auto proto = [&] {
      if (o->HasProto && !o->Find("__proto__", cs)) {
        if (o->ProtoFlags & (FlagDontEnum | FlagUnlisted)) seen.insert("__proto__");
        else if (VisibleIn(o->ProtoFlags, FVersion)) mine.push_back("__proto__");
      }
    };
    if (!o->ProtoSlot) proto();
    if (o->Kind == TKind::Array && !o->Find("length", cs)) {
      if (o->LengthFlags & (FlagDontEnum | FlagUnlisted)) seen.insert("length");
      else mine.push_back("length");
    }
    if (!mine.empty() && !o->Props.empty() && o->Props[0].Alive && o->Props[0].Name == "constructor" &&
        !(o->Props[0].Flags & FlagDontEnum)) {
      mine.insert(mine.begin(), "constructor");  // the second mention is dropped below
    }
    if (o->Kind == TKind::Clip && o->Clip)
      for (IClip* ch : o->Clip->Children())
        if (!ch->Name().empty()) mine.push_back(ch->Name());
    for (std::size_t i = 0; i < o->Props.size(); ++i) {
      const TProp& p = o->Props[i];
      if (o->ProtoSlot == i + 1) proto();
      // a property hidden from this version still takes its place in the listing
      if (!p.Alive) continue;
      std::string key = cs ? p.Name : Lower(p.Name);
      // hidden, it hides nothing further up the chain
      if (p.Flags & FlagDontEnum) continue;
      mine.push_back(p.Name);
    }
    if (o->ProtoSlot > o->Props.size()) proto();
    std::vector<std::string> kept;
    for (auto& n : mine) {
      std::string key = cs ? n : Lower(n);
      if (seen.insert(key).second) kept.push_back(n);
    }
    out.insert(out.end(), kept.begin(), kept.end());
  }
  return out;
}

// ---- conversions ---------------------------------------------------------------------

bool TMachine::ToBoolean(const TValue& v) const {
  switch (v.Type) {
    case TType::Undefined: case TType::Null: return false;
    case TType::Boolean: return v.B;
    case TType::Number: return !std::isnan(v.N) && v.N != 0;
    case TType::String:
      if (FVersion >= 7) return !v.S.empty();
      { double d = StringToNumber(v.S, FVersion); return !std::isnan(d) && d != 0; }
    case TType::Object: return true;
  }
  return false;
}

// valueOf and toString as conversions find them: on the object and its prototypes,
// never through __resolve.
static TValue ConversionMethod(TMachine& m, TObject* o, const std::string& name, int version) {
  if (o && o->Kind == TKind::Super) o = m.SuperStart(o);
  for (int depth = 0; o && depth < 256; ++depth, o = m.Up(o)) {
    TProp* p = o->Find(name, m.CaseSensitive());
    if (p && Visible(*p, version)) {
      if (p->Getter) return m.Call(p->Getter, o, {});
      return p->Value;
    }
  }
  return TValue();
}

// The primitive an object stands for; false when neither method gives one.
static bool PrimitiveOf(TMachine& m, const TValue& v, bool preferString, int version, TValue& out) {
  TObject* o = v.O;
  const char* first = preferString ? "toString" : "valueOf";
  const char* second = preferString ? "valueOf" : "toString";
  for (const char* name : {first, second}) {
    TValue f = ConversionMethod(m, o, name, version);
    if (f.IsObject() && f.O->IsFunction()) {
      TValue r = m.Call(f, v, {});
      if (!r.IsObject()) { out = r; return true; }
    }
  }
  return false;
}

TValue TMachine::ToPrimitive(const TValue& v, bool preferString) {
  if (!v.IsObject()) return v;
  TObject* o = v.O;
  if (o->Kind == TKind::Clip) return TValue(ToString(v));
  TValue r;
  if (preferString) {
    if (PrimitiveOf(*this, v, preferString, FVersion, r)) return r;
    return TValue(o->IsFunction() ? "[type Function]" : "[type Object]");
  }
  // what valueOf gives, an object included; nothing without one
  TValue f = ConversionMethod(*this, o, "valueOf", FVersion);
  if (!f.IsObject() || !f.O->IsFunction()) return TValue();
  r = Call(f, v, {});
  return r.IsObject() ? v : r;  // an object from valueOf leaves the object itself
}

std::string TMachine::ToString(const TValue& v) {
  switch (v.Type) {
    case TType::Undefined: return FVersion >= 7 ? "undefined" : "";
    case TType::Null: return "null";
    case TType::Boolean:
      if (FVersion < 5) return v.B ? "1" : "0";
      return v.B ? "true" : "false";
    case TType::Number: return NumberToString(v.N);
    case TType::String: return v.S;
    case TType::Object: {
      TObject* o = v.O;
      if (o->Kind == TKind::Clip) {
        if (!o->Clip) {
          IClip* c = o->ClipPath.empty() ? nullptr : ResolveClipPath(nullptr, o->ClipPath);
          if (c) return ClipTarget(c, false);
          return "";
        }
        return ClipTarget(o->Clip, false);
      }
      TValue f = ConversionMethod(*this, o, "toString", FVersion);
      if (f.IsObject() && f.O->IsFunction()) {
        TValue r = Call(f, o->Kind == TKind::Super && o->SuperThis ? TValue(o->SuperThis) : v, {});
        // only a text counts: a toString that gives a number leaves "[type Object]"
        if (r.IsString()) return r.S;
        if (r.IsObject() && r.O->Kind == TKind::Clip) return ToString(r);
      }
      return o->IsFunction() ? "[type Function]" : "[type Object]";
    }
  }
  return "";
}

double TMachine::ToNumber(const TValue& v) {
  switch (v.Type) {
    case TType::Undefined: case TType::Null: return FVersion >= 7 ? ConvertedNaN() : 0;
    case TType::Boolean: return v.B ? 1 : 0;
    case TType::Number: return v.N;
    case TType::String: return StringToNumber(v.S, FVersion);
    case TType::Object: {
      if (v.O->Kind == TKind::Clip) return ConvertedNaN();
      TValue p;
      if (FVersion < 6) {
        // before version 6 an object without valueOf stands for undefined
        TValue f = ConversionMethod(*this, v.O, "valueOf", FVersion);
        if (!f.IsObject() || !f.O->IsFunction()) return 0;
      }
      if (!PrimitiveOf(*this, v, false, FVersion, p))
        p = TValue(v.O->IsFunction() ? "[type Function]" : "[type Object]");
      double d = ToNumber(p);
      // the number an object stands for is a value of its own: its NaN is equal to no
      // other NaN (the one it was made from included)
      return std::isnan(d) ? FreshNaN() : d;
    }
  }
  return NAN;
}

double TMachine::PropertyNumber(const TValue& v) {
  if (v.IsNullish()) return NAN;
  // a version 4 movie's properties read strings as later versions do
  if (v.IsString()) return StringToNumber(v.S, std::max(FVersion, 5));
  if (!v.IsObject()) return ToNumber(v);
  if (v.O->Kind == TKind::Clip) return NAN;
  // no toString after it: what is no primitive leaves the property as it is
  TValue f = ConversionMethod(*this, v.O, "valueOf", FVersion);
  if (!f.IsObject() || !f.O->IsFunction()) return NAN;
  TValue r = Call(f, v, {});
  return r.IsObject() || r.IsNullish() ? NAN : ToNumber(r);
}

TObject* TMachine::ToObject(const TValue& v) {
  switch (v.Type) {
    case TType::Object: return v.O;
    case TType::String: {
      // a string is boxed by the String class of the moment, which a movie may replace
      TValue ctor = GetOf(FGlobal, "String");
      if (ctor.IsObject() && ctor.O->IsFunction() && ctor.O != FStringCtor) {
        TValue r = Construct(ctor, {v});
        if (r.IsObject()) return r.O;
      }
      return Boxed(NewString(v.S), FStringProto);
    }
    case TType::Number: {
      TObject* o = NewObject(FNumberProto);
      o->Kind = TKind::Number;
      o->Prim = v;
      return Boxed(o, FNumberProto);
    }
    case TType::Boolean: {
      TObject* o = NewObject(FBooleanProto);
      o->Kind = TKind::Boolean;
      o->Prim = v;
      return Boxed(o, FBooleanProto);
    }
    default: return nullptr;
  }
}

// A box is made as new of its class makes an object: it knows its constructor.
TObject* TMachine::Boxed(TObject* o, TObject* classProto) {
  const TProp* p = classProto ? classProto->Find("constructor", true) : nullptr;
  if (!p || !p->Value.IsObject()) return o;
  Define(o, "__constructor__", p->Value, FlagDontEnum);
  if (FVersion < 7) Define(o, "constructor", p->Value, FlagDontEnum);
  return o;
}

std::string TMachine::TypeOf(const TValue& v) const {
  switch (v.Type) {
    case TType::Undefined: return "undefined";
    case TType::Null: return "null";
    case TType::Boolean: return "boolean";
    case TType::Number: return "number";
    case TType::String: return "string";
    case TType::Object:
      if (v.O->Kind == TKind::Clip) {
        // a removed one's reference is whatever now stands at its path
        TObject* o = v.O;
        if (!o->Clip)
          if (TObject* now = const_cast<TMachine*>(this)->DanglingClip(o)) o = now;
        if (o->Clip && o->Clip->Kind() == TClipKind::Text && o->Clip->SwfVersion() >= 6)
          return "object";
        if (o->Clip && (o->Clip->Kind() == TClipKind::Button || o->Clip->Kind() == TClipKind::Video))
          return "object";
        return "movieclip";
      }
      if (v.O->IsFunction()) return "function";
      return "object";
  }
  return "undefined";
}

bool TMachine::StrictEquals(const TValue& a, const TValue& b) const {
  if (a.Type != b.Type) return false;
  switch (a.Type) {
    case TType::Undefined: case TType::Null: return true;
    case TType::Boolean: return a.B == b.B;
    case TType::Number: return a.N == b.N || (std::isnan(a.N) && std::isnan(b.N));
    case TType::String: return a.S == b.S;
    case TType::Object: return a.O == b.O;
  }
  return false;
}

bool TMachine::Equals(const TValue& a, const TValue& b) {
  if (a.Type == TType::Object && b.Type == TType::Object && a.O != b.O &&
      (a.O->Kind == TKind::Clip) != (b.O->Kind == TKind::Clip)) {
    // a clip is a type of its own: the other object stands for what its valueOf gives
    const TValue& clip = a.O->Kind == TKind::Clip ? a : b;
    const TValue& obj = a.O->Kind == TKind::Clip ? b : a;
    TValue f = ConversionMethod(*this, obj.O, "valueOf", FVersion);
    if (!f.IsObject() || !f.O->IsFunction()) return false;
    TValue p = Call(f, obj, {});
    if (p.IsObject()) {
      if (p.O->Kind != TKind::Clip) return false;
      TObject* x = LiveClip(p.O);
      TObject* y = LiveClip(clip.O);
      return x && x == y;
    }
    return Equals(p, clip);
  }
  if (FVersion < 6 && a.Type == TType::Object && b.Type == TType::Object && a.O != b.O &&
      a.O->Kind != TKind::Clip && b.O->Kind != TKind::Clip) {
    // before version 6 two objects are compared by what valueOf gives, undefined
    // without one; an object that it gives stands for itself
    auto stand = [&](const TValue& v) {
      TValue f = ConversionMethod(*this, v.O, "valueOf", FVersion);
      if (!f.IsObject() || !f.O->IsFunction()) return TValue();
      return Call(f, v, {});
    };
    TValue pa = stand(a), pb = stand(b);
    if (pa.IsObject() || pb.IsObject()) return pa.IsObject() && pb.IsObject() && pa.O == pb.O;
    return Equals(pa, pb);
  }
  if (a.Type == b.Type) {
    if (a.Type == TType::Object && a.O != b.O && a.O->Kind == TKind::Clip && b.O->Kind == TKind::Clip) {
      // a removed clip's reference stands for the clip now at its path
      TObject* x = LiveClip(a.O);
      return x && x == LiveClip(b.O);
    }
    // NaN equals NaN only with the same bits: the global NaN is equal to itself, not
    // to the NaN that 0/0 gives
    if (a.Type == TType::Number) return a.N == b.N || std::memcmp(&a.N, &b.N, sizeof a.N) == 0;
    return StrictEquals(a, b);
  }
  if (a.IsNullish() && b.IsNullish()) return true;
  // an object is compared by the primitive it stands for; one without valueOf and
  // toString stands for undefined
  if (a.IsObject() || b.IsObject()) {
    const TValue& obj = a.IsObject() ? a : b;
    const TValue& other = a.IsObject() ? b : a;
    TValue p;
    if (obj.O->Kind == TKind::Clip) {
      // a clip stands for what its valueOf gives, or else its path
      TValue f = ConversionMethod(*this, obj.O, "valueOf", FVersion);
      if (f.IsObject() && f.O->IsFunction()) p = Call(f, obj, {});
      if (p.IsObject() || p.IsUndefined()) p = TValue(ToString(obj));
    } else {
      // valueOf decides when there is one: an object it gives (an array's, a plain
      // object's self) equals no primitive
      TValue f = ConversionMethod(*this, obj.O, "valueOf", FVersion);
      if (f.IsObject() && f.O->IsFunction()) {
        p = Call(f, obj, {});
        if (p.IsObject()) return false;
      } else if (FVersion < 6 || !PrimitiveOf(*this, obj, false, FVersion, p)) {
        p = TValue();  // before version 6 an object without valueOf stands for undefined
      }
    }
    return Equals(p, other);
  }
  if (a.IsNullish() || b.IsNullish()) return false;
  if (a.IsNumber() && b.IsString()) return a.N == StringToNumber(b.S, FVersion);
  if (a.IsString() && b.IsNumber()) return StringToNumber(a.S, FVersion) == b.N;
  if (a.Type == TType::Boolean) return Equals(TValue(a.B ? 1.0 : 0.0), b);
  if (b.Type == TType::Boolean) return Equals(a, TValue(b.B ? 1.0 : 0.0));
  return false;
}

static int CompareUtf16(const std::string& a, const std::string& b) {
  std::u16string x = ToUtf16(a), y = ToUtf16(b);
  return x < y ? -1 : x == y ? 0 : 1;
}

// Less takes what valueOf gives. An operand whose valueOf gives an object (a plain
// object) makes the comparison false at once, before the other one is converted; one
// without valueOf (a clip, the global object) compares as NaN.
static bool LessOperand(TMachine& m, const TValue& v, int version, TValue& out) {
  out = v;
  if (!v.IsObject()) return true;
  out = TValue(double(NAN));
  if (v.O->Kind == TKind::Clip) return true;
  TValue f = ConversionMethod(m, v.O, "valueOf", version);
  if (!f.IsObject() || !f.O->IsFunction()) return true;
  TValue r = m.Call(f, v, {});
  if (r.IsObject()) return false;
  out = r;
  return true;
}

TValue TMachine::Less(const TValue& a, const TValue& b) {
  TValue pa, pb;
  if (!LessOperand(*this, a, FVersion, pa)) return TValue(false);
  if (!LessOperand(*this, b, FVersion, pb)) return TValue(false);
  // the empty string is less than no string
  if (pa.IsString() && pb.IsString()) return TValue(!pa.S.empty() && CompareUtf16(pa.S, pb.S) < 0);
  double x = ToNumber(pa), y = ToNumber(pb);
  if (std::isnan(x) || std::isnan(y)) return TValue();
  return TValue(x < y);
}

TValue TMachine::RawPrototype(TObject* ctor) const {
  if (!ctor) return TValue();
  const TProp* p = ctor->Find("prototype", CaseSensitive());
  if (!p || !Visible(*p, FVersion)) return TValue();
  return p->Value;
}

// Whether one of the interfaces o implements, or one they implement, is proto.
static bool Implements(const TObject* o, const TObject* proto, int depth) {
  if (depth > 64) return false;
  for (const TObject* i : o->Interfaces) {
    if (!i) continue;
    if (i == proto || Implements(i, proto, depth + 1)) return true;
  }
  return false;
}

bool TMachine::InstanceOf(const TValue& v, TObject* ctor) {
  if (!v.IsObject() || !ctor) return false;
  TValue protoV = RawPrototype(ctor);
  TObject* proto = protoV.IsNullish() ? nullptr : protoV.IsObject() ? protoV.O : ToObject(protoV);
  // the chain is walked to its end: an endless one (a cycle) stops the script, as the
  // reference player hangs in it
  int depth = 0;
  for (TObject* o = Up(v.O); o; o = Up(o), ++depth) {
    if (depth >= 256) throw TAbort{"endless prototype chain"};
    if (!proto) continue;
    if (o == proto) return true;
    if (Implements(o, proto, 0)) return true;
  }
  return false;
}

// ---- calls ---------------------------------------------------------------------------

TValue TMachine::Call(const TValue& fn, const TValue& thisv, std::vector<TValue> args,
                      TObject* superProto) {
  if (!fn.IsObject() || !fn.O->IsFunction()) return TValue();
  return Invoke(fn.O, thisv, args, superProto, false);
}

TValue TMachine::CallMethodOf(const TValue& obj, const std::string& name, std::vector<TValue> args) {
  TValue f = Get(obj, name);
  if (!f.IsObject() || !f.O->IsFunction()) return TValue();
  return Invoke(f.O, obj, args, nullptr, false);
}

TObject* TMachine::RegisteredClass(const std::string& symbol, int version) const {
  if (version >= 7) {
    auto it = FRegistered.find(symbol);
    return it == FRegistered.end() ? nullptr : it->second;
  }
  auto it = FRegisteredOld.find(Lower(symbol));
  return it == FRegisteredOld.end() ? nullptr : it->second.second;
}

void TMachine::RegisterClass(const std::string& symbol, int version, TObject* ctor) {
  FRegisteredWhen[version >= 7 ? symbol : Lower(symbol)] = ++FRegistrations;
  if (version >= 7) {
    if (ctor) FRegistered[symbol] = ctor;
    else FRegistered.erase(symbol);
  } else if (ctor) {
    FRegisteredOld[Lower(symbol)] = {symbol, ctor};
  } else {
    FRegisteredOld.erase(Lower(symbol));
  }
}

bool TMachine::HasNativeStorage(const TObject* o) {
  if (!o) return false;
  switch (o->Kind) {
    case TKind::Array: case TKind::String: case TKind::Number: case TKind::Boolean:
    case TKind::Date: case TKind::Clip: case TKind::Function:
      return true;
    default:
      return o->Native;
  }
}

TValue TMachine::Construct(const TValue& ctor, std::vector<TValue> args) {
  if (!ctor.IsObject() || !ctor.O->IsFunction()) return TValue();
  TObject* fn = ctor.O;
  // new reads the prototype even where flags hide it from the movie's version
  const TProp* own = fn->Find("prototype", CaseSensitive());
  TValue protoV = own && own->Alive && !own->Getter ? own->Value : GetOf(fn, "prototype");
  // the new object's __proto__ is whatever the prototype is, an object or not (a
  // function without one makes objects without a chain)
  TObject* obj = NewObject(protoV.IsObject() ? protoV.O : nullptr);
  if (!protoV.IsObject() && !protoV.IsUndefined()) obj->SetProto(protoV);
  Define(obj, "__constructor__", fn, FVersion < 6 ? uint16_t(FlagDontEnum | FlagV6) : uint16_t(FlagDontEnum));
  if (FVersion < 7) Define(obj, "constructor", fn, FlagDontEnum);
  TValue r = Invoke(fn, obj, args, nullptr, true);
  if (fn->Fn->Native && r.IsObject()) return r;  // natives make their own objects
  if (fn->Fn->Native && fn->Fn->NewMayFail && r.IsUndefined()) return TValue();
  if (!fn->Fn->Native && r.IsObject() && false) return r;
  return obj;
}

bool TMachine::CallHandler(TObject* obj, const std::string& name, const std::vector<TValue>& args) {
  if (!obj) return false;
  TValue f = GetOf(obj, name);
  if (!f.IsObject() || !f.O->IsFunction()) return false;
  try {
    Invoke(f.O, obj, const_cast<std::vector<TValue>&>(args), nullptr, false);
  } catch (TThrow& t) {
    Warn("Uncaught exception, " + ToString(t.Value));
  } catch (TAbort&) {
  }
  return true;
}

bool TMachine::CallHandler(IClip* clip, const std::string& name, const std::vector<TValue>& args) {
  if (!clip) return false;
  int saved = FVersion, savedWorld = FWorld;
  SetVersion(clip->SwfVersion());
  bool r = CallHandler(ClipObject(clip), name, args);
  RestoreVersion(saved, savedWorld);
  return r;
}

void TMachine::Broadcast(const std::string& global, const std::string& event,
                         const std::vector<TValue>& args) {
  // the listeners of the broadcaster of each world there is
  if (FWorld >= 0) SaveWorld(FWorlds[FWorld]);
  std::vector<TObject*> globals;
  for (const TWorld& w : FWorlds)
    if (w.Made) globals.push_back(w.Global);
  if (globals.empty()) globals.push_back(FGlobal);
  for (TObject* g : globals) {
    TValue b = GetOf(g, global);
    if (!b.IsObject()) continue;
    TValue listeners = GetOf(b.O, "_listeners");
    if (!listeners.IsObject() || listeners.O->Kind != TKind::Array) continue;
    std::vector<TValue> copy = ArrayValues(listeners.O);
    for (const TValue& l : copy)
      if (l.IsObject()) CallHandler(l.O, event, args);
  }
}

void TMachine::Warn(const std::string& text) {
  constexpr std::size_t Limit = 100;
  if (FWarnings < Limit) FHost.Trace("Warning: " + text);
  else if (FWarnings == Limit) FHost.Trace("Warning: Reached warning limit of " + std::to_string(Limit));
  if (FWarnings <= Limit) ++FWarnings;
}

void TMachine::ChargeSteps(std::size_t n) {
  FSteps += n;
  if (FSteps > MaxStepsPerRun) throw TAbort{"script runs too long"};
}

// ---- timers --------------------------------------------------------------------------

void TMachine::AdvanceTime(double ms) { FTime += ms; }

void TMachine::RunTimers(const std::function<void()>& afterRound) {
  RunDataLoads(*this);
  // An interval shorter than a frame fires as often as it falls due within it, up to a
  // bound; timers made by the callbacks wait for the next frame.
  int newest = FNextTimer;
  for (int round = 0; round < MaxTimerRounds; ++round) {
    double due = 0;
    bool any = false;
    for (const TTimer& t : FTimers)
      if (t.Id < newest && t.Due <= FTime && (!any || t.Due < due)) { due = t.Due; any = true; }
    if (!any) return;
    std::vector<int> ids;
    for (const TTimer& t : FTimers)
      if (t.Id < newest && t.Due == due) ids.push_back(t.Id);
    for (int id : ids) {
      auto it = std::find_if(FTimers.begin(), FTimers.end(), [&](const TTimer& t) { return t.Id == id; });
      if (it == FTimers.end() || it->Due != due) continue;
      TTimer t = *it;
      if (t.Once) FTimers.erase(it);
      else it->Due = due + std::max(t.Interval, MinTimerInterval);
      try {
        FSteps = 0;
        if (t.Method.empty()) Call(t.Callee, TValue::Null(), t.Args);
        else CallMethodOf(t.Callee, t.Method, t.Args);
      } catch (TThrow& e) {
        FHost.Trace(ToString(e.Value));
      } catch (TAbort&) {
      }
    }
    if (afterRound) afterRound();
  }
}

}  // namespace script
