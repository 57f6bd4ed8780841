// The fatal-error reporter: its sequence, its box texts and locations, its
// re-entry rules, the window-procedure guard and the assertion box.
#include <array>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "notebook/base/apperror.h"
#include "notebook/base/memmgr.h"
#include "platform/afx/afxexcept.h"
#include "platform/kernel/gmem.h"
#include "platform/user/msgbox.h"
#include "tests/notebook/base/mmtest.h"

namespace {

// A fatal box is system modal; the assertion box tested further down is task modal, with the same
// icon.
constexpr UINT kFatalStyle = MB_SYSTEMMODAL | MB_ICONHAND;
constexpr char kInternal[] = "Stopping due to internal error.";

// Each test runs as a task of its own, so the fatal flag, which is never
// cleared, starts clear; fatal errors there throw.
class AppErrorTest : public MmTest {
 protected:
  static void InFatalTask(const std::function<void()>& body) {
    InTask([&body] {
      // With this hook the end of the program becomes an exception that expectFatal can catch, and
      // the test goes on to look at what happened. Without a hook the process aborts, as
      // WithoutHookTheProgramAborts shows.
      SetAppFatalErrorHook(AppThrowFatalError);
      body();
    });
  }
};

// Runs a call that must end the program and returns what ended it.
AppFatalErrorException expectFatal(const std::function<void()>& call) {
  try {
    call();
  } catch (const AppFatalErrorException& e) {
    return e;
  }
  // FAIL cannot be used in a function that returns a value. The failure is recorded and the caller
  // goes on with an exception of action 0, which its own checks then see.
  ADD_FAILURE() << "the call returned";
  return AppFatalErrorException(0, 0, nullptr, 0);
}

// Comparing the whole list also checks how many boxes were shown.
std::vector<std::string> boxTexts() {
  std::vector<std::string> texts;
  for (const user::MessageBoxRecord& box : user::MessageBoxLog()) texts.push_back(box.text);
  return texts;
}

TEST_F(AppErrorTest, FatalErrorFreesReservesShowsTheBoxRunsHandlersOnceAndEnds) {
  InFatalTask([] {
    // The box needs a memory manager; WithoutManagerNothingShowsAndTheProgramStillEnds covers the
    // case of none.
    CMemoryManager mm;
    MmProbe high;
    MmProbe low;
    ASSERT_TRUE(MmAddHandler(5, MmProbeEmergency, low.Data(), MmEmergencyHandlers()));
    ASSERT_TRUE(MmAddHandler(99, MmProbeEmergency, high.Data(), MmEmergencyHandlers()));
    // Taken after the handlers are added, so that the drop seen at the box comes from the reserves
    // and not from this setup.
    const std::uint64_t inUse = kernel::GlobalMemoryInUse();
    std::uint64_t inUseAtBox = 0;
    // Starts at 99 so that the later check for 0 can pass only if the script has run.
    std::size_t handlerCallsAtBox = 99;
    // The script runs while the box is up, which makes it the place to see what has happened
    // before the box and what has not happened yet.
    user::SetMessageBoxScript([&](std::string_view, std::string_view, UINT) {
      inUseAtBox = kernel::GlobalMemoryInUse();
      handlerCallsAtBox = high.calls.size() + low.calls.size();
      return IDOK;
    });

    const AppFatalErrorException end =
        expectFatal([] { AppFatalError(2, kAppPromptInternal, "C:\\MD\\SRC\\OMANAGER.CPP", 812); });

    EXPECT_EQ(end.action, 2u);
    EXPECT_EQ(end.prompt, kAppPromptInternal);
    EXPECT_EQ(end.file, "C:\\MD\\SRC\\OMANAGER.CPP");
    EXPECT_EQ(end.line, 812);
    ASSERT_EQ(user::MessageBoxLog().size(), 1u);
    const user::MessageBoxRecord& box = user::MessageBoxLog()[0];
    // The box shows the bare file name with the line joined to it, while the exception keeps the
    // full path: C:\MD\SRC\OMANAGER.CPP and 812 become OMANAGER812.
    EXPECT_EQ(box.text, std::string(kInternal) + "\nOMANAGER812");
    EXPECT_EQ(box.caption, "Mundeo Personal Conferencing");
    EXPECT_EQ(box.type, kFatalStyle);
    EXPECT_EQ(box.owner, nullptr);
    // Both reserves were given back before the box, the handlers ran after it.
    EXPECT_EQ(inUse - inUseAtBox, 160 * KB);
    EXPECT_EQ(handlerCallsAtBox, 0u);
    // The event a handler hears is the action given to AppFatalError, here 2. The list is empty
    // afterwards, so no handler is left to run a second time.
    ASSERT_EQ(high.Events('e'), std::vector<int>{2});
    ASSERT_EQ(low.Events('e'), std::vector<int>{2});
    EXPECT_EQ(MmEmergencyHandlers()->Count(), 0);
    EXPECT_TRUE(MmIsFatal());

    // The flag stays set: a later fatal error only ends the program.
    expectFatal([] { AppFatalError(1, kAppPromptInternal, nullptr, 0); });
    EXPECT_EQ(user::MessageBoxLog().size(), 1u);
  });
}

TEST_F(AppErrorTest, FatalBoxTextsForPromptsAndLocations) {
  struct Case {
    int prompt;
    LPCSTR file;
    long line;
    std::string text;
  };
  const std::string memory = "Halting. Insufficient memory or Windows resources.";
  // The prompt picks the first line of the text, file and line the second. Folders go, with either
  // kind of slash, and so does the extension; the dot in the folder a.b must not be taken for one.
  // A line of 0 is left off. A line with a positive high word is shown as two hex parts, so
  // 0x000501A2 gives 0x5:1a2, but a negative one stays decimal: 0xFFFF0003 counts as the 32-bit
  // value -65533.
  const std::vector<Case> cases = {
      {-1, "mannotat", 1345, memory + "\nmannotat1345"},
      {-2, "dmeeting.cpp", 345, std::string(kInternal) + "\ndmeeting345"},
      {-3, "rvabort", 47, "Stopping due to uncaught exception.\nrvabort47"},
      {-4, "dibutil", 1730, "Halting. Insufficient Windows resources to continue.\ndibutil1730"},
      {-9, nullptr, 0, kInternal},  // any other negative id; no location at all
      {946, "src/ompartic.cpp", 98, "Maximum number of participants already connected\nompartic98"},
      {31999, "cache", 3, std::string(kInternal) + "\ncache3"},  // not in the table
      {-2, "a.b\\page.cpp", 0x000501A2, std::string(kInternal) + "\npage0x5:1a2"},  // code address
      {-2, "cache", -5, std::string(kInternal) + "\ncache-5"},
      {-2, "cache", static_cast<long>(0xFFFF0003), std::string(kInternal) + "\ncache-65533"},
      {-2, nullptr, 7, std::string(kInternal) + "\n7"},
      {-2, "convert", 0, std::string(kInternal) + "\nconvert"},
      {-2, "", 0, kInternal},
  };
  InTask([&cases] {
    CMemoryManager mm;
    for (const Case& c : cases) {
      // Cleared for each case, so that the size of 1 and index 0 refer to the box just shown.
      user::ClearMessageBoxLog();
      EXPECT_EQ(AppFatalErrorBox(c.prompt, c.file, c.line), IDCANCEL);  // the script's answer
      ASSERT_EQ(user::MessageBoxLog().size(), 1u);
      EXPECT_EQ(user::MessageBoxLog()[0].text, c.text) << c.prompt << " " << c.line;
      EXPECT_EQ(user::MessageBoxLog()[0].type, kFatalStyle);
    }
    // The box alone ends nothing.
    EXPECT_FALSE(MmIsFatal());
  });
}

TEST_F(AppErrorTest, PromptZeroShowsNothingButStillRunsHandlersAndEnds) {
  InFatalTask([] {
    CMemoryManager mm;
    MmProbe probe;
    ASSERT_TRUE(MmAddHandler(10, MmProbeEmergency, probe.Data(), MmEmergencyHandlers()));
    const AppFatalErrorException end = expectFatal([] { AppFatalError(4, 0, "omanager", 812); });
    EXPECT_EQ(end.action, 4u);
    EXPECT_TRUE(user::MessageBoxLog().empty());
    EXPECT_EQ(probe.Events('e'), std::vector<int>{4});
  });
}

TEST_F(AppErrorTest, WithoutManagerNothingShowsAndTheProgramStillEnds) {
  InFatalTask([] {
    // Here 0 means that no box was shown; with a manager the call returns the box's answer.
    EXPECT_EQ(AppFatalErrorBox(kAppPromptInternal, "x", 1), 0);
    expectFatal([] { AppFatalError(2, kAppPromptInternal, "omanager", 812); });
    EXPECT_TRUE(user::MessageBoxLog().empty());
  });
}

TEST_F(AppErrorTest, WithoutHookTheProgramAborts) {
  // The threadsafe style starts the test program anew for the death test instead of going on from
  // a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(InTask([] {
                 CMemoryManager mm;
                 AppFatalError(2, kAppPromptInternal, "omanager", 812);
               }),
               "");
}

