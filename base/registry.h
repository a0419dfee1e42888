// A registry accessor: a root key and at most one open key, closed with the accessor.
#pragma once
#include <windows.h>
#include <string>

#include "base/handle.h"

namespace kit {

class TRegistry {
public:
  explicit TRegistry(REGSAM access = KEY_ALL_ACCESS) : FAccess(access) {}
  HKEY RootKey() const { return FRoot; }
  void SetRootKey(HKEY root) { CloseKey(); FRoot = root; }
  // Opens the key with the accessor's rights; creates it when canCreate is set.
  bool OpenKey(const std::wstring& key, bool canCreate);
  bool OpenKeyReadOnly(const std::wstring& key);
  void CloseKey() { FKey.Reset(); }
  bool KeyExists(const std::wstring& key) const;
  bool ReadString(const std::wstring& name, std::wstring& value) const;
  bool WriteString(const std::wstring& name, const std::wstring& value);
  HKEY CurrentKey() const { return FKey.Get(); }

private:
  REGSAM FAccess;
  HKEY FRoot = HKEY_CURRENT_USER;
  TRegKey FKey;
};

}  // namespace kit
