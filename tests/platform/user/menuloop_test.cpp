// The menu loop: the menu bar and the system menu by keys and mouse, the
// messages the owner gets, the message filter, floating pop-ups, an open
// menu saved as a picture, and moving and sizing a window by keys.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include "platform/user/menu.h"
#include "tests/common/pictures.h"
#include "usertest.h"

namespace usertest {
namespace {

constexpr UINT kNew = 100, kOpen = 101, kExit = 102, kOne = 110, kTwo = 111;
constexpr UINT kUndo = 200, kCopy = 201, kHelp = 300;

// File: New, -, Open, Recent > (One, Two), Exit; Edit: Undo (grey), Copy;
// Help: a command on the bar itself.
HMENU MakeBar() {
  HMENU recent = CreatePopupMenu();
  AppendMenu(recent, MF_STRING, kOne, "&One");
  AppendMenu(recent, MF_STRING, kTwo, "&Two");
  HMENU file = CreatePopupMenu();
  AppendMenu(file, MF_STRING, kNew, "&New\tCtrl+N");
  AppendMenu(file, MF_SEPARATOR, 0, nullptr);
  AppendMenu(file, MF_STRING | MF_CHECKED, kOpen, "&Open...");
  AppendMenu(file, MF_POPUP, static_cast<UINT>(reinterpret_cast<std::uintptr_t>(recent)), "&Recent");
  AppendMenu(file, MF_STRING, kExit, "E&xit");
  HMENU edit = CreatePopupMenu();
  AppendMenu(edit, MF_STRING | MF_GRAYED, kUndo, "&Undo\tCtrl+Z");
  AppendMenu(edit, MF_STRING, kCopy, "&Copy");
  HMENU bar = CreateMenu();
  AppendMenu(bar, MF_POPUP, static_cast<UINT>(reinterpret_cast<std::uintptr_t>(file)), "&File");
  AppendMenu(bar, MF_POPUP, static_cast<UINT>(reinterpret_cast<std::uintptr_t>(edit)), "&Edit");
  AppendMenu(bar, MF_STRING, kHelp, "&Help");
  return bar;
}

void Press(UINT vk) {
  user::SimulateKey(vk, true);
  user::SimulateKey(vk, false);
}

// Scripted keys, in words: "Alt" and "F10" alone, "Alt+F" (Alt with a
// key), arrows, "Enter", "Esc", "Space" and single letters.
void Type(const std::string& keys) {
  std::istringstream in(keys);
  std::string k;
  auto vkOf = [](const std::string& name) -> UINT {
    if (name == "Down") return VK_DOWN;
    if (name == "Up") return VK_UP;
    if (name == "Left") return VK_LEFT;
    if (name == "Right") return VK_RIGHT;
    if (name == "Enter") return VK_RETURN;
    if (name == "Esc") return VK_ESCAPE;
    if (name == "Space") return VK_SPACE;
    if (name == "F10") return VK_F10;
    if (name == "Alt") return VK_MENU;
    return static_cast<UINT>(std::toupper(static_cast<unsigned char>(name[0])));
  };
  while (in >> k) {
    if (k.rfind("Alt+", 0) == 0) {
      user::SimulateKey(VK_MENU, true);
      Press(vkOf(k.substr(4)));
      user::SimulateKey(VK_MENU, false);
    } else {
      Press(vkOf(k));
    }
  }
}

// What the menu chose: WM_COMMAND's id and WM_SYSCOMMAND's command (0 for
// none), as the window received them.
struct Chosen {
  UINT command = 0;
  UINT sys = 0;
  bool operator==(const Chosen&) const = default;
};

Chosen ChosenOf(HWND w) {
  Chosen c;
  for (const Entry& e : TheLog().Entries()) {
    if (e.hwnd != w) continue;
    if (e.msg == WM_COMMAND && e.lParam == 0) c.command = static_cast<UINT>(e.wParam);
    const UINT sc = static_cast<UINT>(e.wParam) & 0xFFF0;
    if (e.msg == WM_SYSCOMMAND && sc != SC_KEYMENU && sc != SC_MOUSEMENU) c.sys = sc;
  }
  return c;
}

// A window with the bar that ignores Close, so that choosing it leaves
// the window to look at.
HWND MakeFrame(int x = 40, int y = 40) {
  SetHandler([](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) return 0;
    return std::nullopt;
  });
  HWND w = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, 400, 300, nullptr, "Notebook");
  EXPECT_TRUE(SetMenu(w, MakeBar()));
  SetActiveWindow(w);
  SetFocus(w);
  return w;
}

POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// A point on the bar's item pos.
POINT BarItemPoint(HWND w, int pos) {
  RECT r{};
  EXPECT_TRUE(user::GetMenuItemScreenRect(w, GetMenu(w), pos, &r));
  return Centre(r);
}

// A point on item pos of the open pop-up whose window is popup.
POINT PopupItemPoint(HWND popup, HMENU menu, int pos) {
  RECT r{};
  EXPECT_TRUE(user::GetMenuItemScreenRect(popup, menu, pos, &r));
  return Centre(r);
}

// Runs fn with the open pop-up's window the first time the loop goes idle.
void OnFirstIdle(std::function<void(HWND)> fn) {
  auto done = std::make_shared<bool>(false);
  SetHandler([fn, done](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
    if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) return 0;
    if (msg == WM_ENTERIDLE && wParam == MSGF_MENU && !*done) {
      *done = true;
      fn(reinterpret_cast<HWND>(lParam));
    }
    return std::nullopt;
  });
}

class MenuLoopTest : public UserTest {};

TEST_F(MenuLoopTest, KeysOpenTheBarAndChooseAnItem) {
  struct Case {
    const char* keys;
    Chosen chosen;
  };
  const Case cases[] = {
      {"Alt Down Enter", {kNew, 0}},
      {"F10 Down Enter", {kNew, 0}},
      {"Alt+F Down Enter", {kOpen, 0}},  // the separator is passed over
      {"Alt+F Up Enter", {kExit, 0}},    // and the list wraps round
      {"Alt+F R Enter", {kOne, 0}},      // a mnemonic opens the cascade with its first item lit
      {"Alt+F Down Down Right Down Enter", {kTwo, 0}},
      {"Alt+F Down Down Right Left Down Enter", {kExit, 0}},  // Left closes the cascade
      {"Alt+F x", {kExit, 0}},                                // a mnemonic in the pop-up chooses
      {"Alt+F Right Down Enter", {kCopy, 0}},                 // Right opens the next pop-up
      {"Alt+E Enter", {0, 0}},                                // Undo is grey
      {"Alt+F Esc Right Down Down Enter", {kCopy, 0}},        // Esc leaves the bar lit
      {"Alt+F Esc Esc", {0, 0}},
      {"Alt+H", {kHelp, 0}},  // a command on the bar itself
      {"Alt Right Right Enter", {kHelp, 0}},
      {"Alt Left Down Up Enter", {0, SC_CLOSE}},  // left of File: the system menu
      {"Alt+Space Up Enter", {0, SC_CLOSE}},
      {"Alt+Space Enter", {0, 0}},  // Restore is grey while the window is normal
      {"Alt+F Alt", {0, 0}},        // Alt again leaves the menu
  };
  for (const Case& c : cases) {
    RunTask([&] {
      HWND w = MakeFrame();
      TheLog().Clear();
      Type(c.keys);
      user::PumpMessages();
      EXPECT_EQ(ChosenOf(w), c.chosen) << c.keys;
      EXPECT_EQ(user::OpenMenuWindow(), nullptr);
      EXPECT_EQ(GetMenuState(GetMenu(w), 0, MF_BYPOSITION) & MF_HILITE, 0u) << c.keys << ": nothing stays lit";
      DestroyWindow(w);
    });
  }
}

TEST_F(MenuLoopTest, AnAltKeyWithoutAMnemonicBeepsAndOpensNothing) {
  RunTask([] {
    HWND w = MakeFrame();
    TheLog().Clear();
    user::ClearBeepLog();
    Type("Alt+Q");
    user::PumpMessages();
    EXPECT_TRUE(TheLog().Messages(w, {WM_INITMENU, WM_ENTERMENULOOP}).empty());
    EXPECT_EQ(user::BeepLog().size(), 1u);
  });
}

