// The distribution description: a fixture that walks the grammar, the
// queries' edge cases, the error boxes, and a distribution built by mkdist
// read back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/stagetime.h"
#include "platform/kernel/dosfile.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "setup/toolkit/res/zstbasic_res.h"
#include "tests/setup/toolkit/toolkit_fixture.h"

namespace {

namespace fs = std::filesystem;
using zsttest::ToolkitTest;

// The fixture description is already parsed when a test body starts, and the box log is known to
// be empty, so a box found later comes from the test's own calls. Tests that need another
// description, or none, derive from ToolkitTest directly.
class InfTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    fs::create_directories(Path("c/SETUP"));
    fs::copy_file(std::string(MD_FIXTURES) + "/setup/PRODUCTS.INF", Path("c/SETUP/PRODUCTS.INF"));
    // A failed ASSERT in SetUp makes the framework skip the test body, so no query runs against a
    // description that was not read.
    ASSERT_EQ(READINFFILE("C:\\SETUP\\PRODUCTS.INF", nullptr), 1);
    ASSERT_TRUE(Boxes().empty());
  }
  // A null return becomes the text "(null)", because building a std::string from a null pointer is
  // undefined. The "stale" prefill makes a query that reports success without writing the buffer
  // visible in the comparison.
  static std::string Name(const char* section, const char* key) {
    char buf[32] = "stale";
    return GETSECTIONKEYFILENAME(section, key, buf, sizeof buf) ? buf : "(null)";
  }
  // The getter comes in as a function pointer, so label, tag and network path share one call.
  // These getters take no size, so the buffer must have the full kDiskTextSize bytes.
  static std::string Disk(LPSTR (*get)(int, LPSTR), int disk) {
    char buf[zst::kDiskTextSize] = "stale";
    return get(disk, buf) ? buf : "(null)";
  }
};

TEST_F(InfTest, FileLinesReadTheirFieldsWithTheDefaultsBeforeThem) {
  const zst::FileEntry* readme = zst::FindEntry("Program Files", "readme");
  ASSERT_NE(readme, nullptr);
  EXPECT_EQ(readme->name, "README.TXT");
  EXPECT_EQ(readme->disk, 1);
  EXPECT_EQ(readme->dest, "C:\\MUNDEO");
  EXPECT_EQ(readme->overwrite, 1) << "STF_OVERWRITE NEVER";
  EXPECT_TRUE(readme->readOnly) << "STF_READONLY YES, its key written with an equals sign";
  EXPECT_TRUE(readme->copy);
  EXPECT_TRUE(readme->decompress);
  // The section and the key are both asked for in another case than in the FindEntry call above,
  // so this covers the matching of both names at once.
  EXPECT_EQ(GETSECTIONKEYSIZE("program files", "README"), 1234u) << "names compare without regard to case";

  struct Case {
    const char* key;
    WORD overwrite;
    bool readOnly;
  };
  for (const Case& c : {Case{"ro", 1, true}, Case{"notro", 0, false}}) {
    const zst::FileEntry* e = zst::FindEntry("Program Files", c.key);
    ASSERT_NE(e, nullptr) << c.key;
    EXPECT_EQ(e->overwrite, c.overwrite) << c.key << ": NEWER takes the default";
    EXPECT_EQ(e->readOnly, c.readOnly) << c.key;
  }
  const zst::FileEntry* quoted = zst::FindEntry("Program Files", "quoted");
  ASSERT_NE(quoted, nullptr);
  EXPECT_EQ(quoted->name, " C D.DLL ") << "quotes keep their blanks";
  EXPECT_EQ(quoted->dest, "D:\\A") << "an equals sign ends the field";
  EXPECT_TRUE(quoted->system);
  // An empty key is a valid search: it matches the entry whose line gave no key, and does not act
  // as a wildcard or an error.
  const zst::FileEntry* nokey = zst::FindEntry("Program Files", "");
  ASSERT_NE(nokey, nullptr) << "a line without a key";
  EXPECT_EQ(nokey->overwrite, 3);
  EXPECT_EQ(nokey->size, 0xFFFFFFFFu) << "a size beyond 32 bits is clamped";
  EXPECT_EQ(zst::FindEntry("Program Files", "comma"), nullptr);
  EXPECT_EQ(zst::FindEntry("Program Files", "skipped"), nullptr);
}

