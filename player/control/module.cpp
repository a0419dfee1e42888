// The in-process server: the module's life, its class factory and its exports.
#include <windows.h>
#include <olectl.h>

#include <new>

#include "base/text.h"
#include "player/control/control.h"
#include "player/control/register.h"

namespace movieplayer {

namespace {

HINSTANCE GInstance = nullptr;
LONG GLocks = 0;  // live objects and LockServer locks; one apartment thread uses them

class TClassFactory final : public IClassFactory {
public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    return kit::AnswerQuery(iid == IID_IUnknown || iid == IID_IClassFactory ? this : nullptr,
                            out);
  }
  // The factory is static: its references are module locks.
  STDMETHODIMP_(ULONG) AddRef() override {
    ModuleLock();
    return 2;
  }
  STDMETHODIMP_(ULONG) Release() override {
    ModuleUnlock();
    return 1;
  }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return TMovieControl::CreateInstance(iid, out);
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock)
      ModuleLock();
    else
      ModuleUnlock();
    return S_OK;
  }
};

TClassFactory GFactory;

}  // namespace

void ModuleLock() { ::InterlockedIncrement(&GLocks); }
void ModuleUnlock() { ::InterlockedDecrement(&GLocks); }
bool ModuleInUse() { return GLocks > 0; }
HINSTANCE ModuleInstance() { return GInstance; }

}  // namespace movieplayer

using namespace movieplayer;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    GInstance = instance;
    ::DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH && !reserved) {
    // Unloaded by FreeLibrary: the next load registers the class with its new address.
    UnregisterStageClass();
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != ClassId) return CLASS_E_CLASSNOTAVAILABLE;
  return GFactory.QueryInterface(iid, out);
}

STDAPI DllCanUnloadNow() { return ModuleInUse() ? S_FALSE : S_OK; }

// Registers this file, unless the class id belongs to another file: a player that is
// already installed is never taken over.
STDAPI DllRegisterServer() {
  const std::wstring self = kit::ModuleFileName(GInstance);
  if (self.empty()) return SELFREG_E_CLASS;
  if (ForeignRegistration(self)) return SELFREG_E_CLASS;
  return RegisterServer(self) == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

// Removes the registration only where it names this file.
STDAPI DllUnregisterServer() {
  const std::wstring self = kit::ModuleFileName(GInstance);
  if (self.empty()) return SELFREG_E_CLASS;
  return UnregisterServer(self) == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}
