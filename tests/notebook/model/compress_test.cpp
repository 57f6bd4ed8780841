#include "notebook/model/compress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel/task.h"
#include "tests/common/bytes.h"

namespace {

using Bytes = std::vector<BYTE>;

struct Packed {
  int result;
  DWORD outLen;
  DWORD left;
  Bytes out;  // the bytes written
};

Packed Pack(const Bytes& src, DWORD dstSize, WORD flags = 0) {
  Bytes dst(dstSize, 0xEE);
  Packed p{-1, 0xDEAD, 0xDEAD, {}};
  p.result = PacketCompress(&p.outLen, &p.left, dst.data(), dstSize, src.data(), static_cast<DWORD>(src.size()),
                            flags);
  p.out.assign(dst.begin(), dst.begin() + std::min(p.outLen, dstSize));
  return p;
}

struct Unpacked {
  int result;
  DWORD outLen;
  Bytes dst;  // the whole destination, 0xEE where nothing was written
};

Unpacked Unpack(const Bytes& block, DWORD dstSize, WORD flags = 0) {
  // The block in an allocation of its own size, so that overreads show.
  const Bytes src(block);
  Unpacked u{-1, 0xDEAD, Bytes(dstSize, 0xEE)};
  u.result =
      PacketDecompress(&u.outLen, u.dst.data(), dstSize, src.data(), static_cast<DWORD>(src.size()), flags);
  return u;
}

Bytes Prefix(const Bytes& b, DWORD n) { return Bytes(b.begin(), b.begin() + std::min<std::size_t>(n, b.size())); }

using mdtest::Le32;

// 13-bit codes packed from the most significant bit down into words of
// wordBits bits, stored little-endian, the last word padded with zeros.
Bytes PackCodes(const std::vector<int>& codes, int wordBits) {
  std::vector<bool> bits;
  for (int c : codes)
    for (int i = 12; i >= 0; --i) bits.push_back((c >> i) & 1);
  while (bits.size() % wordBits) bits.push_back(false);
  Bytes out;
  for (std::size_t w = 0; w < bits.size(); w += wordBits) {
    DWORD v = 0;
    for (int i = 0; i < wordBits; ++i) v = (v << 1) | bits[w + i];
    for (int i = 0; i < wordBits / 8; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
  }
  return out;
}

std::vector<int> CodesOf(const Bytes& block) {  // the codes of a current-kind block, padding included
  std::vector<int> codes;
  std::uint64_t acc = 0;
  int bits = 0;
  for (std::size_t at = PACK_HEADER_SIZE; at + 4 <= block.size(); at += 4) {
    acc = (acc << 32) | Le32(block, at);
    for (bits += 32; bits >= 13; bits -= 13) codes.push_back(static_cast<int>((acc >> (bits - 13)) & 0x1FFF));
  }
  return codes;
}

Bytes Block(std::initializer_list<BYTE> magic, DWORD length, const Bytes& codes, bool older = false) {
  Bytes b(magic);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(length >> (8 * i)));
  if (!older) b.resize(PACK_HEADER_SIZE, 0);
  b.insert(b.end(), codes.begin(), codes.end());
  return b;
}
Bytes CurrentBlock(DWORD length, const std::vector<int>& codes) {
  return Block({0xA8, 0x4D, 0x44, 0x02}, length, PackCodes(codes, 32));
}
Bytes OlderBlock(DWORD length, const std::vector<int>& codes) {
  return Block({0xA8, 0x4D, 0x50, 0xA8}, length, PackCodes(codes, 16), true);
}

// ---- inputs

Bytes Text(std::size_t n, unsigned seed = 1) {
  static const char* const words[] = {"the ", "meeting ", "notebook ", "page ", "annotation ", "of ", "and ",
                                      "participant ", "blob ", "to ", "a ", "picture ", "is ", "sent\n", "in ",
                                      "file, ", "stroke ", "colleague. ", "with ", "link "};
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    for (const char* p = words[rng() % std::size(words)]; *p && b.size() < n; ++p) b.push_back(*p);
  }
  return b;
}

Bytes Noise(std::size_t n, unsigned seed = 2) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (BYTE& x : b) x = static_cast<BYTE>(rng());
  return b;
}

