// The menu bar kept true to the notebook: what is enabled, greyed and
// checked when a menu opens, the texts that change (tools, Configure
// Tool, Undo, the recent files), the help line while the user moves
// through a menu, and the filter of commands that may not run now.
#include <cstdio>
#include <string>

#include "platform/kernel/dosfile.h"
#include "platform/kernel/resstr.h"
#include "platform/user/clipboard.h"
#include "platform/user/menu.h"
#include "platform/user/window.h"
#include "platform/zntool/zntool.h"

#include "notebook/base/vxutil.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/oledoc.h"
#include "notebook/model/page.h"
#include "notebook/model/undo.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/clipfmt.h"
#include "notebook/ui/vxmain.h"

namespace {

// These four are zero-based positions, not command ids. They go to GetSubMenu and MF_BYPOSITION
// calls, so adding or moving a menu or item ahead of one of them makes the code act on the wrong
// entry.
constexpr int kFileMenu = 0;
constexpr int kEditMenu = 1;
constexpr int kPasteSubmenu = 4;
constexpr int kDeletePageSubmenu = 10;
constexpr UINT kExitCommand = 333;
constexpr UINT kRecentSeparator = 342;
// Recent file i gets the command 344 + i. RebuildRecentFiles deletes ids 344 to 347 before it
// lists the files again, so a longer list would leave old entries behind.
constexpr UINT kFirstRecentCommand = 344;
constexpr UINT kFirstOleVerb = 405;
constexpr UINT kLastOleVerb = 495;
constexpr UINT kTextUseThe = 497;
constexpr UINT kTextTool = 498;
constexpr UINT kTextCtrl = 499;
constexpr UINT kFirstKindText = 500;
constexpr UINT kTextConfigureTool = 508;
constexpr UINT kTextConfigurePointer = 509;
constexpr UINT kTextConfigureToolN = 510;
constexpr UINT kTextConfigureTail = 511;
constexpr UINT kTextCannotUndo = 883;
constexpr WORD kEditTargetFlag = 8;
// Every edit bit but bit 0 (the text being typed keeps its caret).
constexpr WORD kEndEditsButTyping = 0xFFFE;

struct ColourName {
  COLORREF colour;
  UINT text;
};
// A COLORREF holds blue in the high byte and red in the low one, so 0xFF0000 is pure blue and
// 0x0000FF pure red. Only an exact match finds a name.
constexpr ColourName kColourNames[] = {
    {0x000000, 525}, {0xFF0000, 526}, {0xFFFF00, 527}, {0x800000, 528}, {0x808000, 529}, {0x808080, 530},
    {0x008000, 531}, {0x800080, 532}, {0x000080, 533}, {0x008080, 534}, {0xC0C0C0, 535}, {0x00FF00, 536},
    {0xFF00FF, 537}, {0x0000FF, 538}, {0xFFFFFF, 539}, {0x00FFFF, 540},
};

std::string Text(UINT id) { return LoadResString(AfxGetInstanceHandle(), id); }

UINT Greyed(bool enabled) { return MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED); }

// MF_BYCOMMAND also searches the submenus, which is why callers can pass the whole bar. An id that
// is not in the menu is silently ignored.
void EnableItem(HMENU menu, UINT id, bool enabled) { static_cast<void>(EnableMenuItem(menu, id, Greyed(enabled))); }

void CheckItem(HMENU menu, UINT id, bool checked) {
  static_cast<void>(CheckMenuItem(menu, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED)));
}

bool HasItem(HMENU menu, UINT id) { return GetMenuState(menu, id, MF_BYCOMMAND) != static_cast<UINT>(-1); }

// Changes an item's text, keeping its id and its state.
void SetItemText(HMENU menu, UINT id, const std::string& text) {
  // ModifyMenu replaces all of an item's flags, so the old ones are read first and passed back.
  // Without them a new text would ungrey and uncheck the item.
  const UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
  if (state == static_cast<UINT>(-1)) return;
  const UINT keep = state & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
  if (!ModifyMenu(menu, id, MF_BYCOMMAND | MF_STRING | keep, id, text.c_str()))
    std::fprintf(stderr, "mddata: menu item %u could not be changed\n", id);
}

// A page holds something when it has annotations.
bool HoldsAnnotations(const CCPAGE* page) { return page != nullptr && page->GetCount() > 0; }

