// A small driver of the script machine for this machine's own tests: it reads a movie's
// timelines itself (sprites, placements, labels, DoAction, clip events), keeps a plain
// display tree, runs the actions and prints what trace printed. It knows no shapes or
// pixels; the stage proper does that.
//
//   tracerun MOVIE.swf FRAMES
#include "player/script/machine.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Block = std::shared_ptr<const std::vector<uint8_t>>;

struct TBits {
  const uint8_t* P;
  std::size_t Size, Pos = 0;  // in bits
  uint32_t U(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++Pos) {
      std::size_t byte = Pos / 8;
      int bit = (byte < Size) ? (P[byte] >> (7 - Pos % 8)) & 1 : 0;
      v = (v << 1) | uint32_t(bit);
    }
    return v;
  }
  int32_t S(int n) {
    if (n == 0) return 0;
    uint32_t v = U(n);
    if (v & (1u << (n - 1))) v |= ~((1u << n) - 1);
    return int32_t(v);
  }
  std::size_t Bytes() const { return (Pos + 7) / 8; }
};

struct TMatrix {
  double A = 1, B = 0, C = 0, D = 1, Tx = 0, Ty = 0;  // Tx, Ty in twips
};

struct TRectT { double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0; };

TRectT ReadRect(TBits& b) {
  int n = int(b.U(5));
  TRectT r;
  r.X0 = b.S(n); r.X1 = b.S(n); r.Y0 = b.S(n); r.Y1 = b.S(n);
  return r;
}

TMatrix ReadMatrix(TBits& b) {
  TMatrix m;
  if (b.U(1)) { int n = int(b.U(5)); m.A = b.S(n) / 65536.0; m.D = b.S(n) / 65536.0; }
  if (b.U(1)) { int n = int(b.U(5)); m.B = b.S(n) / 65536.0; m.C = b.S(n) / 65536.0; }
  int n = int(b.U(5));
  m.Tx = b.S(n); m.Ty = b.S(n);
  return m;
}

struct TClipEvent {
  uint32_t Flags = 0;
  uint8_t Key = 0;
  Block Code;
};

struct TPlace {
  int Code = 0;  // 26 place, 28 remove
  uint16_t Depth = 0;
  bool Move = false, HasChar = false, HasMatrix = false;
  uint16_t Char = 0;
  TMatrix Matrix;
  std::string Name;
  std::vector<TClipEvent> Events;
};

struct TFrameData {
  std::vector<TPlace> Places;
  std::vector<Block> Actions;
  std::vector<std::pair<bool, std::size_t>> Order;  // (is action, index) in file order
  std::vector<std::pair<uint16_t, Block>> Init;
};

enum class TDefKind { Sprite, Shape, Text, Button };

struct TDef {
  TDefKind Kind = TDefKind::Shape;
  std::vector<TFrameData> Frames;
  std::map<std::string, int> Labels;
  TRectT Bounds;
  std::string Variable, Text;
  const std::map<uint16_t, TDef>* Dict = nullptr;  // where its own ids are defined
  int Version = 6;
};

struct TMovieData {
  int Version = 6;
  double Fps = 12;
  TDef Root;
  std::map<uint16_t, TDef> Defs;
  std::map<std::string, uint16_t> Exports;
  std::vector<std::pair<std::string, std::vector<std::pair<uint16_t, std::string>>>> Imports;
  std::vector<std::unique_ptr<TMovieData>> Imported;
};

std::string CStr(const uint8_t*& p, const uint8_t* end) {
  const uint8_t* s = p;
  while (p < end && *p) ++p;
  std::string r(reinterpret_cast<const char*>(s), std::size_t(p - s));
  if (p < end) ++p;
  return r;
}

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

void ReadEvents(const uint8_t* p, const uint8_t* end, int version, std::vector<TClipEvent>& out) {
  if (end - p < 2) return;
  p += 2;
  int w = version >= 6 ? 4 : 2;
  if (end - p < w) return;
  p += w;
  while (end - p >= w) {
    uint32_t flags = w == 4 ? U32(p) : U16(p);
    p += w;
    if (!flags) break;
    if (end - p < 4) break;
    uint32_t size = U32(p);
    p += 4;
    if (size > uint32_t(end - p)) size = uint32_t(end - p);
    TClipEvent e;
    e.Flags = flags;
    const uint8_t* body = p;
    uint32_t bsize = size;
    if ((flags & 0x20000) && bsize > 0) { e.Key = *body; ++body; --bsize; }
    e.Code = std::make_shared<const std::vector<uint8_t>>(body, body + bsize);
    out.push_back(e);
    p += size;
  }
}

