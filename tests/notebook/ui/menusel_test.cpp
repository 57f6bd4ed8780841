// The menus and the active pane with a selection made by the mouse: the
// Edit items that need one, the Edit target's mark, and the selection the
// other pane loses when the user clicks into one.
#include <gtest/gtest.h>

#include "platform/user/menu.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

#include "notebook/model/multiann.h"
#include "notebook/ui/vxmain.h"
#include "tests/notebook/ui/pageinput.h"

namespace {

using pagetest::PageEditing;

constexpr int kEditMenu = 1;
// The bit in an annotation's state flags that is set while the open Edit menu refers to it.
constexpr WORD kEditTarget = 8;

bool Greyed(HMENU bar, UINT id) { return (GetMenuState(bar, id, MF_BYCOMMAND) & MF_GRAYED) != 0; }

// The items are set by these messages, so each change of the selection needs another call before
// the bar is looked at.
HMENU OpenEdit(CMainFrame& frame) {
  HMENU bar = GetMenu(frame.m_hWnd);
  static_cast<void>(SendMessage(frame.m_hWnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0));
  static_cast<void>(SendMessage(frame.m_hWnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(GetSubMenu(bar, kEditMenu)),
                                MAKELPARAM(kEditMenu, 0)));
  return bar;
}

TEST_F(PageEditing, TheEditItemsFollowTheSelectionAndItIsMarkedWhileTheMenuIsOpen) {
  WithPane(0, [&](CMainFrame& f, CPageWnd& pw) {
    // With no tool set, a click on an annotation selects it.
    pw.SetTool(nullptr);
    HMENU bar = OpenEdit(f);
    for (UINT id : {329u, 330u, 320u, 319u}) EXPECT_TRUE(Greyed(bar, id)) << id;
    CCANNOTATION* a = AddRect(RECT{10, 10, 40, 40});
    // Far enough from the first that (20,20) hits one rectangle alone and (110,20) the other.
    AddRect(RECT{100, 10, 140, 40});
    Click(POINT{20, 20});
    ASSERT_EQ(pw.SelectionCount(), 1);
    static_cast<void>(OpenEdit(f));
    for (UINT id : {329u, 330u, 320u, 319u}) EXPECT_FALSE(Greyed(bar, id)) << id;
    EXPECT_NE(pw.Selection()->GetStateFlags() & kEditTarget, 0) << "the Edit target";
    // The closing of the menu as the system reports it: flags of 0xFFFF and no menu.
    static_cast<void>(SendMessage(f.m_hWnd, WM_MENUSELECT, 0, user::MenuSelectParam(0xFFFF, nullptr)));
    EXPECT_EQ(pw.Selection()->GetStateFlags() & kEditTarget, 0) << "unmarked when the menu closes";
    // Time passes so that the next click does not count as the second half of a double click.
    Wait(1000);
    // With Shift held the click adds to the selection, so the first rectangle stays selected.
    Hold(VK_SHIFT, true);
    Click(POINT{110, 20});
    Hold(VK_SHIFT, false);
    ASSERT_EQ(pw.SelectionCount(), 2);
    static_cast<void>(OpenEdit(f));
    EXPECT_FALSE(Greyed(bar, 329));
    EXPECT_TRUE(Greyed(bar, 330)) << "Resize needs exactly one";
    EXPECT_TRUE(a->IsSelected());
  });
}

TEST_F(PageEditing, AClickIntoThePrivatePaneClearsThePublicSelection) {
  WithPane(0, [&](CMainFrame& f, CPageWnd& pw) {
    pw.SetTool(nullptr);
    CCANNOTATION* a = AddRect(RECT{10, 10, 40, 40});
    Click(POINT{20, 20});
    ASSERT_TRUE(pw.HasSelection());
    // What the private pane does when it is clicked.
    f.PageWindow(1).Activate();
    EXPECT_EQ(f.ActivePane(), 1);
    // Both sides are checked: the pane's list and the annotation's own flag have to agree.
    EXPECT_FALSE(pw.HasSelection());
    EXPECT_FALSE(a->IsSelected());
  });
}

}  // namespace
