// Menus: resources, item states, the menu bar, and an accelerator whose
// item is grey.
#include <string>

#include "platform/user/accel.h"
#include "platform/user/menu.h"
#include "usertest.h"

namespace usertest {
namespace {

// Loads a menu from static tables, queries and edits it, then attaches it to a window and sends it
// accelerator keys. The tables are flat lists: MF_POPUP opens a level and MF_END marks the last
// item of one, so Exit closes File and the flag on Edit closes the bar. kMain feeds LoadMenu, and
// the ids in kKeys refer to its items. The steps share one menu, so each leaves it as the next
// expects, with Paste grey again before the accelerators run.
constexpr user::MenuItemTemplate kMain[] = {
    {MF_POPUP, 0, "&File"},
    {MF_STRING, 100, "&New"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, 101, "E&xit"},
    {MF_POPUP | MF_END, 0, "&Edit"},
    {MF_STRING | MF_GRAYED, 200, "&Paste"},
    {MF_STRING | MF_CHECKED | MF_END, 201, "&Grid"},
};
// Neither row has MF_END, so both the bar and the File level stay open and loading must fail.
constexpr user::MenuItemTemplate kBroken[] = {{MF_POPUP, 0, "&File"}, {MF_STRING, 100, "&New"}};
constexpr user::MenuResource kMenus[] = {{0, "MAINMENU", kMain}, {3, nullptr, kBroken}};
// F5 names New, F6 the grey Paste, and F7 an id that no menu item has.
constexpr ACCEL kKeys[] = {{FVIRTKEY, VK_F5, 100}, {FVIRTKEY, VK_F6, 200}, {FVIRTKEY, VK_F7, 999}};
constexpr user::AcceleratorResource kAccels[] = {{0, "KEYS", kKeys}};

class MenuTest : public UserTest {};

TEST_F(MenuTest, ResourcesStatesAndTheMenuBar) {
  RunTask([] {
    const HINSTANCE inst = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x6161});
    user::RegisterMenuTable(inst, kMenus);
    EXPECT_EQ(LoadMenu(inst, "NOMENU"), nullptr);
    EXPECT_EQ(LoadMenu(inst, MAKEINTRESOURCE(3)), nullptr) << "a level without its end";
    const HMENU bar = LoadMenu(inst, "mainmenu");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetMenuItemCount(bar), 2);
    const HMENU file = GetSubMenu(bar, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(GetMenuItemCount(file), 3);
    // The separator counts as an item: New is 0, the separator 1 and Exit 2.
    EXPECT_EQ(GetMenuItemID(file, 2), 101u);
    EXPECT_EQ(GetMenuItemID(bar, 0), static_cast<UINT>(-1)) << "a pop-up item";
    // For a pop-up the item count sits above the low byte, so File's three items give 3 << 8.
    EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION), (3u << 8) | MF_POPUP);
    EXPECT_EQ(GetMenuState(bar, 201, MF_BYCOMMAND), MF_CHECKED) << "found through the pop-ups";
    EXPECT_EQ(GetMenuState(bar, 999, MF_BYCOMMAND), static_cast<UINT>(-1));
    // The return value is the state before the call, so the next line sees MF_ENABLED.
    EXPECT_EQ(EnableMenuItem(bar, 200, MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(bar, 200, MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(CheckMenuItem(bar, 201, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
    EXPECT_EQ(EnableMenuItem(bar, 999, MF_GRAYED), static_cast<UINT>(-1));
    char text[32];
    // The ampersand is counted and the closing null is not.
    EXPECT_EQ(GetMenuString(bar, 101, text, sizeof text, MF_BYCOMMAND), 5);
    EXPECT_STREQ(text, "E&xit");
    // The new item goes in front of 101, inside File, and takes Exit's old position 2.
    EXPECT_TRUE(InsertMenu(bar, 101, MF_BYCOMMAND | MF_STRING, 102, "&Save"));
    EXPECT_EQ(GetMenuItemID(file, 2), 102u);
    EXPECT_TRUE(DeleteMenu(bar, 102, MF_BYCOMMAND));
    EXPECT_FALSE(AppendMenu(bar, MF_POPUP, 0x1234, "bad")) << "no such pop-up";

    const HWND w = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
    RECT before, after;
    GetClientRect(w, &before);
    ASSERT_TRUE(SetMenu(w, bar));
    EXPECT_EQ(GetMenu(w), bar);
    GetClientRect(w, &after);
    EXPECT_EQ(before.bottom - after.bottom, GetSystemMetrics(SM_CYMENU)) << "the bar takes its row";
    const HMENU sys = GetSystemMenu(w, FALSE);
    EXPECT_EQ(GetMenuState(sys, SC_CLOSE, MF_BYCOMMAND), MF_STRING);
    EXPECT_EQ(GetSystemMenu(w, FALSE), sys);

    // Accelerators look at the bar: F5 (New) runs, F6 (Paste, grey) is used up silently,
    // F7 has no item and runs.
    user::RegisterAcceleratorTables(inst, kAccels);
    const HACCEL keys = LoadAccelerators(inst, "KEYS");
    struct Case {
      WPARAM key;
      std::vector<UINT> sent;
    };
    const Case cases[] = {
        {VK_F5, {WM_INITMENU, WM_INITMENUPOPUP, WM_COMMAND}},
        {VK_F6, {WM_INITMENU, WM_INITMENUPOPUP}},
        {VK_F7, {WM_COMMAND}},
    };
    for (const Case& c : cases) {
      TheLog().Clear();
      // A fresh message per key, handed straight to TranslateAccelerator without passing through
      // the queue.
      MSG msg{w, WM_KEYDOWN, c.key, 1, 0, {}};
      EXPECT_TRUE(TranslateAccelerator(w, keys, &msg));
      // The menu is initialised before its item's state is tested, so a grey item still causes
      // both init messages but no WM_COMMAND.
      EXPECT_EQ(TheLog().Messages(w, {WM_INITMENU, WM_INITMENUPOPUP, WM_COMMAND}), c.sent) << c.key;
    }
    TheLog().Clear();
    MSG paste{w, WM_KEYDOWN, VK_F6, 1, 0, {}};
    TranslateAccelerator(w, keys, &paste);
    for (const Entry& e : TheLog().Entries()) {
      if (e.msg == WM_INITMENUPOPUP) {
        EXPECT_EQ(reinterpret_cast<HMENU>(e.wParam), GetSubMenu(bar, 1));
        EXPECT_EQ(LOWORD(e.lParam), 1u) << "the pop-up's place in the bar";
      }
    }

    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(IsMenu(bar)) << "the bar goes with its window";
    EXPECT_FALSE(IsMenu(sys));
  });
}

}  // namespace
}  // namespace usertest
