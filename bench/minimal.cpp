// The yardstick of the start-up benchmark: the least a Windows program does to show an
// 800 x 600 window of one colour, built with the same toolchain and flags as the shell.
#include <windows.h>

static LRESULT CALLBACK WndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(wnd, msg, wp, lp);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = ::CreateSolidBrush(RGB(0x20, 0x50, 0x90));
  wc.lpszClassName = L"BenchMinimal";
  ::RegisterClassW(&wc);
  int x = (::GetSystemMetrics(SM_CXSCREEN) - 800) / 2;
  int y = (::GetSystemMetrics(SM_CYSCREEN) - 600) / 2;
  HWND wnd = ::CreateWindowExW(0, L"BenchMinimal", L"minimal", WS_POPUP, x, y, 800, 600, nullptr,
                               nullptr, instance, nullptr);
  ::ShowWindow(wnd, show);
  ::UpdateWindow(wnd);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
