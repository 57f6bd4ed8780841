// The copy list and the installation cost: cluster rounding on 512- and
// 4096-byte drives, the disk-space need with replaced files on two drives
// and the setup cost, drives that are not mapped, and sums beyond 32 bits.
#include <string>

#include "tests/setup/toolkit/toolkit_fixture.h"

namespace {

using zsttest::HandOverTest;
using zsttest::ToolkitTest;

// The script is read once for each test. In an entry the first number is the disk, the number near
// the end is the size, and NO marks a file that is not to be copied.
class CostTest : public HandOverTest {
 protected:
  void SetUp() override {
    HandOverTest::SetUp();
    PutC("SETUP/P.INF",
         "[Order]\r\n"
         "\"o1\" = 2,O1.DAT,,,,,,,,,,,,,,10,,,,,\r\n"
         "\"o2\" = 1,O2.DAT,,,,,,,,,,,,,,20,,,,,\r\n"
         "\"o3\" = 2,O3.DAT,,,,,,,,,,,,,,30,,,,,\r\n"
         "\"none\" = 1,NONE.DAT,,,NO,,,,,,,,,,,40,,,,,\r\n"
         "[Small]\r\n"
         "\"one\" = 1,ONE.DAT,,,,,,,,,,,,,,1,,,,,\r\n"
         "\"two\" = 1,TWO.DAT,,,,,,,,,,,,,,4097,,,,,\r\n"
         "[Big]\r\n"
         "\"big\" = 1,BIG.DAT,,,,,,,,,,,,,,60000,,,,,\r\n"
         "[Mid]\r\n"
         "\"mid\" = 1,MID.DAT,,,,,,,,,,,,,,50000,,,,,\r\n"
         "[Huge]\r\n"
         "\"h1\" = 1,H1.DAT,,,,,,,,,,,,,,4294967295,,,,,\r\n"
         "\"h2\" = 1,H2.DAT,,,,,,,,,,,,,,4294967295,,,,,\r\n");
    ASSERT_EQ(READINFFILE("C:\\SETUP\\P.INF", nullptr), 1);
  }
  // The copy list holds pointers to entries of the file list, so the names are read through them
  // and are valid only while that list exists.
  static std::vector<std::string> Listed() {
    std::vector<std::string> names;
    for (const zst::FileEntry* e : zst::State().copyList) names.push_back(e->name);
    return names;
  }
};

TEST_F(CostTest, TheCopyListKeepsDiskOrderAndListsAnEntryOnce) {
  for (const char* key : {"o1", "o2", "o3", "o1"}) EXPECT_EQ(ADDSECTIONKEYFILETOCOPYLIST("Order", key, "A:\\", "C:\\APP"), 1);
  EXPECT_EQ(ADDSECTIONKEYFILETOCOPYLIST("Order", "none", "A:\\", "C:\\APP"), 1) << "found, but not to be copied";
  EXPECT_EQ(ADDSECTIONKEYFILETOCOPYLIST("Order", "missing", "A:\\", "C:\\APP"), 0);
  // O2.DAT is on disk 1 and moves to the front. O1.DAT and O3.DAT share disk 2 and keep the order
  // in which they were added, and the second o1 adds nothing.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"O2.DAT", "O1.DAT", "O3.DAT"}));
  EXPECT_EQ(zst::FindEntry("Order", "o2")->source, "A:\\");
  EXPECT_EQ(zst::FindEntry("Order", "o2")->dest, "C:\\APP");
  // The listed files alone give 10 + 20 + 30 = 60. The whole section also counts the 40 of the
  // file that is not copied. Neither sum is rounded to clusters.
  EXPECT_EQ(GETCOPYLISTSECTIONCOST("order"), 60u);
  EXPECT_EQ(GETSECTIONCOST("Order"), 100u);
  EXPECT_EQ(CLEARCOPYLIST(), 1);
  EXPECT_TRUE(Listed().empty());
  // The entry outlives the copy list, so its own mark has to be taken back as well.
  EXPECT_FALSE(zst::FindEntry("Order", "o2")->inCopyList);
  SETNOCOPYMODE(1);
  EXPECT_EQ(ADDSECTIONFILESTOCOPYLIST("Order", "A:\\", "C:\\APP"), 1);
  EXPECT_TRUE(Listed().empty()) << "setup without copying";
  SETNOCOPYMODE(0);
  EXPECT_EQ(ADDSECTIONFILESTOCOPYLIST("Nothing", "A:\\", "C:\\APP"), 0);
  EXPECT_EQ(ADDSECTIONFILESTOCOPYLIST("Order", "A:\\", "C:\\APP"), 1);
  EXPECT_EQ(Listed().size(), 3u);
  EXPECT_EQ(CLEARFILELIST(), 0);
  EXPECT_TRUE(Listed().empty()) << "the copy list goes with the file list it points into";
}

TEST_F(CostTest, SizesAreRoundedToTheClustersOfTheirDrive) {
  ASSERT_EQ(ADDSECTIONFILESTOCOPYLIST("Small", "A:\\", "e:\\APP"), 1);
  // Drive E has clusters of 4096 bytes: the file of 1 byte takes one, the file of 4097 bytes takes
  // two.
  EXPECT_EQ(GETCOPYLISTCOST(), 4096u + 8192u);
  EXPECT_EQ(GETCOPYLISTDRIVECOST('e'), 4096u + 8192u);
  EXPECT_EQ(GETCOPYLISTDRIVECOST('D'), 0u);
  ASSERT_EQ(ADDSECTIONFILESTOCOPYLIST("Big", "A:\\", "D:\\APP"), 1);
  // Drive D has clusters of 512 bytes: 60000 bytes need 118 of them, 60416 bytes.
  EXPECT_EQ(GETCOPYLISTDRIVECOST('D'), 60416u);
  EXPECT_EQ(GETCOPYLISTCOST(), 4096u + 8192u + 60416u);
  EXPECT_EQ(GETCOPYLISTDRIVECOST('F'), 0u) << "not mapped";
  EXPECT_EQ(GETCOPYLISTDRIVECOST('!'), 0u);
  CLEARCOPYLIST();
  ASSERT_EQ(ADDSECTIONFILESTOCOPYLIST("Small", "A:\\", "F:\\APP"), 1);
  EXPECT_EQ(GETCOPYLISTCOST(), 4098u) << "an unmapped drive adds the plain sizes";
}

TEST_F(CostTest, TheNeedAllowsForReplacedFilesAndTheSetupCost) {
  PutC("SETUPTMP/~STPMAIN.INI", "[SETUP]\r\nSETUPCOST=5000\r\n");
  std::filesystem::create_directories(Path("d/APP"));
  Put("d/APP/BIG.DAT", std::string(100000, 'b'));
  Put("d/APP/MID.DAT", std::string(10000, 'm'));
  ASSERT_EQ(ADDSECTIONFILESTOCOPYLIST("Big", "A:\\", "D:\\APP"), 1);
  ASSERT_EQ(ADDSECTIONFILESTOCOPYLIST("Mid", "A:\\", "D:\\APP"), 1);
  ASSERT_EQ(ADDSECTIONKEYFILETOCOPYLIST("Small", "one", "A:\\", "E:\\APP"), 1);
  ASSERT_EQ(ADDSECTIONKEYFILETOCOPYLIST("Small", "two", "A:\\", "F:\\APP"), 1);
  LONG need[26];
  // A value that is no expected result shows that DISKSPACECHECK writes all 26 places, zeros
  // included.
  std::fill(std::begin(need), std::end(need), 77);
  DISKSPACECHECK(need);
  // Each file's new size less the one it replaces, and room for the
  // largest replaced file, which exists twice while it is replaced.
  EXPECT_EQ(need['D' - 'A'], (60416 - 100352) + (50176 - 10240) + 100352);
  EXPECT_EQ(need['E' - 'A'], 4096);
  EXPECT_EQ(need['F' - 'A'], 4097) << "a drive that is not mapped: plain sizes";
  EXPECT_EQ(need['C' - 'A'], 5000) << "the setup cost on the temporary folder's drive";
  for (char d : std::string("ABGHIJKLMNOPQRSTUVWXYZ")) EXPECT_EQ(need[d - 'A'], 0) << d;
  // Plain sizes of the files that would be replaced, 100000 + 10000, without rounding. On E no
  // such file exists yet, so the answer is 0.
  EXPECT_EQ(DISKSPACEINUSEBYCOPYLIST('d'), 110000u);
  EXPECT_EQ(DISKSPACEINUSEBYCOPYLIST('E'), 0u);
  EXPECT_EQ(GETFILESIZE("D:\\APP\\BIG.DAT"), 100000u);
  EXPECT_EQ(GETFILESIZE("D:\\APP\\NONE.DAT"), 0u);
}

// Each size is the largest 32-bit value. Rounding one up to a cluster of 4096 bytes already gives
// 4294967296, which would wrap to 0, so the rounding must not wrap any more than the sum.
TEST_F(CostTest, SumsBeyond32BitsAreClamped) {
  EXPECT_EQ(GETSECTIONCOST("Huge"), 0xFFFFFFFFu);
  EXPECT_EQ(GETCOST(), 0xFFFFFFFFu);
  ASSERT_EQ(ADDSECTIONFILESTOCOPYLIST("Huge", "A:\\", "E:\\APP"), 1);
  EXPECT_EQ(GETCOPYLISTCOST(), 0xFFFFFFFFu);
  EXPECT_EQ(GETCOPYLISTSECTIONCOST("Huge"), 0xFFFFFFFFu);
  LONG need[26] = {};
  DISKSPACECHECK(need);
  // The result is a signed LONG, so its limit is half that of the costs above.
  EXPECT_EQ(need['E' - 'A'], 0x7FFFFFFF) << "not a wrapped figure";
}

}  // namespace
