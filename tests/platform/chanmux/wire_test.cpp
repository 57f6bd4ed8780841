// The line format: golden frames and the decoders' refusals.
#include <gtest/gtest.h>

#include <vector>

#include "platform/chanmux/wire.h"

namespace w = chanmux::wire;

namespace {

// Pins the line format byte by byte, then checks that decoding undoes encoding, that malformed
// payloads are refused and that the reader cuts a stream into frames. A frame is a type byte, a
// 16-bit payload length with its low byte first, and the payload. Encoders return the whole frame,
// while decoders take the payload alone.
TEST(Wire, GoldenFrames) {
  w::Hello h;
  h.instance.fill(0x11);
  h.nonce.fill(0x22);
  h.name = "Al";
  // The length 32 is 5 bytes of tag and version, 8 of instance, 16 of nonce, 1 of name length and
  // 2 of name.
  std::vector<BYTE> hello{'H', 32, 0, 'C', 'M', 'U', 'X', 1};
  hello.insert(hello.end(), 8, 0x11);
  hello.insert(hello.end(), 16, 0x22);
  hello.insert(hello.end(), {2, 'A', 'l'});
  EXPECT_EQ(w::EncodeHello(h), hello);

  w::Data d;
  d.source = 2;
  d.destination = 0xFFFFFFFD;
  d.channel = 3;
  d.priority = 1;
  d.packet = {9, 8};
  // 12 is two 4-byte ids, channel, priority and the 2 packet bytes.
  EXPECT_EQ(w::EncodeData(d), (std::vector<BYTE>{'D', 12, 0, 2, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF, 3, 1, 9, 8}));
  EXPECT_EQ(w::EncodeMember(w::kLeft, 0x1234), (std::vector<BYTE>{'L', 4, 0, 0x34, 0x12, 0, 0}));
  EXPECT_EQ(w::EncodeBye(), (std::vector<BYTE>{'B', 0, 0}));
}

TEST(Wire, RoundTrips) {
  w::Hello h;
  h.name = "Beta";
  w::RandomBytes(h.nonce);
  auto f = w::EncodeChallenge(h);
  w::Hello back;
  // Skips the 3 header bytes, which the decoder does not expect.
  ASSERT_TRUE(w::DecodeChallenge(std::span(f).subspan(3), back));
  EXPECT_EQ(back.name, "Beta");
  EXPECT_EQ(back.nonce, h.nonce);

  w::Welcome v{2, 1, {3, 4}};
  f = w::EncodeWelcome(v);
  w::Welcome wb;
  ASSERT_TRUE(w::DecodeWelcome(std::span(f).subspan(3), wb));
  EXPECT_EQ(wb.others, (std::vector<DWORD>{3, 4}));
}

TEST(Wire, DecodersRefuseWhatDoesNotFit) {
  w::Hello h;
  w::Welcome v;
  w::Data d;
  DWORD id = 0;
  const std::vector<BYTE> longName = [] {
    std::vector<BYTE> p{'C', 'M', 'U', 'X', 1};
    p.insert(p.end(), 24, 0);
    p.push_back(81);
    p.insert(p.end(), 81, 'x');
    return p;
  }();
  EXPECT_FALSE(w::DecodeHello(longName, h));
  EXPECT_FALSE(w::DecodeHello(std::vector<BYTE>{'C', 'M', 'U', 'Y', 1}, h));
  // Member ids: nonzero, below 0x10000, no repeats.
  EXPECT_FALSE(w::DecodeWelcome(std::vector<BYTE>{0, 0, 0, 0, 1, 0, 0, 0, 0}, v));
  // In turn: both ids are 2, the first id is 0x10002, and a count of 2 has one id behind it.
  EXPECT_FALSE(w::DecodeWelcome(std::vector<BYTE>{2, 0, 0, 0, 2, 0, 0, 0, 0}, v));
  EXPECT_FALSE(w::DecodeWelcome(std::vector<BYTE>{2, 0, 1, 0, 1, 0, 0, 0, 0}, v));
  EXPECT_FALSE(w::DecodeWelcome(std::vector<BYTE>{2, 0, 0, 0, 1, 0, 0, 0, 2, 3, 0, 0, 0}, v));
  EXPECT_FALSE(w::DecodeMember(std::vector<BYTE>{0, 0, 0, 0}, id));
  EXPECT_FALSE(w::DecodeMember(std::vector<BYTE>{1, 0, 0}, id));
  // A data frame carries 1 to 512 packet bytes and a priority up to 3.
  std::vector<BYTE> data{1, 0, 0, 0, 2, 0, 0, 0, 2, 3};
  EXPECT_FALSE(w::DecodeData(data, d));
  data.push_back(7);
  EXPECT_TRUE(w::DecodeData(data, d));
  data[9] = 4;
  EXPECT_FALSE(w::DecodeData(data, d));
  data[9] = 0;
  // Priority is valid again, so the 513 packet bytes are what is refused.
  data.insert(data.end(), 512, 0);
  EXPECT_FALSE(w::DecodeData(data, d));
}

TEST(Wire, ReaderSplitsFramesAndStopsAtABadHeader) {
  w::FrameReader r;
  const auto a = w::EncodeMember(w::kJoined, 5);
  const auto b = w::EncodeBye();
  std::vector<BYTE> both(a);
  both.insert(both.end(), b.begin(), b.end());
  w::Frame f;
  // Two bytes do not even complete the header.
  r.Feed(std::span(both).first(2));
  EXPECT_EQ(r.Next(f), w::FrameReader::kNeedMore);
  r.Feed(std::span(both).subspan(2));
  ASSERT_EQ(r.Next(f), w::FrameReader::kFrame);
  EXPECT_EQ(f.type, w::kJoined);
  ASSERT_EQ(r.Next(f), w::FrameReader::kFrame);
  EXPECT_EQ(f.type, w::kBye);
  EXPECT_EQ(r.Next(f), w::FrameReader::kNeedMore);
  r.Feed(std::vector<BYTE>{'D', 0x01, 0x04});  // 1025 bytes: too long
  EXPECT_EQ(r.Next(f), w::FrameReader::kBad);
  r.Feed(b);
  // A bad header is final: a good frame fed afterwards does not revive the reader.
  EXPECT_EQ(r.Next(f), w::FrameReader::kBad);
}

TEST(Wire, ResponseDependsOnPasswordAndBothNonces) {
  w::Nonce n1{}, n2{};
  n2[0] = 1;
  const w::Instance inst{};
  const auto base = w::Respond("pw", n1, n2, inst);
  EXPECT_TRUE(w::SameMac(base, w::Respond("pw", n1, n2, inst)));
  EXPECT_FALSE(w::SameMac(base, w::Respond("pX", n1, n2, inst)));
  // The same nonces swapped give another answer, so their order counts.
  EXPECT_FALSE(w::SameMac(base, w::Respond("pw", n2, n1, inst)));
}

}  // namespace
