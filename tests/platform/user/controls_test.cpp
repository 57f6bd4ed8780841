// The standard controls outside a dialog: edits of one and many lines,
// sorted, extended and owner-drawn list boxes, the three combo box styles
// and scroll bars, with the notifications their parent receives.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel/gmem.h"
#include "platform/kernel/winpath.h"
#include "tests/common/tempdir.h"
#include "usertest.h"

namespace {

using usertest::MakeWindow;
using usertest::TheLog;
using usertest::UserTest;

// Exercises the standard controls as children of a plain window, through the messages, clicks and
// keys a program or user would send. A test creates a parent and a control, acts on it, then
// checks both the control's answers and the notifications its parent received, read from the
// shared message log. Simulated input only enters the queue, so this loop has to run before its
// effects can be checked, while sent messages act at once. TranslateMessage is needed here because
// edits take their text from WM_CHAR. The log keeps growing, so tests clear it before a step whose
// notifications matter.
void Pump() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

// Text beyond 255 characters is cut off by the buffer.
std::string Text(HWND h) {
  char buf[256] = {};
  GetWindowText(h, buf, sizeof buf);
  return buf;
}

// The notification codes the parent got from control id, in order.
std::vector<UINT> Codes(HWND parent, int id) {
  std::vector<UINT> out;
  for (const auto& e : TheLog().Entries()) {
    // WM_COMMAND carries the control's id in wParam and the notification code in the high word of
    // lParam.
    if (e.hwnd == parent && e.msg == WM_COMMAND && static_cast<int>(e.wParam) == id)
      out.push_back(HIWORD(static_cast<DWORD>(e.lParam)));
  }
  return out;
}

bool Has(const std::vector<UINT>& v, UINT code) { return std::find(v.begin(), v.end(), code) != v.end(); }

// For a child window the menu argument carries its id, which the parent later sees in WM_COMMAND.
HWND Control(const char* cls, DWORD style, int id, HWND parent, int x, int y, int cx, int cy,
             const char* text = "") {
  return CreateWindow(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, parent,
                      HandleFrom<HMENU>(static_cast<WORD>(id)), nullptr, nullptr);
}

// Sends straight to the control, so neither focus nor Pump is needed. The cast to BYTE keeps
// characters above 0x7F from being sign-extended in wParam.
void Chars(HWND h, std::string_view s) {
  for (char c : s) SendMessage(h, WM_CHAR, static_cast<BYTE>(c), 1);
}

// The point is a copy, turned from client to screen coordinates because simulated clicks land on
// the screen. Pumping here means the click has taken effect on return.
void ClickAt(HWND h, POINT client) {
  ClientToScreen(h, &client);
  user::SimulateClick(client);
  Pump();
}

class ControlsTest : public UserTest {};

TEST_F(ControlsTest, EditLimitBeepsAndSelectionReplaces) {
  RunTask([] {
    HWND parent = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    HWND e = Control("EDIT", ES_AUTOHSCROLL, 5, parent, 10, 10, 200, 20);
    ASSERT_NE(e, nullptr);
    // With a limit of 5 the letters f and g are refused, each too late to change the text, and the
    // parent hears EN_MAXTEXT.
    SendMessage(e, EM_LIMITTEXT, 5, 0);
    user::ClearBeepLog();
    TheLog().Clear();
    Chars(e, "abcdefg");
    EXPECT_EQ(Text(e), "abcde");
    EXPECT_FALSE(user::BeepLog().empty());
    EXPECT_TRUE(Has(Codes(parent, 5), EN_MAXTEXT));
    EXPECT_TRUE(Has(Codes(parent, 5), EN_CHANGE));
    EXPECT_TRUE(SendMessage(e, EM_GETMODIFY, 0, 0));
    // WM_SETTEXT is no change of the user's: the flag goes.
    SendMessage(e, EM_LIMITTEXT, 0, 0);
    SetWindowText(e, "hello world");
    EXPECT_FALSE(SendMessage(e, EM_GETMODIFY, 0, 0));
    // The low word is the start and the high word the end, so 6 to 11 selects "world".
    SendMessage(e, EM_SETSEL, 0, MAKELPARAM(6, 11));
    EXPECT_EQ(SendMessage(e, EM_GETSEL, 0, 0), MAKELONG(6, 11));
    SendMessage(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("there"));
    EXPECT_EQ(Text(e), "hello there");
    // The caret goes behind the new text, 6 + 5 = 11, with nothing selected.
    EXPECT_EQ(SendMessage(e, EM_GETSEL, 0, 0), MAKELONG(11, 11));
    // Backspace and undo.
    SendMessage(e, WM_CHAR, VK_BACK, 1);
    EXPECT_EQ(Text(e), "hello ther");
    EXPECT_TRUE(SendMessage(e, EM_CANUNDO, 0, 0));
    SendMessage(e, EM_UNDO, 0, 0);
    EXPECT_EQ(Text(e), "hello there");
    // A one-line edit keeps no line break; a password edit shows stars
    // and gives nothing to the clipboard.
    SetWindowText(e, "one\r\ntwo");
    EXPECT_EQ(Text(e), "one");
    HWND pw = Control("EDIT", ES_PASSWORD | ES_AUTOHSCROLL, 6, parent, 10, 40, 200, 20, "secret");
    EXPECT_EQ(SendMessage(pw, EM_GETPASSWORDCHAR, 0, 0), '*');
    // An end of 0xFFFF lies past the text and so takes in all of it.
    SendMessage(pw, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    OpenClipboard(parent);
    // Emptied first, so that text found later could only have come from WM_COPY.
    EmptyClipboard();
    CloseClipboard();
    SendMessage(pw, WM_COPY, 0, 0);
    OpenClipboard(parent);
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    CloseClipboard();
  });
}

TEST_F(ControlsTest, EditCutCopyPasteThroughTheClipboard) {
  RunTask([] {
    HWND parent = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    HWND e = Control("EDIT", ES_AUTOHSCROLL, 5, parent, 10, 10, 200, 20, "copy me");
    // Positions 0 to 4 cover "copy"; the space stays behind with "me".
    SendMessage(e, EM_SETSEL, 0, MAKELPARAM(0, 4));
    SendMessage(e, WM_CUT, 0, 0);
    EXPECT_EQ(Text(e), " me");
    OpenClipboard(parent);
    HANDLE h = GetClipboardData(CF_TEXT);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(h)), "copy");
    GlobalUnlock(h);
    CloseClipboard();
    // Start and end both at 3 place the caret after " me" without a selection, so the paste
    // inserts and replaces nothing.
    SendMessage(e, EM_SETSEL, 0, MAKELPARAM(3, 3));
    SendMessage(e, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(e), " mecopy");
    // Read-only stops the user's ways of changing the text, both paste and typing, so the text
    // must stay as the first paste left it.
    SendMessage(e, EM_SETREADONLY, TRUE, 0);
    SendMessage(e, WM_PASTE, 0, 0);
    Chars(e, "x");
    EXPECT_EQ(Text(e), " mecopy");
  });
}

