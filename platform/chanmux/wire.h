// The byte format between two transports on a line: frames of a type
// byte, a 16-bit little-endian payload length and the payload. A circuit
// starts with the handshake (hello, challenge, response, then welcome or
// refusal) and then carries data, membership and bye frames.
//
// Everything read here comes from the peer: a decoder answers false for a
// frame whose length does not suit its type, and the reader refuses a
// length beyond kMaxFramePayload or an unknown type, after which the line
// is dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/kernel/windef.h"

namespace chanmux::wire {

inline constexpr std::size_t kFrameHeader = 3;
inline constexpr std::size_t kMaxFramePayload = 1024;
inline constexpr std::size_t kMaxPacket = 512;   // a transport buffer
inline constexpr std::size_t kMaxName = 80;      // registered names
inline constexpr std::size_t kNonceSize = 16;
inline constexpr std::size_t kInstanceSize = 8;  // tells one transport from another
inline constexpr std::size_t kMacSize = 32;
inline constexpr std::size_t kMaxWelcomeMembers = 64;
inline constexpr BYTE kVersion = 1;
inline constexpr char kMagic[4] = {'C', 'M', 'U', 'X'};

enum FrameType : BYTE {
  kHello = 'H',      // caller: magic, version, instance, nonce, name
  kChallenge = 'C',  // listener: instance, nonce, name
  kResponse = 'R',   // caller: keyed hash over both nonces
  kWelcome = 'W',    // listener: the caller's member id, its own, the other members
  kRefuse = 'X',     // listener: reason
  kData = 'D',       // source, destination, channel, priority, packet
  kJoined = 'J',     // member id
  kLeft = 'L',       // member id
  kBye = 'B',        // the line is being hung up
};

enum RefuseReason : BYTE {
  kRefusePassword = 1,
  kRefuseSameName = 2,  // one name at both ends, or a call to oneself
  kRefuseBusy = 3,      // the listener is a member of another's conference
};

using Nonce = std::array<BYTE, kNonceSize>;
using Instance = std::array<BYTE, kInstanceSize>;
using Mac = std::array<BYTE, kMacSize>;

struct Frame {
  BYTE type = 0;
  std::vector<BYTE> payload;
};

struct Hello {
  Instance instance{};
  Nonce nonce{};
  std::string name;
};

struct Welcome {
  DWORD yours = 0;
  DWORD mine = 0;
  std::vector<DWORD> others;
};

struct Data {
  DWORD source = 0;
  DWORD destination = 0;
  BYTE channel = 0;
  BYTE priority = 0;
  std::vector<BYTE> packet;  // 1 to kMaxPacket bytes
};

// Encoders: a whole frame, header included.
std::vector<BYTE> EncodeHello(const Hello& h);
std::vector<BYTE> EncodeChallenge(const Hello& h);  // same fields, no magic
std::vector<BYTE> EncodeResponse(const Mac& mac);
std::vector<BYTE> EncodeWelcome(const Welcome& w);
std::vector<BYTE> EncodeRefuse(BYTE reason);
std::vector<BYTE> EncodeData(const Data& d);
std::vector<BYTE> EncodeMember(BYTE type, DWORD id);  // kJoined, kLeft
std::vector<BYTE> EncodeBye();

// Decoders of a frame's payload.
bool DecodeHello(std::span<const BYTE> p, Hello& h);
bool DecodeChallenge(std::span<const BYTE> p, Hello& h);
bool DecodeResponse(std::span<const BYTE> p, Mac& mac);
bool DecodeWelcome(std::span<const BYTE> p, Welcome& w);
bool DecodeRefuse(std::span<const BYTE> p, BYTE& reason);
bool DecodeData(std::span<const BYTE> p, Data& d);
bool DecodeMember(std::span<const BYTE> p, DWORD& id);

// Member ids: nonzero and below 0x10000.
inline bool ValidMember(DWORD id) { return id != 0 && id < 0x10000; }

// Builds one frame: the type, then the fields, little-endian; Done fills
// in the payload's length.
class FrameWriter {
 public:
  explicit FrameWriter(BYTE type) : bytes_{type, 0, 0} {}
  FrameWriter& Byte(BYTE b);
  FrameWriter& Word(WORD v);
  FrameWriter& Dword(DWORD v);
  FrameWriter& Bytes(std::span<const BYTE> b);
  FrameWriter& Name(const std::string& name);  // a length byte and at most kMaxName bytes
  std::vector<BYTE> Done();

 private:
  std::vector<BYTE> bytes_;
};

// Reads a frame's payload field by field. A read past the end answers
// false and takes nothing.
class FieldReader {
 public:
  explicit FieldReader(std::span<const BYTE> p) : p_(p) {}
  bool Byte(BYTE& b);
  bool Word(WORD& v);
  bool Dword(DWORD& v);
  bool Bytes(std::span<BYTE> out);                 // exactly out.size() bytes
  bool Bytes(std::vector<BYTE>& out, std::size_t n);
  bool Name(std::string& name);                    // as FrameWriter::Name writes it, no NUL inside
  std::size_t Left() const { return p_.size() - pos_; }
  bool End() const { return pos_ == p_.size(); }

 private:
  std::span<const BYTE> p_;
  std::size_t pos_ = 0;
};

// Splits the bytes of a line into frames.
class FrameReader {
 public:
  enum Result { kNeedMore, kFrame, kBad };
  using KnownFn = bool (*)(BYTE type);
  // The types of the line format, or those that known accepts.
  explicit FrameReader(KnownFn known = nullptr) : known_(known) {}
  void Feed(std::span<const BYTE> bytes);
  // kFrame with the next frame; kBad once for good after a bad header.
  Result Next(Frame& frame);
  std::size_t Buffered() const { return buffer_.size() - start_; }

 private:
  std::vector<BYTE> buffer_;
  std::size_t start_ = 0;
  bool bad_ = false;
  KnownFn known_ = nullptr;
};

// The response to a challenge: HMAC-SHA-256 keyed with the password over
// the listener's nonce, the caller's nonce and the caller's instance.
Mac Respond(const std::string& password, const Nonce& listener, const Nonce& caller,
            const Instance& callerInstance);
bool SameMac(const Mac& a, const Mac& b);  // in constant time
// Random bytes from the system.
void RandomBytes(std::span<BYTE> out);

}  // namespace chanmux::wire
