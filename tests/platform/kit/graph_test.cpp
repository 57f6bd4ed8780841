// Object graphs on value streams and kit files: numbering, references,
// the null object, limits and the errors of malformed input.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/kit/rwerr.h"
#include "platform/kit/rwgraph.h"
#include "tests/common/bytes.h"
#include "tests/common/tempdir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// In the byte tables below these ids appear low byte first, so kPairId shows up as 0x02, 0x7F
// after its tag.
constexpr RWClassID kLeafId = 0x7f01;
constexpr RWClassID kPairId = 0x7f02;
constexpr RWClassID kManyId = 0x7f03;

// Two magic bytes, a format version of 1, then the order byte, where 1 means little-endian. The
// last five are the stored widths of short, int, long, wide character and count: 2, 2, 4, 2 and 2
// bytes.
const Bytes kHeader = {0x65, 0x73, 0x01, 0x01, 0x02, 0x02, 0x04, 0x02, 0x02};

// A collectable with one byte of its own.
struct Leaf : RWCollectable {
  std::uint8_t v = 0;
  RWClassID isA() const override { return kLeafId; }
  void saveGuts(RWvostream& s) const override { s.putUChar(v); }
  void restoreGuts(RWvistream& s) override { s.getUChar(v); }
  void saveGuts(RWFile& f) const override { f.Write(v); }
  void restoreGuts(RWFile& f) override { f.Read(v); }
};

// Two owned-or-shared nested objects; deletes each distinct child once.
struct Pair : RWCollectable {
  RWCollectable* a = nullptr;
  RWCollectable* b = nullptr;
  // b goes first because it has to be compared with a while a is still alive. When both point to
  // one child, only the second line deletes it, and a member that points back at the pair itself
  // is left alone. This also means a pair holding stack objects must have its members cleared
  // before it dies.
  ~Pair() override {
    if (b != a && b != this) delete b;
    if (a != this) delete a;
  }
  RWClassID isA() const override { return kPairId; }
  // The nested writes run inside the outer one and share its numbering, which is why a second
  // pointer to the same child becomes a reference.
  void saveGuts(RWvostream& s) const override { s << a << b; }
  void restoreGuts(RWvistream& s) override {
    // Members must be read in the order they were written, since numbers are handed out as objects
    // appear. Both start as null, so a null object or a failed read leaves nothing for the
    // destructor to free.
    rwRestoreObject(s, a);
    rwRestoreObject(s, b);
  }
  void saveGuts(RWFile& f) const override { f << a << b; }
  void restoreGuts(RWFile& f) override {
    rwRestoreObject(f, a);
    rwRestoreObject(f, b);
  }
};

// Writes n distinct leaves to a file (nothing of its own is read back).
struct Many : RWCollectable {
  std::vector<std::unique_ptr<Leaf>> leaves;
  explicit Many(int n = 0) {
    // Separate leaves, not one repeated, so that every one takes a number of its own instead of
    // shrinking to a reference.
    for (int i = 0; i < n; ++i) leaves.push_back(std::make_unique<Leaf>());
  }
  RWClassID isA() const override { return kManyId; }
  void saveGuts(RWFile& f) const override {
    for (const auto& l : leaves) f << l.get();
  }
};

// A fixture member, so both classes are known to the factory before a test body runs. Many has no
// entry because it is only written.
struct Registered {
  RWClassRegistrar leaf{kLeafId, rwCreate<Leaf>};
  RWClassRegistrar pair{kPairId, rwCreate<Pair>};
};

class Graph : public ::testing::Test {
 protected:
  Registered reg_;

  // The header comes from constructing the stream and so appears once, however many objects
  // follow. Each pass of the loop is a separate top-level write with its own numbering.
  static Bytes streamBytes(const std::vector<const RWCollectable*>& tops) {
    RWMemoryBuf buf;
    RWeostream out(buf);
    for (const RWCollectable* p : tops) out << p;
    return buf.bytes();
  }

  static Bytes withHeader(Bytes body) {
    Bytes b = kHeader;
    b.insert(b.end(), body.begin(), body.end());
    return b;
  }