TEST_F(ControlsTest, MultiLineEditWrapsAndScrolls) {
  RunTask([] {
    HWND parent = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    // About eight characters of the system font a line, three lines high.
    HWND e = Control("EDIT", ES_MULTILINE, 7, parent, 10, 10, 70, 48);
    SetWindowText(e, "one two three four five six\r\nseven");
    const auto lines = static_cast<int>(SendMessage(e, EM_GETLINECOUNT, 0, 0));
    // Where lines wrap depends on the font's widths, so this is a lower bound and later steps work
    // from the count returned.
    EXPECT_GE(lines, 4);
    // Lines break after a space, and the text's own break starts a line.
    const auto second = static_cast<int>(SendMessage(e, EM_LINEINDEX, 1, 0));
    ASSERT_GT(second, 0);
    const std::string text = Text(e);
    // EM_LINEINDEX gives the position of a line's first character, so the one before it must be
    // the space the line broke after.
    EXPECT_EQ(text[static_cast<std::size_t>(second) - 1], ' ');
    const auto last = static_cast<int>(SendMessage(e, EM_LINEINDEX, static_cast<WPARAM>(lines - 1), 0));
    EXPECT_EQ(text.substr(static_cast<std::size_t>(last)), "seven");
    EXPECT_EQ(SendMessage(e, EM_LINEINDEX, 99, 0), -1);
    // Two characters into "seven" is still the last line.
    EXPECT_EQ(SendMessage(e, EM_LINEFROMCHAR, static_cast<WPARAM>(last + 2), 0), lines - 1);
    char buf[16] = {};
    const WORD room = sizeof buf;
    // EM_GETLINE reads the buffer's size from its first word, which the text then overwrites. The
    // text is not terminated, so the string below is built from the returned length.
    std::memcpy(buf, &room, sizeof room);
    const auto got = static_cast<int>(SendMessage(e, EM_GETLINE, static_cast<WPARAM>(lines - 1), reinterpret_cast<LPARAM>(buf)));
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(got)), "seven");
    // A caret at the end scrolls the view to it.
    TheLog().Clear();
    SendMessage(e, EM_SETSEL, 0, MAKELPARAM(0xFFFF, 0xFFFF));
    // A wParam of 0 lets the edit scroll to bring the caret into view. The size is taken from the
    // text read back, so the caret stands behind "seven".
    SendMessage(e, EM_SETSEL, 0, MAKELPARAM(static_cast<WORD>(text.size()), static_cast<WORD>(text.size())));
    EXPECT_GT(SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    EXPECT_TRUE(Has(Codes(parent, 7), EN_VSCROLL));
    SendMessage(e, EM_LINESCROLL, 0, MAKELPARAM(static_cast<WORD>(-10), 0));
    EXPECT_EQ(SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    // Enter in a multi-line edit breaks the line.
    SetWindowText(e, "ab");
    SendMessage(e, EM_SETSEL, 0, MAKELPARAM(1, 1));
    Chars(e, "\r");
    // The single return character is stored as the pair CR LF, between a and b where the caret
    // stood.
    EXPECT_EQ(Text(e), "a\r\nb");
    EXPECT_EQ(SendMessage(e, EM_GETLINECOUNT, 0, 0), 2);
  });
}