// The meeting can lose a page: more than one, or one with annotations.
bool CanDeletePage(CObjectManager& om, BOOL bPrivate) {
  // Two pages or more always allow a deletion and none never does. With exactly one, the answer
  // rests on whether that page, the first in the list, has annotations.
  const int count = om.PageCount(bPrivate);
  if (count > 1) return true;
  if (count < 1) return false;
  CCMEETING* m = om.GetMeeting(bPrivate);
  const auto* list = m != nullptr ? m->GetList() : nullptr;
  return list != nullptr && list->entries() > 0 && HoldsAnnotations(static_cast<const CCPAGE*>(list->at(0)));
}

// With linked pages, the private page that goes with the current public one.
CCPAGE* CompanionPage(CObjectManager& om) {
  // The two pages are matched by id. The result is null when there is no current public page, no
  // private meeting or no id; HoldsAnnotations accepts null and answers false.
  CCPAGE* shown = om.CurrentPage(FALSE);
  CCMEETING* notebook = om.GetMeeting(TRUE);
  if (shown == nullptr || notebook == nullptr || shown->GetId() == nullptr) return nullptr;
  return notebook->FindPage(shown->GetId(), 2);
}

// The path as a menu shows it: "&" doubled, and without the folder given
// when it lies in it.
std::string RecentItemText(int i, const std::string& path, const std::string& folder) {
  std::string shown = path;
  if (!folder.empty() && shown.compare(0, folder.size(), folder) == 0) shown.erase(0, folder.size());
  std::string text = "&" + std::to_string(i + 1) + " ";
  for (char c : shown) {
    text += c;
    if (c == '&') text += '&';
  }
  return text;
}

// The current folder of the current drive, with the separator it ends in.
std::string CurrentFolderWithSeparator() {
  // An unknown folder gives an empty string, which RecentItemText takes as "shorten nothing".
  const std::optional<std::string> folder = kernel::DosCurrentFolder(0);
  if (!folder || folder->empty()) return {};
  std::string f = *folder;
  const bool dos = f.size() >= 2 && f[1] == ':';
  if (f.back() != '\\' && f.back() != '/') f += dos ? '\\' : '/';
  return f;
}

}  // namespace

// ---------------------------------------------------------------- tools

std::string CMainFrame::DescribeTool(int nTool) const {
  if (m_tools == nullptr || nTool < 0 || nTool >= kToolCount) return {};
  const TOOLRECORD& tool = m_tools[nTool];
  std::string text;
  // The mask drops the top byte, so 0x020000FF is looked up as 0x0000FF and gets text 538. A
  // colour that is not in the table adds nothing, and the description then starts with the space.
  for (const ColourName& c : kColourNames)
    if (c.colour == (tool.color & 0xFFFFFF)) text = Text(c.text);
  text += ' ';
  // Kinds count from 1 for the texts: kind 3 reads text 500 + 3 - 1 = 502. A kind outside the
  // range adds no word.
  if (tool.kind >= kToolPen && tool.kind <= kToolLine) text += Text(kFirstKindText + tool.kind - 1);
  return text;
}

// ---------------------------------------------------------------- the Edit target

BOOL CMainFrame::MarkSelection() {
  // The public pane is asked first and the search stops at the first selection, so at most one
  // pane is marked per call even when both have one.
  for (CPageWnd* pane : {&m_publicPage, &m_privatePage}) {
    if (!pane->HasSelection()) continue;
    static_cast<void>(pane->SetSelectionStateFlags(kEditTargetFlag));
    m_selectionMarked = TRUE;
    return TRUE;
  }
  return FALSE;
}

void CMainFrame::UnmarkSelection() {
  // The member records that a mark was set but not in which pane, so both are cleared. Calls with
  // no mark outstanding do nothing, so callers need not check.
  if (!m_selectionMarked) return;
  static_cast<void>(m_publicPage.ClearSelectionStateFlags(kEditTargetFlag));
  static_cast<void>(m_privatePage.ClearSelectionStateFlags(kEditTargetFlag));
  m_selectionMarked = FALSE;
}

// ---------------------------------------------------------------- WM_INITMENU