  std::filesystem::path tempFile(const char* name) const { return dir_ / name; }

 private:
  mdtest::TempDir dir_{"graph_test"};
};

// Runs fn and hands back the id of the kit error it throws. If nothing is thrown the test is
// marked failed, and Internal is returned only so that there is a value; no case that expects an
// error expects that id.
RWErrId errorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const RWxmsg& e) {
    return e.error().id;
  }
  ADD_FAILURE() << "no kit error raised";
  return RWErrId::Internal;
}

TEST_F(Graph, NullPointerOnBothMedia) {
  // Null is written as a reference to number 0: the tag 0x40 and a two-byte zero.
  EXPECT_EQ(streamBytes({nullptr}), withHeader({0x40, 0x00, 0x00}));

  auto path = tempFile("null");
  {
    // The file object lives in an inner block so that it is closed before ReadFile looks at the
    // path.
    RWFile f(path.c_str(), "wb+");
    f << static_cast<const RWCollectable*>(nullptr);
  }
  // Four bytes of magic, then the reference tag 0xFFFF and the number 0, both two bytes wide.
  EXPECT_EQ(mdtest::ReadFile(path), (Bytes{0x88, 0x88, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}));
}

TEST_F(Graph, RepeatedObjectIsReferencedWithinOneWriteOnly) {
  Leaf leaf;
  leaf.v = 0x5A;
  Pair pair;
  // The pair only borrows the stack leaf here. The members are set back to null at the end, or the
  // destructor would delete an object that was never allocated.
  pair.a = pair.b = &leaf;
  // pair is number 1, leaf number 2.
  Bytes once = {0x3A, 0x02, 0x7F, 0x7B,                          // pair
                0x3A, 0x01, 0x7F, 0x7B, 0x5A, 0x7D,              // leaf in full
                0x40, 0x02, 0x00,                                // leaf again
                0x7D};
  EXPECT_EQ(streamBytes({&pair}), withHeader(once));

  Bytes twice = once;
  // The second top-level write repeats the pair and its leaf in full and numbers them 1 and 2
  // again; only the stream header is not repeated.
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(streamBytes({&pair, &pair}), withHeader(twice));

  auto path = tempFile("pair");
  {
    RWFile f(path.c_str(), "wb+");
    f << &pair << &pair;
  }
  // In a file there are no colons or braces: magic, pair id, leaf id and its byte 0x5A, then
  // 0xFFFF with number 2 for the second member. The magic belongs to each top-level write, so it
  // does occur twice in fileTwice.
  Bytes fileOnce = {0x88, 0x88, 0x00, 0x00, 0x02, 0x7F, 0x01, 0x7F, 0x5A, 0xFF, 0xFF, 0x02, 0x00};
  Bytes fileTwice = fileOnce;
  fileTwice.insert(fileTwice.end(), fileOnce.begin(), fileOnce.end());
  EXPECT_EQ(mdtest::ReadFile(path), fileTwice);
  pair.a = pair.b = nullptr;
}

TEST_F(Graph, ReadBackKeepsSharingOnBothMedia) {
  Leaf leaf;
  leaf.v = 7;
  Pair pair;
  pair.a = pair.b = &leaf;

  RWMemoryBuf buf(streamBytes({&pair}));
  RWeistream in(buf);
  RWCollectable* got = nullptr;
  ASSERT_TRUE(rwRestoreObject(in, got));
  // Owning the pair is enough to free the graph, because its destructor deletes the shared leaf
  // exactly once.
  std::unique_ptr<RWCollectable> own(got);
  auto* p = dynamic_cast<Pair*>(got);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->a, nullptr);
  EXPECT_EQ(p->a, p->b);
  EXPECT_EQ(static_cast<Leaf*>(p->a)->v, 7);
  // Nothing more: the result is nothing, not an error.
  RWCollectable* more = reinterpret_cast<RWCollectable*>(&buf);
  // The pointer was given a non-null address beforehand, so the next check can tell an untouched
  // pointer from one set to null. It is compared and never followed.
  EXPECT_FALSE(rwRestoreObject(in, more));
  EXPECT_EQ(more, reinterpret_cast<RWCollectable*>(&buf));

  auto path = tempFile("share");
  {
    RWFile f(path.c_str(), "wb+");
    f << &pair;
  }
  RWFile f(path.c_str(), "rb");
  RWCollectable* fromFile = nullptr;
  ASSERT_TRUE(rwRestoreObject(f, fromFile));
  std::unique_ptr<RWCollectable> own2(fromFile);
  auto* q = dynamic_cast<Pair*>(fromFile);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->a, q->b);
  EXPECT_EQ(static_cast<Leaf*>(q->a)->v, 7);
  // Detaches the stack leaf before the pair is destroyed.
  pair.a = pair.b = nullptr;
}

