// Functions of system DLLs bound at their first call, so that a run that never calls
// them never maps the DLL (and the DLLs it brings).
#pragma once
#include <windows.h>

namespace kit {

// The function of the DLL in the system folder (never one of the current folder);
// nullptr, with ERROR_PROC_NOT_FOUND, when either is missing.
void* SystemDllFunction(const wchar_t* dll, const char* name);

template <class F>
F SystemDllFunction(const wchar_t* dll, const char* name) {
  return reinterpret_cast<F>(SystemDllFunction(dll, name));
}

}  // namespace kit
