// Keyboard focus of the movie: which clip, button or text field has it, the order Tab
// moves it in, and the events a change of focus sends (onKillFocus, onSetFocus and the
// Selection listeners).
#pragma once

#include "player/script/machine.h"

namespace script {

// A clip acts as a button: it has onPress, onRelease, onRollOver ... or such clip events.
bool ButtonMode(TMachine& m, IClip* clip);
// Selection.setFocus may give it the focus.
bool Focusable(TMachine& m, IClip* clip);
// Gives the focus to clip (null: to nothing). highlight: the object lights up as
// keyboard focus shows it (its roll-over), queued.
void SetFocus(TMachine& m, IClip* clip, bool highlight);
// The object Tab (reverse: shift+Tab) moves the focus to; null when there is none.
IClip* NextInTabOrder(TMachine& m, bool reverse);
// Whether the focus of clip shows (its own _focusrect, else the root's, else the movie's).
bool ShowsFocus(TMachine& m, IClip* clip);
void InstallSelection(TMachine& m);

}  // namespace script