void ReadTags(TMovieData& m, const uint8_t* p, const uint8_t* end, TDef& def, bool top) {
  TFrameData cur;
  while (end - p >= 2) {
    uint16_t h = U16(p);
    p += 2;
    uint32_t code = h >> 6, tl = h & 0x3F;
    if (tl == 0x3F) {
      if (end - p < 4) break;
      tl = U32(p);
      p += 4;
    }
    if (tl > uint32_t(end - p)) tl = uint32_t(end - p);
    const uint8_t* d = p;
    const uint8_t* de = p + tl;
    p += tl;
    if (code == 0) break;
    switch (code) {
      case 1: def.Frames.push_back(std::move(cur)); cur = TFrameData(); break;
      case 12:
        cur.Order.emplace_back(true, cur.Actions.size());
        cur.Actions.push_back(std::make_shared<const std::vector<uint8_t>>(d, de));
        break;
      case 59:
        if (tl > 2) cur.Init.emplace_back(U16(d), std::make_shared<const std::vector<uint8_t>>(d + 2, de));
        break;
      case 43: { const uint8_t* q = d; def.Labels[CStr(q, de)] = int(def.Frames.size()); break; }
      case 39:
        if (top && tl >= 4) {
          TDef& s = m.Defs[U16(d)];
          s = TDef();
          s.Kind = TDefKind::Sprite;
          ReadTags(m, d + 4, de, s, false);
          if (s.Frames.empty()) s.Frames.emplace_back();
        }
        break;
      case 2: case 22: case 32: case 83: case 46: case 84: case 10: case 48: case 75: case 11: case 33:
        if (tl >= 2) {
          TDef& s = m.Defs[U16(d)];
          s = TDef();
          s.Kind = TDefKind::Shape;
          if (code != 10 && code != 48 && code != 75) {
            TBits b{d + 2, tl - 2u};
            s.Bounds = ReadRect(b);
          }
        }
        break;
      case 7: case 34:
        if (tl >= 2) { TDef& s = m.Defs[U16(d)]; s = TDef(); s.Kind = TDefKind::Button; }
        break;
      case 37:
        if (tl >= 2) {
          TDef& s = m.Defs[U16(d)];
          s = TDef();
          s.Kind = TDefKind::Text;
          TBits b{d + 2, tl - 2u};
          s.Bounds = ReadRect(b);
          const uint8_t* q = d + 2 + b.Bytes();
          if (de - q < 2) break;
          uint8_t f1 = q[0], f2 = q[1];
          q += 2;
          if (f1 & 0x01) q += 2;
          if (f2 & 0x80) CStr(q, de);
          if (f1 & 0x01) q += 2;
          if (f1 & 0x04) q += 4;
          if (f1 & 0x02) q += 2;
          if (f2 & 0x20) q += 9;
          if (q > de) break;
          s.Variable = CStr(q, de);
          if (f1 & 0x80) s.Text = CStr(q, de);
        }
        break;
      case 57: case 71: {
        const uint8_t* q = d;
        std::string url = CStr(q, de);
        if (code == 71) q += 2;
        if (de - q < 2) break;
        uint16_t n = U16(q);
        q += 2;
        std::vector<std::pair<uint16_t, std::string>> names;
        for (uint16_t i = 0; i < n && de - q >= 2; ++i) {
          uint16_t id = U16(q);
          q += 2;
          names.emplace_back(id, CStr(q, de));
        }
        m.Imports.emplace_back(url, names);
        break;
      }
      case 56: {
        if (tl < 2) break;
        uint16_t n = U16(d);
        const uint8_t* q = d + 2;
        for (uint16_t i = 0; i < n && de - q >= 2; ++i) {
          uint16_t id = U16(q);
          q += 2;
          m.Exports[CStr(q, de)] = id;
        }
        break;
      }
      case 26: case 70: case 4: {
        TPlace pl;
        pl.Code = 26;
        if (code == 4) {
          if (tl < 4) break;
          pl.HasChar = true;
          pl.Char = U16(d);
          pl.Depth = U16(d + 2);
          TBits b{d + 4, tl - 4u};
          pl.HasMatrix = true;
          pl.Matrix = ReadMatrix(b);
          cur.Order.emplace_back(false, cur.Places.size());
          cur.Places.push_back(pl);
          break;
        }
        if (tl < 3) break;
        uint8_t f = d[0];
        uint8_t f2 = code == 70 ? d[1] : 0;
        const uint8_t* q = d + (code == 70 ? 2 : 1);
        if (de - q < 2) break;
        pl.Depth = U16(q);
        q += 2;
        pl.Move = f & 1;
        if (code == 70 && ((f2 & 0x08) || ((f2 & 0x10) && (f & 0x02)))) CStr(q, de);
        if (f & 0x02) { if (de - q < 2) break; pl.HasChar = true; pl.Char = U16(q); q += 2; }
        if (f & 0x04) {
          TBits b{q, std::size_t(de - q)};
          pl.HasMatrix = true;
          pl.Matrix = ReadMatrix(b);
          q += b.Bytes();
        }
        if (f & 0x08) {
          TBits b{q, std::size_t(de - q)};
          bool add = b.U(1), mul = b.U(1);
          int n = int(b.U(4));
          if (mul) for (int i = 0; i < 4; ++i) b.S(n);
          if (add) for (int i = 0; i < 4; ++i) b.S(n);
          q += b.Bytes();
        }
        if (f & 0x10) q += 2;
        if (f & 0x20) pl.Name = CStr(q, de);
        if (f & 0x40) q += 2;
        if (code == 70) {
          if (f2 & 0x01) { q = de; }  // filters: clip actions after them are rare
          if (f2 & 0x02) q += 1;
          if (f2 & 0x04) q += 1;
        }
        if ((f & 0x80) && q < de) ReadEvents(q, de, m.Version, pl.Events);
        cur.Order.emplace_back(false, cur.Places.size());
        cur.Places.push_back(pl);
        break;
      }
      case 5: case 28: {
        TPlace pl;
        pl.Code = 28;
        if (code == 5 && tl >= 4) pl.Depth = U16(d + 2);
        else if (code == 28 && tl >= 2) pl.Depth = U16(d);
        else break;
        cur.Order.emplace_back(false, cur.Places.size());
        cur.Places.push_back(pl);
        break;
      }
      default: break;
    }
  }
  if (!cur.Actions.empty() || !cur.Places.empty() || !cur.Init.empty()) def.Frames.push_back(std::move(cur));
}

