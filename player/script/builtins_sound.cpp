// Sound: the sounds of a clip (or of the whole movie), their volume and balance, library
// sounds by export name and MP3 files beside the movie. The player has no sound output:
// a sound "plays" on the movie's clock, so its position moves and its end arrives on
// time, as a muted player would show it.
#include "player/script/builtins.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace script {

using namespace bi;
using M = TMachine;

namespace {

const uint16_t H = FlagDontEnum | FlagDontDelete;

// ---- MP3 files -----------------------------------------------------------------------

struct TMp3 {
  double DurationMs = 0;
  // ID3v2 frames in file order: the frame's name and its text
  std::vector<std::pair<std::string, std::string>> Tags;
  bool HasTag = false;
};

uint32_t SyncSafe(const uint8_t* p) { return (p[0] & 0x7Fu) << 21 | (p[1] & 0x7Fu) << 14 | (p[2] & 0x7Fu) << 7 | (p[3] & 0x7Fu); }

// Text of an ID3 frame in one of its four encodings, up to its first terminator.
std::string Id3Text(const uint8_t* p, std::size_t n, uint8_t enc) {
  std::string out;
  if (enc == 0 || enc == 3) {
    for (std::size_t i = 0; i < n && p[i]; ++i) {
      if (enc == 3) out += char(p[i]);
      else if (p[i] < 0x80) out += char(p[i]);
      else { out += char(0xC0 | (p[i] >> 6)); out += char(0x80 | (p[i] & 0x3F)); }
    }
    return out;
  }
  bool little = false;
  std::size_t i = 0;
  if (enc == 1 && n >= 2) {
    if (p[0] == 0xFF && p[1] == 0xFE) { little = true; i = 2; }
    else if (p[0] == 0xFE && p[1] == 0xFF) i = 2;
  }
  std::u16string u;
  for (; i + 1 < n; i += 2) {
    char16_t ch = little ? char16_t(p[i] | p[i + 1] << 8) : char16_t(p[i] << 8 | p[i + 1]);
    if (!ch) break;
    u += ch;
  }
  return ToUtf8(u);
}

// Where a terminated string of the encoding ends (past its terminator).
std::size_t Id3Skip(const uint8_t* p, std::size_t n, uint8_t enc) {
  std::size_t i = 0;
  if (enc == 0 || enc == 3) {
    while (i < n && p[i]) ++i;
    return std::min(n, i + 1);
  }
  while (i + 1 < n && (p[i] || p[i + 1])) i += 2;
  return std::min(n, i + 2);
}

void ReadId3(const uint8_t* d, std::size_t size, TMp3& out) {
  uint8_t major = d[3];
  std::size_t end = std::min<std::size_t>(size, 10 + SyncSafe(d + 6));
  std::size_t p = 10;
  if (major < 3 || major > 4 || (d[5] & 0x80)) return;  // 2.2 names and unsynchronised tags are not read
  if (d[5] & 0x40 && p + 4 <= end) {                    // an extended header
    std::size_t ext = major == 4 ? SyncSafe(d + p)
                                 : std::size_t(uint32_t(d[p]) << 24 | d[p + 1] << 16 | d[p + 2] << 8 | d[p + 3]) + 4;
    if (ext > end - p) return;
    p += ext;
  }
  out.HasTag = true;
  while (p + 10 <= end && out.Tags.size() < 256) {
    const uint8_t* f = d + p;
    if (!f[0]) break;  // padding
    std::string id(reinterpret_cast<const char*>(f), 4);
    std::size_t len = major == 4 ? SyncSafe(f + 4) : (uint32_t(f[4]) << 24 | f[5] << 16 | f[6] << 8 | f[7]);
    uint8_t flags = f[9];
    p += 10;
    if (len > end - p) break;
    const uint8_t* b = d + p;
    p += len;
    if (flags & (major == 4 ? 0x0E : 0xC0)) continue;  // compressed, encrypted: not read
    if (len == 0) continue;
    if (id[0] == 'T' && id != "TXXX") {
      out.Tags.emplace_back(id, Id3Text(b + 1, len - 1, b[0]));
    } else if (id == "COMM" && len > 4) {
      std::size_t skip = 4 + Id3Skip(b + 4, len - 4, b[0]);  // encoding, language, description
      out.Tags.emplace_back(id, skip < len ? Id3Text(b + skip, len - skip, b[0]) : std::string());
    }
  }
}

// The frames of an MPEG audio layer III stream give its length. False when there is none.
bool ReadMp3(const std::string& bytes, TMp3& out) {
  const uint8_t* d = reinterpret_cast<const uint8_t*>(bytes.data());
  std::size_t n = bytes.size(), p = 0;
  if (n >= 10 && d[0] == 'I' && d[1] == 'D' && d[2] == '3') {
    ReadId3(d, n, out);
    p = 10 + std::size_t(SyncSafe(d + 6));
  }
  static const int kbps[2][16] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
                                  {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
  static const int rates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  double samples = 0, rate = 0;
  std::size_t frames = 0;
  while (p + 4 <= n) {
    if (d[p] != 0xFF || (d[p + 1] & 0xE0) != 0xE0) { ++p; continue; }
    int ver = (d[p + 1] >> 3) & 3, layer = (d[p + 1] >> 1) & 3;
    int bri = d[p + 2] >> 4, sri = (d[p + 2] >> 2) & 3, pad = (d[p + 2] >> 1) & 1;
    if (ver == 1 || layer != 1 || bri == 0 || bri == 15 || sri == 3) { ++p; continue; }
    int br = kbps[ver == 3 ? 0 : 1][bri] * 1000, sr = rates[ver][sri];
    std::size_t len = std::size_t((ver == 3 ? 144 : 72) * br / sr + pad);
    samples += ver == 3 ? 1152 : 576;
    rate = sr;
    ++frames;
    p += std::max<std::size_t>(len, 4);
  }
  if (!frames || rate <= 0) return false;
  out.DurationMs = samples * 1000.0 / rate;
  return true;
}

// ---- the sounds ----------------------------------------------------------------------

// What a Sound object holds: its target and the sound attached or loaded.
struct TSound : TNativeData {
  TValue Target;             // undefined: the whole movie; a clip; a path
  bool Has = false;          // a sound is attached or loaded
  std::string Linkage;       // lower case export name of an attached sound
  double Duration = 0;       // ms
  double Bytes = -1;         // of a loaded file, -1 for none
  // playing: started at Start (the machine's clock) from Offset ms, Loops times
  bool Playing = false;
  double Start = 0, Offset = 0, Loops = 1;
  uint32_t Generation = 0;   // a stop makes the ends queued before it void
  uint32_t Serial = 0;       // of the last start
  double Position = -1;      // where a stopped sound stands (-1: never started)
  void Mark(std::vector<TObject*>& todo) const override {
    if (Target.IsObject()) todo.push_back(Target.O);
  }
};

// The movie's own volume and balance, for Sound objects without a clip.
struct TSoundWorld : TNativeData {
  int32_t Transform[5] = {100, 100, 0, 0, 100};
};

TSound* SoundOf(TCall& c) {
  TObject* o = c.ThisObject();
  return o && o->Data ? dynamic_cast<TSound*>(o->Data.get()) : nullptr;
}

TSoundWorld* World(M& m) {
  TObject* p = m.FSoundProto;
  return p && p->Data ? dynamic_cast<TSoundWorld*>(p->Data.get()) : nullptr;
}

// The clip a sound belongs to: null for the whole movie; false when its target is
// gone or was never a clip.
bool TargetClip(M& m, const TSound& s, IClip*& clip) {
  clip = nullptr;
  const TValue& t = s.Target;
  if (t.IsNullish()) return true;
  if (t.IsObject()) {
    TObject* o = m.LiveClip(t.O);
    if (!o || o->Kind != TKind::Clip || !o->Clip) return false;
    clip = o->Clip;
    return true;
  }
  if (t.IsString()) {
    clip = m.ResolveClipPath(m.Root(), t.S);
    return clip != nullptr;
  }
  return false;
}

int32_t* TransformOf(M& m, TCall& c) {
  TSound* s = SoundOf(c);
  IClip* clip;
  if (!s || !TargetClip(m, *s, clip)) return nullptr;
  if (clip) return clip->SoundTransform;
  TSoundWorld* w = World(m);
  return w ? w->Transform : nullptr;
}

// A volume or balance as the player takes it: whole, and the one out-of-range value
// of the processor's conversion for anything it cannot hold.
int32_t Percent(M& m, TCall& c) {
  if (c.Args.empty() || c.Args[0].IsUndefined()) return 0;
  double d = m.ToNumber(c.Args[0]);
  if (std::isnan(d) || d >= 2147483648.0 || d <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return int32_t(d);
}

int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
int32_t Abs32(int32_t v) { return v < 0 ? Wrap(-int64_t(v)) : v; }

TValue SoundCtor(M& m, TCall& c) {
  if (!Constructing(m, c)) return TValue();
  TObject* o = c.ThisObject();
  TSound* s = new TSound;
  s->Target = c.Arg(0);
  o->Data.reset(s);
  m.Define(o, "checkPolicyFile", TValue(false), FlagDontEnum);
  return c.This;
}

TValue GetVolume(M& m, TCall& c) {
  int32_t* t = TransformOf(m, c);
  return t ? TValue(double(t[0])) : TValue();
}
TValue SetVolume(M& m, TCall& c) {
  if (int32_t* t = TransformOf(m, c)) t[0] = Percent(m, c);
  return TValue();
}
TValue GetPan(M& m, TCall& c) {
  int32_t* t = TransformOf(m, c);
  if (!t) return TValue();
  return double(t[1] != 100 ? Wrap(100 - int64_t(Abs32(t[1]))) : Wrap(int64_t(Abs32(t[4])) - 100));
}
TValue SetPan(M& m, TCall& c) {
  int32_t* t = TransformOf(m, c);
  if (!t) return TValue();
  int32_t pan = Percent(m, c);
  t[1] = pan >= 0 ? Wrap(100 - int64_t(pan)) : 100;
  t[4] = pan >= 0 ? 100 : Wrap(100 + int64_t(pan));
  t[2] = t[3] = 0;
  return TValue();
}
const char* const TransformNames[] = {"ll", "lr", "rl", "rr"};
TValue GetTransform(M& m, TCall& c) {
  int32_t* t = TransformOf(m, c);
  if (!t) return TValue();
  TObject* o = m.NewPlain();
  for (int i = 0; i < 4; ++i) m.SetOf(o, TransformNames[i], TValue(double(t[i + 1])));
  return o;
}
// Only the object's own fields count; a missing one keeps its value.
TValue SetTransform(M& m, TCall& c) {
  int32_t* t = TransformOf(m, c);
  TValue v = c.Arg(0);
  if (!t || !v.IsObject()) return TValue();
  for (int i = 0; i < 4; ++i)
    if (m.HasOwn(v.O, TransformNames[i])) t[i + 1] = ToInt32(m.ToNumber(m.GetOf(v.O, TransformNames[i])));
  return TValue();
}

TValue AttachSound(M& m, TCall& c) {
  TSound* s = SoundOf(c);
  IClip* clip;
  if (!s || c.Args.empty() || !TargetClip(m, *s, clip)) return TValue();
  if (!clip) clip = m.Root();
  double ms = 0;
  std::string name = m.ToString(c.Args[0]);
  if (!clip || !clip->LibrarySound(name, ms)) return TValue();
  s->Has = true;
  s->Linkage = Lower(name);
  s->Duration = ms;
  s->Playing = false;
  s->Position = -1;
  s->Bytes = -1;
  ++s->Generation;
  return TValue();
}

double PositionOf(M& m, const TSound& s) {
  if (!s.Playing) return s.Position < 0 ? 0 : s.Position;
  double at = s.Offset + (m.Time() - s.Start);
  double span = s.Duration - s.Offset;
  if (span <= 0) return s.Duration;
  double played = m.Time() - s.Start;
  if (played >= span * s.Loops) return s.Duration;
  if (at > s.Duration) at = s.Offset + std::fmod(played, span);
  return at;
}

// Runs when a started sound would have ended: onSoundComplete, unless it was stopped
// or loaded anew since.
TValue SoundEnded(M& m, TCall& c) {
  std::vector<TValue>& x = c.Callee->ExtraValues;
  if (x.size() < 3 || !x[0].IsObject()) return TValue();
  TObject* o = x[0].O;
  TSound* s = o->Data ? dynamic_cast<TSound*>(o->Data.get()) : nullptr;
  if (!s || s->Generation != uint32_t(x[1].N)) return TValue();
  if (s->Serial == uint32_t(x[2].N)) {  // the last one started
    s->Playing = false;
    s->Position = s->Duration;
  }
  m.CallMethodOf(o, "onSoundComplete", {});
  return TValue();
}

// Every start plays on its own and ends on its own; the object tells where the last
// one is.
void Play(M& m, TObject* o, TSound& s, double offsetMs, double loops) {
  if (!s.Has) return;
  if (std::isnan(offsetMs) || offsetMs < 0) offsetMs = 0;
  if (std::isnan(loops) || loops < 1) loops = 1;
  if (offsetMs > s.Duration) offsetMs = s.Duration;
  s.Playing = true;
  s.Start = m.Time();
  s.Offset = offsetMs;
  s.Loops = std::min(loops, 1e6);
  ++s.Serial;
  if (m.FTimers.size() >= 10000) return;
  TObject* job = m.NewFunction(SoundEnded);
  job->ExtraValues = {TValue(o), TValue(double(s.Generation)), TValue(double(s.Serial))};
  QueueCall(m, job, {}, std::max(0.0, (s.Duration - offsetMs) * s.Loops));
}

TValue Start(M& m, TCall& c) {
  TSound* s = SoundOf(c);
  IClip* clip;
  if (!s || !TargetClip(m, *s, clip)) return TValue();
  double offset = c.Args.size() > 0 ? Num(m, c, 0) * 1000 : 0;
  double loops = c.Args.size() > 1 ? Num(m, c, 1) : 1;
  Play(m, c.ThisObject(), *s, offset, loops);
  return TValue();
}

// Stops the sounds playing in clip (null: everywhere), or those of one export name.
void StopSounds(M& m, IClip* clip, bool everywhere, const std::string& only) {
  m.ChargeSteps(m.FTimers.size() / 16 + 1);
  for (TTimer& t : m.FTimers) {
    if (!t.Callee.IsObject() || !t.Callee.O->Fn || t.Callee.O->Fn->Native != SoundEnded) continue;
    std::vector<TValue>& x = t.Callee.O->ExtraValues;
    if (x.empty() || !x[0].IsObject() || !x[0].O->Data) continue;
    TSound* other = dynamic_cast<TSound*>(x[0].O->Data.get());
    IClip* where;
    if (!other) continue;
    if (!everywhere && (!TargetClip(m, *other, where) || (clip && where != clip))) continue;
    if (!only.empty() && other->Linkage != only) continue;
    if (other->Playing) {
      other->Position = PositionOf(m, *other);
      other->Playing = false;
    }
    ++other->Generation;
  }
}

TValue Stop(M& m, TCall& c) {
  TSound* s = SoundOf(c);
  IClip* clip;
  if (!s || !TargetClip(m, *s, clip)) return TValue();
  StopSounds(m, clip, false, c.Args.empty() ? std::string() : Lower(m.ToString(c.Args[0])));
  return TValue();
}

TValue GetDuration(M& m, TCall& c) {
  TSound* s = SoundOf(c);
  IClip* clip;
  if (!s || !s->Has || !TargetClip(m, *s, clip)) return TValue();
  return std::round(s->Duration);
}
TValue GetPosition(M& m, TCall& c) {
  TSound* s = SoundOf(c);
  IClip* clip;
  if (!s || !s->Has || !TargetClip(m, *s, clip)) return TValue();
  return std::round(PositionOf(m, *s));
}
TValue GetBytes(M&, TCall& c) {
  TSound* s = SoundOf(c);
  if (!s || s->Bytes < 0) return TValue();
  return s->Bytes;
}

// The names the player gives the common frames as well.
const char* Id3Alias(const std::string& id) {
  static const char* const names[][2] = {{"COMM", "comment"}, {"TALB", "album"}, {"TCON", "genre"},
                                         {"TIT2", "songname"}, {"TPE1", "artist"}, {"TRCK", "track"},
                                         {"TYER", "year"}};
  for (auto& n : names)
    if (id == n[0]) return n[1];
  return nullptr;
}

// A file beside the movie, read at once: its tags reach onID3, then onLoad hears
// whether it was a sound; a streamed one starts playing.
TValue LoadSound(M& m, TCall& c) {
  TSound* s = SoundOf(c);
  TObject* o = c.ThisObject();
  if (!s || c.Args.empty()) return TValue();
  std::string url = m.ToString(c.Args[0]);
  bool stream = m.ToBoolean(c.Arg(1));
  ++s->Generation;
  s->Playing = false;
  s->Has = false;
  s->Position = -1;
  std::string bytes;
  TMp3 mp3;
  bool ok = m.Host().ReadLocal(url, bytes) && ReadMp3(bytes, mp3);
  if (ok) {
    s->Has = true;
    s->Linkage.clear();
    s->Duration = mp3.DurationMs;
    s->Bytes = double(bytes.size());
    if (mp3.HasTag && !mp3.Tags.empty()) {
      TObject* id3 = m.NewObject(nullptr);
      for (auto& [id, text] : mp3.Tags) {
        if (const char* alias = Id3Alias(id)) m.SetOf(id3, alias, TValue(text));
        if (id == "COMM") {
          TValue list = m.GetOf(id3, "COMM");
          if (list.IsObject() && list.O->Kind == TKind::Array) {
            std::vector<TValue> all = ArrayValues(list.O);
            all.push_back(TValue(text));
            m.SetOf(id3, "COMM", m.NewArray(all));
          } else {
            m.SetOf(id3, "COMM", m.NewArray({TValue(text)}));
          }
        } else {
          m.SetOf(id3, id, TValue(text));
        }
      }
      m.SetOf(o, "id3", id3);
      m.CallMethodOf(o, "onID3", {TValue(true)});
    }
    if (stream) Play(m, o, *s, 0, 1);
  }
  m.CallMethodOf(o, "onLoad", {TValue(ok)});
  return TValue();
}

// duration and position read the methods of the same name.
TValue ReadDuration(M& m, TCall& c) { return GetDuration(m, c); }
TValue ReadPosition(M& m, TCall& c) { return GetPosition(m, c); }

}  // namespace

void StopAllSounds(TMachine& m) { StopSounds(m, nullptr, true, {}); }

void InstallSound(TMachine& m) {
  TObject* g = m.Global();
  TObject* p = m.FSoundProto = m.NewPlain();
  p->Data.reset(new TSoundWorld);
  DefineClass(m, g, "Sound", SoundCtor, p)->Fn->NativeStorage = true;
  struct { const char* n; TNative f; uint16_t flags; } methods[] = {
    {"getPan", GetPan, H}, {"getTransform", GetTransform, H}, {"getVolume", GetVolume, H},
    {"setPan", SetPan, H}, {"setTransform", SetTransform, H}, {"setVolume", SetVolume, H},
    {"stop", Stop, H}, {"attachSound", AttachSound, H}, {"start", Start, H},
    {"getDuration", GetDuration, H | FlagV6}, {"setDuration", Nothing, H | FlagV6},
    {"getPosition", GetPosition, H | FlagV6}, {"setPosition", Nothing, H | FlagV6},
    {"loadSound", LoadSound, H | FlagV6}, {"getBytesLoaded", GetBytes, H | FlagV6},
    {"getBytesTotal", GetBytes, H | FlagV6}};
  for (auto& f : methods) m.DefineNative(p, f.n, f.f, 0, f.flags);
  // read-only from version 7 on; before, they are not there at all
  for (auto [name, fn] : {std::pair<const char*, TNative>{"duration", ReadDuration}, {"position", ReadPosition}}) {
    TProp& prop = p->Put(name);
    prop.Getter = m.NewFunction(fn);
    prop.Flags = H | FlagV7;
  }
  g->Extra.push_back(p);
}

}  // namespace script
