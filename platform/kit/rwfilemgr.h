// File space manager: hands out and takes back blocks of a kit file, keeping
// the free list in the file itself (10-byte header, then a ring of nodes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kit/rwfile.h"

class RWFileManager : public RWFile {
 public:
  // Opens the file (mode as RWFile). An empty file is initialised with the
  // header {-1, 274, 264} and an empty head node; a non-empty one has its
  // header and head node read and checked. Errors are reported through the
  // kit's error handler. A file that cannot be opened leaves isValid() false.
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
  struct Node;  // one free-list node, decoded

  // Layout of the file's kind of node.
  bool older() const { return nodeSize_ != 264; }
  int capacity() const { return older() ? 10 : 32; }
  int wordSize() const { return older() ? 2 : 4; }  // size word of a block
  std::int64_t maxBlock() const;                    // largest size a size word holds
  RWoffset dataBegin() const { return 10 + nodeSize_; }

  // Checked positioning and transfer: failures go to the error handler.
  void seekTo(RWoffset off);
  void readBytes(void* p, std::size_t n);
  void writeBytes(const void* p, std::size_t n);

  void initialise();
  void readHeader();
  void writeLong(RWoffset at, std::int32_t v);

  Node readNode(RWoffset off);
  void writeNode(RWoffset off, const Node& n);
  // Visits the ring from `from` until visit returns true (answers that
  // node's offset) or the ring comes back to `from` (answers -1).
  template <class Visit>
  RWoffset walkRing(RWoffset from, Visit visit);
  RWoffset predecessorOf(RWoffset off);

  RWspace blockSize(RWspace n) const;
  // Makes the disk hold [at, at + size) before the header says the data
  // reach that far, so a full disk fails the allocation, not the data
  // written into it later.
  void reserve(RWoffset at, RWspace size);
  // Writes back a node an allocation took from, or unlinks it when emptied.
  void settle(RWoffset off, Node& n);
  // Enters [at, at + size) into the free list, growing the ring when full.
  void freeBlock(RWoffset at, RWspace size);
  // Enters the block into one node; false when the node has no room.
  bool enter(Node& n, RWoffset at, RWspace size) const;

  RWoffset start_ = -1;
  RWoffset end_ = 0;
  std::uint16_t nodeSize_ = 264;
  RWoffset cur_ = 10;  // the node in memory: where the next search begins
};