TEST_F(Graph, BigEndianStreamReadsSwapped) {
  Pair pair;
  Leaf leaf;
  leaf.v = 3;
  pair.a = &leaf;
  RWMemoryBuf buf;
  {
    RWeostream out(buf, RWByteOrder::Big);
    out << &pair;
  }
  EXPECT_EQ(buf.bytes()[3], 0x00);
  // The header fills indexes 0 to 8 and the tag 0x3A index 9, so the class id 0x7F02 starts at
  // index 10. Little-endian would put 0x02 there.
  EXPECT_EQ(buf.bytes()[10], 0x7F);  // class id high byte first
  RWMemoryBuf in(buf.bytes());
  // No byte order is passed in; the reader takes it from the header.
  RWeistream is(in);
  RWCollectable* got = nullptr;
  ASSERT_TRUE(rwRestoreObject(is, got));
  std::unique_ptr<RWCollectable> own(got);
  auto* p = dynamic_cast<Pair*>(got);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->a, nullptr);
  EXPECT_EQ(p->b, nullptr);
  EXPECT_EQ(static_cast<Leaf*>(p->a)->v, 3);
  pair.a = nullptr;
}

// Malformed value streams: what each yields, and the error when it fails.
struct BadStream {
  const char* name;
  // The bytes after the stream header.
  Bytes body;
  bool raises;
  // Looked at only when raises is true; the quiet cases carry Internal as a filler.
  RWErrId error;
};

