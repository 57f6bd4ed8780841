/*
 * Stores values in heap nodes linked both ways and walks them with a cursor that holds the node to
 * be returned next, not the one returned last. The list owns its nodes: add_item creates them,
 * unlink and free_all delete them. The built-in walk and LongArrayIter share Advance, but the
 * iterator keeps a cursor of its own, which unlink does not adjust when it frees a node.
 */
#include "notebook/link/larray.h"

namespace {

// The value under a cursor; the cursor moves on. FALSE past the end.
template <class Node>
BOOL Advance(Node*& cursor, LONGARRAY_VALUE& value) {
  if (cursor == nullptr) return FALSE;
  value = cursor->value;
  cursor = cursor->next;
  return TRUE;
}

}  // namespace

LongArray::LongArray(const LongArray& other) { copy_from(other); }

LongArray& LongArray::operator=(const LongArray& other) {
  if (this == &other) return *this;
  free_all();
  copy_from(other);
  return *this;
}

LongArray::~LongArray() { free_all(); }

void LongArray::free_all() {
  while (head_ != nullptr) {
    _long_container* next = head_->next;
    delete head_;
    head_ = next;
  }
  tail_ = nullptr;
  cursor_ = nullptr;
}

void LongArray::copy_from(const LongArray& other) {
  // add_item sets the cursor when it fills an empty list, so a copy starts its walk at its own
  // head, wherever the source's cursor stands.
  for (const _long_container* n = other.head_; n != nullptr; n = n->next) add_item(n->value);
}

BOOL LongArray::get_first(LONGARRAY_VALUE& value) {
  cursor_ = head_;
  return get_next(value);
}

BOOL LongArray::get_next(LONGARRAY_VALUE& value) { return Advance(cursor_, value); }

BOOL LongArray::is_in_container(LONGARRAY_VALUE value) const {
  LongArrayIter it(*this);
  LONGARRAY_VALUE v = 0;
  for (BOOL more = it.get_first(v); more; more = it.get_next(v)) {
    if (v == value) return TRUE;
  }
  return FALSE;
}

void LongArray::add_item(LONGARRAY_VALUE value) {
  auto* node = new _long_container{value, tail_, nullptr};
  if (tail_ == nullptr) {
    head_ = node;
    cursor_ = node;
  } else {
    tail_->next = node;
  }
  tail_ = node;
}

void LongArray::remove_item(LONGARRAY_VALUE value) {
  // The node before the cursor is the one get_first/get_next returned last.
  _long_container* last = cursor_ != nullptr ? cursor_->previous : tail_;
  // This matters with duplicates: in 5, 7, 5, once the walk has returned the second 5, the cursor
  // is null, last is the tail, and that 5 goes rather than the first.
  if (last != nullptr && last->value == value) {
    unlink(last);
    return;
  }
  for (_long_container* n = head_; n != nullptr; n = n->next) {
    if (n->value == value) {
      unlink(n);
      return;
    }
  }
}

void LongArray::unlink(_long_container* node) {
  if (node == nullptr) return;
  if (node->previous != nullptr) node->previous->next = node->next;
  if (node->next != nullptr) node->next->previous = node->previous;
  if (head_ == node) head_ = node->next;
  if (tail_ == node) tail_ = node->previous;
  if (cursor_ == node) cursor_ = node->next;
  delete node;
}

BOOL LongArrayIter::get_first(LONGARRAY_VALUE& value) {
  cursor_ = array_->head();
  return get_next(value);
}

BOOL LongArrayIter::get_next(LONGARRAY_VALUE& value) { return Advance(cursor_, value); }
