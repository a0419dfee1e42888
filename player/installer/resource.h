#pragma once
// The control DLL that the installer carries.
#define IDR_CONTROL 101