TEST_F(MenuLoopTest, TheOwnerHearsTheLoopInOrder) {
  RunTask([] {
    HWND w = MakeFrame();
    HMENU bar = GetMenu(w);
    HMENU file = GetSubMenu(bar, 0);
    TheLog().Clear();
    Type("Alt+F Down Enter");
    user::PumpMessages();
    const std::vector<UINT> wanted{WM_ENTERMENULOOP, WM_EXITMENULOOP, WM_INITMENU, WM_INITMENUPOPUP,
                                   WM_MENUSELECT, WM_COMMAND};
    std::vector<std::string> seen;
    for (const Entry& e : TheLog().Entries()) {
      if (e.hwnd != w || std::find(wanted.begin(), wanted.end(), e.msg) == wanted.end()) continue;
      char line[96];
      if (e.msg == WM_MENUSELECT) {
        std::snprintf(line, sizeof line, "select %lx %x %s", static_cast<unsigned long>(e.wParam),
                      user::FlagsOfSelect(e.lParam),
                      user::MenuOfSelect(e.lParam) == bar ? "bar" : user::MenuOfSelect(e.lParam) == file ? "file" : "none");
      } else if (e.msg == WM_INITMENU) {
        std::snprintf(line, sizeof line, "init %s", reinterpret_cast<HMENU>(e.wParam) == bar ? "bar" : "?");
      } else if (e.msg == WM_INITMENUPOPUP) {
        std::snprintf(line, sizeof line, "popup %s %u %u", reinterpret_cast<HMENU>(e.wParam) == file ? "file" : "?",
                      LOWORD(e.lParam), HIWORD(e.lParam));
      } else {
        std::snprintf(line, sizeof line, "%s %lu", e.msg == WM_COMMAND ? "command" : e.msg == WM_ENTERMENULOOP ? "enter" : "exit",
                      static_cast<unsigned long>(e.wParam));
      }
      seen.push_back(line);
    }
    char fileSel[64];
    std::snprintf(fileSel, sizeof fileSel, "select %lx %x bar", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(file)),
                  MF_POPUP | MF_HILITE);
    const std::vector<std::string> expected{
        "enter 0",
        "init bar",
        fileSel,
        "popup file 0 0",
        "select 64 80 file",  // New (100) lit: MF_HILITE
        "select 65 88 file",  // Open (101): MF_HILITE and MF_CHECKED
        "select 0 ffff none", // closed
        "exit 0",
        "command 101",
    };
    EXPECT_EQ(seen, expected);
  });
}

// The filter sees each message of the loop with MSGF_MENU and can use one up.
std::vector<int> g_filterCodes;
LRESULT EatDown(int code, WPARAM, LPARAM lParam) {
  const MSG* m = reinterpret_cast<const MSG*>(lParam);
  g_filterCodes.push_back(code);
  return code == MSGF_MENU && m->message == WM_KEYDOWN && m->wParam == VK_DOWN;
}

TEST_F(MenuLoopTest, TheMessageFilterSeesTheLoopAndCanSwallowAKey) {
  RunTask([] {
    HWND w = MakeFrame();
    g_filterCodes.clear();
    HHOOK hook = SetWindowsHookEx(WH_MSGFILTER, EatDown, nullptr, GetCurrentTask());
    ASSERT_NE(hook, nullptr);
    TheLog().Clear();
    Type("Alt+F Down Enter");
    user::PumpMessages();
    EXPECT_EQ(ChosenOf(w), (Chosen{kNew, 0})) << "Down never reached the menu";
    EXPECT_FALSE(g_filterCodes.empty());
    EXPECT_EQ(std::count(g_filterCodes.begin(), g_filterCodes.end(), MSGF_MENU),
              static_cast<long>(g_filterCodes.size()));
    UnhookWindowsHookEx(hook);
  });
}

TEST_F(MenuLoopTest, AKeyPostedFromIdleChoosesTheLitItem) {
  // As a program that answers F1 in a menu with help on the lit item does.
  RunTask([] {
    HWND w = MakeFrame();
    int idles = 0;
    HWND idleWindow = nullptr;
    SetHandler([&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
      if (msg == WM_ENTERIDLE && wParam == MSGF_MENU && idles++ == 0) {
        idleWindow = reinterpret_cast<HWND>(lParam);
        PostMessage(hwnd, WM_KEYDOWN, VK_RETURN, 0);
      }
      return std::nullopt;
    });
    TheLog().Clear();
    Type("Alt+E Down");
    user::PumpMessages();
    EXPECT_EQ(ChosenOf(w), (Chosen{kCopy, 0}));
    EXPECT_EQ(idles, 1);
    EXPECT_NE(idleWindow, nullptr) << "the open pop-up's window";
    EXPECT_FALSE(IsWindow(idleWindow)) << "gone with the loop";
  });
}

