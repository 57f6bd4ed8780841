// ZMODEM frames against golden bytes, and the reader on good, damaged and
// hostile input.
#include <gtest/gtest.h>

#include <vector>

#include "serial/transfer/zmodemframe.h"

namespace {

using namespace portxf::zmodem;
using Bytes = std::vector<BYTE>;

// HexHeader returns the length it wrote, so the buffer starts at kMaxHeader bytes and is cut to
// that length. The golden comparisons need the exact size.
Bytes Hex(BYTE type, DWORD pos) {
  BYTE p[4];
  PutPosition(p, pos);
  Bytes out(kMaxHeader);
  out.resize(HexHeader(type, p, out.data()));
  return out;
}

// Takes the four header bytes raw rather than as a position, so that a test can place bytes in
// them that need escaping.
Bytes Binary(BYTE type, const BYTE p[4], bool crc32) {
  Bytes out(kMaxHeader);
  out.resize(BinaryHeader(type, p, crc32, out.data()));
  return out;
}

// The encoded subpacket: escaped data, then the end.
Bytes Subpacket(const Bytes& data, BYTE end, bool crc32) {
  Bytes out;
  BYTE two[2];
  // EscapeByte fills two and returns how many bytes it used, 1 or 2. That call is finished before
  // insert copies, because arguments are evaluated first.
  for (BYTE b : data) out.insert(out.end(), two, two + EscapeByte(b, two));
  BYTE tail[kMaxEnd];
  out.insert(out.end(), tail, tail + SubpacketEnd(data, end, crc32, tail));
  return out;
}

// The bytes 0x18, 0x10, 0x11, 0x13, 0x91 and 0x93 go out as 0x18 followed by the byte with bit
// 0x40 flipped, so 0x11 becomes 0x18 0x51. The others, 0x90 and 0x98 among them, go out as they
// are.
const Bytes kData = {0x61, 0x62, 0x18, 0x10, 0x11, 0x13, 0x91, 0x93, 0x7f, 0xff, 0x90, 0x98};

TEST(ZmodemFrame, HeadersAndSubpacketsMatchGoldenBytes) {
  EXPECT_EQ(Hex(ZRQINIT, 0), (Bytes{'*', '*', 0x18, 'B', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0',
                                    '0', '0', 0x0d, 0x8a}));
  // The last of the four bytes is sent last: the digits are 01 for the type, 00000027, then the
  // CRC fed4 in lower case.
  const BYTE zrinit[4] = {0, 0, 0, 0x27};
  Bytes h(kMaxHeader);
  h.resize(HexHeader(ZRINIT, zrinit, h.data()));
  EXPECT_EQ(h, (Bytes{0x2a, 0x2a, 0x18, 0x42, 0x30, 0x31, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x32, 0x37, 0x66, 0x65,
                      0x64, 0x34, 0x0d, 0x8a}));
  const BYTE escaped[4] = {0x11, 0x00, 0x18, 0x00};
  EXPECT_EQ(Binary(ZDATA, escaped, false),
            (Bytes{0x2a, 0x2a, 0x18, 0x41, 0x0a, 0x18, 0x51, 0x00, 0x18, 0x58, 0x00, 0xa1, 0x67}));
  const BYTE binary[4] = {0, 0, 0, 1};
  EXPECT_EQ(Binary(ZFILE, binary, true),
            (Bytes{0x2a, 0x2a, 0x18, 0x43, 0x04, 0x00, 0x00, 0x00, 0x01, 0x4b, 0x61, 0xa5, 0x44}));
  // The end is 0x18 and the end type, unescaped, then the CRC: two bytes here, four in the 32-bit
  // form below.
  EXPECT_EQ(Subpacket(kData, ZCRCW, false),
            (Bytes{0x61, 0x62, 0x18, 0x58, 0x18, 0x50, 0x18, 0x51, 0x18, 0x53, 0x18, 0xd1, 0x18, 0xd3, 0x7f, 0xff,
                   0x90, 0x98, 0x18, 0x6b, 0x8a, 0x25}));
  EXPECT_EQ(Subpacket(kData, ZCRCG, true),
            (Bytes{0x61, 0x62, 0x18, 0x58, 0x18, 0x50, 0x18, 0x51, 0x18, 0x53, 0x18, 0xd1, 0x18, 0xd3, 0x7f, 0xff,
                   0x90, 0x98, 0x18, 0x69, 0xc6, 0x7a, 0x43, 0x65}));
}

// One reader with what it reported. The room of 64 bytes is the limit that the overflow case
// exceeds by one.
struct Fed {
  std::vector<ZEvent> events;
  ZReader reader{};
  Bytes room = Bytes(64);
};

// Feeds bytes; after a ZFILE/ZDATA header or a ZCRCG end, reads data on.
void FeedAll(Fed& f, const Bytes& bytes) {
  for (BYTE b : bytes) {
    const ZEvent e = Feed(f.reader, b, f.room);
    if (e == ZEvent::kNone) continue;
    f.events.push_back(e);
    if ((e == ZEvent::kHeader && (f.reader.type == ZFILE || f.reader.type == ZDATA)) ||
        (e == ZEvent::kData && f.reader.end == ZCRCG)) {
      // Has to happen before the next byte is fed, since a subpacket follows its header, or a
      // ZCRCG end, without a gap. After other events the reader is left to look for a header.
      BeginData(f.reader);
    }
  }
}

TEST(ZmodemFrame, ReaderTakesBackWhatTheWriterMade) {
  for (bool crc32 : {false, true}) {
    Fed f;
    Bytes wire = {'r', 'z', '\r', 0x11, '*'};  // noise before the frame, a repeated '*'
    const Bytes hex = Hex(ZRPOS, 0x12345678);
    wire.insert(wire.end(), hex.begin(), hex.end());
    const BYTE p[4] = {0x18, 0x11, 0x93, 0x00};
    const Bytes bin = Binary(ZDATA, p, crc32);
    wire.insert(wire.end(), bin.begin(), bin.end());
    const Bytes sub = Subpacket(kData, ZCRCE, crc32);
    wire.insert(wire.end(), sub.begin(), sub.end());
    // Only the headers are fed first, so type and position can be checked before data arrives. The
    // reader keeps its state between the two calls, and BeginData has already run for the ZDATA
    // header.
    FeedAll(f, {wire.begin(), wire.begin() + static_cast<long>(wire.size() - sub.size())});
    ASSERT_EQ(f.events, (std::vector<ZEvent>{ZEvent::kHeader, ZEvent::kHeader}));
    EXPECT_EQ(f.reader.type, ZDATA);
    // The first header byte is the lowest: 18 11 93 00 reads as 0x00931118.
    EXPECT_EQ(Position(f.reader.p), 0x00931118u);
    FeedAll(f, sub);
    ASSERT_EQ(f.events.back(), ZEvent::kData);
    EXPECT_EQ(f.reader.end, ZCRCE);
    EXPECT_EQ(Bytes(f.room.begin(), f.room.begin() + f.reader.length), kData);
  }
}

TEST(ZmodemFrame, DamageAndHostileInputAreRefused) {
  struct Case {
    const char* what;
    Bytes wire;
    ZEvent expect;
  };
  Bytes badHex = Hex(ZRINIT, 0);
  badHex[6] = 'A';  // upper-case hex digit
  Bytes badCrc = Hex(ZRINIT, 0);
  // Positions 14 to 17 hold the CRC digits. For this header they are aa51, so the flipped bit
  // turns the 5 into a 4, still a valid digit, and only the CRC can tell.
  badCrc[16] ^= 1;
  const BYTE p[4] = {0, 0, 0, 0};
  Bytes longData = Binary(ZDATA, p, true);
  const Bytes big = Subpacket(Bytes(65, 0x41), ZCRCG, true);  // one byte more than the room
  longData.insert(longData.end(), big.begin(), big.end());
  Bytes badData = Binary(ZDATA, p, false);
  Bytes sub = Subpacket(kData, ZCRCW, false);
  // Turns 0x61 into 0x41, which needs no escape either, so the subpacket stays well formed apart
  // from its CRC.
  sub[0] ^= 0x20;
  badData.insert(badData.end(), sub.begin(), sub.end());
  Bytes badEscape = Binary(ZDATA, p, false);
  badEscape.insert(badEscape.end(), {0x61, ZDLE, 0x05});
  const std::vector<Case> cases = {
      {"upper-case hex", badHex, ZEvent::kBad},
      {"hex CRC", badCrc, ZEvent::kBad},
      {"subpacket too long", longData, ZEvent::kOverflow},
      {"data CRC", badData, ZEvent::kBad},
      {"escape", badEscape, ZEvent::kBad},
      {"five CAN", Bytes{'*', '*', 0x18, 0x18, 0x18, 0x18, 0x18}, ZEvent::kCancel},
      // A subpacket whose header was lost: its sender now waits for an answer.
      {"ZCRCW end outside a frame", Subpacket(kData, ZCRCW, true), ZEvent::kBad},
  };
  for (const Case& c : cases) {
    Fed f;
    FeedAll(f, c.wire);
    ASSERT_FALSE(f.events.empty()) << c.what;
    // Only the last event counts, because the cases with a ZDATA header report kHeader first.
    EXPECT_EQ(f.events.back(), c.expect) << c.what;
  }
  // Four CAN are no cancel.
  Fed f;
  FeedAll(f, {0x18, 0x18, 0x18, 0x18, 'x'});
  EXPECT_TRUE(f.events.empty());
}

}  // namespace
