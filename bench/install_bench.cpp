// One measured step of the installation benchmark under Wine; bench/install alternates
// the steps and takes the medians.
//
//   install_bench medium DIR SETUP_EXE [SEED]  lays out the sample medium in DIR
//   install_bench player INSTALLER_EXE         installs the player once (not measured)
//   install_bench setup DIR\setup.exe [SHOT.bmp]  a copying installation, start to the
//                                              final question, by phase; with SHOT, a
//                                              picture of the progress window mid-copy
//   install_bench xcopy DIR TARGET             Wine's xcopy of the two folders
//   install_bench minimal EXE                  the minimal program's start
//   install_bench start EXE CLASS              any program's start to a window of CLASS
// Each prints one line of name=value figures (milliseconds, bytes).
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/common.h"

using bench::Now;
using bench::VisibleWindow;
using bench::WindowsPath;

namespace {

const wchar_t ProductFolder[] = L"KORVEL7";
const wchar_t PagesFolder[] = L"DRELAMREC";
const wchar_t ToCopyCaption[] =
    L"Установить с копированием файлов (Потребуется 120 МБайт на жестком диске)";
const wchar_t ProductCaption[] = L"Идет копирование файлов программы";
const wchar_t PagesCaption[] = L"Идет копирование файлов рекламы";

constexpr int ProductFiles = 305;
constexpr uint64_t ProductBytes = 113ull << 20;
constexpr int Pages = 2000;
constexpr int PageFolders = 100;
constexpr int PageDepth = 5;

// A generator of our own, so that one seed gives the same medium everywhere.
class TRandom {
public:
  explicit TRandom(uint64_t seed) : FState(seed) {}
  uint64_t Next() {
    uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t Below(uint64_t n) { return Next() % n; }

private:
  uint64_t FState;
};

bool WriteRandomFile(const std::wstring& path, uint64_t size, TRandom& rnd) {
  HANDLE f = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  std::vector<uint64_t> buf(1 << 17);  // 1 MiB
  bool ok = true;
  while (size && ok) {
    size_t n = size_t(std::min<uint64_t>(size, buf.size() * 8));
    for (size_t i = 0; i < (n + 7) / 8; ++i) buf[i] = rnd.Next();
    DWORD written = 0;
    ok = ::WriteFile(f, buf.data(), DWORD(n), &written, nullptr) && written == n;
    size -= n;
  }
  ::CloseHandle(f);
  return ok;
}

// 305 product files of 113 MiB in all (a few movies of several MiB, many small ones),
// and 2,000 pages of 1 to 8 KiB in 100 folders up to five deep.
int MakeMedium(const std::wstring& dir, const std::wstring& setup, uint64_t seed) {
  TRandom rnd(seed);
  ::CreateDirectoryW(dir.c_str(), nullptr);
  if (!::CopyFileW(setup.c_str(), (dir + L"\\setup.exe").c_str(), FALSE)) {
    std::fprintf(stderr, "cannot copy %ls\n", setup.c_str());
    return 1;
  }
  std::wstring product = dir + L"\\" + ProductFolder;
  ::CreateDirectoryW(product.c_str(), nullptr);
  std::vector<uint64_t> weight(ProductFiles);
  uint64_t sum = 0;
  for (int i = 0; i < ProductFiles; ++i) {
    uint64_t w = 1 + rnd.Below(1000);
    weight[i] = i < 12 ? w * w * 40 : w * w / 8 + 64;  // twelve movies carry most bytes
    sum += weight[i];
  }
  uint64_t left = ProductBytes;
  for (int i = 0; i < ProductFiles; ++i) {
    uint64_t size = i + 1 == ProductFiles ? left : ProductBytes * weight[i] / sum;
    left -= size;
    wchar_t name[32];
    if (i == 0) lstrcpyW(name, L"korvel7.exe");
    else if (i == 1) lstrcpyW(name, L"uninstal.exe");
    else std::swprintf(name, 32, i < 12 ? L"movie%02d.swf" : L"part%03d.swf", i);
    if (!WriteRandomFile(product + L"\\" + name, size, rnd)) return 1;
  }

  std::wstring pages = dir + L"\\" + PagesFolder;
  ::CreateDirectoryW(pages.c_str(), nullptr);
  std::vector<std::wstring> folders{pages};
  std::vector<int> depth{0};
  while (int(folders.size()) < PageFolders + 1) {
    size_t parent;
    do parent = size_t(rnd.Below(folders.size()));
    while (depth[parent] >= PageDepth);
    wchar_t name[32];
    std::swprintf(name, 32, L"Razdel%03d", int(folders.size()));
    folders.push_back(folders[parent] + L"\\" + name);
    depth.push_back(depth[parent] + 1);
    ::CreateDirectoryW(folders.back().c_str(), nullptr);
  }
  if (!WriteRandomFile(pages + L"\\index.htm", 1024 + rnd.Below(7 * 1024 + 1), rnd)) return 1;
  for (int i = 1; i < Pages; ++i) {
    const std::wstring& folder = folders[size_t(rnd.Below(folders.size()))];
    wchar_t name[32];
    std::swprintf(name, 32, i % 5 ? L"page%04d.htm" : L"pict%04d.gif", i);
    if (!WriteRandomFile(folder + L"\\" + name, 1024 + rnd.Below(7 * 1024 + 1), rnd)) return 1;
  }
  std::printf("medium files=%d pages=%d folders=%d\n", ProductFiles, Pages, PageFolders);
  return 0;
}

struct TProcess {
  PROCESS_INFORMATION Info{};
  // A console program's output goes nowhere.
  bool Start(const std::wstring& exe, const std::wstring& args = L"",
             const std::wstring& dir = L"") {
    std::wstring cmd = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    std::wstring folder = dir.empty() ? exe.substr(0, exe.find_last_of(L'\\')) : dir;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &sa, OPEN_EXISTING, 0, nullptr);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nul;
    BOOL ok = ::CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, TRUE, 0, nullptr,
                               folder.c_str(), &si, &Info);
    if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
    if (ok)
      return true;
    std::fprintf(stderr, "cannot start %ls (%lu)\n", exe.c_str(), ::GetLastError());
    return false;
  }
  SIZE_T PeakWorkingSet() const {
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    return ::GetProcessMemoryInfo(Info.hProcess, &pmc, sizeof pmc) ? pmc.PeakWorkingSetSize : 0;
  }
  bool Ended(DWORD ms = 0) const { return ::WaitForSingleObject(Info.hProcess, ms) == WAIT_OBJECT_0; }
  ~TProcess() {
    if (!Info.hProcess) return;
    if (!Ended(20000)) ::TerminateProcess(Info.hProcess, 1);
    ::CloseHandle(Info.hThread);
    ::CloseHandle(Info.hProcess);
  }
};



