/*
 * Moves typed values through a streambuf in a portable binary form. The writer begins with a
 * header stating its byte order and integer widths, then writes with those fixed widths; the
 * reader checks that header first and decodes each integer by the widths it found, so it also
 * accepts writers with wider or narrower types. After the header, failures are kept as state bits
 * that stop further transfers, so a caller can chain calls and test once. A memory buffer,
 * appended at the end and read from the front, can serve as the streambuf.
 */
#include "platform/kit/rwvstream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "platform/kit/rwerr.h"

namespace {

// Two magic bytes, the version, the byte order and five widths: 2 + 1 + 1 + 5 = 9.
constexpr std::size_t kHeaderSize = 9;
constexpr unsigned char kMagic0 = 0x65;  // "e"
constexpr unsigned char kMagic1 = 0x73;  // "s"
constexpr unsigned char kFormatVersion = 1;

// Widths this writer states: short, int, long, wide character, count.
constexpr std::size_t kShortWidth = 2;
constexpr std::size_t kIntWidth = 2;
constexpr std::size_t kLongWidth = 4;
constexpr std::size_t kWCharWidth = 2;
constexpr std::size_t kCountWidth = 2;
constexpr std::size_t kMaxCount = 0xFFFF;

// Strings and skipped bytes are read in pieces of this size, so that a
// count taken from the stream never sizes an allocation by itself.
constexpr std::size_t kChunk = 4096;

// The upper bound protects the 8-byte buffer in getUnsigned, and refusing 0 keeps 8 * width - 1 in
// getSigned from wrapping.
bool validWidth(unsigned char w) { return w == 1 || w == 2 || w == 4 || w == 8; }

}  // namespace

// ---------------------------------------------------------------- base

RWvostream::~RWvostream() = default;
RWvistream::~RWvistream() = default;

// The length goes out twice, as an unsigned int and as a count: "abc" in little-endian order is 03
// 00 03 00 61 62 63. An oversized string is refused before a byte is written.
RWvostream& RWvostream::putString(const RWCString& s) {
  if (s.length() > kMaxCount) {
    setstate(failbit);
    return *this;
  }
  auto n = static_cast<std::uint16_t>(s.length());
  return putUInt(n).putCount(n).putBytes(s.data(), n);
}

// Writes a single length, so getString, which expects two, does not read this form. A null s goes
// out as length 0.
RWvostream& RWvostream::putCString(const char* s) {
  std::size_t n = s ? std::strlen(s) : 0;
  if (n > kMaxCount) {
    setstate(failbit);
    return *this;
  }
  return putUInt(static_cast<std::uint16_t>(n)).putBytes(s, n);
}

// The second length says how many bytes follow, the smaller one how many are kept: 3 and 5 keep 3
// and skip 2, while 5 and 3 keep 3 and skip none. s is set only at the end, so a failed read
// leaves it empty.
RWvistream& RWvistream::getString(RWCString& s) {
  s = RWCString();
  std::uint16_t first = 0;
  std::size_t second = 0;
  if (!getUInt(first).getCount(second)) return *this;
  std::size_t keep = std::min<std::size_t>(first, second);
  std::string text;
  std::array<char, kChunk> buf;
  while (text.size() < keep) {
    std::size_t n = std::min(keep - text.size(), buf.size());
    if (!getBytes(buf.data(), n)) return *this;
    text.append(buf.data(), n);
  }
  if (!skip(second - keep)) return *this;
  s = RWCString(std::move(text));
  return *this;
}

// ---------------------------------------------------------------- writer

RWeostream::RWeostream(std::streambuf& sb, RWByteOrder order) : sb_(sb), order_(order) {
  const unsigned char header[kHeaderSize] = {
      kMagic0, kMagic1, kFormatVersion, static_cast<unsigned char>(order),
      kShortWidth, kIntWidth, kLongWidth, kWCharWidth, kCountWidth};
  putRaw(header, sizeof header);
}

// After a failure nothing more is passed on, so the output stops there instead of continuing past
// a gap.
void RWeostream::putRaw(const void* p, std::size_t n) {
  if (fail() || n == 0) return;
  auto want = static_cast<std::streamsize>(n);
  if (sb_.sputn(static_cast<const char*>(p), want) != want) setstate(badbit);
}

void RWeostream::putInteger(std::uint64_t v, std::size_t width) {
  unsigned char b[8];
  for (std::size_t i = 0; i < width; ++i) {
    // For 0x1234 in two bytes, i = 0 places 0x34 at b[0] in little-endian order and at b[1] in
    // big-endian order.
    std::size_t at = order_ == RWByteOrder::Little ? i : width - 1 - i;
    b[at] = static_cast<unsigned char>(v >> (8 * i));
  }
  putRaw(b, width);
}

RWvostream& RWeostream::putChar(char c) {
  putRaw(&c, 1);
  return *this;
}

RWvostream& RWeostream::putUChar(unsigned char c) {
  putRaw(&c, 1);
  return *this;
}

