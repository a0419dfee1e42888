// Fonts, canvases and bitmaps: small owners of GDI objects.
#pragma once
#include <windows.h>
#include <string>

#include "base/handle.h"

namespace kit {

// Colours as the system stores them (red in the low byte).
constexpr COLORREF clBlack = RGB(0, 0, 0);
constexpr COLORREF clWhite = RGB(255, 255, 255);
constexpr COLORREF clNavy = RGB(0, 0, 128);
constexpr COLORREF clTeal = RGB(0, 128, 128);
// A colour that names a system colour (as with GetSysColor): high byte set.
constexpr COLORREF SysColor(int index) { return 0xFF000000u | COLORREF(index); }
COLORREF ColorToRGB(COLORREF color);

class TFont {
public:
  TFont() = default;
  TFont(std::wstring name, int height, bool bold, COLORREF color = clBlack)
      : FName(std::move(name)), FHeight(height), FBold(bold), FColor(color) {}
  TFont(const TFont& o) : FName(o.FName), FHeight(o.FHeight), FBold(o.FBold), FColor(o.FColor) {}
  TFont& operator=(const TFont& o) {
    FName = o.FName; FHeight = o.FHeight; FBold = o.FBold; FColor = o.FColor;
    FHandle.Reset();
    return *this;
  }
  const std::wstring& Name() const { return FName; }
  // Character height in pixels, as a font's height is given in a form's design.
  int Height() const { return FHeight; }
  bool Bold() const { return FBold; }
  COLORREF Color() const { return FColor; }
  void SetColor(COLORREF c) { FColor = c; }
  HFONT Handle() const;

private:
  std::wstring FName = L"MS Sans Serif";
  int FHeight = 11;
  bool FBold = false;
  COLORREF FColor = clBlack;
  mutable TGdiObject FHandle;
};

// Drawing on a device context that the canvas does not own.
class TCanvas {
public:
  explicit TCanvas(HDC dc = nullptr) : FDC(dc) {}
  HDC Handle() const { return FDC; }
  void SetHandle(HDC dc) { FDC = dc; }
  void SetBrushColor(COLORREF c) { FBrushColor = c; }
  COLORREF BrushColor() const { return FBrushColor; }
  void FillRect(const RECT& r);
  void SetFont(const TFont& f) { FFont = f; }
  const TFont& Font() const { return FFont; }
  // DrawTextW with the canvas font and colour on a transparent background.
  int DrawText(const std::wstring& text, RECT& r, UINT format);

private:
  HDC FDC;
  COLORREF FBrushColor = clWhite;
  TFont FFont;
};

// A 24-bit bitmap with its own memory DC and canvas, white when made.
class TBitmap {
public:
  TBitmap() = default;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;
  void SetSize(int width, int height);
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  bool Empty() const { return !FBitmap; }
  HBITMAP Handle() const { return static_cast<HBITMAP>(FBitmap.Get()); }
  TCanvas& Canvas() { return FCanvas; }
  HDC DC() const { return FDC.Get(); }
  // The pixel at the bottom left decides which colour is see-through, as for glyphs.
  COLORREF TransparentColor() const;
  // Draws the bitmap at x, y with its transparent colour left out.
  void DrawTransparent(HDC dest, int x, int y) const;
  // Draws the bitmap's shape, its see-through colour left out, embossed in the system's
  // highlight and shadow colours: the look of a disabled command.
  void DrawDisabled(HDC dest, int x, int y) const;

private:
  int FWidth = 0, FHeight = 0;
  TGdiObject FBitmap;
  TMemDC FDC;
  HGDIOBJ FOldBitmap = nullptr;
  TCanvas FCanvas;
};

}  // namespace kit
