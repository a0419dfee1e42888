// A DLL that does nothing: the tests plant it beside a program to see whether the
// program's DLL search would take it.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
