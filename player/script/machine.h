// The ActionScript 1/2 machine: objects, functions, the action interpreter and the
// built-in classes. Objects live on a heap of their own and are collected by marking
// from the roots between frames (never while a script runs), so cycles cost nothing.
#pragma once

#include "player/script/host.h"
#include "player/script/value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace script {

// Bounds of one run.
constexpr std::size_t MaxCallDepth = 256;         // nested levels, as the reference allows
constexpr std::size_t MaxStepsPerRun = 4000000;   // actions per frame (the slow-script stop)
constexpr std::size_t MaxStack = 100000;          // values on the stack
constexpr std::size_t MaxObjects = 2000000;       // live objects
constexpr std::size_t MaxStringBytes = 16u << 20; // one string
constexpr int MaxTimerRounds = 1000;              // moments at which timers fire, per frame
constexpr double MinTimerInterval = 1;            // ms between two firings of an interval

enum TPropFlags : uint16_t {
  FlagDontEnum = 1, FlagDontDelete = 2, FlagReadOnly = 4,
  FlagV6 = 0x80, FlagV7 = 0x400, FlagV8 = 0x1000, FlagV9 = 0x2000, FlagV10 = 0x4000,
  // a member this player keeps where the reference has none (on a prototype, for its
  // instances): never listed, whatever ASSetPropFlags makes of it
  FlagUnlisted = 0x8000,
};

struct TProp {
  std::string Name;
  TValue Value;
  TObject* Getter = nullptr;  // addProperty
  TObject* Setter = nullptr;
  uint16_t Flags = 0;
  bool Alive = true;
};

enum class TKind : uint8_t {
  Object, Function, Array, String, Number, Boolean, Date, Clip, Super, Error, Color, Xml,
  XmlNode, Sound, TextFormat,
};

class TMachine;
struct TCall;
using TNative = TValue (*)(TMachine& m, TCall& call);

struct TCall {
  TValue This;
  std::vector<TValue> Args;
  TObject* Callee = nullptr;
  bool Construct = false;  // run by new
  TValue Arg(std::size_t i) const { return i < Args.size() ? Args[i] : TValue(); }
  TObject* ThisObject() const { return This.IsObject() ? This.O : nullptr; }
};

struct TFuncData {
  TNative Native = nullptr;
  TNative Constructor = nullptr;  // when new needs a different behaviour
  bool NewMayFail = false;        // new gives undefined when the native returns it
  bool PassesCaller = false;      // call, apply: what they call sees their caller as its own
  bool ValueOnClips = false;      // run by super, it gives even a clip its value
  bool NativeStorage = false;     // what it constructs carries native storage
  int Magic = 0;
  // a script function
  std::shared_ptr<const std::vector<uint8_t>> Code;
  uint32_t Start = 0, Length = 0;
  std::string Name;
  std::vector<std::pair<std::string, uint8_t>> Params;  // name, register (0: none)
  uint8_t RegisterCount = 0;
  uint16_t Flags = 0;  // DefineFunction2 flags
  bool V2 = false;
  int Version = 6;
  std::shared_ptr<std::vector<std::string>> Pool;
  std::vector<TObject*> Scope;  // the chain where it was defined, outermost first
  TObject* Target = nullptr;    // the clip it was defined in
};

// Native state of a built-in object (an XML node, a loader ...), kept and marked with it.
struct TNativeData {
  virtual ~TNativeData() = default;
  virtual void Mark(std::vector<TObject*>& todo) const { (void)todo; }
  // Whether the object takes v as its __proto__; a few classes keep to their own chain.
  virtual bool TakesProto(const TValue& v) const { (void)v; return true; }
};

struct TWatch {
  TObject* Callback = nullptr;
  TValue User;
};

