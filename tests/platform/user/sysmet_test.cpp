// System metrics and dialog base units follow the display model.
#include "platform/kernel/display.h"
#include "usertest.h"

namespace {

// The display model outlives a test, so the fixture reads it on construction, before the body can
// change it, and puts it back in TearDown.
class SysMetTest : public ::testing::Test {
 protected:
  void TearDown() override { kernel::SetDisplayModel(saved_); }

 private:
  kernel::DisplayModel saved_ = kernel::GetDisplayModel();
};

TEST_F(SysMetTest, TheDefaultScreen) {
  // Sets the default model explicitly, so the figures below do not depend on what was set before.
  ASSERT_TRUE(kernel::SetDisplayModel(kernel::DisplayModel{}));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 20);
  EXPECT_EQ(GetSystemMetrics(SM_CXDOUBLECLK), 4);
  EXPECT_EQ(GetSystemMetrics(SM_MOUSEPRESENT), 1);
  EXPECT_EQ(GetSystemMetrics(SM_DEBUG), 0);
  // An index that names no metric gives 0.
  EXPECT_EQ(GetSystemMetrics(-1), 0);
  // The width is in the low word and the height in the high word: 8 by 16.
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_ENDCOLORS + 1), 0u);
}

TEST_F(SysMetTest, APaletteScreenWithLargeFonts) {
  ASSERT_TRUE(kernel::SetDisplayModel(kernel::DisplayModel{640, 480, 8, 256, 120}));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
  // The caption grows from 20 to 25 and the base units from 8 by 16 to 10 by 20, a quarter more
  // each.
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 25);
  EXPECT_EQ(GetSystemMetrics(SM_CYMENU), 23);
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(10, 20));
  // Windows see the new screen.
  kernel::RunAsTask([] {
    RECT rc;
    GetWindowRect(GetDesktopWindow(), &rc);
    EXPECT_EQ(rc, (RECT{0, 0, 640, 480}));
    RECT clip;
    GetClipCursor(&clip);
    // The cursor has not been confined, so its clip rectangle is the whole new screen.
    EXPECT_EQ(clip, rc);
  });
}

}  // namespace