TEST_F(MenuLoopTest, TheMouseOpensAndChooses) {
  RunTask([] {
    HWND w = MakeFrame();
    HMENU file = GetSubMenu(GetMenu(w), 0);
    HMENU edit = GetSubMenu(GetMenu(w), 1);
    // A click on Edit opens its pop-up, which stays; a click on Copy chooses it.
    TheLog().Clear();
    OnFirstIdle([&](HWND popup) { user::SimulateClick(PopupItemPoint(popup, edit, 1)); });
    user::SimulateClick(BarItemPoint(w, 1));
    user::PumpMessages();
    EXPECT_EQ(ChosenOf(w), (Chosen{kCopy, 0}));
    bool byMouse = false;
    for (const Entry& e : TheLog().Entries())
      if (e.msg == WM_MENUSELECT && e.wParam == kCopy) byMouse = (user::FlagsOfSelect(e.lParam) & MF_MOUSESELECT) != 0;
    EXPECT_TRUE(byMouse);

    // Press on File, drag down onto Open, let go there.
    TheLog().Clear();
    OnFirstIdle([&](HWND popup) {
      user::SimulateMouseMove(PopupItemPoint(popup, file, 2));
      user::SimulateButton(VK_LBUTTON, false);
    });
    user::SimulateMouseMove(BarItemPoint(w, 0));
    user::SimulateButton(VK_LBUTTON, true);
    user::PumpMessages();
    EXPECT_EQ(ChosenOf(w), (Chosen{kOpen, 0}));

    // Over Recent its cascade opens; a click on Two there chooses it.
    TheLog().Clear();
    OnFirstIdle([&](HWND popup) {
      user::SimulateMouseMove(PopupItemPoint(popup, file, 3));
      OnFirstIdle([&](HWND cascade) { user::SimulateClick(PopupItemPoint(cascade, GetSubMenu(file, 3), 1)); });
    });
    user::SimulateClick(BarItemPoint(w, 0));
    user::PumpMessages();
    EXPECT_EQ(ChosenOf(w), (Chosen{kTwo, 0}));

    // A grey item does nothing; a click outside closes the menu.
    TheLog().Clear();
    OnFirstIdle([&](HWND popup) {
      user::SimulateClick(PopupItemPoint(popup, edit, 0));
      user::SimulateClick(POINT{700, 700});
    });
    user::SimulateClick(BarItemPoint(w, 1));
    user::PumpMessages();
    EXPECT_EQ(ChosenOf(w), (Chosen{0, 0}));
    EXPECT_EQ(TheLog().Messages(w, {WM_EXITMENULOOP}).size(), 1u);

    // Two quick clicks on the system-menu box close the window.
    TheLog().Clear();
    OnFirstIdle([](HWND) {});
    RECT wr{};
    GetWindowRect(w, &wr);
    const POINT box{wr.left + GetSystemMetrics(SM_CXFRAME) + 4, wr.top + GetSystemMetrics(SM_CYFRAME) + 4};
    user::SimulateClick(box);
    user::SimulateClick(box);
    user::PumpMessages();
    EXPECT_EQ(ChosenOf(w), (Chosen{0, SC_CLOSE}));
    bool initSystem = false;
    for (const Entry& e : TheLog().Entries())
      if (e.msg == WM_INITMENUPOPUP && HIWORD(e.lParam) == 1) initSystem = true;
    EXPECT_TRUE(initSystem) << "the system menu opened first";
  });
}