void CMainFrame::OnInitMenu(HMENU hMenu) {
  HMENU bar = ::GetMenu(m_hWnd);
  if (hMenu == nullptr || hMenu != bar || m_om == nullptr) return;
  m_publicPage.EndEdits(kEndEditsButTyping);
  m_privatePage.EndEdits(kEndEditsButTyping);
  RebuildRecentFiles(GetSubMenu(bar, kFileMenu));

  const bool pastable = GetPriorityPasteFormat() != 0;
  // The entry that opens a submenu is addressed by its position, while the commands inside it are
  // set by id.
  if (HMENU edit = GetSubMenu(bar, kEditMenu))
    static_cast<void>(EnableMenuItem(edit, kPasteSubmenu, MF_BYPOSITION | (pastable ? MF_ENABLED : MF_GRAYED)));
  EnableItem(bar, 325, pastable);
  EnableItem(bar, 326, pastable);
  // These three start out grey. OnInitMenuPopup, which runs later when the Edit menu itself drops
  // down, enables them from the undo state and the selection.
  for (UINT id : {328u, 320u, 319u}) EnableItem(bar, id, false);

  const bool selected = m_publicPage.HasSelection() || m_privatePage.HasSelection();
  EnableItem(bar, 329, selected);
  // Needs exactly one selected item over both panes: 1 + 0 enables it, 1 + 1 does not.
  EnableItem(bar, 330, m_publicPage.SelectionCount() + m_privatePage.SelectionCount() == 1);

  const bool linked = (m_modeFlags & kModeLinkedPages) != 0;
  const bool deletePublic = CanDeletePage(*m_om, FALSE);
  // With linked pages the number of private pages does not count. Even with five of them the
  // command is grey if the companion page is missing or has no annotations.
  const bool deletePrivate = linked ? HoldsAnnotations(CompanionPage(*m_om)) : CanDeletePage(*m_om, TRUE);
  EnableItem(bar, 321, deletePublic);
  EnableItem(bar, 322, deletePrivate);
  if (HMENU edit = GetSubMenu(bar, kEditMenu))
    static_cast<void>(EnableMenuItem(edit, kDeletePageSubmenu,
                                     MF_BYPOSITION | (deletePublic || deletePrivate ? MF_ENABLED : MF_GRAYED)));
  EnableItem(bar, 324, !linked);

  const bool active = m_om->IsConferenceActive() != 0;
  EnableItem(bar, 331, active);
  // The commands in this block are set only while the bar has neither 364 nor 365. If either is
  // there, they keep the state they had.
  if (!HasItem(bar, 364) && !HasItem(bar, 365)) {
    for (UINT id : {361u, 360u, 366u}) EnableItem(bar, id, !active);
    EnableItem(bar, 362, active);
    EnableItem(bar, 359, m_cm != nullptr && m_cm->HasAddressBook());
  }

  CheckItem(bar, 387, m_screenMode == 1);
  CheckItem(bar, 388, (m_modeFlags & kModeNoDataTools) == 0);
  CheckItem(bar, 394, static_cast<bool>(m_annotationTools));
  // A reply of 0 means the private side is not closed, hence the check mark. Without a spiral
  // window nothing is sent and the item is unchecked.
  CheckItem(bar, 390, m_spiral && m_spiral.Send(ZNSP_PRIVATECLOSED, 0, 0) == 0);

  for (int i = 0; i < 6; ++i) {
    const std::string digit = std::to_string(i + 1);
    const UINT id = kToolFirstCommand + static_cast<UINT>(i);
    // The digit serves twice, as the access key in front and after the Ctrl text at the end. For i
    // = 2 the item starts with "&3" and ends in "3".
    SetItemText(bar, id, "&" + digit + " " + DescribeTool(i) + Text(kTextCtrl) + digit);
    CheckItem(bar, id, m_currentTool == id);
  }
  if (m_currentTool == kRemotePointerCommand) {
    SetItemText(bar, 382, Text(kTextConfigurePointer));
    EnableItem(bar, 382, true);
  } else if (m_currentTool == kSelectionPointerCommand || m_currentTool == 0) {
    SetItemText(bar, 382, Text(kTextConfigureTool));
    EnableItem(bar, 382, false);
  } else {
    // The cast makes the sum a character, so command 50 gives "1" and command 52 gives "3". This
    // holds only while the tool commands run on without gaps from 50 and the digit stays at 9 or
    // below.
    SetItemText(bar, 382, Text(kTextConfigureToolN) + static_cast<char>('0' + m_currentTool - 49) +
                              Text(kTextConfigureTail));
    EnableItem(bar, 382, true);
  }

  EnableItem(bar, 367, active);
  EnableItem(bar, 368, m_om->TransferCount() > 0);

  const WORD st = m_share.m_state;
  // The order of the tests matters. In a conference that cannot share, or while viewing or about
  // to view, all three are grey. Otherwise only 397 depends on CanShare, so outside a conference
  // 399 and 396 are enabled even when it says no.
  if (active && !m_share.CanShare()) {
    for (UINT id : {397u, 399u, 396u}) EnableItem(bar, id, false);
  } else if (st == kShareViewerStarting || st == kShareViewing) {
    for (UINT id : {397u, 399u, 396u}) EnableItem(bar, id, false);
  } else {
    EnableItem(bar, 397, m_share.CanShare() != 0);
    EnableItem(bar, 399, true);
    EnableItem(bar, 396, true);
  }
  EnableItem(bar, 398, st == kShareHosting || st == kShareViewing);
}

