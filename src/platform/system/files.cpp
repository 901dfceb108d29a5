#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <string_view>

namespace qox {
namespace {

std::once_flag program_directory_once;
std::string program_directory;

std::mutex registry_mutex;
std::map<int, int> registered_files;  // file number -> descriptor

// "/" and "/a/" lose their trailing slash, so the root directory becomes "".
std::string WithoutTrailingSlash(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

std::string CurrentDirectory() {
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return ".";
  std::string result = WithoutTrailingSlash(cwd);
  std::free(cwd);
  return result;
}

std::string FindProgramDirectory() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return CurrentDirectory();
    // readlink truncates silently, so only a result shorter than the buffer is whole.
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      break;
    }
    path.resize(path.size() * 2);
  }
  // A deleted executable reads as "/dir/name (deleted)", which still ends in the file's name.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return CurrentDirectory();
  return WithoutTrailingSlash(path.substr(0, slash));
}

const std::string& ProgramDirectory() {
  std::call_once(program_directory_once, [] { program_directory = FindProgramDirectory(); });
  return program_directory;
}

bool HasNoWriteBit(const struct stat& st) {
  return (st.st_mode & 0222) == 0;
}

// Root may open any file for writing, so read-only is judged from the mode bits alone.
OpenFailure ClassifyOpenError(const std::string& name, int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return OpenFailure::kMissing;
    case EISDIR:
      return OpenFailure::kIsDirectory;
    case EROFS:
      return OpenFailure::kReadOnly;
    default:
      break;
  }
  struct stat st;
  if (stat(name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return OpenFailure::kIsDirectory;
    if (HasNoWriteBit(st)) return OpenFailure::kReadOnly;
  }
  return OpenFailure::kOther;
}

// Zero or the errno of the failed flock.
int LockExclusive(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Root may create files anywhere, so a directory without write bits takes none, as the
// scheme files' writer judges it too.
bool DirectoryTakesNoFiles(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  struct stat dir;
  return stat(directory.c_str(), &dir) == 0 && HasNoWriteBit(dir);
}

// Opens for writing without truncating; *created tells whether this call made the file, whose
// mode then comes from the umask and must not be judged as a read-only file.
int OpenForWriting(const std::string& name, bool* created) {
  // Another writer may create or remove the file between the two opens; a few rounds settle it.
  for (int round = 0; round < 3; ++round) {
    std::string target;
    if (!ResolveTrustedLinks(name, &target)) return -1;
    int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd >= 0) {
      *created = false;
      return fd;
    }
    // A dangling link is not made good: only the name itself is created.
    if (errno != ENOENT || target != name) return -1;
    if (DirectoryTakesNoFiles(name)) {
      errno = EACCES;
      return -1;
    }
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd >= 0) {
      *created = true;
      GiveOwnerReadWrite(fd);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Where links are refused (FAT sticks, some network and FUSE mounts) the file is created
// exclusively and stays locked until its content is in, so that a copy that finds it half-made
// meanwhile is refused as by a running copy.
enum class Created { kYes, kExists, kFailed };
Created CreateExclusively(const std::string& name, const void* data, std::size_t size) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return errno == EEXIST ? Created::kExists : Created::kFailed;
  // A copy that opened the file in the instant before this lock holds it now; the content is
  // written all the same, as nobody reads it.
  (void)LockExclusive(fd);
  bool ok = GiveOwnerReadWrite(fd);
  ok = WriteAll(fd, data, size) && ok;
  return close(fd) == 0 && ok ? Created::kYes : Created::kFailed;
}

// A new file appears with its content already in it: written under a temporary name, then
// linked into place, which fails if another writer made the file meanwhile. So a copy that
// opens the file the moment it exists never finds it empty.
Created CreateWithContent(const std::string& name, const void* data, std::size_t size) {
  if (DirectoryTakesNoFiles(name)) return Created::kFailed;
  RemoveStaleTemporaries(name);
  std::string temporary;
  const int fd = CreateTemporaryBeside(name, 0644, &temporary);
  if (fd < 0) return Created::kFailed;
  bool links_refused = false;
  Created result = Created::kFailed;
  if (WriteAll(fd, data, size)) {
    if (link(temporary.c_str(), name.c_str()) == 0)
      result = Created::kYes;
    else if (errno == EEXIST)
      result = Created::kExists;
    else
      links_refused = true;
  }
  unlink(temporary.c_str());
  if (close(fd) != 0 && result == Created::kYes) result = Created::kFailed;
  return links_refused ? CreateExclusively(name, data, size) : result;
}

bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "dir/" of "dir/name", "" for a bare name.
std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path) {
  return path.substr(DirectoryPart(path).size());
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool PlantedByAnother(const std::string& link, const struct stat& link_st) {
  const std::string directory = DirectoryPart(link);
  struct stat dir;
  if (stat(directory.empty() ? "." : directory.c_str(), &dir) != 0) return true;
  if ((dir.st_mode & (S_IWGRP | S_IWOTH)) == 0) return false;
  return link_st.st_uid != geteuid() && link_st.st_uid != dir.st_uid;
}

}  // namespace

