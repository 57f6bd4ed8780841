// The menu bar against the notebook's state: enabled, greyed and checked
// items, the texts that change, the recent files, the help line while the
// user moves through a menu, and the filter of commands not allowed now.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/dosfile.h"
#include "platform/user/input.h"
#include "platform/user/menu.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "platform/zntool/zntool.h"

#include "notebook/model/page.h"
#include "notebook/model/undo.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/share/sharectl.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"
#include "tests/notebook/ui/nbtest.h"

namespace {

using nbtest::Notebook;

// Position of Edit in the bar, counted from 0. It finds the popup and also goes into the low word
// of WM_INITMENUPOPUP's lParam, so both must name the same one.
constexpr int kEditMenu = 1;

// By command the search goes down into the popups, so the tests can pass the bar and an id without
// knowing which menu holds the item.
bool Greyed(HMENU bar, UINT id) { return (GetMenuState(bar, id, MF_BYCOMMAND) & MF_GRAYED) != 0; }
bool Checked(HMENU bar, UINT id) { return (GetMenuState(bar, id, MF_BYCOMMAND) & MF_CHECKED) != 0; }
// The text comes back raw, with the ampersand of the mnemonic and the tab before the shortcut, so
// expected strings must hold both. The zeroed buffer gives an empty string if nothing is copied.
std::string ItemText(HMENU menu, UINT id) {
  char buf[300] = {};
  static_cast<void>(GetMenuString(menu, id, buf, sizeof buf, MF_BYCOMMAND));
  return buf;
}

// Opens the menu bar as the menu loop does: the bar, then the Edit popup.
HMENU OpenMenus(CMainFrame& frame) {
  // The items are brought up to date by these two messages, not at the moment the state changes,
  // so a test calls this again after each change. The handle stays the same, and a test may keep
  // it from one opening to the next.
  HMENU bar = GetMenu(frame.m_hWnd);
  static_cast<void>(SendMessage(frame.m_hWnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0));
  static_cast<void>(SendMessage(frame.m_hWnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(GetSubMenu(bar, kEditMenu)),
                                MAKELPARAM(kEditMenu, 0)));
  return bar;
}

// ASSERT_NE leaves this helper but not the test that called it; the failure is recorded and the
// test runs on.
void AddPage(CObjectManager& om, BOOL bPrivate) { ASSERT_NE(om.AddPage(new CCPAGE(), bPrivate, nullptr, -1), 0); }

// An undo action that does no more than name itself. Its text id makes item 328 read "&Undo Delete
// Page" once it is added to the object manager.
class CMenuTestUndo : public CCUNDOACTION {
 public:
  int GetMenuTextId() const override { return kUndoMenuDeletePage; }
  WORD GetObjectState() const override { return 1; }
};

// One start of the notebook with its expected menu. The name labels a failure and also picks the
// clean-up after the conference case. An id in neither list is not checked in that case.
struct StateCase {
  const char* name;
  const char* desktopFlags;
  std::function<void(CMainFrame&)> setUp;
  std::vector<UINT> enabled;
  std::vector<UINT> greyed;
};

TEST_F(Notebook, MenuItemsFollowTheNotebooksState) {
  const StateCase cases[] = {
      {"a fresh meeting", "1024", [](CMainFrame&) {},
       {336, 361, 360, 366, 399, 396, 323},
       {321, 322, 324, 331, 362, 359, 367, 368, 397, 398, 328, 320, 319, 329, 330}},
      {"two public pages", "1024",
       [](CMainFrame& f) {
         // Two public pages free 321, while 322 stays greyed for the private side; the case after
         // this one turns the two round.
         AddPage(*f.ObjectManager(), FALSE);
         AddPage(*f.ObjectManager(), FALSE);
       },
       {321}, {322}},
      {"unlinked with two private pages", "0",
       [](CMainFrame& f) {
         AddPage(*f.ObjectManager(), TRUE);
         AddPage(*f.ObjectManager(), TRUE);
       },
       {322, 324}, {321}},
      {"in a conference", "1024", [](CMainFrame& f) { f.ObjectManager()->SetConferenceActive(1); },
       {331, 362, 367}, {361, 360, 366, 397, 399, 396}},
      {"with an address book", "1024", [](CMainFrame& f) { f.ConnectionManager()->hasAddressBook = TRUE; },
       {359}, {}},
      {"hosting a shared application", "1024", [](CMainFrame& f) { f.ShareControl().m_state = kShareHosting; },
       {398, 399, 396}, {397}},
      {"viewing a shared application", "1024", [](CMainFrame& f) { f.ShareControl().m_state = kShareViewing; },
       {398}, {397, 399, 396}},
      {"with something to undo", "1024", [](CMainFrame& f) { f.ObjectManager()->AddUndoAction(new CMenuTestUndo); },
       {328}, {}},
  };
  for (const StateCase& c : cases) {
    // Written before the program starts, and for every case, because the settings file lives as
    // long as the test and would otherwise carry the flags of the case before.
    SetKey("DesktopModeFlags", c.desktopFlags);
    // A new program for each row, so pages, undo actions and share states do not pile up from one
    // row to the next.
    Started([&](CNotebookApp&, CMainFrame& frame) {
      c.setUp(frame);
      HMENU bar = OpenMenus(frame);
      for (UINT id : c.enabled) EXPECT_FALSE(Greyed(bar, id)) << c.name << ": " << id;
      for (UINT id : c.greyed) EXPECT_TRUE(Greyed(bar, id)) << c.name << ": " << id;
      // The name is a char pointer, so one side must be a std::string for the text to be compared
      // and not the addresses. The conference flag has to go before Started closes the frame.
      if (c.name == std::string("in a conference")) frame.ObjectManager()->SetConferenceActive(0);
      frame.ShareControl().m_state = kShareIdle;
    });
  }
}

TEST_F(Notebook, TheDeletePageSubmenuIsGreyedWhenNeitherPageCanGo) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    HMENU bar = OpenMenus(frame);
    HMENU edit = GetSubMenu(bar, kEditMenu);
    // An item that opens a submenu is reached by its position, here 10 within Edit. For such an
    // item GetMenuState also returns the number of subitems in the high byte, so the grey bit is
    // masked out before the comparison.
    EXPECT_NE(GetMenuState(edit, 10, MF_BYPOSITION) & MF_GRAYED, 0u);
    AddPage(*frame.ObjectManager(), FALSE);
    // The grey bit is stale until the menus are opened again. The edit handle taken above still
    // names the same popup.
    static_cast<void>(OpenMenus(frame));
    EXPECT_EQ(GetMenuState(edit, 10, MF_BYPOSITION) & MF_GRAYED, 0u);
  });
}

