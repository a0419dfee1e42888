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

std::unique_ptr<swf::IActionRunner> MakeStageRunner(const std::string& movieFolder = "");

}  // namespace script
