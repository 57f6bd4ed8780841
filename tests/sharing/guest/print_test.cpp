// The guest's message boxes, its text in a window and its blocks.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/font.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/user/user.h"
#include "sharing/common/sharedata.h"
#include "sharing/guest/ini.h"
#include "sharing/guest/mem.h"
#include "sharing/guest/print.h"
#include "tests/common/tempdir.h"

namespace {

// Runs the body inside a task of its own, with the guest's modules set up for the program MDAGUEST
// before the first test line. The lambdas capture by reference, so the body has to be finished
// when this returns.
void AsGuest(const std::function<void()>& body) {
  kernel::RunAsTask([&] {
    guest::InitGuestModules(kernel::RegisterProgram("MDAGUEST"));
    body();
  });
}

TEST(GuestPrint, BoxesAreCutAt256CaptionedGuestWithoutOwner) {
  AsGuest([] {
    std::vector<std::string> seen;
    // The script answers in place of a user, and its expectations run once for each box shown.
    user::SetMessageBoxScript([&](std::string_view text, std::string_view caption, UINT type) {
      seen.emplace_back(text);
      EXPECT_EQ(caption, "Guest");
      EXPECT_EQ(type, MB_OKCANCEL | MB_ICONEXCLAMATION);
      return IDCANCEL;
    });
    const std::string longText(400, 'w');
    guest::PrintMessage(MB_OKCANCEL | MB_ICONEXCLAMATION, "%s!", longText.c_str());
    guest::PrintMessage(MB_OKCANCEL | MB_ICONEXCLAMATION, "%d of %s", 3, "four");
    guest::PrintIDMessage(MB_OKCANCEL | MB_ICONEXCLAMATION, 11);
    guest::PrintIDMessage(MB_OKCANCEL | MB_ICONEXCLAMATION, 9999);
    ASSERT_EQ(seen.size(), 4u);
    // Of the 401 formatted characters 255 remain, which with the closing null fill 256 bytes; the
    // exclamation mark is among those lost.
    EXPECT_EQ(seen[0], std::string(255, 'w'));
    EXPECT_EQ(seen[1], "3 of four");
    // rfind from position 0 can match only at the start, so this checks how the string begins and
    // leaves the rest open.
    EXPECT_EQ(seen[2].rfind("Could not connect with meeting manager.", 0), 0u);
    EXPECT_EQ(seen[3], "") << "a missing string shows an empty box";
    for (const auto& box : user::MessageBoxLog()) EXPECT_EQ(box.owner, nullptr);
  });
}

TEST(GuestPrint, PrintXYDrawsOneLineAtTheCharacterCell) {
  AsGuest([] {
    WNDCLASS wc;
    wc.lpfnWndProc = &DefWindowProc;
    wc.hInstance = kernel::GetTaskInstance();
    wc.lpszClassName = "PrintXYTest";
    ASSERT_NE(RegisterClass(&wc), 0);
    // Wider than 1000 pixels, so that the point where the line's background ends lies inside the
    // window.
    const HWND w = CreateWindow("PrintXYTest", "", WS_POPUP | WS_VISIBLE, 0, 0, 1200, 200, nullptr,
                                nullptr, wc.hInstance, nullptr);
    ASSERT_NE(w, nullptr);
    const HDC dc = GetDC(w);
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(dc, &tm));
    RECT all{0, 0, 1200, 200};
    // Black underneath makes the white background of the printed line visible against whatever was
    // not touched.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    guest::PrintXY(w, 2, 3, "row %d", 3);
    // Column 2 and row 3 count in cells of the average character width and the full text height.
    const int x = 2 * tm.tmAveCharWidth, y = 3 * tm.tmHeight;
    // The line's background reaches x = 1000, and no further; nothing
    // above or below the line changes.
    EXPECT_EQ(GetPixel(dc, 999, y + 1), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 1000, y + 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, x - 1, y + 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, x + 1, y - 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, x + 1, y + tm.tmHeight), RGB(0, 0, 0));
    bool ink = false;
    // "row 3" has five characters, hence five cells. The white background covers the black fill
    // here, so black pixels can only come from the text.
    for (int px = x; px < x + 5 * tm.tmAveCharWidth; ++px)
      for (int py = y; py < y + tm.tmHeight; ++py) ink |= GetPixel(dc, px, py) == RGB(0, 0, 0);
    EXPECT_TRUE(ink) << "the text is drawn";
    ReleaseDC(w, dc);
    DestroyWindow(w);
  });
}

TEST(GuestMem, BlocksAreZeroedAndFreedByAddress) {
  AsGuest([] {
    const std::uint64_t before = kernel::GlobalMemoryInUse();
    void* p = guest::GetMem(1000);
    ASSERT_NE(p, nullptr);
    const auto* bytes = static_cast<const BYTE*>(p);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(bytes[i], 0);
    // The address alone leads back to the global block, which is how a block can be freed without
    // its handle being kept.
    EXPECT_NE(GlobalHandle(p), nullptr);
    // Takes the address of the pointer and clears it, which turns the second call below into a
    // harmless one.
    guest::FreeMem(&p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(kernel::GlobalMemoryInUse(), before);
    guest::FreeMem(&p);  // nothing to free
    guest::FreeMem(nullptr);
  });
}

class GuestMemFailure : public mdtest::FolderTest {
 protected:
  GuestMemFailure() : FolderTest("guestmem") {}
  // Declared in the derived class because it needs the base's folder to exist already. The Windows
  // folder points there while the test runs, so ini files are written to and read from it.
  mdtest::EnvVar windir_{"MDWINDIR", dir_.path().c_str()};
};

TEST_F(GuestMemFailure, AFailedAllocationIsReportedOnTheDiagnosticLine) {
  AsGuest([] {
    // Switches the diagnostic line on; it has to be in place before the allocations that are meant
    // to fail.
    ASSERT_TRUE(WritePrivateProfileString("Debug", "DebugOutput", "1", "mddata.ini"));
    const std::uint64_t limit = kernel::GlobalMemoryLimit();
    // Leaves 4096 bytes to spare, far less than the 1048576 asked for next.
    kernel::SetGlobalMemoryLimit(kernel::GlobalMemoryInUse() + 4096);
    testing::internal::CaptureStderr();
    EXPECT_EQ(guest::GetMem(1 << 20), nullptr);
    EXPECT_EQ(guest::GetMem(0), nullptr) << "a block of no bytes";
    // Lifted before the results are compared, so that the rest of the task can allocate again.
    kernel::SetGlobalMemoryLimit(limit);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error allocating 1048576 bytes of memory!\nError allocating 0 bytes of memory!\n");
  });
}

TEST_F(GuestMemFailure, IniFilePathIsInTheWindowsFolder) {
  AsGuest([&] {
    const std::string want = dir_.path().string() + "/NETGLINT.INI";
    EXPECT_EQ(std::string(guest::GetIniFilePath()), want);
    char folder[200];
    guest::GetGlintPath(folder);
    EXPECT_NE(std::string(folder).find("/"), std::string::npos);
    // The trailing slash lets a file name be appended directly.
    EXPECT_EQ(std::string(folder).back(), '/');
  });
}

}  // namespace