// 24-bit rows of a screen: flat panels, a frame line, some "text" pixels.
Bytes Screen(std::size_t n) {
  Bytes b(n);
  const std::size_t row = 3 * 640;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t x = (i % row) / 3, y = i / row;
    BYTE v = x < 160 ? 0xC0 : 0xFF;
    if (y % 48 == 0 || x == 160) v = 0x80;
    if (x > 200 && y % 16 < 10 && ((x * 7 + y * 13) % 11) < 3) v = 0x00;
    b[i] = static_cast<BYTE>(v ^ (i % 3 == 2 && x < 160 ? 0x40 : 0));
  }
  return b;
}

Bytes ThisProgram(std::size_t n) {
  std::ifstream f("/proc/self/exe", std::ios::binary);
  Bytes b(n);
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n));
  b.resize(static_cast<std::size_t>(f.gcount()));
  return b;
}

void ExpectRoundTrip(const Bytes& src, const std::string& what) {
  const Packed p = Pack(src, static_cast<DWORD>(src.size()) + 64);
  ASSERT_TRUE(p.result == PACK_DONE || p.result == PACK_RAW) << what << " result " << p.result;
  EXPECT_EQ(p.left, 0u) << what;
  const Unpacked u = Unpack(p.out, static_cast<DWORD>(src.size()));
  ASSERT_EQ(u.result, UNPACK_DONE) << what;
  ASSERT_EQ(u.outLen, src.size()) << what;
  EXPECT_TRUE(u.dst == src) << what;
}

// ---- the coder as the format describes it, with child and sibling lists,
// to show that the coder's own lookup gives the same codes.

class ListCoder {
 public:
  ListCoder() {
    for (int c = 0; c < 8192; ++c) e_[c] = {c < 256 ? c : kNone, kNone, kNone, kNone, kNone};
  }

  // The codes of s, continuing from the codes before (as with flag bit 0);
  // lengths, when given, gets the length of each code's string.
  std::vector<int> Codes(const Bytes& s, std::vector<int>* lengths = nullptr) {
    std::vector<int> out;
    for (std::size_t pos = 0; pos < s.size();) {
      int code = s[pos], n = 1;
      for (int c; n < 101 && pos + n < s.size() && (c = Child(code, s[pos + n])) != kNone; ++n) code = c;
      out.push_back(code);
      if (lengths) lengths->push_back(n);
      Update(&s[pos], n);
      last_ = code;
      lastLen_ = n;
      pos += n;
    }
    return out;
  }

 private:
  static constexpr int kNone = 0x1FFF;
  struct Entry {
    int ch, parent, first, next, prev;
  };

  int Child(int p, int ch) const {
    for (int c = e_[p].first; c != kNone; c = e_[c].next)
      if (e_[c].ch == ch) return c;
    return kNone;
  }
  void Unlink(int c) {
    Entry& x = e_[c];
    if (x.prev != kNone) e_[x.prev].next = x.next; else e_[x.parent].first = x.next;
    if (x.next != kNone) e_[x.next].prev = x.prev;
  }
  int Take(int p) {
    if (nextFree_ <= 8190) return nextFree_++;
    for (;; ++recycle_) {
      if (recycle_ > 8190) recycle_ = 256;
      if (recycle_ != p && e_[recycle_].first == kNone) break;
    }
    Unlink(recycle_);
    return recycle_++;
  }
  void Update(const BYTE* m, int n) {
    if (lastLen_ == 0) return;
    int p = last_, k = 0;
    for (int c; k < n && k < 4 && lastLen_ + k < 100 && (c = Child(p, m[k])) != kNone; ++k) p = c;
    for (; k < n && k < 4 && lastLen_ + k < 100; ++k) {
      const int c = Take(p);
      e_[c] = {m[k], p, kNone, e_[p].first, kNone};
      if (e_[p].first != kNone) e_[e_[p].first].prev = c;
      e_[p].first = c;
      p = c;
    }
  }

  Entry e_[8192];
  int nextFree_ = 256, recycle_ = 256, last_ = kNone, lastLen_ = 0;
};

// ---- tests

