// The viewer's start-up services: the fonts of DOS windows, the F1 filter
// of dialogs and the message pump's offer to the modeless dialogs.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/gdi/font.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/winpath.h"
#include "platform/user/hook.h"
#include "tests/common/fntfile.h"
#include "tests/common/tempdir.h"
#include "tests/sharing/guest/guestrig.h"

using namespace guesttest;

namespace {

// Exercises start-up code against real windows and a private SYSTEM.INI, with each test body run
// inside the viewer's task. Windows made by the helper count the font-change messages they receive
// in a counter held as task state, so a test can tell how often a change was announced. The font
// test pairs that count with a search of the added font resources. The other two drive the message
// filter and the pump directly and look at what was posted, offered or passed on.
int& FontChanges() { return kernel::TaskState<int>(); }

LRESULT CountingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_FONTCHANGE) ++FontChanges();
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// With WS_POPUP the parent argument becomes the owner of a top-level window, while WS_CHILD makes
// a true child. The F1 test builds its chain from both kinds.
HWND MakeWindow(const char* cls, HWND parent, DWORD style) {
  WNDCLASS wc;
  wc.lpfnWndProc = &CountingProc;
  wc.hInstance = kernel::GetTaskInstance();
  wc.lpszClassName = cls;
  RegisterClass(&wc);
  return CreateWindow(cls, "", style, 0, 0, 50, 50, parent, nullptr, wc.hInstance, nullptr);
}

bool HasFamily(const std::string& family) {
  for (const auto& r : gdi::AddedFontResources())
    for (const auto& f : r.families)
      if (f == family) return true;
  return false;
}

