/*
 * Keeps growable arrays of pointers in a std::vector, and a doubly linked list of CObject pointers
 * in a std::list. Array growth passes through Reserve, which gets the capacity first and turns a
 * failed allocation into a memory exception; new list nodes pass through Insert, which does the
 * same. List callers hold a POSITION, which stays good while other nodes come and go, until its
 * own node is removed.
 */
#include "platform/afx/afxcoll.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "platform/afx/afxexcept.h"

namespace afx::detail {

template <class T>
void PointerArray<T>::Reserve(std::size_t n) {
  if (n <= m_data.capacity()) return;
  // With no growth step the room added is the present size, but at least 4: a full array of 10
  // asks for 20, an empty one for 4.
  const std::size_t step = m_nGrowBy > 0 ? static_cast<std::size_t>(m_nGrowBy) : std::max<std::size_t>(m_data.size(), 4);
  try {
    // The larger of the two is taken, so a request beyond one step is met in a single allocation.
    m_data.reserve(std::max(n, m_data.size() + step));
  } catch (const std::bad_alloc&) {
    AfxThrowMemoryException();
  } catch (const std::length_error&) {
    AfxThrowMemoryException();
  }
}

template <class T>
void PointerArray<T>::SetSize(int nNewSize, int nGrowBy) {
  if (nGrowBy >= 0) m_nGrowBy = nGrowBy;
  // A negative size counts as 0 and empties the array.
  const std::size_t n = static_cast<std::size_t>(std::max(nNewSize, 0));
  Reserve(n);
  m_data.resize(n, nullptr);
}

template <class T>
T& PointerArray<T>::ElementAt(int nIndex) {
  if (nIndex < 0) AfxThrowMemoryException();
  // Reading through the non-const operator[] also comes here, so it can lengthen the array. The
  // reference returned is good only until the next reallocation.
  if (nIndex >= GetSize()) SetSize(nIndex + 1);
  return m_data[Index(nIndex)];
}

template <class T>
void PointerArray<T>::SetAtGrow(int nIndex, T p) {
  if (nIndex < 0) return;
  if (nIndex >= GetSize()) SetSize(nIndex + 1);
  m_data[Index(nIndex)] = p;
}

template <class T>
int PointerArray<T>::Add(T p) {
  Reserve(m_data.size() + 1);
  m_data.push_back(p);
  return GetUpperBound();
}

template <class T>
void PointerArray<T>::InsertAt(int nIndex, T p, int nCount) {
  if (nIndex < 0 || nCount <= 0) return;
  // An index past the end first fills the gap with NULL: inserting one element at 5 into an array
  // of 3 leaves 3 and 4 NULL and the size 6.
  if (nIndex > GetSize()) SetSize(nIndex);
  Reserve(m_data.size() + static_cast<std::size_t>(nCount));
  m_data.insert(m_data.begin() + nIndex, static_cast<std::size_t>(nCount), p);
}

template <class T>
void PointerArray<T>::RemoveAt(int nIndex, int nCount) {
  if (!Valid(nIndex) || nCount <= 0) return;
  // The count is cut to what follows nIndex: RemoveAt(3, 10) on 5 elements removes 2.
  nCount = std::min(nCount, GetSize() - nIndex);
  m_data.erase(m_data.begin() + nIndex, m_data.begin() + nIndex + nCount);
}

// The member templates are defined in this source file, so an array of another element type needs
// its own instantiation here to link.
template class PointerArray<void*>;
template class PointerArray<CObject*>;

}  // namespace afx::detail

// Each node knows its place in the list, so a POSITION (the node's
// address) leads back to the list iterator in constant time.
struct CObList::Node {
  CObject* data = nullptr;
  Nodes::iterator self;
};

CObList::CObList(int /*nBlockSize*/) {}
// Defined here because std::list needs the complete Node to destroy its elements.
CObList::~CObList() = default;

CObject* CObList::GetHead() const { return m_list.empty() ? nullptr : m_list.front().data; }
CObject* CObList::GetTail() const { return m_list.empty() ? nullptr : m_list.back().data; }

CObject* CObList::RemoveHead() {
  if (m_list.empty()) return nullptr;
  CObject* p = m_list.front().data;
  m_list.pop_front();
  return p;
}

