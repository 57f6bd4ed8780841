#include "notebook/model/compress.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/kernel/task.h"

namespace {

constexpr int kCodes = 8192;
constexpr WORD kNoCode = 0x1FFF;
constexpr WORD kFirstFree = 256;
constexpr WORD kLastCode = 8190;
constexpr int kCodeBits = 13;
constexpr int kMaxString = 100;  // the update makes no longer string
constexpr int kMaxMatch = 101;   // the match buffer, and the longest walk the decoder makes
constexpr int kStringsPerUpdate = 4;
constexpr DWORD kRawBelow = 20;      // destinations smaller than this get a raw copy
constexpr DWORD kBlockMinimum = 1024;  // CompressBlock packs no shorter source
constexpr DWORD kOldHeaderSize = 8;

constexpr std::array<BYTE, 4> kMagic = {0xA8, 0x4D, 0x44, 0x02};
constexpr std::array<BYTE, 4> kOldMagic = {0xA8, 0x4D, 0x50, 0xA8};

enum class Direction { None, Compressing, Decompressing };

// The trie of codes. A (parent, byte) pair names at most one child, so a
// hash of the pairs with a chain per bucket finds a child in a step or two;
// a count of children and a bitmap of the codes that have any replace the
// sibling lists, whose order never shows in the codes.
struct Dictionary {
  static constexpr int kBucketBits = 14;
  static constexpr DWORD kBuckets = 1u << kBucketBits;
  static constexpr DWORD kPairMask = 0x1FFFFF;  // parent << 8 | byte
  static constexpr int kLengthShift = 21;       // the string's length above the pair
  static constexpr DWORD kLengthCap = 0x7FF;    // longer strings are never coded

  struct Node {
    DWORD key;   // length << 21 | parent << 8 | byte
    WORD prev;   // the link that holds this code: a code, or kCodes + its bucket
    WORD children;
  };

  std::array<Node, kCodes> node{};
  // The chains: next[c] follows code c, next[kCodes + b] is the first code
  // of bucket b; 0 ends a chain (code 0 is never in one).
  std::array<WORD, kCodes + kBuckets> next{};
  std::array<std::uint64_t, kCodes / 64> parents{};  // bit set: the code has children or is never recycled
  WORD nextFree = kFirstFree;
  WORD recycle = kFirstFree;
  WORD last = kNoCode;  // the last code coded or decoded, and its length (0: none)
  int lastLength = 0;

  Dictionary() {
    for (DWORD c = 0; c < 256; ++c) node[c].key = (1u << kLengthShift) | (DWORD{kNoCode} << 8) | c;
  }

  void Reset() {
    next.fill(0);
    for (Node& n : node) n.children = 0;
    parents.fill(0);
    // The byte codes and 0x1FFF are never recycled.
    for (int i = 0; i < 256 / 64; ++i) parents[i] = ~std::uint64_t{0};
    parents[kCodes / 64 - 1] |= std::uint64_t{1} << 63;
    nextFree = recycle = kFirstFree;
    last = kNoCode;
    lastLength = 0;
    lastGained = false;
  }

  static DWORD Head(DWORD pair) { return kCodes + ((pair * 0x9E3779B1u) >> (32 - kBucketBits)); }

  WORD Find(WORD p, BYTE b) const {
    const DWORD pair = (DWORD{p} << 8) | b;
    WORD c = next[Head(pair)];
    while (c != 0 && (node[c].key & kPairMask) != pair) c = next[c];
    return c;
  }
  bool Defined(WORD code) const { return code < nextFree; }
  WORD Parent(WORD c) const { return static_cast<WORD>((node[c].key & kPairMask) >> 8); }
  BYTE Byte(WORD c) const { return static_cast<BYTE>(node[c].key); }
  int Length(WORD c) const { return static_cast<int>(node[c].key >> kLengthShift); }

  void Link(WORD c, WORD p, BYTE b) {
    Node& up = node[p];
    const DWORD length = std::min(kLengthCap, (up.key >> kLengthShift) + 1);
    const DWORD pair = (DWORD{p} << 8) | b;
    ++up.children;
    parents[p / 64] |= std::uint64_t{1} << (p % 64);
    lastGained |= p == watch;
    const DWORD head = Head(pair);
    const WORD first = next[head];
    node[c].key = (length << kLengthShift) | pair;
    node[c].prev = static_cast<WORD>(head);
    next[c] = first;
    node[first].prev = c;  // first 0: code 0's link, never read
    next[head] = c;
  }

