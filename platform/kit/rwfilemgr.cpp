/*
 * Manages space inside one file: allocate hands out blocks, deallocate takes them back, and free
 * space is listed in a ring of nodes that lie in the file themselves, beginning with the head
 * node. A block starts with its own total size, and callers get the offset behind that word. Nodes
 * are read afresh, changed in memory and take effect through writeNode. cur_ is where the next
 * walk starts; end_, mirrored in the header, is where the used area stops. Failures and damaged
 * lists leave through rwReportError, which does not return.
 */
#include "platform/kit/rwfilemgr.h"

#include <fcntl.h>

#include <array>
#include <unordered_set>

#include "platform/kit/rwerr.h"

namespace {

constexpr RWoffset kHead = 10;  // the head node follows the 10-byte header
// Marker, 32 offsets, 32 sizes, count and link: 2 + 128 + 128 + 2 + 4 = 264. The older size fits
// ten entries with 2-byte sizes: 2 + 40 + 20 + 2 + 4 = 68.
constexpr std::uint16_t kNodeSize = 264;
constexpr std::uint16_t kOlderNodeSize = 68;
constexpr std::uint16_t kMarker = 0x1235;
constexpr std::uint16_t kOlderMarker = 0x1234;
constexpr int kMaxEntries = 32;
// An allocation leaves a free entry only when at least this much remains.
constexpr RWspace kMinRemainder = 8;

void put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint16_t get16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A free list that cannot be what the manager wrote: the file is damaged.
[[noreturn]] void badList(std::int64_t expected, std::int64_t got) {
  rwReportError(RWErrId::FreeList, static_cast<long>(expected), static_cast<long>(got));
}

}  // namespace

// One free-list node in memory: entries 0 to count - 1 are free blocks in ascending order. The
// default next makes a fresh node, written at the head, a ring of one.
struct RWFileManager::Node {
  std::uint16_t count = 0;
  RWoffset next = kHead;
  std::array<RWoffset, kMaxEntries> offs{};
  std::array<RWspace, kMaxEntries> sizes{};

  std::int64_t endOf(int i) const { return std::int64_t{offs[i]} + sizes[i]; }
  void erase(int i) {
    for (int j = i; j + 1 < count; ++j) {
      offs[j] = offs[j + 1];
      sizes[j] = sizes[j + 1];
    }
    --count;
    offs[count] = 0;
    sizes[count] = 0;
  }
  void insert(int i, RWoffset at, RWspace size) {
    for (int j = count; j > i; --j) {
      offs[j] = offs[j - 1];
      sizes[j] = sizes[j - 1];
    }
    offs[i] = at;
    sizes[i] = size;
    ++count;
  }
};

RWFileManager::RWFileManager(const char* name, const char* mode) : RWFile(name, mode) {
  if (!isValid()) return;
  if (IsEmpty())
    initialise();
  else
    readHeader();
}

std::int64_t RWFileManager::maxBlock() const { return older() ? 0xFFFF : INT32_MAX; }

void RWFileManager::seekTo(RWoffset off) {
  if (!SeekTo(off)) rwReportError(RWErrId::Seek);
}

void RWFileManager::readBytes(void* p, std::size_t n) {
  if (!Read(p, n)) rwReportError(RWErrId::Read);
}

void RWFileManager::writeBytes(const void* p, std::size_t n) {
  if (!Write(p, n)) rwReportError(RWErrId::Write);
}

void RWFileManager::writeLong(RWoffset at, std::int32_t v) {
  unsigned char b[4];
  put32(b, static_cast<std::uint32_t>(v));
  seekTo(at);
  writeBytes(b, sizeof b);
}

void RWFileManager::initialise() {
  nodeSize_ = kNodeSize;
  start_ = -1;
  end_ = kHead + kNodeSize;
  // Header layout: start_ at 0, end_ at 4, node size at 8; allocate and freeBlock later update the
  // first two in place. A new file has end_ = 10 + 264 = 274.
  unsigned char h[10];
  put32(h, static_cast<std::uint32_t>(start_));
  put32(h + 4, static_cast<std::uint32_t>(end_));
  put16(h + 8, nodeSize_);
  seekTo(0);
  writeBytes(h, sizeof h);
  writeNode(kHead, Node{});
  cur_ = kHead;
}

