// The pane: a modeless dialog holding the thumbnail list, the two notebook
// buttons and the Delete, Print and Help buttons. It answers the caller's
// messages about the pages and tells its owner what the user does.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/afx/afxdc.h"
#include "platform/kernel/lebytes.h"
#include "platform/lister/lister_impl.h"
#include "platform/user/user.h"

namespace lister {

// Nothing is drawn when the brush can't be made. FillRect leaves out the right and bottom edges,
// so a strip from left to left + 1 is one pixel wide.
void FillColor(HDC dc, const RECT& rc, COLORREF color) {
  CBrush brush;
  if (brush.CreateSolidBrush(color)) FillRect(dc, &rc, brush);
}

namespace {

// The pane's state sits in the window's extra bytes after the dialog's own.
constexpr int kStateSlot = DLGWINDOWEXTRA;

constexpr int kMargin = 6;
constexpr int kRadioHeight = 18;
constexpr int kRadioWidth = 72;
constexpr int kButtonHeight = 24;
constexpr int kButtonWidth = 64;
constexpr int kEdge = 2;  // the sunken edge around the list

// Ownership passes to the window: release() gives up the pointer, and the slot then holds the sole
// reference until FreeState takes it back.
void AttachState(HWND pane) {
  auto state = std::make_unique<PaneState>();
  SetWindowLongPtr(pane, kStateSlot, reinterpret_cast<LONG_PTR>(state.release()));
}

// Empties the slot before the state is destroyed, so StateOf answers null from here on. A slot
// that is already 0 deletes nothing.
void FreeState(HWND pane) {
  const std::unique_ptr<PaneState> state(
      reinterpret_cast<PaneState*>(SetWindowLongPtr(pane, kStateSlot, 0)));
}

// The record a message points to, checked: NULL, a record whose first word
// is not 0, or one sent from another program is none.
struct Record {
  DWORD page;
  // Key of the page this one is to follow, as AddAfter and MoveAfter get it; LM_REFRESHPAGE and
  // LM_INSERTPAGE leave it unused.
  DWORD before;
};

std::optional<Record> ReadRecord(LPARAM lParam) {
  // A record's address means nothing in another program: only integers
  // cross, so a record sent from there is refused rather than read.
  if (lParam == 0 || user::InSendMessageFromOtherProgram()) return std::nullopt;
  // Read as bytes because the two keys sit at offsets 2 and 6, where a DWORD isn't aligned. Bytes
  // 00 00 05 00 00 00 02 00 00 00 give page 5 and before 2.
  ListerRecord r;
  std::memcpy(r.bytes, reinterpret_cast<const void*>(lParam), kListerRecordSize);
  if (r.bytes[0] != 0 || r.bytes[1] != 0) return std::nullopt;
  return Record{kernel::GetLe32(r.bytes + 2), kernel::GetLe32(r.bytes + 6)};
}

DWORD KeyOf(LPARAM lParam) { return static_cast<DWORD>(lParam); }

// ---------------------------------------------------------------- layout

SIZE DefaultClientSize() {
  const int listWidth = 2 * kCellWidth + GetSystemMetrics(SM_CXVSCROLL);
  const int listHeight = 3 * kCellHeight;
  // The four margins lie above the radio buttons, on either side of the list and below the push
  // buttons. The sum must match what ListRect takes off again, or three rows no longer fit
  // exactly.
  return SIZE{listWidth + 2 * (kMargin + kEdge),
              listHeight + 2 * kEdge + 4 * kMargin + kRadioHeight + kButtonHeight};
}

// The inside of the list, without its edge. In a client area 300 high it runs from 12 + 18 + 2 =
// 32 to 300 - 12 - 24 - 2 = 262. A tiny client area can put the bottom above the top; Place turns
// the negative size into 0.
RECT ListRect(const RECT& client) {
  return RECT{kMargin + kEdge, 2 * kMargin + kRadioHeight + kEdge, client.right - kMargin - kEdge,
              client.bottom - 2 * kMargin - kButtonHeight - kEdge};
}

void Place(HWND pane, int id, int x, int y, int cx, int cy) {
  if (HWND c = GetDlgItem(pane, id)) MoveWindow(c, x, y, std::max(cx, 0), std::max(cy, 0), TRUE);
}

// WM_SIZE can arrive while the controls don't exist yet; Place skips those, and InitPane runs this
// again once they are there.
void Layout(HWND pane) {
  RECT client{};
  GetClientRect(pane, &client);
  Place(pane, kListerPublicId, kMargin, kMargin, kRadioWidth, kRadioHeight);
  Place(pane, kListerPrivateId, kMargin + kRadioWidth, kMargin, kRadioWidth, kRadioHeight);
  const RECT list = ListRect(client);
  Place(pane, kListerListId, list.left, list.top, list.right - list.left, list.bottom - list.top);
  const int y = client.bottom - kMargin - kButtonHeight;
  const int ids[] = {kListerDeleteId, kListerPrintId, kListerHelpId};
  for (int i = 0; i < 3; ++i)
    Place(pane, ids[i], kMargin + i * (kButtonWidth + kMargin), y, kButtonWidth, kButtonHeight);
  // The pane itself paints the edge around the list, so a moved list would leave its old edge
  // behind unless the whole pane is erased and painted again.
  InvalidateRect(pane, nullptr, TRUE);
}

// A two-pixel sunken edge just outside rc.
void SunkenEdge(HDC dc, RECT rc) {
  const COLORREF outerDark = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF outerLight = GetSysColor(COLOR_BTNHIGHLIGHT);
  const COLORREF innerDark = GetSysColor(COLOR_WINDOWFRAME);
  const COLORREF innerLight = GetSysColor(COLOR_BTNFACE);
  for (int ring = 1; ring <= 2; ++ring) {
    const RECT r{rc.left - ring, rc.top - ring, rc.right + ring, rc.bottom + ring};
    const COLORREF dark = ring == 2 ? outerDark : innerDark;
    const COLORREF light = ring == 2 ? outerLight : innerLight;
    FillColor(dc, RECT{r.left, r.top, r.right, r.top + 1}, dark);
    FillColor(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, dark);
    // Drawn after the dark strips, so the light color wins the bottom left and top right corners.
    FillColor(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, light);
    FillColor(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, light);
  }
}

void Paint(HWND pane) {
  CPaintDC dc(pane);
  if (dc.GetSafeHdc() == nullptr) return;
  RECT client{};
  GetClientRect(pane, &client);
  SunkenEdge(dc, ListRect(client));
}

// ---------------------------------------------------------------- the caller's messages

LRESULT Answer(HWND pane, bool changed) {
  if (changed) PagesChanged(pane);
  return changed ? 1 : 0;
}

LRESULT WithRecord(HWND pane, LPARAM lParam, auto change) {
  const auto rec = ReadRecord(lParam);
  return Answer(pane, rec && change(*rec));
}

LRESULT SetThumbnail(HWND pane, PaneState& st, WPARAM wParam, LPARAM lParam) {
  const auto bitmap = reinterpret_cast<HBITMAP>(wParam);
  // Only a bitmap is taken over; anything else is not the pane's to delete.
  if (bitmap != nullptr && GetObjectType(bitmap) != OBJ_BITMAP) return 0;
  if (!st.pages.SetPicture(KeyOf(lParam), bitmap)) return 0;
  if (st.drawing) InvalidateRect(GetDlgItem(pane, kListerListId), nullptr, FALSE);
  return 1;
}

LRESULT Position(HWND pane) {
  RECT r{};
  GetWindowRect(pane, &r);
  // x goes in the low word and y in the high one, each cut to 16 bits: left -8 and top 100 give
  // 0x0064FFF8, so the reader must widen the words with their sign.
  return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(r.left), static_cast<WORD>(r.top)));
}

