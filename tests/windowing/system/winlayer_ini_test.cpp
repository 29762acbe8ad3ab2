/*
 * Exercises the profile calls on real files in a temporary folder: how text is read, the exact
 * bytes that are written, and how cached contents keep up with the disk. Most tests set a file up
 * with WriteFile and read it through Get, or write through the calls and compare with ReadFile, so
 * that reading and writing are checked apart from each other. Others change files behind the
 * cache, make a replacement fail, or let threads and a second process write one file at once.
 */
#include "windowing/system/winlayer_ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FileOperationFaults.h"
#include "tests/support/TestFolder.h"
#include "windowing/system/winlayer_misc.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Reads one value as a std::string and checks on the way that the returned count is the text's
// length without its NUL. A value of more than 511 characters can't come back whole through this
// buffer.
std::string Get(const char* section, const char* key, const char* def, const fs::path& file) {
  char buf[512];
  const int n = GetPrivateProfileString(section, key, def, buf, sizeof buf, file.c_str());
  EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
  return buf;
}

// Built by appending: GCC 12 warns falsely about "text" + std::to_string(n).
// errno of a write that failed; 0 when it was written.
int FailureOf(BOOL written) {
  // Copied before anything else can change errno. The write itself ran while the argument was
  // evaluated, so the value still belongs to it.
  const int error = errno;
  return written ? 0 : error;
}

std::string Numbered(const char* prefix, int n, const char* suffix = "") {
  std::string s(prefix);
  s += std::to_string(n);
  s += suffix;
  return s;
}

// The bytes of a NUL-separated list up to its closing empty name.
std::string List(const char* buf, int n) {
  // The explicit length keeps the embedded NULs, at which a string built from the bare pointer
  // would stop.
  return std::string(buf, static_cast<size_t>(n));
}

// The two signs by which the tests tell a file that was replaced (another inode) or rewritten
// (another time) from one left alone.
struct Stamp {
  ino_t inode;
  timespec modified;
};

Stamp StampOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0);
  return Stamp{st.st_ino, st.st_mtim};
}