TEST_F(InfTest, NamesAreCutTo19Characters) {
  EXPECT_EQ(GETSECTIONKEYSIZE("Program Files", "this key has twenty"), 99u);
  // The name asked for is not cut before it is compared. Shortened to 19 characters, this
  // 24-character key would equal "this key has twenty" and answer 99; instead it matches nothing
  // and gives 0.
  EXPECT_EQ(GETSECTIONKEYSIZE("Program Files", "this key has twenty-five"), 0u);
  EXPECT_EQ(DOESINFSECTIONEXIST("A Very Long Section"), 1);
  // Section names follow the same rule: the 19-character form is found and the full name is not,
  // so callers must ask with the short form.
  EXPECT_EQ(DOESINFSECTIONEXIST("A Very Long Section Name Indeed"), 0);
  EXPECT_EQ(DOESINFSECTIONEXIST("Tools"), 0);
  const zst::FileEntry* z = zst::FindEntry("A Very Long Section", "k");
  ASSERT_NE(z, nullptr);
  EXPECT_FALSE(z->copy) << "STF_COPY NO";
  EXPECT_TRUE(z->decompress) << "an STF value without quotes is ignored";
  const zst::FileEntry* y = zst::FindEntry("A Very Long Section", "k2");
  ASSERT_NE(y, nullptr);
  EXPECT_TRUE(y->copy);
  EXPECT_FALSE(y->decompress);
  const zst::FileEntry* pm = zst::FindEntry("ProgMan Objects", "");
  ASSERT_NE(pm, nullptr) << "a line without quotes in a special section is a file line";
  EXPECT_EQ(pm->name, "PROGMAN.DAT");
}

// The sort has to be stable. On disk 1 README.TXT stays ahead of A.DLL and B.DLL, an order that
// breaking ties by name would change.
TEST_F(InfTest, TheFileListIsSortedByDiskKeepingTheOrderOfEachDisk) {
  std::vector<std::string> names;
  // Disk and name are joined into one string, so a single vector comparison checks the order, the
  // disk numbers and the count of entries.
  for (const zst::FileEntry& e : zst::State().files) names.push_back(std::to_string(e.disk) + ":" + e.name);
  const std::vector<std::string> expected = {"1:README.TXT", "1:A.DLL",  "1:B.DLL",      "1:Y.DAT", "1:PROGMAN.DAT",
                                             "2: C D.DLL ", "2:LONGKEY.DAT", "3:NOKEY.DAT", "3:Z.DAT"};
  EXPECT_EQ(names, expected);
}

TEST_F(InfTest, QueriesCutToTheBuffer) {
  char buf[20] = {};
  // The size counts the terminating NUL: 11 bytes leave room for the 10 characters of the day, and
  // 20 bytes hold the full 19-character stamp.
  EXPECT_STREQ(GETSECTIONKEYDATE("Program Files", "readme", buf, 11), "1994-03-15");
  EXPECT_STREQ(GETSECTIONKEYDATE("Program Files", "readme", buf, 20), "1994-03-15-00-00-00");
  EXPECT_STREQ(GETSECTIONKEYVERSION("Program Files", "readme", buf, sizeof buf), "1.2.3.4");
  char dest[256] = {};
  EXPECT_STREQ(GETSECTIONKEYDEST("Program Files", "readme", dest, sizeof dest), "C:\\MUNDEO");
  EXPECT_EQ(Name("Program Files", "readme"), "README.TXT");
  EXPECT_EQ(Name("Program Files", "none"), "(null)");
  // A query that finds no entry returns null and also empties the buffer, so a caller that ignores
  // the result reads "" and not the text of an earlier call.
  char emptied[8] = "stale";
  EXPECT_EQ(GETSECTIONKEYVERSION("Program Files", "none", emptied, sizeof emptied), nullptr);
  EXPECT_STREQ(emptied, "");
  // The change is made to the stored entries themselves, so the entry looked up afterwards shows
  // it. The readme entry starts with decompress set, as the first test checks.
  EXPECT_EQ(SETSECTIONDECOMPRESS("program files", 0), 1);
  EXPECT_FALSE(zst::FindEntry("Program Files", "readme")->decompress);
}

TEST_F(InfTest, DisksAnswerFromTheirLastDefinitionUnderEitherSpelling) {
  EXPECT_EQ(GETNUMBEROFDISKS(), 4);
  // The literal is split after \xFC because a hex escape takes every hex digit that follows it:
  // the b and e of "bersicht" would be read as part of the number.
  EXPECT_EQ(Disk(GETDISKLABEL, 1), "Disk 1 \xFC" "bersicht") << "OEM text read in the Windows set";
  EXPECT_EQ(Disk(GETDISKLABEL, 2), "Disk Two");
  EXPECT_EQ(Disk(GETDISKID, 2), "DISK2B.TAG");
  EXPECT_EQ(Disk(GETDISKNETWORK, 2), "..\\SECOND");
  EXPECT_EQ(Disk(GETDISKLABEL, 3), "Disk 3");
  // The setter replaces the text held in memory for a disk that is already defined, and the next
  // query returns the new text.
  EXPECT_EQ(SETDISKID(3, "NEW.TAG"), 1);
  EXPECT_EQ(Disk(GETDISKID, 3), "NEW.TAG");
  // Of 150 characters 99 are kept, which makes 100 bytes with the NUL. The setter returns the text
  // as stored, so the cut shows in its result.
  EXPECT_STREQ(SETDISKNETWORK(3, std::string(150, 'n').c_str()), std::string(99, 'n').c_str());
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(zst::State().iconGroup, "Mundeo");
  ASSERT_EQ(zst::State().icons.size(), 1u);
  EXPECT_EQ(zst::State().icons.front().first, "MDDATA.EXE");
  EXPECT_EQ(zst::State().icons.front().second, "Mundeo Notebook");
}

