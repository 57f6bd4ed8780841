// Private profiles and WIN.INI in a Windows folder of the test's own
// (MDWINDIR points at a fresh temporary folder).
#include "platform/kernel/profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/child.h"
#include "tests/common/pictures.h"
#include "tests/common/tempdir.h"

namespace fs = std::filesystem;

namespace {

class ProfileTest : public mdtest::FolderTest {
 protected:
  ProfileTest() : FolderTest("mdprofile") {}
  // The folder's files, sorted, without the lock files that writers keep
  // beside each INI file.
  std::vector<std::string> Entries() const {
    // The qualified call reaches the base version; a plain Entries() would call this function
    // again without end.
    std::vector<std::string> names = FolderTest::Entries();
    std::erase_if(names, [](const std::string& name) { return name.starts_with(".") && name.ends_with(".lock"); });
    return names;
  }

  // Bare INI names resolve into the test's folder through this variable. The base class is built
  // first, so dir_ already exists here.
  const mdtest::EnvVar winDir_{"MDWINDIR", dir_.path().c_str()};
};

// Reads with a buffer of cb bytes followed by guard bytes; returns the
// bytes written (up to the last one that changed) and the result.
struct Read {
  std::string bytes;
  int result;
};

// Fills the buffer and 8 bytes beyond it with 0x7F, then walks back from the end to the last byte
// that differs. Reading "abcdefgh" with cb 5 yields "abcd" and its zero, so 5 bytes and a result
// of 4. A write past cb would make the bytes longer than expected and fail the comparison.
Read ReadProfile(const char* section, const char* key, const char* def, int cb, const char* file) {
  std::vector<char> buf(static_cast<std::size_t>(cb) + 8, '\x7F');
  int r = GetPrivateProfileString(section, key, def, buf.data(), cb, file);
  std::size_t end = buf.size();
  while (end > 0 && buf[end - 1] == '\x7F') --end;
  return {std::string(buf.data(), end), r};
}

using namespace std::string_literals;

struct ReadCase {
  const char* what;
  std::string file;  // contents of Test.ini; empty: no file
  const char* section;
  const char* key;
  const char* def;
  int cb;
  std::string want;  // every byte written, terminators included
  int result;
};

TEST_F(ProfileTest, ReadsFollowTheRules) {
  // Two sections share a name apart from case. They are not merged: B stands only in the second
  // one and so reads as missing.
  const std::string twice = "[S]\r\nA=1\r\n[T]\r\nX=0\r\n[s]\r\nA=2\r\nB=3\r\n";
  // A single value is cut to cb - 1 characters, and the result leaves out its terminator. A list
  // ends in an extra zero and is cut to cb - 2: the keys k1 and k2 in 6 bytes give "k1", a zero
  // and "k", then two zeros, with result 4. A list names a repeated section or key once. A null
  // section asks for the section list and makes the key irrelevant; a null key asks for the keys
  // of one section.
  const ReadCase cases[] = {
      {"plain value", "[Sec]\r\nKey=Value\r\n", "Sec", "Key", "d", 80, "Value\0"s, 5},
      {"names ignore case", "[MDDATA User Info]\r\nScreenMode=1\r\n", "mddata USER info",
       "SCREENMODE", "d", 80, "1\0"s, 1},
      {"blanks around key and value", "[S]\r\n  Key with spaces \t=   some value \t\r\n", "S",
       "Key with spaces", "d", 80, "some value\0"s, 10},
      {"caller's blanks", "[S]\r\nK=v\r\n", " S ", " K ", "d", 80, "v\0"s, 1},
      {"double quotes", "[S]\r\nK=\" quoted \"\r\n", "S", "K", "d", 80, " quoted \0"s, 8},
      {"single quotes", "[S]\r\nK='x'\r\n", "S", "K", "d", 80, "x\0"s, 1},
      {"unmatched quote", "[S]\r\nK=\"abc\r\n", "S", "K", "d", 80, "\"abc\0"s, 4},
      {"missing key", "[S]\r\nK=v\r\n", "S", "Other", "dflt", 80, "dflt\0"s, 4},
      {"missing section", "[S]\r\nK=v\r\n", "T", "K", "dflt", 80, "dflt\0"s, 4},
      {"missing file", "", "S", "K", "dflt", 80, "dflt\0"s, 4},
      {"NULL default", "", "S", "K", nullptr, 80, "\0"s, 0},
      {"empty value is no default", "[S]\r\nK=\r\n", "S", "K", "dflt", 80, "\0"s, 0},
      {"first section wins", twice, "S", "A", "d", 80, "1\0"s, 1},
      {"later section unseen", twice, "S", "B", "d", 80, "d\0"s, 1},
      {"first key wins", "[S]\r\nK=1\r\nk=2\r\n", "S", "K", "d", 80, "1\0"s, 1},
      {"value cut to the buffer", "[S]\r\nK=abcdefgh\r\n", "S", "K", "d", 5, "abcd\0"s, 4},
      {"default cut to the buffer", "", "S", "K", "abcdefgh", 3, "ab\0"s, 2},
      {"buffer of one", "[S]\r\nK=abc\r\n", "S", "K", "d", 1, "\0"s, 0},
      {"LF lines", "[S]\nK=v\n", "S", "K", "d", 80, "v\0"s, 1},
      {"no final line end", "[S]\r\nK=v", "S", "K", "d", 80, "v\0"s, 1},
      {"key before any section", "K=v\r\n[S]\r\n", "S", "K", "d", 80, "d\0"s, 1},
      {"comment is no key", "[S]\r\n;K=v\r\n", "S", ";K", "d", 80, "d\0"s, 1},
      {"text after header", "[S] ; note\r\nK=v\r\n", "S", "K", "d", 80, "v\0"s, 1},
      {"Windows-1252 bytes", "[S]\r\nK=caf\xE9\r\n", "S", "K", "d", 80, "caf\xE9\0"s, 4},
      {"section list", "[A]\r\n[B]\r\nx=1\r\n[a]\r\n", nullptr, "K", "d", 80, "A\0B\0\0"s, 4},
      {"section list cut", "[Alpha]\r\n[B]\r\n", nullptr, nullptr, "d", 4, "Al\0\0"s, 2},
      {"section list cut at a name", "[abc]\r\n[de]\r\n", nullptr, nullptr, "d", 6,
       "abc\0\0\0"s, 4},
      {"empty section list", "", nullptr, nullptr, "d", 80, "\0\0"s, 0},
      {"nameless section not listed", "[]\r\n[A]\r\n", nullptr, nullptr, "d", 80, "A\0\0"s, 2},
      {"key list", "[S]\r\nk1=1\r\n;c=2\r\nk2=2\r\nK1=3\r\n[T]\r\nt=1\r\n", "S", nullptr, "d",
       80, "k1\0k2\0\0"s, 6},
      {"key list cut", "[S]\r\nk1=1\r\nk2=2\r\n", "S", nullptr, "d", 6, "k1\0k\0\0"s, 4},
      {"key list of two bytes", "[S]\r\nk1=1\r\n", "S", nullptr, "d", 2, "\0\0"s, 0},
      {"key list of missing section", "[S]\r\nk=1\r\n", "T", nullptr, "d", 80, "\0\0"s, 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the file first makes an empty text mean a missing file, not the one left by the
    // previous case. The read uses another spelling of the name, so every case also relies on
    // matching without case.
    fs::remove(dir_ / "Test.ini");
    if (!c.file.empty()) Put("Test.ini", c.file);
    Read r = ReadProfile(c.section, c.key, c.def, c.cb, "TEST.INI");
    EXPECT_EQ(r.bytes, c.want);
    EXPECT_EQ(r.result, c.result);
  }
}

TEST_F(ProfileTest, NoBufferMeansNothingWritten) {
  Put("t.ini", "[S]\r\nK=v\r\n");
  char b = 'x';
  EXPECT_EQ(GetPrivateProfileString("S", "K", "d", &b, 0, "t.ini"), 0);
  EXPECT_EQ(b, 'x');
  // A null buffer gives 0 even when the caller claims it has 10 bytes.
  EXPECT_EQ(GetPrivateProfileString("S", "K", "d", nullptr, 10, "t.ini"), 0);
}

TEST_F(ProfileTest, IntegersReadLeadingDecimalNumbers) {
  struct Case {
    const char* value;  // nullptr: key missing
    UINT want;
  };
  // The default stands in for a missing key or an empty value, but text that starts with no number
  // gives 0. Reading stops at the first character that doesn't fit, so "0x1F" is 0 and "12abc" is
  // 12. Quotes come off first. Numbers beyond the int range stick at its ends: 99999999999 becomes
  // 2147483647.
  const Case cases[] = {
      {"42", 42},           {"-5", static_cast<UINT>(-5)}, {"+7", 7},
      {"12abc", 12},        {"abc", 0},                     {"-", 0},
      {"0x1F", 0},          {"", 77},                       {nullptr, 77},
      {"\"15\"", 15},       {"65535", 65535},               {"99999999999", 2147483647u},
      {"-99999999999", 0x80000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(missing)");
    // The blanks on both sides of the value must be dropped before the number is read; the row
    // with an empty value becomes a line with nothing but blanks.
    Put("int.ini", c.value ? "[S]\r\nK= "s + c.value + " \r\n" : "[S]\r\n"s);
    EXPECT_EQ(GetPrivateProfileInt("S", "K", 77, "int.ini"), c.want);
  }
  // What the original's 16-bit UINT held.
  Put("int.ini", "[S]\r\nK=-1\r\n");
  // The result is a wider UINT holding -1 as all ones, so cutting it to a WORD still gives 0xFFFF
  // and casting it to int gives -1.
  EXPECT_EQ(static_cast<WORD>(GetPrivateProfileInt("S", "K", 0, "int.ini")), 0xFFFF);
  EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("S", "K", 0, "int.ini")), -1);
  EXPECT_EQ(GetPrivateProfileInt("S", "K", 3, "missing.ini"), 3u);
}

// A null value deletes the key, and a null key deletes the whole section.
struct WriteCase {
  const char* what;
  std::string before;  // empty: no file
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

TEST_F(ProfileTest, WritesKeepTheFileInShape) {
  // A save writes every line with CR LF, even those it didn't change. Replacing a key takes the
  // caller's spelling and drops the blanks around '=', while the section header keeps its own. A
  // new key goes right after the last key of its section, so C=3 lands before the junk line.
  // Deleting reaches all matches, both A and a or both sections, but writing touches only the
  // first section of that name.
  const WriteCase cases[] = {
      {"new file", "", "S", "K", "V", "[S]\r\nK=V\r\n"},
      {"new key after the last key, unknown lines kept",
       "; top\r\n[S]\r\nA=1\r\njunk line\r\n\r\n[T]\r\nB=2\r\n", "S", "C", "3",
       "; top\r\n[S]\r\nA=1\r\nC=3\r\njunk line\r\n\r\n[T]\r\nB=2\r\n"},
      {"replace keeps the header", "[Sec]\nkey = old\nz=1\n", "SEC", "KEY", "new",
       "[Sec]\r\nKEY=new\r\nz=1\r\n"},
      {"new section at the end", "[A]\r\nx=1\r\n", "B", "y", "2",
       "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"},
      {"new key in an empty section", "[A]\r\n[B]\r\n", "A", "k", "v", "[A]\r\nk=v\r\n[B]\r\n"},
      {"delete key", "[S]\r\nA=1\r\nB=2\r\na=3\r\n", "S", "a", nullptr, "[S]\r\nB=2\r\n"},
      {"delete every section of the name", "[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n[s]\r\nC=3\r\n", "S",
       nullptr, nullptr, "[T]\r\nB=2\r\n"},
      {"write into the first of two", "[S]\r\nA=1\r\n[S]\r\nB=2\r\n", "s", "B", "9",
       "[S]\r\nA=1\r\nB=9\r\n[S]\r\nB=2\r\n"},
      {"Windows-1252 value", "", "S", "K", "caf\xE9", "[S]\r\nK=caf\xE9\r\n"},
      {"blanks of the names dropped", "", " S ", " My Key ", "v", "[S]\r\nMy Key=v\r\n"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Entries() leaves out the lock files, so these stay from case to case and only the INI file
    // is cleared away.
    for (const std::string& name : Entries()) fs::remove(dir_ / name);
    if (!c.before.empty()) Put("w.ini", c.before);
    EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, "W.INI"));
    // A new file takes the caller's spelling, whereas an existing one keeps the name it has on
    // disk.
    const std::string written = c.before.empty() ? "W.INI" : "w.ini";
    EXPECT_EQ(Entries(), std::vector<std::string>{written});
    EXPECT_EQ(Get(written), c.after);
  }
}

TEST_F(ProfileTest, WritesThatCannotReadBackAreRefused) {
  const std::string before = "[S]\r\nK=v\r\n";
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // Each of these would change its meaning on the way back: "a=b" would read as key "a", "[K" as a
  // section header, ";K" as a comment, and "a]b" would end its header early. A line break would
  // split the entry in two, a key of blanks is no name, and a key without a section has no place
  // to go.
  const Case cases[] = {
      {"S", "K", "two\r\nlines"}, {"S", "a=b", "v"}, {"a]b", "K", "v"}, {"S", "  ", "v"},
      {"S", "[K", "v"},           {"S", ";K", "v"},  {"S\n", "K", "v"}, {nullptr, "K", "v"},
  };
  Put("r.ini", before);
  for (const Case& c : cases) {
    EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, "r.ini"));
    // Compared after each case, since a refusal must come before the file is touched.
    EXPECT_EQ(Get("r.ini"), before);
  }
  // Three nulls ask for no change, and that counts as success.
  EXPECT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, "r.ini"));
  // Deleting from a missing file creates nothing.
  EXPECT_TRUE(WritePrivateProfileString("S", "K", nullptr, "none.ini"));
  EXPECT_TRUE(WritePrivateProfileString("S", nullptr, nullptr, "none.ini"));
  EXPECT_FALSE(fs::exists(dir_ / "none.ini"));
  // A folder that is a file.
  Put("plain", "x");
  // The path leads through "plain", which is no folder, so neither the file nor a place for it can
  // exist.
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", (dir_ / "plain" / "x.ini").c_str()));
}

