// LISTER loaded by file name, driven as the notebook's frame drives it:
// the records and answers of its messages, the thumbnails it asks for and
// owns, and what scripted mouse and keys make it tell its owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/afx/afxdc.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/lister/lister.h"
#include "platform/user/user.h"
#include "tests/common/pictures.h"

namespace {

// One LN_NOTIFY message: the code from wParam and the key from lParam. The key is 0 for notices
// that concern no single page.
struct Note {
  WPARAM code;
  DWORD key;
  bool operator==(const Note&) const = default;
};

// What the owner heard, and what it does when it hears it (per task).
struct OwnerLog {
  std::vector<Note> notes;
  // Runs inside the pane's own SendMessage, so whatever it sends back reaches the pane in the
  // middle of its work. Several tests use this to answer a request at once or to close the pane.
  std::function<void(HWND pane, const Note&)> onNote;
  // Passed to onNote. A test that makes a new pane must set it together with Fixture::pane.
  HWND pane = nullptr;
};
// A window procedure gets no pointer to the fixture, so the log is reached through this. Fixture
// sets it before making its windows and clears it after destroying them.
thread_local OwnerLog* t_owner = nullptr;

LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == LN_NOTIFY && t_owner != nullptr) {
    const Note n{wParam, static_cast<DWORD>(lParam)};
    // The note is stored before the callback runs, so notices caused by the callback come after it
    // in the list. The callback gets the local copy, because the vector may move its elements as
    // it grows.
    t_owner->notes.push_back(n);
    if (t_owner->onNote) t_owner->onNote(t_owner->pane, n);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

constexpr char kOwnerClass[] = "ListerTestFrame";

CreatePageListerWindowProc LoadLister() {
  HINSTANCE lib = LoadLibrary(MD_LISTER_DIR "/LISTER.DLL");
  // A failed LoadLibrary returns a small error number instead of a module handle, so null is not
  // the only value to refuse.
  if (reinterpret_cast<std::uintptr_t>(lib) < HINSTANCE_ERROR) return nullptr;
  return reinterpret_cast<CreatePageListerWindowProc>(GetProcAddress(lib, MAKEINTRESOURCE(kOrdCreatePageListerWindow)));
}

// Returns a bitmap the caller has to dispose of, mostly by handing it to the pane with
// LM_SETTHUMBNAIL.
HBITMAP MakeThumb(COLORREF color, int w = kListerThumbWidth, int h = kListerThumbHeight) {
  CClientDC screen(nullptr);
  // Made to match the screen. A fresh memory DC holds a monochrome bitmap, and one made compatible
  // with it would have no colours.
  HBITMAP bm = CreateCompatibleBitmap(screen, w, h);
  CMemDC mem(screen);
  // Declared after mem, so the bitmap is deselected before that DC goes away; the pane can then
  // select it into a DC of its own.
  CSelectedObject sel(mem, bm);
  CBrush brush;
  brush.CreateSolidBrush(color);
  const RECT all{0, 0, w, h};
  FillRect(mem, &all, brush);
  return bm;
}

COLORREF Colour(DWORD key) {
  // Key 1 gives (40, 170, 160). The remainders by 6 and by 5 repeat together only after 30 keys,
  // so the few pages of a test all differ.
  return RGB(static_cast<BYTE>(40 * (key % 6)), static_cast<BYTE>(200 - 30 * (key % 5)), 160);
}

// The frame, the pane and their conversation.
class Fixture {
 public:
  explicit Fixture(bool show = true) {
    t_owner = &log;
    WNDCLASS wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = kOwnerClass;
    wc.hbrBackground = HandleFrom<HBRUSH>(COLOR_APPWORKSPACE + 1);
    RegisterClass(&wc);
    owner = CreateWindow(kOwnerClass, "Notebook", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 900, 700,
                         nullptr, nullptr, nullptr, nullptr);
    create = LoadLister();
    // Either step may yield null; ListerTest::Run checks both before the test body starts.
    if (create != nullptr) pane = create(owner, 20, 20);
    log.pane = pane;
    list = GetDlgItem(pane, kListerListId);
    if (show) {
      ShowWindow(pane, SW_SHOWNORMAL);
      Pump();
    }
  }
  ~Fixture() {
    // The test may have closed the pane already. t_owner is cleared last, so that notices sent
    // during the destruction still have a log to go to.
    if (IsWindow(pane)) DestroyWindow(pane);
    DestroyWindow(owner);
    t_owner = nullptr;
  }

  LRESULT Send(UINT msg, WPARAM w, LPARAM l) { return SendMessage(pane, msg, w, l); }
  // The record is a local variable. That is enough because SendMessage returns only when the pane
  // has dealt with it. w is the position, which matters for LM_INSERTPAGE.
  LRESULT WithRecord(UINT msg, DWORD page, DWORD before, WPARAM w = 0) {
    const ListerRecord r = MakeListerRecord(page, before);
    return Send(msg, w, ListerRecordParam(r));
  }
  void AddPages(DWORD first, int count) {
    // Starts with 0, which means the front of the list, and then puts each page behind the one
    // just added: AddPages(101, 5) gives 101 to 105 in order.
    DWORD before = 0;
    for (DWORD k = first; k < first + static_cast<DWORD>(count); ++k) {
      ASSERT_EQ(WithRecord(LM_ADDPAGE, k, before), 1);
      before = k;
    }
  }
  // The listed keys among candidates, in the pane's order.
  std::vector<DWORD> Order(std::vector<DWORD> candidates) {
    // Position 0 is the answer for the first page and also for a page that is not listed. Asking
    // for the first page separately tells them apart: for pages 10 and 20, position 0 counts for
    // 10 and for no other key.
    const auto first = static_cast<DWORD>(Send(LM_FIRSTPAGE, 0, 0));
    std::vector<std::pair<LRESULT, DWORD>> at;
    for (DWORD k : candidates) {
      const LRESULT pos = Send(LM_GETPOSITION, 0, static_cast<LPARAM>(k));
      if (pos != 0 || k == first) at.emplace_back(pos, k);
    }
    std::sort(at.begin(), at.end());
    std::vector<DWORD> out;
    for (const auto& [pos, k] : at) out.push_back(k);
    return out;
  }
  std::vector<DWORD> Selected() {
    std::vector<DWORD> out;
    DWORD k = 0;
    // Each answer is the starting point of the next question; 0 begins the walk and also ends it.
    // The limit of 100 keeps a pane that answers in a circle from hanging the test.
    while ((k = static_cast<DWORD>(Send(LM_NEXTSELECTED, 0, static_cast<LPARAM>(k)))) != 0 && out.size() < 100)
      out.push_back(k);
    return out;
  }
  std::vector<WPARAM> Codes() const {
    std::vector<WPARAM> out;
    for (const Note& n : log.notes) out.push_back(n.code);
    return out;
  }
  // The pages whose thumbnails were requested, in the order of the requests and with repeats kept,
  // since several tests look for a page asked twice.
  std::vector<DWORD> Asked() const {
    std::vector<DWORD> out;
    for (const Note& n : log.notes) {
      if (n.code == LN_NEEDTHUMBNAIL) out.push_back(n.key);
    }
    return out;
  }

  // Messages through the pane's IsDialogMessage, as the frame's loop does.
  void Pump() {
    MSG m;
    // The limit ends the loop if handling messages keeps producing new ones.
    for (int n = 0; n < 10000 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++n) {
      // The pane is checked for every message because any of them may have closed it. What
      // IsDialogMessage has handled must not be dispatched a second time.
      if (IsWindow(pane) && IsDialogMessage(pane, &m)) continue;
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  // The screen point inside the cell of position i (two columns).
  POINT Cell(int i, int dx = 0, int dy = 0) const {
    // Position 3 is column 1, row 1. The scroll position is not taken into account, so once the
    // list has scrolled, i counts the cells from the top row in sight.
    POINT p{(i % 2) * (kListerThumbWidth + 16) + 56 + dx, (i / 2) * (kListerThumbHeight + 30) + 38 + dy};
    ClientToScreen(list, &p);
    return p;
  }
  POINT CentreOf(int id) const {
    RECT r{};
    GetWindowRect(GetDlgItem(pane, id), &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  void Click(POINT p, std::initializer_list<UINT> held = {}) {
    // Keys go down before the click and up after it, so that the pane finds them held when it
    // handles the click.
    for (UINT vk : held) user::SimulateKey(vk, true);
    user::SimulateClick(p);
    for (UINT vk : held) user::SimulateKey(vk, false);
    Pump();
    clock->Advance(1000);  // the next click is no double click
  }
  // Leaves the clock where it is, unlike Click.
  void Key(UINT vk, std::initializer_list<UINT> held = {}) {
    for (UINT h : held) user::SimulateKey(h, true);
    user::SimulateKey(vk, true);
    user::SimulateKey(vk, false);
    for (UINT h : held) user::SimulateKey(h, false);
    Pump();
  }
  COLORREF ThumbPixel(int i, int dx = 0, int dy = 0) {
    POINT p = Cell(i, dx, dy);
    // Cell answers in screen coordinates, while GetPixel on the list's DC needs client ones. The
    // result is what was painted last, so pump the messages first.
    ScreenToClient(list, &p);
    CClientDC dc(list);
    return GetPixel(dc, p.x, p.y);
  }
  OwnerLog log;
  HWND owner = nullptr;
  HWND pane = nullptr;
  HWND list = nullptr;
  CreatePageListerWindowProc create = nullptr;
  // Handles in the order of delivery, kept for checking what becomes of them. The pane owns the
  // bitmaps, so they are not deleted here.
  std::vector<HBITMAP> delivered;
  // Set by ListerTest::Run after the constructor, so Click cannot be used before that.
  kernel::ManualClock* clock = nullptr;
};

class ListerTest : public ::testing::Test {
 protected:
  void SetUp() override { scoped_.emplace(clock_); }
  // The whole test runs in a task of its own, and the fixture is made and destroyed inside it. A
  // failed ASSERT in the lambda ends the task's function and still runs the fixture's destructor.
  void Run(std::function<void(Fixture&)> body, bool show = true) {
    kernel::RunAsTask([&] {
      Fixture f(show);
      f.clock = &clock_;
      ASSERT_NE(f.create, nullptr) << kernel::LastLoadError();
      ASSERT_NE(f.pane, nullptr);
      body(f);
    });
  }
  // Declared before scoped_, which refers to it and therefore has to be destroyed first. Time
  // moves only when a test advances it, so double clicks do not depend on the speed of the
  // machine.
  kernel::ManualClock clock_{1000};
  std::optional<kernel::ScopedClock> scoped_;
};

// A page as a thumbnail: white paper, a few lines of text and a shape in
// the page's colour.
HBITMAP MakePage(DWORD key) {
  HBITMAP bm = MakeThumb(RGB(255, 255, 255));
  CClientDC screen(nullptr);
  CMemDC mem(screen);
  CSelectedObject sel(mem, bm);
  CBrush ink;
  ink.CreateSolidBrush(RGB(90, 90, 90));
  for (int line = 0; line < 4; ++line) {
    // Bars two pixels high, eight apart, and 60, 51, 42 and again 60 pixels wide.
    const RECT r{8, 8 + 8 * line, 8 + 60 - 9 * (line % 3), 10 + 8 * line};
    FillRect(mem, &r, ink);
  }
  CBrush fill;
  fill.CreateSolidBrush(Colour(key));
  CSelectedObject brush(mem, fill);
  // Even pages get an ellipse and odd ones a rectangle, both filled with the page's colour because
  // that brush is selected.
  if (key % 2 == 0) Ellipse(mem, 50, 30, 90, 60);
  else Rectangle(mem, 46, 34, 88, 58);
  return bm;
}

// Delivers each asked-for thumbnail at once, in the page's colour.
void DeliverColours(Fixture& f) {
  // The answer is sent while the pane is still asking. Pages 1 to 4 asked for in order end up at
  // delivered[0] to delivered[3], which the ownership test relies on. The callback refers to f, so
  // it must not outlive the fixture.
  f.log.onNote = [&f](HWND pane, const Note& n) {
    if (n.code != LN_NEEDTHUMBNAIL) return;
    HBITMAP bm = MakeThumb(Colour(n.key));
    f.delivered.push_back(bm);
    SendMessage(pane, LM_SETTHUMBNAIL, reinterpret_cast<WPARAM>(bm), static_cast<LPARAM>(n.key));
  };
}

TEST_F(ListerTest, LoadsByFileNameAndMakesAHiddenPaneOwnedByTheFrame) {
  Run(
      [](Fixture& f) {
        HINSTANCE lib = GetModuleHandle("LISTER");
        ASSERT_NE(lib, nullptr);
        // LoadLister goes by ordinal; looking the function up by name must lead to the same
        // address.
        EXPECT_EQ(GetProcAddress(lib, "CreatePageListerWindow"), reinterpret_cast<FARPROC>(f.create));
        EXPECT_FALSE(IsWindowVisible(f.pane));
        EXPECT_EQ(GetParent(f.pane), f.owner);
        EXPECT_NE(f.list, nullptr);
        POINT origin{20, 20};
        ClientToScreen(f.owner, &origin);
        // Both coordinates travel in one 32-bit answer. Each half has to be read as a signed
        // 16-bit number, or the -10 below would come back as 65526.
        const auto pos = static_cast<DWORD>(f.Send(LM_GETPOSITIONXY, 0, 0));
        EXPECT_EQ(static_cast<SHORT>(LOWORD(pos)), origin.x);
        EXPECT_EQ(static_cast<SHORT>(HIWORD(pos)), origin.y);
        SetWindowPos(f.pane, nullptr, -10, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        const auto moved = static_cast<DWORD>(f.Send(LM_GETPOSITIONXY, 0, 0));
        EXPECT_EQ(static_cast<SHORT>(LOWORD(moved)), -10);
        EXPECT_EQ(static_cast<SHORT>(HIWORD(moved)), 300);
        RECT rc{};
        GetClientRect(f.list, &rc);
        EXPECT_GE(rc.right, 2 * (kListerThumbWidth + 16)) << "two columns of thumbnails";
        EXPECT_EQ(f.create(HandleFrom<HWND>(0x7FFF), 0, 0), nullptr) << "no such parent";
      },
      false);
}

TEST_F(ListerTest, RecordsPlaceAddMoveInsertRefreshAndDeletePages) {
  Run(
      [](Fixture& f) {
        EXPECT_EQ(f.Send(LM_FIRSTPAGE, 0, 0), 0) << "empty";
        // The steps build on each other, and order is the full list after each one. For add and
        // move, before names the page to stand behind, with 0 for the front: moving 30 behind 40
        // turns 20, 30, 10, 40 into 20, 10, 40, 30.
        struct Step {
          UINT msg;
          DWORD page;
          DWORD before;
          WPARAM position;
          LRESULT answer;
          std::vector<DWORD> order;
        };
        // LM_INSERTPAGE goes by position: page 50 at 2 lands between 20 and 40, and 99 is taken as
        // the end. Inserting a page that is already listed moves it.
        const std::vector<Step> steps = {
            {LM_ADDPAGE, 10, 0, 0, 1, {10}},
            {LM_ADDPAGE, 20, 10, 0, 1, {10, 20}},
            {LM_ADDPAGE, 30, 0, 0, 1, {30, 10, 20}},
            {LM_ADDPAGE, 40, 10, 0, 1, {30, 10, 40, 20}},
            {LM_MOVEPAGE, 20, 0, 0, 1, {20, 30, 10, 40}},
            {LM_MOVEPAGE, 30, 40, 0, 1, {20, 10, 40, 30}},
            {LM_MOVEPAGE, 20, 10, 0, 1, {10, 20, 40, 30}},
            {LM_INSERTPAGE, 50, kListerNoPage, 2, 1, {10, 20, 50, 40, 30}},
            {LM_INSERTPAGE, 60, kListerNoPage, 99, 1, {10, 20, 50, 40, 30, 60}},
            {LM_INSERTPAGE, 30, kListerNoPage, 0, 1, {30, 10, 20, 50, 40, 60}},
            {LM_REFRESHPAGE, 50, kListerNoPage, 0, 1, {30, 10, 20, 50, 40, 60}},
            {LM_DELETEPAGE, 40, 0, 0, 1, {30, 10, 20, 50, 60}},
            // Refused, and nothing changes.
            {LM_ADDPAGE, 10, 0, 0, 0, {30, 10, 20, 50, 60}},             // listed already
            {LM_ADDPAGE, 70, 99, 0, 0, {30, 10, 20, 50, 60}},            // after a page not listed
            {LM_ADDPAGE, 0, 0, 0, 0, {30, 10, 20, 50, 60}},              // no page
            {LM_ADDPAGE, kListerNoPage, 0, 0, 0, {30, 10, 20, 50, 60}},  // no page given
            {LM_ADDPAGE, 70, kListerNoPage, 0, 0, {30, 10, 20, 50, 60}},
            {LM_MOVEPAGE, 20, 20, 0, 0, {30, 10, 20, 50, 60}},           // behind itself
            {LM_MOVEPAGE, 99, 0, 0, 0, {30, 10, 20, 50, 60}},
            {LM_MOVEPAGE, 20, 99, 0, 0, {30, 10, 20, 50, 60}},
            {LM_REFRESHPAGE, 99, kListerNoPage, 0, 0, {30, 10, 20, 50, 60}},
            {LM_INSERTPAGE, kListerNoPage, kListerNoPage, 0, 0, {30, 10, 20, 50, 60}},
        };
        // Holds 70 and 99 too, which no step may add, so a refused page that slipped in would show
        // up in the order.
        const std::vector<DWORD> all{10, 20, 30, 40, 50, 60, 70, 99};
        for (const Step& s : steps) {
          // Deleting takes the key itself in lParam; the other messages take a record.
          const LRESULT answer = s.msg == LM_DELETEPAGE ? f.Send(s.msg, 0, static_cast<LPARAM>(s.page))
                                                        : f.WithRecord(s.msg, s.page, s.before, s.position);
          EXPECT_EQ(answer, s.answer) << s.msg << " page " << s.page;
          EXPECT_EQ(f.Order(all), s.order) << s.msg << " page " << s.page;
        }
        EXPECT_EQ(f.Send(LM_FIRSTPAGE, 0, 0), 30);
        EXPECT_EQ(f.Send(LM_GETPOSITION, 0, 50), 3);
        // Messages naming no page, and malformed records.
        EXPECT_EQ(f.Send(LM_DELETEPAGE, 0, 99), 0);
        EXPECT_EQ(f.Send(LM_GETPOSITION, 0, 99), 0);
        EXPECT_EQ(f.Send(LM_NEXTSELECTED, 0, 0), 0) << "nothing selected";
        EXPECT_EQ(f.Send(LM_NEXTSELECTED, 0, 99), 0);
        EXPECT_EQ(f.Send(LM_ADDPAGE, 0, 0), 0) << "no record";
        ListerRecord odd = MakeListerRecord(80, 0);
        odd.bytes[0] = 1;
        EXPECT_EQ(f.Send(LM_ADDPAGE, 0, ListerRecordParam(odd)), 0) << "first word not 0";
        EXPECT_EQ(f.Send(1026, 0, 0), 0) << "a number the pane does not know";
        EXPECT_EQ(f.Order(all), (std::vector<DWORD>{30, 10, 20, 50, 60}));
      },
      false);
}

TEST_F(ListerTest, AVisiblePageWithoutAPictureAsksOnceAndShowsTheBitmapItOwns) {
  Run([](Fixture& f) {
    DeliverColours(f);
    f.AddPages(1, 4);
    f.Pump();
    EXPECT_EQ(f.Asked(), (std::vector<DWORD>{1, 2, 3, 4}));
    EXPECT_EQ(f.ThumbPixel(0), Colour(1));
    EXPECT_EQ(f.ThumbPixel(3), Colour(4));
    // Forces a second painting, the moment at which a pane that forgot its earlier requests would
    // ask again.
    InvalidateRect(f.list, nullptr, TRUE);
    f.Pump();
    EXPECT_EQ(f.Asked().size(), 4u) << "asked once";

    // Refreshing drops the old bitmap and asks again.
    HBITMAP old = f.delivered[1];
    EXPECT_EQ(f.WithRecord(LM_REFRESHPAGE, 2, kListerNoPage), 1);
    f.Pump();
    // GetObjectType answers 0 for a handle that no longer names an object, which is how these
    // checks see a deletion.
    EXPECT_EQ(GetObjectType(old), 0) << "the pane deleted the bitmap it owned";
    EXPECT_EQ(f.Asked().back(), 2u);
    // Deleting a page deletes its bitmap.
    HBITMAP third = f.delivered[2];
    EXPECT_EQ(f.Send(LM_DELETEPAGE, 0, 3), 1);
    EXPECT_EQ(GetObjectType(third), 0);

    // A bitmap for no page is deleted too; a handle that is no bitmap is refused and left alone.
    HBITMAP stray = MakeThumb(RGB(1, 2, 3));
    // The pane takes over a bitmap even when it refuses the page, so the sender must not use the
    // handle afterwards.
    EXPECT_EQ(f.Send(LM_SETTHUMBNAIL, reinterpret_cast<WPARAM>(stray), 99), 0);
    EXPECT_EQ(GetObjectType(stray), 0);
    HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
    EXPECT_EQ(f.Send(LM_SETTHUMBNAIL, reinterpret_cast<WPARAM>(brush), 1), 0);
    EXPECT_NE(GetObjectType(brush), 0);
    // The refused brush never changed hands, so the test has to delete it.
    DeleteObject(brush);
    // The same bitmap delivered again stays owned once.
    HBITMAP first = f.delivered[0];
    EXPECT_EQ(f.Send(LM_SETTHUMBNAIL, reinterpret_cast<WPARAM>(first), 1), 1);
    EXPECT_NE(GetObjectType(first), 0);
    // Here the refusal must not delete the bitmap, since page 1 still shows it.
    EXPECT_EQ(f.Send(LM_SETTHUMBNAIL, reinterpret_cast<WPARAM>(first), 2), 0) << "owned by page 1";
    EXPECT_NE(GetObjectType(first), 0);

    // None delivered: the page stays white and is not asked again.
    f.log.onNote = [](HWND pane, const Note& n) {
      if (n.code == LN_NEEDTHUMBNAIL) SendMessage(pane, LM_SETTHUMBNAIL, 0, static_cast<LPARAM>(n.key));
    };
    // Page 3 is gone, so the order is now 1, 2, 4, 9 and the new page sits in cell 3.
    EXPECT_EQ(f.WithRecord(LM_ADDPAGE, 9, 4), 1);
    f.Pump();
    const std::size_t asked = f.Asked().size();
    EXPECT_EQ(f.ThumbPixel(3), RGB(255, 255, 255));
    InvalidateRect(f.list, nullptr, TRUE);
    f.Pump();
    EXPECT_EQ(f.Asked().size(), asked);

    // Closing the pane deletes what it still owns.
    HBITMAP fourth = f.delivered[3];
    // The remaining bitmaps have to go with the window. The one of page 1 was delivered twice and
    // must still be deleted just once.
    EXPECT_EQ(f.Send(LM_CLOSE, 0, 0), 1);
    EXPECT_FALSE(IsWindow(f.pane));
    EXPECT_EQ(GetObjectType(fourth), 0);
    EXPECT_EQ(GetObjectType(first), 0);
  });
}

TEST_F(ListerTest, OnlyVisibleRowsAskAndDrawingOffHoldsTheRequests) {
  Run([](Fixture& f) {
    // Switched off before the pages come in, so that pumping the messages cannot set off a
    // request.
    EXPECT_EQ(f.Send(LM_SETDRAWING, 0, 0), 1);
    f.AddPages(1, 20);
    f.Pump();
    EXPECT_TRUE(f.Asked().empty()) << "drawing is off";
    EXPECT_EQ(f.Send(LM_SETDRAWING, 2, 0), 0) << "neither off nor on";
    EXPECT_EQ(f.Send(LM_SETDRAWING, 1, 0), 1);
    f.Pump();
    const std::vector<DWORD> first = f.Asked();
    ASSERT_FALSE(first.empty());
    EXPECT_LT(first.size(), 20u) << "pages scrolled out of sight wait";
    EXPECT_EQ(first.front(), 1u);
    // The last page comes into view with End and then asks.
    SetFocus(f.list);
    f.Key(VK_END);
    EXPECT_EQ(f.Selected(), std::vector<DWORD>{20});
    EXPECT_EQ(f.Asked().back(), 20u);
    const std::size_t all = f.Asked().size();
    std::vector<DWORD> sorted = f.Asked();
    std::sort(sorted.begin(), sorted.end());
    // std::unique returns the end of the sorted list only if no two neighbours are equal.
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "no page asked twice";
    EXPECT_LE(all, 20u);
    // Dragging below the list scrolls it, so a page out of sight can be the target.
    f.Key(VK_HOME);
    f.log.notes.clear();
    RECT rc{};
    GetClientRect(f.list, &rc);
    POINT below{20, rc.bottom + 5};
    ClientToScreen(f.list, &below);
    user::SimulateMouseMove(f.Cell(0));
    user::SimulateButton(VK_LBUTTON, true);
    // Four moves below the list, each at a slightly different point, scroll it by four rows. With
    // two columns that is 8 pages, so cell 1 then shows page 10.
    for (int i = 0; i < 4; ++i) {
      below.y += 1;
      user::SimulateMouseMove(below);
    }
    user::SimulateMouseMove(f.Cell(1));  // the second cell of the top row now in sight
    user::SimulateButton(VK_LBUTTON, false);
    f.Pump();
    const auto moved = std::find_if(f.log.notes.begin(), f.log.notes.end(),
                                    [](const Note& n) { return n.code == LN_MOVE; });
    ASSERT_NE(moved, f.log.notes.end());
    EXPECT_EQ(moved->key, 10u) << "four rows further down";
  });
}

TEST_F(ListerTest, ClicksWithShiftAndCtrlSelectAndTheButtonsFollow) {
  Run([](Fixture& f) {
    f.AddPages(101, 5);
    f.Pump();
    HWND del = GetDlgItem(f.pane, kListerDeleteId);
    HWND print = GetDlgItem(f.pane, kListerPrintId);
    EXPECT_FALSE(IsWindowEnabled(del));
    EXPECT_FALSE(IsWindowEnabled(print));
    f.Click(f.Cell(0));
    EXPECT_EQ(f.Selected(), std::vector<DWORD>{101});
    EXPECT_TRUE(IsWindowEnabled(del));
    EXPECT_TRUE(IsWindowEnabled(print));
    // Ctrl adds a page that is not selected and takes out one that is.
    f.Click(f.Cell(2), {VK_CONTROL});
    EXPECT_EQ(f.Selected(), (std::vector<DWORD>{101, 103}));
    f.Click(f.Cell(0), {VK_CONTROL});
    EXPECT_EQ(f.Selected(), std::vector<DWORD>{103});
    // The range starts at page 101 although the last Ctrl click took that page out of the
    // selection, and it replaces what was selected before.
    f.Click(f.Cell(3), {VK_SHIFT});  // from the last Ctrl click, page 101
    EXPECT_EQ(f.Selected(), (std::vector<DWORD>{101, 102, 103, 104}));
    f.Click(f.Cell(1));
    // The plain click on 102 has just set a new starting point, so the range runs from there to
    // 105.
    f.Click(f.Cell(4), {VK_CONTROL, VK_SHIFT});
    EXPECT_EQ(f.Selected(), (std::vector<DWORD>{102, 103, 104, 105}));
    // Five pages fill cells 0 to 4, which leaves cell 5 empty.
    f.Click(f.Cell(5));  // the empty cell after the last page
    EXPECT_TRUE(f.Selected().empty());
    EXPECT_FALSE(IsWindowEnabled(del));
    const std::vector<WPARAM> codes = f.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), LN_NEEDTHUMBNAIL), static_cast<long>(codes.size()))
        << "selecting tells the owner nothing";
  });
}

TEST_F(ListerTest, KeysButtonsDoubleClickAndDragTellTheOwner) {
  Run([](Fixture& f) {
    f.AddPages(1, 6);
    f.Pump();
    f.log.notes.clear();
    struct Case {
      const char* what;
      std::function<void()> act;
      std::vector<Note> heard;
    };
    // The cases run in order and lean on each other. The page selected for the Delete key keeps
    // the two buttons enabled, Private is heard only when it was not already chosen, and the
    // double click leaves page 5 for Enter to open.
    const std::vector<Case> cases = {
        {"Delete key", [&] { f.Click(f.Cell(1)); f.Key(VK_DELETE); }, {{LN_DELETE, 0}}},
        {"Delete button", [&] { f.Click(f.CentreOf(kListerDeleteId)); }, {{LN_DELETE, 0}}},
        {"Print button", [&] { f.Click(f.CentreOf(kListerPrintId)); }, {{LN_PRINT, 0}}},
        {"Help button", [&] { f.Click(f.CentreOf(kListerHelpId)); }, {{LN_HELPBUTTON, 0}}},
        {"Private", [&] { f.Click(f.CentreOf(kListerPrivateId)); }, {{LN_SHOWPRIVATE, 0}}},
        {"Private again", [&] { f.Click(f.CentreOf(kListerPrivateId)); }, {}},
        {"Public", [&] { f.Click(f.CentreOf(kListerPublicId)); }, {{LN_SHOWPUBLIC, 0}}},
        {"a letter does not press a button", [&] { SetFocus(f.list); f.Key('D'); }, {}},
        {"double click", [&] { user::SimulateClick(f.Cell(4)); user::SimulateClick(f.Cell(4)); f.Pump(); },
         {{LN_OPEN, 5}}},
        {"Enter", [&] { f.clock->Advance(1000); SetFocus(f.list); f.Key(VK_RETURN); }, {{LN_OPEN, 5}}},
        {"drag onto a page",
         [&] {
           // Selects pages 1 and 2, then drags them from the first cell to the fourth. The notice
           // names the page dropped on, 4.
           f.Click(f.Cell(0));
           f.Click(f.Cell(1), {VK_CONTROL});
           user::SimulateMouseMove(f.Cell(0));
           user::SimulateButton(VK_LBUTTON, true);
           // A first move of 10 pixels is enough to turn the press into a drag; the last case
           // moves only 2 and 1 pixels and stays a click.
           user::SimulateMouseMove(f.Cell(0, 10, 0));
           user::SimulateMouseMove(f.Cell(3));
           user::SimulateButton(VK_LBUTTON, false);
           f.Pump();
         },
         {{LN_MOVE, 4}}},
        {"drop onto a page being moved",
         [&] {
           // Pages 1 and 2 are still selected from the case before, so page 2 is one of those
           // being dragged and cannot be the target. The clock is moved on so that this press does
           // not count as the second half of a double click.
           f.clock->Advance(1000);
           user::SimulateMouseMove(f.Cell(0));
           user::SimulateButton(VK_LBUTTON, true);
           user::SimulateMouseMove(f.Cell(1));
           user::SimulateButton(VK_LBUTTON, false);
           f.Pump();
         },
         {}},
        {"a press that does not move is a click",
         [&] {
           f.clock->Advance(1000);
           user::SimulateMouseMove(f.Cell(1));
           user::SimulateButton(VK_LBUTTON, true);
           user::SimulateMouseMove(f.Cell(1, 2, 1));
           user::SimulateButton(VK_LBUTTON, false);
           f.Pump();
         },
         {}},
    };
    for (const Case& c : cases) {
      f.log.notes.clear();
      c.act();
      EXPECT_EQ(f.log.notes, c.heard) << c.what;
    }
    // Shows what a press on a selected page does: the selection is reduced to that page only when
    // the button comes up without a drag.
    EXPECT_EQ(f.Selected(), std::vector<DWORD>{2}) << "the still press chose its page alone";
    EXPECT_EQ(IsDlgButtonChecked(f.pane, kListerPublicId), 1u);
    // The drag kept both pages selected for the owner to move.
    f.Click(f.Cell(0));
    f.Click(f.Cell(1), {VK_CONTROL});
    user::SimulateMouseMove(f.Cell(1));
    user::SimulateButton(VK_LBUTTON, true);
    user::SimulateMouseMove(f.Cell(5));
    user::SimulateButton(VK_LBUTTON, false);
    f.Pump();
    // The pane itself moves nothing; it reports the drop and leaves order and selection to the
    // owner.
    EXPECT_EQ(f.Selected(), (std::vector<DWORD>{1, 2}));
  });
}

TEST_F(ListerTest, TheUserClosingNotifiesAndTheCallerClosingDoesNot) {
  Run([](Fixture& f) {
    f.AddPages(1, 2);
    // Closing from the system menu counts as the user's doing and must be reported exactly once.
    // LM_CLOSE further down comes from the owner, who needs no notice.
    EXPECT_EQ(SendMessage(f.pane, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    f.Pump();
    EXPECT_FALSE(IsWindow(f.pane));
    EXPECT_EQ(f.log.notes, (std::vector<Note>{{LN_CLOSED, 0}}));

    f.log.notes.clear();
    f.pane = f.log.pane = f.create(f.owner, 20, 20);
    ASSERT_NE(f.pane, nullptr);
    EXPECT_EQ(f.Send(LM_CLOSE, 0, 0), 1);
    EXPECT_FALSE(IsWindow(f.pane));
    EXPECT_TRUE(f.log.notes.empty());

    // An owner that closes the pane itself when told.
    f.pane = f.log.pane = f.create(f.owner, 20, 20);
    // The pane is already closing when this second close arrives, and has to cope with being
    // destroyed inside its own notice.
    f.log.onNote = [](HWND pane, const Note& n) {
      if (n.code == LN_CLOSED) SendMessage(pane, LM_CLOSE, 0, 0);
    };
    SendMessage(f.pane, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(f.pane));

    // ... or while it asks for a thumbnail, or hears of a drop.
    for (WPARAM code : {LN_NEEDTHUMBNAIL, LN_MOVE}) {
      f.pane = f.log.pane = f.create(f.owner, 20, 20);
      // The new pane has a new list window, and Cell needs it to work out screen points.
      f.list = GetDlgItem(f.pane, kListerListId);
      // The pane is still hidden at this point, so the callback left over from the previous round
      // gets no thumbnail request to act on.
      f.AddPages(1, 4);
      f.log.onNote = [code](HWND pane, const Note& n) {
        if (n.code == code) SendMessage(pane, LM_CLOSE, 0, 0);
      };
      ShowWindow(f.pane, SW_SHOWNORMAL);
      f.Pump();
      // In the first round the pane closes while it is being painted. In the second it survives
      // that, and it takes a drag and a drop to make the owner close it.
      if (IsWindow(f.pane)) {
        f.clock->Advance(1000);
        user::SimulateMouseMove(f.Cell(0));
        user::SimulateButton(VK_LBUTTON, true);
        user::SimulateMouseMove(f.Cell(3));
        user::SimulateButton(VK_LBUTTON, false);
        f.Pump();
      }
      EXPECT_FALSE(IsWindow(f.pane)) << code;
    }
  });
}

TEST_F(ListerTest, HelpModeTurnsEveryClickIntoHelp) {
  Run([](Fixture& f) {
    f.AddPages(1, 3);
    f.Pump();
    HCURSOR help = LoadCursor(nullptr, IDC_CROSS);
    EXPECT_EQ(f.Send(LM_HELPMODE, 1, reinterpret_cast<LPARAM>(help)), 1);
    f.log.notes.clear();
    f.Click(f.Cell(0));
    f.Click(f.CentreOf(kListerPrivateId));
    // With nothing selected this button is disabled, yet in help mode the click on it must still
    // reach the owner.
    f.Click(f.CentreOf(kListerDeleteId));
    EXPECT_EQ(f.Codes(), (std::vector<WPARAM>{LN_HELPCLICK, LN_HELPCLICK, LN_HELPCLICK}));
    EXPECT_TRUE(f.Selected().empty());
    EXPECT_EQ(IsDlgButtonChecked(f.pane, kListerPublicId), 1u) << "the notebook did not change";
    // The cursor is set when the mouse moves over the pane, so a move has to come before the
    // check.
    user::SimulateMouseMove(f.Cell(1));
    f.Pump();
    EXPECT_EQ(GetCursor(), help);
    EXPECT_EQ(f.Send(LM_HELPMODE, 2, 0), 0);
    EXPECT_EQ(f.Send(LM_HELPMODE, 0, 0), 1);
    f.log.notes.clear();
    f.Click(f.Cell(1));
    EXPECT_EQ(f.Selected(), std::vector<DWORD>{2});
    EXPECT_TRUE(f.log.notes.empty());
  });
}

TEST_F(ListerTest, TheArrowsMoveTheSelectionAndTabLeavesTheList) {
  Run([](Fixture& f) {
    f.AddPages(1, 7);
    f.Pump();
    SetActiveWindow(f.pane);
    f.Pump();
    EXPECT_EQ(GetFocus(), f.list) << "the list has the focus first";
    struct Step {
      UINT vk;
      // Refers to an array that lives as long as the braced steps table below. Stored in a
      // std::vector like the other tables, the elements would be left pointing at arrays that are
      // gone.
      std::initializer_list<UINT> held;
      std::vector<DWORD> selected;
    };
    // Up and Down step by two, the number of columns: from page 3, Down goes to 5, and Shift with
    // Down extends from 5 to 7. Up then returns from 7 to 5 alone. Left on the first page stays
    // there.
    const Step steps[] = {
        {VK_RIGHT, {}, {1}},  // the first key picks the first page
        {VK_RIGHT, {}, {2}},        {VK_RIGHT, {VK_SHIFT}, {2, 3}}, {VK_DOWN, {}, {5}},
        {VK_DOWN, {VK_SHIFT}, {5, 6, 7}}, {VK_UP, {}, {5}},   {VK_END, {}, {7}},
        {VK_HOME, {VK_SHIFT}, {1, 2, 3, 4, 5, 6, 7}},          {VK_LEFT, {}, {1}},
    };
    for (const Step& s : steps) {
      f.Key(s.vk, s.held);
      EXPECT_EQ(f.Selected(), s.selected) << "key " << s.vk;
    }
    EXPECT_TRUE(f.Asked().size() >= 6u);
    // The order is list, Public, Delete. Delete can take the focus because a page is still
    // selected; a disabled button would be passed over.
    f.Key(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(f.pane, kListerPublicId));
    f.Key(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(f.pane, kListerDeleteId));
    f.Key(VK_TAB, {VK_SHIFT});
    f.Key(VK_TAB, {VK_SHIFT});
    EXPECT_EQ(GetFocus(), f.list);
    f.log.notes.clear();
    f.Key(VK_DELETE);
    EXPECT_EQ(f.log.notes, (std::vector<Note>{{LN_DELETE, 0}}));
  });
}

// Saves the pane with thumbnails and a selection for a reviewer to look at.
TEST_F(ListerTest, SavesThePaneWithThumbnailsAsAPicture) {
  Run([](Fixture& f) {
    // The pane becomes the owner of each page made here, so no handle is kept.
    f.log.onNote = [](HWND pane, const Note& n) {
      if (n.code == LN_NEEDTHUMBNAIL)
        SendMessage(pane, LM_SETTHUMBNAIL, reinterpret_cast<WPARAM>(MakePage(n.key)), static_cast<LPARAM>(n.key));
    };
    f.AddPages(1, 5);
    f.Pump();
    f.Click(f.Cell(1));
    f.Click(f.Cell(2), {VK_CONTROL});
    const std::filesystem::path dir = MD_REVIEW_DIR;
    std::filesystem::create_directories(dir);
    const std::string png = (dir / "lister_pane.png").string();
    {
      // A window DC covers the frame and title as well, which is why the picture must have the
      // size of the window and not of its client area.
      HDC dc = GetWindowDC(f.pane);
      EXPECT_TRUE(gdi::SavePNG(dc, png.c_str()));
      ReleaseDC(f.pane, dc);
    }
    RECT wr{};
    GetWindowRect(f.pane, &wr);
    EXPECT_EQ(mdtest::PictureSize(png), std::to_string(wr.right - wr.left) + " " + std::to_string(wr.bottom - wr.top));
    // The offset moves the point from the cell's usual spot into the coloured shape, away from the
    // white paper and the grey lines.
    EXPECT_EQ(f.ThumbPixel(1, 22, 13), Colour(2)) << "the ellipse of page 2";
  });
}

}  // namespace
