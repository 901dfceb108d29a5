#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

#include "platform/gbk.h"

namespace qox {
namespace {

// ---- Parsing ---------------------------------------------------------------------------

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsGbkLead(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x81 && b <= 0xFE;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII letters match in either case; a double-byte GBK character must match exactly, as its
// trail byte may look like an ASCII letter.
bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size();) {
    if (IsGbkLead(a[i])) {
      const std::size_t width = (i + 1 < a.size()) ? 2 : 1;
      if (a.substr(i, width) != b.substr(i, width)) return false;
      i += width;
    } else {
      if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
      ++i;
    }
  }
  return true;
}

// One physical line: [begin, end) is its text, next is where the following line starts.
struct Line {
  std::size_t begin;
  std::size_t end;
  std::size_t next;
};

class LineReader {
 public:
  explicit LineReader(std::string_view content) : content_(content) {}

  bool Next(Line& line) {
    if (pos_ >= content_.size()) return false;
    line.begin = pos_;
    std::size_t i = content_.find_first_of("\r\n", pos_);
    if (i == std::string_view::npos) {
      line.end = line.next = content_.size();
    } else {
      line.end = i;
      line.next = (content_[i] == '\r' && i + 1 < content_.size() && content_[i + 1] == '\n')
                      ? i + 2
                      : i + 1;
    }
    pos_ = line.next;
    return true;
  }

 private:
  std::string_view content_;
  std::size_t pos_ = 0;
};

enum class LineKind { kOther, kSection, kKey };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // trimmed, quotes removed
};