RWvostream& RWeostream::putShort(std::int16_t v) {
  putInteger(static_cast<std::uint16_t>(v), kShortWidth);
  return *this;
}

RWvostream& RWeostream::putUShort(std::uint16_t v) {
  putInteger(v, kShortWidth);
  return *this;
}

RWvostream& RWeostream::putInt(std::int16_t v) {
  putInteger(static_cast<std::uint16_t>(v), kIntWidth);
  return *this;
}

RWvostream& RWeostream::putUInt(std::uint16_t v) {
  putInteger(v, kIntWidth);
  return *this;
}

RWvostream& RWeostream::putLong(std::int32_t v) {
  putInteger(static_cast<std::uint32_t>(v), kLongWidth);
  return *this;
}

RWvostream& RWeostream::putULong(std::uint32_t v) {
  putInteger(v, kLongWidth);
  return *this;
}

// The bit pattern travels in a fixed 4 bytes; the header states no width for it, and getFloat
// relies on the same size.
RWvostream& RWeostream::putFloat(float v) {
  putInteger(std::bit_cast<std::uint32_t>(v), 4);
  return *this;
}

RWvostream& RWeostream::putDouble(double v) {
  putInteger(std::bit_cast<std::uint64_t>(v), 8);
  return *this;
}

RWvostream& RWeostream::putWChar(std::uint16_t v) {
  putInteger(v, kWCharWidth);
  return *this;
}

// A count above 65535 fails instead of being cut to 16 bits, which would make the reader misplace
// everything after it.
RWvostream& RWeostream::putCount(std::size_t n) {
  if (n > kMaxCount) {
    setstate(failbit);
    return *this;
  }
  putInteger(n, kCountWidth);
  return *this;
}

RWvostream& RWeostream::putBytes(const void* p, std::size_t n) {
  putRaw(p, n);
  return *this;
}

RWvostream& RWeostream::flush() {
  if (sb_.pubsync() == -1) setstate(badbit);
  return *this;
}

// ---------------------------------------------------------------- reader

RWeistream::RWeistream(std::streambuf& sb) : sb_(sb) {
  unsigned char h[kHeaderSize] = {};
  if (sb_.sgetn(reinterpret_cast<char*>(h), kHeaderSize) != static_cast<std::streamsize>(kHeaderSize))
    rwReportError(RWErrId::Stream);
  if (h[0] != kMagic0 || h[1] != kMagic1 || h[2] != kFormatVersion) rwReportError(RWErrId::Stream);
  for (std::size_t i = 4; i < kHeaderSize; ++i) {
    if (!validWidth(h[i])) rwReportError(RWErrId::Stream);
  }
  // Any non-zero order byte means little-endian.
  order_ = h[3] != 0 ? RWByteOrder::Little : RWByteOrder::Big;
  wShort_ = h[4];
  wInt_ = h[5];
  wLong_ = h[6];
  wWChar_ = h[7];
  wCount_ = h[8];
}

// All or nothing for the caller: a short read zeroes the whole output, though the bytes that did
// arrive are gone from the buffer. A stream that has already failed is not read at all.
bool RWeistream::getRaw(void* p, std::size_t n) {
  auto* out = static_cast<char*>(p);
  std::size_t got = 0;
  if (!fail() && n > 0) {
    auto r = sb_.sgetn(out, static_cast<std::streamsize>(n));
    got = r > 0 ? static_cast<std::size_t>(r) : 0;
  }
  if (fail() || got < n) {
    if (n > 0) std::memset(out, 0, n);
    setstate(eofbit | failbit);
    return false;
  }
  return true;
}

bool RWeistream::getUnsigned(std::size_t width, std::uint64_t& v) {
  unsigned char b[8];
  v = 0;
  if (!getRaw(b, width)) return false;
  for (std::size_t i = 0; i < width; ++i) {
    std::size_t at = order_ == RWByteOrder::Little ? i : width - 1 - i;
    v |= static_cast<std::uint64_t>(b[at]) << (8 * i);
  }
  return true;
}

bool RWeistream::getSigned(std::size_t width, std::int64_t& v) {
  std::uint64_t u = 0;
  v = 0;
  if (!getUnsigned(width, u)) return false;
  // Extends the sign: in two bytes 0xFFFE has bit 15 set, so bits 16 to 63 are filled and the
  // result is -2. Width 8 is left out because a shift by 64 is undefined.
  if (width < 8 && (u >> (8 * width - 1)) & 1) u |= ~std::uint64_t{0} << (8 * width);
  v = static_cast<std::int64_t>(u);
  return true;
}

// The stated width may exceed T's: a 4-byte 70000 read into a 16-bit unsigned is consumed, leaves
// v at 0 and sets failbit, while a 4-byte 5 is accepted.
template <class T>
RWvistream& RWeistream::getKind(std::size_t width, T& v) {
  v = 0;
  bool ok = false;
  if constexpr (std::is_signed_v<T>) {
    std::int64_t w = 0;
    ok = getSigned(width, w) && std::in_range<T>(w);
    if (ok) v = static_cast<T>(w);
  } else {
    std::uint64_t w = 0;
    ok = getUnsigned(width, w) && std::in_range<T>(w);
    if (ok) v = static_cast<T>(w);
  }
  // A value wider than this reader's kind cannot be kept without loss.
  if (!ok) setstate(failbit);
  return *this;
}

