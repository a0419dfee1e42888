// The two installation commands of the main window.
#include "installer/main.h"

void TFormMain::ToCopyClick() {}

void TFormMain::NotCopyClick() {}
