/*
 * Runs the platform file calls against a real file system and checks the outcome with plain POSIX
 * and standard library calls. The fixture gives its tests a fresh temporary directory, and the
 * files they open stay in a process-wide registry until CloseRegisteredFiles empties it, so a test
 * that reopens a name has to close in between. Tests about other processes fork children and steer
 * them through pipes, where closing the last write end is the signal to go on. The remaining tests
 * cover the program's directory and the cleaning of suggested download names.
 */
#include "platform/files.h"

#include "main_window/instance_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qox {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps NUL bytes as they are. A file that cannot be opened also gives "", so an empty
// result alone does not show that the file exists.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so the content
// is on the file before the caller's next step. It takes no lock and is not entered in the
// registry.
void WriteWhole(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Reads until every writer has closed the pipe.
std::string ReadPipe(int fd) {
  // The caller must close its own copy of the write end first; while that is open, read() waits
  // instead of returning 0 and the loop does not end.
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Retries when a signal interrupts the wait. A child killed by a signal gives -1, which no real
// exit code can equal, since those lie between 0 and 255.
int WaitForExitCode(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the final name over the six X characters in place, so it needs this
    // writable string.
    std::string pattern = ::testing::TempDir() + "qox_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    lock_ = dir_ + "/Qox";
  }

  void TearDown() override {
    // The registry outlives the fixture: a file left open here would take number 1 and shift the
    // numbers that a later test in the same process expects.
    CloseRegisteredFiles();
    // With an error_code, remove_all reports a failure here instead of throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string dir_;
  // Only a name inside dir_. No file is there until a test makes one, so tests of creation can
  // start from nothing.
  std::string lock_;
};

// Both opens come from the same process, so the refusal cannot rest on classic fcntl() record
// locks alone: a process does not conflict with its own.
TEST_F(FilesTest, ExclusiveOpenRefusesASecondOpenUntilTheFirstIsClosed) {
  WriteWhole(lock_, "x");
  // Starts at a failure value so that the check below shows a successful open overwriting it with
  // kNone.
  OpenFailure why = OpenFailure::kOther;
  const int first = OpenDataFile(lock_, kShareExclusive, &why);
  ASSERT_GT(first, 0);
  EXPECT_EQ(why, OpenFailure::kNone);

  EXPECT_EQ(OpenDataFile(lock_, kShareExclusive, &why), 0);
  EXPECT_EQ(why, OpenFailure::kHeldByAnother);

  CloseRegisteredFiles();
  const int again = OpenDataFile(lock_, kShareExclusive, &why);
  EXPECT_GT(again, 0);
  EXPECT_EQ(why, OpenFailure::kNone);
}

// The number belongs to the lowest free place and not to the path: b is 2 while a is open, and 1
// once both are closed. Counting starts at 1 because 0 is the result of a failed open.
TEST_F(FilesTest, FileNumbersAreSmallAndReusedAfterClosing) {
  const std::string a = dir_ + "/a", b = dir_ + "/b";
  WriteWhole(a, "");
  WriteWhole(b, "");
  EXPECT_EQ(OpenDataFile(a), 1);
  EXPECT_EQ(OpenDataFile(b), 2);
  CloseRegisteredFiles();
  EXPECT_EQ(OpenDataFile(b), 1);
}

// The child reports over "ready" that it has the file and then blocks on "release". The parent
// tries its own open in that interval, ends the child by closing "release", and tries again.
TEST_F(FilesTest, ExclusiveOpenFailsWhileAnotherProcessHoldsItAndWorksOnceThatEnds) {
  WriteWhole(lock_, "x");
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child must drop its copy of release[1]; otherwise its read below would wait for a writer
    // that is itself and never see the end of the pipe.
    close(ready[0]);
    close(release[1]);
    const char held = OpenDataFile(lock_) > 0 ? '1' : '0';
    (void)!write(ready[1], &held, 1);
    char ignored;
    (void)!read(release[0], &ignored, 1);  // until the parent closes its end
    // _exit() skips the test framework's cleanup inherited from the parent. The file is not closed
    // explicitly, so its release comes from the process ending.
    _exit(0);
  }
  // With the parent's write end closed, a child that dies before reporting makes the read below
  // return 0, which fails the test instead of hanging it.
  close(ready[1]);
  close(release[0]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, '1');

  OpenFailure why = OpenFailure::kNone;
  EXPECT_EQ(OpenDataFile(lock_, kShareExclusive, &why), 0);
  EXPECT_EQ(why, OpenFailure::kHeldByAnother);

  close(release[1]);
  // Waiting comes before the last open, because the child's hold is certain to be gone only after
  // it has ended.
  EXPECT_EQ(WaitForExitCode(child), 0);
  close(ready[0]);
  EXPECT_GT(OpenDataFile(lock_, kShareExclusive, &why), 0);
}

TEST_F(FilesTest, OpenRefusesReadOnlyFilesDirectoriesAndMissingNames) {
  WriteWhole(lock_, "x");
  // Root passes the kernel's permission check on such a file, so for root the refusal has to come
  // from looking at the mode bits.
  ASSERT_EQ(chmod(lock_.c_str(), 0444), 0);
  const std::string directory = dir_ + "/Dir";
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  const std::string missing = dir_ + "/Missing";

  const struct {
    std::string name;
    OpenFailure expected;
  } cases[] = {
      {lock_, OpenFailure::kReadOnly},  // also when run as root
      {directory, OpenFailure::kIsDirectory},
      {missing, OpenFailure::kMissing},
      {dir_ + "/Missing/below", OpenFailure::kMissing},
  };
  for (const auto& c : cases) {
    // Set afresh for each row, so that a reason left over from the row before cannot satisfy the
    // check.
    OpenFailure why = OpenFailure::kNone;
    EXPECT_EQ(OpenDataFile(c.name, kShareExclusive, &why), 0) << c.name;
    EXPECT_EQ(why, c.expected) << c.name;
  }
  EXPECT_FALSE(FileExists(missing)) << "an open must never create the file";
}

// A descriptor inherited by an executed program would keep the file in use after this process has
// let go of it. The test finds the descriptors that refer to the file through /proc/self/fd and
// sorts them by their FD_CLOEXEC flag.
TEST_F(FilesTest, OpenDescriptorsAreCloseOnExec) {
  WriteWhole(lock_, "x");
  ASSERT_GT(OpenDataFile(lock_), 0);
  int cloexec = 0, others = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // /proc shows resolved paths, while the temporary directory may be reached through a link,
    // hence canonical(). An entry that cannot be read gives an empty path and is skipped.
    if (fs::read_symlink(entry.path(), error) != fs::canonical(lock_)) continue;
    const int fd = std::stoi(entry.path().filename().string());
    ((fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0 ? cloexec : others)++;
  }
  EXPECT_EQ(cloexec, 1);
  EXPECT_EQ(others, 0);
}

TEST_F(FilesTest, WriteBytesCreatesTheFileOrEmptiesAnExistingOne) {
  const unsigned char zero = 0;
  ASSERT_TRUE(WriteBytesToFile(lock_, &zero, 1));
  EXPECT_EQ(ReadWhole(lock_), std::string(1, '\0'));

  // 29 bytes are replaced by 2, so a write that did not empty the file first would leave 27 old
  // bytes behind "ab".
  WriteWhole(lock_, "a much longer earlier content");
  ASSERT_TRUE(WriteBytesToFile(lock_, "ab", 2));
  EXPECT_EQ(ReadWhole(lock_), "ab");

  // A null pointer is accepted with length 0 and still empties the file.
  EXPECT_TRUE(WriteBytesToFile(lock_, nullptr, 0));
  EXPECT_EQ(ReadWhole(lock_), "");
}

TEST_F(FilesTest, WriteBytesLeavesLockedReadOnlyAndDirectoryNamesUntouched) {
  const unsigned char zero = 0;
  WriteWhole(lock_, "held");
  ASSERT_GT(OpenDataFile(lock_), 0);
  EXPECT_FALSE(WriteBytesToFile(lock_, &zero, 1));
  // The refusal has to come before any truncation: opening with O_TRUNC and checking the lock
  // afterwards would already have lost the content.
  EXPECT_EQ(ReadWhole(lock_), "held");
  CloseRegisteredFiles();

  const std::string read_only = dir_ + "/ro";
  WriteWhole(read_only, "kept");
  ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
  EXPECT_FALSE(WriteBytesToFile(read_only, &zero, 1));
  EXPECT_EQ(ReadWhole(read_only), "kept");

  const std::string directory = dir_ + "/Dir";
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  EXPECT_FALSE(WriteBytesToFile(directory, &zero, 1));
  EXPECT_FALSE(WriteBytesToFile(dir_ + "/Missing/below", &zero, 1));
}

// A mask of 0777 strips every permission bit from a file at creation. The write must still
// succeed, and the file must end up readable by its owner for the check below.
TEST_F(FilesTest, WriteBytesAcceptsItsOwnNewFileUnderAStrictUmask) {
  const mode_t old = umask(0777);
  const bool written = WriteBytesToFile(lock_, "x", 1);
  // The umask belongs to the whole process, so it is put back before any check can return early
  // and before other files are made.
  umask(old);
  EXPECT_TRUE(written);
  EXPECT_EQ(ReadWhole(lock_), "x");
}

// Under any umask the new file is readable and writable by its owner, so that its exclusive
// open works; the other bits follow the umask.
TEST_F(FilesTest, NewFilesAreTheOwnersToReadAndWriteWhateverTheUmask) {
  for (const mode_t mask : {0022, 0222, 0277, 0077, 0000}) {
    const mode_t old = umask(mask);
    // The first call creates the file and the second writes to the existing one, which would fail
    // if creation had left it without owner write permission.
    const bool written = WriteBytesToFile(lock_, "", 0) && WriteBytesToFile(lock_, "\0", 1);
    umask(old);
    ASSERT_TRUE(written) << std::oct << mask;
    struct stat st;
    ASSERT_EQ(stat(lock_.c_str(), &st), 0);
    // For mask 0277, 0644 & ~0277 is 0400, and adding 0600 gives 0600. For mask 0222, 0444 becomes
    // 0644. The 07777 drops the file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 07777, (0644 & ~mask) | 0600) << std::oct << mask;
    EXPECT_GT(OpenDataFile(lock_), 0) << std::oct << mask;
    CloseRegisteredFiles();
    // The next mask only matters for a file that is created, so the old one has to go.
    ASSERT_EQ(unlink(lock_.c_str()), 0);
  }
}

// Where link() is refused (tests/CMakeLists.txt runs these tests again so), the lock file is
// made by an exclusive create instead.
TEST_F(FilesTest, TheLockFileIsMadeWhereHardLinksAreRefused) {
  // The variable says that link() should be refused in this run. Checking that first matters
  // because the rest would also pass with working links and then show nothing about the other
  // route.
  if (std::getenv("QOX_EXPECT_NO_HARD_LINKS") != nullptr) {
    WriteWhole(dir_ + "/probe", "");
    ASSERT_NE(link((dir_ + "/probe").c_str(), (dir_ + "/probe2").c_str()), 0)
        << "the shim that refuses links is not loaded";
  }
  const unsigned char zero = 0;
  ASSERT_TRUE(WriteBytesToFile(lock_, &zero, 1));
  EXPECT_EQ(ReadWhole(lock_), std::string(1, '\0'));
  EXPECT_GT(OpenDataFile(lock_), 0);
  EXPECT_FALSE(WriteBytesToFile(lock_, &zero, 1)) << "a held lock file was written";
  // Besides the lock file only the probe is allowed, so a temporary name used while making the
  // lock file would be caught here.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(name == "Qox" || name.rfind("probe", 0) == 0) << name << " left behind";
  }
}

