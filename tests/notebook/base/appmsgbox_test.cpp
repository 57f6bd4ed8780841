// Message boxes from string ids: formatting, string references, the
// temporary references of AppStringArg and the bounds of every buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "notebook/base/apperror.h"
#include "notebook/base/vxutil.h"
#include "notebook/res/strings.h"
#include "platform/kernel/module.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"
#include "platform/user/input.h"
#include "platform/user/msgbox.h"
#include "platform/user/window.h"

namespace {

// Expected text of string 857 and expected caption of boxes opened with kAppDefaultCaption; it has
// to stay equal to the entry in the program's own table.
constexpr char kProduct[] = "Mundeo Personal Conferencing";

// Texts of the test program besides MDDATA's own.
const std::string& longText() {
  // Longer than the 255 characters one load can give. It is static because the string table keeps
  // only the pointer from c_str().
  static const std::string text(300, 'L');
  return text;
}
const std::vector<StringResource>& testStrings() {
  // Built on first use from MDDATA's table, so real ids such as 857 and 946 resolve next to the
  // small ids added here.
  static const std::vector<StringResource> table = [] {
    std::vector<StringResource> t(MdStringTable().begin(), MdStringTable().end());
    t.push_back({1, "Cannot open %s."});
    t.push_back({2, "Page %d of %u: %s"});
    t.push_back({3, "See %#857s now"});
    t.push_back({4, "Self %#4s"});  // refers to itself
    t.push_back({5, "[%#3s]"});     // a reference to a text with a reference
    t.push_back({6, "%s%s%s"});
    t.push_back({7, longText().c_str()});
    t.push_back({8, "%#31999s"});  // a reference to a missing string
    return t;
  }();
  return table;
}

HINSTANCE testProgram() {
  // The static registers the program and its strings once per process, so all tests share one
  // handle.
  static const HINSTANCE instance = [] {
    const HINSTANCE h = kernel::RegisterProgram("MDBOXTEST");
    kernel::RegisterStringTable(h, testStrings());
    return h;
  }();
  return instance;
}

// A module whose table lacks 738.
HINSTANCE tableWithout738() {
  static constexpr StringResource kTable[] = {{857, "Mundeo Personal Conferencing"}};
  static const HINSTANCE instance = [] {
    // This handle is a constant, not one from RegisterProgram; it only has to differ from the test
    // program's so that lookups go to kTable.
    const HINSTANCE h = HandleFrom<HINSTANCE>(0x7F01);
    kernel::RegisterStringTable(h, kTable);
    return h;
  }();
  return instance;
}

// Runs body as a task of the test program, its boxes answered IDOK.
void inTask(const std::function<void()>& body) {
  kernel::RunAsTask(
      [&body] {
        // Hook and script are set inside the task and before the body, so a test can still replace
        // the IDOK script with its own.
        SetAppFatalErrorHook(AppThrowFatalError);
        user::SetMessageBoxScript([](std::string_view, std::string_view, UINT) { return IDOK; });
        body();
      },
      testProgram());
}

// Expands in into a buffer of cbOut bytes followed by 8 guard bytes. With cbOut 10 the vector has
// 18 bytes, and bytes 10 to 17 must still be '#' afterwards.
std::string expanded(const std::string& in, UINT cbOut = 1024) {
  std::vector<char> out(cbOut + 8, '#');
  const int n = ExpandStringRefs(out.data(), in.c_str(), testProgram(), cbOut);
  for (std::size_t i = cbOut; i < out.size(); ++i) EXPECT_EQ(out[i], '#') << "overrun at " << i;
  // The return value is the length actually written, also when the text was cut; unlike
  // FormatResString there is no -1 here.
  EXPECT_EQ(static_cast<std::size_t>(n), std::strlen(out.data()));
  return out.data();
}

// Call this only after a box has been shown, since back() needs a log that is not empty.
const user::MessageBoxRecord& lastBox() { return user::MessageBoxLog().back(); }

TEST(AppMessageBox, FormatsTheTextWithItsArgumentsUnderTheCaption) {
  inTask([] {
    // Replaces the IDOK script of inTask, so the IDNO below proves that the box's answer is passed
    // back to the caller.
    user::SetMessageBoxScript([](std::string_view, std::string_view, UINT) { return IDNO; });
    EXPECT_EQ(AppMessageBox(2, kAppDefaultCaption, MB_YESNO | MB_ICONQUESTION, 3, 7u, "Intro"),
              IDNO);
    EXPECT_EQ(lastBox().text, "Page 3 of 7: Intro");
    EXPECT_EQ(lastBox().caption, kProduct);
    EXPECT_EQ(lastBox().type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));

    AppMessageBoxHwnd(HandleFrom<HWND>(0x1234), 1, 946, MB_OK, "A.MTG");
    EXPECT_EQ(lastBox().text, "Cannot open A.MTG.");
    EXPECT_EQ(lastBox().caption, "Maximum number of participants already connected");
    EXPECT_EQ(lastBox().owner, nullptr);  // the window given does not own the box
    AppMessageBoxWnd(nullptr, 3, kAppDefaultCaption, MB_OK);
    EXPECT_EQ(lastBox().text, std::string("See ") + kProduct + " now");
  });
}