  void Unlink(WORD c) {
    const WORD p = Parent(c);
    const std::uint64_t none = (--node[p].children == 0) & (p >= kFirstFree);
    parents[p / 64] &= ~(none << (p % 64));
    const WORD before = node[c].prev, after = next[c];
    next[before] = after;
    node[after].prev = before;
  }

  // The first code from `from` on (wrapping after 8190 to 256) that has no
  // children and is not `skip`.
  WORD NextChildless(WORD from, WORD skip) const {
    const WORD c = from > kLastCode ? kFirstFree : from;
    const std::uint64_t near = ~parents[c / 64] >> (c % 64);
    if (near != 0) {
      const WORD found = static_cast<WORD>(c + __builtin_ctzll(near));
      if (found != skip) return found;
    }
    for (WORD start = c; start != kNoCode; start = start == kFirstFree ? kNoCode : kFirstFree) {
      for (DWORD i = start / 64; i < kCodes / 64; ++i) {
        std::uint64_t free = ~parents[i];
        if (i == start / 64) free &= ~std::uint64_t{0} << (start % 64);
        for (; free != 0; free &= free - 1) {
          const WORD found = static_cast<WORD>(i * 64 + static_cast<DWORD>(__builtin_ctzll(free)));
          if (found != skip) return found;
        }
      }
    }
    return kNoCode;
  }

  // A code for a new string under p: the next free one, or else the next
  // code from the recycle position on that is not p and has no children,
  // taken out of the trie. kNoCode only if there is none.
  WORD Take(WORD p) {
    if (nextFree <= kLastCode) return nextFree++;
    const WORD c = NextChildless(recycle, p);
    if (c == kNoCode) return kNoCode;
    Unlink(c);
    recycle = static_cast<WORD>(c + 1);
    return c;
  }

  // After code (whose string m is n bytes) was coded: the strings of the
  // previous code followed by the first one to four bytes of m, none longer
  // than 100 bytes, are added where missing. lastMissed: the coder's match of
  // the previous code ended because it had no child for m[0], so unless the
  // update after it gave it children, the first string is known missing.
  void Update(WORD code, const BYTE* m, int n, bool lastMissed = false) {
    const bool skipFirst = lastMissed && !lastGained;
    watch = code;
    lastGained = false;
    if (lastLength > 0) {
      WORD p = last;
      int k = 0;
      const int end = std::min({kStringsPerUpdate, n, kMaxString - lastLength});
      if (!skipFirst) {
        for (; k < end; ++k) {
          const WORD c = Find(p, m[k]);
          if (c == 0) break;
          p = c;
        }
      }
      for (; k < end; ++k) {
        const WORD c = Take(p);
        if (c == kNoCode) break;
        Link(c, p, m[k]);
        p = c;
      }
    }
    last = code;
    lastLength = n;
  }

 private:
  WORD watch = kNoCode;     // the code of the running update
  bool lastGained = false;  // it was given a child there
};

struct CoderState {
  Dictionary dict;
  Direction direction = Direction::None;

  // Resets the dictionary unless the call continues a block of its own
  // direction; the dictionary then belongs to that direction.
  Dictionary& Begin(Direction d, WORD flags) {
    if (!(flags & PACK_CONTINUE) || direction != d) dict.Reset();
    direction = d;
    return dict;
  }
};

CoderState& State() { return kernel::TaskState<CoderState>(); }

void Put32(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}

DWORD Get32(const BYTE* p) {
  return DWORD{p[0]} | (DWORD{p[1]} << 8) | (DWORD{p[2]} << 16) | (DWORD{p[3]} << 24);
}

void Report(DWORD* p, DWORD v) {
  if (p) *p = v;
}

bool HasMagic(const BYTE* src, DWORD srcLen, const std::array<BYTE, 4>& magic) {
  return srcLen >= magic.size() && std::equal(magic.begin(), magic.end(), src);
}

// ---- compression

// Codes into 32-bit words from the most significant bit down, one stored
// word costing 4 bytes of capacity.
class CodeWriter {
 public:
  CodeWriter(BYTE* out, std::int64_t capacity) : out_(out), capacity_(capacity) {}

  // False when the capacity ran out while bits of this code are pending.
  bool Put(WORD code) {
    acc_ = (acc_ << kCodeBits) | code;
    bits_ += kCodeBits;
    if (bits_ >= 32) {
      bits_ -= 32;
      Store(static_cast<DWORD>(acc_ >> bits_));
      if (capacity_ == 0 && bits_ > 0) return false;
    }
    return true;
  }
  bool Full() const { return capacity_ <= 0; }
  // The pending bits, left-aligned, as a last word (there is capacity for
  // them whenever Put has not failed).
  void Flush() {
    if (bits_ > 0) Store(static_cast<DWORD>(acc_ << (32 - bits_)));
    bits_ = 0;
  }
  DWORD Written() const { return PACK_HEADER_SIZE + 4 * words_; }

