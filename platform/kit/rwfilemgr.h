// File space manager: hands out and takes back blocks of a kit file, keeping
// the free list in the file itself (10-byte header, then a ring of nodes).
#pragma once

#include <cstdint>

#include "platform/kit/rwfile.h"

class RWFileManager : public RWFile {
 public:
  // Opens the file (mode as RWFile). An empty file is initialised with the
  // header {-1, 274, 264} and an empty head node; a non-empty one has its
  // header and head node read and checked. Errors are reported through the
  // kit's error handler.
  explicit RWFileManager(const char* name, const char* mode = nullptr);

  // The offset of a new block of at least n bytes.
  RWoffset allocate(RWspace n);
  // Returns the block that allocate handed out at p (-1 and the start of
  // data are ignored).
  void deallocate(RWoffset p);

  // The offset of the first allocation ever made, -1 while none.
  RWoffset start() const { return start_; }
  // The offset at which the next allocation from the end begins.
  RWoffset endData() const { return end_; }
  // 264 for current files, 68 for older ones.
  std::uint16_t nodeSize() const { return nodeSize_; }

 private:
  RWoffset start_ = -1;
  RWoffset end_ = 0;
  std::uint16_t nodeSize_ = 264;
};
