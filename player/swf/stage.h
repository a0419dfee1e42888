// Playback of a TMovie: a tree of display objects (the root and its sprites, each with
// a timeline of its own, buttons with their states), ShowFrame timing, input, and the
// seam where a script machine runs the movie's action blocks. The host drives it:
//
//   TStage stage(std::move(result.Movie));
//   every FrameIntervalMs():  stage.Advance(); fire stage.TakeEvents(); repaint if
//                             stage.Revision() changed (render::DrawStage)
//   mouse input:              stage.MouseMove / MouseDown / MouseUp / MouseLeave in twips,
//                             then fire stage.TakeEvents() and repaint as above
//   keys:                     stage.KeyDown / KeyUp
//
// Events are queued rather than called back, so that a host whose handler destroys the
// window (an "exit" command) never runs inside stage code.
#pragma once

#include "player/swf/drawing.h"
#include "player/swf/swf.h"
#include "player/swf/textfield.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace swf {

constexpr std::size_t MaxActionSteps = 100000;  // actions run per tick or per mouse event
constexpr std::size_t MaxGotoChain = 64;        // frame entries per tick or mouse event
constexpr std::size_t MaxQueuedEvents = 256;
constexpr std::size_t MaxQueuedBlocks = 1u << 20;  // action blocks waiting to run
constexpr std::size_t MaxObjects = 20000;       // display objects alive at once
constexpr std::size_t MaxCreatedPerTick = 8192; // objects made per tick or input
constexpr unsigned MaxNesting = 32;             // sprites and buttons inside each other
constexpr std::size_t MaxTraceLines = 100000;   // kept until the host takes them
// Bytes of the movie's own texts that the edit texts on the stage hold at once; a field
// placed past it starts empty.
constexpr std::size_t MaxStageTextBytes = 8u << 20;

enum class TEventKind : uint8_t {
  FSCommand,  // a getURL of "FSCommand:<command>" with <args> as its target
  GetURL,     // any other getURL
};

struct TEvent {
  TEventKind Kind = TEventKind::FSCommand;
  std::string Command, Args;  // FSCommand
  std::string Url, Target;    // GetURL
};

enum class TItemKind : uint8_t { Shape, Text };

// One thing to paint, in back-to-front order, from a walk of the display tree (for
// hosts and tests that want the picture as a list). Buttons are expanded into the
// items of their current state (up / over / down).
struct TDrawItem {
  TItemKind Kind = TItemKind::Shape;
  uint16_t Depth = 0;           // depth on the stage (of the root's child it is inside)
  uint16_t CharacterId = 0;     // the shape or text character
  bool InButton = false;        // part of a button's current state
  TRect Bounds;                 // twips, after every matrix
  // Shape
  bool HasFill = false;
  TRgba Fill;
  // Text
  std::string Text;             // UTF-8
  TRgba TextColor;
  int32_t FontHeight = 0;       // twips, after the vertical scale
  TAlign Align = TAlign::Left;
  bool Multiline = false, WordWrap = false, Border = false;
  int32_t LeftMargin = 0, RightMargin = 0;  // twips, scaled
  std::string FontName;         // UTF-8, from the text's font; empty when it names none
  bool Bold = false, Italic = false;
};

enum class TButtonState : uint8_t { Idle, OverUp, OverDown, OutDown };

// What happens to a display object that a script machine may want to hear of.
enum class TObjectEvent : uint8_t {
  Load,          // placed and its first frame built
  Unload,        // removed from the display
  EnterFrame,    // every tick, before the frame's actions
  MouseMove, MouseDown, MouseUp,  // to every clip, wherever the pointer is
  KeyDown, KeyUp,
  Construct,     // a clip placed by the timeline: its class and construct events (queued)
  Press, Release, ReleaseOutside, RollOver, RollOut, DragOver, DragOut,  // buttons and
                                                                          // clips hit
};

// Edits of a text field that keys or the host ask for.
enum class TTextControl : uint8_t {
  Enter, Backspace, Delete, MoveLeft, MoveRight, MoveHome, MoveEnd, SelectLeft, SelectRight,
  SelectHome, SelectEnd, SelectAll, Copy, Cut, Paste,
};

