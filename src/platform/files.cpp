#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>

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

bool WriteAll(int fd, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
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
    int fd = open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      *created = false;
      return fd;
    }
    if (errno != ENOENT) return -1;
    if (DirectoryTakesNoFiles(name)) {
      errno = EACCES;
      return -1;
    }
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd >= 0) {
      *created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// A new file appears with its content already in it: written under a temporary name, then
// linked into place, which fails if another writer made the file meanwhile. So a copy that
// opens the file the moment it exists never finds it empty.
enum class Created { kYes, kExists, kFailed };
Created CreateWithContent(const std::string& name, const void* data, std::size_t size) {
  if (DirectoryTakesNoFiles(name)) return Created::kFailed;
  std::string temporary = name + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return Created::kFailed;
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0644 & ~mask) == 0;
  ok = ok && WriteAll(fd, static_cast<const unsigned char*>(data), size);
  ok = close(fd) == 0 && ok;
  Created result = Created::kFailed;
  if (ok) {
    if (link(temporary.c_str(), name.c_str()) == 0)
      result = Created::kYes;
    else if (errno == EEXIST)
      result = Created::kExists;
  }
  unlink(temporary.c_str());
  return result;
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
  ok = ok && WriteAll(fd, static_cast<const unsigned char*>(data), size);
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

  const int fd = open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(ClassifyOpenError(name, errno), -1);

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
