/*
 * Checks how one value is read from and written to INI-style text, first on strings in memory and
 * then on real files. Two tables of cases drive the pure functions ProfileGetValue and
 * ProfileSetValue, and run again through ReadIniItem and WriteIniItem with tiny read pieces, which
 * holds both layers to the same results. Contents are GBK bytes, while the file functions take
 * section and key names in UTF-8. Each file test works in a temporary directory of its own. Random
 * contents come from fixed seeds, so a failure repeats.
 */
#include "platform/profile.h"

#include "platform/system/gbk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace qox {
namespace {

namespace fs = std::filesystem;

// The pure functions are given these bytes as they stand. The file tests pass the UTF-8 name
// instead and must reach the same section.
const std::string kColor = "\xD1\xD5\xC9\xAB";  // the GBK bytes of the section "颜色"

// ---- Reading ---------------------------------------------------------------------------

struct GetCase {
  const char* name;
  // Contents with NUL bytes are built with an explicit length, since a string made from a plain
  // literal would end at the first NUL.
  std::string content;
  std::string section;
  std::string key;
  // No value and an empty value differ: "name2=" gives an empty string, while a missing key or a
  // line without an equals sign gives nullopt.
  std::optional<std::string> value;
};

// The rows fix the order of the steps: blanks around the value go first, then one matching pair of
// quotes. So "k = ' a ' " becomes "' a '" and then " a ", with the inner blanks kept. Only the
// first section of a name is searched, and in it the first matching key wins.
std::vector<GetCase> GetCases() {
  // Both sections hold the same key with different values, so a lookup that ignored the section
  // would return 1 instead of 2.
  const std::string crlf = "[a]\r\nk=1\r\n[b]\r\nk=2\r\n";
  return {
      {"plain", "[section1]\r\nname1=val1\r\n", "section1", "name1", "val1"},
      {"double quotes", "[s]\nname2=\"val2\"\n", "s", "name2", "val2"},
      {"single quotes", "[s]\nname2='val2'\n", "s", "name2", "val2"},
      {"one pair only", "[s]\nk=\"\"v\"\"\n", "s", "k", "\"v\""},
      {"unmatched quotes", "[s]\nk=\"v'\n", "s", "k", "\"v'"},
      {"lone quote", "[s]\nk=\"\n", "s", "k", "\""},
      {"quotes inside", "[s]\nk=a\"b\"\n", "s", "k", "a\"b\""},
      {"key case", "[s]\nname1=val1\n", "s", "NaMe1", "val1"},
      {"section case", "[SeCtIoN1]\nname1=val1\n", "section1", "name1", "val1"},
      {"section trimmed", "  [ section1 ]  \nname1=val1\n", "section1", "name1", "val1"},
      {"section tabs", "[\tsection1\t]\nname1=val1\n", "section1", "name1", "val1"},
      {"text after header", "[s] ; note\nk=v\n", "s", "k", "v"},
      {"blanks trimmed", "[s]\n name1 = val1 \n", "s", "name1", "val1"},
      {"tabs trimmed", "[s]\n\tname1\t=\tval1\t\n", "s", "name1", "val1"},
      {"blanks inside kept", "[s]\nk=a b\n", "s", "k", "a b"},
      {"tabs inside kept", "[s]\nk=a\t \tb\n", "s", "k", "a\t \tb"},
      {"quotes after trim", "[s]\nk = ' a ' \n", "s", "k", " a "},
      {"no equals", "[s]\nname3\n", "s", "name3", std::nullopt},
      {"empty value", "[s]\nname2=\n", "s", "name2", ""},
      {"only blanks", "[s]\nname2=   \n", "s", "name2", ""},
      {"second equals in value", "[s]\nk=a=b\n", "s", "k", "a=b"},
      {"missing section", "[s]\nk=v\n", "t", "k", std::nullopt},
      {"missing key", "[s]\nk=v\n", "s", "j", std::nullopt},
      {"empty content", "", "s", "k", std::nullopt},
      {"key in other section", "[t]\nk=v\n[s]\nj=1\n", "s", "k", std::nullopt},
      {"before any section", "k=v\n[s]\nj=1\n", "s", "k", std::nullopt},
      {"prefix is not a match", "[s]\nkey=v\n", "s", "ke", std::nullopt},
      {"CRLF", crlf, "b", "k", "2"},
      {"LF", "[a]\nk=1\n[b]\nk=2\n", "b", "k", "2"},
      {"CR", "[a]\rk=1\r[b]\rk=2\r", "b", "k", "2"},
      {"mixed", "[a]\r\nk=1\r[b]\nj=0\r\nk=2", "b", "k", "2"},
      {"CR ends the value", "[s]\rk=v\rw\r", "s", "k", "v"},
      {"blank lines", "\r\n\r\n[s]\r\n\r\n\r\nk=v\r\n", "s", "k", "v"},
      {"duplicate key", "[s]\nk=1\nk=2\n", "s", "k", "1"},
      {"duplicate key other case", "[s]\nK=1\nk=2\n", "s", "k", "1"},
      {"duplicate section", "[s]\nj=1\n[s]\nk=2\n", "s", "k", std::nullopt},
      {"duplicate section first", "[s]\nk=1\n[s]\nk=2\n", "s", "k", "1"},
      {"comment", "[s]\n;k=1\nk=2\n", "s", "k", "2"},
      {"indented comment", "[s]\n  ;k=1\n", "s", "k", std::nullopt},
      {"semicolon in value", "[s]\nk=1;2\n", "s", "k", "1;2"},
      {"GBK section", "[" + kColor + "]\r\nColor=16777215\r\n", kColor, "Color", "16777215"},
      {"GBK value", "[s]\nk=\xD1\xD5\n", "s", "k", "\xD1\xD5"},
      // 0x81 0x41 and 0x81 0x61 are different characters, not the same one in two cases.
      {"GBK trail not folded", "[\x81\x41]\nk=v\n", "\x81\x61", "k", std::nullopt},
      {"GBK trail exact", "[\x81\x41]\nk=v\n", "\x81\x41", "k", "v"},
      // 0x5D (']') as a trail byte does not close the header.
      {"GBK trail bracket", "[\x81]x]\nk=v\n", "\x81]x", "k", "v"},
      {"NUL bytes", std::string("[s]\nk=a\0b\n", 10), "s", "k", std::string("a\0b", 3)},
      {"NUL before the key", std::string("[s]\n\0\0\nk=v\n", 11), "s", "k", "v"},
      {"NUL in the header", std::string("[s\0]\nk=v\n", 9), "s", "k", std::nullopt},
      // The NUL is the second byte of a character, so the first "]" closes the name.
      {"NUL after a lead byte", std::string("[\x81\0]x]\nk=v\n", 11), std::string("\x81\0", 2), "k",
       "v"},
  };
}

TEST(ProfileGetValueTest, Table) {
  for (const auto& c : GetCases()) {
    EXPECT_EQ(ProfileGetValue(c.content, c.section, c.key), c.value) << c.name;
  }
}

// ---- Writing ---------------------------------------------------------------------------

struct SetCase {
  const char* name;
  std::string before;
  std::string section;
  std::string key;
  std::string value;
  // The whole content expected, byte for byte, so a change to a neighbouring line or line end
  // shows as well.
  std::string after;
};

// An inserted line ends in CRLF whatever the rest of the file uses. It goes after the section's
// last key, or after the header if there are no keys. If the line before it has no end, one is
// added first: "[App]\ra=1" becomes "[App]\ra=1\r\nkey=v\r\n".
std::vector<SetCase> SetCases() {
  // A replaced line keeps its indent, the key's spelling and its line end, but loses the blanks
  // around the equals sign, the quotes and trailing blanks: "  KeY = "old" " turns into "
  // KeY=new".
  return {
      {"no content", "", "App", "key", "string", "[App]\r\nkey=string\r\n"},
      {"missing section appended", "[Other]\r\na=1\r\n", "App", "key", "string",
       "[Other]\r\na=1\r\n[App]\r\nkey=string\r\n"},
      {"missing section, LF file", "[Other]\na=1\n", "App", "key", "v",
       "[Other]\na=1\n[App]\r\nkey=v\r\n"},
      {"missing section, CR file", "[Other]\ra=1\r", "App", "key", "v",
       "[Other]\ra=1\r[App]\r\nkey=v\r\n"},
      {"missing section, no final line end", "[Other]\r\na=1", "App", "key", "v",
       "[Other]\r\na=1\r\n[App]\r\nkey=v\r\n"},
      {"missing section, trailing blank lines", "a=1\r\n\r\n", "App", "key", "v",
       "a=1\r\n\r\n[App]\r\nkey=v\r\n"},
      {"key after the section's last key", "[App]\r\na=1\r\n; note\r\n\r\n[B]\r\nb=2\r\n", "App",
       "key", "v", "[App]\r\na=1\r\nkey=v\r\n; note\r\n\r\n[B]\r\nb=2\r\n"},
      {"key after last key, other lines between", "[App]\na=1\nnokey\n;c\nb=2\n\n", "App", "key",
       "v", "[App]\na=1\nnokey\n;c\nb=2\nkey=v\r\n\n"},
      {"key in section without keys", "[App]\n; only a comment\n[B]\n", "App", "key", "v",
       "[App]\nkey=v\r\n; only a comment\n[B]\n"},
      {"key after header at end", "[App]", "App", "key", "v", "[App]\r\nkey=v\r\n"},
      {"key after last key at end", "[App]\ra=1", "App", "key", "v", "[App]\ra=1\r\nkey=v\r\n"},
      {"into the first of two sections", "[App]\na=1\n[App]\nkey=old\n", "App", "key", "v",
       "[App]\na=1\nkey=v\r\n[App]\nkey=old\n"},
      {"replaced in place", "[App]\r\na=1\r\nkey=old\r\nb=2\r\n", "App", "key", "new",
       "[App]\r\na=1\r\nkey=new\r\nb=2\r\n"},
      {"replaced, spelling and indent kept", "[app]\n  KeY = \"old\" \n", "APP", "key", "new",
       "[app]\n  KeY=new\n"},
      {"replaced, line end kept", "[App]\rkey=old\rb=2", "App", "key", "new",
       "[App]\rkey=new\rb=2"},
      {"replaced at end without line end", "[App]\nkey=old", "App", "key", "new", "[App]\nkey=new"},
      {"only the first duplicate", "[App]\nkey=1\nkey=2\n", "App", "key", "3",
       "[App]\nkey=3\nkey=2\n"},
      {"empty value", "", "App", "key", "", "[App]\r\nkey=\r\n"},
      {"empty value replaces", "[App]\r\nkey=old\r\n", "App", "key", "", "[App]\r\nkey=\r\n"},
      {"value from empty", "[App]\r\nkey=\r\n", "App", "key", "1", "[App]\r\nkey=1\r\n"},
      {"key of other section untouched", "[B]\nkey=1\n[App]\n", "App", "key", "2",
       "[B]\nkey=1\n[App]\nkey=2\r\n"},
      {"comment never replaced", "[App]\n;key=1\n", "App", "key", "2", "[App]\nkey=2\r\n;key=1\n"},
      {"keys before any section untouched", "key=1\r\n", "App", "key", "2",
       "key=1\r\n[App]\r\nkey=2\r\n"},
      {"GBK scheme file", "[" + kColor + "]\r\nColor=0\r\n", kColor, "Color", "16777215",
       "[" + kColor + "]\r\nColor=16777215\r\n"},
  };
}

TEST(ProfileSetValueTest, Table) {
  for (const auto& c : SetCases()) {
    const std::string after = ProfileSetValue(c.before, c.section, c.key, c.value);
    EXPECT_EQ(after, c.after) << c.name;
    // Reads the value back as well, which shows that the writer and the reader agree on which line
    // is meant.
    EXPECT_EQ(ProfileGetValue(after, c.section, c.key), c.value) << c.name;
  }
}

// Every byte outside the written line stays, whatever the content looks like.
TEST(ProfileSetValueTest, RandomContentKeepsOtherBytes) {
  // Fragments that interact when joined: split headers, lone quotes, bare CR and LF, and the lead
  // byte 0x81, which can take the first byte of the next piece as its second half.
  const char* pieces[] = {"[",  "]",    "s",   "S",       "k",  "K",    "x",
                          "=",  ";",    " ",   "\t",      "\"", "'",    "\r",
                          "\n", "\r\n", "[s]", "[s]\r\n", "k=", "\x81", "\xD1\xD5"};
  // The standard fixes this generator's output for a given seed, so every run tests the same 20000
  // contents.
  std::mt19937 rng(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string content;
    const int count = static_cast<int>(rng() % 24);
    for (int i = 0; i < count; ++i) content += pieces[rng() % std::size(pieces)];
    const std::string value = (round % 2) ? "v1" : "";
    // Has to be asked before the write, as it decides which kind of change is allowed: a
    // replacement within one line or a pure insertion.
    const bool had_key = ProfileGetValue(content, "s", "k").has_value();
    const std::string after = ProfileSetValue(content, "s", "k", value);
    ASSERT_EQ(ProfileGetValue(after, "s", "k"), value) << testing::PrintToString(content);

    // The changed region, between the common prefix and the common suffix.
    std::size_t prefix = 0;
    while (prefix < content.size() && prefix < after.size() && content[prefix] == after[prefix]) {
      ++prefix;
    }
    // Counts only bytes that the prefix hasn't taken, or the two could overlap. From "aa" to "aaa"
    // the prefix takes 2, leaving no suffix, so nothing is removed and one "a" is added.
    std::size_t suffix = 0;
    while (suffix < content.size() - prefix && suffix < after.size() - prefix &&
           content[content.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
      ++suffix;
    }
    const std::string removed = content.substr(prefix, content.size() - prefix - suffix);
    const std::string added = after.substr(prefix, after.size() - prefix - suffix);
    if (had_key) {
      // Within one line: neither side of the change holds a line end.
      EXPECT_EQ(removed.find_first_of("\r\n"), std::string::npos)
          << testing::PrintToString(content);
      EXPECT_EQ(added.find_first_of("\r\n"), std::string::npos) << testing::PrintToString(content);
    } else {
      // A pure insertion of the new line(s).
      EXPECT_EQ(removed, "") << testing::PrintToString(content);
      // The shortest insertion is "k=", the value and CRLF, which is 4 bytes more than the value.
      // It may be longer when a header or a missing line end is added too.
      EXPECT_GE(added.size(), 4 + value.size()) << testing::PrintToString(content);
    }
  }
}

TEST(ProfileSetValueTest, BinaryGarbage) {
  std::mt19937 rng(99);
  // One MiB of random bytes, NULs, line ends and brackets among them, in which no matching section
  // is expected.
  std::string garbage(1 << 20, '\0');
  for (char& c : garbage) c = static_cast<char>(rng());
  const std::string after = ProfileSetValue(garbage, kColor, "Color", "255");
  EXPECT_EQ(ProfileGetValue(after, kColor, "Color"), "255");
  // The section is added at the end, so the result must still begin with all of the garbage,
  // unchanged.
  EXPECT_EQ(after.compare(0, garbage.size(), garbage), 0);
}

// ---- Files -----------------------------------------------------------------------------

class ProfileFileTest : public testing::Test {
 protected:
  // mkdtemp writes the final name over the X's, so the pattern has to be a writable array. A
  // failed ASSERT here keeps the test body from running.
  void SetUp() override {
    char pattern[] = "/tmp/qox_profile_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Give back write rights so that everything can go, as a user without root as well.
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    // The rights of an entry are restored in the loop body, before the iterator moves on and steps
    // into it if it is a directory.
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ec)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // The unnamed stream closes at the end of the statement, so the bytes are in the file before the
  // next line runs. An existing file is emptied first but keeps its permission bits.
  static void Put(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Names in the directory, to see that no temporary file is left.
  std::size_t EntryCount() const {
    // Counts direct entries only, so the contents of a subdirectory don't add to it.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  std::string dir_;
};

TEST_F(ProfileFileTest, ReadIniItem) {
  const std::string path = Path("ys1.ini");
  Put(path, "[" + kColor + "]\r\nColor=16777215\r\nEmpty=\r\n");
  EXPECT_EQ(ReadIniItem(path, "颜色", "Color"), "16777215");
  EXPECT_EQ(ReadIniItem(path, "颜色", "color", "d"), "16777215");
  EXPECT_EQ(ReadIniItem(path, "颜色", "Empty", "d"), "");  // present but empty: no default
  EXPECT_EQ(ReadIniItem(path, "颜色", "Other", "d"), "d");
  EXPECT_EQ(ReadIniItem(path, "Other", "Color", "d"), "d");
  EXPECT_EQ(ReadIniItem(path, "颜色", "Other"), "");
  EXPECT_EQ(ReadIniItem(Path("missing.ini"), "颜色", "Color", "d"), "d");
  EXPECT_EQ(ReadIniItem(Path("missing/ys1.ini"), "颜色", "Color"), "");
  EXPECT_EQ(ReadIniItem(dir_, "颜色", "Color", "d"), "d");  // a directory
  // A plain open of a FIFO for reading blocks until some process opens it for writing. Nobody does
  // so here, so such an open would hang the test.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  EXPECT_EQ(ReadIniItem(Path("fifo"), "颜色", "Color", "d"), "d");  // never waits for a writer
}

TEST_F(ProfileFileTest, ReadIniItemCutsLongValues) {
  const std::string path = Path("long.ini");
  // One byte over the limit, so exactly one byte has to be cut.
  const std::string value(kIniItemMaxBytes + 1, '7');
  // The long value is quoted and the one that just fits is not. The first must come back as the
  // full limit of sevens, which shows that the quotes don't count towards it.
  Put(path, "[s]\r\nk=\"" + value + "\"\r\nfit=" + value.substr(1) + "\r\n");
  EXPECT_EQ(ReadIniItem(path, "s", "k"), value.substr(0, kIniItemMaxBytes));
  EXPECT_EQ(ReadIniItem(path, "s", "fit"), value.substr(1));
}

TEST_F(ProfileFileTest, LongValueRoundTrip) {
  const std::string path = Path("long.ini");
  std::string value;
  // Digits that run from 0 to 9 over and over make a lost or shifted piece visible, which a single
  // repeated character would not.
  for (int i = 0; i < 65000; ++i) value += static_cast<char>('0' + i % 10);
  ASSERT_TRUE(WriteIniItem(path, "s", "k", value));
  EXPECT_EQ(ProfileGetValue(Get(path), "s", "k"), value);
  // The file holds all 65000 bytes, as the line above proves. The cut belongs to reading, not to
  // writing.
  EXPECT_EQ(ReadIniItem(path, "s", "k").size(), kIniItemMaxBytes);
}

TEST_F(ProfileFileTest, HugeAndBrokenFiles) {
  const std::string path = Path("huge.ini");
  // One line of 100000 bytes and short lines past four pieces of the read loop, with the key
  // at the very end.
  std::string content = "[s]\n" + std::string(100000, 'x') + "\n";
  while (content.size() < 4u * 65536 + 1) content += "a=1\r\n;comment\r\n\xD1\xD5\r";
  // The wanted line has no line end, so the reader has to accept the end of the file as the end of
  // the value.
  content += "[t]\nk=found";
  Put(path, content);
  EXPECT_EQ(ReadIniItem(path, "t", "k"), "found");
  EXPECT_EQ(ReadIniItem(path, "s", "k", "d"), "d");

  std::mt19937 rng(5);
  // One byte more than three pieces of 65536, so the last read returns a single byte.
  std::string garbage(3 * 65536 + 1, '\0');
  for (char& c : garbage) c = static_cast<char>(rng());
  Put(path, garbage);
  EXPECT_EQ(ReadIniItem(path, "颜色", "Color", "d"), "d");
  ASSERT_TRUE(WriteIniItem(path, "颜色", "Color", "1"));
  EXPECT_EQ(ReadIniItem(path, "颜色", "Color"), "1");
  // The new section goes behind the garbage, which must come through the save unaltered.
  EXPECT_EQ(Get(path).compare(0, garbage.size(), garbage), 0);
}

TEST_F(ProfileFileTest, WriteCreatesAndUpdates) {
  const std::string path = Path("ys2.ini");
  ASSERT_TRUE(WriteIniItem(path, "颜色", "Color", "16229956"));
  EXPECT_EQ(Get(path), "[" + kColor + "]\r\nColor=16229956\r\n");
  ASSERT_TRUE(WriteIniItem(path, "颜色", "Color", ""));
  EXPECT_EQ(Get(path), "[" + kColor + "]\r\nColor=\r\n");
  // Only the scheme file itself may be left, so the saves have cleared away whatever they used on
  // the way.
  EXPECT_EQ(EntryCount(), 1u);

  // Other lines keep their bytes and line ends, the file keeps its permission bits.
  const std::string before = "; scheme\n[x]\rColor=1\r\n[" + kColor + "]\nColor = 5 ; c\r\nz=\"q\"";
  // Mixes all three line ends, puts a Color key in another section and leaves the last line open.
  // In "Color = 5 ; c" the text after the semicolon is part of the value, so it goes when the
  // value is replaced.
  Put(path, before);
  // 0640 is not what a new file would get under the common umask 022, which is 0644, so a save
  // that failed to carry the bits over would show.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteIniItem(path, "颜色", "Color", "-16777216"));
  EXPECT_EQ(Get(path), "; scheme\n[x]\rColor=1\r\n[" + kColor + "]\nColor=-16777216\r\nz=\"q\"");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(ProfileFileTest, WriteThroughSymlinkKeepsLink) {
  const std::string path = Path("real.ini");
  Put(path, "[s]\nk=1\n");
  ASSERT_EQ(symlink(path.c_str(), Path("link.ini").c_str()), 0);
  ASSERT_TRUE(WriteIniItem(Path("link.ini"), "s", "k", "2"));
  // Renaming a new file over the link's own name would leave a regular file here and the target
  // unchanged. The save has to act on the file that the link points to.
  EXPECT_TRUE(fs::is_symlink(Path("link.ini")));
  EXPECT_EQ(Get(path), "[s]\nk=2\n");
}

// The refusals rest on the permission bits themselves, so they hold when running as root.
TEST_F(ProfileFileTest, WriteRefusals) {
  const std::string readonly = Path("readonly.ini");
  Put(readonly, "[s]\r\nk=1\r\n");
  ASSERT_EQ(chmod(readonly.c_str(), 0444), 0);
  EXPECT_FALSE(WriteIniItem(readonly, "s", "k", "2"));
  EXPECT_EQ(Get(readonly), "[s]\r\nk=1\r\n");

  EXPECT_FALSE(WriteIniItem(dir_, "s", "k", "2"));  // a directory
  const std::string subdir = Path("sub.ini");
  ASSERT_EQ(mkdir(subdir.c_str(), 0755), 0);
  // A directory that bears a scheme file's name must be refused and stay a directory.
  EXPECT_FALSE(WriteIniItem(subdir, "s", "k", "2"));
  EXPECT_TRUE(fs::is_directory(subdir));

  // A save doesn't create missing parent directories, and an empty path is refused like any other
  // that can't be written.
  EXPECT_FALSE(WriteIniItem(Path("missing/ys1.ini"), "s", "k", "2"));
  EXPECT_FALSE(WriteIniItem("", "s", "k", "2"));
  EXPECT_EQ(EntryCount(), 2u);  // readonly.ini and sub.ini, no temporary files
}

TEST_F(ProfileFileTest, WriteRefusedInReadOnlyDirectory) {
  const std::string locked = Path("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  const std::string existing = locked + "/ys1.ini";
  Put(existing, "[s]\r\nk=1\r\n");
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  // The file's own bits would allow the write, but its directory gives no write permission, and
  // that alone is enough for a refusal.
  EXPECT_FALSE(WriteIniItem(existing, "s", "k", "2"));
  EXPECT_FALSE(WriteIniItem(locked + "/ys2.ini", "s", "k", "2"));
  EXPECT_EQ(Get(existing), "[s]\r\nk=1\r\n");
  // Still one entry, so neither the new file nor a temporary was left behind by the refused saves.
  EXPECT_EQ(std::distance(fs::directory_iterator(locked), {}), 1);
}

// The file functions take names in UTF-8.
bool HasUtf8Form(const std::string& gbk) {
  // Some GBK names in the tables don't survive the way to UTF-8 and back. Such a name can't be
  // handed to the file functions, so its rows are skipped there and remain covered by the pure
  // functions.
  return Utf8ToGbk(GbkToUtf8(gbk)) == gbk;
}

// The file functions read in small pieces give what the pure functions give on the whole
// content, wherever a piece ends: inside a CRLF, a double-byte character or a name.
TEST_F(ProfileFileTest, SmallReadPiecesGiveTheSameResults) {
  const std::string path = Path("pieces.ini");
  for (std::size_t piece : {1, 2, 3, 7}) {
    // Sets a size that lasts beyond this loop. With pieces of 1, every CRLF and every double-byte
    // character is split between two reads.
    SetProfileReadSize(piece);
    for (const auto& c : GetCases()) {
      if (!HasUtf8Form(c.section) || !HasUtf8Form(c.key)) continue;
      Put(path, c.content);
      // The default is a text that no row uses as a value, so a missing key can't be mistaken for
      // an empty one.
      EXPECT_EQ(ReadIniItem(path, GbkToUtf8(c.section), GbkToUtf8(c.key), "<default>"),
                c.value.value_or("<default>"))
          << c.name << ", pieces of " << piece;
    }
    for (const auto& c : SetCases()) {
      if (!HasUtf8Form(c.section) || !HasUtf8Form(c.key)) continue;
      // A row without content is tested with no file at all, which also covers creating the file.
      if (c.before.empty()) {
        fs::remove(path);
      } else {
        Put(path, c.before);
      }
      ASSERT_TRUE(WriteIniItem(path, GbkToUtf8(c.section), GbkToUtf8(c.key), c.value)) << c.name;
      EXPECT_EQ(Get(path), c.after) << c.name << ", pieces of " << piece;
    }
  }
  // The size outlives this test, so the full piece size is put back for the tests that follow.
  SetProfileReadSize(65536);
}

// Sparse files: their holes read as NUL bytes and are never read, so a file of 1 TiB costs
// nothing; a save keeps them as holes.
TEST_F(ProfileFileTest, SparseFilesAreReadAndWrittenWithoutReadingTheirHoles) {
  constexpr off_t kTiB = off_t{1} << 40, kGiB = off_t{1} << 30;
  const std::string path = Path("ys1.ini");
  // Builds a file of the given size with data only at the listed offsets. ftruncate sets the
  // length without storing anything, and the old file is removed first because its data would
  // otherwise fill the hole.
  const auto make = [&](std::initializer_list<std::pair<off_t, std::string>> pieces, off_t size) {
    fs::remove(path);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    for (const auto& [at, bytes] : pieces)
      ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    close(fd);
  };
  const std::string header = "[" + kColor + "]\r\n";
  // NULs count as ordinary bytes of a line. "Color" followed by a hole is therefore a longer name
  // and doesn't match, and a value that runs into the hole is padded with NULs up to the read
  // limit. A hole ends only with the next line end, as in the second case.
  const struct {
    const char* name;
    std::initializer_list<std::pair<off_t, std::string>> pieces;
    off_t size;
    std::string value;
  } cases[] = {
      {"nothing but a hole", {}, kTiB, "<default>"},
      {"the key after a line of NULs", {{0, header}, {kGiB, "\nColor=5\r\n"}}, kTiB, "5"},
      {"a value that runs into the hole",
       {{0, header + "Color=7"}},
       kTiB,
       "7" + std::string(kIniItemMaxBytes - 1, '\0')},
      {"a name that runs into the hole",
       {{0, header + "Color"}, {kGiB, "=1\r\n"}},
       kTiB,
       "<default>"},
      {"a header closed after the hole",
       {{0, "[" + kColor}, {kGiB, "]\nColor=2\n"}},
       2 * kGiB,
       "<default>"},
  };
  for (const auto& c : cases) {
    make(c.pieces, c.size);
    EXPECT_EQ(ReadIniItem(path, "颜色", "Color", "<default>"), c.value) << c.name;
  }

  // A save streams the content through: the data kept, the holes still holes, the size grown
  // by the new lines alone.
  make({{kGiB, "x"}}, kTiB);
  ASSERT_TRUE(WriteIniItem(path, "颜色", "Color", "255"));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The content ends in a NUL, not in a line end, so the save has to add a CRLF before the new
  // header.
  const std::string added = "\r\n" + header + "Color=255\r\n";
  EXPECT_EQ(st.st_size, kTiB + static_cast<off_t>(added.size()));
  // st_blocks counts units of 512 bytes, so the limit is 512 KiB for a file of more than 1 TiB.
  EXPECT_LT(st.st_blocks, 1024) << "the holes were written out";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The tail is read from one byte before the old end, so it covers the hole's last NUL and
  // everything added. The other buffer takes the "x" at 1 GiB with one NUL on either side, which
  // shows that the data kept its offset.
  std::string tail(added.size() + 1, '?'), around(3, '?');
  EXPECT_EQ(pread(fd, tail.data(), tail.size(), kTiB - 1), static_cast<ssize_t>(tail.size()));
  EXPECT_EQ(pread(fd, around.data(), 3, kGiB - 1), 3);
  close(fd);
  EXPECT_EQ(tail, std::string(1, '\0') + added);
  EXPECT_EQ(around, std::string("\0x\0", 3));
  EXPECT_EQ(ReadIniItem(path, "颜色", "Color"), "255");
  EXPECT_EQ(EntryCount(), 1u);
}

// A save that was killed leaves its temporary; the next save removes it, and only files of
// that naming whose writer is gone.
TEST_F(ProfileFileTest, ASaveRemovesTheTemporariesOfKilledSaves) {
  const std::string path = Path("ys1.ini");
  // Padded to 64 MiB so that a save takes long enough for the parent process to see its temporary.
  std::string big = "[" + kColor + "]\r\n";
  while (big.size() < 64u << 20) big += "; padding padding padding padding padding\r\n";
  Put(path, big + "Color=1\r\n");
  // Counts by the start of the name only, so it also includes names that the clean-up must leave
  // alone.
  const auto temporaries = [&] {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir_))
      count += entry.path().filename().string().rfind(".ys1.ini.", 0) == 0;
    return count;
  };
  // Killed while a temporary is being written; a kill that lands just after a save ended
  // leaves none, and is tried again.
  for (int round = 0; round < 5 && temporaries() == 0; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop. Only the kill ends it, so it can't go on to run the rest
      // of the test.
      for (;;) WriteIniItem(path, "颜色", "Color", "2");
    }
    // Looks every half millisecond, for at least 10 seconds in all, and stops as soon as a
    // temporary appears.
    for (int i = 0; i < 20000 && temporaries() == 0; ++i) usleep(500);
    // SIGKILL can't be caught, so the child gets no chance to tidy up.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, and with it any lock it held, so that the next save
    // can tell that the writer is dead.
    waitpid(child, &status, 0);
  }
  ASSERT_EQ(temporaries(), 1u);
  const std::string value = ReadIniItem(path, "颜色", "Color");
  // Either value is fine, as some saves may have finished before the kill, but the file must hold
  // one of them whole.
  EXPECT_TRUE(value == "1" || value == "2") << value;

  // Names the clean-up must leave, and a temporary whose writer still holds it.
  const std::string kept[] = {".ys1.ini.12a.tmp", "ys1.ini.123.tmp",    ".ys2.ini.123.tmp",
                              ".ys1.ini..tmp",    ".ys1.ini.123.tmp.x", "ys1.ini.bak"};
  // Each name misses the pattern in one way: a letter in the number, no leading dot, another
  // file's name, no number, or something after ".tmp". The last is just a neighbouring file.
  for (const std::string& name : kept) Put(Path(name), "x");
  const std::string in_use = Path(".ys1.ini.77.tmp");
  Put(in_use, "x");
  const int held = open(in_use.c_str(), O_RDONLY | O_CLOEXEC);
  // Stands in for a writer that is still at work. flock belongs to the open file, so it holds off
  // another open of the same file even within this process.
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  ASSERT_TRUE(WriteIniItem(path, "颜色", "Color", "3"));
  EXPECT_EQ(ReadIniItem(path, "颜色", "Color"), "3");
  // The killed save's temporary is gone. Left are the locked one and the three kept names that
  // begin with ".ys1.ini.": those with "12a", with no number and with ".x" at the end.
  EXPECT_EQ(temporaries(), 4u);  // the one in use, and three of another naming
  EXPECT_TRUE(fs::exists(in_use));
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(Path(name))) << name;
  // Closing the descriptor drops the lock, so the same file now counts as abandoned and the next
  // save removes it.
  close(held);
  ASSERT_TRUE(WriteIniItem(path, "颜色", "Color", "4"));
  EXPECT_FALSE(fs::exists(in_use));
}

// New scheme files are readable and writable by their owner whatever the umask.
TEST_F(ProfileFileTest, NewFilesAreTheOwnersToReadAndWriteWhateverTheUmask) {
  for (const mode_t mask : {0022, 0222, 0277}) {
    const std::string path = Path("ys2.ini");
    fs::remove(path);
    // The umask belongs to the whole process, so it is put back right after the two writes, before
    // any check can end the test.
    const mode_t old = umask(mask);
    const bool written = WriteIniItem(path, "颜色", "Color", "1");
    // The second write goes to the file that the first one made. Without write permission for the
    // owner it would be refused, as in WriteRefusals.
    const bool again = WriteIniItem(path, "颜色", "Color", "2");
    umask(old);
    EXPECT_TRUE(written && again) << std::oct << mask;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Mask 0222 would leave 0444, and adding 0600 gives 0644. Mask 0277 leaves 0400 and ends as
    // 0600.
    EXPECT_EQ(st.st_mode & 07777, (0666 & ~mask) | 0600) << std::oct << mask;
  }
}

// A scheme file that another user linked into a folder that others may write is neither read
// nor written through; the user's own link in the same folder still is.
TEST_F(ProfileFileTest, LinksPlantedByAnotherUserAreNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a link of another user";
  const std::string secret = Path("secret.conf");
  const std::string content = "[" + kColor + "]\r\nColor=5\r\n";
  // A complete scheme file with the right section and key, so getting the default back through the
  // link means that it wasn't followed, not that nothing was found.
  Put(secret, content);
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string shared = Path("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  // mkdir's mode is cut by the umask, so the bits are set in a separate step: writable by
  // everyone, with the sticky bit, as /tmp usually is.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string planted = shared + "/ys1.ini", own = shared + "/ys2.ini";
  ASSERT_EQ(symlink(secret.c_str(), planted.c_str()), 0);
  // lchown changes the owner of the link itself, while chown would follow it and change the
  // target.
  ASSERT_EQ(lchown(planted.c_str(), 65534, 65534), 0);
  // Has the same target and the same folder as the other link, so the owner is the only difference
  // between the two.
  ASSERT_EQ(symlink(secret.c_str(), own.c_str()), 0);

  EXPECT_EQ(ReadIniItem(planted, "颜色", "Color", "d"), "d");
  EXPECT_FALSE(WriteIniItem(planted, "颜色", "Color", "1"));
  EXPECT_EQ(Get(secret), content);
  // The refused save must leave the link in place too, not replace it with a regular file.
  EXPECT_TRUE(fs::is_symlink(planted));

  EXPECT_EQ(ReadIniItem(own, "颜色", "Color"), "5");
  ASSERT_TRUE(WriteIniItem(own, "颜色", "Color", "6"));
  // Through the user's own link the target itself is rewritten, and the check below shows that the
  // link is still a link.
  EXPECT_EQ(Get(secret), "[" + kColor + "]\r\nColor=6\r\n");
  EXPECT_TRUE(fs::is_symlink(own));
}

}  // namespace
}  // namespace qox
