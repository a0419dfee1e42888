// Stands in for the player's installer on the test medium, steered by files in
// C:\kit-tests\install-state: it appends "ran" to player.log, registers the player's
// key when player.key exists, and stays while player.hold exists (at most a minute),
// so that a test can look at the installer while it waits.
#include <windows.h>

static bool Exists(const wchar_t* path) {
  return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  HANDLE f = ::CreateFileW(L"C:\\kit-tests\\install-state\\player.log", FILE_APPEND_DATA,
                           FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    DWORD written;
    ::WriteFile(f, "ran\r\n", 5, &written, nullptr);
    ::CloseHandle(f);
  }
  if (Exists(L"C:\\kit-tests\\install-state\\player.key")) {
    HKEY key;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\CLASSES\\ShockwaveFlash.ShockwaveFlash.6",
                          0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS)
      ::RegCloseKey(key);
  }
  for (int i = 0; i < 1200 && Exists(L"C:\\kit-tests\\install-state\\player.hold"); ++i)
    ::Sleep(50);
  return 0;
}
