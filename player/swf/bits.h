// The reader's own tools, shared by the parts of the reader that live in files of their
// own (shapes, bitmaps, fonts): a bounds-checked cursor and the packed records.
// Not for the rest of the player.
#pragma once

#include "player/swf/swf.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace swf {
namespace bits {

// A cursor over bytes with bit access for the packed records (RECT, MATRIX, ...).
class TIn {
 public:
  TIn(const uint8_t* data, std::size_t size) : FData(data), FSize(size) {}

  bool Ok() const { return FOk; }
  void Fail() { FOk = false; }
  std::size_t Pos() const { return FPos; }
  std::size_t Left() const { return FSize - FPos; }
  std::size_t Size() const { return FSize; }
  const uint8_t* Here() const { return FData + FPos; }
  void Seek(std::size_t pos) {
    Align();
    if (pos > FSize) { FPos = FSize; FOk = false; return; }
    FPos = pos;
  }

  uint8_t U8() {
    Align();
    if (FPos >= FSize) { FOk = false; return 0; }
    return FData[FPos++];
  }
  uint16_t U16() { uint16_t lo = U8(); return uint16_t(lo | (U8() << 8)); }
  uint32_t U32() { uint32_t lo = U16(); return lo | (uint32_t(U16()) << 16); }

  void Skip(std::size_t n) {
    Align();
    if (n > Left()) { FPos = FSize; FOk = false; return; }
    FPos += n;
  }

  // A cursor over the next n bytes; this one moves past them.
  TIn Sub(std::size_t n) {
    Align();
    if (n > Left()) { FOk = false; return TIn(FData + FSize, 0, false); }
    TIn sub(FData + FPos, n);
    FPos += n;
    return sub;
  }

  // A zero-terminated string; without its terminator the read fails.
  std::string CStr() {
    Align();
    const uint8_t* start = FData + FPos;
    const void* nul = std::memchr(start, 0, Left());
    if (!nul) { FPos = FSize; FOk = false; return std::string(); }
    std::size_t len = std::size_t(static_cast<const uint8_t*>(nul) - start);
    FPos += len + 1;
    return std::string(reinterpret_cast<const char*>(start), len);
  }

  void Align() { FBitsLeft = 0; }

  uint32_t UB(unsigned n) {
    uint32_t v = 0;
    while (n--) {
      if (FBitsLeft == 0) {
        if (FPos >= FSize) { FOk = false; return 0; }
        FBits = FData[FPos++];
        FBitsLeft = 8;
      }
      --FBitsLeft;
      v = (v << 1) | ((FBits >> FBitsLeft) & 1u);
    }
    return v;
  }
  int32_t SB(unsigned n) {
    if (n == 0) return 0;
    uint32_t v = UB(n);
    if (n < 32 && (v & (1u << (n - 1)))) v |= ~((1u << n) - 1u);
    int32_t s;
    std::memcpy(&s, &v, sizeof s);
    return s;
  }
  double FB(unsigned n) { return SB(n) / 65536.0; }

 private:
  TIn(const uint8_t* data, std::size_t size, bool ok) : FData(data), FSize(size), FOk(ok) {}
  const uint8_t* FData;
  std::size_t FSize;
  std::size_t FPos = 0;
  uint8_t FBits = 0;
  unsigned FBitsLeft = 0;
  bool FOk = true;
};

int32_t ClampToInt32(double v);
TRect ReadRect(TIn& in);
TMatrix ReadMatrix(TIn& in);
TCxform ReadCxform(TIn& in, bool withAlpha);
TRgba ReadRgb(TIn& in);
TRgba ReadRgba(TIn& in);
std::vector<TFilter> ReadFilters(TIn& in);

// What a part of the reader reports back to the tag loop.
class TContext {
 public:
  virtual ~TContext() = default;
  virtual void Damaged(const std::string& what) = 0;
  virtual bool Spend(std::size_t n = 1) = 0;  // false: over the movie's element budget
  virtual TMovie& Movie() = 0;
  // Strings of the file as UTF-8: Windows-1252 before version 6.
  virtual std::string Text(const std::string& raw) const = 0;
  // Adds a character; false when the id is taken or the budget is spent.
  virtual bool Define(uint16_t id, TCharacter&& c) = 0;
};

// Shape records after the styles' bit counts; `version` is that of the DefineShape tag
// (1..4); glyphs are read as version 1 with one implicit fill. Fills into shape.Edges,
// Fills, Lines, Groups. Returns false when the records are damaged (what was read stays).
bool ReadShapeRecords(TIn& in, int version, TShape& shape, TContext& ctx);
// Style arrays of a shape (fills then lines), as DefineShape1..4 store them.
bool ReadStyles(TIn& in, int version, TShape& shape, TContext& ctx);
// A whole DefineShape body after its id: bounds, styles and records.
bool ReadShapeBody(TIn& in, int version, TShape& shape, TContext& ctx);
bool ReadMorphBody(TIn& in, int version, TMorphShape& morph, TContext& ctx);

}  // namespace bits
}  // namespace swf
