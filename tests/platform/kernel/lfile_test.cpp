// OpenFile and the handle calls on real files in a folder of the test's own.
#include "platform/kernel/lfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/kernel/dosfile.h"
#include "platform/kernel/winpath.h"
#include "tests/common/filesizelimit.h"
#include "tests/common/tempdir.h"

namespace {

class LFileTest : public mdtest::FolderTest {
 protected:
  LFileTest() : FolderTest("mdlfile") {}
};

TEST_F(LFileTest, APlainNameIsLookedForInTheCurrentThenTheWindowsThenTheSystemFolder) {
  // MDWINDIR names the Windows folder, and SYSTEM below it serves as the system folder. BOTH.INI
  // lies in both so that the order shows, while ONLYSYS.DLL can only be found by going on to the
  // last one.
  mdtest::EnvVar win("MDWINDIR", Path("win").c_str());
  std::filesystem::create_directories(Path("win/SYSTEM"));
  std::filesystem::create_directories(Path("cwd"));
  Put("win/SYSTEM/ONLYSYS.DLL", "s");
  Put("win/BOTH.INI", "w");
  Put("win/SYSTEM/BOTH.INI", "s");
  // The current folder belongs to the whole process, so it is put back at the end for the tests
  // that follow.
  const std::string old = std::filesystem::current_path();
  std::filesystem::current_path(Path("cwd"));
  struct Case {
    const char* name;
    std::string found;
  };
  Put("cwd/HERE.TXT", "c");
  const Case cases[] = {{"onlysys.dll", Path("win/SYSTEM/ONLYSYS.DLL")},
                        {"BOTH.INI", Path("win/BOTH.INI")},
                        {"here.txt", "here.txt"}};
  for (const Case& c : cases) {
    OFSTRUCT of;
    const HFILE h = OpenFile(c.name, &of, OF_READ);
    EXPECT_GE(h, 0) << c.name;
    // The record's path and the expected one can be spelled differently, so both are resolved
    // before comparing. "here.txt" is relative and only means the right file while cwd is still
    // the current folder.
    EXPECT_EQ(kernel::ResolvePath(of.szPathName), kernel::ResolvePath(c.found)) << c.name;
    EXPECT_EQ(_lclose(h), 0);
  }
  OFSTRUCT of;
  EXPECT_EQ(OpenFile("NOWHERE.DLL", &of, OF_EXIST), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, kernel::DOSERR_FILE_NOT_FOUND);
  std::filesystem::current_path(old);
}

TEST_F(LFileTest, CreateExistDeleteAndReadBack) {
  OFSTRUCT of;
  const std::string p = Path("NEW.TXT");
  HFILE h = OpenFile(p.c_str(), &of, OF_CREATE);
  ASSERT_GE(h, 0);
  EXPECT_EQ(_lwrite(h, "hello", 5), 5u);
  // Five bytes were written and the position moves to offset 1, so asking for 8 yields the 4 that
  // remain.
  EXPECT_EQ(_llseek(h, 1, 0), 1);
  char buf[8] = {};
  EXPECT_EQ(_lread(h, buf, 8), 4u);
  EXPECT_STREQ(buf, "ello");
  EXPECT_EQ(_lclose(h), 0);
  EXPECT_GE(OpenFile(p.c_str(), &of, OF_EXIST), 0);
  EXPECT_GE(OpenFile(p.c_str(), &of, OF_DELETE), 0);
  EXPECT_EQ(OpenFile(p.c_str(), &of, OF_EXIST), HFILE_ERROR);
  EXPECT_EQ(OpenFile(p.c_str(), &of, OF_DELETE), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, kernel::DOSERR_FILE_NOT_FOUND);
  EXPECT_EQ(_lread(h, buf, 8), static_cast<UINT>(HFILE_ERROR)) << "a closed handle";
}

TEST_F(LFileTest, AFullDiskGivesAShortWrite) {
  OFSTRUCT of;
  const HFILE h = OpenFile(Path("BIG.BIN").c_str(), &of, OF_CREATE);
  ASSERT_GE(h, 0);
  std::string block(3000, 'x');
  {
    mdtest::FileSizeLimit limit(4096);
    EXPECT_EQ(_lwrite(h, block.data(), 3000), 3000u);
    // 3000 bytes are in the file and the limit is 4096, so 1096 still fit. A partly written block
    // returns its count, and callers have to compare it with what they asked for; only the next
    // write, which stores nothing, is checked for the disk-full error.
    EXPECT_EQ(_lwrite(h, block.data(), 3000), 1096u);
    EXPECT_EQ(_lwrite(h, block.data(), 3000), 0u);
    EXPECT_EQ(kernel::DosLastError(), kernel::DOSERR_DISK_FULL);
  }
  EXPECT_EQ(_lclose(h), 0);
}

// A descriptor open outside the layer: the handle calls must not reach it,
// whether a caller never had it or closed its handle and the number came
// back for someone else's file.
TEST_F(LFileTest, HandleCallsRefuseDescriptorsTheLayerDoesNotHold) {
  // Opening and closing through the layer first yields a number that it once held and must have
  // forgotten by now.
  OFSTRUCT of;
  const HFILE h = OpenFile(Path("MINE.TXT").c_str(), &of, OF_CREATE);
  ASSERT_GE(h, 0);
  ASSERT_EQ(_lclose(h), 0);
  // The lowest free number is the one just closed.
  const int other = ::open(Path("OTHER.TXT").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(other, h);
  char buf[4] = {};
  EXPECT_EQ(_lwrite(h, "lost", 4), static_cast<UINT>(HFILE_ERROR));
  EXPECT_EQ(kernel::DosLastError(), kernel::DOSERR_INVALID_HANDLE);
  EXPECT_EQ(_lread(h, buf, 4), static_cast<UINT>(HFILE_ERROR));
  EXPECT_EQ(_llseek(h, 0, 2), HFILE_ERROR);
  WORD date = 0, time = 0;
  EXPECT_EQ(kernel::DosGetFileTime(h, date, time), -1);
  EXPECT_EQ(_lclose(h), HFILE_ERROR) << "a second close";
  EXPECT_EQ(kernel::DosLastError(), kernel::DOSERR_INVALID_HANDLE);
  // fstat works only on an open descriptor, so it proves that the refused _lclose did not close
  // the other file anyway.
  struct stat st {};
  ASSERT_EQ(::fstat(other, &st), 0) << "the other file's descriptor stays open";
  EXPECT_EQ(st.st_size, 0) << "nothing was written into the other file";
  EXPECT_EQ(::close(other), 0);
  EXPECT_EQ(_lclose(HFILE_ERROR), HFILE_ERROR);
}

// A FIFO where a file is expected is refused, or deleted, at once: no
// call waits for a writer to come.
TEST_F(LFileTest, AFifoIsRefusedWithoutBlocking) {
  const std::string pipe = Path("pipe.dat");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  OFSTRUCT of;
  EXPECT_EQ(OpenFile(pipe.c_str(), &of, OF_READ), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, kernel::DOSERR_ACCESS_DENIED);
  EXPECT_EQ(OpenFile(pipe.c_str(), &of, OF_CREATE), HFILE_ERROR);
  EXPECT_EQ(_lopen(pipe.c_str(), READ_WRITE), HFILE_ERROR);
  EXPECT_EQ(OpenFile(pipe.c_str(), &of, OF_DELETE), 1);
  // symlink_status looks at the name itself and opens nothing, so the check can't block either.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(pipe)));
}

TEST_F(LFileTest, AReopenReadsTheRecordsPathOnlyWithinItsField) {
  OFSTRUCT of;
  // With every byte filled, reading the field as a C string would run on past its end. OF_REOPEN
  // takes the path from here and not from the "unused" argument; the call then puts a terminator
  // in the last byte, which leaves one 'A' fewer than the field's size.
  std::memset(of.szPathName, 'A', sizeof of.szPathName);  // no terminator
  EXPECT_EQ(OpenFile("unused", &of, OF_REOPEN | OF_EXIST), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, kernel::DOSERR_FILE_NOT_FOUND);
  EXPECT_EQ(std::string(of.szPathName), std::string(sizeof of.szPathName - 1, 'A')) << "kept, cut to the field";
}

}  // namespace