void InitProgramDirectory() {
  const std::string& directory = ProgramDirectory();
  // Nothing useful can be done if this fails; relative names then resolve against the old one.
  (void)chdir(directory.empty() ? "/" : directory.c_str());
}

std::string GetProgramDirectory() {
  return ProgramDirectory();
}

bool FileExists(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0;
}

bool ResolveTrustedLinks(const std::string& name, std::string* resolved) {
  std::string path = name;
  // Each link is judged and read through one descriptor of it, so that a link swapped in
  // between the two is never the one followed.
  for (int hop = 0; hop < 40; ++hop) {
    const int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) break;  // missing or unreachable: the caller's own open tells
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok && !S_ISLNK(st.st_mode)) {
      close(fd);
      break;
    }
    char target[PATH_MAX];
    const ssize_t length =
        ok && !PlantedByAnother(path, st) ? readlinkat(fd, "", target, sizeof target) : -1;
    close(fd);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return false;
    std::string next(target, static_cast<std::size_t>(length));
    path = next.front() == '/' ? next : DirectoryPart(path) + next;
    if (hop == 39) {
      errno = ELOOP;
      return false;
    }
  }
  *resolved = path;
  return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool GiveOwnerReadWrite(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if ((st.st_mode & 0600) == 0600) return true;
  return fchmod(fd, (st.st_mode & 07777) | 0600) == 0;
}

int CreateTemporaryBeside(const std::string& target, mode_t mode, std::string* name) {
  static std::atomic<unsigned> counter{0};
  const std::string prefix = DirectoryPart(target) + "." + NamePart(target) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    const unsigned long long tag = ticks ^ (static_cast<unsigned long long>(getpid()) << 20) ^
                                   (static_cast<unsigned long long>(counter++) << 40);
    *name = prefix + std::to_string(tag % 1000000007ULL) + ".tmp";
    const int fd =
        open(name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // A clean-up may have taken the file for a stale one before it was locked: then it has
    // lost its name, and another one is made.
    struct stat mine, named;
    if (LockExclusive(fd) == 0 && fstat(fd, &mine) == 0 && lstat(name->c_str(), &named) == 0 &&
        SameFile(mine, named) && GiveOwnerReadWrite(fd)) {
      return fd;
    }
    close(fd);
  }
  return -1;
}