TEST_F(InfTest, AnUnknownDiskShowsString34WithoutTheFailureCommand) {
  EXPECT_EQ(Disk(GETDISKLABEL, 9), "(null)");
  EXPECT_EQ(SETDISKID(9, "X"), 0);
  EXPECT_EQ(SETDISKNETWORK(9, "X"), nullptr);
  const std::string text = "ERROR: Invalid Disk Number passed to PARSEINF module.";
  // Each of the three failed calls shows its own box, setters included; an earlier box does not
  // silence the later ones.
  EXPECT_EQ(Boxes(), std::vector<std::string>(3, text));
  MSG m{};
  // INTERNALERRORMSG can also post a WM_COMMAND that reports failure. An empty queue proves that
  // the disk queries show the box without asking for that command.
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(CLEARDISKLIST(), 0);
  EXPECT_EQ(GETNUMBEROFDISKS(), 0);
  // Disk 1 is defined by the fixture description, so the null here comes from the cleared list.
  // The file list is separate and still needs its own clearing below.
  EXPECT_EQ(Disk(GETDISKID, 1), "(null)");
  EXPECT_EQ(CLEARFILELIST(), 0);
  EXPECT_EQ(DOESINFSECTIONEXIST("Program Files"), 0);
}

TEST_F(ToolkitTest, AMissingDescriptionShowsString33WithTheName) {
  SETAPPNAME("Mundeo");
  const std::string name = "C:\\" + std::string(300, 'q');
  EXPECT_EQ(READINFFILE(name.c_str(), nullptr), 0);
  EXPECT_EQ(READINFFILE("C:\\NONE.INF", nullptr), 0);
  ASSERT_EQ(user::MessageBoxLog().size(), 2u);
  // The prefix "Data File: " takes 11 of the 255 characters, so 244 of the name's 303 remain and
  // the words " was not found." drop off the end.
  EXPECT_EQ(user::MessageBoxLog()[0].text, ("Data File: " + name).substr(0, 255)) << "bounded by its buffer";
  EXPECT_EQ(user::MessageBoxLog()[1].text, "Data File: C:\\NONE.INF was not found.");
  EXPECT_EQ(user::MessageBoxLog()[1].caption, "Mundeo");
  // The type holds button and icon bits together, so the icon bits are masked out before they are
  // compared.
  EXPECT_EQ(user::MessageBoxLog()[1].type & MB_ICONMASK, MB_ICONSTOP);
}

TEST_F(ToolkitTest, ADescriptionTooLargeToReadIsRefused) {
  // The section and its file line come first and are well formed; the filler alone takes the text
  // past kMaxTextFile. An answer of 0 for "Files" then shows that the readable start was not kept
  // either.
  PutC("BIG.INF", "[Files]\r\n\"a\" = 1,A.TXT\r\n" + std::string(zst::kMaxTextFile, ';'));
  EXPECT_EQ(READINFFILE("C:\\BIG.INF", nullptr), 0);
  EXPECT_EQ(DOESINFSECTIONEXIST("Files"), 0);
  ASSERT_EQ(user::MessageBoxLog().size(), 1u);
}

TEST_F(ToolkitTest, WithoutMediaEveryDiskQueryIsAnInvalidDisk) {
  PutC("P.INF", "[Files]\r\n\"a\" = 1,A.TXT\r\n");
  // The file line names disk 1, but a number in a file line does not define a disk: the count
  // stays 0 and a query for disk 1 fails.
  ASSERT_EQ(READINFFILE("C:\\P.INF", nullptr), 1);
  EXPECT_EQ(GETNUMBEROFDISKS(), 0);
  char buf[100];
  EXPECT_EQ(GETDISKLABEL(1, buf), nullptr);
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], zst::ToolkitString(zst::IDS_INVALID_DISK));
}

