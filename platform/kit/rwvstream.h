// Byte-order-aware value streams over a std::streambuf.
//
// Integers travel in the widths of their kind: short, int and count kinds
// 2 bytes, long 4, wide character 2 (as the writer's header states). The
// explicit method names keep a 16-bit "int" of the format apart from C++ int.
#pragma once

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <unordered_map>
#include <vector>

#include "platform/kit/rwcstring.h"

class RWCollectable;

// Object-graph tables of one top-level write or read (see rwgraph.h).
struct RWGraphOut {
  int depth = 0;
  std::uint32_t next = 1;  // number 0 is the null object
  std::unordered_map<const RWCollectable*, std::uint32_t> table;
};
struct RWGraphIn {
  int depth = 0;
  std::vector<RWCollectable*> table;  // entry 0 is the null object
};

class RWvios {
 public:
  enum : unsigned { goodbit = 0, eofbit = 1, failbit = 2, badbit = 4 };
  bool good() const { return state_ == goodbit; }
  bool eof() const { return state_ & eofbit; }
  bool fail() const { return state_ & (failbit | badbit); }
  bool bad() const { return state_ & badbit; }
  unsigned rdstate() const { return state_; }
  void clear(unsigned s = goodbit) { state_ = s; }
  void setstate(unsigned s) { state_ |= s; }
  explicit operator bool() const { return !fail(); }

 protected:
  unsigned state_ = goodbit;
};

enum class RWByteOrder : std::uint8_t { Big = 0, Little = 1 };

class RWvostream : public RWvios {
 public:
  virtual ~RWvostream();
  virtual RWvostream& putChar(char c) = 0;
  virtual RWvostream& putUChar(unsigned char c) = 0;
  virtual RWvostream& putShort(std::int16_t v) = 0;
  virtual RWvostream& putUShort(std::uint16_t v) = 0;
  virtual RWvostream& putInt(std::int16_t v) = 0;
  virtual RWvostream& putUInt(std::uint16_t v) = 0;
  virtual RWvostream& putLong(std::int32_t v) = 0;
  virtual RWvostream& putULong(std::uint32_t v) = 0;
  virtual RWvostream& putFloat(float v) = 0;
  virtual RWvostream& putDouble(double v) = 0;
  virtual RWvostream& putWChar(std::uint16_t v) = 0;
  virtual RWvostream& putCount(std::size_t n) = 0;
  virtual RWvostream& putBytes(const void* p, std::size_t n) = 0;
  virtual RWvostream& flush() = 0;

  // count (int kind), count again (count kind), the characters. Counts are
  // 16-bit: a longer string (or a count above 0xFFFF given to putCount)
  // fails the stream instead of being cut short.
  RWvostream& putString(const RWCString& s);
  // count (int kind), the characters, no terminator; nullptr writes count 0.
  RWvostream& putCString(const char* s);

  // The kind by the value's C++ type, with the same overloads as RWFile's
  // put, so that one template over the medium writes a class's fields:
  // char and the signed and unsigned bytes the char kinds, std::int16_t
  // short, std::uint16_t unsigned short, 32-bit integers long, RWCString a
  // string. C++ int is 32 bits wide here: a 16-bit value of the format is
  // std::int16_t. The int kind has only putInt.
  RWvostream& put(char v) { return putChar(v); }
  RWvostream& put(signed char v) { return putChar(static_cast<char>(v)); }
  RWvostream& put(unsigned char v) { return putUChar(v); }
  RWvostream& put(std::int16_t v) { return putShort(v); }
  RWvostream& put(std::uint16_t v) { return putUShort(v); }
  RWvostream& put(std::int32_t v) { return putLong(v); }
  RWvostream& put(std::uint32_t v) { return putULong(v); }
  RWvostream& put(float v) { return putFloat(v); }
  RWvostream& put(double v) { return putDouble(v); }
  RWvostream& put(const RWCString& v) { return putString(v); }

  RWGraphOut& graphOut() { return graph_; }

 private:
  RWGraphOut graph_;
};

class RWvistream : public RWvios {
 public:
  virtual ~RWvistream();
  // On a short read each getter sets eofbit and failbit and leaves 0.
  virtual RWvistream& getChar(char& c) = 0;
  virtual RWvistream& getUChar(unsigned char& c) = 0;
  virtual RWvistream& getShort(std::int16_t& v) = 0;
  virtual RWvistream& getUShort(std::uint16_t& v) = 0;
  virtual RWvistream& getInt(std::int16_t& v) = 0;
  virtual RWvistream& getUInt(std::uint16_t& v) = 0;
  virtual RWvistream& getLong(std::int32_t& v) = 0;
  virtual RWvistream& getULong(std::uint32_t& v) = 0;
  virtual RWvistream& getFloat(float& v) = 0;
  virtual RWvistream& getDouble(double& v) = 0;
  virtual RWvistream& getWChar(std::uint16_t& v) = 0;
  virtual RWvistream& getCount(std::size_t& n) = 0;
  virtual RWvistream& getBytes(void* p, std::size_t n) = 0;
  // Skips n bytes (characters of a string beyond the reader's buffer).
  virtual RWvistream& skip(std::size_t n) = 0;