// A visible message box of the process, found among the dialogs only: enumerating
// every window of the desktop a hundred times a second slows the server of the Wine
// world that the copy needs.
HWND VisibleDialog(DWORD pid) {
  HWND wnd = nullptr;
  while ((wnd = ::FindWindowExW(nullptr, wnd, L"#32770", nullptr)) != nullptr) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(wnd, &owner);
    if (owner == pid && ::IsWindowVisible(wnd)) return wnd;
  }
  return nullptr;
}

// The window is up, painted and its thread back in its message loop.
bool Answers(HWND wnd) {
  DWORD_PTR r;
  return ::SendMessageTimeoutW(wnd, WM_NULL, 0, 0, SMTO_BLOCK, 20000, &r) != 0;
}

// Waits for a visible window of the class that has reached its message loop.
HWND WaitWindow(const TProcess& p, const wchar_t* cls, double start, double& ms) {
  while (Now() - start < 60000) {
    if (HWND wnd = VisibleWindow(p.Info.dwProcessId, cls)) {
      if (Answers(wnd)) {
        ms = Now() - start;
        return wnd;
      }
    }
    if (p.Ended(1)) break;
  }
  return nullptr;
}

std::wstring ServerText(HWND wnd) {
  // Read without a message to the window, so that the copy is not disturbed.
  wchar_t text[256] = {};
  ::InternalGetWindowText(wnd, text, 256);
  return text;
}

BOOL CALLBACK ChildByText(HWND wnd, LPARAM lp) {
  auto* f = reinterpret_cast<std::pair<const wchar_t*, HWND>*>(lp);
  if (ServerText(wnd) == f->first) {
    f->second = wnd;
    return FALSE;
  }
  return TRUE;
}

HWND FindChild(HWND parent, const wchar_t* text) {
  std::pair<const wchar_t*, HWND> f{text, nullptr};
  ::EnumChildWindows(parent, ChildByText, reinterpret_cast<LPARAM>(&f));
  return f.second;
}