bool Load(const std::string& path, TMovieData& m, int nesting = 0);

void SetDict(TMovieData& m) {
  m.Root.Dict = &m.Defs;
  m.Root.Version = m.Version;
  for (auto& d : m.Defs) if (!d.second.Dict) { d.second.Dict = &m.Defs; d.second.Version = m.Version; }
}

void ResolveImports(const std::string& path, TMovieData& m, int nesting) {
  std::string dir = path.find('/') == std::string::npos ? "" : path.substr(0, path.rfind('/') + 1);
  for (auto& imp : m.Imports) {
    if (imp.first.find("..") != std::string::npos || imp.first.find(':') != std::string::npos) continue;
    auto other = std::make_unique<TMovieData>();
    if (nesting > 3 || !Load(dir + imp.first, *other, nesting + 1)) continue;
    for (auto& n : imp.second) {
      auto e = other->Exports.find(n.second);
      if (e == other->Exports.end()) continue;
      auto d = other->Defs.find(e->second);
      if (d == other->Defs.end()) continue;
      m.Defs[n.first] = d->second;
      m.Exports[n.second] = n.first;
    }
    m.Imported.push_back(std::move(other));
  }
}

bool Load(const std::string& path, TMovieData& m, int nesting) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < 8) return false;
  m.Version = b[3];
  uint32_t len = U32(b.data() + 4);
  std::vector<uint8_t> body;
  if (b[0] == 'C') {
    body.resize(len > 8 ? len - 8 : 0);
    uLongf out = uLongf(body.size());
    int rc = uncompress(body.data(), &out, b.data() + 8, uLong(b.size() - 8));
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    body.resize(out);
  } else if (b[0] == 'F') {
    body.assign(b.begin() + 8, b.end());
  } else {
    return false;
  }
  if (body.empty()) return false;
  TBits bits{body.data(), body.size()};
  m.Root.Bounds = ReadRect(bits);
  std::size_t p = bits.Bytes();
  if (p + 4 > body.size()) return false;
  m.Fps = body[p + 1] + body[p] / 256.0;
  if (m.Fps <= 0) m.Fps = 12;
  p += 4;
  m.Root.Kind = TDefKind::Sprite;
  ReadTags(m, body.data() + p, body.data() + body.size(), m.Root, true);
  if (m.Root.Frames.empty()) m.Root.Frames.emplace_back();
  SetDict(m);
  ResolveImports(path, m, nesting);
  return true;
}

class TPlayer;

enum : uint32_t {
  EvLoad = 0x01, EvEnterFrame = 0x02, EvUnload = 0x04, EvMouseMove = 0x08, EvMouseDown = 0x10,
  EvMouseUp = 0x20, EvKeyDown = 0x40, EvKeyUp = 0x80, EvData = 0x100, EvInitialize = 0x200,
  EvConstruct = 0x40000,
};

