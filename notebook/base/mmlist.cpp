// Reserve blocks and handler lists of the memory manager.
#include <algorithm>
#include <new>

#include "notebook/base/mmstate_impl.h"
#include "platform/afx/afxexcept.h"

CMmReserve::CMmReserve(DWORD cb) : m_cb(cb) {}

CMmReserve::~CMmReserve() { Free(); }

BOOL CMmReserve::Allocate() {
  if (IsHeld()) return TRUE;
  m_hMem = GlobalAlloc(GMEM_MOVEABLE, m_cb);
  return m_hMem != nullptr ? TRUE : FALSE;
}

DWORD CMmReserve::Free() {
  if (m_hMem == nullptr) return 0;
  GlobalFree(m_hMem);
  m_hMem = nullptr;
  return m_cb;
}

CMmHandlerList::~CMmHandlerList() = default;

BOOL CMmHandlerList::Add(UINT nPriority, MMHANDLERPROC pfn, std::uintptr_t dwData) {
  if (m_nodes.size() >= 0xFFFF) return FALSE;  // the count is 16 bits
  const WORD priority = static_cast<WORD>(nPriority);
  // After every node of equal or higher priority.
  const auto at = std::find_if(m_nodes.begin(), m_nodes.end(),
                               [priority](const Node& n) { return n.priority < priority; });
  m_nodes.insert(at, Node{priority, pfn, dwData, m_nextSerial++, false});
  return TRUE;
}

BOOL CMmHandlerList::Remove(MMHANDLERPROC pfn, std::uintptr_t dwData) {
  const auto gone = std::erase_if(m_nodes, [pfn, dwData](const Node& n) {
    return n.pfn == pfn && (dwData == 0 || n.data == dwData);
  });
  return gone > 0 ? TRUE : FALSE;
}

// Allocates nothing, so that it can run on the way out of a fatal error.
void CMmHandlerList::Run(int nEvent) {
  if (m_running) return;
  MmFlagGuard running(m_running);
  const std::uint64_t limit = m_nextSerial;  // nodes added from here on wait
  for (Node& n : m_nodes) n.called = false;
  for (;;) {
    const auto it = std::find_if(m_nodes.begin(), m_nodes.end(), [limit](const Node& n) {
      return !n.called && n.serial < limit;
    });
    if (it == m_nodes.end()) break;
    it->called = true;
    const Node node = *it;  // the handler may change the list
    try {
      node.pfn(node.priority, node.data, nEvent);
    } catch (const CMemoryException&) {
    } catch (const std::bad_alloc&) {
    }
  }
}

void CMmHandlerList::RemoveAll() { m_nodes.clear(); }

void mmRunList(std::shared_ptr<CMmHandlerList> list, int nEvent) {
  if (list != nullptr && list->Count() > 0) list->Run(nEvent);
}

BOOL MmAddHandler(UINT nPriority, MMHANDLERPROC pfn, std::uintptr_t dwData, CMmHandlerList* pList) {
  if (pList == nullptr) return FALSE;
  try {
    return pList->Add(nPriority, pfn, dwData);
  } catch (const CException&) {
    return FALSE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

BOOL MmRemoveHandler(CMmHandlerList* pList, MMHANDLERPROC pfn, std::uintptr_t dwData) {
  if (pList == nullptr) return FALSE;
  return pList->Remove(pfn, dwData);
}
