// Frames of the line format and the handshake's keyed hash.
#include "platform/chanmux/wire.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace chanmux::wire {
namespace {

class Writer {
 public:
  explicit Writer(BYTE type) : bytes_{type, 0, 0} {}
  Writer& Byte(BYTE b) {
    bytes_.push_back(b);
    return *this;
  }
  Writer& Dword(DWORD v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<BYTE>(v >> (8 * i)));
    return *this;
  }
  Writer& Bytes(std::span<const BYTE> b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  Writer& Name(const std::string& name) {
    const std::size_t n = std::min(name.size(), kMaxName);
    Byte(static_cast<BYTE>(n));
    return Bytes({reinterpret_cast<const BYTE*>(name.data()), n});
  }
  std::vector<BYTE> Done() {
    const std::size_t n = bytes_.size() - kFrameHeader;
    bytes_[1] = static_cast<BYTE>(n & 0xFF);
    bytes_[2] = static_cast<BYTE>(n >> 8);
    return std::move(bytes_);
  }

 private:
  std::vector<BYTE> bytes_;
};

class Reader {
 public:
  explicit Reader(std::span<const BYTE> p) : p_(p) {}
  bool Byte(BYTE& b) {
    if (pos_ + 1 > p_.size()) return false;
    b = p_[pos_++];
    return true;
  }
  bool Dword(DWORD& v) {
    if (pos_ + 4 > p_.size()) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<DWORD>(p_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool Bytes(std::span<BYTE> out) {
    if (pos_ + out.size() > p_.size()) return false;
    std::copy_n(p_.begin() + static_cast<std::ptrdiff_t>(pos_), out.size(), out.begin());
    pos_ += out.size();
    return true;
  }
  bool Name(std::string& name) {
    BYTE n = 0;
    if (!Byte(n) || n > kMaxName || pos_ + n > p_.size()) return false;
    name.assign(reinterpret_cast<const char*>(p_.data() + pos_), n);
    pos_ += n;
    // A name is text: no terminator inside.
    return name.find('\0') == std::string::npos;
  }
  std::size_t Left() const { return p_.size() - pos_; }
  bool End() const { return pos_ == p_.size(); }

 private:
  std::span<const BYTE> p_;
  std::size_t pos_ = 0;
};

bool KnownType(BYTE t) {
  switch (t) {
    case kHello: case kChallenge: case kResponse: case kWelcome: case kRefuse:
    case kData: case kJoined: case kLeft: case kBye:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::vector<BYTE> EncodeHello(const Hello& h) {
  Writer w(kHello);
  w.Bytes({reinterpret_cast<const BYTE*>(kMagic), 4}).Byte(kVersion);
  return w.Bytes(h.instance).Bytes(h.nonce).Name(h.name).Done();
}

std::vector<BYTE> EncodeChallenge(const Hello& h) {
  return Writer(kChallenge).Bytes(h.instance).Bytes(h.nonce).Name(h.name).Done();
}

std::vector<BYTE> EncodeResponse(const Mac& mac) { return Writer(kResponse).Bytes(mac).Done(); }

std::vector<BYTE> EncodeWelcome(const Welcome& v) {
  Writer w(kWelcome);
  const std::size_t n = std::min(v.others.size(), kMaxWelcomeMembers);
  w.Dword(v.yours).Dword(v.mine).Byte(static_cast<BYTE>(n));
  for (std::size_t i = 0; i < n; ++i) w.Dword(v.others[i]);
  return w.Done();
}

std::vector<BYTE> EncodeRefuse(BYTE reason) { return Writer(kRefuse).Byte(reason).Done(); }

std::vector<BYTE> EncodeData(const Data& d) {
  Writer w(kData);
  w.Dword(d.source).Dword(d.destination).Byte(d.channel).Byte(d.priority);
  return w.Bytes(d.packet).Done();
}

std::vector<BYTE> EncodeMember(BYTE type, DWORD id) { return Writer(type).Dword(id).Done(); }

std::vector<BYTE> EncodeBye() { return Writer(kBye).Done(); }

bool DecodeHello(std::span<const BYTE> p, Hello& h) {
  Reader r(p);
  std::array<BYTE, 4> magic{};
  BYTE version = 0;
  if (!r.Bytes(magic) || std::memcmp(magic.data(), kMagic, 4) != 0) return false;
  if (!r.Byte(version) || version != kVersion) return false;
  return r.Bytes(h.instance) && r.Bytes(h.nonce) && r.Name(h.name) && r.End();
}

bool DecodeChallenge(std::span<const BYTE> p, Hello& h) {
  Reader r(p);
  return r.Bytes(h.instance) && r.Bytes(h.nonce) && r.Name(h.name) && r.End();
}

bool DecodeResponse(std::span<const BYTE> p, Mac& mac) {
  Reader r(p);
  return r.Bytes(mac) && r.End();
}

bool DecodeWelcome(std::span<const BYTE> p, Welcome& w) {
  Reader r(p);
  BYTE n = 0;
  if (!r.Dword(w.yours) || !r.Dword(w.mine) || !r.Byte(n) || n > kMaxWelcomeMembers) return false;
  if (!ValidMember(w.yours) || !ValidMember(w.mine) || w.yours == w.mine) return false;
  w.others.clear();
  for (BYTE i = 0; i < n; ++i) {
    DWORD id = 0;
    if (!r.Dword(id) || !ValidMember(id) || id == w.yours || id == w.mine) return false;
    if (std::find(w.others.begin(), w.others.end(), id) != w.others.end()) return false;
    w.others.push_back(id);
  }
  return r.End();
}

bool DecodeRefuse(std::span<const BYTE> p, BYTE& reason) {
  Reader r(p);
  return r.Byte(reason) && r.End();
}

bool DecodeData(std::span<const BYTE> p, Data& d) {
  Reader r(p);
  if (!r.Dword(d.source) || !r.Dword(d.destination) || !r.Byte(d.channel) || !r.Byte(d.priority)) {
    return false;
  }
  if (d.priority > 3 || r.Left() == 0 || r.Left() > kMaxPacket) return false;
  d.packet.resize(r.Left());
  return r.Bytes(d.packet);
}

bool DecodeMember(std::span<const BYTE> p, DWORD& id) {
  Reader r(p);
  return r.Dword(id) && r.End() && ValidMember(id);
}

void FrameReader::Feed(std::span<const BYTE> bytes) {
  if (bad_) return;
  // Drop what was read before growing the buffer.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

FrameReader::Result FrameReader::Next(Frame& frame) {
  if (bad_) return kBad;
  if (Buffered() < kFrameHeader) return kNeedMore;
  const BYTE* h = buffer_.data() + start_;
  const std::size_t n = h[1] | (static_cast<std::size_t>(h[2]) << 8);
  if (!(known_ != nullptr ? known_(h[0]) : KnownType(h[0])) || n > kMaxFramePayload) {
    bad_ = true;
    buffer_.clear();
    start_ = 0;
    return kBad;
  }
  if (Buffered() < kFrameHeader + n) return kNeedMore;
  frame.type = h[0];
  frame.payload.assign(h + kFrameHeader, h + kFrameHeader + n);
  start_ += kFrameHeader + n;
  return kFrame;
}

Mac Respond(const std::string& password, const Nonce& listener, const Nonce& caller,
            const Instance& callerInstance) {
  static constexpr char kLabel[] = "CHANMUX circuit response";
  std::vector<BYTE> message(kLabel, kLabel + sizeof kLabel - 1);
  message.insert(message.end(), listener.begin(), listener.end());
  message.insert(message.end(), caller.begin(), caller.end());
  message.insert(message.end(), callerInstance.begin(), callerInstance.end());
  Mac mac{};
  unsigned int len = 0;
  const BYTE* ok = HMAC(EVP_sha256(), password.data(), static_cast<int>(password.size()),
                        message.data(), message.size(), mac.data(), &len);
  if (ok == nullptr || len != kMacSize) throw std::runtime_error("HMAC-SHA-256 failed");
  return mac;
}

bool SameMac(const Mac& a, const Mac& b) { return CRYPTO_memcmp(a.data(), b.data(), kMacSize) == 0; }

void RandomBytes(std::span<BYTE> out) {
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    throw std::runtime_error("no random bytes");
  }
}

}  // namespace chanmux::wire