int reenteringHandler(UINT, std::uintptr_t dwData, int nEvent) {
  // The call is recorded first because AppFatalError does not come back, which is also why no
  // value is returned.
  reinterpret_cast<MmProbe*>(dwData)->calls.push_back(MmCall{'e', 0, nEvent, 0, 0});
  AppFatalError(3, 946, "ompartic", 98);
}

TEST_F(AppErrorTest, FatalErrorFromAnEmergencyHandlerGoesStraightToTheEnd) {
  InFatalTask([] {
    CMemoryManager mm;
    MmProbe first;
    MmProbe second;
    // A handler at 99 runs before one at 5, so second would have its turn after this one if the
    // nested error did not end the program.
    ASSERT_TRUE(MmAddHandler(99, reenteringHandler, first.Data(), MmEmergencyHandlers()));
    ASSERT_TRUE(MmAddHandler(5, MmProbeEmergency, second.Data(), MmEmergencyHandlers()));
    const AppFatalErrorException end = expectFatal([] { AppFatalError(2, -2, "page", 507); });
    // The nested call ended the program: no second box, no further handler.
    EXPECT_EQ(end.action, 3u);
    // The exception carries the nested call's action, prompt and file, while the one box in the
    // log still shows the outer error's text.
    EXPECT_EQ(end.prompt, 946);
    EXPECT_EQ(end.file, "ompartic");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{std::string(kInternal) + "\npage507"});
    EXPECT_EQ(first.Events('e'), std::vector<int>{2});
    EXPECT_TRUE(second.calls.empty());
  });
}

