/*
 * Drives programs from outside, as a user would, and reads back what they leave in files, the
 * registry and on the screen. A test starts a program, polls for its windows, sends input to them
 * and then compares the results. Waiting for a window or for a program's end goes through
 * WaitUntil, which keeps the calling thread's own windows alive. The mouse, the keyboard focus and
 * the screen are shared by the whole desktop, so tests that use them must not run side by side.
 */
#include "support/testsupport.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <cstdlib>
#include <stdexcept>

#include "base/filesearch.h"
#include "base/text.h"

namespace test {

namespace {

std::wstring Joined(std::wstring base, const std::wstring& relative) {
  for (wchar_t c : relative) base += c == L'/' ? L'\\' : c;
  return base;
}

}  // namespace

// Takes UTF-8. "/home/a/" becomes "Z:\home\a", while "/" stays "Z:\", since without its backslash
// it would mean the current folder of the drive.
std::wstring UnixToWine(const std::string& unixPath) {
  // Wine maps the Unix root to Z:.
  std::wstring path = L"Z:" + kit::Utf8ToWide(unixPath);
  for (auto& c : path)
    if (c == L'/') c = L'\\';
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

std::wstring EnvPath(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set");
  return UnixToWine(value);
}

std::wstring BuildDir() { return EnvPath("KIT_BUILD"); }
std::wstring SourceDir() { return EnvPath("KIT_SOURCE"); }
std::wstring BuildPath(const std::wstring& relative) { return Joined(BuildDir() + L"\\", relative); }
std::wstring SourcePath(const std::wstring& relative) {
  return Joined(SourceDir() + L"\\", relative);
}

// Calls pred at least once, even with a timeout of zero. The unsigned difference of the tick
// counts stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
bool WaitUntil(const std::function<bool()>& pred, DWORD timeoutMs) {
  DWORD start = ::GetTickCount();
  for (;;) {
    if (pred()) return true;
    // A last look, because the condition may have come true since the test above.
    if (::GetTickCount() - start >= timeoutMs) return pred();
    MSG msg;
    // Without this, windows of the test's own thread would neither paint nor react while it waits.
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::Sleep(20);
  }
}

// --- processes ---------------------------------------------------------------

TProcess::~TProcess() {
  if (Running()) Kill();
}

bool TProcess::Start(const std::wstring& exe, const std::wstring& args,
                     const std::wstring& workDir) {
  // The quotes keep a path with spaces in one piece; args is appended as it stands, so the caller
  // quotes what needs it.
  std::wstring cmd = L"\"" + exe + L"\"";
  if (!args.empty()) cmd += L" " + args;
  std::wstring dir = workDir.empty() ? kit::ExtractFileDir(exe) : workDir;
  return Launch(exe.c_str(), cmd, dir.empty() ? nullptr : dir.c_str());
}

bool TProcess::StartCommandLine(const std::wstring& commandLine) {
  return Launch(nullptr, commandLine, nullptr);
}

// Takes cmd by value because CreateProcessW may write into the buffer. A second start replaces the
// handle without ending the first program, so end that one before.
bool TProcess::Launch(const wchar_t* exe, std::wstring cmd, const wchar_t* dir) {
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (!::CreateProcessW(exe, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, dir, &si, &pi))
    return false;
  ::CloseHandle(pi.hThread);
  FProcess.Reset(pi.hProcess);
  FId = pi.dwProcessId;
  // Let the program come up before the test looks for its windows.
  ::WaitForInputIdle(pi.hProcess, 5000);
  // True means that the process was created; the result of the idle wait is ignored, so a window
  // may still be missing.
  return true;
}

bool TProcess::Running() const {
  return FProcess && ::WaitForSingleObject(FProcess.Get(), 0) == WAIT_TIMEOUT;
}

bool TProcess::Wait(DWORD timeoutMs) {
  if (!FProcess) return true;
  // Polls instead of blocking for the whole time, so that this thread's messages are handled
  // meanwhile.
  return WaitUntil([&] { return ::WaitForSingleObject(FProcess.Get(), 0) != WAIT_TIMEOUT; },
                   timeoutMs);
}

// Gives STILL_ACTIVE (259) both for a running program and for one not started, so call Wait first.
DWORD TProcess::ExitCode() const {
  DWORD code = STILL_ACTIVE;
  if (FProcess) ::GetExitCodeProcess(FProcess.Get(), &code);
  return code;
}

// TerminateProcess returns before the process is gone; the wait lets it release its open files,
// which a test may want to delete next.
void TProcess::Kill() {
  if (!FProcess) return;
  ::TerminateProcess(FProcess.Get(), 1);
  ::WaitForSingleObject(FProcess.Get(), 5000);
}

// --- windows -----------------------------------------------------------------

std::wstring WindowText(HWND wnd) {
  // Text beyond 1023 characters is cut off, as the size passed counts the closing null.
  wchar_t buf[1024];
  // WM_GETTEXT also reads controls of other processes.
  LRESULT n = ::SendMessageW(wnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf));
  return std::wstring(buf, n > 0 ? size_t(n) : 0);
}

std::wstring ClassName(HWND wnd) {
  wchar_t buf[256];
  int n = ::GetClassNameW(wnd, buf, 256);
  return std::wstring(buf, n > 0 ? n : 0);
}

namespace {

// The search terms and the result of one EnumWindows run, handed to the callback through its
// LPARAM. An empty string or a zero process id matches whatever is there.
struct TFindTop {
  std::wstring ClassName, Title;
  DWORD ProcessId;
  HWND Found = nullptr;
};

BOOL CALLBACK FindTopProc(HWND wnd, LPARAM param) {
  auto* f = reinterpret_cast<TFindTop*>(param);
  if (!::IsWindowVisible(wnd)) return TRUE;
  if (f->ProcessId) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(wnd, &pid);
    if (pid != f->ProcessId) return TRUE;
  }
  if (!f->ClassName.empty() && ClassName(wnd) != f->ClassName) return TRUE;
  // The title comes last because reading it sends a message, which waits for the other program to
  // answer.
  if (!f->Title.empty() && WindowText(wnd) != f->Title) return TRUE;
  f->Found = wnd;
  return FALSE;
}

HWND FindTop(const std::wstring& className, const std::wstring& title, DWORD processId) {
  TFindTop f{className, title, processId};
  ::EnumWindows(FindTopProc, reinterpret_cast<LPARAM>(&f));
  return f.Found;
}

}  // namespace

