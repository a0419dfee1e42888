// Starting programs, and the DLL search path every program makes safe before it runs.
#pragma once
#include <windows.h>
#include <string>

#include "base/handle.h"

namespace kit {

// Starts the program at programPath and waits, without handling window messages, until
// it has ended. The path is quoted on the command line, so that a folder with spaces
// never starts another program. A program that cannot be started is passed over; so is
// one that needs elevation when the user declines the prompt.
void RunAndWait(const std::wstring& programPath, WORD showState);

// The second way of RunAndWait, once CreateProcess has refused the program with error:
// a program whose manifest requires administrator rights (ERROR_ELEVATION_REQUIRED from
// a program that runs without them) starts through the shell's "runas" verb, which asks
// the user; anything else starts nothing. The started process, or an empty handle.
THandle StartRefusedProgram(DWORD error, const std::wstring& programPath, WORD showState);

// Starts the program without waiting: its path quoted, so that a folder with spaces
// never starts another program, and folder as its working folder.
void StartProgram(const std::wstring& exe, const std::wstring& folder);

// Loads DLLs from the system folder only, so that a DLL lying beside the program on a
// medium or in a download folder is never loaded. Where the system cannot do that (XP,
// Vista, 7 without its update), the current folder at least leaves the search path.
// Call before anything else.
void HardenDllSearch();

// How HardenDllSearch went, given the system's two functions (either may be missing).
enum class TDllSearch { SystemFolderOnly, NoCurrentFolder, Unchanged };
using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
using TSetDllDirectory = BOOL(WINAPI*)(LPCWSTR);
TDllSearch HardenDllSearch(TSetDefaultDllDirectories setDefault, TSetDllDirectory setDirectory);

}  // namespace kit
