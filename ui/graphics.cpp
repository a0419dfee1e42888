/*
 * Wraps GDI fonts, drawing and off-screen bitmaps. A font makes its HFONT on first use, a canvas
 * draws on whichever DC it was last given, and a bitmap binds its canvas to its own memory DC in
 * SetSize. The two masked drawing methods share TMask, which separates a bitmap's shape from its
 * see-through colour.
 */
#include "ui/graphics.h"

namespace kit {

COLORREF ColorToRGB(COLORREF color) {
  // A set high byte marks a system colour index in the low byte: 0xFF00000F asks GetSysColor for
  // index 15.
  return (color & 0xFF000000u) ? ::GetSysColor(int(color & 0xFF)) : color;
}

HFONT TFont::Handle() const {
  if (!FHandle) {
    LOGFONTW lf{};
    // A negative lfHeight asks for character height, without the internal leading, so 11 is passed
    // as -11. Colour is no part of an HFONT, which is why SetColor can keep the handle.
    lf.lfHeight = -FHeight;
    lf.lfWeight = FBold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = DEFAULT_QUALITY;
    lstrcpynW(lf.lfFaceName, FName.c_str(), LF_FACESIZE);
    FHandle.Reset(::CreateFontIndirectW(&lf));
  }
  return static_cast<HFONT>(FHandle.Get());
}

void TCanvas::FillRect(const RECT& r) {
  TGdiObject brush(::CreateSolidBrush(ColorToRGB(FBrushColor)));
  ::FillRect(FDC, &r, static_cast<HBRUSH>(brush.Get()));
}

int TCanvas::DrawText(const std::wstring& text, RECT& r, UINT format) {
  TSelectObject font(FDC, FFont.Handle());
  ::SetTextColor(FDC, ColorToRGB(FFont.Color()));
  int oldMode = ::SetBkMode(FDC, TRANSPARENT);
  int h = ::DrawTextW(FDC, text.c_str(), int(text.size()), &r, format);
  ::SetBkMode(FDC, oldMode);
  return h;
}

void TBitmap::SetSize(int width, int height) {
  // GDI does not delete a bitmap that is selected into a DC, so the original one goes back in
  // before both are released.
  if (FDC && FOldBitmap) ::SelectObject(FDC.Get(), FOldBitmap);
  FBitmap.Reset();
  FDC.Reset();
  FWidth = width > 0 ? width : 0;
  FHeight = height > 0 ? height : 0;
  TWindowDC screen;
  FDC.Reset(::CreateCompatibleDC(screen.Get()));
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  // A DIB section can't have a zero side: a size of 0 x 20 is stored as such but backed by 1 x 20
  // pixels.
  bi.bmiHeader.biWidth = FWidth ? FWidth : 1;
  bi.bmiHeader.biHeight = FHeight ? FHeight : 1;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  FBitmap.Reset(::CreateDIBSection(screen.Get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  FOldBitmap = ::SelectObject(FDC.Get(), FBitmap.Get());
  FCanvas.SetHandle(FDC.Get());
  RECT all{0, 0, FWidth, FHeight};
  FCanvas.SetBrushColor(clWhite);
  FCanvas.FillRect(all);
}

COLORREF TBitmap::TransparentColor() const {
  return FDC ? ::GetPixel(FDC.Get(), 0, FHeight - 1) : clWhite;
}

namespace {

// A monochrome mask of a bitmap: 1 where it has its see-through colour, 0 elsewhere.
struct TMask {
  TMask(HDC dest, HDC source, int width, int height, COLORREF transparent)
      : DC(::CreateCompatibleDC(dest)), Bitmap(::CreateBitmap(width, height, 1, 1, nullptr)),
        Select(DC.Get(), Bitmap.Get()) {
    // In a colour to monochrome blit, pixels equal to the source's background colour become 1 and
    // the others 0. The source DC gets its own background colour back afterwards.
    COLORREF oldBk = ::SetBkColor(source, transparent);
    ::BitBlt(DC.Get(), 0, 0, width, height, source, 0, 0, SRCCOPY);
    ::SetBkColor(source, oldBk);
  }
  // The order of these members matters: each is built from the ones above it, and the selection
  // ends before the bitmap and DC go.
  TMemDC DC;
  TGdiObject Bitmap;
  TSelectObject Select;
};

}  // namespace

void TBitmap::DrawTransparent(HDC dest, int x, int y) const {
  if (!FDC || !FWidth || !FHeight) return;
  // A monochrome mask of the see-through colour, then the classic AND/OR blit: works on
  // every Windows without another library.
  TMask mask(dest, FDC.Get(), FWidth, FHeight, TransparentColor());

  // Image with the see-through part black.
  TMemDC imgDC(::CreateCompatibleDC(dest));
  TGdiObject img(::CreateCompatibleBitmap(dest, FWidth, FHeight));
  TSelectObject selImg(imgDC.Get(), img.Get());
  ::BitBlt(imgDC.Get(), 0, 0, FWidth, FHeight, FDC.Get(), 0, 0, SRCCOPY);
  ::SetBkColor(imgDC.Get(), RGB(0, 0, 0));
  ::SetTextColor(imgDC.Get(), RGB(255, 255, 255));
  ::BitBlt(imgDC.Get(), 0, 0, FWidth, FHeight, mask.DC.Get(), 0, 0, SRCAND);

  // A monochrome source is drawn with 0 as the text colour and 1 as the background colour. The AND
  // therefore blackens the shape on the target and keeps the rest, and the OR then drops the image
  // into the black hole.
  COLORREF oldDestBk = ::SetBkColor(dest, RGB(255, 255, 255));
  COLORREF oldDestText = ::SetTextColor(dest, RGB(0, 0, 0));
  ::BitBlt(dest, x, y, FWidth, FHeight, mask.DC.Get(), 0, 0, SRCAND);
  ::BitBlt(dest, x, y, FWidth, FHeight, imgDC.Get(), 0, 0, SRCPAINT);
  ::SetBkColor(dest, oldDestBk);
  ::SetTextColor(dest, oldDestText);
}

void TBitmap::DrawDisabled(HDC dest, int x, int y) const {
  if (!FDC || !FWidth || !FHeight) return;
  TMask mask(dest, FDC.Get(), FWidth, FHeight, TransparentColor());
  // Paints the brush where the mask is 0 (the shape) and keeps the rest: D ^ ((D ^ P) & S)
  // with S white outside the shape.
  const DWORD paintShape = 0x00B8074A;
  COLORREF oldBk = ::SetBkColor(dest, RGB(255, 255, 255));
  COLORREF oldText = ::SetTextColor(dest, RGB(0, 0, 0));
  // The highlight goes first, one pixel right and down; the shadow, drawn second at the exact
  // place, covers it where they overlap.
  struct {
    int Offset, Color;
  } layers[] = {{1, COLOR_BTNHIGHLIGHT}, {0, COLOR_BTNSHADOW}};
  for (const auto& layer : layers) {
    TGdiObject brush(::CreateSolidBrush(::GetSysColor(layer.Color)));
    TSelectObject selBrush(dest, brush.Get());
    ::BitBlt(dest, x + layer.Offset, y + layer.Offset, FWidth, FHeight, mask.DC.Get(), 0, 0,
             paintShape);
  }
  ::SetBkColor(dest, oldBk);
  ::SetTextColor(dest, oldText);
}

}  // namespace kit
