// What the benchmark programs share: paths given from the host, and the clock.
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

}  // namespace bench
