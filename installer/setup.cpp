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
  kit::Application.CreateForm(FormPath);
  kit::Application.CreateForm(FormCopy);
  kit::Application.CreateForm(FormServer);
  kit::Application.Run();
  kit::Application.Shutdown();
  return 0;
}
