// Starting a program as the user who is signed in, from a program that may run with
// administrator rights: the installer's "run now" step.
#pragma once
#include <windows.h>
#include <functional>
#include <string>

namespace kit {

// How StartProgramAsUser started the program.
enum class TUserStart { Direct, DesktopShell };

// What StartProgramAsUser decides with and the two ways it may take; the tests hand in
// stand-ins.
struct TUserStartWays {
  // Whether this process runs elevated; false where the system knows no elevation (XP).
  std::function<bool()> Elevated;
  // Starts file through the desktop shell's own process with folder as working folder;
  // false when that cannot be had.
  std::function<bool(const std::wstring& file, const std::wstring& folder)> ThroughShell;
  // Starts it from this process (StartProgram).
  std::function<void(const std::wstring& exe, const std::wstring& folder)> Direct;
};

// The system's own ways.
TUserStartWays SystemUserStartWays();

// Starts exe without waiting, with a normal window and folder as its working folder, as
// the signed-in user: an elevated process hands it to the desktop shell, which runs
// with the user's own rights; elsewhere (XP, a process without elevation), or where the
// shell cannot be had, it starts it itself.
TUserStart StartProgramAsUser(const std::wstring& exe, const std::wstring& folder,
                              const TUserStartWays& ways = SystemUserStartWays());

// Whether this process's token is elevated; false where the system cannot say (XP).
bool IsElevated();

// Starts file through the desktop shell's own process (the desktop window's folder
// view and its IShellDispatch2::ShellExecute), with folder as working folder and a
// normal window. False when there is no such shell, or it refused.
bool StartThroughDesktopShell(const std::wstring& file, const std::wstring& folder);

// "D:" -> "D:\": a bare drive as a working folder means its root, not its current folder.
std::wstring WorkingFolder(const std::wstring& folder);

}  // namespace kit
