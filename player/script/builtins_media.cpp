// Camera and Microphone. The player offers one of each, as the reference does, but
// always muted: the user never granted access, so no picture or sound ever comes.
// Their properties appear on the prototype once a movie first asks for a device.
#include "player/script/builtins.h"

#include <algorithm>
#include <cmath>

namespace script {

using namespace bi;
using M = TMachine;

namespace {

const uint16_t H = FlagDontEnum | FlagDontDelete;


struct TDevice : TNativeData {
  bool Camera = false;
  // camera
  double Bandwidth = 16384, Quality = 0, MotionLevel = 50, MotionTimeout = 2000;
  double Width = -1, Height = -1, Fps = -1;
  bool Loopback = false;
  // microphone
  double Gain = 50, Rate = 8, SilenceLevel = 10, SilenceTimeout = 2000;
  TValue EchoSuppression = TValue(0.0);
};

TDevice* DeviceOf(TCall& c) {
  TObject* o = c.ThisObject();
  return o && o->Data ? dynamic_cast<TDevice*>(o->Data.get()) : nullptr;
}

double Clamp(double v, double lo, double hi) { return std::isnan(v) ? lo : std::min(hi, std::max(lo, v)); }

// ---- Camera --------------------------------------------------------------------------

enum { CamActivity, CamBandwidth, CamCurrentFps, CamFps, CamHeight, CamIndex, CamWidth,
       CamMotionLevel, CamMotionTimeout, CamMuted, CamName, CamQuality };

TValue CameraGet(M&, TCall& c) {
  TDevice* d = DeviceOf(c);
  if (!d || !d->Camera) return TValue();
  switch (c.Callee->Fn->Magic) {
    case CamActivity: return -1.0;
    case CamBandwidth: return d->Bandwidth;
    case CamCurrentFps: return 0.0;
    case CamFps: return d->Fps;
    case CamHeight: return d->Height;
    case CamIndex: return TValue("0");
    case CamWidth: return d->Width;
    case CamMotionLevel: return d->MotionLevel;
    case CamMotionTimeout: return d->MotionTimeout;
    case CamMuted: return TValue(true);
    case CamName: return TValue("Camera");
    case CamQuality: return d->Quality;
  }
  return TValue();
}

// A muted camera takes no mode: its picture stays unknown.
TValue CameraSetMotion(M& m, TCall& c) {
  TDevice* d = DeviceOf(c);
  if (!d || c.Args.empty()) return TValue();
  d->MotionLevel = Clamp(Num(m, c, 0), 0, 100);
  if (c.Args.size() > 1) d->MotionTimeout = std::max(0.0, Num(m, c, 1));
  return TValue();
}
TValue CameraSetQuality(M& m, TCall& c) {
  TDevice* d = DeviceOf(c);
  if (!d) return TValue();
  d->Bandwidth = c.Args.size() > 0 ? std::max(0.0, Num(m, c, 0)) : 16384;
  d->Quality = c.Args.size() > 1 ? Clamp(Num(m, c, 1), 0, 100) : 0;
  return TValue();
}

TObject* DeviceObject(M& m, TObject* ctor, bool camera, const char* const* names, std::size_t count,
                      TNative getter) {
  TObject* proto = m.GetOf(ctor, "prototype").O;
  // the one device the class hands out, kept alive with its constructor
  for (const TValue& e : ctor->ExtraValues)
    if (e.IsObject() && e.O->Data && dynamic_cast<TDevice*>(e.O->Data.get())) return e.O;
  if (proto)
    for (std::size_t i = 0; i < count; ++i) {
      if (proto->Find(names[i], true)) continue;
      TProp& p = proto->Put(names[i]);
      p.Getter = m.NewFunction(getter, int(i));
      p.Flags = H;
    }
  TObject* dev = m.NewObject(proto);
  TDevice* d = new TDevice;
  d->Camera = camera;
  dev->Data.reset(d);
  ctor->ExtraValues.push_back(TValue(dev));
  return dev;
}

const char* const CameraProps[] = {"activityLevel", "bandwidth", "currentFps", "fps", "height",
                                   "index", "width", "motionLevel", "motionTimeout", "muted",
                                   "name", "quality"};

TValue CameraStatic(M& m, TCall& c) {
  TObject* ctor = m.GetOf(m.Global(), "Camera").O;
  if (!ctor) return TValue::Null();
  return DeviceObject(m, ctor, true, CameraProps, sizeof CameraProps / sizeof *CameraProps, CameraGet);
  (void)c;
}

// ---- Microphone ----------------------------------------------------------------------

const char* const MicProps[] = {"activityLevel", "gain", "index", "muted", "name", "rate",
                                "silenceLevel", "silenceTimeout", "useEchoSuppression"};

TValue MicGet(M&, TCall& c) {
  TDevice* d = DeviceOf(c);
  if (!d || d->Camera) return TValue();
  switch (c.Callee->Fn->Magic) {
    case 0: return -1.0;
    case 1: return d->Gain;
    case 2: return 0.0;
    case 3: return TValue(true);
    case 4: return TValue("Microphone");
    case 5: return d->Rate;
    case 6: return d->SilenceLevel;
    case 7: return d->SilenceTimeout;
    case 8: return d->EchoSuppression;
  }
  return TValue();
}
TValue MicSet(M& m, TCall& c) {
  TDevice* d = DeviceOf(c);
  if (!d || d->Camera || c.Args.empty()) return TValue();
  switch (c.Callee->Fn->Magic) {
    case 0: d->Gain = Clamp(Num(m, c, 0), 0, 100); break;
    case 1: {
      // the rates a microphone samples at, in kHz; another asks for the nearest above
      double want = Num(m, c, 0), rate = 44;
      for (double r : {5.0, 8.0, 11.0, 16.0, 22.0, 44.0})
        if (want <= r) { rate = r; break; }
      d->Rate = rate;
      break;
    }
    case 2:
      d->SilenceLevel = Clamp(Num(m, c, 0), 0, 100);
      if (c.Args.size() > 1) d->SilenceTimeout = std::max(0.0, Num(m, c, 1));
      break;
    case 3: d->EchoSuppression = TValue(m.ToBoolean(c.Arg(0))); break;
  }
  return TValue();
}

TValue MicStatic(M& m, TCall&) {
  TObject* ctor = m.GetOf(m.Global(), "Microphone").O;
  if (!ctor) return TValue::Null();
  return DeviceObject(m, ctor, false, MicProps, sizeof MicProps / sizeof *MicProps, MicGet);
}

TValue Names(M& m, TCall& c) {
  return m.NewArray({TValue(c.Callee->Fn->Magic ? "Camera" : "Microphone")});
}

}  // namespace

void InstallMedia(TMachine& m) {
  TObject* g = m.Global();

  TObject* cp = m.NewPlain();
  TObject* camera = DefineClass(m, g, "Camera", StubCtor, cp);
  m.DefineNative(cp, "setMode", Nothing);
  m.DefineNative(cp, "setQuality", CameraSetQuality);
  m.DefineNative(cp, "setKeyFrameInterval", Nothing);
  m.DefineNative(cp, "setMotionLevel", CameraSetMotion);
  m.DefineNative(cp, "setLoopback", Nothing);
  m.DefineNative(cp, "setCursor", Nothing);
  m.DefineNative(camera, "get", CameraStatic, 0, FlagDontDelete);
  TProp& cn = camera->Put("names");
  cn.Getter = m.NewFunction(Names, 1);
  cn.Flags = FlagDontDelete;

  TObject* mp = m.NewPlain();
  TObject* mic = DefineClass(m, g, "Microphone", StubCtor, mp);
  m.DefineNative(mp, "setSilenceLevel", MicSet, 2);
  m.DefineNative(mp, "setRate", MicSet, 1);
  m.DefineNative(mp, "setGain", MicSet, 0);
  m.DefineNative(mp, "setUseEchoSuppression", MicSet, 3);
  m.DefineNative(mp, "setCodec", Nothing);
  m.DefineNative(mp, "setFramesPerPacket", Nothing);
  m.DefineNative(mp, "setEncodeQuality", Nothing);
  m.DefineNative(mic, "get", MicStatic, 0, FlagDontDelete);
  TProp& mn = mic->Put("names");
  mn.Getter = m.NewFunction(Names, 0);
  mn.Flags = FlagDontDelete;
}

}  // namespace script