// ---------------------------------------------------------------- WM_INITMENUPOPUP

void CMainFrame::OnInitMenuPopup(HMENU hPopup, UINT nIndex, BOOL bSysMenu) {
  // Comes before the early return so that moving from Edit to another menu also drops the mark
  // left by the last opening.
  UnmarkSelection();
  HMENU bar = ::GetMenu(m_hWnd);
  // The index alone is not enough, since a submenu at position 1 of some other popup reports the
  // same number. The handle comparison settles it.
  if (bSysMenu || m_om == nullptr || bar == nullptr || nIndex != kEditMenu || hPopup != GetSubMenu(bar, kEditMenu))
    return;
  bool special = false;
  bool pastable = false;
  // Opening fails while another program has the clipboard open. Then 327 stays grey, but the plain
  // paste format is still asked for. After a successful open the clipboard must be closed again,
  // or other programs are locked out.
  if (OpenClipboard(m_hWnd)) {
    special = CEmbeddedItem::CanPasteEmbeddedObject() != FALSE || CountPastableEntries() > 1;
    pastable = GetPriorityPasteFormat() != 0;
    static_cast<void>(CloseClipboard());
  } else {
    pastable = GetPriorityPasteFormat() != 0;
  }
  static_cast<void>(EnableMenuItem(hPopup, 327, MF_BYCOMMAND | (special ? MF_ENABLED : MF_DISABLED | MF_GRAYED)));
  EnableItem(hPopup, 325, pastable);

  const int undo = m_om->GetUndoKind();
  if (undo == kUndoMenuNone) {
    SetItemText(hPopup, 328, Text(kTextCannotUndo));
    EnableItem(hPopup, 328, false);
  } else {
    // The undo kind is itself the id of the text to show, so a new kind needs a string resource
    // with the same number.
    SetItemText(hPopup, 328, Text(static_cast<UINT>(undo)));
    EnableItem(hPopup, 328, true);
  }

  const bool target = MarkSelection() != FALSE;
  for (UINT id : {320u, 319u})
    static_cast<void>(EnableMenuItem(hPopup, id, MF_BYCOMMAND | (target ? MF_ENABLED : MF_DISABLED | MF_GRAYED)));

  // The position is looked up by id until it is found and then kept. Items added or removed above
  // it later would make the stored position point at another entry.
  if (m_oleVerbPosition < 0) {
    for (int i = 0, n = GetMenuItemCount(hPopup); i < n; ++i)
      if (GetMenuItemID(hPopup, i) == kFirstOleVerb) m_oleVerbPosition = i;
  }
  CCANNOTATION* ole = m_om->SelectedOleAnnotation(FALSE);
  if (ole == nullptr) ole = m_om->SelectedOleAnnotation(TRUE);
  if (m_oleVerbPosition >= 0)
    static_cast<void>(EnableMenuItem(hPopup, static_cast<UINT>(m_oleVerbPosition),
                                     MF_BYPOSITION | (ole != nullptr ? MF_ENABLED : MF_GRAYED)));
}

// ---------------------------------------------------------------- WM_MENUSELECT

