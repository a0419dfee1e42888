// Registration of the movie player control under HKEY_LOCAL_MACHINE\Software\Classes,
// shared by the control's DllRegisterServer and by its installer.
#pragma once
#include <windows.h>
#include <string>

namespace movieplayer {

extern const CLSID ClassId;       // the control
extern const IID EventsId;        // its event dispatch interface
extern const wchar_t ClassIdText[];
extern const wchar_t ProgIdText[];
extern const wchar_t ControlName[];
extern const wchar_t FileName[];  // the control's file name in the system folder

// OLEMISC bits of the control, as GetMiscStatus answers and the registry records.
extern const DWORD MiscStatus;

// The file that the class id is registered to (InprocServer32), environment strings
// expanded and quotes removed; empty when the class id has no in-process server. Read
// from HKEY_LOCAL_MACHINE\Software\Classes, or from HKEY_CLASSES_ROOT (the view that
// COM itself uses, per-user registrations included).
std::wstring RegisteredServer(HKEY root = HKEY_LOCAL_MACHINE);

// Whether two paths name the same file: the same file on disk when both exist, else the
// same full long path (case, short names, "..", slashes and quotes aside). A bare file
// name counts as the file that the system's search finds, else the system folder's.
bool SamePath(const std::wstring& a, const std::wstring& b);

// Whether the class id, or the ProgID, already belongs to something other than the file
// at path: another in-process file, an out-of-process server, or another class id.
bool ForeignRegistration(const std::wstring& path);

// Writes the class id, its in-process server and the ProgID for the file at path.
// Returns ERROR_SUCCESS or the first registry error.
LONG RegisterServer(const std::wstring& path);

// Removes the class id and the ProgID, but only while they are registered to path: a
// control registered from another file is left alone.
LONG UnregisterServer(const std::wstring& path);

}  // namespace movieplayer
