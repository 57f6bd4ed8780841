#include "notebook/model/compress.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/kernel/pagemem.h"
#include "platform/kernel/task.h"

namespace {

constexpr int kCodes = 8192;
constexpr DWORD kNoCode = 0x1FFF;
constexpr DWORD kFirstFree = 256;
constexpr DWORD kLastCode = 8190;
constexpr int kCodeBits = 13;
constexpr int kMaxString = 100;  // the update makes no longer string
constexpr int kMaxMatch = 101;   // the match buffer, and the longest walk the decoder makes
constexpr int kStringsPerUpdate = 4;
constexpr DWORD kRawBelow = 20;        // destinations smaller than this get a raw copy
constexpr DWORD kBlockMinimum = 1024;  // CompressBlock packs no shorter source
constexpr DWORD kOldHeaderSize = 8;

constexpr std::array<BYTE, 4> kMagic = {0xA8, 0x4D, 0x44, 0x02};
constexpr std::array<BYTE, 4> kOldMagic = {0xA8, 0x4D, 0x50, 0xA8};

enum class Direction { None, Compressing, Decompressing };

// A (parent, byte) pair as one number: byte << 13 | parent. The coder's child
// table is indexed by it, byte-major, so that the children of all codes by
// one common byte lie together in one 16 KB column.
DWORD Slot(DWORD parent, BYTE b) { return (DWORD{b} << kCodeBits) | parent; }
DWORD SlotParent(DWORD slot) { return slot & kNoCode; }

// The number of children of each code, for the search for a code to
// recycle. The byte codes are pinned above any real count (a code has at
// most 256 children) and are never searched; the count of 0x1FFF, never a
// parent, stays 0 and ends every search; the vector loads read up to 63
// counts past it.
struct ChildCounts {
  static constexpr WORD kPinned = 0x8000;
  alignas(16) std::array<WORD, kCodes + 64> n{};

  void Reset() {
    std::fill(n.begin(), n.begin() + kFirstFree, kPinned);
    std::fill(n.begin() + kFirstFree, n.end(), WORD{0});
  }
};

// The first code from `from` on, below 8191, that has no children; 8191
// when there is none.
[[gnu::always_inline]] inline DWORD FirstChildless(const WORD* count, DWORD from) {
  const __m128i zero = _mm_setzero_si128();
  for (DWORD c = from;; c += 16) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(count + c));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(count + c + 8));
    const auto empty = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(lo, zero), _mm_cmpeq_epi16(hi, zero))));
    if (empty != 0) return c + static_cast<DWORD>(std::countr_zero(empty));
  }
}

[[gnu::noinline]] DWORD FirstChildlessFromStart(const WORD* count) { return FirstChildless(count, kFirstFree); }

// The first code from `from` on (wrapping after 8190 to 256) that has no
// children, kNoCode when there is none. Sixteen counts at a time: most codes
// have children, so a code-by-code loop would mispredict on nearly every
// code it passes. The caller has counted a child for the code it skips.
// The coder searches afresh each time; for the decoder, whose time goes into
// the update rather than into lookups, a kept window (Rover) is faster.
[[gnu::always_inline]] inline DWORD NextChildless(const WORD* count, DWORD from) {
  const DWORD found = FirstChildless(count, from);
  if (found != kNoCode) [[likely]]
    return found;
  return FirstChildlessFromStart(count);
}

// The codes without children among the 64 from `from` on, as a mask.
[[gnu::always_inline]] inline std::uint64_t Childless64(const WORD* count, DWORD from) {
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(count + from + 16 * i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(count + from + 16 * i + 8));
    const auto m16 = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(lo, zero), _mm_cmpeq_epi16(hi, zero))));
    mask |= std::uint64_t{m16} << (16 * i);
  }
  return mask;
}

// The decoder's recycle position, and which of the 64 codes of a window
// that starts at or before it have no children, as a mask (bits below the
// position clear). Taking a code is then a few bit operations instead of a
// search whose result the next search waits for; the counts are read again
// when the mask is used up. The owner keeps the mask true by telling of
// every count that rises from 0 or falls to 0.
class Rover {
 public:
  explicit Rover(DWORD from) : from_(from), base_(from - kWindow) {}  // an empty window
  DWORD Position() const { return from_; }

