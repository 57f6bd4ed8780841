// A clean-up that runs when its scope ends, by return or by exception,
// unless dismissed first. Dismissing it on the success path makes a
// clean-up that runs only when the scope is left by an exception:
//
//   CScopeExit undo([&] { table.pop_back(); });
//   ...work that may throw...
//   undo.Dismiss();
#pragma once

#include <type_traits>
#include <utility>

template <class F>
class CScopeExit {
 public:
  explicit CScopeExit(F f) noexcept(std::is_nothrow_move_constructible_v<F>) : m_f(std::move(f)) {}
  ~CScopeExit() {
    if (m_active) m_f();
  }
  CScopeExit(const CScopeExit&) = delete;
  CScopeExit& operator=(const CScopeExit&) = delete;

  void Dismiss() noexcept { m_active = false; }

 private:
  F m_f;
  bool m_active = true;
};
