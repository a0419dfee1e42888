// Recorded input for swfplay: the events of an EVENTS.json list and their delivery to a
// stage. Portable C++17.
#pragma once

#include "player/swf/stage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace swfplay {

enum class TInputKind : uint8_t {
  Wait, MouseMove, MouseDown, MouseUp, KeyDown, KeyUp, TextInput, Other,
};

struct TInputEvent {
  TInputKind Kind = TInputKind::Other;
  double X = 0, Y = 0;      // stage pixels
  uint32_t KeyCode = 0;     // the player's key code
  uint32_t CharCode = 0;    // the character, when the key types one
};

// Parses the list; false with a reason when it is not one.
bool ParseEvents(const std::string& json, std::vector<TInputEvent>& out, std::string& why);

void Deliver(swf::TStage& stage, const TInputEvent& e);

}  // namespace swfplay
