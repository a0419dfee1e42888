// What the built-in classes share among their files: array element access, argument
// helpers and the installers of each group of classes.
#pragma once

#include "player/script/machine.h"

#include <string>
#include <vector>

namespace script {

// "0", "1" ... "4294967294": the names that are array indices.
bool ArrayIndex(const std::string& name, uint32_t& index);
// The values at 0 .. length-1, holes read through the prototypes as undefined.
std::vector<TValue> ArrayValues(TMachine& m, TObject* a);
std::vector<TValue> ArrayValues(TObject* a);  // own elements only, no getters
// length = n: the elements from n on are deleted.
void SetArrayLength(TObject* a, double n);

namespace bi {
inline TObject* This(TCall& c) { return c.ThisObject(); }
inline double Num(TMachine& m, TCall& c, std::size_t i) { return m.ToNumber(c.Arg(i)); }
inline std::string Str(TMachine& m, TCall& c, std::size_t i) { return m.ToString(c.Arg(i)); }
inline bool IsFn(const TValue& v) { return v.IsObject() && v.O->IsFunction(); }
// A native constructor runs on a new object, or on the object of a subclass's
// super() call: then this is an instance of the constructor.
inline bool Constructing(TMachine& m, TCall& c) {
  return c.ThisObject() && (c.Construct || (c.Callee && m.InstanceOf(c.This, c.Callee)));
}
// A method or constructor that does nothing: undefined to a call; new still makes the
// object (a subclass's super() gets it too).
inline TValue Nothing(TMachine&, TCall&) { return TValue(); }
inline TValue StubCtor(TMachine& m, TCall& c) { return Constructing(m, c) ? c.This : TValue(); }
// The player's own singletons (Math, Key ...) and the objects of a few classes keep the
// __proto__ they were made with, until the movie clears the flag.
inline void LockProto(TObject* o) { if (o) o->ProtoFlags |= FlagReadOnly; }
// A built-in class: its constructor, named, with its prototype, defined on owner.
inline TObject* DefineClass(TMachine& m, TObject* owner, const char* name, TNative ctor,
                            TObject* proto, uint16_t flags = FlagDontEnum) {
  TObject* f = m.NewFunction(ctor, 0, proto);
  f->Fn->Name = name;
  // a class of the player was made as an instance of Function: constructor is its own
  TValue function = m.GetOf(m.Global(), "Function");
  if (function.IsObject() && function.O != f) m.Define(f, "constructor", function, FlagDontEnum);
  m.Define(owner, name, f, flags);
  return f;
}
}  // namespace bi

void InstallObject(TMachine& m);
void InstallArray(TMachine& m);
void InstallString(TMachine& m);
void InstallGlobalFunctions(TMachine& m);
void InstallNumber(TMachine& m);
void InstallDate(TMachine& m);
void InstallXml(TMachine& m);
void InstallColor(TMachine& m);
void InstallTextFormat(TMachine& m);
// A TextFormat's fields in the order of its constructor's arguments, then the rest.
enum TTextFormatSlot {
  TfFont, TfSize, TfColor, TfBold, TfItalic, TfUnderline, TfUrl, TfTarget, TfAlign,
  TfLeftMargin, TfRightMargin, TfIndent, TfLeading, TfBlockIndent, TfBullet, TfKerning,
  TfLetterSpacing, TfTabStops, TfDisplay, TfCount
};
// A new TextFormat with every field null, as the constructor without arguments makes.
TObject* NewTextFormat(TMachine& m);
// The fields of a TextFormat object; null when o is none.
TValue* TextFormatSlots(TObject* o);
void InstallDrawing(TMachine& m);  // MovieClip's drawing methods
void InstallSystem(TMachine& m);  // System and Stage
void InstallMedia(TMachine& m);   // Camera, Microphone
void InstallSound(TMachine& m);
// stopAllSounds: every sound stops, and none of them ends.
void StopAllSounds(TMachine& m);
void InstallNet(TMachine& m);  // XMLSocket, NetConnection, NetStream, LocalConnection ...
// Whether v is a NetConnection connected (to nothing, as local playback is).
bool NetConnectionConnected(const TValue& v);
void InstallNetStream(TMachine& m);  // from InstallNet, after NetConnection
void InstallVideo(TMachine& m);
// A video object was placed on the stage.
void VideoPlaced(TMachine& m, IClip* clip);
void InstallSharedObject(TMachine& m);
void InstallExternal(TMachine& m);  // flash.external.ExternalInterface, after flash
void InstallAutomation(TMachine& m);  // flash.automation, after flash
void InstallFileReference(TMachine& m);  // flash.net, after flash
// Calls fn(args), or target.method(args), once the running scripts are done: the
// events a player sends a movie a moment after it asked.
void QueueCall(TMachine& m, TObject* fn, std::vector<TValue> args = {}, double delayMs = 0);
void QueueEvent(TMachine& m, TObject* target, const std::string& method, std::vector<TValue> args = {});
// The variables every level's root has ($version).
void DefineLevelVariables(TMachine& m, TObject* root);
// LoadVars and the classes of devices and networks the player has not
void InstallStubs(TMachine& m);
void InstallSelection(TMachine& m);  // focus.cpp

// Reads the files asked for since the last time and hands them to their objects
// (onData); run with the timers, once a frame.
void RunDataLoads(TMachine& m);
// last: ASnative takes the functions the others made
void InstallNatives(TMachine& m);
// last of all: the members of the built-ins in the reference's order, with its flags
void ApplyLayout(TMachine& m);

// parseFloat's reading of the number at the start of s; NaN when there is none.
double ParseNumberPrefix(const std::string& s);
void InstallBroadcaster(TMachine& m);
// TextField.StyleSheet's methods that work, on its prototype
void InstallStyleSheet(TMachine& m, TObject* proto);

// flash.geom: its objects as the other built-ins make and read them.
namespace geom {
TObject* NewPoint(TMachine& m, const TValue& x, const TValue& y);
TObject* NewRectangle(TMachine& m, const TValue& x, const TValue& y, const TValue& w, const TValue& h);
TObject* NewMatrix(TMachine& m, const double v[6]);  // a, b, c, d, tx, ty
bool ReadMatrix(TMachine& m, const TValue& v, double out[6]);
TObject* Package(TMachine& m, const char* name);     // flash.<name>
}  // namespace geom
// the flash package and flash.geom; then the bitmaps and filters that it holds
void InstallGeom(TMachine& m);
void InstallBitmapData(TMachine& m);
void InstallFilters(TMachine& m);
// What a filter object of flash.filters keeps.
struct TFilterData : TNativeData {};
// A copy of a filter object, as the filters of a display object hand them out; null
// when v is no filter.
TObject* CloneFilter(TMachine& m, const TValue& v);
// Gives target the broadcaster methods and an empty _listeners.
void InitializeBroadcaster(TMachine& m, TObject* target);

}  // namespace script
