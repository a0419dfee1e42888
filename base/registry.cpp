/*
 * Reads and writes string values under one open key at a time. A key must be opened before
 * ReadString or WriteString, which return false otherwise, while KeyExists uses a handle of its
 * own and leaves the open key alone.
 */
#include "base/registry.h"

#include <vector>

namespace kit {

bool TRegistry::OpenKey(const std::wstring& key, bool canCreate) {
  // The earlier key is closed even when the new one then fails to open.
  CloseKey();
  LONG rc = canCreate ? ::RegCreateKeyExW(FRoot, key.c_str(), 0, nullptr, 0, FAccess, nullptr,
                                          FKey.Out(), nullptr)
                      : ::RegOpenKeyExW(FRoot, key.c_str(), 0, FAccess, FKey.Out());
  return rc == ERROR_SUCCESS;
}

bool TRegistry::OpenKeyReadOnly(const std::wstring& key) {
  CloseKey();
  return ::RegOpenKeyExW(FRoot, key.c_str(), 0, KEY_READ, FKey.Out()) == ERROR_SUCCESS;
}

bool TRegistry::KeyExists(const std::wstring& key) const {
  TRegKey k;
  return ::RegOpenKeyExW(FRoot, key.c_str(), 0, KEY_READ, k.Out()) == ERROR_SUCCESS;
}

bool TRegistry::ReadString(const std::wstring& name, std::wstring& value) const {
  if (!FKey) return false;
  DWORD type = 0, size = 0;
  if (::RegQueryValueExW(FKey.Get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  // Stored text may lack its terminator, so one zero element is added: 6 bytes give 4 elements.
  std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
  if (::RegQueryValueExW(FKey.Get(), name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(buf.data()), &size) != ERROR_SUCCESS)
    return false;
  value.assign(buf.data());
  return true;
}

bool TRegistry::WriteString(const std::wstring& name, const std::wstring& value) {
  if (!FKey) return false;
  // The size is in bytes and includes the terminator: "ab" is written as 6.
  return ::RegSetValueExW(FKey.Get(), name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

}  // namespace kit
