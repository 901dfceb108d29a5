#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/files.h"
#include "platform/system/gbk.h"
#include "platform/text.h"

namespace qox {
namespace {

std::size_t read_size = 65536;

// ---- Parsing ---------------------------------------------------------------------------

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// ASCII letters match in either case; a double-byte GBK character must match exactly, as its
// trail byte may look like an ASCII letter.
bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size();) {
    if (IsGbkLead(static_cast<unsigned char>(a[i]))) {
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

using Offset = std::uint64_t;
constexpr Offset kToEnd = std::numeric_limits<Offset>::max();

// A section name, key name or value as its bytes stream past: the blanks around it dropped, at
// most cap bytes of it kept, its whole length counted.
class Piece {
 public:
  explicit Piece(std::size_t cap) : cap_(cap) {}

  void Add(char c, Offset at) {
    if (IsBlank(c)) {
      // Kept only if more than blanks follows.
      if (length_ > 0) {
        if (kept_.size() + pending_.size() < cap_) pending_ += c;
        ++pending_count_;
      }
      return;
    }
    Append(c, 1, at);
  }
  void AddZeros(Offset count, Offset at) { Append('\0', count, at); }

  Offset length() const { return length_; }
  char last() const { return last_; }
  Offset end() const { return end_; }  // just after its last byte
  const std::string& kept() const { return kept_; }
  bool Is(std::string_view name) const {
    return length_ == kept_.size() && NamesEqual(kept_, name);
  }

 private:
  void Append(char c, Offset count, Offset at) {
    kept_ += pending_;
    length_ += pending_count_ + count;
    pending_.clear();
    pending_count_ = 0;
    Keep(c, count);
    last_ = c;
    end_ = at + count;
  }
  void Keep(char c, Offset count) {
    kept_.append(static_cast<std::size_t>(std::min<Offset>(count, cap_ - kept_.size())), c);
  }

  std::size_t cap_;
  std::string kept_;
  Offset length_ = 0;
  std::string pending_;  // the blanks since the last other byte, as far as they fit
  Offset pending_count_ = 0;
  char last_ = 0;
  Offset end_ = 0;
};

// The value as read: one pair of surrounding quotes removed.
std::string ValueOf(const Piece& value) {
  const std::string& kept = value.kept();
  if (value.length() >= 2 && (kept[0] == '"' || kept[0] == '\'') && value.last() == kept[0]) {
    return kept.substr(
        1, static_cast<std::size_t>(std::min<Offset>(value.length() - 2, kept.size() - 1)));
  }
  return kept;
}

// The first CR or LF from i on, or the size; memchr runs far faster than a byte loop.
std::size_t LineEndIn(std::string_view bytes, std::size_t i) {
  const char* begin = bytes.data() + i;
  const char* end = bytes.data() + bytes.size();
  if (const void* lf = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)))
    end = static_cast<const char*>(lf);
  if (const void* cr = std::memchr(begin, '\r', static_cast<std::size_t>(end - begin)))
    end = static_cast<const char*>(cr);
  return static_cast<std::size_t>(end - bytes.data());
}

// Where the first section of that name is and where its key is, if it has one.
struct Location {
  bool section_found = false;
  Offset insert_at = 0;  // after the header, or after the section's last key line
  bool insert_needs_line_end = false;
  bool key_found = false;
  Offset name_end = 0;      // just after the key's name as spelled in the file
  Offset key_line_end = 0;  // where the key line's line end, or the content, ends it
  std::string value;        // at most the scanner's cap of it
  Offset size = 0;          // bytes seen
  bool ends_in_line_end = false;
};

// Finds the Location in content that streams past in pieces, holding no more of it than the
// names and value it compares and returns. Lines end in CR, LF or CRLF; a line is a section
// header when its first non-blank character is "[" and a later one, not the second byte of a
// double-byte character, is "]"; else a key line when it holds "=" and does not start with ";".
// Only the first section of that name counts, and in it the first key of that name. done()
// says when the rest of the content can change nothing.
class Scanner {
 public:
  Scanner(std::string_view section, std::string_view key, std::size_t value_cap)
      : section_(section), key_(key), value_cap_(value_cap) {
    ResetLine();
  }

