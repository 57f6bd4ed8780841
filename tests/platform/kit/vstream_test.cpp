/*
 * Checks the value stream at the level of single bytes: the nine-byte header, each primitive in
 * both byte orders, strings, and how writers and readers fail. A fixed sequence of values is
 * written and compared with literal bytes, and the same bytes are then read back by a function
 * that expects the values in the same order. Headers with other widths or bad fields are built by
 * hand to show that the reader follows the header. After a failed operation the stream reports it
 * through fail() while the outputs are zero or empty. The last test reads from a memory buffer
 * that is still being written.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/kit/rwvstream.h"
#include "tests/platform/kit/kit_test_util.h"

namespace {

using kittest::Bytes;
using kittest::errorOf;
using kittest::kBigHeader;
using kittest::kLittleHeader;
using kittest::written;
using kittest::operator+;

// One value of every primitive kind, written in sequence.
void writeAllKinds(RWvostream& s) {
  // The values were picked so that a swapped or lost byte shows: -300 is 0xFED4 and the count 513
  // is 0x0201. The order of the calls is shared with both byte tables and with expectAllKinds, so
  // all four have to change together.
  s.putChar('A').putUChar(0xC8).putShort(-2).putUShort(0xABCD).putInt(-300).putUInt(0x1234);
  s.putLong(-100000).putULong(0x89ABCDEFu).putFloat(1.5f).putDouble(-2.5).putWChar(0x20AC);
  s.putCount(513).putBytes("xy", 2);
}

const Bytes kAllKindsLittle = {
    0x41, 0xC8, 0xFE, 0xFF, 0xCD, 0xAB, 0xD4, 0xFE, 0x34, 0x12,        // char .. uint
    0x60, 0x79, 0xFE, 0xFF, 0xEF, 0xCD, 0xAB, 0x89,                    // long, ulong
    0x00, 0x00, 0xC0, 0x3F, 0, 0, 0, 0, 0, 0, 0x04, 0xC0,              // float, double
    0xAC, 0x20, 0x01, 0x02, 0x78, 0x79};                               // wchar, count, bytes
// Only values wider than one byte are reversed. The two characters at the start and the raw "xy"
// at the end are the same in both tables.
const Bytes kAllKindsBig = {
    0x41, 0xC8, 0xFF, 0xFE, 0xAB, 0xCD, 0xFE, 0xD4, 0x12, 0x34,
    0xFF, 0xFE, 0x79, 0x60, 0x89, 0xAB, 0xCD, 0xEF,
    0x3F, 0xC0, 0x00, 0x00, 0xC0, 0x04, 0, 0, 0, 0, 0, 0,
    0x20, 0xAC, 0x02, 0x01, 0x78, 0x79};

void expectAllKinds(RWvistream& s) {
  char c = 0;
  unsigned char uc = 0;
  std::int16_t sh = 0, in = 0;
  std::uint16_t ush = 0, uin = 0, wc = 0;
  std::int32_t lo = 0;
  std::uint32_t ulo = 0;
  float f = 0;
  double d = 0;
  std::size_t n = 0;
  // putBytes stores no length, so the reader has to know that two bytes follow.
  char bytes[2] = {};
  s.getChar(c).getUChar(uc).getShort(sh).getUShort(ush).getInt(in).getUInt(uin);
  s.getLong(lo).getULong(ulo).getFloat(f).getDouble(d).getWChar(wc).getCount(n).getBytes(bytes, 2);
  ASSERT_TRUE(s.good());
  EXPECT_EQ(c, 'A');
  EXPECT_EQ(uc, 0xC8);
  EXPECT_EQ(sh, -2);
  EXPECT_EQ(ush, 0xABCD);
  EXPECT_EQ(in, -300);
  EXPECT_EQ(uin, 0x1234);
  EXPECT_EQ(lo, -100000);
  EXPECT_EQ(ulo, 0x89ABCDEFu);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, -2.5);
  EXPECT_EQ(wc, 0x20AC);
  EXPECT_EQ(n, 513u);
  EXPECT_EQ(std::string(bytes, 2), "xy");
}

TEST(ValueStream, WritesHeaderAndPrimitivesInEitherOrder) {
  // Constructing a stream is enough to put the header out, even when no value follows.
  EXPECT_EQ(written([](RWvostream&) {}), kLittleHeader);
  EXPECT_EQ(written(writeAllKinds), kLittleHeader + kAllKindsLittle);
  EXPECT_EQ(written(writeAllKinds, RWByteOrder::Big), kBigHeader + kAllKindsBig);
}

TEST(ValueStream, ReadsEitherOrderBack) {
  for (const Bytes& b : {kLittleHeader + kAllKindsLittle, kBigHeader + kAllKindsBig}) {
    RWMemoryBuf buf(b);
    RWeistream s(buf);
    expectAllKinds(s);
  }
  // Any non-zero order byte means little-endian.
  Bytes odd = kLittleHeader;
  // Index 3 is the order byte. The test works on a copy, since kLittleHeader is shared.
  odd[3] = 7;
  RWMemoryBuf buf(odd + kAllKindsLittle);
  RWeistream s(buf);
  EXPECT_EQ(s.storedOrder(), RWByteOrder::Little);
  expectAllKinds(s);
}

TEST(ValueStream, ReadsIntegersInTheStoredWidths) {
  // short 1, int 4, long 8, wide character 4, count 8 bytes.
  const Bytes header = {0x65, 0x73, 0x01, 0x01, 0x01, 0x04, 0x08, 0x04, 0x08};
  // The single byte 0xFE is extended according to the type read: -2 as a signed short, 254 as an
  // unsigned one. The eight-byte long holds 0x7FFFFFFF, the largest value its 32-bit target can
  // take.
  const Bytes body = {0xFE,                                            // short -2
                      0xFE,                                            // ushort 254
                      0xFF, 0xFF, 0xFF, 0xFF,                          // int -1
                      0x34, 0x12, 0x00, 0x00,                          // uint 0x1234
                      0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0,              // long 0x7fffffff
                      0xAC, 0x20, 0x00, 0x00,                          // wchar
                      0x05, 0, 0, 0, 0, 0, 0, 0,                       // count 5
                      0x00, 0x00, 0x01, 0x00};                         // int 65536: too wide
  RWMemoryBuf buf(header + body);
  RWeistream s(buf);
  // big starts at 7 so that the later check for 0 shows it was written to.
  std::int16_t sh = 0, in = 0, big = 7;
  std::uint16_t ush = 0, uin = 0, wc = 0;
  std::int32_t lo = 0;
  std::size_t n = 0;
  s.getShort(sh).getUShort(ush).getInt(in).getUInt(uin).getLong(lo).getWChar(wc).getCount(n);
  ASSERT_TRUE(s.good());
  EXPECT_EQ(sh, -2);
  EXPECT_EQ(ush, 254);
  EXPECT_EQ(in, -1);
  EXPECT_EQ(uin, 0x1234);
  EXPECT_EQ(lo, 0x7FFFFFFF);
  EXPECT_EQ(wc, 0x20AC);
  EXPECT_EQ(n, 5u);
  // A value this reader's kind cannot hold fails the stream instead of
  // being cut to 16 bits.
  s.getInt(big);
  // The low 16 bits of 65536 are zero, so a reader that just cut the value would also yield 0.
  // Only the failed state tells the two apart.
  EXPECT_TRUE(s.fail());
  EXPECT_EQ(big, 0);
}

TEST(ValueStream, BadHeaderIsTheStreamError) {
  Bytes h = kLittleHeader;
  // Changes one byte in a fresh copy, so each case has a single defect. Indexes 4 to 8 are the
  // widths of short, int, long, wide character and count.
  auto with = [&](std::size_t at, std::uint8_t v) {
    Bytes b = h;
    b[at] = v;
    return b;
  };
  const std::vector<Bytes> cases = {
      {},                                 // empty
      {0x65, 0x73},                       // cut short
      Bytes(h.begin(), h.end() - 1),      // one byte short
      with(0, 0x66), with(1, 0x53),       // magic
      with(2, 0), with(2, 2),             // format version
      with(4, 3), with(5, 0), with(6, 16), with(7, 5), with(8, 0),  // widths
  };
  for (const Bytes& b : cases) {
    RWMemoryBuf buf(b);
    // The header is read while the stream is being constructed, so the construction itself has to
    // raise the error.
    EXPECT_EQ(errorOf([&] { RWeistream s(buf); }), RWErrId::Stream) << "header size " << b.size();
  }
}

TEST(ValueStream, ShortReadsFailAndLeaveZero) {
  using Getter = std::function<bool(RWvistream&)>;
  // Each getter starts from a value other than zero and returns whether the read cleared it. The
  // "bytes" entry looks at both ends of its array, so one byte that did arrive must not be left
  // behind either.
  const std::vector<std::pair<const char*, Getter>> getters = {
      {"char", [](RWvistream& s) { char v = 'x'; s.getChar(v); return v == 0; }},
      {"uchar", [](RWvistream& s) { unsigned char v = 1; s.getUChar(v); return v == 0; }},
      {"short", [](RWvistream& s) { std::int16_t v = 1; s.getShort(v); return v == 0; }},
      {"ushort", [](RWvistream& s) { std::uint16_t v = 1; s.getUShort(v); return v == 0; }},
      {"int", [](RWvistream& s) { std::int16_t v = 1; s.getInt(v); return v == 0; }},
      {"uint", [](RWvistream& s) { std::uint16_t v = 1; s.getUInt(v); return v == 0; }},
      {"long", [](RWvistream& s) { std::int32_t v = 1; s.getLong(v); return v == 0; }},
      {"ulong", [](RWvistream& s) { std::uint32_t v = 1; s.getULong(v); return v == 0; }},
      {"float", [](RWvistream& s) { float v = 1; s.getFloat(v); return v == 0; }},
      {"double", [](RWvistream& s) { double v = 1; s.getDouble(v); return v == 0; }},
      {"wchar", [](RWvistream& s) { std::uint16_t v = 1; s.getWChar(v); return v == 0; }},
      {"count", [](RWvistream& s) { std::size_t v = 1; s.getCount(v); return v == 0; }},
      {"bytes", [](RWvistream& s) { char v[4] = {1, 1, 1, 1}; s.getBytes(v, 4); return v[0] == 0 && v[3] == 0; }},
      {"string", [](RWvistream& s) { RWCString v("old"); s.getString(v); return v.isNull(); }},
  };
  for (const auto& [name, get] : getters) {
    // Nothing after the header, and one byte where a value needs more.
    for (const Bytes& body : {Bytes{}, Bytes{0x01}}) {
      // A single byte is a complete value for these two, so the read would rightly succeed.
      if (body.size() == 1 && (std::string(name) == "char" || std::string(name) == "uchar")) continue;
      RWMemoryBuf buf(kLittleHeader + body);
      RWeistream s(buf);
      EXPECT_TRUE(get(s)) << name;
      EXPECT_TRUE(s.eof() && s.fail()) << name;
    }
  }
}

TEST(ValueStream, StringGoldenBytes) {
  struct Case {
    std::function<void(RWvostream&)> write;
    RWByteOrder order;
    Bytes body;
  };
  // putString stores the length twice and putCString once. A null pointer is written like an empty
  // string, as a count of 0.
  const std::vector<Case> cases = {
      {[](RWvostream& s) { s.putString("abc"); }, RWByteOrder::Little, {0x03, 0x00, 0x03, 0x00, 'a', 'b', 'c'}},
      {[](RWvostream& s) { s.putString("abc"); }, RWByteOrder::Big, {0x00, 0x03, 0x00, 0x03, 'a', 'b', 'c'}},
      {[](RWvostream& s) { s.putString(""); }, RWByteOrder::Little, {0, 0, 0, 0}},
      {[](RWvostream& s) { s.putCString("abc"); }, RWByteOrder::Little, {0x03, 0x00, 'a', 'b', 'c'}},
      {[](RWvostream& s) { s.putCString(nullptr); }, RWByteOrder::Little, {0, 0}},
  };
  for (const Case& c : cases) {
    const Bytes& header = c.order == RWByteOrder::Little ? kLittleHeader : kBigHeader;
    EXPECT_EQ(written(c.write, c.order), header + c.body);
  }
}

TEST(ValueStream, StringReaderKeepsTheFirstCountAndSkipsTheRest) {
  struct Case {
    Bytes body;
    const char* text;
  };
  // The first count limits how much is kept, the second says how many characters are present. With
  // 2 and 5, "ab" is kept and "cde" skipped; with 5 and 2, only the two that exist are read. The
  // 'Z' behind each string is found only if exactly the second count was consumed.
  const std::vector<Case> cases = {
      {{0x03, 0x00, 0x03, 0x00, 'a', 'b', 'c', 'Z'}, "abc"},
      {{0x02, 0x00, 0x05, 0x00, 'a', 'b', 'c', 'd', 'e', 'Z'}, "ab"},  // second count larger
      {{0x05, 0x00, 0x02, 0x00, 'a', 'b', 'Z'}, "ab"},                 // second count smaller
      {{0x00, 0x00, 0x03, 0x00, 'a', 'b', 'c', 'Z'}, ""},
  };
  for (const Case& c : cases) {
    RWMemoryBuf buf(kLittleHeader + c.body);
    RWeistream s(buf);
    RWCString str;
    char next = 0;
    s.getString(str).getChar(next);
    ASSERT_TRUE(s.good()) << c.text;
    EXPECT_EQ(str.str(), c.text);
    EXPECT_EQ(next, 'Z') << "the stream stays aligned after " << c.text;
  }
}

TEST(ValueStream, StringCountsBeyondTheDataFailWithoutAllocatingThem) {
  // Count width 8, so the second count can claim 2^62 characters.
  const Bytes header = {0x65, 0x73, 0x01, 0x01, 0x02, 0x02, 0x04, 0x02, 0x08};
  // The first count has two bytes and asks for 65535 characters. The eight-byte second count
  // claims 2^62, while three characters are there.
  const Bytes body = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x40, 'a', 'b', 'c'};
  RWMemoryBuf buf(header + body);
  RWeistream s(buf);
  RWCString str("old");
  s.getString(str);
  EXPECT_TRUE(s.fail());
  EXPECT_TRUE(str.isNull());

  // The three wanted characters are present here, but the 65535 that are claimed are not. Skipping
  // the rest fails, and the string must then be empty rather than keep "abc".
  RWMemoryBuf buf2(kLittleHeader + Bytes{0x03, 0x00, 0xFF, 0xFF, 'a', 'b', 'c', 'd'});
  RWeistream s2(buf2);
  s2.getString(str);
  EXPECT_TRUE(s2.fail());
  EXPECT_TRUE(str.isNull());
}

TEST(ValueStream, CountsTheFormatCannotHoldFailTheWriter) {
  RWMemoryBuf buf;
  RWeostream s(buf);
  // 65536 characters are one more than a two-byte count can express. The check below expects the
  // header alone, so the refusal must come before any part of the string is written.
  s.putString(RWCString(std::string(0x10000, 'x')));
  EXPECT_TRUE(s.fail());
  // A failed stream writes nothing more.
  s.putChar('a');
  EXPECT_EQ(buf.bytes(), kLittleHeader);

  RWMemoryBuf buf2;
  RWeostream s2(buf2);
  // 0xFFFF is the last count that fits. It stays in the buffer when the next one is refused.
  s2.putCount(0xFFFF);
  EXPECT_TRUE(s2.good());
  s2.putCount(0x10000);
  EXPECT_TRUE(s2.fail());
  EXPECT_EQ(buf2.bytes(), (kLittleHeader + Bytes{0xFF, 0xFF}));
}

TEST(MemoryBuf, ReadsWhatIsWrittenWhileWriting) {
  RWMemoryBuf buf;
  RWeostream out(buf);
  out.putShort(1);
  // The reader needs the header when it is constructed, so it has to come after the writer. From
  // then on both use one buffer, each at its own position.
  RWeistream in(buf);
  std::int16_t a = 0, b = 0, c = 0;
  in.getShort(a);
  out.putShort(2);
  for (int i = 0; i < 5000; ++i) out.putChar('x');  // makes the buffer grow
  out.putShort(3);
  // The reader stands in the middle of the data when the buffer grows, and must carry on from the
  // same place.
  in.getShort(b).skip(5000).getShort(c);
  EXPECT_TRUE(in.good());
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);
  char more = 0;
  in.getChar(more);
  EXPECT_TRUE(in.eof());
}

}  // namespace