// Some editors put a UTF-8 byte-order mark in front of the file: the first
// section is still read and written, and the mark stays.
TEST_F(ProfileTest, AByteOrderMarkHidesNoSectionAndStays) {
  // With the mark in front, the first line doesn't begin with '[', so a reader that kept the mark
  // would miss [First] and its keys.
  const std::string mark = "\xEF\xBB\xBF";
  Put("bom.ini", mark + "[First]\r\nK=1\r\n[Second]\r\nL=2\r\n");
  EXPECT_EQ(ReadProfile("First", "K", "d", 80, "bom.ini").bytes, "1\0"s);
  EXPECT_EQ(ReadProfile(nullptr, nullptr, "d", 80, "bom.ini").bytes, "First\0Second\0\0"s);
  EXPECT_EQ(ReadProfile("first", nullptr, "d", 80, "bom.ini").bytes, "K\0\0"s);
  ASSERT_TRUE(WritePrivateProfileString("FIRST", "New", "n", "bom.ini"));
  ASSERT_TRUE(WritePrivateProfileString("First", "K", "9", "bom.ini"));
  // New was added after K and K was then replaced where it stood, so the order is K, New.
  EXPECT_EQ(Get("bom.ini"), mark + "[First]\r\nK=9\r\nNew=n\r\n[Second]\r\nL=2\r\n");
  // The deleted header stands directly behind the mark, so removing its line must not take the
  // mark along.
  ASSERT_TRUE(WritePrivateProfileString("First", nullptr, nullptr, "bom.ini"));
  EXPECT_EQ(Get("bom.ini"), mark + "[Second]\r\nL=2\r\n");
  // A file without the mark gets none.
  ASSERT_TRUE(WritePrivateProfileString("S", "K", "v", "plain.ini"));
  EXPECT_EQ(Get("plain.ini"), "[S]\r\nK=v\r\n");
}