void RWFileManager::readHeader() {
  unsigned char h[10];
  seekTo(0);
  readBytes(h, sizeof h);
  const std::uint16_t size = get16(h + 8);
  if (size != kNodeSize && size != kOlderNodeSize)
    rwReportError(RWErrId::FreeList, kNodeSize, size);
  // Must be set before readNode, which reads that many bytes.
  nodeSize_ = size;
  start_ = static_cast<RWoffset>(get32(h));
  end_ = static_cast<RWoffset>(get32(h + 4));
  if (end_ < dataBegin()) badList(dataBegin(), end_);
  // The result is dropped; the call is made for its checks of the head node.
  readNode(kHead);
  cur_ = kHead;
}

// Node layout: marker, capacity offsets (4 bytes), capacity sizes (4 bytes,
// 2 in older files), count, next link.
RWFileManager::Node RWFileManager::readNode(RWoffset off) {
  std::array<unsigned char, kNodeSize> b{};
  seekTo(off);
  readBytes(b.data(), nodeSize_);
  const int cap = capacity();
  const int sizesAt = 2 + 4 * cap;
  const int countAt = sizesAt + wordSize() * cap;

  const std::uint16_t marker = older() ? kOlderMarker : kMarker;
  if (get16(b.data()) != marker) rwReportError(RWErrId::Magic, get16(b.data()), marker);
  Node n;
  n.count = get16(b.data() + countAt);
  if (n.count > cap) badList(cap, n.count);
  n.next = static_cast<RWoffset>(get32(b.data() + countAt + 2));
  if (n.next != kHead && (n.next < dataBegin() || std::int64_t{n.next} + nodeSize_ > end_))
    badList(end_, n.next);

  // Entries lie in the data area, ascending and apart from each other.
  std::int64_t low = dataBegin();
  for (int i = 0; i < n.count; ++i) {
    n.offs[i] = static_cast<RWoffset>(get32(b.data() + 2 + 4 * i));
    const unsigned char* s = b.data() + sizesAt + wordSize() * i;
    n.sizes[i] = older() ? get16(s) : get32(s);
    // low is the end of the previous entry: after 300 + 50 an entry at 340 is refused, but one at
    // 350 passes, because enter leaves touching blocks apart when their sum would exceed
    // maxBlock().
    if (n.offs[i] < low) badList(low, n.offs[i]);
    if (n.sizes[i] == 0 || n.endOf(i) > end_) badList(end_, n.endOf(i));
    low = n.endOf(i);
  }
  return n;
}

void RWFileManager::writeNode(RWoffset off, const Node& n) {
  std::array<unsigned char, kNodeSize> b{};
  const int cap = capacity();
  const int sizesAt = 2 + 4 * cap;
  const int countAt = sizesAt + wordSize() * cap;
  put16(b.data(), older() ? kOlderMarker : kMarker);
  for (int i = 0; i < n.count; ++i) {
    put32(b.data() + 2 + 4 * i, static_cast<std::uint32_t>(n.offs[i]));
    unsigned char* s = b.data() + sizesAt + wordSize() * i;
    if (older())
      put16(s, static_cast<std::uint16_t>(n.sizes[i]));
    else
      put32(s, n.sizes[i]);
  }
  put16(b.data() + countAt, n.count);
  put32(b.data() + countAt + 2, static_cast<std::uint32_t>(n.next));
  seekTo(off);
  writeBytes(b.data(), nodeSize_);
}

