// WriteIniItem and ReadIniItem on a real file, read in small pieces: the file ends up holding
// exactly what the reference computes, the read gives the written value, and no temporary file is
// left behind. Input as for fuzz_profile; an empty content means the file does not exist yet.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ini_reference.h"
#include "platform/profile.h"

namespace {

// The section name in the file's own encoding. The reference works on raw file bytes and takes
// this form, while ReadIniItem and WriteIniItem are given the UTF-8 form below; both must name the
// same characters.
constexpr std::string_view kSectionGbk = "\xD1\xD5\xC9\xAB";
constexpr char kSectionUtf8[] = "\xE9\xA2\x9C\xE8\x89\xB2";  // "颜色"
constexpr char kDefault[] = "<default>";

std::string& Directory() {
  static std::string dir;
  return dir;
}

// Deletes the entries first because rmdir refuses a directory that still holds files. It does not
// descend, which is enough as the test creates plain files directly in the directory.
void RemoveDirectory() {
  const std::string& dir = Directory();
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") unlink((dir + "/" + name).c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

// Gives 0 for a directory that cannot be opened, so the caller's test for exactly one entry fails
// in that case too.
int EntryCount(const std::string& dir) {
  int count = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string_view name = e->d_name;
      if (name != "." && name != "..") ++count;
    }
    closedir(d);
  }
  return count;
}

std::string ReadAll(const std::string& path) {
  std::string out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<unreadable>";
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return out;
}

// Makes one write call and takes a short count as a failure. The descriptor is closed before the
// check, since a failed check aborts.
void WriteAll(const std::string& path, std::string_view data) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  qox_fuzz::Check(fd >= 0, "cannot create the test file");
  const bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  close(fd);
  qox_fuzz::Check(ok, "cannot write the test file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qox_fuzz_roundtrip_XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs the string's writable buffer, and
  // afterwards pattern holds the real directory name.
  qox_fuzz::Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp failed", pattern);
  Directory() = pattern;
  // Registered after Directory() has built its static string. Exit work runs in reverse order, so
  // the cleanup still finds the string alive.
  std::atexit(RemoveDirectory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qox_fuzz;
  std::string_view content;
  std::string value;
  SplitInput(std::string_view(reinterpret_cast<const char*>(data), size), content, value);

  // Pieces of 1 to 8 bytes, so that a piece ends anywhere: in a CRLF, a name, a value.
  qox::SetProfileReadSize(1 + size % 8);
  const std::string path = Directory() + "/ys1.ini";
  // The path is the same for each input, so the file of the previous run has to go; otherwise an
  // empty content would meet old data instead of a missing file.
  unlink(path.c_str());
  if (!content.empty()) WriteAll(path, content);

  const std::string old_value = RefGet(content, kSectionGbk, "Color").value_or(kDefault);
  const std::string read_before = qox::ReadIniItem(path, kSectionUtf8, "Color", kDefault);
  // ReadIniItem is expected to cut its result at kIniItemMaxBytes. RefGet has no such limit, so
  // its value, or the default, is cut here before the comparison.
  Check(read_before == old_value.substr(0, qox::kIniItemMaxBytes), "read before the write",
        read_before, old_value);

  Check(qox::WriteIniItem(path, kSectionUtf8, "Color", value), "write failed", content, value);
  const std::string written = ReadAll(path);
  const std::string expected = RefSet(content, kSectionGbk, "Color", value);
  // Compares whole files byte for byte, so a changed line end or a touched neighbouring line fails
  // as well.
  Check(written == expected, "file differs from the reference", written, expected);
  Check(EntryCount(Directory()) == 1, "temporary file left behind");

  const std::string read_after = qox::ReadIniItem(path, kSectionUtf8, "Color", kDefault);
  // The value read back is the trimmed and unquoted form, not the raw one: a written "7" with its
  // quotes is expected to come back as 7.
  Check(read_after == ReadForm(value).substr(0, qox::kIniItemMaxBytes), "read after the write",
        read_after, value);
  return 0;
}