// Codes derived by hand: "A" x 40 grows its run strings by two bytes per
// code (65 65 "AA" "AAA" A^5 A^7 ... A^11, then the last "A"); "AB" x 20
// likewise with 256 "AB", 260 "ABAB" ... 266 (AB)^5, then 262 (AB)^3.
TEST(PacketCompress, GoldenBlocks) {
  struct Case {
    std::string input;
    Bytes codes;
  };
  const Case cases[] = {
      {std::string(40, 'A'),
       {0x42, 0x10, 0x08, 0x02, 0x81, 0x10, 0x10, 0x00, 0xE1, 0x20, 0x14, 0x84, 0x00, 0x08, 0x02, 0x09}},
      {[] { std::string s; for (int i = 0; i < 20; ++i) s += "AB"; return s; }(),
       {0x82, 0x10, 0x08, 0x02, 0x82, 0x00, 0x10, 0x00, 0x01, 0x21, 0x18, 0x04, 0x00, 0x30, 0x08, 0x0A}},
  };
  for (const Case& c : cases) {
    const Bytes src(c.input.begin(), c.input.end());
    Bytes expected = {0xA8, 0x4D, 0x44, 0x02, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    expected.insert(expected.end(), c.codes.begin(), c.codes.end());
    const Packed p = Pack(src, 200);
    EXPECT_EQ(p.result, PACK_DONE) << c.input;
    EXPECT_EQ(p.outLen, 32u) << c.input;
    EXPECT_EQ(p.left, 0u) << c.input;
    EXPECT_EQ(p.out, expected) << c.input;
    const Unpacked u = Unpack(p.out, 40);
    EXPECT_EQ(u.result, UNPACK_DONE);
    EXPECT_EQ(u.dst, src) << c.input;
  }
}

TEST(PacketCompress, CodesMatchTheListTrieAlsoWhenRecycling) {
  // 600 KB of text makes far more than 7935 strings, so codes are recycled
  // many times over; noise then text checks recycling under other strings.
  Bytes mixed = Noise(40000);
  const Bytes text = Text(60000, 7);
  mixed.insert(mixed.end(), text.begin(), text.end());
  for (const Bytes& src : {Text(600000), mixed, Screen(300000)}) {
    const Packed p = Pack(src, static_cast<DWORD>(src.size()));
    ASSERT_EQ(p.result, PACK_DONE);
    const std::vector<int> expected = ListCoder().Codes(src);
    std::vector<int> codes = CodesOf(p.out);
    ASSERT_GE(codes.size(), expected.size());
    codes.resize(expected.size());  // what follows is padding
    EXPECT_TRUE(codes == expected);
    EXPECT_EQ(p.outLen, PACK_HEADER_SIZE + 4 * ((13 * expected.size() + 31) / 32));
    const Unpacked u = Unpack(p.out, static_cast<DWORD>(src.size()));
    EXPECT_EQ(u.result, UNPACK_DONE);
    EXPECT_TRUE(u.dst == src);
  }
}

// Inputs of many kinds and sizes up to 400 KB, packed whole, as a chain of
// whole parts each continuing the dictionary of the one before, and as a
// chain of partial blocks into small destinations: every block's codes are
// the list trie's, and every chain decodes to its source.
Bytes Generated(int kind, std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n);
  switch (kind) {
    case 0:  // runs of a few bytes, of every length
      while (b.size() < n) b.insert(b.end(), 1 + rng() % 300, static_cast<BYTE>("\0\xFF\x80" "A"[rng() % 4]));
      break;
    case 1:  // a small alphabet
      while (b.size() < n) b.push_back(static_cast<BYTE>('a' + rng() % (2 + seed % 3)));
      break;
    case 2: {  // a piece repeated with a few changes
      Bytes piece = Noise(50 + rng() % 4000, seed);
      while (b.size() < n) {
        piece[rng() % piece.size()] = static_cast<BYTE>(rng());
        b.insert(b.end(), piece.begin(), piece.end());
      }
      break;
    }
    case 3:  // noise, then text: recycling under strings of another kind
      b = Noise(n / 3, seed);
      for (BYTE c : Text(n - n / 3, seed)) b.push_back(c);
      break;
    default:  // text with runs and noise mixed in
      while (b.size() < n) {
        const Bytes part = rng() % 3 == 0 ? Noise(1 + rng() % 500, rng()) : Text(1 + rng() % 5000, rng());
        b.insert(b.end(), part.begin(), part.end());
        if (rng() % 4 == 0) b.insert(b.end(), rng() % 200, static_cast<BYTE>(rng()));
      }
  }
  b.resize(n);
  return b;
}

