#include "base/userstart.h"

#include <exdisp.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

#include "base/com.h"
#include "base/handle.h"
#include "base/process.h"

namespace kit {

TUserStartWays SystemUserStartWays() {
  TUserStartWays ways;
  ways.Elevated = IsElevated;
  ways.ThroughShell = StartThroughDesktopShell;
  ways.Direct = StartProgram;
  return ways;
}

TUserStart StartProgramAsUser(const std::wstring& exe, const std::wstring& folder,
                              const TUserStartWays& ways) {
  // setup.exe requires administrator rights, and what it starts itself inherits them:
  // the product would run elevated, beside the user's own programs and with another
  // user's profile after an administrator's password was typed in. The desktop shell
  // runs as the signed-in user. XP has no elevation; a process that is not elevated
  // starts the program as it is.
  std::wstring dir = WorkingFolder(folder);
  if (ways.Elevated && ways.Elevated() && ways.ThroughShell && ways.ThroughShell(exe, dir))
    return TUserStart::DesktopShell;
  if (ways.Direct) ways.Direct(exe, dir);
  return TUserStart::Direct;
}

bool IsElevated() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  THandle token(raw);
  // TokenElevation (20) is Vista's; XP refuses the class.
  struct {
    DWORD TokenIsElevated;
  } elevation{};
  DWORD size = 0;
  if (!::GetTokenInformation(token.Get(), TOKEN_INFORMATION_CLASS(20), &elevation,
                             sizeof elevation, &size))
    return false;
  return elevation.TokenIsElevated != 0;
}

bool StartThroughDesktopShell(const std::wstring& file, const std::wstring& folder) {
  TComInit com;
  // The desktop window of the shell, its browser and the view of its folder; the view's
  // background object leads to the shell's automation object in the shell's process.
  TComPtr<IShellWindows> windows;
  if (FAILED(::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER,
                                IID_IShellWindows, windows.OutVoid())))
    return false;
  TVariant desktop(int(CSIDL_DESKTOP)), none;
  long hwnd = 0;
  TComPtr<IDispatch> found;
  if (windows->FindWindowSW(const_cast<VARIANT*>(&desktop.Value()),
                            const_cast<VARIANT*>(&none.Value()), SWC_DESKTOP, &hwnd,
                            SWFO_NEEDDISPATCH, found.Out()) != S_OK ||
      !found)
    return false;
  TComPtr<IServiceProvider> services;
  TComPtr<IShellBrowser> browser;
  TComPtr<IShellView> view;
  TComPtr<IDispatch> background;
  TComPtr<IShellFolderViewDual> folderView;
  TComPtr<IDispatch> application;
  TComPtr<IShellDispatch2> shell;
  if (FAILED(found.As(services, IID_IServiceProvider)) ||
      FAILED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser,
                                    browser.OutVoid())) ||
      FAILED(browser->QueryActiveShellView(view.Out())) || !view ||
      FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.OutVoid())) ||
      FAILED(background.As(folderView, IID_IShellFolderViewDual)) ||
      FAILED(folderView->get_Application(application.Out())) || !application ||
      FAILED(application.As(shell, IID_IShellDispatch2)))
    return false;
  // The program's window is the shell's to bring to the front.
  DWORD shellProcess = 0;
  if (::GetWindowThreadProcessId(HWND(LONG_PTR(hwnd)), &shellProcess) && shellProcess)
    ::AllowSetForegroundWindow(shellProcess);
  // A file name, not a command line: nothing splits it at a space, so it needs no quotes.
  TVariant name(file), directory(folder), verb(L"open"), show(int(SW_SHOWNORMAL));
  return shell->ShellExecute(name.Value().bstrVal, none.Value(), directory.Value(), verb.Value(),
                             show.Value()) == S_OK;
}

std::wstring WorkingFolder(const std::wstring& folder) {
  return folder.size() == 2 && folder[1] == L':' ? folder + L"\\" : folder;
}

}  // namespace kit
