// What the benchmark programs share: paths given from the host, the clock, windows.
#pragma once
#include <windows.h>

#include <string>

namespace bench {

// A Unix path is taken as the Z: drive's; slashes become backslashes.
inline std::wstring WindowsPath(std::wstring p) {
  if (!p.empty() && p[0] == L'/') p = L"Z:" + p;
  for (auto& c : p)
    if (c == L'/') c = L'\\';
  return p;
}

// Milliseconds of the performance counter.
inline double Now() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  ::QueryPerformanceCounter(&t);
  return double(t.QuadPart) * 1000.0 / double(freq.QuadPart);
}

namespace detail {
struct TFind {
  DWORD Pid;
  const wchar_t* Class;
  HWND Found;
};
inline BOOL CALLBACK FindProc(HWND wnd, LPARAM lp) {
  auto* f = reinterpret_cast<TFind*>(lp);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(wnd, &pid);
  wchar_t cls[64];
  if (pid == f->Pid && ::IsWindowVisible(wnd) && ::GetClassNameW(wnd, cls, 64) &&
      lstrcmpW(cls, f->Class) == 0) {
    f->Found = wnd;
    return FALSE;
  }
  return TRUE;
}
}  // namespace detail

// A visible top-level window of the process with that class, or null.
inline HWND VisibleWindow(DWORD pid, const wchar_t* cls) {
  detail::TFind f{pid, cls, nullptr};
  ::EnumWindows(detail::FindProc, reinterpret_cast<LPARAM>(&f));
  return f.Found;
}

}  // namespace bench
