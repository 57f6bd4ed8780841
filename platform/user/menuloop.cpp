// The menu loop: the menu bar, the system menu and floating pop-ups,
// driven by mouse and keys. One loop runs at a time per task; it reads
// the task's messages itself, hands each to the message filter
// (MSGF_MENU), keeps the mouse and keys, and dispatches the rest.
#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/kernel/task.h"
#include "platform/user/controls_impl.h"
#include "platform/user/hook.h"
#include "platform/user/menu.h"
#include "platform/user/menu_impl.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

namespace {

// Also the answer for "no such item". Both marks are negative, so a test for sel >= 0 is enough
// before a position goes to an item call.
constexpr int kNone = -1;
constexpr int kSysBox = -2;  // the system-menu box, a place of the bar left of its first item

// One step of the open menu. The first level is the bar or the tracked pop-up, and each later one
// is the pop-up opened from the lit item of the level before it. The system mark passes down to
// child levels, so a choice deep inside still becomes WM_SYSCOMMAND.
struct Level {
  HMENU menu = nullptr;
  HWND window = nullptr;  // NULL for the bar
  int sel = kNone;
  bool system = false;
};

// Held back until Leave has closed everything, then posted. pt is the packed screen point of a
// mouse choice, 0 for keys, and is used for system commands alone.
struct Choice {
  UINT id = 0;
  bool system = false;
  LPARAM pt = 0;
};

// A missing item (-1) counts as grey, so callers need no check of their own for it.
bool Grey(UINT state) { return state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED)); }
// -1 has every bit set, so it must be ruled out before the flag is tested.
bool Separator(UINT state) { return state != static_cast<UINT>(-1) && (state & MF_SEPARATOR); }
UINT StateAt(HMENU m, int pos) { return GetMenuState(m, static_cast<UINT>(pos), MF_BYPOSITION); }

// Both fields change under one lock, so OpenMenuWindow can't pair a new flag with an old window.
void SetTaskMenuWindow(bool running, HWND window) {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  me.inMenuLoop = running;
  me.menuWindow = window;
}

// The entry points ask this first and refuse to start a second loop inside a running one.
bool TaskInMenuLoop() {
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  return me.inMenuLoop;
}