  // A child is about to be counted for p.
  [[gnu::always_inline]] void Counted(DWORD p) {
    const DWORD d = p - base_;
    if (d < kWindow) mask_ &= ~(std::uint64_t{1} << d);
  }
  // A child of q was taken away; `left` is its count now. The mask changes
  // under a branch, never through arithmetic on `left`: a take must not
  // wait for the count's load (branch-free, this is 10 to 25% slower).
  [[gnu::always_inline]] void Uncounted(DWORD q, WORD left) {
    const DWORD d = q - base_;
    if (d < kWindow) [[unlikely]] {
      if (q >= from_ && left == 0) mask_ |= std::uint64_t{1} << d;
    }
  }

  // The first code from the position on (wrapping after 8190 to 256) that
  // has no children, kNoCode when there is none; the position moves past it.
  [[gnu::always_inline]] DWORD Take(const WORD* count) {
    if (mask_ == 0) [[unlikely]] {
      if (!Refill(count)) return kNoCode;
    }
    const DWORD c = base_ + static_cast<DWORD>(std::countr_zero(mask_));
    mask_ &= mask_ - 1;
    from_ = c + 1;
    return c;
  }

 private:
  static constexpr DWORD kWindow = 64;

  struct Window {
    DWORD base;
    std::uint64_t mask;
  };
  // The first window from `from` on with a childless code below 0x1FFF; at
  // the latest the window that holds 0x1FFF, whose mask then has none.
  [[gnu::noinline]] static Window Scan(const WORD* count, DWORD from) {
    Window w{from, 0};
    for (;; w.base += kWindow) {
      w.mask = Childless64(count, w.base);
      if (w.base + kWindow > kNoCode) {
        w.mask &= (std::uint64_t{1} << (kNoCode - w.base)) - 1;  // 0x1FFF and the counts past it
        return w;
      }
      if (w.mask != 0) return w;
    }
  }
  // The next window with a childless code, from the position on and then
  // from the first code after the last; false when there is none.
  bool Refill(const WORD* count) {
    Window w = Scan(count, from_);
    if (w.mask == 0) w = Scan(count, kFirstFree);
    if (w.mask == 0) {
      *this = Rover(from_);
      return false;
    }
    base_ = w.base;
    mask_ = w.mask;
    return true;
  }

  DWORD from_;
  DWORD base_;
  std::uint64_t mask_ = 0;
};

// ---- the coder's dictionary

// The child table: for each slot (byte << 13 | parent) the child code, 0 for
// none (code 0 is never a child). 2^21 entries of 16 bits, 4 MiB of fresh
// anonymous memory on huge pages, which reads as zeros and is never cleared
// whole: a reset clears only the slots of the codes then defined.
class ChildTable {
 public:
  static constexpr std::size_t kEntries = std::size_t{1} << 21;
  static constexpr std::size_t kBytes = kEntries * sizeof(WORD);

  WORD* Data() const { return static_cast<WORD*>(memory_.data()); }

 private:
  kernel::PageMemory memory_{kBytes};
};

struct Encoder {
  ChildTable child;
  std::array<DWORD, kCodes> key{};  // the slot of each code from 256 on
  ChildCounts counts;
  DWORD nextFree = kFirstFree;
  DWORD recycle = kFirstFree;
  DWORD last = kNoCode;  // the last code coded, and its length (0: none)
  int lastLength = 0;

  Encoder() { counts.Reset(); }

  void Reset() {
    WORD* const table = child.Data();
    for (DWORD c = kFirstFree; c < nextFree; ++c) table[key[c]] = 0;
    counts.Reset();
    nextFree = recycle = kFirstFree;
    last = kNoCode;
    lastLength = 0;
  }
};

// ---- the decoder's dictionary
//
// The decoder keeps no child table. The coder's match of a code ended because
// that code had no child for the next byte; only the update right after the
// code can have given it one. So the update after the next code looks only
// among the strings the update before it added (at most four, a chain, of
// which one at most is a child of that code). The first update of a call is
// the exception: the code before it ended the previous call's source, so it
// looks through all the codes.

struct Decoder {
  static constexpr int kLengthShift = 21;        // info: length << 21 | parent << 8 | byte
  static constexpr DWORD kPairMask = 0x1FFFFF;   // parent << 8 | byte
  static constexpr DWORD kLengthCap = 0x7FF;     // longer strings are never coded
  static constexpr DWORD kNowhere = 0xFFFFFFFF;  // no occurrence in this call's output