  void Feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && !done_) {
      if (skip_ && !cr_pending_) {
        // The rest of this line cannot matter: on to its end at once.
        const std::size_t stop = LineEndIn(bytes, i);
        if (stop > i) {
          pos_ += stop - i;
          loc_.ends_in_line_end = false;
          i = stop;
          continue;
        }
      }
      Byte(bytes[i++]);
    }
  }

  // A run of NUL bytes, such as a hole of a sparse file, in one step whatever its length.
  void FeedZeros(Offset count) {
    if (count == 0 || done_) return;
    if (cr_pending_ && !EndPendingLine()) return;
    const Offset at = pos_;
    pos_ += count;
    loc_.ends_in_line_end = false;
    in_line_ = true;
    if (skip_) return;
    if (start_ == Start::kLeading) {
      Open(at, false);
      if (skip_) return;
    }
    if (header_open_) {
      section_name_.AddZeros(count, at);
      trail_next_ = false;
    }
    if (loc_.section_found && !eq_seen_) {
      key_name_.AddZeros(count, at);
    } else if (key_match_) {
      value_.AddZeros(count, at);
    }
  }

  void Finish() {
    if (done_) return;
    if (cr_pending_) {
      EndPendingLine();
    } else if (in_line_) {
      EndLine(pos_, pos_);
    }
  }

  bool done() const { return done_; }
  Location location() const {
    Location loc = loc_;
    loc.size = pos_;
    return loc;
  }

 private:
  enum class Start { kLeading, kOpen };

  void Byte(char c) {
    const Offset at = pos_++;
    if (cr_pending_) {
      if (c == '\n') {
        cr_pending_ = false;
        EndLine(cr_at_, at + 1);
        loc_.ends_in_line_end = true;
        return;
      }
      if (!EndPendingLine()) return;
    }
    loc_.ends_in_line_end = c == '\r' || c == '\n';
    in_line_ = true;
    if (c == '\r') {
      cr_pending_ = true;
      cr_at_ = at;
    } else if (c == '\n') {
      EndLine(at, at + 1);
    } else if (!skip_) {
      Content(c, at);
    }
  }

  // A CR not followed by LF ends its line alone. False when that settled everything.
  bool EndPendingLine() {
    cr_pending_ = false;
    EndLine(cr_at_, cr_at_ + 1);
    return !done_;
  }

  // The first non-blank character of a line.
  void Open(Offset at, bool bracket) {
    start_ = Start::kOpen;
    open_at_ = at;
    header_open_ = bracket;
    // Before the section only headers count.
    skip_ = !bracket && !loc_.section_found;
  }

  void Content(char c, Offset at) {
    if (start_ == Start::kLeading) {
      if (IsBlank(c)) return;
      if (c == ';') {
        skip_ = true;
        return;
      }
      Open(at, c == '[');
      if (skip_) return;
    } else if (header_open_) {
      HeaderByte(c, at);
      if (skip_) return;
    }
    if (loc_.section_found) KeyByte(c, at);  // a "[" starts a key name as well
  }

  void HeaderByte(char c, Offset at) {
    if (trail_next_) {
      trail_next_ = false;
    } else if (c == ']') {
      header_open_ = false;
      header_done_ = true;
      skip_ = true;
      if (loc_.section_found) done_ = true;  // the section has ended
      return;
    } else {
      trail_next_ = IsGbkLead(static_cast<unsigned char>(c));
    }
    section_name_.Add(c, at);
  }

  void KeyByte(char c, Offset at) {
    if (eq_seen_) {
      if (key_match_) value_.Add(c, at);
    } else if (c == '=') {
      eq_seen_ = true;
      key_match_ = key_name_.Is(key_);
      if (!key_match_ && !header_open_) skip_ = true;
    } else {
      key_name_.Add(c, at);
    }
  }

  // [end, next) is the line end that ends the line, empty at the end of the content.
  void EndLine(Offset end, Offset next) {
    if (header_done_) {
      if (section_name_.Is(section_)) {
        loc_.section_found = true;
        SetInsert(end, next);
      }
    } else if (eq_seen_ && loc_.section_found) {
      if (key_match_) {
        loc_.key_found = true;
        loc_.name_end = key_name_.length() > 0 ? key_name_.end() : open_at_;
        loc_.key_line_end = end;
        loc_.value = ValueOf(value_);
        done_ = true;
      } else {
        SetInsert(end, next);
      }
    }
    ResetLine();
  }

  void SetInsert(Offset end, Offset next) {
    loc_.insert_at = next;
    loc_.insert_needs_line_end = next == end;
  }

  void ResetLine() {
    in_line_ = false;
    start_ = Start::kLeading;
    skip_ = header_open_ = header_done_ = trail_next_ = eq_seen_ = key_match_ = false;
    open_at_ = 0;
    section_name_ = Piece(section_.size() + 1);
    key_name_ = Piece(key_.size() + 1);
    value_ = Piece(value_cap_);
  }

  std::string_view section_, key_;
  std::size_t value_cap_;
  Location loc_;
  Offset pos_ = 0;
  bool done_ = false;
  bool cr_pending_ = false;
  Offset cr_at_ = 0;

  // The line under way.
  bool in_line_ = false;
  Start start_ = Start::kLeading;
  bool skip_ = false;
  bool header_open_ = false, header_done_ = false, trail_next_ = false;
  bool eq_seen_ = false, key_match_ = false;
  Offset open_at_ = 0;
  Piece section_name_{0}, key_name_{0}, value_{0};
};

