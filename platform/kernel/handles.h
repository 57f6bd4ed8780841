// Handle tables: small integer ids for objects whose reference must fit a
// fixed width (a 32-bit field that is stored or sent, a 16-bit handle).
//
// Ids are handed out in rising order from the first id of the table's range
// and are not reused while unused ids remain, so a stale id finds nothing
// instead of a newer object. Only when the counter has passed the end of the
// range does it start again at the front, skipping ids still in use; a table
// whose every id is in use refuses new entries. Id 0 is never handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/kernel/windef.h"

namespace kernel {

// The table itself; the caller synchronises (see HandleTable for the
// thread-safe form).
template <class T>
class HandleMap {
 public:
  // Ids first..last inclusive; first is raised to 1.
  explicit HandleMap(DWORD first = 1, DWORD last = 0xFFFFFFFF)
      : first_(first == 0 ? 1 : first), last_(last < first_ ? first_ : last), next_(first_) {}

  // The new id, 0 when every id of the range is in use.
  DWORD Add(T value) {
    const std::uint64_t range = std::uint64_t{last_} - first_ + 1;
    if (items_.size() >= range) return 0;
    while (items_.contains(next_)) Step();
    const DWORD id = next_;
    items_.emplace(id, std::move(value));
    Step();
    return id;
  }
  T* Find(DWORD id) {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : &it->second;
  }
  const T* Find(DWORD id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : &it->second;
  }
  // The removed value, nullopt when the id is not in use.
  std::optional<T> Take(DWORD id) {
    auto it = items_.find(id);
    if (it == items_.end()) return std::nullopt;
    std::optional<T> value(std::move(it->second));
    items_.erase(it);
    return value;
  }
  bool Remove(DWORD id) { return items_.erase(id) != 0; }
  std::size_t Count() const { return items_.size(); }
  // Calls f(id, value&) for every entry; f must not add or remove entries.
  template <class F>
  void ForEach(F&& f) {
    for (auto& [id, value] : items_) f(id, value);
  }

 private:
  void Step() { next_ = next_ == last_ ? first_ : next_ + 1; }

  std::unordered_map<DWORD, T> items_;
  DWORD first_;
  DWORD last_;
  DWORD next_;
};

// A HandleMap behind a mutex. Values come out as copies (a pointer, a small
// record); With runs code on the stored value under the lock.
template <class T>
class HandleTable {
 public:
  explicit HandleTable(DWORD first = 1, DWORD last = 0xFFFFFFFF) : map_(first, last) {}
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  DWORD Add(T value) {
    std::lock_guard lock(mutex_);
    return map_.Add(std::move(value));
  }
  std::optional<T> Find(DWORD id) const {
    std::lock_guard lock(mutex_);
    const T* p = map_.Find(id);
    return p ? std::optional<T>(*p) : std::nullopt;
  }
  bool Contains(DWORD id) const {
    std::lock_guard lock(mutex_);
    return map_.Find(id) != nullptr;
  }
  // Calls f(T&) under the lock; false when the id is not in use. f must not
  // use this table.
  template <class F>
  bool With(DWORD id, F&& f) {
    std::lock_guard lock(mutex_);
    T* p = map_.Find(id);
    if (!p) return false;
    f(*p);
    return true;
  }
  std::optional<T> Take(DWORD id) {
    std::lock_guard lock(mutex_);
    return map_.Take(id);
  }
  bool Remove(DWORD id) {
    std::lock_guard lock(mutex_);
    return map_.Remove(id);
  }
  std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return map_.Count();
  }
  // Calls f(id, T&) for every entry under the lock; f must not use this table.
  template <class F>
  void ForEach(F&& f) {
    std::lock_guard lock(mutex_);
    map_.ForEach(f);
  }

 private:
  mutable std::mutex mutex_;
  HandleMap<T> map_;
};

}  // namespace kernel