HWND WaitForWindow(const std::wstring& className, const std::wstring& title, DWORD processId,
                   DWORD timeoutMs) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindTop(className, title, processId)) != nullptr; },
            timeoutMs);
  return found;
}

// Looks once, without waiting. "#32770" is the class of standard dialogs in general, so another
// dialog of the process is found as well.
HWND FindMessageBox(DWORD processId) { return FindTop(L"#32770", L"", processId); }

HWND WaitForMessageBox(DWORD processId, DWORD timeoutMs) {
  return WaitForWindow(L"#32770", L"", processId, timeoutMs);
}

std::wstring MessageBoxText(HWND box) {
  // The message of a message box is the static control with id 0xFFFF.
  HWND text = ::GetDlgItem(box, 0xFFFF);
  return text ? WindowText(text) : std::wstring();
}

// Returns without waiting for the box to close; a caller that depends on that has to wait for it.
void AnswerMessageBox(HWND box, int buttonId) {
  HWND button = ::GetDlgItem(box, buttonId);
  if (button) {
    Click(button);
  } else {
    // A box without that button (an OK-only box answered with IDCANCEL, say).
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), 0);
  }
}

namespace {

struct TFindChild {
  std::wstring Text, ClassName;
  HWND Found = nullptr;
};

BOOL CALLBACK FindChildProc(HWND wnd, LPARAM param) {
  auto* f = reinterpret_cast<TFindChild*>(param);
  // Unlike in FindTopProc, an empty Text matches only a window without text, and hidden windows
  // count too.
  if (WindowText(wnd) == f->Text && (f->ClassName.empty() || ClassName(wnd) == f->ClassName)) {
    f->Found = wnd;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HWND FindChild(HWND parent, const std::wstring& text, const std::wstring& className) {
  TFindChild f{text, className};
  ::EnumChildWindows(parent, FindChildProc, reinterpret_cast<LPARAM>(&f));
  return f.Found;
}

// --- input -------------------------------------------------------------------

namespace {

void SendMouse(DWORD flags) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  ::SendInput(1, &in, sizeof in);
  ::Sleep(60);
}

}  // namespace

void MoveMouse(int x, int y) {
  ::SetCursorPos(x, y);
  // A relative move of zero makes the system deliver WM_MOUSEMOVE at the new place.
  SendMouse(MOUSEEVENTF_MOVE);
}

// Separate from MouseUp so that a test can drag by moving in between. The button stays down for
// the whole desktop until MouseUp.
void MouseDown() { SendMouse(MOUSEEVENTF_LEFTDOWN); }
void MouseUp() { SendMouse(MOUSEEVENTF_LEFTUP); }

void ClickAt(int x, int y) {
  MoveMouse(x, y);
  MouseDown();
  MouseUp();
}

void Click(HWND wnd) {
  HWND top = ::GetAncestor(wnd, GA_ROOT);
  // The click goes to whatever window lies at that point of the screen, so the target must not be
  // covered.
  if (top) ::SetForegroundWindow(top);
  RECT r;
  ::GetWindowRect(wnd, &r);
  ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Sends the UTF-16 units themselves, so the result does not depend on the keyboard layout. Use
// PressKey for keys that a program handles by their virtual-key code.
void TypeText(const std::wstring& text) {
  for (wchar_t c : text) {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wScan = in[1].ki.wScan = c;
    in[0].ki.dwFlags = KEYEVENTF_UNICODE;
    in[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
    ::SendInput(2, in, sizeof in[0]);
    ::Sleep(15);
  }
  ::Sleep(60);
}

void PressKey(WORD vk) {
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = vk;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  ::SendInput(2, in, sizeof in[0]);
  ::Sleep(60);
}

// --- files -------------------------------------------------------------------

std::string ReadFileBytes(const std::wstring& path) {
  // Sharing for writing lets a test read a file that a running program still has open for writing.
  kit::THandle f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr));
  if (!f) throw std::runtime_error("cannot read " + kit::WideToUtf8(path));
  std::string data;
  char buf[65536];
  DWORD n;
  while (::ReadFile(f.Get(), buf, sizeof buf, &n, nullptr) && n) data.append(buf, n);
  return data;
}

void WriteFileBytes(const std::wstring& path, const std::string& data) {
  kit::THandle f(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD n = 0;
  if (!f || !::WriteFile(f.Get(), data.data(), DWORD(data.size()), &n, nullptr) ||
      n != data.size())
    throw std::runtime_error("cannot write " + kit::WideToUtf8(path));
}

bool FileExists(const std::wstring& path) {
  DWORD a = ::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::wstring& path) {
  DWORD a = ::GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has the directory bit set as well, so without the first test a missing
  // path would pass for a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void MakeFolders(const std::wstring& path) {
  // Starts behind the drive's "C:\", so the path must be absolute. For "C:\a\b" it creates "C:\a"
  // at i = 4 and the whole path at i = 6; failures, as for folders that exist, are left to the
  // check below.
  for (size_t i = 3; i <= path.size(); ++i)
    if (i == path.size() || path[i] == L'\\')
      ::CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
  if (!FolderExists(path)) throw std::runtime_error("cannot create " + kit::WideToUtf8(path));
}

// Empties the folder before removing it, as RemoveDirectoryW refuses one with entries. Failures
// are not reported.
void RemoveTree(const std::wstring& path) {
  kit::ForEachEntry(path, [&](const WIN32_FIND_DATAW& fd) {
    std::wstring full = path + L"\\" + fd.cFileName;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      RemoveTree(full);
    } else {
      ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      ::DeleteFileW(full.c_str());
    }
  });
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::RemoveDirectoryW(path.c_str());
}

bool CopyTo(const std::wstring& from, const std::wstring& to) {
  return ::CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

// Clears first what an interrupted run may have left. The name decides the folder, so two objects
// alive at once need different names.
TTempDir::TTempDir(const std::wstring& name) : FPath(L"C:\\kit-tests\\" + name) {
  RemoveTree(FPath);
  MakeFolders(FPath);
}

TTempDir::~TTempDir() { RemoveTree(FPath); }

std::wstring WindowsDir() {
  wchar_t buf[MAX_PATH];
  UINT n = ::GetWindowsDirectoryW(buf, MAX_PATH);
  return std::wstring(buf, n);
}

// Give the full path of the file: the profile routines look for a bare name in the Windows folder.
std::wstring IniRead(const std::wstring& file, const std::wstring& section,
                     const std::wstring& key, const std::wstring& def) {
  wchar_t buf[1024];
  DWORD n = ::GetPrivateProfileStringW(section.c_str(), key.c_str(), def.c_str(), buf, 1024,
                                       file.c_str());
  return std::wstring(buf, n);
}

TShellLink ReadShellLink(const std::wstring& linkPath) {
  // Declared before the two pointers and so destroyed after them, since COM must outlast the
  // interfaces in use.
  kit::TComInit com;
  TShellLink info;
  kit::TComPtr<IShellLinkW> link;
  kit::TComPtr<IPersistFile> file;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.OutVoid())) ||
      FAILED(link.As(file, IID_IPersistFile)) || FAILED(file->Load(linkPath.c_str(), STGM_READ)))
    return info;
  wchar_t buf[MAX_PATH] = {};
  // SLGP_RAWPATH gives the path as stored, with environment variables not expanded.
  if (SUCCEEDED(link->GetPath(buf, MAX_PATH, nullptr, SLGP_RAWPATH))) info.Target = buf;
  buf[0] = 0;
  if (SUCCEEDED(link->GetWorkingDirectory(buf, MAX_PATH))) info.WorkDir = buf;
  info.Read = true;
  return info;
}