class TClip : public script::IClip {
 public:
  TPlayer* P = nullptr;
  const TDef* Def = nullptr;
  TClip* Up = nullptr;
  std::string InstName;
  int D = 0;
  bool Timeline = true;  // placed by the timeline rather than by a script
  std::map<int, std::unique_ptr<TClip>> Kids;
  uint32_t Cur = 0;
  bool IsPlaying = true;
  bool Entered = false;
  double X = 0, Y = 0, XScale = 100, YScale = 100, Rot = 0, Alpha = 100;
  bool Visible = true;
  std::vector<TClipEvent> Events;
  std::string TextValue;
  int Lvl = -1;
  static inline int InstanceCounter = 0;

  script::TClipKind Kind() const override {
    if (!Def || Def->Kind == TDefKind::Sprite) return script::TClipKind::Movie;
    if (Def->Kind == TDefKind::Text) return script::TClipKind::Text;
    if (Def->Kind == TDefKind::Button) return script::TClipKind::Button;
    return script::TClipKind::Other;
  }
  std::string Name() const override { return InstName; }
  void SetName(const std::string& n) override { InstName = n; }
  IClip* Parent() const override { return Up; }
  int Level() const override { return Lvl; }
  int Depth() const override { return D - 16384; }
  IClip* Child(const std::string& name, bool cs) const override {
    for (auto& k : Kids) {
      if (k.second->Kind() == script::TClipKind::Other) continue;
      if (cs ? k.second->InstName == name : script::Lower(k.second->InstName) == script::Lower(name))
        return k.second.get();
    }
    return nullptr;
  }
  std::vector<IClip*> Children() const override {
    std::vector<IClip*> out;
    for (auto& k : Kids) if (k.second->Kind() != script::TClipKind::Other) out.push_back(k.second.get());
    return out;
  }
  int SwfVersion() const override;
  double GetNumber(int prop) const override {
    switch (prop) {
      case script::PropX: return X;
      case script::PropY: return Y;
      case script::PropXScale: return XScale;
      case script::PropYScale: return YScale;
      case script::PropRotation: return Rot;
      case script::PropAlpha: return CxMul[3] * 100;
      case script::PropVisible: return Visible ? 1 : 0;
      case script::PropWidth: return Def ? (Def->Bounds.X1 - Def->Bounds.X0) / 20.0 * std::fabs(XScale) / 100 : 0;
      case script::PropHeight: return Def ? (Def->Bounds.Y1 - Def->Bounds.Y0) / 20.0 * std::fabs(YScale) / 100 : 0;
      default: return 0;
    }
  }
  void SetNumber(int prop, double v) override {
    switch (prop) {
      case script::PropX: X = v; break;
      case script::PropY: Y = v; break;
      case script::PropXScale: XScale = v; break;
      case script::PropYScale: YScale = v; break;
      case script::PropRotation: Rot = v; break;
      case script::PropAlpha: CxMul[3] = v / 100; break;
      case script::PropVisible: Visible = v != 0; break;
      default: break;
    }
  }
  uint32_t CurrentFrame() const override { return Cur; }
  uint32_t TotalFrames() const override {
    return Def && Def->Kind == TDefKind::Sprite ? uint32_t(Def->Frames.size()) : 1;
  }
  int FrameOfLabel(const std::string& label) const override {
    if (!Def) return -1;
    for (auto& l : Def->Labels)
      if (script::Lower(l.first) == script::Lower(label)) return l.second;
    return -1;
  }
  void GotoFrame(uint32_t frame, bool play) override;
  void Play() override { IsPlaying = true; }
  void Stop() override { IsPlaying = false; }
  bool Playing() const override { return IsPlaying; }
  bool Duplicate(const std::string& name, int depth, script::TObject* init) override;
  bool RemoveByScript() override;
  IClip* Attach(const std::string& linkage, const std::string& name, int depth,
                script::TObject* init) override;
  IClip* CreateEmpty(const std::string& name, int depth) override;
  bool SwapDepths(int depth) override;
  int NextHighestDepth() const override {
    int d = 0;
    for (auto& k : Kids) d = std::max(d, k.first - 16384 + 1);
    return d;
  }
  std::string Text() const override { return TextValue; }
  void SetText(const std::string& t, bool) override { TextValue = t; }

  void ApplyFrame(uint32_t f, bool actions);
  void Place(const TPlace& pl);
  void Remove(int depth);
};

class THost;