struct TObject {
  TKind Kind = TKind::Object;
  bool Marked = false;
  TObject* Proto = nullptr;  // __proto__ when it holds an object: where lookups go on
  // __proto__ is a property of its own: it may be missing (deleted, or an object made
  // without one), hidden by its flags, or hold a value that is no object
  bool HasProto = true;
  // It carries the storage of a built-in class (a sound, a filter, a loader ...): a
  // constructor of another class run on it by super() finds it taken. Arrays, strings,
  // numbers, booleans, dates, clips and functions carry theirs in their kind.
  bool Native = false;
  uint16_t ProtoFlags = 1;  // FlagDontEnum
  // Where for..in meets __proto__ among the properties: after the first ProtoSlot - 1 of
  // them; 0: at the start (after a first constructor)
  uint32_t ProtoSlot = 0;
  std::unique_ptr<TValue> ProtoOther;  // a __proto__ that is no object
  std::vector<TProp> Props;
  std::unordered_map<std::string, uint32_t> Index;   // exact names
  std::unordered_map<std::string, uint32_t> LIndex;  // lower-case names
  std::size_t Dead = 0;
  uint32_t Length = 0;              // Array: its elements are the properties "0", "1" ...
  uint16_t LengthFlags = 3;         // Array: the flags of length (FlagDontEnum | FlagDontDelete)
  TValue Prim;                      // String, Number, Boolean, Date (time value)
  std::unique_ptr<TFuncData> Fn;    // Function
  IClip* Clip = nullptr;            // Clip: the display object, null once it is gone
  std::string ClipPath;             // where it was first referred to, to find a replacement
  TObject* SuperThis = nullptr;     // Super: the object of the call
  TObject* SuperProto = nullptr;    // Super: where lookups start
  std::map<std::string, TWatch>* Watches = nullptr;
  std::vector<TObject*> Extra;      // objects kept alive with this one (listeners, nodes)
  // A class's prototype: the prototypes of the interfaces it implements, as they were
  // then (null for one that had none); set once
  std::vector<TObject*> Interfaces;
  std::vector<TValue> ExtraValues;
  std::unique_ptr<TNativeData> Data;

  ~TObject() { delete Watches; }
  TProp* Find(const std::string& name, bool caseSensitive);
  const TProp* Find(const std::string& name, bool caseSensitive) const {
    return const_cast<TObject*>(this)->Find(name, caseSensitive);
  }
  TProp& Put(const std::string& name);   // finds (exactly) or appends
  bool Remove(const std::string& name, bool caseSensitive);
  void Reindex();
  bool IsFunction() const { return Kind == TKind::Function; }
  void SetProto(const TValue& v) {
    HasProto = true;
    Proto = v.IsObject() ? v.O : nullptr;
    if (v.IsObject()) ProtoOther.reset();
    else ProtoOther.reset(new TValue(v));
  }
};

// A script error travels as this exception up to the nearest Try.
struct TThrow {
  TValue Value;
};
// The run was stopped: too much work, too deep, too much memory.
struct TAbort {
  std::string Why;
};

struct TTimer {
  int Id = 0;
  TValue Callee;         // a function, or an object with Method
  std::string Method;
  std::vector<TValue> Args;
  double Interval = 0, Due = 0;
  bool Once = false;     // setTimeout
};

class TMachine {
 public:
  explicit TMachine(IHost& host);
  ~TMachine();
  TMachine(const TMachine&) = delete;
  TMachine& operator=(const TMachine&) = delete;

  // Runs one action block (DoAction, a button's or a clip event's actions) in clip.
  // file, when given, holds the code at fileOffset: a jump out of the block goes on there.
  void RunBlock(std::shared_ptr<const std::vector<uint8_t>> code, IClip* clip, int version,
                std::shared_ptr<const std::vector<uint8_t>> file = nullptr, uint32_t fileOffset = 0);
  void RunBlock(const std::vector<uint8_t>& code, IClip* clip, int version,
                std::shared_ptr<const std::vector<uint8_t>> file = nullptr, uint32_t fileOffset = 0) {
    RunBlock(std::make_shared<const std::vector<uint8_t>>(code), clip, version, std::move(file),
             fileOffset);
  }
  // Calls clip.<name>() when it is a function (onEnterFrame, onPress ...). True if it was.
  bool CallHandler(IClip* clip, const std::string& name, const std::vector<TValue>& args = {});
  bool CallHandler(TObject* obj, const std::string& name, const std::vector<TValue>& args = {});
  // Broadcasts to the listeners of a built-in broadcaster (Key, Mouse, Stage).
  void Broadcast(const std::string& global, const std::string& event,
                 const std::vector<TValue>& args = {});
  // Time: the host moves it on by one frame interval per frame.
  void AdvanceTime(double ms);
  double Time() const { return FTime; }
  // Fires the timers due by now, those due at one moment together, then afterRound.
  void RunTimers(const std::function<void()>& afterRound = {});
  // Between frames: drops unreachable objects.
  void Collect();
  // A new frame: new budget; what the last frame's blocks left on the stack is dropped
  // (blocks of one frame share it).
  void BeginFrame() {
    FSteps = 0;
    if (FFrames.empty()) FStack.clear();
  }
  std::size_t HeapSize() const { return FHeap.size(); }