enum class TObjectKind : uint8_t { Root, Sprite, Shape, Morph, Text, StaticText, Button, Bitmap, Video };

class TStage;

// One object on the display. Sprites (and the root) have a timeline and children;
// buttons have the children of their current state.
class TDisplayObject {
 public:
  TObjectKind Kind = TObjectKind::Shape;
  uint16_t CharacterId = 0;
  const TCharacter* Character = nullptr;  // null for the root and for empty clips
  uint32_t Id = 0;                        // unique for the stage's lifetime
  int32_t Depth = 0;                      // in the parent
  TDisplayObject* Parent = nullptr;
  std::string Name;                       // instance name, may be empty

  TMatrix Matrix;
  TCxform Cxform;
  uint16_t Ratio = 0;                     // morphs
  bool IsMask = false;                    // a mask for the depths above it up to ClipDepth
  uint32_t MaskId = 0;                    // the clip a script set to mask this one
  uint32_t MaskeeId = 0;                  // the clip this one masks, set by a script
  bool InMask = false;                    // inside a script's mask when the stage was last drawn
  int32_t ClipDepth = 0;                  // in the same numbering as Depth
  TBlendMode Blend = TBlendMode::Normal;
  std::vector<TFilter> Filters;
  bool Visible = true;
  bool PlacedByScript = false;            // attached, duplicated or created by a script
  // A duplicate was made of it (or of what it duplicates): TextSnapshot no longer reads
  // its static texts, as the reference player's does not.
  bool SnapshotLost = false;
  bool TimelineLocked = false;            // moved by a script: the timeline no longer moves it
  bool ScriptDepth = false;               // a script changed its depth: the timeline lets it be
  // Taken off the display while it has unload handlers: it waits below the timeline's
  // depths (at -32769 less its depth) until the tick's queued actions are done.
  bool Removed = false;
  int32_t PlaceFrame = -1;                // the parent's frame whose tag placed it
  std::vector<TClipAction> ClipActions;   // from the placement

  // Sprites and the root.
  const std::vector<TFrame>* Frames = nullptr;
  int32_t CurrentFrame = -1;              // 0-based, -1 before the first
  bool Playing = true;
  std::map<int32_t, std::unique_ptr<TDisplayObject>> Children;  // by depth, back to front

  // Sprites: what scripts drew into it, beneath its children (null until they draw).
  std::shared_ptr<TDrawing> Drawing;

  // Buttons.
  TButtonState State = TButtonState::Idle;

  // Edit texts: the field with its text, formats and layout (scripts change it here).
  std::shared_ptr<TTextField> Field;
  std::size_t TextCharge = 0;             // the bytes of text the stage counted for it

  // Left to the script machine: whatever it keeps with the object.
  std::shared_ptr<void> ScriptData;

  // The movie whose characters it shows: its parent's, or the movie loaded into it.
  const TMovie* Movie = nullptr;
  // A level's root (Level >= 0) or a clip that a movie or picture was loaded into.
  int32_t Level = -1;
  bool LoadedRoot = false;
  bool LevelMoved = false;  // a level's root that swapDepths moved: Depth is where it is now
  std::string Url;          // of the movie loaded into it, as the script named it
  uint32_t BytesTotal = 0;  // the loaded file's size

  uint32_t FrameCount() const { return Frames ? uint32_t(Frames->size()) : 0; }
  TDisplayObject* ChildAt(int32_t depth) const;
  // By instance name: exact from version 7 on, ignoring ASCII case before.
  TDisplayObject* ChildNamed(const std::string& name, bool caseSensitive) const;
  // The frame of a label (0-based), -1 when the timeline has none of that name.
  int32_t FrameOfLabel(const std::string& label) const;

