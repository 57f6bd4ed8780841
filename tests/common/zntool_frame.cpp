/*
 * Builds a window like the notebook's main one out of tool boxes, tab bars, status bars and
 * spirals around two plain pages. A window property leads from the frame's window procedure back
 * to the TestFrame object, which records commands and lays itself out on WM_SIZE. Tool-set
 * descriptors are written byte by byte, and their item tables are registered before the tool boxes
 * are made from them. The constructor makes the children first and then calls Layout, which asks
 * the bars and the spiral for their sizes and places the rest around them.
 */
#include "zntool_frame.h"

#include <cstring>

#include "platform/gdi/wingdi.h"
#include "platform/user/user.h"
#include "platform/zntool/draw3d.h"

namespace zntoolframe {

namespace {

constexpr char kFrameClass[] = "ZnTestFrame";
constexpr char kPageClass[] = "ZnTestPage";
constexpr char kFrameProp[] = "ZnTestFrameObject";
constexpr int kTabWidth = 24;

LPARAM Ptr(const void* p) { return reinterpret_cast<LPARAM>(p); }

// Null until the constructor has set the property and again once the destructor has removed it, so
// callers must check.
TestFrame* FrameOf(HWND hwnd) { return static_cast<TestFrame*>(GetProp(hwnd, kFrameProp)); }

// Paints the client area in one colour and writes the window's own title near the top left; a
// title longer than 63 characters is cut.
void Fill(HWND hwnd, COLORREF colour) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT rc{};
  GetClientRect(hwnd, &rc);
  zntool::FillSolid(dc, rc, colour);
  char text[64] = {};
  GetWindowText(hwnd, text, sizeof text);
  zntool::BarText(dc, text, zntool::Inset(rc, 8, 8), DT_LEFT | DT_TOP | DT_SINGLELINE, zntool::kShadow, 14);
  EndPaint(hwnd, &ps);
}

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The optional is tested, not the result in it, so an answer of 0 also ends the message here.
  if (TestFrame* f = FrameOf(hwnd); f != nullptr && f->onMessage) {
    if (auto answer = f->onMessage(hwnd, msg, wParam, lParam)) return *answer;
  }
  switch (msg) {
    case WM_SIZE:
      if (TestFrame* f = FrameOf(hwnd)) f->Layout();
      return 0;
    case WM_COMMAND:
      // The notification code is taken from the high word of lParam, as in 16-bit Windows, not
      // from wParam as in Win32.
      if (TestFrame* f = FrameOf(hwnd))
        f->heard.emplace_back(LOWORD(static_cast<DWORD>(wParam)), HIWORD(static_cast<DWORD>(lParam)));
      return 0;
    // Reports the background as erased; WM_PAINT fills the whole client area anyway.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Fill(hwnd, zntool::kTeal); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

LRESULT PageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Fill(hwnd, zntool::kLight); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

void RegisterOnce(const char* name, WNDPROC proc) {
  WNDCLASS wc{};
  // A second TestFrame in the same process finds the class already there and skips the
  // registration.
  if (GetClassInfo(nullptr, name, &wc)) return;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  RegisterClass(&wc);
}

}  // namespace

void Put16(BYTE* at, WORD v) {
  at[0] = static_cast<BYTE>(v & 0xFF);
  at[1] = static_cast<BYTE>(v >> 8);
}
// The low word goes first, so 0x12345678 is stored as 78 56 34 12.
void Put32(BYTE* at, DWORD v) {
  Put16(at, LOWORD(v));
  Put16(at + 2, HIWORD(v));
}

ToolSet::ToolSet(WORD child, WORD style, const char* title, WORD placement, short x, short y, const std::vector<Item>& list) {
    Put16(header.bytes + 2, child);
    Put16(header.bytes + 4, style);
    // The title has the 40 bytes from 6 up to the item count at 46. Copying at most 39 leaves byte
    // 45 as the header's initialiser set it, which ends a title of full length.
    std::strncpy(reinterpret_cast<char*>(header.bytes + 6), title, 39);
    Put16(header.bytes + 46, static_cast<WORD>(list.size()));
    Put16(header.bytes + 48, placement);
    Put16(header.bytes + 50, static_cast<WORD>(x));
    Put16(header.bytes + 52, static_cast<WORD>(y));
    items.resize(list.size() * ZN_TOOLSET_ITEM);
    // Items lie ZN_TOOLSET_ITEM bytes apart. Bytes 8 and 9 of each one are not written and keep
    // the zeros from resize.
    for (std::size_t i = 0; i < list.size(); ++i) {
      BYTE* at = items.data() + i * ZN_TOOLSET_ITEM;
      Put16(at, list[i].kind);
      Put16(at + 2, list[i].command);
      Put16(at + 4, list[i].picture);
      Put16(at + 6, list[i].second);
      Put32(at + 10, list[i].colour);
    }
    // The header refers to the item table by this id alone, so the table is registered before the
    // last field is written. The destructor gives the same id back.
    id = ZnRegisterToolItems(items.data(), items.size());
    Put32(header.bytes + 58, id);
}

ToolSet::~ToolSet() { ZnUnregisterToolItems(id); }

TestFrame::TestFrame(int width, int height, std::function<HWND(HWND frame)> makeLister) {
  RegisterOnce(kFrameClass, &FrameProc);
  RegisterOnce(kPageClass, &PageProc);
  frame_ = CreateWindow(kFrameClass, "MDData", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, width, height, nullptr,
                        nullptr, nullptr, nullptr);
  if (frame_ == nullptr) return;
  // A WM_SIZE sent during CreateWindow finds no object yet, which keeps Layout from running before
  // descriptors_ is filled.
  SetProp(frame_, kFrameProp, this);
  // The values are kind, command, picture, second and colour. FillLikeAMeeting addresses items by
  // command: 50 in this list, 398 and 400 in the next.
  const std::vector<Item> annotationItems = {
      {1, 385, 9, 0, 1}, {1, 58, 6, 0, RGB(255, 0, 0)}, {2, 0, 0, 0, 0}, {2, 0, 0, 0, 0},
      {1, 50, 2, 0, RGB(0, 0, 0)}, {1, 51, 1, 0, RGB(0, 0, 255)}, {1, 52, 8, 0, RGB(255, 255, 0)},
      {1, 53, 21, 0, RGB(255, 0, 0)}, {1, 54, 17, 0, RGB(0, 128, 0)}, {1, 55, 25, 0, RGB(0, 0, 128)}};
  const std::vector<Item> dataItems = {{1, 384, 4, 0, 1}, {1, 383, 11, 0, 1}, {1, 305, 10, 0, 1},
                                       {1, 397, 12, 27, 1}, {1, 400, 14, 28, 1}, {1, 398, 15, 29, 1}};
  // Held by pointer because a ToolSet can be neither copied nor moved, and so that the header's
  // address stays the same when the vector grows. Layout counts on the docked set being at index
  // 0.
  descriptors_.push_back(std::make_unique<ToolSet>(kAnnotationId, ZNTS_TOOLS, "", ZNTS_DOCKED, 0, 20, annotationItems));
  descriptors_.push_back(std::make_unique<ToolSet>(kDataId, ZNTS_COMMANDS, "Data Tools", ZNTS_FREE, ZNTS_DEFAULTPOS,
                                                      ZNTS_DEFAULTPOS, dataItems));
  annotation = ZnCreateToolbox(&descriptors_[0]->header, frame_, kAnnotationId);
  data = ZnCreateToolbox(&descriptors_[1]->header, frame_, kDataId);
  // The free tool box is placed once, here; Layout moves only the docked one.
  const RECT none{};
  ZnPlaceToolbox(&none, &descriptors_[1]->header, 0);
  publicTabs = ZnCreateTabBar(frame_, kPublicTabsId);
  privateTabs = ZnCreateTabBar(frame_, kPrivateTabsId);
  for (HWND tabs : {publicTabs, privateTabs}) {
    SendMessage(tabs, ZNTB_SETCOUNT, 0, 0);
    SendMessage(tabs, ZNTB_SETCURRENT, 0, 0);
  }
  status = ZnCreateStatusBar(frame_, kStatusId, ZNSTB_STATUS);
  attendees = ZnCreateStatusBar(frame_, kAttendeesId, ZNSTB_ATTENDEE);
  publicPage = CreateWindow(kPageClass, "Public page", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 10, 10, frame_,
                            nullptr, nullptr, nullptr);
  privatePage = CreateWindow(kPageClass, "Private page", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 10, 10, frame_,
                             nullptr, nullptr, nullptr);
  spiral = ZnCreateSpiral(frame_, kSpiralId);
  SendMessage(spiral, ZNSP_SETUP, 0, 0);
  // The spiral gets the pages as handle values, so both have to exist by now.
  SendMessage(spiral, ZNSP_SETPUBLIC, 0, static_cast<LPARAM>(HandleValue(publicPage)));
  SendMessage(spiral, ZNSP_SETPRIVATE, 0, static_cast<LPARAM>(HandleValue(privatePage)));
  SendMessage(spiral, ZNSP_SETLABEL, 1, Ptr("Private"));
  publicOuter = ZnCreateSpiral(frame_, kPublicOuterId);
  privateOuter = ZnCreateSpiral(frame_, kPrivateOuterId);
  SendMessage(publicOuter, ZNSP_SETUPOUTER, 0, 0);
  SendMessage(privateOuter, ZNSP_SETUPOUTER, 0, 0);
  if (makeLister) pageLister = makeLister(frame_);
  ShowWindow(frame_, SW_SHOW);
  Layout();
}

TestFrame::~TestFrame() {
  // IsWindow covers a frame that was destroyed earlier. The property goes before the window, so
  // messages sent during destruction no longer reach this object. The descriptors are members and
  // outlast this body, which keeps their item tables registered until the frame is gone.
  if (frame_ != nullptr && IsWindow(frame_)) {
    RemoveProp(frame_, kFrameProp);
    DestroyWindow(frame_);
  }
}

// The main frame's layout: status bar at the bottom, attendee bar at the
// top, the docked tool box at the left, the tab column at the right, the
// outer spirals beside the panes, and the split kept from the bottom.
void TestFrame::Layout() {
  RECT client{};
  GetClientRect(frame_, &client);
  const int w = client.right;
  int h = client.bottom;
  const int m = 3;
  // The bar's answer has its height in the high word. Taking it off h first makes all later
  // positions relative to the area above the status bar.
  h -= HIWORD(static_cast<DWORD>(SendMessage(status, ZNSTB_LAYOUT, 0, MAKELPARAM(w, h))));
  const int t = HIWORD(static_cast<DWORD>(SendMessage(attendees, ZNSTB_LAYOUT, 0, MAKELPARAM(w, h))));
  const RECT dock{0, m + t, w, h - m};
  ZnPlaceToolbox(&dock, &descriptors_[0]->header, 0);
  const int strip = ZNTS_DOCKEDWIDTH;
  // Read before ZNSP_LAYOUT, because the high word holds the private pane's height that is to be
  // kept in the new area.
  const auto split = static_cast<DWORD>(SendMessage(spiral, ZNSP_GETSPLIT, 0, 0));
  const int outer = LOWORD(static_cast<DWORD>(SendMessage(publicOuter, ZNSP_GETWIDTH, 0, 0)));
  panes = RECT{strip + outer, m + t, w - kTabWidth, h - 2 * m};
  SendMessage(spiral, ZNSP_LAYOUT, 0, Ptr(&panes));
  const int privateHeight = HIWORD(split);
  // Measures the split from the bottom: with panes.bottom at 500 and a private height of 150 it
  // goes to 350. A height of 0xFFFF sends -1 instead.
  SendMessage(spiral, ZNSP_SETSPLIT, static_cast<WPARAM>(privateHeight == 0xFFFF ? -1 : panes.bottom - privateHeight), 0);
  // The tabs and outer spirals follow the split the spiral now reports, not the value just sent to
  // it.
  const int s = LOWORD(static_cast<DWORD>(SendMessage(spiral, ZNSP_GETSPLIT, 0, 0)));
  MoveWindow(publicTabs, w - kTabWidth, m + t, kTabWidth, s - (m + t), TRUE);
  // Starts ZNSP_GAP under the split and ends at h - 2 * m, level with panes.bottom.
  MoveWindow(privateTabs, w - kTabWidth, s + ZNSP_GAP, kTabWidth, h - (s + ZNSP_GAP) - 2 * m, TRUE);
  const RECT up{strip, m + t - 1, panes.left, s + 3};
  const RECT down{strip, s + ZNSP_GAP, panes.left, h - m};
  SendMessage(publicOuter, ZNSP_LAYOUT, 1, Ptr(&up));
  SendMessage(privateOuter, ZNSP_LAYOUT, 1, Ptr(&down));
  InvalidateRect(frame_, nullptr, FALSE);
}

void TestFrame::FillLikeAMeeting() {
  // Each row is a pane number, then the low and the high word of the ZNSTB_SETPANE parameter.
  const int panesSetUp[][3] = {{0, 2, 160}, {1, 4, 24}, {2, 4, 24}, {3, 5, 48}, {4, 5, 48}, {5, 1, 150}, {6, 1, 150}};
  for (const auto& p : panesSetUp) SendMessage(status, ZNSTB_SETPANE, p[0], MAKELPARAM(p[1], p[2]));
  SendMessage(status, ZNSTB_SETTEXT, 0, Ptr("Pg 2/5  Priv 1/2"));
  SendMessage(status, ZNSTB_SETTEXT, 3, Ptr("Rd"));
  SendMessage(status, ZNSTB_SETTEXT, 4, Ptr("Sd"));
  SendMessage(status, ZNSTB_SETLAMP, 3, 1);
  SendMessage(status, ZNSTB_SETTEXT, 5, Ptr("Data"));
  SendMessage(status, ZNSTB_SETGAUGE, 5, 60);
  SendMessage(status, ZNSTB_SETGAUGE, 6, -1);
  const ZNTOOLIMAGE dialUp{12, 1};
  HBITMAP picture = ZnCreateToolImage(&dialUp);
  SendMessage(status, ZNSTB_SETPICTURE, 1, static_cast<LPARAM>(HandleValue(picture)));
  DeleteObject(picture);
  const char* people[][2] = {{"Ada Lovelace", "2"}, {"Charles Babbage", "4"}};
  int item = 0;
  int x = 0;
  // Each person takes three items: the name, the number and a third without text. The steps of 15,
  // 6 and 2 put the first person's items at 0, 15 and 21 and the second's at 23, 38 and 44.
  for (const auto& person : people) {
    for (int part = 0; part < 3; ++part) {
      SendMessage(attendees, ZNSTB_SETITEMPOS, item, x);
      SendMessage(attendees, ZNSTB_SETITEMSTYLE, item, part == 2 ? 0 : -1);
      if (part < 2) SendMessage(attendees, ZNSTB_SETTEXT, item, Ptr(person[part]));
      x += part == 0 ? 15 : part == 1 ? 6 : 2;
      ++item;
    }
  }
  // Tabs count from 0, so current 1 of 5 goes with the status text's page 2/5, and 0 of 2 with its
  // private page 1/2.
  SendMessage(publicTabs, ZNTB_SETCOUNT, 5, 0);
  SendMessage(publicTabs, ZNTB_SETCURRENT, 1, 0);
  SendMessage(privateTabs, ZNTB_SETCOUNT, 2, 0);
  SendMessage(privateTabs, ZNTB_SETCURRENT, 0, 0);
  SendMessage(annotation, ZNBX_SELECT, 50, 0);
  SendMessage(data, ZNBX_SETSTATE, 398, MAKELPARAM(ZNBX_DISABLED, 1));
  SendMessage(data, ZNBX_SETSTATE, 400, MAKELPARAM(ZNBX_DISABLED, 1));
}

bool TestFrame::SavePng(const std::string& path) {
  // The repaint is asked for and the queue pumped before the pixels are read, so that the picture
  // shows the current state.
  InvalidateRect(frame_, nullptr, TRUE);
  user::PumpMessages();
  // A window DC takes in the caption and borders as well as the client area.
  HDC dc = GetWindowDC(frame_);
  if (dc == nullptr) return false;
  const bool saved = gdi::SavePNG(dc, path.c_str()) != FALSE;
  ReleaseDC(frame_, dc);
  return saved;
}

}  // namespace zntoolframe