// The codes of a current-kind block that stand for its unpacked length,
// taken from the front of the list trie's codes and lengths.
void ExpectNextCodes(const Bytes& block, const std::vector<int>& codes, const std::vector<int>& lengths,
                     std::size_t& at, const std::string& what) {
  const DWORD length = Le32(block, 4);
  std::vector<int> expected;
  for (DWORD bytes = 0; bytes < length && at < codes.size(); ++at) {
    expected.push_back(codes[at]);
    bytes += static_cast<DWORD>(lengths[at]);
  }
  std::vector<int> got = CodesOf(block);
  ASSERT_GE(got.size(), expected.size()) << what;
  got.resize(expected.size());
  EXPECT_TRUE(got == expected) << what;
}

// Unpacks a chain in order, each block packed whole continuing the one
// before it, and expects the source back.
void ExpectChainDecodes(const std::vector<Packed>& chain, const Bytes& src, const std::string& what) {
  Bytes joined;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const bool continues = i > 0 && chain[i - 1].result <= PACK_PARTIAL && chain[i].result <= PACK_PARTIAL;
    const Unpacked u = Unpack(chain[i].out, 1 << 20, continues ? PACK_CONTINUE : 0);
    ASSERT_EQ(u.result, UNPACK_DONE) << what << ", block " << i;
    joined.insert(joined.end(), u.dst.begin(), u.dst.begin() + u.outLen);
  }
  EXPECT_TRUE(joined == src) << what;
}

TEST(PacketCompress, GeneratedInputsMatchTheListTrie) {
  const std::size_t sizes[] = {1500, 30000, 150000, 400000};
  for (int kind = 0; kind < 5; ++kind) {
    for (std::size_t size : sizes) {
      const unsigned seed = static_cast<unsigned>(kind * 7919 + size);
      const Bytes src = Generated(kind, size, seed);
      const std::string what = "kind " + std::to_string(kind) + ", " + std::to_string(size) + " bytes";
      std::vector<int> lengths;
      const std::vector<int> codes = ListCoder().Codes(src, &lengths);

      // Whole.
      const Packed whole = Pack(src, static_cast<DWORD>(src.size()) + 64);
      if (whole.result == PACK_DONE) {
        std::size_t at = 0;
        ExpectNextCodes(whole.out, codes, lengths, at, what);
        EXPECT_EQ(at, codes.size()) << what;
        EXPECT_TRUE(Unpack(whole.out, static_cast<DWORD>(src.size())).dst == src) << what;
      } else {
        EXPECT_EQ(whole.result, PACK_RAW) << what;
      }

      // Whole parts, each continuing the last: the first match of a part
      // starts where the last part's source ended. (One dictionary serves
      // both directions: the chain is packed whole before it is unpacked.)
      std::mt19937 rng(seed);
      std::size_t cuts[] = {rng() % size, rng() % size};
      std::sort(std::begin(cuts), std::end(cuts));
      const std::size_t bounds[] = {0, cuts[0], cuts[1], size};
      ListCoder parts;
      std::vector<Packed> chain;
      for (int i = 0; i < 3; ++i) {
        const Bytes part(src.begin() + bounds[i], src.begin() + bounds[i + 1]);
        const bool continues = !chain.empty() && chain.back().result == PACK_DONE;
        chain.push_back(Pack(part, static_cast<DWORD>(part.size()) + 64, continues ? PACK_CONTINUE : 0));
        if (chain.back().result != PACK_DONE) {  // a raw copy: the next part starts afresh
          parts = ListCoder();
          continue;
        }
        std::vector<int> partLengths;
        const std::vector<int> partCodes = parts.Codes(part, &partLengths);
        std::size_t at = 0;
        ExpectNextCodes(chain.back().out, partCodes, partLengths, at, what + ", part " + std::to_string(i));
      }
      ExpectChainDecodes(chain, src, what);

      // Partial blocks: each block ends where its destination is full and
      // the next goes on with the match given back.
      if (whole.result != PACK_DONE) continue;
      // About five blocks; after a block that does not shrink (a stretch of
      // noise, sent raw) the dictionary starts afresh.
      const DWORD room = 64 + whole.outLen / 5 + static_cast<DWORD>(rng() % 64);
      std::vector<int> restCodes = codes, restLengths = lengths;
      std::size_t at = 0;
      chain.clear();
      for (std::size_t done = 0; done < src.size(); done = src.size() - chain.back().left) {
        const Bytes rest(src.begin() + done, src.end());
        const bool continues = !chain.empty() && chain.back().result == PACK_PARTIAL;
        chain.push_back(Pack(rest, room, continues ? PACK_CONTINUE : 0));
        const std::string block = what + ", block " + std::to_string(chain.size());
        if (chain.back().result <= PACK_PARTIAL) {
          ExpectNextCodes(chain.back().out, restCodes, restLengths, at, block);
        } else {
          const Bytes after(rest.begin() + chain.back().outLen, rest.end());
          restLengths.clear();
          restCodes = ListCoder().Codes(after, &restLengths);
          at = 0;
        }
      }
      EXPECT_GT(chain.size(), 1u) << what;
      ExpectChainDecodes(chain, src, what);
    }
  }
}