  // Properties as scripts see them: pixels, percent, degrees, 0..100.
  double X() const { return Matrix.TranslateX / 20.0; }
  double Y() const { return Matrix.TranslateY / 20.0; }
  void SetX(double px);
  void SetY(double px);
  // Scripts' _xscale, _yscale and _rotation: what they last set is kept while the
  // matrix is the one made from it (a flip stays a negative scale), else read from the
  // matrix. Radians for the turns of the two axes.
  struct TScriptScale {
    bool Set = false;
    double Sx = 1, Sy = 1, Rx = 0, Ry = 0;
    double XPercent = std::nan(""), YPercent = std::nan(""), Degrees = std::nan("");  // as given
    TMatrix For;
  } ScriptScale;
  bool ScriptFigures() const;
  void Decompose(double& sx, double& sy, double& rx, double& ry) const;
  void Compose(double sx, double sy, double rx, double ry);
  double ScaleXPercent() const;
  double ScaleYPercent() const;
  double RotationDegrees() const;
  // The same read from the matrix alone, as movies of version 4 see them.
  double MatrixScalePercent(bool y) const;
  double MatrixRotationDegrees() const;
  void SetScaleXPercent(double v);
  void SetScaleYPercent(double v);
  void SetRotationDegrees(double v);
  double AlphaPercent() const { return Cxform.Mul[3] * 100.0; }
  // kept as the colour transform keeps it: 8.8 fixed point in 16 bits
  void SetAlphaPercent(double v);
  // The full matrix from this object's space to the stage's (twips).
  TMatrix ToStage() const;
};

// The runner of action blocks: the stage hands it every block with the clip it runs in.
// The stand-in's own runner knows the timeline actions, getURL, a few stack actions
// and trace; a script machine replaces it with SetRunner.
class IActionRunner {
 public:
  virtual ~IActionRunner() = default;
  virtual void Run(TStage& stage, TDisplayObject& clip, const TActionBlock& block) = 0;
  // An event of an object; the stage has already queued the object's own clip-event
  // blocks for it. The default does nothing.
  virtual void OnEvent(TStage& stage, TDisplayObject& object, TObjectEvent event,
                       uint32_t keyCode) {}
  // The object leaves the display for good: forget what is kept for it.
  virtual void OnRemoved(TStage& stage, TDisplayObject& object) {}
  // Whether scripts gave the object an unload handler (onUnload) of their own.
  virtual bool HasUnloadHandler(const TDisplayObject& object) { (void)object; return false; }
  // Once per tick, before the timelines move (timers, intervals).
  virtual void OnTick(TStage& stage) {}
  // What the scripts made of a clip as a button: ButtonHandlers when it has handlers of
  // the pointer (onPress ...), ButtonMenu for trackAsMenu, ButtonDisabled when its
  // enabled is false.
  enum : unsigned { ButtonHandlers = 1, ButtonMenu = 2, ButtonDisabled = 4 };
  virtual unsigned ButtonFlags(const TDisplayObject& object) { (void)object; return 0; }
  // Once per tick, after its queued actions ran (loads asked for during the tick).
  virtual void OnTickDone(TStage& stage) {}
  // A key went down and the movie has heard it: Tab (with shift, backwards) moves the
  // focus here.
  virtual void OnKeyHeard(TStage& stage, uint32_t code, bool shift) {}
  // A press of the pointer, after the movie heard its mouse down and before the object
  // pressed hears of it: field is the text field pressed, pressed the button or clip
  // that will hear the press (either may be null). True when the press moves the focus
  // off what pressed's roll-over lit, so that pressed hears a roll-out after its press.
  virtual bool OnPressFocus(TStage& stage, TDisplayObject* field, TDisplayObject* pressed) {
    return false;
  }
  // A character typed or an edit for the object with the focus.
  virtual void OnTextInput(TStage& stage, uint32_t codepoint) {}
  virtual void OnTextControl(TStage& stage, TTextControl code) {}
  // The pointer moved while the button is down (a selection being dragged).
  virtual void OnPointerDrag(TStage& stage) {}
};

// What getBytesTotal reports for a movie file: an uncompressed movie's header length,
// any other file's size.
uint32_t MovieBytesTotal(const uint8_t* file, std::size_t size);

// The built-in runner (the dozen actions the stand-in always knew, and trace).
std::unique_ptr<IActionRunner> MakeBasicRunner();

class TStage {
 public:
  TStage();                          // an empty stage: nothing to draw, nothing happens
  explicit TStage(TMovie movie);
  ~TStage();
  TStage(TStage&&) noexcept;
  TStage& operator=(TStage&&) noexcept;