  // The script object of a display object, made on first use.
  TObject* ClipObject(IClip* clip);
  TObject* DanglingClip(TObject* obj);  // the clip now at a removed clip's path, or null
  void Detach(IClip* clip);  // the display object is going away
  // A clip's object, or for a removed clip the one now at its path (null if none).
  TObject* LiveClip(TObject* o);
  void ResetClip(IClip* clip);  // a movie was loaded into it
  void SetRoot(IClip* root) { FRoot = root; }
  IClip* Root() const { return FRoot; }
  IHost& Host() { return FHost; }

  // ---- used by the built-ins -----------------------------------------------------
  TObject* NewObject(TObject* proto);
  TObject* NewPlain() { return NewObject(FObjectProto); }
  TObject* NewArray(std::vector<TValue> elems = {});
  TObject* NewFunction(TNative fn, int magic = 0, TObject* proto = nullptr);
  void MadeByFunction(TObject* fn);  // its constructor and __proto__, from _global.Function
  TObject* NewString(const std::string& s);
  TValue Get(const TValue& obj, const std::string& name);
  TValue GetOf(TObject* obj, const std::string& name, TObject* thisObj = nullptr);
  void Set(const TValue& obj, const std::string& name, const TValue& v);
  void SetOf(TObject* obj, const std::string& name, const TValue& v);
  // The variables of a "name=value&name=value" text, URL-encoded as loadVariables reads
  // it, set on obj as strings.
  void SetUrlVariables(TObject* obj, const std::string& text);
  void Define(TObject* obj, const std::string& name, const TValue& v, uint16_t flags = FlagDontEnum);
  void DefineNative(TObject* obj, const std::string& name, TNative fn, int magic = 0,
                    uint16_t flags = FlagDontEnum | FlagDontDelete);
  bool Has(TObject* obj, const std::string& name);
  bool HasOwn(TObject* obj, const std::string& name);
  bool Delete(TObject* obj, const std::string& name);
  TValue Call(const TValue& fn, const TValue& thisv, std::vector<TValue> args,
              TObject* superProto = nullptr);
  TValue CallMethodOf(const TValue& obj, const std::string& name, std::vector<TValue> args);
  TValue Construct(const TValue& ctor, std::vector<TValue> args);
  std::vector<std::string> Keys(TObject* obj);  // for..in order

  std::string ToString(const TValue& v);
  double ToNumber(const TValue& v);
  // A display property's number: objects by valueOf alone, NaN for undefined and null.
  double PropertyNumber(const TValue& v);
  bool ToBoolean(const TValue& v) const;
  TValue ToPrimitive(const TValue& v, bool preferString = false);
  TObject* ToObject(const TValue& v);
  TObject* Boxed(TObject* o, TObject* classProto);
  std::string TypeOf(const TValue& v) const;
  bool Equals(const TValue& a, const TValue& b);
  bool StrictEquals(const TValue& a, const TValue& b) const;
  TValue Less(const TValue& a, const TValue& b);
  bool InstanceOf(const TValue& v, TObject* ctor);
  // Whether o already carries the storage of a built-in class.
  static bool HasNativeStorage(const TObject* o);
  // A constructor's own prototype as it stands beneath any getter (what instanceof
  // and implements read).
  TValue RawPrototype(TObject* ctor) const;
  // Where a lookup goes after o: its __proto__, when this movie's version sees it.
  TObject* Up(const TObject* o) const;
  // Where super's lookups start: above the prototype that holds the running method,
  // as that prototype's chain is now.
  TObject* SuperStart(const TObject* sup) const {
    if (sup->Length || sup->Prim.IsObject()) {
      TObject* h = SuperHolder(sup);
      return h ? Up(h) : nullptr;
    }
    return sup->SuperProto;
  }
  // The prototype that holds the running method: as deep in this's chain as it was.
  TObject* SuperHolder(const TObject* sup) const {
    if (sup->Length && sup->SuperThis) {
      TObject* o = sup->SuperThis;
      for (uint32_t i = 1; o && i < sup->Length; ++i) o = Up(o);
      return o;
    }
    return sup->Prim.IsObject() ? sup->Prim.O : nullptr;
  }
  // Whether a property of these flags exists for the running code's version.
  bool VisibleFlags(uint16_t flags) const;
  bool CaseSensitive() const { return FVersion >= 7; }
  int Version() const { return FVersion; }
  std::string ClipTarget(IClip* clip, bool slashes);
  IClip* ResolveClipPath(IClip* start, const std::string& path);
  TObject* ResolveObjectPath(IClip* start, const std::string& path);
  IClip* RootOf(IClip* clip) const;
  // A getter, setter or watch of a property runs: while as many run for the same object
  // and property as the version allows (one before version 7), the property reads and
  // takes values as a plain one instead of entering them again.
  bool PropertyBusy(TObject* obj, const std::string& name);
  class TBusy {
   public:
    TBusy(TMachine& m, TObject* obj, const std::string& name);
    ~TBusy();
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;
   private:
    TMachine& FM;
    std::pair<TObject*, std::string> FKey;
  };
  void ChargeSteps(std::size_t n);
  // "Warning: ..." in the trace, up to the player's limit of them.
  void Warn(const std::string& text);
  // gotoAndPlay/Stop of a frame number, label or "path:frame"
  void Goto(IClip* clip, const TValue& frame, bool play, int bias);
  bool FrameLoaded(IClip* clip, const TValue& frame);