TEST_F(AppErrorTest, FatalErrorWhileTheFatalBoxIsUpGoesStraightToTheEnd) {
  InFatalTask([] {
    CMemoryManager mm;
    MmProbe probe;
    ASSERT_TRUE(MmAddHandler(10, MmProbeEmergency, probe.Data(), MmEmergencyHandlers()));
    // The return type is written out because a lambda without a return statement would otherwise
    // be taken to return void.
    user::SetMessageBoxScript([](std::string_view, std::string_view, UINT) -> int {
      AppFatalError(4, kAppPromptInternal, "other", 1);
    });
    const AppFatalErrorException end =
        expectFatal([] { AppFatalError(2, kAppPromptMemory, "hstream", 161); });
    EXPECT_EQ(end.action, 4u);
    EXPECT_EQ(end.file, "other");
    // Handlers have their turn after the box, and the nested error ends the program before that.
    EXPECT_TRUE(probe.calls.empty());
  });
}

TEST_F(AppErrorTest, TerminateHandlerIsAnUncaughtExceptionFatalError) {
  InFatalTask([] {
    CMemoryManager mm;
    // Called directly, so that the hook's exception can reach expectFatal; std::terminate is
    // noexcept and would not let it through.
    const AppFatalErrorException end = expectFatal([] { rvabort(); });
    EXPECT_EQ(end.action, 2u);
    EXPECT_EQ(end.prompt, kAppPromptUncaught);
    EXPECT_EQ(end.file, "rvabort");
    EXPECT_EQ(end.line, 47);
    EXPECT_EQ(boxTexts(),
              std::vector<std::string>{"Stopping due to uncaught exception.\nrvabort47"});
  });
}

TEST_F(AppErrorTest, FatalErrorAtACodeAddressHasNoLocationHere) {
  InFatalTask([] {
    CMemoryManager mm;
    const AppFatalErrorException end =
        expectFatal([] { AppFatalErrorAt(0x1A2, nullptr, 4, kAppPromptInternal); });
    EXPECT_EQ(end.action, 4u);
    // The address 0x1A2 is not kept as a line number, and the box text ends after the prompt.
    EXPECT_EQ(end.line, 0);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{kInternal});
  });
}