// Calls visit on a copy of each node in turn; returns the offset where visit said true, or -1 once
// the ring is back at its start. A visitor's changes reach the file only if it writes them.
template <class Visit>
RWoffset RWFileManager::walkRing(RWoffset from, Visit visit) {
  // A damaged ring may close on a node other than `from`; meeting any node
  // twice ends the walk.
  std::unordered_set<RWoffset> seen;
  RWoffset off = from;
  for (;;) {
    Node n = readNode(off);
    if (visit(off, n)) return off;
    seen.insert(off);
    off = n.next;
    if (off == from) return -1;
    if (seen.count(off)) badList(from, off);
  }
}

RWoffset RWFileManager::predecessorOf(RWoffset off) {
  // Relies on the links in the file, which settle has not changed yet. A node that is its own
  // predecessor forms a ring without the head, so it counts as damage.
  RWoffset pred = walkRing(off, [off](RWoffset, const Node& n) { return n.next == off; });
  if (pred < 0 || pred == off) badList(off, pred);
  return pred;
}

RWspace RWFileManager::blockSize(RWspace n) const {
  // The size word and n bytes, rounded down to a multiple of 4 from n + 7
  // (n + 5 with the 2-byte size word of older files).
  const std::int64_t size = (std::int64_t{n} + wordSize() + 3) & ~std::int64_t{3};
  // With 4-byte size words n = 10 gives 17, rounded to 16, which holds 4 + 10 bytes; n = 0 gives
  // 4.
  if (size > maxBlock()) badList(maxBlock(), size);
  return static_cast<RWspace>(size);
}

RWoffset RWFileManager::allocate(RWspace n) {
  RWspace size = blockSize(n);
  Node node;
  int hit = -1;
  const RWoffset found = walkRing(cur_, [&](RWoffset, const Node& nd) {
    for (int i = 0; i < nd.count; ++i) {
      if (nd.sizes[i] >= size) {
        node = nd;
        hit = i;
        return true;
      }
    }
    return false;
  });

  RWoffset block;
  if (found >= 0) {
    block = node.offs[hit];
    // For 104 bytes an entry of 108 is handed over whole, and size becomes 108 so that deallocate
    // returns the extra 4 as well. An entry of 200 at 1000 shrinks to 96 at 1104.
    if (node.sizes[hit] - size < kMinRemainder) {
      size = node.sizes[hit];
      node.erase(hit);
    } else {
      node.offs[hit] += static_cast<RWoffset>(size);
      node.sizes[hit] -= size;
    }
    // Set before settle, which moves cur_ on if it removes this node.
    cur_ = found;
    settle(found, node);
  } else {
    if (std::int64_t{end_} + size > INT32_MAX) rwReportError(RWErrId::Write);
    block = end_;
    // Comes before end_ changes, so a full disk leaves end_ and the header as they were.
    reserve(block, size);
    end_ += static_cast<RWoffset>(size);
    writeLong(4, end_);
  }

  unsigned char word[4];
  put32(word, size);
  seekTo(block);
  writeBytes(word, static_cast<std::size_t>(wordSize()));

  const RWoffset result = block + wordSize();
  // The first block handed out is recorded in the header, and deallocate ignores requests to free
  // it.
  if (start_ == -1) {
    start_ = result;
    writeLong(0, start_);
  }
  return result;
}

void RWFileManager::reserve(RWoffset at, RWspace size) {
  std::FILE* f = GetStream();
  // posix_fallocate works on the descriptor, beneath the stream's buffer, so buffered bytes go out
  // first.
  if (f == nullptr || std::fflush(f) != 0) rwReportError(RWErrId::Write);
  // Space, not only a length: a sparse extension would succeed on a full disk.
  if (::posix_fallocate(::fileno(f), at, static_cast<off_t>(size)) != 0) rwReportError(RWErrId::Write);
}

