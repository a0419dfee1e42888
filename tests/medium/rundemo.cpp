// The scripted demonstration of `make run` without a display: setup.exe from the demo
// medium, installed with copying, its progress window, the final question answered
// with OK, the product's movie window, and the uninstaller started from its shortcut.
// Every step leaves a screenshot (BMP) in the folder given; tools/run-medium turns
// them into PNG files.
//   kit_rundemo MEDIUM_UNIX_PATH SHOTS_UNIX_PATH
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdio>
#include <vector>

#include "base/handle.h"
#include "base/text.h"
#include "medium/common.h"
#include "support/testsupport.h"

using namespace test;

namespace {

std::wstring Shots;
int Failures = 0;

// The whole screen as a 24-bit BMP file.
void Shot(const std::wstring& name) {
  int w = ::GetSystemMetrics(SM_CXSCREEN), h = ::GetSystemMetrics(SM_CYSCREEN);
  kit::TWindowDC screen;
  kit::TMemDC mem(::CreateCompatibleDC(screen.Get()));
  kit::TGdiObject bmp(::CreateCompatibleBitmap(screen.Get(), w, h));
  {
    kit::TSelectObject sel(mem.Get(), bmp.Get());
    ::BitBlt(mem.Get(), 0, 0, w, h, screen.Get(), 0, 0, SRCCOPY);
  }
  BITMAPINFOHEADER bi = {};
  bi.biSize = sizeof bi;
  bi.biWidth = w;
  bi.biHeight = h;
  bi.biPlanes = 1;
  bi.biBitCount = 24;
  bi.biCompression = BI_RGB;
  DWORD stride = (DWORD(w) * 3 + 3) & ~3u;
  std::string bits(size_t(stride) * h, '\0');
  ::GetDIBits(mem.Get(), static_cast<HBITMAP>(bmp.Get()), 0, h, &bits[0],
              reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
  BITMAPFILEHEADER fh = {};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof bi;
  fh.bfSize = DWORD(fh.bfOffBits + bits.size());
  std::string file(reinterpret_cast<const char*>(&fh), sizeof fh);
  file.append(reinterpret_cast<const char*>(&bi), sizeof bi);
  file += bits;
  WriteFileBytes(Shots + L"\\" + name + L".bmp", file);
  std::printf("shot %s\n", kit::WideToUtf8(name).c_str());
  std::fflush(stdout);
}

void Step(const char* what, bool ok) {
  std::printf("%s: %s\n", ok ? "done" : "FAILED", what);
  std::fflush(stdout);
  if (!ok) ++Failures;
}

// Holds every thread of a process still, so that a window that is gone in a moment
// stays on the screen for its picture.
void SuspendProcess(DWORD pid, bool suspend) {
  kit::THandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snap) return;
  THREADENTRY32 te = {};
  te.dwSize = sizeof te;
  for (BOOL ok = ::Thread32First(snap.Get(), &te); ok; ok = ::Thread32Next(snap.Get(), &te)) {
    if (te.th32OwnerProcessID != pid) continue;
    kit::THandle t(::OpenThread(THREAD_SUSPEND_RESUME, FALSE, te.th32ThreadID));
    if (t) suspend ? ::SuspendThread(t.Get()) : ::ResumeThread(t.Get());
  }
}

HWND VisibleWindow(const wchar_t* cls, DWORD pid) {
  for (HWND w = ::FindWindowW(cls, nullptr); w; w = ::FindWindowExW(nullptr, w, cls, nullptr)) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(w, &owner);
    if ((!pid || owner == pid) && ::IsWindowVisible(w)) return w;
  }
  return nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kit_rundemo MEDIUM SHOTS\n");
    return 2;
  }
  const std::wstring medium = UnixToWine(kit::WideToUtf8(argv[1]));
  Shots = UnixToWine(kit::WideToUtf8(argv[2]));

  TProcess setup;
  if (!setup.Start(medium + L"\\setup.exe")) {
    Step("setup.exe starts", false);
    return 1;
  }
  HWND main = WaitForWindow(L"TFormMain", L"", setup.Id(), 30000);
  Step("installer's main window", main != nullptr);
  if (!main) return 1;
  ::Sleep(1000);
  Shot(L"1-setup-main");

  HWND toCopy = FindChild(main, L"Установить с копированием файлов (Потребуется 120 МБайт на жестком диске)");
  Step("install-with-copying button", toCopy != nullptr);
  if (!toCopy) return 1;
  Click(toCopy);
  // The copy takes a moment: watch for the progress window without pausing.
  HWND copy = nullptr;
  DWORD start = ::GetTickCount();
  while (!copy && ::GetTickCount() - start < 30000 && !FindMessageBox(setup.Id()))
    copy = VisibleWindow(L"TFormCopy", setup.Id());
  if (copy) {
    // Hold the picture once the bar has moved, so that it shows real progress.
    HWND bar = ::FindWindowExW(copy, nullptr, L"msctls_progress32", nullptr);
    WaitUntil([&] { return !bar || !::IsWindowVisible(copy) || ::SendMessageW(bar, PBM_GETPOS, 0, 0) > 0; },
              3000);
    SuspendProcess(setup.Id(), true);
    ::Sleep(300);
    Shot(L"2-copy-progress");
    SuspendProcess(setup.Id(), false);
  }
  Step("progress window seen", copy != nullptr);

  HWND box = WaitForMessageBox(setup.Id(), 60000);
  Step("final question", box != nullptr);
  if (!box) return 1;
  ::Sleep(500);
  Shot(L"3-final-question");
  AnswerMessageBox(box, IDOK);
  setup.Wait(20000);

  HWND movie = WaitForWindow(L"TForm1", L"", 0, 30000);
  Step("product's movie window", movie != nullptr);
  if (movie) {
    ::Sleep(3000);
    Shot(L"4-product-movie");
    DWORD pid = 0;
    ::GetWindowThreadProcessId(movie, &pid);
    ::PostMessageW(movie, WM_CLOSE, 0, 0);
    kit::THandle p(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
    if (p && ::WaitForSingleObject(p.Get(), 10000) != WAIT_OBJECT_0) ::TerminateProcess(p.Get(), 0);
  }

  // The uninstaller, as its shortcut in the Programs menu starts it.
  std::wstring link;
  for (const std::wstring& programs : {CommonPrograms(), UserPrograms()}) {
    std::wstring l = programs + L"\\Drelam\\Мудрокрай\\Удалить Мудрокрай.lnk";
    if (link.empty() && FileExists(l)) link = l;
  }
  TLink target = link.empty() ? TLink() : ReadShellLink(link);
  Step("uninstaller's shortcut", target.Read);
  if (!target.Read) return 1;
  TProcess un;
  Step("uninstaller starts", un.Start(target.Target, L"", target.WorkDir));
  HWND question = WaitForMessageBox(un.Id(), 20000);
  Step("uninstaller's question", question != nullptr);
  if (!question) return 1;
  ::Sleep(500);
  Shot(L"5-uninstall-question");
  AnswerMessageBox(question, IDYES);
  HWND report = nullptr;
  WaitUntil([&] {
    report = FindMessageBox(un.Id());
    return report != nullptr && report != question;
  }, 30000);
  Step("uninstaller's report", report != nullptr);
  if (report) {
    ::Sleep(500);
    Shot(L"6-uninstall-report");
    AnswerMessageBox(report, IDOK);
  }
  un.Wait(20000);
  return Failures ? 1 : 0;
}
