// The action interpreter: reads the raw action bytes of a block and runs them.
#include "player/script/machine.h"
#include "player/script/builtins.h"
#include "player/script/focus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace script {

struct TMachine::TCtx {
  const uint8_t* Code = nullptr;
  uint32_t Size = 0;
  std::shared_ptr<const std::vector<uint8_t>> Keep;
  int Version = 6;
  std::vector<TObject*> Scope;  // outermost (global) first
  TObject* Locals = nullptr;    // where DefineLocal puts names
  TValue This;
  TObject* Target = nullptr;    // the clip tellTarget points at
  TObject* Base = nullptr;      // the clip the code belongs to
  std::vector<TValue> Regs;
  TCtx* Outer = nullptr;        // the caller: registers past this one's count are its
  TValue* Reg(uint8_t n) {
    TCtx* x = this;
    for (int d = 0; x && d < 1024; ++d, x = x->Outer)
      if (n < x->Regs.size()) return &x->Regs[n];
    return nullptr;
  }
  std::shared_ptr<std::vector<std::string>> Pool;
  TObject* Callee = nullptr;
  TObject* SuperProto = nullptr;
  bool TargetLost = false;      // tellTarget named no clip
  TValue Result;
  std::size_t StackBase = 0;
  // how far down pops may go: a function called by an action takes what its caller
  // left on the stack once its own is empty, as the reference player's shared stack does
  std::size_t Floor = 0;
  bool FunctionCode = false;
  bool BaseLive = false;        // the code's clip was on the stage when it began
  int WithDepth = 0;            // With blocks open in this code
  bool Constructing = false;    // a function run by new
  // A block of the movie's tags: a jump out of it lands in the file's bytes around it.
  std::shared_ptr<const std::vector<uint8_t>> File;
  uint32_t FileOffset = 0;
  bool FarJump = false;
  int64_t FarTarget = 0;
};

namespace {

struct TReader {
  const uint8_t* P;
  const uint8_t* End;
  bool Ok = true;
  uint8_t U8() { if (P >= End) { Ok = false; return 0; } return *P++; }
  uint16_t U16() { uint16_t lo = U8(); return uint16_t(lo | (U8() << 8)); }
  int16_t S16() { return int16_t(U16()); }
  uint32_t U32() { uint32_t a = U16(); return a | (uint32_t(U16()) << 16); }
  std::string Str() {
    const uint8_t* s = P;
    while (P < End && *P) ++P;
    std::string r(reinterpret_cast<const char*>(s), std::size_t(P - s));
    if (P < End) ++P; else Ok = false;
    return r;
  }
  double Float() { uint32_t u = U32(); float f; std::memcpy(&f, &u, 4); return f; }
  double Double() {
    uint64_t hi = U32(), lo = U32();
    uint64_t u = (hi << 32) | lo;
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  }
};

// Old-style (version 4) strings are byte strings; the newer actions see UTF-16 units.
// bytes: as movies before version 6 count, each byte a unit
std::string Substr16(const std::string& s, double start1, double len, bool bytes = false) {
  std::u16string u = bytes ? std::u16string() : ToUtf16(s);
  long long size = bytes ? (long long)s.size() : (long long)u.size();
  // the positions are 32-bit integers: 2^32 + 7 is 7
  long long st = (long long)ToInt32(start1) - 1;
  long long ln = ToInt32(len);
  if (st < 0) st = 0;
  if (st > size) return "";
  if (ln < 0 || st + ln > size) ln = size - st;
  if (bytes) return s.substr(std::size_t(st), std::size_t(ln));
  return ToUtf8(u.substr(std::size_t(st), std::size_t(ln)));
}

}  // namespace

// ---- variables -----------------------------------------------------------------------

TObject* TMachine::TargetObject(TCtx& c) { return c.Target; }

// A removed clip of the scope or the target: the clip now at its path; for a removed
// target, the code's own clip; when that is gone too, the root.
TObject* TMachine::StandIn(TCtx& c, TObject* gone) {
  if (TObject* o = LiveClip(gone)) return o;
  if (gone == c.Target && c.Base != gone && c.Base)
    if (TObject* o = LiveClip(c.Base)) return o;
  return FRoot ? ClipObject(FRoot) : nullptr;
}

IClip* TMachine::TargetClip(TCtx& c) {
  if (!c.Target || c.Target->Kind != TKind::Clip) return nullptr;
  if (c.Target->Clip) return c.Target->Clip;
  TObject* o = StandIn(c, c.Target);
  return o && o->Kind == TKind::Clip ? o->Clip : nullptr;
}

// _root: the clip's level, or the nearest clip on the way that locks the root.
IClip* TMachine::RootOf(IClip* c) const {
  std::size_t guard = 0;
  while (c && !c->LockRoot && c->Parent() && ++guard < 10000) c = c->Parent();
  return c;
}

// A version 4 target: names between slashes, ".." for the parent, and at its head a
// "/" for the root or "_levelN" (its number read as far as it goes, up to the first
// slash, "_flashN" the same); colons and dots are part of the names.
static IClip* ResolveClipPath4(IHost& host, IClip* root, IClip* start, const std::string& path) {
  IClip* cur = start;
  std::size_t i = 0;
  if (path[0] == '/') {
    while (cur->Parent()) cur = cur->Parent();
    i = 1;
  } else if ((path.compare(0, 6, "_level") == 0 || path.compare(0, 6, "_flash") == 0) &&
             path.size() > 6 && std::isdigit((unsigned char)path[6])) {
    // _flashN: the older name of a level
    cur = host.Level(std::atoi(path.c_str() + 6));
    if (!cur && std::atoi(path.c_str() + 6) == 0) cur = root;
    i = path.find('/');
    if (i == std::string::npos) return cur;
    ++i;
  }
  while (cur && i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string seg = path.substr(i, j - i);
    if (seg.empty()) return nullptr;
    cur = seg == ".." ? cur->Parent() : cur->Child(seg, false);
    i = j + 1;
  }
  return cur;
}

IClip* TMachine::ResolveClipPath(IClip* start, const std::string& path) {
  if (!start) start = FRoot;
  if (!start) return nullptr;
  if (FVersion < 5 && !path.empty()) return ResolveClipPath4(FHost, FRoot, start, path);
  bool cs = CaseSensitive();
  std::size_t i = 0;
  IClip* cur = start;
  if (path.empty()) return start;
  if (path[0] == '/') {
    while (cur->Parent()) cur = cur->Parent();
    i = 1;
  }
  std::size_t last = std::string::npos;
  bool slashes = false;  // once a slash is seen, a dot is part of a name
  while (i < path.size()) {
    // Every round moves on, or the path is one this reading cannot walk.
    if (i == last) return nullptr;
    last = i;
    std::size_t j = i;
    if (path.compare(i, 2, "..") == 0 && (i + 2 == path.size() || path[i + 2] == '/')) {
      cur = cur->Parent();
      if (!cur) return nullptr;
      i += 2;
      if (i < path.size()) ++i;
      slashes = true;
      continue;
    }
    while (j < path.size() && path[j] != '/' && (slashes || path[j] != '.') && path[j] != ':') ++j;
    if (j < path.size() && path[j] == '/') slashes = true;
    std::string seg = path.substr(i, j - i);
    std::string lseg = Lower(seg);
    if (seg.empty()) {
      // a version 4 movie takes no empty part between slashes ("//a")
      if (FVersion < 5 && j < path.size() && path[j] == '/') return nullptr;
    } else if (lseg == "_root") {
      cur = RootOf(cur);
    } else if (lseg == "_parent") {
      cur = cur->Parent();
    } else if (lseg.compare(0, 6, "_level") == 0 && lseg.size() > 6) {
      cur = FHost.Level(std::atoi(lseg.c_str() + 6));
      if (!cur && lseg == "_level0") cur = FRoot;
    } else if ((cs ? seg : lseg) == "this") {
    } else {
      IClip* ch = cur->Child(seg, cs);
      if (!ch && cur->Script) {
        // a variable holding a clip
        TProp* p = cur->Script->Find(seg, cs);
        if (p && p->Value.IsObject() && p->Value.O->Kind == TKind::Clip) ch = p->Value.O->Clip;
      }
      cur = ch;
    }
    if (!cur) return nullptr;
    i = j;
    if (i < path.size()) {
      if (path[i] == '.' && i + 1 < path.size() && path[i + 1] == '.') continue;
      ++i;
    }
  }
  return cur;
}

// A target path that passes through objects as well as clips ("/a/b" where a is an
// object held by the root); null where a part is missing.
TObject* TMachine::ResolveObjectPath(IClip* start, const std::string& path) {
  if (!start) start = FRoot;
  if (!start || path.empty()) return nullptr;
  TObject* cur = ClipObject(start);
  std::size_t i = 0;
  if (path[0] == '/') {
    while (start->Parent()) start = start->Parent();
    cur = ClipObject(start);
    i = 1;
  }
  bool slashes = false;
  for (int n = 0; cur && i < path.size() && n < 256; ++n) {
    if (path.compare(i, 2, "..") == 0 && (i + 2 == path.size() || path[i + 2] == '/')) {
      IClip* cl = cur->Kind == TKind::Clip ? cur->Clip : nullptr;
      cur = cl && cl->Parent() ? ClipObject(cl->Parent()) : nullptr;
      i += 3;
      slashes = true;
      continue;
    }
    std::size_t j = i;
    while (j < path.size() && path[j] != '/' && (slashes || path[j] != '.') && path[j] != ':') ++j;
    if (j < path.size() && path[j] == '/') slashes = true;
    std::string seg = path.substr(i, j - i);
    if (!seg.empty()) {
      std::string l = Lower(seg);
      if ((CaseSensitive() ? seg : l) == "this" && n == 0) {
      } else {
        TValue v = GetOf(cur, seg);
        cur = v.IsObject() ? LiveClip(v.O) : nullptr;
      }
    }
    i = j + 1;
  }
  return cur;
}