TEST(PacketCompress, EqualBytesShrinkFar) {
  const Bytes src(1000, 0x5A);
  const Packed p = Pack(src, 1000);
  EXPECT_EQ(p.result, PACK_DONE);
  EXPECT_LT(p.outLen, 16u + 80u);
  EXPECT_EQ(Unpack(p.out, 1000).dst, src);
}

TEST(PacketCompress, ResultsAndLengths) {
  const Bytes noise = Noise(3000);
  const Bytes text = Text(65536);

  // 2: nothing to gain, the source returned unchanged.
  Packed p = Pack(noise, 4000);
  EXPECT_EQ(p.result, PACK_RAW);
  EXPECT_EQ(p.outLen, 3000u);
  EXPECT_EQ(p.left, 0u);
  EXPECT_EQ(p.out, noise);
  Unpacked u = Unpack(p.out, 3000);  // no magic: copied as it is
  EXPECT_EQ(u.result, UNPACK_DONE);
  EXPECT_EQ(u.dst, noise);

  // 3: nothing to gain and no room for all of it.
  p = Pack(noise, 1000);
  EXPECT_EQ(p.result, PACK_RAW_PARTIAL);
  EXPECT_EQ(p.outLen, 1000u);
  EXPECT_EQ(p.left, 2000u);
  EXPECT_EQ(p.out, Prefix(noise, 1000));

  // 1: the first part packed; the header says how much of it.
  p = Pack(text, 1003);
  EXPECT_EQ(p.result, PACK_PARTIAL);
  EXPECT_LE(p.outLen, 1000u);
  const DWORD taken = Le32(p.out, 4);
  EXPECT_GT(taken, p.outLen);
  EXPECT_EQ(p.left, text.size() - taken);
  u = Unpack(p.out, 65536);
  EXPECT_EQ(u.result, UNPACK_DONE);
  EXPECT_EQ(u.outLen, taken);
  EXPECT_EQ(Prefix(u.dst, taken), Prefix(text, taken));

  // A destination under 20 bytes: a plain copy, 0 when all of it fits.
  p = Pack(Text(12), 19);
  EXPECT_EQ(p.result, PACK_DONE);
  EXPECT_EQ(p.outLen, 12u);
  EXPECT_EQ(p.out, Text(12));
  p = Pack(text, 19);
  EXPECT_EQ(p.result, PACK_PARTIAL);
  EXPECT_EQ(p.outLen, 19u);
  EXPECT_EQ(p.left, text.size() - 19);
  EXPECT_EQ(p.out, Prefix(text, 19));
}

// Every prefix of one input against a destination of its own length: the
// codes may use at most the length rounded down to 4, less 16 bytes; a block
// that needs more is packed in part or sent raw, never longer.
TEST(PacketCompress, DestinationOfTheSourceLength) {
  Bytes src;
  std::mt19937 rng(5);
  for (int i = 0; i < 300; ++i) src.push_back(static_cast<BYTE>('a' + rng() % 3));
  int done = 0;
  for (DWORD n = 20; n <= src.size(); ++n) {  // smaller destinations get a plain copy
    const Bytes s = Prefix(src, n);
    const Packed roomy = Pack(s, n + 64);
    const Packed tight = Pack(s, n);
    if (roomy.result == PACK_DONE && roomy.outLen <= (n & ~3u)) {
      EXPECT_EQ(tight.result, PACK_DONE) << n;
      EXPECT_EQ(tight.out, roomy.out) << n;
      ++done;
    } else {
      EXPECT_NE(tight.result, PACK_DONE) << n;
      EXPECT_LE(tight.outLen, n) << n;
      if (tight.result == PACK_PARTIAL) {
        EXPECT_LE(tight.outLen, n & ~3u) << n;
      }
    }
  }
  EXPECT_GT(done, 100);  // the table reaches both sides of the limit
}