class TPlayer {
 public:
  TMovieData Movie;
  THost* Host = nullptr;
  script::TMachine* Vm = nullptr;
  std::unique_ptr<TClip> Root;
  std::vector<TClip*> Exec;  // oldest first
  std::vector<TClip*> Fresh;  // made during this tick, not yet run
  struct TJob { TClip* Clip; Block Code; std::string Event; TClip* Gone = nullptr; };
  std::vector<TJob> Jobs;
  std::vector<std::unique_ptr<TClip>> Graveyard;
  std::map<uint16_t, bool> InitDone;
  struct TLoad { TClip* Target; int Level; std::string Url; script::TObject* Loader; bool Vars; };
  std::vector<TLoad> Loads;
  std::vector<std::unique_ptr<TMovieData>> Loaded;
  std::map<int, std::unique_ptr<TClip>> Levels;
  std::string Dir;
  bool InScript = false;
  void ProcessLoads();
  bool Alive(TClip* c) const { return std::find(Exec.begin(), Exec.end(), c) != Exec.end(); }  // a script runs now: the events of clips it makes wait for it

  TClip* Make(const TDef* def, TClip* parent, int depth, const std::string& name) {
    auto c = std::make_unique<TClip>();
    c->P = this;
    c->Def = def;
    c->Up = parent;
    c->D = depth;
    c->InstName = name;
    if (def && def->Kind == TDefKind::Text) c->TextValue = def->Text;
    TClip* raw = c.get();
    if (parent) {
      auto it = parent->Kids.find(depth);
      if (it != parent->Kids.end()) parent->Remove(depth);
      parent->Kids[depth] = std::move(c);
    } else {
      Root = std::move(c);
    }
    Exec.push_back(raw);
    return raw;
  }
  void Lend(TClip* c, script::TObject* init) {
    if (!init) return;
    script::TObject* o = Vm->ClipObject(c);
    for (const std::string& key : Vm->Keys(init)) Vm->SetOf(o, key, Vm->GetOf(init, key));
  }
  void Forget(TClip* c) {
    for (auto& k : c->Kids) Forget(k.second.get());
    Exec.erase(std::remove(Exec.begin(), Exec.end(), c), Exec.end());
    Fresh.erase(std::remove(Fresh.begin(), Fresh.end(), c), Fresh.end());
    for (auto& j : Jobs) if (j.Clip == c) j.Clip = nullptr;
    Vm->Detach(c);
  }
  void Unloaded(TClip* c) {
    for (auto& k : c->Kids) Unloaded(k.second.get());
    for (auto& e : c->Events)
      if (e.Flags & EvUnload) Jobs.push_back({c, e.Code, ""});
    Jobs.push_back({c, nullptr, "onUnload"});
  }
  void Created(TClip* c) {
    // initialize and the class constructor run at once; load after the parent's actions
    for (auto& e : c->Events)
      if (e.Flags & EvInitialize) {
        if (InScript) Jobs.push_back({c, e.Code, ""});
        else Vm->RunBlock(e.Code, c, c->SwfVersion());
      }
    // a class registered for the symbol becomes the clip's prototype, its constructor runs
    for (auto& ex : Movie.Exports) {
      auto d = Movie.Defs.find(ex.second);
      if (d == Movie.Defs.end() || &d->second != c->Def) continue;
      auto reg = Vm->FRegistered.find(ex.first);
      if (reg == Vm->FRegistered.end()) continue;
      script::TObject* o = Vm->ClipObject(c);
      script::TValue proto = Vm->GetOf(reg->second, "prototype");
      if (proto.IsObject()) o->Proto = proto.O;
      Vm->Call(reg->second, o, {});
      break;
    }
    for (auto& e : c->Events)
      if (e.Flags & EvConstruct) {
        if (InScript) Jobs.push_back({c, e.Code, ""});
        else Vm->RunBlock(e.Code, c, c->SwfVersion());
      }
    Fresh.push_back(c);
  }
  void Enter(TClip* c) {
    // a clip's first frame, its load event first
    for (auto& e : c->Events)
      if (e.Flags & EvLoad) Jobs.push_back({c, e.Code, ""});
    if (c->Kind() == script::TClipKind::Movie) {
      Jobs.push_back({c, nullptr, "onLoad"});
      c->Cur = 0;
      c->ApplyFrame(0, true);
    }
    c->Entered = true;
  }
  void RunJobs() {
    int guard = 0;
    while (!Jobs.empty() && guard++ < 100000) {
      TJob j = Jobs.front();
      Jobs.erase(Jobs.begin());
      if (!j.Clip) continue;
      InScript = true;
      if (j.Code) Vm->RunBlock(j.Code, j.Clip, j.Clip->SwfVersion());
      else Vm->CallHandler(j.Clip, j.Event);
      InScript = false;
      EnterFresh();
    }
  }
  void EnterFresh() {
    while (!Fresh.empty()) {
      TClip* c = Fresh.front();
      Fresh.erase(Fresh.begin());
      Enter(c);
    }
  }
  void Tick(bool first);
};