  bool Empty() const { return FMovie->Frames.empty(); }
  const TMovie& Movie() const { return *FMovie; }
  // The movie in level 0 sets the size: a movie loaded there brings its own.
  TRect FrameSize() const { return FRoot && FRoot->Movie ? FRoot->Movie->FrameSize : FMovie->FrameSize; }
  TRgba Background() const { return FMovie->Background; }
  unsigned FrameIntervalMs() const;  // from the clamped frame rate, whole for a timer
  double FrameInterval() const;      // the same unrounded: what one frame is worth to scripts

  // Where script time comes from. Without a clock every tick is worth one frame interval,
  // as a recorded run sees it; a player on screen gives a clock in milliseconds, so that
  // getTimer and intervals keep step with the wall clock when ticks come late.
  void SetClock(std::function<double()> elapsedMs) { FClock = std::move(elapsedMs); }
  bool HasClock() const { return bool(FClock); }
  double ClockMs() const { return FClock ? FClock() : 0; }
  // The size of the window showing the stage, in pixels (0: the movie's own size);
  // scripts read it as the stage size when they ask not to scale.
  double ViewportWidth = 0, ViewportHeight = 0;
  // Window pixels a movie pixel takes, and where the frame's corner falls in the window:
  // the pointer's place in a clip is worked out in window pixels, as it was seen.
  double PixelScale = 1, PixelOffsetX = 0, PixelOffsetY = 0;

  // One tick: the first call shows frame 0 and runs its actions; later calls move every
  // playing timeline on one frame, looping from the last frame to the first.
  void Advance();

  // Mouse input in movie coordinates (twips). MouseDown/MouseUp also act as a move to
  // the given point first, unless PressMoves is false: then, as the reference player
  // takes recorded input, a press or release away from the pointer only moves it, and
  // what is under it lights up with the next move.
  bool PressMoves = true;
  void MouseMove(int32_t x, int32_t y);
  void MouseDown(int32_t x, int32_t y);
  void MouseUp(int32_t x, int32_t y);
  void MouseLeave();                 // the pointer left the control
  // Keys: the player's key codes (as Key.getCode), the character typed when known.
  // types: the key also types its character and edits the focused text field (as a
  // window's key and character messages together); false when the host hands the
  // characters and the edits on their own (TextInput, TextControl).
  void KeyDown(uint32_t code, uint32_t charCode = 0, bool types = true);
  void KeyUp(uint32_t code, uint32_t charCode = 0);
  // A character typed: a button's key press takes it, else the focused input field.
  void TextInput(uint32_t codepoint);
  // An edit of the focused field (Enter, Backspace, moves, the clipboard).
  void TextControl(TTextControl code);
  // The system clipboard as the movie's fields see it (paste reads, copy writes).
  std::string Clipboard;

  // The host's own control of the root timeline (e.g. the control's Play/Stop methods).
  void Play();
  void Stop();
  void GotoFrame(uint32_t frame);    // 0-based; past the end means the last frame

  bool Playing() const { return FRoot && FRoot->Playing; }
  uint32_t CurrentFrame() const;
  uint32_t FrameCount() const { return uint32_t(FMovie->Frames.size()); }

  // Events produced since the last call, oldest first.
  std::vector<TEvent> TakeEvents();
  // trace output since the last call, one entry a line.
  std::vector<std::string> TakeTrace();

  // Grows whenever the picture may have changed.
  uint32_t Revision() const { return FRevision; }
  std::vector<TDrawItem> DrawList() const;

  // True while the pointer is over a button (a host may show a hand cursor).
  bool OverButton() const;
  // The state of the button placed at a depth of the root; Idle for any other depth.
  TButtonState ButtonState(uint16_t depth) const;

  // ---- for the runner ----------------------------------------------------------
  TDisplayObject* Root() const { return FRoot.get(); }
  // _level0 (the root) and the movies loaded into higher levels, lowest first.
  TDisplayObject* Level(int32_t level) const;
  // Objects taken off the display whose unload handlers run now: they still answer to
  // their names until those are done.
  const std::vector<TDisplayObject*>& Dying() const { return FDying; }
  std::vector<TDisplayObject*> Levels() const;

