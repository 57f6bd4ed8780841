/*
 * Wraps a C stream as a binary file with a fixed byte order and an error state that stays until
 * ClearErr. Numbers pass through toLittle and fromLittle, so the file does not depend on the
 * machine's own order, and end in the two block methods, which do the transfer and record failures
 * in err_. Write refuses to go on after an error, while Read tries again; get stops because of its
 * own check in the header.
 */
#include "platform/kit/rwfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Large blocks move in pieces no larger than this, as the format's
// original 16-bit runtime required.
constexpr std::size_t kPiece = 32766;

template <class T>
void toLittle(T v, unsigned char* out) {
  // Shifting is done on an unsigned copy, so a negative value has a defined pattern: the 16-bit -2
  // is 0xFFFE and goes out as FE FF.
  std::make_unsigned_t<T> u;
  std::memcpy(&u, &v, sizeof u);
  for (std::size_t i = 0; i < sizeof u; ++i) out[i] = static_cast<unsigned char>(u >> (8 * i));
}

template <class T>
T fromLittle(const unsigned char* in) {
  std::make_unsigned_t<T> u = 0;
  for (std::size_t i = 0; i < sizeof u; ++i) u |= static_cast<std::make_unsigned_t<T>>(in[i]) << (8 * i);
  T v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

template <class Bits, class Real>
Bits realBits(Real r) {
  Bits b;
  std::memcpy(&b, &r, sizeof b);
  return b;
}

}  // namespace

RWFile::RWFile(const char* name, const char* mode) : name_(name ? name : "") {
  if (mode) {
    fp_ = std::fopen(name_.c_str(), mode);
  } else {
    // Opens an existing file without emptying it; "wb+" truncates, so it must come second.
    fp_ = std::fopen(name_.c_str(), "rb+");
    if (!fp_) fp_ = std::fopen(name_.c_str(), "wb+");
  }
}

RWFile::~RWFile() {
  if (fp_) std::fclose(fp_);
}

bool RWFile::Exists() const {
  struct stat st;
  return ::stat(name_.c_str(), &st) == 0;
}

bool RWFile::Error() const { return !fp_ || err_ || std::ferror(fp_); }
bool RWFile::Eof() const { return !fp_ || std::feof(fp_); }

void RWFile::ClearErr() {
  err_ = false;
  if (fp_) std::clearerr(fp_);
}

bool RWFile::Flush() {
  if (!fp_) return false;
  if (std::fflush(fp_) != 0) err_ = true;
  return !Error();
}

bool RWFile::IsEmpty() {
  if (!fp_) return true;
  long here = std::ftell(fp_);
  // A failed seek answers false, so RWFileManager does not take the file for a new one and write a
  // fresh header over it.
  if (std::fseek(fp_, 0, SEEK_END) != 0) return false;
  long size = std::ftell(fp_);
  std::fseek(fp_, here < 0 ? 0 : here, SEEK_SET);
  return size == 0;
}

RWoffset RWFile::CurOffset() {
  if (!fp_) return -1;
  long off = std::ftell(fp_);
  return off < 0 || off > INT32_MAX ? -1 : static_cast<RWoffset>(off);
}

bool RWFile::SeekTo(RWoffset off) {
  return fp_ && off >= 0 && std::fseek(fp_, off, SEEK_SET) == 0;
}

bool RWFile::SeekToEnd() { return fp_ && std::fseek(fp_, 0, SEEK_END) == 0; }

bool RWFile::Erase() {
  // Flushes first, or bytes still buffered could reach the file after the truncation.
  if (!fp_ || std::fflush(fp_) != 0) return false;
  if (::ftruncate(::fileno(fp_), 0) != 0) return false;
  std::rewind(fp_);
  return true;
}

bool RWFile::Read(void* p, std::size_t n) {
  if (!fp_) return false;
  auto* out = static_cast<unsigned char*>(p);
  while (n > 0) {
    std::size_t piece = std::min(n, kPiece);
    std::size_t got = std::fread(out, 1, piece, fp_);
    // n still counts from the start of this piece, so n - got covers the whole unread rest of the
    // caller's buffer, later pieces included.
    if (got != piece) {
      // A short read shows as an error of the file, not only as its end.
      std::memset(out + got, 0, n - got);
      err_ = true;
      return false;
    }
    out += piece;
    n -= piece;
  }
  return true;
}

