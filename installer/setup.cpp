// setup.exe: the installer of the product from its medium.
#include <windows.h>

#include "base/process.h"
#include "installer/copyfile.h"
#include "installer/main.h"
#include "installer/names.h"
#include "installer/path.h"
#include "installer/server.h"
#include "ui/app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  kit::HardenDllSearch();
  kit::Application.Initialize();
  kit::Application.SetTitle(std::wstring(L"Установка программы ") + ProductTitle);
  kit::Application.CreateForm(FormMain);
  // The dialogs and the progress window get their windows when first shown.
  kit::Application.CreateFormOnDemand(FormPath);
  kit::Application.CreateFormOnDemand(FormCopy);
  kit::Application.CreateFormOnDemand(FormServer);
  kit::Application.Run();
  kit::Application.Shutdown();
  return 0;
}
