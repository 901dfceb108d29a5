#include "platform/system/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>

namespace qox {
namespace {

constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much of [*in, end) as iconv accepts and appends it to out. Returns 0 when all
  // of it went through, otherwise the errno iconv stopped with; *in then points at the
  // offending input.
  int Convert(const char** in, const char* end, std::string& out) {
    char buffer[4096];
    while (*in < end) {
      char* src = const_cast<char*>(*in);
      std::size_t src_left = static_cast<std::size_t>(end - *in);
      char* dst = buffer;
      std::size_t dst_left = sizeof buffer;
      const std::size_t rc = iconv(cd_, &src, &src_left, &dst, &dst_left);
      const int error = rc == static_cast<std::size_t>(-1) ? errno : 0;
      out.append(buffer, static_cast<std::size_t>(dst - buffer));
      *in = src;
      if (error == E2BIG) continue;
      if (error != 0) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return error;
      }
    }
    return 0;
  }

 private:
  iconv_t cd_;
};

// Length of the well-formed UTF-8 character at s[i], or 0 when the byte there does not start
// one (overlong forms, surrogates and values past U+10FFFF count as ill-formed).
std::size_t Utf8CharLength(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() - i < len) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return len;
}

bool IsGbkTrail(unsigned char b) {
  return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

}  // namespace

bool IsGbkLead(unsigned char b) {
  return b >= 0x81 && b <= 0xFE;
}

std::string Utf8ToGbk(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  Converter converter("GBK", "UTF-8");
  std::size_t i = 0;
  while (i < utf8.size()) {
    // A run of well-formed characters goes to iconv in one piece.
    std::size_t run_end = i;
    while (run_end < utf8.size()) {
      const std::size_t len = Utf8CharLength(utf8, run_end);
      if (len == 0) break;
      run_end += len;
    }
    const char* p = utf8.data() + i;
    const char* end = utf8.data() + run_end;
    while (p < end) {
      if (converter.ok() && converter.Convert(&p, end, out) == 0) break;
      // The character at p has no GBK form (or there is no converter at all).
      const std::size_t at = static_cast<std::size_t>(p - utf8.data());
      const std::size_t len = Utf8CharLength(utf8, at);
      out += (len == 1) ? utf8[at] : '?';
      p += len;
    }
    i = run_end;
    if (i < utf8.size()) {
      out += '?';
      ++i;
    }
  }
  return out;
}

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  Converter converter("UTF-8", "GBK");
  const char* p = gbk.data();
  const char* end = p + gbk.size();
  while (p < end) {
    if (converter.ok() && converter.Convert(&p, end, out) == 0) break;
    const auto b0 = static_cast<unsigned char>(*p);
    if (b0 < 0x80) {  // only reached without a converter
      out += *p++;
      continue;
    }
    out += kReplacementUtf8;
    // A well-formed but unmapped pair is one bad character; otherwise only the lead byte is
    // dropped and the byte after it is looked at again.
    const bool pair = IsGbkLead(b0) && end - p >= 2 && IsGbkTrail(static_cast<unsigned char>(p[1]));
    p += pair ? 2 : 1;
  }
  return out;
}

}  // namespace qox