// The window of the progress bar as a 24-bit picture.
void SaveWindowPicture(HWND wnd, const std::wstring& path) {
  RECT r;
  ::GetWindowRect(wnd, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = ::GetDC(nullptr);
  HDC mem = ::CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bmp = ::CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(mem, bmp);
  ::BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  ::SelectObject(mem, old);
  DWORD stride = DWORD((w * 3 + 3) & ~3), size = stride * DWORD(h);
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
  fh.bfSize = fh.bfOffBits + size;
  HANDLE f = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n;
  ::WriteFile(f, &fh, sizeof fh, &n, nullptr);
  ::WriteFile(f, &bi.bmiHeader, sizeof bi.bmiHeader, &n, nullptr);
  ::WriteFile(f, bits, size, &n, nullptr);
  ::CloseHandle(f);
  ::DeleteObject(bmp);
  ::DeleteDC(mem);
  ::ReleaseDC(nullptr, screen);
}

int PagesThereAt(HWND bar) {
  DWORD_PTR pos = 0;
  ::SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_BLOCK, 5000, &pos);
  return int(pos);
}

// A copying installation from the click to the final question, which is answered with
// Cancel so that nothing starts. Phases: start-up to the main window; the click to the
// product's progress window (player check, folder); the product's files; the listing
// of the pages; the pages' copy; the shortcuts and settings to the final question.
int RunSetup(const std::wstring& setup, const std::wstring& shot) {
  TProcess p;
  double t0 = Now();
  if (!p.Start(setup)) return 1;
  double window = 0;
  HWND main = WaitWindow(p, L"TFormMain", t0, window);
  HWND toCopy = main ? FindChild(main, ToCopyCaption) : nullptr;
  if (!toCopy) {
    std::fprintf(stderr, "no main window with its copy command\n");
    return 1;
  }
  SIZE_T startPeak = p.PeakWorkingSet();
  double click = Now();
  ::PostMessageW(toCopy, BM_CLICK, 0, 0);
  double productShown = -1, pagesCaption = -1, pagesShown = -1, pagesDone = -1, final = -1;
  int shotPos = -1, laterPos = -1, barMax = 0;
  SIZE_T copyPeak = 0, productPeak = 0;
  HWND box = nullptr;
  const DWORD pid = p.Info.dwProcessId;
  while (Now() - click < 300000 && !p.Ended(0)) {
    if (HWND copy = ::FindWindowW(L"TFormCopy", nullptr)) {
      std::wstring caption = ServerText(copy);
      bool visible = ::IsWindowVisible(copy);
      double t = Now();
      if (productShown < 0 && visible && caption == ProductCaption) productShown = t;
      if (pagesCaption < 0 && caption == PagesCaption) {
        pagesCaption = t;
        productPeak = p.PeakWorkingSet();
      }
      if (pagesShown < 0 && visible && caption == PagesCaption) pagesShown = t;
      // The peak while copying: read while the window is still up, since the steps
      // after the copy (shortcuts, the final question) load the shell's DLLs at once.
      if (pagesShown >= 0 && pagesDone < 0 && visible) copyPeak = p.PeakWorkingSet();
      if (pagesShown >= 0 && pagesDone < 0 && !visible) pagesDone = t;
      if (!shot.empty() && pagesShown >= 0 && shotPos < 0 && visible) {
        HWND bar = ::FindWindowExW(copy, nullptr, PROGRESS_CLASSW, nullptr);
        DWORD_PTR range = 0;
        if (bar) ::SendMessageTimeoutW(bar, PBM_GETRANGE, FALSE, 0, SMTO_BLOCK, 5000, &range);
        barMax = int(range);
        if (bar && barMax > 0 && PagesThereAt(bar) >= barMax / 3) {
          shotPos = PagesThereAt(bar);
          SaveWindowPicture(copy, shot);
          ::Sleep(700);
          laterPos = PagesThereAt(bar);
          SaveWindowPicture(copy, shot.substr(0, shot.size() - 4) + L"-later.bmp");
        }
      }
    }
    if (HWND b = VisibleDialog(pid)) {
      final = Now();
      box = b;
      break;
    }
    // Seldom enough not to slow the copy down through the server of the Wine world.
    ::Sleep(10);
  }
  if (!box) {
    std::fprintf(stderr, "no final question\n");
    return 1;
  }
  SIZE_T peak = p.PeakWorkingSet();
  if (!copyPeak) copyPeak = peak;
  wchar_t text[512] = {};
  ::GetDlgItemTextW(box, 0xFFFF, text, 512);
  bool done = std::wstring(text).find(L"Установка завершена!") == 0;
  ::PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
  if (!done) {
    std::fprintf(stderr, "the final question says: %ls\n", text);
    return 1;
  }
  if (pagesDone < 0) pagesDone = final;
  if (productShown < 0 || pagesShown < 0) {
    std::fprintf(stderr, "the progress window was not seen in both phases\n");
    return 1;
  }
  std::printf("setup window=%.1f prepare=%.1f product=%.1f listing=%.1f pages=%.1f rest=%.1f "
              "copy=%.1f total=%.1f startpeak=%lu productpeak=%lu copypeak=%lu peak=%lu",
              window, productShown - click, pagesCaption - productShown,
              pagesShown - pagesCaption, pagesDone - pagesShown, final - pagesDone, final - click,
              final - t0, (unsigned long)startPeak, (unsigned long)productPeak,
              (unsigned long)copyPeak, (unsigned long)peak);
  if (shotPos >= 0) std::printf(" shotpos=%d laterpos=%d max=%d", shotPos, laterPos, barMax);
  std::printf("\n");
  return 0;
}