TEST_F(Notebook, TheConferenceRulesLeaveTheMenuWithItsOwnConferenceItemsAlone) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    HMENU bar = GetMenu(frame.m_hWnd);
    // The variant holds 364 and 365 in place of Connect and Disconnect.
    ASSERT_TRUE(ModifyMenu(bar, 361, MF_BYCOMMAND | MF_STRING, 364, "&Close Notebook"));
    // Both ids are replaced before the conference begins and the menus open. With 361 and 362 in
    // place the same conference greys 360 and 366, as the table of states above shows; with 364
    // and 365 it leaves them enabled.
    ASSERT_TRUE(ModifyMenu(bar, 362, MF_BYCOMMAND | MF_STRING, 365, "&Open Notebook"));
    frame.ObjectManager()->SetConferenceActive(1);
    static_cast<void>(OpenMenus(frame));
    EXPECT_FALSE(Greyed(bar, 360)) << "Setup keeps its state in this variant";
    EXPECT_FALSE(Greyed(bar, 366));
    frame.ObjectManager()->SetConferenceActive(0);
  });
}

TEST_F(Notebook, ChecksShowTheViewAndTheCurrentTool) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    // Selected before the menus open, since the check marks are set on opening. Of the two tool
    // items looked at, 52 has the mark and 50 has not.
    frame.SelectTool(52);
    HMENU bar = OpenMenus(frame);
    EXPECT_FALSE(Checked(bar, 387));
    EXPECT_TRUE(Checked(bar, 388));
    EXPECT_TRUE(Checked(bar, 394));
    EXPECT_TRUE(Checked(bar, 52));
    EXPECT_FALSE(Checked(bar, 50));
    static_cast<void>(SendMessage(frame.m_hWnd, WM_COMMAND, 394, 0));
    static_cast<void>(SendMessage(frame.m_hWnd, WM_COMMAND, 388, 0));
    // The two commands switch their views off at once, but the check marks follow at this second
    // opening.
    static_cast<void>(OpenMenus(frame));
    EXPECT_FALSE(Checked(bar, 394));
    EXPECT_FALSE(Checked(bar, 388));
  });
}