CObject* CObList::RemoveTail() {
  if (m_list.empty()) return nullptr;
  CObject* p = m_list.back().data;
  m_list.pop_back();
  return p;
}

POSITION CObList::Insert(Nodes::iterator where, CObject* p) {
  try {
    auto it = m_list.insert(where, Node{p, {}});
    // The iterator exists only after the insertion, so it is stored second. It never needs
    // renewing, as std::list iterators survive changes to other nodes.
    it->self = it;
    return PosOf(&*it);
  } catch (const std::bad_alloc&) {
    AfxThrowMemoryException();
  }
}

POSITION CObList::AddHead(CObject* newElement) { return Insert(m_list.begin(), newElement); }
POSITION CObList::AddTail(CObject* newElement) { return Insert(m_list.end(), newElement); }

void CObList::AddHead(CObList* pNewList) {
  if (pNewList == nullptr) return;
  // The pointers are copied first, so a list can be added to itself. Going through them backwards
  // keeps their order: [1,2] put before [3] gives [1,2,3].
  const std::vector<CObject*> items = [&] {
    std::vector<CObject*> v;
    for (const Node& n : pNewList->m_list) v.push_back(n.data);
    return v;
  }();
  for (auto it = items.rbegin(); it != items.rend(); ++it) AddHead(*it);
}

void CObList::AddTail(CObList* pNewList) {
  if (pNewList == nullptr) return;
  // The count is fixed before the loop; otherwise a list added to itself would grow ahead of the
  // iterator without end.
  const std::size_t n = pNewList->m_list.size();  // the same list may be added to itself
  auto it = pNewList->m_list.begin();
  for (std::size_t i = 0; i < n; ++i, ++it) AddTail(it->data);
}

void CObList::RemoveAll() { m_list.clear(); }

POSITION CObList::GetHeadPosition() const { return m_list.empty() ? nullptr : PosOf(&m_list.front()); }
POSITION CObList::GetTailPosition() const { return m_list.empty() ? nullptr : PosOf(&m_list.back()); }

CObject*& CObList::GetNext(POSITION& rPosition) {
  Node* n = NodeOf(rPosition);
  auto next = std::next(n->self);
  // rPosition moves on before the element is returned, so the caller may then remove the element
  // just read and go on. It must not be NULL on entry.
  rPosition = next == m_list.end() ? nullptr : PosOf(&*next);
  return n->data;
}

CObject* CObList::GetNext(POSITION& rPosition) const { return const_cast<CObList*>(this)->GetNext(rPosition); }

CObject*& CObList::GetPrev(POSITION& rPosition) {
  Node* n = NodeOf(rPosition);
  rPosition = n->self == m_list.begin() ? nullptr : PosOf(&*std::prev(n->self));
  return n->data;
}

CObject* CObList::GetPrev(POSITION& rPosition) const { return const_cast<CObList*>(this)->GetPrev(rPosition); }

CObject*& CObList::GetAt(POSITION position) { return NodeOf(position)->data; }
CObject* CObList::GetAt(POSITION position) const { return NodeOf(position)->data; }
void CObList::SetAt(POSITION pos, CObject* newElement) { NodeOf(pos)->data = newElement; }

void CObList::RemoveAt(POSITION position) {
  if (position != nullptr) m_list.erase(NodeOf(position)->self);
}

POSITION CObList::InsertBefore(POSITION position, CObject* newElement) {
  return Insert(position == nullptr ? m_list.begin() : NodeOf(position)->self, newElement);
}

POSITION CObList::InsertAfter(POSITION position, CObject* newElement) {
  return Insert(position == nullptr ? m_list.end() : std::next(NodeOf(position)->self), newElement);
}

// Passing the last position found continues the search behind it, which is how duplicates are
// visited.
POSITION CObList::Find(CObject* searchValue, POSITION startAfter) const {
  auto it = startAfter == nullptr ? m_list.begin() : std::next(NodeOf(startAfter)->self);
  for (; it != m_list.end(); ++it) {
    if (it->data == searchValue) return PosOf(&*it);
  }
  return nullptr;
}

POSITION CObList::FindIndex(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetCount()) return nullptr;
  auto it = m_list.begin();
  // The list is walked from the head, so the cost grows with nIndex.
  std::advance(it, nIndex);
  return PosOf(&*it);
}
