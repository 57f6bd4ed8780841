// What the pane and its thumbnail list share: the list of pages with their
// selection and thumbnails, and the pane's state.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "platform/afx/afxgdi.h"
#include "platform/lister/lister.h"

namespace lister {

// Keys 0 and kListerNoPage name no page.
inline bool IsPageKey(DWORD key) { return key != 0 && key != kListerNoPage; }

// More pages than a 16-bit position can count are refused.
inline constexpr std::size_t kMaxPages = 0x7FFF;

struct Item {
  DWORD key = 0;
  std::unique_ptr<CBitmap> picture;  // the thumbnail, owned
  bool asked = false;                // asked for (or delivered as none): not asked again
  bool selected = false;
};

// The pages in the pane's order. Every change that names a missing page,
// or would make a second item of one key, answers false and changes nothing.
class PageList {
 public:
  std::size_t size() const { return items_.size(); }
  const Item& at(std::size_t i) const { return items_[i]; }
  Item& at(std::size_t i) { return items_[i]; }
  std::optional<std::size_t> Find(DWORD key) const;

  // before 0: the first place.
  bool AddAfter(DWORD key, DWORD before);
  // A page already listed moves there (and is drawn anew); a position past
  // the end means the end.
  bool InsertAt(DWORD key, std::size_t position);
  bool MoveAfter(DWORD key, DWORD before);
  bool Remove(DWORD key);
  // Drops the thumbnail, so that it is asked for again.
  bool Refresh(DWORD key);
  // Takes the bitmap over in every case: it is deleted at once when no
  // item of that key exists.
  bool SetPicture(DWORD key, HBITMAP bitmap);
  void Clear() { items_.clear(); }

  DWORD First() const { return items_.empty() ? 0 : items_.front().key; }
  // The first selected page after prev (0: from the start); 0 when none,
  // or when prev is not listed.
  DWORD NextSelected(DWORD prev) const;
  bool AnySelected() const;
  void SelectOnly(std::optional<std::size_t> index);
  void SelectRange(std::size_t a, std::size_t b, bool keepOthers);

 private:
  // Where a page goes after `before`: 0 for 0, nullopt when before is not
  // listed (or is the page itself, skip).
  std::optional<std::size_t> PlaceAfter(DWORD before, std::optional<std::size_t> skip) const;

  std::vector<Item> items_;
};

struct DragState {
  bool pressed = false;    // the left button went down on an item
  bool dragging = false;   // and the pointer moved far enough
  bool collapse = false;   // a plain press on a selected item: select it alone unless it drags
  POINT start{};
  DWORD key = 0;           // the item pressed
  DWORD target = 0;        // the item under the pointer while dragging
};

struct PaneState {
  HWND notify = nullptr;  // hears LN_NOTIFY
  PageList pages;
  bool drawing = true;
  bool helpMode = false;
  HCURSOR helpCursor = nullptr;
  bool privateShown = false;
  HFONT font = nullptr;   // the list's font (the pane's, which owns it)
  // The list's view.
  DWORD focus = 0;        // the item with the focus rectangle
  DWORD anchor = 0;       // where Shift ranges start
  int columns = 1;
  int topRow = 0;
  DragState drag;
};

// The pane's state, NULL for a window that is no pane (or before it has one).
PaneState* StateOf(HWND pane);
// Sends LN_NOTIFY to the pane's owner; the answer.
LRESULT Notify(HWND pane, WPARAM code, DWORD key);

// The list control (kListerListId).
inline constexpr char kListClass[] = "ListerThumbnails";
inline constexpr char kPaneClass[] = "ListerPane";
// To the list: the pages or their selection changed (the list lays itself
// out again and, while drawing is on, is drawn anew).
inline constexpr UINT kListChanged = WM_USER + 0x100;
LRESULT ListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT PaneProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Gives the pane its first size (two columns of three rows) at a screen point.
void FitDefaultSize(HWND pane, POINT at);
// After the pages or their selection changed: the list is drawn anew (when
// drawing is on) and the buttons follow the selection.
void PagesChanged(HWND pane);

// Fills rc with a solid colour.
void FillColor(HDC dc, const RECT& rc, COLORREF color);

// Cell geometry of the list, in pixels.
inline constexpr int kCellWidth = kListerThumbWidth + 16;
inline constexpr int kCellHeight = kListerThumbHeight + 30;
inline constexpr int kThumbLeft = 8;  // inside the cell
inline constexpr int kThumbTop = 6;

}  // namespace lister
