// The small utilities and the debug switches.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/kernel/debug.h"
#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"
#include "platform/user/user.h"
#include "sharing/common/both.h"
#include "sharing/common/utils.h"
#include "sharing/guest/print.h"
#include "tests/common/tempdir.h"

namespace {

// Checks small helpers by their return values, by what reaches a filter, a buffer or standard
// error, and by what stays untouched. Bodies run inside kernel::RunAsTask, and what one run
// remembers, such as a debug switch read as 0, is gone in the next. The message queue filter and
// the string table refer to locals of the body that installs them, so that body also takes them
// back before it ends.
constexpr StringResource kTestStrings[] = {
    {1, "short"},
    {2, "%d percent"},
    {3, ""},
};

TEST(SetMaxMessageQueue, TriesOneHundredTwentyFirstAndStepsDown) {
  kernel::RunAsTask([] {
    std::vector<int> asked;
    user::SetMessageQueueFilter([&](int size) {
      asked.push_back(size);
      return size <= 100;
    });
    EXPECT_EQ(SetMaxMessageQueue(200), 100);
    // Requests go down one at a time from the cap of 120, so 120, 119 and on to 100 make 21 before
    // the filter accepts.
    ASSERT_EQ(asked.size(), 21u);
    EXPECT_EQ(asked.front(), 120);
    EXPECT_EQ(asked.back(), 100);
    asked.clear();
    EXPECT_EQ(SetMaxMessageQueue(60), 60) << "a smaller wish is asked as it is";
    EXPECT_EQ(asked, std::vector<int>{60});
    asked.clear();
    user::SetMessageQueueFilter([&](int size) {
      asked.push_back(size);
      return false;
    });
    // From 120 down to 7 there are 114 requests. A refusal at 7 ends the loop, and 0 reports that
    // no size was set.
    EXPECT_EQ(SetMaxMessageQueue(120), 0) << "every size refused";
    EXPECT_EQ(asked.back(), 7) << "stops once the size is down to 7";
    EXPECT_EQ(asked.size(), 114u);
    // The filter refers to asked, a local, so it is removed while asked still exists. Without it
    // the first request succeeds and a wish of 200 gives the cap.
    user::SetMessageQueueFilter(nullptr);
    EXPECT_EQ(SetMaxMessageQueue(200), 120);
  });
}

TEST(LoadLibraryQuietly, AMissingFileAnswersTwoWithoutAskingTheLoader) {
  kernel::RunAsTask([] {
    // This failure leaves its file name in the load error text. The quiet call names a different
    // file, so a visit to the loader would change that text.
    EXPECT_LT(HandleValue(LoadLibrary("nosuchlib_first.dll")), HINSTANCE_ERROR);
    const std::string before = kernel::LastLoadError();
    ASSERT_NE(before.find("nosuchlib_first"), std::string::npos);
    EXPECT_EQ(HandleValue(LoadLibraryQuietly("nosuchlib_second.dll")), LOADERR_NOTFOUND);
    EXPECT_EQ(kernel::LastLoadError(), before) << "LoadLibrary was not called";
    EXPECT_EQ(HandleValue(LoadLibraryQuietly(nullptr)), LOADERR_NOTFOUND);
  });
}

TEST(GetModulePath, TheProgramsFolderCutToTheBuffer) {
  kernel::RunAsTask([] {
    const HINSTANCE self = kernel::RegisterProgram("MDAHOST");
    char file[4096];
    ASSERT_GT(GetModuleFileName(self, file, sizeof file), 0);
    const std::string folder = std::filesystem::path(file).parent_path().string() + "/";
    char buf[4096];
    EXPECT_EQ(GetModulePath(self, buf, sizeof buf), buf);
    EXPECT_EQ(std::string(buf), folder);
    char small[6];
    // Filling with x shows that the terminator was written by the call: 6 bytes hold 5 characters
    // and the null.
    std::memset(small, 'x', sizeof small);
    GetModulePath(self, small, sizeof small);
    EXPECT_EQ(std::string(small), folder.substr(0, 5)) << "terminated within the size";
    char one = 'x';
    GetModulePath(self, &one, 1);
    EXPECT_EQ(one, '\0');
    char untouched = 'x';
    GetModulePath(self, &untouched, 0);
    EXPECT_EQ(untouched, 'x');
    // buf still holds the folder from the first call, so an empty string proves that a bad handle
    // clears it.
    GetModulePath(HandleFrom<HMODULE>(0x7FFE), buf, sizeof buf);
    EXPECT_STREQ(buf, "") << "no such module";
  });
}

TEST(LoadStringCopy, TheStringAtMost255CharactersOrEmpty) {
  kernel::RunAsTask([] {
    const HINSTANCE self = kernel::RegisterProgram("MDAHOST");
    const std::string longText(300, 'q');
    // The last entry points into longText. Table and text are both locals, so the table is
    // unregistered while they still exist.
    const StringResource strings[] = {kTestStrings[0], kTestStrings[1], kTestStrings[2],
                                      {4, longText.c_str()}};
    kernel::RegisterStringTable(self, strings);
    EXPECT_EQ(LoadStringCopy(1), "short");
    EXPECT_EQ(LoadStringCopy(2), "%d percent");
    EXPECT_EQ(LoadStringCopy(3), "");
    EXPECT_EQ(LoadStringCopy(99), "") << "missing";
    EXPECT_EQ(LoadStringCopy(4), std::string(255, 'q'));
    kernel::UnregisterStringTable(self);
  });
}

TEST(GetTopLevelWindow, FollowsParentsToTheTop) {
  kernel::RunAsTask([] {
    WNDCLASS wc;
    wc.lpfnWndProc = &DefWindowProc;
    wc.hInstance = kernel::RegisterProgram("MDAGUEST");
    wc.lpszClassName = "TopTest";
    ASSERT_NE(RegisterClass(&wc), 0);
    const HWND top = CreateWindow("TopTest", "", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, wc.hInstance, nullptr);
    const HWND child = CreateWindow("TopTest", "", WS_CHILD, 0, 0, 10, 10, top, nullptr, wc.hInstance, nullptr);
    const HWND grandchild = CreateWindow("TopTest", "", WS_CHILD, 0, 0, 5, 5, child, nullptr, wc.hInstance, nullptr);
    EXPECT_EQ(GetTopLevelWindow(grandchild), top);
    EXPECT_EQ(GetTopLevelWindow(top), top);
    DestroyWindow(top);
  });
}

// Points MDWINDIR at the temporary folder for the length of a test. dir_ comes from the base
// class, so it exists before windir_ takes its path.
class DebugSwitchTest : public mdtest::FolderTest {
 protected:
  DebugSwitchTest() : FolderTest("debugsw") {}
  mdtest::EnvVar windir_{"MDWINDIR", dir_.path().c_str()};
  static void Set(const char* key, const char* value) {
    ASSERT_TRUE(WritePrivateProfileString("Debug", key, value, "mddata.ini"));
  }
};

TEST_F(DebugSwitchTest, DebugTextOnlyWhileDebugOutputIsOnAndAZeroIsRemembered) {
  kernel::RunAsTask([] {
    // A 1 is looked up again on the next call, which is why the second text already meets the 0.
    Set("DebugOutput", "1");
    testing::internal::CaptureStderr();
    ZARNOUTPUTDEBUGSTRING("one\n");
    Set("DebugOutput", "0");
    ZARNOUTPUTDEBUGSTRING("two\n");  // reads the 0 and remembers it
    Set("DebugOutput", "1");
    ZARNOUTPUTDEBUGSTRING("three\n");  // not read again
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "one\n");
  });
  kernel::RunAsTask([] {
    // A new run reads the switch afresh.
    testing::internal::CaptureStderr();
    guest::PrintStatus(2, "status %d", 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "status 5\n");
  });
  kernel::RunAsTask([] {
    // With no key the switch is off.
    ASSERT_TRUE(WritePrivateProfileString("Debug", nullptr, nullptr, "mddata.ini"));
    testing::internal::CaptureStderr();
    ZARNOUTPUTDEBUGSTRING("absent\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  });
}

TEST_F(DebugSwitchTest, TheDebuggerBreakIsMadeOnlyWithADebuggerAttached) {
  kernel::RunAsTask([] {
    // Without a debugger (tests run without one) the switch breaks nothing:
    // a SIGTRAP would end this test program.
    Set("GenDebugInt", "1");
    // The skip has to come before the first GENDEBUGINTERRUPT, since with a debugger attached the
    // break would really be made.
    if (kernel::DebuggerAttached()) GTEST_SKIP() << "running under a debugger";
    GENDEBUGINTERRUPT(0);
    GENDEBUGINTERRUPT(0);
    Set("GenDebugInt", "0");
    GENDEBUGINTERRUPT(0);
    SUCCEED();
  });
}

}  // namespace