RWvistream& RWeistream::getChar(char& c) {
  getRaw(&c, 1);
  return *this;
}

RWvistream& RWeistream::getUChar(unsigned char& c) {
  getRaw(&c, 1);
  return *this;
}

RWvistream& RWeistream::getShort(std::int16_t& v) { return getKind(wShort_, v); }
RWvistream& RWeistream::getUShort(std::uint16_t& v) { return getKind(wShort_, v); }
RWvistream& RWeistream::getInt(std::int16_t& v) { return getKind(wInt_, v); }
RWvistream& RWeistream::getUInt(std::uint16_t& v) { return getKind(wInt_, v); }
RWvistream& RWeistream::getLong(std::int32_t& v) { return getKind(wLong_, v); }
RWvistream& RWeistream::getULong(std::uint32_t& v) { return getKind(wLong_, v); }
RWvistream& RWeistream::getWChar(std::uint16_t& v) { return getKind(wWChar_, v); }
RWvistream& RWeistream::getCount(std::size_t& n) { return getKind(wCount_, n); }

RWvistream& RWeistream::getFloat(float& v) {
  std::uint64_t u = 0;
  getUnsigned(4, u);
  v = std::bit_cast<float>(static_cast<std::uint32_t>(u));
  return *this;
}

RWvistream& RWeistream::getDouble(double& v) {
  std::uint64_t u = 0;
  getUnsigned(8, u);
  v = std::bit_cast<double>(u);
  return *this;
}

RWvistream& RWeistream::getBytes(void* p, std::size_t n) {
  getRaw(p, n);
  return *this;
}

// Discards by reading, so the buffer need not support seeking; the first short read ends the loop
// with the stream marked failed.
RWvistream& RWeistream::skip(std::size_t n) {
  std::array<char, kChunk> buf;
  while (n > 0) {
    std::size_t k = std::min(n, buf.size());
    if (!getRaw(buf.data(), k)) break;
    n -= k;
  }
  return *this;
}

// ---------------------------------------------------------------- memory buffer

RWMemoryBuf::RWMemoryBuf(std::vector<std::uint8_t> bytes) : data_(std::move(bytes)) { resetGetArea(0); }

RWMemoryBuf::RWMemoryBuf(const void* p, std::size_t n)
    : data_(static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n) {
  resetGetArea(0);
}

// The null test covers an empty vector, whose data() may be null.
std::size_t RWMemoryBuf::readPos() const {
  return eback() ? static_cast<std::size_t>(gptr() - eback()) : 0;
}

// The get area points straight into data_, whose storage may move when it grows. Code that appends
// must therefore save the read offset first and call this afterwards.
void RWMemoryBuf::resetGetArea(std::size_t readPos) {
  char* base = reinterpret_cast<char*>(data_.data());
  setg(base, base + readPos, base + data_.size());
}

RWMemoryBuf::int_type RWMemoryBuf::overflow(int_type c) {
  // Eof means there is no character to store; not_eof reports success without appending.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  std::size_t pos = readPos();
  data_.push_back(static_cast<std::uint8_t>(traits_type::to_char_type(c)));
  resetGetArea(pos);
  return c;
}

std::streamsize RWMemoryBuf::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  std::size_t pos = readPos();
  data_.insert(data_.end(), s, s + n);
  resetGetArea(pos);
  return n;
}

RWMemoryBuf::int_type RWMemoryBuf::underflow() {
  std::size_t pos = readPos();
  resetGetArea(pos);
  if (pos >= data_.size()) return traits_type::eof();
  // Going through to_int_type makes byte 0xFF come out as 255, distinct from eof.
  return traits_type::to_int_type(static_cast<char>(data_[pos]));
}

std::streamsize RWMemoryBuf::xsgetn(char* s, std::streamsize n) {
  if (n <= 0) return 0;
  std::size_t pos = readPos();
  // A request past the end is cut to what is left; getRaw sees the short count and marks the
  // stream failed.
  std::size_t k = std::min(static_cast<std::size_t>(n), data_.size() - pos);
  if (k > 0) std::memcpy(s, data_.data() + pos, k);
  resetGetArea(pos + k);
  return static_cast<std::streamsize>(k);
}

std::streamsize RWMemoryBuf::showmanyc() {
  std::size_t avail = data_.size() - readPos();
  // -1 tells in_avail that nothing more will come, where 0 would leave it open.
  return avail > 0 ? static_cast<std::streamsize>(avail) : -1;
}

// char and signed char are distinct types, so the byte passes through a char; 0xFF arrives as -1.
RWvistream& RWvistream::get(signed char& v) {
  char c = 0;
  getChar(c);
  v = static_cast<signed char>(c);
  return *this;
}