  // The reverse of putString: keeps at most the first count's characters
  // and skips the rest; s is empty when the stream fails.
  RWvistream& getString(RWCString& s);

  // The reverse of RWvostream's put, overload by overload (as RWFile's get).
  RWvistream& get(char& v) { return getChar(v); }
  RWvistream& get(signed char& v);
  RWvistream& get(unsigned char& v) { return getUChar(v); }
  RWvistream& get(std::int16_t& v) { return getShort(v); }
  RWvistream& get(std::uint16_t& v) { return getUShort(v); }
  RWvistream& get(std::int32_t& v) { return getLong(v); }
  RWvistream& get(std::uint32_t& v) { return getULong(v); }
  RWvistream& get(float& v) { return getFloat(v); }
  RWvistream& get(double& v) { return getDouble(v); }
  RWvistream& get(RWCString& v) { return getString(v); }

  RWGraphIn& graphIn() { return graph_; }

 private:
  RWGraphIn graph_;
};

// Writes the 9-byte header on construction, then values in the given order
// (the host's, little-endian, unless a test asks otherwise).
class RWeostream : public RWvostream {
 public:
  explicit RWeostream(std::streambuf& sb, RWByteOrder order = RWByteOrder::Little);
  RWvostream& putChar(char c) override;
  RWvostream& putUChar(unsigned char c) override;
  RWvostream& putShort(std::int16_t v) override;
  RWvostream& putUShort(std::uint16_t v) override;
  RWvostream& putInt(std::int16_t v) override;
  RWvostream& putUInt(std::uint16_t v) override;
  RWvostream& putLong(std::int32_t v) override;
  RWvostream& putULong(std::uint32_t v) override;
  RWvostream& putFloat(float v) override;
  RWvostream& putDouble(double v) override;
  RWvostream& putWChar(std::uint16_t v) override;
  RWvostream& putCount(std::size_t n) override;
  RWvostream& putBytes(const void* p, std::size_t n) override;
  RWvostream& flush() override;

 private:
  // Writes the low `width` bytes of v in the stream's order.
  void putInteger(std::uint64_t v, std::size_t width);
  // Writes bytes as they are; a short write marks the stream bad. A failed
  // stream writes nothing more.
  void putRaw(const void* p, std::size_t n);
  std::streambuf& sb_;
  RWByteOrder order_;
};

// Reads and checks the header on construction: a bad or missing header, or
// a width other than 1, 2, 4 or 8, is reported as the kit's stream error
// (rwReportError(RWErrId::Stream)). Integers are read in their stored
// widths; one that this reader's kind cannot hold fails the stream.
class RWeistream : public RWvistream {
 public:
  explicit RWeistream(std::streambuf& sb);
  RWvistream& getChar(char& c) override;
  RWvistream& getUChar(unsigned char& c) override;
  RWvistream& getShort(std::int16_t& v) override;
  RWvistream& getUShort(std::uint16_t& v) override;
  RWvistream& getInt(std::int16_t& v) override;
  RWvistream& getUInt(std::uint16_t& v) override;
  RWvistream& getLong(std::int32_t& v) override;
  RWvistream& getULong(std::uint32_t& v) override;
  RWvistream& getFloat(float& v) override;
  RWvistream& getDouble(double& v) override;
  RWvistream& getWChar(std::uint16_t& v) override;
  RWvistream& getCount(std::size_t& n) override;
  RWvistream& getBytes(void* p, std::size_t n) override;
  RWvistream& skip(std::size_t n) override;

  RWByteOrder storedOrder() const { return order_; }
  // The buffer read from, for a reader that must know how much it holds.
  std::streambuf& buffer() const { return sb_; }

 private:
  // Reads n bytes; false (eofbit and failbit set, all n zeroed) on a short read
  // or when the stream has failed already.
  bool getRaw(void* p, std::size_t n);
  // Reads an integer stored in `width` bytes of the stored order.
  bool getUnsigned(std::size_t width, std::uint64_t& v);
  bool getSigned(std::size_t width, std::int64_t& v);
  // Reads a value of one integer kind and converts it to T; a value that T
  // cannot hold fails the stream.
  template <class T>
  RWvistream& getKind(std::size_t width, T& v);
  std::streambuf& sb_;
  RWByteOrder order_ = RWByteOrder::Little;
  // Stored widths of short, int, long, wide character and count.
  std::uint8_t wShort_ = 2, wInt_ = 2, wLong_ = 4, wWChar_ = 2, wCount_ = 2;
};

// A growable in-memory buffer for value streams (tests, tools, messages
// until the program's own global-memory stream buffer takes over).
class RWMemoryBuf : public std::streambuf {
 public:
  RWMemoryBuf() = default;
  explicit RWMemoryBuf(std::vector<std::uint8_t> bytes);
  RWMemoryBuf(const void* p, std::size_t n);
  const std::vector<std::uint8_t>& bytes() const { return data_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type underflow() override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;
  std::streamsize showmanyc() override;

 private:
  // Points the get area at data_ again (after data_ grew), keeping the
  // read position.
  void resetGetArea(std::size_t readPos);
  std::size_t readPos() const;
  std::vector<std::uint8_t> data_;
};