TEST_F(Notebook, ToolItemsAndConfigureToolReadAsTheToolsAre) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    struct Case {
      UINT tool;
      const char* configure;
      bool greyed;
    };
    // Tools are numbered from 1 starting at id 50, so 52 reads as Tool 3 (52 - 50 + 1). 58 and 385
    // have wordings without a number. The row for 50 comes after the greyed one and so proves that
    // the item is enabled again.
    const Case cases[] = {{52, "&Configure Tool 3...\tF3", false},
                          {58, "&Configure Remote Pointer...\tF3", false},
                          {385, "&Configure Tool...\tF3", true},
                          {50, "&Configure Tool 1...\tF3", false}};
    for (const Case& c : cases) {
      frame.SelectTool(c.tool);
      HMENU bar = OpenMenus(frame);
      EXPECT_EQ(ItemText(bar, 382), c.configure);
      EXPECT_EQ(Greyed(bar, 382), c.greyed) << c.tool;
      EXPECT_EQ(ItemText(bar, 52), "&3 Dark Blue Pen\tCtrl+3");
      EXPECT_EQ(ItemText(bar, 50), "&1 Black Text\tCtrl+1");
    }
    // DescribeTool takes an index into Tools(), not a command id such as 52.
    EXPECT_EQ(frame.DescribeTool(6), "Red Remote Pointer");
    // A colour that matches no named one. The name and the shape are joined with a blank, which
    // stays when the name is empty.
    frame.Tools()[3].color = RGB(1, 2, 3);
    EXPECT_EQ(frame.DescribeTool(3), " Rectangle") << "a colour without a name leaves only the blank";
  });
}

TEST_F(Notebook, UndoReadsCannotUndoGreyedUntilThereIsSomethingToUndo) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    HMENU bar = OpenMenus(frame);
    // Without an action the item changes its text as well as its state, so both are checked before
    // and after one is added.
    EXPECT_EQ(ItemText(bar, 328), "Cannot Undo");
    EXPECT_TRUE(Greyed(bar, 328));
    frame.ObjectManager()->AddUndoAction(new CMenuTestUndo);
    static_cast<void>(OpenMenus(frame));
    EXPECT_EQ(ItemText(bar, 328), "&Undo Delete Page\tCtrl+Z");
    EXPECT_FALSE(Greyed(bar, 328));
  });
}

// ---------------------------------------------------------------- recent files

std::vector<std::string> RecentItems(CMainFrame& frame) {
  // Walks the File popup and collects the texts of ids 344 to 347, the four places for recent
  // files. On the way it checks what follows the list: separator 342, then item 333. With no
  // recent files the flag is never set and nothing is checked, so the result is simply empty.
  HMENU file = GetSubMenu(GetMenu(frame.m_hWnd), 0);
  std::vector<std::string> out;
  bool afterFiles = false;
  for (int i = 0, n = GetMenuItemCount(file); i < n; ++i) {
    const UINT id = GetMenuItemID(file, i);
    if (id >= 344 && id <= 347) {
      // Room for the longest entry without doubled ampersands: the three characters of "&1 ", a
      // path of 260 and the closing null make 264.
      char buf[300] = {};
      static_cast<void>(GetMenuString(file, static_cast<UINT>(i), buf, sizeof buf, MF_BYPOSITION));
      out.push_back(buf);
      afterFiles = true;
    } else if (afterFiles) {
      EXPECT_EQ(id, 342u) << "the separator ends the list";
      EXPECT_EQ(GetMenuItemID(file, i + 1), 333u) << "then Exit";
      // Cleared so that the items after Exit are not taken for the end of the list again.
      afterFiles = false;
    }
  }
  return out;
}

