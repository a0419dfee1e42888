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
}

}  // namespace script