LRESULT SetDrawing(HWND pane, PaneState& st, WPARAM on) {
  if (on > 1) return 0;
  st.drawing = on == 1;
  // While drawing is off, UpdateScroll leaves the scroll bar and the screen alone; this call
  // catches up on what was skipped.
  if (st.drawing) PagesChanged(pane);
  return 1;
}

LRESULT SetHelpMode(PaneState& st, WPARAM on, LPARAM cursor) {
  if (on > 1) return 0;
  st.helpMode = on == 1;
  st.helpCursor = st.helpMode ? reinterpret_cast<HCURSOR>(cursor) : nullptr;
  return 1;
}

// An empty result means the message isn't one of the caller's. That differs from an answer of 0,
// which ends the handling in PaneMessage.
std::optional<LRESULT> CallerMessage(HWND pane, PaneState& st, UINT msg, WPARAM wParam, LPARAM lParam) {
  PageList& pages = st.pages;
  switch (msg) {
    case LM_ADDPAGE:
      return WithRecord(pane, lParam, [&](const Record& r) { return pages.AddAfter(r.page, r.before); });
    case LM_SETTHUMBNAIL: return SetThumbnail(pane, st, wParam, lParam);
    case LM_DELETEPAGE: return Answer(pane, pages.Remove(KeyOf(lParam)));
    // Called with 0 the search starts at the front, as Command does for Enter; a result of 0 means
    // no further selected page.
    case LM_NEXTSELECTED: return static_cast<LRESULT>(pages.NextSelected(KeyOf(lParam)));
    case LM_FIRSTPAGE: return static_cast<LRESULT>(pages.First());
    case LM_GETPOSITION: return static_cast<LRESULT>(pages.Find(KeyOf(lParam)).value_or(0));
    case LM_REFRESHPAGE:
      return WithRecord(pane, lParam, [&](const Record& r) { return pages.Refresh(r.page); });
    case LM_MOVEPAGE:
      return WithRecord(pane, lParam, [&](const Record& r) { return pages.MoveAfter(r.page, r.before); });
    case LM_INSERTPAGE:
      return WithRecord(pane, lParam, [&](const Record& r) { return pages.InsertAt(r.page, wParam); });
    // The nested WM_NCDESTROY frees the state before DestroyWindow returns, so st must not be
    // touched after this. No LN_CLOSED is sent, unlike in UserClose.
    case LM_CLOSE: return DestroyWindow(pane) ? 1 : 0;
    case LM_GETPOSITIONXY: return Position(pane);
    case LM_SETDRAWING: return SetDrawing(pane, st, wParam);
    case LM_HELPMODE: return SetHelpMode(st, wParam, lParam);
    default: return std::nullopt;
  }
}