TEST(AppMessageBox, MissingStringsShowTheMissingStringText) {
  inTask([] {
    // Neither id is in the table. The call still shows a box, with a substitute text for the
    // message and another for the caption.
    AppMessageBox(31234, 31235, MB_OK);
    EXPECT_EQ(lastBox().text, "The resource string with ID 31234 could not be found.");
    EXPECT_EQ(lastBox().caption, "The resource string with ID 31235 could not be found.");
    // The word order tells two paths apart: "resource string" appears when the table has 738,
    // "string resource" when it does not, as here.
    EXPECT_EQ(LoadResString(tableWithout738(), 5),
              "The string resource with ID 5 could not be found.");
    EXPECT_EQ(LoadResString(tableWithout738(), 857), kProduct);
  });
}

TEST(AppMessageBox, TextsAreCutAtTheirBuffers) {
  inTask([] {
    // 3 x 400 characters do not fit the 1024-byte block.
    const std::string part(400, 'x');
    AppMessageBox(6, kAppDefaultCaption, MB_OK, part.c_str(), part.c_str(), part.c_str());
    // 3 x 400 gives 1200 characters; 1023 remain, because the last byte of the block holds the
    // NUL.
    EXPECT_EQ(lastBox().text, std::string(1023, 'x'));
    // A string is loaded with at most 255 characters.
    EXPECT_EQ(LoadResString(testProgram(), 7), longText().substr(0, 255));
  });
}

