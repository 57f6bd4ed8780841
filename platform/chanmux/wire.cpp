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

#include "platform/kernel/lebytes.h"

namespace chanmux::wire {
namespace {

// Turns handshake, data and membership records into framed bytes and back. An encoder starts a
// FrameWriter with the frame's type, chains the fields and ends with Done. On the receiving side
// the line's bytes go to FrameReader::Feed, Next cuts out one frame at a time, and a decoder walks
// the payload with a FieldReader. Nothing in a payload names its fields, so an encoder and its
// decoder must list them in the same order.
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

FrameWriter& FrameWriter::Byte(BYTE b) {
  bytes_.push_back(b);
  return *this;
}

FrameWriter& FrameWriter::Word(WORD v) {
  kernel::AppendLe16(bytes_, v);
  return *this;
}

FrameWriter& FrameWriter::Dword(DWORD v) {
  kernel::AppendLe32(bytes_, v);
  return *this;
}

FrameWriter& FrameWriter::Bytes(std::span<const BYTE> b) {
  bytes_.insert(bytes_.end(), b.begin(), b.end());
  return *this;
}

FrameWriter& FrameWriter::Name(const std::string& name) {
  // A longer name is cut, not refused, so that FieldReader::Name accepts the count: a name of 100
  // bytes goes out as the count 80 and its first 80 bytes.
  const std::size_t n = std::min(name.size(), kMaxName);
  Byte(static_cast<BYTE>(n));
  return Bytes({reinterpret_cast<const BYTE*>(name.data()), n});
}

std::vector<BYTE> FrameWriter::Done() {
  // The constructor left two zero bytes after the type for this length, which does not count the
  // header: a member frame is 7 bytes long and stores 4. The buffer is then moved out, so one
  // writer makes one frame.
  kernel::PutLe16(bytes_.data() + 1, static_cast<WORD>(bytes_.size() - kFrameHeader));
  return std::move(bytes_);
}

bool FieldReader::Byte(BYTE& b) {
  // As in the other reads, the check comes before pos_ moves, so pos_ stays within the payload and
  // the unsigned subtraction in Left cannot wrap.
  if (Left() < 1) return false;
  b = p_[pos_++];
  return true;
}

bool FieldReader::Word(WORD& v) {
  if (Left() < 2) return false;
  v = kernel::GetLe16(p_, pos_);
  pos_ += 2;
  return true;
}

bool FieldReader::Dword(DWORD& v) {
  if (Left() < 4) return false;
  v = kernel::GetLe32(p_, pos_);
  pos_ += 4;
  return true;
}

bool FieldReader::Bytes(std::span<BYTE> out) {
  if (Left() < out.size()) return false;
  std::copy_n(p_.begin() + static_cast<std::ptrdiff_t>(pos_), out.size(), out.begin());
  pos_ += out.size();
  return true;
}

bool FieldReader::Bytes(std::vector<BYTE>& out, std::size_t n) {
  if (Left() < n) return false;
  const auto from = p_.begin() + static_cast<std::ptrdiff_t>(pos_);
  out.assign(from, from + static_cast<std::ptrdiff_t>(n));
  pos_ += n;
  return true;
}

bool FieldReader::Name(std::string& name) {
  BYTE n = 0;
  // Byte must run first: it takes the length byte, so Left then counts just the bytes that can
  // belong to the name.
  if (!Byte(n) || n > kMaxName || Left() < n) return false;
  name.assign(reinterpret_cast<const char*>(p_.data() + pos_), n);
  pos_ += n;
  // A name is text: no terminator inside.
  return name.find('\0') == std::string::npos;
}

std::vector<BYTE> EncodeHello(const Hello& h) {
  FrameWriter w(kHello);
  w.Bytes({reinterpret_cast<const BYTE*>(kMagic), 4}).Byte(kVersion);
  return w.Bytes(h.instance).Bytes(h.nonce).Name(h.name).Done();
}

std::vector<BYTE> EncodeChallenge(const Hello& h) {
  return FrameWriter(kChallenge).Bytes(h.instance).Bytes(h.nonce).Name(h.name).Done();
}

std::vector<BYTE> EncodeResponse(const Mac& mac) { return FrameWriter(kResponse).Bytes(mac).Done(); }

std::vector<BYTE> EncodeWelcome(const Welcome& v) {
  FrameWriter w(kWelcome);
  // The count byte and the loop share this clamped n, so the list matches its count. Members past
  // the 64th are left out without an error.
  const std::size_t n = std::min(v.others.size(), kMaxWelcomeMembers);
  w.Dword(v.yours).Dword(v.mine).Byte(static_cast<BYTE>(n));
  for (std::size_t i = 0; i < n; ++i) w.Dword(v.others[i]);
  return w.Done();
}

std::vector<BYTE> EncodeRefuse(BYTE reason) { return FrameWriter(kRefuse).Byte(reason).Done(); }

std::vector<BYTE> EncodeData(const Data& d) {
  FrameWriter w(kData);
  w.Dword(d.source).Dword(d.destination).Byte(d.channel).Byte(d.priority);
  return w.Bytes(d.packet).Done();
}

std::vector<BYTE> EncodeMember(BYTE type, DWORD id) { return FrameWriter(type).Dword(id).Done(); }

std::vector<BYTE> EncodeBye() { return FrameWriter(kBye).Done(); }

bool DecodeHello(std::span<const BYTE> p, Hello& h) {
  FieldReader r(p);
  std::array<BYTE, 4> magic{};
  BYTE version = 0;
  if (!r.Bytes(magic) || std::memcmp(magic.data(), kMagic, 4) != 0) return false;
  if (!r.Byte(version) || version != kVersion) return false;
  // End refuses bytes after the name. A false answer can come after some fields were stored, so h
  // is meaningful on true alone.
  return r.Bytes(h.instance) && r.Bytes(h.nonce) && r.Name(h.name) && r.End();
}

bool DecodeChallenge(std::span<const BYTE> p, Hello& h) {
  FieldReader r(p);
  return r.Bytes(h.instance) && r.Bytes(h.nonce) && r.Name(h.name) && r.End();
}

bool DecodeResponse(std::span<const BYTE> p, Mac& mac) {
  FieldReader r(p);
  return r.Bytes(mac) && r.End();
}

bool DecodeWelcome(std::span<const BYTE> p, Welcome& w) {
  FieldReader r(p);
  BYTE n = 0;
  if (!r.Dword(w.yours) || !r.Dword(w.mine) || !r.Byte(n) || n > kMaxWelcomeMembers) return false;
  if (!ValidMember(w.yours) || !ValidMember(w.mine) || w.yours == w.mine) return false;
  w.others.clear();
  for (BYTE i = 0; i < n; ++i) {
    DWORD id = 0;
    if (!r.Dword(id) || !ValidMember(id) || id == w.yours || id == w.mine) return false;
    // An id listed twice refuses the whole frame, as does one equal to either end's id. The linear
    // search stays short because n is at most 64.
    if (std::find(w.others.begin(), w.others.end(), id) != w.others.end()) return false;
    w.others.push_back(id);
  }
  return r.End();
}

bool DecodeRefuse(std::span<const BYTE> p, BYTE& reason) {
  FieldReader r(p);
  return r.Byte(reason) && r.End();
}

bool DecodeData(std::span<const BYTE> p, Data& d) {
  FieldReader r(p);
  if (!r.Dword(d.source) || !r.Dword(d.destination) || !r.Byte(d.channel) || !r.Byte(d.priority)) {
    return false;
  }
  if (d.priority > 3 || r.Left() == 0 || r.Left() > kMaxPacket) return false;
  // The packet has no length of its own: it is what remains after the 10 bytes of fields, so a
  // 30-byte payload carries a 20-byte packet. Sizing the vector first tells Bytes how much to
  // copy.
  d.packet.resize(r.Left());
  return r.Bytes(d.packet);
}

bool DecodeMember(std::span<const BYTE> p, DWORD& id) {
  FieldReader r(p);
  return r.Dword(id) && r.End() && ValidMember(id);
}

void FrameReader::Feed(std::span<const BYTE> bytes) {
  if (bad_) return;
  // Drop what was read before growing the buffer.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    // Waiting until half the buffer is read means no more bytes are moved than dropped: with 60 of
    // 100 read, 40 move down; with 40 read, nothing moves yet.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

FrameReader::Result FrameReader::Next(Frame& frame) {
  if (bad_) return kBad;
  if (Buffered() < kFrameHeader) return kNeedMore;
  const BYTE* h = buffer_.data() + start_;
  const std::size_t n = kernel::GetLe16(h + 1);
  // The header is judged before its payload arrives, so a bad length is never waited for. With no
  // marker to find the next frame by, bad_ stays set and Feed ignores later bytes.
  if (!(known_ != nullptr ? known_(h[0]) : KnownType(h[0])) || n > kMaxFramePayload) {
    bad_ = true;
    buffer_.clear();
    start_ = 0;
    return kBad;
  }
  // start_ has not moved, so the next call reads the same header again once more bytes are fed.
  if (Buffered() < kFrameHeader + n) return kNeedMore;
  frame.type = h[0];
  frame.payload.assign(h + kFrameHeader, h + kFrameHeader + n);
  start_ += kFrameHeader + n;
  return kFrame;
}

Mac Respond(const std::string& password, const Nonce& listener, const Nonce& caller,
            const Instance& callerInstance) {
  static constexpr char kLabel[] = "CHANMUX circuit response";
  // The label goes in without its terminator: 24 bytes, then 16, 16 and 8, make a 64-byte message.
  // Both ends must pass the listener's nonce first, or their hashes differ.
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