 private:
  void Store(DWORD word) {
    Put32(out_ + 4 * words_, word);
    ++words_;
    capacity_ -= 4;
  }

  BYTE* out_;
  std::int64_t capacity_;
  std::uint64_t acc_ = 0;
  int bits_ = 0;
  DWORD words_ = 0;
};

int CopyRaw(DWORD* pOutLen, DWORD* pLeft, BYTE* dst, DWORD dstSize, const BYTE* src, DWORD srcLen) {
  const DWORD n = std::min(dstSize, srcLen);
  if (n > 0) std::memmove(dst, src, n);
  Report(pOutLen, n);
  Report(pLeft, srcLen - n);
  return n == srcLen ? PACK_DONE : PACK_PARTIAL;
}

// Codes longest matches until the source or the capacity runs out; answers
// the bytes of src that the stored codes stand for (all of it when done).
DWORD CodeMatches(Dictionary& dict, CodeWriter& writer, const BYTE* src, DWORD srcLen) {
  DWORD pos = 0;
  bool missed = false;  // the previous match ended for want of a child
  while (pos < srcLen && !writer.Full()) {
    WORD code = src[pos];
    int n = 1;
    const int most = static_cast<int>(std::min<DWORD>(kMaxMatch, srcLen - pos));
    bool miss = false;
    while (n < most) {
      const WORD c = dict.Find(code, src[pos + n]);
      if (c == 0) {
        miss = true;
        break;
      }
      code = c;
      ++n;
    }
    if (!writer.Put(code)) break;  // this match is given back
    dict.Update(code, src + pos, n, missed);
    missed = miss;
    pos += n;
  }
  return pos;
}

// ---- decompression

// Codes from words of Bits bits, most significant bit first; after the last
// word the missing bits are zeros and that code is the last.
template <int Bits>
class CodeReader {
 public:
  CodeReader(const BYTE* words, DWORD count) : words_(words), count_(count) {}

  bool Next(WORD& code) {
    if (bits_ < kCodeBits && next_ < count_) {
      acc_ = (acc_ << Bits) | Load(next_++);
      bits_ += Bits;
    }
    if (bits_ == 0) return false;
    if (bits_ < kCodeBits) {
      code = static_cast<WORD>((acc_ << (kCodeBits - bits_)) & kNoCode);
      bits_ = 0;
    } else {
      bits_ -= kCodeBits;
      code = static_cast<WORD>((acc_ >> bits_) & kNoCode);
    }
    return true;
  }

 private:
  std::uint64_t Load(DWORD i) const {
    const BYTE* p = words_ + i * (Bits / 8);
    return Bits == 32 ? Get32(p) : (DWORD{p[0]} | (DWORD{p[1]} << 8));
  }

  const BYTE* words_;
  DWORD count_;
  DWORD next_ = 0;
  std::uint64_t acc_ = 0;
  int bits_ = 0;
};

// Decodes codes into dst until `length` bytes are written. Answers the bytes
// written; fewer than `length` when the codes end early or a code is not
// defined yet (a code always exists in the decoder before it is read, as
// the update that makes it follows the code the coder matched it in).
template <int Bits>
DWORD DecodeCodes(Dictionary& dict, CodeReader<Bits> reader, BYTE* dst, DWORD length) {
  std::array<BYTE, kMaxMatch> cut{};
  DWORD pos = 0;
  WORD code = 0;
  while (pos < length && reader.Next(code)) {
    if (!dict.Defined(code)) break;
    const int n = dict.Length(code);
    if (n > kMaxMatch) break;  // the coder never matches so long a string
    const bool whole = length - pos >= static_cast<DWORD>(n);
    BYTE* m = whole ? dst + pos : cut.data();
    WORD c = code;
    for (int i = n; i-- > 0; c = dict.Parent(c)) m[i] = dict.Byte(c);
    const DWORD take = whole ? n : length - pos;
    if (!whole) std::memcpy(dst + pos, m, take);
    dict.Update(code, m, n);
    pos += take;
  }
  return pos;
}

// Decodes the codes of a block whose header said `length` bytes.
template <int Bits>
int DecodeBlock(DWORD* pOutLen, BYTE* dst, DWORD dstSize, const BYTE* codes, DWORD codeBytes, DWORD length) {
  if (length > dstSize) {
    Report(pOutLen, length);
    return UNPACK_FAILED;
  }
  CoderState& state = State();
  const DWORD done = DecodeCodes<Bits>(state.dict, CodeReader<Bits>(codes, codeBytes / (Bits / 8)), dst, length);
  if (done < length) {
    state.direction = Direction::None;  // a corrupt block leaves nothing to continue
    Report(pOutLen, done);
    return UNPACK_FAILED;
  }
  Report(pOutLen, length);
  return UNPACK_DONE;
}

}  // namespace

