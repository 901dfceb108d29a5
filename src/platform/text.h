// Turning scheme value texts (GBK) into colour numbers and back, and ASCII case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qox {

// Only A-Z change: bytes of other characters (GBK, UTF-8) never do, whatever the locale.
char AsciiLower(char c);

// Equal when equal after AsciiLower on every byte.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Full-width ASCII forms (A3A1..A3FE) become their ASCII characters and the ideographic space
// (A1A1) a blank; everything else stays. Walks whole GBK characters, so a trail byte is never
// taken for the start of a full-width form.
std::string FoldFullWidth(std::string_view gbk);

// Folds, then reads the leading decimal floating-point number (after white space): sign,
// digits, optional fraction, optional exponent. No hexadecimal, no "inf"/"nan". No number: 0.
double ToNumber(std::string_view gbk);

// Truncates toward zero to 64 bits (NaN and anything out of that range give 0) and keeps the
// low 32 bits.
std::int32_t ToColorValue(double number);

// Signed decimal text of a colour value.
std::string ToText(std::int32_t value);

}  // namespace qox