TValue TMachine::LookupScope(TCtx& c, const std::string& name, bool& found, TObject** holder) {
  found = false;
  for (std::size_t i = c.Scope.size(); i-- > 0;) {
    TObject* s = c.Scope[i];
    if (!s) continue;
    // a version 4 movie has no globals: NaN and Infinity are undefined names there
    if (s == FGlobal && c.Version < 5) continue;
    if (s->Kind == TKind::Clip && !s->Clip) {
      s = StandIn(c, s);
      if (!s) continue;
    }
    if (Has(s, name) || (s->Kind == TKind::Clip && s->Clip &&
                         (name[0] == '_' || s->Clip->Child(name, CaseSensitive())))) {
      TValue v = GetOf(s, name);
      if (s->Kind == TKind::Clip && name[0] == '_' && v.IsUndefined() && !Has(s, name)) continue;
      found = true;
      if (holder) *holder = s;
      return v;
    }
  }
  return TValue();
}

// The object a dotted path leads to from s (its first part a member of s as a scope);
// null where a part is missing or not an object.
TObject* TMachine::WalkPath(TObject* s, const std::string& path, bool scopeFirst) {
  TObject* o = s;
  std::size_t i = 0;
  bool first = scopeFirst;
  for (int n = 0; o && i <= path.size() && n < 256; ++n) {
    std::size_t j = path.find_first_of(".:", i);
    if (j == std::string::npos) j = path.size();
    std::string seg = path.substr(i, j - i);
    TValue v;
    if (first) {
      if (HasVar(o, seg)) v = GetOf(o, seg);
      else return nullptr;
    } else {
      v = GetOf(o, seg);
    }
    o = v.IsObject() ? LiveClip(v.O) : nullptr;
    first = false;
    i = j + 1;
  }
  return o;
}

// A variable of obj as a scope sees it: its own or inherited, or a clip's child and
// display properties.
bool TMachine::HasVar(TObject* obj, const std::string& name) {
  if (Has(obj, name)) return true;
  TValue out;
  return obj->Kind == TKind::Clip && ClipMagicGet(obj, name, out);
}

bool TMachine::ResolvePathVar(TCtx& c, const std::string& name, TObject*& obj, std::string& var,
                              bool forSet) {
  if (FVersion < 5) {
    // a version 4 variable of a clip follows the last colon of a target
    std::size_t colon = name.rfind(':');
    if (colon == std::string::npos) return false;
    var = name.substr(colon + 1);
    obj = nullptr;
    if (colon == 0) return true;
    IClip* clip = ResolveClipPath(TargetClip(c), name.substr(0, colon));
    obj = clip ? ClipObject(clip) : nullptr;
    return true;
  }
  // the variable follows the last colon or dot
  std::size_t colon = name.rfind(':');
  std::size_t split = colon;
  std::size_t lastDot = name.rfind('.');
  if (colon != std::string::npos && lastDot != std::string::npos && lastDot > colon &&
      name.find('/') == std::string::npos && name[lastDot - 1] != '.')
    split = lastDot;
  if (split == std::string::npos) {
    if (name.find('/') == std::string::npos && name.find('.') == std::string::npos) return false;
    split = name.rfind('.');
    if (split == std::string::npos) return false;
    if (split > 0 && name[split - 1] == '.') return false;  // "../" paths name clips
  }
  std::string path = name.substr(0, split);
  var = name.substr(split + 1);
  obj = nullptr;
  if (path.empty()) {
    // before version 5 a variable needs a path before its colon
    obj = FVersion < 5 && name[0] == ':' ? nullptr : TargetObject(c);
    return true;
  }
  // colons may lead a dotted path, but a part left empty within it ("a::b:c", "a..b.c")
  // leads nowhere
  if (path[0] != '.' && path.find('/') == std::string::npos) {
    std::size_t from = path.find_first_not_of(':');
    if (from != std::string::npos)
      for (std::size_t k = from; k + 1 < path.size(); ++k)
        if ((path[k] == ':' || path[k] == '.') && (path[k + 1] == ':' || path[k + 1] == '.'))
          return true;
  }
  // the first part of a dotted path may be a variable of any scope: the first scope
  // where the path leads to an object that has the variable (for a set: any object) wins
  if (path[0] != '/' && path.find('/') == std::string::npos) {
    std::size_t dot = path.find_first_of(".:");
    std::string first = path.substr(0, dot);
    std::string lf = CaseSensitive() ? first : Lower(first);
    if (lf == "_global" && FVersion >= 6) {
      obj = dot == std::string::npos ? FGlobal : WalkPath(FGlobal, path.substr(dot + 1), false);
      return true;
    }
    if (lf != "_root" && lf != "_parent" && lf.compare(0, 6, "_level") != 0 && lf != "this") {
      TObject* firstFound = nullptr;
      for (std::size_t i = c.Scope.size(); i-- > 0;) {
        TObject* s = c.Scope[i];
        if (s && s->Kind == TKind::Clip && !s->Clip) s = LiveClip(s);
        if (!s) continue;
        TObject* o = WalkPath(s, path, true);
        if (!o) continue;
        if (forSet || HasVar(o, var)) { obj = o; return true; }
        if (!firstFound) firstFound = o;
      }
      if (firstFound) { obj = firstFound; return true; }
    }
    if (lf == "this" && dot == std::string::npos) { obj = c.This.IsObject() ? c.This.O : TargetObject(c); return true; }
  }
  IClip* start = TargetClip(c);
  IClip* clip = ResolveClipPath(start, path);
  obj = clip ? ClipObject(clip) : ResolveObjectPath(start, path);
  return true;
}

TValue TMachine::GetVariable(TCtx& c, const std::string& name) {
  if (name.empty()) return TValue();
  // most names are plain: no path, no clip keyword, nothing but the scope chain to ask
  if (name[0] != '_' && name[0] != 't' && name[0] != 'T' &&
      name.find_first_of(":/.") == std::string::npos) {
    bool found;
    return LookupScope(c, name, found);
  }
  TObject* obj;
  std::string var;
  if (ResolvePathVar(c, name, obj, var)) {
    if (!obj) return TValue();
    return GetOf(obj, var);
  }
  std::string ln = CaseSensitive() ? name : Lower(name);
  if (ln == "_root" || ln == "_global" || ln == "_parent") {
    // A variable of that name set on the timeline hides the clip it names.
    const TProp* p = c.Target ? c.Target->Find(name, CaseSensitive()) : nullptr;
    if (p && p->Alive && !p->Getter) return p->Value;
  }
  if (ln == "this") {
    // a function's this is one of its locals; preloaded or suppressed, the name means
    // the clip of the code
    if (c.FunctionCode) {
      if (const TProp* p = c.Locals->Find("this", true)) return p->Value;
      return c.Target ? TValue(c.Target) : c.Base ? TValue(c.Base) : TValue();
    }
    bool found;
    TValue v = LookupScope(c, name, found);  // a variable of that name wins
    if (found) return v;
    return c.This.IsUndefined() && c.Target ? TValue(c.Target) : c.This;
  }
  if (ln == "_global" && FVersion >= 6) return FGlobal;
  if (ln == "_root" || ln == "_level0" ||
      (ln.compare(0, 6, "_level") == 0 && ln.size() > 6 &&
       std::isdigit((unsigned char)ln[6]) &&  // the number as far as it goes
       ln.find_first_of("/:.") == std::string::npos)) {
    if (ln == "_root") {
      // inside with(clip) it is that clip's root (its _lockroot counts)
      for (int i = 0; i < c.WithDepth && std::size_t(i) < c.Scope.size(); ++i) {
        TObject* w = c.Scope[c.Scope.size() - 1 - std::size_t(i)];
        if (w && w->Kind == TKind::Clip && w->Clip) {
          IClip* r = RootOf(w->Clip);
          return r ? TValue(ClipObject(r)) : TValue();
        }
      }
      IClip* t = TargetClip(c);
      if (!t && c.Base && c.Base->Kind == TKind::Clip) t = c.Base->Clip;
      if (!t) t = FRoot;
      t = RootOf(t);
      return t ? TValue(ClipObject(t)) : TValue();
    }
    IClip* l = FHost.Level(std::atoi(ln.c_str() + 6));
    if (!l && ln == "_level0") l = FRoot;
    return l ? TValue(ClipObject(l)) : TValue();
  }
  bool found;
  TValue v = LookupScope(c, name, found);
  if (found) return v;
  if (name.find('/') != std::string::npos) {
    IClip* clip = ResolveClipPath(TargetClip(c), name);
    if (clip) return ClipObject(clip);
  }
  return TValue();
}

bool TMachine::CallerConstructing() const {
  for (auto it = FFrames.rbegin(); it != FFrames.rend(); ++it)
    if ((*it)->FunctionCode) return (*it)->Constructing;
  return false;
}

bool TMachine::InheritsSetter(TObject* obj, const std::string& name) {
  TObject* o = obj ? Up(obj) : nullptr;
  for (int depth = 0; o && depth < 256; ++depth, o = Up(o)) {
    const TProp* p = o->Find(name, CaseSensitive());
    if (p && p->Alive && VisibleFlags(p->Flags)) return p->Setter != nullptr;
  }
  return false;
}

void TMachine::SetVariable(TCtx& c, const std::string& name, const TValue& v) {
  if (name.empty()) return;
  if (name.find_first_of(":/.") != std::string::npos) {
    TObject* obj;
    std::string var;
    if (ResolvePathVar(c, name, obj, var, true)) {
      if (obj) SetOf(obj, var, v);
      return;
    }
    // a slash path up through a parent ("../a") names a clip, no variable: nothing is set
    if (name.find('/') != std::string::npos && name.find('.') != std::string::npos) return;
  }
  bool cs = CaseSensitive();
  for (std::size_t i = c.Scope.size(); i-- > 1;) {
    TObject* s = c.Scope[i];
    if (!s || s == FGlobal) continue;
    if (s->Kind == TKind::Clip && !s->Clip) continue;
    // a scope takes the assignment for a variable of its own, not one it inherits, unless
    // what it inherits is a property with a setter (an XML node's nodeValue)
    if (HasOwn(s, name) || InheritsSetter(s, name) ||
        (s->Kind == TKind::Clip && name[0] == '_' && ClipMagicSet(s, name, v))) {
      if (s->Kind == TKind::Clip && name[0] == '_' && !s->Find(name, cs)) return;  // set above
      SetOf(s, name, v);
      return;
    }
  }
  TObject* t = c.FunctionCode ? (c.Target ? c.Target : c.Locals) : c.Target;
  if (!t && c.TargetLost && !c.FunctionCode && c.Scope.size() >= 2) t = c.Scope[1];
  if (t && t->Kind == TKind::Clip && !t->Clip) t = StandIn(c, t);
  if (!t) t = c.Locals;
  SetOf(t, name, v);
}

