// The TextField class of the stage runner: a field's properties and methods over the
// stage's text field, and TextFormat objects to and from the field's formats.
#pragma once

#include "player/script/machine.h"
#include "player/swf/stage.h"

namespace script {

// The display object behind a clip object of the stage runner; null for any other.
swf::TDisplayObject* StageObjectOf(TObject* o);
// The stage of a clip's script object is to be drawn again.
void TouchStageOf(TObject* o);
// The movie of the stage a clip object of the stage runner is on.
const swf::TMovie* StageMovieOf(TObject* o);

// A field bound to a variable: its text from the variable's value, or with
// toVariable the variable set to its text.
void SyncBoundField(TObject* o, bool toVariable);
// The field's variable just named: whether what holds it is there yet.
void NameBoundField(TObject* o);

// TextField.prototype's properties and methods.
void InstallFieldProps(TMachine& m);
// A field's script object made: the first one gives TextField.prototype its
// properties; each field listens to itself.
void FieldMade(TMachine& m, TObject* field);
// TextSnapshot and MovieClip.getTextSnapshot.
void InstallTextSnapshot(TMachine& m);

}  // namespace script
