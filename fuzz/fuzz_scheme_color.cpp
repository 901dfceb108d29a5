// Scheme value text to colour: ToColorValue(ToNumber(bytes)) against a reference written from
// the documented rules, plus the save/load round trip through ToText.
#include <locale.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace {

// Prints the bit patterns beside the decimal values, because two NaNs can look alike in decimal
// and still differ in their bits.
[[noreturn]] void Fail(const char* what, double got, double want) {
  std::fprintf(stderr, "\nINVARIANT BROKEN: %s: got %.17g (%016llx), want %.17g (%016llx)\n", what,
               got, static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(got)), want,
               static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(want)));
  std::abort();
}

// Walks the bytes as GBK, one or two at a time, and turns full-width forms into ASCII. For example
// A3 B1 gives '!' + 0x10, which is '1', and A1 A1 gives a space. Other pairs are copied whole, so
// a trail byte is never taken for a character of its own.
std::string RefFold(std::string_view in) {
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    const unsigned lead = static_cast<unsigned char>(in[i]);
    // A lead byte at the very end has no trail byte and is copied as a single byte.
    const bool pair = lead >= 0x81 && lead <= 0xFE && i + 1 < in.size();
    if (!pair) {
      out.push_back(in[i]);
      i += 1;
      continue;
    }
    const unsigned trail = static_cast<unsigned char>(in[i + 1]);
    if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
      out.push_back(static_cast<char>('!' + (trail - 0xA1)));
    } else if (lead == 0xA1 && trail == 0xA1) {
      out.push_back(' ');
    } else {
      out.append(in, i, 2);
    }
    i += 2;
  }
  return out;
}

bool Digit(std::string_view s, std::size_t i) {
  return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// The longest prefix of the form [sign] (digits [. digits*] | . digits) [e [sign] digits].
std::size_t RefNumberLength(std::string_view s) {
  std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  const std::size_t int_start = i;
  while (Digit(s, i)) ++i;
  bool any = i > int_start;
  // A point counts when a digit stands on either side: "5." and ".5" both have length 2, while "."
  // alone gives 0.
  if (i < s.size() && s[i] == '.' && (any || Digit(s, i + 1))) {
    ++i;
    while (Digit(s, i)) ++i;
    any = true;
  }
  if (!any) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    // The exponent is taken only if it has a digit. "1e+5" has length 4, but "1e+" stops after the
    // 1.
    if (Digit(s, j)) {
      while (Digit(s, j)) ++j;
      i = j;
    }
  }
  return i;
}

double RefNumber(std::string_view bytes) {
  // A fixed C locale keeps '.' as the decimal point whatever locale the process runs in. It is
  // made once and reused for later inputs.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const std::string folded = RefFold(bytes);
  std::string_view s = folded;
  while (!s.empty() && (s[0] == ' ' || (s[0] >= '\t' && s[0] <= '\r'))) s.remove_prefix(1);
  // Cutting the text first keeps strtod_l from accepting more than the grammar allows: "0x10" is
  // reduced to "0", and "inf" to nothing, which yields 0.0.
  const std::string prefix(s.substr(0, RefNumberLength(s)));
  if (prefix.empty()) return 0.0;
  return strtod_l(prefix.c_str(), nullptr, c_locale);
}

std::int32_t RefColor(double x) {
  if (std::isnan(x)) return 0;
  const double t = std::trunc(x);
  // Must come before the cast, as converting a double outside the 64-bit range is undefined.
  // Infinities end here too.
  if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return 0;
  const auto whole = static_cast<std::int64_t>(t);
  // Keeps the low 32 bits, so 4294967295 becomes -1 and 4294967296 becomes 0.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(whole));
}

void CheckColor(double number) {
  const std::int32_t got = qox::ToColorValue(number);
  const std::int32_t want = RefColor(number);
  if (got != want) Fail("ToColorValue", got, want);
  // What the program saves must load back as the same colour.
  const std::int32_t again = qox::ToColorValue(qox::ToNumber(qox::ToText(got)));
  if (again != got) Fail("ToText round trip", again, got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (qox::FoldFullWidth(bytes) != RefFold(bytes)) Fail("FoldFullWidth", 0, 0);
  const double got = qox::ToNumber(bytes);
  const double want = RefNumber(bytes);
  // Compares bits rather than values, so that 0.0 and -0.0 count as different.
  if (std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(want)) {
    Fail("ToNumber", got, want);
  }
  CheckColor(got);
  // The first eight bytes as a double reach NaN, infinities and the range edges directly.
  if (size >= sizeof(double)) {
    double raw;
    // Copied because the input bytes need not be aligned for a double.
    std::memcpy(&raw, data, sizeof raw);
    CheckColor(raw);
  }
  return 0;
}