// tellTarget: an empty path goes back to the clip of the code; a path that names no clip
// leaves no target (the clip actions do nothing) while names are looked up on the root.
void TMachine::SetTargetPath(TCtx& c, const std::string& path) {
  TObject* obj = nullptr;
  IClip* base = c.Base && c.Base->Kind == TKind::Clip ? c.Base->Clip : FRoot;
  if (path.empty()) obj = c.Base;
  else if (IClip* cl = ResolveClipPath(base, path)) obj = ClipObject(cl);
  else if (FVersion >= 5 && path[0] != '/' && path.find('/') == std::string::npos) {
    // a dotted path may start at a variable of any scope and pass through objects
    for (std::size_t i = c.Scope.size(); i-- > 0 && !obj;) {
      TObject* s = c.Scope[i];
      if (s && s->Kind == TKind::Clip && !s->Clip) s = LiveClip(s);
      if (!s) continue;
      TObject* o = WalkPath(s, path, true);
      if (o && o->Kind == TKind::Clip && o->Clip) obj = o;
    }
  }
  c.Target = obj;
  c.TargetLost = !obj && !path.empty();
  if (!c.FunctionCode && c.Scope.size() >= 2) {
    TObject* scope = obj ? obj : c.Base;
    if (c.TargetLost) {
      IClip* root = base;
      while (root && root->Parent()) root = root->Parent();
      if (root) scope = ClipObject(root);
    }
    c.Scope[1] = scope;
  }
}

// ---- display properties --------------------------------------------------------------

static const char* const PropNames[PropCount] = {
  "_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes", "_alpha", "_visible",
  "_width", "_height", "_rotation", "_target", "_framesloaded", "_name", "_droptarget",
  "_url", "_highquality", "_focusrect", "_soundbuftime", "_quality", "_xmouse", "_ymouse"};

static int PropIndex(const std::string& name) {
  if (name.empty() || name[0] != '_') return -1;
  std::string l = Lower(name);
  for (int i = 0; i < PropCount; ++i)
    if (l == PropNames[i]) return i;
  return -1;
}

TValue TMachine::ClipProperty(IClip* clip, int index) {
  if (!clip) return TValue();
  switch (index) {
    case PropTarget: return TValue(ClipTarget(clip, true));
    case PropName: return TValue(clip->Name());
    case PropUrl: {
      // a loaded file's address, as the first movie's folder names it
      std::string url = clip->MovieUrl();
      if (url.empty()) return TValue(std::string("file:///test.swf"));
      if (url.find(':') != std::string::npos) return TValue(url);
      while (url.compare(0, 2, "./") == 0) url = url.substr(2);
      return TValue("file:///" + url);
    }
    case PropDropTarget: {
      IClip* t = clip->DropTarget();
      return TValue(t ? ClipTarget(t, true) : std::string(""));
    }
    case PropCurrentFrame: return double(clip->TotalFrames() ? clip->CurrentFrame() + 1 : 0);
    case PropTotalFrames: return double(clip->TotalFrames());
    case PropFramesLoaded: return double(clip->FramesLoaded());
    case PropVisible: return TValue(clip->GetNumber(PropVisible) != 0);
    case PropHighQuality:
      return FQuality == "LOW" || FQuality == "MEDIUM" ? 0.0 : FQuality == "BEST" ? 2.0 : 1.0;
    case PropQuality: return TValue(FQuality);
    // Before version 6 one value serves every object.
    case PropFocusRect:
      if (FVersion <= 5) return TValue(FFocusRect);
      // a level's root shows the rectangle until told otherwise, other clips say nothing
      if (clip->FocusRect < 0) return clip->Level() >= 0 ? TValue(true) : TValue::Null();
      return TValue(clip->FocusRect != 0);
    case PropSoundBufTime: return FSoundBufTime;
    default: return clip->GetNumber(index);
  }
}

void TMachine::SetClipProperty(IClip* clip, int index, const TValue& v) {
  if (!clip) return;
  switch (index) {
    case PropName:
      // from version 7 a number that is no number names the object "0"
      if (FVersion >= 7 && v.IsNumber() && std::isnan(v.N)) clip->SetName("0");
      else if (v.Type == TType::Boolean) clip->SetName(v.B ? "true" : "false");  // in version 4 too
      else clip->SetName(ToString(v));
      return;
    case PropTarget: case PropUrl: case PropDropTarget: case PropCurrentFrame:
    case PropTotalFrames: case PropFramesLoaded: case PropXMouse: case PropYMouse:
      return;
    case PropVisible: {
      // a number as the other properties take it: what is no number leaves it
      double d = PropertyNumber(v);
      if (std::isnan(d)) return;
      bool was = clip->GetNumber(PropVisible) != 0, now = d != 0;
      clip->SetNumber(PropVisible, now ? 1 : 0);
      // Hiding the object with the focus takes the focus away.
      if (was && !now && clip == FFocus) SetFocus(*this, nullptr, false);
      return;
    }
    case PropHighQuality: {
      double d = PropertyNumber(v);
      if (std::isnan(d)) return;
      FQuality = d >= 2 ? "BEST" : std::trunc(d) == 0 ? "LOW" : "HIGH";
      return;
    }
    case PropQuality: {
      std::string q = ToString(v);
      for (char& ch : q) ch = char(std::toupper((unsigned char)ch));
      if (q == "LOW" || q == "MEDIUM" || q == "HIGH" || q == "BEST") FQuality = q;
      return;
    }
    case PropSoundBufTime: {
      double d = PropertyNumber(v);
      if (std::isnan(d)) return;
      // an infinity is the smallest 32-bit number, as the processor converts it
      FSoundBufTime = std::isinf(d) ? -2147483648.0 : double(ToInt32(d));
      return;
    }
    case PropFocusRect: {
      // an object counts as 0 without being asked; what is no number leaves it
      double d = v.IsObject() ? 0 : PropertyNumber(v);
      if (std::isnan(d)) return;
      if (FVersion > 5) clip->FocusRect = d != 0 ? 1 : 0;
      else FFocusRect = d != 0 ? 1 : 0;
      return;
    }
    default: {
      double d = PropertyNumber(v);  // undefined and null leave it, in every version
      if (std::isnan(d)) return;
      clip->SetNumber(index, d);
    }
  }
}

bool TMachine::ClipMagicGet(TObject* obj, const std::string& name, TValue& out) {
  IClip* clip = obj->Clip;
  if (!clip) return false;
  if (!name.empty() && name[0] == '_') {
    int idx = PropIndex(name);
    // a field has no frames
    if (clip->Kind() == TClipKind::Text &&
        (idx == PropCurrentFrame || idx == PropTotalFrames || idx == PropFramesLoaded))
      return false;
    if (idx >= 0) {
      // a getter a script added under the name reads in its place
      const TProp* own = obj->Find(name, CaseSensitive());
      if (own && own->Alive && own->Getter) return false;
      out = ClipProperty(clip, idx);
      return true;
    }
    // the display properties ignore case in every version, these names only before 7
    std::string l = CaseSensitive() ? name : Lower(name);
    if (l == "_parent") {
      // _parent a script set hides the real one
      const TProp* own = obj->Find(name, CaseSensitive());
      if (own && own->Alive) return false;
      IClip* p = clip->Parent();
      out = p ? TValue(ClipObject(p)) : TValue();
      return true;
    }
    if (l == "_root") {
      out = ClipObject(RootOf(clip));
      return true;
    }
    if (l == "_level") {
      // "_level" with no number after it reads as level 0
      IClip* lv = FHost.Level(0);
      if (!lv) lv = FRoot;
      out = lv ? TValue(ClipObject(lv)) : TValue();
      return true;
    }
    if (l == "_lockroot" && clip->Kind() == TClipKind::Movie) {
      out = TValue(clip->LockRoot);
      return true;
    }
    if (l == "_global" && FVersion >= 6) { out = FGlobal; return true; }
    if (l.compare(0, 6, "_level") == 0 && l.size() > 6 &&
        l.find_first_not_of("0123456789", 6) == std::string::npos) {
      IClip* lv = FHost.Level(std::atoi(l.c_str() + 6));
      if (!lv && l == "_level0") lv = FRoot;
      if (lv) { out = ClipObject(lv); return true; }
    }
  }
  const TProp* p = obj->Find(name, CaseSensitive());
  if (p && p->Alive) return false;
  if (IClip* ch = clip->Child(name, CaseSensitive())) {
    out = ClipObject(ch);
    return true;
  }
  if (clip->Kind() == TClipKind::Text && (name == "text" || (!CaseSensitive() && Lower(name) == "text"))) {
    out = TValue(clip->Text());
    return true;
  }
  return false;
}

bool TMachine::ClipMagicSet(TObject* obj, const std::string& name, const TValue& v) {
  IClip* clip = obj->Clip;
  if (!clip) return false;
  if (!name.empty() && name[0] == '_') {
    int idx = PropIndex(name);
    if (idx >= 0) {
      const TProp* own = obj->Find(name, CaseSensitive());
      if (own && own->Alive && own->Setter) return false;
      SetClipProperty(clip, idx, v);
      return true;
    }
    if (clip->Kind() == TClipKind::Movie && (name == "_lockroot" || (!CaseSensitive() && Lower(name) == "_lockroot"))) {
      clip->LockRoot = ToBoolean(v);
      return true;
    }
  }
  if (clip->Kind() == TClipKind::Text && (name == "text" || (!CaseSensitive() && Lower(name) == "text"))) {
    clip->SetText(ToString(v), false);
    return true;
  }
  return false;
}