  // What a code stands for, and where its string was last written in this
  // call's output (kNowhere: not in it); side by side, as they are read and
  // written together.
  struct Entry {
    DWORD info;
    DWORD at;
  };
  std::array<Entry, kCodes> codes{};
  ChildCounts counts;
  DWORD nextFree = kFirstFree;
  DWORD recycle = kFirstFree;
  DWORD last = kNoCode;  // the last code decoded, and its length (0: none)
  int lastLength = 0;

  Decoder() {
    for (DWORD c = 0; c < 256; ++c) codes[c].info = (1u << kLengthShift) | (kNoCode << 8) | c;
    counts.Reset();
  }

  void Reset() {
    counts.Reset();
    nextFree = recycle = kFirstFree;
    last = kNoCode;
    lastLength = 0;
  }
};

struct CoderState {
  std::unique_ptr<Encoder> encoder;  // made on the first packing: its table is large
  Decoder decoder;
  Direction direction = Direction::None;

  // Resets the direction's dictionary unless the call continues a block of
  // its own direction; the dictionary then belongs to that direction.
  bool Keeps(Direction d, WORD flags) {
    const bool keep = (flags & PACK_CONTINUE) && direction == d;
    direction = d;
    return keep;
  }
};

CoderState& State() { return kernel::TaskState<CoderState>(); }

void Put32(BYTE* p, DWORD v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 4);
  } else {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
  }
}

DWORD Get32(const BYTE* p) {
  return DWORD{p[0]} | (DWORD{p[1]} << 8) | (DWORD{p[2]} << 16) | (DWORD{p[3]} << 24);
}

