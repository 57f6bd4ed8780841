// CModemBlock: the 413-byte transport block of the modem transport, as the
// connection manager fills it and the transport reads it. Little-endian,
// fields at fixed offsets; the strings are zero-terminated in their fields.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/kernel/lebytes.h"
#include "platform/kernel/windef.h"

struct CModemBlock {
  // Offsets and sizes of the fields.
  static constexpr std::size_t kPort = 0;      // 16-bit: 0-3 COM1-COM4, 32-35 BIOS ports 1-4
  static constexpr std::size_t kBaud = 2;      // 32-bit
  static constexpr std::size_t kParity = 6;    // 'N' by default
  static constexpr std::size_t kStopBits = 7;  // 16-bit
  static constexpr std::size_t kInit = 13;     // with a trailing carriage return when set
  static constexpr std::size_t kAnswer = 93;   // likewise
  static constexpr std::size_t kDial = 173;    // "ATDT", no carriage return
  static constexpr std::size_t kPhone = 253;   // the called number
  static constexpr std::size_t kName = 333;    // the modem type's name
  static constexpr std::size_t kText = 80;     // bytes of each string field
  static constexpr std::size_t kSize = 413;

  BYTE bytes[kSize] = {};

  WORD Word(std::size_t at) const { return kernel::GetLe16(bytes + at); }
  DWORD Dword(std::size_t at) const { return kernel::GetLe32(bytes + at); }
  void SetWord(std::size_t at, WORD v) { kernel::PutLe16(bytes + at, v); }
  void SetDword(std::size_t at, DWORD v) { kernel::PutLe32(bytes + at, v); }
  // A string field's text (never beyond its field).
  std::string Text(std::size_t at) const {
    const char* p = reinterpret_cast<const char*>(bytes + at);
    return std::string(p, strnlen(p, kText));
  }
  // false, field unchanged, when the text does not fit with its terminator.
  bool SetText(std::size_t at, const std::string& text) {
    if (text.size() >= kText) return false;
    std::memset(bytes + at, 0, kText);
    std::memcpy(bytes + at, text.data(), text.size());
    return true;
  }
};
static_assert(sizeof(CModemBlock) == CModemBlock::kSize);
