// AsBroadcaster: listeners kept in the object's _listeners array, which scripts may
// read and change themselves; the methods work through that array.
#include "player/script/builtins.h"

namespace script {

using namespace bi;
using M = TMachine;

namespace {

TObject* Listeners(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return nullptr;
  TValue l = m.GetOf(o, "_listeners");
  return l.IsObject() ? l.O : nullptr;
}

// Index of v in the listener list, or -1; listeners are compared with ==.
double FindListener(M& m, TObject* l, const TValue& v) {
  double n = m.ToNumber(m.GetOf(l, "length"));
  for (double i = 0; i < n; ++i)
    if (m.Equals(m.GetOf(l, NumberToString(i)), v)) return i;
  return -1;
}

// A listener already there moves to the end: addListener calls the object's own
// removeListener first, as the reference player does.
TValue BcAdd(M& m, TCall& c) {
  TObject* self = This(c);
  if (!self) return TValue(true);
  m.CallMethodOf(self, "removeListener", {c.Arg(0)});
  TObject* l = Listeners(m, c);
  if (l) m.CallMethodOf(l, "push", {c.Arg(0)});
  return TValue(true);
}

TValue BcRemove(M& m, TCall& c) {
  TObject* l = Listeners(m, c);
  if (!l) return TValue(false);
  double at = FindListener(m, l, c.Arg(0));
  if (at < 0) return TValue(false);
  m.CallMethodOf(l, "splice", {TValue(at), TValue(1.0)});
  return TValue(true);
}

TValue BcBroadcast(M& m, TCall& c) {
  TObject* l = Listeners(m, c);
  if (!l || c.Args.empty()) return TValue();
  std::string ev = Str(m, c, 0);
  std::vector<TValue> args(c.Args.begin() + 1, c.Args.end());
  std::vector<TValue> copy;
  double n = m.ToNumber(m.GetOf(l, "length"));
  for (double i = 0; i < n && i < 1e6; ++i) copy.push_back(m.GetOf(l, NumberToString(i)));
  for (auto& v : copy) {
    if (v.IsNullish()) continue;
    TValue f = m.Get(v, ev);
    if (IsFn(f)) m.Call(f, v, args);
  }
  return copy.empty() ? TValue() : TValue(true);
}

TValue BcInitialize(M& m, TCall& c) {
  if (c.Arg(0).IsObject()) InitializeBroadcaster(m, c.Arg(0).O);
  return TValue();
}

}  // namespace

void InitializeBroadcaster(TMachine& m, TObject* target) {
  if (target->Kind == TKind::Clip && !target->Clip) target = m.DanglingClip(target);
  if (!target) return;
  TValue bc = m.GetOf(m.Global(), "AsBroadcaster");
  // addListener and removeListener are AsBroadcaster's own; broadcastMessage is made
  // for each broadcaster
  m.DefineNative(target, "broadcastMessage", BcBroadcast);
  target->Find("broadcastMessage", true)->Flags = FlagDontEnum;
  for (const char* n : {"addListener", "removeListener"}) {
    TValue f = bc.IsObject() ? m.GetOf(bc.O, n) : TValue();
    m.Define(target, n, f, FlagDontEnum);
  }
  m.Define(target, "_listeners", m.NewArray(), FlagDontEnum);
}

void InstallBroadcaster(TMachine& m) {
  TObject* bc = DefineClass(m, m.Global(), "AsBroadcaster",
                            [](M&, TCall&) { return TValue(); }, m.NewPlain());
  m.DefineNative(bc, "initialize", BcInitialize);
  m.DefineNative(bc, "addListener", BcAdd);
  m.DefineNative(bc, "removeListener", BcRemove);
  m.DefineNative(bc, "broadcastMessage", BcBroadcast);
}

}  // namespace script
