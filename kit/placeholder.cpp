// Stands in for the player's installer on the demo medium: does nothing and ends.
#include <windows.h>
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