TEST_F(ControlsTest, OneLineEditScrollsSidewaysOrRefusesWhatDoesNotFit) {
  RunTask([] {
    HWND parent = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    // The two edits differ only in ES_AUTOHSCROLL, and 40 pixels are too narrow for the sixteen
    // letters.
    HWND scrolls = Control("EDIT", ES_AUTOHSCROLL, 8, parent, 10, 10, 40, 20);
    HWND fixed = Control("EDIT", 0, 9, parent, 10, 40, 40, 20);
    user::ClearBeepLog();
    Chars(scrolls, "abcdefghijklmnop");
    Chars(fixed, "abcdefghijklmnop");
    EXPECT_EQ(Text(scrolls), "abcdefghijklmnop");
    // For a one-line edit this message gives the first visible character, not a line, so a value
    // above 0 shows the text has moved sideways.
    EXPECT_GT(SendMessage(scrolls, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    EXPECT_TRUE(Has(Codes(parent, 8), EN_HSCROLL));
    // How many letters fit depends on the font, so the test asks only for some but not all of the
    // 16.
    EXPECT_LT(Text(fixed).size(), 16u);
    EXPECT_FALSE(Text(fixed).empty());
    EXPECT_FALSE(user::BeepLog().empty());
  });
}

TEST_F(ControlsTest, EditKeysMoveAndExtendTheSelection) {
  RunTask([] {
    HWND parent = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    HWND e = Control("EDIT", ES_AUTOHSCROLL, 5, parent, 10, 10, 200, 20, "abcdef");
    // Simulated keys go to the window with the focus, so it must be set first.
    SetFocus(e);
    Pump();
    // Home puts the caret at 0 and two steps right put it at 2, the anchor for the selection that
    // follows.
    for (UINT vk : {VK_HOME, VK_RIGHT, VK_RIGHT}) {
      user::SimulateKey(vk, true);
      user::SimulateKey(vk, false);
    }
    user::SimulateKey(VK_SHIFT, true);
    // Shift stays down around End, which extends the selection from 2 to the end at 6 where End
    // alone would only move the caret. Delete then removes "cdef".
    user::SimulateKey(VK_END, true);
    user::SimulateKey(VK_END, false);
    user::SimulateKey(VK_SHIFT, false);
    Pump();
    EXPECT_EQ(SendMessage(e, EM_GETSEL, 0, 0), MAKELONG(2, 6));
    user::SimulateKey(VK_DELETE, true);
    user::SimulateKey(VK_DELETE, false);
    Pump();
    EXPECT_EQ(Text(e), "ab");
    EXPECT_EQ(user::GetCaretInfo().hwnd, e);
  });
}

TEST_F(ControlsTest, SortedListBoxFindsAndRefusesBadIndexes) {
  RunTask([] {
    HWND parent = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    // LBS_STANDARD brings both LBS_SORT, which the order below relies on, and LBS_NOTIFY, without
    // which the parent would hear nothing of the clicks.
    HWND lb = Control("LISTBOX", LBS_STANDARD, 10, parent, 10, 10, 100, 100);
    for (const char* s : {"pear", "Apple", "banana"})
      SendMessage(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    char buf[32];
    const char* want[] = {"Apple", "banana", "pear"};
    for (int i = 0; i < 3; ++i) {
      // LB_GETTEXT returns the length without the terminating null.
      EXPECT_EQ(SendMessage(lb, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf)),
                static_cast<LRESULT>(std::strlen(want[i])));
      EXPECT_STREQ(buf, want[i]);
    }
    // A start of -1 searches from the top. LB_FINDSTRING matches a beginning in either case, so
    // "BA" finds "banana"; the exact form wants the whole entry, so "pea" does not find "pear".
    EXPECT_EQ(SendMessage(lb, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("BA")), 1);
    EXPECT_EQ(SendMessage(lb, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("pea")), LB_ERR);
    // Three entries make 0 to 2 the valid indexes, so 3 is the first one past the end.
    EXPECT_EQ(SendMessage(lb, LB_GETTEXT, 3, reinterpret_cast<LPARAM>(buf)), LB_ERR);
    EXPECT_EQ(SendMessage(lb, LB_GETTEXTLEN, static_cast<WPARAM>(-1), 0), LB_ERR);
    EXPECT_EQ(SendMessage(lb, LB_DELETESTRING, 7, 0), LB_ERR);
    EXPECT_EQ(SendMessage(lb, LB_SETCURSEL, 9, 0), LB_ERR);
    // The refused index 9 must not have selected anything.
    EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessage(lb, LB_GETSELCOUNT, 0, 0), LB_ERR);  // a single-selection list
    // A click selects and notifies; a double click notifies too.
    TheLog().Clear();
    RECT r{};
    // The rectangle is in the list's client coordinates, as ClickAt expects, and a small offset
    // puts the point inside the row.
    SendMessage(lb, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
    ClickAt(lb, POINT{r.left + 5, r.top + 2});
    EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 2);
    EXPECT_TRUE(Has(Codes(parent, 10), LBN_SELCHANGE));
    // The same place again within the double-click time, so the second press counts as a double
    // click.
    ClickAt(lb, POINT{r.left + 5, r.top + 2});
    EXPECT_TRUE(Has(Codes(parent, 10), LBN_DBLCLK));
    // The return value is the number of entries left. Removing "Apple" moves the selected "pear"
    // from index 2 to 1.
    EXPECT_EQ(SendMessage(lb, LB_DELETESTRING, 0, 0), 2);
    EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 1) << "the selection follows its item";
  });
}