// Two kinds of failure are kept apart. A reference to an object that has not been restored, or an
// id without a creator such as 0x4013, raises an error; a missing brace, a strange tag or data
// that runs out just makes the read return false and leaves the pointer null.
TEST_F(Graph, MalformedStreams) {
  const BadStream cases[] = {
      {"reference not yet restored", {0x40, 0x01, 0x00}, true, RWErrId::Ref},
      {"reference inside an object to a later number",
       {0x3A, 0x02, 0x7F, 0x7B, 0x40, 0x05, 0x00}, true, RWErrId::Ref},
      {"unknown class id", {0x3A, 0x13, 0x40, 0x7B, 0x7D}, true, RWErrId::NoCreate},
      {"no opening brace", {0x3A, 0x01, 0x7F, 0x28}, false, RWErrId::Internal},
      {"unknown tag", {0x21}, false, RWErrId::Internal},
      {"truncated class id", {0x3A, 0x01}, false, RWErrId::Internal},
      {"empty", {}, false, RWErrId::Internal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RWMemoryBuf buf(withHeader(c.body));
    RWeistream in(buf);
    RWCollectable* got = nullptr;
    if (c.raises) {
      EXPECT_EQ(errorOf([&] { rwRestoreObject(in, got); }), c.error);
    } else {
      EXPECT_FALSE(rwRestoreObject(in, got));
      EXPECT_EQ(got, nullptr);
    }
  }
}

TEST_F(Graph, RestoreIntoNeedsItsOwnReference) {
  Leaf target;
  // One whole leaf with the value 9. The bytes land in target, which the caller supplies, so
  // nothing has to be deleted afterwards.
  RWMemoryBuf buf(withHeader({0x3A, 0x01, 0x7F, 0x7B, 0x09, 0x7D}));
  RWeistream in(buf);
  ASSERT_TRUE(rwRestoreObjectInto(in, target));
  EXPECT_EQ(target.v, 9);

  // A nested reference to an object other than the one supplied.
  struct Into : RWCollectable {
    Leaf inner;
    // Reports the id 0x7F02, the one the second stream gives for the outer object.
    RWClassID isA() const override { return kPairId; }
    // The nested entry is a reference to number 1, which is outer itself. Since inner was asked
    // for, the read has to raise the reference error.
    void restoreGuts(RWvistream& s) override { rwRestoreObjectInto(s, inner); }
  } outer;
  RWMemoryBuf buf2(withHeader({0x3A, 0x02, 0x7F, 0x7B, 0x40, 0x01, 0x00, 0x7D}));
  RWeistream in2(buf2);
  EXPECT_EQ(errorOf([&] { rwRestoreObjectInto(in2, outer); }), RWErrId::Ref);
}

// A chain of pairs nested through their first member.
Bytes nestedPairs(int depth) {
  // For depth 2 this gives two openings, a null for the innermost first member, then twice a null
  // second member with its closing brace. Reading it goes depth + 1 levels deep, because the
  // innermost null is a read too.
  Bytes b;
  for (int i = 0; i < depth; ++i) b.insert(b.end(), {0x3A, 0x02, 0x7F, 0x7B});
  b.insert(b.end(), {0x40, 0x00, 0x00});
  for (int i = 0; i < depth; ++i) b.insert(b.end(), {0x40, 0x00, 0x00, 0x7D});
  return b;
}

TEST_F(Graph, NestingIsCapped) {
  {
    // The innermost null member is the deepest read allowed.
    RWMemoryBuf buf(withHeader(nestedPairs(kRWMaxRestoreDepth - 1)));
    RWeistream in(buf);
    RWCollectable* got = nullptr;
    ASSERT_TRUE(rwRestoreObject(in, got));
    // Frees the whole chain, as each pair deletes the one nested in it.
    delete got;
  }
  RWMemoryBuf buf(withHeader(nestedPairs(kRWMaxRestoreDepth + 1)));
  RWeistream in(buf);
  RWCollectable* got = nullptr;
  EXPECT_EQ(errorOf([&] { rwRestoreObject(in, got); }), RWErrId::Stream);
  // The table is reset: the next top-level read starts afresh.
  RWMemoryBuf ok(withHeader({0x3A, 0x01, 0x7F, 0x7B, 0x01, 0x7D}));
  RWeistream in2(ok);
  ASSERT_TRUE(rwRestoreObject(in2, got));
  delete got;
}

// Unlike the quiet stream failures, data that ends early in a file raises the read error. The
// reference case asks for number 3 when no object has been restored, and the unknown class is
// again 0x4013.
TEST_F(Graph, MalformedFiles) {
  struct Case {
    const char* name;
    Bytes bytes;
    RWErrId error;
  };
  const Case cases[] = {
      {"bad magic", {0x88, 0x88, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00}, RWErrId::Magic},
      {"truncated magic", {0x88, 0x88}, RWErrId::Read},
      {"truncated tag", {0x88, 0x88, 0x00, 0x00, 0x01}, RWErrId::Read},
      {"reference out of range", {0x88, 0x88, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00}, RWErrId::Ref},
      {"unknown class", {0x88, 0x88, 0x00, 0x00, 0x13, 0x40}, RWErrId::NoCreate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = tempFile("bad");
    // Each case overwrites the same path. The reader of the previous case is already gone, since
    // it lives inside the loop body.
    mdtest::WriteFile(path, c.bytes);
    RWFile f(path.c_str(), "rb");
    RWCollectable* got = nullptr;
    EXPECT_EQ(errorOf([&] { rwRestoreObject(f, got); }), c.error);
    EXPECT_EQ(got, nullptr);
  }
}

TEST_F(Graph, FileWriteObjectLimit) {
  // The top-level object counts: 1 + 16318 leaves = 16319 objects; each
  // leaf is its class id and one byte.
  auto path = tempFile("limit");
  {
    Many many(16318);
    RWFile f(path.c_str(), "wb+");
    f << &many;
    ASSERT_TRUE(f.Flush());
    // 4 bytes of magic, 2 for the id of the outer object and 3 for each leaf make 48960.
    EXPECT_EQ(f.CurOffset(), 4 + 2 + 16318 * 3);
  }
  {
    Many many(16319);
    RWFile f(path.c_str(), "wb+");
    try {
      f << &many;
      ADD_FAILURE() << "the 16320th object was written";
    } catch (const RWxmsg& e) {
      EXPECT_EQ(e.error().id, RWErrId::ObjectLimit);
      // The error also carries the kind of file, and this pins the value it reports.
      EXPECT_EQ(e.error().fileKind, 32);
    }
    ASSERT_TRUE(f.Flush());
    // Nothing of the refused object reached the file.
    EXPECT_EQ(f.CurOffset(), 4 + 2 + 16318 * 3);
    // The table was reset: a new top-level write starts with the magic.
    f << static_cast<const RWCollectable*>(nullptr);
    ASSERT_TRUE(f.Flush());
    // The null object adds 8 bytes, its own magic and a reference to 0, behind the unfinished
    // object that stays in the file.
    EXPECT_EQ(f.CurOffset(), 4 + 2 + 16318 * 3 + 8);
  }
}

TEST_F(Graph, WriteToFullDeviceFails) {
  // /dev/full is a Linux device that refuses every write for lack of space, so the test is skipped
  // where it does not exist.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  RWFile f("/dev/full", "wb");
  ASSERT_TRUE(f.isValid());
  Leaf leaf;
  std::vector<std::uint8_t> block(70000, 1);
  // Buffered bytes fail when they reach the device.
  bool wrote = f.Write(block.data(), block.size());
  // Depending on the buffering, the failure may show in Write itself or only in Flush. Either one
  // makes the condition false, and Flush is not tried after a failed Write.
  EXPECT_FALSE(wrote && f.Flush());
  EXPECT_TRUE(f.Error());
  EXPECT_EQ(errorOf([&] { f << &leaf; }), RWErrId::Write);
}

}  // namespace

namespace {

// Turns pairs of digits into bytes, so "3a28" gives 0x3A and 0x28. The loop ends at the
// terminator, and a single digit left at the end is dropped because its partner is the terminator.
Bytes hex(const char* h) {
  Bytes b;
  for (std::size_t i = 0; h[i] && h[i + 1]; i += 2) {
    b.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h + i, 2), nullptr, 16)));
  }
  return b;
}