// A FIFO where an INI file is expected is refused without waiting for a
// writer: reads give the default, writes fail and leave it standing.
TEST_F(ProfileTest, AFifoAtAnIniNameIsRefusedWithoutBlocking) {
  ASSERT_EQ(mkfifo(Path("pipe.ini").c_str(), 0600), 0);
  EXPECT_EQ(ReadProfile("S", "K", "dflt", 80, "pipe.ini").bytes, "dflt\0"s);
  EXPECT_EQ(ReadProfile(nullptr, nullptr, "d", 80, "pipe.ini").bytes, "\0\0"s);
  EXPECT_EQ(GetPrivateProfileInt("S", "K", 7, "pipe.ini"), 7u);
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", "pipe.ini"));
  // Replacing the name with a freshly written file would turn the FIFO into a regular file, even
  // without opening it.
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe.ini"));
}

TEST_F(ProfileTest, SavesAtomicallyAndLeavesNoStrayFiles) {
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(WritePrivateProfileString("S", ("K" + std::to_string(i)).c_str(), "v", "a.ini"));
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.ini"});
  // Entries() hides this name, so it is looked up directly: the lock file stays after a save.
  EXPECT_TRUE(fs::exists(dir_ / ".a.ini.lock"));
  fs::permissions(dir_ / "a.ini", fs::perms(0640));
  ASSERT_TRUE(WritePrivateProfileString("S", "K9", "v", "a.ini"));
  // The new contents must carry over the mode of the file they replace; the default for new files
  // would lose it.
  EXPECT_EQ(fs::status(dir_ / "a.ini").permissions(), fs::perms(0640));

  // A file too large to read is neither read nor replaced.
  Put("big.ini", "[S]\r\nK=v\r\n");
  // One byte over 4 MiB. Saving from a partial read would cut the file, so the write fails, its
  // size stays, and a read gives the default.
  fs::resize_file(dir_ / "big.ini", (4u << 20) + 1);
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "w", "big.ini"));
  EXPECT_EQ(fs::file_size(dir_ / "big.ini"), (4u << 20) + 1);
  EXPECT_EQ(ReadProfile("S", "K", "d", 10, "big.ini").bytes, "d\0"s);
  // Just a.ini and big.ini: the refused save left no temporary file either.
  EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(ProfileTest, TheNextSaveRemovesWhatAKilledWriterLeft) {
  Put("a.ini", "[S]\r\nK=v\r\n");
  // A writer's temporary file is named with a dot, the INI name, 16 hex digits and ".tmp". The
  // cleanup has to match all of it: "keep" is not such a number, and the .b.ini file belongs to a
  // different INI file.
  const std::vector<std::string> left{".a.ini.0123456789abcdef.tmp", ".a.ini.fedcba9876543210.tmp"};
  for (const auto& name : left) Put(name, "[S]\r\nK=half");
  // Names that only look alike are another file's business.
  Put(".a.ini.keep.tmp", "");
  Put(".b.ini.0123456789abcdef.tmp", "");
  ASSERT_TRUE(WritePrivateProfileString("S", "K", "w", "a.ini"));
  for (const auto& name : left) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  EXPECT_TRUE(fs::exists(dir_ / ".a.ini.keep.tmp"));
  EXPECT_TRUE(fs::exists(dir_ / ".b.ini.0123456789abcdef.tmp"));
}