TEST_F(ControlsTest, ExtendedSelectionByShiftAndCtrlClicks) {
  RunTask([] {
    HWND parent = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    HWND lb = Control("LISTBOX", LBS_NOTIFY | LBS_EXTENDEDSEL, 11, parent, 10, 10, 100, 120);
    for (const char* s : {"a", "b", "c", "d", "e"})
      SendMessage(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    // A point inside row i, asked of the list itself so that it does not depend on the font's
    // height.
    auto at = [&](int i) {
      RECT r{};
      SendMessage(lb, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
      return POINT{r.left + 3, r.top + 2};
    };
    ClickAt(lb, at(1));
    SetDoubleClickTime(1);  // each click a single one
    user::SimulateKey(VK_SHIFT, true);
    // The plain click on row 1 set the anchor, so the Shift click on row 3 selects 1, 2 and 3.
    ClickAt(lb, at(3));
    user::SimulateKey(VK_SHIFT, false);
    EXPECT_EQ(SendMessage(lb, LB_GETSELCOUNT, 0, 0), 3);
    user::SimulateKey(VK_CONTROL, true);
    // Ctrl toggles one row and leaves the others alone: row 2 goes, 1 and 3 stay.
    ClickAt(lb, at(2));
    user::SimulateKey(VK_CONTROL, false);
    Pump();
    int items[5] = {};
    EXPECT_EQ(SendMessage(lb, LB_GETSELITEMS, 5, reinterpret_cast<LPARAM>(items)), 2);
    EXPECT_EQ(items[0], 1);
    EXPECT_EQ(items[1], 3);
    // An index of -1 in the low word means all entries.
    EXPECT_EQ(SendMessage(lb, LB_SETSEL, TRUE, MAKELPARAM(static_cast<WORD>(-1), 0)), LB_OKAY);
    EXPECT_EQ(SendMessage(lb, LB_GETSELCOUNT, 0, 0), 5);
    // LB_SETCURSEL is for single-selection lists only.
    EXPECT_EQ(SendMessage(lb, LB_SETCURSEL, 0, 0), LB_ERR);
  });
}

TEST_F(ControlsTest, OwnerDrawListMeasuresComparesDrawsAndDeletes) {
  RunTask([] {
    std::vector<DWORD> deleted;
    std::vector<UINT> drawn;
    int measured = 0;
    // Set before the list exists, because measuring and comparing are asked of the parent while
    // entries are being added.
    usertest::SetHandler([&](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
      switch (msg) {
        case WM_MEASUREITEM: {
          auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
          ++measured;
          // The height follows from the data, so that each row has its own: 10, 20 and 30 give 11,
          // 12 and 13.
          m->itemHeight = 10 + m->itemData / 10;
          return TRUE;
        }
        case WM_COMPAREITEM: {
          auto* c = reinterpret_cast<COMPAREITEMSTRUCT*>(lParam);
          // The sign of the answer gives the order, as with strcmp, and here sorts by number.
          return c->itemData1 < c->itemData2 ? -1 : c->itemData1 > c->itemData2 ? 1 : 0;
        }
        case WM_DRAWITEM: drawn.push_back(reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->itemData); return TRUE;
        case WM_DELETEITEM: deleted.push_back(reinterpret_cast<DELETEITEMSTRUCT*>(lParam)->itemData); return TRUE;
        default: return std::nullopt;
      }
    });
    HWND parent = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    // Owner-drawn without LBS_HASSTRINGS, so the lParam of LB_ADDSTRING is kept as the item's data
    // and not read as a string.
    HWND lb = Control("LISTBOX", LBS_SORT | LBS_OWNERDRAWVARIABLE, 12, parent, 10, 10, 100, 200);
    for (DWORD d : {30u, 10u, 20u}) SendMessage(lb, LB_ADDSTRING, 0, static_cast<LPARAM>(d));
    // With variable heights each entry is measured once, when it is added.
    EXPECT_EQ(measured, 3);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(SendMessage(lb, LB_GETITEMDATA, static_cast<WPARAM>(i), 0), 10 * (i + 1));
    EXPECT_EQ(SendMessage(lb, LB_GETITEMHEIGHT, 2, 0), 13);
    RECT r{};
    SendMessage(lb, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
    // The third row begins below the first two, whose heights are 11 and 12.
    EXPECT_EQ(r.top, 11 + 12);
    // Paints at once without Pump, so the WM_DRAWITEM messages have arrived before the next check.
    UpdateWindow(lb);
    EXPECT_EQ(drawn, (std::vector<UINT>{10, 20, 30}));
    SendMessage(lb, LB_DELETESTRING, 1, 0);
    SendMessage(lb, LB_RESETCONTENT, 0, 0);
    // Deleting index 1 reports 20; the reset then reports the remaining 10 and 30 in list order.
    EXPECT_EQ(deleted, (std::vector<DWORD>{20, 10, 30}));
    // The handler refers to local variables of this function, so it has to go before they do.
    usertest::SetHandler(nullptr);
  });
}

TEST_F(ControlsTest, TheThreeComboStyles) {
  RunTask([] {
    HWND parent = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    HWND simple = Control("COMBOBOX", CBS_SIMPLE | CBS_SORT, 20, parent, 10, 10, 100, 100);
    HWND drop = Control("COMBOBOX", CBS_DROPDOWN, 21, parent, 120, 10, 100, 100);
    HWND list = Control("COMBOBOX", CBS_DROPDOWNLIST, 22, parent, 230, 10, 100, 100);
    // All three get the same unsorted entries, so a difference in order comes from CBS_SORT alone.
    for (HWND c : {simple, drop, list}) {
      for (const char* s : {"gamma", "alpha", "beta"})
        SendMessage(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    }
    // The simple box shows its list under the edit; the others drop theirs.
    HWND simpleList = GetDlgItem(simple, kComboListId);
    ASSERT_NE(simpleList, nullptr);
    EXPECT_TRUE(IsWindowVisible(simpleList));
    ASSERT_NE(GetDlgItem(simple, kComboEditId), nullptr);
    // CBS_DROPDOWNLIST shows its choice itself and has no edit for typing.
    EXPECT_EQ(GetDlgItem(list, kComboEditId), nullptr);
    RECT rc{};
    GetWindowRect(drop, &rc);
    // The height of 100 given at creation includes the dropped list, so the closed box must come
    // out lower.
    EXPECT_LT(rc.bottom - rc.top, 100) << "a drop-down box is as high as its edit";
    // Sorted only when asked.
    char buf[16];
    SendMessage(simple, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(buf));
    EXPECT_STREQ(buf, "alpha");
    SendMessage(drop, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(buf));
    EXPECT_STREQ(buf, "gamma");
    // A click in the simple box's list fills its edit.
    TheLog().Clear();
    RECT r{};
    // In the sorted box index 1 is "beta".
    SendMessage(simpleList, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
    ClickAt(simpleList, POINT{r.left + 3, r.top + 2});
    EXPECT_EQ(Text(simple), "beta");
    EXPECT_TRUE(Has(Codes(parent, 20), CBN_SELCHANGE));
    // Text the box puts into its edit after a choice must not be reported as typing.
    EXPECT_FALSE(Has(Codes(parent, 20), CBN_EDITCHANGE));
    // Typing into the edit is an edit change.
    Chars(GetDlgItem(simple, kComboEditId), "x");
    EXPECT_TRUE(Has(Codes(parent, 20), CBN_EDITCHANGE));
    // The drop-down: drop, pick with the mouse, and it closes.
    SendMessage(drop, CB_SHOWDROPDOWN, TRUE, 0);
    EXPECT_TRUE(SendMessage(drop, CB_GETDROPPEDSTATE, 0, 0));
    HWND dropped = nullptr;
    // The dropped list is looked for among the desktop's children, not the combo's, since it may
    // reach beyond the parent. The visibility test passes over lists that are not dropped.
    for (HWND h = GetWindow(GetDesktopWindow(), GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
      char cls[32];
      GetClassName(h, cls, sizeof cls);
      if (std::string(cls) == "ComboLBox" && IsWindowVisible(h)) dropped = h;
    }
    ASSERT_NE(dropped, nullptr);
    RECT lr{};
    GetWindowRect(dropped, &lr);
    // Both rectangles are in screen coordinates, so the edges can be compared directly.
    EXPECT_EQ(lr.top, rc.bottom) << "the list drops below the box";
    // This box is unsorted, so "beta" is still at index 2 where it was added.
    SendMessage(dropped, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
    ClickAt(dropped, POINT{r.left + 3, r.top + 2});
    EXPECT_FALSE(SendMessage(drop, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(Text(drop), "beta");
    const auto codes = Codes(parent, 21);
    // Only these four are compared, because their order is the point and the box may send other
    // codes, such as those for focus, in between.
    const std::vector<UINT> want{CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP};
    std::vector<UINT> got;
    for (UINT c : codes) {
      if (std::find(want.begin(), want.end(), c) != want.end()) got.push_back(c);
    }
    EXPECT_EQ(got, want);
    // The list box style: keys choose, the text is the item's.
    SetFocus(list);
    user::SimulateKey(VK_DOWN, true);
    user::SimulateKey(VK_DOWN, false);
    user::SimulateKey(VK_DOWN, true);
    user::SimulateKey(VK_DOWN, false);
    Pump();
    EXPECT_EQ(SendMessage(list, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Text(list), "alpha");
    EXPECT_TRUE(Has(Codes(parent, 22), CBN_SELCHANGE));
    EXPECT_TRUE(Has(Codes(parent, 22), CBN_SETFOCUS));
    // With three entries index 9 does not exist, and the answer is an error.
    EXPECT_EQ(SendMessage(list, CB_GETLBTEXT, 9, reinterpret_cast<LPARAM>(buf)), CB_ERR);
  });
}

TEST_F(ControlsTest, ScrollBarControlKeepsItsRangeAndTellsItsParent) {
  RunTask([] {
    HWND parent = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    HWND bar = Control("SCROLLBAR", SBS_HORZ, 30, parent, 10, 10, 200, 16);
    SetScrollRange(bar, SB_CTL, 0, 50, FALSE);
    // The return value is the position before the call, so 0 here says nothing of the 80 being cut
    // to 50.
    EXPECT_EQ(SetScrollPos(bar, SB_CTL, 80, TRUE), 0);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 50) << "kept inside the range";
    int lo = -1;
    int hi = -1;
    GetScrollRange(bar, SB_CTL, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 50);
    TheLog().Clear();
    // The bar is 200 wide, so x = 195 falls on the arrow at its right end.
    ClickAt(bar, POINT{195, 8});  // the right arrow
    bool line = false;
    for (const auto& e : TheLog().Entries()) {
      // A horizontal bar uses the same code for right as a vertical one for down. The high word of
      // lParam names the bar, which tells a control's message from one of the window's own bar.
      if (e.hwnd == parent && e.msg == WM_HSCROLL && e.wParam == SB_LINEDOWN &&
          HIWORD(static_cast<DWORD>(e.lParam)) == LOWORD(HandleValue(bar)))
        line = true;
    }
    EXPECT_TRUE(line);
    // A window's own bar: a range gives it the bar, an empty range takes it away.
    SetScrollRange(parent, SB_VERT, 0, 10, TRUE);
    // The style bit is how the window records that it has the bar.
    EXPECT_TRUE(GetWindowLong(parent, GWL_STYLE) & WS_VSCROLL);
    EXPECT_EQ(SetScrollPos(parent, SB_VERT, 4, TRUE), 0);
    EXPECT_EQ(GetScrollPos(parent, SB_VERT), 4);
    // Equal ends mean there is nothing to scroll.
    SetScrollRange(parent, SB_VERT, 0, 0, TRUE);
    EXPECT_FALSE(GetWindowLong(parent, GWL_STYLE) & WS_VSCROLL);
  });
}

}  // namespace

namespace {

// The entries of a list box, in order.
std::vector<std::string> ListTexts(HWND list, UINT count = LB_GETCOUNT, UINT get = LB_GETTEXT) {
  // The message numbers are parameters so that the same loop reads a list box or a combo box.
  // Entries must fit in 300 bytes with their null. An error as the count is negative and gives an
  // empty result.
  std::vector<std::string> out;
  const auto n = SendMessage(list, count, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    char buf[300] = {};
    SendMessage(list, get, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
    out.push_back(buf);
  }
  return out;
}

TEST_F(ControlsTest, DirectoryListingsComeFromTheFolderAsText) {
  const mdtest::TempDir dir("md_lbdir");
  const std::filesystem::path root = dir.path();
  // The names are UTF-8 on disk. They cover a capital extension, accented letters, a character
  // outside Windows-1252, a line break and one that a shell would run as a command.
  for (const char* name : {"a.mtg", "C.MTG", "b.txt", "\xC3\xA9t\xC3\xA9.mtg", "\xE6\x97\xA5.mtg", "x\n.mtg",
                           "$(touch pwned).mtg", "ro.mtg"})
    std::ofstream(root / name) << "x";
  // Taking away the owner's write permission is what makes the file read-only to the listing.
  std::filesystem::permissions(root / "ro.mtg", std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  std::filesystem::create_directories(root / "sub");
  // The folder behind drive C is shared by the process, so it is kept here and put back at the
  // end.
  const std::string oldC = kernel::DriveFolder('C');
  ASSERT_TRUE(kernel::SetDriveFolder('C', root.string()));
  RunTask([] {
    HWND parent = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 300);
    struct Case {
      UINT attributes;
      const char* pattern;
      std::vector<std::string> entries;
    };
    // DDL_READWRITE lists ordinary files, so ro.mtg is missing from the first case and appears
    // alone in the second, where DDL_EXCLUSIVE drops the ordinary ones. Patterns ignore case, and
    // paths may use forward slashes or end in a folder. Accented names come back as single
    // Windows-1252 bytes.
    const Case cases[] = {
        // The name that Windows-1252 lacks and the one with a control character are left out.
        {DDL_READWRITE, "C:\\*.mtg", {"$(touch pwned).mtg", "C.MTG", "a.mtg", "\xE9t\xE9.mtg"}},
        {DDL_READONLY | DDL_EXCLUSIVE, "C:\\*.MTG", {"ro.mtg"}},
        {DDL_DIRECTORY | DDL_EXCLUSIVE, "C:\\*.*", {"[sub]"}},  // a drive's root has no "[..]"
        {DDL_DIRECTORY | DDL_EXCLUSIVE, "C:/SUB/", {"[..]"}},
        {DDL_DIRECTORY, "C:\\SUB\\*.txt", {"[..]"}},
        {DDL_READWRITE, "C:\\NOWHERE\\*.*", {}},
    };
    for (const Case& c : cases) {
      // A fresh list for each case, since LB_DIR adds to what is there. It has no sort style, so
      // the order checked is that of the listing.
      HWND list = Control("LISTBOX", 0, 10, parent, 0, 0, 100, 100);
      const LRESULT last = SendMessage(list, LB_DIR, c.attributes, reinterpret_cast<LPARAM>(c.pattern));
      EXPECT_EQ(ListTexts(list), c.entries) << c.pattern;
      // LB_DIR returns the index of the last entry added, so four names give 3, and LB_ERR when
      // none was found.
      EXPECT_EQ(last, c.entries.empty() ? LB_ERR : static_cast<LRESULT>(c.entries.size()) - 1) << c.pattern;
      DestroyWindow(list);
    }
    HWND combo = Control("COMBOBOX", CBS_DROPDOWNLIST, 11, parent, 0, 0, 100, 100);
    // With DDL_EXCLUSIVE the drives come without the files that "*.*" would also match. A drive is
    // written as its letter between dashes in brackets.
    EXPECT_GE(SendMessage(combo, CB_DIR, DDL_DRIVES | DDL_EXCLUSIVE, reinterpret_cast<LPARAM>("*.*")), 0);
    const auto drives = ListTexts(combo, CB_GETCOUNT, CB_GETLBTEXT);
    EXPECT_NE(std::find(drives.begin(), drives.end(), "[-c-]"), drives.end());
  });
  EXPECT_FALSE(std::filesystem::exists(root / "pwned")) << "a name is never run";
  kernel::SetDriveFolder('C', oldC);
}

}  // namespace
