// How the uninstaller removes its own file and its folder. A running program cannot
// delete its own file, so the uninstaller leaves that to a copy of itself in a folder
// of its own under the temporary folder: the copy waits for the uninstaller to end,
// deletes its file and the folder when empty, and leaves only itself for the next
// start of Windows to remove.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "uninstall/remove.h"

namespace uninstall {

// The copy's command line: its switch, the uninstaller's process handle (inherited,
// in decimal), and the uninstaller's file.
constexpr wchar_t FinishSwitch[] = L"/finish";
// The copy's folders under the temporary folder begin with this.
constexpr wchar_t FinisherFolderPrefix[] = L"korvel7-uninstall-";

// One argument of a command line, quoted where it must be, so that the system's
// reading of command lines (CommandLineToArgvW) gives back exactly that text.
std::wstring QuoteArgument(const std::wstring& arg);

// Copies the running uninstaller self into a new folder under tempDir and starts the
// copy, handing it a handle of this process. False with the system's error code when
// that cannot be done; then nothing of it is left.
bool StartFinisher(const std::wstring& self, const std::wstring& tempDir, DWORD& error);

// What the copy was started with.
struct TFinishArgs {
  HANDLE Process = nullptr;
  std::wstring Original;
};
// Whether args (as CommandLineToArgvW gives them, the program first) is the copy's
// command line; fills out. Anything else is an ordinary start.
bool ParseFinishArgs(const std::vector<std::wstring>& args, TFinishArgs& out);

// Whether self lies where StartFinisher puts the copy: in a folder of its own, with
// its prefix, directly in tempDir. Nothing else removes an uninstaller.
bool IsFinisherCopy(const std::wstring& self, const std::wstring& tempDir);

// Whether two files hold the same bytes.
bool SameContents(const std::wstring& a, const std::wstring& b);

// The copy's work: waits until args.Process has ended, deletes args.Original when it
// is a file of the same name and contents as self, then its folder when nothing else
// is in it, and has Windows remove self and its folder at the next start.
void Finish(const TFinishArgs& args, const std::wstring& self, TReport& report);

}  // namespace uninstall