TEST_F(Notebook, RecentFilesMoveAsTheyAreOpenedAndShowInTheFileMenu) {
  SetKey("File0", "A.MTG");
  SetKey("File1", "B.MTG");
  SetKey("File2", "C.MTG");
  SetKey("File3", "D.MTG");
  Started([](CNotebookApp&, CMainFrame& frame) {
    static_cast<void>(OpenMenus(frame));
    EXPECT_EQ(RecentItems(frame), (std::vector<std::string>{"&1 A.MTG", "&2 B.MTG", "&3 C.MTG", "&4 D.MTG"}));
    // A file already in the list changes places with the first one, the others keep theirs: A B C
    // D becomes C B A D, not C A B D.
    frame.AddRecentFile("C.MTG");
    EXPECT_EQ(frame.RecentFiles(), (std::array<std::string, 4>{"C.MTG", "B.MTG", "A.MTG", "D.MTG"}));
    EXPECT_EQ(RecentItems(frame), (std::vector<std::string>{"&1 C.MTG", "&2 B.MTG", "&3 A.MTG", "&4 D.MTG"}))
        << "AddRecentFile rebuilds the items at once";
    // The file is already first, so it changes places with itself and is not listed twice.
    frame.AddRecentFile("C.MTG");
    EXPECT_EQ(frame.RecentFiles()[0], "C.MTG");
    // A new file pushes the others down by one and the fourth drops out: C B A D becomes E C B A.
    frame.AddRecentFile("E.MTG");
    EXPECT_EQ(frame.RecentFiles(), (std::array<std::string, 4>{"E.MTG", "C.MTG", "B.MTG", "A.MTG"}));
    EXPECT_EQ(RecentItems(frame).size(), 4u);
  });
}

// A path longer than the settings keep is not remembered cut short: its
// first 260 characters name another file or folder.
TEST_F(Notebook, APathTooLongForTheSettingsIsNeitherListedNorKeptAsTheFileSpec) {
  SetKey("File0", "A.MTG");
  SetKey("FileSpec", "C:\\MEET\\A.MTG");
  // Three characters of drive and root, 250 of name and a separator make 254. The 11 of the file
  // name bring the path to 265, five more than fit.
  const std::string folder = "C:\\" + std::string(250, 'F') + "\\";
  const std::string path = folder + "MEETING.MTG";
  Started([&](CNotebookApp&, CMainFrame& frame) {
    frame.AddRecentFile(path);
    // The refused path leaves the list as it was, with the old first entry still in front.
    EXPECT_EQ(frame.RecentFiles()[0], "A.MTG");
    frame.WriteFileSpec(path);
    EXPECT_EQ(frame.ReadFileSpec(), "C:\\MEET\\A.MTG");
    // Exactly 260 characters, the longest path accepted. It ends in "MEETIN", which shows why a
    // cut path would name another file.
    frame.AddRecentFile(path.substr(0, 260));
    EXPECT_EQ(frame.RecentFiles()[0], path.substr(0, 260)) << "a path that fits is kept";
  });
}

TEST_F(Notebook, ARecentPathInTheCurrentFolderDropsItAndItsAmpersandsAreDoubled) {
  const std::string folder = kernel::DosCurrentFolder(0).value_or("");
  ASSERT_FALSE(folder.empty());
  // The separator follows the form of the folder: with a drive letter, as in "C:\MEET", it is a
  // backslash, otherwise a slash.
  const char sep = folder.size() >= 2 && folder[1] == ':' ? '\\' : '/';
  // A root folder already ends in its separator, and a second one would keep the path from
  // matching the current folder.
  const std::string here = folder.back() == sep ? folder : folder + sep;
  // A menu takes a single ampersand as the mark of the underlined letter, so "R&D.MTG" has to
  // appear as "R&&D.MTG". The number's own ampersand in "&1" stays single.
  SetKey("File0", here + "R&D.MTG");
  SetKey("File1", "Q:\\OTHER\\A&B&C.MTG");
  Started([](CNotebookApp&, CMainFrame& frame) {
    static_cast<void>(OpenMenus(frame));
    EXPECT_EQ(RecentItems(frame), (std::vector<std::string>{"&1 R&&D.MTG", "&2 Q:\\OTHER\\A&&B&&C.MTG"}))
        << "the list stops at the first empty entry";
  });
}

TEST_F(Notebook, NoRecentFilesLeaveTheFileMenuAsItIs) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    HMENU file = GetSubMenu(GetMenu(frame.m_hWnd), 0);
    // Counted before the first opening, which may add neither an item nor a separator when the
    // list is empty.
    const int before = GetMenuItemCount(file);
    static_cast<void>(OpenMenus(frame));
    EXPECT_EQ(GetMenuItemCount(file), before);
    EXPECT_TRUE(RecentItems(frame).empty());
  });
}

