// Starting programs, and the DLL search path every program makes safe before it runs.
#pragma once
#include <windows.h>
#include <string>

namespace kit {

// Starts the program at programPath and waits, without handling window messages, until
// it has ended. The path is quoted on the command line, so that a folder with spaces
// never starts another program. A program that cannot be started is passed over.
void RunAndWait(const std::wstring& programPath, WORD showState);

// Starts the program without waiting: its path quoted, so that a folder with spaces
// never starts another program, and folder as its working folder.
void StartProgram(const std::wstring& exe, const std::wstring& folder);

// Loads DLLs from the system folder only, so that a DLL lying beside the program on a
// medium or in a download folder is never loaded. Call before anything else.
void HardenDllSearch();

}  // namespace kit
