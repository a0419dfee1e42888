// Video objects and the NetStream that plays a local FLV file into them. The player
// decodes no video or sound: a stream reads its file at once (it is on the disc), hands
// the movie its status events and script data (onMetaData, cue points) in the order
// a player does, knows the size of its pictures from their headers, and, having nothing
// to show or sound, plays what it has read without waiting.
#include "player/script/amf.h"
#include "player/script/builtins.h"
#include "player/script/flv.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace script {

using namespace bi;
using M = TMachine;

namespace {

const uint16_t H = FlagDontEnum | FlagDontDelete;


void Accessor(M& m, TObject* o, const char* name, TNative get, TNative set, int magic) {
  TProp& p = o->Put(name);
  p.Value = TValue();
  p.Getter = m.NewFunction(get, magic);
  p.Setter = set ? m.NewFunction(set, magic) : nullptr;
  p.Flags = H;
}

// ---- NetStream -----------------------------------------------------------------------

struct TStream : TNativeData {
  double BufferTime = 0.1;       // seconds
  std::shared_ptr<const TFlv> File;  // what plays; null before play and after close
  std::size_t Next = 0;          // the next tag to show
  double Time = 0;               // the playhead, ms
  uint16_t Width = 0, Height = 0;  // of the last picture shown
  bool Paused = false;
  bool NotFound = false;         // play found no file it can read: to tell
  bool StartPending = false, Full = false, SeekPending = false, Flushed = false,
       Stopped = false, Emptied = false;
  uint32_t Generation = 0;       // a seek or a new file makes the waiting step stale
  bool Scheduled = false;        // a step of this generation waits among the timers
};

TStream* StreamOf(TObject* o) { return o && o->Data ? dynamic_cast<TStream*>(o->Data.get()) : nullptr; }

int GStepping = 0;  // steps running now: what they make happen waits for the next frame

TValue StreamStep(M& m, TCall& c);

// When a step runs: once the running scripts are done (in a step, the next frame), in
// the next frame, or right after what the running step set off.
enum class TWhen : uint8_t { Soon, NextFrame, Now };

void Schedule(M& m, TObject* o, TStream& s, TWhen when) {
  if (s.Scheduled || m.FTimers.size() >= 10000) return;
  s.Scheduled = true;
  TObject* job = m.NewFunction(StreamStep);
  job->ExtraValues = {TValue(o), TValue(double(s.Generation))};
  QueueCall(m, job, {}, when == TWhen::NextFrame || (when == TWhen::Soon && GStepping) ? 1 : 0);
}

void Status(M& m, TObject* o, const char* code, const char* level) {
  TObject* info = m.NewPlain();
  m.SetOf(info, "code", TValue(code));
  m.SetOf(info, "level", TValue(level));
  m.CallHandler(o, "onStatus", {TValue(info)});
}

// A script data tag: the name of the stream's method, then its arguments.
void Dispatch(M& m, TObject* o, const std::string& data) {
  TAmfReader r{m, data};
  TValue name = r.Value();
  if (!r.Ok || !name.IsString() || name.S.empty()) return;
  std::vector<TValue> args;
  while (r.Ok && r.P < data.size() && args.size() < 16) {
    TValue v = r.Value();
    if (r.Ok) args.push_back(v);
  }
  m.CallHandler(o, name.S, args);
}

// Shows the tags up to the playhead; false when a handler made this step stale.
bool ShowTags(M& m, TObject* o, TStream& s, uint32_t gen) {
  while (s.File && s.Generation == gen && s.Next < s.File->Tags.size() &&
         s.File->Tags[s.Next].Time <= s.Time) {
    std::shared_ptr<const TFlv> file = s.File;  // a handler may close the stream
    const TFlvTag& t = file->Tags[s.Next++];
    if (t.Type == FlvVideo && t.Width && t.Height) {
      s.Width = t.Width;
      s.Height = t.Height;
    }
    if (t.Type == FlvScript) {
      m.ChargeSteps(1);
      Dispatch(m, o, t.Data);
    }
  }
  return s.Generation == gen;
}

struct TSteppingScope {
  TSteppingScope() { ++GStepping; }
  ~TSteppingScope() { --GStepping; }
};

// Once a frame while the stream has something to do.
TValue StreamStep(M& m, TCall& c) {
  std::vector<TValue>& x = c.Callee->ExtraValues;
  if (x.size() < 2 || !x[0].IsObject()) return TValue();
  TObject* o = x[0].O;
  TStream* s = StreamOf(o);
  uint32_t gen = uint32_t(x[1].N);
  if (!s || s->Generation != gen) return TValue();
  s->Scheduled = false;
  TSteppingScope stepping;
  // Each pass does one thing and looks again: a handler may have changed anything.
  for (int pass = 0; pass < 64; ++pass) {
    if (s->Generation != gen) return TValue();
    if (s->NotFound) {
      s->NotFound = false;
      Status(m, o, "NetStream.Play.StreamNotFound", "error");
      continue;
    }
    if (!s->File) return TValue();
    if (s->StartPending) {
      s->StartPending = false;
      Status(m, o, "NetStream.Play.Start", "status");
      continue;
    }
    // What stands at the playhead shows, paused or not.
    if (!ShowTags(m, o, *s, gen)) return TValue();
    if (s->Paused) return TValue();  // resuming steps again
    if (!s->Full) {
      s->Full = true;
      Status(m, o, "NetStream.Buffer.Full", "status");
      continue;
    }
    if (s->SeekPending) {
      s->SeekPending = false;
      Status(m, o, "NetStream.Seek.Complete", "status");
      continue;
    }
    if (s->Next < s->File->Tags.size()) {
      // Nothing is decoded, so nothing makes the rest wait.
      s->Time = std::max(s->Time, double(s->File->LastTime));
      continue;
    }
    if (!s->Flushed) {
      s->Flushed = true;
      Status(m, o, "NetStream.Buffer.Flush", "status");
      continue;
    }
    if (!s->Stopped) {
      s->Stopped = true;
      Status(m, o, "NetStream.Play.Stop", "status");
      // The buffer runs dry once what the stop set off has run.
      if (s->Generation == gen) Schedule(m, o, *s, TWhen::Now);
      return TValue();
    }
    if (!s->Emptied) {
      s->Emptied = true;
      Status(m, o, "NetStream.Buffer.Empty", "status");
      continue;
    }
    return TValue();  // at the end, until a seek or a new play
  }
  if (s->Generation == gen) Schedule(m, o, *s, TWhen::NextFrame);
  return TValue();
}

TValue StreamGet(M& m, TCall& c) {
  TStream* s = StreamOf(This(c));
  if (!s) return TValue();
  double total = s->File ? double(s->File->Bytes) : 0;
  switch (c.Callee->Fn->Magic) {
    case 0: return 0.0;  // currentFps: no picture is decoded
    case 1: {            // bufferLength: read and not yet played
      if (!s->File) return 0.0;
      return std::max(0.0, double(s->File->LastTime) - s->Time) / 1000;
    }
    case 2: return s->BufferTime;
    case 3: return 0.0;  // liveDelay
    case 4: return s->Time / 1000;
    case 5: case 6: return total;  // bytesLoaded, bytesTotal: a local file is there whole
  }
  (void)m;
  return TValue();
}

const char* const StreamProps[] = {"currentFps", "bufferLength", "bufferTime", "liveDelay",
                                   "time", "bytesLoaded", "bytesTotal"};

// A stream on a connected NetConnection gives the prototype its properties.
TValue StreamCtor(M& m, TCall& c) {
  if (!Constructing(m, c)) return TValue();
  if (NetConnectionConnected(c.Arg(0))) {
    c.ThisObject()->Data.reset(new TStream);
    TValue proto = m.GetOf(c.Callee, "prototype");
    if (proto.IsObject())
      for (int i = 0; i < int(sizeof StreamProps / sizeof *StreamProps); ++i)
        if (!proto.O->Find(StreamProps[i], true)) Accessor(m, proto.O, StreamProps[i], StreamGet, nullptr, i);
  }
  return TValue();  // even to super(): new makes the object
}

TValue StreamSetBuffer(M& m, TCall& c) {
  TStream* s = StreamOf(This(c));
  if (s && !c.Args.empty()) s->BufferTime = Num(m, c, 0);
  return TValue();
}

// A fresh start of the stream's state at the same file (or none).
void Reset(TStream& s) {
  ++s.Generation;
  s.Scheduled = false;
  s.Next = 0;
  s.Time = 0;
  s.NotFound = s.StartPending = s.Full = s.SeekPending = s.Flushed = s.Stopped = s.Emptied = false;
}

TValue StreamPlay(M& m, TCall& c) {
  TObject* o = This(c);
  TStream* s = StreamOf(o);
  // Without a name there is nothing to open.
  if (!s || c.Args.empty() || c.Args[0].IsUndefined() || c.Args[0].Type == TType::Null) return TValue();
  std::string url = Str(m, c, 0);
  Reset(*s);
  s->File.reset();
  s->Paused = false;
  std::string bytes;
  auto flv = std::make_shared<TFlv>();
  if (m.Host().ReadLocal(url, bytes) &&
      ReadFlv(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), *flv)) {
    s->File = std::move(flv);
    s->StartPending = true;
  } else {
    s->NotFound = true;
  }
  Schedule(m, o, *s, TWhen::Soon);
  return TValue();
}

