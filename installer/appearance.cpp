#include "installer/appearance.h"

#include <cmath>
#include <cstdlib>

// Rounds to the nearest integer, halves to the even neighbour.
static long RoundEven(double v) { return std::lrint(v); }

std::vector<TGradientBand> GradientBands(int direction, int r1, int g1, int b1, int r2, int g2,
                                         int b2, int x1, int y1, int x2, int y2, int clientWidth,
                                         int clientHeight) {
  std::vector<TGradientBand> bands;
  if (direction != 1 && direction != 2) return bands;
  double dR = (r2 - r1) / 255.0, dG = (g2 - g1) / 255.0, dB = (b2 - b1) / 255.0;
  double step, base;
  if (direction == 2) {
    step = std::abs(y2 - y1) / 256.0;
    base = y1 < y2 ? y1 : y2;
  } else {
    step = std::abs(x2 - x1) / 256.0;
    base = x1 < x2 ? x1 : x2;
  }
  bands.reserve(256);
  for (int k = 0; k < 256; ++k) {
    int red = int((r1 + RoundEven(k * dR)) & 0xFF);
    int green = int((g1 + RoundEven(k * dG)) & 0xFF);
    int blue = int((b1 + RoundEven(k * dB)) & 0xFF);
    RECT r;
    if (direction == 2) {
      r = {0, LONG(RoundEven(base + k * step)), LONG(RoundEven(clientWidth + 2.0)),
           LONG(RoundEven(base + (k + 1) * step))};
    } else {
      r = {LONG(RoundEven(base + k * step)), 0, LONG(RoundEven(base + (k + 1) * step)),
           LONG(RoundEven(clientHeight + 2.0))};
    }
    bands.push_back({RGB(red, green, blue), r});
  }
  return bands;
}

std::wstring SplitCaption(const std::wstring& caption) {
  std::wstring text = caption;
  size_t p = caption.find(L'(');
  if (p != std::wstring::npos)
    text = caption.substr(0, p) + L"\r\n" + caption.substr(p, 255);
  if (text.size() > 255) text.resize(255);
  return text;
}

void DrawCenteredText(kit::TBitmap& glyph, const std::wstring& text) {
  const UINT format = DT_WORDBREAK | DT_CENTER;
  RECT r{0, 0, glyph.Width(), 0};
  glyph.Canvas().DrawText(text, r, format | DT_CALCRECT);
  ::OffsetRect(&r, (glyph.Width() - r.right) / 2, (glyph.Height() - r.bottom) / 2);
  glyph.Canvas().DrawText(text, r, format);
}

void PlaceCommand(kit::TPanel& panel, kit::TSpeedButton& button, int left, int top, int width,
                  int height, const std::wstring& caption, const kit::TFont& font) {
  panel.SetBounds(left, top, width, height);
  panel.SetColor(PanelColor);
  button.AlignToParent();
  button.SetFont(font);
  button.SetCaption(caption);
}