void CMainFrame::OnMenuSelect(UINT nItemID, UINT nFlags, HMENU hMenu) {
  // Windows reports a closed menu with flags 0xFFFF and a null handle. The mark is removed ahead
  // of the status bar test, so it goes even when there is no status bar.
  const bool closed = nFlags == 0xFFFF && hMenu == nullptr;
  if (closed) UnmarkSelection();
  if (!m_status) return;
  // For a popup entry nItemID is a position rather than a command id, so no text can be looked up
  // with it. The help line is blanked only if this method had filled it.
  if (closed || (nFlags & (MF_POPUP | MF_SEPARATOR | MF_SYSMENU)) != 0) {
    if (m_helpLineShown) {
      m_status.Send(ZNSTB_SETTEXT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(""));
      m_helpLineShown = FALSE;
    }
    return;
  }
  std::string prompt;
  // The remote pointer's command is mapped by hand to tool record 6. DescribeTool gives an empty
  // text for an index beyond the tools.
  if ((nItemID >= kToolFirstCommand && nItemID <= 57) || nItemID == kRemotePointerCommand)
    prompt = Text(kTextUseThe) +
             DescribeTool(nItemID == kRemotePointerCommand ? 6 : static_cast<int>(nItemID - kToolFirstCommand)) +
             Text(kTextTool);
  else if (nItemID >= kFirstOleVerb && nItemID <= kLastOleVerb)
    prompt = Text(kFirstOleVerb);
  else
    prompt = Text(nItemID);
  m_status.Send(ZNSTB_SETTEXT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(prompt.c_str()));
  m_helpLineShown = TRUE;
}

// ---------------------------------------------------------------- recent files

void CMainFrame::RebuildRecentFiles(HMENU hFilePopup) {
  if (!m_recentDirty || hFilePopup == nullptr) return;
  // Leaves the dirty mark set when there is nothing to list, so the next opening of the menu tries
  // again.
  if (m_recent[0].empty()) return;
  for (UINT id : {kRecentSeparator, 344u, 345u, 346u, 347u}) static_cast<void>(DeleteMenu(hFilePopup, id, MF_BYCOMMAND));
  const std::string folder = CurrentFolderWithSeparator();
  for (std::size_t i = 0; i < m_recent.size() && !m_recent[i].empty(); ++i) {
    const std::string text = RecentItemText(static_cast<int>(i), m_recent[i], folder);
    // Each entry goes in directly above the Exit command, so the files keep their list order. The
    // separator is inserted the same way after the loop and so lands between the last file and
    // Exit.
    if (!InsertMenu(hFilePopup, kExitCommand, MF_BYCOMMAND | MF_STRING, kFirstRecentCommand + static_cast<UINT>(i),
                    text.c_str()))
      std::fprintf(stderr, "mddata: the recent file %zu could not be listed\n", i + 1);
  }
  if (!InsertMenu(hFilePopup, kExitCommand, MF_BYCOMMAND | MF_SEPARATOR, kRecentSeparator, nullptr))
    std::fprintf(stderr, "mddata: the recent files' separator could not be added\n");
  m_recentDirty = FALSE;
}

// ---------------------------------------------------------------- the command filter

BOOL CMainFrame::IsCommandAllowed(const MSG& msg) {
  // Messages other than WM_COMMAND always pass, and so does everything while there is no object
  // manager.
  if (msg.message != WM_COMMAND || m_om == nullptr) return TRUE;
  const UINT id = static_cast<UINT>(msg.wParam & 0xFFFF);
  // The answers come from the model at the moment of the command, not from the menu's grey state,
  // which is only brought up to date when a menu opens.
  switch (id) {
    case 321: return CanDeletePage(*m_om, FALSE) ? TRUE : FALSE;
    case 328: return m_om->GetUndoKind() == kUndoMenuNone ? FALSE : TRUE;
    case 360:
    case 361: return m_om->IsConferenceActive() != 0 ? FALSE : TRUE;
    default: break;
  }
  // A verb from a control window is the control's own business.
  if (id >= kFirstOleVerb && id <= kLastOleVerb && LOWORD(msg.lParam) == 0)
    return m_om->SelectedOleAnnotation(FALSE) != nullptr || m_om->SelectedOleAnnotation(TRUE) != nullptr ? TRUE
                                                                                                          : FALSE;
  return TRUE;
}
