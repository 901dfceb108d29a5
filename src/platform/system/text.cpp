/*
 * Number text passes through three stages: full-width forms are folded to ASCII, a hand-written
 * scan measures the longest decimal prefix, and strtod converts just that prefix. The scan sets
 * the grammar, so trailing text is ignored rather than rejected. The narrowing to a 32-bit colour
 * is a separate step that callers apply to the resulting double.
 */
#include "platform/text.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>

#include "platform/system/gbk.h"

namespace qox {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Length of the number's text at the start of s (sign included), 0 when there is none.
std::size_t ScanDecimal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    std::size_t j = i + 1;
    std::size_t fraction = 0;
    while (j < s.size() && IsDigit(s[j])) ++j, ++fraction;
    // The point is taken only with a digit on some side: "5." and ".5" pass whole, while "." alone
    // ends as no number.
    if (digits + fraction > 0) i = j;
    digits += fraction;
  }
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    // An exponent without digits is left out, so "2e+" scans as "2" with length 1.
    if (j < s.size() && IsDigit(s[j])) {
      while (j < s.size() && IsDigit(s[j])) ++j;
      i = j;
    }
  }
  return i;
}

locale_t CLocale() {
  // Created once and kept for the life of the process; it fixes "." as the decimal point whatever
  // the user's locale.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c_locale;
}

}  // namespace

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string FoldFullWidth(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size());
  for (std::size_t i = 0; i < gbk.size();) {
    const auto lead = static_cast<unsigned char>(gbk[i]);
    // A lead byte with nothing after it is copied alone, which keeps the read of the trail byte in
    // bounds.
    if (!IsGbkLead(lead) || i + 1 == gbk.size()) {
      out += gbk[i++];
      continue;
    }
    const auto trail = static_cast<unsigned char>(gbk[i + 1]);
    if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
      // For example A3 B1 becomes 31, the digit "1".
      out += static_cast<char>(trail - 0x80);
    } else if (lead == 0xA1 && trail == 0xA1) {
      out += ' ';
    } else {
      out.append(gbk.substr(i, 2));
    }
    i += 2;
  }
  return out;
}

double ToNumber(std::string_view gbk) {
  const std::string folded = FoldFullWidth(gbk);
  std::string_view rest = folded;
  while (!rest.empty() && IsSpace(rest.front())) rest.remove_prefix(1);
  const std::size_t length = ScanDecimal(rest);
  if (length == 0) return 0.0;
  // Only the scanned prefix reaches strtod, so it cannot read hex or "inf" on its own.
  const std::string prefix(rest.substr(0, length));
  const locale_t c_locale = CLocale();
  if (c_locale == static_cast<locale_t>(0)) return std::strtod(prefix.c_str(), nullptr);
  return strtod_l(prefix.c_str(), nullptr, c_locale);
}

std::int32_t ToColorValue(double number) {
  // -2^63 is exact as a double; the upper bound 2^63 itself is already out of range.
  if (!(number >= -0x1p63 && number < 0x1p63)) return 0;
  const auto whole = static_cast<std::int64_t>(number);
  // Going through unsigned wraps modulo 2^32: 4294967295 becomes -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(whole));
}

std::string ToText(std::int32_t value) {
  return std::to_string(value);
}

}  // namespace qox
