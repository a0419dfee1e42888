// What both programs rely on about the movie player component, and the routines that
// start its installer and test for it.
#pragma once
#include <windows.h>
#include <oaidl.h>
#include <string>

namespace kit {

namespace player {
// Exists once the player is installed.
constexpr wchar_t RegistrationKey[] = L"Software\\CLASSES\\ShockwaveFlash.ShockwaveFlash.6";
// The player's installer, shipped beside each program.
constexpr wchar_t InstallerFile[] = L"flashplayer6_winax.exe";
// {D27CDB6E-AE6D-11CF-96B8-444553540000}
constexpr CLSID ControlClassId = {0xD27CDB6E, 0xAE6D, 0x11CF,
                                  {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {D27CDB6D-AE6D-11CF-96B8-444553540000}
constexpr IID EventsId = {0xD27CDB6D, 0xAE6D, 0x11CF,
                          {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr DISPID DispidMovie = 102;
constexpr DISPID DispidFSCommand = 150;
constexpr DISPID DispidReadyStateChange = -609;
constexpr DISPID DispidProgress = 1958;
constexpr WORD ShowNormal = SW_SHOW;  // 5: the window in its current size and place
}  // namespace player

// Whether the player's registration key exists (opened for reading only).
bool FlashPlayerPresent();

// Runs the player's installer from programDir (with or without a trailing backslash)
// and waits for it, when the player is missing.
void CheckFlashPlayer(const std::wstring& programDir);

}  // namespace kit