  // Loading (the runner reads the files). A movie loaded into a level or a clip is kept
  // by the stage while it lives: objects and queued blocks point into it. The content
  // is built at once and its first frame's actions are queued (RunQueued runs them).
  TDisplayObject* LoadLevel(int32_t level, std::shared_ptr<const TMovie> movie,
                            const std::string& url, uint32_t bytes);
  void LoadInto(TDisplayObject& clip, std::shared_ptr<const TMovie> movie,
                const std::string& url, uint32_t bytes);
  // A picture (JPEG, PNG, GIF) as the clip's only content.
  void LoadPicture(TDisplayObject& clip, std::shared_ptr<const TCharacter> picture,
                   const std::string& url, uint32_t bytes);
  void UnloadLevel(int32_t level);
  // swapDepths of a level's root: it moves once, to a level nothing holds.
  bool SwapLevel(TDisplayObject& root, int32_t depth);
  bool RemoveLevel(int32_t level);  // a moved level removed by a script
  void UnloadContent(TDisplayObject& clip);  // the clip stays, empty
  void RunQueued() { RunQueue(); }
  TDisplayObject* Find(uint32_t id) const;  // null once removed
  void SetRunner(std::unique_ptr<IActionRunner> runner);
  IActionRunner& Runner() { return *FRunner; }

  // Timeline control of any clip; frames are 0-based. Goto runs at once: the display
  // list changes now, the new frame's actions are queued.
  void Play(TDisplayObject& clip);
  void Stop(TDisplayObject& clip);
  void GotoFrame(TDisplayObject& clip, int32_t frame, bool play);
  bool GotoLabel(TDisplayObject& clip, const std::string& label, bool play);
  void NextFrame(TDisplayObject& clip);
  void PreviousFrame(TDisplayObject& clip);

  // Placing and removing from scripts. Depths are any int32 (scripts use negative and
  // large ones). Null when the character is not a displayable one or limits are hit.
  TDisplayObject* Attach(TDisplayObject& parent, uint16_t characterId, const std::string& name,
                         int32_t depth);
  TDisplayObject* CreateEmptyClip(TDisplayObject& parent, const std::string& name, int32_t depth);
  TDisplayObject* Duplicate(TDisplayObject& clip, const std::string& name, int32_t depth);
  // An empty edit text of the given box (twips, the parent's space), as createTextField.
  TDisplayObject* CreateTextField(TDisplayObject& parent, const std::string& name, int32_t depth,
                                  const TRect& box);
  void Remove(TDisplayObject& object);
  void SwapDepths(TDisplayObject& object, int32_t depth);

  // Queues a block to run in a clip after those already queued (scripts' own use).
  // Priority 2 runs before 1 and 1 before 0 (initialize events, constructions, the rest).
  void Queue(TDisplayObject& clip, const TActionBlock& block, int priority = 0);
  // Adds a trace line (the runner's trace action) and a getURL/fscommand request.
  void Trace(const std::string& line);
  void GetURL(const std::string& url, const std::string& target);
  // Marks the picture changed (a runner that sets properties).
  void Touch() { ++FRevision; }
  // Work counters of the current tick or input, shared with the runner's budget.
  std::size_t& Steps() { return FSteps; }

  // Dragging (startDrag): the object follows the pointer, at the offset it had or by its
  // origin (lockCenter), within a box of its parent's space (pixels) when constrained,
  // until StopDrag. One object at a time.
  void StartDrag(TDisplayObject& object, bool lockCenter, const double* box);
  void StopDrag();
  // The clip, button or field a dragged object was last over (its _droptarget); null
  // when none.
  TDisplayObject* DropTarget(const TDisplayObject& object) const;

