// CMenu: a menu's owner, and the task's temporary objects of menus.
#include <memory>
#include <unordered_map>

#include "platform/afx/afxwin.h"
#include "platform/kernel/task.h"

namespace {

// A temporary object gives its handle back before it goes, so that it
// does not destroy the menu.
struct TempMenuDeleter {
  void operator()(CMenu* p) const {
    p->m_hMenu = nullptr;
    delete p;
  }
};

struct AfxMenuState {
  std::unordered_map<HMENU, std::unique_ptr<CMenu, TempMenuDeleter>> temporary;
};

AfxMenuState& State() { return kernel::TaskState<AfxMenuState>(); }

}  // namespace

CMenu::~CMenu() { DestroyMenu(); }

CMenu* CMenu::FromHandle(HMENU hMenu) {
  if (hMenu == nullptr) return nullptr;
  auto& slot = State().temporary[hMenu];
  if (!slot) {
    slot.reset(std::make_unique<CMenu>().release());
    slot->m_hMenu = hMenu;
  }
  return slot.get();
}

void CMenu::DeleteTempMap() { State().temporary.clear(); }

BOOL CMenu::Attach(HMENU hMenu) {
  if (m_hMenu != nullptr || !::IsMenu(hMenu)) return FALSE;
  m_hMenu = hMenu;
  return TRUE;
}

HMENU CMenu::Detach() {
  const HMENU h = m_hMenu;
  m_hMenu = nullptr;
  return h;
}

BOOL CMenu::LoadMenu(LPCSTR lpszResourceName) {
  if (m_hMenu != nullptr) return FALSE;
  return Attach(::LoadMenu(AfxGetInstanceHandle(), lpszResourceName));
}

BOOL CMenu::DestroyMenu() {
  if (m_hMenu == nullptr) return FALSE;
  const BOOL done = ::DestroyMenu(m_hMenu);
  m_hMenu = nullptr;
  return done;
}

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, const CWnd* pWnd, const RECT* lpRect) {
  return pWnd != nullptr && ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, pWnd->m_hWnd, lpRect);
}
