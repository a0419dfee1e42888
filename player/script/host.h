// What the script machine needs of the stage: its display objects and the outside
// world (trace output, commands for the host, files beside the movie). The stage
// implements these; the machine never sees a window or a file handle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace script {

struct TObject;
struct TValue;

// Indices of the display properties, as GetProperty/SetProperty number them.
enum TClipProperty : int {
  PropX = 0, PropY, PropXScale, PropYScale, PropCurrentFrame, PropTotalFrames, PropAlpha,
  PropVisible, PropWidth, PropHeight, PropRotation, PropTarget, PropFramesLoaded, PropName,
  PropDropTarget, PropUrl, PropHighQuality, PropFocusRect, PropSoundBufTime, PropQuality,
  PropXMouse, PropYMouse, PropCount
};

enum class TClipKind : uint8_t { Movie, Button, Text, Video, Other };

// One call of a clip's drawing methods, in pixels of the clip's space.
enum class TDrawOp : uint8_t { LineStyle, LineOff, Fill, Gradient, EndFill, MoveTo, LineTo, CurveTo, Clear,
                               BitmapFill };
struct TDrawCommand {
  TDrawOp Op = TDrawOp::MoveTo;
  double V[4] = {0, 0, 0, 0};  // x, y (cx, cy, x, y for curves; width for lines)
  uint32_t Rgb = 0;
  double Alpha = 100;          // percent
  // Gradients: linear or radial, stops of colour, alpha (percent) and ratio (0..255), and
  // the matrix from the gradient square (-819.2 .. 819.2 pixels) to the clip.
  bool Radial = false;
  uint8_t Spread = 0;         // 0 pad, 1 reflect, 2 repeat
  uint8_t Interpolation = 0;  // 0 RGB, 1 linear RGB
  double Focal = 0;           // radial: where the focus lies on the axis, -1 .. 1
  std::vector<uint32_t> Colors;
  std::vector<double> Alphas, Ratios;
  double Matrix[6] = {1, 0, 0, 1, 0, 0};  // a, b, c, d, tx, ty
  // Bitmap fills: the picture (premultiplied ARGB) as it is when the fill begins, placed
  // by Matrix from its pixels to the clip's.
  std::vector<uint32_t> Pixels;
  int Width = 0, Height = 0;
  bool Repeat = true, Smooth = false;
};

// A display object of the stage as the machine sees it. The stage owns it; the machine
// keeps the object's script side in Script and is told by Detach when it goes away.
class IClip {
 public:
  virtual ~IClip() = default;
  TObject* Script = nullptr;
  bool LockRoot = false;  // _lockroot: _root inside it is this clip

  virtual TClipKind Kind() const { return TClipKind::Movie; }
  virtual std::string Name() const = 0;
  virtual void SetName(const std::string&) {}
  virtual IClip* Parent() const = 0;
  virtual int Level() const { return -1; }  // >= 0 for a level's root
  virtual int HomeLevel() const { return Level(); }  // the level it was loaded into
  virtual int Depth() const { return 0; }
  // A child by instance name; caseSensitive from version 7.
  virtual IClip* Child(const std::string& name, bool caseSensitive) const = 0;
  virtual std::vector<IClip*> Children() const { return {}; }
  virtual int SwfVersion() const { return 6; }
  // The size of the movie or picture file that the clip is part of.
  virtual double BytesTotal() const { return 0; }
  // The address of the movie or picture file the clip is part of; empty for the first movie.
  virtual std::string MovieUrl() const { return {}; }

  // Display properties: numbers for most, text for _name, _target, _url, _droptarget
  // (handled by the machine).
  virtual double GetNumber(int prop) const { (void)prop; return 0; }
  virtual void SetNumber(int prop, double v) { (void)prop; (void)v; }

  // Timeline. Frames are 0-based here.
  virtual uint32_t CurrentFrame() const { return 0; }
  virtual uint32_t TotalFrames() const { return 1; }
  virtual uint32_t FramesLoaded() const { return TotalFrames(); }
  virtual int FrameOfLabel(const std::string& label) const { (void)label; return -1; }
  virtual void GotoFrame(uint32_t frame, bool play) { (void)frame; (void)play; }
  virtual void Play() {}
  virtual void Stop() {}
  virtual bool Playing() const { return false; }
  // Runs the actions of a frame now, in this clip (the Call action).
  virtual void CallFrame(uint32_t frame) { (void)frame; }