// ---------------------------------------------------------------- the user's actions

void ShowNotebookChecks(HWND pane, const PaneState& st) {
  CheckRadioButton(pane, kListerPublicId, kListerPrivateId,
                   st.privateShown ? kListerPrivateId : kListerPublicId);
}

void ChooseNotebook(HWND pane, PaneState& st, bool privateOne) {
  if (st.privateShown == privateOne) return;
  // Stored before the owner is told, so that messages it sends back from inside the notification
  // meet the new choice.
  st.privateShown = privateOne;
  Notify(pane, privateOne ? LN_SHOWPRIVATE : LN_SHOWPUBLIC, 0);
}

bool ListHasFocus(HWND pane) {
  HWND focus = GetFocus();
  HWND list = GetDlgItem(pane, kListerListId);
  return focus != nullptr && list != nullptr && user::FullWindowHandle(focus) == user::FullWindowHandle(list);
}

void Command(HWND pane, PaneState& st, int id) {
  if (st.helpMode) {
    ShowNotebookChecks(pane, st);  // a radio button checked itself on the click
    Notify(pane, LN_HELPCLICK, 0);
    return;
  }
  switch (id) {
    case kListerPublicId: ChooseNotebook(pane, st, false); break;
    case kListerPrivateId: ChooseNotebook(pane, st, true); break;
    case kListerDeleteId:
      if (st.pages.AnySelected()) Notify(pane, LN_DELETE, 0);
      break;
    case kListerPrintId:
      if (st.pages.AnySelected()) Notify(pane, LN_PRINT, 0);
      break;
    case kListerHelpId: Notify(pane, LN_HELPBUTTON, 0); break;
    case IDOK:  // Enter in the list opens the first selected page
      if (ListHasFocus(pane)) {
        if (const DWORD first = st.pages.NextSelected(0)) Notify(pane, LN_OPEN, first);
      }
      break;
    default: break;  // Esc (IDCANCEL) leaves a floating pane open
  }
}

void UserClose(HWND pane) {
  // Told first, while the window and its pages still exist and the owner can still query them.
  Notify(pane, LN_CLOSED, 0);
  // The owner may have closed the pane itself while it was told.
  if (IsWindow(pane)) DestroyWindow(pane);
}

void InitPane(HWND pane, PaneState& st, LPARAM notify) {
  st.notify = reinterpret_cast<HWND>(notify);
  ShowNotebookChecks(pane, st);
  Layout(pane);
  PagesChanged(pane);
}

