// The server dialog has no button of its own: the main window's system menu offers it.
#include "installer/main.h"
#include "installer/server.h"

void TFormMain::AddServerCommand() {
  HMENU menu = ::GetSystemMenu(Handle(), FALSE);
  if (!menu) return;
  ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(menu, MF_STRING, SelectServerCommand, L"Выбор сервера...");
}

bool TFormMain::FormSysCommand(UINT id) {
  if (id != SelectServerCommand) return false;
  TCommandWork work(*this);
  if (work.Entered() && FormServer) FormServer->ShowModal();
  return true;
}
