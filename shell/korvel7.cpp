// korvel7.exe: the product shell. One copy at a time; makes sure the movie player is
// installed, then plays the main movie in its window.
#include <windows.h>

#include "base/process.h"
#include "base/text.h"
#include "common/flashplayer.h"
#include "shell/flash_form.h"
#include "ui/app.h"

using kit::Application;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  kit::HardenDllSearch();
  Application.Initialize();
  Application.SetTitle(L"Мудрокрай");

  // Named after the executable's file name, so a copy under another name runs beside
  // this one. The handle stays open for the life of the process on purpose.
  std::wstring exe = kit::ModuleFileName();
  HANDLE running = ::CreateSemaphoreW(nullptr, 0, 1, kit::ExtractFileName(exe).c_str());
  // A copy running elevated made the semaphore with a DACL that this token fails: the
  // name exists but cannot be opened, which means a copy runs all the same.
  DWORD error = ::GetLastError();
  if (running ? error == ERROR_ALREADY_EXISTS : error == ERROR_ACCESS_DENIED) return 0;

  kit::CheckFlashPlayer(kit::ExtractFilePath(exe));
  if (kit::FlashPlayerPresent()) {
    try {
      Application.CreateForm(Form1);
    } catch (...) {
      Application.HandleException();
      Application.Shutdown();
      return 1;
    }
    Application.Run();
  } else {
    Application.ShowMessage(
        L"На Вашем компьютере не обнаружен Macromedia Flash Player 6. Работа программы "
        L"невозможна.");
  }
  Application.Shutdown();
  return 0;
}
