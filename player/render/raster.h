// The stand-in player's own rasterizer: paths filled by scanlines into a 32-bit buffer,
// so the pixels come out the same on every system. Portable C++17, no platform headers.
//
//   render::TCanvas canvas(550, 400);
//   canvas.Clear({255, 255, 255, 255});
//   render::TAffine toPixels = render::TAffine::Scale(1 / 20.0);   // twips to pixels
//   render::DrawShape(canvas, shape, toPixels, swf::TCxform(), render::TQuality::High,
//                     bitmaps);
//
// Pixels are premultiplied 0xAARRGGBB (the byte order of a 32-bit top-down DIB).
#pragma once

#include "player/swf/swf.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace render {

enum class TQuality : uint8_t { Low, Medium, High, Best };
enum class TFillRule : uint8_t { EvenOdd, NonZero };

// x' = A*x + C*y + Tx, y' = B*x + D*y + Ty (the file's matrix layout).
struct TAffine {
  double A = 1, B = 0, C = 0, D = 1, Tx = 0, Ty = 0;
  static TAffine Scale(double s) { TAffine m; m.A = m.D = s; return m; }
  static TAffine Translate(double x, double y) { TAffine m; m.Tx = x; m.Ty = y; return m; }
  static TAffine From(const swf::TMatrix& m);
  TAffine Then(const TAffine& outer) const;  // this first, then outer
  bool Invert(TAffine& out) const;           // false when singular
  void Apply(double x, double y, double& ox, double& oy) const {
    ox = A * x + C * y + Tx;
    oy = B * x + D * y + Ty;
  }
};

// A path in its own coordinates: move, line and quadratic segments. Open sub-paths are
// closed for filling.
class TPath {
 public:
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void QuadTo(double cx, double cy, double x, double y);
  void Close();
  bool Empty() const { return FOps.empty(); }
  void Clear() { FOps.clear(); }

  struct TOp {
    enum : uint8_t { Move, Line, Quad } Kind;
    double X, Y, Cx, Cy;
  };
  const std::vector<TOp>& Ops() const { return FOps; }

 private:
  std::vector<TOp> FOps;
};

// The work of one picture across every draw into it and into its layers. Past a bound
// the rest of the picture is left out, so that a hostile movie still ends its frame soon
// and in bounded memory.
constexpr uint64_t MaxPictureEdges = 8u << 20;        // edges visited, segments made
constexpr uint64_t MaxPictureWork = 128u << 20;       // segment rows crossed, span pixels
constexpr uint64_t MaxPictureLayerPixels = 16u << 20; // layers of blends, filters, masks, clips
struct TWorkBudget {
  uint64_t Edges = MaxPictureEdges, Work = MaxPictureWork, LayerPixels = MaxPictureLayerPixels;
  bool Spent() const { return Edges == 0 || Work == 0; }
  // Takes n from one of the counts; false, and the count spent, when n is more than is left.
  static bool Take(uint64_t& left, uint64_t n) {
    if (n > left) {
      left = 0;
      return false;
    }
    left -= n;
    return true;
  }
};

// A straight pixel buffer. An optional mask (0..255 per pixel) scales every draw.
class TCanvas {
 public:
  TCanvas() = default;
  TCanvas(int width, int height);
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  uint32_t* Row(int y) { return FPixels.data() + std::size_t(y) * std::size_t(FWidth); }
  const uint32_t* Row(int y) const {
    return FPixels.data() + std::size_t(y) * std::size_t(FWidth);
  }
  std::vector<uint32_t>& Pixels() { return FPixels; }
  const std::vector<uint32_t>& Pixels() const { return FPixels; }
  void Clear(const swf::TRgba& c);  // straight colour
  swf::TRgba At(int x, int y) const;  // straight colour, for tests and PNG output

  // Masks: draws are scaled by the mask's coverage while one is set.
  const std::vector<uint8_t>* Mask() const { return FMask; }
  void SetMask(const std::vector<uint8_t>* mask) { FMask = mask; }

  // Drawing into an alpha mask: every paint counts as opaque.
  bool MaskMode = false;
  // Shared by the canvases of one picture; none: no bound.
  TWorkBudget* Budget = nullptr;
  // A layer of the same size and budget for the picture, or false when the budget has no
  // room for one.
  bool NewLayer(TCanvas& layer) const;

 private:
  int FWidth = 0, FHeight = 0;
  std::vector<uint32_t> FPixels;
  const std::vector<uint8_t>* FMask = nullptr;
};

// Premultiplied colour from straight 8-bit channels.
uint32_t Premultiply(const swf::TRgba& c);
swf::TRgba Unpremultiply(uint32_t p);

// Bitmaps by character id, for bitmap fills; null when the movie has none of that id.
using TBitmapLookup = std::function<const swf::TBitmap*(uint16_t id)>;

// What one fill paints at a pixel: a solid colour, a gradient or a bitmap, already in
// device space and with its colour transform applied.
struct TPaint {
  enum class TKind : uint8_t { Solid, Linear, Radial, Focal, Bitmap } Kind = TKind::Solid;
  uint32_t Color = 0;                // Solid, premultiplied
  std::vector<uint32_t> Ramp;        // gradients: 256 premultiplied colours
  uint8_t Spread = 0;                // gradients: 0 pad, 1 reflect, 2 repeat
  double Focal = 0;
  TAffine Inverse;                   // device pixel to gradient square / bitmap pixel
  const swf::TBitmap* Bitmap = nullptr;
  bool Repeat = false, Smooth = false;
  bool HasCxform = false;            // bitmaps: the transform per pixel
  swf::TCxform Cxform;
  bool Opaque() const;
};

// A paint for a fill style drawn through shapeToDevice; false when nothing is to be
// drawn (a singular matrix, a gradient without stops, a bitmap the movie lacks).
bool MakePaint(const swf::TFillStyle& style, const TAffine& shapeToDevice,
               const swf::TCxform& cx, const TBitmapLookup& bitmaps, TQuality quality,
               TPaint& out);
TPaint SolidPaint(const swf::TRgba& c, const swf::TCxform& cx = swf::TCxform());

// Work limits of one draw: segments after flattening.
constexpr std::size_t MaxSegments = 1u << 20;

// Fills a path drawn through toDevice. The core entry point: shapes, glyphs and lines
// all end here.
void FillPath(TCanvas& canvas, const TPath& path, const TAffine& toDevice, const TPaint& paint,
              TFillRule rule, TQuality quality);

// A whole shape: fills and lines of each style group in order.
void DrawShape(TCanvas& canvas, const swf::TShape& shape, const TAffine& toDevice,
               const swf::TCxform& cx, TQuality quality, const TBitmapLookup& bitmaps);

// Whether a point (in the shape's coordinates) is inside a filled area or on a line of
// the shape: what buttons hit-test against.
bool HitShape(const swf::TShape& shape, double x, double y);

}  // namespace render
