// The format between the desktop's processes and the holder of their
// transport: every message type back and forth, and what the decoder
// refuses.
#include <gtest/gtest.h>

#include <vector>

#include "platform/chanmux/desk.h"

namespace d = chanmux::desk;
namespace w = chanmux::wire;

namespace {

// The frame's type and payload as the reader gives them.
w::Frame Split(const std::vector<BYTE>& bytes) {
  w::FrameReader reader = d::Reader();
  reader.Feed(bytes);
  w::Frame f;
  EXPECT_EQ(reader.Next(f), w::FrameReader::kFrame);
  return f;
}

d::Message Make(BYTE type, BYTE b, WORD word, WORD word2, WORD count, DWORD dword, std::vector<BYTE> bytes) {
  d::Message m;
  m.type = type;
  m.byte = b;
  m.word = word;
  m.word2 = word2;
  m.count = count;
  m.dword = dword;
  m.bytes = std::move(bytes);
  return m;
}

TEST(Desk, EveryMessageComesBackAsItWent) {
  const std::vector<BYTE> block(SMP_ADDRESS_SIZE, 7);
  std::vector<BYTE> withPassword = block;
  withPassword.insert(withPassword.end(), {'p', 'w'});
  const std::vector<BYTE> packet(SMP_BUFFER_SIZE, 9);
  const std::vector<d::Message> cases{
      Make(d::kOpenCircuit, 0, 4, 0, 0, 0, {}),
      Make(d::kCall, 3, 0, 0, 0, 0, block),
      Make(d::kListen, 3, 1, 0, 0, 0, withPassword),
      Make(d::kListen, 3, 0, 0, 0, 0, block),
      Make(d::kCloseCircuit, 253, 0, 0, 0, 0, {}),
      Make(d::kCount, 0, 0, 0, 0, 0, {}),
      Make(d::kOpenChannel, 3, 0, 0, 0, 0, {}),
      Make(d::kCloseChannel, 3, 0, 0, 0, 0, {}),
      Make(d::kSend, 3, 2, 0, 0, 0xFFFFFFFD, packet),
      Make(d::kRegisterConf, 0, 0, 0, 0, 0, {}),
      Make(d::kUnregisterConf, 0, 0xFFFE, 0, 0, 0, {}),
      Make(d::kBeat, 0, 0, 0, 0, 0, {}),
      Make(d::kClearToSend, 0, 3, 0, 0, 0, {}),
      Make(d::kIsList, 0, 0, 0, 0, 0x10002, {}),
      Make(d::kKillList, 0, 0, 0, 0, 0x10002, {}),
      Make(d::kCallPassword, 1, 0, 0, 0, 0, {'s', 'e'}),
      Make(d::kCallPassword, 0, 0, 0, 0, 0, {}),
      Make(d::kCircuitEvent, 5, 14, 4, 0, 0x00070009, {}),
      Make(d::kConfEvent, 0, 1, 1, 3, 0xFFFF, {}),
      Make(d::kPacket, 3, 0, 0, 0, 2, {1}),
      Make(d::kReply, 0, 0, 0, 0, 0xDEADBEEF, {}),
  };
  for (const d::Message& m : cases) {
    const auto back = d::Decode(Split(d::Encode(m)));
    ASSERT_TRUE(back) << "type " << m.type;
    EXPECT_EQ(back->byte, m.byte) << m.type;
    EXPECT_EQ(back->word, m.word) << m.type;
    EXPECT_EQ(back->word2, m.word2) << m.type;
    EXPECT_EQ(back->count, m.count) << m.type;
    EXPECT_EQ(back->dword, m.dword) << m.type;
    EXPECT_EQ(back->bytes, m.bytes) << m.type;
  }
}

TEST(Desk, WhatBreaksTheFormatIsRefused) {
  const std::vector<std::vector<BYTE>> refused{
      {'o', 1, 0, 4},                               // a word cut short
      {'p', 1, 0, 0},                               // a byte too many
      {'c', 2, 0, 3, 0},                            // a call without its block
      {'d', 12, 0, 3, 0, 0, 0, 0, 2, 0, 1, 2, 3, 4, 5},  // a packet under the 6-byte header
      {'d', 13, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 4, 5, 6},  // priority 4
      {'s', 3, 0, 1, 'a', 0},                       // a password with a terminator inside
      {'s', 2, 0, 0, 'a'},                          // a password given as none
      {'s', 2, 0, 2, 'a'},                          // a flag that is neither
      {'M', 10, 0, 1, 0, 3, 0, 1, 0, 0, 0, 1, 0},   // membership kind 3
      {'P', 5, 0, 3, 1, 0, 0, 0},                   // an empty packet
  };
  for (const auto& bytes : refused) {
    EXPECT_FALSE(d::Decode(Split(bytes))) << "type " << bytes[0];
  }
  // A packet above a transport buffer, and a type the format does not have.
  std::vector<BYTE> big{'P', 0, 0, 3, 1, 0, 0, 0};
  big.insert(big.end(), SMP_BUFFER_SIZE + 1, 1);
  big[1] = static_cast<BYTE>((big.size() - 3) & 0xFF);
  big[2] = static_cast<BYTE>((big.size() - 3) >> 8);
  EXPECT_FALSE(d::Decode(Split(big)));
  w::FrameReader reader = d::Reader();
  reader.Feed(std::vector<BYTE>{'H', 0, 0});
  w::Frame f;
  EXPECT_EQ(reader.Next(f), w::FrameReader::kBad);
}

}  // namespace
