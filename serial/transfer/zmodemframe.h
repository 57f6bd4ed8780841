// ZMODEM frames: hex and binary headers, ZDLE escaping, data subpackets
// and their CRCs, and a reader that takes one byte at a time and keeps
// all of its state in a small record (so it can live inside a transfer
// context between calls).
#pragma once

#include <cstddef>
#include <span>

#include "platform/kernel/windef.h"

namespace portxf::zmodem {

// Frame types.
inline constexpr BYTE ZRQINIT = 0;
inline constexpr BYTE ZRINIT = 1;
inline constexpr BYTE ZACK = 3;
inline constexpr BYTE ZFILE = 4;
inline constexpr BYTE ZSKIP = 5;
inline constexpr BYTE ZNAK = 6;
inline constexpr BYTE ZABORT = 7;
inline constexpr BYTE ZFIN = 8;
inline constexpr BYTE ZRPOS = 9;
inline constexpr BYTE ZDATA = 10;
inline constexpr BYTE ZEOF = 11;
inline constexpr BYTE ZFERR = 12;
inline constexpr BYTE ZCAN = 16;
inline constexpr BYTE ZFREECNT = 17;

// Subpacket ends.
inline constexpr BYTE ZCRCE = 'h';
inline constexpr BYTE ZCRCG = 'i';
inline constexpr BYTE ZCRCQ = 'j';
inline constexpr BYTE ZCRCW = 'k';

inline constexpr BYTE ZPAD = '*';
inline constexpr BYTE ZDLE = 0x18;
inline constexpr BYTE ZBIN = 'A';
inline constexpr BYTE ZHEX = 'B';
inline constexpr BYTE ZBIN32 = 'C';

// ZRINIT capability bits (ZF0).
inline constexpr BYTE CANFDX = 0x01;
inline constexpr BYTE CANOVIO = 0x02;
inline constexpr BYTE CANBRK = 0x04;
inline constexpr BYTE CANFC32 = 0x20;

// Room an encoded header needs at most: "**", ZDLE, format, then 9 bytes
// each possibly escaped (binary) or 14 hex digits with CR LF.
inline constexpr std::size_t kMaxHeader = 22;
// A subpacket's end: ZDLE, the end byte, 4 CRC bytes each possibly escaped.
inline constexpr std::size_t kMaxEnd = 10;

// P0-P3 of a 32-bit position or count (low byte first).
void PutPosition(BYTE p[4], DWORD value);
DWORD Position(const BYTE p[4]);

// Encoders: each writes into out (large enough) and answers the count.
std::size_t HexHeader(BYTE type, const BYTE p[4], BYTE* out);
std::size_t BinaryHeader(BYTE type, const BYTE p[4], bool crc32, BYTE* out);
std::size_t EscapeByte(BYTE b, BYTE* out);
// ZDLE, end and the CRC of data followed by end.
std::size_t SubpacketEnd(std::span<const BYTE> data, BYTE end, bool crc32, BYTE* out);

// What feeding a byte to the reader produced.
enum class ZEvent : BYTE {
  kNone,      // more bytes wanted
  kHeader,    // a header: type and P0-P3 in the reader
  kData,      // a data subpacket: its length and end in the reader
  kBad,       // bad CRC, bad hex digit or bad escape, or a ZCRCW end outside a frame
  kOverflow,  // a subpacket longer than the room given
  kCancel,    // five CAN in a row: the other side cancelled
};

#pragma pack(push, 1)
// The reader's state. After a ZFILE or ZDATA header the caller calls
// BeginData to read the subpackets that follow; after a ZCRCG or ZCRCQ end
// it calls BeginData again for the next one.
struct ZReader {
  BYTE phase;
  BYTE format;   // ZBIN, ZHEX or ZBIN32 of the last header
  BYTE escape;   // a ZDLE is pending
  BYTE cans;     // CAN (ZDLE) bytes in a row
  BYTE count;    // header or CRC bytes collected
  BYTE nibble;   // hex: high digit pending (bit 7 set), value below
  BYTE raw[9];   // header bytes and CRC
  BYTE crc[4];   // a subpacket's CRC bytes
  BYTE dataCrc32;
  BYTE end;      // the last subpacket's end
  WORD length;   // the last subpacket's length
  BYTE type;     // the last header
  BYTE p[4];
};
#pragma pack(pop)
static_assert(sizeof(ZReader) == 28);

void ResetReader(ZReader& r);
void BeginData(ZReader& r);
// Whether the reader is hunting for a frame (has seen no '*' of one).
bool Hunting(const ZReader& r);
// Whether it is reading a data subpacket's bytes (before its end).
bool InData(const ZReader& r);
// data is the room for subpacket bytes; its size is the longest allowed.
ZEvent Feed(ZReader& r, BYTE b, std::span<BYTE> data);

}  // namespace portxf::zmodem