TEST_F(ProfileTest, FailedSaveLeavesThePreviousFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  fs::create_directory(dir_ / "ro");
  std::ofstream(dir_ / "ro" / "f.ini", std::ios::binary) << "[S]\r\nK=v\r\n";
  // Only the folder is read-only; f.ini itself could still be written. The save has to fail
  // because it can't create files beside it, and must not fall back to overwriting in place.
  fs::permissions(dir_ / "ro", fs::perms(0555));
  std::string path = (dir_ / "ro" / "f.ini").string();
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "w", path.c_str()));
  // Write access returns before the checks, so that the folder can be emptied afterwards.
  fs::permissions(dir_ / "ro", fs::perms(0755));
  EXPECT_EQ(ReadProfile("S", "K", "d", 10, path.c_str()).bytes, "v\0"s);
  // One entry, f.ini itself: no temporary or lock file was left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "ro"), fs::directory_iterator()), 1);
}

TEST_F(ProfileTest, FileNamesMatchWithoutCaseAndPathsWork) {
  Put("MdData.Ini", "[S]\r\nK=v\r\n");
  EXPECT_EQ(ReadProfile("S", "K", "d", 10, "mddata.ini").bytes, "v\0"s);
  ASSERT_TRUE(WritePrivateProfileString("S", "K", "w", "MDDATA.INI"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"MdData.Ini"});
  std::string full = (dir_ / "MDDATA.INI").string();
  // Gives a full path with backslashes and the wrong case in its last part, as a Windows program
  // might pass it.
  std::replace(full.begin(), full.end(), '/', '\\');
  EXPECT_EQ(ReadProfile("S", "K", "d", 10, full.c_str()).bytes, "w\0"s);
}

