// Random-access binary file of the kit. All numbers little-endian, in the
// widths of the format: char 1, short 2, long 4, reals 4 and 8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/kit/rwcstring.h"
#include "platform/kit/rwdefs.h"
#include "platform/kit/rwvstream.h"

class RWFile {
 public:
  // Without a mode: "rb+", and "wb+" when that fails. The name is a path on
  // this machine (the platform has already mapped it).
  explicit RWFile(const char* name, const char* mode = nullptr);
  virtual ~RWFile();
  RWFile(const RWFile&) = delete;
  RWFile& operator=(const RWFile&) = delete;

  const char* GetName() const { return name_.c_str(); }
  bool isValid() const { return fp_ != nullptr; }
  bool Exists() const;
  // True after a short read or a failed write (until ClearErr).
  bool Error() const;
  bool Eof() const;
  void ClearErr();
  bool Flush();
  bool IsEmpty();
  RWoffset CurOffset();
  bool SeekTo(RWoffset off);
  bool SeekToBegin() { return SeekTo(0); }
  bool SeekToEnd();
  // Truncates the file to 0 bytes.
  bool Erase();

  // Each returns true when the whole value was moved; a short read or a
  // failed write leaves the file's error indicator set.
  bool Read(char& v);
  bool Read(unsigned char& v);
  bool Read(std::int16_t& v);
  bool Read(std::uint16_t& v);
  bool Read(std::int32_t& v);
  bool Read(std::uint32_t& v);
  bool Read(float& v);
  bool Read(double& v);
  // Byte block, moved in pieces of at most 32766 bytes.
  bool Read(void* p, std::size_t n);
  // 2-byte count, then the characters.
  bool Read(RWCString& s);

  bool Write(char v);
  bool Write(unsigned char v);
  bool Write(std::int16_t v);
  bool Write(std::uint16_t v);
  bool Write(std::int32_t v);
  bool Write(std::uint32_t v);
  bool Write(float v);
  bool Write(double v);
  bool Write(const void* p, std::size_t n);
  bool Write(const RWCString& s);
  // The characters and the terminating zero byte.
  bool WriteCString(const char* s);

  // The same overloads as the value streams' put and get (rwvstream.h), so
  // that one template over the medium moves a class's fields; the widths are
  // the file's (strings: 2-byte count, then the characters). As on a stream,
  // a failure sticks: once the file shows an error, put writes nothing and
  // get reads nothing (leaving 0 or an empty string) until ClearErr, and
  // fail() tells, so a class checks once after its fields.
  RWFile& put(char v) { return moved(Write(v)); }
  RWFile& put(signed char v) { return moved(Write(static_cast<char>(v))); }
  RWFile& put(unsigned char v) { return moved(Write(v)); }
  RWFile& put(std::int16_t v) { return moved(Write(v)); }
  RWFile& put(std::uint16_t v) { return moved(Write(v)); }
  RWFile& put(std::int32_t v) { return moved(Write(v)); }
  RWFile& put(std::uint32_t v) { return moved(Write(v)); }
  RWFile& put(float v) { return moved(Write(v)); }
  RWFile& put(double v) { return moved(Write(v)); }
  RWFile& put(const RWCString& v) { return moved(Write(v)); }
  RWFile& get(char& v) { return getValue(v); }
  RWFile& get(signed char& v);
  RWFile& get(unsigned char& v) { return getValue(v); }
  RWFile& get(std::int16_t& v) { return getValue(v); }
  RWFile& get(std::uint16_t& v) { return getValue(v); }
  RWFile& get(std::int32_t& v) { return getValue(v); }
  RWFile& get(std::uint32_t& v) { return getValue(v); }
  RWFile& get(float& v) { return getValue(v); }
  RWFile& get(double& v) { return getValue(v); }
  RWFile& get(RWCString& v) { return getValue(v); }
  // Error() under the streams' name.
  bool fail() const { return Error(); }

  std::FILE* GetStream() { return fp_; }

  RWGraphOut& graphOut() { return gout_; }
  RWGraphIn& graphIn() { return gin_; }

 private:
  // A failed write shows in Error() (Write refuses once it does), which put's
  // caller checks.
  RWFile& moved(bool) { return *this; }
  template <class T>
  RWFile& getValue(T& v) {
    if (Error() || !Read(v)) v = T();
    return *this;
  }

  std::string name_;
  std::FILE* fp_ = nullptr;
  bool err_ = false;  // a short read or failed write since the last ClearErr
  RWGraphOut gout_;
  RWGraphIn gin_;
};
