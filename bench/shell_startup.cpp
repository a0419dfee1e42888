// Start-up benchmark of the product shell under Wine: from process start to the first
// frame of the movie on screen, against a minimal program that shows one window, in
// the same run; and the shell's peak working set.
//
//   shell_startup --shell korvel7.exe --minimal bench_minimal.exe
//                 --installer flashplayer6_winax.exe [--runs N]
// Paths may be Unix paths (they are taken as Z:...) or Windows paths.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common.h"

#include "player/swf/writer.h"

using bench::Now;
using bench::VisibleWindow;
using bench::WindowsPath;

namespace {

const COLORREF MovieColour = RGB(0x20, 0x50, 0x90);  // the bench movie and the minimal window
const wchar_t PlayerKey[] = L"Software\\CLASSES\\ShockwaveFlash.ShockwaveFlash.6";



COLORREF PixelAt(int x, int y) {
  HDC dc = ::GetDC(nullptr);
  COLORREF c = ::GetPixel(dc, x, y);
  ::ReleaseDC(nullptr, dc);
  return c;
}

POINT ScreenCentre() {
  return POINT{::GetSystemMetrics(SM_CXSCREEN) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2};
}

struct TRun {
  double Ms = -1;
  SIZE_T PeakWorkingSet = 0;
};

// Starts exe, waits for its visible window of class cls whose middle shows the movie's
// colour, reads the peak working set, then closes the program.
TRun Measure(const std::wstring& exe, const wchar_t* cls) {
  TRun run;
  POINT centre = ScreenCentre();
  // The previous window must have gone from the screen first.
  for (int i = 0; i < 500 && PixelAt(centre.x, centre.y) == MovieColour; ++i) ::Sleep(10);

  std::wstring cmd = L"\"" + exe + L"\"";
  std::wstring dir = exe.substr(0, exe.find_last_of(L'\\'));
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  double start = Now();
  if (!::CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(),
                        &si, &pi)) {
    std::fprintf(stderr, "cannot start %ls (%lu)\n", exe.c_str(), ::GetLastError());
    return run;
  }
  HWND wnd = nullptr;
  while (Now() - start < 30000) {
    if (!wnd) wnd = VisibleWindow(pi.dwProcessId, cls);
    if (wnd) {
      RECT r;
      ::GetWindowRect(wnd, &r);
      if (PixelAt((r.left + r.right) / 2, (r.top + r.bottom) / 2) == MovieColour) {
        run.Ms = Now() - start;
        break;
      }
    }
    if (::WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0) break;
  }
  // The peak once the first frame is up and the movie has played a little.
  ::Sleep(300);
  PROCESS_MEMORY_COUNTERS pmc = {sizeof pmc};
  if (::GetProcessMemoryInfo(pi.hProcess, &pmc, sizeof pmc)) run.PeakWorkingSet = pmc.PeakWorkingSetSize;
  if (wnd) ::PostMessageW(wnd, WM_CLOSE, 0, 0);
  if (::WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) ::TerminateProcess(pi.hProcess, 1);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return run;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool WriteBenchMovie(const std::wstring& path) {
  swf::TMovieWriter w(6, swf::TRect{0, 0, 16000, 12000});
  w.SetBackgroundColor(swf::TRgba{GetRValue(MovieColour), GetGValue(MovieColour),
                                  GetBValue(MovieColour), 255});
  w.DefineShape(1, swf::TRect{0, 0, 16000, 800}, swf::TRgba{0xC0, 0x30, 0x30, 255});
  w.Place(1, 1);
  w.DoAction({swf::ActStop()});
  w.ShowFrame();
  auto data = w.Finish();
  HANDLE f = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  ::WriteFile(f, data.data(), DWORD(data.size()), &written, nullptr);
  ::CloseHandle(f);
  return written == data.size();
}

bool PlayerPresent() {
  HKEY key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, PlayerKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  ::RegCloseKey(key);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring shell, minimal, installer;
  int runs = 9;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::wstring k = argv[i], v = argv[i + 1];
    if (k == L"--shell") shell = WindowsPath(v);
    else if (k == L"--minimal") minimal = WindowsPath(v);
    else if (k == L"--installer") installer = WindowsPath(v);
    else if (k == L"--runs") runs = std::max(1, _wtoi(v.c_str()));
  }
  if (shell.empty() || minimal.empty()) {
    std::fprintf(stderr, "usage: shell_startup --shell EXE --minimal EXE [--installer EXE] [--runs N]\n");
    return 2;
  }
  if (!PlayerPresent() && !installer.empty()) {
    std::wstring cmd = L"\"" + installer + L"\"";
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    if (::CreateProcessW(installer.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                         &si, &pi)) {
      ::WaitForSingleObject(pi.hProcess, 60000);
      ::CloseHandle(pi.hThread);
      ::CloseHandle(pi.hProcess);
    }
  }
  if (!PlayerPresent()) {
    std::fprintf(stderr, "the player is not installed\n");
    return 1;
  }