TEST_F(ProfileTest, ChangesByOthersAreSeenAtOnce) {
  Put("o.ini", "[S]\r\nK=1\r\n");
  EXPECT_EQ(GetPrivateProfileInt("S", "K", 0, "o.ini"), 1u);
  Put("o.ini", "[S]\r\nK=2\r\n");  // same size, likely the same mtime
  // A cache that trusted size and time alone would still answer 1 here.
  EXPECT_EQ(GetPrivateProfileInt("S", "K", 0, "o.ini"), 2u);
}

TEST_F(ProfileTest, WinIniLivesInTheWindowsFolder) {
  ASSERT_TRUE(WriteProfileString("windows", "device", "MDDATA Capture Driver,mdcap,MUNDEO"));
  EXPECT_EQ(Get("WIN.INI"), "[windows]\r\ndevice=MDDATA Capture Driver,mdcap,MUNDEO\r\n");
  char buf[200];
  // The 34 characters are counted without the terminator; the commas are plain text in a value.
  EXPECT_EQ(GetProfileString("Windows", "Device", "Not Found", buf, sizeof buf), 34);
  EXPECT_STREQ(buf, "MDDATA Capture Driver,mdcap,MUNDEO");
  ASSERT_TRUE(WriteProfileString("windows", "load", "12"));
  EXPECT_EQ(GetProfileInt("windows", "load", 0), 12u);
  ASSERT_TRUE(WriteProfileString("windows", nullptr, nullptr));
  // Deleting the last section leaves an empty file, not a missing one.
  EXPECT_EQ(Get("WIN.INI"), "");
}

