// The main window's background and button captions, as plain drawing routines that
// work on any canvas.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/graphics.h"

struct TGradientBand {
  COLORREF Color;
  RECT Rect;
};

// The 256 bands of a gradient from (r1, g1, b1) to (r2, g2, b2). Direction 1: vertical
// bands from left to right between x1 and x2; direction 2: horizontal bands from top to
// bottom between y1 and y2; any other direction gives none. Bands run across the
// client area and two pixels beyond it.
std::vector<TGradientBand> GradientBands(int direction, int r1, int g1, int b1, int r2, int g2,
                                         int b2, int x1, int y1, int x2, int y2, int clientWidth,
                                         int clientHeight);

// A caption with a parenthesised remark gets the remark on a second line; the result
// holds at most 255 characters.
std::wstring SplitCaption(const std::wstring& caption);

// Draws text into a glyph: measured for the glyph's width with word wrap, centred per
// line, and the block centred in the glyph.
void DrawCenteredText(kit::TBitmap& glyph, const std::wstring& text);

// The dark teal of screens with 256 colours or fewer.
constexpr COLORREF FlatBackground = RGB(0, 64, 64);

// The light yellow of the installer's command panels.
constexpr COLORREF PanelColor = 12582911;

// A command of the installer's windows: a panel at its place holding a flat button that
// fills it.
void PlaceCommand(kit::TPanel& panel, kit::TSpeedButton& button, int left, int top, int width,
                  int height, const std::wstring& caption, const kit::TFont& font);
