// The protocol between the client library and a server program. The
// server is started with one end of a socket pair as the descriptor that
// the environment variable MDOLE_FD names; both sides write frames:
//
//   32-bit length of what follows (at most kOleMaxFrame), 8-bit type, body
//
// Texts are a 16-bit length and their bytes; data a 32-bit length and its
// bytes; a presentation as in the stream form (olestream.h).
//
// Client to server:
//   kOpen       verb (16), class name, object name, host application name,
//               host title, native data, presentation
//   kHostNames  host application name, host title
//   kUpdate     (nothing): the server answers kData
//   kClose      (nothing): the server answers kClosed and ends
//   kShow       (nothing): the server shows itself again
// Server to client:
//   kOpened     the object is open
//   kRefused    a 16-bit status: the server could not open it
//   kData       native data, presentation (the answer to kUpdate)
//   kChanged    native data, presentation: the user changed the object
//   kSaved      native data, presentation: the user saved it
//   kClosed     the server closed the object (also the answer to kClose)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ole/olestream.h"

namespace ole::wire {

inline constexpr std::uint32_t kOleMaxFrame = kOleMaxNative + kOleMaxMetafile + 4096;
inline constexpr const char* kFdVariable = "MDOLE_FD";

enum Type : std::uint8_t {
  kOpen = 1,
  kHostNames = 2,
  kUpdate = 3,
  kClose = 4,
  kShow = 5,
  kOpened = 101,
  kRefused = 102,
  kData = 103,
  kChanged = 104,
  kSaved = 105,
  kClosed = 106,
};

struct Frame {
  std::uint8_t type = 0;
  std::vector<std::uint8_t> body;
};

// Builds a body field by field.
class Writer {
 public:
  Writer& U16(std::uint16_t v);
  Writer& Text(const std::string& s);
  Writer& Data(std::span<const std::uint8_t> b);
  Writer& Pres(const std::optional<Presentation>& p);
  std::vector<std::uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
};

// Reads a body field by field; each call answers false once the body is
// short or a field is malformed (and every later call then fails too).
class Parser {
 public:
  explicit Parser(std::span<const std::uint8_t> body) : body_(body) {}
  bool U16(std::uint16_t& v);
  bool Text(std::string& s);
  bool Data(std::vector<std::uint8_t>& b);
  bool Pres(std::optional<Presentation>& p);
  bool AtEnd() const { return ok_ && at_ == body_.size(); }

 private:
  std::span<const std::uint8_t> body_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// Writes one whole frame; false when the descriptor fails.
bool WriteFrame(int fd, std::uint8_t type, std::span<const std::uint8_t> body);

// Collects bytes and hands out whole frames; Bad once a length is out of
// range (the connection is then to be dropped).
class FrameReader {
 public:
  void Feed(std::span<const std::uint8_t> bytes);
  std::optional<Frame> Next();
  bool Bad() const { return bad_; }

 private:
  std::vector<std::uint8_t> buffer_;
  bool bad_ = false;
};

}  // namespace ole::wire
