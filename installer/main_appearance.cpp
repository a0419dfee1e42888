// The main window's look: its blue gradient and the two-line captions of its commands.
#include "installer/appearance.h"
#include "installer/main.h"

using namespace kit;

int TFormMain::GetColorDepth() {
  TWindowDC screen;
  return ::GetDeviceCaps(screen.Get(), BITSPIXEL);
}

void TFormMain::FillGradient(int direction, int r1, int g1, int b1, int r2, int g2, int b2,
                             int x1, int y1, int x2, int y2) {
  RECT client = ClientRect();
  for (const TGradientBand& band : GradientBands(direction, r1, g1, b1, r2, g2, b2, x1, y1, x2,
                                                 y2, client.right, client.bottom)) {
    Canvas().SetBrushColor(band.Color);
    Canvas().FillRect(band.Rect);
  }
}

void TFormMain::FormPaint() {
  // Up to 8 bits per pixel, that is 256 colours, the window gets one flat colour; above that it
  // gets the gradient.
  if (GetColorDepth() <= 8) {
    SetColor(FlatBackground);
    return;
  }
  FillGradient(2, 0, 0, 250, 0, 0, 100, 0, 0, Width(), Height());
}

void TFormMain::DrawCaptionGlyph(TSpeedButton& button) {
  TBitmap& glyph = button.Glyph();
  // The glyph is 6 pixels smaller each way: a 377 by 41 button gets one of 371 by 35.
  glyph.SetSize(button.Width() - 6, button.Height() - 6);
  glyph.Canvas().SetFont(Font());
  std::wstring text = SplitCaption(button.Caption());
  // The glyph now carries the text, so a caption left on would show it twice.
  button.SetShowCaption(false);
  DrawCenteredText(glyph, text);
  button.Invalidate();
}