TEST(PacketCompress, EmptyAndShortSources) {
  const Bytes none;
  Packed p = Pack(none, 64);  // nothing to pack: raw, no bytes
  EXPECT_EQ(p.result, PACK_RAW);
  EXPECT_EQ(p.outLen, 0u);
  EXPECT_EQ(p.left, 0u);
  p = Pack(none, 8);
  EXPECT_EQ(p.result, PACK_DONE);
  EXPECT_EQ(p.outLen, 0u);
  Unpacked u = Unpack(none, 16);
  EXPECT_EQ(u.result, UNPACK_DONE);
  EXPECT_EQ(u.outLen, 0u);
  EXPECT_EQ(u.dst, Bytes(16, 0xEE));

  // Too short to hold a header and a word: raw, whatever the data.
  for (DWORD n : {1u, 15u, 16u, 19u}) {
    p = Pack(Bytes(n, 'x'), 100);
    EXPECT_EQ(p.result, PACK_RAW) << n;
    EXPECT_EQ(p.out, Bytes(n, 'x')) << n;
  }

  BYTE dst[4096];
  const Bytes text = Text(4096);
  EXPECT_EQ(CompressBlock(dst, sizeof dst, text.data(), 1023), 0u);
  const DWORD packed = CompressBlock(dst, sizeof dst, text.data(), 1024);
  EXPECT_GT(packed, 0u);
  EXPECT_LT(packed, 1024u);
  Bytes back(1024);
  EXPECT_EQ(DecompressBlock(back.data(), 1024, dst, packed), 1024u);
  EXPECT_EQ(back, Prefix(text, 1024));
  const Bytes noise = Noise(4096);
  EXPECT_EQ(CompressBlock(dst, sizeof dst, noise.data(), 4096), 0u);
}

TEST(PacketCompress, RoundTrips) {
  for (std::size_t n : {std::size_t{1}, std::size_t{17}, std::size_t{1000}, std::size_t{70000}}) {
    ExpectRoundTrip(Text(n), "text " + std::to_string(n));
    ExpectRoundTrip(ThisProgram(n), "binary " + std::to_string(n));
    ExpectRoundTrip(Screen(n), "screen " + std::to_string(n));
  }
  ExpectRoundTrip(Text(2 << 20, 9), "text 2 MB");
  ExpectRoundTrip(ThisProgram(1 << 20), "binary 1 MB");
  ExpectRoundTrip(Screen(2 << 20), "screen 2 MB");
}

// A source too large for the destination goes out as a chain of blocks,
// each continuing the dictionary of the one before (flag bit 0); decoded in
// the same order they give back the whole source.
TEST(PacketCompress, ContinuedBlocksDecodeAsOneStream) {
  const Bytes src = Text(200000, 3);
  std::vector<Bytes> blocks;
  std::size_t at = 0;
  for (WORD flags = 0; at < src.size(); flags = PACK_CONTINUE) {
    const Bytes rest(src.begin() + at, src.end());
    const Packed p = Pack(rest, 4096, flags);
    ASSERT_TRUE(p.result == PACK_DONE || p.result == PACK_PARTIAL);
    blocks.push_back(p.out);
    at = src.size() - p.left;
  }
  ASSERT_GT(blocks.size(), 3u);
  Bytes joined;
  WORD flags = 0;
  for (const Bytes& b : blocks) {
    const Unpacked u = Unpack(b, 1 << 20, flags);
    ASSERT_EQ(u.result, UNPACK_DONE);
    joined.insert(joined.end(), u.dst.begin(), u.dst.begin() + u.outLen);
    flags = PACK_CONTINUE;
  }
  EXPECT_TRUE(joined == src);

  // Without the flag each later block decodes with a fresh dictionary, which
  // is not the one it was coded with.
  const Unpacked alone = Unpack(blocks[1], 1 << 20);
  EXPECT_FALSE(alone.result == UNPACK_DONE &&
               std::equal(alone.dst.begin(), alone.dst.begin() + alone.outLen, src.begin() + Le32(blocks[0], 4)));
}

