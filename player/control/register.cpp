/*
 * Writes, reads and removes the registry entries through which COM finds the control, and decides
 * whether existing entries belong to a given file. Reads can look at the machine-wide classes or
 * the merged view, while writes and deletions go to the machine-wide classes alone. Ownership
 * rests on comparing paths: the registered server is read, expanded and unquoted, then matched by
 * file identity or, failing that, by normalized text. RegisterServer does no such check itself, so
 * its caller has to ask ForeignRegistration first; UnregisterServer checks before it deletes
 * anything.
 */
#include "player/control/register.h"

#include <olectl.h>
#include <vector>

#include "base/handle.h"

namespace movieplayer {

// {D27CDB6E-AE6D-11CF-96B8-444553540000}
const CLSID ClassId = {0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {D27CDB6D-AE6D-11CF-96B8-444553540000}
const IID EventsId = {0xD27CDB6D, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// Has to spell the same id as ClassId above: the registry keys and the ProgID comparisons use this
// text, while DllGetClassObject compares the binary form.
const wchar_t ClassIdText[] = L"{D27CDB6E-AE6D-11CF-96B8-444553540000}";
const wchar_t ProgIdText[] = L"ShockwaveFlash.ShockwaveFlash.6";
const wchar_t ControlName[] = L"Movie Player Control";
const wchar_t FileName[] = L"movieplayer.ocx";

const DWORD MiscStatus = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE |
                         OLEMISC_INSIDEOUT | OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;

namespace {

const wchar_t ClassesKey[] = L"Software\\Classes";

// Keys below root: HKEY_LOCAL_MACHINE needs the Software\Classes prefix, the merged
// HKEY_CLASSES_ROOT view none.
std::wstring Prefix(HKEY root) {
  return root == HKEY_CLASSES_ROOT ? std::wstring() : std::wstring(ClassesKey) + L"\\";
}
// The root given here must also be the one the key is opened under, since the prefix depends on
// it.
std::wstring ClassKey(HKEY root = HKEY_LOCAL_MACHINE) {
  return Prefix(root) + L"CLSID\\" + ClassIdText;
}
std::wstring ProgIdKey(HKEY root = HKEY_LOCAL_MACHINE) { return Prefix(root) + ProgIdText; }

bool KeyExists(HKEY root, const std::wstring& key) {
  kit::TRegKey k;
  return ::RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, k.Out()) == ERROR_SUCCESS;
}

// value and type are set only on success, so a caller's defaults survive a failed read.
bool ReadDefault(HKEY root, const std::wstring& key, std::wstring& value,
                 DWORD* type = nullptr) {
  kit::TRegKey k;
  if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, k.Out()) != ERROR_SUCCESS)
    return false;
  DWORD t = 0, size = 0;
  // The first query fetches only the type and the size in bytes; other value types and anything
  // above 65536 bytes are refused before a buffer is taken.
  if (::RegQueryValueExW(k.Get(), nullptr, nullptr, &t, nullptr, &size) != ERROR_SUCCESS ||
      (t != REG_SZ && t != REG_EXPAND_SZ) || size > 65536)
    return false;
  // Registry strings may be stored without a terminator, so one zeroed character is added: 10
  // bytes give 5 + 1 = 6 characters. The assign below stops at the first zero.
  std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
  if (::RegQueryValueExW(k.Get(), nullptr, nullptr, &t, reinterpret_cast<BYTE*>(buf.data()),
                         &size) != ERROR_SUCCESS)
    return false;
  value.assign(buf.data());
  if (type) *type = t;
  return true;
}

// Creates the key and any missing parents, or opens what is there. A null name writes the key's
// default value.
LONG WriteValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  kit::TRegKey k;
  LONG rc = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, k.Out(), nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // The size is in bytes and includes the terminator: L"0" takes (1 + 1) * 2 = 4.
  return ::RegSetValueExW(k.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD((value.size() + 1) * sizeof(wchar_t)));
}

