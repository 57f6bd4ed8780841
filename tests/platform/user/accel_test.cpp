// Accelerator tables: loading by name and number, and the keys that match.
#include "platform/user/accel.h"
#include "usertest.h"

namespace usertest {
namespace {

// Checks that accelerator tables are found by name or number under the module that registered
// them, and that a matching key message becomes a WM_COMMAND. The test registers the tables below,
// loads one, then runs a list of cases, holding keys down through simulated input and passing a
// hand-built message to TranslateAccelerator. Results are read from the shared message log, so it
// is cleared just before each translation.
constexpr ACCEL kMain[] = {
    {FVIRTKEY | FCONTROL, 'N', 100},
    {FVIRTKEY, VK_F5, 101},
    {FVIRTKEY | FSHIFT, VK_F5, 102},
    {FVIRTKEY | FALT, VK_F4, 103},
    {0, 'x', 104},
};
constexpr ACCEL kOther[] = {{FVIRTKEY, VK_F1, 200}};
// A table goes by a name or by a number; the other field is 0 or null.
constexpr user::AcceleratorResource kTables[] = {
    {0, "MAINACCEL", kMain},
    {7, nullptr, kOther},
};

class AccelTest : public UserTest {};

// Leaves out TranslateMessage, so simulated keys produce no WM_CHAR of their own.
void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

TEST_F(AccelTest, KeysWithTheirShiftStatesSendCommandsWithCodeOne) {
  RunTask([] {
    const HINSTANCE inst = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x5151});
    user::RegisterAcceleratorTables(inst, kTables);
    const HACCEL main = LoadAccelerators(inst, "mainaccel");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(LoadAccelerators(inst, "MAINACCEL"), main);
    EXPECT_NE(LoadAccelerators(inst, MAKEINTRESOURCE(7)), nullptr);
    EXPECT_EQ(LoadAccelerators(inst, MAKEINTRESOURCE(8)), nullptr) << "no such table";
    EXPECT_EQ(LoadAccelerators(nullptr, "MAINACCEL"), nullptr) << "another module's";

    const HWND w = MakeWindow(WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100);
    SetFocus(w);
    Pump();
    struct Case {
      const char* what;
      std::vector<UINT> held;
      UINT message;
      WPARAM key;
      int command;  // -1: none
    };
    // Shift states must match exactly, so Ctrl+F5 does not fall back to plain F5. Alt is not held
    // for Alt+F4: WM_SYSKEYDOWN itself stands for it.
    const Case cases[] = {
        {"Ctrl+N", {VK_CONTROL}, WM_KEYDOWN, 'N', 100},
        {"N alone", {}, WM_KEYDOWN, 'N', -1},
        {"F5", {}, WM_KEYDOWN, VK_F5, 101},
        {"Shift+F5 picks its own entry", {VK_SHIFT}, WM_KEYDOWN, VK_F5, 102},
        {"Ctrl+F5 matches none", {VK_CONTROL}, WM_KEYDOWN, VK_F5, -1},
        {"Alt+F4 as a system key", {}, WM_SYSKEYDOWN, VK_F4, 103},
        {"a key's release", {}, WM_KEYUP, VK_F5, -1},
        {"a character entry", {}, WM_CHAR, 'x', 104},
        {"a character entry is not a virtual key", {}, WM_KEYDOWN, 'x', -1},
    };
    for (const Case& c : cases) {
      for (UINT vk : c.held) user::SimulateKey(vk, true);
      // The held keys must be taken from the queue before the translation, and their messages must
      // be out of the log.
      Pump();
      TheLog().Clear();
      MSG msg{w, c.message, c.key, 1, 0, {}};
      EXPECT_EQ(TranslateAccelerator(w, main, &msg), c.command >= 0 ? TRUE : FALSE) << c.what;
      std::vector<std::pair<WPARAM, LPARAM>> commands;
      for (const Entry& e : TheLog().Entries())
        if (e.msg == WM_COMMAND) commands.emplace_back(e.wParam, e.lParam);
      if (c.command >= 0) {
        // The low word 0 says no control sent the command, the high word 1 that an accelerator
        // did.
        EXPECT_EQ(commands, (std::vector<std::pair<WPARAM, LPARAM>>{{c.command, MAKELPARAM(0, 1)}})) << c.what;
      } else {
        EXPECT_TRUE(commands.empty()) << c.what;
      }
      // A key left down would change the next case.
      for (UINT vk : c.held) user::SimulateKey(vk, false);
      Pump();
    }
    MSG msg{w, WM_KEYDOWN, VK_F5, 1, 0, {}};
    EXPECT_FALSE(TranslateAccelerator(w, nullptr, &msg));
    EXPECT_FALSE(TranslateAccelerator(w, reinterpret_cast<HACCEL>(std::uintptr_t{0x7777}), &msg)) << "a bad handle";
  });
}

}  // namespace
}  // namespace usertest