int PacketCompress(DWORD* pOutLen, DWORD* pLeft, void* dstv, DWORD dstSize, const void* srcv, DWORD srcLen,
                   WORD flags) {
  auto* dst = static_cast<BYTE*>(dstv);
  const auto* src = static_cast<const BYTE*>(srcv);
  if (!dst) dstSize = 0;
  if (!src) srcLen = 0;
  CoderState& state = State();
  if (dstSize < kRawBelow) {
    state.direction = Direction::None;  // as after every raw copy: no block to continue
    return CopyRaw(pOutLen, pLeft, dst, dstSize, src, srcLen);
  }
  Dictionary& dict = state.Begin(Direction::Compressing, flags);
  std::copy(kMagic.begin(), kMagic.end(), dst);
  Put32(dst + 4, srcLen);
  std::fill(dst + 8, dst + PACK_HEADER_SIZE, BYTE{0});
  // The code words never make the block longer than the source.
  const std::int64_t capacity = std::int64_t{std::min(dstSize, srcLen) & ~DWORD{3}} - PACK_HEADER_SIZE;
  CodeWriter writer(dst + PACK_HEADER_SIZE, capacity);
  const DWORD taken = capacity > 0 ? CodeMatches(dict, writer, src, srcLen) : 0;
  if (srcLen > 0 && taken == srcLen) {
    writer.Flush();
    Report(pOutLen, writer.Written());
    Report(pLeft, 0);
    return PACK_DONE;
  }
  if (taken > writer.Written()) {
    Put32(dst + 4, taken);
    Report(pOutLen, writer.Written());
    Report(pLeft, srcLen - taken);
    return PACK_PARTIAL;
  }
  state.direction = Direction::None;
  const int copied = CopyRaw(pOutLen, pLeft, dst, dstSize, src, srcLen);
  return copied == PACK_DONE ? PACK_RAW : PACK_RAW_PARTIAL;
}

int PacketDecompress(DWORD* pOutLen, void* dstv, DWORD dstSize, const void* srcv, DWORD srcLen, WORD flags) {
  auto* dst = static_cast<BYTE*>(dstv);
  const auto* src = static_cast<const BYTE*>(srcv);
  if (!dst) dstSize = 0;
  if (!src) srcLen = 0;
  CoderState& state = State();
  state.Begin(Direction::Decompressing, flags);
  if (srcLen >= PACK_HEADER_SIZE && HasMagic(src, srcLen, kMagic)) {
    const DWORD codeBytes = (srcLen - PACK_HEADER_SIZE) & ~DWORD{3};
    return DecodeBlock<32>(pOutLen, dst, dstSize, src + PACK_HEADER_SIZE, codeBytes, Get32(src + 4));
  }
  if (srcLen > kOldHeaderSize && HasMagic(src, srcLen, kOldMagic)) {
    const int result = DecodeBlock<16>(pOutLen, dst, dstSize, src + kOldHeaderSize, srcLen - kOldHeaderSize,
                                       Get32(src + 4));
    state.direction = Direction::None;
    return result;
  }
  state.direction = Direction::None;
  Report(pOutLen, srcLen);
  if (srcLen > dstSize) return UNPACK_FAILED;
  if (srcLen > 0) std::memmove(dst, src, srcLen);
  return UNPACK_DONE;
}

DWORD CompressBlock(void* dst, DWORD dstSize, const void* src, DWORD srcLen) {
  if (srcLen < kBlockMinimum) return 0;
  DWORD outLen = 0;
  DWORD left = 0;
  return PacketCompress(&outLen, &left, dst, dstSize, src, srcLen, 0) == PACK_DONE ? outLen : 0;
}

DWORD DecompressBlock(void* dst, DWORD dstSize, const void* src, DWORD srcLen) {
  DWORD outLen = 0;
  PacketDecompress(&outLen, dst, dstSize, src, srcLen, 0);
  return outLen;
}