void TMachine::Goto(IClip* clip, const TValue& frame, bool play, int bias) {
  if (!clip) return;
  // A whole number is a frame; anything else is read as a label (4.5, NaN, undefined and
  // false are labels the timeline may have).
  bool whole = frame.IsNumber() && std::isfinite(frame.N) && frame.N == std::floor(frame.N);
  if (!whole) {
    // A String object counts by the string it holds.
    std::string s = frame.IsObject() && frame.O->Kind == TKind::String && frame.O->Prim.IsString()
                        ? frame.O->Prim.S
                        : ToString(frame);
    IClip* target = clip;
    std::size_t colon = s.rfind(':');
    if (colon != std::string::npos) {
      target = ResolveClipPath(clip, s.substr(0, colon));
      s = s.substr(colon + 1);
      if (!target) return;
    }
    // A string or object that reads as a whole number is a frame before it is a label.
    bool text = frame.IsString() || frame.IsObject();
    if (text) {
      double n = StringToNumber(s, FVersion);
      if (std::isfinite(n) && n == std::floor(n)) {
        long long f = (long long)ToInt32(n) - 1 + bias;
        if (f < 0) return;
        target->GotoFrame(uint32_t(std::min<long long>(f, 0xFFFFFF)), play);
        return;
      }
    }
    int f = target->FrameOfLabel(s);
    if (f >= 0) {
      f += bias;  // a scene's frames follow those before it
    } else {
      if (!text) return;
      double n = StringToNumber(s, FVersion);
      if (std::isnan(n)) return;
      f = int(n) - 1 + bias;
      if (f < 0) return;
    }
    target->GotoFrame(uint32_t(f), play);
    return;
  }
  // Frames wrap as 32-bit integers.
  long long f = (long long)ToInt32(frame.N) - 1 + bias;
  if (f < 0) return;  // before the first frame: no jump
  clip->GotoFrame(uint32_t(std::min<long long>(f, 0xFFFFFF)), play);
}

// WaitForFrame2: a whole number is a frame (1-based, wrapping as a 32-bit integer), anything
// else a label. The reference never counts a frame past the most a movie may hold (16000)
// as loaded; a label it does not find is taken as loaded.
bool TMachine::FrameLoaded(IClip* clip, const TValue& frame) {
  double n = ToNumber(frame);
  if (frame.IsNumber() || (frame.IsString() && std::isfinite(n) && n == std::floor(n))) {
    if (!std::isfinite(n) || n != std::floor(n)) return true;
    int32_t f = int32_t(uint32_t(ToInt32(n)) - 1u);
    if (f > 16000) return false;
    return f < 0 || uint32_t(f) < clip->FramesLoaded() || uint32_t(f) >= clip->TotalFrames();
  }
  std::string s = ToString(frame);
  std::size_t colon = s.rfind(':');
  if (colon != std::string::npos) {
    clip = ResolveClipPath(clip, s.substr(0, colon));
    s = s.substr(colon + 1);
    if (!clip) return true;
  }
  int f = clip->FrameOfLabel(s);
  return f < 0 || uint32_t(f) < clip->FramesLoaded();
}

// ---- running -------------------------------------------------------------------------

void TMachine::RunBlock(std::shared_ptr<const std::vector<uint8_t>> code, IClip* clip, int version,
                        std::shared_ptr<const std::vector<uint8_t>> file, uint32_t fileOffset) {
  if (!code || code->empty()) return;
  TCtx c;
  if (file && fileOffset <= file->size() && code->size() <= file->size() - fileOffset) {
    c.File = std::move(file);
    c.FileOffset = fileOffset;
  }
  c.Keep = code;
  c.Code = code->data();
  c.Size = uint32_t(code->size());
  c.Version = version;
  int saved = FVersion, savedWorld = FWorld;
  SetVersion(version);
  TObject* clipObj = clip ? ClipObject(clip) : nullptr;
  c.Scope = {FGlobal};
  if (clipObj) c.Scope.push_back(clipObj);
  c.Locals = clipObj ? clipObj : FGlobal;
  c.This = clipObj ? TValue(clipObj) : TValue();
  c.Target = clipObj;
  c.Base = clipObj;
  c.BaseLive = clipObj && clipObj->Kind == TKind::Clip && clipObj->Clip;
  c.Regs.resize(4);
  c.Pool = std::make_shared<std::vector<std::string>>();
  // Blocks share the stack: what one leaves, the next may pop. A block run from inside
  // another (Call) keeps to its own part.
  bool nested = !FFrames.empty();
  c.StackBase = nested ? FStack.size() : 0;
  c.Floor = c.StackBase;
  if (!nested && FStack.size() > MaxStack / 2) FStack.clear();
  FFrames.push_back(&c);
  try {
    uint32_t jump;
    Run(c, 0, c.Size, jump);
    // A jump out of the block runs on in the file's bytes, as far as they hold actions.
    for (int hops = 0; c.FarJump && c.File && hops < 256; ++hops) {
      c.FarJump = false;
      int64_t at = c.FarTarget + (c.Code == c.File->data() ? 0 : int64_t(c.FileOffset));
      if (at < 0 || at >= int64_t(c.File->size())) break;
      c.Keep = c.File;
      c.Code = c.File->data();
      c.Size = uint32_t(c.File->size());
      Run(c, uint32_t(at), c.Size, jump);
    }
  } catch (TThrow& t) {
    std::string s = ToString(t.Value);
    if (t.Value.IsObject() && t.Value.O->Kind == TKind::Error) {
      TValue msg = GetOf(t.Value.O, "message");
      s = ToString(msg);
    }
    Warn("Uncaught exception, " + ToString(t.Value));
  } catch (TAbort& a) {
    if (std::getenv("KIT_SCRIPT_DEBUG")) std::fprintf(stderr, "script stopped: %s\n", a.Why.c_str());
  }
  FFrames.pop_back();
  if (nested && FStack.size() > c.StackBase) FStack.resize(c.StackBase);
  RestoreVersion(saved, savedWorld);
}

TValue TMachine::Invoke(TObject* fnObj, const TValue& thisv, std::vector<TValue>& args,
                        TObject* superProto, bool construct, bool keepStack) {
  TFuncData& f = *fnObj->Fn;
  // The action list is the first level; the movie may ask for fewer, never for more
  // than this machine's stack allows.
  std::size_t limit = std::min<std::size_t>(MaxCallDepth, std::size_t(std::max(1, FHost.RecursionLimit())));
  if (FDepth + 1 >= limit) throw TAbort{"too deep"};
  ++FDepth;
  struct TDepthGuard { std::size_t& D; ~TDepthGuard() { --D; } } guard{FDepth};
  if (f.Native) {
    TCall call;
    call.This = thisv;
    call.Args = args;
    call.Callee = fnObj;
    call.Construct = construct;
    FNatives.push_back({fnObj, FFrames.size()});
    struct TNativeGuard {
      std::vector<std::pair<TObject*, std::size_t>>& N;
      ~TNativeGuard() { N.pop_back(); }
    } native{FNatives};
    if (construct && f.NativeStorage && thisv.IsObject()) thisv.O->Native = true;
    return f.Native(*this, call);
  }
  if (!f.Code) return TValue();
  ChargeSteps(1);
  TCtx c;
  c.Keep = f.Code;
  c.Code = f.Code->data();
  c.Size = uint32_t(f.Code->size());
  c.Outer = FFrames.empty() ? nullptr : FFrames.back();
  // Before version 6 a function closes over nothing: called on a clip it runs in that
  // clip, its variables and its target. Called by the actions of a movie before version
  // 6, any function runs so: on this when that is a clip, else on the caller's clip, in
  // the scope and version of that clip's movie. The player's own calls (conversions,
  // events) of a later function keep the function's.
  TObject* base = f.Target;
  int version = f.Version;
  bool open = false;
  TObject* thisClip = thisv.IsObject() && thisv.O->Kind == TKind::Clip && thisv.O->Clip ? thisv.O
                                                                                       : nullptr;
  if (f.Version < 6 && thisClip) {
    base = thisClip;
    open = true;
  } else if (keepStack && c.Outer && c.Outer->Version <= 5) {
    TObject* t = thisClip ? thisClip : c.Outer->Target;
    if (t && t->Kind == TKind::Clip && t->Clip) {
      base = t;
      version = t->Clip->SwfVersion();
      open = true;
    }
  }
  c.Version = version;
  int saved = FVersion, savedWorld = FWorld;
  SetVersion(version);
  if (open) c.Scope = {FGlobal, base};
  else c.Scope = f.Scope;
  TObject* locals = NewObject(nullptr);
  c.Scope.push_back(locals);
  c.Locals = locals;
  c.This = thisv;
  c.Target = base;
  c.Base = base;
  c.Pool = f.Pool;
  c.Callee = fnObj;
  c.FunctionCode = true;
  c.Constructing = construct;
  c.BaseLive = c.Base && c.Base->Kind == TKind::Clip && c.Base->Clip;
  if (!superProto && thisv.IsObject()) superProto = thisv.O->Proto;
  c.SuperProto = superProto;
  auto makeArgs = [&]() {
    TObject* a = NewArray(args);
    // made as the player makes an array of its own: it knows its class
    if (FArrayCtor) Define(a, "constructor", FArrayCtor, FlagDontEnum);
    Define(a, "callee", fnObj, FlagDontEnum);
    // the function that called this one; null from a block of the timeline
    TObject* caller = c.Outer && c.Outer->FunctionCode ? c.Outer->Callee : nullptr;
    if (!FNatives.empty() && FNatives.back().second == FFrames.size() &&
        !FNatives.back().first->Fn->PassesCaller)
      caller = FNatives.back().first;
    Define(a, "caller", caller ? TValue(caller) : TValue::Null(), FlagDontEnum);
    return a;
  };
  auto makeSuper = [&]() -> TValue {
    if (!thisv.IsObject() || !c.SuperProto) return TValue();
    TObject* s = NewObject(nullptr);
    s->Kind = TKind::Super;
    s->SuperThis = thisv.O;
    s->SuperProto = c.SuperProto->Proto;
    s->Prim = TValue(c.SuperProto);
    // super goes by how deep in this's chain the method was found, so that a chain
    // changed since (a new __proto__) is followed
    int d = 0;
    for (TObject* o = thisv.O; o && d < 256; o = Up(o), ++d)
      if (o == c.SuperProto) { s->Length = uint32_t(d + 1); break; }
    return s;
  };
  if (f.V2) {
    // Registers past the function's own are its caller's; called by the player (an
    // event), it has the four a block has.
    c.Regs.resize(c.Outer ? f.RegisterCount : std::max<std::size_t>(f.RegisterCount, 4));
    uint8_t r = 1;
    auto preload = [&](const TValue& v) { if (r < c.Regs.size()) c.Regs[r] = v; ++r; };
    // a suppressed name is neither preloaded nor defined
    if ((f.Flags & 0x03) == 0x01) preload(thisv);
    if ((f.Flags & 0x0C) == 0x04) preload(makeArgs());
    if ((f.Flags & 0x30) == 0x10) preload(makeSuper());
    // The player fills _global's register before _parent's.
    if (f.Flags & 0x40) {
      IClip* t = base && base->Kind == TKind::Clip ? base->Clip : FRoot;
      t = RootOf(t);
      preload(t ? TValue(ClipObject(t)) : TValue());
    }
    if (f.Flags & 0x100) preload(FGlobal);
    if (f.Flags & 0x80) {
      IClip* t = base && base->Kind == TKind::Clip ? base->Clip : nullptr;
      preload(t && t->Parent() ? TValue(ClipObject(t->Parent())) : TValue());
    }
    if (!(f.Flags & 0x02) && !(f.Flags & 0x01)) Define(locals, "this", thisv, FlagDontEnum);
    if (!(f.Flags & 0x08) && !(f.Flags & 0x04)) Define(locals, "arguments", makeArgs(), FlagDontEnum);
    if (!(f.Flags & 0x20) && !(f.Flags & 0x10)) Define(locals, "super", makeSuper(), FlagDontEnum);
    for (std::size_t i = 0; i < f.Params.size(); ++i) {
      TValue v = i < args.size() ? args[i] : TValue();
      if (f.Params[i].second && f.Params[i].second < c.Regs.size()) c.Regs[f.Params[i].second] = v;
      else Define(locals, f.Params[i].first, v, 0);
    }
  } else {
    c.Regs.resize(4);
    Define(locals, "this", thisv, FlagDontEnum);
    Define(locals, "arguments", makeArgs(), FlagDontEnum);
    Define(locals, "super", makeSuper(), FlagDontEnum);
    for (std::size_t i = 0; i < f.Params.size(); ++i)
      Define(locals, f.Params[i].first, i < args.size() ? args[i] : TValue(), 0);
  }
  c.StackBase = FStack.size();
  c.Floor = keepStack && c.Outer ? std::min(c.StackBase, c.Outer->StackBase) : c.StackBase;
  FFrames.push_back(&c);
  try {
    uint32_t jump;
    Run(c, f.Start, f.Start + f.Length, jump);
  } catch (...) {
    FFrames.pop_back();
    FStack.resize(std::min(FStack.size(), c.StackBase));
    RestoreVersion(saved, savedWorld);
    throw;
  }
  FFrames.pop_back();
  // what the function left on the stack stays there for an action that called it
  if (!keepStack) FStack.resize(std::min(FStack.size(), c.StackBase));
  RestoreVersion(saved, savedWorld);
  return c.Result;
}

