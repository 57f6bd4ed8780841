/*
 * Drives one page pane of a started notebook with simulated mouse and keyboard input. WithPane
 * fills in the frame and pane that the other helpers work on, runs the test body, and clears both
 * afterwards, so the helpers belong inside that body. The input helpers pump messages after each
 * simulated event, so a test can check the result as soon as they return. RecordCommands puts its
 * own window procedure on the frame, and WithPane takes it off again.
 */
#include "tests/notebook/ui/pageinput.h"

#include "platform/user/window.h"

#include "notebook/base/apperror.h"

#include "notebook/model/page.h"
#include "notebook/model/rectann.h"
#include "notebook/protocol/omanager.h"

namespace pagetest {

namespace {

// The recorder keeps the fixture and the frame's previous procedure in two
// properties of the frame.
constexpr char kRecorderProp[] = "pagetest.recorder";
constexpr char kPreviousProp[] = "pagetest.previous";

}  // namespace

void PageEditing::WithPane(int nPane, const std::function<void(CMainFrame&, CPageWnd&)>& body) {
  // The private pane needs a share of the frame's height.
  if (nPane == 1) SetKey("SplitPosition", "250");
  Started([&](CNotebookApp&, CMainFrame& f) {
    frame = &f;
    pane = &f.PageWindow(nPane);
    ASSERT_EQ(pane->EnsurePage(), 0);
    // The keys go to the active pane.
    pane->Activate();
    static_cast<void>(SetFocus(pane->m_hWnd));
    Pump();
    try {
      body(f, *pane);
    } catch (const AppFatalErrorException& e) {
      // Catching the fatal error here turns it into a test failure and still lets the cleanup
      // below run.
      ADD_FAILURE() << "fatal error at " << e.file << ":" << e.line;
    }
    // The property exists only when RecordCommands ran. The old procedure goes back before the
    // fixture's pointer is removed.
    if (HANDLE previous = RemoveProp(f.m_hWnd, kPreviousProp)) {
      static_cast<void>(SetWindowLongPtr(f.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous)));
      static_cast<void>(RemoveProp(f.m_hWnd, kRecorderProp));
    }
    pane = nullptr;
    frame = nullptr;
  });
}

void PageEditing::Pump() { static_cast<void>(user::PumpMessages()); }

void PageEditing::Wait(std::uint32_t ms) {
  clock.Advance(ms);
  user::NotifyClockChanged();
  Pump();
}

void PageEditing::MoveTo(POINT client) {
  POINT screen = client;
  // The simulated mouse works in screen coordinates, while tests give points of the pane.
  static_cast<void>(ClientToScreen(pane->m_hWnd, &screen));
  user::SimulateMouseMove(screen);
  Pump();
}

void PageEditing::Press(POINT client) {
  MoveTo(client);
  user::SimulateButton(VK_LBUTTON, true);
  Pump();
}

void PageEditing::Release() {
  user::SimulateButton(VK_LBUTTON, false);
  Pump();
}

void PageEditing::Drag(POINT from, POINT to) {
  Press(from);
  MoveTo(to);
  Release();
}

void PageEditing::Hold(UINT vk, bool down) {
  user::SimulateKey(vk, down);
  Pump();
}

void PageEditing::Key(UINT vk, UINT modifier) {
  // The modifier goes down first and comes up last, so it is held for both halves of the key.
  if (modifier != 0) Hold(modifier, true);
  Hold(vk, true);
  Hold(vk, false);
  if (modifier != 0) Hold(modifier, false);
}

CCPAGE* PageEditing::Page() const { return pane != nullptr ? pane->GetPage() : nullptr; }

CCANNOTATION* PageEditing::AddRect(const RECT& r) {
  CObjectManager* om = OmGetObjectManager();
  auto* a = new CCRECTANNOTATION(POINT{r.left, r.top}, 0, 0, RGB(128, 0, 0), 3, R2_COPYPEN, 1);
  // The second corner is inclusive: RECT{10, 10, 40, 40} passes (39, 39) and reads back as 10, 10,
  // 40, 40.
  a->SetBounds(POINT{r.left, r.top}, POINT{r.right - 1, r.bottom - 1});
  static_cast<void>(a->ClearStateFlags(kAnnNew));
  EXPECT_EQ(om->AddAnnotation(a, pane->Pane() == 1 ? TRUE : FALSE), 1);
  Pump();
  return a;
}

void PageEditing::RecordCommands() {
  // A lambda without captures can be a window procedure but carries no state, so it finds the
  // fixture through the frame's property.
  const auto proc = [](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    auto* self = static_cast<PageEditing*>(GetProp(hwnd, kRecorderProp));
    if (msg == WM_COMMAND && self != nullptr)
      self->commands.push_back(Command{static_cast<UINT>(wParam), HIWORD(static_cast<DWORD>(lParam))});
    return CallWindowProc(reinterpret_cast<WNDPROC>(GetProp(hwnd, kPreviousProp)), hwnd, msg, wParam, lParam);
  };
  ASSERT_TRUE(SetProp(frame->m_hWnd, kRecorderProp, static_cast<HANDLE>(this)));
  const LONG_PTR previous =
      SetWindowLongPtr(frame->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(static_cast<WNDPROC>(proc)));
  ASSERT_TRUE(SetProp(frame->m_hWnd, kPreviousProp, reinterpret_cast<HANDLE>(previous)));
}

}  // namespace pagetest