  // The shell in a product folder of its own with a one-colour movie.
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  std::wstring dir = std::wstring(temp) + L"korvel7-bench";
  ::CreateDirectoryW(dir.c_str(), nullptr);
  std::wstring shellCopy = dir + L"\\korvel7.exe";
  if (!::CopyFileW(shell.c_str(), shellCopy.c_str(), FALSE) ||
      !WriteBenchMovie(dir + L"\\menu.swf")) {
    std::fprintf(stderr, "cannot prepare %ls\n", dir.c_str());
    return 1;
  }

  // One run of each first, so that both start from warm caches.
  Measure(minimal, L"BenchMinimal");
  Measure(shellCopy, L"TForm1");
  std::vector<double> shellMs, minimalMs;
  SIZE_T peak = 0, minimalPeak = 0;
  for (int i = 0; i < runs; ++i) {
    TRun m = Measure(minimal, L"BenchMinimal");
    TRun s = Measure(shellCopy, L"TForm1");
    if (m.Ms >= 0) minimalMs.push_back(m.Ms);
    if (s.Ms >= 0) shellMs.push_back(s.Ms);
    peak = std::max(peak, s.PeakWorkingSet);
    minimalPeak = std::max(minimalPeak, m.PeakWorkingSet);
    std::printf("run %d: minimal %.1f ms, shell %.1f ms, shell peak %.1f MB\n", i + 1, m.Ms, s.Ms,
                double(s.PeakWorkingSet) / (1024.0 * 1024.0));
  }
  ::DeleteFileW((dir + L"\\menu.swf").c_str());
  ::DeleteFileW(shellCopy.c_str());
  ::RemoveDirectoryW(dir.c_str());

  if (shellMs.size() != size_t(runs) || minimalMs.size() != size_t(runs)) {
    std::fprintf(stderr, "some runs did not show their first frame\n");
    return 1;
  }
  double ms = Median(shellMs), base = Median(minimalMs), ratio = ms / base;
  double mb = double(peak) / (1024.0 * 1024.0);
  std::printf("\nstart-up to first frame, median of %d runs:\n", runs);
  std::printf("  minimal window program  %8.1f ms\n", base);
  std::printf("  korvel7                 %8.1f ms\n", ms);
  std::printf("  ratio                   %8.2f   (goal: at most 1.50) %s\n", ratio,
              ratio <= 1.5 ? "ok" : "MISSED");
  std::printf("peak working set:\n");
  std::printf("  minimal window program  %8.1f MB\n", double(minimalPeak) / (1024.0 * 1024.0));
  std::printf("  korvel7                 %8.1f MB   (goal: under 16 MB) %s\n", mb,
              mb < 16.0 ? "ok" : "MISSED");
  // Under Wine the figure includes Wine's own libraries, which the minimal program
  // carries as well; the difference is what the shell itself adds.
  std::printf("  korvel7 above minimal   %8.1f MB\n",
              (double(peak) - double(minimalPeak)) / (1024.0 * 1024.0));
  return 0;
}