  TObject* Global() const { return FGlobal; }
  // Movies up to version 6 and movies from version 7 on each see built-ins of their own
  // (their own _global, Object, MovieClip ...): a world is made for each kind when code
  // of that kind first runs, and the fields below are those of the running code's world.
  static int WorldOf(int version) { return version >= 7 ? 1 : 0; }
  // The running code's version (and with it the world); returns the one it replaces.
  int SetVersion(int version);
  // Back to a version and world saved before SetVersion (a world of -1: none was taken).
  void RestoreVersion(int version, int world) {
    FVersion = version;
    if (world >= 0) EnterWorld(world);
  }
  // The world whose built-ins a new thing of this version takes, made if need be.
  void EnterWorld(int world);
  int World() const { return FWorld; }
  // Run on each world once the machine's own built-ins are there (the host's additions).
  std::function<void(TMachine&)> FWorldSetup;
  // Run for each text field's script object when it is made.
  std::function<void(TMachine&, TObject*)> FFieldMade;
  TObject *FObjectProto = nullptr, *FFunctionProto = nullptr, *FArrayProto = nullptr,
          *FStringProto = nullptr, *FNumberProto = nullptr, *FBooleanProto = nullptr,
          *FDateProto = nullptr, *FClipProto = nullptr, *FErrorProto = nullptr,
          *FButtonProto = nullptr, *FTextProto = nullptr, *FColorProto = nullptr,
          *FXmlNodeProto = nullptr, *FXmlProto = nullptr, *FTextFormatProto = nullptr,
          *FSoundProto = nullptr, *FVideoProto = nullptr;
  TObject* FArrayCtor = nullptr;
  TObject* FFunctionCtor = nullptr;  // Function: every function's own constructor
  TObject* FStringCtor = nullptr;  // the built-in String, which boxes a string directly
  TObject* FTextFormatExtent = nullptr;  // what every TextFormat's getTextExtent is
  std::vector<TTimer> FTimers;
  int FNextTimer = 1;
  // Object.registerClass: movies of version 7 on share one table of exact names; older
  // movies share another, where case does not count (kept by lower-case name).
  std::map<std::string, TObject*> FRegistered;
  std::map<std::string, std::pair<std::string, TObject*>> FRegisteredOld;  // name as given, class
  std::map<std::string, uint64_t> FRegisteredWhen;  // each name's registration, in order made
  uint64_t FRegistrations = 0;
  TObject* RegisteredClass(const std::string& symbol, int version) const;
  void RegisterClass(const std::string& symbol, int version, TObject* ctor);
  IClip* FFocus = nullptr;  // the object with the keyboard focus (focus.cpp)
  double FFocusRect = 1;     // _focusrect of movies before version 6
  double FSoundBufTime = 5;  // _soundbuftime, one for the whole player
  std::size_t FWarnings = 0;
  // the variable whose value was last read onto the stack, and where it lies there
  std::string FLastVar;
  std::size_t FLastVarAt = std::size_t(-1), FLastVarStep = 0;
  std::string FQuality = "HIGH";  // _quality, one for the whole player
  bool FFocusLit = false;    // the focus came from the keyboard or a script, not the pointer
  // Files that XML, LoadVars and the like asked for, read when the timers run.
  struct TDataLoad { TObject* Target; std::string Url; };
  std::vector<TDataLoad> FDataLoads;
  bool FWideEmptyBounds = false;  // how getBounds reports an empty clip (see there)
  std::vector<TObject*> FHeld;  // kept alive for the host (loaders waiting for files)
  double FRandomSeed = 1;
  TObject* FSharedOpen = nullptr;  // the native step of SharedObject.getLocal (ASnative)
  // Whether the innermost script function running was called by new.
  bool CallerConstructing() const;
  // The clip prototypes of the world of movies of this version.
  TObject* ClipProtoFor(int version, int kind);