RECT ScreenArea() { return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

// The system menu's standard items follow the window's state.
void UpdateSystemMenu(HWND hwnd, HMENU sys) {
  const DWORD style = StyleOf(hwnd);
  const bool icon = IsIconic(hwnd) != FALSE;
  const bool zoom = IsZoomed(hwnd) != FALSE;
  // Items are greyed, not removed. For a zoomed window Restore is enabled while Move, Size and
  // Maximize are grey; items not named below keep the state they had.
  auto set = [&](UINT id, bool on) { EnableMenuItem(sys, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
  set(SC_RESTORE, icon || zoom);
  set(SC_MOVE, !zoom);
  set(SC_SIZE, (style & WS_THICKFRAME) && !icon && !zoom);
  set(SC_MINIMIZE, (style & WS_MINIMIZEBOX) && !icon);
  set(SC_MAXIMIZE, (style & WS_MAXIMIZEBOX) && !zoom);
}

// Where the bar's places and the system-menu box lie on the screen.
struct BarPlaces {
  std::vector<RECT> items;
  RECT sysBox{};
};

// Both kinds of rectangle are relative to the window and are shifted by its screen origin, so they
// compare directly with MSG.pt.
BarPlaces BarPlacesOf(HWND hwnd) {
  BarPlaces out;
  out.items = MenuBarItemRects(hwnd);
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return out;
  const RECT origin = ScreenRectLocked(w);
  for (RECT& r : out.items) r = Offset(r, origin.left, origin.top);
  out.sysBox = Offset(NcLayoutLocked(*w).sysBox, origin.left, origin.top);
  return out;
}

// Calls go in this order: Usable, Enter, then StartAt or OpenTracked, then Run and Leave;
// StartedByMouse must come before Run. Once Enter has run, Leave must follow even if nothing
// opened, since it alone clears the task's menu flag and gives back the capture.
class MenuLoop {
 public:
  // A loop on hwnd's menu bar and system menu, or (popup) on a floating
  // pop-up.
  MenuLoop(HWND owner, HMENU popup, UINT tpm, const RECT* keep) : owner_(owner), tracked_(popup != nullptr) {
    rightButton_ = (tpm & TPM_RIGHTBUTTON) != 0;
    if (keep != nullptr) keep_ = *keep;
    if (tracked_) {
      levels_.push_back(Level{popup});
      return;
    }
    // A minimized window offers its system menu alone.
    if (!IsIconic(owner)) bar_ = GetMenu(owner);
    if (StyleOf(owner) & WS_SYSMENU) sys_ = GetSystemMenu(owner, FALSE);
    // Pushed even when there is no bar: level 0 must exist, because it also holds kSysBox when
    // just the system menu is open.
    levels_.push_back(Level{bar_});
  }

  bool Usable() const { return tracked_ || bar_ != nullptr || sys_ != nullptr; }
  bool HasBarItems() const { return bar_ != nullptr && GetMenuItemCount(bar_) > 0; }
  HMENU Bar() const { return bar_; }

  // The bar's place whose mnemonic is ch, kNone when none.
  int BarMnemonic(char ch) const { return bar_ != nullptr ? Mnemonic(bar_, ch, kNone) : kNone; }

  void Enter(HMENU initMenu) {
    // Set before the first message goes out, so a handler of the owner that tries to open another
    // menu is refused.
    SetTaskMenuWindow(true, nullptr);
    SendMessage(owner_, WM_ENTERMENULOOP, tracked_ ? TRUE : FALSE, 0);
    SetCapture(owner_);
    // Done before WM_INITMENU, so the owner's handler has the last word on these items.
    if (sys_ != nullptr) UpdateSystemMenu(owner_, sys_);
    SendMessage(owner_, WM_INITMENU, reinterpret_cast<WPARAM>(initMenu), 0);
    // The time of the last message read, for a mouse start the press that opened the menu; Mouse
    // measures a second press from it.
    startTime_ = static_cast<DWORD>(GetMessageTime());
  }

  // The tracked pop-up opens at a screen point.
  bool OpenTracked(int x, int y, UINT tpm) {
    Level& root = levels_[0];
    // Sent before the window is made, so items the owner changes here are in the menu when its
    // window is built and measured.
    SendMessage(owner_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(root.menu), 0);
    root.window = CreateMenuWindow(root.menu, owner_);
    if (root.window == nullptr) return false;
    RECT r{};
    GetWindowRect(root.window, &r);
    const int cx = r.right - r.left;
    const int cy = r.bottom - r.top;
    if (tpm & TPM_CENTERALIGN) x -= cx / 2;
    else if (tpm & TPM_RIGHTALIGN) x -= cx;
    const RECT screen = ScreenArea();
    // No room below means opening upwards from the point: with y 700, a height of 100 and a screen
    // 768 high, 800 is too far down and the top goes to 600.
    if (y + cy > screen.bottom) y -= cy;
    Show(root.window, std::clamp(x, 0, std::max(0, screen.right - cx)), std::max(0, y));
    return true;
  }

  // Lights a place of the bar; open also opens its pop-up, first also
  // lights that pop-up's first item.
  void StartAt(int place, bool open, bool first, bool mouse) {
    Select(0, place, mouse);
    // Deepest is read after OpenChild has pushed the pop-up's level, so the first item is lit
    // there and not on the bar.
    if (open && OpenChild(0) && first) SelectNext(Deepest(), +1);
  }

  // Runs until an item is chosen or the menu closes.
  void Run() {
    while (!done_) {
      // Any message sent or dispatched in the loop may have destroyed the owner.
      if (!IsWindow(owner_)) break;
      MSG msg;
      if (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        SendMessage(owner_, WM_ENTERIDLE, MSGF_MENU, reinterpret_cast<LPARAM>(DeepestWindow()));
        if (done_) break;
        // The idle handler may have queued something, so the queue is looked at again. With
        // scripted input an empty queue would leave GetMessage waiting for good, hence the end
        // without a choice.
        if (!user::InteractiveInput() && !PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) break;
      }
      // WM_QUIT is put back for the task's own message loop, which must see it too; the menu
      // itself still closes through Leave.
      if (!GetMessage(&msg, nullptr, 0, 0)) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      if (CallMsgFilter(&msg, MSGF_MENU)) continue;
      // An unhandled key press is translated here, and the WM_CHAR or WM_SYSCHAR it yields comes
      // round again to Character.
      if (!Handle(msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
    }
  }

  void Leave() {
    // With a bar, level 0 stays so that its item can be unlit next; a tracked menu loses all its
    // levels.
    CloseFrom(tracked_ ? 0 : 1);
    if (!tracked_) Unlight(levels_[0]);
    // Must follow CloseFrom, which marks the loop as running each time it is called.
    SetTaskMenuWindow(false, nullptr);
    if (IsWindow(owner_)) {
      SendMessage(owner_, WM_MENUSELECT, 0, MenuSelectParam(0xFFFF, nullptr));
      // A handler may have given the capture to another window meanwhile, and that one is left
      // alone.
      if (GetCapture() == owner_) ReleaseCapture();
      SendMessage(owner_, WM_EXITMENULOOP, tracked_ ? TRUE : FALSE, 0);
    }
    // Checked again because the messages just sent may have destroyed the owner. The command is
    // posted last, so the owner has handled WM_EXITMENULOOP before it arrives.
    if (!choice_ || !IsWindow(owner_)) return;
    if (choice_->system) PostMessage(owner_, WM_SYSCOMMAND, choice_->id, choice_->pt);
    else PostMessage(owner_, WM_COMMAND, choice_->id, 0);
  }

  // A bar place that is a command and no pop-up is chosen at once.
  void ChooseBarCommand(int place) { Choose(0, place, 0); }

 private:
  // ------------------------------------------------------------ levels

  std::size_t Deepest() const { return levels_.size() - 1; }
  HWND DeepestWindow() const { return levels_.back().window; }
  bool IsBar(std::size_t level) const { return !tracked_ && level == 0; }

  // The search starts behind the item after and wraps round to it last, so items sharing a letter
  // take turns. With 4 items and after 2 the order is 3, 0, 1, 2; with kNone it is 0 to 3. An
  // empty menu or a bad handle gives kNone.
  static int Mnemonic(HMENU menu, char ch, int after) {
    const char want = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    const int count = GetMenuItemCount(menu);
    for (int k = 1; k <= count; ++k) {
      const int i = ((after < 0 ? -1 : after) + k) % count;
      char text[256] = {};
      GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      if (want != 0 && MnemonicOf(text) == want) return i;
    }
    return kNone;
  }

  // The pop-up is shown without being activated, so the owner keeps its active state, and it is
  // recorded as the window that OpenMenuWindow reports.
  void Show(HWND window, int x, int y) {
    SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    UpdateWindow(window);
    SetTaskMenuWindow(true, window);
  }

  void Redraw(std::size_t level) {
    const Level& l = levels_[level];
    if (l.window != nullptr) {
      InvalidateRect(l.window, nullptr, TRUE);
      UpdateWindow(l.window);
    } else if (l.menu != nullptr) {
      DrawMenuBar(owner_);
    }
  }

  // The system-menu box is no item of the menu, so for it only sel is reset.
  void Unlight(Level& l) {
    if (l.sel >= 0 && l.menu != nullptr) HiliteMenuItem(owner_, l.menu, static_cast<UINT>(l.sel), MF_BYPOSITION | MF_UNHILITE);
    l.sel = kNone;
  }

  // Selecting the lit place again does nothing: no second WM_MENUSELECT, and its pop-up stays
  // open. Otherwise the deeper levels close first, since they belong to the old item. Selecting
  // kNone unlights without telling the owner.
  void Select(std::size_t level, int pos, bool mouse) {
    if (levels_[level].sel == pos) return;
    CloseFrom(level + 1);
    Level& l = levels_[level];
    Unlight(l);
    l.sel = pos;
    if (pos >= 0) HiliteMenuItem(owner_, l.menu, static_cast<UINT>(pos), MF_BYPOSITION | MF_HILITE);
    Redraw(level);
    SendSelect(level, mouse);
  }

  void SendSelect(std::size_t level, bool mouse) {
    const Level& l = levels_[level];
    const UINT how = mouse ? MF_MOUSESELECT : 0;
    if (l.sel == kSysBox) {
      SendMessage(owner_, WM_MENUSELECT, reinterpret_cast<WPARAM>(sys_),
                  MenuSelectParam(MF_POPUP | MF_SYSMENU | MF_HILITE | how, sys_));
      return;
    }
    if (l.sel < 0) return;
    const UINT state = StateAt(l.menu, l.sel);
    const HMENU sub = GetSubMenu(l.menu, l.sel);
    // A pop-up item's state has its item count in the high byte, which must not be read as flags.
    // A plain pop-up with 5 items has state 0x0510; 0x10 is kept, and MF_HILITE makes it 0x90.
    const UINT flags = (sub != nullptr ? (state & 0xFF) | MF_POPUP : state) | MF_HILITE | how |
                       (l.system ? MF_SYSMENU : 0);
    const WPARAM item = sub != nullptr ? reinterpret_cast<WPARAM>(sub) : GetMenuItemID(l.menu, l.sel);
    SendMessage(owner_, WM_MENUSELECT, item, MenuSelectParam(flags, l.menu));
  }

  // Closes from the deepest level up to and including the given one; a level that isn't open
  // closes nothing. The window left deepest is recorded, NULL if that is the bar.
  void CloseFrom(std::size_t level) {
    while (levels_.size() > level && levels_.size() > 0) {
      Level& l = levels_.back();
      Unlight(l);
      if (l.window != nullptr) DestroyWindow(l.window);
      levels_.pop_back();
    }
    SetTaskMenuWindow(true, levels_.empty() ? nullptr : levels_.back().window);
  }

  // Opens the pop-up of the lit item of a level; false when it has none.
  bool OpenChild(std::size_t level) {
    const Level& l = levels_[level];
    HMENU sub = nullptr;
    bool system = l.system;
    // WM_INITMENUPOPUP carries the item's position; the negative marks must not turn into large
    // WORD values.
    WORD index = static_cast<WORD>(std::max(l.sel, 0));
    if (IsBar(level) && l.sel == kSysBox) {
      sub = sys_;
      system = true;
      index = 0;
    } else if (l.sel >= 0) {
      if (Grey(StateAt(l.menu, l.sel))) return false;
      sub = GetSubMenu(l.menu, l.sel);
    }
    if (sub == nullptr) return false;
    SendMessage(owner_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), MAKELPARAM(index, system ? 1 : 0));
    // The owner's handler may have destroyed its window or the menu. The size test also keeps a
    // pop-up from being stacked on a level that already has one open.
    if (!IsWindow(owner_) || !IsMenu(sub) || levels_.size() != level + 1) return false;
    HWND window = CreateMenuWindow(sub, owner_);
    if (window == nullptr) return false;
    const POINT at = ChildPlace(level, window);
    // The push may move the levels in memory, so l must not be used after it.
    levels_.push_back(Level{sub, window, kNone, system});
    Show(window, at.x, at.y);
    return true;
  }

  // Below the bar's place, or right of the parent's item (left when the
  // screen ends there).
  POINT ChildPlace(std::size_t level, HWND window) {
    RECT own{};
    GetWindowRect(window, &own);
    const int cx = own.right - own.left;
    const int cy = own.bottom - own.top;
    const RECT screen = ScreenArea();
    const Level& l = levels_[level];
    POINT at{0, 0};
    if (IsBar(level)) {
      const BarPlaces bar = BarPlacesOf(owner_);
      const RECT r = l.sel == kSysBox ? bar.sysBox
                                      : (static_cast<std::size_t>(l.sel) < bar.items.size() ? bar.items[l.sel] : RECT{});
      at = POINT{r.left, r.bottom + (l.sel == kSysBox ? 0 : 1)};
    } else {
      RECT parent{};
      GetWindowRect(l.window, &parent);
      const PopupLayout layout = LayoutPopup(l.menu);
      const int top = static_cast<std::size_t>(l.sel) < layout.items.size() ? layout.items[l.sel].top : 0;
      at = POINT{parent.right - 3, parent.top + top};
      // The pop-up overlaps its parent by 3 pixels on either side. With a parent from 200 to 300,
      // a width of 120 and a screen 400 wide, 297 + 120 is too far, so it goes to 83 and ends at
      // 203.
      if (at.x + cx > screen.right) at.x = parent.left - cx + 3;
    }
    // The inner max keeps the bounds in order for std::clamp when the pop-up is larger than the
    // screen; it then starts at 0 and runs off the far edge.
    at.x = std::clamp<LONG>(at.x, 0, std::max<LONG>(0, screen.right - cx));
    at.y = std::clamp<LONG>(at.y, 0, std::max<LONG>(0, screen.bottom - cy));
    return at;
  }

  // Lights the next (dir 1) or previous (-1) item that is no separator.
  void SelectNext(std::size_t level, int dir) {
    const HMENU m = levels_[level].menu;
    const int count = GetMenuItemCount(m);
    const int from = levels_[level].sel;
    for (int k = 1; k <= count; ++k) {
      // With nothing lit the count starts just outside the list, so down lands on item 0 and up on
      // the last. Adding count before the second % handles negative steps: from 0 upwards in 5
      // items, -1 becomes 4. Grey items are lit too.
      const int i = (((from < 0 ? (dir > 0 ? -1 : count) : from) + dir * k) % count + count) % count;
      if (!Separator(StateAt(m, i))) {
        Select(level, i, false);
        return;
      }
    }
  }

  // The bar's places in order: the system-menu box first, then its items.
  void MoveOnBar(int dir) {
    std::vector<int> places;
    if (sys_ != nullptr) places.push_back(kSysBox);
    for (int i = 0; bar_ != nullptr && i < GetMenuItemCount(bar_); ++i) places.push_back(i);
    if (places.empty()) return;
    // Read before Select, which closes the open pop-up.
    const bool wasOpen = levels_.size() > 1;
    const auto it = std::find(places.begin(), places.end(), levels_[0].sel);
    const long at = it == places.end() ? 0 : it - places.begin();
    const long n = static_cast<long>(places.size());
    // Wraps at both ends: with the box and two items, one step right from item 1 is place 3 % 3 =
    // 0, the system-menu box.
    const int next = places[static_cast<std::size_t>(((at + dir) % n + n) % n)];
    Select(0, next, false);
    if (wasOpen && OpenChild(0)) SelectNext(Deepest(), +1);
  }

  // Only notes the choice and ends the loop; Leave posts it. Grey items, separators and pop-up
  // items are refused, and the menu stays open.
  void Choose(std::size_t level, int pos, LPARAM pt) {
    const Level& l = levels_[level];
    const HMENU m = l.menu;
    if (pos < 0 || m == nullptr || Grey(StateAt(m, pos)) || Separator(StateAt(m, pos))) return;
    if (GetSubMenu(m, pos) != nullptr) return;
    choice_ = Choice{GetMenuItemID(m, pos), l.system, pt};
    done_ = true;
  }

  // Enter, or a mnemonic: opens the item's pop-up or chooses it.
  void Activate(std::size_t level, bool firstInChild) {
    const Level& l = levels_[level];
    if (l.sel == kNone) return;
    if (OpenChild(level)) {
      if (firstInChild) SelectNext(Deepest(), +1);
      return;
    }
    // l is still valid here, since OpenChild adds no level when it returns false.
    if (l.sel >= 0) Choose(level, l.sel, 0);
  }

  // ------------------------------------------------------------ keys

  bool Key(const MSG& msg) {
    const std::size_t d = Deepest();
    const bool inPopup = !IsBar(d);
    switch (msg.wParam) {
      case VK_LEFT:
        // Left closes a pop-up that was opened from another pop-up. The bar's own pop-up is level
        // 1, so there this starts at level 2, and Left on level 1 moves along the bar instead.
        if (inPopup && d >= (tracked_ ? 1u : 2u)) CloseFrom(d);
        else if (!tracked_) MoveOnBar(-1);
        return true;
      case VK_RIGHT:
        if (inPopup && levels_[d].sel >= 0 && GetSubMenu(levels_[d].menu, levels_[d].sel) != nullptr) Activate(d, true);
        else if (!tracked_) MoveOnBar(+1);
        return true;
      case VK_UP:
      case VK_DOWN:
        if (inPopup) SelectNext(d, msg.wParam == VK_DOWN ? +1 : -1);
        else if (OpenChild(d)) SelectNext(Deepest(), +1);
        return true;
      case VK_RETURN: Activate(d, true); return true;
      case VK_ESCAPE:
        // Esc goes back one level at a time. Closing the bar's pop-up leaves its item lit, and
        // another Esc then ends the loop.
        if (d == 0) done_ = true;
        else CloseFrom(d);
        return true;
      case VK_MENU:
      case VK_F10: done_ = true; return true;
      default: return false;  // translated: it may type a mnemonic
    }
  }

  void Character(char ch) {
    const std::size_t d = Deepest();
    // Space opens the system menu from the bar only; inside a pop-up it is looked up like any
    // other character.
    if (IsBar(d) && ch == ' ' && sys_ != nullptr) {
      Select(0, kSysBox, false);
      Activate(0, true);
      return;
    }
    const HMENU m = levels_[d].menu;
    const int found = m != nullptr ? Mnemonic(m, ch, levels_[d].sel) : kNone;
    if (found != kNone) {
      Select(d, found, false);
      Activate(d, true);
      return;
    }
    // No mnemonic fits, so the owner decides. The high word of its answer is 1 to close the menu
    // or 2 to take the item whose position is in the low word; anything else beeps.
    const UINT kind = (levels_[d].system ? MF_SYSMENU : 0) | (IsBar(d) ? 0 : MF_POPUP);
    const LRESULT answer = SendMessage(owner_, WM_MENUCHAR, static_cast<BYTE>(ch),
                                       MAKELPARAM(static_cast<WORD>(kind), LOWORD(reinterpret_cast<std::uintptr_t>(m))));
    switch (HIWORD(static_cast<DWORD>(answer))) {
      case 1: done_ = true; break;
      case 2:
        if (m != nullptr && LOWORD(static_cast<DWORD>(answer)) < GetMenuItemCount(m)) {
          Select(d, LOWORD(static_cast<DWORD>(answer)), false);
          Activate(d, true);
        }
        break;
      default: MessageBeep(0); break;
    }
  }

  // ------------------------------------------------------------ mouse

  struct Hit {
    std::size_t level = 0;
    int pos = kNone;
    bool any = false;  // over the menu at all
  };

  Hit HitTest(POINT pt) const {
    // Deepest first, because a child pop-up overlaps its parent and must win the points they
    // share.
    for (std::size_t i = levels_.size(); i-- > 0;) {
      const Level& l = levels_[i];
      if (l.window == nullptr) continue;
      RECT r{};
      GetWindowRect(l.window, &r);
      if (!Contains(r, pt)) continue;
      POINT c = pt;
      ScreenToClient(l.window, &c);
      const PopupLayout layout = LayoutPopup(l.menu);
      for (std::size_t k = 0; k < layout.items.size(); ++k) {
        if (Contains(layout.items[k], c)) return Hit{i, Separator(StateAt(l.menu, static_cast<int>(k))) ? kNone : static_cast<int>(k), true};
      }
      return Hit{i, kNone, true};
    }
    if (tracked_) return Hit{};
    const BarPlaces bar = BarPlacesOf(owner_);
    if (sys_ != nullptr && Contains(bar.sysBox, pt)) return Hit{0, kSysBox, true};
    for (std::size_t k = 0; k < bar.items.size(); ++k) {
      if (Contains(bar.items[k], pt)) return Hit{0, static_cast<int>(k), true};
    }
    return Hit{};
  }

  // The pointer over an item lights it and opens its pop-up.
  void Track(const Hit& h) {
    if (!h.any) {
      const std::size_t d = Deepest();
      // Leaving the menu unlights the deepest pop-up's item but closes nothing; a lit place of the
      // bar stays lit.
      if (!IsBar(d)) Select(d, kNone, true);
      return;
    }
    if (IsBar(h.level) && h.pos == kNone) return;
    // Back on an item whose pop-up is open: that pop-up stays, unlit, and the ones below it close.
    // On level 0 with levels 0 to 3 open, levels 0 and 1 remain.
    if (levels_[h.level].sel == h.pos && levels_.size() > h.level + 1) {
      CloseFrom(h.level + 2);
      Select(h.level + 1, kNone, true);
      return;
    }
    Select(h.level, h.pos, true);
    if (h.pos != kNone) OpenChild(h.level);
  }

  // The release chooses, not the press, so one can press on the bar, drag to an item and let go.
  bool Chooses(UINT message) const {
    return message == WM_LBUTTONUP || (rightButton_ && message == WM_RBUTTONUP);
  }
  static bool IsPress(UINT m) {
    return m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDOWN || m == WM_RBUTTONDBLCLK ||
           m == WM_MBUTTONDOWN || m == WM_MBUTTONDBLCLK;
  }

  void Mouse(const MSG& msg) {
    // msg.pt is in screen coordinates, unlike the lParam of client mouse messages, which depends
    // on the window that got them.
    const Hit h = HitTest(msg.pt);
    const LPARAM pt = MAKELPARAM(static_cast<WORD>(msg.pt.x), static_cast<WORD>(msg.pt.y));
    if (msg.message == WM_MOUSEMOVE) {
      if (h.any || levels_.size() > 1 || tracked_) Track(h);
      return;
    }
    if (IsPress(msg.message)) {
      if (!h.any) {
        if (!(keep_ && Contains(*keep_, msg.pt))) done_ = true;
        return;
      }
      // A second press on the system-menu box, soon after the first, closes the window.
      if (byMouse_ && IsBar(h.level) && h.pos == kSysBox && levels_[0].sel == kSysBox &&
          static_cast<DWORD>(msg.time) - startTime_ < GetDoubleClickTime()) {
        choice_ = Choice{SC_CLOSE, true, pt};
        done_ = true;
        return;
      }
      Track(h);
      return;
    }
    if (!Chooses(msg.message)) return;
    if (!h.any) {
      // A release outside closes the menu only if a press belongs to this loop, so letting go of
      // the button that led to TrackPopupMenu leaves the pop-up open. While a deeper pop-up is
      // open, such a release does nothing.
      if (!(keep_ && Contains(*keep_, msg.pt)) && levels_.size() <= (tracked_ ? 1u : 2u) && pressed_) done_ = true;
      return;
    }
    if (h.pos < 0) return;
    if (IsBar(h.level) && GetSubMenu(bar_, h.pos) == nullptr) Choose(0, h.pos, pt);
    else if (!IsBar(h.level)) Choose(h.level, h.pos, pt);
  }

  // TRUE means the menu has used the message up. Paint, timer and other messages answer false and
  // are dispatched, so windows keep working while the menu is open.
  bool Handle(const MSG& msg) {
    switch (msg.message) {
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN: return Key(msg);
      case WM_KEYUP:
      // Swallowed, so the release of the key that opened the menu doesn't reach the owner.
      case WM_SYSKEYUP: return true;
      case WM_CHAR:
      case WM_SYSCHAR: Character(static_cast<char>(msg.wParam)); return true;
      default: break;
    }
    if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) {
      if (IsPress(msg.message)) pressed_ = true;
      Mouse(msg);
      return true;
    }
    // Kept from the window frame, which would otherwise act on the mouse during the menu.
    if (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCMBUTTONDBLCLK) return true;
    return false;
  }

  HWND owner_;
  bool tracked_;
  bool rightButton_ = false;
  // In screen coordinates, and a copy, so the caller's rectangle isn't needed after construction.
  std::optional<RECT> keep_;
  HMENU bar_ = nullptr;
  HMENU sys_ = nullptr;
  // Never empty between construction and Leave, which Deepest and DeepestWindow rely on.
  std::vector<Level> levels_;
  bool done_ = false;
  bool byMouse_ = false;
  bool pressed_ = false;  // a press began the loop, or came since
  // Differences are taken in unsigned arithmetic, so they survive the tick count wrapping: 5 -
  // 0xFFFFFFFB is 10.
  DWORD startTime_ = 0;
  // Empty when the menu closes without a choice; then nothing is posted.
  std::optional<Choice> choice_;

 public:
  void StartedByMouse() { byMouse_ = pressed_ = true; }
};

HWND TopLevel(HWND hwnd) {
  while (hwnd != nullptr && (StyleOf(hwnd) & WS_CHILD) && GetParent(hwnd) != nullptr) hwnd = GetParent(hwnd);
  return hwnd;
}

}  // namespace

void MenuByKey(HWND hwnd, char ch) {
  hwnd = TopLevel(hwnd);
  if (hwnd == nullptr || TaskInMenuLoop()) return;
  MenuLoop loop(hwnd, nullptr, 0, nullptr);
  if (!loop.Usable()) return;
  int place = kNone;
  if (ch == ' ') {
    if (!(StyleOf(hwnd) & WS_SYSMENU)) return;
    place = kSysBox;
  } else if (ch != 0) {
    place = loop.BarMnemonic(ch);
    // Found out before Enter, so a key that fits no item sends the owner no menu messages.
    if (place == kNone) {
      MessageBeep(0);
      return;
    }
  } else {
    // Alt or F10 alone only lights the first item; without items the system-menu box takes its
    // place.
    place = loop.HasBarItems() ? 0 : kSysBox;
    if (place == kSysBox && !(StyleOf(hwnd) & WS_SYSMENU)) return;
  }
  const bool opens = ch != 0;
  loop.Enter(place == kSysBox || loop.Bar() == nullptr ? GetSystemMenu(hwnd, FALSE) : loop.Bar());
  loop.StartAt(place, opens, opens, false);
  // The choice sets done_, so Run returns at once and Leave posts the command. A grey item is
  // refused, and the loop then runs with it lit.
  if (opens && place >= 0 && GetSubMenu(loop.Bar(), place) == nullptr) loop.ChooseBarCommand(place);
  loop.Run();
  loop.Leave();
}

void MenuByMouse(HWND hwnd, int hit, POINT pt) {
  hwnd = TopLevel(hwnd);
  if (hwnd == nullptr || TaskInMenuLoop()) return;
  MenuLoop loop(hwnd, nullptr, 0, nullptr);
  if (!loop.Usable()) return;
  int place = kNone;
  if (hit == HTSYSMENU) {
    place = kSysBox;
  } else {
    const BarPlaces bar = BarPlacesOf(hwnd);
    for (std::size_t k = 0; k < bar.items.size(); ++k) {
      if (Contains(bar.items[k], pt)) place = static_cast<int>(k);
    }
    // A press on the bar beside its items starts no loop.
    if (place == kNone) return;
  }
  loop.StartedByMouse();
  loop.Enter(place == kSysBox || loop.Bar() == nullptr ? GetSystemMenu(hwnd, FALSE) : loop.Bar());
  loop.StartAt(place, true, false, true);
  loop.Run();
  loop.Leave();
}

}  // namespace user::detail

HWND user::OpenMenuWindow() {
  using namespace user::detail;
  TaskUser& me = Me();
  std::lock_guard lock(Sys().mutex);
  // The window is looked up again because it may have been destroyed since it was recorded.
  return me.inMenuLoop && FindLocked(me.menuWindow) != nullptr ? me.menuWindow : nullptr;
}

BOOL TrackPopupMenu(HMENU hMenu, UINT fuFlags, int x, int y, int /*nReserved*/, HWND hwnd, const RECT* lprc) {
  using namespace user::detail;
  if (!IsMenu(hMenu) || !IsWindow(hwnd) || TaskInMenuLoop()) return FALSE;
  // The loop reads the calling task's messages only, so the owner must belong to that task.
  if (GetWindowTask(hwnd) != GetCurrentTask()) return FALSE;
  MenuLoop loop(hwnd, hMenu, fuFlags, lprc);
  loop.Enter(hMenu);
  const bool shown = loop.OpenTracked(x, y, fuFlags);
  if (shown) loop.Run();
  // Runs even when no window could be made, to undo Enter. The result tells whether the menu was
  // shown, not whether an item was chosen.
  loop.Leave();
  return shown ? TRUE : FALSE;
}
