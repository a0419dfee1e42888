// flash.automation: the test automation hooks of the version 8 player. No test tool
// drives this player, so they report nothing and capture nothing.
#include "player/script/builtins.h"

namespace script {

using namespace bi;
using M = TMachine;

namespace {


// Methods in the order the player defines them (for..in lists them the other way); each
// prototype has Object's valueOf and toString of its own as well, enumerable.
void Methods(M& m, TObject* proto, std::initializer_list<const char*> names, uint16_t flags) {
  for (const char* n : names) m.DefineNative(proto, n, Nothing, 0, flags);
  for (const char* n : {"valueOf", "toString"}) m.Define(proto, n, m.GetOf(m.FObjectProto, n), 0);
}

}  // namespace

void InstallAutomation(TMachine& m) {
  TObject* pkg = geom::Package(m, "automation");
  if (!pkg) return;
  TObject* sp = m.NewPlain();
  DefineClass(m, pkg, "StageCapture", Nothing, sp, 0);
  Methods(m, sp, {"capture", "cancel", "getFileNameBase", "setFileNameBase", "getClipRect",
                  "setClipRect", "listenForStageCapture"}, FlagDontEnum);
  // the other two are no classes a movie makes objects of, only holders of methods
  TObject* ap = m.NewPlain();
  DefineClass(m, pkg, "ActionGenerator", Nothing, ap, 0);
  Methods(m, ap, {"generateAction", "generateActions"}, 0);
  TObject* cp = m.NewPlain();
  DefineClass(m, pkg, "Configuration", Nothing, cp, 0);
  Methods(m, cp, {"getTestAutomationConfiguration", "getDeviceConfiguration",
                  "setDeviceConfiguration"}, 0);
}

}  // namespace script