// super(): the constructor of the class the running one extends, on the same object,
// its own super one step further up.
TValue TMachine::CallSuper(TObject* sup, std::vector<TValue>& args) {
  TObject* holder = SuperHolder(sup);
  TValue ctor = holder ? GetOf(holder, "__constructor__") : TValue();
  if (!ctor.IsObject() || !ctor.O->IsFunction()) return TValue();
  // A class of the player run by super makes this object one of its own, as new would;
  // a clip stays a clip and takes only what a few of them give.
  bool construct = false;
  if (ctor.O->Fn->Native && sup->SuperThis) {
    TKind k = sup->SuperThis->Kind;
    construct = k == TKind::Object || (k == TKind::Clip && ctor.O->Fn->ValueOnClips);
  }
  return Invoke(ctor.O, sup->SuperThis, args, holder ? Up(holder) : nullptr, construct, true);
}

TMachine::TFlow TMachine::Run(TCtx& c, uint32_t begin, uint32_t end, uint32_t& jumpTo) {
  if (end > c.Size) end = c.Size;
  uint32_t pc = begin;
  auto& st = FStack;
  auto pop = [&]() -> TValue {
    if (st.size() <= c.Floor) return TValue();
    TValue v = std::move(st.back());
    st.pop_back();
    return v;
  };
  auto push = [&](TValue v) {
    if (st.size() >= MaxStack) throw TAbort{"stack overflow"};
    st.push_back(std::move(v));
  };
  auto popArgs = [&](std::vector<TValue>& args) {
    double n = ToNumber(pop());
    std::size_t count = std::isnan(n) || n < 0 ? 0 : std::size_t(std::min(n, 65535.0));
    count = std::min(count, st.size() - c.StackBase);
    args.clear();
    args.reserve(count);
    for (std::size_t i = 0; i < count; ++i) args.push_back(pop());
  };
  auto number = [&](const TValue& v) { return ToNumber(v); };
  // The clip a property action names: a clip value, or a target path from this one.
  auto clipNamed = [&](const TValue& t) -> IClip* {
    if (t.IsObject() && t.O->Kind == TKind::Clip) return t.O->Clip;
    std::string path = ToString(t);
    return path.empty() ? TargetClip(c) : ResolveClipPath(TargetClip(c), path);
  };
  auto pushBool = [&](bool b) {
    if (c.Version < 5) push(TValue(b ? 1.0 : 0.0));
    else push(TValue(b));
  };
  const uint8_t* code = c.Code;
  while (pc < end) {
    if (++FSteps > MaxStepsPerRun) throw TAbort{"script runs too long"};
    uint8_t op = code[pc];
    uint32_t next = pc + 1;
    uint16_t len = 0;
    TReader r{nullptr, nullptr};
    if (op >= 0x80) {
      if (pc + 3 > c.Size) return TFlow::Normal;
      len = uint16_t(code[pc + 1] | (code[pc + 2] << 8));
      next = pc + 3 + len;
      if (next > c.Size) next = c.Size;
      r = TReader{code + pc + 3, code + next};
    }
    if (op == 0) return TFlow::Normal;
    // a clip's own actions end when the clip is removed
    // Code whose clip went while it ran goes on up to its next call of something.
    bool callEnds = op == 0x3D || op == 0x40 || op == 0x9E ||
                    ((op == 0x52 || op == 0x53) && st.size() >= c.StackBase + 2 &&
                     !st[st.size() - 2].IsNullish());
    switch (op) {
      case 0x04: if (IClip* t = TargetClip(c)) { t->GotoFrame(t->CurrentFrame() + 1, false); } break;
      case 0x05: if (IClip* t = TargetClip(c)) { if (t->CurrentFrame() > 0) t->GotoFrame(t->CurrentFrame() - 1, false); } break;
      case 0x06: if (IClip* t = TargetClip(c)) t->Play(); break;
      case 0x07: if (IClip* t = TargetClip(c)) t->Stop(); break;
      case 0x08: FQuality = FQuality == "HIGH" || FQuality == "BEST" ? "LOW" : "HIGH"; break;  // ToggleQuality
      case 0x09: StopAllSounds(*this); break;
      // the old arithmetic converts the first operand first; Equals the second first
      case 0x0A: { TValue b = pop(), a = pop(); double x = number(a); push(x + number(b)); break; }
      case 0x0B: { double b = number(pop()), a = number(pop()); push(a - b); break; }
      case 0x0C: { double b = number(pop()), a = number(pop()); push(a * b); break; }
      case 0x0D: {
        double b = number(pop()), a = number(pop());
        if (b == 0 && c.Version < 5) push(TValue("#ERROR#"));
        else push(a / b);
        break;
      }
      case 0x0E: { double b = number(pop()), a = number(pop()); pushBool(a == b); break; }
      case 0x0F: { TValue b = pop(), a = pop(); double x = number(a); pushBool(x < number(b)); break; }
      case 0x10: { TValue b = pop(), a = pop(); pushBool(ToBoolean(a) && ToBoolean(b)); break; }
      case 0x11: { TValue b = pop(), a = pop(); pushBool(ToBoolean(a) || ToBoolean(b)); break; }
      case 0x12: { TValue a = pop(); pushBool(!ToBoolean(a)); break; }
      case 0x13: { TValue b = pop(), a = pop(); pushBool(ToString(a) == ToString(b)); break; }
      case 0x14: case 0x31: { TValue a = pop(); push(double(ToUtf16(ToString(a)).size())); break; }
      case 0x15: case 0x35: {
        double ln = number(pop()), idx = number(pop());
        std::string s = ToString(pop());
        push(Substr16(s, idx, ln, op == 0x15 && c.Version < 6));
        break;
      }
      case 0x17: pop(); break;
      case 0x18: push(double(ToInt32(number(pop())))); break;  // int(): 32 bits, wrapped
      case 0x1C: {
        std::string n = ToString(pop());
        TValue v = GetVariable(c, n);
        // a version 4 movie has no clip values: a name of a clip reads as nothing
        if (c.Version < 5 && v.IsObject() && v.O->Kind == TKind::Clip) v = TValue();
        push(v);
        FLastVar = n;
        FLastVarAt = FStack.size() - 1;
        FLastVarStep = FSteps;
        break;
      }
      case 0x1D: { TValue v = pop(); std::string n = ToString(pop()); SetVariable(c, n, v); break; }
      case 0x20: {  // SetTarget2
        TValue t = pop();
        // a clip names itself by its path, found again from the root
        std::string path = t.IsObject() && t.O->Kind == TKind::Clip
                               ? (t.O->Clip ? ClipTarget(t.O->Clip, false) : t.O->ClipPath)
                               : ToString(t);
        SetTargetPath(c, path);
        break;
      }
      case 0x21: { TValue b = pop(), a = pop(); push(ToString(a) + ToString(b)); break; }
      case 0x22: {  // GetProperty
        double idx = number(pop());
        IClip* clip = clipNamed(pop());
        int i = std::isnan(idx) ? -1 : int(idx);
        if (!clip || i < 0 || i >= PropCount) push(TValue());
        else push(ClipProperty(clip, i));
        break;
      }
      case 0x23: {  // SetProperty
        TValue v = pop();
        double idx = number(pop());
        IClip* clip = clipNamed(pop());
        int i = std::isnan(idx) ? -1 : int(idx);
        if (clip && i >= 0 && i < PropCount) SetClipProperty(clip, i, v);
        break;
      }
      case 0x24: {  // CloneSprite
        double depth = number(pop());
        std::string name = ToString(pop());
        TValue src = pop();
        IClip* s = src.IsObject() && src.O->Kind == TKind::Clip ? src.O->Clip
                                                               : ResolveClipPath(TargetClip(c), ToString(src));
        if (s) s->Duplicate(name, int(depth) - 16384, nullptr);
        break;
      }
      case 0x25: {  // RemoveSprite
        TValue t = pop();
        IClip* s = t.IsObject() && t.O->Kind == TKind::Clip ? t.O->Clip
                                                           : ResolveClipPath(TargetClip(c), ToString(t));
        if (s) s->RemoveByScript();
        break;
      }
      case 0x26: {  // Trace
        TValue v = pop();
        std::string text;
        try {
          text = v.IsUndefined() ? "undefined" : ToString(v);
        } catch (TThrow&) {
          // a conversion that throws still prints the object's plain form, then the
          // error goes on
          FHost.Trace(v.IsObject() && v.O->IsFunction() ? "[type Function]" : "[type Object]");
          throw;
        }
        std::string line = ToPrintable(text);
        // the log keeps a lone carriage return as a line end
        for (std::size_t i = 0; i < line.size(); ++i)
          if (line[i] == '\r') {
            if (i + 1 < line.size() && line[i + 1] == '\n') line.erase(i, 1);
            else line[i] = '\n';
          }
        FHost.Trace(line);
        break;
      }
      case 0x27: {  // StartDrag
        TValue t = pop();
        bool lock = ToBoolean(pop());
        bool constrain = ToBoolean(pop());
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (constrain) { y2 = number(pop()); x2 = number(pop()); y1 = number(pop()); x1 = number(pop()); }
        IClip* s = t.IsObject() && t.O->Kind == TKind::Clip ? t.O->Clip
                                                           : ResolveClipPath(TargetClip(c), ToString(t));
        if (s) FHost.StartDrag(s, lock, constrain, x1, y1, x2, y2);
        break;
      }
      case 0x28: FHost.StopDrag(); break;
      case 0x29: { TValue b = pop(), a = pop(); pushBool(ToUtf16(ToString(a)) < ToUtf16(ToString(b))); break; }
      case 0x68: { TValue b = pop(), a = pop(); pushBool(ToUtf16(ToString(a)) > ToUtf16(ToString(b))); break; }
      case 0x2A: { TValue v = pop(); throw TThrow{v}; }
      case 0x2B: {  // CastOp
        TValue obj = pop();
        TValue ctor = pop();
        if (ctor.IsObject() && InstanceOf(obj, ctor.O)) push(obj);
        else push(TValue::Null());
        break;
      }
      case 0x2C: {  // ImplementsOp
        TValue ctor = pop();
        std::vector<TValue> ifaces;
        popArgs(ifaces);
        if (ctor.IsObject()) {
          TValue proto = RawPrototype(ctor.O);
          // the first list stands; an interface's prototype counts as it is now
          if (proto.IsObject() && proto.O->Interfaces.empty())
            for (auto& i : ifaces) {
              TValue ip = i.IsObject() ? RawPrototype(i.O) : TValue();
              bool usable = ip.IsObject() && ip.O->Kind != TKind::Clip;
              proto.O->Interfaces.push_back(usable ? ip.O : nullptr);
            }
        }
        break;
      }
      case 0x30: {  // RandomNumber
        double mx = number(pop());
        FRandomSeed = std::fmod(FRandomSeed * 16807.0, 2147483647.0);
        int m = std::isnan(mx) ? 0 : int(mx);
        push(m > 0 ? double(int64_t(FRandomSeed) % m) : 0.0);
        break;
      }
      case 0x32: case 0x36: {  // CharToAscii, MBCharToAscii: the first unit, a lone half as U+FFFD
        std::string s = ToString(pop());
        if (c.Version < 6) {  // before version 6: the first byte, for either action
          push(double(s.empty() ? 0 : (unsigned char)s[0]));
          break;
        }
        std::u16string u = ToUtf16(s);
        char16_t ch = u.empty() ? 0 : u[0];
        if (ch >= 0xD800 && ch < 0xE000) ch = 0xFFFD;
        push(double(ch));
        break;
      }
      case 0x33: case 0x37: {  // AsciiToChar, MBAsciiToChar
        double d = number(pop());
        bool bytes = op == 0x33 && c.Version < 6;
        char16_t ch = char16_t(ToUint32(d) & (bytes ? 0xFF : 0xFFFF));
        if (ch >= 0xD800 && ch < 0xE000) ch = 0xFFFD;
        push(ch ? ToUtf8(std::u16string(1, ch)) : std::string());
        break;
      }
      case 0x34: push(std::floor(FTime)); break;
      case 0x3A: case 0x3B: {  // Delete, Delete2
        std::string name = ToString(pop());
        if (op == 0x3A) {
          // without an object (as some compilers write delete of a variable) a movie
          // before version 7 looks the name up as Delete2 would
          TValue obj = pop();
          if (!obj.IsUndefined() || FVersion >= 7) {
            push(TValue(obj.IsObject() && Delete(obj.O, name)));
            break;
          }
        }
        bool done = false;
        TObject* pathObj = nullptr;
        std::string var;
        if (ResolvePathVar(c, name, pathObj, var)) {
          if (!pathObj && var.size() < name.size()) {
            // the player says so when the path ends at a primitive
            TValue at = GetVariable(c, name.substr(0, name.size() - var.size() - 1));
            if (!at.IsObject() && !at.IsNullish())
              FHost.Trace("Parameters of primitive types are no longer coerced into the required type - Object.");
          }
          push(TValue(pathObj && Delete(pathObj, var)));
          break;
        }
        for (std::size_t i = c.Scope.size(); i-- > 0;) {
          if (c.Scope[i] && HasOwn(c.Scope[i], name)) {
            // a function's own variables stay
            if (c.Scope[i] != c.Locals || !c.FunctionCode) done = Delete(c.Scope[i], name);
            break;
          }
        }
        push(TValue(done));
        break;
      }
      case 0x3C: case 0x41: {  // DefineLocal, DefineLocal2 (declared only)
        TValue v = op == 0x3C ? pop() : TValue();
        std::string name = ToString(pop());
        // a function's locals take any name as it is; a timeline's var follows a path
        TObject* obj = c.Locals;
        std::string var = name;
        if (!c.FunctionCode) {
          obj = c.Target ? c.Target : c.Scope.size() >= 2 ? c.Scope[1] : c.Locals;
          TObject* po = nullptr;
          std::string pv;
          if (ResolvePathVar(c, name, po, pv, true)) { obj = po; var = pv; }
        }
        if (!obj) break;
        if (op == 0x3C) SetOf(obj, var, v);
        else if (!HasOwn(obj, var)) {
          if (c.FunctionCode) obj->Put(var).Value = TValue();
          else SetOf(obj, var, TValue());
        }
        break;
      }
      case 0x3D: {  // CallFunction
        std::string name = ToString(pop());
        std::vector<TValue> args;
        popArgs(args);
        // one lookup finds the function and where it was
        TValue fn;
        bool found = false;
        TObject* holder = nullptr;
        TObject* pathObj = nullptr;
        std::string var;
        if (ResolvePathVar(c, name, pathObj, var)) {
          holder = pathObj;
          fn = pathObj ? GetOf(pathObj, var) : TValue();
        } else {
          fn = LookupScope(c, name, found, &holder);
          if (!found) { holder = nullptr; fn = GetVariable(c, name); }
        }
        if (fn.IsObject() && fn.O->Kind == TKind::Super) {
          push(CallSuper(fn.O, args));
        } else if (fn.IsObject() && fn.O->IsFunction()) {
          TValue thisv = TValue();
          // a function found on a clip or with-object gets it as this; one named by a
          // path, the object at its end
          if (holder && holder != FGlobal) thisv = holder;  // a function's locals too
          if (thisv.IsUndefined()) thisv = c.Target ? TValue(c.Target) : TValue();
          push(Invoke(fn.O, thisv, args, nullptr, false, true));
        } else {
          // fscommand(...) written as a call of a function no script defined still
          // reaches the host, as the reference player takes it ("quit" ends the run)
          if (fn.IsUndefined() && Lower(name) == "fscommand" && !args.empty())
            FHost.FSCommand(ToString(args[0]), args.size() > 1 ? ToString(args[1]) : std::string());
          push(TValue());
        }
        break;
      }
      case 0x3E: c.Result = pop(); return TFlow::Return;
      case 0x3F: {
        double b = number(pop()), a = number(pop());
        push(std::fmod(a, b));
        break;
      }
      case 0x40: {  // NewObject
        std::string name = ToString(pop());
        std::vector<TValue> args;
        popArgs(args);
        TValue ctor = GetVariable(c, name);
        // A version 4 movie has no built-in classes to make objects of.
        if (FVersion < 5 && ctor.IsObject() && ctor.O->IsFunction() && ctor.O->Fn->Native) ctor = TValue();
        if (ctor.IsObject() && ctor.O->IsFunction()) push(Construct(ctor, args));
        else {
          if (FVersion < 5) Warn(name + " is not a function");
          push(TValue());
        }
        break;
      }
      case 0x42: {  // InitArray
        std::vector<TValue> elems;
        popArgs(elems);
        push(NewArray(std::move(elems)));
        break;
      }
      case 0x43: {  // InitObject
        double n = number(pop());
        std::size_t count = std::isnan(n) || n < 0 ? 0 : std::size_t(std::min(n, 65535.0));
        TObject* o = NewPlain();
        for (std::size_t i = 0; i < count && st.size() > c.StackBase; ++i) {
          TValue v = pop();
          std::string name = ToString(pop());
          SetOf(o, name, v);
        }
        push(o);
        break;
      }
      case 0x44: { TValue v = pop(); push(TypeOf(v)); break; }
      case 0x45: {  // TargetPath
        TValue v = pop();
        if (v.IsObject() && v.O->Kind == TKind::Clip && v.O->Clip) push(ClipTarget(v.O->Clip, false));
        else push(TValue());
        break;
      }
      case 0x46: case 0x55: {  // Enumerate, Enumerate2
        TValue v = pop();
        TObject* obj = nullptr;
        if (op == 0x46) {
          TValue o = GetVariable(c, ToString(v));
          obj = o.IsObject() ? o.O : nullptr;
        } else {
          obj = v.IsObject() ? v.O : nullptr;
        }
        push(TValue());  // the end mark reads as undefined
        if (obj) {
          std::vector<std::string> keys = Keys(obj);
          for (auto& k : keys) push(TValue(k));
        }
        break;
      }
      case 0x47: {  // Add2
        TValue b = pop(), a = pop();
        // a clip adds as NaN, or joins as its path
        auto operand = [&](const TValue& v) {
          if (v.IsObject() && v.O->Kind == TKind::Clip) return v;
          // a date joins as its text from version 6 on, before that by valueOf
          return ToPrimitive(v, v.IsObject() && v.O->Kind == TKind::Date && c.Version >= 6);
        };
        TValue pa = operand(a);
        TValue pb = operand(b);
        // joined as text, an operand whose valueOf gave an object is read by its own toString
        if (pa.IsObject() && (pb.IsString())) pa = TValue(ToString(a));
        if (pb.IsObject() && (pa.IsString())) pb = TValue(ToString(b));
        if (pa.IsString() || pb.IsString()) {
          std::string s = ToString(pa) + ToString(pb);
          if (s.size() > MaxStringBytes) throw TAbort{"string too long"};
          push(std::move(s));
        } else {
          push(ToNumber(pa) + ToNumber(pb));
        }
        break;
      }
      case 0x48: { TValue b = pop(), a = pop(); push(Less(a, b)); break; }
      case 0x67: { TValue b = pop(), a = pop(); push(Less(b, a)); break; }
      case 0x49: { TValue b = pop(), a = pop(); push(TValue(Equals(a, b))); break; }
      case 0x4A: push(number(pop())); break;
      case 0x4B: push(ToString(pop())); break;
      case 0x4C: { TValue v = st.size() > c.StackBase ? st.back() : TValue(); push(v); break; }
      case 0x4D: {
        TValue a = pop(), b = pop();
        push(a); push(b);
        break;
      }
      case 0x4E: {  // GetMember
        TValue name = pop();
        TValue obj = pop();
        std::string n = ToString(name);
        // a member of a variable that holds null: the player says so
        // (read just before: the variable, then the name)
        if (obj.Type == TType::Null && FLastVarAt == FStack.size() && FSteps == FLastVarStep + 2 &&
            c.Version >= 7)
          Warn("'" + FLastVar + "' has no property '" + n + "'");
        if (obj.IsObject()) push(GetOf(obj.O, n));
        else push(Get(obj, n));
        break;
      }
      case 0x4F: {  // SetMember
        TValue v = pop();
        std::string n = ToString(pop());
        TValue obj = pop();
        if (obj.IsObject()) SetOf(obj.O, n, v);
        break;
      }
      case 0x50: push(number(pop()) + 1); break;
      case 0x51: push(number(pop()) - 1); break;
      case 0x52: case 0x53: {  // CallMethod, NewMethod
        TValue nameV = pop();
        TValue obj = pop();
        std::vector<TValue> args;
        popArgs(args);
        std::string name = nameV.IsUndefined() ? "" : ToString(nameV);
        if (op == 0x53) {
          TValue ctor = name.empty() ? obj : Get(obj, name);
          if (ctor.IsObject() && ctor.O->IsFunction()) push(Construct(ctor, args));
          else push(TValue());
          break;
        }
        if (name.empty()) {
          if (obj.IsObject() && obj.O->Kind == TKind::Super) {
            push(CallSuper(obj.O, args));
          } else if (obj.IsObject() && obj.O->IsFunction()) {
            push(Invoke(obj.O, TValue(), args, nullptr, false, true));
          } else {
            push(TValue());
          }
          break;
        }
        TValue thisv = obj;
        TObject* superProto = nullptr;
        TValue fn;
        if (obj.IsObject() && obj.O->Kind == TKind::Super) {
          thisv = obj.O->SuperThis;
          // The method's own super starts above where it was found, but the player
          // looks only at where this super's search began and the step above it: a
          // method found further up has its super start at that step.
          TObject* start = SuperStart(obj.O);
          superProto = start;
          if (start && !HasOwn(start, name) && Up(start)) superProto = Up(start);
          fn = GetOf(start, name, obj.O->SuperThis);
        } else if (obj.IsObject()) {
          // a removed clip's reference calls on the clip now at its path
          if (obj.O->Kind == TKind::Clip && !obj.O->Clip)
            if (TObject* now = DanglingClip(obj.O)) obj = thisv = now;
          TObject* o = obj.O;
          for (int d = 0; o && d < 256; o = Up(o), ++d)
            if (o->Find(name, CaseSensitive())) break;
          superProto = o && o != obj.O ? o : Up(obj.O);
          fn = GetOf(obj.O, name);
        } else if (!obj.IsNullish()) {
          // a method of a primitive runs on a new box of it
          TObject* box = ToObject(obj);
          thisv = box;
          fn = GetOf(box, name);
        }
        if (fn.IsObject() && fn.O->IsFunction()) {
          push(Invoke(fn.O, thisv, args, superProto, false, true));
        } else {
          push(TValue());
        }
        break;
      }
      case 0x54: {  // InstanceOf
        TValue ctor = pop();
        TValue obj = pop();
        push(TValue(ctor.IsObject() && InstanceOf(obj, ctor.O)));
        break;
      }
      case 0x60: { int32_t b = ToInt32(number(pop())), a = ToInt32(number(pop())); push(double(a & b)); break; }
      case 0x61: { int32_t b = ToInt32(number(pop())), a = ToInt32(number(pop())); push(double(a | b)); break; }
      case 0x62: { int32_t b = ToInt32(number(pop())), a = ToInt32(number(pop())); push(double(a ^ b)); break; }
      case 0x63: {
        uint32_t b = ToUint32(number(pop())) & 31; int32_t a = ToInt32(number(pop()));
        push(double(int32_t(uint32_t(a) << b)));
        break;
      }
      case 0x64: {
        uint32_t b = ToUint32(number(pop())) & 31; int32_t a = ToInt32(number(pop()));
        push(double(a >> b));
        break;
      }
      case 0x65: {
        // up to version 8 the result is kept as a signed 32-bit number: -1 >>> 0 stays -1
        uint32_t b = ToUint32(number(pop())) & 31; uint32_t a = ToUint32(number(pop()));
        push(c.Version <= 8 ? double(int32_t(a >> b)) : double(a >> b));
        break;
      }
      case 0x66: { TValue b = pop(), a = pop(); push(TValue(StrictEquals(a, b))); break; }
      case 0x69: {  // Extends
        TValue sup = pop();
        TValue sub = pop();
        if (sub.IsObject() && sup.IsObject()) {
          TValue sp = GetOf(sup.O, "prototype");
          TObject* proto = NewObject(sp.IsObject() ? sp.O : nullptr);
          Define(proto, "__constructor__", sup, FlagDontEnum);
          if (c.Version < 7) Define(proto, "constructor", sup, FlagDontEnum);
          SetOf(sub.O, "prototype", proto);
        }
        break;
      }
      // ---- actions with data ----
      case 0x81: {
        uint16_t f = r.U16();
        if (IClip* t = TargetClip(c)) t->GotoFrame(f, false);
        break;
      }
      case 0x83: {
        std::string url = r.Str(), target = r.Str();
        std::string lt = Lower(target);
        if (url.compare(0, 10, "FSCommand:") == 0) {
          FHost.FSCommand(url.substr(10), target);
        } else if (lt.compare(0, 6, "_level") == 0 && lt.size() > 6 && lt.size() < 16 &&
                   lt.find_first_not_of("0123456789", 6) == std::string::npos) {
          // getURL into a level loads a movie there (an empty address unloads it).
          FHost.LoadMovie(nullptr, std::atoi(lt.c_str() + 6), url, nullptr);
        } else {
          FHost.GetURL(url, target, 0);
        }
        break;
      }
      case 0x87: {
        uint8_t reg = r.U8();
        if (TValue* rv = c.Reg(reg)) *rv = st.size() > c.StackBase ? st.back() : TValue();
        break;
      }
      case 0x88: {
        uint16_t n = r.U16();
        auto pool = std::make_shared<std::vector<std::string>>();
        pool->reserve(n);
        for (uint16_t i = 0; i < n && r.Ok; ++i) pool->push_back(r.Str());
        c.Pool = pool;
        break;
      }
      case 0x8A: {  // WaitForFrame
        uint16_t frame = r.U16();
        uint8_t skip = r.U8();
        IClip* t = TargetClip(c);
        if (t && frame >= t->FramesLoaded() && frame < t->TotalFrames()) {
          for (uint8_t i = 0; i < skip && next < end; ++i) {
            uint8_t o = code[next];
            next += o >= 0x80 && next + 3 <= c.Size ? 3 + (code[next + 1] | (code[next + 2] << 8)) : 1;
          }
        }
        break;
      }
      case 0x8D: {  // WaitForFrame2
        uint8_t skip = r.U8();
        TValue f = pop();
        IClip* t = TargetClip(c);
        if (t && !FrameLoaded(t, f)) {
          for (uint8_t i = 0; i < skip && next < end; ++i) {
            uint8_t o = code[next];
            next += o >= 0x80 && next + 3 <= c.Size ? 3 + (code[next + 1] | (code[next + 2] << 8)) : 1;
          }
        }
        break;
      }
      case 0x8B:  // SetTarget
        SetTargetPath(c, r.Str());
        break;
      case 0x8C: {  // GoToLabel
        std::string label = r.Str();
        if (IClip* t = TargetClip(c)) {
          int f = t->FrameOfLabel(label);
          if (f >= 0) t->GotoFrame(uint32_t(f), false);
        }
        break;
      }
      case 0x8E: case 0x9B: {  // DefineFunction2, DefineFunction
        std::string name = r.Str();
        uint16_t nparams = r.U16();
        std::unique_ptr<TFuncData> f(new TFuncData);
        f->Name = name;
        f->V2 = op == 0x8E;
        if (f->V2) {
          f->RegisterCount = r.U8();
          f->Flags = r.U16();
          for (uint16_t i = 0; i < nparams && r.Ok; ++i) {
            uint8_t reg = r.U8();
            f->Params.emplace_back(r.Str(), reg);
          }
        } else {
          for (uint16_t i = 0; i < nparams && r.Ok; ++i) f->Params.emplace_back(r.Str(), 0);
        }
        uint16_t size = r.U16();
        f->Code = c.Keep;
        f->Start = next;
        f->Length = std::min<uint32_t>(size, c.Size - next);
        f->Version = c.Version;
        f->Pool = c.Pool;
        f->Scope = c.Scope;
        f->Target = c.Target ? c.Target : c.Base;
        TObject* fn = NewObject(FFunctionProto);
        fn->Kind = TKind::Function;
        fn->ProtoFlags |= FlagV6;  // movies before version 6 do not see a function's chain
        fn->Fn = std::move(f);
        // a function knows its constructor by itself
        MadeByFunction(fn);
        TObject* proto = NewPlain();
        Define(proto, "constructor", fn, FlagDontEnum);
        Define(fn, "prototype", proto, FlagDontEnum | FlagDontDelete);
        next = next + fn->Fn->Length;
        if (name.empty()) push(fn);
        else if (c.FunctionCode) SetOf(c.Locals, name, fn);
        else SetVariable(c, name, fn);
        break;
      }
      case 0x8F: {  // Try
        uint8_t flags = r.U8();
        uint16_t trySize = r.U16(), catchSize = r.U16(), finallySize = r.U16();
        std::string catchName;
        uint8_t catchReg = 0;
        if (flags & 4) catchReg = r.U8(); else catchName = r.Str();
        uint32_t tryStart = next, catchStart = tryStart + trySize,
                 finStart = catchStart + catchSize, after = finStart + finallySize;
        TFlow flow = TFlow::Normal;
        uint32_t jt = 0;
        bool pending = false;
        TValue pendingValue;
        std::size_t depth = st.size();
        try {
          flow = Run(c, tryStart, catchStart, jt);
        } catch (TThrow& t) {
          st.resize(std::max(depth, c.StackBase));
          if (flags & 1) {
            if (flags & 4) { if (TValue* rv = c.Reg(catchReg)) *rv = t.Value; }
            else if (c.FunctionCode) SetOf(c.Locals, catchName, t.Value);
            else SetVariable(c, catchName, t.Value);
            try {
              flow = Run(c, catchStart, finStart, jt);
            } catch (TThrow& t2) {
              pending = true;
              pendingValue = t2.Value;
            }
          } else {
            pending = true;
            pendingValue = t.Value;
          }
        }
        if (flow == TFlow::Jump && jt >= catchStart && jt <= after) flow = TFlow::Normal;
        if (flags & 2) {
          TValue savedResult = c.Result;
          uint32_t jf = 0;
          TFlow ff = Run(c, finStart, after, jf);
          if (ff != TFlow::Normal) { jumpTo = jf; if (ff == TFlow::Jump) { pending = false; flow = ff; jt = jf; } else { pending = false; return ff; } }
          else c.Result = savedResult;
        }
        if (pending) throw TThrow{pendingValue};
        if (flow == TFlow::Return) return flow;
        if (flow == TFlow::Jump && jt >= catchStart && jt <= after) flow = TFlow::Normal;
        if (flow == TFlow::Jump) {
          if (jt >= begin && jt < end) { next = jt; }
          else { jumpTo = jt; return TFlow::Jump; }
        } else {
          next = after;
        }
        break;
      }
      case 0x94: {  // With
        uint16_t size = r.U16();
        TValue obj = pop();
        uint32_t bodyEnd = std::min<uint32_t>(next + size, c.Size);
        if (!obj.IsObject() && !obj.IsNullish()) obj = ToObject(obj);  // a primitive, boxed
        // the reference nests a bounded number of them; a block past that is passed over
        if (!obj.IsObject() || c.WithDepth >= (FVersion >= 6 ? 13 : 7)) {
          next = bodyEnd;
          break;
        }
        c.Scope.push_back(obj.O);
        ++c.WithDepth;
        struct TLeave { int& D; ~TLeave() { --D; } } leave{c.WithDepth};
        uint32_t jt = 0;
        TFlow flow;
        try {
          flow = Run(c, next, bodyEnd, jt);
        } catch (...) {
          c.Scope.pop_back();
          throw;
        }
        c.Scope.pop_back();
        if (flow == TFlow::Return) return flow;
        if (flow == TFlow::Jump) {
          if (jt >= begin && jt < end) next = jt;
          else { jumpTo = jt; return flow; }
        } else {
          next = bodyEnd;
        }
        break;
      }
      case 0x96: {  // Push
        while (r.Ok && r.P < r.End) {
          uint8_t type = r.U8();
          switch (type) {
            case 0: push(r.Str()); break;
            case 1: push(r.Float()); break;
            case 2: push(TValue::Null()); break;
            case 3: push(TValue()); break;
            case 4: { uint8_t reg = r.U8(); TValue* rv = c.Reg(reg); push(rv ? *rv : TValue()); break; }
            case 5: push(TValue(r.U8() != 0)); break;
            case 6: push(r.Double()); break;
            case 7: push(double(int32_t(r.U32()))); break;
            case 8: { uint8_t i = r.U8(); push(c.Pool && i < c.Pool->size() ? TValue((*c.Pool)[i]) : TValue()); break; }
            case 9: { uint16_t i = r.U16(); push(c.Pool && i < c.Pool->size() ? TValue((*c.Pool)[i]) : TValue()); break; }
            default: r.Ok = false; break;
          }
        }
        break;
      }
      case 0x99:    // Jump
      case 0x9D: {  // If: the same jump, when the popped condition holds
        int16_t off = r.S16();
        if (op == 0x9D && !ToBoolean(pop())) break;
        int64_t target = int64_t(next) + off;
        if (target < 0 || target > int64_t(c.Size)) {
          if (c.File && !c.FunctionCode && c.WithDepth == 0) {
            c.FarJump = true;
            c.FarTarget = target;
          }
          return TFlow::Normal;
        }
        if (uint32_t(target) < begin || uint32_t(target) >= end) {
          if (uint32_t(target) == end) { next = end; break; }
          jumpTo = uint32_t(target);
          return TFlow::Jump;
        }
        next = uint32_t(target);
        break;
      }
      case 0x9A: {  // GetURL2
        uint8_t flags = r.U8();
        std::string target = ToString(pop());
        std::string url = ToString(pop());
        if (url.compare(0, 10, "FSCommand:") == 0 || url.compare(0, 10, "fscommand:") == 0) {
          FHost.FSCommand(url.substr(10), target);
          break;
        }
        std::string lt = Lower(target);
        int level = -1;
        // "_level3" names a level; "_level0.clip" is a clip in one.
        if (lt.compare(0, 6, "_level") == 0 && lt.size() > 6 && lt.size() < 16 &&
            lt.find_first_not_of("0123456789", 6) == std::string::npos)
          level = std::atoi(lt.c_str() + 6);
        IClip* clip = nullptr;
        // flags: 0x80 load variables, 0x40 into a target clip, low bits the method
        if ((flags & 0x40) && level < 0) {
          clip = ResolveClipPath(TargetClip(c), target);
          if (!clip) break;
        }
        if (flags & 0x80) FHost.LoadVariables(clip, level, url);
        else if (clip || level >= 0) FHost.LoadMovie(clip, level, url, nullptr);
        else FHost.GetURL(url, target, flags & 3);
        break;
      }
      case 0x9E: {  // Call: the frame's actions run now, in the clip that has it
        TValue f = pop();
        IClip* clip = TargetClip(c);
        std::string s = ToString(f);
        std::size_t colon = s.rfind(':');
        if (colon != std::string::npos) {
          clip = ResolveClipPath(clip, s.substr(0, colon));
          s = s.substr(colon + 1);
        }
        if (!clip) break;
        int frame = f.IsString() || colon != std::string::npos ? clip->FrameOfLabel(s) : -1;
        if (frame < 0) {
          double n = f.IsString() || colon != std::string::npos ? StringToNumber(s, FVersion) : ToNumber(f);
          if (std::isnan(n) || n < 1 || n > 0xFFFFFF) break;
          frame = int(n) - 1;
        }
        ChargeSteps(1);
        clip->CallFrame(uint32_t(frame));
        break;
      }
      case 0x9F: {  // GotoFrame2
        uint8_t flags = r.U8();
        int bias = (flags & 2) ? r.U16() : 0;
        TValue f = pop();
        IClip* t = TargetClip(c);
        if (!t && c.TargetLost) {
          t = c.Base && c.Base->Kind == TKind::Clip ? c.Base->Clip : FRoot;
          while (t && t->Parent()) t = t->Parent();
        }
        Goto(t, f, flags & 1, bias);
        break;
      }
      default: break;  // unknown actions are skipped by their length
    }
    if (callEnds && c.BaseLive && c.Base->Kind == TKind::Clip && !c.Base->Clip)
      return TFlow::Normal;
    pc = next;
  }
  return TFlow::Normal;
}

}  // namespace script
