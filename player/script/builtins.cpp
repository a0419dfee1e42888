// The built-in classes and global functions of the machine.
#include "player/script/builtins.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>

namespace script {

namespace {

using M = TMachine;

TObject* This(TCall& c) { return c.ThisObject(); }
IClip* ThisClip(TCall& c) {
  TObject* o = c.ThisObject();
  return o && o->Kind == TKind::Clip ? o->Clip : nullptr;
}
double Num(M& m, TCall& c, std::size_t i) { return m.ToNumber(c.Arg(i)); }
std::string Str(M& m, TCall& c, std::size_t i) { return m.ToString(c.Arg(i)); }

// ---- globals -------------------------------------------------------------------------

TValue GetTimer(M& m, TCall&) { return std::floor(m.Time()); }
using bi::Nothing;
TValue GetVersion(M&, TCall&) { return TValue("WIN 8,0,0,0"); }

TValue SetIntervalFn(M& m, TCall& c) {
  TTimer t;
  std::size_t argAt;
  if (c.Arg(0).IsObject() && c.Arg(0).O->IsFunction()) {
    t.Callee = c.Arg(0);
    t.Interval = Num(m, c, 1);
    argAt = 2;
  } else if (c.Arg(0).IsObject() && c.Args.size() >= 3) {
    t.Callee = c.Arg(0);
    t.Method = Str(m, c, 1);
    t.Interval = Num(m, c, 2);
    argAt = 3;
  } else {
    return TValue();
  }
  if (std::isnan(t.Interval) || t.Interval < 0) t.Interval = 0;
  t.Once = c.Callee->Fn->Magic == 1;
  for (std::size_t i = argAt; i < c.Args.size(); ++i) t.Args.push_back(c.Args[i]);
  t.Id = m.FNextTimer++;
  t.Due = m.Time() + t.Interval;
  if (m.FTimers.size() >= 10000) return TValue();
  m.FTimers.push_back(t);
  return double(t.Id);
}
TValue ClearIntervalFn(M& m, TCall& c) {
  int id = ToInt32(Num(m, c, 0));
  m.FTimers.erase(std::remove_if(m.FTimers.begin(), m.FTimers.end(), [&](const TTimer& t) { return t.Id == id; }),
                  m.FTimers.end());
  return TValue();
}

// ---- Error ---------------------------------------------------------------------------

// Error("x") without new makes nothing; toString gives the message as it is.
TValue ErrorCtor(M& m, TCall& c) {
  if (!bi::Constructing(m, c)) return TValue();
  TObject* o = c.ThisObject();
  if (!c.Args.empty() && !c.Args[0].IsUndefined()) m.SetOf(o, "message", c.Args[0]);
  return o;
}
TValue ErrorToString(M& m, TCall& c) {
  TObject* o = This(c);
  return o ? m.GetOf(o, "message") : TValue("Error");
}

// ---- MovieClip -----------------------------------------------------------------------

TValue ClipPlay(M&, TCall& c) { if (IClip* k = ThisClip(c)) k->Play(); return TValue(); }
TValue ClipStop(M&, TCall& c) { if (IClip* k = ThisClip(c)) k->Stop(); return TValue(); }
TValue ClipNext(M&, TCall& c) {
  if (IClip* k = ThisClip(c)) k->GotoFrame(k->CurrentFrame() + 1, false);
  return TValue();
}
TValue ClipPrev(M&, TCall& c) {
  if (IClip* k = ThisClip(c)) if (k->CurrentFrame() > 0) k->GotoFrame(k->CurrentFrame() - 1, false);
  return TValue();
}
TValue ClipGoto(M& m, TCall& c) {
  IClip* k = ThisClip(c);
  if (!k || c.Args.empty()) return TValue();
  m.Goto(k, c.Args[0], c.Callee->Fn->Magic == 1, 0);
  return TValue();
}
TValue ClipDepth(M&, TCall& c) {
  IClip* k = ThisClip(c);
  // a button's and a field's getDepth answer for their own kind only
  int magic = c.Callee->Fn->Magic;
  if (k && magic == 1 && k->Kind() != TClipKind::Button) return TValue();
  if (k && magic == 2 && k->Kind() != TClipKind::Text) return TValue();
  return k ? TValue(double(k->Depth())) : TValue();
}
TValue ClipNextDepth(M&, TCall& c) {
  IClip* k = ThisClip(c);
  return k ? TValue(double(k->NextHighestDepth())) : TValue();
}
// The version of the movie a clip came from; what is no clip says -1.
TValue ClipSwfVersion(M&, TCall& c) {
  IClip* k = ThisClip(c);
  return k ? TValue(double(k->SwfVersion())) : TValue(-1.0);
}
// The method a getURL-like call would send: 1 for GET, 2 for POST, else 0.
TValue ClipMeth(M& m, TCall& c) {
  // the value's own toLowerCase says which method it names
  if (c.Args.empty() || c.Arg(0).IsNullish()) return 0.0;
  TValue r = m.CallMethodOf(c.Arg(0), "toLowerCase", {});
  if (r.IsUndefined()) return 0.0;
  std::string s = m.ToString(r);
  return s == "get" ? 1.0 : s == "post" ? 2.0 : 0.0;
}
TValue ClipRemove(M&, TCall& c) { if (IClip* k = ThisClip(c)) k->RemoveByScript(); return TValue(); }
TValue ClipDuplicate(M& m, TCall& c) {
  IClip* k = ThisClip(c);
  if (!k || c.Args.size() < 2) return TValue();
  std::string name = Str(m, c, 0);
  if (!k->Duplicate(name, ToInt32(Num(m, c, 1)), c.Arg(2).IsObject() ? c.Arg(2).O : nullptr))
    return TValue();
  IClip* p = k->Parent();
  IClip* made = p ? p->Child(name, true) : nullptr;
  return made ? TValue(m.ClipObject(made)) : TValue();
}
TValue ClipAttach(M& m, TCall& c) {
  IClip* k = ThisClip(c);
  if (!k || c.Args.size() < 3) return TValue();
  IClip* made = k->Attach(Str(m, c, 0), Str(m, c, 1), ToInt32(Num(m, c, 2)),
                          c.Arg(3).IsObject() ? c.Arg(3).O : nullptr);
  return made ? TValue(m.ClipObject(made)) : TValue();
}
TValue ClipCreateEmpty(M& m, TCall& c) {
  IClip* k = ThisClip(c);
  if (!k || c.Args.size() < 2) return TValue();
  IClip* made = k->CreateEmpty(Str(m, c, 0), ToInt32(Num(m, c, 1)));
  return made ? TValue(m.ClipObject(made)) : TValue();
}
TValue ClipCreateText(M& m, TCall& c) {
  IClip* k = ThisClip(c);
  if (!k || c.Args.size() < 6) return TValue();
  IClip* made = k->CreateText(Str(m, c, 0), ToInt32(Num(m, c, 1)), Num(m, c, 2), Num(m, c, 3),
                              Num(m, c, 4), Num(m, c, 5));
  // The new field is constructed by whatever TextField names now, without arguments.
  if (made) {
    TObject* field = m.ClipObject(made);
    TValue ctor = m.GetOf(m.Global(), "TextField");
    if (field && bi::IsFn(ctor)) {
      // ... and takes that one's prototype, as new would give it
      TValue proto = m.GetOf(ctor.O, "prototype");
      if (proto.IsObject() && proto.O != field->Proto) field->SetProto(proto);
      m.Call(ctor, TValue(field), {});
    }
  }
  // The field is returned from version 8 on.
  return made && m.Version() >= 8 ? TValue(m.ClipObject(made)) : TValue();
}
TValue ClipSwap(M& m, TCall& c) {
  IClip* k = ThisClip(c);
  if (!k || c.Args.empty()) return TValue();
  TValue t = c.Args[0];
  if (t.IsUndefined()) return TValue();
  // Another clip (or the path of one) of the same parent trades places; a number is a
  // depth within the range scripts may use.
  IClip* other = nullptr;
  if (t.IsObject() && t.O->Kind == TKind::Clip) other = t.O->Clip;
  else if (t.IsString()) other = m.ResolveClipPath(k, t.S);
  if (other) {
    if (other->Parent() == k->Parent() && other != k) k->SwapDepths(other->Depth());
    return TValue();
  }
  if (t.IsObject() && t.O->Kind == TKind::Clip) return TValue();  // a clip that is gone
  int32_t d = ToInt32(m.ToNumber(t));
  if (d < -16384 || d > 2130690044) return TValue();
  k->SwapDepths(d);
  return TValue();
}
TValue ClipSetMask(M& m, TCall& c) {
  IClip* k = ThisClip(c);
  if (!k) return TValue();
  TValue t = c.Arg(0);
  IClip* mask = t.IsObject() && t.O->Kind == TKind::Clip ? t.O->Clip : nullptr;
  if (t.IsString()) mask = m.ResolveClipPath(k, t.S);
  if (!mask && !t.IsNullish()) return TValue(false);
  k->SetMask(mask);
  return TValue(true);
}
TValue ClipHitTest(M& m, TCall& c) {
  IClip* k = ThisClip(c);
  if (!k) return TValue(false);
  if (c.Args.size() >= 2) return TValue(k->HitTestPoint(Num(m, c, 0), Num(m, c, 1), m.ToBoolean(c.Arg(2))));
  TValue t = c.Arg(0);
  IClip* other = t.IsObject() && t.O->Kind == TKind::Clip ? t.O->Clip : nullptr;
  if (t.IsString() && !t.S.empty()) other = m.ResolveClipPath(k, t.S);  // a path from this clip
  if (!other) return TValue(false);
  double a0, a1, a2, a3, b0, b1, b2, b3;
  k->Bounds(nullptr, a0, a1, a2, a3);
  other->Bounds(nullptr, b0, b1, b2, b3);
  return TValue(a0 <= b2 && b0 <= a2 && a1 <= b3 && b1 <= a3);
}
TValue ClipGetBounds(M& m, TCall& c) {
  IClip* k = ThisClip(c);
  if (!k) return TValue();
  IClip* space = k;
  TValue t = c.Arg(0);
  if (t.IsObject() && t.O->Kind == TKind::Clip) space = t.O->Clip;
  else if (!c.Args.empty()) return TValue();  // a space that is no clip
  double x0, y0, x1, y1;
  // Nothing inside: the empty rectangle at the far corner, whose low end the player rounds
  // one twip further once version 8 has asked for bounds (or the first movie is 8).
  IClip* first = m.Host().Level(0);
  if (m.Version() >= 8 || (first && first->SwfVersion() >= 8)) m.FWideEmptyBounds = true;
  if (!k->Bounds(space, x0, y0, x1, y1)) {
    // (getBounds in code of version 8 itself sees the far corner as it is)
    bool wide = m.FWideEmptyBounds && (m.Version() < 8 || c.Callee->Fn->Magic == 1);
    x0 = y0 = (wide ? 134217728 : 134217727) / 20.0;
    x1 = y1 = 134217727 / 20.0;
  }
  TObject* o = m.NewPlain();
  m.SetOf(o, "xMin", x0);
  m.SetOf(o, "xMax", x1);
  m.SetOf(o, "yMin", y0);
  m.SetOf(o, "yMax", y1);
  return o;
}
TValue ClipLocalToGlobal(M& m, TCall& c) {
  IClip* k = ThisClip(c);
  TValue p = c.Arg(0);
  if (!k || !p.IsObject()) return TValue();
  TValue vx = m.GetOf(p.O, "x"), vy = m.GetOf(p.O, "y");
  // a point of its own numbers only
  if (!vx.IsNumber() || !vy.IsNumber() || !m.HasOwn(p.O, "x") || !m.HasOwn(p.O, "y")) return TValue();
  double x = vx.N, y = vy.N;
  if (c.Callee->Fn->Magic == 0) k->LocalToGlobal(x, y); else k->GlobalToLocal(x, y);
  m.SetOf(p.O, "x", x);
  m.SetOf(p.O, "y", y);
  return TValue();
}
TValue ClipStartDrag(M& m, TCall& c) {
  IClip* k = ThisClip(c);
  if (!k) return TValue();
  bool constrain = c.Args.size() >= 5;
  m.Host().StartDrag(k, m.ToBoolean(c.Arg(0)), constrain, Num(m, c, 1), Num(m, c, 2), Num(m, c, 3), Num(m, c, 4));
  return TValue();
}
TValue ClipStopDrag(M& m, TCall&) { m.Host().StopDrag(); return TValue(); }
TValue ClipInstanceAtDepth(M& m, TCall& c) {
  IClip* k = ThisClip(c);
  if (!k || c.Args.empty()) return TValue();
  double d = Num(m, c, 0);
  if (!std::isfinite(d)) return TValue();
  for (IClip* ch : k->Children())
    if (ch->Depth() == int(std::trunc(d))) return m.ClipObject(ch);  // toward zero
  return TValue();
}
TValue ClipBytes(M&, TCall& c) {
  IClip* k = ThisClip(c);
  return k ? TValue(k->BytesTotal()) : TValue();
}
// A request of a clip asks the clip's meth (a script may replace it) which method its
// argument names.
void AskMethod(M& m, TCall& c, std::size_t index) {
  std::vector<TValue> args;
  if (index < c.Args.size()) args.push_back(c.Args[index]);
  m.CallMethodOf(c.This, "meth", std::move(args));
}
TValue ClipLoadMovie(M& m, TCall& c) {
  IClip* k = ThisClip(c);
  if (!k) return TValue();
  int magic = c.Callee->Fn->Magic;
  if (magic != 1) AskMethod(m, c, 1);
  if (magic == 0) m.Host().LoadMovie(k, -1, Str(m, c, 0), nullptr);
  else if (magic == 1) m.Host().LoadMovie(k, -1, "", nullptr);
  else m.Host().LoadVariables(k, -1, Str(m, c, 0));
  return TValue();
}
// loadMovieNum(url, level), unloadMovieNum(level), loadVariablesNum(url, level)
TValue GlobalLoadNum(M& m, TCall& c) {
  int magic = c.Callee->Fn->Magic;
  if (magic == 1) { m.Host().LoadMovie(nullptr, ToInt32(Num(m, c, 0)), "", nullptr); return TValue(); }
  int level = ToInt32(Num(m, c, 1));
  if (magic == 0) m.Host().LoadMovie(nullptr, level, Str(m, c, 0), nullptr);
  else m.Host().LoadVariables(nullptr, level, Str(m, c, 0));
  return TValue();
}
TValue LoaderCtor(M& m, TCall& c) {
  TObject* o = c.ThisObject();
  if (!o) return TValue();
  m.Define(o, "_listeners", m.NewArray(std::vector<TValue>{TValue(o)}), FlagDontEnum);
  return c.This;
}
TValue LoaderLoadClip(M& m, TCall& c) {
  TObject* o = c.ThisObject();
  // the address must be a string; anything else loads nothing
  if (!o || c.Args.size() < 2 || !c.Args[0].IsString()) return TValue(false);
  TValue t = c.Args[1];
  std::string url = Str(m, c, 0);
  if (t.IsObject() && t.O->Kind == TKind::Clip && t.O->Clip) m.Host().LoadMovie(t.O->Clip, -1, url, o);
  else if (t.IsNumber()) m.Host().LoadMovie(nullptr, ToInt32(t.N), url, o);
  else if (t.IsString()) {
    IClip* k = m.ResolveClipPath(nullptr, t.S);
    std::string l = Lower(t.S);
    if (k) m.Host().LoadMovie(k, -1, url, o);
    else if (l.compare(0, 6, "_level") == 0) m.Host().LoadMovie(nullptr, std::atoi(l.c_str() + 6), url, o);
    else return TValue(false);
  } else {
    return TValue(false);
  }
  return TValue(true);
}
TValue LoaderUnloadClip(M& m, TCall& c) {
  if (c.Args.empty()) return TValue();
  TValue t = c.Arg(0);
  if (t.IsObject() && t.O->Kind == TKind::Clip && t.O->Clip) m.Host().LoadMovie(t.O->Clip, -1, "", nullptr);
  else if (t.IsNumber()) m.Host().LoadMovie(nullptr, ToInt32(t.N), "", nullptr);
  else return TValue(false);
  return TValue(true);
}
TValue LoaderProgress(M& m, TCall& c) {
  // A clip, a level number or a target path; anything else has no answer.
  TValue t = c.Arg(0);
  IClip* k = nullptr;
  if (t.IsObject() && t.O->Kind == TKind::Clip) k = t.O->Clip;
  else if (t.IsNumber()) k = m.Host().Level(ToInt32(t.N));
  else if (t.IsString()) k = m.ResolveClipPath(nullptr, t.S);
  else return TValue();
  // a bare record: no prototype of its own
  TObject* o = m.NewObject(nullptr);
  o->HasProto = false;
  TValue n = k ? TValue(k->BytesTotal()) : TValue();
  m.SetOf(o, "bytesLoaded", n);
  m.SetOf(o, "bytesTotal", n);
  return o;
}

TValue ClipGetURL(M& m, TCall& c) {
  if (ThisClip(c)) AskMethod(m, c, 2);
  std::string url = Str(m, c, 0);
  if (url.compare(0, 10, "FSCommand:") == 0) m.Host().FSCommand(url.substr(10), Str(m, c, 1));
  else m.Host().GetURL(url, c.Args.size() > 1 ? Str(m, c, 1) : "", 0);
  return TValue();
}

TValue KeyIsDown(M& m, TCall& c) { return TValue(m.Host().KeyDown(ToInt32(Num(m, c, 0)))); }
TValue KeyIsToggled(M& m, TCall& c) { return TValue(m.Host().KeyToggled(ToInt32(Num(m, c, 0)))); }
TValue KeyGetCode(M& m, TCall&) { return double(m.Host().LastKey()); }
TValue KeyGetAscii(M& m, TCall&) { return double(m.Host().LastAscii()); }
TValue MouseShow(M&, TCall&) { return 0.0; }
}  // namespace

struct TBuiltins {
  static void Install(TMachine& m);
};

void TBuiltins::Install(TMachine& m) {
  const uint16_t H = FlagDontEnum | FlagDontDelete;
  const std::size_t firstMade = m.FHeap.size();
  TObject* op = m.FObjectProto = m.NewObject(nullptr);
  TObject* fp = m.FFunctionProto = m.NewObject(op);
  m.FPinned.push_back(op);
  m.FPinned.push_back(fp);
  TObject* g = m.FGlobal = m.NewObject(nullptr);  // _global has no prototype
  m.FPinned.push_back(g);

  auto cls = [&](const char* name, TNative ctor, TObject* proto) {
    return bi::DefineClass(m, g, name, ctor, proto);
  };

  // Object, Function
  InstallObject(m);

  // Array
  m.FArrayProto = m.NewObject(op);
  InstallArray(m);

  // String
  m.FStringProto = m.NewObject(op);
  InstallString(m);

  // Number, Boolean, Math
  m.FNumberProto = m.NewObject(op);
  m.FBooleanProto = m.NewObject(op);
  InstallNumber(m);

  // globals
  InstallGlobalFunctions(m);
  m.DefineNative(g, "getTimer", GetTimer);
  m.DefineNative(g, "setInterval", SetIntervalFn, 0);
  m.DefineNative(g, "setTimeout", SetIntervalFn, 1, H);
  m.DefineNative(g, "clearInterval", ClearIntervalFn);
  // one function under both names
  m.Define(g, "clearTimeout", m.GetOf(g, "clearInterval"), H);
  m.DefineNative(g, "updateAfterEvent", Nothing);
  m.DefineNative(g, "getVersion", GetVersion);
  m.Define(g, "NaN", TValue(double(NAN)), H);
  m.Define(g, "Infinity", TValue(double(INFINITY)), H);
  // a global the reference player has, holding null
  m.Define(g, "o", TValue::Null(), H);

  // AsBroadcaster
  InstallBroadcaster(m);
  auto broadcaster = [&](const char* name) {
    TObject* o = m.NewPlain();
    m.Define(g, name, o, FlagDontEnum);
    InitializeBroadcaster(m, o);
    // the built-in broadcasters take listeners from version 6 on
    for (const char* n : {"addListener", "removeListener", "broadcastMessage"})
      if (TProp* p = o->Find(n, true)) p->Flags |= FlagV6;
    return o;
  };
  TObject* key = broadcaster("Key");
  bi::LockProto(key);
  struct { const char* n; double v; } keys[] = {
    {"BACKSPACE", 8}, {"CAPSLOCK", 20}, {"CONTROL", 17}, {"DELETEKEY", 46}, {"DOWN", 40},
    {"END", 35}, {"ENTER", 13}, {"ESCAPE", 27}, {"HOME", 36}, {"INSERT", 45}, {"LEFT", 37},
    {"PGDN", 34}, {"PGUP", 33}, {"RIGHT", 39}, {"SHIFT", 16}, {"SPACE", 32}, {"TAB", 9}, {"UP", 38},
    {"ALT", 18}};
  for (auto& k : keys) m.Define(key, k.n, k.v, H | FlagReadOnly);
  m.DefineNative(key, "isDown", KeyIsDown);
  m.DefineNative(key, "isToggled", KeyIsToggled);
  m.DefineNative(key, "getCode", KeyGetCode);
  m.DefineNative(key, "getAscii", KeyGetAscii);
  TObject* mouse = broadcaster("Mouse");
  bi::LockProto(mouse);
  m.DefineNative(mouse, "show", MouseShow);
  m.DefineNative(mouse, "hide", MouseShow);
  // Error
  TObject* ep = m.FErrorProto = m.NewObject(op);
  cls("Error", ErrorCtor, ep);
  m.Define(ep, "message", TValue("Error"), FlagDontEnum);
  m.Define(ep, "name", TValue("Error"), FlagDontEnum);
  m.DefineNative(ep, "toString", ErrorToString);

  InstallDate(m);

  // MovieClip
  TObject* cp = m.FClipProto = m.NewObject(op);
  cls("MovieClip", Nothing, cp);
  struct { const char* n; TNative f; int magic; } clipMethods[] = {
    {"play", ClipPlay, 0}, {"stop", ClipStop, 0}, {"nextFrame", ClipNext, 0},
    {"prevFrame", ClipPrev, 0}, {"gotoAndStop", ClipGoto, 0}, {"gotoAndPlay", ClipGoto, 1},
    {"getDepth", ClipDepth, 0}, {"getNextHighestDepth", ClipNextDepth, 0},
    {"removeMovieClip", ClipRemove, 0}, {"duplicateMovieClip", ClipDuplicate, 0},
    {"attachMovie", ClipAttach, 0}, {"createEmptyMovieClip", ClipCreateEmpty, 0},
    {"createTextField", ClipCreateText, 0},
    {"swapDepths", ClipSwap, 0}, {"hitTest", ClipHitTest, 0}, {"getBounds", ClipGetBounds, 0},
    {"getRect", ClipGetBounds, 1}, {"localToGlobal", ClipLocalToGlobal, 0},
    {"globalToLocal", ClipLocalToGlobal, 1}, {"startDrag", ClipStartDrag, 0},
    {"stopDrag", ClipStopDrag, 0}, {"getBytesLoaded", ClipBytes, 0},
    {"getInstanceAtDepth", ClipInstanceAtDepth, 0},
    {"getBytesTotal", ClipBytes, 0}, {"getURL", ClipGetURL, 0},
    {"lineStyle", Nothing, 0}, {"beginFill", Nothing, 0}, {"beginGradientFill", Nothing, 0},
    {"moveTo", Nothing, 0}, {"lineTo", Nothing, 0}, {"curveTo", Nothing, 0},
    {"endFill", Nothing, 0}, {"clear", Nothing, 0}, {"setMask", ClipSetMask, 0},
    {"loadMovie", ClipLoadMovie, 0}, {"unloadMovie", ClipLoadMovie, 1},
    {"loadVariables", ClipLoadMovie, 2}, {"getSWFVersion", ClipSwfVersion, 0},
    {"meth", ClipMeth, 0}, {"attachAudio", Nothing, 0}, {"attachVideo", Nothing, 0},
    {"attachBitmap", Nothing, 0}, {"beginMeshFill", Nothing, 0}, {"lineGradientStyle", Nothing, 0}};
  for (auto& cm : clipMethods) m.DefineNative(cp, cm.n, cm.f, cm.magic);
  InstallDrawing(m);
  // what came with version 6 is hidden from older movies (createTextField is not)
  for (const char* n : {"createEmptyMovieClip", "getDepth", "setMask", "lineStyle",
                        "beginFill", "beginGradientFill", "moveTo", "lineTo", "curveTo", "endFill",
                        "clear"})
    if (TProp* p = cp->Find(n, true)) p->Flags |= FlagV6;
  for (const char* n : {"attachAudio", "attachVideo"})
    if (TProp* p = cp->Find(n, true)) p->Flags |= FlagV6;
  if (TProp* p = cp->Find("getNextHighestDepth", true)) p->Flags |= FlagV7;
  for (const char* n : {"attachBitmap", "beginMeshFill", "lineGradientStyle", "getRect"})
    if (TProp* p = cp->Find(n, true)) p->Flags |= FlagV8;
  // Properties of later players the prototype carries; a clip's own value hides them.
  for (const char* n : {"blendMode", "cacheAsBitmap", "filters", "forceSmoothing",
                        "opaqueBackground", "scale9Grid", "scrollRect", "tabIndex", "_lockroot"})
    if (!cp->Find(n, true)) m.Define(cp, n, TValue());
  m.Define(cp, "useHandCursor", TValue(true));
  // a clip answers the pointer unless a script sets this false
  m.Define(cp, "enabled", TValue(true));
  TObject* btp = m.FButtonProto = m.NewObject(op);
  cls("Button", Nothing, btp)->Fn->NativeStorage = true;
  m.DefineNative(btp, "getDepth", ClipDepth, 1);
  m.Define(btp, "enabled", TValue(true), 0);
  TObject* tp = m.FTextProto = m.NewObject(op);
  cls("TextField", Nothing, tp)->Fn->NativeStorage = true;
  m.DefineNative(tp, "getDepth", ClipDepth, 2);
  m.DefineNative(tp, "removeTextField", ClipRemove);

  m.DefineNative(g, "loadMovieNum", GlobalLoadNum, 0);
  m.DefineNative(g, "unloadMovieNum", GlobalLoadNum, 1);
  m.DefineNative(g, "loadVariablesNum", GlobalLoadNum, 2);
  TObject* lp = m.NewObject(op);
  TObject* bc = m.GetOf(g, "AsBroadcaster").O;
  cls("MovieClipLoader", LoaderCtor, lp)->Fn->NativeStorage = true;
  m.Define(lp, "addListener", m.GetOf(bc, "addListener"), FlagDontEnum);
  m.Define(lp, "removeListener", m.GetOf(bc, "removeListener"), FlagDontEnum);
  m.Define(lp, "broadcastMessage", m.GetOf(bc, "broadcastMessage"), FlagDontEnum);
  m.DefineNative(lp, "loadClip", LoaderLoadClip);
  m.DefineNative(lp, "unloadClip", LoaderUnloadClip);
  m.DefineNative(lp, "getProgress", LoaderProgress);

  InstallSystem(m);

  for (TObject* proto : {m.FArrayProto, m.FStringProto, m.FNumberProto, m.FBooleanProto, m.FDateProto,
                         m.FClipProto, m.FErrorProto, m.FButtonProto, m.FTextProto})
    m.FPinned.push_back(proto);
  InstallXml(m);
  InstallColor(m);
  InstallGeom(m);
  InstallTextFormat(m);
  InstallMedia(m);
  InstallNet(m);
  InstallSharedObject(m);
  InstallExternal(m);
  InstallAutomation(m);
  InstallFileReference(m);
  InstallStubs(m);
  if (m.FVideoProto) m.FPinned.push_back(m.FVideoProto);  // video objects take it
  InstallNatives(m);
  // a function knows its constructor by itself (movies before version 6 see no
  // function's chain): those made before Function was there are given it now
  if (m.FFunctionCtor)
    for (std::size_t i = firstMade; i < m.FHeap.size(); ++i) {
      TObject* o = m.FHeap[i];
      if (o->IsFunction() && !o->Find("constructor", true))
        m.Define(o, "constructor", m.FFunctionCtor, FlagDontEnum);
    }
}

TMachine::TMachine(IHost& host) : FHost(host) {
  InstallBuiltins();
}

TMachine::~TMachine() {
  for (IClip* c : FClips) c->Script = nullptr;
  for (TObject* o : FHeap) delete o;
}

void TMachine::InstallBuiltins() { TBuiltins::Install(*this); }

void TMachine::SaveWorld(TWorld& w) const {
  w = {true, FGlobal, FObjectProto, FFunctionProto, FArrayProto, FStringProto, FNumberProto,
       FBooleanProto, FDateProto, FClipProto, FErrorProto, FButtonProto, FTextProto,
       FColorProto, FXmlNodeProto, FXmlProto, FTextFormatProto, FSoundProto, FVideoProto, FArrayCtor,
       FFunctionCtor, FStringCtor, FTextFormatExtent, FSharedOpen};
}

void TMachine::LoadWorld(const TWorld& w) {
  FGlobal = w.Global; FObjectProto = w.ObjectProto; FFunctionProto = w.FunctionProto;
  FArrayProto = w.ArrayProto; FStringProto = w.StringProto; FNumberProto = w.NumberProto;
  FBooleanProto = w.BooleanProto; FDateProto = w.DateProto; FClipProto = w.ClipProto;
  FErrorProto = w.ErrorProto; FButtonProto = w.ButtonProto; FTextProto = w.TextProto;
  FColorProto = w.ColorProto; FXmlNodeProto = w.XmlNodeProto; FXmlProto = w.XmlProto;
  FTextFormatProto = w.TextFormatProto; FSoundProto = w.SoundProto; FVideoProto = w.VideoProto;
  FArrayCtor = w.ArrayCtor;
  FFunctionCtor = w.FunctionCtor; FStringCtor = w.StringCtor;
  FTextFormatExtent = w.TextFormatExtent; FSharedOpen = w.SharedOpen;
}

void TMachine::EnterWorld(int world) {
  if (FWorld < 0) {  // the first to ask takes the built-ins made at the start
    FWorld = world;
    if (world == 1) ApplyLayout(*this);
  }
  if (world == FWorld) return;
  SaveWorld(FWorlds[FWorld]);
  FWorld = world;
  if (FWorlds[world].Made) {
    LoadWorld(FWorlds[world]);
    return;
  }
  // made as the first world was: by the code of no movie
  int saved = FVersion;
  FVersion = 6;
  InstallBuiltins();
  if (FWorldSetup) FWorldSetup(*this);
  // the members as the reference lays them out for the movies of version 7 on
  if (world == 1) ApplyLayout(*this);
  FVersion = saved;
  SaveWorld(FWorlds[world]);
}

int TMachine::SetVersion(int version) {
  int was = FVersion;
  FVersion = version;
  EnterWorld(WorldOf(version));
  return was;
}

TObject* TMachine::ClipProtoFor(int version, int kind) {
  int running = FWorld;
  EnterWorld(WorldOf(version));
  // Movies before version 6 know no text field class: a field is a clip to them.
  if (kind == 2 && version < 6) kind = 0;
  TObject* proto = kind == 1 ? FButtonProto : kind == 2 ? FTextProto
                  : kind == 3 && FVideoProto ? FVideoProto : FClipProto;
  if (running >= 0) EnterWorld(running);
  return proto;
}

void TMachine::Collect() {
  if (!FFrames.empty()) return;  // a script is running: its C++ locals are roots too
  for (TObject* o : FHeap) o->Marked = false;
  for (TObject* o : FPinned) Mark(o);
  for (IClip* c : FClips) Mark(c->Script);
  for (auto& v : FStack) MarkValue(v);
  for (auto& t : FTimers) {
    MarkValue(t.Callee);
    for (auto& a : t.Args) MarkValue(a);
  }
  for (auto& r : FRegistered) Mark(r.second);
  for (auto& r : FRegisteredOld) Mark(r.second.second);
  for (auto& l : FDataLoads) Mark(l.Target);
  for (TObject* o : FHeld) Mark(o);
  std::size_t keep = 0;
  for (TObject* o : FHeap) {
    if (o->Marked) FHeap[keep++] = o;
    else delete o;
  }
  FHeap.resize(keep);
  FLastHeap = keep;
}

}  // namespace script