int TClip::SwfVersion() const { return Def ? Def->Version : P->Movie.Version; }

void TClip::Place(const TPlace& pl) {
  int depth = pl.Depth;
  auto it = Kids.find(depth);
  if (pl.Move) {
    if (it == Kids.end()) {
      if (!pl.HasChar) return;
    } else {
      TClip* c = it->second.get();
      if (pl.HasChar && (!c->Def || P->Movie.Defs.count(pl.Char) == 0 || &P->Movie.Defs[pl.Char] != c->Def)) {
        // replaced by another character
        auto d = P->Movie.Defs.find(pl.Char);
        if (d != P->Movie.Defs.end() && c->Kind() == script::TClipKind::Other) c->Def = &d->second;
      }
      if (pl.HasMatrix) {
        c->X = pl.Matrix.Tx / 20.0;
        c->Y = pl.Matrix.Ty / 20.0;
      }
      return;
    }
  }
  if (!pl.HasChar) return;
  const std::map<uint16_t, TDef>& dict = Def && Def->Dict ? *Def->Dict : P->Movie.Defs;
  auto d = dict.find(pl.Char);
  const TDef* def = d == dict.end() ? nullptr : &d->second;
  std::string name = pl.Name;
  TClip* c = P->Make(def, this, depth, "");
  if (name.empty() && c->Kind() != script::TClipKind::Other) name = "instance" + std::to_string(++InstanceCounter);
  c->InstName = name;
  if (pl.HasMatrix) {
    const TMatrix& m = pl.Matrix;
    c->X = m.Tx / 20.0;
    c->Y = m.Ty / 20.0;
    c->XScale = std::sqrt(m.A * m.A + m.B * m.B) * 100;
    c->YScale = std::sqrt(m.C * m.C + m.D * m.D) * 100;
    c->Rot = std::atan2(m.B, m.A) * 180 / 3.141592653589793;
  }
  c->Events = pl.Events;
  P->Created(c);
}

void TClip::Remove(int depth) {
  auto it = Kids.find(depth);
  if (it == Kids.end()) return;
  TClip* c = it->second.get();
  P->Unloaded(c);
  P->Forget(c);
  P->Graveyard.push_back(std::move(it->second));
  Kids.erase(it);
}

void TClip::ApplyFrame(uint32_t f, bool actions) {
  if (!Def || f >= Def->Frames.size()) return;
  const TFrameData& fd = Def->Frames[f];
  for (auto& in : fd.Init) {
    if (P->InitDone[in.first]) continue;
    P->InitDone[in.first] = true;
    P->Jobs.push_back({this, in.second, ""});
  }
  for (auto& item : fd.Order) {
    if (item.first) {
      if (actions) P->Jobs.push_back({this, fd.Actions[item.second], ""});
      continue;
    }
    const TPlace& pl = fd.Places[item.second];
    if (pl.Code == 28) {
      auto it = Kids.find(pl.Depth);
      if (it != Kids.end() && it->second->Timeline) Remove(pl.Depth);
    } else {
      Place(pl);
      P->EnterFresh();
    }
  }
}

void TClip::GotoFrame(uint32_t frame, bool play) {
  IsPlaying = play;
  uint32_t total = TotalFrames();
  if (frame >= total) frame = total - 1;
  if (frame == Cur) return;
  if (frame < Cur) {
    // back: the timeline's own objects not in the first frames go
    std::vector<int> drop;
    for (auto& k : Kids) if (k.second->Timeline && k.first < 16384 + 0x10000) drop.push_back(k.first);
    for (int d : drop) Remove(d);
    for (uint32_t f = 0; f < frame; ++f) ApplyFrame(f, false);
  } else {
    for (uint32_t f = Cur + 1; f < frame; ++f) ApplyFrame(f, false);
  }
  Cur = frame;
  ApplyFrame(frame, true);
}

bool TClip::Duplicate(const std::string& name, int depth, script::TObject* init) {
  if (!Up) return false;
  TClip* c = P->Make(Def, Up, depth + 16384, name);
  c->Timeline = false;
  c->X = X; c->Y = Y; c->XScale = XScale; c->YScale = YScale; c->Rot = Rot; c->Alpha = Alpha; std::copy(CxMul, CxMul + 4, c->CxMul); std::copy(CxAdd, CxAdd + 4, c->CxAdd);
  c->Events = Events;
  P->Lend(c, init);
  P->Created(c);
  return true;
}

bool TClip::RemoveByScript() {
  if (!Up || D < 0) return false;
  Up->Remove(D);
  return true;
}