TEST_F(MenuLoopTest, TrackPopupMenuChoosesAndAnOpenMenuSavesAsPng) {
  RunTask([] {
    HWND w = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400, 300, nullptr, "Snapshot");
    SetActiveWindow(w);
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 302, "&New Page");
    AppendMenu(menu, MF_STRING, 300, "&Current Page");
    AppendMenu(menu, MF_STRING | MF_GRAYED, 303, "New &Private Page");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, 304, "&Quit Snapshot\tEsc");

    const auto dir = std::filesystem::temp_directory_path() / ("md_menuloop_" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(dir);
    const std::string png = (dir / "menu.png").string();
    RECT shown{};
    std::string size;
    bool nested = true;
    SetHandler([&](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
      if (msg != WM_ENTERIDLE || !size.empty()) return std::nullopt;
      HWND popup = reinterpret_cast<HWND>(lParam);
      GetWindowRect(popup, &shown);
      size = std::to_string(shown.right - shown.left) + " " + std::to_string(shown.bottom - shown.top);
      HDC dc = GetWindowDC(popup);
      EXPECT_TRUE(gdi::SavePNG(dc, png.c_str()));
      ReleaseDC(popup, dc);
      nested = TrackPopupMenu(menu, 0, 0, 0, 0, w, nullptr) != FALSE;
      user::SimulateMouseMove(PopupItemPoint(popup, menu, 1));
      user::SimulateButton(VK_RBUTTON, true);
      user::SimulateButton(VK_RBUTTON, false);  // the right button chooses too
      return std::nullopt;
    });
    TheLog().Clear();
    EXPECT_TRUE(TrackPopupMenu(menu, TPM_CENTERALIGN | TPM_RIGHTBUTTON, 300, 200, 0, w, nullptr));
    EXPECT_FALSE(nested) << "one menu at a time";
    EXPECT_EQ(shown.left, 300 - (shown.right - shown.left) / 2) << "centred on the point";
    EXPECT_EQ(shown.top, 200);
    EXPECT_EQ(mdtest::PictureSize(png), size);
    MSG m{};
    ASSERT_TRUE(PeekMessage(&m, w, WM_COMMAND, WM_COMMAND, PM_REMOVE)) << "posted before it returns";
    EXPECT_EQ(m.wParam, 300u);
    EXPECT_EQ(m.lParam, 0);
    const auto init = TheLog().Messages(w, {WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_EXITMENULOOP});
    EXPECT_EQ(init, (std::vector<UINT>{WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_EXITMENULOOP}));

    // Without TPM_RIGHTBUTTON the right button chooses nothing; Esc closes.
    size.clear();
    SetHandler([&](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
      if (msg != WM_ENTERIDLE || !size.empty()) return std::nullopt;
      size = "done";
      HWND popup = reinterpret_cast<HWND>(lParam);
      user::SimulateMouseMove(PopupItemPoint(popup, menu, 0));
      user::SimulateButton(VK_RBUTTON, true);
      user::SimulateButton(VK_RBUTTON, false);
      Press(VK_ESCAPE);
      return std::nullopt;
    });
    EXPECT_TRUE(TrackPopupMenu(menu, 0, 300, 200, 0, w, nullptr));
    EXPECT_FALSE(PeekMessage(&m, w, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_FALSE(TrackPopupMenu(reinterpret_cast<HMENU>(std::uintptr_t{0x1234}), 0, 0, 0, 0, w, nullptr));
    EXPECT_FALSE(TrackPopupMenu(menu, 0, 0, 0, 0, nullptr, nullptr));
    DestroyMenu(menu);
    std::filesystem::remove_all(dir);
  });
}

TEST_F(MenuLoopTest, TheSystemMenuMovesAndSizesByKeys) {
  struct Case {
    const char* keys;
    int dx, dy, dw, dh;
  };
  const Case cases[] = {
      {"Alt+Space M Right Right Down Enter", 16, 8, 0, 0},
      {"Alt+Space M Left Up Esc", 0, 0, 0, 0},  // Esc puts it back
      {"Alt+Space S Right Right Down Down Enter", 0, 0, 8, 8},  // the first arrow of an axis picks its edge
      {"Alt+Space S Left Left Up Up Up Enter", -8, -16, 8, 16},
  };
  for (const Case& c : cases) {
    RunTask([&] {
      HWND w = MakeFrame(100, 100);
      RECT before{};
      GetWindowRect(w, &before);
      Type(c.keys);
      user::PumpMessages();
      RECT after{};
      GetWindowRect(w, &after);
      EXPECT_EQ(after.left - before.left, c.dx) << c.keys;
      EXPECT_EQ(after.top - before.top, c.dy) << c.keys;
      EXPECT_EQ((after.right - after.left) - (before.right - before.left), c.dw) << c.keys;
      EXPECT_EQ((after.bottom - after.top) - (before.bottom - before.top), c.dh) << c.keys;
      DestroyWindow(w);
    });
  }
  // A maximised window neither moves nor sizes: both items are grey.
  RunTask([] {
    HWND w = MakeFrame(100, 100);
    ShowWindow(w, SW_SHOWMAXIMIZED);
    TheLog().Clear();
    Type("Alt+Space M Esc Esc");
    user::PumpMessages();
    EXPECT_EQ(ChosenOf(w).sys, 0u);
    HMENU sys = GetSystemMenu(w, FALSE);
    EXPECT_NE(GetMenuState(sys, SC_MOVE, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(GetMenuState(sys, SC_RESTORE, MF_BYCOMMAND) & MF_GRAYED, 0u);
  });
}

}  // namespace
}  // namespace usertest
