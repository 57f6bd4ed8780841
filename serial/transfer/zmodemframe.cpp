/*
 * Builds ZMODEM headers and subpacket ends in the caller's buffers, and decodes a received stream
 * one byte at a time. Feed filters out cancel runs and flow control, then Hex or Binary collects
 * decoded bytes in the ZReader until HeaderDone or DataDone checks the CRC and sends the reader
 * back to hunting. The caller must therefore call BeginData before the first byte of a subpacket,
 * or its bytes are passed over as noise. Feed needs the same data buffer until the subpacket's
 * event arrives, because the CRC is computed over that buffer at the end.
 */
#include "serial/transfer/zmodemframe.h"

#include "platform/kernel/lebytes.h"
#include "serial/transfer/xf_impl.h"

namespace portxf::zmodem {
namespace {

using impl::Crc16Update;
using impl::Crc32Update;

// kHunt has to stay zero: ResetReader clears the whole record and relies on that to start out
// hunting.
enum Phase : BYTE { kHunt, kPad, kFormat, kBinHeader, kHexHeader, kData, kDataCrc };

constexpr BYTE kXon = 0x11;
constexpr BYTE kXoff = 0x13;

bool NeedsEscape(BYTE b) {
  switch (b) {
    case ZDLE: case 0x10: case kXon: case kXoff: case 0x91: case 0x93: return true;
    default: return false;
  }
}

// Feed drops these four wherever they turn up, even inside data. Nothing is lost, because
// NeedsEscape covers the same four: a real 0x11 travels as ZDLE 0x51.
bool FlowByte(BYTE b) { return b == kXon || b == kXoff || b == (kXon | 0x80) || b == (kXoff | 0x80); }

std::size_t PutHex(BYTE b, BYTE* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out[0] = static_cast<BYTE>(kDigits[b >> 4]);
  out[1] = static_cast<BYTE>(kDigits[b & 15]);
  return 2;
}

int HexValue(BYTE b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  return -1;
}

DWORD Crc32Of(std::span<const BYTE> bytes) { return Crc32Update(kernel::kCrc32Start, bytes); }

WORD Crc16Of(std::span<const BYTE> bytes, WORD crc = 0) {
  for (BYTE b : bytes) crc = Crc16Update(crc, b);
  return crc;
}

ZEvent HeaderDone(ZReader& r) {
  r.phase = kHunt;
  // The check runs over the five header bytes and the received CRC together (5 + 4 or 5 + 2
  // bytes), so an intact header ends on a fixed value.
  const bool good = r.format == ZBIN32 ? Crc32Of({r.raw, 9}) == impl::kCrc32Residue : Crc16Of({r.raw, 7}) == 0;
  if (!good) return ZEvent::kBad;
  // Copied only after a good CRC, so a damaged header leaves the previous type and position in
  // place.
  r.type = r.raw[0];
  for (int i = 0; i < 4; ++i) r.p[i] = r.raw[1 + i];
  return ZEvent::kHeader;
}

ZEvent DataDone(ZReader& r, std::span<BYTE> data) {
  r.phase = kHunt;
  bool good = false;
  const std::span<const BYTE> body(data.data(), r.length);
  if (r.dataCrc32) {
    // The end byte is covered as well, between the body and the CRC bytes, in the order
    // SubpacketEnd uses. On kBad the body is already in data and must be discarded.
    DWORD crc = Crc32Update(Crc32Of(body), r.end);
    for (int i = 0; i < 4; ++i) crc = Crc32Update(crc, r.crc[i]);
    good = crc == impl::kCrc32Residue;
  } else {
    WORD crc = Crc16Update(Crc16Of(body), r.end);
    crc = Crc16Update(Crc16Update(crc, r.crc[0]), r.crc[1]);
    good = crc == 0;
  }
  return good ? ZEvent::kData : ZEvent::kBad;
}

// A decoded byte (or subpacket end) in a binary phase.
ZEvent Binary(ZReader& r, int c, bool isEnd, std::span<BYTE> data) {
  switch (r.phase) {
    case kBinHeader: {
      // A subpacket end has no place in a header or among CRC bytes; both cases leave the switch
      // and drop the frame.
      if (isEnd) break;
      r.raw[r.count++] = static_cast<BYTE>(c);
      const BYTE need = r.format == ZBIN32 ? 9 : 7;
      return r.count == need ? HeaderDone(r) : ZEvent::kNone;
    }
    case kData:
      if (isEnd) {
        r.end = static_cast<BYTE>(c);
        r.phase = kDataCrc;
        r.count = 0;
        return ZEvent::kNone;
      }
      // Tested before storing, so a subpacket of exactly data.size() bytes still fits and one more
      // byte overflows.
      if (r.length >= data.size()) {
        r.phase = kHunt;
        return ZEvent::kOverflow;
      }
      data[r.length++] = static_cast<BYTE>(c);
      return ZEvent::kNone;
    case kDataCrc:
      if (isEnd) break;
      r.crc[r.count++] = static_cast<BYTE>(c);
      return r.count == (r.dataCrc32 ? 4 : 2) ? DataDone(r, data) : ZEvent::kNone;
    default:
      break;
  }
  r.phase = kHunt;
  return ZEvent::kBad;
}

ZEvent Hex(ZReader& r, BYTE b) {
  const int v = HexValue(b);
  if (v < 0) {
    r.phase = kHunt;
    return ZEvent::kBad;
  }
  if (!(r.nibble & 0x80)) {
    // Bit 7 marks a pending digit, so that a high digit of 0 differs from none: 'a' gives 0x8A,
    // and a following '3' then makes 0xA3.
    r.nibble = static_cast<BYTE>(0x80 | v);
    return ZEvent::kNone;
  }
  r.raw[r.count++] = static_cast<BYTE>(((r.nibble & 15) << 4) | v);
  r.nibble = 0;
  return r.count == 7 ? HeaderDone(r) : ZEvent::kNone;
}

}  // namespace

void PutPosition(BYTE p[4], DWORD value) { kernel::PutLe32(p, value); }

DWORD Position(const BYTE p[4]) { return kernel::GetLe32(p); }

std::size_t EscapeByte(BYTE b, BYTE* out) {
  if (!NeedsEscape(b)) {
    out[0] = b;
    return 1;
  }
  out[0] = ZDLE;
  out[1] = static_cast<BYTE>(b ^ 0x40);
  return 2;
}

std::size_t HexHeader(BYTE type, const BYTE p[4], BYTE* out) {
  std::size_t n = 0;
  out[n++] = ZPAD;
  out[n++] = ZPAD;
  out[n++] = ZDLE;
  out[n++] = ZHEX;
  const BYTE raw[5] = {type, p[0], p[1], p[2], p[3]};
  for (BYTE b : raw) n += PutHex(b, out + n);
  // The CRC covers the plain bytes, before hex coding, and goes out high byte first so that
  // HeaderDone's check ends on 0.
  const WORD crc = Crc16Of(raw);
  n += PutHex(HIBYTE(crc), out + n);
  n += PutHex(LOBYTE(crc), out + n);
  out[n++] = 0x0D;
  out[n++] = 0x8A;
  return n;
}

std::size_t BinaryHeader(BYTE type, const BYTE p[4], bool crc32, BYTE* out) {
  std::size_t n = 0;
  out[n++] = ZPAD;
  out[n++] = ZPAD;
  out[n++] = ZDLE;
  out[n++] = crc32 ? ZBIN32 : ZBIN;
  const BYTE raw[5] = {type, p[0], p[1], p[2], p[3]};
  for (BYTE b : raw) n += EscapeByte(b, out + n);
  if (crc32) {
    const DWORD crc = kernel::Crc32(raw);
    for (int i = 0; i < 4; ++i) n += EscapeByte(static_cast<BYTE>(crc >> (8 * i)), out + n);
  } else {
    const WORD crc = Crc16Of(raw);
    n += EscapeByte(HIBYTE(crc), out + n);
    n += EscapeByte(LOBYTE(crc), out + n);
  }
  return n;
}

// data is the subpacket before escaping; the caller sends its bytes through EscapeByte first, then
// this end. The 32-bit CRC is complemented and sent low byte first, the 16-bit one high byte
// first.
std::size_t SubpacketEnd(std::span<const BYTE> data, BYTE end, bool crc32, BYTE* out) {
  std::size_t n = 0;
  out[n++] = ZDLE;
  out[n++] = end;
  if (crc32) {
    const DWORD crc = ~Crc32Update(Crc32Of(data), end);
    for (int i = 0; i < 4; ++i) n += EscapeByte(static_cast<BYTE>(crc >> (8 * i)), out + n);
  } else {
    const WORD crc = Crc16Update(Crc16Of(data), end);
    n += EscapeByte(HIBYTE(crc), out + n);
    n += EscapeByte(LOBYTE(crc), out + n);
  }
  return n;
}

void ResetReader(ZReader& r) { r = ZReader{}; }

void BeginData(ZReader& r) {
  r.phase = kData;
  r.escape = 0;
  r.length = 0;
  r.count = 0;
  // Subpackets take the CRC width of the header before them; after a hex header that is 16 bits.
  r.dataCrc32 = r.format == ZBIN32;
}

bool Hunting(const ZReader& r) { return r.phase == kHunt; }

bool InData(const ZReader& r) { return r.phase == kData; }

ZEvent Feed(ZReader& r, BYTE b, std::span<BYTE> data) {
  // Counted ahead of everything else, so a cancel is noticed in any phase. Any other byte, flow
  // control included, restarts the count.
  r.cans = b == ZDLE ? static_cast<BYTE>(r.cans + 1) : 0;
  if (r.cans >= 5) {
    r.cans = 0;
    r.escape = 0;
    r.phase = kHunt;
    return ZEvent::kCancel;
  }
  if (FlowByte(b)) return ZEvent::kNone;
  switch (r.phase) {
    case kHunt:
      // The end of a subpacket that waits for an answer, met outside any
      // frame: its header was lost, and the sender now waits for us.
      if (r.escape && b == ZCRCW) {
        r.escape = 0;
        return ZEvent::kBad;
      }
      r.escape = b == ZDLE;
      if (b == ZPAD) r.phase = kPad;
      return ZEvent::kNone;
    case kPad:
      if (b == ZDLE) {
        r.phase = kFormat;
      } else if (b != ZPAD) {
        r.phase = kHunt;
      }
      return ZEvent::kNone;
    case kFormat:
      r.count = 0;
      r.escape = 0;
      r.nibble = 0;
      if (b == ZBIN || b == ZBIN32) {
        r.format = b;
        r.phase = kBinHeader;
      } else if (b == ZHEX) {
        r.format = b;
        r.phase = kHexHeader;
      } else {
        r.phase = kHunt;
      }
      return ZEvent::kNone;
    case kHexHeader:
      return Hex(r, b);
    default:
      break;
  }
  if (!r.escape) {
    if (b == ZDLE) {
      r.escape = 1;
      return ZEvent::kNone;
    }
    return Binary(r, b, false, data);
  }
  if (b == ZDLE) return ZEvent::kNone;  // part of a CAN run: still pending
  r.escape = 0;
  if (b >= ZCRCE && b <= ZCRCW) return Binary(r, b, true, data);
  if (b == 'l') return Binary(r, 0x7F, false, data);
  if (b == 'm') return Binary(r, 0xFF, false, data);
  // Accepts 0x40-0x5F and 0xC0-0xDF, the escaped forms of control bytes: 0x58 becomes 0x18 and
  // 0xD1 becomes 0x91.
  if ((b & 0x60) == 0x40) return Binary(r, b ^ 0x40, false, data);
  r.phase = kHunt;
  return ZEvent::kBad;
}

}  // namespace portxf::zmodem