script::IClip* TClip::Attach(const std::string& linkage, const std::string& name, int depth,
                             script::TObject* init) {
  auto e = P->Movie.Exports.find(linkage);
  if (e == P->Movie.Exports.end()) return nullptr;
  auto d = P->Movie.Defs.find(e->second);
  if (d == P->Movie.Defs.end()) return nullptr;
  TClip* c = P->Make(&d->second, this, depth + 16384, name);
  c->Timeline = false;
  P->Lend(c, init);
  P->Created(c);
  return c;
}

script::IClip* TClip::CreateEmpty(const std::string& name, int depth) {
  static TDef empty;
  empty.Kind = TDefKind::Sprite;
  if (empty.Frames.empty()) empty.Frames.emplace_back();
  TClip* c = P->Make(&empty, this, depth + 16384, name);
  c->Timeline = false;
  P->Created(c);
  return c;
}

bool TClip::SwapDepths(int depth) {
  if (!Up) return false;
  int nd = depth + 16384;
  if (nd == D) return true;
  auto self = std::move(Up->Kids[D]);
  Up->Kids.erase(D);
  auto other = Up->Kids.find(nd);
  if (other != Up->Kids.end()) {
    auto o = std::move(other->second);
    o->D = D;
    Up->Kids[D] = std::move(o);
  }
  D = nd;
  Up->Kids[nd] = std::move(self);
  Timeline = false;
  return true;
}

class THost : public script::IHost {
 public:
  TPlayer* P = nullptr;
  bool Quit = false;
  void Trace(const std::string& line) override {
    std::string s;
    for (char c : line) if (c) s += c == '\r' ? '\n' : c;
    std::cout << s << "\n";
  }
  void FSCommand(const std::string& cmd, const std::string&) override {
    if (cmd == "quit") Quit = true;
  }
  script::IClip* Level(int level) override {
    if (level == 0) return P->Root.get();
    auto it = P->Levels.find(level);
    return it == P->Levels.end() ? nullptr : it->second.get();
  }
  void LoadMovie(script::IClip* target, int level, const std::string& url, script::TObject* loader) override {
    if (loader) P->Vm->Global()->Extra.push_back(loader);
    P->Loads.push_back({static_cast<TClip*>(target), level, url, loader, false});
  }
  double StageWidth() const override { return std::round((P->Movie.Root.Bounds.X1 - P->Movie.Root.Bounds.X0) / 20); }
  double StageHeight() const override { return std::round((P->Movie.Root.Bounds.Y1 - P->Movie.Root.Bounds.Y0) / 20); }
  void LoadVariables(script::IClip* target, int level, const std::string& url) override {
    P->Loads.push_back({static_cast<TClip*>(target), level, url, nullptr, true});
  }
  bool ReadLocal(const std::string& url, std::string& bytes) override;
};

// Only files under the movie's own folder: no other scheme, no absolute path, no "..".
bool LocalPath(const std::string& dir, std::string url, std::string& out) {
  if (url.compare(0, 8, "file:///") == 0) return false;
  std::size_t q = url.find('?');
  if (q != std::string::npos) url = url.substr(0, q);
  if (url.empty() || url.find("://") != std::string::npos || url[0] == '/' || url[0] == '\\' ||
      url.find(':') != std::string::npos || url.find("..") != std::string::npos)
    return false;
  out = dir + url;
  return true;
}