// Runs of NUL bytes take the path of a sparse file's holes.
void FeedText(Scanner& scanner, std::string_view text) {
  while (!text.empty() && !scanner.done()) {
    const std::size_t zero = std::min(text.find('\0'), text.size());
    scanner.Feed(text.substr(0, zero));
    const std::size_t run = std::min(text.find_first_not_of('\0', zero), text.size());
    scanner.FeedZeros(run - zero);
    text.remove_prefix(run);
  }
}

Location Locate(std::string_view content, std::string_view section, std::string_view key,
                std::size_t value_cap) {
  Scanner scanner(section, key, value_cap);
  FeedText(scanner, content);
  scanner.Finish();
  return scanner.location();
}

// A set is the content up to cut, the new text, and the content from resume on.
struct Splice {
  Offset cut;
  std::string insert;
  Offset resume;
};

Splice PlanSet(const Location& loc, std::string_view section, std::string_view key,
               std::string_view value) {
  if (loc.key_found) {
    // The line keeps its indentation, the key's spelling and its line end.
    return {loc.name_end, "=" + std::string(value), loc.key_line_end};
  }
  std::string line = std::string(key) + "=" + std::string(value) + "\r\n";
  if (loc.section_found) {
    return {loc.insert_at, (loc.insert_needs_line_end ? "\r\n" : "") + line, loc.insert_at};
  }
  std::string text = loc.size > 0 && !loc.ends_in_line_end ? "\r\n" : "";
  text += "[" + std::string(section) + "]\r\n" + line;
  return {loc.size, text, loc.size};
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

// Calls data(offset, bytes) for the data of [from, to) of the file and hole(length) for its
// holes, in order, as long as they return true; pieces of at most read_size bytes. False on a
// read error or when a callback said so; the end of the file ends it early.
template <typename Data, typename Hole>
bool ForEachExtent(int fd, Offset from, Offset to, Data data, Hole hole) {
  std::vector<char> buffer(read_size);
  Offset pos = from, hole_at = from;  // the data from pos runs up to hole_at
  while (pos < to) {
    if (pos >= hole_at) {
      const off_t next = lseek(fd, static_cast<off_t>(pos), SEEK_DATA);
      if (next < 0 && errno == ENXIO) {  // nothing but a hole up to the end
        struct stat st;
        if (fstat(fd, &st) != 0) return false;
        const Offset end = std::min<Offset>(to, static_cast<Offset>(st.st_size));
        return end <= pos || hole(end - pos);
      }
      if (next < 0) {
        hole_at = kToEnd;  // no holes known here
      } else if (static_cast<Offset>(next) > pos) {
        const Offset skip = std::min<Offset>(static_cast<Offset>(next), to) - pos;
        if (!hole(skip)) return false;
        pos += skip;
        continue;
      } else {
        const off_t end = lseek(fd, static_cast<off_t>(pos), SEEK_HOLE);
        hole_at = end > static_cast<off_t>(pos) ? static_cast<Offset>(end) : kToEnd;
      }
    }
    const Offset want = std::min<Offset>({buffer.size(), hole_at - pos, to - pos});
    const ssize_t n =
        pread(fd, buffer.data(), static_cast<std::size_t>(want), static_cast<off_t>(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!data(pos, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return false;
    pos += static_cast<Offset>(n);
  }
  return true;
}

// Reads the file until the scanner knows enough; holes cost nothing.
bool ScanFile(int fd, Scanner& scanner) {
  const bool read = ForEachExtent(
      fd, 0, kToEnd,
      [&](Offset, std::string_view bytes) {
        scanner.Feed(bytes);
        return !scanner.done();
      },
      [&](Offset length) {
        scanner.FeedZeros(length);
        return !scanner.done();
      });
  scanner.Finish();
  return read || scanner.done();
}

// Copies [from, to) of source to the end of the new file, whose size is *size: holes stay holes.
bool CopyRange(int source, Offset from, Offset to, int fd, Offset* size) {
  return ForEachExtent(
      source, from, to,
      [&](Offset, std::string_view bytes) {
        if (lseek(fd, static_cast<off_t>(*size), SEEK_SET) < 0 ||
            !WriteAll(fd, bytes.data(), bytes.size())) {
          return false;
        }
        *size += bytes.size();
        return true;
      },
      [&](Offset length) {
        *size += length;
        return true;
      });
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Streams source (-1: none) with the splice applied into a temporary file and renames it over
// path, so that path holds either the old or the new content whatever happens on the way. A
// temporary left by a save that was killed is removed first.
bool ReplaceFile(const std::string& path, int source, const Splice& splice,
                 const struct stat* old) {
  RemoveStaleTemporaries(path);
  std::string temp_name;
  Fd fd(CreateTemporaryBeside(path, 0666, &temp_name));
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
  Offset size = 0;
  if (source >= 0) ok = ok && CopyRange(source, 0, splice.cut, fd.get(), &size);
  ok = ok && lseek(fd.get(), static_cast<off_t>(size), SEEK_SET) >= 0 &&
       WriteAll(fd.get(), splice.insert.data(), splice.insert.size());
  size += splice.insert.size();
  if (source >= 0) ok = ok && CopyRange(source, splice.resume, kToEnd, fd.get(), &size);
  ok = ok && ftruncate(fd.get(), static_cast<off_t>(size)) == 0 && fsync(fd.get()) == 0;
  // Renamed while its lock is still held, so that no clean-up takes it for a stale one.
  ok = ok && rename(temp_name.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp_name.c_str());
  ok = fd.Close() && ok;
  if (!ok) return false;
  Fd dir(open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) fsync(dir.get());  // the rename itself; the data is safe already
  return true;
}

bool HasWriteBit(mode_t mode) {
  return (mode & 0222) != 0;
}

// Opens a regular file for reading, never waiting on a pipe or a device; -1 otherwise.
int OpenRegularFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void SetProfileReadSize(std::size_t bytes) {
  read_size = std::max<std::size_t>(bytes, 1);
}

std::optional<std::string> ProfileGetValue(std::string_view content, std::string_view section,
                                           std::string_view key) {
  Location loc = Locate(content, section, key, std::string::npos);
  if (!loc.key_found) return std::nullopt;
  return std::move(loc.value);
}

std::string ProfileSetValue(std::string_view content, std::string_view section,
                            std::string_view key, std::string_view value) {
  const Splice splice = PlanSet(Locate(content, section, key, 0), section, key, value);
  std::string out(content.substr(0, static_cast<std::size_t>(splice.cut)));
  out += splice.insert;
  out.append(content.substr(static_cast<std::size_t>(splice.resume)));
  return out;
}

std::string ReadIniItem(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view defaultValue) {
  std::string target;
  if (!ResolveTrustedLinks(path, &target)) return std::string(defaultValue);
  Fd fd(OpenRegularFile(target));
  if (fd.get() < 0) return std::string(defaultValue);
  const std::string section_gbk = Utf8ToGbk(section), key_gbk = Utf8ToGbk(key);
  Scanner scanner(section_gbk, key_gbk, kIniItemMaxBytes + 1);
  if (!ScanFile(fd.get(), scanner)) return std::string(defaultValue);
  const Location loc = scanner.location();
  if (!loc.key_found) return std::string(defaultValue);
  return loc.value.substr(0, kIniItemMaxBytes);
}

bool WriteIniItem(const std::string& path, std::string_view section, std::string_view key,
                  std::string_view value) {
  if (path.empty()) return false;
  // Through the user's own links, so that the link itself stays; never through a planted one.
  std::string target;
  if (!ResolveTrustedLinks(path, &target)) return false;
  struct stat st;
  bool exists = false;
  if (lstat(target.c_str(), &st) == 0) {
    exists = true;
  } else if (errno != ENOENT || target != path) {
    return false;  // a dangling link is not made good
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

  const std::string section_gbk = Utf8ToGbk(section), key_gbk = Utf8ToGbk(key);
  Scanner scanner(section_gbk, key_gbk, 0);
  Fd source(exists ? OpenRegularFile(target) : -1);
  if (exists && (source.get() < 0 || !ScanFile(source.get(), scanner))) return false;
  scanner.Finish();
  const Splice splice = PlanSet(scanner.location(), section_gbk, key_gbk, value);
  return ReplaceFile(target, source.get(), splice, exists ? &st : nullptr);
}

}  // namespace qox
