// The address book's file: a file of our own format, read and checked
// field by field.
//
// Layout, little-endian:
//   "MDAB"                    4 bytes
//   version                   16-bit, 1
//   reserved                  16-bit, 0
//   next record id            32-bit: ids below it were given out and are never given again
//   record count              32-bit, at most kMaxRecords
//   records, each:
//     id                      32-bit, 1 .. next id - 1, unique in the file
//     first name, last name   each a text8 of at most 32 bytes
//     connection count        8-bit, at most kMaxConnections
//     default connection      8-bit, 0xFF for none, else below the count
//     connections, each:
//       transport             text8, at most 8 bytes ("Phone", "TCP/IP" ...)
//       country code          text8, at most 4
//       number                text8, at most 32
//       extension             text8, at most 64
//       address               text16, at most 162
//       use count             8-bit, at most kMaxUses
//       uses                  each a text8 of at most 15 ("Modem")
//   CRC-32 (IEEE) of every byte before it
// text8 is a length byte and that many bytes, text16 a 16-bit length and
// that many bytes; texts hold no zero byte. Nothing may follow the CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace peopledb {

inline constexpr std::size_t kNameMax = 32;
inline constexpr std::size_t kTransportMax = 8;
inline constexpr std::size_t kCCodeMax = 4;
inline constexpr std::size_t kNumberMax = 32;
inline constexpr std::size_t kExtMax = 64;
inline constexpr std::size_t kAddressMax = 162;
inline constexpr std::size_t kUseMax = 15;
inline constexpr std::size_t kMaxRecords = 100000;
inline constexpr std::size_t kMaxConnections = 32;
inline constexpr std::size_t kMaxUses = 8;
inline constexpr std::size_t kMaxFileSize = 64u << 20;
inline constexpr std::uint8_t kNoDefault = 0xFF;

struct Connection {
  std::string transport, ccode, number, ext, address;
  std::vector<std::string> uses;
  bool operator==(const Connection&) const = default;
};

struct Record {
  std::uint32_t id = 0;
  std::string first, last;
  std::vector<Connection> connections;
  int defaultConnection = -1;
  bool operator==(const Record&) const = default;
};

struct Book {
  std::uint32_t nextId = 1;
  std::vector<Record> records;
  bool operator==(const Book&) const = default;
};

// nullopt, with the reason in *why when given, when the bytes are not a
// whole, well-formed book.
std::optional<Book> ReadBook(std::span<const std::uint8_t> bytes, std::string* why = nullptr);
// The bytes of a book; nullopt when a field exceeds its limit.
std::optional<std::vector<std::uint8_t>> WriteBook(const Book& book);

// Whether a record's or connection's texts fit the file's limits.
bool Fits(const Record& r);
bool Fits(const Connection& c);

}  // namespace peopledb