// ---------------------------------------------------------------- the help line

TEST_F(Notebook, MovingThroughAMenuShowsEachItemsPromptAndClosingItClearsIt) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    HMENU bar = GetMenu(frame.m_hWnd);
    HMENU file = GetSubMenu(bar, 0);
    HMENU tools = GetSubMenu(bar, 3);
    // Sends what the system sends when the highlight moves, and reads the help line straight
    // after, since SendMessage returns when the frame has handled it.
    auto select = [&](UINT id, UINT flags, HMENU menu) {
      static_cast<void>(SendMessage(frame.m_hWnd, WM_MENUSELECT, id, user::MenuSelectParam(flags, menu)));
      return ZnStatusBarHelpLine(frame.StatusBar());
    };
    struct Case {
      UINT id;
      UINT flags;
      HMENU menu;
      const char* line;
    };
    // The order matters. The popup row and the last row expect an empty line right after a row
    // that filled it, so they prove that the old prompt is cleared. Flags of 0xFFFF with no menu
    // are the system's sign that the menu has closed.
    const Case cases[] = {
        {336, MF_HILITE, file, "Creates a new notebook."},
        {52, MF_HILITE, tools, "Use the Dark Blue Pen tool."},
        {58, MF_HILITE, tools, "Use the Red Remote Pointer tool."},
        {407, MF_HILITE, GetSubMenu(bar, kEditMenu), "Works with the selected object."},
        {395, MF_HILITE, GetSubMenu(bar, 2), "Toggles the Annotation Toolbox either to float or to be placed at left."},
        {0, MF_HILITE | MF_POPUP, bar, ""},
        {387, MF_HILITE, GetSubMenu(bar, 2), "Uses the whole screen for the notebook, or goes back."},
        {0, 0xFFFF, nullptr, ""},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(select(c.id, c.flags, c.menu), c.line) << c.id;
      EXPECT_EQ(frame.IsHelpLineShown(), c.line[0] != '\0') << c.id;
    }
  });
}

// The frame's window procedure with a look at each message first.
class FrameSpy {
 public:
  using Look = std::function<void(UINT, WPARAM, LPARAM)>;
  FrameSpy(HWND hwnd, Look look) : m_hwnd(hwnd), m_look(std::move(look)) {
    // Set before the procedure is exchanged, so that Proc finds the object from the first message
    // on.
    Self() = this;
    m_old = reinterpret_cast<WNDPROC>(SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
  }
  ~FrameSpy() {
    // The old procedure goes back first and the pointer is cleared after it, because Proc uses the
    // pointer without a check.
    static_cast<void>(SetWindowLongPtr(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_old)));
    Self() = nullptr;
  }
  FrameSpy(const FrameSpy&) = delete;
  FrameSpy& operator=(const FrameSpy&) = delete;

 private:
  static FrameSpy*& Self() {
    // A window procedure gets no pointer of its own, so the object is found through the thread.
    // Each notebook runs on its own task thread, which is also the one that calls Proc.
    thread_local FrameSpy* self = nullptr;
    return self;
  }
  static LRESULT Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    FrameSpy* s = Self();
    // The look comes before the frame's own handling, so it sees the state the message meets, not
    // the one it leaves.
    s->m_look(msg, w, l);
    return CallWindowProc(s->m_old, h, msg, w, l);
  }
  HWND m_hwnd;
  Look m_look;
  WNDPROC m_old = nullptr;
};

void Press(UINT vk) {
  user::SimulateKey(vk, true);
  user::SimulateKey(vk, false);
}

