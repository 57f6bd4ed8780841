// Today's packet coder, kept beside the benchmark as the reference the
// rebuilt coder is measured against in the same run (same bytes, other code).
#include "bench/compress_ref.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/kernel/task.h"

namespace compress_ref {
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
//
// The pair (21 bits) is multiplied by an odd number modulo 2^21, which is a
// bijection: its top 15 bits pick the bucket and its low 6 bits (the tag)
// tell the pairs of one bucket apart exactly. A chain entry holds a code and
// its tag in one word, so a lookup compares entries without reading the
// code's record.
struct Dictionary {
  static constexpr int kPairBits = 21;
  static constexpr DWORD kPairMask = (1u << kPairBits) - 1;  // parent << 8 | byte
  static constexpr DWORD kMix = 0x1779B1;                    // odd
  static constexpr int kTagBits = 6;
  static constexpr DWORD kBuckets = 1u << (kPairBits - kTagBits);
  static constexpr DWORD kCodeMask = 0x1FFF;  // an entry: tag << 13 | code
  static constexpr int kLengthShift = kPairBits;  // the string's length above the pair
  static constexpr DWORD kLengthCap = 0x7FF;      // longer strings are never coded
  static constexpr DWORD kNowhere = 0xFFFFFFFF;   // no occurrence in this call's output
  static constexpr int kPrefetchAhead = 6;        // codes
  // Added to the child counts of the byte codes, which are never taken, so
  // that no count of theirs reaches 0 (a code has at most 256 children).
  static constexpr WORD kPinned = 0x8000;

  std::array<DWORD, kCodes> key{};  // length << 21 | parent << 8 | byte
  // The chains: link[c] is the entry after code c, link[kCodes + b] the
  // first entry of bucket b; 0 ends a chain (code 0 is never in one).
  std::array<DWORD, kCodes + kBuckets> link{};
  std::array<WORD, kCodes> prev{};  // the link that holds code c's entry
  static_assert(kCodes + kBuckets <= 0x10000, "prev holds link indexes");
  std::array<WORD, kCodes> children{};
  std::array<std::uint64_t, kCodes / 64> parents{};  // bit set: the code has children or is never recycled
  // Decoding: where the code's string occurs in this call's output, or
  // kNowhere (codes of an earlier block, whose output is elsewhere).
  std::array<DWORD, kCodes> at{};
  WORD nextFree = kFirstFree;
  WORD recycle = kFirstFree;
  WORD last = kNoCode;  // the last code coded or decoded, and its length (0: none)
  int lastLength = 0;
  DWORD lastAt = kNowhere;  // decoding: where the last code's string was written
  bool lastGained = false;  // the last code was given a child in the update after it

  Dictionary() {
    for (DWORD c = 0; c < 256; ++c) key[c] = (1u << kLengthShift) | (DWORD{kNoCode} << 8) | c;
  }

  void Reset() {
    link.fill(0);
    std::fill(children.begin(), children.begin() + kFirstFree, kPinned);
    std::fill(children.begin() + kFirstFree, children.end(), WORD{0});
    parents.fill(0);
    // The byte codes and 0x1FFF are never recycled.
    for (int i = 0; i < 256 / 64; ++i) parents[i] = ~std::uint64_t{0};
    parents[kCodes / 64 - 1] |= std::uint64_t{1} << 63;
    nextFree = recycle = kFirstFree;
    last = kNoCode;
    lastLength = 0;
    lastGained = false;
  }

  static DWORD Mixed(DWORD pair) { return (pair * kMix) & kPairMask; }
  static DWORD Head(DWORD mixed) { return kCodes + (mixed >> kTagBits); }
  static DWORD Tag(DWORD mixed) { return (mixed & ((1u << kTagBits) - 1)) << kCodeBits; }