TEST(FormatResString, ReportsATextThatDidNotFitAndNeverOverruns) {
  struct Case {
    UINT cbBuf;
    int result;
    std::string text;
  };
  // The size counts the NUL. "Cannot open abc." has 12 + 3 + 1 = 16 characters, so 17 is the
  // smallest size that returns 16. At 16 the call returns -1 and leaves 15 characters, and at 1
  // there is room for the NUL alone.
  const std::vector<Case> cases = {
      {64, 16, "Cannot open abc."},
      {17, 16, "Cannot open abc."},  // exactly fits with its zero
      {16, -1, "Cannot open abc"},
      {10, -1, "Cannot op"},
      {1, -1, ""},
  };
  inTask([&cases] {
    for (const Case& c : cases) {
      // Eight guard bytes behind the size passed in show any write past it.
      std::vector<char> buf(c.cbBuf + 8, '#');
      EXPECT_EQ(FormatResString(buf.data(), c.cbBuf, 1, "abc"), c.result) << c.cbBuf;
      EXPECT_EQ(std::string(buf.data()), c.text) << c.cbBuf;
      for (std::size_t i = c.cbBuf; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#') << c.cbBuf;
    }
    // References are expanded after formatting, and the expansion is cut
    // at the buffer too.
    char buf[40];
    // All 40 bytes are filled although only 20 are offered below, so buf[20] reveals a write past
    // the limit.
    std::memset(buf, '#', sizeof buf);
    // The formatted text "Cannot open %#857s." has 12 + 6 + 1 = 19 characters and just fits 20
    // bytes, so formatting succeeds. The expansion then outgrows the buffer and is cut to 19
    // characters. The result is 19, not -1: only a cut while formatting is reported as -1.
    EXPECT_EQ(FormatResString(buf, 20, 1, "%#857s"), 19);
    EXPECT_STREQ(buf, "Cannot open Mundeo ");
    EXPECT_EQ(buf[20], '#');
  });
}

TEST(ExpandStringRefs, ReplacesReferencesByTheirTexts) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string product = kProduct;
  // A reference is %#, one to five digits, an optional @ with a number, and a closing s. Whatever
  // misses that form is copied unchanged. After a failed start the scan goes on at the next
  // percent sign, so "%#%#857s" still expands its second half, while in "%%#857s" the first
  // percent sign consumes the second.
  const std::vector<Case> cases = {
      {"%#857s", product},
      {"<%#857s|%#946s>", "<" + product + "|Maximum number of participants already connected>"},
      {"\\%#857s", "\\%#857s"},           // escaped, backslash kept
      {"%#123456s", "%#123456s"},         // six digits
      {"%#12345s", "The resource string with ID 12345 could not be found."},
      {"%%#857s", "%%#857s"},             // the percent sign takes the next one with it
      {"100% sure", "100% sure"},
      {"%#857", "%#857"},
      {"%#857x", "%#857x"},
      {"%#s", "%#s"},
      {"%#857@s", "%#857@s"},
      {"%#857@12345678901s", "%#857@12345678901s"},  // eleven digits
      {"%", "%"},
      {"%#", "%#"},
      {"%#%#857s", "%#" + product},
      {"%#5s", "[See " + product + " now]"},         // a reference inside a referenced text
      {"%#8s", "The resource string with ID 31999 could not be found."},
      {"", ""},
  };
  inTask([&] {
    for (const Case& c : cases) EXPECT_EQ(expanded(c.in), c.out) << c.in;
    // A text that refers to itself stops after a few levels.
    const std::string self = expanded("%#4s");
    // Each level puts one more "Self " in front: "Self %#4s", then "Self Self %#4s", and so on. At
    // the depth limit the reference stays as plain text, which the next check looks for. rfind
    // with position 0 tests only the start of the string.
    EXPECT_EQ(self.rfind("Self Self Self", 0), 0u) << self;
    EXPECT_NE(self.find("%#4s"), std::string::npos) << self;
  });
}

TEST(ExpandStringRefs, WorksInPlaceAndKeepsWithinItsBuffer) {
  inTask([] {
    char buf[64] = "x%#857s";
    // Source and destination are the same buffer, so the text must not be overwritten before it is
    // read. The result is 1 + 28 = 29 characters.
    EXPECT_EQ(ExpandStringRefs(buf, buf, testProgram(), sizeof buf), 29);
    EXPECT_EQ(std::string(buf), std::string("x") + kProduct);
    // The first reference alone gives 28 characters; a size of 10 leaves room for 9 and the NUL,
    // and the second reference adds nothing.
    EXPECT_EQ(expanded("%#857s%#857s", 10), "Mundeo Pe");
    EXPECT_EQ(expanded("%#857s", 1), "");
    // A null source counts as empty text, and the buffer, which still held the last result, is
    // cleared.
    EXPECT_EQ(ExpandStringRefs(buf, nullptr, testProgram(), sizeof buf), 0);
    EXPECT_STREQ(buf, "");
  });
}

