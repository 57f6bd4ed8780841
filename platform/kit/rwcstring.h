// The kit's string: Windows-1252 bytes, not terminated inside, no encoding.
#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

// Wraps a std::string as counted bytes, so a zero byte may stand inside, and lends it out as a
// string_view, a std::string or a C pointer; comparing and hashing work on the full contents.
class RWCString {
 public:
  RWCString() = default;
  // A null pointer gives an empty string, since std::string may not be built from one.
  RWCString(const char* s) : s_(s ? s : "") {}
  RWCString(const char* s, std::size_t n) : s_(s, n) {}
  RWCString(std::string s) : s_(std::move(s)) {}
  RWCString(std::string_view s) : s_(s) {}

  const char* data() const { return s_.c_str(); }
  std::size_t length() const { return s_.size(); }
  bool isNull() const { return s_.empty(); }
  const std::string& str() const { return s_; }
  std::string& str() { return s_; }
  operator std::string_view() const { return s_; }

  char operator[](std::size_t i) const { return s_[i]; }
  RWCString& operator+=(std::string_view t) { s_ += t; return *this; }
  RWCString& operator+=(char c) { s_ += c; return *this; }
  friend RWCString operator+(RWCString a, std::string_view b) { a += b; return a; }

  // Case-sensitive byte comparison, as the kit's default.
  friend bool operator==(const RWCString& a, const RWCString& b) { return a.s_ == b.s_; }
  // Bytes compare as unsigned values: 0xE4 sorts after 'z' (0x7A) even where char is signed.
  friend std::strong_ordering operator<=>(const RWCString& a, const RWCString& b) { return a.s_ <=> b.s_; }

  unsigned hash() const;

 private:
  std::string s_;
};
