// A stand-in program for the tests of program launch: it records how it was started in
// <its own path>.log, stays a while, and records its end.
#include <windows.h>

#include <string>

static void Append(const std::wstring& file, const std::wstring& line) {
  HANDLE f = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  std::wstring text = line + L"\r\n";
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr,
                                nullptr);
  std::string bytes(n, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &bytes[0], n, nullptr, nullptr);
  DWORD written;
  ::WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  ::CloseHandle(f);
}

int wmain() {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring log = std::wstring(self) + L".log";
  STARTUPINFOW si = {sizeof si};
  ::GetStartupInfoW(&si);
  Append(log, std::wstring(L"cmd ") + ::GetCommandLineW());
  Append(log, L"show " + std::to_wstring((si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : -1));
  ::Sleep(800);
  Append(log, L"end");
  return 0;
}
