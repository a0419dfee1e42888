// The main window's command that chooses the install folder.
#include "installer/main.h"

void TFormMain::SpeedButton4Click() {}
