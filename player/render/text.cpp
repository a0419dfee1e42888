// Text drawn as glyph shapes: each glyph's em square is scaled to the text's size and
// filled in the text's colour, which reaches the white glyph fill as a colour transform.
#include "player/render/text.h"

#include <algorithm>
#include <cmath>

namespace render {

namespace {

swf::TCxform ColorTransform(const swf::TRgba& c, const swf::TCxform& outer) {
  swf::TCxform own;
  own.Mul[0] = c.R / 255.0f;
  own.Mul[1] = c.G / 255.0f;
  own.Mul[2] = c.B / 255.0f;
  own.Mul[3] = c.A / 255.0f;
  return own.Then(outer);
}

const TBitmapLookup& NoBitmaps() {
  static const TBitmapLookup none = [](uint16_t) -> const swf::TBitmap* { return nullptr; };
  return none;
}

// Draws a glyph whose em square is `size` units of the space that `toDevice` maps, with
// its origin at (x, y) of that space.
void DrawGlyph(TCanvas& canvas, const swf::TGlyph& glyph, double emSize, double x, double y,
               double size, const TAffine& toDevice, const swf::TCxform& cx, TQuality quality) {
  if (glyph.Shape.Edges.empty() || emSize <= 0 || !(size > 0)) return;
  TAffine m;
  m.A = m.D = size / emSize;
  m.Tx = x;
  m.Ty = y;
  DrawShape(canvas, glyph.Shape, m.Then(toDevice), cx, quality, NoBitmaps());
}

void Rect(TPath& p, double x0, double y0, double x1, double y1) {
  p.MoveTo(x0, y0);
  p.LineTo(x1, y0);
  p.LineTo(x1, y1);
  p.LineTo(x0, y1);
  p.Close();
}

}  // namespace

void DrawStaticText(TCanvas& canvas, const swf::TStaticText& text, const swf::TMovie& movie,
                    const TAffine& toDevice, const swf::TCxform& cx, TQuality quality) {
  const TAffine textToDevice = TAffine::From(text.Matrix).Then(toDevice);
  for (const swf::TTextRecord& r : text.Records) {
    const swf::TFont* font = movie.FindFont(r.FontId);
    if (!font || !font->Face) continue;
    const swf::TFontFace& face = *font->Face;
    const swf::TCxform color = ColorTransform(r.Color, cx);
    double x = r.X;
    for (const swf::TTextGlyph& g : r.Glyphs) {
      if (g.Index < face.Glyphs.size())
        DrawGlyph(canvas, face.Glyphs[g.Index], face.EmSize, x, r.Y, r.Height, textToDevice,
                  color, quality);
      x += g.Advance;
    }
  }
}

void DrawTextField(TCanvas& canvas, swf::TTextField& field, swf::TFontLibrary* devices,
                   const TAffine& toDevice, const swf::TCxform& cx, TQuality quality) {
  const swf::TTextLayout& layout = field.Layout(devices);  // may resize the box first
  const swf::TRect& b = field.Bounds;
  if (b.Width() <= 0 || b.Height() <= 0) return;

  if (field.Background || field.Border) {
    double dx[4], dy[4];
    const double fx[4] = {double(b.Left), double(b.Right), double(b.Right), double(b.Left)};
    const double fy[4] = {double(b.Top), double(b.Top), double(b.Bottom), double(b.Bottom)};
    for (int i = 0; i < 4; ++i) toDevice.Apply(fx[i], fy[i], dx[i], dy[i]);
    TPath box;
    box.MoveTo(dx[0], dy[0]);
    for (int i = 1; i < 4; ++i) box.LineTo(dx[i], dy[i]);
    box.Close();
    if (field.Background)
      FillPath(canvas, box, TAffine(), SolidPaint(field.BackgroundColor, cx),
               TFillRule::NonZero, quality);
    if (field.Border) {
      // A line one device pixel wide inside the box, whatever the field's scale.
      double mx = (dx[0] + dx[2]) / 2, my = (dy[0] + dy[2]) / 2;
      double nx[4], ny[4];  // inward normal of the edge from corner i to i + 1
      for (int i = 0; i < 4; ++i) {
        int j = (i + 1) % 4;
        double ex = dx[j] - dx[i], ey = dy[j] - dy[i];
        double len = std::sqrt(ex * ex + ey * ey);
        if (len < 1e-9) { nx[i] = ny[i] = 0; continue; }
        nx[i] = -ey / len;
        ny[i] = ex / len;
        if (nx[i] * (mx - dx[i]) + ny[i] * (my - dy[i]) < 0) { nx[i] = -nx[i]; ny[i] = -ny[i]; }
      }
      TPath frame = box;
      for (int i = 0; i < 4; ++i) {
        int prev = (i + 3) % 4;
        double ix = dx[i] + nx[i] + nx[prev], iy = dy[i] + ny[i] + ny[prev];
        if (i == 0) frame.MoveTo(ix, iy);
        else frame.LineTo(ix, iy);
      }
      frame.Close();
      FillPath(canvas, frame, TAffine(), SolidPaint(field.BorderColor, cx), TFillRule::EvenOdd,
               quality);
    }
  }

  // Field pixels (from the box's top left) to the device.
  TAffine fieldToDevice;
  fieldToDevice.A = fieldToDevice.D = 20;
  fieldToDevice.Tx = b.Left;
  fieldToDevice.Ty = b.Top;
  fieldToDevice = fieldToDevice.Then(toDevice);

  // Text that overflows the box is cut at its edges: through a mask, only then.
  const double boxW = b.Width() / 20.0, boxH = b.Height() / 20.0;
  bool overflows = false;
  for (const swf::TTextLine& l : layout.Lines)
    if (l.Top + l.Ascent + l.Descent > boxH + 0.01 || l.Left < 0 || l.Left + l.Width > boxW + 0.01)
      overflows = true;
  std::vector<uint8_t> clip;
  const std::vector<uint8_t>* outerMask = canvas.Mask();
  if (overflows && canvas.Width() > 0 && canvas.Height() > 0) {
    TCanvas shape;
    if (!canvas.NewLayer(shape)) return;  // no room left for the cut: the field is left out
    TPath box;
    Rect(box, 0, 0, boxW, boxH);
    FillPath(shape, box, fieldToDevice, SolidPaint({255, 255, 255, 255}), TFillRule::NonZero,
             quality);
    clip.resize(std::size_t(canvas.Width()) * std::size_t(canvas.Height()));
    const std::vector<uint32_t>& px = shape.Pixels();
    for (std::size_t i = 0; i < clip.size(); ++i) {
      uint32_t a = px[i] >> 24;
      if (outerMask && i < outerMask->size()) a = a * (*outerMask)[i] / 255;
      clip[i] = uint8_t(a);
    }
    canvas.SetMask(&clip);
  }

  for (const swf::TPlacedGlyph& g : layout.Glyphs) {
    if (g.Y - g.Size > boxH || g.X > boxW) continue;  // wholly outside: nothing to cut
    DrawGlyph(canvas, *g.Glyph, g.EmSize, g.X, g.Y, g.Size, fieldToDevice,
              ColorTransform(g.Color, cx), quality);
  }
  for (const swf::TUnderline& u : layout.Underlines) {
    TPath line;
    Rect(line, u.X0, u.Y, u.X1, u.Y + 1);
    FillPath(canvas, line, fieldToDevice, SolidPaint(u.Color, cx), TFillRule::NonZero, quality);
  }
  if (!clip.empty()) canvas.SetMask(outerMask);
}

}  // namespace render