// A link in a folder that others may write, owned by neither this user nor the folder's owner,
// may have been planted: it is not followed, and its target stays as it was.
TEST_F(FilesTest, LinksPlantedByAnotherUserAreNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a link of another user";
  constexpr uid_t kOther = 65534;
  const std::string secret = dir_ + "/secret";
  WriteWhole(secret, "root only\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string shared = dir_ + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  // mkdir() filters its mode through the umask and chmod() does not, so the sticky and write bits
  // are set separately.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string lock = shared + "/Qox";
  ASSERT_EQ(symlink(secret.c_str(), lock.c_str()), 0);
  ASSERT_EQ(lchown(lock.c_str(), kOther, kOther), 0);

  std::string resolved;
  EXPECT_FALSE(ResolveTrustedLinks(lock, &resolved));
  OpenFailure why = OpenFailure::kNone;
  EXPECT_EQ(OpenDataFile(lock, kShareExclusive, &why), 0);
  EXPECT_EQ(why, OpenFailure::kOther);
  EXPECT_FALSE(WriteBytesToFile(lock, "x", 1));
  EXPECT_EQ(ReadWhole(secret), "root only\n");

  // The same link is followed where only its owner could have made it: owned by this user, by
  // the folder's owner, or in a folder that nobody else may write.
  const struct {
    const char* name;
    uid_t link_owner;
    uid_t folder_owner;
    mode_t folder_mode;
  } followed[] = {
      {"own link", 0, 0, 01777},
      {"the folder owner's link", kOther, kOther, 0777},
      {"a folder of its own", kOther, 0, 0755},
  };
  for (const auto& c : followed) {
    // lchown() changes the link itself; chown() would follow it and change the owner of the
    // target.
    ASSERT_EQ(lchown(lock.c_str(), c.link_owner, c.link_owner), 0);
    ASSERT_EQ(chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.folder_mode), 0);
    EXPECT_TRUE(ResolveTrustedLinks(lock, &resolved)) << c.name;
    EXPECT_EQ(resolved, secret) << c.name;
    EXPECT_GT(OpenDataFile(lock), 0) << c.name;
    // Each row opens the same target, so one left open would make the next row's open fail as
    // held.
    CloseRegisteredFiles();
  }
}