bool THost::ReadLocal(const std::string& url, std::string& bytes) {
  std::string path;
  if (!LocalPath(P->Dir, url, path)) return false;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

void TPlayer::ProcessLoads() {
  std::vector<TLoad> loads;
  loads.swap(Loads);
  auto tell = [&](script::TObject* loader, const char* ev, std::vector<script::TValue> args) {
    if (!loader) return;
    args.insert(args.begin(), script::TValue(ev));
    try { Vm->CallMethodOf(loader, "broadcastMessage", args); }
    catch (script::TThrow&) {} catch (script::TAbort&) {}
    RunJobs();
  };
  for (TLoad& l : loads) {
    TClip* target = l.Target;
    if (target && !Alive(target)) continue;
    if (!target && l.Level >= 0) {
      if (l.Level == 0) target = Root.get();
      else if (Levels.count(l.Level)) target = Levels[l.Level].get();
    }
    std::string path;
    bool local = LocalPath(Dir, l.Url, path);
    std::ifstream f;
    if (local) f.open(path, std::ios::binary);
    if (l.Vars) {
      if (!f || !target) continue;
      std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      Vm->SetUrlVariables(Vm->ClipObject(target), text);
      for (auto& e : target->Events)
        if (e.Flags & EvData) Jobs.push_back({target, e.Code, ""});
      Jobs.push_back({target, nullptr, "onData"});
      RunJobs();
      continue;
    }
    if (l.Url.empty()) {  // unload
      if (!target) continue;
      std::vector<int> depths;
      for (auto& k : target->Kids) depths.push_back(k.first);
      for (int d : depths) target->Remove(d);
      if (target->Lvl > 0) {
        Unloaded(target);
        RunJobs();
        Forget(target);
        Graveyard.push_back(std::move(Levels[target->Lvl]));
        Levels.erase(target->Lvl);
      } else {
        static TDef empty;
        empty.Kind = TDefKind::Sprite;
        if (empty.Frames.empty()) empty.Frames.emplace_back();
        target->Def = &empty;
      }
      RunJobs();
      continue;
    }
    auto movie = std::make_unique<TMovieData>();
    if (!local || !f || (f.close(), !Load(path, *movie))) {
      if (l.Loader) {
        script::TValue t = target ? script::TValue(Vm->ClipObject(target)) : script::TValue();
        tell(l.Loader, "onLoadError", {t, script::TValue("URLNotFound")});
      }
      continue;
    }
    if (!target) {
      auto lv = std::make_unique<TClip>();
      lv->P = this;
      lv->Lvl = l.Level;
      lv->D = l.Level;
      target = lv.get();
      Levels[l.Level] = std::move(lv);
      Exec.push_back(target);
    } else {
      std::vector<int> depths;
      for (auto& k : target->Kids) depths.push_back(k.first);
      for (int d : depths) target->Remove(d);
      RunJobs();
      Vm->Detach(target);
    }
    target->Def = &movie->Root;
    target->Cur = 0;
    target->IsPlaying = true;
    target->Events.clear();
    Loaded.push_back(std::move(movie));
    script::TValue t = script::TValue(Vm->ClipObject(target));
    tell(l.Loader, "onLoadStart", {t});
    tell(l.Loader, "onLoadProgress", {t, 1000.0, 1000.0});
    tell(l.Loader, "onLoadComplete", {t, 0.0});
    Enter(target);
    RunJobs();
    tell(l.Loader, "onLoadInit", {t});
  }
}

void TPlayer::Tick(bool first) {
  if (first) {
    Root->Cur = 0;
    Root->ApplyFrame(0, true);
    Root->Entered = true;
    RunJobs();
    EnterFresh();
    RunJobs();
    return;
  }
  ProcessLoads();
  // enter-frame events, newest clip first
  std::vector<TClip*> order(Exec.rbegin(), Exec.rend());
  for (TClip* c : order) {
    if (std::find(Exec.begin(), Exec.end(), c) == Exec.end()) continue;
    for (auto& e : c->Events)
      if (e.Flags & EvEnterFrame) Jobs.push_back({c, e.Code, ""});
    if (c->Kind() == script::TClipKind::Movie) Jobs.push_back({c, nullptr, "onEnterFrame"});
  }
  RunJobs();
  order.assign(Exec.rbegin(), Exec.rend());
  for (TClip* c : order) {
    if (std::find(Exec.begin(), Exec.end(), c) == Exec.end()) continue;
    if (!c->Entered || c->Kind() != script::TClipKind::Movie) continue;
    if (!c->IsPlaying) continue;
    uint32_t total = c->TotalFrames();
    if (total <= 1) continue;
    uint32_t next = c->Cur + 1;
    if (next >= total) {
      c->GotoFrame(0, true);
    } else {
      c->Cur = next;
      c->ApplyFrame(next, true);
    }
  }
  RunJobs();
  EnterFresh();
  RunJobs();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: tracerun MOVIE.swf FRAMES\n";
    return 2;
  }
  TPlayer player;
  if (!Load(argv[1], player.Movie)) {
    std::cerr << "tracerun: cannot read " << argv[1] << "\n";
    return 1;
  }
  int frames = std::atoi(argv[2]);
  std::string movie = argv[1];
  player.Dir = movie.find('/') == std::string::npos ? "" : movie.substr(0, movie.rfind('/') + 1);
  THost host;
  host.P = &player;
  player.Host = &host;
  script::TMachine vm(host);
  player.Vm = &vm;
  player.Make(&player.Movie.Root, nullptr, 0, "");
  player.Root->Lvl = 0;
  vm.SetRoot(player.Root.get());
  for (int i = 0; i < frames && !host.Quit; ++i) {
    vm.BeginFrame();
    player.Tick(i == 0);
    vm.AdvanceTime(1000.0 / player.Movie.Fps);
    vm.RunTimers([&] { player.RunJobs(); });
    player.RunJobs();
    player.Graveyard.clear();
    vm.Collect();
  }
  return 0;
}
