// Object and Function: the methods of Object.prototype (addProperty, watch,
// hasOwnProperty ...), ASSetPropFlags, Function.prototype.call and apply.
#include "player/script/builtins.h"

#include <cmath>

namespace script {

using namespace bi;
using M = TMachine;

namespace {

TValue ObjectCtor(M& m, TCall& c) {
  if (!c.Args.empty() && c.Args[0].IsObject()) return c.Args[0];
  if (!c.Args.empty() && !c.Args[0].IsNullish()) return m.ToObject(c.Args[0]);
  if (c.Construct) return c.This;
  return m.NewPlain();
}
TValue ObjectToString(M&, TCall& c) {
  TObject* o = This(c);
  if (o && o->IsFunction()) return TValue("[type Function]");
  return TValue("[object Object]");
}
TValue ObjectToLocaleString(M& m, TCall& c) { return m.CallMethodOf(c.This, "toString", {}); }
TValue ObjectValueOf(M&, TCall& c) {
  TObject* o = This(c);
  if (o && (o->Kind == TKind::Number || o->Kind == TKind::String || o->Kind == TKind::Boolean))
    return o->Prim;
  return c.This;
}
TValue HasOwnProperty(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o || c.Args.empty()) return TValue(false);
  std::string n = Str(m, c, 0);
  if (n.empty()) return TValue(false);
  if (n == "__proto__") return TValue(o->HasProto);
  // a member hidden from this movie's version is still the object's own
  const TProp* p = o->Find(n, m.CaseSensitive());
  if (p && p->Alive) return TValue(true);
  return TValue(m.HasOwn(o, n));
}
TValue IsPrototypeOf(M& m, TCall& c) {
  TObject* o = This(c);
  TValue v = c.Arg(0);
  if (!o || !v.IsObject()) return TValue(false);
  int d = 0;
  for (TObject* p = m.Up(v.O); p && d < 256; p = m.Up(p), ++d)
    if (p == o) return TValue(true);
  return TValue(false);
}
TValue IsPropertyEnumerable(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue(false);
  std::string n = Str(m, c, 0);
  const TProp* p = o->Find(n, m.CaseSensitive());
  return TValue(p && p->Alive && !(p->Flags & FlagDontEnum));
}

// addProperty(name, getter, setter): the setter may be null (read-only), not missing.
// An element of an array keeps its value beneath: the array's methods still see it.
TValue AddProperty(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o || c.Args.size() < 3) return TValue(false);
  std::string name = Str(m, c, 0);
  TValue g = c.Arg(1), s = c.Arg(2);
  if (name.empty() || !IsFn(g)) return TValue(false);
  if (s.Type != TType::Null && !IsFn(s)) return TValue(false);
  // a watch of the name sees the change to undefined; what it answers is the value
  // kept beneath the new property (a property that has a getter already changes
  // without the watch)
  TValue beneath;
  bool watched = false;
  const TProp* before = o->Find(name, m.CaseSensitive());
  bool accessor = before && before->Alive && before->Getter;
  if (o->Watches && !accessor && !m.PropertyBusy(o, name)) {
    auto it = o->Watches->find(m.CaseSensitive() ? name : Lower(name));
    if (it != o->Watches->end()) {
      TWatch w = it->second;
      const TProp* cur = o->Find(name, m.CaseSensitive());
      TValue old = cur && cur->Alive ? cur->Value : TValue();
      M::TBusy busy(m, o, name);
      beneath = m.Call(w.Callback, o, {TValue(name), old, TValue(), w.User});
      watched = true;
    }
  }
  TProp* existing = o->Find(name, m.CaseSensitive());
  if (existing && !existing->Alive) existing = nullptr;
  TProp& p = existing ? *existing : o->Put(name);
  if (watched) p.Value = beneath;
  p.Getter = g.O;
  p.Setter = s.IsObject() ? s.O : nullptr;
  // an element of an array, as any other, reaches its length
  uint32_t index;
  if (o->Kind == TKind::Array && ArrayIndex(name, index) && index >= o->Length) o->Length = index + 1;
  return TValue(true);
}

TValue Watch(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o || c.Args.size() < 2) return TValue(false);
  TValue cb = c.Arg(1);
  if (!IsFn(cb)) return TValue(false);
  if (!o->Watches) o->Watches = new std::map<std::string, TWatch>;
  std::string n = Str(m, c, 0);
  (*o->Watches)[m.CaseSensitive() ? n : Lower(n)] = TWatch{cb.O, c.Arg(2)};
  return TValue(true);
}
TValue Unwatch(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o || !o->Watches) return TValue(false);
  std::string n = Str(m, c, 0);
  // a property with a getter or setter keeps its watch
  const TProp* p = o->Find(n, m.CaseSensitive());
  if (p && p->Alive && (p->Getter || p->Setter)) return TValue(false);
  return TValue(o->Watches->erase(m.CaseSensitive() ? n : Lower(n)) > 0);
}
TValue RegisterClass(M& m, TCall& c) {
  if (c.Args.size() < 2) return TValue(false);
  std::string n = Str(m, c, 0);
  m.RegisterClass(n, m.Version(), IsFn(c.Arg(1)) ? c.Arg(1).O : nullptr);
  return TValue(true);
}