TEST_F(ToolkitTest, TokenReadsOneFieldAndMovesPastItsComma) {
  struct Case {
    const char* text;
    int start;
    const char* field;
    // The result tells how the field ended: 1 for a comma, so another field follows even if it is
    // empty, and 0 for the end of the text.
    int result;
    int next;
  };
  // In the first case the equals sign closes the field at "a", yet the position still moves past
  // the comma at index 5, giving 6. Blanks are dropped outside quotes and kept inside them, where
  // a comma does not end the field. A start of 10 or -4 in "abc" gives an empty field and the
  // position 3, the text's length.
  const Case cases[] = {
      {"\"a=b\",x", 0, "a", 1, 6},
      {" a b ,c", 0, "ab", 1, 6},
      {"\"a, b\",c", 0, "a, b", 1, 7},
      {"abc", 0, "abc", 0, 3},
      {"x,,y", 2, "", 1, 3},
      {"abc", 10, "", 0, 3},
      {"abc", -4, "", 0, 3},
      {"\"unclosed, quote", 0, "unclosed, quote", 0, 16},
  };
  for (const Case& c : cases) {
    // The old text must be gone even when the field is empty, as in the cases that start outside
    // the text.
    char buf[256] = "stale";
    int at = c.start;
    EXPECT_EQ(TOKEN(c.text, buf, &at), c.result) << c.text;
    EXPECT_STREQ(buf, c.field) << c.text;
    EXPECT_EQ(at, c.next) << c.text;
  }
  const std::string longField(600, 'z');
  char buf[256];
  int at = 0;
  EXPECT_EQ(TOKEN(longField.c_str(), buf, &at), 0);
  EXPECT_EQ(std::strlen(buf), 255u) << "cut to the buffer";
  EXPECT_EQ(MAKELISTFROMSECTIONKEYS("a", "b"), 0);
}

TEST_F(ToolkitTest, ADistributionBuiltByMkdistReadsBackWhatItWrote) {
  const fs::path stage = Path("stage");
  fs::create_directories(stage);
  Put("stage/readme.txt", std::string(3000, 'r'));
  Put("stage/MAKEFILE", "all:\r\n");
  Put("stage/PLAIN.DAT", "12345");
  fs::copy_file(MD_PORTDRV_FILE, stage / "PORTDRV.DLL");
  // The times are set after the last file is written or copied, since writing a file would give it
  // the current time and the dates read back below would vary.
  for (const auto& f : fs::directory_iterator(stage)) mdtest::SetStagedTime(f.path());
  // The path arguments are in single quotes so that blanks in them survive the shell. The tool's
  // error output goes to a file, which the assertion prints if the command fails.
  const std::string cmd = std::string(MD_MKDIST) + " '" + MD_FIXTURES + "/mkdist/template.inf' '" + stage.string() +
                          "' '" + Path("c/DIST") + "' 2>'" + Path("err.txt") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << Get("err.txt");
  ASSERT_EQ(READINFFILE("C:\\DIST\\PRODUCTS.INF", nullptr), 1);
  char buf[64] = {};
  EXPECT_EQ(GETSECTIONKEYSIZE("Program Files", "readme"), 3000u);
  EXPECT_EQ(GETSECTIONKEYSIZE("Program Files", "driver"), fs::file_size(MD_PORTDRV_FILE));
  EXPECT_STREQ(GETSECTIONKEYVERSION("Program Files", "driver", buf, sizeof buf), "1.6.0.0");
  EXPECT_STREQ(GETSECTIONKEYDATE("Tools", "plain", buf, 11), "2026-03-15");
  EXPECT_STREQ(GETSECTIONKEYDATE("Program Files", "driver", buf, 11), "1994-03-15") << "a date given stays";
  // PLAIN.DAT was staged with 5 bytes, so the 4 can come from the template alone and not from
  // measuring the file.
  EXPECT_EQ(GETSECTIONKEYSIZE("Tools", "plain"), 4u) << "a size given stays";
  EXPECT_TRUE(zst::FindEntry("Tools", "make")->decompress);
  EXPECT_FALSE(zst::FindEntry("Tools", "plain")->decompress) << "STF_DECOMPRESS NO";
  EXPECT_EQ(zst::FindEntry("Program Files", "readme")->overwrite, 0);
  EXPECT_EQ(zst::FindEntry("Program Files", "driver")->overwrite, 2);
  char disk[100] = {};
  EXPECT_STREQ(GETDISKLABEL(2, disk), "Sample Disk 2");
  EXPECT_STREQ(GETDISKNETWORK(2, disk), "DISK2");
  EXPECT_STREQ(GETDISKID(1, disk), "DISK1.TAG");
  // The folder on the built distribution has the same name that GETDISKNETWORK gives for disk 2,
  // and the file, which is not to be decompressed, keeps its own name there.
  EXPECT_TRUE(fs::exists(Path("c/DIST/DISK2/PLAIN.DAT")));
  EXPECT_EQ(zst::State().iconGroup, "Mundeo");
}

}  // namespace
