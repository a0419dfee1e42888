// Helpers for tests that drive the kit's real programs under Wine.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/com.h"
#include "base/handle.h"

namespace test {

// The build folder, as a Windows path (Wine maps the Unix root to Z:).
std::wstring BuildDir();
std::wstring SourceDir();
// A path below the build or the source folder, given with forward or back slashes.
std::wstring BuildPath(const std::wstring& relative);
std::wstring SourcePath(const std::wstring& relative);
std::wstring UnixToWine(const std::string& unixPath);
// The Windows form of the Unix path in an environment variable (the build hands the tests
// its files that way); throws, naming the variable, when it is not set.
std::wstring EnvPath(const char* name);

// Waits until pred is true, handling this thread's messages meanwhile. False on timeout.
bool WaitUntil(const std::function<bool()>& pred, DWORD timeoutMs = 10000);

class TProcess {
public:
  TProcess() = default;
  ~TProcess();  // ends a program still running, so that no test leaves one behind
  TProcess(TProcess&&) = default;
  TProcess& operator=(TProcess&&) = default;
  // Starts exe (quoted) with the given arguments in the given folder (or the exe's).
  bool Start(const std::wstring& exe, const std::wstring& args = L"",
             const std::wstring& workDir = L"");
  // Starts a command line as the system reads it (no program name given apart), in the
  // test's own working folder.
  bool StartCommandLine(const std::wstring& commandLine);
  bool Running() const;
  // Waits for the end; false on timeout.
  bool Wait(DWORD timeoutMs = 10000);
  DWORD ExitCode() const;
  DWORD Id() const { return FId; }
  HANDLE Handle() const { return FProcess.Get(); }
  void Kill();

private:
  bool Launch(const wchar_t* exe, std::wstring cmd, const wchar_t* dir);
  kit::THandle FProcess;
  DWORD FId = 0;
};

// The first visible top-level window of the class (and title, unless empty), optionally
// of one process. nullptr on timeout.
HWND WaitForWindow(const std::wstring& className, const std::wstring& title = L"",
                   DWORD processId = 0, DWORD timeoutMs = 10000);
// A visible top-level window of the process whose class is "#32770" (a message box).
HWND WaitForMessageBox(DWORD processId, DWORD timeoutMs = 10000);
HWND FindMessageBox(DWORD processId);
// The text of a message box (its static text) and its caption.
std::wstring MessageBoxText(HWND box);
std::wstring WindowText(HWND wnd);
std::wstring ClassName(HWND wnd);
// Presses a button of a dialog (IDOK, IDCANCEL) by a real click on it.
void AnswerMessageBox(HWND box, int buttonId);
// A child window with the given caption (any depth), or nullptr.
HWND FindChild(HWND parent, const std::wstring& text, const std::wstring& className = L"");

// Real mouse input, as a person's: moves the pointer there and presses the left button.
void MoveMouse(int x, int y);
void MouseDown();
void MouseUp();
void ClickAt(int x, int y);
// Clicks the centre of a window, after bringing its top-level window to the front.
void Click(HWND wnd);
// Types text as key presses into the window with the keyboard focus.
void TypeText(const std::wstring& text);
void PressKey(WORD vk);

// Files.
std::string ReadFileBytes(const std::wstring& path);
void WriteFileBytes(const std::wstring& path, const std::string& data);
bool FileExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);
void MakeFolders(const std::wstring& path);
// Removes a folder with everything below it (read-only files too); no error if missing.
void RemoveTree(const std::wstring& path);
// Copies a file; true on success.
bool CopyTo(const std::wstring& from, const std::wstring& to);

// A fresh empty folder below C:\kit-tests, removed again at the end of the scope.
class TTempDir {
public:
  explicit TTempDir(const std::wstring& name);
  ~TTempDir();
  const std::wstring& Path() const { return FPath; }
  std::wstring operator/(const std::wstring& name) const { return FPath + L"\\" + name; }

private:
  std::wstring FPath;
};

std::wstring WindowsDir();
// An entry of an initialisation file (the profile routines); def when missing.
std::wstring IniRead(const std::wstring& file, const std::wstring& section,
                     const std::wstring& key, const std::wstring& def = L"<missing>");

// A shortcut as the system's shell-link object reads it back.
struct TShellLink {
  bool Read = false;
  std::wstring Target, WorkDir;
};
TShellLink ReadShellLink(const std::wstring& linkPath);

// Deletes a registry key with everything below it; no error if missing.
void DeleteRegTree(HKEY root, const std::wstring& key);
bool RegKeyExists(HKEY root, const std::wstring& key);

// The client area of a window as the screen shows it: the colour at a client point.
COLORREF ScreenPixel(HWND wnd, int clientX, int clientY);
// The screen's pixels of a rectangle of a window's client area, top row first, each
// 0x00RRGGBB.
std::vector<uint32_t> ScreenPixels(HWND wnd, const RECT& client);

// The imports of a PE file: DLL name (lower case) and function names (by ordinal: "#n").
struct TImportedDll {
  std::string Dll;
  std::vector<std::string> Functions;
};
std::vector<TImportedDll> ReadImports(const std::wstring& peFile);
// The DLLs that the kit's programs may import: those of every Windows since XP SP3.
bool IsSystemDll(const std::string& dll);
// Functions that those DLLs offer only from Windows Vista on (the ones that a
// toolchain or a careless call is likely to bring in).
bool IsNewerThanXP(const std::string& dll, const std::string& function);
// Human-readable list of what breaks the rule; empty when the file keeps it.
std::vector<std::string> ImportProblems(const std::wstring& peFile);

}  // namespace test