  // Structure changes asked by scripts.
  // init, when given, lends its properties to the new clip before it is constructed.
  virtual bool Duplicate(const std::string& name, int depth, TObject* init) {
    (void)name; (void)depth; (void)init; return false; }
  virtual bool RemoveByScript() { return false; }
  virtual IClip* Attach(const std::string& linkage, const std::string& name, int depth,
                        TObject* init) {
    (void)linkage; (void)name; (void)depth; (void)init; return nullptr; }
  virtual IClip* CreateEmpty(const std::string& name, int depth) { (void)name; (void)depth; return nullptr; }
  // createTextField: a field at x, y of w by h pixels.
  virtual IClip* CreateText(const std::string& name, int depth, double x, double y, double w, double h) {
    (void)name; (void)depth; (void)x; (void)y; (void)w; (void)h; return nullptr; }
  virtual bool SwapDepths(int depth) { (void)depth; return false; }
  // setMask: mask (null: none) masks this clip from now on.
  virtual void SetMask(IClip* mask) { (void)mask; }
  virtual int NextHighestDepth() const { return 0; }
  virtual bool HitTestPoint(double x, double y, bool shape) const { (void)x; (void)y; (void)shape; return false; }
  virtual bool Bounds(IClip* space, double& xmin, double& ymin, double& xmax, double& ymax) const {
    (void)space; xmin = ymin = xmax = ymax = 0; return false; }
  virtual void LocalToGlobal(double& x, double& y) const { (void)x; (void)y; }
  virtual void GlobalToLocal(double& x, double& y) const { (void)x; (void)y; }
  // The colour transform (Color objects): multipliers (1 leaves a channel as it is) and
  // offsets of red, green, blue and alpha. Kept here unless the stage keeps it.
  virtual void GetColorTransform(double mul[4], double add[4]) const {
    for (int i = 0; i < 4; ++i) { mul[i] = CxMul[i]; add[i] = CxAdd[i]; }
  }
  virtual void SetColorTransform(const double mul[4], const double add[4]) {
    for (int i = 0; i < 4; ++i) { CxMul[i] = mul[i]; CxAdd[i] = add[i]; }
  }
  double CxMul[4] = {1, 1, 1, 1}, CxAdd[4] = {0, 0, 0, 0};
  // What Sound objects of this clip set: volume, then left to left, left to right, right
  // to left and right to right, in percent.
  int32_t SoundTransform[5] = {100, 100, 0, 0, 100};
  // A sound of the movie's library by its export name (any case): its length in ms.
  virtual bool LibrarySound(const std::string& linkage, double& durationMs) const {
    (void)linkage; (void)durationMs; return false; }
  // _focusrect from version 6 on: -1 while it is null (the root's, or the movie's, holds).
  int8_t FocusRect = -1;
  // A text field's selection, in characters; none until the focus or a script gives one.
  int32_t SelBegin = 0, SelEnd = 0, SelCaret = 0;
  bool SelNone = false;
  virtual std::size_t TextLength() const { return 0; }
  virtual void ReplaceText(std::size_t begin, std::size_t end, const std::string& text) {
    (void)begin; (void)end; (void)text; }
  // The matrix a, b, c, d, tx, ty (pixels) in the parent, or to the stage when
  // concatenated.
  virtual void GetMatrix(double m[6], bool concatenated) const {
    (void)concatenated;
    m[0] = m[3] = 1;
    m[1] = m[2] = m[4] = m[5] = 0;
  }
  virtual void SetMatrix(const double m[6]) { (void)m; }
  // Draws the object and its children, through m (a, b, c, d, tx, ty from its own space
  // to the pixels), into w by h premultiplied ARGB pixels, cleared to zero.
  virtual bool DrawInto(uint32_t* px, int w, int h, const double m[6]) const {
    (void)px; (void)w; (void)h; (void)m; return false; }
  virtual void Draw(const TDrawCommand& cmd) { (void)cmd; }
  // What the clip was last dragged over (_droptarget); null for nothing.
  virtual IClip* DropTarget() const { return nullptr; }
  // Text fields
  virtual std::string Text() const { return {}; }
  virtual bool Editable() const { return false; }  // an input text field
  // A clip with clip events of a button (press, release, roll over ...).
  virtual bool ButtonClipEvents() const { return false; }
  virtual void SetText(const std::string&, bool html) { (void)html; }
  // A video object's definition: its smoothing and deblocking as the file sets them.
  virtual bool VideoSettings(bool& smoothing, int& deblocking) const {
    (void)smoothing; (void)deblocking; return false; }
};