// --- registry ----------------------------------------------------------------

void DeleteRegTree(HKEY root, const std::wstring& key) {
  HKEY h;
  if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WRITE, &h) == ERROR_SUCCESS) {
    wchar_t name[256];
    for (;;) {
      // RegDeleteKeyW refuses a key with subkeys, so those go first. The index stays 0 because a
      // deletion moves the next subkey there, and len is set anew because the call overwrites it.
      DWORD len = 256;
      if (::RegEnumKeyExW(h, 0, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        break;
      DeleteRegTree(h, name);
    }
    ::RegCloseKey(h);
  }
  ::RegDeleteKeyW(root, key.c_str());
}

bool RegKeyExists(HKEY root, const std::wstring& key) {
  HKEY h;
  if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  ::RegCloseKey(h);
  return true;
}

// --- screen ------------------------------------------------------------------

COLORREF ScreenPixel(HWND wnd, int clientX, int clientY) {
  POINT p = {clientX, clientY};
  ::ClientToScreen(wnd, &p);
  HDC dc = ::GetDC(nullptr);
  // A COLORREF is 0x00BBGGRR, the reverse of what ScreenPixels returns: pure red is 0x0000FF here
  // and 0xFF0000 there.
  COLORREF c = ::GetPixel(dc, p.x, p.y);
  ::ReleaseDC(nullptr, dc);
  return c;
}

std::vector<uint32_t> ScreenPixels(HWND wnd, const RECT& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  std::vector<uint32_t> out;
  if (w <= 0 || h <= 0) return out;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  // A negative height puts the top row first in memory; 32-bit rows have no padding, so the pixels
  // can be copied as one block.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HDC mem = ::CreateCompatibleDC(screen);
  HBITMAP dib = ::CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (mem && dib) {
    // The old object is put back at the end, as a bitmap cannot be deleted while it is selected.
    HGDIOBJ old = ::SelectObject(mem, dib);
    POINT p = {r.left, r.top};
    ::ClientToScreen(wnd, &p);
    ::BitBlt(mem, 0, 0, w, h, screen, p.x, p.y, SRCCOPY);
    ::GdiFlush();
    const uint32_t* px = static_cast<const uint32_t*>(bits);
    out.assign(px, px + std::size_t(w) * h);
    // The top byte carries no colour and may hold anything: 0xFF123456 becomes 0x123456.
    for (uint32_t& c : out) c &= 0xFFFFFF;
    ::SelectObject(mem, old);
  }
  if (dib) ::DeleteObject(dib);
  if (mem) ::DeleteDC(mem);
  ::ReleaseDC(nullptr, screen);
  return out;
}

}  // namespace test