// The flag keeps the dictionary only for the direction that set it up, and
// only within the task.
TEST(PacketCompress, ContinuationBelongsToTheDirectionAndTheTask) {
  const Bytes a = Text(5000, 11), b = Text(5000, 12);
  const Bytes first = Pack(a, 8000).out;

  // Another task packing in between changes nothing here.
  kernel::RunAsTask([] { Pack(Text(9000, 13), 9000); });
  const Bytes second = Pack(b, 8000, PACK_CONTINUE).out;
  EXPECT_EQ(Unpack(first, 5000).dst, a);
  EXPECT_EQ(Unpack(second, 5000, PACK_CONTINUE).dst, b);

  // A decompression in between: the next compression starts afresh even
  // with the flag, so its block decodes on its own.
  Pack(a, 8000);
  Unpack(first, 5000);
  const Bytes fresh = Pack(b, 8000, PACK_CONTINUE).out;
  EXPECT_EQ(fresh, Pack(b, 8000).out);
  // So does a raw copy, on either side.
  Pack(a, 8000);
  Pack(a, 10);
  EXPECT_EQ(Pack(b, 8000, PACK_CONTINUE).out, fresh);
}

TEST(PacketDecompress, DestinationTooSmallWritesNothing) {
  const Bytes text = Text(5000);
  const Bytes block = Pack(text, 5000).out;
  for (const Bytes& b : {block, OlderBlock(40, {65, 65, 256, 257, 259, 261, 263, 265, 65})}) {
    const DWORD length = Le32(b, 4);
    const Unpacked u = Unpack(b, length - 1);
    EXPECT_EQ(u.result, UNPACK_FAILED);
    EXPECT_EQ(u.outLen, length);
    EXPECT_EQ(u.dst, Bytes(length - 1, 0xEE));
    EXPECT_EQ(DecompressBlock(Bytes(length - 1).data(), length - 1, b.data(), static_cast<DWORD>(b.size())),
              length);
  }
}

TEST(PacketDecompress, SourcesThatAreNoBlockAreCopied) {
  const Bytes current12 = {0xA8, 0x4D, 0x44, 0x02, 5, 0, 0, 0, 1, 2, 3, 4};  // too short for the current kind
  const Bytes older8 = {0xA8, 0x4D, 0x50, 0xA8, 5, 0, 0, 0};                  // too short for the older kind
  for (const Bytes& src : {Bytes{'x'}, Text(300), current12, older8}) {
    Unpacked u = Unpack(src, static_cast<DWORD>(src.size()));
    EXPECT_EQ(u.result, UNPACK_DONE);
    EXPECT_EQ(u.outLen, src.size());
    EXPECT_EQ(u.dst, src);
    u = Unpack(src, static_cast<DWORD>(src.size()) - 1);
    EXPECT_EQ(u.result, UNPACK_FAILED);
    EXPECT_EQ(u.outLen, src.size());
    EXPECT_EQ(u.dst, Bytes(src.size() - 1, 0xEE));
  }
}

// The older kind: 8-byte header, codes in 16-bit words, the same dictionary.
TEST(PacketDecompress, OlderKind) {
  Unpacked u = Unpack(OlderBlock(40, {65, 65, 256, 257, 259, 261, 263, 265, 65}), 64);
  EXPECT_EQ(u.result, UNPACK_DONE);
  EXPECT_EQ(u.outLen, 40u);
  EXPECT_EQ(Prefix(u.dst, 40), Bytes(40, 'A'));

  // A real stream, recycling included, repacked into 16-bit words.
  const Bytes text = Text(300000, 4);
  const std::vector<int> codes = CodesOf(Pack(text, 300000).out);
  u = Unpack(OlderBlock(300000, codes), 300000);
  EXPECT_EQ(u.result, UNPACK_DONE);
  EXPECT_TRUE(u.dst == text);
}