std::uint64_t Get64(const BYTE* p) {
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, 8);
  } else {
    for (int i = 8; i-- > 0;) v = (v << 8) | p[i];
  }
  return v;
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
  // Whether a word is complete follows no pattern a predictor learns, so
  // the word is stored every time and kept only when complete: the store
  // lands inside the capacity (the caller stops when it is used up) and an
  // incomplete word is stored again later.
  bool Put(DWORD code) {
    acc_ = (acc_ << kCodeBits) | code;
    bits_ += kCodeBits;
    const int complete = bits_ >= 32;
    Put32(out_ + 4 * std::size_t{words_}, static_cast<DWORD>(acc_ >> ((bits_ - 32) & 63)));
    words_ += static_cast<DWORD>(complete);
    capacity_ -= 4 * complete;
    bits_ -= 32 * complete;
    return capacity_ != 0 || bits_ == 0;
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
    Put32(out_ + 4 * std::size_t{words_}, word);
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

// The allocation state and the last code, copied into locals for the run of
// a call: stores into the tables could otherwise alias them, and the
// compiler would reload them after each.
struct Growth {
  DWORD nextFree;
  DWORD last;
  int lastLength;
};

// How many strings the update after a code of n bytes may look up or add,
// the code before it being `last` bytes long (0: none). As plain arithmetic:
// a branch on n would mispredict.
int UpdateLength(int n, int last) {
  const int byMatch = std::min(n, kStringsPerUpdate);
  const int byString = std::max(kMaxString - last, 0);
  return last > 0 ? std::min(byMatch, byString) : 0;
}

// Takes a code for a new child of p: the next free code, or the next code
// without children after the recycle position (p, whose count the caller has
// already raised, is passed over), taken out of its parent. kNoCode when
// every code has children (a dictionary of strings of at most 100 bytes
// always has some childless code other than p).
template <typename Forget>
DWORD TakeCode(Growth& g, DWORD& recycle, WORD* count, Forget forget) {
  if (g.nextFree <= kLastCode) [[unlikely]]
    return g.nextFree++;
  const DWORD c = NextChildless(count, recycle);
  if (c == kNoCode) [[unlikely]]
    return c;
  recycle = c + 1;
  forget(c);  // gives back the parent: its count goes down
  return c;
}

// Looks up the first kWalkAhead steps of the match at `at`, for their
// effect on the cache only: the table may change before the real walk, and
// a step that finds no child goes on from code 0, so its result is not
// used. No branch depends on the lookups. The last step is only fetched:
// a load would hold back everything after it until it arrived, where a
// fetch lets the update go on (two loads and a fetch are 5-10% faster than
// four loads, and faster than one or three).
constexpr DWORD kWalkAhead = 3;
[[gnu::always_inline]] inline void WalkAhead(const WORD* child, const BYTE* at, DWORD left) {
  if (left <= kWalkAhead) return;
  DWORD c = at[0];
#pragma GCC unroll 4
  for (DWORD k = 1; k < kWalkAhead; ++k) c = child[Slot(c, at[k])];
  __builtin_prefetch(&child[Slot(c, at[kWalkAhead])]);
}

// Codes longest matches until the source or the capacity runs out; answers
// the bytes of src that the stored codes stand for (all of it when done).
// Compiled without partial redundancy elimination, as the decoder is (see
// DecodeWords): fewer of the loop's values then live on the stack, and it
// runs 2-3% faster. Started on a cache line, as the decoder is.
[[gnu::optimize("no-tree-pre"), gnu::aligned(64)]] DWORD CodeMatches(Encoder& enc, CodeWriter& out, const BYTE* src,
                                                                     DWORD srcLen) {
  WORD* const child = enc.child.Data();
  DWORD* const key = enc.key.data();
  WORD* const count = enc.counts.n.data();
  Growth g{enc.nextFree, enc.last, enc.lastLength};
  DWORD recycle = enc.recycle;
  CodeWriter writer = out;
  auto forget = [&](DWORD c) {
    const DWORD old = key[c];
    child[old] = 0;
    --count[SlotParent(old)];
  };
  DWORD pos = 0;
  while (pos < srcLen && !writer.Full()) {
    DWORD code = src[pos];
    int n = 1;
    const int most = static_cast<int>(std::min<DWORD>(kMaxMatch, srcLen - pos));
    while (n < most) {
      const DWORD c = child[Slot(code, src[pos + n])];
      if (c == 0) break;
      code = c;
      ++n;
    }
    // The next match's first lookups, walked ahead before the update so
    // that their slots are on their way into the cache while the update
    // runs; the walk after the update then mostly finds them there.
    WalkAhead(child, src + pos + n, srcLen - pos - static_cast<DWORD>(n));
    if (!writer.Put(code)) break;  // this match is given back
    // The update: the previous code followed by the first one to four bytes
    // of this match, each looked up and, from the first that is missing on,
    // added. The first lookup is the one that ended the previous match, so
    // its slot is in the cache; it is made all the same, as the update after
    // the previous code may have given it that child.
    const BYTE* m = src + pos;
    const int end = UpdateLength(n, g.lastLength);
    DWORD p = g.last;
    int k = 0;
    for (; k < end; ++k) {
      const DWORD c = child[Slot(p, m[k])];
      if (c == 0) break;
      p = c;
    }
    if (k < end) {
      ++count[p];
      for (;;) {
        const DWORD c = TakeCode(g, recycle, count, forget);
        if (c == kNoCode) [[unlikely]] {
          --count[p];
          break;
        }
        const DWORD slot = Slot(p, m[k]);
        key[c] = slot;
        child[slot] = static_cast<WORD>(c);
        p = c;
        if (++k == end) break;
        // A code just taken has no children: its count is set, not read and
        // raised (2-3% faster).
        count[p] = 1;
      }
    }
    g.last = code;
    g.lastLength = n;
    pos += static_cast<DWORD>(n);
  }
  enc.nextFree = g.nextFree;
  enc.recycle = recycle;
  enc.last = g.last;
  enc.lastLength = g.lastLength;
  out = writer;
  return pos;
}

// ---- decompression

// Codes from words of Bits bits, most significant bit first; after the last
// word the missing bits are zeros and that code is the last. Away from the
// end a code is read with one 64-bit load.
template <int Bits>
class CodeReader {
 public:
  CodeReader(const BYTE* words, DWORD count)
      : words_(words), totalBits_(std::uint64_t{count} * Bits), fastBits_(FastBits(count)) {}

  bool Next(DWORD& code) {
    if (bit_ < fastBits_) [[likely]] {
      // Words w and w + 1, the first in the high half.
      const std::uint64_t v = std::rotl(Get64(words_ + (bit_ >> 5) * 4), 32);
      code = static_cast<DWORD>(v >> (64 - kCodeBits - (bit_ & 31))) & kNoCode;
    } else {
      if (bit_ >= totalBits_) return false;
      const std::uint64_t w = bit_ / Bits;
      const std::uint64_t v = (Word(w) << Bits) | Word(w + 1);
      code = static_cast<DWORD>(v >> (2 * Bits - kCodeBits - bit_ % Bits)) & kNoCode;
    }
    bit_ += kCodeBits;
    return true;
  }

 private:
  // The codes that start below this bit can be read with a 64-bit load
  // (of two 32-bit words) inside the source.
  static std::uint64_t FastBits(DWORD count) {
    if (Bits != 32 || count < 2) return 0;
    return std::uint64_t{count - 1} * 32;
  }
  std::uint64_t Word(std::uint64_t i) const {
    if (i * Bits >= totalBits_) return 0;
    const BYTE* p = words_ + i * (Bits / 8);
    return Bits == 32 ? Get32(p) : (DWORD{p[0]} | (DWORD{p[1]} << 8));
  }

  const BYTE* words_;
  std::uint64_t totalBits_;
  std::uint64_t fastBits_;
  std::uint64_t bit_ = 0;
};

using Entry = Decoder::Entry;

DWORD Parent(const Entry& e) { return (e.info & Decoder::kPairMask) >> 8; }
BYTE Last(const Entry& e) { return static_cast<BYTE>(e.info); }

// The length field of a new child of p. Lengths beyond the longest string
// ever coded only need to stay beyond it.
DWORD ChildLength(const Entry* codes, DWORD p) {
  return std::min((codes[p].info >> Decoder::kLengthShift) + 1, Decoder::kLengthCap - kStringsPerUpdate)
         << Decoder::kLengthShift;
}

// The rover's next childless code, taken away from its parent; kNoCode when
// every code has children.
[[gnu::always_inline]] inline DWORD TakeChildless(Rover& rover, const Entry* codes, WORD* count) {
  const DWORD c = rover.Take(count);
  if (c == kNoCode) [[unlikely]]
    return c;
  const DWORD q = Parent(codes[c]);
  rover.Uncounted(q, --count[q]);
  return c;
}

// Writes the n-byte string of code c at out by walking its parents.
void WalkString(const Entry* codes, DWORD c, int n, BYTE* out) {
  for (int i = n; i-- > 0; c = Parent(codes[c])) out[i] = Last(codes[c]);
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

// The code whose string is p's followed by b, 0 when there is none.
DWORD FindAnywhere(const Entry* codes, DWORD nextFree, DWORD p, BYTE b) {
  const DWORD pair = (p << 8) | b;
  for (DWORD c = kFirstFree; c < nextFree; ++c)
    if ((codes[c].info & Decoder::kPairMask) == pair) return c;
  return 0;
}

// The strings the last update added, p0 + s[0], then each one's child.
struct Chain {
  std::array<DWORD, kStringsPerUpdate> code{};
  int count = 0;
  int childOfLast = -1;  // the one whose parent is the code decoded before the update
};
constexpr int kFirstUpdate = kStringsPerUpdate;  // childOfLast before the first update of a call

// Decodes codes into dst until `stop` bytes are written, the codes end or
// a code is not defined yet (a code always exists in the decoder before it
// is read, as the update that makes it follows the code the coder matched
// it in).
//
// The decoding may stop early, at `stop`, and go on from where it stopped
// in a later call: Place keeps what the loop keeps in locals meanwhile. A
// string that crosses the stop is cut there, and its rest written first
// when the decoding goes on.
template <int Bits>
struct Place {
  Place(const Decoder& dec, CodeReader<Bits> codeReader)
      : reader(codeReader), g{dec.nextFree, dec.last, dec.lastLength}, rover(dec.recycle) {
    added.childOfLast = kFirstUpdate;
    // The codes are read two ahead, which takes the reading off the path of
    // each code's decoding; the later one's entry is on its way into the
    // cache by the time it is decoded. (Fetching its earlier string as well
    // gained nothing: that is mostly in the cache already.)
    haveNext = reader.Next(next);
    haveLater = reader.Next(later);
  }
  CodeReader<Bits> reader;
  Growth g;
  Chain added;
  DWORD lastAt = Decoder::kNowhere;  // where the last code's string was written
  Rover rover;
  DWORD pos = 0;
  DWORD next = 0;
  DWORD later = 0;
  bool haveNext = false;
  bool haveLater = false;
  std::array<BYTE, kMaxMatch> cut{};
  int cutFrom = 0;  // the rest of a string cut at the stop: cut[cutFrom, cutTo)
  int cutTo = 0;
};

template <int Bits>
[[gnu::always_inline]] inline void DecodeCodes(Decoder& dec, Place<Bits>& place, BYTE* dst, DWORD stop) {
  constexpr DWORD kNowhere = Decoder::kNowhere;
  Entry* const codes = dec.codes.data();
  WORD* const count = dec.counts.n.data();
  DWORD pos = place.pos;
  if (place.cutFrom < place.cutTo) {
    const DWORD rest = std::min<DWORD>(static_cast<DWORD>(place.cutTo - place.cutFrom), stop - pos);
    std::memcpy(dst + pos, place.cut.data() + place.cutFrom, rest);
    place.cutFrom += static_cast<int>(rest);
    pos += rest;
  }
  CodeReader<Bits> reader = place.reader;
  Growth g = place.g;
  Chain added = place.added;
  DWORD lastAt = place.lastAt;
  Rover rover = place.rover;
  BYTE* const cut = place.cut.data();
  DWORD next = place.next;
  DWORD later = place.later;
  bool haveNext = place.haveNext;
  bool haveLater = place.haveLater;
  while (pos < stop && haveNext) {
    const DWORD code = next;
    next = later;
    haveNext = haveLater;
    haveLater = reader.Next(later);  // when false, `later` stays a code below 8192
    __builtin_prefetch(&codes[later]);
    if (code >= g.nextFree) [[unlikely]]
      break;
    Entry& e = codes[code];
    const int n = static_cast<int>(e.info >> Decoder::kLengthShift);
    if (n > kMaxMatch) [[unlikely]]
      break;  // the coder never matches so long a string
    // A byte whose update adds one string (the last one followed by this
    // byte) with no lookup to make, once every code has been made.
    if (n == 1 && added.childOfLast < 0 && UpdateLength(1, g.lastLength) == 1 && g.nextFree > kLastCode) {
      dst[pos] = static_cast<BYTE>(code);
      const DWORD p = g.last;
      rover.Counted(p);
      ++count[p];
      const DWORD c = TakeChildless(rover, codes, count);
      if (c == kNoCode) [[unlikely]] {
        rover.Uncounted(p, --count[p]);
        added.count = 0;
      } else {
        codes[c] = {ChildLength(codes, p) | (p << 8) | code, lastAt};
        added.code[0] = c;
        added.count = 1;
      }
      added.childOfLast = p == code ? 0 : -1;
      g.last = code;
      g.lastLength = 1;
      lastAt = pos;
      ++pos;
      continue;
    }
    const DWORD room = stop - pos;
    BYTE* m = dst + pos;
    DWORD mAt = pos;
    DWORD step = static_cast<DWORD>(n);
    if (n == 1) {
      *m = static_cast<BYTE>(code);
    } else if (room < static_cast<DWORD>(n)) {
      m = cut;  // a string cut at the stop
      WalkString(codes, code, n, m);
      std::memcpy(dst + pos, m, room);
      place.cutFrom = static_cast<int>(room);
      place.cutTo = n;
      step = room;
    } else {
      const DWORD from = e.at;
      if (from == kNowhere || std::uint64_t{from} + static_cast<DWORD>(n) > pos) {
        WalkString(codes, code, n, m);
      } else if (room >= static_cast<DWORD>(n) + 15) [[likely]] {
        CopyEarlier(m, dst + from, n);
      } else {
        std::memcpy(m, dst + from, static_cast<std::size_t>(n));
      }
      e.at = pos;
    }
    // The update, as the coder made it (see Decoder); none after a reset.
    const int end = UpdateLength(n, g.lastLength);
    DWORD p = g.last;
    int k = 0;
    if (added.childOfLast >= 0) [[unlikely]] {
      if (added.childOfLast == kFirstUpdate) {
        for (DWORD c; k < end && (c = FindAnywhere(codes, g.nextFree, p, m[k])) != 0; ++k) p = c;
      } else {
        for (int i = added.childOfLast; k < end && i < added.count && Last(codes[added.code[i]]) == m[k]; ++i, ++k)
          p = added.code[i];
      }
    }
    // The new strings are the last string followed by bytes of this one,
    // which was written right after it.
    const DWORD p0 = p;
    DWORD info = ChildLength(codes, p);
    int made = 0;
    // Counting a child for p passes it over; the later parents were just
    // taken. Each new string but the last gets a child: the count of a
    // code just taken (0) is set to 1 at once, and the last one's back.
    if (k < end) {
      rover.Counted(p);
      ++count[p];
      for (; k < end; ++k, info += 1u << Decoder::kLengthShift) {
        DWORD c;
        if (g.nextFree <= kLastCode) [[unlikely]] {
          c = g.nextFree++;
        } else {
          c = TakeChildless(rover, codes, count);
          if (c == kNoCode) [[unlikely]] {
            if (made == 0) rover.Uncounted(p, --count[p]);
            break;
          }
        }
        count[c] = 1;
        codes[c] = {info | (p << 8) | m[k], lastAt};
        added.code[made++] = c;
        p = c;
      }
      if (made > 0) count[p] = 0;
    }
    added.count = made;
    added.childOfLast = p0 == code ? 0 : -1;
    // This code itself, childless, may have been taken for a new string (its
    // record then no longer says it was written here); it then stands for
    // another string, and the next new string, if any, is its child.
    if (code >= kFirstFree && e.at != pos) [[unlikely]] {
      mAt = kNowhere;
      for (int i = 0; i + 1 < made; ++i)
        if (added.code[i] == code) added.childOfLast = i + 1;
    }
    g.last = code;
    g.lastLength = n;
    lastAt = mAt;
    pos += step;
  }
  place.reader = reader;
  place.g = g;
  place.added = added;
  place.lastAt = lastAt;
  place.rover = rover;
  place.pos = pos;
  place.next = next;
  place.later = later;
  place.haveNext = haveNext;
  place.haveLater = haveLater;
  dec.nextFree = g.nextFree;
  dec.recycle = rover.Position();
  dec.last = g.last;
  dec.lastLength = g.lastLength;
}

// The decoder of current blocks compiled twice: for any x86-64, and for
// processors with AVX2 and BMI2 (three-operand bit operations and shifts,
// 2-3% faster), the one chosen on the first call. The coder gains nothing
// so compiled (it is 10-20% slower), and the rover's scans nothing from
// 256-bit loads, so both stay as they are.
//
// Both are compiled without partial redundancy elimination and without
// moving loop invariants out of loops: the loop's values then outnumber the
// registers less, fewer of them live on the stack, and it runs 2-5% faster.
//
// Each starts on a cache line, so that its loops lie the same wherever the
// program that links it puts it: the packer tool's unpacking was 2% slower
// with the decoder 16 bytes past a line's start than with it on one.
#define MD_DECODER_OPTIMIZE gnu::optimize("no-tree-pre", "no-tree-loop-im")
[[MD_DECODER_OPTIMIZE, gnu::aligned(64)]] void DecodeWords(Decoder& dec, Place<32>& place, BYTE* dst, DWORD stop) {
  DecodeCodes<32>(dec, place, dst, stop);
}
[[gnu::target("avx2,bmi,bmi2"), MD_DECODER_OPTIMIZE, gnu::aligned(64)]] void DecodeWordsAvx2(Decoder& dec,
                                                                                          Place<32>& place,
                                                                                          BYTE* dst, DWORD stop) {
  DecodeCodes<32>(dec, place, dst, stop);
}
#undef MD_DECODER_OPTIMIZE
void DecodeCodesTo(Decoder& dec, Place<32>& place, BYTE* dst, DWORD stop) {
  // Each extension the build is for, as a virtual machine may offer some without the others.
  static const bool avx2 =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  if (avx2) {
    DecodeWordsAvx2(dec, place, dst, stop);
  } else {
    DecodeWords(dec, place, dst, stop);
  }
}
void DecodeCodesTo(Decoder& dec, Place<16>& place, BYTE* dst, DWORD stop) { DecodeCodes<16>(dec, place, dst, stop); }

// Whom the decoding tells, after every kTellEvery bytes or so, how many
// bytes at the start of the output are final; no one when tell is null.
struct Teller {
  UnpackProgress tell = nullptr;
  void* context = nullptr;
};
constexpr DWORD kTellEvery = DWORD{256} << 10;

// Decodes codes into dst until `length` bytes are written. Answers the bytes
// written; fewer than `length` when the codes end early or a code is not
// defined yet.
template <int Bits>
DWORD DecodeCodesOf(Decoder& dec, CodeReader<Bits> reader, BYTE* dst, DWORD length, const Teller& teller) {
  // Strings of earlier blocks are not in this output. (The codes not yet
  // made, all of them after a reset, get their place when they are made.)
  for (DWORD c = kFirstFree; c < dec.nextFree; ++c) dec.codes[c].at = Decoder::kNowhere;
  Place<Bits> place(dec, reader);
  for (;;) {
    const DWORD stop = teller.tell && length - place.pos > kTellEvery ? place.pos + kTellEvery : length;
    DecodeCodesTo(dec, place, dst, stop);
    if (place.pos < stop || stop == length) return place.pos;
    teller.tell(teller.context, place.pos);
  }
}

// Decodes the codes of a block whose header said `length` bytes.
template <int Bits>
int DecodeBlock(DWORD* pOutLen, BYTE* dst, DWORD dstSize, const BYTE* codes, DWORD codeBytes, DWORD length,
                const Teller& teller) {
  if (length > dstSize) {
    Report(pOutLen, length);
    return UNPACK_FAILED;
  }
  CoderState& state = State();
  const DWORD done =
      DecodeCodesOf(state.decoder, CodeReader<Bits>(codes, codeBytes / (Bits / 8)), dst, length, teller);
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
  if (!state.encoder) state.encoder = std::make_unique<Encoder>();
  Encoder& enc = *state.encoder;
  if (!state.Keeps(Direction::Compressing, flags) && enc.child.Data()) enc.Reset();
  std::copy(kMagic.begin(), kMagic.end(), dst);
  Put32(dst + 4, srcLen);
  std::fill(dst + 8, dst + PACK_HEADER_SIZE, BYTE{0});
  // The code words never make the block longer than the source. Without
  // its table (no memory for it) the coder packs nothing: a raw copy.
  const std::int64_t capacity =
      enc.child.Data() ? std::int64_t{std::min(dstSize, srcLen) & ~DWORD{3}} - PACK_HEADER_SIZE : 0;
  CodeWriter writer(dst + PACK_HEADER_SIZE, capacity);
  const DWORD taken = capacity > 0 ? CodeMatches(enc, writer, src, srcLen) : 0;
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

namespace {

int Decompress(DWORD* pOutLen, void* dstv, DWORD dstSize, const void* srcv, DWORD srcLen, WORD flags,
               const Teller& teller) {
  auto* dst = static_cast<BYTE*>(dstv);
  const auto* src = static_cast<const BYTE*>(srcv);
  if (!dst) dstSize = 0;
  if (!src) srcLen = 0;
  CoderState& state = State();
  if (!state.Keeps(Direction::Decompressing, flags)) state.decoder.Reset();
  if (srcLen >= PACK_HEADER_SIZE && HasMagic(src, srcLen, kMagic)) {
    const DWORD codeBytes = (srcLen - PACK_HEADER_SIZE) & ~DWORD{3};
    return DecodeBlock<32>(pOutLen, dst, dstSize, src + PACK_HEADER_SIZE, codeBytes, Get32(src + 4), teller);
  }
  if (srcLen > kOldHeaderSize && HasMagic(src, srcLen, kOldMagic)) {
    const int result = DecodeBlock<16>(pOutLen, dst, dstSize, src + kOldHeaderSize, srcLen - kOldHeaderSize,
                                       Get32(src + 4), teller);
    state.direction = Direction::None;
    return result;
  }
  state.direction = Direction::None;
  Report(pOutLen, srcLen);
  if (srcLen > dstSize) return UNPACK_FAILED;
  if (srcLen > 0) std::memmove(dst, src, srcLen);
  return UNPACK_DONE;
}

}  // namespace

int PacketDecompress(DWORD* pOutLen, void* dst, DWORD dstSize, const void* src, DWORD srcLen, WORD flags) {
  return Decompress(pOutLen, dst, dstSize, src, srcLen, flags, Teller{});
}

int PacketDecompressTelling(DWORD* pOutLen, void* dst, DWORD dstSize, const void* src, DWORD srcLen, WORD flags,
                            UnpackProgress tell, void* context) {
  return Decompress(pOutLen, dst, dstSize, src, srcLen, flags, Teller{tell, context});
}

std::uint64_t PacketMostUnpacked(const void* srcv, DWORD srcLen) {
  const auto* src = static_cast<const BYTE*>(srcv);
  if (!src) return 0;
  std::uint64_t bits = 0;
  if (srcLen >= PACK_HEADER_SIZE && HasMagic(src, srcLen, kMagic))
    bits = std::uint64_t{(srcLen - PACK_HEADER_SIZE) / 4} * 32;
  else if (srcLen > kOldHeaderSize && HasMagic(src, srcLen, kOldMagic))
    bits = std::uint64_t{(srcLen - kOldHeaderSize) / 2} * 16;
  else
    return srcLen;  // copied as it is
  // A code cut by the end of the words is read with zero bits.
  return (bits + kCodeBits - 1) / kCodeBits * kMaxMatch;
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