  // The child of p with byte b, 0 when there is none.
  WORD Find(WORD p, BYTE b) const {
    const DWORD mixed = Mixed((DWORD{p} << 8) | b);
    const DWORD tag = Tag(mixed);
    DWORD e = link[Head(mixed)];
    while (e != 0 && (e & ~kCodeMask) != tag) e = link[e & kCodeMask];
    return static_cast<WORD>(e & kCodeMask);
  }
  void Prefetch(WORD p, BYTE b) const { __builtin_prefetch(&link[Head(Mixed((DWORD{p} << 8) | b))]); }
  bool Defined(WORD code) const { return code < nextFree; }
  WORD Parent(WORD c) const { return static_cast<WORD>((key[c] & kPairMask) >> 8); }
  BYTE Byte(WORD c) const { return static_cast<BYTE>(key[c]); }
  int Length(WORD c) const { return static_cast<int>(key[c] >> kLengthShift); }

  // Fetches what taking code c will touch; the recycle position walks the
  // codes in order, so the codes a little ahead are the next to be taken.
  void PrefetchVictim(WORD c) const {
    const DWORD pair = key[c] & kPairMask;
    __builtin_prefetch(&children[pair >> 8]);
    __builtin_prefetch(&link[Head(Mixed(pair))]);
  }
  // Fetches what the update after the next code reads of this one.
  void PrefetchCode(WORD c) const {
    __builtin_prefetch(&key[c]);
    __builtin_prefetch(&children[c]);
  }

  // Puts code c, the string of `length` bytes ending in pair, into its chain.
  void Chain(WORD c, DWORD pair, DWORD length) {
    const DWORD mixed = Mixed(pair);
    const DWORD head = Head(mixed);
    const DWORD first = link[head];
    key[c] = (length << kLengthShift) | pair;
    prev[c] = static_cast<WORD>(head);
    link[c] = first;
    prev[first & kCodeMask] = c;  // first 0: code 0's link, never read
    link[head] = Tag(mixed) | c;
  }

  // Takes code c, which has no children, out of the trie.
  void Unlink(WORD c) {
    const DWORD pair = key[c] & kPairMask;
    const WORD p = static_cast<WORD>(pair >> 8);
    const std::uint64_t none = --children[p] == 0;
    parents[p / 64] &= ~(none << (p % 64));
    const WORD before = prev[c];
    const DWORD after = link[c];
    link[before] = after;
    prev[after & kCodeMask] = before;  // after 0: code 0's link, never read
  }

