/*
 * Counts pending operations in seven signed 16-bit counters, all changed through step() and, for
 * the single queries, read through test(). A caller raises a counter when an operation starts to
 * wait and lowers it when the wait ends, so overlapping operations of one kind add up.
 */
#include "notebook/model/ostate.h"

#include "notebook/model/classids.h"

namespace {

int step(std::int16_t& counter, int n) {
  counter = static_cast<std::int16_t>(n == 1 ? counter + 1 : counter - 1);
  return 0;
}

// A negative counter satisfies neither question: lowering from 0 gives -1, for which n == 1 and n
// == 0 both answer false, and the next raise only brings it back to 0.
bool test(std::int16_t counter, int n) { return n == 1 ? counter > 0 : counter == 0; }

}  // namespace

int CCOSTATE::SetOpenPending(int n) { return step(m_open, n); }
int CCOSTATE::SetMergePending(int n) { return step(m_merge, n); }
int CCOSTATE::SetDeletePending(int n) { return step(m_delete, n); }
int CCOSTATE::SetAnnotationAddPending(int n) { return step(m_annotationAdd, n); }
int CCOSTATE::SetPageAddPending(int n) { return step(m_pageAdd, n); }
int CCOSTATE::SetArbitrationPending(int n) { return step(m_arbitration, n); }
int CCOSTATE::SetOwnershipPending(int n) { return step(m_ownership, n); }

bool CCOSTATE::IsMergePending(int n) const { return test(m_merge, n); }
bool CCOSTATE::IsDeletePending(int n) const { return test(m_delete, n); }
bool CCOSTATE::IsPageAddPending(int n) const { return test(m_pageAdd, n); }
bool CCOSTATE::IsArbitrationPending(int n) const { return test(m_arbitration, n); }
bool CCOSTATE::IsOwnershipPending(int n) const { return test(m_ownership, n); }

// This equals IsOpenOrMergePending() or IsEditPending(), so a change to the counters tested in
// either must be made here too.
bool CCOSTATE::IsBusy() const {
  return m_delete > 0 || m_pageAdd > 0 || m_annotationAdd > 0 || m_arbitration > 0 ||
         m_merge > 0 || m_open > 0;
}

bool CCOSTATE::IsOpenOrMergePending() const { return m_open > 0 || m_merge > 0; }

bool CCOSTATE::IsEditPending() const {
  return m_delete > 0 || m_annotationAdd > 0 || m_pageAdd > 0 || m_arbitration > 0;
}

RW_DEFINE_COLLECTABLE(CCOSTATE)