TValue StreamPause(M& m, TCall& c) {
  TObject* o = This(c);
  TStream* s = StreamOf(o);
  if (!s) return TValue();
  bool paused = c.Args.empty() || c.Args[0].IsUndefined() ? !s->Paused : m.ToBoolean(c.Args[0]);
  if (paused == s->Paused) return TValue();
  s->Paused = paused;
  if (!paused && s->File) Schedule(m, o, *s, TWhen::Soon);
  return TValue();
}

// To the key frame at or before the time (seconds), or with no pictures the first tag
// from there on; the script data before it is not handed over again.
TValue StreamSeek(M& m, TCall& c) {
  TObject* o = This(c);
  TStream* s = StreamOf(o);
  if (!s || !s->File) return TValue();
  std::shared_ptr<const TFlv> file = s->File;
  double to = Num(m, c, 0) * 1000;
  if (!(to > 0)) to = 0;
  to = std::min(to, double(file->LastTime));
  const std::vector<TFlvTag>& tags = file->Tags;
  std::size_t at = tags.size();
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (tags[i].Type == FlvVideo && tags[i].KeyFrame && tags[i].Time <= to) at = i;
    if (tags[i].Time > to) break;
  }
  if (at == tags.size())
    for (std::size_t i = 0; i < tags.size(); ++i)
      if (tags[i].Type != FlvScript && tags[i].Time >= to) { at = i; break; }
  bool paused = s->Paused;
  Reset(*s);
  s->Paused = paused;
  s->Next = at;
  s->Time = at < tags.size() ? std::min(double(tags[at].Time), to) : to;
  s->SeekPending = true;
  Schedule(m, o, *s, TWhen::Soon);
  return TValue();
}

