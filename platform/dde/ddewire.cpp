/*
 * Turns a Packet into one flat run of bytes and back, with the same field order and widths on both
 * sides, so a change to Encode needs its match in Decode. Integers have fixed widths, while names,
 * data and the pair list carry a length or count in front. Encode answers an empty string for a
 * packet over the limits; Decode answers nullopt for malformed input.
 */
#include "platform/dde/ddewire.h"

namespace dde::wire {

namespace {

class Writer {
 public:
  // Low byte first whatever the host's byte order: 0x0102 in 2 bytes goes out as 02 01.
  void Int(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  bool Name(const std::string& s) {
    // The length goes out in a single byte, so kMaxName must not exceed 255.
    if (s.size() > kMaxName) return false;
    Int(s.size(), 1);
    out_ += s;
    return true;
  }
  std::string& Out() { return out_; }

 private:
  std::string out_;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
  bool Int(std::uint64_t& v, int bytes) {
    // pos_ never passes the end, so the subtraction cannot wrap; a short read fails without moving
    // pos_.
    if (b_.size() - pos_ < static_cast<std::size_t>(bytes)) return false;
    v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(b_[pos_ + i]) << (8 * i);
    pos_ += static_cast<std::size_t>(bytes);
    return true;
  }
  template <class T>
  bool Field(T& out, int bytes) {
    std::uint64_t v = 0;
    if (!Int(v, bytes)) return false;
    out = static_cast<T>(v);
    return true;
  }
  bool Bytes(std::string& s, std::size_t n) {
    if (b_.size() - pos_ < n) return false;
    s.assign(reinterpret_cast<const char*>(b_.data() + pos_), n);
    pos_ += n;
    return true;
  }
  bool Name(std::string& s) {
    std::uint64_t n = 0;
    return Int(n, 1) && Bytes(s, static_cast<std::size_t>(n));
  }
  bool AtEnd() const { return pos_ == b_.size(); }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
};

// Relies on kTerminate being the highest Kind; 0 is refused.
bool KnownKind(std::uint64_t k) { return k >= 1 && k <= static_cast<std::uint64_t>(Kind::kTerminate); }

}  // namespace

std::string Encode(const Packet& p) {
  if (p.data.size() > kMaxData || p.pairs.size() > kMaxPairs) return {};
  Writer w;
  w.Int(static_cast<std::uint8_t>(p.kind), 1);
  w.Int(p.request, 4);
  w.Int(p.fromWindow, 8);
  w.Int(p.fromConv, 8);
  w.Int(p.toConv, 8);
  w.Int(p.type, 4);
  w.Int(p.format, 4);
  w.Int(p.flags, 4);
  w.Int(p.status, 4);
  if (!w.Name(p.service) || !w.Name(p.topic) || !w.Name(p.item)) return {};
  w.Int(p.data.size(), 4);
  w.Out() += p.data;
  w.Int(p.pairs.size(), 1);
  for (const Pair& pair : p.pairs) {
    w.Int(pair.conv, 8);
    if (!w.Name(pair.service) || !w.Name(pair.topic)) return {};
  }
  return std::move(w.Out());
}

std::optional<Packet> Decode(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  Packet p;
  std::uint64_t kind = 0, dataLen = 0, pairs = 0;
  if (!r.Int(kind, 1) || !KnownKind(kind)) return std::nullopt;
  p.kind = static_cast<Kind>(kind);
  if (!r.Field(p.request, 4) || !r.Field(p.fromWindow, 8) || !r.Field(p.fromConv, 8) || !r.Field(p.toConv, 8) ||
      !r.Field(p.type, 4) || !r.Field(p.format, 4) || !r.Field(p.flags, 4) || !r.Field(p.status, 4)) {
    return std::nullopt;
  }
  if (!r.Name(p.service) || !r.Name(p.topic) || !r.Name(p.item)) return std::nullopt;
  // The limit is tested before the bytes are copied, so an oversized length allocates nothing.
  if (!r.Int(dataLen, 4) || dataLen > kMaxData || !r.Bytes(p.data, static_cast<std::size_t>(dataLen)))
    return std::nullopt;
  if (!r.Int(pairs, 1) || pairs > kMaxPairs) return std::nullopt;
  p.pairs.resize(static_cast<std::size_t>(pairs));
  for (Pair& pair : p.pairs) {
    if (!r.Field(pair.conv, 8) || !r.Name(pair.service) || !r.Name(pair.topic)) return std::nullopt;
  }
  // Leftover bytes make the whole packet invalid.
  if (!r.AtEnd()) return std::nullopt;
  return p;
}

}  // namespace dde::wire