// ASSetPropFlags(object, names, set, clear): names null for all properties, else a
// list of names (an array, or a string with commas).
TValue SetPropFlags(M& m, TCall& c) {
  TValue ov = c.Arg(0);
  if (!ov.IsObject()) return TValue();
  TObject* o = ov.O;
  uint16_t set = uint16_t(ToInt32(Num(m, c, 2))), clear = uint16_t(ToInt32(Num(m, c, 3)));
  auto apply = [&](TProp& p) {
    bool unlisted = p.Flags & FlagUnlisted;
    p.Flags = uint16_t((p.Flags & ~clear) | set);
    if (unlisted) p.Flags |= FlagUnlisted | FlagDontEnum;
  };
  TValue names = c.Arg(1);
  auto applyProto = [&] {
    if (o->HasProto) o->ProtoFlags = uint16_t((o->ProtoFlags & ~(clear & ~FlagUnlisted)) | set);
  };
  auto applyLength = [&] {
    if (o->Kind == TKind::Array) o->LengthFlags = uint16_t((o->LengthFlags & ~(clear & ~FlagUnlisted)) | set);
  };
  if (names.Type == TType::Null) {
    for (TProp& p : o->Props) if (p.Alive) apply(p);
    applyProto();
    applyLength();
    return TValue();
  }
  std::vector<std::string> list;
  if (names.IsObject() && names.O->Kind == TKind::Array) {
    for (auto& v : ArrayValues(m, names.O)) list.push_back(m.ToString(v));
  } else {
    std::string s = m.ToString(names);
    std::size_t i = 0;
    while (i <= s.size()) {
      std::size_t j = s.find(',', i);
      if (j == std::string::npos) j = s.size();
      list.push_back(s.substr(i, j - i));
      i = j + 1;
    }
  }
  for (auto& n : list) {
    if (n == "__proto__") { applyProto(); continue; }
    if (n == "length" && o->Kind == TKind::Array && !o->Find(n, true)) { applyLength(); continue; }
    TProp* p = o->Find(n, m.CaseSensitive());
    if (p && p->Alive) apply(*p);
  }
  return TValue();
}

TValue FunctionCall(M& m, TCall& c) {
  TObject* f = This(c);
  if (!f || !f->IsFunction()) return TValue();
  TValue thisv = c.Arg(0);
  std::vector<TValue> args;
  if (c.Args.size() > 1) args.assign(c.Args.begin() + 1, c.Args.end());
  if (thisv.IsNullish()) thisv = m.Global();  // no object: the global one
  return m.Call(f, thisv, args);
}
TValue FunctionApply(M& m, TCall& c) {
  TObject* f = This(c);
  if (!f || !f->IsFunction()) return TValue();
  std::vector<TValue> args;
  TValue a = c.Arg(1);
  if (a.IsObject()) {
    double n = m.ToNumber(m.GetOf(a.O, "length"));
    for (double i = 0; i < n && i < 65536; ++i) args.push_back(m.GetOf(a.O, NumberToString(i)));
  }
  TValue thisv = c.Arg(0);
  if (thisv.IsNullish()) thisv = m.Global();  // no object: the global one
  return m.Call(f, thisv, args);
}
// Function makes no functions: it gives what Object would.
TValue FunctionCtor(M& m, TCall& c) { return ObjectCtor(m, c); }

}  // namespace

void InstallObject(TMachine& m) {
  const uint16_t H = FlagDontEnum | FlagDontDelete;
  TObject* g = m.Global();
  TObject* op = m.FObjectProto;
  TObject* object = DefineClass(m, g, "Object", ObjectCtor, op);
  // the reference player's order, which for..in shows once the flags are cleared
  m.DefineNative(op, "watch", Watch, 0, H | FlagV6);
  m.DefineNative(op, "unwatch", Unwatch, 0, H | FlagV6);
  m.DefineNative(op, "addProperty", AddProperty, 0, H | FlagV6);
  m.DefineNative(op, "valueOf", ObjectValueOf);
  m.DefineNative(op, "toString", ObjectToString);
  m.DefineNative(op, "hasOwnProperty", HasOwnProperty, 0, H | FlagV6);
  m.DefineNative(op, "isPrototypeOf", IsPrototypeOf, 0, H | FlagV6);
  m.DefineNative(op, "isPropertyEnumerable", IsPropertyEnumerable, 0, H | FlagV6);
  m.DefineNative(op, "toLocaleString", ObjectToLocaleString);
  m.DefineNative(object, "registerClass", RegisterClass);
  m.DefineNative(g, "ASSetPropFlags", SetPropFlags);

  TObject* fp = m.FFunctionProto;
  TObject* function = DefineClass(m, g, "Function", FunctionCtor, fp, FlagDontEnum | FlagV6);
  // both were made as instances of Function; Object's prototype stays what it is
  m.Define(object, "constructor", function, FlagDontEnum);
  m.Define(function, "constructor", function, FlagDontEnum);
  m.FFunctionCtor = function;
  if (TProp* p = object->Find("prototype", true)) p->Flags |= FlagReadOnly;

  m.DefineNative(fp, "call", FunctionCall, 0, H | FlagV6);
  m.DefineNative(fp, "apply", FunctionApply, 0, H | FlagV6);
  for (const char* n : {"call", "apply"})
    if (TProp* p = fp->Find(n, true); p && p->Value.IsObject()) p->Value.O->Fn->PassesCaller = true;
}

}  // namespace script
