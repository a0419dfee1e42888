// System (capabilities, security, IME, Product) and Stage: what a desktop player
// without a network tells a movie about itself and its window.
#include "player/script/builtins.h"

#include <cctype>

namespace script {

using namespace bi;
using M = TMachine;

namespace {

const uint16_t H = FlagDontEnum | FlagDontDelete;

const char* const PlayerVersion = "WIN 8,0,0,0";
// The screen a movie is told about: a common laptop panel at 72 dpi.
const double ScreenWidth = 1536, ScreenHeight = 864, ScreenDpi = 72;

TValue False(M&, TCall&) { return TValue(false); }

// allowDomain and its kind answer true once they are given anything at all
TValue Allow(M&, TCall& c) { return TValue(!c.Args.empty()); }

TValue SandboxType(M& m, TCall&) {
  return TValue(m.Host().UseNetwork() ? "localWithNetwork" : "localWithFile");
}

TValue ProductCtor(M& m, TCall& c) {
  if (!Constructing(m, c)) return TValue();
  if (!c.Args.empty()) m.SetOf(c.ThisObject(), "name", c.Args[0]);
  LockProto(c.ThisObject());
  return c.This;
}

std::string Flag(bool b) { return b ? "t" : "f"; }

std::string Encode(const std::string& s) {
  std::string out;
  for (unsigned char ch : s) {
    if (std::isalnum(ch)) {
      out += char(ch);
    } else {
      static const char* hex = "0123456789ABCDEF";
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

void InstallCapabilities(M& m, TObject* sys) {
  TObject* caps = m.NewPlain();
  m.Define(sys, "capabilities", caps, 0);
  const char* os = "Windows XP";
  const char* maker = "Windows";
  struct { const char* n; TValue v; } values[] = {
    {"hasAccessibility", true}, {"pixelAspectRatio", 1.0}, {"screenColor", "color"},
    {"screenDPI", ScreenDpi}, {"screenResolutionY", ScreenHeight}, {"screenResolutionX", ScreenWidth},
    {"hasTLS", true}, {"hasVideoEncoder", true}, {"hasAudioEncoder", true}, {"hasMP3", true},
    {"hasAudio", true}, {"serverString", ""}, {"version", PlayerVersion},
    {"hasStreamingAudio", true}, {"hasStreamingVideo", true}, {"hasEmbeddedVideo", true},
    {"hasPrinting", true}, {"hasScreenPlayback", true}, {"hasScreenBroadcast", false},
    {"isDebugger", false}, {"playerType", "StandAlone"}, {"avHardwareDisable", false},
    {"localFileReadDisable", false}, {"windowlessDisable", false}, {"maxLevelIDC", "5.1"},
    {"isEmbeddedInAcrobat", false}, {"manufacturer", maker}, {"os", os},
    {"cpuArchitecture", "x86"}, {"cpuAddressSize", 32.0}, {"language", "en"}, {"hasIME", true},
    {"supports32BitProcesses", true}, {"supports64BitProcesses", false},
  };
  for (auto& v : values) m.Define(caps, v.n, v.v, 0);
  m.Define(caps, "_internal", 0.0, H | FlagReadOnly);
  // the same facts as one query string, for a server
  std::string s = "A=t&SA=t&SV=t&EV=t&MP3=t&AE=t&VE=t&ACC=t&PR=t&SP=t&SB=f&DEB=f&V=" +
                  Encode(PlayerVersion) + "&M=" + Encode(maker) + "&R=" +
                  NumberToString(ScreenWidth) + "x" + NumberToString(ScreenHeight) +
                  "&COL=color&AR=1.0&OS=" + Encode(os) + "&L=en&IME=t&PT=StandAlone&AVD=" +
                  Flag(false) + "&LFD=f&WD=f&TLS=t&DP=" + NumberToString(ScreenDpi);
  m.Define(caps, "serverString", TValue(s), 0);
}

void InstallSecurity(M& m, TObject* sys) {
  TObject* sec = m.NewPlain();
  m.Define(sys, "security", sec, 0);
  // made as an Object, and it says so
  m.Define(sec, "__constructor__", m.GetOf(m.Global(), "Object"), FlagDontEnum);
  m.DefineNative(sec, "allowDomain", Allow, 0, 0);
  m.DefineNative(sec, "allowInsecureDomain", Allow, 0, 0);
  m.DefineNative(sec, "loadPolicyFile", Nothing, 0, 0);
  m.DefineNative(sec, "chooseLocalSwfPath", Nothing, 0, 0);
  m.DefineNative(sec, "escapeDomain", Nothing, 0, 0);
  TProp& p = sec->Put("sandboxType");
  p.Getter = m.NewFunction(SandboxType);
  p.Flags = FlagDontDelete;
  TObject* resolverProto = m.NewPlain();
  m.DefineNative(resolverProto, "resolve", Nothing, 0, 0);
  InitializeBroadcaster(m, resolverProto);
  DefineClass(m, sec, "PolicyFileResolver", Nothing, resolverProto, 0);
}

void InstallIme(M& m, TObject* sys) {
  TObject* ime = m.NewPlain();
  m.Define(sys, "IME", ime, 0);
  LockProto(ime);
  const uint16_t F = H | FlagReadOnly;
  for (const char* n : {"UNKNOWN", "KOREAN", "JAPANESE_KATAKANA_HALF", "JAPANESE_KATAKANA_FULL",
                        "JAPANESE_HIRAGANA", "CHINESE", "ALPHANUMERIC_HALF", "ALPHANUMERIC_FULL"})
    m.Define(ime, n, TValue(n), F);
  m.DefineNative(ime, "getEnabled", False, 0, F);
  m.DefineNative(ime, "setEnabled", False, 0, F);
  m.DefineNative(ime, "getConversionMode", Nothing, 0, F);
  m.DefineNative(ime, "setConversionMode", False, 0, F);
  m.DefineNative(ime, "setCompositionString", False, 0, F);
  m.DefineNative(ime, "doConversion", False, 0, F);
  InitializeBroadcaster(m, ime);
}

// ---- Stage ---------------------------------------------------------------------------

struct TStageState : TNativeData {
  std::string ScaleMode = "showAll";
  std::string Align;
  bool ShowMenu = true;
};

TStageState& StateOf(M& m) {
  TObject* stage = m.GetOf(m.Global(), "Stage").O;
  static TStageState none;
  if (!stage) return none;
  if (!stage->Data) stage->Data.reset(new TStageState);
  return *static_cast<TStageState*>(stage->Data.get());
}

// Stage size as the movie sees it: its own, unless it asked not to be scaled.
double StageSize(M& m, bool width) {
  TStageState& s = StateOf(m);
  if (s.ScaleMode == "noScale")
    return width ? m.Host().ViewportWidth() : m.Host().ViewportHeight();
  return width ? m.Host().StageWidth() : m.Host().StageHeight();
}

// The letters L, T, R and B found anywhere, in that order.
std::string NormalAlign(const std::string& s) {
  std::string out;
  for (char want : {'L', 'T', 'R', 'B'})
    for (char ch : s)
      if (std::toupper((unsigned char)ch) == want) { out += want; break; }
  return out;
}

TValue StageGet(M& m, TCall& c) {
  TStageState& s = StateOf(m);
  switch (c.Callee->Fn->Magic) {
    case 0: return StageSize(m, true);
    case 1: return StageSize(m, false);
    case 2: return TValue(s.ScaleMode);
    case 3: return TValue(s.Align);
    case 4: return TValue(s.ShowMenu);
    case 5: return TValue("normal");
    case 6: return TValue::Null();
    case 7: return ScreenWidth;
    case 8: return ScreenHeight;
    default: return TValue(false);
  }
}

TValue StageSet(M& m, TCall& c) {
  TStageState& s = StateOf(m);
  switch (c.Callee->Fn->Magic) {
    case 2: {
      double w = StageSize(m, true), h = StageSize(m, false);
      std::string want = Lower(m.ToString(c.Arg(0)));
      std::string mode = "showAll";
      for (const char* k : {"showAll", "exactFit", "noBorder", "noScale"})
        if (want == Lower(k)) mode = k;
      s.ScaleMode = mode;
      if (StageSize(m, true) != w || StageSize(m, false) != h) m.Broadcast("Stage", "onResize");
      break;
    }
    case 3: s.Align = NormalAlign(m.ToString(c.Arg(0))); break;
    case 4: s.ShowMenu = m.ToBoolean(c.Arg(0)); break;
    default: break;
  }
  return TValue();
}

}  // namespace

void InstallSystem(TMachine& m) {
  TObject* g = m.Global();
  TObject* sys = m.NewPlain();
  m.Define(g, "System", sys, FlagDontEnum);
  InstallCapabilities(m, sys);
  TObject* productProto = m.NewPlain();
  for (const char* n : {"isRunning", "isInstalled", "launch", "download", "validate", "installedVersion"})
    m.DefineNative(productProto, n, False);
  DefineClass(m, sys, "Product", ProductCtor, productProto, 0);
  m.DefineNative(sys, "showSettings", Nothing, 0, 0);
  m.Define(sys, "exactSettings", TValue(true), FlagV6);
  m.Define(sys, "useCodepage", TValue(false), 0);
  InstallSecurity(m, sys);
  m.DefineNative(sys, "setClipboard", Nothing, 0, 0);
  InstallIme(m, sys);

  TObject* stage = m.NewPlain();
  m.Define(g, "Stage", stage, FlagDontEnum);
  InitializeBroadcaster(m, stage);
  for (const char* n : {"addListener", "removeListener", "broadcastMessage"})
    if (TProp* p = stage->Find(n, true)) p->Flags |= FlagV6;
  struct { const char* n; int magic; } props[] = {
    {"align", 3}, {"scaleMode", 2}, {"height", 1}, {"width", 0}, {"showMenu", 4},
    {"displayState", 5}, {"fullScreenSourceRect", 6}, {"fullScreenHeight", 8},
    {"fullScreenWidth", 7}, {"wmodeGPU", 9}};
  for (auto& sp : props) {
    TProp& p = stage->Put(sp.n);
    p.Getter = m.NewFunction(StageGet, sp.magic);
    p.Setter = m.NewFunction(StageSet, sp.magic);
    p.Flags = H;
  }
}

// Each level's root carries the player's version as $version.
void DefineLevelVariables(TMachine& m, TObject* root) {
  m.Define(root, "$version", TValue(PlayerVersion), 0);  // a for-in over the root lists it
}

}  // namespace script
