// CMenu and the menu messages through a frame's message map: the map's
// handlers see the loop open, light items and close, and the chosen
// command; a pop-up tracked through CMenu chooses too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/afx/afxmsg.h"
#include "platform/afx/afxwin.h"
#include "platform/kernel/task.h"

namespace {

// The frame's handlers and the test share this list within one task. The test clears it between
// the menu bar and the tracked pop-up.
std::vector<std::string>& Lines() { return kernel::TaskState<std::vector<std::string>>(); }

constexpr UINT kNew = 100, kSave = 101, kPage = 300;

// The tree is written flat: a pop-up entry is followed at once by its own items, and MF_END marks
// the last entry of each level. Here &File is the last on the bar and &Save the last inside it.
constexpr user::MenuItemTemplate kMain[] = {
    {MF_POPUP | MF_END, 0, "&File"},
    {MF_STRING, kNew, "&New"},
    {MF_STRING | MF_END, kSave, "&Save"},
};
constexpr user::MenuItemTemplate kSnap[] = {
    {MF_POPUP | MF_END, 0, "&Snapshot"},
    {MF_STRING, 302, "&New Page"},
    {MF_STRING | MF_END, kPage, "&Current Page"},
};
constexpr user::MenuResource kMenus[] = {{1, nullptr, kMain}, {2, nullptr, kSnap}};

class CMenuFrame : public CFrameWnd {
 public:
  // Comparing with the window's own menu tells the bar from a pop-up tracked on its own, which
  // logs "init other".
  void OnInitMenu(HMENU hMenu) { Lines().push_back(hMenu == ::GetMenu(m_hWnd) ? "init bar" : "init other"); }
  void OnInitMenuPopup(HMENU, UINT nIndex, BOOL bSysMenu) {
    Lines().push_back("popup " + std::to_string(nIndex) + (bSysMenu ? " system" : ""));
  }
  void OnMenuSelect(UINT nItemID, UINT nFlags, HMENU hMenu) {
    // Flags of 0xFFFF with a null menu mean that the menu has closed. Entries that are pop-ups
    // themselves are passed over, so lighting &File adds no line.
    if (nFlags == 0xFFFF && hMenu == nullptr) Lines().push_back("closed");
    else if (!(nFlags & MF_POPUP)) Lines().push_back("select " + std::to_string(nItemID));
  }
  void OnNew() { Lines().push_back("command new"); }
  void OnSave() { Lines().push_back("command save"); }
  void OnPage() { Lines().push_back("command page"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMenuFrame, CFrameWnd)
  ON_WM_INITMENU()
  ON_WM_INITMENUPOPUP()
  ON_WM_MENUSELECT()
  ON_COMMAND(kNew, OnNew)
  ON_COMMAND(kSave, OnSave)
  ON_COMMAND(kPage, OnPage)
END_MESSAGE_MAP()

void Press(UINT vk) {
  user::SimulateKey(vk, true);
  user::SimulateKey(vk, false);
}

TEST(AfxMenu, TheMapHearsTheMenuAndItsCommand) {
  kernel::RunAsTask([] {
    user::RegisterMenuTable(AfxGetInstanceHandle(), kMenus);
    CMenuFrame frame;
    ASSERT_TRUE(frame.Create(nullptr, "Menus", WS_OVERLAPPEDWINDOW, CFrameWnd::rectDefault, nullptr,
                             MAKEINTRESOURCE(1)));
    frame.ShowWindow(SW_SHOW);
    ::SetActiveWindow(frame);
    ASSERT_NE(frame.GetMenu(), nullptr);
    // Position 1 counts from zero inside the File pop-up, so it is &Save.
    EXPECT_EQ(frame.GetMenu()->GetSubMenu(0)->GetMenuItemID(1), kSave);
    // Alt is held while F goes down, which opens File with its first item lit, command 100. Down
    // moves to 101 and Return chooses it.
    user::SimulateKey(VK_MENU, true);
    Press('F');
    user::SimulateKey(VK_MENU, false);
    Press(VK_DOWN);
    Press(VK_RETURN);
    // The keys above are only queued, and this call lets the frame work through them.
    user::PumpMessages();
    // The command comes after "closed": the menu loop is over before OnSave runs.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"init bar", "popup 0", "select 100", "select 101", "closed",
                                                 "command save"}));

    // The destination menu of a snapshot, tracked through CMenu; Enter on
    // the item Down lit.
    Lines().clear();
    CMenu snap;
    EXPECT_FALSE(snap.LoadMenu(9)) << "no such menu";
    ASSERT_TRUE(snap.LoadMenu(2));
    CMenu* popup = snap.GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    // The keys are queued before tracking starts, because TrackPopupMenu runs its own loop and
    // returns only when the menu is done. A tracked pop-up opens with nothing lit, so the first
    // Down lights 302 and the second lights 300.
    Press(VK_DOWN);
    Press(VK_DOWN);
    Press(VK_RETURN);
    EXPECT_TRUE(popup->TrackPopupMenu(TPM_CENTERALIGN | TPM_RIGHTBUTTON, 200, 150, &frame));
    // The chosen command has yet to be delivered when TrackPopupMenu returns, so it needs this
    // pump.
    user::PumpMessages();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"init other", "popup 0", "select 302", "select 300", "closed",
                                                 "command page"}));
    const HMENU h = snap.m_hMenu;
    // The object GetSubMenu returned is a temporary one, so popup must not be used after this
    // call. The menu owned by snap has to survive it.
    CWnd::DeleteTempMap();
    EXPECT_TRUE(IsMenu(h)) << "a temporary object leaves its menu";
    snap.DestroyMenu();
    EXPECT_FALSE(IsMenu(h));
    frame.DestroyWindow();
  });
}

}  // namespace