// The outside world of the machine.
class IHost {
 public:
  virtual ~IHost() = default;
  virtual void Trace(const std::string& line) = 0;
  virtual void FSCommand(const std::string& command, const std::string& args) { (void)command; (void)args; }
  virtual void GetURL(const std::string& url, const std::string& target, int method) {
    (void)url; (void)target; (void)method; }
  virtual IClip* Level(int level) { (void)level; return nullptr; }
  virtual void StartDrag(IClip* clip, bool lockCenter, bool constrain, double x1, double y1,
                         double x2, double y2) {
    (void)clip; (void)lockCenter; (void)constrain; (void)x1; (void)y1; (void)x2; (void)y2; }
  virtual void StopDrag() {}
  virtual double MouseX() const { return 0; }
  virtual double MouseY() const { return 0; }
  virtual bool KeyDown(int code) const { (void)code; return false; }
  virtual int LastKey() const { return 0; }
  virtual int LastAscii() const { return 0; }
  // The low bit of a key's state: flips with every press (caps lock, num lock ...).
  virtual bool KeyToggled(int code) const { (void)code; return false; }
  // A press and release of clip (a button or a clip in button mode), as Enter or Space
  // give the object that the keyboard's focus lights.
  virtual void Activate(IClip* clip) { (void)clip; }
  // Keyboard focus lights up clip (null: nothing), as the pointer over it would; again:
  // a clip lit already rolls out and over once more.
  virtual void Highlight(IClip* clip, bool again) { (void)clip; (void)again; }
  // Reads a file named relative to the movie; false when it is missing or outside
  // the movie's folder tree.
  virtual bool ReadLocal(const std::string& url, std::string& bytes) { (void)url; (void)bytes; return false; }
  // Loading, done by the host between frames. target null with level >= 0 names a
  // level; an empty url unloads. loader, when set, hears onLoadStart ... onLoadInit.
  virtual void LoadMovie(IClip* target, int level, const std::string& url, TObject* loader) {
    (void)target; (void)level; (void)url; (void)loader; }
  virtual void LoadVariables(IClip* target, int level, const std::string& url) {
    (void)target; (void)level; (void)url; }
  // The wall clock, in milliseconds from 1970 UTC, and the local zone's offset from UTC
  // at a moment (milliseconds, east positive): by default the system's.
  virtual double ClockMs();
  virtual double UtcOffsetMs(double utcMs);
  virtual double StageWidth() const { return 550; }
  virtual double StageHeight() const { return 400; }
  // What the movie's own tags ask of the player: how deep its calls may nest (the
  // whole action list is one level), and whether it reaches the network rather than
  // local files.
  virtual int RecursionLimit() const { return 256; }
  // A movie's stored data (SharedObject) by its name; false when the host keeps none.
  // An empty store is removed.
  virtual bool ReadShared(const std::string& key, std::string& bytes) { (void)key; (void)bytes; return false; }
  virtual bool WriteShared(const std::string& key, const std::string& bytes) { (void)key; (void)bytes; return false; }
  // The window's size in pixels, the stage size of a movie that does not scale.
  virtual double ViewportWidth() const { return StageWidth(); }
  virtual double ViewportHeight() const { return StageHeight(); }
  virtual bool UseNetwork() const { return false; }
  // A request to a server. The player has no network: nothing is ever sent, and a host
  // may only note the request (as the recorded runs log them). False: no answer.
  virtual bool Fetch(const std::string& url, const std::string& method, const std::string& mimeType,
                     const std::string& body, std::string& response) {
    (void)url; (void)method; (void)mimeType; (void)body; (void)response; return false; }
};

}  // namespace script