// A write reads the file, changes one key and saves the whole. If two of them overlapped, the
// later save would drop the other's key, so 2 writers with 20 keys each must end up with 40.
TEST_F(ProfileTest, TasksWritingAtOnceLoseNothing) {
  auto writer = [](char tag) {
    for (int i = 0; i < 20; ++i) {
      std::string key = tag + std::to_string(i);
      EXPECT_TRUE(WritePrivateProfileString("S", key.c_str(), "1", "mt.ini"));
    }
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();
  char buf[1024];
  int n = GetPrivateProfileString("S", nullptr, "", buf, sizeof buf, "mt.ini");
  int keys = 0;
  // The returned length includes the zero after each name but not the extra one at the end, so the
  // zeros up to n are the number of keys. The names take about 140 bytes, well within the buffer,
  // so the list is not cut.
  for (int i = 0; i < n; ++i) keys += buf[i] == '\0';
  EXPECT_EQ(keys, 40);
}

TEST_F(ProfileTest, ProcessesWritingAtOnceLoseNothing) {
  // The suite's programs are processes of their own: each writer here is
  // one, with 600 keys between them.
  for (int writers : {2, 8}) {
    const std::string file = "mp" + std::to_string(writers) + ".ini";
    // 600 divides evenly by both writer counts, into 300 and 75 keys each, so the total is exact.
    const int each = 600 / writers;
    EXPECT_TRUE(mdtest::EachInItsOwnProcess(writers, [&](int w) {
      bool ok = true;
      for (int i = 0; i < each; ++i) {
        const std::string key = "w" + std::to_string(w) + "k" + std::to_string(i);
        // The call stands before "&& ok" so that a writer goes on with its other keys after a
        // failure and still reports it.
        ok = WritePrivateProfileString("S", key.c_str(), "1", file.c_str()) && ok;
      }
      return ok;
    }));
    // Large enough for all 600 names at 7 bytes or fewer each; a list cut short would look like
    // lost keys.
    std::vector<char> buf(64 * 1024);
    const int n = GetPrivateProfileString("S", nullptr, "", buf.data(), static_cast<int>(buf.size()),
                                          file.c_str());
    EXPECT_EQ(std::count(buf.begin(), buf.begin() + n, '\0'), 600) << writers << " writers";
  }
}

// Gives nothing when the command fails, so that a failure isn't taken for empty output.
std::optional<std::string> Shell(const std::string& cmd) {
  int status = 0;
  std::string out = mdtest::ToolOutput(cmd, &status);
  if (status != 0) return std::nullopt;
  return out;
}

TEST_F(ProfileTest, CrudiniReadsWhatWeWriteAndWeReadWhatItWrites) {
  if (access("/usr/bin/crudini", X_OK) != 0) GTEST_SKIP() << "crudini is not installed";
  const std::string file = (dir_ / "MDDATA.INI").string();
  Put("MDDATA.INI", "; kept comment\r\n[MDDATA User Info]\r\nOld=1\r\n");
  struct Entry {
    const char* section;
    const char* key;
    const char* value;
  };
  // Covers a new key in an existing section, names with blanks, sections that have to be created,
  // and a replaced value: Old was 1 in the file.
  const Entry entries[] = {
      {"MDDATA User Info", "FirstName", "Ada"},
      {"MDDATA User Info", "Window Pos", "10,20,640,480"},
      {"Modem Names", "Hayes Compatible", "HAYES"},
      {"Debug", "BlobCacheSize", "512"},
      {"MDDATA User Info", "Old", "2"},
  };
  for (const Entry& e : entries) ASSERT_TRUE(WritePrivateProfileString(e.section, e.key, e.value, "mddata.ini"));
  for (const Entry& e : entries) {
    // The single quotes keep names with blanks, such as "Window Pos", together as one argument.
    auto got = Shell("/usr/bin/crudini --get '" + file + "' '" + e.section + "' '" + e.key + "'");
    ASSERT_TRUE(got.has_value()) << e.key;
    EXPECT_EQ(*got, std::string(e.value) + "\n");
  }
  // Without a section the tool lists them in file order, so new sections must have been added at
  // the end.
  EXPECT_EQ(Shell("/usr/bin/crudini --get '" + file + "'"),
            "MDDATA User Info\nModem Names\nDebug\n");

  ASSERT_TRUE(Shell("/usr/bin/crudini --set '" + file + "' 'Sharing' 'NeverShare' 'calc.exe'"));
  char buf[80];
  EXPECT_EQ(GetPrivateProfileString("sharing", "nevershare", "", buf, sizeof buf, "mddata.ini"), 8);
  EXPECT_STREQ(buf, "calc.exe");
  // The tool has rewritten the file by now, so this checks that an earlier value can still be read
  // from its version.
  EXPECT_EQ(GetPrivateProfileInt("Debug", "BlobCacheSize", 0, "mddata.ini"), 512u);
}

}  // namespace
