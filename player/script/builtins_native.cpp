// ASnative(category, index): the reference player's numbering of its native functions,
// for the ones this machine has. The functions are taken once the classes are made, so
// a script that replaces a method still gets the original.
#include "player/script/builtins.h"

namespace script {

using namespace bi;
using M = TMachine;

namespace {

struct TNativeId {
  int Category, Index;
  const char* Path;  // from _global
};

const TNativeId NativeIds[] = {
  {100, 0, "escape"}, {100, 1, "unescape"}, {100, 2, "parseInt"}, {100, 3, "parseFloat"},
  {101, 0, "Object.prototype.watch"}, {101, 1, "Object.prototype.unwatch"},
  {101, 2, "Object.prototype.addProperty"}, {101, 3, "Object.prototype.valueOf"},
  {101, 4, "Object.prototype.toString"}, {101, 5, "Object.prototype.hasOwnProperty"},
  {101, 6, "Object.prototype.isPrototypeOf"}, {101, 7, "Object.prototype.isPropertyEnumerable"},
  {103, 0, "Date.prototype.getFullYear"}, {103, 1, "Date.prototype.getYear"},
  {103, 2, "Date.prototype.getMonth"}, {103, 3, "Date.prototype.getDate"},
  {103, 4, "Date.prototype.getDay"}, {103, 5, "Date.prototype.getHours"},
  {103, 6, "Date.prototype.getMinutes"}, {103, 7, "Date.prototype.getSeconds"},
  {103, 8, "Date.prototype.getMilliseconds"}, {103, 16, "Date.prototype.getTime"},
  {103, 18, "Date.prototype.getTimezoneOffset"}, {103, 19, "Date.prototype.toString"},
  {103, 128, "Date.prototype.getUTCFullYear"}, {103, 129, "Date.prototype.getUTCYear"},
  {103, 130, "Date.prototype.getUTCMonth"}, {103, 131, "Date.prototype.getUTCDate"},
  {103, 132, "Date.prototype.getUTCDay"}, {103, 133, "Date.prototype.getUTCHours"},
  {103, 134, "Date.prototype.getUTCMinutes"}, {103, 135, "Date.prototype.getUTCSeconds"},
  {103, 136, "Date.prototype.getUTCMilliseconds"}, {103, 256, "Date"}, {103, 257, "Date.UTC"},
  {200, 0, "Math.abs"}, {200, 1, "Math.min"}, {200, 2, "Math.max"}, {200, 3, "Math.sin"},
  {200, 4, "Math.cos"}, {200, 5, "Math.atan2"}, {200, 6, "Math.tan"}, {200, 7, "Math.exp"},
  {200, 8, "Math.log"}, {200, 9, "Math.sqrt"}, {200, 10, "Math.round"},
  {200, 11, "Math.random"}, {200, 12, "Math.floor"}, {200, 13, "Math.ceil"},
  {901, 0, "MovieClip.prototype.createEmptyMovieClip"},
  {200, 14, "Math.atan"}, {200, 15, "Math.asin"}, {200, 16, "Math.acos"}, {200, 17, "Math.pow"},
};

std::string Key(double category, double index) {
  return NumberToString(category) + "," + NumberToString(index);
}

TValue ASnativeFn(M& m, TCall& c) {
  if (c.Args.size() < 2 || c.Callee->Extra.empty()) return TValue();
  TProp* p = c.Callee->Extra[0]->Find(Key(ToInt32(Num(m, c, 0)), ToInt32(Num(m, c, 1))), true);
  return p ? p->Value : TValue();
}

TValue NativeOf(M& m, TObject* table, double category, double index) {
  (void)m;
  TProp* p = table->Find(Key(ToInt32(category), ToInt32(index)), true);
  return p ? p->Value : TValue();
}

// A name of the list may start with the version it is for: 1, 6 to 9, or 10.
uint16_t VersionPrefix(std::string& name) {
  if (name.compare(0, 2, "10") == 0) { name.erase(0, 2); return FlagV10; }
  if (name.empty()) return 0;
  static const uint16_t flags[] = {0, 0, 0, 0, 0, 0, FlagV6, FlagV7, FlagV8, FlagV9};
  char c = name[0];
  if (c == '1' || (c >= '6' && c <= '9')) { name.erase(0, 1); return flags[c - '0']; }
  return 0;
}

// ASSetNative(object, category, "a,b,c", first) gives the object the natives numbered
// first, first + 1 ... of the category (an empty name skips a number);
// ASSetNativeAccessor makes each a property read by the native and set by the next.
TValue SetNatives(M& m, TCall& c) {
  bool accessor = c.Callee->Fn->Magic == 1;
  if (accessor && c.Args.empty()) return TValue(c.Callee);
  if (c.Args.size() < 3 || !c.Args[0].IsObject() || c.Callee->Extra.empty()) return TValue();
  TObject* o = c.Args[0].O;
  TObject* table = c.Callee->Extra[0];
  double category = Num(m, c, 1);
  std::string names = Str(m, c, 2);
  double index = c.Args.size() > 3 ? Num(m, c, 3) : 0;
  std::size_t i = 0;
  while (i <= names.size()) {
    std::size_t j = names.find(',', i);
    if (j == std::string::npos) j = names.size();
    std::string name = names.substr(i, j - i);
    i = j + 1;
    uint16_t version = VersionPrefix(name);
    if (!name.empty()) {
      TValue fn = NativeOf(m, table, category, index);
      TProp* own = o->Find(name, m.CaseSensitive());
      if (accessor) {
        TProp& p = own ? *own : o->Put(name);
        p.Value = TValue();
        p.Getter = IsFn(fn) ? fn.O : nullptr;
        TValue set = NativeOf(m, table, category, index + 1);
        p.Setter = IsFn(set) ? set.O : nullptr;
        if (!p.Getter) p.Getter = m.NewFunction([](M&, TCall&) { return TValue(); });
        p.Flags = version;
      } else if (own && own->Alive) {
        own->Value = fn;
        own->Getter = own->Setter = nullptr;
      } else {
        TProp& p = o->Put(name);
        p.Value = fn;
        p.Getter = p.Setter = nullptr;
        p.Flags = version;
      }
    }
    index += 1;
    m.ChargeSteps(1);
  }
  return TValue();
}

// ASconstructor(category, index): the native as a class, with a prototype of its own.
TValue NativeConstructorCall(M& m, TCall& c) {
  TValue fn = c.Callee->ExtraValues.empty() ? TValue() : c.Callee->ExtraValues[0];
  if (!IsFn(fn)) return Constructing(m, c) ? c.This : TValue();
  TValue r = m.Call(fn, c.This, c.Args);
  return Constructing(m, c) && !r.IsObject() ? c.This : r;
}
TValue ASconstructorFn(M& m, TCall& c) {
  if (c.Args.size() < 2 || c.Callee->Extra.empty()) return TValue();
  TValue fn = NativeOf(m, c.Callee->Extra[0], Num(m, c, 0), Num(m, c, 1));
  TObject* ctor = m.NewFunction(NativeConstructorCall, 0, m.NewPlain());
  ctor->ExtraValues.push_back(fn);
  return TValue(ctor);
}

}  // namespace

void InstallNatives(TMachine& m) {
  TObject* table = m.NewObject(nullptr);
  for (const TNativeId& id : NativeIds) {
    TValue v = m.Global();
    std::string path = id.Path;
    std::size_t i = 0;
    while (v.IsObject() && i <= path.size()) {
      std::size_t j = path.find('.', i);
      if (j == std::string::npos) j = path.size();
      const TProp* p = v.O->Find(path.substr(i, j - i), true);
      v = p ? p->Value : TValue();
      i = j + 1;
    }
    if (IsFn(v)) table->Put(Key(id.Category, id.Index)).Value = v;
  }
  TObject* fn = m.NewFunction(ASnativeFn);
  fn->Fn->Name = "ASnative";
  fn->Extra.push_back(table);
  m.Define(m.Global(), "ASnative", fn, FlagDontEnum);
  TObject* asCtor = m.NewFunction(ASconstructorFn);
  asCtor->Fn->Name = "ASconstructor";
  asCtor->Extra.push_back(table);
  m.Define(m.Global(), "ASconstructor", asCtor, FlagDontEnum);
  TObject* set = m.NewFunction(SetNatives, 0);
  set->Fn->Name = "ASSetNative";
  set->Extra.push_back(table);
  m.Define(m.Global(), "ASSetNative", set, FlagDontEnum);
  TObject* acc = m.NewFunction(SetNatives, 1);
  acc->Fn->Name = "ASSetNativeAccessor";
  acc->Extra.push_back(table);
  m.Define(m.Global(), "ASSetNativeAccessor", acc, FlagDontEnum);
}

}  // namespace script