void RWFileManager::settle(RWoffset off, Node& n) {
  if (n.count > 0 || (off == kHead && n.next == kHead)) {
    writeNode(off, n);
    return;
  }
  if (off != kHead) {
    const RWoffset pred = predecessorOf(off);
    Node p = readNode(pred);
    p.next = n.next;
    writeNode(pred, p);
    // off has left the ring, so cur_ must move before freeBlock starts its walk there.
    cur_ = pred;
    freeBlock(off, nodeSize_);
    return;
  }
  // The head never moves: it takes over the next node instead.
  const RWoffset next = n.next;
  Node taken = readNode(next);
  if (taken.next == next) badList(kHead, next);
  // With two nodes taken.next is kHead, so the head ends up linked to itself.
  writeNode(kHead, taken);
  cur_ = kHead;
  freeBlock(next, nodeSize_);
}

void RWFileManager::deallocate(RWoffset p) {
  if (p == -1 || p == start_) return;
  const int w = wordSize();
  // p may equal end_: with a 4-byte size word a 0-byte block consists of that word alone.
  if (p < dataBegin() + w || p > end_) badList(end_, p);
  const RWoffset at = p - w;
  unsigned char word[4] = {};
  seekTo(at);
  readBytes(word, static_cast<std::size_t>(w));
  const std::int64_t size = w == 2 ? get16(word) : get32(word);
  // The smallest block is the one of a 0-byte allocation.
  if (size < 4 || at + size > end_) badList(end_, at + size);
  freeBlock(at, static_cast<RWspace>(size));
}

void RWFileManager::freeBlock(RWoffset at, RWspace size) {
  // The last block goes back by lowering end_, with no list entry. A free entry that now touches
  // end_ stays in its node, which readNode accepts.
  if (std::int64_t{at} + size == end_) {
    end_ = at;
    writeLong(4, end_);
    return;
  }
  const RWoffset from = cur_;
  const RWoffset took = walkRing(from, [&](RWoffset off, Node& n) {
    if (!enter(n, at, size)) return false;
    writeNode(off, n);
    return true;
  });
  if (took >= 0) {
    cur_ = took;
    return;
  }

  // Every node is full: a new node, linked in after the node in memory. Its
  // block's size word is overwritten by the node's marker.
  const RWoffset fresh = allocate(static_cast<RWspace>(nodeSize_ - wordSize())) - wordSize();
  // The node at from is still in the ring: it was full, and the allocation takes at most one
  // entry, so settle did not find it empty.
  Node host = readNode(from);  // the allocation may have changed it
  Node n;
  n.next = host.next;
  host.next = fresh;
  if (!enter(n, at, size)) rwReportError(RWErrId::Internal);
  // The new node is written before the link to it, so if that write fails the old ring stays
  // whole.
  writeNode(fresh, n);
  writeNode(from, host);
  cur_ = fresh;
}

// Adds a free block to the node, joining it with neighbours in the same node where it can; false
// means that the node is full and unchanged.
bool RWFileManager::enter(Node& n, RWoffset at, RWspace size) const {
  const std::int64_t stop = std::int64_t{at} + size;
  int k = 0;
  while (k < n.count && n.offs[k] < at) ++k;
  // A block that overlaps a free one was freed twice or the file is damaged.
  if (k > 0 && n.endOf(k - 1) > at) badList(n.endOf(k - 1), at);
  if (k < n.count && n.offs[k] < stop) badList(n.offs[k], stop);

  // Merged sizes must still fit the size field (2 bytes in older files).
  if (k > 0 && n.endOf(k - 1) == at && std::int64_t{n.sizes[k - 1]} + size <= maxBlock()) {
    // With 400 + 50 and 500 + 50 free, freeing 450 + 50 first makes 400 + 100, then takes in the
    // next entry: 400 + 150.
    n.sizes[k - 1] += size;
    if (k < n.count && n.offs[k] == stop &&
        std::int64_t{n.sizes[k - 1]} + n.sizes[k] <= maxBlock()) {
      n.sizes[k - 1] += n.sizes[k];
      n.erase(k);
    }
    return true;
  }
  if (k < n.count && n.offs[k] == stop && std::int64_t{n.sizes[k]} + size <= maxBlock()) {
    n.offs[k] = at;
    n.sizes[k] += size;
    return true;
  }
  if (n.count < capacity()) {
    n.insert(k, at, size);
    return true;
  }
  return false;
}
