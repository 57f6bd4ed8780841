/*
 * Runs an RWFileManager on temporary files and compares the resulting bytes with layouts worked
 * out by hand. A file starts with a 10-byte header (start, end of space, node size), followed by a
 * head node at offset 10 that begins a ring of free-list nodes. Each block carries its size word
 * just before the offset given to the caller. The tests build files with image and putNode, let
 * the manager allocate and free, then decode nodes with nodeAt after bytesOf has flushed. The node
 * size in the header selects one of two layouts, and both are covered.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/kit/rwerr.h"
#include "platform/kit/rwfilemgr.h"
#include "tests/common/bytes.h"
#include "tests/common/tempfile.h"

namespace {

using Bytes = std::vector<unsigned char>;

using TempPath = mdtest::TempFile;
using mdtest::Le16;
using mdtest::Le32;
using mdtest::SetLe16;
using mdtest::SetLe32;

// Flushes first because the file is read back independently of the manager, which may still hold
// changes in a buffer.
Bytes bytesOf(RWFileManager& m, const TempPath& p) {
  m.Flush();
  return p.read();
}

// A node is a 2-byte marker, cap offsets of 4 bytes, cap sizes of `word` bytes, a 2-byte count and
// a 4-byte link. For 32 entries that is 2 + 128 + 128 + 2 + 4 = 264 bytes; for 10 entries with
// 2-byte sizes it is 2 + 40 + 20 + 2 + 4 = 68.
struct Layout {
  std::uint16_t nodeSize;
  std::uint16_t marker;
  std::size_t cap;
  std::size_t word;  // size field of an entry and size word of a block
  std::size_t sizesAt() const { return 2 + 4 * cap; }
  std::size_t countAt() const { return sizesAt() + word * cap; }
};
constexpr Layout kCur{264, 0x1235, 32, 4};
constexpr Layout kOld{68, 0x1234, 10, 2};

// Describes a whole block: off is where its size word starts, not the offset a caller sees, and
// size includes that word. A block handed out as 286 in the current layout is therefore listed at
// 282.
struct Entry {
  std::int32_t off;
  std::uint32_t size;
  bool operator==(const Entry&) const = default;
};

// Holds only the entries in use, so comparing two views says nothing about leftover bytes in
// unused slots.
struct NodeView {
  std::uint16_t marker;
  std::vector<Entry> entries;
  std::int32_t next;
  bool operator==(const NodeView&) const = default;
};

std::ostream& operator<<(std::ostream& os, const NodeView& v) {
  os << "{marker " << std::hex << v.marker << std::dec << ", next " << v.next << ", [";
  for (const Entry& e : v.entries) os << " {" << e.off << "," << e.size << "}";
  return os << " ]}";
}

NodeView nodeAt(const Bytes& b, const Layout& l, std::size_t at) {
  NodeView v{Le16(b, at), {}, static_cast<std::int32_t>(Le32(b, at + l.countAt() + 2))};
  // Limits the count to the capacity, so a damaged node cannot make the loop read past the entry
  // arrays.
  const std::size_t count = std::min<std::size_t>(Le16(b, at + l.countAt()), l.cap);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t s = at + l.sizesAt() + l.word * i;
    v.entries.push_back({static_cast<std::int32_t>(Le32(b, at + 2 + 4 * i)),
                         l.word == 2 ? Le16(b, s) : Le32(b, s)});
  }
  return v;
}

void putNode(Bytes& b, const Layout& l, std::size_t at, const std::vector<Entry>& entries,
             std::int32_t next) {
  // Only ever grows the image, so nodes can be written in any order without cutting off later
  // data.
  if (b.size() < at + l.nodeSize) b.resize(at + l.nodeSize);
  SetLe16(b, at, l.marker);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SetLe32(b, at + 2 + 4 * i, static_cast<std::uint32_t>(entries[i].off));
    const std::size_t s = at + l.sizesAt() + l.word * i;
    if (l.word == 2)
      SetLe16(b, s, static_cast<std::uint16_t>(entries[i].size));
    else
      SetLe32(b, s, entries[i].size);
  }
  // The count is taken from the vector unchecked; the caller must not pass more entries than the
  // layout holds.
  SetLe16(b, at + l.countAt(), static_cast<std::uint16_t>(entries.size()));
  SetLe32(b, at + l.countAt() + 2, static_cast<std::uint32_t>(next));
}

// Header and head node of a file; the head points to `next`.
Bytes image(const Layout& l, std::int32_t start, std::int32_t end,
            const std::vector<Entry>& head = {}, std::int32_t next = 10) {
  Bytes b;
  SetLe32(b, 0, static_cast<std::uint32_t>(start));
  SetLe32(b, 4, static_cast<std::uint32_t>(end));
  SetLe16(b, 8, l.nodeSize);
  // The head has a fixed place right after the header, and the default link of 10 therefore points
  // the head back to itself.
  putNode(b, l, 10, head, next);
  return b;
}

// Returns the error carried by an RWxmsg, or nothing if f finishes normally, so callers assert
// that a value is present before using it. Other exceptions pass through and fail the test.
template <class F>
std::optional<RWError> errorOf(F f) {
  try {
    f();
  } catch (const RWxmsg& x) {
    return x.error();
  }
  return std::nullopt;
}

// --- current layout ----------------------------------------------------------

TEST(FileManager, EmptyFileGetsHeaderAndEmptyHeadNode) {
  TempPath p;
  RWFileManager m(p.path());
  ASSERT_TRUE(m.isValid());
  // -1 means that no block has been allocated yet.
  EXPECT_EQ(m.start(), -1);
  // 10 bytes of header plus the 264-byte head node.
  EXPECT_EQ(m.endData(), 274);
  EXPECT_EQ(m.nodeSize(), 264);

  Bytes want(274, 0);
  const unsigned char front[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x01, 0x00, 0x00, 0x08, 0x01, 0x35, 0x12};
  std::copy(std::begin(front), std::end(front), want.begin());
  // The link field sits at 10 + 258 + 2 = 270, and its upper three bytes remain zero.
  want[270] = 0x0A;  // a lone head links to itself
  EXPECT_EQ(bytesOf(m, p), want);
}

TEST(FileManager, FirstByteGoesTo278AndFreeingTheStartChangesNothing) {
  TempPath p;
  RWFileManager m(p.path());
  // One byte plus the 4-byte size word is rounded up to a multiple of 4, giving a block of 8 at
  // [274, 282). The caller gets the offset behind the size word.
  EXPECT_EQ(m.allocate(1), 278);
  EXPECT_EQ(m.start(), 278);
  EXPECT_EQ(m.endData(), 282);

  const Bytes after = bytesOf(m, p);
  // The file holds the whole block, so it never claims data it lacks.
  ASSERT_EQ(after.size(), 282u);
  const Bytes header{0x16, 0x01, 0x00, 0x00, 0x1A, 0x01, 0x00, 0x00, 0x08, 0x01};
  EXPECT_EQ(Bytes(after.begin(), after.begin() + 10), header);
  EXPECT_EQ(Bytes(after.begin() + 274, after.end()), (Bytes{0x08, 0x00, 0x00, 0x00, 0, 0, 0, 0}));

  // The first block ever allocated is permanent: freeing it is silently ignored, as is freeing -1.
  // This is why other tests allocate one byte first, so that the blocks they study can really be
  // freed.
  m.deallocate(278);
  m.deallocate(-1);
  EXPECT_EQ(bytesOf(m, p), after);
  EXPECT_EQ(m.endData(), 282);
}

TEST(FileManager, FreeingAtEndOfSpaceShrinksIt) {
  TempPath p;
  RWFileManager m(p.path());
  m.allocate(1);                  // [274, 282)
  EXPECT_EQ(m.allocate(10), 286);  // [282, 298)
  EXPECT_EQ(m.allocate(3), 302);   // [298, 306)
  m.deallocate(302);
  EXPECT_EQ(m.endData(), 298);
  // This block became the last one only through the previous free. Both go back to unused space
  // and neither leaves an entry in the free list.
  m.deallocate(286);
  EXPECT_EQ(m.endData(), 282);
  const Bytes b = bytesOf(m, p);
  EXPECT_EQ(Le32(b, 4), 282u);
  EXPECT_EQ(nodeAt(b, kCur, 10), (NodeView{0x1235, {}, 10}));
}

TEST(FileManager, AllocationSplitsAnEntryOrTakesItWhole) {
  struct Case {
    RWspace n;
    RWoffset result;
    std::uint32_t sizeWord;  // at result - 4
    std::vector<Entry> left;
  };
  // The free block is [282, 306), 24 bytes. Asking for 12 needs 16 and leaves 8; asking for 16
  // needs 20, and the remaining 4 are too small to keep. Asking for 21 needs 28, which does not
  // fit, so the block starts at the end of space, 314.
  const Case cases[] = {
      {12, 286, 16, {{298, 8}}},   // 8 bytes remain: stay free
      {16, 286, 24, {}},           // 4 would remain: handed out too
      {17, 286, 24, {}},           // exact fit
      {21, 318, 28, {{282, 24}}},  // too big: from the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    TempPath p;
    RWFileManager m(p.path());
    m.allocate(1);
    const RWoffset b = m.allocate(20);  // [282, 306)
    // Without this block the free below would shrink the space instead of creating an entry.
    m.allocate(1);                      // keeps b off the end
    m.deallocate(b);
    EXPECT_EQ(m.allocate(c.n), c.result);
    const Bytes bytes = bytesOf(m, p);
    EXPECT_EQ(Le32(bytes, static_cast<std::size_t>(c.result - 4)), c.sizeWord);
    EXPECT_EQ(nodeAt(bytes, kCur, 10), (NodeView{0x1235, c.left, 10}));
  }
}

TEST(FileManager, FreedBlocksMergeWithTheirNeighbours) {
  // Blocks of 8 bytes: 286 [282,290), 294 [290,298), 302 [298,306), then a guard.
  struct Case {
    std::vector<RWoffset> frees;
    std::vector<Entry> want;
  };
  // The order of the frees decides which way a block merges, with the entry before it, the entry
  // after it or both, yet adjacent blocks must always end up as one entry.
  const Case cases[] = {
      {{286, 294}, {{282, 16}}},                // grows the entry before
      {{294, 286}, {{282, 16}}},                // entry after starts earlier
      {{286, 302, 294}, {{282, 24}}},           // joins the entries on both sides
      {{302, 286}, {{282, 8}, {298, 8}}},       // apart: in offset order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.frees));
    TempPath p;
    RWFileManager m(p.path());
    for (int i = 0; i < 5; ++i) m.allocate(1);
    for (RWoffset f : c.frees) m.deallocate(f);
    const Bytes b = bytesOf(m, p);
    EXPECT_EQ(nodeAt(b, kCur, 10), (NodeView{0x1235, c.want, 10}));
    // The slot right after the last used entry is checked, where merging two entries into one
    // leaves an unused offset.
    EXPECT_EQ(Le32(b, 10 + 2 + 4 * c.want.size()), 0u) << "a vacated slot is cleared";
    EXPECT_EQ(m.endData(), 314);
  }
}

TEST(FileManager, FullRingGetsANewNodeWhichLeavesWhenEmptied) {
  TempPath p;
  RWFileManager m(p.path());
  m.allocate(1);
  std::vector<RWoffset> freed;
  // One more free block than the 32 entries a node can hold. The used blocks between them prevent
  // merging, and the last of them keeps the final free block off the end of space.
  for (int i = 0; i < 33; ++i) {
    freed.push_back(m.allocate(1));  // 286 + 16 i
    m.allocate(1);                   // keeps the free ones apart
  }
  ASSERT_EQ(m.endData(), 810);
  for (RWoffset f : freed) m.deallocate(f);

  // The 33rd block found the head full: a node block of 264 bytes came from
  // the end, its size word replaced by the marker.
  Bytes b = bytesOf(m, p);
  std::vector<Entry> full;
  for (int i = 0; i < 32; ++i) full.push_back({282 + 16 * i, 8});
  EXPECT_EQ(nodeAt(b, kCur, 10), (NodeView{0x1235, full, 810}));
  EXPECT_EQ(nodeAt(b, kCur, 810), (NodeView{0x1235, {{794, 8}}, 10}));
  EXPECT_EQ(m.endData(), 1074);
  EXPECT_EQ(Le32(b, 4), 1074u);

  // The search starts in the new node; taking its only entry empties it, so
  // it is unlinked and its block, at the end, shrinks the space again.
  EXPECT_EQ(m.allocate(1), 798);
  b = bytesOf(m, p);
  EXPECT_EQ(nodeAt(b, kCur, 10), (NodeView{0x1235, full, 10}));
  EXPECT_EQ(m.endData(), 810);
  // With the second node gone, the search is back at the head and takes its first entry, 282.
  EXPECT_EQ(m.allocate(1), 286);
}

TEST(FileManager, EmptiedHeadTakesOverTheNextNode) {
  // Head: one free block; second node at 282 with two; blocks of 8 between.
  TempPath p;
  // The node fills [282, 546). After it free and used blocks of 8 alternate up to 594, so no two
  // free blocks touch.
  Bytes img = image(kCur, 278, 594, {{546, 8}}, 282);
  putNode(img, kCur, 282, {{562, 8}, {578, 8}}, 10);
  img.resize(594);
  // Size words of the four blocks in use. Free blocks need none here, since their sizes are in the
  // node entries.
  for (std::size_t at : {274, 554, 570, 586}) SetLe32(img, at, 8);
  p.write(img);

  {
    RWFileManager m(p.path());
    // Takes the head's only entry. The head cannot be unlinked because its place is fixed, so the
    // entries of the next node move into it and that node's block becomes free.
    EXPECT_EQ(m.allocate(1), 550);
    const Bytes b = bytesOf(m, p);
    // The second node's block went back into the free list it now heads.
    EXPECT_EQ(nodeAt(b, kCur, 10), (NodeView{0x1235, {{282, 264}, {562, 8}, {578, 8}}, 10}));
    EXPECT_EQ(Le32(b, 546), 8u);
    EXPECT_EQ(m.endData(), 594);
  }
  RWFileManager m(p.path());
  // Shows that the former node block is ordinary free space: 200 bytes need 204, and 264 - 204
  // leaves the 60 at 486.
  EXPECT_EQ(m.allocate(200), 286);
  EXPECT_EQ(nodeAt(bytesOf(m, p), kCur, 10),
            (NodeView{0x1235, {{486, 60}, {562, 8}, {578, 8}}, 10}));
}

TEST(FileManager, ReopenReadsTheSameState) {
  TempPath p;
  {
    RWFileManager m(p.path());
    m.allocate(1);
    const RWoffset b = m.allocate(20);
    m.allocate(1);
    m.deallocate(b);
  }
  // Read only after the first manager has been destroyed, so its last changes are in the file.
  const Bytes before = p.read();
  RWFileManager m(p.path());
  EXPECT_EQ(p.read(), before) << "opening writes nothing";
  EXPECT_EQ(m.start(), 278);
  EXPECT_EQ(m.endData(), 314);
  EXPECT_EQ(m.nodeSize(), 264);
  // The free block [282, 306) was known only from the file, so getting 286 proves that the free
  // list was read back.
  EXPECT_EQ(m.allocate(12), 286);
  EXPECT_EQ(nodeAt(bytesOf(m, p), kCur, 10), (NodeView{0x1235, {{298, 8}}, 10}));
}

// --- older layout: 68-byte nodes of 10 entries, 2-byte sizes ---------------

TEST(FileManagerOlder, BlocksCarryTwoByteSizeWords) {
  TempPath p;
  // An empty file would get the current layout, so the test writes the older header and head
  // itself. End of space is 10 + 68 = 78.
  p.write(image(kOld, -1, 78));
  RWFileManager m(p.path());
  EXPECT_EQ(m.nodeSize(), 68);
  EXPECT_EQ(m.allocate(1), 80);   // (1 + 5) & ~3 = 4: [78, 82)
  EXPECT_EQ(m.allocate(10), 84);  // 12: [82, 94)
  EXPECT_EQ(m.allocate(3), 96);   // 8: [94, 102)
  EXPECT_EQ(m.start(), 80);
  EXPECT_EQ(m.endData(), 102);

  m.deallocate(84);
  Bytes b = bytesOf(m, p);
  // Start 80, end 102, node size 68, marker 0x1234, then the offset of the first free entry, 82.
  const Bytes front{0x50, 0x00, 0x00, 0x00, 0x66, 0x00, 0x00, 0x00, 0x44, 0x00, 0x34, 0x12,
                    0x52, 0x00, 0x00, 0x00};
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 16), front);
  EXPECT_EQ(nodeAt(b, kOld, 10), (NodeView{0x1234, {{82, 12}}, 10}));
  // Size words 04 00 at 78 and 0C 00 at 82; the caller's bytes between are unwritten.
  EXPECT_EQ(Bytes(b.begin() + 78, b.begin() + 84), (Bytes{0x04, 0x00, 0x00, 0x00, 0x0C, 0x00}));

  // 8 asked, 4 would remain: the whole 12 go out with their 2-byte word.
  EXPECT_EQ(m.allocate(3), 84);
  b = bytesOf(m, p);
  EXPECT_EQ(Le16(b, 82), 12);
  EXPECT_EQ(nodeAt(b, kOld, 10), (NodeView{0x1234, {}, 10}));
  // This block is [94, 102), the last one, so the space shrinks to 94.
  m.deallocate(96);
  EXPECT_EQ(m.endData(), 94);
}

TEST(FileManagerOlder, EleventhFreeBlockCreatesA68ByteNode) {
  TempPath p;
  p.write(image(kOld, -1, 78));
  RWFileManager m(p.path());
  m.allocate(1);
  std::vector<RWoffset> freed;
  // One more than the ten entries of an older node. Each pass adds two 4-byte blocks, so the space
  // ends at 82 + 11 * 8 = 170.
  for (int i = 0; i < 11; ++i) {
    freed.push_back(m.allocate(1));  // 84 + 8 i, blocks of 4
    m.allocate(1);
  }
  ASSERT_EQ(m.endData(), 170);
  for (RWoffset f : freed) m.deallocate(f);

  Bytes b = bytesOf(m, p);
  std::vector<Entry> full;
  for (int i = 0; i < 10; ++i) full.push_back({82 + 8 * i, 4});
  EXPECT_EQ(nodeAt(b, kOld, 10), (NodeView{0x1234, full, 170}));
  EXPECT_EQ(nodeAt(b, kOld, 170), (NodeView{0x1234, {{162, 4}}, 10}));
  EXPECT_EQ(m.endData(), 238);

  // 162 + 2: the older size word takes only two bytes.
  EXPECT_EQ(m.allocate(1), 164);
  EXPECT_EQ(nodeAt(bytesOf(m, p), kOld, 10), (NodeView{0x1234, full, 10}));
  EXPECT_EQ(m.endData(), 170);
}

TEST(FileManagerOlder, SizesNeverOutgrowTwoBytes) {
  // A free block of 65532 bytes at 78, then blocks of 8 and 4.
  TempPath p;
  // The sizes are chosen around the 16-bit limit: 78 + 65532 = 65610, where the block of 8 begins.
  // The block of 4 behind it keeps that block off the end when it is freed.
  Bytes img = image(kOld, -1, 65622, {{78, 65532}});
  img.resize(65622);
  SetLe16(img, 65610, 8);
  SetLe16(img, 65618, 4);
  p.write(img);
  RWFileManager m(p.path());

  // Merging would make 65540: the block gets an entry of its own instead.
  m.deallocate(65612);
  EXPECT_EQ(nodeAt(bytesOf(m, p), kOld, 10),
            (NodeView{0x1234, {{78, 65532}, {65610, 8}}, 10}));

  // (65531 + 5) & ~3 is 65536, which a 2-byte size word cannot hold. One byte less gives 65532,
  // exactly the size of the free block.
  auto e = errorOf([&] { m.allocate(65531); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->id, RWErrId::FreeList);
  EXPECT_EQ(m.allocate(65530), 80);
  EXPECT_EQ(Le16(bytesOf(m, p), 78), 65532);
}

// --- damaged files and impossible requests -----------------------------------

TEST(FileManagerErrors, DamagedHeaderOrHeadNodeIsRefusedOnOpen) {
  struct Case {
    const char* name;
    Bytes file;
    RWErrId id;
    const char* text;  // empty: not checked
  };
  // Takes the image by value, so each case damages a copy and the good image can be reused.
  auto with16 = [](Bytes b, std::size_t at, std::uint16_t v) { SetLe16(b, at, v); return b; };
  auto with32 = [](Bytes b, std::size_t at, std::uint32_t v) { SetLe32(b, at, v); return b; };
  const Bytes cur = image(kCur, -1, 274);
  const Bytes old = image(kOld, -1, 78);
  const std::size_t curCount = 10 + kCur.countAt(), oldCount = 10 + kOld.countAt();
  // Nearly every case breaks one rule of a sound file. The marker must match the layout chosen by
  // the node size, links must lie in the space behind the header, and entries must be non-empty,
  // in bounds and free of overlap: {274,16} ends at 290, beyond the start of {282,8}.
  const Case cases[] = {
      {"head marker", with16(cur, 10, 0x1234), RWErrId::Magic,
       "[MAGIC] Bad magic number: 4660 (should be 4661)"},
      {"older head marker", with16(old, 10, 0x1235), RWErrId::Magic,
       "[MAGIC] Bad magic number: 4661 (should be 4660)"},
      {"node size", with16(cur, 8, 100), RWErrId::FreeList,
       "[FLIST] Free list size error: expected 264, got 100"},
      {"truncated header", Bytes(cur.begin(), cur.begin() + 6), RWErrId::Read, "[READERR] Read error"},
      {"truncated head node", Bytes(cur.begin(), cur.begin() + 100), RWErrId::Read, ""},
      {"count", with16(cur, curCount, 33), RWErrId::FreeList,
       "[FLIST] Free list size error: expected 32, got 33"},
      {"older count", with16(old, oldCount, 11), RWErrId::FreeList,
       "[FLIST] Free list size error: expected 10, got 11"},
      {"next link outside", with32(cur, curCount + 2, 5000), RWErrId::FreeList, ""},
      {"next link into header", with32(cur, curCount + 2, 4), RWErrId::FreeList, ""},
      {"end of space inside head", with32(cur, 4, 100), RWErrId::FreeList, ""},
      {"entry beyond end of space", image(kCur, -1, 274, {{300, 8}}), RWErrId::FreeList, ""},
      {"entry over the header", image(kCur, -1, 400, {{4, 8}}), RWErrId::FreeList, ""},
      {"overlapping entries", image(kCur, -1, 400, {{274, 16}, {282, 8}}), RWErrId::FreeList, ""},
      {"entry of size 0", image(kCur, -1, 400, {{274, 0}}), RWErrId::FreeList, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempPath p;
    p.write(c.file);
    // The constructor itself must throw; no allocation is needed to find the damage.
    auto e = errorOf([&] { RWFileManager m(p.path()); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->id, c.id);
    if (*c.text) {
      EXPECT_EQ(e->text, c.text);
    }
  }
}

TEST(FileManagerErrors, DamagedRingIsRefusedWhenWalked) {
  // Head -> A (274) -> B (538); the test case sets the rest.
  struct Case {
    const char* name;
    std::int32_t bNext;
    std::uint16_t bMarker;
    std::uint16_t bCount;
    RWErrId id;
  };
  const Case cases[] = {
      {"ring closes on A, not on the head", 274, 0x1235, 0, RWErrId::FreeList},
      {"B links to itself", 538, 0x1235, 0, RWErrId::FreeList},
      {"B is no node", 10, 0x0000, 0, RWErrId::Magic},
      {"B's count", 10, 0x1235, 40, RWErrId::FreeList},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempPath p;
    // All three nodes are empty, so a request finds nothing to take and has to follow the links
    // right round the ring. The nodes lie back to back: 274 + 264 = 538, and 538 + 264 = 802.
    Bytes img = image(kCur, -1, 802, {}, 274);
    putNode(img, kCur, 274, {}, 538);
    putNode(img, kCur, 538, {}, c.bNext);
    SetLe16(img, 538, c.bMarker);
    // Set after putNode, which would otherwise write the true count of 0.
    SetLe16(img, 538 + kCur.countAt(), c.bCount);
    p.write(img);
    // Stands outside errorOf because opening must succeed: the head is sound, and the damage
    // further on is met only during the walk in allocate.
    RWFileManager m(p.path());
    // In the first two cases the walk would never get back to the head, so it has to detect the
    // loop instead of waiting for it to close.
    auto e = errorOf([&] { m.allocate(1); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->id, c.id);
  }
}

TEST(FileManagerErrors, ImpossibleFreeIsRefused) {
  // Blocks 278 [274,282), 286 [282,290), 294 [290,298); the size word of 286
  // is replaced in some cases.
  struct Case {
    const char* name;
    std::optional<std::uint32_t> sizeWord;
    std::vector<RWoffset> frees;
  };
  // An empty sizeWord leaves the file as the manager wrote it, so in those cases only the offsets
  // passed to deallocate are wrong.
  const Case cases[] = {
      {"size word 0", 0, {286}},
      {"size word past end of space", 0x100000, {286}},
      {"offset in the head node", std::nullopt, {100}},
      {"offset past end of space", std::nullopt, {5000}},
      {"freed twice", std::nullopt, {286, 286}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempPath p;
    {
      RWFileManager m(p.path());
      for (int i = 0; i < 3; ++i) m.allocate(1);
    }
    if (c.sizeWord) {
      Bytes b = p.read();
      // 282 is the size word of the block handed out as 286. The first manager is already closed,
      // so it cannot overwrite the change.
      SetLe32(b, 282, *c.sizeWord);
      p.write(b);
    }
    RWFileManager m(p.path());
    auto e = errorOf([&] {
      for (RWoffset f : c.frees) m.deallocate(f);
    });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->id, RWErrId::FreeList);
  }
}

TEST(FileManagerErrors, FailedWriteIsReported) {
  TempPath p;
  { RWFileManager m(p.path()); }
  // The file must already exist with a valid header, since this mode cannot create one. Opening
  // and reading work, and the first change is what fails.
  RWFileManager m(p.path(), "rb");
  ASSERT_TRUE(m.isValid());
  auto e = errorOf([&] { m.allocate(1); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->id, RWErrId::Write);
  EXPECT_EQ(e->fileKind, 3);
}

}  // namespace
