// Window classes, creation and destruction, the tree, words, properties,
// state, position and finding.
#include <cstring>

#include "platform/kernel/module.h"
#include "usertest.h"

namespace {

using usertest::kClass;
using usertest::MakeWindow;
using usertest::TheLog;
using usertest::UserTest;

class WindowTest : public UserTest {};

// Does nothing but the default processing, so windows with this procedure leave no trace in the
// log.
LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Fills in what registration needs; extra bytes, brush and menu are left to the caller.
WNDCLASS PlainClass(const char* name, HINSTANCE instance, UINT style = 0) {
  WNDCLASS wc;
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = name;
  wc.hInstance = instance;
  wc.style = style;
  return wc;
}

TEST_F(WindowTest, ClassesAreLocalToTheirInstanceUnlessGlobal) {
  // Two made-up values are enough to tell instances apart here.
  const HINSTANCE a = HandleFrom<HINSTANCE>(0x40);
  const HINSTANCE b = HandleFrom<HINSTANCE>(0x41);
  WNDCLASS wc = PlainClass("Shared", a);
  wc.cbClsExtra = 4;
  wc.cbWndExtra = 6;
  wc.hbrBackground = HandleFrom<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszMenuName = MAKEINTRESOURCE(7);
  const ATOM atom = RegisterClass(&wc);
  // Class atoms come from the same number range as registered messages.
  ASSERT_GE(atom, kFirstRegisteredMessage);
  EXPECT_EQ(RegisterClass(&wc), 0) << "same name, same instance";
  WNDCLASS other = PlainClass("SHARED", b);
  EXPECT_NE(RegisterClass(&other), 0) << "another instance may use the name";

  WNDCLASS info;
  // The lookup ignores case, as "shared" finds the class registered as "Shared".
  ASSERT_TRUE(GetClassInfo(a, "shared", &info));
  EXPECT_EQ(info.cbClsExtra, 4);
  EXPECT_EQ(info.cbWndExtra, 6);
  EXPECT_EQ(info.hbrBackground, HandleFrom<HBRUSH>(COLOR_WINDOW + 1));
  EXPECT_EQ(info.lpszMenuName, MAKEINTRESOURCE(7));
  EXPECT_EQ(info.hInstance, a);
  EXPECT_FALSE(GetClassInfo(HandleFrom<HINSTANCE>(0x42), "Shared", &info));
  // The test fixture's class is global: every instance sees it.
  EXPECT_TRUE(GetClassInfo(HandleFrom<HINSTANCE>(0x42), kClass, &info));

  WNDCLASS bad = PlainClass("Bad", a);
  // Too many extra bytes, a missing procedure and a null pointer must each be refused with 0.
  bad.cbWndExtra = 5000;
  EXPECT_EQ(RegisterClass(&bad), 0);
  bad = PlainClass("Bad", a);
  bad.lpfnWndProc = nullptr;
  EXPECT_EQ(RegisterClass(&bad), 0);
  EXPECT_EQ(RegisterClass(nullptr), 0);

  RunTask([&] {
    HWND w = CreateWindow("shared", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, a, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(UnregisterClass("Shared", a)) << "a window of the class exists";
    char name[8];
    // The count leaves out the terminating null: "Shared" has 6 letters and fits the 8 bytes. The
    // name comes back as registered, not as "shared", which was used to create the window.
    EXPECT_EQ(GetClassName(w, name, sizeof name), 6);
    EXPECT_STREQ(name, "Shared");
    EXPECT_EQ(GetClassWord(w, GCW_ATOM), atom);
    EXPECT_EQ(GetClassWord(w, GCW_CBWNDEXTRA), 6);
    // The class has 4 extra bytes, so words fit at offsets 0 to 2. The 0 returned here is the
    // previous value, which the next line tells apart from a failure by reading the word back.
    EXPECT_EQ(SetClassWord(w, 2, 0xBEEF), 0);
    EXPECT_EQ(GetClassWord(w, 2), 0xBEEF);
    // A word at offset 3 would need bytes 3 and 4, and byte 4 does not exist.
    EXPECT_EQ(GetClassWord(w, 3), 0) << "a word past the extra bytes";
    EXPECT_EQ(SetClassWord(w, 3, 1), 0);
    EXPECT_EQ(SetClassWord(w, GCW_HCURSOR, 0x7001), 0);
    EXPECT_EQ(GetClassWord(w, GCW_HCURSOR), 0x7001);
    DestroyWindow(w);
  });
  // Works now that the window is gone. Each instance removes its own class, and a second attempt
  // for the first instance finds nothing.
  EXPECT_TRUE(UnregisterClass("Shared", a));
  EXPECT_TRUE(UnregisterClass("Shared", b));
  EXPECT_FALSE(UnregisterClass("Shared", a));
}

TEST_F(WindowTest, CreationSendsItsMessagesInOrder) {
  RunTask([] {
    HWND parent = MakeWindow(WS_OVERLAPPED, 10, 20, 300, 200);
    // Leaves out the parent's own creation, so the log holds only what creating the child causes.
    TheLog().Clear();
    HWND child = MakeWindow(WS_CHILD, 5, 6, 50, 40, parent, "Kid");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(TheLog().Messages(child),
              (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));
    EXPECT_EQ(TheLog().Messages(parent), (std::vector<UINT>{WM_PARENTNOTIFY}));
    // The last entry in the log belongs to the parent: it hears of the child after the child has
    // had all its creation messages.
    const auto notify = TheLog().Entries().back();
    EXPECT_EQ(notify.wParam, WM_CREATE);
    // The message has only 16 bits for the child's handle, so just the low half can be compared.
    EXPECT_EQ(LOWORD(static_cast<DWORD>(notify.lParam)), HandleValue(child) & 0xFFFF);
    for (const auto& e : TheLog().Entries()) {
      if (e.msg == WM_SIZE) {
        // The child has no border, so its client size equals the window size of 50 by 40.
        EXPECT_EQ(e.lParam, MAKELPARAM(50, 40));
      }
      if (e.msg == WM_MOVE) {
        // The position is relative to the parent's client area and not to the screen.
        EXPECT_EQ(e.lParam, MAKELPARAM(5, 6));
      }
    }
    char text[8];
    // Three letters; the terminating null is not counted.
    EXPECT_EQ(GetWindowText(child, text, sizeof text), 3);
    EXPECT_STREQ(text, "Kid");
    EXPECT_EQ(MakeWindow(WS_CHILD, 0, 0, 1, 1, nullptr), nullptr) << "a child needs a parent";
    EXPECT_EQ(CreateWindow("NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
  });
}

TEST_F(WindowTest, CreationRefusedByTheWindowDestroysIt) {
  // Returning -1 from WM_CREATE refuses the creation. The window already exists by then, so it
  // must still get both destruction messages before CreateWindow returns null.
  usertest::SetHandler([](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_CREATE) return -1;
    return std::nullopt;
  });
  RunTask([] {
    EXPECT_EQ(MakeWindow(WS_POPUP, 0, 0, 10, 10), nullptr);
    // The handle was never returned, so the log is asked for the messages of all windows.
    EXPECT_EQ(TheLog().Messages(nullptr, {WM_CREATE, WM_DESTROY, WM_NCDESTROY}),
              (std::vector<UINT>{WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
  });
}

TEST_F(WindowTest, DestroyGoesToParentsFirstAndFreesChildrenFirst) {
  RunTask([] {
    HWND owner = MakeWindow(WS_OVERLAPPED, 0, 0, 300, 300);
    HWND a = MakeWindow(WS_CHILD, 0, 0, 100, 100, owner);
    HWND aa = MakeWindow(WS_CHILD, 0, 0, 10, 10, a);
    HWND b = MakeWindow(WS_CHILD, 0, 0, 100, 100, owner);  // above a
    // Owned and not a child, so it is destroyed separately from the tree below its owner.
    HWND popup = MakeWindow(WS_POPUP, 0, 0, 50, 50, owner);
    auto& log = TheLog();
    log.Name(owner, "owner");
    log.Name(a, "a");
    log.Name(aa, "aa");
    log.Name(b, "b");
    log.Name(popup, "popup");
    ASSERT_NE(SetTimer(a, 1, 10, nullptr), 0u);
    log.Clear();
    EXPECT_TRUE(DestroyWindow(owner));
    const auto d = std::to_string(WM_DESTROY);
    const auto n = std::to_string(WM_NCDESTROY);
    // The owned popup goes completely first. WM_DESTROY then runs down the tree, topmost child
    // first, so b comes before a. WM_NCDESTROY comes on the way back, so aa is freed before a, and
    // the owner last of all.
    EXPECT_EQ(
        log.Trace({WM_DESTROY, WM_NCDESTROY}),
        (std::vector<std::string>{"popup:" + d, "popup:" + n, "owner:" + d, "b:" + d, "a:" + d,
                                  "aa:" + d, "b:" + n, "aa:" + n, "a:" + n, "owner:" + n}));
    for (HWND h : {owner, a, aa, b, popup}) EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(KillTimer(a, 1)) << "the window's timers end with it";
    // The handle is dead after the first call, so a second one fails. The desktop window can never
    // be destroyed this way.
    EXPECT_FALSE(DestroyWindow(owner));
    EXPECT_FALSE(DestroyWindow(GetDesktopWindow()));
  });
}

TEST_F(WindowTest, ChildDestroyTellsItsParent) {
  RunTask([] {
    HWND parent = MakeWindow(WS_OVERLAPPED, 0, 0, 300, 300);
    HWND child = MakeWindow(WS_CHILD, 0, 0, 10, 10, parent);
    // WS_EX_NOPARENTNOTIFY suppresses the notice, so of the two windows destroyed below only one
    // may be reported.
    HWND quiet = MakeWindow(WS_CHILD, 0, 0, 10, 10, parent, "", WS_EX_NOPARENTNOTIFY);
    TheLog().Clear();
    DestroyWindow(quiet);
    DestroyWindow(child);
    std::vector<usertest::Entry> notes;
    for (const auto& e : TheLog().Entries()) {
      if (e.hwnd == parent && e.msg == WM_PARENTNOTIFY) notes.push_back(e);
    }
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].wParam, WM_DESTROY);
    // Shows that the one notice is about child and not about quiet.
    EXPECT_EQ(LOWORD(static_cast<DWORD>(notes[0].lParam)), HandleValue(child) & 0xFFFF);
  });
}

TEST_F(WindowTest, WindowsOfATaskEndWithItAndOthersCannotDestroyThem) {
  RunTask([] {
    HWND mine = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    // Declared outside the nested task, so the handle can still be examined once that task has
    // ended.
    HWND theirs = nullptr;
    kernel::RunAsTask([&] {
      theirs = MakeWindow(WS_POPUP, 0, 0, 10, 10);
      // The window belongs to the outer task, so this call must fail and leave it alone.
      EXPECT_FALSE(DestroyWindow(mine));
    });
    EXPECT_TRUE(IsWindow(mine));
    EXPECT_FALSE(IsWindow(theirs)) << "destroyed when its task ended";
  });
}

TEST_F(WindowTest, HandlesCarryALocalPartAndAreNotReused) {
  RunTask([] {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    // The low 16 bits identify the window and the bits above them the process.
    const auto value = HandleValue(w);
    EXPECT_NE(value >> 16, 0u) << "a process part";
    // The low half on its own must also be accepted, as handles are often passed on in 16-bit
    // fields.
    const HWND local = HandleFrom<HWND>(value & 0xFFFF);
    EXPECT_TRUE(IsWindow(local));
    EXPECT_TRUE(SetWindowText(local, "by local part"));
    char text[32];
    GetWindowText(w, text, sizeof text);
    EXPECT_STREQ(text, "by local part");
    // Adding 0x10000 changes only the upper part: 0x00051234 would become 0x00061234. The low half
    // still matches, so the upper part must be what gets it rejected.
    EXPECT_FALSE(IsWindow(HandleFrom<HWND>(value + 0x10000))) << "another process's handle";
    DestroyWindow(w);
    HWND next = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    // A new window does not take over the old handle at once, so a stale handle does not suddenly
    // refer to it.
    EXPECT_NE(next, w);
    EXPECT_FALSE(IsWindow(w));
  });
}

TEST_F(WindowTest, TreeRelationsAndZOrder) {
  RunTask([] {
    HWND owner = MakeWindow(WS_OVERLAPPED, 0, 0, 300, 300);
    HWND c1 = MakeWindow(WS_CHILD, 0, 0, 10, 10, owner);
    HWND c2 = MakeWindow(WS_CHILD, 0, 0, 10, 10, owner);
    // An owner is always a top-level window, so naming the child c1 makes its top-level window the
    // owner.
    HWND owned = MakeWindow(WS_POPUP, 0, 0, 10, 10, c1);  // owned by c1's top-level window
    EXPECT_EQ(GetParent(c1), owner);
    // For an owned popup GetParent gives the owner, although the popup is not in the owner's child
    // list, as IsChild shows below.
    EXPECT_EQ(GetParent(owned), owner);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
    EXPECT_EQ(GetParent(owner), nullptr);
    EXPECT_EQ(GetWindow(owner, GW_CHILD), c2) << "the newest child is on top";
    EXPECT_EQ(GetWindow(c2, GW_HWNDNEXT), c1);
    EXPECT_EQ(GetWindow(c1, GW_HWNDPREV), c2);
    EXPECT_EQ(GetWindow(c1, GW_HWNDNEXT), nullptr);
    EXPECT_TRUE(IsChild(owner, c1));
    EXPECT_FALSE(IsChild(owner, owned)) << "owned is not a child";
    // A window word has 16 bits, hence the comparison with the low half of the handle.
    EXPECT_EQ(GetWindowWord(c1, GWW_HWNDPARENT), HandleValue(owner) & 0xFFFF);
    EXPECT_EQ(GetWindowTask(c1), GetCurrentTask());

    // SWP_NOMOVE and SWP_NOSIZE make the four zeros meaningless, so only the Z-order changes.
    SetWindowPos(c2, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(GetWindow(owner, GW_CHILD), c1);
    // The second argument names the window that ends up directly above, so c2 goes below c1.
    SetWindowPos(c2, c1, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(GetWindow(c1, GW_HWNDNEXT), c2);

    HWND other = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    EXPECT_EQ(GetWindow(owner, GW_HWNDFIRST), other);
    // Raising the owner takes its popup along, and the popup stays in front.
    BringWindowToTop(owner);
    EXPECT_EQ(GetWindow(owner, GW_HWNDFIRST), owned) << "owned windows stay above their owner";
    EXPECT_EQ(GetWindow(owned, GW_HWNDNEXT), owner);

    HWND topmost = MakeWindow(WS_POPUP, 0, 0, 10, 10, nullptr, "", WS_EX_TOPMOST);
    // Newer than the topmost window but an ordinary one, so it is placed below it.
    HWND later = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    EXPECT_EQ(GetWindow(later, GW_HWNDFIRST), topmost) << "topmost windows stay above";
    // Removes the WS_EX_TOPMOST style as well, which is how a window leaves the topmost group.
    SetWindowPos(topmost, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(GetWindowLong(topmost, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    SetWindowPos(later, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(GetWindow(topmost, GW_HWNDFIRST), later);
  });
}

// Answers WM_USER itself and hands all else to the procedure kept in the window's extra bytes at
// offset 0. That value is the 32-bit form which SetWindowLong returned. It is an id and not an
// address, so it must go through CallWindowProc and never be called directly. The test stores it
// before it sends a message.
LRESULT SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER) return 42;
  const auto previous =
      reinterpret_cast<WNDPROC>(static_cast<std::uintptr_t>(GetWindowLong(hwnd, 0)));
  return CallWindowProc(previous, hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, WindowLongsAndSubclassing) {
  RunTask([] {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    // The class has 8 extra bytes.
    EXPECT_EQ(SetWindowLong(w, 4, 0x12345678), 0);
    EXPECT_EQ(GetWindowLong(w, 4), 0x12345678);
    // The low half of a long is stored first, so offset 4 holds 0x5678 and offset 6 holds 0x1234.
    EXPECT_EQ(GetWindowWord(w, 6), 0x1234);
    // A long at offset 5 would need bytes 5 to 8, and the last byte is 7. Nothing is written, as
    // the next line checks.
    EXPECT_EQ(SetWindowLong(w, 5, 1), 0) << "a long past the extra bytes";
    EXPECT_EQ(GetWindowLong(w, 5), 0);
    // A negative index that names no window field also gives 0.
    EXPECT_EQ(GetWindowLong(w, -100), 0);
    // The low four bytes were still 0 and the high four held 0x12345678, which together make
    // 0x12345678 shifted up by 32 bits.
    EXPECT_EQ(SetWindowLongPtr(w, 0, 0x1122334455667788), LONG_PTR{0x12345678} << 32)
        << "the previous eight bytes";
    EXPECT_EQ(GetWindowLongPtr(w, 0), 0x1122334455667788);
    EXPECT_EQ(GetWindowLong(w, GWL_STYLE) & WS_POPUP, static_cast<LONG>(WS_POPUP));

    // The original's subclassing: the old procedure as a 32-bit value kept
    // in the window's extra bytes, called on with CallWindowProc.
    const LONG subclass = GetWindowLong(w, GWL_WNDPROC);
    SetWindowLong(w, GWL_WNDPROC, subclass);  // the same procedure again
    const auto sub = reinterpret_cast<LONG_PTR>(SubclassProc);
    // Installed for a moment, just to read back the 32-bit id of SubclassProc. RecordingProc is
    // then put back, so that the real subclassing below can be done with ids alone.
    SetWindowLongPtr(w, GWLP_WNDPROC, sub);
    const LONG subId = GetWindowLong(w, GWL_WNDPROC);
    SetWindowLongPtr(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(usertest::RecordingProc));
    const LONG old = SetWindowLong(w, GWL_WNDPROC, subId);
    // The same procedure has the same id each time it is asked for.
    EXPECT_EQ(old, subclass);
    // SubclassProc reads this from offset 0, so it must be stored before the next message is sent.
    SetWindowLong(w, 0, old);
    // Set through the id, yet the long form gives the full address again.
    EXPECT_EQ(GetWindowLongPtr(w, GWLP_WNDPROC), sub);
    EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 42);
    TheLog().Clear();
    SetWindowText(w, "through");
    // Exactly one entry: SubclassProc passed the message on, and RecordingProc logged it once.
    EXPECT_EQ(TheLog().Messages(w), (std::vector<UINT>{WM_SETTEXT})) << "reached the old procedure";
    EXPECT_EQ(SetWindowLong(w, GWL_WNDPROC, 0xFFFF), 0) << "an id that names no procedure";
  });
}

TEST_F(WindowTest, Properties) {
  RunTask([] {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    const HANDLE one = HandleFrom<HANDLE>(1);
    EXPECT_TRUE(SetProp(w, "Disable_Depth", one));
    // Property names ignore case.
    EXPECT_EQ(GetProp(w, "DISABLE_depth"), one);
    EXPECT_TRUE(SetProp(w, "Disable_Depth", HandleFrom<HANDLE>(2)));
    // Setting a property again replaces its value and does not add a second one.
    EXPECT_EQ(GetProp(w, "Disable_Depth"), HandleFrom<HANDLE>(2));
    // An atom can take the place of a name string.
    EXPECT_TRUE(SetProp(w, MAKEINTATOM(0xC123), one));
    EXPECT_EQ(GetProp(w, MAKEINTATOM(0xC123)), one);
    // RemoveProp hands back the value it removed; once the property is gone, both calls below give
    // null.
    EXPECT_EQ(RemoveProp(w, "disable_depth"), HandleFrom<HANDLE>(2));
    EXPECT_EQ(GetProp(w, "Disable_Depth"), nullptr);
    EXPECT_EQ(RemoveProp(w, "Disable_Depth"), nullptr);
    EXPECT_FALSE(SetProp(nullptr, "x", one));
    EXPECT_FALSE(SetProp(w, nullptr, one));
  });
}

TEST_F(WindowTest, EnableSendsWmEnableOnChangeAndTakesTheFocus) {
  RunTask([] {
    HWND top = MakeWindow(WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
    // The child needs the focus first, or disabling it would have nothing to take away.
    SetFocus(child);
    TheLog().Clear();
    // EnableWindow returns whether the window was disabled before, so FALSE means it was enabled
    // and not that the call failed.
    EXPECT_FALSE(EnableWindow(child, TRUE)) << "was enabled";
    EXPECT_FALSE(EnableWindow(child, FALSE));
    EXPECT_TRUE(EnableWindow(child, FALSE)) << "was disabled";
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_EQ(GetFocus(), nullptr);
    // Three calls but only one WM_ENABLE, because just one of them changed the state. The focus is
    // lost before the window hears that it is disabled.
    EXPECT_EQ(TheLog().Messages(child, {WM_ENABLE, WM_KILLFOCUS}),
              (std::vector<UINT>{WM_KILLFOCUS, WM_ENABLE}));
    EXPECT_TRUE(EnableWindow(child, TRUE));
    EXPECT_TRUE(IsWindowEnabled(child));
    EXPECT_EQ(TheLog().Messages(child, {WM_ENABLE}).size(), 2u);
  });
}

TEST_F(WindowTest, ShowWindowStatesAndVisibility) {
  RunTask([] {
    HWND top = MakeWindow(WS_OVERLAPPEDWINDOW, 100, 100, 400, 300);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
    EXPECT_FALSE(IsWindowVisible(child)) << "its parent is hidden";
    TheLog().Clear();
    // ShowWindow returns whether the window was visible before, so the first call gives FALSE and
    // a repeated one TRUE.
    EXPECT_FALSE(ShowWindow(top, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(child));
    // Showing the window also activated it.
    EXPECT_EQ(GetActiveWindow(), top);
    EXPECT_EQ(TheLog().Messages(top, {WM_SHOWWINDOW}), (std::vector<UINT>{WM_SHOWWINDOW}));
    EXPECT_TRUE(ShowWindow(top, SW_SHOW));

    TheLog().Clear();
    ShowWindow(top, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(IsZoomed(top));
    RECT rc;
    GetWindowRect(top, &rc);
    const int frame = GetSystemMetrics(SM_CXFRAME);
    // A maximised window hangs over the 1024 by 768 screen by its frame on all sides: with a frame
    // of 4 it would span -4,-4 to 1028,772.
    EXPECT_EQ(rc, (RECT{-frame, -frame, 1024 + frame, 768 + frame}));
    // Starts at a value that is no size code, so a missing WM_SIZE cannot go unnoticed. The loop
    // keeps the last one sent.
    WPARAM kind = 99;
    for (const auto& e : TheLog().Entries()) {
      if (e.hwnd == top && e.msg == WM_SIZE) kind = e.wParam;
    }
    EXPECT_EQ(kind, SIZE_MAXIMIZED);

    ShowWindow(top, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(top));
    GetWindowRect(top, &rc);
    // The old place comes back from before the maximising: 100 + 400 = 500 and 100 + 300 = 400.
    EXPECT_EQ(rc, (RECT{100, 100, 500, 400}));

    ShowWindow(top, SW_SHOWMINIMIZED);
    EXPECT_TRUE(IsIconic(top));
    GetClientRect(top, &rc);
    EXPECT_EQ(rc, (RECT{0, 0, 0, 0}));
    ShowWindow(top, SW_SHOWNORMAL);
    EXPECT_FALSE(IsIconic(top));

    TheLog().Clear();
    EXPECT_TRUE(ShowWindow(top, SW_HIDE));
    EXPECT_FALSE(ShowWindow(top, SW_HIDE));
    // The second hide changed nothing and so sent nothing.
    EXPECT_EQ(TheLog().Messages(top, {WM_SHOWWINDOW}), (std::vector<UINT>{WM_SHOWWINDOW}));
    EXPECT_EQ(GetActiveWindow(), nullptr) << "the only window went away";
  });
}

TEST_F(WindowTest, SwitchToThisWindowRestoresActivatesAndIsFoundByName) {
  RunTask([] {
    HWND a = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
    HWND b = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 100, 100);
    ShowWindow(a, SW_SHOWMINIMIZED);
    // Puts b in front, so that a becoming active below is the work of SwitchToThisWindow.
    SetActiveWindow(b);
    SwitchToThisWindow(a, FALSE);
    EXPECT_TRUE(IsIconic(a)) << "without fRestore it stays minimized";
    EXPECT_EQ(GetActiveWindow(), a);
    SetActiveWindow(b);
    SwitchToThisWindow(a, TRUE);
    EXPECT_FALSE(IsIconic(a));
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetWindow(b, GW_HWNDFIRST), a) << "at the top of the Z-order";
    SwitchToThisWindow(HandleFrom<HWND>(0x7FFF), TRUE);  // no such window: nothing
    EXPECT_EQ(GetActiveWindow(), a);
    // Programs look these up by name, as not every system has them.
    using Switch = void (*)(HWND, BOOL);
    // The address found by name must be the very function that a direct call reaches.
    EXPECT_EQ(reinterpret_cast<Switch>(GetProcAddress(GetModuleHandle("USER"), "SwitchToThisWindow")),
              &SwitchToThisWindow);
    // Written in capitals, and still found.
    EXPECT_NE(GetProcAddress(GetModuleHandle("KERNEL"), "OUTPUTDEBUGSTRING"), nullptr);
  });
}

TEST_F(WindowTest, FramesAndCoordinates) {
  RunTask([] {
    HWND top = MakeWindow(WS_OVERLAPPED | WS_THICKFRAME, 100, 50, 400, 300);
    const int frame = GetSystemMetrics(SM_CXFRAME);
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    RECT rc;
    GetClientRect(top, &rc);
    // The frame is taken off on both sides, the caption only at the top.
    EXPECT_EQ(rc, (RECT{0, 0, 400 - 2 * frame, 300 - 2 * frame - caption}));
    HWND child = MakeWindow(WS_CHILD | WS_BORDER | WS_VSCROLL, 10, 20, 100, 80, top);
    GetClientRect(child, &rc);
    // The border costs one pixel on each side: 80 - 2 = 78 in height, and the width also loses the
    // scroll bar.
    EXPECT_EQ(rc, (RECT{0, 0, 100 - 2 - GetSystemMetrics(SM_CXVSCROLL), 78}));
    GetWindowRect(child, &rc);
    // Screen position of the parent's client origin, from which the child's position is counted.
    const int cx = 100 + frame;
    const int cy = 50 + frame + caption;
    EXPECT_EQ(rc, (RECT{cx + 10, cy + 20, cx + 110, cy + 100}));
    POINT pt{0, 0};
    ClientToScreen(child, &pt);
    // One pixel further in than the child's window rectangle, because the client area starts
    // inside the border.
    EXPECT_EQ(pt, (POINT{cx + 11, cy + 21}));
    ScreenToClient(top, &pt);
    // Back in the parent's client coordinates only the child's own offset and its border remain:
    // 10 + 1 and 20 + 1.
    EXPECT_EQ(pt, (POINT{11, 21}));
  });
}

TEST_F(WindowTest, SetWindowPosLetsTheWindowChangeItAndReportsMoveAndSize) {
  usertest::SetHandler([](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (msg == WM_WINDOWPOSCHANGING) {
      // lParam points at the live structure, so what the window writes here becomes the actual new
      // size. The handler still returns no answer, and the default processing follows.
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      if (wp->cx > 200) wp->cx = 200;
    }
    return std::nullopt;
  });
  RunTask([] {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 100, 100);
    TheLog().Clear();
    EXPECT_TRUE(MoveWindow(w, 30, 40, 500, 60, TRUE));
    RECT rc;
    GetWindowRect(w, &rc);
    // The requested width of 500 was cut to 200, so the right edge is 30 + 200 = 230. The height
    // was left alone: 40 + 60 = 100.
    EXPECT_EQ(rc, (RECT{30, 40, 230, 100}));
    EXPECT_EQ(TheLog().Messages(w), (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_NCCALCSIZE,
                                                       WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
    for (const auto& e : TheLog().Entries()) {
      if (e.msg == WM_MOVE) {
        EXPECT_EQ(e.lParam, MAKELPARAM(30, 40));
      }
      if (e.msg == WM_SIZE) {
        // WM_SIZE reports the size as the window changed it, not as it was asked for.
        EXPECT_EQ(e.lParam, MAKELPARAM(200, 60));
      }
    }
    TheLog().Clear();
    SetWindowPos(w, nullptr, 31, 41, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Only the position changed, so WM_SIZE must be absent.
    EXPECT_EQ(TheLog().Messages(w, {WM_MOVE, WM_SIZE}), (std::vector<UINT>{WM_MOVE}));

    // A resizable window keeps its minimum tracking size.
    HWND sizable = MakeWindow(WS_OVERLAPPED | WS_THICKFRAME, 0, 0, 300, 300);
    MoveWindow(sizable, 0, 0, 10, 10, TRUE);
    GetWindowRect(sizable, &rc);
    // The window stands at 0,0, so its right and bottom edges equal its width and height.
    EXPECT_EQ(rc.right, GetSystemMetrics(SM_CXMINTRACK));
    EXPECT_EQ(rc.bottom, GetSystemMetrics(SM_CYMINTRACK));
  });
}

TEST_F(WindowTest, TextThroughMessages) {
  RunTask([] {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10, nullptr, "Mundeo");
    EXPECT_EQ(GetWindowTextLength(w), 6);
    char small[4] = "xxx";
    // The size counts the terminating null, so four bytes hold three letters, and "Mundeo" is cut
    // to "Mun".
    EXPECT_EQ(GetWindowText(w, small, sizeof small), 3);
    EXPECT_STREQ(small, "Mun");
    // With no room even for the null, nothing is copied.
    EXPECT_EQ(GetWindowText(w, small, 0), 0);
    // A null pointer sets an empty title.
    EXPECT_TRUE(SetWindowText(w, nullptr));
    EXPECT_EQ(GetWindowTextLength(w), 0);
    char buf[4] = "abc";
    EXPECT_EQ(GetWindowText(HandleFrom<HWND>(0x1), buf, sizeof buf), 0);
    // Even for an invalid handle the buffer is terminated, so a caller that ignores the result
    // does not read old text.
    EXPECT_STREQ(buf, "");
  });
}

// Collects handles into the vector behind lParam and returns FALSE at the third one, which ends
// the walk. The vector must be empty at the start.
BOOL CollectProc(HWND hwnd, LPARAM lParam) {
  auto* list = reinterpret_cast<std::vector<HWND>*>(lParam);
  list->push_back(hwnd);
  return list->size() < 3;
}

TEST_F(WindowTest, FindAndEnumerate) {
  RunTask([] {
    HWND a = MakeWindow(WS_POPUP, 0, 0, 10, 10, nullptr, "Alpha");
    HWND b = MakeWindow(WS_POPUP, 0, 0, 10, 10, nullptr, "Beta");
    // Has the same title as a, so a search that also looked at children could return the wrong
    // window.
    MakeWindow(WS_CHILD, 0, 0, 10, 10, b, "Alpha");  // not top-level
    EXPECT_EQ(FindWindow(kClass, nullptr), b) << "the topmost of the class";
    EXPECT_EQ(FindWindow("usertestwindow", "ALPHA"), a);
    EXPECT_EQ(FindWindow(nullptr, "beta"), b);
    // Class and title must both match; the class alone is not enough.
    EXPECT_EQ(FindWindow(kClass, "Gamma"), nullptr);

    HWND other = nullptr;
    std::vector<HWND> all;
    std::vector<HWND> mine;
    kernel::RunAsTask([&] {
      other = MakeWindow(WS_POPUP, 0, 0, 10, 10);
      // Called from the nested task while its window still exists, so the walk covers the windows
      // of both tasks.
      EnumWindows(CollectProc, reinterpret_cast<LPARAM>(&all));
    });
    // Runs from the top of the Z-order down, newest first. The nested window is gone by now, and
    // its handle is only compared.
    EXPECT_EQ(all, (std::vector<HWND>{other, b, a}));
    EnumTaskWindows(GetCurrentTask(), CollectProc, reinterpret_cast<LPARAM>(&mine));
    // Only this task's windows, and the child of b is not among them.
    EXPECT_EQ(mine, (std::vector<HWND>{b, a}));
    // Raises the number of top-level windows to five, so a list of three proves that the walk was
    // cut short.
    for (int i = 0; i < 3; ++i) MakeWindow(WS_POPUP, 0, 0, 10, 10);
    std::vector<HWND> stopped;
    EnumWindows(CollectProc, reinterpret_cast<LPARAM>(&stopped));
    EXPECT_EQ(stopped.size(), 3u) << "the procedure's FALSE stops the walk";
  });
}

TEST_F(WindowTest, CloseAndSystemCommandsByDefault) {
  RunTask([] {
    HWND w = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
    SendMessage(w, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(IsZoomed(w));
    SendMessage(w, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsZoomed(w));
    // The low four bits of a system command are reserved for the system, so the default processing
    // must mask them out and still see SC_CLOSE.
    SendMessage(w, WM_SYSCOMMAND, SC_CLOSE | 0x3, 0);
    EXPECT_FALSE(IsWindow(w));
  });
}

}  // namespace