// Rewrites the file in place (same inode) and gives it the modification time asked for.
void RewriteInPlace(const fs::path& p, const std::string& text, timespec modified) {
  // Without O_CREAT a missing file makes this fail, and truncating keeps the inode that a
  // replacement by rename would change.
  const int fd = open(p.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // Set after the write, because writing moves the modification time itself.
  const timespec times[2] = {modified, modified};
  ASSERT_EQ(futimens(fd, times), 0);
  close(fd);
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  // A directory is listed in no particular order, so the names are sorted before they are compared
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

class ProfileFiles : public ::testing::Test {
 protected:
  testsupport::TempFolder folder_;
  // Must stay declared after folder_, from which it is initialized. The file doesn't exist until a
  // test writes it.
  fs::path file_ = folder_ / "p.ini";
};

// The rows are read with "def" as the default, so an expected "def" means that no value was found,
// while "" means a value that is empty.
struct ReadCase {
  const char* name;
  std::string text;
  const char* section;
  const char* key;
  const char* expected;
};

TEST_F(ProfileFiles, ValuesReadAsTheFileGivesThem) {
  // Eight bytes short of 256 KiB (262144). In the first row that uses it the newline takes offset
  // 262136 and '[' lands on 262137, inside the limit; the second row adds eight more bytes, so '['
  // lands on 262145, beyond it.
  const std::string before256k(262144 - 8, 'x');
  const ReadCase cases[] = {
      {"section and key in any case", "[Audio]\nKey=v\n", "audio", "KEY", "v"},
      {"blanks and one pair of double quotes are trimmed", "[s]\nk  =  \"abc\"  \n", "s", "k",
       "abc"},
      {"single quotes too", "[s]\nk='abc'\n", "s", "k", "abc"},
      {"blanks inside quotes stay", "[s]\nk=\" a \"\n", "s", "k", " a "},
      {"one quote character alone stays", "[s]\nk=\"\n", "s", "k", "\""},
      {"mismatched quotes stay", "[s]\nk=\"a'\n", "s", "k", "\"a'"},
      {"value keeps its own '='", "[s]\nk=a=b\n", "s", "k", "a=b"},
      {"indented lines and CRLF endings", "  [s] \r\n\tk=v\r\n", "s", "k", "v"},
      {"empty value is a value", "[s]\nk=\n", "s", "k", ""},
      {"missing key gives the default", "[s]\nk=v\n", "s", "other", "def"},
      {"missing section gives the default", "[s]\nk=v\n", "t", "k", "def"},
      {"keys before any section are dropped", "k=v\n[s]\n", "s", "k", "def"},
      {"an unclosed header opens nothing", "[s\nk=v\n", "s", "k", "def"},
      {"keys under [] belong nowhere", "[s]\n[]\nk=v\n", "s", "k", "def"},
      {"a repeated header discards the earlier keys", "[s]\na=1\n[t]\n[S]\nb=2\n", "s", "a", "def"},
      {"... and keeps the later ones", "[s]\na=1\n[t]\n[S]\nb=2\n", "s", "b", "2"},
      {"a line without '=' is ignored", "[s]\njunk\nk=v\n", "s", "k", "v"},
      {"an empty key is dropped", "[s]\n=v\n", "s", "", "def"},
      {"a header just inside the first 256 KiB is read", before256k + "\n[s]\nk=v\n", "s", "k",
       "v"},
      {"one after 256 KiB of other lines is not an ini file", before256k + "xxxxxxxx\n[s]\nk=v\n",
       "s", "k", "def"},
  };
  int i = 0;
  for (const ReadCase& c : cases) {
    // Each row gets a path of its own, so that it can't be answered from the cached contents of
    // the row before.
    const fs::path p = folder_ / Numbered("case", i++, ".ini");
    WriteFile(p, c.text);
    EXPECT_EQ(Get(c.section, c.key, "def", p), c.expected) << c.name;
  }
  EXPECT_EQ(Get("s", "k", "def", folder_ / "missing.ini"), "def")
      << "a missing file reads as empty";
  EXPECT_EQ(Get("s", "k", nullptr, folder_ / "missing.ini"), "") << "a null default is empty";
  // Opening a FIFO to read normally blocks until a writer comes. None comes here, so a call that
  // waited would hang the test.
  ASSERT_EQ(mkfifo((folder_ / "fifo.ini").c_str(), 0600), 0);
  EXPECT_EQ(Get("s", "k", "def", folder_ / "fifo.ini"), "def") << "a FIFO is not waited on";
  EXPECT_EQ(Get("s", "k", "def", folder_.path()), "def") << "a folder reads as empty";
}

TEST_F(ProfileFiles, IntegersFollowAtoiButTellZeroFromGarbage) {
  WriteFile(file_, "[n]\nabc=abc\nminus0=-0\nzero=0\nhex=0x10\nplain= 42 \nneg=-5\nempty=\n");
  // The default of 7 marks text that doesn't count as a number. atoi makes 0 of "abc", "-0" and
  // the empty value, and these give 7; "0" gives a real 0, and so does "0x10", where reading stops
  // at the x.
  const struct {
    const char* key;
    int expected;
  } cases[] = {{"abc", 7},    {"minus0", 7}, {"zero", 0},  {"hex", 0},
               {"plain", 42}, {"neg", -5},   {"empty", 7}, {"missing", 7}};
  for (const auto& c : cases) {
    EXPECT_EQ(GetPrivateProfileInt("n", c.key, 7, file_.c_str()), c.expected) << c.key;
  }
}

TEST_F(ProfileFiles, WritesSortSectionsAndKeysWithoutRegardToCase) {
  ASSERT_TRUE(WritePrivateProfileString("b", "x", "1", file_.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("A", "y", "2", file_.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("a", "C", "3", file_.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("B", "X", "4", file_.c_str()));
  // The spelling stored first is kept: "a" joins [A], and "X" gives x the new value 4 without
  // renaming it. A blank line closes each section, the last one included.
  EXPECT_EQ(ReadFile(file_), "[A]\nC=3\ny=2\n\n[b]\nx=4\n\n");
  EXPECT_EQ(FolderEntries(folder_.path()), std::vector<std::string>{"p.ini"})
      << "no temporary file is left behind";
}

TEST_F(ProfileFiles, WritingWhatIsStoredLeavesTheFileAlone) {
  ASSERT_TRUE(WritePrivateProfileString("s", "k", "v", file_.c_str()));
  const Stamp before = StampOf(file_);
  EXPECT_TRUE(WritePrivateProfileString("S", "K", "v", file_.c_str()));
  const Stamp after = StampOf(file_);
  // A write puts a new file in place of the old one, which would show as another inode. The
  // nanoseconds of the modification time would show a rewrite in place.
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
  // A change of case in the value is a change.
  EXPECT_TRUE(WritePrivateProfileString("s", "k", "V", file_.c_str()));
  EXPECT_EQ(Get("s", "k", "", file_), "V");
}

TEST_F(ProfileFiles, NullKeyDeletesTheSectionAndNullValueTheKey) {
  // A null section is refused, and so is an empty key, which differs from the null key that stands
  // for the whole section.
  EXPECT_FALSE(WritePrivateProfileString(nullptr, "k", "v", file_.c_str()));
  EXPECT_FALSE(WritePrivateProfileString("s", "", "v", file_.c_str()));
  // Returns true although nothing was there: the state asked for already holds.
  EXPECT_TRUE(WritePrivateProfileString("s", nullptr, nullptr, file_.c_str()));
  EXPECT_FALSE(fs::exists(file_)) << "deleting what is missing writes nothing";

  ASSERT_TRUE(WritePrivateProfileString("s", "a", "1", file_.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("s", "b", "2", file_.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("t", "c", "3", file_.c_str()));
  // Deleting matches names without regard to case, just as reading and writing do.
  EXPECT_TRUE(WritePrivateProfileString("S", "A", nullptr, file_.c_str()));
  EXPECT_EQ(ReadFile(file_), "[s]\nb=2\n\n[t]\nc=3\n\n");
  EXPECT_TRUE(WritePrivateProfileString("T", nullptr, nullptr, file_.c_str()));
  EXPECT_EQ(ReadFile(file_), "[s]\nb=2\n\n");
}

TEST_F(ProfileFiles, LineBreaksAreRefusedRatherThanWrittenAsLinesOfTheirOwn) {
  ASSERT_TRUE(WritePrivateProfileString("s", "k", "v", file_.c_str()));
  // Written as it stands, this value would end its own line and add a section [admin] to the file.
  EXPECT_FALSE(WritePrivateProfileString("s", "k", "x\n[admin]\nk=1", file_.c_str()));
  EXPECT_FALSE(WritePrivateProfileString("s", "k\r", "x", file_.c_str()));
  EXPECT_FALSE(WritePrivateProfileString("s\n", "k", "x", file_.c_str()));
  // The break is in the second entry, yet the first isn't stored either: the list is refused as a
  // whole and [s] keeps its k.
  EXPECT_FALSE(WritePrivateProfileSection("s", "a=1\0b=2\n[t]\0", file_.c_str()));
  EXPECT_EQ(ReadFile(file_), "[s]\nk=v\n\n");
}

TEST_F(ProfileFiles, NameListsEndWithTwoNulsAndAreCutToTheBuffer) {
  WriteFile(file_, "[beta]\nk2=2\nk1=1\n[alpha]\n");
  char buf[64];
  // The filler makes a terminator that was not written show up in the first comparison.
  std::memset(buf, '#', sizeof buf);
  int n = GetPrivateProfileString(nullptr, "ignored", "d", buf, sizeof buf, file_.c_str());
  // The count takes in each name with its own NUL, 6 + 5 = 11, but not the two that close the
  // list, hence n + 2 = 13 bytes.
  EXPECT_EQ(List(buf, n + 2), std::string("alpha\0beta\0\0\0", 13));
  n = GetPrivateProfileString("BETA", nullptr, "d", buf, sizeof buf, file_.c_str());
  EXPECT_EQ(List(buf, n + 2), std::string("k1\0k2\0\0\0", 8));
  // Of 5 bytes two are kept for the closing NULs, so 3 characters of the first name remain and n
  // is 3.
  n = GetPrivateProfileString(nullptr, nullptr, "d", buf, 5, file_.c_str());
  EXPECT_EQ(List(buf, n + 2), std::string("alp\0\0", 5));
  // A list doesn't fall back on the default: a section that is missing gives an empty list, not
  // "d".
  n = GetPrivateProfileString("none", nullptr, "d", buf, sizeof buf, file_.c_str());
  EXPECT_EQ(List(buf, n + 2), std::string("\0\0", 2));
}

TEST_F(ProfileFiles, SectionsReadAsKeyValueStringsCutToTheBuffer) {
  WriteFile(file_, "[s]\nb= \"two\" \na=1\n");
  char buf[64];
  int n = GetPrivateProfileSection("S", buf, sizeof buf, file_.c_str());
  // Strings come sorted by key and without the quotes of the value. The count is 4 + 6 = 10 with
  // each string's NUL, and one more NUL closes the list.
  EXPECT_EQ(List(buf, n + 1), std::string("a=1\0b=two\0\0", 11));
  // Cut to 8 bytes, the list keeps 8 - 2 = 6 of them and ends with two NULs, even in the middle of
  // an entry.
  n = GetPrivateProfileSection("s", buf, 8, file_.c_str());
  EXPECT_EQ(n, 6);
  EXPECT_EQ(List(buf, 8), std::string("a=1\0b=\0\0", 8));
  n = GetPrivateProfileSection("missing", buf, sizeof buf, file_.c_str());
  EXPECT_EQ(List(buf, n + 2), std::string("\0\0", 2));
  // One byte has room for a single NUL, so nothing is copied and the count is 0.
  EXPECT_EQ(GetPrivateProfileSection("s", buf, 1, file_.c_str()), 0);
  EXPECT_EQ(buf[0], '\0');
  // A blank value reads as "key=" (its copy once passed a null pointer to memcpy).
  WriteFile(file_, "[t]\nk=  \nl=\n");
  n = GetPrivateProfileSection("t", buf, sizeof buf, file_.c_str());
  EXPECT_EQ(List(buf, n + 1), std::string("k=\0l=\0\0", 7));
}

TEST_F(ProfileFiles, WritingASectionReplacesItsKeys) {
  ASSERT_TRUE(WritePrivateProfileString("s", "old", "1", file_.c_str()));
  // The literal's own NUL follows the one written after c=d=e and so makes the empty string that
  // ends the list.
  const char list[] = "b=2\0a= x\0noequals\0c=d=e\0";
  ASSERT_TRUE(WritePrivateProfileSection("S", list, file_.c_str()));
  // "old" is gone, "noequals" is dropped for lack of a '=', and c=d=e is split at its first '='.
  // The blank before x is written as given, and the section keeps its stored spelling, s rather
  // than S.
  EXPECT_EQ(ReadFile(file_), "[s]\na= x\nb=2\nc=d=e\n\n");
  EXPECT_TRUE(WritePrivateProfileSection("new", "\0", file_.c_str()));
  char names[16];
  const int n = GetPrivateProfileString(nullptr, nullptr, "", names, sizeof names, file_.c_str());
  EXPECT_EQ(List(names, n + 2), std::string("s\0\0\0", 4)) << "an empty list creates no section";
  EXPECT_FALSE(WritePrivateProfileSection(nullptr, list, file_.c_str()));
}

TEST_F(ProfileFiles, StructsRoundTripWithTheirChecksum) {
  const unsigned char bytes[] = {0x00, 0xAB, 0xFF, 0x10};
  ASSERT_TRUE(WritePrivateProfileStruct("s", "data", bytes, 4, file_.c_str()));
  // Two hex digits for each byte, then the low byte of their sum: 0x00 + 0xAB + 0xFF + 0x10 =
  // 0x1BA, so BA.
  EXPECT_EQ(Get("s", "data", "", file_), "00ABFF10BA");
  unsigned char out[4] = {};
  EXPECT_TRUE(GetPrivateProfileStruct("s", "data", out, 4, file_.c_str()));
  EXPECT_EQ(std::memcmp(out, bytes, 4), 0);
  EXPECT_FALSE(GetPrivateProfileStruct("s", "data", out, 3, file_.c_str())) << "another count";

  // In badsum the bytes add up to 03, not FF. In lower 0a + 0b = 15 is right, and small letters
  // are accepted. In baddigit G is no hex digit.
  WriteFile(file_, "[s]\nbadsum=0102FF\nlower=0a0b15\nbaddigit=01G203\n");
  unsigned char two[2] = {};
  EXPECT_FALSE(GetPrivateProfileStruct("s", "badsum", two, 2, file_.c_str()));
  EXPECT_EQ(two[0], 1);
  EXPECT_EQ(two[1], 2) << "the decoded bytes stay on a checksum mismatch";
  EXPECT_TRUE(GetPrivateProfileStruct("s", "lower", two, 2, file_.c_str()));
  EXPECT_EQ(two[1], 0x0B);
  EXPECT_FALSE(GetPrivateProfileStruct("s", "baddigit", two, 2, file_.c_str()));
  EXPECT_FALSE(GetPrivateProfileStruct("s", "lower", two, -1, file_.c_str()));

  ASSERT_TRUE(WritePrivateProfileStruct("s", "none", bytes, 0, file_.c_str()));
  // No bytes still leave a checksum of 00, so the key exists; this sets it apart from null data,
  // which removes the key.
  EXPECT_EQ(Get("s", "none", "", file_), "00");
  EXPECT_TRUE(GetPrivateProfileStruct("s", "none", nullptr, 0, file_.c_str()));
  ASSERT_TRUE(WritePrivateProfileStruct("s", "none", nullptr, 0, file_.c_str()));
  EXPECT_EQ(Get("s", "none", "gone", file_), "gone") << "null data deletes the key";
}

TEST_F(ProfileFiles, AFileRewrittenWithinTheSameSecondIsReloaded) {
  WriteFile(file_, "[s]\nk=one\n");
  timespec t{};
  t.tv_sec = 1700000000;
  t.tv_nsec = 100000000;
  RewriteInPlace(file_, "[s]\nk=one\n", t);
  EXPECT_EQ(Get("s", "k", "", file_), "one");
  // Still the same second, and the new text is as long as the old one, so neither whole seconds
  // nor the size could reveal the change.
  t.tv_nsec = 200000000;
  RewriteInPlace(file_, "[s]\nk=two\n", t);
  EXPECT_EQ(Get("s", "k", "", file_), "two");
  // A file replaced behind the cache (a new inode) is noticed as well.
  WriteFile(folder_ / "other", "[s]\nk=six\n");
  fs::rename(folder_ / "other", file_);
  EXPECT_EQ(Get("s", "k", "", file_), "six");
}

TEST_F(ProfileFiles, TheLeastRecentlyUsedOf32FilesGivesWayToThe33rd) {
  WriteFile(file_, "[s]\nk=old\n");
  ASSERT_EQ(Get("s", "k", "", file_), "old");
  // Changed behind the cache with the very same stamp: only a reload can see it.
  const Stamp s = StampOf(file_);
  RewriteInPlace(file_, "[s]\nk=new\n", s.modified);
  // Guards the premise: with another stamp the cache would reload at once, and the test would say
  // nothing about which file gives way.
  ASSERT_EQ(StampOf(file_).modified.tv_nsec, s.modified.tv_nsec);
  // With file_ these make 32. The files don't exist, but reading them takes up places in the cache
  // all the same.
  for (int i = 0; i < 31; ++i) Get("s", "k", "", folder_ / Numbered("f", i));
  EXPECT_EQ(Get("s", "k", "", file_), "old") << "32 files fit";
  // The read just before made file_ the most recently used, so 31 others would still leave it in;
  // the 32nd pushes it out.
  for (int i = 0; i < 32; ++i) Get("s", "k", "", folder_ / Numbered("g", i));
  EXPECT_EQ(Get("s", "k", "", file_), "new") << "pushed out, then loaded again";
}

TEST_F(ProfileFiles, PathsThatDifferOnlyInCaseAreDifferentFiles) {
  const fs::path upper = folder_ / "Case.ini";
  const fs::path lower = folder_ / "case.ini";
  ASSERT_TRUE(WritePrivateProfileString("s", "k", "upper", upper.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("s", "k", "lower", lower.c_str()));
  EXPECT_EQ(ReadFile(upper), "[s]\nk=upper\n\n");
  EXPECT_EQ(ReadFile(lower), "[s]\nk=lower\n\n");
  // Goes back to the first file after the second was written. A cache that ignored case in paths
  // would answer "lower".
  EXPECT_EQ(Get("s", "k", "", upper), "upper");
}

TEST_F(ProfileFiles, ARefusedWriteReportsFalseAndKeepsNoChangeThatIsNotOnDisk) {
  // The file system refuses the replacement (a full disk, say): false, nothing shortened.
  const fs::path refused = folder_ / (std::string(251, 'n') + ".ini");
  WriteFile(refused, "[s]\nk=old\n");
  {
    // The block confines the injected failure to this one write; the reads after it run on
    // ordinary file operations.
    testsupport::FileOperationFaults refuse(FileOperationKind::kReplaceFile, 1);
    EXPECT_EQ(FailureOf(WritePrivateProfileString("s", "k", "new", refused.c_str())), EIO)
        << "errno says why";
  }
  // The new value must not survive in memory after the failed write, or readers would see
  // something the disk doesn't hold.
  EXPECT_EQ(Get("s", "k", "", refused), "old");
  EXPECT_EQ(ReadFile(refused), "[s]\nk=old\n");
  {
    testsupport::FileOperationFaults refuse(FileOperationKind::kReplaceFile, 1);
    EXPECT_FALSE(WritePrivateProfileStruct("s", "k", "ab", 2, refused.c_str()));
  }
  {
    testsupport::FileOperationFaults refuse(FileOperationKind::kReplaceFile, 1);
    EXPECT_FALSE(WritePrivateProfileSection("s", "k=x\0", refused.c_str()));
  }
  EXPECT_EQ(Get("s", "k", "", refused), "old");
  EXPECT_EQ(FolderEntries(folder_.path()), std::vector<std::string>{refused.filename()});
  // A name of the most bytes a name may have is written like any other.
  EXPECT_TRUE(WritePrivateProfileString("s", "k", "new", refused.c_str()));
  EXPECT_EQ(Get("s", "k", "", refused), "new");

  const fs::path noFolder = folder_ / "missing" / "p.ini";
  EXPECT_EQ(FailureOf(WritePrivateProfileString("s", "k", "v", noFolder.c_str())), ENOENT);
  EXPECT_EQ(Get("s", "k", "none", noFolder), "none");
}

TEST_F(ProfileFiles, ALinkedFileStaysALinkAndItsTargetIsRewritten) {
  const fs::path target = folder_ / "real.ini";
  WriteFile(target, "[s]\nk=old\n");
  fs::create_symlink(target, file_);
  // The new file has to take the place of the target. Renamed over the link's own path, it would
  // turn the link into a regular file and leave the target old.
  ASSERT_TRUE(WritePrivateProfileString("s", "k", "new", file_.c_str()));
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(ReadFile(target), "[s]\nk=new\n\n");

  const fs::path dangling = folder_ / "dangling.ini";
  fs::create_symlink(folder_ / "nowhere.ini", dangling);
  // A plain path that is missing gets created, but a link whose target is missing is refused and
  // stays as it is.
  EXPECT_EQ(FailureOf(WritePrivateProfileString("s", "k", "v", dangling.c_str())), ENOENT);
  EXPECT_TRUE(fs::is_symlink(dangling));
}

TEST_F(ProfileFiles, OnlyTheUsersOwnLinksAndTargetsAreFollowed) {
  // Owners other than the caller can only be given by the superuser.
  if (geteuid() != 0) GTEST_SKIP() << "needs to run as root to give files another owner";
  // Root runs this test, so an id other than 0 is enough to make a different owner.
  const uid_t other = 65534;
  const fs::path mine = folder_ / "mine.ini";
  const fs::path theirs = folder_ / "theirs.ini";
  WriteFile(mine, "[s]\nk=old\n");
  WriteFile(theirs, "[s]\nk=old\n");
  ASSERT_EQ(chown(theirs.c_str(), other, other), 0);
  const auto link = [&](const char* name, const fs::path& to, bool isTheirs) {
    const fs::path at = folder_ / name;
    fs::create_symlink(to, at);
    if (isTheirs) {
      // lchown changes the link itself, where chown would follow it and change the target.
      EXPECT_EQ(lchown(at.c_str(), other, other), 0);
    }
    return at;
  };
  struct Case {
    const char* name;
    fs::path link;
    bool isWritten;
  };
  // The row that goes through two links names this one by a relative path, which is resolved from
  // the folder holding the link.
  const fs::path ownToOwn = link("own-own.ini", mine, false);
  const Case cases[] = {
      {"their link to my file", link("their-mine.ini", mine, true), false},
      {"my link to their file", link("mine-their.ini", theirs, false), false},
      {"my link through their link", link("mine-their-mine.ini", folder_ / "their-mine.ini", false),
       false},
      {"my link through my link", link("mine-mine.ini", "own-own.ini", false), true},
      {"my link", ownToOwn, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the old text back, since a row that is written leaves "new" behind for the next one.
    WriteFile(mine, "[s]\nk=old\n");
    EXPECT_EQ(WritePrivateProfileString("s", "k", "new", c.link.c_str()), c.isWritten);
    EXPECT_TRUE(fs::is_symlink(c.link));
    EXPECT_EQ(ReadFile(mine), c.isWritten ? "[s]\nk=new\n\n" : "[s]\nk=old\n");
    EXPECT_EQ(ReadFile(theirs), "[s]\nk=old\n");
    // Reading works through all five links, whoever owns them; ownership limits writing alone.
    EXPECT_EQ(Get("s", "k", "", c.link), c.isWritten ? "new" : "old");
  }
}

TEST_F(ProfileFiles, AFileThatIsThereButCannotBeReadIsNeverOverwritten) {
  // The comment line takes more than 256 KiB by itself, so [audio] lies beyond the part that is
  // searched and the file doesn't count as a profile.
  const std::string longComment = "; " + std::string(300 * 1024, 'c') + "\n[audio]\nsr=48000\n";
  WriteFile(file_, longComment);
  EXPECT_EQ(Get("audio", "sr", "none", file_), "none");
  // errno says why: text that is no profile, a folder, anything else that is no regular file.
  EXPECT_EQ(FailureOf(WritePrivateProfileString("audio", "sr", "44100", file_.c_str())), EBADMSG);
  EXPECT_EQ(FailureOf(WritePrivateProfileString("other", "k", "v", file_.c_str())), EBADMSG);
  EXPECT_EQ(FailureOf(WritePrivateProfileSection("other", "k=v\0", file_.c_str())), EBADMSG);
  // A writer that took the unreadable text for an empty profile would have replaced it all with
  // the one new key.
  EXPECT_EQ(ReadFile(file_), longComment);
  EXPECT_EQ(Get("other", "k", "none", file_), "none");

  const fs::path folder = folder_ / "folder.ini";
  fs::create_directory(folder);
  EXPECT_EQ(FailureOf(WritePrivateProfileString("s", "k", "v", folder.c_str())), EISDIR);
  EXPECT_TRUE(fs::is_empty(folder));

  const fs::path fifo = folder_ / "fifo.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(FailureOf(WritePrivateProfileString("s", "k", "v", fifo.c_str())), EINVAL);
  EXPECT_TRUE(fs::is_fifo(fifo));

  // Root may read a file whatever its permissions, so this case can arise for other users only.
  if (geteuid() != 0) {
    const fs::path locked = folder_ / "locked.ini";
    WriteFile(locked, "[s]\nk=old\n");
    fs::permissions(locked, fs::perms::none);
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "new", locked.c_str()));
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(locked), "[s]\nk=old\n");
  }

  // Once it reads as a profile, it is written as usual; a missing file is simply made.
  WriteFile(file_, "[audio]\nsr=48000\n");
  EXPECT_TRUE(WritePrivateProfileString("audio", "sr", "44100", file_.c_str()));
  EXPECT_EQ(ReadFile(file_), "[audio]\nsr=44100\n\n");
  const fs::path fresh = folder_ / "fresh.ini";
  EXPECT_TRUE(WritePrivateProfileString("s", "k", "v", fresh.c_str()));
  EXPECT_EQ(ReadFile(fresh), "[s]\nk=v\n\n");
}

TEST_F(ProfileFiles, BareNamesAndTheDefaultFileLiveBesideTheDefaultProfile) {
  const char* oldHome = std::getenv("HOME");
  // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
  const std::string savedHome = oldHome ? oldHome : "";
  // The default profile is looked for under HOME, so this brings the files with bare names into
  // the test's folder as well.
  setenv("HOME", folder_.path().c_str(), 1);
  ASSERT_TRUE(WritePrivateProfileString("s", "k", "default", nullptr));
  ASSERT_TRUE(WritePrivateProfileString("s", "k", "foo", "foo"));
  ASSERT_TRUE(WritePrivateProfileString("s", "k", "bar", "Bar.INI"));
  ASSERT_TRUE(WritePrivateProfileString("s", "k", "txt", "x.txt"));
  // A bare name is appended to the default's stem, and .ini is added unless the name already ends
  // so in any case: Bar.INI stays, x.txt becomes x.txt.ini.
  EXPECT_EQ(ReadFile(folder_ / ".libWinLayer.ini"), "[s]\nk=default\n\n");
  EXPECT_EQ(ReadFile(folder_ / ".libWinLayer_foo.ini"), "[s]\nk=foo\n\n");
  EXPECT_EQ(ReadFile(folder_ / ".libWinLayer_Bar.INI"), "[s]\nk=bar\n\n");
  EXPECT_EQ(ReadFile(folder_ / ".libWinLayer_x.txt.ini"), "[s]\nk=txt\n\n");

  const fs::path chosen = folder_ / "sub.d" / "app.conf";
  fs::create_directories(chosen.parent_path());
  // With another default file, derived names follow its folder and its stem: app.conf and "foo"
  // give app_foo.ini. The dot in sub.d shows that only the file name loses its extension.
  WINLAYER_ExtendedAPI("INIFILE", const_cast<char*>(chosen.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("s", "k", "chosen", ""));
  ASSERT_TRUE(WritePrivateProfileString("s", "k", "derived", "foo"));
  // The chosen path stays in force from call to call, so it is withdrawn before it can divert
  // later tests.
  WINLAYER_ExtendedAPI("INIFILE", nullptr);
  EXPECT_EQ(ReadFile(chosen), "[s]\nk=chosen\n\n");
  EXPECT_EQ(ReadFile(folder_ / "sub.d" / "app_foo.ini"), "[s]\nk=derived\n\n");
  EXPECT_EQ(Get("s", "k", "", folder_ / ".libWinLayer.ini"), "default");
  setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(ProfileFiles, ThreadsWritingOneFileLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string key = Numbered(Numbered("t", t, "_").c_str(), i);
        WritePrivateProfileString("s", key.c_str(), "v", file_.c_str());
        char buf[8];
        GetPrivateProfileString("s", key.c_str(), "", buf, sizeof buf, file_.c_str());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  char buf[4096];
  const int n = GetPrivateProfileSection("s", buf, sizeof buf, file_.c_str());
  // Each entry ends with one NUL that n takes in, so 4 threads with 25 keys each give 100. An
  // entry such as "t3_24=v" needs at most 8 bytes, so the buffer holds them all.
  EXPECT_EQ(std::count(buf, buf + n, '\0'), 100);
}

TEST_F(ProfileFiles, TwoProcessesWritingOneFileNeverMixTheirTemporaryFiles) {
  const auto writeMany = [this](char letter) {
    const std::string value(3000, letter);
    for (int i = 0; i < 150; ++i) {
      // The last digit alternates, so a process never repeats its own previous value, which would
      // be skipped as already stored.
      WritePrivateProfileString("s", "k", (value + std::to_string(i % 2)).c_str(), file_.c_str());
    }
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    writeMany('c');
    // Ends the child on the spot, without exit handlers and without a return into the test runner,
    // which would go on with the tests a second time.
    _exit(0);
  }
  writeMany('p');
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::string text = ReadFile(file_);
  // 6 bytes of "[s]\nk=", 3000 letters, one digit and two line ends make 3009; index 6 is
  // therefore the first letter.
  ASSERT_EQ(text.size(), 3009u);
  const char letter = text[6];
  // Either process may finish last, but the last round of both is i = 149, whose digit is 1. A mix
  // of letters would mean that two writes ran into one file.
  EXPECT_TRUE(text == "[s]\nk=" + std::string(3000, letter) + "1\n\n") << text.substr(0, 40);
  EXPECT_EQ(FolderEntries(folder_.path()), std::vector<std::string>{"p.ini"});
}

}  // namespace