// Blocks that break the format: an undefined code, codes that end before the
// unpacked length. Each fails, says how much came out before the fault and
// reads nothing past the source.
// The telling decoder stops now and then to tell how much of the output is
// final; a string that crosses a stop is finished after it. The output is
// the same, and each time it tells, what it told is already the source's.
TEST(PacketDecompress, TellingUnpacksTheSameAndTellsOnlyFinalBytes) {
  struct Listener {
    const Bytes* src;
    const Bytes* dst;
    std::vector<DWORD> told;
    bool final = true;
    static void Tell(void* self, DWORD final) {
      auto& l = *static_cast<Listener*>(self);
      l.told.push_back(final);
      l.final = l.final && std::equal(l.dst->begin(), l.dst->begin() + final, l.src->begin());
    }
  };
  const std::pair<const char*, Bytes> inputs[] = {
      {"text", Text(2 << 20, 5)}, {"binary", ThisProgram(1 << 20)}, {"screen", Screen(3 << 20)}, {"short", Text(5000)}};
  for (const auto& [what, src] : inputs) {
    const Packed p = Pack(src, static_cast<DWORD>(src.size()));
    ASSERT_EQ(p.result, PACK_DONE) << what;
    Bytes dst(src.size(), 0xEE);
    Listener l{&src, &dst, {}, true};
    DWORD outLen = 0;
    EXPECT_EQ(PacketDecompressTelling(&outLen, dst.data(), static_cast<DWORD>(dst.size()), p.out.data(),
                                      static_cast<DWORD>(p.out.size()), 0, &Listener::Tell, &l),
              UNPACK_DONE)
        << what;
    EXPECT_EQ(outLen, src.size()) << what;
    EXPECT_TRUE(dst == src) << what;
    EXPECT_TRUE(l.final) << what;
    EXPECT_EQ(l.told.size(), (src.size() - 1) / (256 << 10)) << what;
    EXPECT_TRUE(std::is_sorted(l.told.begin(), l.told.end())) << what;
  }
}

TEST(PacketDecompress, CorruptBlocksFail) {
  struct Case {
    const char* name;
    Bytes block;
    DWORD good;  // bytes out before the fault
  };
  const std::vector<int> aaaa = {65, 65, 256, 257};  // "A", "A", "AA", "AAA": 7 bytes
  auto withCode = [&](int bad) { std::vector<int> c = aaaa; c.push_back(bad); return c; };
  const Case cases[] = {
      // After these four codes the next free code is 260 (259 is A^5).
      {"code at next free", CurrentBlock(20, withCode(260)), 7},
      {"code far ahead", CurrentBlock(20, withCode(5000)), 7},
      {"code 8191", CurrentBlock(20, withCode(0x1FFF)), 7},
      {"first code undefined", CurrentBlock(20, {256}), 0},
      // The 12 zero bits that pad the last word still decode, as code 0.
      {"codes end early", CurrentBlock(20, aaaa), 8},
      {"no codes at all", Block({0xA8, 0x4D, 0x44, 0x02}, 20, {}), 0},
      {"older: code at next free", OlderBlock(20, withCode(260)), 7},
      {"older: codes end early", OlderBlock(20, aaaa), 8},
      {"older: one stray byte", Block({0xA8, 0x4D, 0x50, 0xA8}, 20, {0x41}, true), 0},
  };
  for (const Case& c : cases) {
    const Unpacked u = Unpack(c.block, 64);
    EXPECT_EQ(u.result, UNPACK_FAILED) << c.name;
    EXPECT_EQ(u.outLen, c.good) << c.name;
    EXPECT_EQ(DecompressBlock(Bytes(64).data(), 64, c.block.data(), static_cast<DWORD>(c.block.size())), c.good)
        << c.name;
  }
  // The good part came out as coded.
  const Unpacked u = Unpack(CurrentBlock(20, withCode(260)), 64);
  EXPECT_EQ(Prefix(u.dst, 8), (Bytes{'A', 'A', 'A', 'A', 'A', 'A', 'A', 0xEE}));
  // An empty block is no fault.
  EXPECT_EQ(Unpack(CurrentBlock(0, {}), 64).result, UNPACK_DONE);
  EXPECT_EQ(Unpack(OlderBlock(0, {65}), 64).outLen, 0u);
}

}  // namespace