bool RWFile::Write(const void* p, std::size_t n) {
  // After one failure nothing more is written until ClearErr, so later fields cannot land where
  // the failed one belonged.
  if (Error()) return false;
  const auto* in = static_cast<const unsigned char*>(p);
  while (n > 0) {
    std::size_t piece = std::min(n, kPiece);
    if (std::fwrite(in, 1, piece, fp_) != piece) {
      err_ = true;
      return false;
    }
    in += piece;
    n -= piece;
  }
  return true;
}

namespace {

template <class T>
bool readLittle(RWFile& f, T& v) {
  unsigned char b[sizeof(T)];
  bool ok = f.Read(static_cast<void*>(b), sizeof b);
  v = ok ? fromLittle<T>(b) : static_cast<T>(0);
  return ok;
}

template <class T>
bool writeLittle(RWFile& f, T v) {
  unsigned char b[sizeof(T)];
  toLittle(v, b);
  return f.Write(static_cast<const void*>(b), sizeof b);
}

}  // namespace

bool RWFile::Read(char& v) { return readLittle(*this, v); }
bool RWFile::Read(unsigned char& v) { return readLittle(*this, v); }
bool RWFile::Read(std::int16_t& v) { return readLittle(*this, v); }
bool RWFile::Read(std::uint16_t& v) { return readLittle(*this, v); }
bool RWFile::Read(std::int32_t& v) { return readLittle(*this, v); }
bool RWFile::Read(std::uint32_t& v) { return readLittle(*this, v); }
bool RWFile::Write(char v) { return writeLittle(*this, v); }
bool RWFile::Write(unsigned char v) { return writeLittle(*this, v); }
bool RWFile::Write(std::int16_t v) { return writeLittle(*this, v); }
bool RWFile::Write(std::uint16_t v) { return writeLittle(*this, v); }
bool RWFile::Write(std::int32_t v) { return writeLittle(*this, v); }
bool RWFile::Write(std::uint32_t v) { return writeLittle(*this, v); }

bool RWFile::Read(float& v) {
  std::uint32_t b;
  bool ok = Read(b);
  std::memcpy(&v, &b, sizeof v);
  return ok;
}

bool RWFile::Read(double& v) {
  unsigned char b[8];
  bool ok = Read(b, sizeof b);
  // No Read overload takes 64 bits, so the bytes are put together here; a failure yields 0.0.
  std::uint64_t u = ok ? fromLittle<std::uint64_t>(b) : 0;
  std::memcpy(&v, &u, sizeof v);
  return ok;
}

bool RWFile::Write(float v) { return Write(realBits<std::uint32_t>(v)); }

bool RWFile::Write(double v) {
  unsigned char b[8];
  toLittle(realBits<std::uint64_t>(v), b);
  return Write(b, sizeof b);
}

bool RWFile::Read(RWCString& s) {
  std::uint16_t n = 0;
  // s changes only once count and characters are both in; after a failure it keeps its old value.
  if (!Read(n)) return false;
  std::string buf(n, '\0');
  if (!Read(buf.data(), n)) return false;
  s = RWCString(std::move(buf));
  return true;
}

bool RWFile::Write(const RWCString& s) {
  if (s.length() > 0xFFFF) {
    err_ = true;  // the format's count cannot hold it
    return false;
  }
  // "abc" takes 5 bytes: 03 00 61 62 63. If the count fails, the characters are not tried.
  return Write(static_cast<std::uint16_t>(s.length())) && Write(s.data(), s.length());
}

bool RWFile::WriteCString(const char* s) {
  // A null pointer is written like an empty string, as one zero byte.
  if (!s) s = "";
  return Write(s, std::strlen(s) + 1);
}

RWFile& RWFile::get(signed char& v) {
  // No Read overload takes a signed char, so the value goes through char; c is 0 after an error.
  char c = 0;
  get(c);
  v = static_cast<signed char>(c);
  return *this;
}
