// Stands in for the player's installer in the shell's tests: records in <own path>.log
// that it ran and how long, and creates the player's registration key when a file
// <own path>.register lies beside it.
#include <windows.h>

#include <string>

static void Append(const std::wstring& file, const char* line) {
  HANDLE f = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written;
  ::WriteFile(f, line, DWORD(lstrlenA(line)), &written, nullptr);
  ::WriteFile(f, "\r\n", 2, &written, nullptr);
  ::CloseHandle(f);
}

int wmain() {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring log = std::wstring(self) + L".log";
  Append(log, "start");
  // Long enough that a caller that does not wait would be seen going on.
  ::Sleep(1500);
  if (::GetFileAttributesW((std::wstring(self) + L".register").c_str()) != INVALID_FILE_ATTRIBUTES) {
    HKEY key;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\CLASSES\\ShockwaveFlash.ShockwaveFlash.6",
                          0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
      ::RegCloseKey(key);
      Append(log, "registered");
    }
  }
  Append(log, "end");
  return 0;
}