// The location never writes past its room, and leaves off what does not
// fit with more than 128 bytes to spare.
TEST(AppFormatErrorLocation, KeepsWithinItsRoom) {
  const std::string longName(300, 'n');
  struct Case {
    UINT room;
    std::string file;
    long line;
    BOOL result;
    std::string written;
  };
  // A piece is started only while more than 128 bytes are left. Of 130 bytes the break leaves 129,
  // so the name goes in; its 4 characters leave 125, too few for the line. Of 200 the break leaves
  // 199, which hold 198 characters of the long name and the terminator.
  const std::vector<Case> cases = {
      {128, "page", 5, FALSE, ""},                                  // no room at all
      {129, "page", 5, FALSE, "\n"},                                // the break only
      {130, "page", 5, FALSE, "\npage"},                            // then no room for the line
      {300, "page", 5, TRUE, "\npage5"},
      {200, longName, 5, FALSE, "\n" + std::string(198, 'n')},      // the name cut at the room
      {300, "C:\\a.b\\c\\.x", 9, TRUE, "\n9"},                      // a name that is all extension
  };
  for (const Case& c : cases) {
    // The buffer is 8 bytes longer than the room the function is told of. Those bytes must still
    // hold '#' afterwards, which the loop at the end checks.
    std::vector<char> buf(c.room + 8, '#');
    buf[0] = '\0';
    EXPECT_EQ(AppFormatErrorLocation(buf.data(), c.room, c.file.c_str(), c.line), c.result)
        << c.room << " " << c.file;
    // With a room of 128 only the result and the marker bytes are checked, not the text.
    if (c.room > 128) {
      EXPECT_EQ(std::string(buf.data()), c.written) << c.room << " " << c.file;
    }
    for (std::size_t i = c.room; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#') << "byte " << i;
  }
  EXPECT_FALSE(AppFormatErrorLocation(nullptr, 500, "page", 5));
}

TEST_F(AppErrorTest, WindowProcedureGuardTurnsFrameworkExceptionsIntoFatalErrors) {
  struct Case {
    std::function<LRESULT()> dispatch;
    int prompt;
    std::string text;
  };
  // Only the memory exception gets the memory prompt; the file exception and the plain CException
  // both count as uncaught. The lambdas name LRESULT as their return type because they throw and
  // have no return statement to deduce it from.
  const std::vector<Case> cases = {
      {[]() -> LRESULT { AfxThrowMemoryException(); }, kAppPromptMemory,
       "Halting. Insufficient memory or Windows resources."},
      {[]() -> LRESULT { AfxThrowFileException(CFileException::diskFull); }, kAppPromptUncaught,
       "Stopping due to uncaught exception."},
      {[]() -> LRESULT { throw CException(); }, kAppPromptUncaught,
       "Stopping due to uncaught exception."},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh task: with the fatal flag still set from the case before, no box
    // would be shown.
    InFatalTask([&c] {
      CMemoryManager mm;
      const AppFatalErrorException end = expectFatal([&c] { AppGuardedDispatch(c.dispatch); });
      EXPECT_EQ(end.action, 2u);
      EXPECT_EQ(end.prompt, c.prompt);
      EXPECT_EQ(end.file, "");
      EXPECT_EQ(end.line, 0);
      EXPECT_EQ(boxTexts(), std::vector<std::string>{c.text});
    });
  }
  // A normal result comes back unchanged. An exception from outside the framework's classes passes
  // through the guard and leaves the fatal flag clear, so all three checks can share one task.
  InFatalTask([] {
    EXPECT_EQ(AppGuardedDispatch([] { return LRESULT{42}; }), 42);
    EXPECT_THROW(AppGuardedDispatch([]() -> LRESULT { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_FALSE(MmIsFatal());
  });
}

TEST(AppRevisionNumber, CutsTheNumberOutOfARevisionString) {
  struct Case {
    LPCSTR revision;
    LPCSTR number;  // NULL: none
  };
  // The number is what stands between "$Revision:" and the closing "$", without the blanks and
  // tabs at either end; blanks inside it stay, as in "3.4 5". Up to 11 characters are taken, and a
  // longer number gives null rather than a shortened one. A missing colon, a missing closing "$"
  // or nothing but blanks also gives null.
  const Case cases[] = {
      {"$Revision:   1.296  $", "1.296"},
      {"$Revision: 2.1$", "2.1"},
      {"$Revision:\t 3.4 5 \t$", "3.4 5"},
      {"$Revision: 12345678901 $", "12345678901"},  // 11 characters
      {"$Revision: 123456789012 $", nullptr},       // 12
      {"$Revision:    $", nullptr},
      {"$Revision:", nullptr},
      {"$Revision:   ", nullptr},
      {"$Revision 1.2 $", nullptr},
      {"$Revision: 1.2", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const LPCSTR got = AppRevisionNumber(c.revision);
    if (c.number == nullptr) {
      EXPECT_EQ(got, nullptr) << (c.revision ? c.revision : "NULL");
    } else {
      ASSERT_NE(got, nullptr) << c.revision;
      EXPECT_STREQ(got, c.number);
    }
  }
}

TEST(AppAssertionText, FillsTheBoxFormat) {
  EXPECT_STREQ(AppAssertionText("filemgr.cpp", "1.12", 211, "node_.deallocate(loc, space)",
                                nullptr),
               "App:\tMDDATA.EXE\nFile:\tfilemgr.cpp\nRev.:\t1.12\nLine:\t211\n\n"
               "Failed Condition:\nnode_.deallocate(loc, space)\n\nPress Ok to Exit");
  // A null revision is shown as "unknown". A null comment, as in the call before, drops the whole
  // Comment part with its heading.
  EXPECT_STREQ(AppAssertionText("page.cpp", nullptr, -3, "p != 0", "no page"),
               "App:\tMDDATA.EXE\nFile:\tpage.cpp\nRev.:\tunknown\nLine:\t-3\n\n"
               "Failed Condition:\np != 0\n\nComment:\nno page\n\nPress Ok to Exit");
  // A condition longer than the buffer is cut, not overrun.
  const std::string huge(5000, 'c');
  // The 1024 is the length of the whole text with its fixed lines, not of the condition alone.
  EXPECT_EQ(std::strlen(AppAssertionText("f", nullptr, 1, huge.c_str(), nullptr)), 1024u);
}

TEST_F(AppErrorTest, AssertionBoxShowsTheTextAndStops) {
  InFatalTask([] {
    const AppFatalErrorException end = expectFatal([] {
      // The arguments are comment, condition, line, revision and file, an order different from
      // AppAssertionText's. The revision goes in as the full "$Revision" string, and the box shows
      // only the 1.296 in it.
      AppAssertFailed("a comment", "n > 0", 77, "$Revision:   1.296  $", "omanager.cpp");
    });
    // The assertion ends the program with prompt 0, the one that shows no fatal box, so its own
    // box stays the only one in the log.
    EXPECT_EQ(end.action, 0u);
    EXPECT_EQ(end.prompt, 0);
    EXPECT_EQ(end.file, "omanager.cpp");
    EXPECT_EQ(end.line, 77);
    ASSERT_EQ(user::MessageBoxLog().size(), 1u);
    const user::MessageBoxRecord& box = user::MessageBoxLog()[0];
    EXPECT_EQ(box.caption, "Assertion Failed!");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_TASKMODAL | MB_ICONHAND));
    EXPECT_EQ(box.text,
              "App:\tMDDATA.EXE\nFile:\tomanager.cpp\nRev.:\t1.296\nLine:\t77\n\n"
              "Failed Condition:\nn > 0\n\nComment:\na comment\n\nPress Ok to Exit");

    user::ClearMessageBoxLog();
    // A second assertion in the same task still shows its box, whereas a second fatal error only
    // ends the program. This form takes no revision and no comment, so the box says "unknown" and
    // has no Comment part.
    expectFatal([] { AppRunTimeAssert("node_.deallocate(loc, space)", "filemgr.cpp", 211); });
    ASSERT_EQ(user::MessageBoxLog().size(), 1u);
    EXPECT_EQ(user::MessageBoxLog()[0].text,
              "App:\tMDDATA.EXE\nFile:\tfilemgr.cpp\nRev.:\tunknown\nLine:\t211\n\n"
              "Failed Condition:\nnode_.deallocate(loc, space)\n\nPress Ok to Exit");
  });
}

}  // namespace
