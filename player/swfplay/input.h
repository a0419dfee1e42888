// Recorded input for swfplay: the events of an EVENTS.json list and their delivery to a
// stage. Portable C++17.
#pragma once

#include "player/swf/stage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace swfplay {

enum class TInputKind : uint8_t {
  Wait, MouseMove, MouseDown, MouseUp, KeyDown, KeyUp, TextInput, TextControl, Clipboard, Other,
};

struct TInputEvent {
  TInputKind Kind = TInputKind::Other;
  double X = 0, Y = 0;      // stage pixels
  uint32_t KeyCode = 0;     // the player's key code
  uint32_t CharCode = 0;    // the character, when the key types one
  swf::TTextControl Control = swf::TTextControl::Enter;
  std::string Text;         // the clipboard's new text
};

// Parses the list; false with a reason when it is not one.
bool ParseEvents(const std::string& json, std::vector<TInputEvent>& out, std::string& why);

// Where the stage sits in the window the events were recorded in: a window pixel is
// Left + (pixel - Offset) / Scale in the movie's own pixels.
struct TPointerMap {
  double Scale = 1, OffsetX = 0, OffsetY = 0;
  double Left = 0, Top = 0;  // the frame's corner, movie pixels
};

// types: key presses type their characters too (a list without TextInput events).
void Deliver(swf::TStage& stage, const TInputEvent& e, bool types = true,
             const TPointerMap& map = TPointerMap());
// Whether the list gives typed characters as events of their own.
bool HasTextInput(const std::vector<TInputEvent>& events);

}  // namespace swfplay
