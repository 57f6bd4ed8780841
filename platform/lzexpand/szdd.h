// The SZDD compressed-file format: a 14-byte header ("SZDD" 88 F0 27 33,
// the method 'A', the character the compressed name replaced, the expanded
// length as 32 bits little-endian) and an LZSS stream over a 4096-byte
// window that starts filled with blanks, written from position 4080. Each
// flag byte governs the eight items after it, low bit first: a set bit is
// one literal byte, a clear one a match of two bytes (position: low 8 bits,
// then the high 4 bits in the top of the second byte; length: its low 4
// bits + 3).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/windef.h"

namespace lz {

inline constexpr std::size_t kHeaderSize = 14;
inline constexpr BYTE kMethodA = 'A';

struct SzddHeader {
  BYTE method = kMethodA;
  BYTE missingChar = 0;  // 0: nothing was replaced
  DWORD length = 0;      // expanded bytes
};

enum class HeaderKind {
  kPlain,          // not an SZDD file: read as it stands
  kCompressed,     // header read
  kCut,            // the magic, then fewer than 14 bytes
  kUnknownMethod,  // an SZDD file of a method other than 'A'
};

// Classifies the first bytes of a file (all of it when shorter than 14).
HeaderKind ReadHeader(std::span<const BYTE> head, SzddHeader& header);
std::vector<BYTE> WriteHeader(const SzddHeader& header);

// Expands an LZSS stream pulled through a source, stopping after the
// header's length. The source answers the bytes it read into its span
// (0 at the end), or -1 for a read error.
class Decoder {
 public:
  using Source = std::function<int(std::span<BYTE>)>;
  enum class Status { kOk, kCut, kReadError };

  Decoder(DWORD length, Source source);
  // Expanded bytes into out, as many as fit and remain; fewer only at the
  // end or with a status other than kOk.
  std::size_t Read(std::span<BYTE> out);
  Status status() const { return status_; }
  DWORD position() const { return produced_; }
  DWORD length() const { return length_; }

 private:
  bool NextByte(BYTE& b);

  DWORD length_;
  Source source_;
  Status status_ = Status::kOk;
  DWORD produced_ = 0;
  std::vector<BYTE> window_;
  unsigned writeAt_ = 4096 - 16;
  unsigned matchFrom_ = 0;
  unsigned matchLeft_ = 0;
  unsigned flags_ = 0;
  unsigned flagBits_ = 0;
  std::vector<BYTE> in_;
  std::size_t inAt_ = 0;
};

// The whole compressed file (header and stream) for data.
std::vector<BYTE> Compress(std::span<const BYTE> data, BYTE missingChar);

// The name a compressed file goes under: the last character becomes '_'
// when the fourth character from the end is a point (README.TXT ->
// README.TX_, with 'T' as the replaced character), otherwise '_' is
// appended (MAKEFILE -> MAKEFILE_, nothing replaced: 0).
std::string CompressedName(std::string_view name, BYTE* replaced = nullptr);

}  // namespace lz
