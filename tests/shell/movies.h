// Fixture movies for the shell's tests, with the places of their buttons in pixels of
// an 800 x 600 stage shown at its own size.
#pragma once
#include <windows.h>
#include <string>

namespace fixture {

// The movie's background and the colour of the title bar, as the screen shows them.
constexpr COLORREF Background = RGB(0x20, 0x50, 0x90);
constexpr COLORREF TitleColor = RGB(0xC0, 0x30, 0x30);

// The title bar: press sends "press"; the button going up, over it or outside it,
// sends "release".
constexpr RECT TitleBar = {0, 0, 800, 40};
// Pressing it sends "press"; dragging out of it while pressed sends "exit".
constexpr RECT DragExitBar = {0, 520, 800, 560};

// A row of buttons that each send one command when clicked (on the button going up).
struct TCommandButton {
  const char* Command;
  RECT Place;
};
constexpr TCommandButton CommandButtons[] = {
    {"exit", {20, 100, 90, 140}},     {"press", {100, 100, 170, 140}},
    {"release", {180, 100, 250, 140}}, {"Exit", {260, 100, 330, 140}},
    {"EXIT", {340, 100, 410, 140}},    {"Press", {420, 100, 490, 140}},
    {"PRESS", {500, 100, 570, 140}},   {"Release", {580, 100, 650, 140}},
    {"RELEASE", {660, 100, 730, 140}}, {" exit", {20, 160, 90, 200}},
    {"exit ", {100, 160, 170, 200}},  {"exit\t", {180, 160, 250, 200}},
};

// The place of a command's button; a zero rectangle for an unknown command.
RECT ButtonOf(const std::string& command);
// Writes the movie with all of the above to path.
void WriteCommandMovie(const std::wstring& path);
// The title bar of the above and an unseen button that sends "exit" when Esc is pressed.
void WriteKeyMovie(const std::wstring& path);
// The title bar and a script whose listener of keys sends "exit" for the left arrow.
void WriteKeyListenerMovie(const std::wstring& path);
// The title bar and the "exit" button of the command movie on two frames whose scripts
// each loop forever.
void WriteEndlessScriptMovie(const std::wstring& path);

}  // namespace fixture