ParsedLine ParseLine(std::string_view text) {
  ParsedLine parsed;
  const std::string_view trimmed = TrimBlanks(text);
  if (trimmed.empty() || trimmed.front() == ';') return parsed;
  if (trimmed.front() == '[') {
    // The first ']' that is a character of its own closes the name.
    for (std::size_t i = 1; i < trimmed.size(); i += IsGbkLead(trimmed[i]) ? 2 : 1) {
      if (trimmed[i] == ']') {
        parsed.kind = LineKind::kSection;
        parsed.name = TrimBlanks(trimmed.substr(1, i - 1));
        return parsed;
      }
    }
  }
  // '=' is never the trail byte of a GBK character, so a plain search is safe.
  const std::size_t eq = trimmed.find('=');
  if (eq == std::string_view::npos) return parsed;
  parsed.kind = LineKind::kKey;
  parsed.name = TrimBlanks(trimmed.substr(0, eq));
  std::string_view value = TrimBlanks(trimmed.substr(eq + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  parsed.value = value;
  return parsed;
}

// Where the first section of that name is and where its key is, if it has one.
struct Location {
  bool section_found = false;
  std::size_t insert_at = 0;  // after the header, or after the section's last key line
  bool insert_needs_line_end = false;
  bool key_found = false;
  Line key_line{};
  std::string_view key_name;  // as spelled in the file
  std::string_view key_value;
};

Location Locate(std::string_view content, std::string_view section, std::string_view key) {
  Location loc;
  LineReader reader(content);
  Line line;
  while (reader.Next(line)) {
    const ParsedLine parsed = ParseLine(content.substr(line.begin, line.end - line.begin));
    if (parsed.kind == LineKind::kSection) {
      if (loc.section_found) break;  // only the first section of that name counts
      if (!NamesEqual(parsed.name, section)) continue;
      loc.section_found = true;
    } else if (parsed.kind != LineKind::kKey || !loc.section_found) {
      continue;
    } else if (NamesEqual(parsed.name, key)) {
      loc.key_found = true;
      loc.key_line = line;
      loc.key_name = parsed.name;
      loc.key_value = parsed.value;
      break;
    }
    // The header or a key line of the section: a new key would go after it.
    loc.insert_at = line.next;
    loc.insert_needs_line_end = line.next == line.end;
  }
  return loc;
}

bool EndsInLineEnd(std::string_view s) {
  return !s.empty() && (s.back() == '\n' || s.back() == '\r');
}

// ---- Files -----------------------------------------------------------------------------

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a failing close can be seen.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

enum class ReadResult { kOk, kMissing, kFailed };

// Regular files only: a directory, a pipe or a device is never read.
ReadResult ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadResult::kFailed;
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadResult::kFailed;
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return ReadResult::kOk;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Opens a new file next to target, readable and writable as the umask allows.
int CreateTemporary(const std::string& target, std::string& name) {
  static std::atomic<unsigned> counter{0};
  const std::string dir = DirectoryOf(target);
  const std::size_t slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    const unsigned long long tag = ticks ^ (static_cast<unsigned long long>(getpid()) << 20) ^
                                   (static_cast<unsigned long long>(counter++) << 40);
    name = dir + "/." + base + "." + std::to_string(tag % 1000000007ULL) + ".tmp";
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes content to a temporary file and renames it over path, so that path holds either the
// old or the new content whatever happens on the way.
bool ReplaceFile(const std::string& path, std::string_view content, const struct stat* old) {
  std::string temp_name;
  Fd fd(CreateTemporary(path, temp_name));
  if (fd.get() < 0) return false;
  bool ok = true;
  if (old != nullptr) {
    // Keeping the owner needs the rights for it; when that fails the file goes to the writer,
    // which is no reason to refuse the write.
    if ((old->st_uid != geteuid() || old->st_gid != getegid()) &&
        fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
      errno = 0;
    }
    ok = fchmod(fd.get(), old->st_mode & 07777) == 0;
  }
  ok = ok && WriteAll(fd.get(), content) && fsync(fd.get()) == 0;
  ok = fd.Close() && ok;
  ok = ok && rename(temp_name.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp_name.c_str());
    return false;
  }
  Fd dir(open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) fsync(dir.get());  // the rename itself; the data is safe already
  return true;
}

bool HasWriteBit(mode_t mode) {
  return (mode & 0222) != 0;
}

}  // namespace

std::optional<std::string> ProfileGetValue(std::string_view content, std::string_view section,
                                           std::string_view key) {
  const Location loc = Locate(content, section, key);
  if (!loc.key_found) return std::nullopt;
  return std::string(loc.key_value);
}

std::string ProfileSetValue(std::string_view content, std::string_view section,
                            std::string_view key, std::string_view value) {
  const Location loc = Locate(content, section, key);
  std::string out;
  out.reserve(content.size() + section.size() + key.size() + value.size() + 8);
  if (loc.key_found) {
    // The line keeps its indentation, the key's spelling and its line end.
    const std::size_t name_end =
        static_cast<std::size_t>(loc.key_name.data() + loc.key_name.size() - content.data());
    out.append(content.substr(0, name_end));
    out += '=';
    out.append(value);
    out.append(content.substr(loc.key_line.end));
  } else if (loc.section_found) {
    out.append(content.substr(0, loc.insert_at));
    if (loc.insert_needs_line_end) out += "\r\n";
    out.append(key).append("=").append(value).append("\r\n");
    out.append(content.substr(loc.insert_at));
  } else {
    out.append(content);
    if (!content.empty() && !EndsInLineEnd(content)) out += "\r\n";
    out.append("[").append(section).append("]\r\n");
    out.append(key).append("=").append(value).append("\r\n");
  }
  return out;
}

std::string ReadIniItem(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view defaultValue) {
  std::string content;
  if (ReadWholeFile(path, content) != ReadResult::kOk) return std::string(defaultValue);
  const Location loc = Locate(content, Utf8ToGbk(section), Utf8ToGbk(key));
  if (!loc.key_found) return std::string(defaultValue);
  return std::string(loc.key_value.substr(0, kIniItemMaxBytes));
}

bool WriteIniItem(const std::string& path, std::string_view section, std::string_view key,
                  std::string_view value) {
  if (path.empty()) return false;
  std::string target = path;
  struct stat st;
  bool exists = false;
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      // Write through the link, so that the link itself stays.
      char resolved[PATH_MAX];
      if (realpath(path.c_str(), resolved) == nullptr || stat(resolved, &st) != 0) return false;
      target = resolved;
    }
    exists = true;
  } else if (errno != ENOENT) {
    return false;
  }
  if (exists) {
    if (!S_ISREG(st.st_mode) || !HasWriteBit(st.st_mode)) return false;
    if (access(target.c_str(), W_OK) != 0) return false;
  }
  struct stat dir_st;
  const std::string dir = DirectoryOf(target);
  if (stat(dir.c_str(), &dir_st) != 0 || !S_ISDIR(dir_st.st_mode) || !HasWriteBit(dir_st.st_mode) ||
      access(dir.c_str(), W_OK | X_OK) != 0) {
    return false;
  }

  std::string content;
  if (exists && ReadWholeFile(target, content) != ReadResult::kOk) return false;
  const std::string updated = ProfileSetValue(content, Utf8ToGbk(section), Utf8ToGbk(key), value);
  return ReplaceFile(target, updated, exists ? &st : nullptr);
}

}  // namespace qox