  // Pointer state in twips, stage coordinates.
  int32_t MouseX() const { return FMouseX; }
  int32_t MouseY() const { return FMouseY; }
  bool MouseIsDown() const { return FMouseDown; }
  // The character of the key going down or up now, 0 when it types none.
  uint32_t KeyChar() const { return FKeyChar; }
  // The object the pointer or the keyboard's focus lights up; Highlight moves it there
  // (null: none), with the roll-out and roll-over that means, queued; again: an object
  // lit already rolls out and over once more.
  TDisplayObject* Hovered() const { return Button(FHover); }
  void Highlight(TDisplayObject* o, bool again = false);
  // A press and release of a button or a clip acting as one, as a key gives it.
  void Activate(TDisplayObject& o);
  // Runs the blocks queued so far (a runner that needs them done before it goes on).
  void Flush() { RunQueue(); }
  // Runs the initialize events and constructions of the object still waiting in the queue.
  void ConstructNow(TDisplayObject& o);
  // The topmost text field at a stage point (twips), null when none is there.
  TDisplayObject* TextAt(int32_t x, int32_t y) const;
  // A stage point (twips) in a text field's box: pixels from its top left corner.
  bool FieldPoint(const TDisplayObject& field, int32_t x, int32_t y, double& px, double& py) const;

  // Characters as a script names them: by id or export name.
  const TCharacter* Character(uint16_t id) const { return FMovie->Find(id); }
  // The TShape a shape or morph object shows now; null for others.
  const TShape* ShapeOf(const TDisplayObject& o) const;
  // Whether a stage point (twips) is on the object's visible outline (shapes, nested).
  bool HitTest(const TDisplayObject& o, int32_t x, int32_t y) const;

 private:
  struct TQueued {
    uint32_t Clip = 0;
    const TActionBlock* Block = nullptr;
    std::shared_ptr<const TActionBlock> Owned;  // blocks queued by scripts
    bool Unload = false;                        // the unload handlers of a removed object
    bool EnterFrame = false;                    // an enter frame event or frame actions
  };

  TDisplayObject* NewObject(TDisplayObject& parent, const TCharacter* c, uint16_t id,
                            int32_t depth);
  void Place(TDisplayObject& clip, const TPlacement& p);
  void ApplyFrame(TDisplayObject& clip, int32_t frame, bool actions);
  void QueueFrameBlocks(uint32_t clip, const TFrame& f, std::size_t& next,
                        std::size_t placements, bool actions);
  void EnterFrame(TDisplayObject& clip, int32_t frame, bool actions = true);
  void Rebuild(TDisplayObject& clip, int32_t frame, bool actions = true);
  // Takes the object at a depth off the display: at once (now, or when nothing listens
  // for its unload), else after its unload handlers, which are queued.
  void Detach(TDisplayObject& parent, int32_t depth, bool now = false);
  void Discard(TDisplayObject& parent, std::unique_ptr<TDisplayObject> gone, bool now);
  bool WantsUnload(const TDisplayObject& o, unsigned nesting);
  void FinishRemovals();
  void Prune(TDisplayObject& o);
  void Rewind(TDisplayObject& clip, int32_t frame, bool actions);
  void Forget(TDisplayObject& o);
  void Unload(TDisplayObject& o, unsigned nesting);
  void BuildButton(TDisplayObject& button);
  void SetButtonChildren(TDisplayObject& button);
  void QueueClipEvent(TDisplayObject& o, uint32_t clipEvent, TObjectEvent ev, uint32_t key = 0);
  void BroadcastClipEvent(TDisplayObject& o, uint32_t clipEvent, TObjectEvent ev, uint32_t key);
  void BroadcastToLevels(uint32_t clipEvent, TObjectEvent ev, uint32_t key);
  void ClearContent(TDisplayObject& clip);
  void RunQueue();
  void BeginInput();
  unsigned NestingOf(const TDisplayObject& o) const;