  // The first code from `from` on (wrapping after 8190 to 256) that has no
  // children and is not `skip`.
  WORD NextChildless(WORD from, WORD skip) const {
    const WORD c = from > kLastCode ? kFirstFree : from;
    const std::uint64_t near = ~parents[c / 64] >> (c % 64);
    if (near != 0) [[likely]] {
      const WORD found = static_cast<WORD>(c + __builtin_ctzll(near));
      if (found != skip) [[likely]] return found;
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

  // After code (whose string m is n bytes) was coded: the strings of the
  // previous code followed by the first one to four bytes of m, none longer
  // than 100 bytes, are added where missing. lastMissed: the coder's match of
  // the previous code ended because it had no child for m[0], so unless the
  // update after it gave it children, the first string is known missing.
  // Decoding (Track): m was written at offset mAt of the output, just after
  // the previous code's string, so each new string P + m[0..k] occurs where
  // P's string does (lastAt), k + 1 bytes longer. P still stands for the
  // string written there: the codes of its path have children and are not
  // taken, and P itself can only be taken in the update right after it,
  // which then forgets its place (Add).
  template <bool Track = false>
  void Update(WORD code, const BYTE* m, int n, bool lastMissed = false, DWORD mAt = kNowhere) {
    bool gained = false;
    if (lastLength > 0) {
      WORD p = last;
      int k = 0;
      const int end = std::min({kStringsPerUpdate, n, kMaxString - lastLength});
      if (!(lastMissed && !lastGained)) {
        for (; k < end; ++k) {
          const WORD c = Find(p, m[k]);
          if (c == 0) break;
          p = c;
        }
      }
      if (k < end) gained = Add<Track>(code, p, m + k, end - k, mAt);
    }
    last = code;
    lastLength = n;
    lastGained = gained;
    if constexpr (Track) lastAt = mAt;
  }

 private:
  // Adds the strings p + s[0], p + s[0] s[1], ... (count of them) under the
  // existing code p; true when code was given a child. Decoding: mAt becomes
  // kNowhere when code itself, childless, is taken for one of the strings,
  // as m is then no longer its string.
  template <bool Track>
  bool Add(WORD code, WORD p, const BYTE* s, int count, DWORD& mAt) {
    // Locals, as stores into the arrays might otherwise alias them.
    WORD free = nextFree;
    WORD from = recycle;
    bool gained = false;
    DWORD length = 0;
    for (int i = 0; i < count; ++i) {
      WORD c;
      if (free <= kLastCode) [[unlikely]] {
        c = free++;
      } else {
        c = NextChildless(from, p);
        if (c == kNoCode) [[unlikely]] break;
        if (c + kPrefetchAhead <= kLastCode) [[likely]] PrefetchVictim(static_cast<WORD>(c + kPrefetchAhead));
        Unlink(c);
        from = static_cast<WORD>(c + 1);
      }
      if (i == 0) {
        ++children[p];
        length = std::min(kLengthCap, (key[p] >> kLengthShift) + 1);
      } else {
        children[p] = 1;  // p was taken just before: it had no children
        ++length;
      }
      parents[p / 64] |= std::uint64_t{1} << (p % 64);
      gained |= p == code;
      Chain(c, (DWORD{p} << 8) | s[i], length);
      if constexpr (Track) {
        at[c] = lastAt;
        if (c == code) mAt = kNowhere;
      }
      p = c;
    }
    nextFree = free;
    recycle = from;
    return gained;
  }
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
    // The next match starts with a lookup of its first two bytes, known now:
    // its bucket is fetched while the update runs.
    if (n + 1 < static_cast<int>(srcLen - pos)) dict.Prefetch(src[pos + n], src[pos + n + 1]);
    dict.PrefetchCode(code);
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

// Writes the n-byte string of code c at out by walking its parents.
void WalkString(const Dictionary& dict, WORD c, int n, BYTE* out) {
  for (int i = n; i-- > 0; c = dict.Parent(c)) out[i] = dict.Byte(c);
}

// Copies an earlier occurrence (from + n <= to: the string was made from
// output already written) in 16-byte steps through a register. A step may
// read and write up to 15 bytes past the string; the caller leaves room for
// them, and bytes written there are rewritten by the strings that follow.
void CopyEarlier(BYTE* to, const BYTE* from, int n) {
  for (int i = 0; i < n; i += 16) {
    BYTE step[16];
    std::memcpy(step, from + i, 16);
    std::memcpy(to + i, step, 16);
  }
}

// Decodes codes into dst until `length` bytes are written. Answers the bytes
// written; fewer than `length` when the codes end early or a code is not
// defined yet (a code always exists in the decoder before it is read, as
// the update that makes it follows the code the coder matched it in).
template <int Bits>
DWORD DecodeCodes(Dictionary& dict, CodeReader<Bits> reader, BYTE* dst, DWORD length) {
  // Strings of earlier blocks are not in this output.
  std::fill(dict.at.begin() + kFirstFree, dict.at.end(), Dictionary::kNowhere);
  dict.lastAt = Dictionary::kNowhere;
  std::array<BYTE, kMaxMatch> cut{};
  DWORD pos = 0;
  WORD code = 0;
  while (pos < length && reader.Next(code)) {
    if (!dict.Defined(code)) [[unlikely]] break;
    const int n = dict.Length(code);
    if (n > kMaxMatch) [[unlikely]] break;  // the coder never matches so long a string
    const DWORD room = length - pos;
    BYTE* m = dst + pos;
    if (n == 1) {
      *m = static_cast<BYTE>(code);
    } else if (room < static_cast<DWORD>(n)) {
      m = cut.data();  // the last string, cut at the unpacked length
      WalkString(dict, code, n, m);
      std::memcpy(dst + pos, m, room);
    } else if (const DWORD from = dict.at[code]; from == Dictionary::kNowhere) {
      WalkString(dict, code, n, m);
    } else if (room >= static_cast<DWORD>(n) + 15) [[likely]] {
      CopyEarlier(m, dst + from, n);
    } else {
      std::memcpy(m, dst + from, n);
    }
    dict.Update<true>(code, m, n, false, pos);
    pos += std::min<DWORD>(room, n);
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

}  // namespace compress_ref
