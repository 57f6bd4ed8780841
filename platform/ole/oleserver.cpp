/*
 * Encodes and decodes the frames that client and server exchange over their socket. Writer appends
 * fields to a body that WriteFrame sends behind a length and type; on the other side FrameReader
 * gathers received bytes into frames, whose bodies Parser takes apart. Fields carry no tags, so
 * they must be read in the order they were written. Parser and FrameReader each keep a failure
 * flag that, once set, stays set.
 */
#include "platform/ole/oleserver.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/kernel/lebytes.h"

namespace ole::wire {
namespace {

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would by default
    // end the process. A send may take only part of the bytes, hence the loop.
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

Writer& Writer::U16(std::uint16_t v) {
  kernel::AppendLe16(out_, v);
  return *this;
}

Writer& Writer::Text(const std::string& s) {
  // The 16-bit length prefix caps a text at 65535 bytes; the rest is dropped.
  const std::size_t n = std::min<std::size_t>(s.size(), 0xFFFF);
  U16(static_cast<std::uint16_t>(n));
  out_.insert(out_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  return *this;
}

Writer& Writer::Data(std::span<const std::uint8_t> b) {
  kernel::AppendLe32(out_, static_cast<std::uint32_t>(b.size()));
  out_.insert(out_.end(), b.begin(), b.end());
  return *this;
}

Writer& Writer::Pres(const std::optional<Presentation>& p) {
  EncodePresentation(p, out_);
  return *this;
}

bool Parser::U16(std::uint16_t& v) {
  // at_ never passes the body's end, so the unsigned subtraction cannot wrap.
  if (!ok_ || body_.size() - at_ < 2) return ok_ = false;
  v = kernel::GetLe16(body_.data() + at_);
  at_ += 2;
  return true;
}

bool Parser::Text(std::string& s) {
  std::uint16_t n = 0;
  if (!U16(n) || body_.size() - at_ < n) return ok_ = false;
  s.assign(reinterpret_cast<const char*>(body_.data() + at_), n);
  at_ += n;
  return true;
}

bool Parser::Data(std::vector<std::uint8_t>& b) {
  if (!ok_ || body_.size() - at_ < 4) return ok_ = false;
  const std::uint32_t n = kernel::GetLe32(body_.data() + at_);
  at_ += 4;
  if (n > kOleMaxNative || body_.size() - at_ < n) return ok_ = false;
  b.assign(body_.begin() + static_cast<std::ptrdiff_t>(at_), body_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
  at_ += n;
  return true;
}

bool Parser::Pres(std::optional<Presentation>& p) {
  if (!ok_) return false;
  const OLESTATUS s = DecodePresentation(
      [this](void* buf, std::size_t cb) {
        // A short body yields a short count, which the decoder has to notice.
        const std::size_t n = std::min(cb, body_.size() - at_);
        if (n > 0) std::memcpy(buf, body_.data() + at_, n);
        at_ += n;
        return n;
      },
      &p);
  return ok_ = s == OLE_OK;
}

bool WriteFrame(int fd, std::uint8_t type, std::span<const std::uint8_t> body) {
  if (body.size() + 1 > kOleMaxFrame) return false;
  std::vector<std::uint8_t> head;
  // The length counts the type byte too: a 2-byte body is announced as 3 and takes 7 bytes in all.
  kernel::AppendLe32(head, static_cast<std::uint32_t>(body.size() + 1));
  head.push_back(type);
  return WriteAll(fd, head.data(), head.size()) && WriteAll(fd, body.data(), body.size());
}

void FrameReader::Feed(std::span<const std::uint8_t> bytes) {
  if (!bad_) buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Frame> FrameReader::Next() {
  if (bad_ || buffer_.size() < 4) return std::nullopt;
  const std::uint32_t n = kernel::GetLe32(buffer_.data());
  // Zero is malformed because the type byte is always counted.
  if (n == 0 || n > kOleMaxFrame) {
    bad_ = true;
    buffer_.clear();
    return std::nullopt;
  }
  // An incomplete frame stays buffered until a later Feed completes it.
  if (buffer_.size() - 4 < n) return std::nullopt;
  Frame f;
  f.type = buffer_[4];
  f.body.assign(buffer_.begin() + 5, buffer_.begin() + 4 + n);
  // Bytes of following frames remain, so call Next until it answers nullopt.
  buffer_.erase(buffer_.begin(), buffer_.begin() + 4 + n);
  return f;
}

}  // namespace ole::wire
