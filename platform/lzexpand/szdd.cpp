/*
 * Packs and unpacks SZDD data. For reading, the header decides whether a packed stream follows,
 * and the decoder then pulls its input through the source in blocks and gives out expanded bytes
 * in whatever portions the caller asks for. For writing, the data is walked once: a hash-chain
 * search looks for an earlier copy of the bytes ahead, and an item writer groups literals and
 * matches behind their flag bytes. Both sides count window positions from 4080 and wrap at 4096.
 */
#include "platform/kernel/lebytes.h"
#include "platform/lzexpand/szdd.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace lz {
namespace {

constexpr std::array<BYTE, 8> kMagic = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
constexpr unsigned kWindow = 4096;
constexpr unsigned kWindowMask = kWindow - 1;
constexpr unsigned kStart = kWindow - 16;
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 18;
// A match never reaches back so far that its copy would read a window
// byte it has itself just overwritten.
constexpr std::size_t kMaxDistance = kWindow - kMaxMatch;
constexpr std::size_t kInBuffer = 16384;

}  // namespace

HeaderKind ReadHeader(std::span<const BYTE> head, SzddHeader& header) {
  const std::size_t n = std::min(head.size(), kMagic.size());
  // Fewer than eight bytes cannot hold the magic, so they count as a plain file even when they
  // agree with its start. With the magic whole, 8 to 13 bytes are a cut header.
  if (n < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), head.begin())) {
    return HeaderKind::kPlain;
  }
  if (head.size() < kHeaderSize) return HeaderKind::kCut;
  header.method = head[8];
  header.missingChar = head[9];
  header.length = kernel::GetLe32(head, 10);
  return header.method == kMethodA ? HeaderKind::kCompressed : HeaderKind::kUnknownMethod;
}

std::vector<BYTE> WriteHeader(const SzddHeader& header) {
  std::vector<BYTE> out(kMagic.begin(), kMagic.end());
  out.push_back(header.method);
  out.push_back(header.missingChar);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<BYTE>(header.length >> shift));
  return out;
}

Decoder::Decoder(DWORD length, Source source)
    : length_(length), source_(std::move(source)), window_(kWindow, ' ') {}

bool Decoder::NextByte(BYTE& b) {
  // The source is asked only when the buffer is used up. Zero bytes here mean the stream ended
  // before the promised length; either failure stays in status_, so later Reads stop at once.
  if (inAt_ == in_.size()) {
    in_.resize(kInBuffer);
    const int n = source_(std::span<BYTE>(in_));
    if (n < 0) {
      in_.clear();
      inAt_ = 0;
      status_ = Status::kReadError;
      return false;
    }
    in_.resize(static_cast<std::size_t>(std::min<int>(n, static_cast<int>(kInBuffer))));
    inAt_ = 0;
    if (in_.empty()) {
      status_ = Status::kCut;
      return false;
    }
  }
  b = in_[inAt_++];
  return true;
}

std::size_t Decoder::Read(std::span<BYTE> out) {
  std::size_t done = 0;
  // The state is kept in members, so a call may stop inside a match: with 10 bytes of it left and
  // room for 4, the next call goes on with the other 6.
  while (done < out.size() && produced_ < length_ && status_ == Status::kOk) {
    if (matchLeft_ == 0) {
      if (flagBits_ == 0) {
        BYTE f = 0;
        if (!NextByte(f)) break;
        flags_ = f;
        flagBits_ = 8;
      }
      const bool literal = flags_ & 1;
      flags_ >>= 1;
      --flagBits_;
      if (literal) {
        BYTE b = 0;
        if (!NextByte(b)) break;
        // A literal is staged as a match of length 1 at the write position, so both kinds of item
        // leave through the one copy step below.
        matchFrom_ = writeAt_;
        window_[writeAt_] = b;  // the copy below reads it back
        matchLeft_ = 1;
      } else {
        BYTE lo = 0, hi = 0;
        if (!NextByte(lo) || !NextByte(hi)) break;
        matchFrom_ = static_cast<unsigned>(lo) | ((static_cast<unsigned>(hi) & 0xF0) << 4);
        matchLeft_ = (hi & 0x0F) + kMinMatch;
      }
    }
    const BYTE b = window_[matchFrom_];
    matchFrom_ = (matchFrom_ + 1) & kWindowMask;
    window_[writeAt_] = b;
    writeAt_ = (writeAt_ + 1) & kWindowMask;
    --matchLeft_;
    out[done++] = b;
    ++produced_;
  }
  return done;
}

