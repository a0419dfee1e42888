// GetTickCount64 needs Vista, and the headers declare it from 0x0600.
#define _WIN32_WINNT 0x0600
#include <windows.h>
#include <cstdio>

int main() {
  std::printf("%llu\n", static_cast<unsigned long long>(::GetTickCount64()));
  return 0;
}
