// The packets DDE instances post to each other's hidden windows, within a
// program and between programs of the session. Every packet is read as
// untrusted: the decoder refuses anything that breaks the layout or the
// bounds below, and nothing of a refused packet is used.
//
// Layout (little-endian): kind u8, request u32, from window u64, from
// conversation u64, to conversation u64, transaction type u32, format u32,
// flags u32, status u32, three names (u8 length, bytes: service, topic,
// item), data (u32 length, bytes), pair count u8 and that many pairs
// (conversation u64, service name, topic name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dde::wire {

inline constexpr std::size_t kMaxName = 255;
inline constexpr std::size_t kMaxData = 60000;
inline constexpr std::size_t kMaxPairs = 64;

enum class Kind : std::uint8_t {
  kInitiate = 1,        // client: service and topic (empty: any)
  kInitiateAnswer = 2,  // server: one pair per conversation it opened
  kConfirm = 3,         // client: takes the server's conversation to_conv as its own from_conv
  kTransaction = 4,     // client: type, format, item, data
  kAnswer = 5,          // server: status, data when flags has kHasData
  kAdvise = 6,          // server: item, format, data unless flags has kNoData
  kTerminate = 7,       // either side: to_conv ends
};

inline constexpr std::uint32_t kHasData = 1;
inline constexpr std::uint32_t kNoData = 2;

struct Pair {
  std::uint64_t conv = 0;
  std::string service;
  std::string topic;
};

struct Packet {
  Kind kind = Kind::kInitiate;
  std::uint32_t request = 0;
  std::uint64_t fromWindow = 0;
  std::uint64_t fromConv = 0;
  std::uint64_t toConv = 0;
  std::uint32_t type = 0;
  std::uint32_t format = 0;
  std::uint32_t flags = 0;
  std::uint32_t status = 0;
  std::string service;
  std::string topic;
  std::string item;
  std::string data;
  std::vector<Pair> pairs;
};

// Empty when a field is over its bound.
std::string Encode(const Packet& packet);
// nullopt for anything but one whole, well-formed packet.
std::optional<Packet> Decode(std::span<const std::uint8_t> bytes);

}  // namespace dde::wire
