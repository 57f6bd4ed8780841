// The framework's root class and its collections of pointers. The
// collections hold pointers only: they never own or delete what the
// elements point to (the caller deletes the elements, as before). An array
// grows by its growth step (SetSize's nGrowBy; 0 doubles) and throws
// CMemoryException when it cannot; an index outside the array is refused
// (GetAt answers NULL, SetAt and RemoveAt do nothing) rather than read or
// written out of bounds.
#pragma once

#include <cstddef>
#include <list>
#include <vector>

#include "platform/kernel/windef.h"

class CObject {
 public:
  CObject() = default;
  virtual ~CObject() = default;
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

namespace afx::detail {

// The shared array of CPtrArray and CObArray.
template <class T>
class PointerArray : public CObject {
 public:
  int GetSize() const { return static_cast<int>(m_data.size()); }
  int GetUpperBound() const { return GetSize() - 1; }
  // New elements are NULL; nGrowBy -1 keeps the growth step.
  void SetSize(int nNewSize, int nGrowBy = -1);
  void FreeExtra() { m_data.shrink_to_fit(); }
  void RemoveAll() { m_data.clear(); }

  T GetAt(int nIndex) const { return Valid(nIndex) ? m_data[Index(nIndex)] : nullptr; }
  void SetAt(int nIndex, T p) {
    if (Valid(nIndex)) m_data[Index(nIndex)] = p;
  }
  // Throws CMemoryException for a negative index.
  T& ElementAt(int nIndex);
  T operator[](int nIndex) const { return GetAt(nIndex); }
  T& operator[](int nIndex) { return ElementAt(nIndex); }

  // Grows the array to hold nIndex (ignored when negative).
  void SetAtGrow(int nIndex, T p);
  int Add(T p);  // the new element's index
  void InsertAt(int nIndex, T p, int nCount = 1);
  void RemoveAt(int nIndex, int nCount = 1);

 private:
  bool Valid(int nIndex) const { return nIndex >= 0 && nIndex < GetSize(); }
  static std::size_t Index(int n) { return static_cast<std::size_t>(n); }
  void Reserve(std::size_t n);

  std::vector<T> m_data;
  int m_nGrowBy = 0;
};

}  // namespace afx::detail

class CPtrArray : public afx::detail::PointerArray<void*> {};
class CObArray : public afx::detail::PointerArray<CObject*> {};

// A position in a CObList: NULL is before the head and after the tail.
struct __POSITION;
using POSITION = __POSITION*;

class CObList : public CObject {
 public:
  // nBlockSize is the original's allocation block; kept for the callers.
  explicit CObList(int nBlockSize = 10);
  ~CObList() override;

  int GetCount() const { return static_cast<int>(m_list.size()); }
  BOOL IsEmpty() const { return m_list.empty(); }
  // NULL for an empty list.
  CObject* GetHead() const;
  CObject* GetTail() const;
  CObject* RemoveHead();  // NULL for an empty list
  CObject* RemoveTail();
  POSITION AddHead(CObject* newElement);
  POSITION AddTail(CObject* newElement);
  void AddHead(CObList* pNewList);
  void AddTail(CObList* pNewList);
  void RemoveAll();

  POSITION GetHeadPosition() const;
  POSITION GetTailPosition() const;
  // The element at rPosition, then rPosition moves on (NULL past the end).
  CObject*& GetNext(POSITION& rPosition);
  CObject* GetNext(POSITION& rPosition) const;
  CObject*& GetPrev(POSITION& rPosition);
  CObject* GetPrev(POSITION& rPosition) const;
  CObject*& GetAt(POSITION position);
  CObject* GetAt(POSITION position) const;
  void SetAt(POSITION pos, CObject* newElement);
  void RemoveAt(POSITION position);
  POSITION InsertBefore(POSITION position, CObject* newElement);  // NULL: at the head
  POSITION InsertAfter(POSITION position, CObject* newElement);   // NULL: at the tail

  // The first position at or after startAfter's successor (NULL: from the
  // head) holding searchValue; NULL when none.
  POSITION Find(CObject* searchValue, POSITION startAfter = nullptr) const;
  POSITION FindIndex(int nIndex) const;  // NULL outside the list

 private:
  struct Node;
  using Nodes = std::list<Node>;
  static Node* NodeOf(POSITION p) { return reinterpret_cast<Node*>(p); }
  static POSITION PosOf(const Node* n) { return reinterpret_cast<POSITION>(const_cast<Node*>(n)); }
  POSITION Insert(typename std::list<Node>::iterator where, CObject* p);

  std::list<Node> m_list;
};
