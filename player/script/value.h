// Values of the movie's script machine and the conversions between them, which follow
// the movie's version: the same bytes behave differently in a version 4, 6 or 7 movie.
// Portable C++17, no platform headers.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace script {

struct TObject;

enum class TType : uint8_t { Undefined, Null, Boolean, Number, String, Object };

struct TValue {
  TType Type = TType::Undefined;
  bool B = false;
  double N = 0;
  std::string S;           // UTF-8
  TObject* O = nullptr;    // owned by the heap

  TValue() = default;
  static TValue Null() { TValue v; v.Type = TType::Null; return v; }
  TValue(bool b) : Type(TType::Boolean), B(b) {}
  TValue(double n) : Type(TType::Number), N(n) {}
  TValue(int n) : Type(TType::Number), N(n) {}
  TValue(std::string s) : Type(TType::String), S(std::move(s)) {}
  TValue(const char* s) : Type(TType::String), S(s) {}
  TValue(TObject* o) : Type(o ? TType::Object : TType::Null), O(o) {}

  bool IsUndefined() const { return Type == TType::Undefined; }
  bool IsNullish() const { return Type == TType::Undefined || Type == TType::Null; }
  bool IsObject() const { return Type == TType::Object; }
  bool IsString() const { return Type == TType::String; }
  bool IsNumber() const { return Type == TType::Number; }
};

// Number as the reference player prints it: 15 significant digits, exponent form
// below 1e-5 and from 1e15 on.
std::string NumberToString(double d);
std::string NumberToRadix(double d, int radix);
// The NaN that a conversion gives: the processor's own (sign bit set), which the
// reference player does not find equal to the global NaN.
// A NaN unlike every other one made so far (a payload of its own), for values the
// reference player makes anew, which it never finds equal to another NaN.
double FreshNaN();
inline double ConvertedNaN() { return std::copysign(std::numeric_limits<double>::quiet_NaN(), -1.0); }
// String to number as the machine reads it (hex and octal forms, leading blanks);
// NaN when it does not parse.
double StringToNumber(const std::string& s, int version);
int32_t ToInt32(double d);
uint32_t ToUint32(double d);
double ToInteger(double d);

// UTF-8 <-> UTF-16 for the string methods, which count 16-bit units.
std::u16string ToUtf16(const std::string& s);
std::string ToUtf8(const std::u16string& s);
// Strings keep a lone surrogate as its own 3-byte form so that halves join again; for
// the world outside, a lone half becomes U+FFFD and split pairs are joined.
std::string ToPrintable(const std::string& s);
std::string Lower(const std::string& s);  // ASCII and Latin/Cyrillic letters
std::string Upper(const std::string& s);

}  // namespace script
