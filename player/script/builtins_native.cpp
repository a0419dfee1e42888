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
  {1, 0, "ASSetPropFlags"},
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
  {901, 0, "MovieClip.prototype.createEmptyMovieClip"}, {901, 1, "MovieClip.prototype.beginFill"},
  {901, 2, "MovieClip.prototype.beginGradientFill"}, {901, 3, "MovieClip.prototype.moveTo"},
  {901, 4, "MovieClip.prototype.lineTo"}, {901, 5, "MovieClip.prototype.curveTo"},
  {901, 6, "MovieClip.prototype.lineStyle"}, {901, 7, "MovieClip.prototype.endFill"},
  {901, 8, "MovieClip.prototype.clear"},
  {200, 0, "Math.abs"}, {200, 1, "Math.min"}, {200, 2, "Math.max"}, {200, 3, "Math.sin"},
  {200, 4, "Math.cos"}, {200, 5, "Math.atan2"}, {200, 6, "Math.tan"}, {200, 7, "Math.exp"},
  {200, 8, "Math.log"}, {200, 9, "Math.sqrt"}, {200, 10, "Math.round"},
  {200, 11, "Math.random"}, {200, 12, "Math.floor"}, {200, 13, "Math.ceil"},
  {901, 0, "MovieClip.prototype.createEmptyMovieClip"},
  {200, 14, "Math.atan"}, {200, 15, "Math.asin"}, {200, 16, "Math.acos"}, {200, 17, "Math.pow"},
  {200, 18, "isNaN"}, {200, 19, "isFinite"},
  {252, 0, "Array"}, {252, 1, "Array.prototype.push"}, {252, 2, "Array.prototype.pop"},
  {252, 3, "Array.prototype.concat"}, {252, 4, "Array.prototype.shift"},
  {252, 5, "Array.prototype.unshift"}, {252, 6, "Array.prototype.slice"},
  {252, 7, "Array.prototype.join"}, {252, 8, "Array.prototype.splice"},
  {252, 9, "Array.prototype.toString"}, {252, 10, "Array.prototype.sort"},
  {252, 11, "Array.prototype.reverse"}, {252, 12, "Array.prototype.sortOn"},
  {251, 3, "String.prototype.toUpperCase"}, {251, 4, "String.prototype.toLowerCase"},
  {106, 0, "Number.prototype.valueOf"}, {106, 1, "Number.prototype.toString"}, {106, 2, "Number"},
  {107, 0, "Boolean.prototype.valueOf"}, {107, 1, "Boolean.prototype.toString"}, {107, 2, "Boolean"},
  {2106, 202, "SharedObject.getRemote"},
  // a property's reader and writer: "@" and the half
  {666, 1, "Stage.scaleMode@get"}, {666, 2, "Stage.scaleMode@set"},
  {666, 3, "Stage.align@get"}, {666, 4, "Stage.align@set"},
  {666, 5, "Stage.width@get"}, {666, 6, "Stage.width@set"},
  {666, 7, "Stage.height@get"}, {666, 8, "Stage.height@set"},
};

// Natives no class shows: whether the calling function runs by new; the case changes of
// version 5, which leave all but ASCII letters as they are.
TValue Constructed(M& m, TCall&) { return TValue(m.CallerConstructing()); }
TValue AsciiCase(M& m, TCall& c) {
  std::string s = m.ToString(c.This);
  for (char& ch : s) {
    if (c.Callee->Fn->Magic && ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    else if (!c.Callee->Fn->Magic && ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
  }
  return TValue(s);
}

std::string Key(double category, double index) {
  return NumberToString(category) + "," + NumberToString(index);
}

// Each call gives a function of its own (no prototype) that runs the native.
TValue ASnativeFn(M& m, TCall& c) {
  if (c.Args.size() < 2 || c.Callee->Extra.empty()) return TValue();
  TProp* p = c.Callee->Extra[0]->Find(Key(ToInt32(Num(m, c, 0)), ToInt32(Num(m, c, 1))), true);
  if (!p || !IsFn(p->Value) || !p->Value.O->Fn->Native) return p ? p->Value : TValue();
  const TFuncData& src = *p->Value.O->Fn;
  TObject* f = m.NewFunction(src.Native, src.Magic);
  f->Fn->Constructor = src.Constructor;
  f->Fn->NewMayFail = src.NewMayFail;
  f->Fn->Name = src.Name;
  f->Extra = p->Value.O->Extra;
  f->ExtraValues = p->Value.O->ExtraValues;
  return TValue(f);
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
  if (fn.O->Fn->Native && c.Construct) {
    // the native builds the new object as its own class's constructor would
    TCall inner{c.This, c.Args, fn.O, true};
    TNative run = fn.O->Fn->Constructor ? fn.O->Fn->Constructor : fn.O->Fn->Native;
    TValue r = run(m, inner);
    return r.IsObject() ? r : c.This;
  }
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
    std::string half;
    if (std::size_t at = path.find('@'); at != std::string::npos) {
      half = path.substr(at + 1);
      path.resize(at);
    }
    while (v.IsObject() && i <= path.size()) {
      std::size_t j = path.find('.', i);
      if (j == std::string::npos) j = path.size();
      const TProp* p = v.O->Find(path.substr(i, j - i), true);
      v = !p ? TValue() : j == path.size() && !half.empty()
            ? ((half == "get" ? p->Getter : p->Setter) ? TValue(half == "get" ? p->Getter : p->Setter) : TValue())
            : p->Value;
      i = j + 1;
    }
    if (IsFn(v)) table->Put(Key(id.Category, id.Index)).Value = v;
  }
  TObject* constructed = m.NewFunction(Constructed);
  table->Put(Key(2, 0)).Value = constructed;
  TObject* upper = m.NewFunction(AsciiCase, 0);
  table->Put(Key(102, 0)).Value = upper;
  TObject* lower = m.NewFunction(AsciiCase, 1);
  table->Put(Key(102, 1)).Value = lower;
  if (m.FSharedOpen) table->Put(Key(2106, 204)).Value = m.FSharedOpen;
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