// Kit containers read from a malformed stream: the read fails cleanly and
// frees what it made (the leak checker of the sanitizer build watches).
TEST_F(Graph, FailedContainerReadsFreeWhatTheyMade) {
  struct Case {
    const char* name;
    const char* stream;
    RWErrId error;
  };
  // Every stream fails after some objects have been made. In the first, the outer list, the inner
  // list and its two integers take numbers 1 to 4, so reference 9 names nothing. In the last two,
  // reference 2 is the association itself: once used as its own key, once entered again as the
  // second element.
  const Case cases[] = {
      {"bad reference after a whole list inside a list",
       "6573010102020402023a28807b02003a28807b02003a0a807b01007d3a0a807b02007d7d4009007d", RWErrId::Ref},
      {"value of an association of unknown class",
       "6573010102020402023a22807b01003a08807b3a0b807b030003006162637d3a13407b", RWErrId::NoCreate},
      {"association that is its own key",
       "6573010102020402023a22807b01003a08807b4002004000007d7d", RWErrId::Stream},
      {"one association entered twice",
       "6573010102020402023a22807b02003a08807b3a0a807b01007d4000007d4002007d", RWErrId::Stream},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RWMemoryBuf buf(hex(c.stream));
    RWeistream in(buf);
    RWCollectable* got = nullptr;
    try {
      // Nothing is deleted here after an error, so whatever was built before the failure is for
      // the reader to free.
      rwRestoreObject(in, got);
      ADD_FAILURE() << "a malformed graph came back";
    } catch (const RWxmsg& e) {
      EXPECT_EQ(e.error().id, c.error);
    }
  }
}

}  // namespace
