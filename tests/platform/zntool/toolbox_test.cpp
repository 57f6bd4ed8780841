// Tool boxes from their descriptors: the messages the frame sends them,
// the clicks they report, and descriptors that do not hold together.
#include <cstring>
#include <vector>

#include "tests/common/zntool_frame.h"
#include "zntest.h"

namespace {

using zntest::ZnTest;
using Codes = std::vector<std::pair<int, int>>;

using zntoolframe::Item;
using zntoolframe::Put16;
using zntoolframe::Put32;
using zntoolframe::ToolSet;

// Ten entries, a number the descriptor test depends on when it claims 11. The second field is the
// command a click reports, and the two entries of type 2 with command 0 are separators.
const std::vector<Item> kAnnotation = {
    {1, 385, 9, 0, 1}, {1, 58, 6, 0, RGB(255, 0, 0)}, {2, 0, 0, 0, 0}, {2, 0, 0, 0, 0},
    {1, 50, 2, 0, RGB(0, 0, 0)}, {1, 51, 1, 0, RGB(0, 0, 255)}, {1, 52, 8, 0, RGB(255, 255, 0)},
    {1, 53, 21, 0, RGB(255, 0, 0)}, {1, 54, 16, 0, RGB(0, 128, 0)}, {1, 55, 25, 0, RGB(0, 0, 0)},
};
// Plain commands, used to show that such a box selects nothing.
const std::vector<Item> kData = {
    {1, 384, 4, 0, 1}, {1, 383, 11, 0, 1}, {1, 305, 10, 0, 1},
    {1, 397, 12, 27, 1}, {1, 400, 14, 28, 1}, {1, 398, 15, 29, 1},
};

// Finds the button by its command and not by its position, so the order of the tables does not
// matter to the clicks.
POINT Middle(HWND box, WORD command) {
  RECT rc{};
  EXPECT_TRUE(ZnToolboxButtonRect(box, command, &rc)) << command;
  return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

void Click(HWND box, WORD command) {
  const POINT pt = Middle(box, command);
  zntest::ClickAt(box, pt.x, pt.y);
}

// Only the top left corner is converted to the parent's client coordinates, and the size is added
// back. A window at (110, 70)-(150, 170) on screen, with the parent's client origin at (10, 20),
// gives (100, 50)-(140, 150).
RECT InParent(HWND hwnd) {
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  POINT tl{rc.left, rc.top};
  ScreenToClient(GetParent(hwnd), &tl);
  return {tl.x, tl.y, tl.x + rc.right - rc.left, tl.y + rc.bottom - rc.top};
}

TEST_F(ZnTest, TheAnnotationToolboxSelectsToolsAndReportsTheirCommands) {
  RunTask([this] {
    HWND frame = zntest::MakeParent();
    ToolSet set(12, ZNTS_TOOLS, "", ZNTS_DOCKED, 0, 20, kAnnotation);
    HWND box = ZnCreateToolbox(&set.header, frame, 12);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(GetDlgCtrlID(box), 12);
    const RECT place{0, 23, 640, 460};
    EXPECT_TRUE(ZnPlaceToolbox(&place, &set.header, 0));
    // Docked, the box takes the left edge and full height of its place but keeps its fixed width.
    // The 20 in the descriptor does not count: the top is the place's 23.
    EXPECT_EQ(InParent(box), (RECT{0, 23, ZNTS_DOCKEDWIDTH, 460}));

    // 0 means that nothing is selected yet.
    EXPECT_EQ(SendMessage(box, ZNBX_GETSELECTED, 0, 0), 0);
    EXPECT_EQ(SendMessage(box, ZNBX_SELECT, 50, 0), 1);
    EXPECT_EQ(SendMessage(box, ZNBX_GETSELECTED, 0, 0), 50);
    EXPECT_EQ(SendMessage(box, ZNBX_SELECT, 999, 0), 0);
    EXPECT_EQ(SendMessage(box, ZNBX_SELECT, 0, 0), 0);  // a separator is no tool
    // Both refused selections left tool 50 as it was.
    EXPECT_EQ(SendMessage(box, ZNBX_GETSELECTED, 0, 0), 50);

    zntest::Recorded().clear();
    Click(box, 51);
    EXPECT_EQ(zntest::Notifications(), (Codes{{51, ZNBXN_COMMAND}}));
    EXPECT_EQ(SendMessage(box, ZNBX_GETSELECTED, 0, 0), 51);
    // WM_COMMAND comes in its 16-bit form: the command in wParam, the low 16 bits of the box's
    // handle in the low word of lParam and the code in its high word.
    const auto heard = zntest::Recorded(WM_COMMAND);
    EXPECT_EQ(LOWORD(static_cast<DWORD>(heard[0].lParam)), HandleValue(box) & 0xFFFF);

    // Double clicks: tools 50 to 58 tell code 2 after the click, others click twice.
    for (const auto& [command, second] : std::vector<std::pair<WORD, int>>{{52, ZNBXN_TOOLDBLCLK}, {58, ZNBXN_TOOLDBLCLK}, {385, ZNBXN_COMMAND}}) {
      // The gap keeps the first press of this pair from joining the last press of the one before.
      clock_.Advance(1000);
      zntest::Recorded().clear();
      const POINT pt = Middle(box, command);
      zntest::DoubleClickAt(box, pt.x, pt.y);
      EXPECT_EQ(zntest::Notifications(), (Codes{{command, ZNBXN_COMMAND}, {command, second}})) << command;
    }

    // A disabled button does nothing.
    EXPECT_EQ(SendMessage(box, ZNBX_SETSTATE, 53, MAKELPARAM(ZNBX_DISABLED, 1)), 1);
    // The answer repeats the state asked about in its low word and gives its value in the high
    // word. That tells a button that is not disabled, as 54 below, from an unknown command, which
    // answers a bare 0.
    EXPECT_EQ(SendMessage(box, ZNBX_GETSTATE, 53, ZNBX_DISABLED), static_cast<LRESULT>(MAKELONG(ZNBX_DISABLED, 1)));
    EXPECT_EQ(SendMessage(box, ZNBX_SETSTATE, 999, MAKELPARAM(ZNBX_DISABLED, 1)), 0);
    // 3 is no state the box knows. The refusal must leave 54 enabled, which the next check
    // confirms.
    EXPECT_EQ(SendMessage(box, ZNBX_SETSTATE, 54, MAKELPARAM(3, 1)), 0);
    EXPECT_EQ(SendMessage(box, ZNBX_GETSTATE, 54, ZNBX_DISABLED), static_cast<LRESULT>(MAKELONG(ZNBX_DISABLED, 0)));
    EXPECT_EQ(SendMessage(box, ZNBX_GETSTATE, 999, ZNBX_DISABLED), 0);
    clock_.Advance(1000);
    zntest::Recorded().clear();
    Click(box, 53);
    EXPECT_TRUE(zntest::Notifications().empty());
    EXPECT_EQ(SendMessage(box, ZNBX_SETSTATE, 53, MAKELPARAM(ZNBX_DISABLED, 0)), 1);
    // The dead click recorded nothing, so the list is still empty and needs no clearing before
    // this one.
    clock_.Advance(1000);
    Click(box, 53);
    EXPECT_EQ(zntest::Notifications(), (Codes{{53, ZNBXN_COMMAND}}));

    // Help mode: a click on the box asks for its help.
    SendMessage(box, ZN_HELPMODE, 1, static_cast<LPARAM>(HandleValue(LoadCursor(nullptr, IDC_ARROW))));
    clock_.Advance(1000);
    zntest::Recorded().clear();
    Click(box, 54);
    // A box of tools reports its own id, 12, and not the tool under the mouse.
    EXPECT_EQ(zntest::Notifications(), (Codes{{12, ZNBXN_TOOLHELP}}));
    // 53 was selected by the last working click, and the help click on 54 did not change it.
    EXPECT_EQ(SendMessage(box, ZNBX_GETSELECTED, 0, 0), 53);

    // The box goes away when told.
    EXPECT_EQ(SendMessage(box, ZNBX_CLOSE, 0, 0), 1);
    EXPECT_FALSE(IsWindow(box));
    // The descriptor is still intact, but its box is gone, so there is nothing left to place.
    EXPECT_FALSE(ZnPlaceToolbox(&place, &set.header, 0));
    DestroyWindow(frame);
  });
}

TEST_F(ZnTest, TheDataToolboxFloatsAsksForItsStatesAndClosesByItsCaption) {
  RunTask([this] {
    HWND frame = zntest::MakeParent();
    ToolSet set(16, ZNTS_COMMANDS, "Data Tools", ZNTS_FREE, ZNTS_DEFAULTPOS, ZNTS_DEFAULTPOS, kData);
    // Cleared before the box is made, so that a notification sent during its creation would show
    // up in the check that follows.
    zntest::Recorded().clear();
    HWND box = ZnCreateToolbox(&set.header, frame, 16);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(zntest::Notifications().empty());  // posted, not sent while the frame makes it
    user::PumpMessages();
    EXPECT_EQ(zntest::Notifications(), (Codes{{16, ZNBXN_WANTSTATES}}));
    // A free box accepts an empty place and still ends up inside the frame, as the checks below
    // show.
    const RECT empty{};
    EXPECT_TRUE(ZnPlaceToolbox(&empty, &set.header, 0));

    // It chose a place inside the frame; its position answers where.
    const RECT at = InParent(box);
    RECT client{};
    GetClientRect(frame, &client);
    EXPECT_GE(at.left, 0);
    EXPECT_LE(at.right, client.right);
    // The position is packed as two signed 16-bit halves, left in the low word and top in the high
    // one. Going through short keeps a negative coordinate negative.
    const auto pos = static_cast<DWORD>(SendMessage(box, ZNBX_GETPOS, 0, 0));
    EXPECT_EQ(static_cast<short>(LOWORD(pos)), at.left);
    EXPECT_EQ(static_cast<short>(HIWORD(pos)), at.top);

    // Its layout: a column, or a row; nothing else.
    EXPECT_EQ(SendMessage(box, ZNBX_GETLAYOUT, 0, 0), 0);
    EXPECT_EQ(SendMessage(box, ZNBX_SETLAYOUT, 1, 0), 1);
    EXPECT_EQ(SendMessage(box, ZNBX_GETLAYOUT, 0, 0), 1);
    const RECT row = InParent(box);
    // A row is wider than it is high, so the window itself was reshaped and not just the stored
    // layout.
    EXPECT_GT(row.right - row.left, row.bottom - row.top);
    EXPECT_EQ(SendMessage(box, ZNBX_SETLAYOUT, 7, 0), 0);
    // Refusing layout 7 leaves the row in force.
    EXPECT_EQ(SendMessage(box, ZNBX_GETLAYOUT, 0, 0), 1);
    EXPECT_EQ(SendMessage(box, ZNBX_SELECT, 384, 0), 0);  // commands are not tools
    EXPECT_EQ(SendMessage(box, ZNBX_GETSELECTED, 0, 0), 0);

    SendMessage(box, ZNBX_SETSTATE, 397, MAKELPARAM(ZNBX_DISABLED, 1));
    zntest::Recorded().clear();
    Click(box, 397);
    clock_.Advance(1000);
    Click(box, 384);
    // Both clicks fall into the same record, so a single pair shows that the disabled 397 stayed
    // silent.
    EXPECT_EQ(zntest::Notifications(), (Codes{{384, ZNBXN_COMMAND}}));

    // The close box: code 5, and the frame destroys the box.
    RECT close{};
    // The rectangle is in the box's client coordinates, which is what ClickAt takes.
    ASSERT_TRUE(ZnToolboxCloseRect(box, &close));
    clock_.Advance(1000);
    zntest::Recorded().clear();
    zntest::ClickAt(box, (close.left + close.right) / 2, (close.top + close.bottom) / 2);
    EXPECT_EQ(zntest::Notifications(), (Codes{{16, ZNBXN_CLOSED}}));
    EXPECT_TRUE(IsWindow(box));

    // In help mode even a disabled command gives its command, for its help.
    SendMessage(box, ZN_HELPMODE, 1, static_cast<LPARAM>(HandleValue(LoadCursor(nullptr, IDC_ARROW))));
    clock_.Advance(1000);
    zntest::Recorded().clear();
    Click(box, 397);
    EXPECT_EQ(zntest::Notifications(), (Codes{{397, ZNBXN_COMMAND}}));
    DestroyWindow(frame);
  });
}

TEST_F(ZnTest, AFloatingToolboxStaysInsideItsPlaceAndMovesByItsCaption) {
  RunTask([] {
    HWND frame = zntest::MakeParent();
    ToolSet set(12, ZNTS_TOOLS, "", ZNTS_FLOATING, 100, 50, kAnnotation);
    HWND box = ZnCreateToolbox(&set.header, frame, 12);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(InParent(box).left, 100);
    EXPECT_EQ(InParent(box).top, 50);
    const RECT narrow{0, 0, 110, 460};
    EXPECT_TRUE(ZnPlaceToolbox(&narrow, &set.header, 0));
    // The box stood at 100 and would reach past the place's right edge at 110, so it was moved
    // left until its right side met that edge.
    EXPECT_EQ(InParent(box).right, 110);

    // The box is grabbed at its point (5, 4) and that point is dropped at (25, 124) in the frame,
    // which puts its corner at 25 - 5 = 20 and 124 - 4 = 120.
    user::SimulateMouseMove(zntest::ScreenOf(box, 5, 4));
    user::SimulateButton(VK_LBUTTON, true);
    // The queue is emptied after each stage, so the box handles press, move and release one at a
    // time.
    user::PumpMessages();
    user::SimulateMouseMove(zntest::ScreenOf(frame, 25, 124));
    user::PumpMessages();
    user::SimulateButton(VK_LBUTTON, false);
    user::PumpMessages();
    EXPECT_EQ(InParent(box).left, 20);
    EXPECT_EQ(InParent(box).top, 120);
    DestroyWindow(frame);
  });
}

TEST_F(ZnTest, ADescriptorThatDoesNotHoldTogetherMakesNoToolbox) {
  RunTask([] {
    HWND frame = zntest::MakeParent();
    ToolSet good(12, ZNTS_TOOLS, "", ZNTS_DOCKED, 0, 0, kAnnotation);
    // The unspoilt descriptor must work first. Otherwise the null results below could come from
    // the set-up and not from the field under test.
    HWND box = ZnCreateToolbox(&good.header, frame, 12);
    ASSERT_NE(box, nullptr);
    DestroyWindow(box);

    // One field to spoil: its byte offset in the header, the value to put there and its width, 2
    // or 4 bytes. The item count at 46, for example, becomes 11 while the table holds ten.
    struct Case {
      const char* what;
      std::size_t offset;
      DWORD value;
      int bytes;
    };
    const Case cases[] = {
        {"more items than the table holds", 46, 11, 2}, {"too many items", 46, 65, 2},
        {"an unknown item table", 58, 0x7FFFFFF0, 4},   {"no item table", 58, 0, 4},
        {"an unknown style", 4, 7, 2},                  {"an unknown placement", 48, 9, 2},
    };
    for (const Case& c : cases) {
      // A fresh set for each case, so that only one field is wrong at a time.
      ToolSet bad(12, ZNTS_TOOLS, "", ZNTS_DOCKED, 0, 0, kAnnotation);
      if (c.bytes == 2)
        Put16(bad.header.bytes + c.offset, static_cast<WORD>(c.value));
      else
        Put32(bad.header.bytes + c.offset, c.value);
      EXPECT_EQ(ZnCreateToolbox(&bad.header, frame, 12), nullptr) << c.what;
    }
    // The first item is good and the second has the unknown type 9: one bad item is enough to
    // refuse the whole box.
    ToolSet badItem(12, ZNTS_TOOLS, "", ZNTS_DOCKED, 0, 0, {{1, 50, 2, 0, 0}, {9, 51, 1, 0, 0}});
    EXPECT_EQ(ZnCreateToolbox(&badItem.header, frame, 12), nullptr);
    // An item table that is gone.
    ToolSet gone(12, ZNTS_TOOLS, "", ZNTS_DOCKED, 0, 0, kAnnotation);
    // The header still carries the id after its table is unregistered. The second call fails
    // because the id is no longer known, and creation fails for the same reason.
    EXPECT_TRUE(ZnUnregisterToolItems(gone.id));
    EXPECT_FALSE(ZnUnregisterToolItems(gone.id));
    EXPECT_EQ(ZnCreateToolbox(&gone.header, frame, 12), nullptr);
    EXPECT_EQ(ZnCreateToolbox(nullptr, frame, 12), nullptr);
    EXPECT_EQ(ZnCreateToolbox(&good.header, nullptr, 12), nullptr);
    // A title without its NUL stays within its 40 bytes.
    ToolSet longTitle(16, ZNTS_COMMANDS, "", ZNTS_FREE, 10, 10, kData);
    // The title runs from byte 6 up to byte 46, where the item count begins, so a reader that
    // looked for a NUL would run on into the count.
    std::memset(longTitle.header.bytes + 6, 'x', 40);
    EXPECT_NE(ZnCreateToolbox(&longTitle.header, frame, 16), nullptr);
    const RECT place{0, 0, 100, 100};
    // No box was ever made from this descriptor, so none can be placed.
    EXPECT_FALSE(ZnPlaceToolbox(&place, &badItem.header, 0));
    DestroyWindow(frame);
  });
}

}  // namespace