namespace {

// Hash chains over 3-byte prefixes.
class MatchFinder {
 public:
  explicit MatchFinder(std::span<const BYTE> data) : data_(data), head_(kHashSize, kNone), prev_(data.size(), kNone) {}

  void Insert(std::size_t at) {
    if (at + kMinMatch > data_.size()) return;
    const std::size_t h = Hash(at);
    prev_[at] = head_[h];
    head_[h] = at;
  }

  // The longest match for at (length, source offset); length 0 when none.
  std::pair<unsigned, std::size_t> Longest(std::size_t at) const {
    if (at + kMinMatch > data_.size()) return {0, 0};
    const std::size_t limit = std::min<std::size_t>(kMaxMatch, data_.size() - at);
    unsigned best = 0;
    std::size_t from = 0;
    int chain = kMaxChain;
    // Chains run from the newest position to the oldest, so the first candidate too far back ends
    // the search. The position itself must not be inserted yet, or it would match itself at
    // distance 0.
    for (std::size_t c = head_[Hash(at)]; c != kNone && at - c <= kMaxDistance && chain-- > 0; c = prev_[c]) {
      unsigned len = 0;
      while (len < limit && data_[c + len] == data_[at + len]) ++len;
      if (len > best) {
        best = len;
        from = c;
        if (len == limit) break;
      }
    }
    // Different prefixes can share a hash, so a candidate may agree in fewer than three bytes; the
    // format cannot express such a match.
    return best >= kMinMatch ? std::pair{best, from} : std::pair{0u, std::size_t{0}};
  }

 private:
  static constexpr std::size_t kHashSize = 1 << 15;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr int kMaxChain = 128;

  std::size_t Hash(std::size_t at) const {
    const unsigned v = (static_cast<unsigned>(data_[at]) << 16) | (static_cast<unsigned>(data_[at + 1]) << 8) | data_[at + 2];
    return ((v * 2654435761u) >> 17) & (kHashSize - 1);
  }

  std::span<const BYTE> data_;
  std::vector<std::size_t> head_;
  std::vector<std::size_t> prev_;
};

// Collects up to eight items behind their flag byte.
class ItemWriter {
 public:
  explicit ItemWriter(std::vector<BYTE>& out) : out_(out) {}
  void Literal(BYTE b) {
    Begin();
    out_[flagAt_] |= static_cast<BYTE>(1u << count_);
    out_.push_back(b);
    ++count_;
  }
  void Match(std::size_t from, unsigned len) {
    Begin();
    // Source offset 0 lies at window position 4080 (0xFF0), offset 16 at 0. For 0xFF0 and length 5
    // the bytes are F0 and F2.
    const unsigned pos = static_cast<unsigned>((kStart + from) & kWindowMask);
    out_.push_back(static_cast<BYTE>(pos & 0xFF));
    out_.push_back(static_cast<BYTE>(((pos >> 4) & 0xF0) | (len - kMinMatch)));
    ++count_;
  }

 private:
  void Begin() {
    // The flag byte is opened only when an item needs it, so empty data gets none. It is kept by
    // index because out_ may move as it grows.
    if (count_ == 8 || !started_) {
      flagAt_ = out_.size();
      out_.push_back(0);
      count_ = 0;
      started_ = true;
    }
  }
  std::vector<BYTE>& out_;
  std::size_t flagAt_ = 0;
  unsigned count_ = 0;
  bool started_ = false;
};

}  // namespace

std::vector<BYTE> Compress(std::span<const BYTE> data, BYTE missingChar) {
  SzddHeader header;
  header.missingChar = missingChar;
  header.length = static_cast<DWORD>(std::min<std::size_t>(data.size(), 0xFFFFFFFF));
  std::vector<BYTE> out = WriteHeader(header);
  out.reserve(kHeaderSize + data.size() + data.size() / 8 + 1);
  MatchFinder finder(data);
  ItemWriter items(out);
  std::size_t at = 0;
  while (at < data.size()) {
    const auto [len, from] = finder.Longest(at);
    if (len == 0) {
      items.Literal(data[at]);
      finder.Insert(at);
      ++at;
      continue;
    }
    items.Match(from, len);
    // Positions inside the match go into the chains too, so that later matches can start there.
    for (unsigned i = 0; i < len; ++i) finder.Insert(at + i);
    at += len;
  }
  return out;
}

std::string CompressedName(std::string_view name, BYTE* replaced) {
  std::string out(name);
  BYTE was = 0;
  if (out.size() >= 4 && out[out.size() - 4] == '.') {
    was = static_cast<BYTE>(out.back());
    out.back() = '_';
  } else {
    out.push_back('_');
  }
  if (replaced) *replaced = was;
  return out;
}

}  // namespace lz
