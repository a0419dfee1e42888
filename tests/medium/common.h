// What the uninstaller tests share: the uninstaller started and answered as a person
// would, the shell's Programs folders, shortcuts read back, and the deletions that
// Windows does at its next start.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "support/testsupport.h"

namespace test {

std::wstring CommonPrograms();
std::wstring UserPrograms();
std::wstring ProductIni();  // the Windows folder's korvel7.ini
std::string Cp1251(const std::wstring& s);

std::wstring TempDir();  // the system's temporary folder, without the backslash

// The uninstaller's run: its question, its final report, its exit code, and the
// programs it started, which had all ended when the run returned.
struct TUninstallRun {
  std::wstring Question, QuestionCaption, Report;
  DWORD ExitCode = 0xFFFFFFFF;
  int Children = 0;
  // What it left below the temporary folder for the next start of Windows; done by
  // the time the run returns, as Windows would do it.
  std::vector<std::wstring> LeftInTemp;
};
// Starts exe in workDir, answers the question with answer (IDYES or IDNO) and the
// report with OK.
TUninstallRun RunUninstaller(const std::wstring& exe, const std::wstring& workDir, int answer);
// The same for a command line, started as the system's list of installed programs
// starts an UninstallString.
TUninstallRun RunUninstallCommand(const std::wstring& commandLine, int answer);

// A shortcut's target and working folder, read through the system's shell-link object.
using TLink = TShellLink;

// The entries of the pending deletions that lie below folder, in their order (the
// "\??\" prefix dropped); then, with apply, does them as Windows would at its start
// and takes them off the pending list.
std::vector<std::wstring> PendingDeletionsBelow(const std::wstring& folder, bool apply);

// Every path below root (root not included), sorted, folders ending with "\".
std::vector<std::wstring> TreeBelow(const std::wstring& root);

}  // namespace test