// RegDeleteTree is newer than the systems the control runs on.
LONG DeleteTree(HKEY root, const std::wstring& key) {
  {
    // The inner scope closes this handle before the key itself is deleted below.
    kit::TRegKey k;
    LONG rc = ::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WRITE, k.Out());
    // A missing key counts as deleted, so removing a registration twice succeeds.
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    // Index 0 is read each time because deleting a subkey moves the next one into its place;
    // counting upwards would skip some. An error ends the loop, so it cannot spin on a subkey that
    // will not go.
    for (;;) {
      // Key names have at most 255 characters, so this holds any of them with the terminator.
      wchar_t name[256];
      DWORD len = 256;
      rc = ::RegEnumKeyExW(k.Get(), 0, name, &len, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS) return rc;
      rc = DeleteTree(k.Get(), name);
      if (rc != ERROR_SUCCESS) return rc;
    }
  }
  // RegDeleteKey refuses a key that still has subkeys, hence the emptying first.
  return ::RegDeleteKeyW(root, key.c_str());
}

std::wstring SystemFolder() {
  wchar_t buf[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
  return (n > 0 && n < MAX_PATH) ? std::wstring(buf, n) : std::wstring();
}

// Strips outer blanks, then one pair of quotes, so "C:\a b.ocx" with quotes and a trailing blank
// becomes C:\a b.ocx. Text of blanks only becomes empty.
std::wstring Unquote(std::wstring s) {
  while (!s.empty() && (s.back() == L' ' || s.back() == L'\t')) s.pop_back();
  size_t first = s.find_first_not_of(L" \t");
  s.erase(0, first == std::wstring::npos ? s.size() : first);
  if (s.size() >= 2 && s.front() == L'"' && s.back() == L'"') s = s.substr(1, s.size() - 2);
  return s;
}

std::wstring LongPath(const std::wstring& path) {
  std::vector<wchar_t> buf(MAX_PATH * 2);
  DWORD n = ::GetLongPathNameW(path.c_str(), buf.data(), DWORD(buf.size()));
  // A buffer that is too small makes the call return the size needed; success returns the length
  // without the terminator, which is below the buffer size. A missing file gives 0 and so an empty
  // result, which Canonical relies on.
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = ::GetLongPathNameW(path.c_str(), buf.data(), DWORD(buf.size()));
  }
  return (n > 0 && n < buf.size()) ? std::wstring(buf.data(), n) : std::wstring();
}

// The full long form of a path, upper-cased for comparison.
std::wstring Canonical(std::wstring path) {
  path = Unquote(path);
  if (path.empty()) return path;
  if (path.find_first_of(L"\\/:") == std::wstring::npos) {
    // A bare name: where the loader's search would find it.
    wchar_t found[MAX_PATH];
    DWORD n = ::SearchPathW(nullptr, path.c_str(), nullptr, MAX_PATH, found, nullptr);
    path = (n > 0 && n < MAX_PATH) ? std::wstring(found, n) : SystemFolder() + L"\\" + path;
  }
  std::vector<wchar_t> full(MAX_PATH * 2);
  // Works on the text alone, resolving ".." and forward slashes, so the file need not exist.
  DWORD n = ::GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n + 1);
    n = ::GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
  }
  if (n > 0 && n < full.size()) path.assign(full.data(), n);
  std::wstring longer = LongPath(path);
  if (!longer.empty()) {
    path = longer;
  } else {
    // A missing file: the folder may still be given by its short name.
    size_t slash = path.find_last_of(L'\\');
    if (slash != std::wstring::npos && slash > 0) {
      // With C:\PROGRA~1\x.ocx missing, the folder is still expanded and "\x.ocx" put back after
      // it.
      std::wstring folder = LongPath(path.substr(0, slash));
      if (!folder.empty()) path = folder + path.substr(slash);
    }
  }
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  if (!path.empty()) ::CharUpperBuffW(&path[0], DWORD(path.size()));
  return path;
}

// Volume and file index of an existing file.
bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
  // Access 0 is enough to query a file's identity, and full sharing lets others keep it open. The
  // backup flag allows folders to be opened too.
  kit::THandle file(::CreateFileW(path.c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file && ::GetFileInformationByHandle(file.Get(), &info);
}

}  // namespace