double RunAndTime(const std::wstring& exe, const std::wstring& args) {
  TProcess p;
  double t = Now();
  if (!p.Start(exe, args, L"C:\\")) return -1;
  if (!p.Ended(300000)) return -1;
  DWORD code = 1;
  ::GetExitCodeProcess(p.Info.hProcess, &code);
  return code == 0 ? Now() - t : -1;
}

int RunXcopy(const std::wstring& medium, const std::wstring& target) {
  wchar_t sys[MAX_PATH];
  ::GetSystemDirectoryW(sys, MAX_PATH);
  std::wstring xcopy = std::wstring(sys) + L"\\xcopy.exe";
  std::wstring q = L"\"";
  double product = RunAndTime(xcopy, q + medium + L"\\" + ProductFolder + q + L" " + q + target +
                                         L"\\" + ProductFolder + q + L" /I /Y /Q");
  double pages = RunAndTime(xcopy, q + medium + L"\\" + PagesFolder + q + L" " + q + target +
                                       L"\\" + PagesFolder + q + L" /E /I /Y /Q /H");
  if (product < 0 || pages < 0) {
    std::fprintf(stderr, "xcopy failed\n");
    return 1;
  }
  std::printf("xcopy product=%.1f pages=%.1f total=%.1f\n", product, pages, product + pages);
  return 0;
}

// The start of a program to its window of the class, and its peak working set a little
// after; the window is then closed.
int RunStart(const wchar_t* kind, const std::wstring& exe, const wchar_t* cls) {
  TProcess p;
  double t0 = Now();
  if (!p.Start(exe)) return 1;
  double window = 0;
  HWND wnd = WaitWindow(p, cls, t0, window);
  if (!wnd) return 1;
  ::Sleep(300);
  SIZE_T peak = p.PeakWorkingSet();
  ::PostMessageW(wnd, WM_CLOSE, 0, 0);
  std::printf("%ls window=%.1f peak=%lu\n", kind, window, (unsigned long)peak);
  return 0;
}

int InstallPlayer(const std::wstring& installer) {
  HKEY key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\CLASSES\\ShockwaveFlash.ShockwaveFlash.6", 0,
                      KEY_READ, &key) == ERROR_SUCCESS) {
    ::RegCloseKey(key);
    return 0;
  }
  TProcess p;
  if (!p.Start(installer)) return 1;
  p.Ended(60000);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring mode = argc > 1 ? argv[1] : L"";
  auto arg = [&](int i) { return i < argc ? WindowsPath(argv[i]) : std::wstring(); };
  if (mode == L"medium" && argc >= 4)
    return MakeMedium(arg(2), arg(3), argc > 4 ? uint64_t(_wtoi64(argv[4])) : 7);
  if (mode == L"player" && argc >= 3) return InstallPlayer(arg(2));
  if (mode == L"setup" && argc >= 3) return RunSetup(arg(2), arg(3));
  if (mode == L"xcopy" && argc >= 4) return RunXcopy(arg(2), arg(3));
  if (mode == L"minimal" && argc >= 3) return RunStart(L"minimal", arg(2), L"BenchMinimal");
  if (mode == L"start" && argc >= 4) return RunStart(L"start", arg(2), argv[3]);
  std::fprintf(stderr, "usage: install_bench medium|player|setup|xcopy|minimal|start ...\n");
  return 2;
}
