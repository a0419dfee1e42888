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

// The uninstaller's run: its question, its final report, its exit code.
struct TUninstallRun {
  std::wstring Question, QuestionCaption, Report;
  DWORD ExitCode = 0xFFFFFFFF;
};
// Starts exe in workDir, answers the question with answer (IDYES or IDNO) and the
// report with OK.
TUninstallRun RunUninstaller(const std::wstring& exe, const std::wstring& workDir, int answer);

// A shortcut's target and working folder, read through the system's shell-link object.
using TLink = TShellLink;

// The entries of the pending deletions that lie below folder, in their order (the
// "\??\" prefix dropped); then, with apply, does them as Windows would at its start
// and takes them off the pending list.
std::vector<std::wstring> PendingDeletionsBelow(const std::wstring& folder, bool apply);

// Every path below root (root not included), sorted, folders ending with "\".
std::vector<std::wstring> TreeBelow(const std::wstring& root);

}  // namespace test