TEST(AppStringArg, PutsAStringInPlaceOfAnArgumentAndIsFreedByTheMessage) {
  inTask([] {
    // The argument is itself a reference, "%#857@", a number and "s". It passes through %s as
    // ordinary text and is replaced when the message expands its references.
    const LPSTR arg = AppStringArg(857);
    ASSERT_NE(arg, nullptr);
    EXPECT_EQ(std::string(arg).rfind("%#857@", 0), 0u) << arg;
    EXPECT_EQ(AppStringArgsLive(), 1u);
    AppMessageBox(1, kAppDefaultCaption, MB_OK, arg);
    EXPECT_EQ(lastBox().text, std::string("Cannot open ") + kProduct + ".");
    // Expanding the reference released it, so a caller that hands the argument to a message box
    // has nothing to free.
    EXPECT_EQ(AppStringArgsLive(), 0u);

    // Two at once, in one message.
    AppMessageBox(6, kAppDefaultCaption, MB_OK, AppStringArg(946), " / ", AppStringArg(857));
    EXPECT_EQ(lastBox().text,
              std::string("Maximum number of participants already connected / ") + kProduct);
    EXPECT_EQ(AppStringArgsLive(), 0u);
  });
}

TEST(AppStringArg, OnlyTheReferenceItselfFreesIt) {
  inTask([] {
    // Copied into a std::string because the text is expanded again after the reference has been
    // freed.
    const std::string arg = AppStringArg(857);
    // Takes the digits between '@' and the closing 's'. For "%#857@12s" the size is 9 and '@' is
    // at 5, so it takes 9 - 5 - 2 = 2 characters from position 6: "12".
    const std::string number = arg.substr(arg.find('@') + 1, arg.size() - arg.find('@') - 2);
    // A text naming the number with another string id (a peer's text, say)
    // shows that string and frees nothing; one naming no live reference
    // likewise.
    EXPECT_EQ(expanded("%#946@" + number + "s"),
              "Maximum number of participants already connected");
    EXPECT_EQ(expanded("%#857@4000000000s"), kProduct);
    EXPECT_EQ(AppStringArgsLive(), 1u);
    EXPECT_EQ(expanded(arg), kProduct);
    EXPECT_EQ(AppStringArgsLive(), 0u);
    // Freed once: the same text again only shows the string.
    EXPECT_EQ(expanded(arg), kProduct);
  });
}

// ---------------------------------------------------------------- task windows

constexpr char kWindowClass[] = "AppBoxTestWindow";

// A visible top-level window of the test program, owned by owner (NULL for
// none).
HWND topWindow(HWND owner = nullptr, DWORD style = WS_VISIBLE) {
  WNDCLASS wc;
  // The lookup fails only until the class exists, so the first call registers it and later calls
  // reuse it.
  if (!GetClassInfo(testProgram(), kWindowClass, &wc)) {
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = testProgram();
    wc.lpszClassName = kWindowClass;
    EXPECT_NE(RegisterClass(&wc), 0);
  }
  // For an overlapped window the parent argument names the owner, which is how the tests make an
  // owned dialog.
  const HWND hwnd = CreateWindow(kWindowClass, "", WS_OVERLAPPED | style, 0, 0, 100, 100, owner,
                                 nullptr, testProgram(), nullptr);
  EXPECT_NE(hwnd, nullptr);
  return hwnd;
}

int enabledCount(const std::vector<HWND>& windows) {
  int n = 0;
  for (HWND h : windows) n += IsWindowEnabled(h) ? 1 : 0;
  return n;
}

TEST(TaskWindows, DisableAtMost25AndEnableThemAgain) {
  inTask([] {
    std::vector<HWND> windows;
    for (int i = 0; i < 30; ++i) windows.push_back(topWindow());
    TASKWINDOWSTATE st;
    ASSERT_TRUE(DisableTaskWindows(&st, GetCurrentTask(), TRUE));
    // Of 30 windows the top one is spared and 25 are disabled; the limit then leaves four more
    // enabled, hence the 5 below.
    EXPECT_EQ(st.nDisabled, 25);
    EXPECT_EQ(enabledCount(windows), 5);
    EXPECT_NE(st.hwndTop, nullptr);
    EXPECT_TRUE(IsWindowEnabled(st.hwndTop));
    EnableTaskWindows(&st);
    EXPECT_EQ(st.nDisabled, 0);
    EXPECT_EQ(enabledCount(windows), 30);
  });
}

