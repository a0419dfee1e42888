// Stands in for the product shell (and its uninstaller) on the test medium: records
// that it was started, with its own path, its command line, its working folder and the
// program that started it, in C:\kit-tests\install-state\product.log, and ends.
#include <windows.h>
#include <tlhelp32.h>

#include <string>

static ULONGLONG CreationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The file name of the process that started this one; "?" once it has gone. Wine gives
// the ids of ended processes out again, so a process younger than this one that has
// the parent's id is not the parent.
static std::wstring ParentName() {
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return L"?";
  PROCESSENTRY32W pe = {sizeof pe};
  DWORD parent = 0;
  for (BOOL ok = ::Process32FirstW(snap, &pe); ok; ok = ::Process32NextW(snap, &pe))
    if (pe.th32ProcessID == ::GetCurrentProcessId()) parent = pe.th32ParentProcessID;
  std::wstring name = L"?";
  pe.dwSize = sizeof pe;
  for (BOOL ok = ::Process32FirstW(snap, &pe); ok && parent; ok = ::Process32NextW(snap, &pe))
    if (pe.th32ProcessID == parent) name = pe.szExeFile;
  ::CloseHandle(snap);
  HANDLE h = parent ? ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, parent) : nullptr;
  if (!h) return L"?";
  ULONGLONG born = CreationTime(h);
  ::CloseHandle(h);
  return born && born <= CreationTime(::GetCurrentProcess()) ? name : L"?";
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t self[MAX_PATH] = {}, cwd[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  ::GetCurrentDirectoryW(MAX_PATH, cwd);
  std::wstring text = std::wstring(L"exe ") + self + L"\r\ncmd " + ::GetCommandLineW() +
                      L"\r\ncwd " + cwd + L"\r\nparent " + ParentName() + L"\r\n";
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr,
                                nullptr);
  std::string bytes(size_t(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &bytes[0], n, nullptr,
                        nullptr);
  HANDLE f = ::CreateFileW(L"C:\\kit-tests\\install-state\\product.log", FILE_APPEND_DATA,
                           FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  DWORD written;
  ::WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  ::CloseHandle(f);
  return 0;
}
