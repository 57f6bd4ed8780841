// Status boxes: the commands by number, what they answer, and the notice
// to the owner when the user cancels or closes a box.
#include <string>

#include "zntest.h"

namespace {

using zntest::ZnTest;

LPARAM Text(const char* s) { return reinterpret_cast<LPARAM>(s); }

// For ZNSB_CREATE the first argument is the owner and the answer is the new box's handle as a
// number, turned back into an HWND here. The other commands take the box itself as first argument.
HWND MakeBox(HWND owner, UINT style, const char* title = "MDData") {
  return HandleFrom<HWND>(static_cast<std::uintptr_t>(ZnStatusBox(owner, ZNSB_CREATE, style, Text(title))));
}

std::string TitleOf(HWND hwnd) {
  char buf[64] = {};
  GetWindowText(hwnd, buf, sizeof buf);
  return buf;
}

// Reads the text from the control in the dialog, to compare with what the box says it holds. Text
// past 255 characters would be cut off.
std::string ItemText(HWND box, int id) {
  char buf[256] = {};
  GetDlgItemText(box, id, buf, sizeof buf);
  return buf;
}

TEST_F(ZnTest, StatusBoxCommandsSetWhatTheyNameAndAnswerZeroForAnythingElse) {
  RunTask([] {
    HWND owner = zntest::MakeParent();
    HWND box = MakeBox(owner, 33, "Connecting");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(IsWindowVisible(box));
    EXPECT_EQ(TitleOf(box), "Connecting");
    EXPECT_EQ(ZnStatusBoxShowFlag(box), ZNSB_SHOWWAITING);  // style 33 starts as waiting
    EXPECT_NE(GetDlgItem(box, IDCANCEL), nullptr);

    for (int line = 0; line < ZNSB_LINES; ++line)
      EXPECT_EQ(ZnStatusBox(box, ZNSB_LINEATTR, static_cast<UINT>(line), 256), 1);
    EXPECT_EQ(ZnStatusBoxLineAttribute(box, 2), 256u);
    // Attribute 256 has to reach the control as well, where it shows as centred text. The control
    // of a line has the id ZNSB_LINEID plus the line number.
    EXPECT_EQ(GetWindowLong(GetDlgItem(box, ZNSB_LINEID + 2), GWL_STYLE) & SS_TYPEMASK, static_cast<LONG>(SS_CENTER));

    // The box copies the text: the caller's buffer may change after.
    char buffer[] = "Data transfer is 40% complete.";
    EXPECT_EQ(ZnStatusBox(box, ZNSB_SETLINE, 1, Text(buffer)), 1);
    buffer[0] = 'X';
    // The stored line and the visible control are checked one after the other, since either could
    // fall behind.
    EXPECT_EQ(ZnStatusBoxLine(box, 1), "Data transfer is 40% complete.");
    EXPECT_EQ(ItemText(box, ZNSB_LINEID + 1), "Data transfer is 40% complete.");
    EXPECT_EQ(ZnStatusBox(box, ZNSB_SETLINE, 0, 0), 1);  // no text is an empty line
    EXPECT_EQ(ZnStatusBoxLine(box, 0), "");

    EXPECT_EQ(ZnStatusBox(box, ZNSB_SHOWFLAG, 16, 0), 1);
    EXPECT_EQ(ZnStatusBoxShowFlag(box), 16u);

    // Unknown lines, flags and commands, and windows that are no boxes.
    EXPECT_EQ(ZnStatusBox(box, ZNSB_SETLINE, 3, Text("no")), 0);
    EXPECT_EQ(ZnStatusBox(box, ZNSB_LINEATTR, 7, 256), 0);
    EXPECT_EQ(ZnStatusBox(box, ZNSB_SHOWFLAG, 48, 0), 0);
    // The refused flag 48 leaves the 16 set before in place.
    EXPECT_EQ(ZnStatusBoxShowFlag(box), 16u);
    EXPECT_EQ(ZnStatusBox(box, 9, 0, 0), 0);
    // The owner is a real window but no status box, so being a valid handle is not enough.
    EXPECT_EQ(ZnStatusBox(owner, ZNSB_SETLINE, 0, Text("no")), 0);
    EXPECT_EQ(ZnStatusBox(nullptr, ZNSB_CLOSE, 0, 0), 0);
    EXPECT_TRUE(IsWindow(owner));
    EXPECT_EQ(ZnStatusBoxLine(box, 1), "Data transfer is 40% complete.");
    EXPECT_EQ(ZnStatusBoxLine(box, -1), "");

    // Closing answers 0; afterwards the handle names nothing.
    EXPECT_EQ(ZnStatusBox(box, ZNSB_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(box));
    EXPECT_EQ(ZnStatusBox(box, ZNSB_SETLINE, 0, Text("late")), 0);
    EXPECT_EQ(ZnStatusBoxShowFlag(box), 0u);
    DestroyWindow(owner);
  });
}

TEST_F(ZnTest, StatusBoxLinesTakeTheLocalPartOfTheHandleToo) {
  RunTask([] {
    HWND owner = zntest::MakeParent();
    HWND box = MakeBox(owner, 17);
    // The lower 16 bits alone must find the same box, for setting a line as well as for closing.
    // The results are read back through the full handle.
    HWND local = HandleFrom<HWND>(HandleValue(box) & 0xFFFF);
    EXPECT_EQ(ZnStatusBox(local, ZNSB_SETLINE, 2, Text("Pg 1")), 1);
    EXPECT_EQ(ZnStatusBoxLine(box, 2), "Pg 1");
    EXPECT_EQ(ZnStatusBoxShowFlag(box), ZNSB_SHOWPROGRESS);
    EXPECT_EQ(ZnStatusBox(local, ZNSB_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(box));
    DestroyWindow(owner);
  });
}

// Cancel pressed, Esc typed, or the box closed from its system menu: each
// tells the owner once with code 5 and the box's handle, and the box stays
// until the owner closes it.
TEST_F(ZnTest, CancellingAStatusBoxTellsItsOwnerWhichBox) {
  const std::vector<std::function<void(HWND)>> ways = {
      [](HWND box) { user::DialogDriver(box).Press(IDCANCEL); },
      [](HWND box) {
        SetActiveWindow(box);
        user::DialogDriver(box).Key(VK_ESCAPE);
      },
      [](HWND box) { SendMessage(box, WM_SYSCOMMAND, SC_CLOSE, 0); },
  };
  // Each way runs in a task of its own with a new owner and a new box, so a notice left from one
  // way cannot be counted for the next.
  for (std::size_t way = 0; way < ways.size(); ++way) {
    RunTask([&] {
      HWND owner = zntest::MakeParent();
      HWND box = MakeBox(owner, 33);
      // Cleared after the box is made, so that only the messages caused by the cancelling are
      // counted.
      zntest::Recorded().clear();
      ways[way](box);
      user::PumpMessages();
      const auto heard = zntest::Recorded(ZN_STATUSBOXNOTIFY);
      // An ASSERT, because the lines below read the first entry and there must be one.
      ASSERT_EQ(heard.size(), 1u) << "way " << way;
      EXPECT_EQ(heard[0].hwnd, owner);
      EXPECT_EQ(heard[0].wParam, ZNSBN_CLOSED);
      EXPECT_EQ(HandleFrom<HWND>(static_cast<std::uintptr_t>(heard[0].lParam)), box);
      // Cancelling is only a request: the box is still there, and the owner's own ZNSB_CLOSE is
      // what ends it.
      EXPECT_TRUE(IsWindow(box));
      EXPECT_EQ(ZnStatusBox(box, ZNSB_CLOSE, 0, 0), 0);
      DestroyWindow(owner);
    });
  }
}

TEST_F(ZnTest, AStatusBoxWithoutCancelCannotBeClosedByTheUser) {
  RunTask([] {
    HWND owner = zntest::MakeParent();
    // 272 is 256 + 16, with the lowest bit clear, and the box gets no Cancel button. Style 33,
    // which is 32 + 1, has that bit set, and its box does have one.
    HWND box = MakeBox(owner, 272);  // 273 without its Cancel bit
    EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr);
    zntest::Recorded().clear();
    // Even a direct WM_CLOSE neither destroys this box nor sends a notice; the owner's command
    // still closes it.
    SendMessage(box, WM_CLOSE, 0, 0);
    user::PumpMessages();
    EXPECT_TRUE(zntest::Recorded(ZN_STATUSBOXNOTIFY).empty());
    EXPECT_TRUE(IsWindow(box));
    EXPECT_EQ(ZnStatusBox(box, ZNSB_CLOSE, 0, 0), 0);
    DestroyWindow(owner);
  });
}

TEST_F(ZnTest, AStatusBoxGoesWithItsOwner) {
  RunTask([] {
    HWND owner = zntest::MakeParent();
    HWND box = MakeBox(owner, 273, nullptr);
    // A null title is taken as an empty one.
    EXPECT_EQ(TitleOf(box), "");
    EXPECT_EQ(ZnStatusBox(box, ZNSB_SETLINE, 1, Text("Importing a.pcx.")), 1);
    // Windows destroys owned windows together with their owner, so the box needs no ZNSB_CLOSE
    // here. Its old handle must then be refused like that of a closed box: an empty line when
    // read, 0 when set.
    EXPECT_TRUE(DestroyWindow(owner));
    EXPECT_FALSE(IsWindow(box));
    EXPECT_EQ(ZnStatusBoxLine(box, 1), "");
    EXPECT_EQ(ZnStatusBox(box, ZNSB_SETLINE, 1, Text("late")), 0);
  });
}

}  // namespace