TEST(GuestStartup, SystemIniFontKeysAddTheirFilesOnceWithOneFontChange) {
  mdtest::TempDir win("guestfonts");
  // MDWINDIR has to point at the temporary folder before the system folder is asked for and
  // SYSTEM.INI is written, so that fonts and keys both land there.
  mdtest::EnvVar windows("MDWINDIR", win.path().c_str());
  const std::filesystem::path system = kernel::SystemFolder();
  for (const auto& [file, face] : {std::pair{"EGA80WOA.FON", "Ega Test"}, std::pair{"CGA40WOA.FON", "Cga Test"}}) {
    const auto bytes = mdtest::MinimalFnt(face);
    std::ofstream(system / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_TRUE(WritePrivateProfileString("386Enh", "EGA80WOA.FON", "ega80woa.fon", "SYSTEM.INI"));
  // A path is reduced to its file name, which is looked for in the system's folders.
  ASSERT_TRUE(WritePrivateProfileString("386Enh", "CGA40WOA.FON", "D:\\ELSEWHERE\\CGA40WOA.FON", "SYSTEM.INI"));
  // No file of this name is written. The key must neither stop the other two fonts from loading
  // nor cause a font change of its own.
  ASSERT_TRUE(WritePrivateProfileString("386Enh", "woafont", "missing.fon", "SYSTEM.INI"));
  AsViewer([] {
    // The listener is a top-level window because WM_FONTCHANGE is broadcast to those. It must
    // exist before the fonts are loaded or the count would stay at 0.
    const HWND listener = MakeWindow("FontListener", nullptr, WS_POPUP);
    guest::LoadExtraFonts();
    // Two files were added but the count is 1: the change is announced once for the whole load,
    // not once per file.
    EXPECT_EQ(FontChanges(), 1);
    EXPECT_TRUE(HasFamily("Ega Test"));
    EXPECT_TRUE(HasFamily("Cga Test"));
    guest::LoadExtraFonts();
    EXPECT_EQ(FontChanges(), 1) << "each file is added once";
    guest::RemoveExtraFonts();
    // Removal also announces once for both files, which takes the count from 1 to 2.
    EXPECT_EQ(FontChanges(), 2);
    EXPECT_TRUE(gdi::AddedFontResources().empty());
    guest::RemoveExtraFonts();
    EXPECT_EQ(FontChanges(), 2) << "nothing left to remove";
    DestroyWindow(listener);
  });
}

TEST(GuestStartup, F1InADialogAsksTheDialogsParentForHelp) {
  AsViewer([] {
    const HWND parent = MakeWindow("HelpParent", nullptr, WS_POPUP);
    const HWND dialog = MakeWindow("HelpDialog", parent, WS_POPUP);
    const HWND edit = MakeWindow("HelpEdit", dialog, WS_CHILD);
    guest::LinkState& link = guest::Link();
    link.helpHook = SetWindowsHookEx(WH_MSGFILTER, &guest::HELPHANDLERPROC, kernel::GetTaskInstance(), GetCurrentTask());
    ASSERT_NE(link.helpHook, nullptr);
    // The key is aimed at the edit control, so the handler has to get from the control to its
    // dialog and from there to the dialog's parent.
    MSG f1{edit, WM_KEYDOWN, VK_F1, 0};
    // A true answer means the filter has consumed the key, so the dialog does not handle it as
    // well.
    EXPECT_TRUE(CallMsgFilter(&f1, MSGF_DIALOGBOX));
    MSG posted;
    ASSERT_TRUE(PeekMessage(&posted, parent, 0, 0, PM_REMOVE));
    EXPECT_EQ(posted.message, guest::WM_GUESTHELP);
    EXPECT_FALSE(PeekMessage(&posted, dialog, 0, 0, PM_REMOVE));

    struct Case {
      const char* name;
      MSG msg;
      int code;
      bool passSystemKeys;
    };
    // Each row departs from the accepted F1 message in one respect only, so a failure points at
    // the condition that was missed.
    const Case passedOn[] = {
        {"system keys go to the host", MSG{edit, WM_KEYDOWN, VK_F1, 0}, MSGF_DIALOGBOX, true},
        {"another key", MSG{edit, WM_KEYDOWN, VK_F1 + 1, 0}, MSGF_DIALOGBOX, false},
        {"a key-up", MSG{edit, WM_KEYUP, VK_F1, 0}, MSGF_DIALOGBOX, false},
        {"a menu's message", MSG{edit, WM_KEYDOWN, VK_F1, 0}, MSGF_MENU, false},
    };
    for (const Case& c : passedOn) {
      SCOPED_TRACE(c.name);
      link.passSystemKeys = c.passSystemKeys;
      // The filter takes a pointer to a changeable message, while the table is const, so each row
      // is copied first.
      MSG m = c.msg;
      EXPECT_FALSE(CallMsgFilter(&m, c.code));
      EXPECT_FALSE(PeekMessage(&posted, parent, 0, 0, PM_REMOVE));
    }
    EXPECT_TRUE(UnhookWindowsHookEx(link.helpHook));
    link.helpHook = nullptr;
    // Destroying the owner also destroys the dialog it owns, and the edit control with it.
    DestroyWindow(parent);
  });
}

TEST(GuestStartup, ThePumpOffersEachMessageToTheDialogsFirst) {
  AsViewer([] {
    const HWND w = MakeWindow("PumpTarget", nullptr, WS_POPUP);
    std::vector<UINT> offered;
    int ticks = 0;
    guest::Entries().PumpTick = [&] { ++ticks; };
    // Answering true for the first message claims it for a dialog; the second is declined and left
    // to the pump's normal handling.
    guest::Entries().DialogMessage = [&](MSG& msg) {
      offered.push_back(msg.message);
      return msg.message == WM_USER + 1;
    };
    // An empty queue is not a reason to stop: the call still answers true and still ticks, which
    // is why three calls give three ticks for only two messages.
    EXPECT_TRUE(guest::Relinquish()) << "nothing waiting";
    PostMessage(w, WM_USER + 1, 0, 0);
    PostMessage(w, WM_USER + 2, 0, 0);
    EXPECT_TRUE(guest::Relinquish());
    EXPECT_TRUE(guest::Relinquish());
    EXPECT_EQ(offered, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
    EXPECT_EQ(ticks, 3);
    // Only the quit message turns the answer false, and the pump also records it in the link state
    // for code that did not make this call.
    PostQuitMessage(0);
    EXPECT_FALSE(guest::Relinquish());
    EXPECT_TRUE(guest::Link().quitting);
    DestroyWindow(w);
  });
}

}  // namespace
