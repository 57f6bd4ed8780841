// The colour and font dialogs driven by scripts: the choice each answers,
// what the caller's record starts them with, and the fields they refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/commdlg/commdlg.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/task.h"

namespace {

// Runs the colour and font dialogs without a user: each test registers a script under the dialog's
// name, then calls ChooseColor or ChooseFont, which plays it. Values read inside a script are kept
// in locals and checked after the call, together with the record the dialog filled in. Refused
// input is counted through a message box script that stores each text.
TEST(ColorDialog, ASwatchTheFieldsAndACustomColorMakeTheChoice) {
  kernel::RunAsTask([] {
    COLORREF custom[16] = {};
    custom[3] = RGB(1, 2, 3);
    CHOOSECOLOR cc;
    cc.lStructSize = sizeof cc;
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT;
    cc.rgbResult = RGB(10, 20, 30);
    std::string red;
    user::ScriptDialog("ChooseColor", [&](user::DialogDriver& d) {
      red = d.Text(COLOR_RED);
      d.Press(kColorBasicFirst + 8);  // pure red
      EXPECT_EQ(d.Text(COLOR_RED), "255");
      EXPECT_EQ(d.Text(COLOR_GREEN), "0");
      d.SetText(COLOR_BLUE, "64");
      // Adds the colour as the fields stand now: 255 and 0 from the swatch, 64 as typed.
      d.Press(COLOR_ADD);
      d.Press(IDOK);
    });
    ASSERT_TRUE(ChooseColor(&cc));
    EXPECT_EQ(red, "10") << "CC_RGBINIT starts from the record's colour";
    EXPECT_EQ(cc.rgbResult, RGB(255, 0, 64));
    EXPECT_EQ(custom[0], RGB(255, 0, 64)) << "added into the first custom slot";
    EXPECT_EQ(custom[3], RGB(1, 2, 3));

    // A custom swatch is chosen as a basic one; a bad field keeps the
    // dialog up; Cancel changes nothing.
    std::vector<std::string> boxes;
    user::SetMessageBoxScript([&](std::string_view text, std::string_view, UINT) {
      boxes.emplace_back(text);
      return IDOK;
    });
    user::ScriptDialog("ChooseColor", [&](user::DialogDriver& d) {
      // Slot 3 still holds RGB(1, 2, 3) from the start of the test.
      d.Press(kColorCustomFirst + 3);
      EXPECT_EQ(d.Text(COLOR_BLUE), "3");
      // One above the largest colour value, so OK shows a box and the dialog stays open for the
      // correction.
      d.SetText(COLOR_GREEN, "256");
      d.Press(IDOK);
      EXPECT_TRUE(d.Open());
      d.SetText(COLOR_GREEN, "2");
      d.Press(IDOK);
    });
    ASSERT_TRUE(ChooseColor(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(1, 2, 3));
    EXPECT_EQ(boxes.size(), 1u);
    user::ScriptDialog("ChooseColor", [](user::DialogDriver& d) {
      d.Press(kColorBasicFirst);
      d.Press(IDCANCEL);
    });
    EXPECT_FALSE(ChooseColor(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(1, 2, 3));
    // A zero error tells a cancel from a failure, as both return FALSE.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    // The script refers to the local boxes, so it must be gone before that vector is.
    user::SetMessageBoxScript(nullptr);

    cc.lpCustColors = nullptr;
    EXPECT_FALSE(ChooseColor(&cc));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);
  });
}

TEST(FontDialog, TheChoiceComesBackAsALogicalFontAndItsPointSize) {
  kernel::RunAsTask([] {
    LOGFONT lf;
    // A negative height is the character height in pixels: 14 points at 96 pixels an inch give
    // 18.67, rounded to -19. The dialog has to turn this back into 14.
    lf.lfHeight = -MulDiv(14, 96, 72);
    lf.lfWeight = FW_BOLD;
    lf.lfUnderline = 1;
    std::strcpy(lf.lfFaceName, "Courier New");
    char style[32] = {};
    CHOOSEFONT cf;
    cf.lStructSize = sizeof cf;
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS | CF_LIMITSIZE | CF_USESTYLE;
    cf.lpszStyle = style;
    cf.rgbColors = RGB(0, 0, 128);
    cf.nSizeMin = 8;
    cf.nSizeMax = 36;
    std::string face, shownStyle, size, color;
    bool underline = false;
    std::vector<std::string> boxes;
    user::SetMessageBoxScript([&](std::string_view text, std::string_view, UINT) {
      boxes.emplace_back(text);
      return IDOK;
    });
    // With CF_USESTYLE this buffer both picks the first style shown and receives the chosen one.
    std::strcpy(style, "Bold");
    user::ScriptDialog("ChooseFont", [&](user::DialogDriver& d) {
      face = d.Text(cmb1);
      shownStyle = d.Text(cmb2);
      size = d.Text(cmb3);
      underline = IsDlgButtonChecked(d.Dialog(), chx2) != 0;
      color = d.Text(cmb4);
      d.SelectString(cmb1, "Times New Roman");
      d.SelectString(cmb2, "Bold Italic");
      // nSizeMax is 36, so this OK is refused with the one box counted below.
      d.SetText(cmb3, "48");  // above the limit
      d.Press(IDOK);
      EXPECT_TRUE(d.Open());
      d.SetText(cmb3, "12");
      d.Check(chx1);
      d.SelectString(cmb4, "Red");
      d.Press(IDOK);
    });
    ASSERT_TRUE(ChooseFont(&cf));
    EXPECT_EQ(face, "Courier New");
    EXPECT_EQ(shownStyle, "Bold");
    EXPECT_EQ(size, "14");
    EXPECT_TRUE(underline);
    EXPECT_EQ(color, "Navy");
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_STREQ(lf.lfFaceName, "Times New Roman");
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfStrikeOut, 1);
    // Underline was never touched in the script and has to survive from the initial font.
    EXPECT_EQ(lf.lfUnderline, 1);
    EXPECT_EQ(lf.lfHeight, -MulDiv(12, 96, 72)) << "the screen's 96 pixels an inch";
    // The size is in tenths of a point: 12 gives 120.
    EXPECT_EQ(cf.iPointSize, 120);
    EXPECT_EQ(cf.rgbColors, RGB(255, 0, 0));
    EXPECT_STREQ(style, "Bold Italic");
    user::SetMessageBoxScript(nullptr);

    cf.lStructSize = 8;
    EXPECT_FALSE(ChooseFont(&cf));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
  });
}

}  // namespace