TEST_F(Notebook, TheMenuLoopShowsTheLitItemsPromptWhileItRuns) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    std::vector<std::string> whileIdle;
    FrameSpy spy(frame.m_hWnd, [&](UINT msg, WPARAM w, LPARAM) {
      // The menu loop sends WM_ENTERIDLE to its owner when its queue is empty. By then the
      // highlight has moved, and the help line can be read from inside the loop, which the test
      // could not do from outside.
      if (msg == WM_ENTERIDLE && w == MSGF_MENU) whileIdle.push_back(ZnStatusBarHelpLine(frame.StatusBar()));
    });
    // Alt+F, then Down to Open; the loop ends when the keys run out.
    user::SimulateKey(VK_MENU, true);
    // F is pressed while Alt is still down, which is what makes it the mnemonic of the File menu.
    Press('F');
    user::SimulateKey(VK_MENU, false);
    Press(VK_DOWN);
    // The whole menu loop runs inside this call, so the menu is closed again when it returns.
    static_cast<void>(user::PumpMessages());
    ASSERT_FALSE(whileIdle.empty()) << "the menu loop ran";
    EXPECT_EQ(whileIdle.front(), "Opens a notebook file.");
    EXPECT_EQ(ZnStatusBarHelpLine(frame.StatusBar()), "") << "closing the menu clears the help line";
    EXPECT_FALSE(frame.IsHelpLineShown());
  });
}

// ---------------------------------------------------------------- the filter

TEST_F(Notebook, CtrlZWithNothingToUndoDoesNothingThoughTheMenuWasNeverOpened) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    std::vector<UINT> commands;
    // Records the commands that reach the window. PreTranslateMessage returns true in both halves
    // of the test, so this list alone tells a swallowed Ctrl+Z from one that ran.
    FrameSpy spy(frame.m_hWnd, [&](UINT msg, WPARAM w, LPARAM) {
      if (msg == WM_COMMAND) commands.push_back(static_cast<UINT>(w & 0xFFFF));
    });
    MSG key{frame.m_hWnd, WM_KEYDOWN, 'Z', 0, 0, {}};
    user::SimulateKey(VK_CONTROL, true);
    // Lets the thread take in the Ctrl press before the hand-made Z message is translated.
    static_cast<void>(user::PumpMessages());
    EXPECT_TRUE(frame.PreTranslateMessage(&key)) << "the key is used";
    EXPECT_TRUE(commands.empty());
    frame.ObjectManager()->AddUndoAction(new CMenuTestUndo);
    EXPECT_TRUE(frame.PreTranslateMessage(&key));
    EXPECT_EQ(commands, std::vector<UINT>{328});
    // Ctrl is let go before the body ends, so the frame is not closed with the key held down.
    user::SimulateKey(VK_CONTROL, false);
    static_cast<void>(user::PumpMessages());
  });
}

TEST_F(Notebook, TheFilterSwallowsCommandsThatMayNotRunNow) {
  Started([](CNotebookApp&, CMainFrame& frame) {
    struct Case {
      const char* name;
      UINT id;
      LPARAM lParam;
      bool active;
      bool swallowed;
    };
    const HWND control = frame.StatusBar();
    // For the OLE verbs the low word of lParam decides: it is the control's handle for a control
    // and 0 for a menu or an accelerator, which has 1 in the high word. The handle is cut to 16
    // bits to fit that word.
    const Case cases[] = {
        {"Undo with nothing to undo", 328, 0, false, true},
        {"Delete Page Public of one empty page", 321, 0, false, true},
        {"Setup in a conference", 360, 0, true, true},
        {"Connect in a conference", 361, 0, true, true},
        {"Setup outside one", 360, 0, false, false},
        {"Connect outside one", 361, 0, false, false},
        {"an OLE verb by menu without an object", 405, 0, false, true},
        {"an OLE verb by accelerator", 420, MAKELPARAM(0, 1), false, true},
        {"an OLE verb from a control", 405, static_cast<LPARAM>(HandleValue(control) & 0xFFFF), false, false},
        {"any other command", 336, 0, true, false},
    };
    for (const Case& c : cases) {
      // Set for every row in both directions, so a row does not inherit the conference of the one
      // before.
      frame.ObjectManager()->SetConferenceActive(c.active ? 1 : 0);
      MSG msg{frame.m_hWnd, WM_COMMAND, c.id, c.lParam, 0, {}};
      // True means the message is used up and is not dispatched to the window, whatever state the
      // menu item shows.
      EXPECT_EQ(frame.PreTranslateMessage(&msg) != FALSE, c.swallowed) << c.name;
    }
    frame.ObjectManager()->SetConferenceActive(0);
    AddPage(*frame.ObjectManager(), FALSE);
    AddPage(*frame.ObjectManager(), FALSE);
    MSG del{frame.m_hWnd, WM_COMMAND, 321, 0, 0, {}};
    EXPECT_FALSE(frame.PreTranslateMessage(&del)) << "two pages: the command passes";
  });
}

}  // namespace