// The dangling link counts as existing although its target does not: the entry itself is looked
// at, without following it.
TEST_F(FilesTest, FileExistsForAnyDirectoryEntry) {
  WriteWhole(lock_, "");
  const std::string dangling = dir_ + "/dangling";
  ASSERT_EQ(symlink((dir_ + "/nowhere").c_str(), dangling.c_str()), 0);
  EXPECT_TRUE(FileExists(lock_));
  EXPECT_TRUE(FileExists(dir_));
  EXPECT_TRUE(FileExists(dangling));
  EXPECT_FALSE(FileExists(dir_ + "/nowhere"));
  EXPECT_FALSE(FileExists(""));
}

TEST_F(FilesTest, ChangeFileAttributesStoresTheDosAttributeText) {
  WriteWhole(lock_, "");
  const bool changed = ChangeFileAttributes(lock_, kFileAttributeHidden | kFileAttributeArchive);
  char value[32] = {};
  const ssize_t length = getxattr(lock_.c_str(), "user.DOSATTRIB", value, sizeof value);
  // Skipped only if the change failed and reading the attribute back says that the file system
  // does not support it. Any other failure goes on to the assertion.
  if (!changed && length < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) {
    GTEST_SKIP() << "no user xattrs on " << dir_;
  }
  ASSERT_TRUE(changed);
  // The text is the combined flags in hexadecimal, 0x02 | 0x20 = 0x22. Comparing by the returned
  // length also shows that no terminating NUL is stored.
  EXPECT_EQ(std::string(value, static_cast<std::size_t>(length)), "0x22");

  // The new value replaces the old one: the hidden bit is gone and 0x20 remains.
  ASSERT_TRUE(ChangeFileAttributes(lock_, kFileAttributeArchive));
  const ssize_t again = getxattr(lock_.c_str(), "user.DOSATTRIB", value, sizeof value);
  EXPECT_EQ(std::string(value, static_cast<std::size_t>(again)), "0x20");

  EXPECT_FALSE(ChangeFileAttributes(dir_ + "/nowhere", kFileAttributeHidden));
}

