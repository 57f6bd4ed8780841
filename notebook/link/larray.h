// LongArray: a doubly linked list of values with a built-in cursor, and
// LongArrayIter, an independent cursor over one. Every list of the channel
// library is one. The values are pointer-wide, since the library keeps
// record addresses in them as well as 32-bit participant ids and handles.
#pragma once

#include <cstdint>

#include "platform/kernel/windef.h"

using LONGARRAY_VALUE = std::uintptr_t;

struct _long_container {
  LONGARRAY_VALUE value = 0;
  _long_container* previous = nullptr;
  _long_container* next = nullptr;
};

class LongArray {
 public:
  LongArray() = default;
  LongArray(const LongArray& other);
  LongArray& operator=(const LongArray& other);
  ~LongArray();

  // The head's value; the cursor moves on to the node after it. FALSE for
  // an empty list.
  BOOL get_first(LONGARRAY_VALUE& value);
  // The value under the cursor; the cursor moves on. FALSE past the end.
  BOOL get_next(LONGARRAY_VALUE& value);
  // Leaves the built-in cursor where it is.
  BOOL is_in_container(LONGARRAY_VALUE value) const;
  // Appends at the tail.
  void add_item(LONGARRAY_VALUE value);
  // The element get_first/get_next returned last when it holds the value,
  // else the first from the head that does; nothing when none does. So a
  // loop may remove the element just returned and go on.
  void remove_item(LONGARRAY_VALUE value);
  // Takes the node out (moving head, tail or cursor off it) and frees it.
  void unlink(_long_container* node);

  _long_container* head() const { return head_; }
  BOOL is_empty() const { return head_ == nullptr; }

 private:
  void free_all();
  void copy_from(const LongArray& other);

  _long_container* head_ = nullptr;
  _long_container* tail_ = nullptr;
  _long_container* cursor_ = nullptr;
};

class LongArrayIter {
 public:
  explicit LongArrayIter(const LongArray& array) : array_(&array), cursor_(array.head()) {}

  // Start again at the array's head. FALSE for an empty array.
  BOOL get_first(LONGARRAY_VALUE& value);
  // FALSE when the array is empty or the cursor is at the end.
  BOOL get_next(LONGARRAY_VALUE& value);

 private:
  const LongArray* array_;
  const _long_container* cursor_;
};
