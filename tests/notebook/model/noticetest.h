// A main window of the test's own that records the object manager's
// notices (message 0x468).
#pragma once

#include <vector>

#include "notebook/model/omservices.h"
#include "platform/user/window.h"

namespace modeltest {

// A notice as the window got it: the code and a copy of the record that
// codes 16, 17 and 33 carry (the window frees the record, as the
// program's main window does).
struct Notice {
  WPARAM code;
  OmNotifyRecord record;
};

class NoticeWindow {
 public:
  explicit NoticeWindow(const char* className);
  ~NoticeWindow();
  NoticeWindow(const NoticeWindow&) = delete;
  NoticeWindow& operator=(const NoticeWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  // The codes received so far.
  std::vector<WPARAM> Codes() const;
  // Delivers what was posted; then the codes received so far.
  std::vector<WPARAM> Pump();

  std::vector<Notice> notices;

 private:
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  const char* className_;
  HWND hwnd_ = nullptr;
};

}  // namespace modeltest