  // Buttons under the pointer.
  TDisplayObject* ButtonAtPoint(int32_t x, int32_t y) const;
  TDisplayObject* FindButton(TDisplayObject& parent, int32_t x, int32_t y,
                             const TMatrix& toStage) const;
  bool HitButton(const TDisplayObject& b, int32_t x, int32_t y, const TMatrix& toStage) const;
  // A script's mask hides the clip it masks outside its own outline, and is not hit itself.
  bool HitMasked(const TDisplayObject& o, int32_t x, int32_t y, const TMatrix& toStage,
                 unsigned nesting, bool anyVisibility = false) const;
 public:
  // setMask: mask (null: none) masks the object from now on.
  void SetScriptMask(TDisplayObject& o, TDisplayObject* mask);
 private:
  bool HitObject(const TDisplayObject& o, int32_t x, int32_t y, const TMatrix& toStage,
                 unsigned nesting, bool anyVisibility = false) const;
  // Notes what is inside a script's mask as the frame is drawn.
  void MarkMaskContent();
  // A script's hitTest: the clip asked about when it takes the pointer (0: it does not),
  // and how deep in masks' outlines the test is.
  mutable bool FScriptHit = false;
  mutable const TDisplayObject* FHitButtonLike = nullptr;
  mutable unsigned FMaskOutline = 0;
  void SetState(TDisplayObject& b, TButtonState to, uint16_t conditions);
  void UpdatePointer(int32_t x, int32_t y);
  void UpdateDrag();
  const TDisplayObject* DropAt(const TDisplayObject& o, int32_t x, int32_t y, const TMatrix& toStage,
                               uint32_t skip, unsigned nesting) const;
  void Release();
  TDisplayObject* Button(uint32_t id) const;
  bool ButtonLike(const TDisplayObject& o) const;
  TDisplayObject* FindText(TDisplayObject& parent, int32_t x, int32_t y, unsigned nesting) const;
  // The key presses of buttons and clips for key; true when a button has one.
  bool KeyPress(uint16_t key);
  void PointerAt(int32_t x, int32_t y);

  std::unique_ptr<TMovie> FMovie;  // held apart: objects point into it, the stage moves
  std::vector<std::unique_ptr<TCharacter>> FMade;  // characters of fields scripts created
  std::unique_ptr<TDisplayObject> FRoot;
  std::map<int32_t, std::unique_ptr<TDisplayObject>> FLevels;  // levels above 0
  std::vector<TDisplayObject*> FDying;
  std::vector<uint32_t> FRemoved;  // objects waiting for their unload handlers
  bool FRewinding = false;         // a backward goto places the frames again
  bool FEnterFrames = false;       // what is queued now is an enter frame event
  std::vector<std::shared_ptr<const TMovie>> FLoaded;          // movies loaded so far
  std::vector<std::shared_ptr<const TCharacter>> FPictures;    // and pictures
  std::set<std::pair<uint32_t, uint32_t>> FInitDoneOf;  // loaded roots (id, frame) whose init actions ran
  std::unique_ptr<IActionRunner> FRunner;
  std::function<double()> FClock;
  std::unordered_map<uint32_t, TDisplayObject*> FObjects;
  uint32_t FNextId = 1;
  uint32_t FInstances = 0;  // names given to unnamed instances
  std::vector<TQueued> FQueue;
  std::deque<TQueued> FUrgent[2];  // constructions, initialize events
  std::size_t FSteps = 0, FEntries = 0, FCreated = 0;
  std::size_t FTextBytes = 0;      // held by the edit texts placed, as counted when placed
  std::unordered_map<const TCharacter*, std::unique_ptr<TEditText>> FTextless;
  std::vector<TEvent> FEvents;
  std::vector<std::string> FTrace;
  uint32_t FRevision = 0;
  bool FStarted = false;
  std::map<uint32_t, bool> FInitDone;  // root frames whose init actions ran

  bool FMouseDown = false;
  bool FMouseInside = false;
  bool FHoverStale = false;  // the pointer was moved by a press or release, not a move
  int32_t FMouseX = 0, FMouseY = 0;
  uint32_t FHover = 0;            // id of the button under the pointer, 0 for none
  uint32_t FPressed = 0;          // id of the button that took the press
  bool FShift = false;            // the shift key is down
  uint32_t FKeyChar = 0;
  uint32_t FDrag = 0;             // id of the object dragged, 0 for none
  bool FDragLock = false, FDragBox = false;
  double FDragBounds[4] = {0, 0, 0, 0};  // left, top, right, bottom, twips
  double FDragDX = 0, FDragDY = 0;       // the object's origin less the pointer, twips
  std::unordered_map<uint32_t, uint32_t> FDropTargets;  // dragged object -> what it was over
};

}  // namespace swf