 private:
  struct TCtx;
  friend struct TBuiltins;
  enum class TFlow : uint8_t { Normal, Return, Jump };
  TFlow Run(TCtx& c, uint32_t begin, uint32_t end, uint32_t& jumpTo);
  // keepStack: called by an action, so what the function leaves on the stack stays
  TValue Invoke(TObject* fn, const TValue& thisv, std::vector<TValue>& args, TObject* superProto,
                bool construct, bool keepStack = false);
  TValue GetVariable(TCtx& c, const std::string& name);
  TValue CallSuper(TObject* sup, std::vector<TValue>& args);
  void SetVariable(TCtx& c, const std::string& name, const TValue& v);
  bool InheritsSetter(TObject* obj, const std::string& name);
  bool ResolvePathVar(TCtx& c, const std::string& name, TObject*& obj, std::string& var,
                      bool forSet = false);
  TObject* WalkPath(TObject* s, const std::string& path, bool scopeFirst);
  bool HasVar(TObject* obj, const std::string& name);
  TObject* TargetObject(TCtx& c);
  TObject* StandIn(TCtx& c, TObject* gone);
  void SetTargetPath(TCtx& c, const std::string& path);
  IClip* TargetClip(TCtx& c);
  TValue LookupScope(TCtx& c, const std::string& name, bool& found, TObject** holder = nullptr);
  TValue ClipProperty(IClip* clip, int index);
  void SetClipProperty(IClip* clip, int index, const TValue& v);
  bool ClipMagicGet(TObject* obj, const std::string& name, TValue& out);
  bool ClipMagicSet(TObject* obj, const std::string& name, const TValue& v);
  void Mark(TObject* o);
  void MarkValue(const TValue& v) { if (v.Type == TType::Object) Mark(v.O); }
  void InstallBuiltins();

  IHost& FHost;
  IClip* FRoot = nullptr;
  TObject* FGlobal = nullptr;
  std::vector<TObject*> FHeap;
  std::vector<TObject*> FPinned;     // roots the built-ins hold
  std::vector<TValue> FStack;
  std::vector<TCtx*> FFrames;        // running contexts, for the collector
  // natives running, with the number of contexts beneath each: a function one of them
  // calls sees it as its caller
  std::vector<std::pair<TObject*, std::size_t>> FNatives;
  std::vector<IClip*> FClips;        // display objects with a script side
  std::size_t FSteps = 0;
  std::size_t FDepth = 0;
  std::size_t FLastHeap = 0;
  int FVersion = 6;                  // of the code running now
  // The built-ins of each world: what the public fields hold while it is the running one.
  struct TWorld {
    bool Made = false;
    TObject *Global = nullptr, *ObjectProto = nullptr, *FunctionProto = nullptr,
            *ArrayProto = nullptr, *StringProto = nullptr, *NumberProto = nullptr,
            *BooleanProto = nullptr, *DateProto = nullptr, *ClipProto = nullptr,
            *ErrorProto = nullptr, *ButtonProto = nullptr, *TextProto = nullptr,
            *ColorProto = nullptr, *XmlNodeProto = nullptr, *XmlProto = nullptr,
            *TextFormatProto = nullptr, *SoundProto = nullptr, *VideoProto = nullptr,
            *ArrayCtor = nullptr,
            *FunctionCtor = nullptr, *StringCtor = nullptr, *TextFormatExtent = nullptr,
            *SharedOpen = nullptr;
  };
  TWorld FWorlds[2];
  int FWorld = -1;  // the world of the fields; -1 until code or a clip first asks
  void SaveWorld(TWorld& w) const;
  void LoadWorld(const TWorld& w);
  double FTime = 0;
  bool FAborted = false;
  std::map<std::pair<TObject*, std::string>, int> FBusy;  // see PropertyBusy
};

}  // namespace script
