// Playback of a TMovie: timeline, display list, buttons and the few actions the stand-in
// player understands. The host (the control) drives it:
//
//   TStage stage(std::move(result.Movie));
//   every FrameIntervalMs():  stage.Advance(); fire stage.TakeEvents(); repaint if
//                             stage.Revision() changed, drawing stage.DrawList()
//   mouse input:              stage.MouseMove / MouseDown / MouseUp / MouseLeave in twips,
//                             then fire stage.TakeEvents() and repaint as above
//
// Events are queued rather than called back, so that a host whose handler destroys the
// window (an "exit" command) never runs inside stage code.
#pragma once

#include "player/swf/swf.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace swf {

constexpr std::size_t MaxActionSteps = 100000;  // actions run per tick or per mouse event
constexpr std::size_t MaxGotoChain = 64;        // frame entries per tick or mouse event
constexpr std::size_t MaxQueuedEvents = 256;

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

// One thing to paint, in back-to-front order. Buttons are expanded into the items of
// their current state (up / over / down).
struct TDrawItem {
  TItemKind Kind = TItemKind::Shape;
  uint16_t Depth = 0;           // depth on the stage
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

class TStage {
 public:
  TStage();                          // an empty stage: nothing to draw, nothing happens
  explicit TStage(TMovie movie);

  bool Empty() const { return FMovie.Frames.empty(); }
  const TMovie& Movie() const { return FMovie; }
  TRect FrameSize() const { return FMovie.FrameSize; }
  TRgba Background() const { return FMovie.Background; }
  unsigned FrameIntervalMs() const;  // from the clamped frame rate

  // One tick of the timeline. The first call shows frame 0 and runs its actions; later
  // calls move on one frame while playing, looping from the last frame to the first.
  void Advance();

  // Mouse input in movie coordinates (twips). MouseDown/MouseUp also act as a move to
  // the given point first.
  void MouseMove(int32_t x, int32_t y);
  void MouseDown(int32_t x, int32_t y);
  void MouseUp(int32_t x, int32_t y);
  void MouseLeave();                 // the pointer left the control

  // The host's own control of the timeline (e.g. the control's Play/Stop methods).
  void Play();
  void Stop();
  void GotoFrame(uint32_t frame);    // 0-based; past the end means the last frame

  bool Playing() const { return FPlaying; }
  uint32_t CurrentFrame() const { return FCurrent < 0 ? 0 : uint32_t(FCurrent); }
  uint32_t FrameCount() const { return uint32_t(FMovie.Frames.size()); }

  // Events produced since the last call, oldest first.
  std::vector<TEvent> TakeEvents();

  // Grows whenever what DrawList returns may have changed.
  uint32_t Revision() const { return FRevision; }
  std::vector<TDrawItem> DrawList() const;

  // True while the pointer is over a button (a host may show a hand cursor).
  bool OverButton() const;
  TButtonState ButtonState(uint16_t depth) const;  // Idle for a depth without a button

 private:
  struct TInstance {
    uint16_t CharacterId = 0;
    TMatrix Matrix;
    std::string Name;
    TButtonState State = TButtonState::Idle;
  };
  using TDisplayList = std::map<uint16_t, TInstance>;  // by depth, back to front

  void EnterFrame(int32_t frame);
  void ApplyPlacements(TDisplayList& list, const TFrame& frame) const;
  void RunPending();
  void RunActions(const TActionList& actions);
  void RequestGoto(int32_t frame);
  void Emit(const std::string& url, const std::string& target);
  const TButton* ButtonAt(uint16_t depth) const;
  bool HitTest(const TInstance& inst, const TButton& button, int32_t x, int32_t y) const;
  int32_t FindButtonAt(int32_t x, int32_t y) const;  // depth, or -1
  void SetState(uint16_t depth, TButtonState to, uint16_t conditions);
  void UpdatePointer(int32_t x, int32_t y);
  void BeginInput();
  void Release();                 // the end of a press, wherever the pointer is
  void DropStaleButtons();        // after the display list changed

  // A value of the action stack: strings and numbers are all the stand-in needs.
  struct TValue {
    TValueType Type = TValueType::Undefined;
    std::string Str;
    double Number = 0;
  };
  std::string ToString(const TValue& v) const;
  TValue Pop();
  void PushValue(TValue v);

  TMovie FMovie;
  TDisplayList FDisplay;
  int32_t FCurrent = -1;          // frame shown, -1 before the first Advance
  bool FPlaying = true;
  int32_t FPendingGoto = -1;
  std::vector<const TActionList*> FPendingActions;
  std::size_t FSteps = 0, FEntries = 0;  // work done in the current tick or input
  std::vector<TEvent> FEvents;
  std::map<std::string, std::string> FVariables;
  std::vector<TValue> FStack;
  std::size_t FStackBytes = 0, FVariableBytes = 0;  // string bytes held, kept bounded
  std::vector<std::string> FPool;  // the last ConstantPool run
  uint32_t FRevision = 0;

  bool FMouseDown = false;
  bool FMouseInside = false;
  int32_t FMouseX = 0, FMouseY = 0;
  int32_t FHover = -1;            // depth of the button under the pointer
  int32_t FPressed = -1;          // depth of the button that took the press
};

}  // namespace swf
