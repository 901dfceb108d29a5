// A second, deliberately plain reading of the INI rules (line lists and copied strings), for
// the fuzz targets to hold the real layer against. Slow and simple on purpose; shares no code
// with src/platform/system/profile.cpp.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qox_fuzz {

// Prints what broke and the bytes involved, then aborts so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what, std::string_view a, std::string_view b) {
  const auto dump = [](const char* label, std::string_view s) {
    std::fprintf(stderr, "%s (%zu bytes): \"", label, s.size());
    for (unsigned char c : s) {
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
        std::fputc(c, stderr);
      } else {
        std::fprintf(stderr, "\\x%02x", c);
      }
    }
    std::fputs("\"\n", stderr);
  };
  std::fprintf(stderr, "\nINVARIANT BROKEN: %s\n", what);
  dump("first ", a);
  dump("second", b);
  std::abort();
}

inline void Check(bool ok, const char* what, std::string_view a = {}, std::string_view b = {}) {
  if (!ok) Fail(what, a, b);
}

struct RefLine {
  std::string text;
  std::string end;  // "", "\r", "\n" or "\r\n"
  bool operator==(const RefLine&) const = default;
};

inline std::vector<RefLine> SplitLines(std::string_view s) {
  std::vector<RefLine> lines;
  std::size_t i = 0;
  while (i < s.size()) {
    RefLine line;
    while (i < s.size() && s[i] != '\r' && s[i] != '\n') line.text += s[i++];
    if (i + 1 < s.size() && s[i] == '\r' && s[i + 1] == '\n') {
      line.end = "\r\n";
      i += 2;
    } else if (i < s.size()) {
      line.end = s[i++];
    }
    lines.push_back(line);
  }
  return lines;
}

inline std::string JoinLines(const std::vector<RefLine>& lines) {
  std::string s;
  for (const RefLine& line : lines) s += line.text + line.end;
  return s;
}

inline bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

inline std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

inline bool IsLead(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x81 && b <= 0xFE;
}

// Names compare on this form: ASCII letters lowered, a double-byte character kept whole, as
// its trail byte may be a letter.
inline std::string NameKey(std::string_view s) {
  std::string key;
  for (std::size_t i = 0; i < s.size();) {
    if (IsLead(s[i]) && i + 1 < s.size()) {
      key += s.substr(i, 2);
      i += 2;
    } else {
      const char c = s[i++];
      key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
  }
  return key;
}

// What a reader returns for a written value: blanks trimmed, one pair of quotes removed.
inline std::string ReadForm(std::string_view raw) {
  std::string v = Trim(raw);
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) {
    v = v.substr(1, v.size() - 2);
  }
  return v;
}

enum class Kind { kOther, kSection, kKey };

struct RefParsed {
  Kind kind = Kind::kOther;
  std::string name;
  std::string value;
  std::size_t name_end = 0;  // in the line's text, just after the key name
};

inline RefParsed ParseLine(const std::string& text) {
  RefParsed p;
  const std::string t = Trim(text);
  if (t.empty() || t[0] == ';') return p;
  if (t[0] == '[') {
    for (std::size_t i = 1; i < t.size(); ++i) {
      if (t[i] == ']') {
        p.kind = Kind::kSection;
        p.name = Trim(t.substr(1, i - 1));
        return p;
      }
      if (IsLead(t[i])) ++i;  // a double-byte character never closes the name
    }
  }
  const std::size_t eq = t.find('=');
  if (eq == std::string::npos) return p;
  p.kind = Kind::kKey;
  p.name = Trim(t.substr(0, eq));
  p.value = ReadForm(t.substr(eq + 1));
  std::size_t lead = 0;
  while (IsBlank(text[lead])) ++lead;
  p.name_end = lead + p.name.size();
  return p;
}

struct RefLocation {
  bool section = false;
  bool key = false;
  std::size_t line = 0;  // the key's line, or the line a new key goes after
  RefParsed parsed;
};

inline RefLocation Locate(const std::vector<RefLine>& lines, std::string_view section,
                          std::string_view key) {
  RefLocation loc;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const RefParsed p = ParseLine(lines[i].text);
    if (p.kind == Kind::kSection) {
      if (loc.section) break;
      if (NameKey(p.name) == NameKey(section)) {
        loc.section = true;
        loc.line = i;
      }
    } else if (p.kind == Kind::kKey && loc.section) {
      loc.line = i;
      if (NameKey(p.name) == NameKey(key)) {
        loc.key = true;
        loc.parsed = p;
        break;
      }
    }
  }
  return loc;
}

inline std::optional<std::string> RefGet(std::string_view content, std::string_view section,
                                         std::string_view key) {
  const RefLocation loc = Locate(SplitLines(content), section, key);
  if (!loc.key) return std::nullopt;
  return loc.parsed.value;
}

inline std::string RefSet(std::string_view content, std::string_view section, std::string_view key,
                          std::string_view value) {
  std::vector<RefLine> lines = SplitLines(content);
  const RefLocation loc = Locate(lines, section, key);
  const RefLine key_line{std::string(key) + "=" + std::string(value), "\r\n"};
  if (loc.key) {
    std::string& text = lines[loc.line].text;
    text = text.substr(0, loc.parsed.name_end) + "=" + std::string(value);
  } else if (loc.section) {
    if (lines[loc.line].end.empty()) lines[loc.line].end = "\r\n";
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(loc.line) + 1, key_line);
  } else {
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = "\r\n";
    lines.push_back({"[" + std::string(section) + "]", "\r\n"});
    lines.push_back(key_line);
  }
  return JoinLines(lines);
}

// Independent of where exactly the reference puts things: the set touched at most one line of
// the content, either replacing its text (same line end) or inserting one or two whole lines at
// one place; the content's last line may gain the "\r\n" it lacked.
inline bool TouchesOneLine(std::string_view content, std::string_view out) {
  const std::vector<RefLine> b = SplitLines(out);
  const auto fits = [&](const std::vector<RefLine>& a) {
    const std::size_t n = a.size(), m = b.size();
    std::size_t p = 0, s = 0;
    while (p < n && p < m && a[p] == b[p]) ++p;
    while (s < n - p && s < m - p && a[n - 1 - s] == b[m - 1 - s]) ++s;
    if (m == n) return p == n || (p + s + 1 == n && a[p].end == b[p].end);
    if (m != n + 1 && m != n + 2) return false;
    if (p + s != n) return false;
    for (std::size_t i = p; i < p + (m - n); ++i) {
      if (b[i].end != "\r\n") return false;
    }
    return true;
  };
  std::vector<RefLine> a = SplitLines(content);
  if (fits(a)) return true;
  if (a.empty() || !a.back().end.empty()) return false;
  a.back().end = "\r\n";
  return fits(a);
}

// The value part of an input "content NUL value"; CR and LF are dropped, as a value holding a
// line break cannot be one line. Without a NUL, a colour number as the program writes one.
inline void SplitInput(std::string_view input, std::string_view& content, std::string& value) {
  const std::size_t nul = input.rfind('\0');
  if (nul == std::string_view::npos) {
    content = input;
    value = std::to_string(static_cast<int>(static_cast<unsigned>(input.size()) * 2654435761u));
    return;
  }
  content = input.substr(0, nul);
  value.clear();
  for (char c : input.substr(nul + 1)) {
    if (c != '\r' && c != '\n') value += c;
  }
}

}  // namespace qox_fuzz