TEST(TaskWindows, TheOwnedWindowIsTheTopAndOnlyWhatWasEnabledComesBack) {
  inTask([] {
    const HWND frame = topWindow();
    const HWND dialog = topWindow(frame);
    const HWND hidden = topWindow(nullptr, 0);
    const HWND disabled = topWindow();
    EnableWindow(disabled, FALSE);

    TASKWINDOWSTATE find;
    // With FALSE the call only looks for the top window. It sets nDisabled to -1, which differs
    // from a run that found 0 windows to disable.
    ASSERT_TRUE(DisableTaskWindows(&find, GetCurrentTask(), FALSE));
    EXPECT_EQ(find.hwndTop, dialog);
    EXPECT_TRUE(find.bTopOwned);
    EXPECT_EQ(find.nDisabled, -1);
    EXPECT_TRUE(IsWindowEnabled(frame));

    TASKWINDOWSTATE st;
    ASSERT_TRUE(DisableTaskWindows(&st, GetCurrentTask(), TRUE));
    EXPECT_EQ(st.hwndTop, dialog);
    // Only frame counts: dialog is the top window, hidden is not visible, and disabled was already
    // disabled. Recording just the windows it disabled itself lets EnableTaskWindows restore the
    // earlier state.
    EXPECT_EQ(st.nDisabled, 1);
    EXPECT_EQ(st.ahwndDisabled[0], frame);
    EXPECT_FALSE(IsWindowEnabled(frame));
    EXPECT_TRUE(IsWindowEnabled(dialog));
    EXPECT_TRUE(IsWindowEnabled(hidden));
    EnableTaskWindows(&st);
    EXPECT_TRUE(IsWindowEnabled(frame));
    EXPECT_FALSE(IsWindowEnabled(disabled));  // it was not the box's doing
    EXPECT_FALSE(DisableTaskWindows(nullptr, GetCurrentTask(), TRUE));
  });
}

TEST(TaskWindows, TheWindowActiveAtTheStartTakesOverFromAnUnownedOne) {
  inTask([] {
    const HWND active = topWindow();
    const HWND above = topWindow();
    SetActiveWindow(active);
    // SWP_NOACTIVATE raises above without activating it, so the first window in z-order and the
    // active window differ.
    SetWindowPos(above, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ASSERT_EQ(GetActiveWindow(), active);
    TASKWINDOWSTATE st;
    ASSERT_TRUE(DisableTaskWindows(&st, GetCurrentTask(), TRUE));
    // Neither window has an owner, so the active one is preferred to the one that is higher in
    // z-order.
    EXPECT_EQ(st.hwndTop, active);
    EXPECT_FALSE(IsWindowEnabled(above));
    EnableTaskWindows(&st);
  });
}

TEST(TaskWindows, AMessageBoxIsOwnedByTheTopWindowAndDisablesTheOthers) {
  inTask([] {
    const HWND frame = topWindow();
    const HWND other = topWindow();
    const HWND dialog = topWindow(frame);
    bool othersDisabled = false;
    // The script runs while the box is open, the only time the disabled state can be seen. It
    // holds references to locals and runs again for the second box, so they must outlive both
    // calls.
    user::SetMessageBoxScript([&](std::string_view, std::string_view, UINT) {
      othersDisabled =
          !IsWindowEnabled(frame) && !IsWindowEnabled(other) && IsWindowEnabled(dialog);
      // Leaves a dead handle among the disabled windows; enabling the rest must still reach frame.
      DestroyWindow(other);  // gone before the box closes
      return IDOK;
    });
    EXPECT_EQ(AppMessageBox(1, kAppDefaultCaption, MB_OK, "x"), IDOK);
    EXPECT_TRUE(othersDisabled);
    EXPECT_EQ(lastBox().owner, dialog);
    EXPECT_TRUE(IsWindowEnabled(frame));

    // The window given to the Hwnd form does not own the box.
    AppMessageBoxHwnd(frame, 1, kAppDefaultCaption, MB_OK, "x");
    EXPECT_EQ(lastBox().owner, dialog);
  });
}

}  // namespace