TEST(ProgramDirectoryTest, IsTheTestBinarysDirectoryWithoutATrailingSlash) {
  const std::string directory = GetProgramDirectory();
  ASSERT_FALSE(directory.empty());
  EXPECT_NE(directory.back(), '/');
  // Compares file identity and not text, since the same directory can be reached by differently
  // spelled paths.
  EXPECT_TRUE(fs::equivalent(directory + "/qox_unit_tests", "/proc/self/exe"));

  const fs::path before = fs::current_path();
  InitProgramDirectory();
  const fs::path after = fs::current_path();
  // InitProgramDirectory changes the working directory of the whole process, so it is restored
  // before the check for the tests that follow.
  fs::current_path(before);
  EXPECT_TRUE(fs::equivalent(after, directory));
}

// The child's output tells both properties at once: without a flush the pipe would be empty, and
// with exit handlers "atexit ran" would follow "buffered".
TEST_F(FilesTest, EndProgramFlushesStdioExitsWithTheCodeAndSkipsExitHandlers) {
  WriteWhole(lock_, "x");
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  std::fflush(nullptr);  // or the child would pass on the parent's pending output
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(out[0]);
    dup2(out[1], STDOUT_FILENO);
    close(out[1]);
    std::atexit([] {
      std::fputs("atexit ran", stdout);
      std::fflush(stdout);
    });
    // Left open on purpose: the parent's open at the end works only if the child's end has
    // released the file.
    OpenDataFile(lock_);
    std::fputs("buffered", stdout);  // a pipe is fully buffered: only a flush sends this
    EndProgram(7);
  }
  // Has to precede ReadPipe, which would otherwise wait for this process as a writer.
  close(out[1]);
  EXPECT_EQ(ReadPipe(out[0]), "buffered");
  close(out[0]);
  EXPECT_EQ(WaitForExitCode(child), 7);
  EXPECT_GT(OpenDataFile(lock_), 0);
}