void RemoveStaleTemporaries(const std::string& target) {
  const std::string directory = DirectoryPart(target);
  const std::string prefix = "." + NamePart(target) + ".";
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view entry_name = entry->d_name;
    constexpr std::string_view kSuffix = ".tmp";
    if (entry_name.size() <= prefix.size() + kSuffix.size() ||
        entry_name.substr(0, prefix.size()) != prefix ||
        entry_name.substr(entry_name.size() - kSuffix.size()) != kSuffix ||
        !IsDigits(
            entry_name.substr(prefix.size(), entry_name.size() - prefix.size() - kSuffix.size()))) {
      continue;
    }
    const std::string path = directory + std::string(entry_name);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat held, named;
    // Its writer holds the lock as long as it lives; a lock that is free means it is gone.
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && LockExclusive(fd) == 0 &&
        lstat(path.c_str(), &named) == 0 && SameFile(held, named)) {
      unlink(path.c_str());
    }
    close(fd);
  }
  closedir(dir);
}

bool WriteBytesToFile(const std::string& name, const void* data, std::size_t size) {
  if (data == nullptr && size > 0) return false;
  if (!FileExists(name)) {
    const Created made = CreateWithContent(name, data, size);
    if (made != Created::kExists) return made == Created::kYes;
  }
  bool created = false;
  const int fd = OpenForWriting(name, &created);
  if (fd < 0) return false;

  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (created || !HasNoWriteBit(st));
  // Truncating only after the lock is ours keeps a locked file's content intact.
  ok = ok && LockExclusive(fd) == 0;
  ok = ok && ftruncate(fd, 0) == 0;
  ok = ok && WriteAll(fd, data, size);
  // close reports late write errors on some filesystems.
  const bool closed = close(fd) == 0;
  return ok && closed;
}

bool ChangeFileAttributes(const std::string& name, int attributes) {
  if (attributes < 0) return false;
  char text[16];
  const int length = std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(attributes));
  return setxattr(name.c_str(), "user.DOSATTRIB", text, static_cast<std::size_t>(length), 0) == 0;
}

int OpenDataFile(const std::string& name, int shareMode, OpenFailure* why) {
  OpenFailure failure = OpenFailure::kNone;
  const auto fail = [&](OpenFailure reason, int fd) {
    if (fd >= 0) close(fd);
    if (why != nullptr) *why = reason;
    return 0;
  };

  std::string target;
  if (!ResolveTrustedLinks(name, &target)) return fail(OpenFailure::kOther, -1);
  const int fd = open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return fail(ClassifyOpenError(target, errno), -1);

  struct stat st;
  if (fstat(fd, &st) != 0) return fail(OpenFailure::kOther, fd);
  if (S_ISDIR(st.st_mode)) return fail(OpenFailure::kIsDirectory, fd);
  if (!S_ISREG(st.st_mode)) return fail(OpenFailure::kOther, fd);
  if (HasNoWriteBit(st)) return fail(OpenFailure::kReadOnly, fd);

  if (shareMode == kShareExclusive) {
    const int error = LockExclusive(fd);
    if (error == EWOULDBLOCK) return fail(OpenFailure::kHeldByAnother, fd);
    if (error != 0) return fail(OpenFailure::kOther, fd);
  }

  std::lock_guard<std::mutex> lock(registry_mutex);
  int number = 1;
  // The map is ordered, so the first gap is the lowest free number.
  for (const auto& [used, descriptor] : registered_files) {
    if (used != number) break;
    ++number;
  }
  registered_files.emplace(number, fd);
  if (why != nullptr) *why = failure;
  return number;
}

void CloseRegisteredFiles() {
  std::lock_guard<std::mutex> lock(registry_mutex);
  for (const auto& [number, fd] : registered_files) close(fd);
  registered_files.clear();
}

void EndProgram(int exitCode) {
  CloseRegisteredFiles();
  std::cout.flush();
  std::clog.flush();
  std::fflush(nullptr);
  _exit(exitCode);
}

std::string CleanDownloadName(const std::string& suggested) {
  const std::size_t slash = suggested.find_last_of("/\\");
  std::string name;
  for (char ch : suggested.substr(slash == std::string::npos ? 0 : slash + 1)) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F) continue;
    if (ch == '.' && name.empty()) continue;
    name += ch;
  }
  return name;
}

}  // namespace qox
