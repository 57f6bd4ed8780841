// A viewer without a link, for replaying packet files: the guest's receive
// callback and interpreter on the current task, drawing into a headless
// viewer window and the off-screen copy.
#pragma once

#include <cstdint>
#include <string>

#include "tools/sharestream/stream.h"

namespace sharestream {

class ReplayViewer {
 public:
  // A viewer window of the given client size at (x, y) on the screen.
  explicit ReplayViewer(int width = 1024, int height = 768, int x = 0, int y = 0);
  ~ReplayViewer();
  ReplayViewer(const ReplayViewer&) = delete;
  ReplayViewer& operator=(const ReplayViewer&) = delete;

  HWND Window() const { return window_; }
  // Hands one application packet to the receive callback.
  void Feed(const Bytes& packet);
  // Saves the off-screen copy; false when there is none or it cannot be
  // written.
  bool SaveOffscreen(const std::string& pngPath) const;

 private:
  HWND window_ = nullptr;
};

}  // namespace sharestream