std::optional<LRESULT> PaneMessage(HWND pane, PaneState& st, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (auto answer = CallerMessage(pane, st, msg, wParam, lParam)) return answer;
  switch (msg) {
    case WM_INITDIALOG: InitPane(pane, st, lParam); return TRUE;
    case WM_SIZE: Layout(pane); return 0;
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lParam);
      mm->ptMinTrackSize.x = kCellWidth + 2 * (kMargin + kEdge) + GetSystemMetrics(SM_CXVSCROLL);
      mm->ptMinTrackSize.y = kCellHeight + 6 * kMargin + kRadioHeight + kButtonHeight;
      return 0;
    }
    case WM_PAINT: Paint(pane); return 0;
    case WM_COMMAND: Command(pane, st, LOWORD(static_cast<DWORD>(wParam))); return 0;
    case WM_CLOSE: UserClose(pane); return 0;
    case WM_SETCURSOR:
      if (!st.helpMode || st.helpCursor == nullptr) return std::nullopt;
      SetCursor(st.helpCursor);
      return TRUE;
    case WM_LBUTTONDOWN:    // between the controls, or on a disabled one
    case WM_NCLBUTTONDOWN:  // caption and frame
      // In help mode the click is swallowed, so a press on the caption asks for help instead of
      // moving the pane.
      if (!st.helpMode) return std::nullopt;
      Notify(pane, LN_HELPCLICK, 0);
      return 0;
    default: return std::nullopt;
  }
}

}  // namespace

void FitDefaultSize(HWND pane, POINT at) {
  RECT wr{};
  RECT cr{};
  GetWindowRect(pane, &wr);
  GetClientRect(pane, &cr);
  const SIZE client = DefaultClientSize();
  // The frame's share is window size minus client size, added to the wanted client size: a window
  // 200 wide with a client area of 192 adds 8. The client rectangle starts at 0, so right and
  // bottom are its size.
  SetWindowPos(pane, nullptr, at.x, at.y, client.cx + (wr.right - wr.left) - cr.right,
               client.cy + (wr.bottom - wr.top) - cr.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
}

PaneState* StateOf(HWND pane) {
  if (pane == nullptr) return nullptr;
  char name[32] = {};
  // The class is checked because the slot's offset has this meaning only in a pane's extra bytes;
  // another window could give back a stray number that would then be used as a pointer.
  if (GetClassName(pane, name, sizeof name) == 0 || std::strcmp(name, kPaneClass) != 0) return nullptr;
  return reinterpret_cast<PaneState*>(GetWindowLongPtr(pane, kStateSlot));
}

LRESULT Notify(HWND pane, WPARAM code, DWORD key) {
  const PaneState* st = StateOf(pane);
  if (st == nullptr || st->notify == nullptr || !IsWindow(st->notify)) return 0;
  // SendMessage returns only after the owner has handled the notification. Meanwhile the owner may
  // change the pages or destroy the pane, so after Notify a caller must not use a PaneState or
  // Item reference without fetching it again.
  return SendMessage(st->notify, LN_NOTIFY, code, static_cast<LPARAM>(key));
}

void PagesChanged(HWND pane) {
  PaneState* st = StateOf(pane);
  if (st == nullptr) return;
  // Pages may just have been removed: a focus or anchor key that no longer exists becomes 0, which
  // stands for none.
  if (!st->pages.Find(st->focus)) st->focus = 0;
  if (!st->pages.Find(st->anchor)) st->anchor = 0;
  const BOOL any = st->pages.AnySelected() ? TRUE : FALSE;
  if (HWND b = GetDlgItem(pane, kListerDeleteId)) EnableWindow(b, any);
  if (HWND b = GetDlgItem(pane, kListerPrintId)) EnableWindow(b, any);
  if (HWND list = GetDlgItem(pane, kListerListId)) SendMessage(list, kListChanged, 0, 0);
}

LRESULT PaneProc(HWND pane, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) AttachState(pane);
  if (msg == WM_NCDESTROY) {
    // DefDlgProc gets this last message while the state still exists; only then is it freed.
    const LRESULT result = DefDlgProc(pane, msg, wParam, lParam);
    FreeState(pane);
    return result;
  }
  // Windows sends messages such as WM_GETMINMAXINFO before WM_NCCREATE, when the slot is still 0;
  // these go straight to DefDlgProc.
  if (PaneState* st = StateOf(pane)) {
    if (auto answer = PaneMessage(pane, *st, msg, wParam, lParam)) return *answer;
  }
  return DefDlgProc(pane, msg, wParam, lParam);
}

}  // namespace lister
