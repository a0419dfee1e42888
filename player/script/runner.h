// The script machine as the stage's runner of action blocks: clips, buttons and text
// fields of the stage become the machine's objects, their events its handlers.
//
//   stage.SetRunner(script::MakeStageRunner(folderOfTheMovie));
//
// Files that scripts load (loadVariables) are read from the movie's folder tree only.
#pragma once

#include "player/swf/stage.h"

#include <memory>
#include <string>

namespace script {

// The clock and zone that Date sees. By default the system's; a run that must repeat
// (the conformance cases were recorded at one moment in one zone) fixes both: the clock
// then starts at ClockStartMs and moves on with the movie's own time.
struct TScriptClock {
  bool Fixed = false;
  double ClockStartMs = 0;     // from 1970 UTC
  bool FixedZone = false;
  double UtcOffsetMinutes = 0; // east positive
};

// sharedFolder: where the movie's SharedObjects are kept (UTF-8); empty keeps none.
// logRequests: requests the movie makes of servers (never sent) are traced, one
// "Navigator::fetch:" entry each, as the recorded runs show them.
std::unique_ptr<swf::IActionRunner> MakeStageRunner(const std::string& movieFolder = "",
                                                    const TScriptClock& clock = {},
                                                    const std::string& sharedFolder = "",
                                                    bool logRequests = false);

}  // namespace script