std::wstring RegisteredServer(HKEY root) {
  std::wstring value;
  DWORD type = REG_SZ;
  if (!ReadDefault(root, ClassKey(root) + L"\\InprocServer32", value, &type)) return {};
  // Percent signs are expanded in plain REG_SZ values as well. If the expansion fails or does not
  // fit, the text stays as it was read.
  if (type == REG_EXPAND_SZ || value.find(L'%') != std::wstring::npos) {
    std::vector<wchar_t> buf(32768);
    DWORD n = ::ExpandEnvironmentStringsW(value.c_str(), buf.data(), DWORD(buf.size()));
    if (n > 0 && n <= buf.size()) value.assign(buf.data());
  }
  return Unquote(value);
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  const std::wstring ca = Canonical(a), cb = Canonical(b);
  // An empty path matches nothing, not even another empty one.
  if (ca.empty() || cb.empty()) return false;
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  // Identity also matches one file reached by two different paths, such as hard links, which the
  // text comparison would miss.
  if (FileIdentity(ca, ia) && FileIdentity(cb, ib))
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
  return ca == cb;
}

bool ForeignRegistration(const std::wstring& path) {
  // The merged view adds per-user entries, which may hide the machine-wide ones, so each root is
  // checked by itself.
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT}) {
    std::wstring server = RegisteredServer(root);
    if (!server.empty() && !SamePath(server, path)) return true;
    if (KeyExists(root, ClassKey(root) + L"\\LocalServer32")) return true;
    std::wstring progClass;
    if (ReadDefault(root, ProgIdKey(root) + L"\\CLSID", progClass) &&
        ::lstrcmpiW(Unquote(progClass).c_str(), ClassIdText) != 0)
      return true;
  }
  return false;
}

LONG RegisterServer(const std::wstring& path) {
  const std::wstring cls = ClassKey();
  // The registry holds the bits as decimal text: 131072 + 256 + 128 + 16 + 1 gives "131473".
  const std::wstring misc = std::to_wstring(MiscStatus);
  struct {
    std::wstring Key;
    const wchar_t* Name;
    std::wstring Value;
  } values[] = {
      {cls, nullptr, ControlName},
      {cls + L"\\InprocServer32", nullptr, path},
      {cls + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      {cls + L"\\ProgID", nullptr, ProgIdText},
      {cls + L"\\Control", nullptr, L""},
      {cls + L"\\MiscStatus", nullptr, L"0"},
      {cls + L"\\MiscStatus\\1", nullptr, misc},
      {ProgIdKey(), nullptr, ControlName},
      {ProgIdKey() + L"\\CLSID", nullptr, ClassIdText},
  };
  // Stops at the first error and leaves the values already written in place.
  for (const auto& v : values) {
    LONG rc = WriteValue(v.Key, v.Name, v.Value);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

LONG UnregisterServer(const std::wstring& path) {
  const std::wstring current = RegisteredServer();
  // Without an in-process server only a LocalServer32 key marks the class as another's, so a
  // partly written registration can still be removed.
  if (current.empty() ? KeyExists(HKEY_LOCAL_MACHINE, ClassKey() + L"\\LocalServer32")
                      : !SamePath(current, path))
    return ERROR_SUCCESS;  // another file's, not ours to remove
  std::wstring progClass;
  // The ProgID goes only while it still points to this class; another control may have taken it
  // over.
  if (ReadDefault(HKEY_LOCAL_MACHINE, ProgIdKey() + L"\\CLSID", progClass) &&
      ::lstrcmpiW(Unquote(progClass).c_str(), ClassIdText) == 0) {
    LONG rc = DeleteTree(HKEY_LOCAL_MACHINE, ProgIdKey());
    if (rc != ERROR_SUCCESS) return rc;
  }
  return DeleteTree(HKEY_LOCAL_MACHINE, ClassKey());
}

}  // namespace movieplayer