// The start-up's lock: however the copies interleave between making the file and opening it,
// exactly one goes on.
TEST_F(FilesTest, OfTwentyCopiesStartedAtOnceExactlyOneHoldsTheLock) {
  constexpr int kCopies = 20;
  for (int round = 0; round < 3; ++round) {
    // A new name for each round, so the file has to be created again and the race covers its
    // making as well as its opening.
    const std::string name = dir_ + "/Qox" + std::to_string(round);
    int go[2], results[2], release[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(results), 0);
    ASSERT_EQ(pipe(release), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kCopies; ++i) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(go[1]);
        close(results[0]);
        close(release[1]);
        char ignored;
        (void)!read(go[0], &ignored, 1);  // all start when the parent closes "go"
        const char held = TakeInstanceLock(name.c_str()) ? '1' : '0';
        (void)!write(results[1], &held, 1);
        (void)!read(release[0], &ignored, 1);  // keep the lock until all have tried
        _exit(0);
      }
      children.push_back(child);
    }
    close(go[0]);
    close(results[1]);
    close(release[0]);
    // The children's reads end when the last write end of "go" closes. Each child closes its own
    // copy before reading, so none starts until all are running.
    close(go[1]);

    std::string reports;
    char byte;
    while (reports.size() < kCopies && read(results[0], &byte, 1) == 1) reports += byte;
    // Only after the reports are in: a winner that ended earlier would free the lock, and a slower
    // copy could then take it and report a second '1'.
    close(release[1]);
    for (const pid_t child : children) WaitForExitCode(child);
    close(results[0]);

    ASSERT_EQ(reports.size(), static_cast<std::size_t>(kCopies));
    EXPECT_EQ(std::count(reports.begin(), reports.end(), '1'), 1) << "round " << round;
    // The losing copies must have left the winner's file as it was, a single NUL byte.
    EXPECT_EQ(ReadWhole(name), std::string(1, '\0'));
  }
}

// The part after the last slash or backslash is kept, control characters are removed, and then
// leading dots. The order shows in "\t.profile": with the dots taken first, the tab would shield
// the dot and ".profile" would remain. An empty result means that nothing usable was left.
TEST(CleanDownloadNameTest, KeepsOnlyAPlainNameOfTheSuggestion) {
  const std::pair<const char*, const char*> cases[] = {
      {"report.odt", "report.odt"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"C:\\Users\\x\\evil.exe", "evil.exe"},
      {"...hidden", "hidden"},
      {"a\001b\nc\177.txt", "abc.txt"},
      {"\x1b[31m.red", "[31m.red"},
      {"\t.profile", "profile"},
      {"报告 2024.pdf", "报告 2024.pdf"},
      {"dir/", ""},
      {"..", ""},
      {"", ""},
  };
  for (const auto& [suggested, clean] : cases)
    EXPECT_EQ(CleanDownloadName(suggested), clean) << suggested;
}

}  // namespace
}  // namespace qox