TValue StreamClose(M&, TCall& c) {
  TStream* s = StreamOf(This(c));
  if (!s) return TValue();
  Reset(*s);
  s->File.reset();
  s->Paused = false;
  return TValue();
}

// ---- Video ---------------------------------------------------------------------------

// What a video object's script side keeps: the stream shown, and settings scripts gave.
struct TVideoData : TNativeData {
  TObject* Stream = nullptr;
  bool HasSmoothing = false, Smoothing = false;
  bool HasDeblocking = false;
  double Deblocking = 0;
  void Mark(std::vector<TObject*>& todo) const override {
    if (Stream) todo.push_back(Stream);
  }
};

IClip* VideoClip(TObject* o) {
  return o && o->Kind == TKind::Clip && o->Clip && o->Clip->Kind() == TClipKind::Video ? o->Clip
                                                                                      : nullptr;
}

TVideoData* VideoData(TObject* o, bool make) {
  if (!VideoClip(o)) return nullptr;
  if (TVideoData* d = o->Data ? dynamic_cast<TVideoData*>(o->Data.get()) : nullptr) return d;
  if (!make || o->Data) return nullptr;
  o->Data.reset(new TVideoData);
  return static_cast<TVideoData*>(o->Data.get());
}

TValue VideoAttach(M&, TCall& c) {
  TVideoData* d = VideoData(This(c), true);
  if (!d) return TValue();
  TValue v = c.Arg(0);
  d->Stream = v.IsObject() && StreamOf(v.O) ? v.O : nullptr;
  return TValue();
}

