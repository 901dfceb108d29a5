// Files of the program: its directory, existence checks, the small files it writes, and data
// files held open for the life of the process. POSIX only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace qox {

// Finds the directory of the running executable (from /proc/self/exe, without a trailing slash;
// the root directory gives "") and makes it the current directory. Called by main before the
// window is built, so relative names such as the lock file's land next to the executable.
void InitProgramDirectory();

// The directory found by InitProgramDirectory (found on first use if that has not run yet), as a
// new string each call. Falls back to the current directory if the executable cannot be found.
std::string GetProgramDirectory();

// True when the name has a directory entry: a file, a directory, or even a dangling symlink.
bool FileExists(const std::string& name);

// Follows name while it is a symlink, into *resolved (the last name, which is not a link or
// does not exist). Refuses, with false, a link in a folder that group or others may write
// whose owner is neither this user nor the folder's owner, as the kernel's rule for sticky
// folders does: such a link may have been planted by someone else.
bool ResolveTrustedLinks(const std::string& name, std::string* resolved);

// Writes all bytes, past short writes and EINTR. False on any error.
bool WriteAll(int fd, const void* data, std::size_t size);

// A file this program creates is readable and writable by its owner whatever the umask; the
// other bits stay as the umask made them.
bool GiveOwnerReadWrite(int fd);

// A new temporary file beside target, named ".<target's name>.<number>.tmp", created with mode
// (less the umask, plus read and write for the owner) and locked for as long as the returned
// descriptor stays open. -1 on failure.
int CreateTemporaryBeside(const std::string& target, mode_t mode, std::string* name);

// Removes the temporaries of CreateTemporaryBeside for target whose writer has gone without
// removing them (killed during a write): those that nobody holds locked. Nothing else.
void RemoveStaleTemporaries(const std::string& target);

// Creates the file (mode 0644 less the umask, always readable and writable by the owner) or
// empties an existing one, writes the bytes and closes it. A new file appears with its content
// through a hard link where the file system has them, else by an exclusive create. The file is
// locked exclusively while it is written, so a file that another holder has locked is left
// untouched and the call fails. Refuses directories and files without any write bit. False on any
// failure.
bool WriteBytesToFile(const std::string& name, const void* data, std::size_t size);

inline constexpr int kFileAttributeHidden = 0x02, kFileAttributeArchive = 0x20;

// Stores DOS-style attribute bits, which have no meaning on Linux, in the extended attribute
// "user.DOSATTRIB" the way Samba reads it: the hex text "0x22" for 34, without a trailing NUL.
// False when the file is missing or its filesystem has no user xattrs.
bool ChangeFileAttributes(const std::string& name, int attributes);

// Shared with nobody: while a file is open this way, every other exclusive open of it (in this
// process or another) fails, and so does WriteBytesToFile on it.
inline constexpr int kShareExclusive = 4;

enum class OpenFailure { kNone, kMissing, kHeldByAnother, kReadOnly, kIsDirectory, kOther };

// Opens an existing file for reading and writing; never creates one. Returns a file number > 0,
// registered until CloseRegisteredFiles or EndProgram, or 0 on failure with the reason in *why.
// A file without any write bit counts as read-only even for root. With kShareExclusive the open
// takes a non-blocking flock(LOCK_EX) held as long as the file stays open; other share modes
// take no lock. The descriptor is close-on-exec, so child processes never hold the lock. A link
// that ResolveTrustedLinks refuses is not followed (kOther).
int OpenDataFile(const std::string& name, int shareMode = kShareExclusive,
                 OpenFailure* why = nullptr);

// Closes every file opened by OpenDataFile, releasing their locks.
void CloseRegisteredFiles();

// A file name that a web server suggested, made safe to offer in a save dialog: the part after
// the last slash or backslash, without control characters and without leading dots. May be
// empty.
std::string CleanDownloadName(const std::string& suggested);

// Closes the registered files, flushes stdio and ends the process at once with the code. Static
// destructors and atexit handlers do not run: the web engine is still alive at this point.
[[noreturn]] void EndProgram(int exitCode);

}  // namespace qox