TValue VideoGet(M& m, TCall& c) {
  TObject* o = This(c);
  IClip* clip = VideoClip(o);
  if (!clip) return TValue();
  TVideoData* d = VideoData(o, false);
  bool smoothing = false;
  int deblocking = 0;
  clip->VideoSettings(smoothing, deblocking);
  switch (c.Callee->Fn->Magic) {
    case 0: case 1: {  // width, height: of the picture the stream shows, 0 before any
      TStream* s = d ? StreamOf(d->Stream) : nullptr;
      if (!s) return 0.0;
      return double(c.Callee->Fn->Magic == 0 ? s->Width : s->Height);
    }
    case 2: return d && d->HasSmoothing ? d->Smoothing : smoothing;
    case 3: return d && d->HasDeblocking ? d->Deblocking : double(deblocking);
  }
  (void)m;
  return TValue();
}

TValue VideoSet(M& m, TCall& c) {
  TVideoData* d = VideoData(This(c), true);
  if (!d) return TValue();
  switch (c.Callee->Fn->Magic) {
    case 2:
      d->HasSmoothing = true;
      d->Smoothing = m.ToBoolean(c.Arg(0));
      break;
    case 3: {
      double v = Num(m, c, 0);
      if (std::isnan(v)) break;
      d->HasDeblocking = true;
      d->Deblocking = std::trunc(v);
      break;
    }
    default: break;  // the size is the picture's
  }
  return TValue();
}

}  // namespace

void InstallNetStream(TMachine& m) {
  TObject* nsp = m.NewPlain();
  DefineClass(m, m.Global(), "NetStream", StreamCtor, nsp);
  struct { const char* n; TNative f; } methods[] = {
      {"publish", Nothing}, {"play", StreamPlay}, {"play2", Nothing}, {"receiveAudio", Nothing},
      {"receiveVideo", Nothing}, {"pause", StreamPause}, {"seek", StreamSeek},
      {"onPeerConnect", Nothing}, {"close", StreamClose}, {"attachAudio", Nothing},
      {"attachVideo", Nothing}, {"send", Nothing}, {"getInfo", Nothing}};
  for (auto& f : methods) m.DefineNative(nsp, f.n, f.f);
  m.DefineNative(nsp, "setBufferTime", StreamSetBuffer);
}

void InstallVideo(TMachine& m) {
  TObject* vp = m.FVideoProto = m.NewObject(m.FObjectProto);
  DefineClass(m, m.Global(), "Video", StubCtor, vp);
  m.DefineNative(vp, "attachVideo", VideoAttach);
  m.DefineNative(vp, "clear", Nothing);
}

// The first video object placed gives its class's prototype the properties of the
// picture (none are there before).
void VideoPlaced(TMachine& m, IClip* clip) {
  if (!clip || clip->Kind() != TClipKind::Video) return;
  TObject* vp = m.ClipProtoFor(clip->SwfVersion(), 3);
  if (!vp || vp == m.ClipProtoFor(clip->SwfVersion(), 0) || vp->Find("width", true)) return;
  Accessor(m, vp, "width", VideoGet, VideoSet, 0);
  Accessor(m, vp, "height", VideoGet, VideoSet, 1);
  Accessor(m, vp, "smoothing", VideoGet, VideoSet, 2);
  Accessor(m, vp, "deblocking", VideoGet, VideoSet, 3);
}

}  // namespace script
