/*
 * Builds small DIBs in memory and runs them through picture packing, unpacking and conversion,
 * checking results against sizes, offsets and limits worked out by hand. The usual path is
 * DibBytes to Pack to Unpack, where Pack hands back the blob and the kind chosen and Unpack turns
 * the pair into bytes that can be compared. Refusal tests edit fields of a good blob at fixed
 * offsets: the blob's own header takes the first 20 bytes and a plain DIB starts right after it.
 * Fixtures swap process-wide state such as the fatal-error hook, the default cache and the packing
 * setting, and put it back in TearDown, so the order of restoring matters.
 */
#include "notebook/model/convert.h"

#include <memory>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "notebook/base/apperror.h"
#include "notebook/base/cfeature.h"
#include "notebook/model/blobcache.h"
#include "notebook/model/cblob.h"
#include "notebook/model/compress.h"
#include "notebook/model/dibutil.h"
#include "platform/kernel/display.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/kstring.h"
#include "platform/user/paint.h"
#include "tests/common/dib.h"
#include "tests/common/tempdir.h"
#include "tests/common/tempfile.h"
#include "tests/notebook/model/modeltest.h"

namespace {

using Bytes = std::vector<BYTE>;

enum class Fill {
  Zeros,      // packs far below a third
  Noise,      // does not pack at all
  HalfNoise,  // each row half zeros, half noise: packs, but not to a third
  Smooth,     // a gradient with a little noise, for the JPEG coder
};

// The bytes of a packed DIB: 40-byte header, a gray (or random colour)
// table for 8 bits or fewer, then the rows.
Bytes DibBytes(LONG w, LONG h, WORD bits, Fill fill, bool grayTable = true) {
  // For 8 bits this is 256 and for 1 bit it is 2. At 24 bits it is 0, so the table loop is skipped
  // and its division by colors - 1 is not reached.
  const DWORD colors = bits <= 8 ? 1u << bits : 0;
  const DWORD stride = mdtest::DibStride(w, bits);
  // The fixed seed gives the same bytes on each run, which the thresholds need: a picture that
  // packed a little better or worse could change its kind.
  std::minstd_rand rng(7);
  Bytes table(colors * 4);
  for (DWORD i = 0; i < colors; ++i) {
    BYTE* q = table.data() + 4 * i;
    // Spreads the grays evenly from 0 to 255: with 16 colours the step is 17, so entry 3 is 51.
    // The fourth byte of each entry stays 0.
    const BYTE g = static_cast<BYTE>(i * 255 / (colors - 1));
    q[0] = grayTable ? g : static_cast<BYTE>(rng());
    q[1] = grayTable ? g : static_cast<BYTE>(rng());
    q[2] = grayTable ? g : static_cast<BYTE>(rng());
  }
  Bytes rows(stride * static_cast<DWORD>(h));
  for (LONG y = 0; y < h; ++y)
    for (DWORD x = 0; x < stride; ++x) {
      BYTE& p = rows[y * stride + x];
      switch (fill) {
        case Fill::Zeros: p = 0; break;
        case Fill::Noise: p = static_cast<BYTE>(rng()); break;
        case Fill::HalfNoise: p = x < stride / 2 ? 0 : static_cast<BYTE>(rng()); break;
        // The sum stays within a byte: at most 199 from the column, 39 from the row and 4 from the
        // noise, 242 in all. A wrap would put sharp edges into the gradient and spoil the
        // tolerance test.
        case Fill::Smooth: p = static_cast<BYTE>(x * 200 / stride + y * 40 / h + rng() % 5); break;
      }
    }
  return mdtest::PackedDib({.width = w, .height = h, .bits = bits, .sizeImage = static_cast<DWORD>(rows.size())}, table, rows);
}

// Copies the bytes into a new movable block that the caller must free or hand on to a function
// that frees it.
HGLOBAL ToHandle(const Bytes& b) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(b.size()));
  std::memcpy(GlobalLock(h), b.data(), b.size());
  GlobalUnlock(h);
  return h;
}

// Copies as many bytes as GlobalSize reports and leaves the block allocated, so exact comparisons
// depend on the block reporting the size it was asked for.
Bytes FromHandle(HGLOBAL h) {
  const auto* p = static_cast<const BYTE*>(GlobalLock(h));
  Bytes b(p, p + GlobalSize(h));
  GlobalUnlock(h);
  return b;
}

using mdtest::Le32;
using mdtest::SetLe32;

// What one PackPicture call produced. Unpacking needs kind along with blob, since the header
// fields checked in these tests do not include it.
struct Packed {
  WORD kind = 0;
  DWORD length = 0;
  Bytes blob;  // header and data, length bytes
};

// Packs dib with the mode into a destination of exactly the promised room,
// followed by guard bytes that must stay untouched.
Packed Pack(const Bytes& dib, WORD mode) {
  constexpr BYTE kGuard = 0xA5;
  const std::size_t room = kPictureHeaderSize + dib.size();
  Bytes dest(room + 64, kGuard);
  HGLOBAL h = ToHandle(dib);
  Packed p;
  // The argument works both ways: it carries the mode in (0, 1 or 2) and the chosen kind out (12,
  // 13 or 14).
  p.kind = mode;
  p.length = PackPicture(dest.data(), h, static_cast<DWORD>(dib.size()), &p.kind);
  GlobalFree(h);
  for (std::size_t i = room; i < dest.size(); ++i) EXPECT_EQ(dest[i], kGuard) << "written past the room at " << i;
  EXPECT_LE(p.length, room);
  // The check above does not stop the test when it fails, so the length is capped here to keep the
  // copy inside the promised room.
  p.blob.assign(dest.begin(), dest.begin() + std::min<std::size_t>(p.length, room));
  return p;
}

// The DIB that blob data unpacks to (empty for none) and the size reported.
std::pair<Bytes, DWORD> Unpack(const Bytes& blob, WORD kind) {
  // Starts as a non-null dummy, so that a null seen afterwards was written by UnpackPicture and is
  // not just the starting value.
  HGLOBAL h = reinterpret_cast<HGLOBAL>(1);
  const DWORD n = UnpackPicture(&h, blob.data(), static_cast<DWORD>(blob.size()), kind);
  if (h == nullptr) return {{}, n};
  Bytes b = FromHandle(h);
  DibFree(h);
  return {b, n};
}

// Mean absolute difference per byte. The bytes are subtracted as int, so 3 - 5 counts as 2 and
// does not wrap. Zero bytes give 0.
double MeanDiff(const BYTE* a, const BYTE* b, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += std::abs(a[i] - b[i]);
  return n != 0 ? sum / static_cast<double>(n) : 0;
}

// ------------------------------------------------------------------ kinds

// The packing decisions on both sides of every threshold, each picture
// unpacked again: kinds 12 and 13 exactly, kind 14 to the same size.
TEST(PackPicture, ChoosesTheKindByModeSizeDepthWidthAndRatio) {
  struct Case {
    const char* what;
    WORD mode;
    LONG w, h;
    WORD bits;
    Fill fill;
    WORD kind;
  };
  // The dimensions are picked for the total size. 8 x 379 at 8 bits is 40 + 1024 + 3032 = 4096
  // bytes, and 4 x 759 is 4100. At 24 bits, 640 x 15 is 28840 bytes and 640 x 16 is 30760, on
  // either side of 30720. At width 1365 the result is plain even for a picture the compressor can
  // shrink, while 1364 goes to the codec and 1366 to the compressor.
  const std::vector<Case> cases = {
      {"4096 bytes stay plain", 2, 8, 379, 8, Fill::Zeros, 12},
      {"4100 bytes pack", 1, 4, 759, 8, Fill::Zeros, 13},
      {"mode 1 keeps any shrink", 1, 20, 83, 24, Fill::HalfNoise, 13},
      {"mode 1, no shrink", 1, 20, 83, 24, Fill::Noise, 12},
      {"mode 0", 0, 20, 83, 24, Fill::Zeros, 12},
      {"below 30720 bytes", 2, 640, 15, 24, Fill::HalfNoise, 13},
      {"30720 bytes or more", 2, 640, 16, 24, Fill::HalfNoise, 14},
      {"ratio 3 or more", 2, 640, 52, 24, Fill::Zeros, 13},
      {"ratio below 3", 2, 640, 52, 24, Fill::HalfNoise, 14},
      {"no shrink goes to the codec", 2, 640, 52, 24, Fill::Smooth, 14},
      {"1364 pixels", 2, 1364, 30, 24, Fill::HalfNoise, 14},
      {"1365 pixels", 2, 1365, 30, 24, Fill::HalfNoise, 12},
      {"1366 pixels", 2, 1366, 30, 24, Fill::HalfNoise, 13},
      {"1400 pixels", 2, 1400, 24, 24, Fill::HalfNoise, 13},
      {"1365 pixels, 8 bits, no shrink", 2, 1365, 146, 8, Fill::Noise, 12},
      {"4 bits", 2, 640, 100, 4, Fill::HalfNoise, 13},
      {"8 bits", 2, 640, 60, 8, Fill::HalfNoise, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes dib = DibBytes(c.w, c.h, c.bits, c.fill);
    const DWORD size = static_cast<DWORD>(dib.size());
    // What the compressor makes of it, to be sure the case sits where it says.
    Bytes scratch(size);
    // The output room equals the input size, and a result of 0 stands for a block that did not
    // shrink.
    const DWORD packedBy = CompressBlock(scratch.data(), size, dib.data(), size);
    if (c.fill == Fill::Zeros && c.mode == 2 && size > 4096) {
      // The ratio is a whole-number division, so 2.99 counts as 2 and falls below the threshold.
      EXPECT_GE(size / packedBy, 3u);
    }
    if (c.fill == Fill::HalfNoise) {
      // Must be an ASSERT: the next line divides by this value.
      ASSERT_NE(packedBy, 0u);
      EXPECT_LT(size / packedBy, 3u);
    }
    if (c.fill == Fill::Noise) {
      EXPECT_EQ(packedBy, 0u);
    }

    const Packed p = Pack(dib, c.mode);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(Le32(p.blob, 0), size);
    // The picture's dimensions are recorded once packing is attempted, even if the result ends up
    // plain: the 20 x 83 noise picture has them, the 4096-byte one has zeros.
    const bool tried = c.mode != 0 && size > 4096;
    EXPECT_EQ(Le32(p.blob, 4), tried ? static_cast<DWORD>(c.w) : 0u);
    EXPECT_EQ(Le32(p.blob, 8), tried ? static_cast<DWORD>(c.h) : 0u);
    EXPECT_EQ(Le32(p.blob, 12), tried ? c.bits : 0u);  // and the reserved word 0
    if (p.kind == 13) {
      // The kind 13 length must match the separate compressor run above, so PackPicture has to
      // give the compressor the same bytes and an equally good chance to shrink them.
      EXPECT_EQ(Le32(p.blob, 16), packedBy);
    }
    // A plain blob's length follows from the unpacked size at offset 0. For the packed kinds it
    // follows from the packed size at offset 16.
    EXPECT_EQ(p.length, 20 + (p.kind == 12 ? size : Le32(p.blob, 16)));

    const auto [back, n] = Unpack(p.blob, p.kind);
    EXPECT_EQ(n, size);
    if (p.kind != 14) {
      EXPECT_EQ(back, dib);
    } else {
      // JPEG is lossy, so the bytes may differ. Only width and height, at offsets 4 and 8 of the
      // DIB header, are compared, and they need the full 40 bytes to be there.
      ASSERT_GE(back.size(), 40u);
      EXPECT_EQ(Le32(back, 4), static_cast<DWORD>(c.w));
      EXPECT_EQ(Le32(back, 8), static_cast<DWORD>(c.h));
    }
  }
}

TEST(PackPicture, JpegKindKeepsThePictureWithinTolerance) {
  struct Case {
    WORD bits;
    WORD backBits;
  };
  for (const Case c : {Case{24, 24}, Case{8, 8}}) {
    SCOPED_TRACE(c.bits);
    const Bytes dib = DibBytes(320, 120, c.bits, Fill::Smooth);
    const Packed p = Pack(dib, 2);
    ASSERT_EQ(p.kind, 14);
    // The codec has to do better than the ratio of 3 that would have kept the compressor's output.
    EXPECT_LT(Le32(p.blob, 16), dib.size() / 3);
    const auto [back, n] = Unpack(p.blob, 14);
    ASSERT_FALSE(back.empty());
    // Offset 14 is the low byte of the DIB header's bit count, so an 8-bit picture must not come
    // back as 24 bits.
    EXPECT_EQ(back[14], c.backBits);
    // The gray table comes back as 256 grays, so the rows compare directly.
    const std::size_t offset = 40 + (c.bits == 8 ? 1024 : 0);
    // Equal sizes are needed before the comparison, which reads the same number of bytes from both
    // buffers.
    ASSERT_EQ(back.size(), dib.size());
    EXPECT_LT(MeanDiff(back.data() + offset, dib.data() + offset, dib.size() - offset), 3.0);
  }
}

// What kind 14 stores is a plain JPEG file that other decoders read.
TEST(PackPicture, JpegKindDecodesWithDjpeg) {
  if (std::system("command -v djpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "djpeg is not installed";
  const Packed p = Pack(DibBytes(200, 90, 24, Fill::Smooth), 2);
  ASSERT_EQ(p.kind, 14);
  mdtest::TempFile jpeg;
  mdtest::TempFile ppm;
  // Drops the 20-byte blob header, so that the file starts with the JPEG data itself.
  jpeg.write(Bytes(p.blob.begin() + 20, p.blob.end()));
  const std::string cmd = std::string("djpeg -pnm ") + jpeg.path() + " > " + ppm.path() + " 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const Bytes out = ppm.read();
  int w = 0, h = 0, max = 0;
  // Copying the first 20 bytes into a string gives sscanf a terminating zero. They are enough for
  // the text header, P6 200 90 255, and the blank in the format also matches line breaks.
  ASSERT_EQ(std::sscanf(reinterpret_cast<const char*>(std::string(out.begin(), out.begin() + 20).c_str()),
                        "P6 %d %d %d", &w, &h, &max),
            3);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 90);
}

// ------------------------------------------------------------------ mends

// The codec's output would not fit the room: binary noise as JPEG is far
// larger than the 1-bit DIB. It is stored plain, and nothing past the room
// is touched (Pack checks the guard bytes).
TEST(PackPicture, CodecOutputThatWouldNotFitFallsBack) {
  // The rows take 80 x 400 bytes, and with the header and two colours the DIB is 32048 bytes. That
  // is above 30720, so the codec gets its turn.
  const Bytes noise = DibBytes(640, 400, 1, Fill::Noise);
  const Packed plain = Pack(noise, 2);
  EXPECT_EQ(plain.kind, 12);
  EXPECT_EQ(Unpack(plain.blob, 12).first, noise);
  // The codec did run, and was stopped where the room ends.
  EXPECT_EQ(MemFileFurthest(), noise.size());
}

// A run-length-encoded DIB is no picture for the codec; the compressor's
// output, which its attempt overwrote, is stored after all.
TEST(PackPicture, CodecRefusalKeepsTheCompressorsOutput) {
  Bytes rle = DibBytes(640, 60, 8, Fill::HalfNoise);
  // Only the compression field at offset 16 makes the difference: the same 640 x 60 picture left
  // uncompressed goes to the codec as kind 14 in the table above.
  SetLe32(rle, 16, BI_RLE8);
  // The image size is what follows the 40-byte header and the 1024-byte colour table: 39464 - 1064
  // = 38400.
  SetLe32(rle, 20, static_cast<DWORD>(rle.size()) - 1064);
  const Packed p = Pack(rle, 2);
  EXPECT_EQ(p.kind, 13);
  EXPECT_EQ(Unpack(p.blob, 13).first, rle);
}

// Blob data that lies about its sizes or holds a broken DIB gives no DIB.
TEST(UnpackPicture, RefusesDataThatDoesNotBearOutItsHeader) {
  const Bytes dib = DibBytes(64, 64, 8, Fill::Zeros);
  const DWORD size = static_cast<DWORD>(dib.size());
  const Packed plain = Pack(dib, 0);
  const Packed packed = Pack(dib, 1);
  const Packed jpeg = Pack(DibBytes(640, 52, 24, Fill::HalfNoise), 2);
  ASSERT_EQ(plain.kind, 12);
  ASSERT_EQ(packed.kind, 13);
  ASSERT_EQ(jpeg.kind, 14);

  struct Case {
    const char* what;
    Bytes blob;
    WORD kind;
  };
  std::vector<Case> cases;
  // Edits a copy of a good blob and keeps its kind, so the originals stay intact for the other
  // cases and for the last check.
  auto add = [&](const char* what, const Packed& from, auto change) {
    Bytes b = from.blob;
    change(b);
    cases.push_back({what, b, from.kind});
  };
  const auto keep = [](Bytes&) {};
  add("shorter than the header", plain, [](Bytes& b) { b.resize(19); });
  add("unpacked size 0", plain, [](Bytes& b) { SetLe32(b, 0, 0); });
  add("unpacked size above the cap", plain, [](Bytes& b) { SetLe32(b, 0, kPictureMaxSize + 1); });
  add("plain DIB cut short", plain, [](Bytes& b) { b.resize(b.size() - 1); });
  add("plain DIB with a 108-byte header", plain, [](Bytes& b) { SetLe32(b, 20, 108); });
  // The blob holds 64 rows of 64 bytes. Claiming 65 asks for 64 bytes more than there are.
  add("plain DIB rows beyond the data", plain, [](Bytes& b) { SetLe32(b, 20 + 8, 65); });
  add("plain DIB width 0", plain, [](Bytes& b) { SetLe32(b, 20 + 4, 0); });
  add("plain DIB top-down", plain, [](Bytes& b) { SetLe32(b, 20 + 8, static_cast<DWORD>(-64)); });
  // An 8-bit DIB can have at most 256 colours, so 257 is the first count that is too large.
  add("plain DIB colour table beyond the depth", plain, [](Bytes& b) { SetLe32(b, 20 + 32, 257); });
  add("plain DIB depth 7", plain, [](Bytes& b) { b[20 + 14] = 7; });
  add("plain DIB bit fields", plain, [](Bytes& b) { SetLe32(b, 20 + 16, 3); });
  // The blob ends exactly where the packed data ends, so adding 1 already points past it.
  add("packed size beyond the data", packed, [](Bytes& b) { SetLe32(b, 16, Le32(b, 16) + 1); });
  add("packed size 0", packed, [](Bytes& b) { SetLe32(b, 16, 0); });
  // The stream is whole but yields 5160 bytes while the header promises 5164. A short result must
  // be refused, not padded.
  add("decompresses to fewer bytes", packed, [&](Bytes& b) { SetLe32(b, 0, size + 4); });
  add("claims more than its codes can hold", packed, [](Bytes& b) { SetLe32(b, 0, 200u << 20); });
  add("codes cut short", packed, [](Bytes& b) {
    // The size field and the blob are shortened together, so they still agree and the fault lies
    // in the code stream alone.
    SetLe32(b, 16, Le32(b, 16) / 2);
    b.resize(20 + Le32(b, 16));
  });
  add("JPEG cut short", jpeg, [](Bytes& b) {
    // As with the codes above, the header and the length agree and only the JPEG stream is
    // incomplete.
    SetLe32(b, 16, Le32(b, 16) / 2);
    b.resize(20 + Le32(b, 16));
  });
  add("JPEG of another width", jpeg, [](Bytes& b) { SetLe32(b, 4, 639); });
  add("JPEG with no depth", jpeg, [](Bytes& b) { b[12] = 0; });
  // The picture decodes to 99880 bytes, far more than the 1000 now claimed.
  add("JPEG larger than its unpacked size allows", jpeg, [](Bytes& b) { SetLe32(b, 0, 1000); });
  add("JPEG packed size beyond the data", jpeg, [](Bytes& b) { SetLe32(b, 16, Le32(b, 16) + 1); });
  add("JPEG damaged", jpeg, [](Bytes& b) {
    // XOR with a nonzero value changes each of the 40 bytes, whatever it held before.
    for (std::size_t i = b.size() / 2; i < b.size() / 2 + 40; ++i) b[i] ^= 0x5A;
  });
  cases.push_back({"unknown kind", plain.blob, 15});
  // A DIB with a broken header, packed by the compressor.
  Bytes bad = dib;
  // The compressor works on bytes and does not mind the width of 100000. The DIB can therefore be
  // judged only after it has been decompressed, which this case makes sure is done.
  SetLe32(bad, 4, 100000);
  const Packed badPacked = Pack(bad, 1);
  ASSERT_EQ(badPacked.kind, 13);
  add("compressed DIB with a broken header", badPacked, keep);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [back, n] = Unpack(c.blob, c.kind);
    EXPECT_TRUE(back.empty());
    // A refusal reports size 0 as well as giving no handle, so callers may test either one.
    EXPECT_EQ(n, 0u);
  }
  EXPECT_EQ(Unpack(plain.blob, 12).first, dib);  // the untouched blob still unpacks
}

// A packed picture whose claimed size its data cannot stand for takes no
// memory for it: a source that is no block is copied as it is, and a
// block's codes make at most 101 bytes each.
TEST(UnpackPicture, AClaimItsDataCannotStandForTakesNoRoom) {
  const Packed packed = Pack(DibBytes(256, 256, 8, Fill::Zeros), 1);
  ASSERT_EQ(packed.kind, 13);
  const DWORD codeBytes = Le32(packed.blob, 16) - PACK_HEADER_SIZE;
  // Codes are 13 bits wide and the count is rounded up: 28 bytes are 224 bits, which gives (224 +
  // 12) / 13 = 18 codes, or at most 1818 bytes.
  const DWORD codes = (codeBytes * 8 + 12) / 13;
  struct Case {
    const char* what;
    Bytes blob;
    DWORD claim;
  };
  Bytes raw(kPictureHeaderSize + 64 * 1024, 0);
  // The packed size matches the data, 65536 bytes, so only the claim of 1048576 is out of
  // proportion.
  SetLe32(raw, 16, 64 * 1024);
  std::vector<Case> cases = {
      {"no block, 16 times its length", raw, 1u << 20},
      {"a block, a code more than its words hold", packed.blob, (codes + 1) * 101},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLe32(c.blob, 0, c.claim);
    kernel::ResetGlobalMemoryPeak();
    // Read after the reset as the baseline, so that memory already in use is not charged to the
    // unpacking.
    const std::uint64_t before = kernel::GlobalMemoryPeak();
    EXPECT_TRUE(Unpack(c.blob, 13).first.empty());
    // Had the claimed size been allocated before the refusal, the peak would have grown by at
    // least that much.
    EXPECT_LT(kernel::GlobalMemoryPeak() - before, c.claim);
  }
  // The bound must be exact: one code more is refused above, while a smaller bound could turn away
  // a block that is full to the limit.
  EXPECT_EQ(PacketMostUnpacked(packed.blob.data() + kPictureHeaderSize, Le32(packed.blob, 16)), codes * 101);
}

// A JPEG whose header claims more than its picture holds unpacks to the
// picture's own DIB, and the size reported is that DIB's.
TEST(UnpackPicture, AJpegReportsTheSizeOfTheDibItDecodesTo) {
  const Packed jpeg = Pack(DibBytes(640, 52, 24, Fill::HalfNoise), 2);
  ASSERT_EQ(jpeg.kind, 14);
  Bytes claim = jpeg.blob;
  // Raises the claim from 99880 to 299640 bytes. Too large a claim is accepted for a JPEG, unlike
  // one that is too small.
  SetLe32(claim, 0, Le32(claim, 0) * 3);
  for (const Bytes& b : {jpeg.blob, claim}) {
    const auto [back, n] = Unpack(b, 14);
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(n, back.size());
    EXPECT_EQ(PictureDibSize(back.data(), static_cast<DWORD>(back.size())), n);
  }
}

TEST(UnpackPicture, WithoutAPlaceForTheDibIsFatal) {
  // With this hook a fatal error arrives as an exception, which the test can catch and inspect.
  const auto old = SetAppFatalErrorHook(AppThrowFatalError);
  const Packed plain = Pack(DibBytes(8, 8, 24, Fill::Zeros), 0);
  try {
    UnpackPicture(nullptr, plain.blob.data(), static_cast<DWORD>(plain.blob.size()), 12);
    ADD_FAILURE() << "no fatal error";
  } catch (const AppFatalErrorException& e) {
    EXPECT_EQ(e.file, "convert");
    // File and line together identify the check that fired, so the number must change here
    // whenever the one reported by the code does.
    EXPECT_EQ(e.line, 301);
  }
  SetAppFatalErrorHook(old);
}

// ------------------------------------------------------------------ memory file

class MemFileTest : public ::testing::Test {
 protected:
  void SetUp() override { old_ = SetAppFatalErrorHook(AppThrowFatalError); }
  void TearDown() override {
    // Leaves the task's file closed for the next test.
    try {
      // Closing a file that is not open is itself fatal, hence the catch. This has to come before
      // the old hook is put back, or the error would no longer arrive as an exception.
      MemFileClose(kMemFileHandle);
    } catch (const AppFatalErrorException&) {
    }
    // The buffers installed by the tests are locals that are gone by now, so the memory file must
    // stop pointing at them.
    MemFileInstall(nullptr, 0, 0);
    SetAppFatalErrorHook(old_);
  }
  // Runs f and returns the line carried by its fatal error, or 0 if there was none, so a call that
  // wrongly succeeds shows up as a mismatch.
  template <class F>
  long fatalLine(F f) {
    try {
      f();
    } catch (const AppFatalErrorException& e) {
      return e.line;
    }
    return 0;
  }

  AppFatalErrorHook old_ = nullptr;
};

TEST_F(MemFileTest, ReadsStopAtTheLimitAndWritesAtTheRoom) {
  Bytes mem = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The first number limits reads, the second limits writes: bytes 0 to 5 can be read and bytes 0
  // to 7 written.
  MemFileInstall(mem.data(), 6, 8);
  ASSERT_EQ(MemFileOpen("MEMORY"), 256);
  BYTE buf[16] = {};
  EXPECT_EQ(MemFileRead(256, buf, 4), 4);
  EXPECT_EQ(MemFileRead(256, buf + 4, 10), 2);  // cut at the limit
  EXPECT_EQ(MemFileRead(256, buf, 10), 0);
  EXPECT_EQ(Bytes(buf, buf + 6), Bytes({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(MemFileFurthest(), 6u);

  const BYTE out[4] = {0xE0, 0xE1, 0xE2, 0xE3};
  // Reads and writes share one position. It stands at 6 after the reads, so two of the four bytes
  // fit before the room ends at 8, and the 9 and 10 behind it survive.
  EXPECT_EQ(MemFileWrite(256, out, 4), 2);  // cut at the room
  EXPECT_EQ(MemFileWrite(256, out, 4), 0);
  EXPECT_EQ(mem, Bytes({1, 2, 3, 4, 5, 6, 0xE0, 0xE1, 9, 10}));
  EXPECT_EQ(MemFileFurthest(), 8u);

  // A position far beyond both ends moves nothing.
  ASSERT_EQ(MemFileSeek(256, 1000, 0), 0);
  EXPECT_EQ(MemFileRead(256, buf, 4), 0);
  EXPECT_EQ(MemFileWrite(256, out, 4), 0);
  EXPECT_EQ(MemFileClose(256), 0);

  // Opening again starts at 0 with nothing reached.
  ASSERT_EQ(MemFileOpen("MEMORY"), 256);
  EXPECT_EQ(MemFileFurthest(), 0u);
}

TEST_F(MemFileTest, SeekOriginsAndTheFurthestPosition) {
  Bytes mem(32);
  for (std::size_t i = 0; i < mem.size(); ++i) mem[i] = static_cast<BYTE>(i);
  MemFileInstall(mem.data(), 32, 32);
  ASSERT_EQ(MemFileOpen("MEMORY"), 256);
  BYTE b = 0;
  ASSERT_EQ(MemFileSeek(256, 10, 0), 0);
  ASSERT_EQ(MemFileRead(256, &b, 1), 1);
  EXPECT_EQ(b, 10);  // furthest now 11
  ASSERT_EQ(MemFileSeek(256, 2, 0), 0);
  // Origin 1 is relative to the current position: 2 + 3 = 5. Reading one byte moves on to 6, so
  // the next seek of -2 lands on 4.
  ASSERT_EQ(MemFileSeek(256, 3, 1), 0);
  ASSERT_EQ(MemFileRead(256, &b, 1), 1);
  EXPECT_EQ(b, 5);
  ASSERT_EQ(MemFileSeek(256, -2, 1), 0);
  ASSERT_EQ(MemFileRead(256, &b, 1), 1);
  EXPECT_EQ(b, 4);
  // From the end: measured from the furthest position, not the limit.
  ASSERT_EQ(MemFileSeek(256, -1, 2), 0);
  ASSERT_EQ(MemFileRead(256, &b, 1), 1);
  EXPECT_EQ(b, 10);
  EXPECT_EQ(MemFileFurthest(), 11u);
  // Seeking alone does not move the furthest position.
  ASSERT_EQ(MemFileSeek(256, 20, 0), 0);
  EXPECT_EQ(MemFileFurthest(), 11u);
  // Before the start, or an unknown origin: refused, position kept.
  EXPECT_EQ(MemFileSeek(256, -21, 1), -1);
  EXPECT_EQ(MemFileSeek(256, 0, 3), -1);
  ASSERT_EQ(MemFileRead(256, &b, 1), 1);
  EXPECT_EQ(b, 20);
}

TEST_F(MemFileTest, MisuseIsFatal) {
  BYTE b = 0;
  // Installing a buffer does not open the file, so the first list of calls uses the right handle
  // on a closed file.
  MemFileInstall(&b, 1, 1);
  struct Case {
    const char* what;
    long line;
    std::function<void()> call;
  };
  const std::vector<Case> closed = {
      {"read", 90, [&] { MemFileRead(256, &b, 1); }},
      {"write", 104, [&] { MemFileWrite(256, &b, 1); }},
      {"seek", 114, [&] { MemFileSeek(256, 0, 0); }},
      {"close", 82, [&] { MemFileClose(256); }},
  };
  for (const Case& c : closed) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fatalLine(c.call), c.line);
  }
  // Opened between the two lists: from here on the fault is the wrong handle or the second open.
  // TearDown closes the file.
  ASSERT_EQ(MemFileOpen("MEMORY"), 256);
  const std::vector<Case> open = {
      {"open twice", 67, [&] { MemFileOpen("MEMORY"); }},
      {"read, handle 255", 89, [&] { MemFileRead(255, &b, 1); }},
      {"write, handle 255", 103, [&] { MemFileWrite(255, &b, 1); }},
      {"seek, handle 255", 113, [&] { MemFileSeek(255, 0, 0); }},
      {"close, handle 255", 81, [&] { MemFileClose(255); }},
  };
  for (const Case& c : open) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fatalLine(c.call), c.line);
  }
}

// ------------------------------------------------------------------ blobs

class FeatureServices : public CPictureServices {
 public:
  // Feature 4 is there in both cases, so without feature 1 the list is still not empty and the
  // packing has to look for the right entry.
  explicit FeatureServices(bool withOne) {
    if (withOne) features_.AddFeature(1);
    features_.AddFeature(4);
  }
  // waits_ returns to 0 when each cursor shown is taken back, but it is also 0 if none was ever
  // shown. calls_ tells the two apart.
  void SetWaitCursor(BOOL bWait) override { waits_ += bWait ? 1 : -1, ++calls_; }
  const CCAPPFEATURE* GetConferenceFeatures() override { return &features_; }
  int waits_ = 0;
  int calls_ = 0;

 private:
  CCAPPFEATURE features_{1};
};

// Gives each test its own blob cache and restores the packing setting, which tests change through
// the reference that PicturePackingSetting returns.
class PictureBlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCache_ = CBlobCache::SetDefault(&cache_);
    oldSetting_ = PicturePackingSetting();
  }
  void TearDown() override {
    PicturePackingSetting() = oldSetting_;
    PictureSetServices(nullptr);
    // The default must be switched back here, while cache_ still exists, since the fixture's
    // members are destroyed after TearDown.
    CBlobCache::SetDefault(oldCache_);
  }
  CBlobCache cache_;
  CBlobCache* oldCache_ = nullptr;
  WORD oldSetting_ = 1;
};

TEST_F(PictureBlobTest, DibToBlobPacksWithTheModeThePeersShare) {
  const Bytes dib = DibBytes(640, 52, 24, Fill::HalfNoise);
  struct Case {
    WORD setting;
    bool peersHaveFeature1;
    WORD kind;
  };
  // Setting 2 gives a JPEG only if the peers have feature 1. Without it the same picture falls
  // back to the compressor, just as with setting 1.
  for (const Case c : {Case{2, true, 14}, Case{2, false, 13}, Case{1, true, 13}}) {
    SCOPED_TRACE(c.kind);
    FeatureServices services(c.peersHaveFeature1);
    PictureSetServices(&services);
    PicturePackingSetting() = c.setting;
    // DibToBlob takes over the handle and frees it, so the test must not free it again.
    CCCACHABLEBLOB* blob = DibToBlob(ToHandle(dib));
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->GetKind(), c.kind);
    EXPECT_EQ(services.waits_, 0);
    EXPECT_GE(services.calls_, 2);  // shown and taken back

    LONG w = 0, h = 0;
    HGLOBAL back = BlobToDib(blob, &w, &h);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 52);
    if (c.kind == 13) {
      // Only the compressor's kind is lossless, so only it can be compared byte for byte.
      EXPECT_EQ(FromHandle(back), dib);
    }
    DibFree(back);
    std::unique_ptr<CBitmap> bmp(BlobToBitmap(blob, &w, &h));
    ASSERT_NE(bmp, nullptr);
    BITMAP info{};
    EXPECT_EQ(GetObject(static_cast<HBITMAP>(*bmp), sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 640);
    EXPECT_EQ(services.waits_, 0);
    delete blob;
    // services ends with this pass of the loop, so the pointer to it has to be withdrawn first.
    PictureSetServices(nullptr);
  }
}

TEST_F(PictureBlobTest, DibToBlobWritesTheImageSizeAndRefusesAShortBlock) {
  Bytes dib = DibBytes(16, 16, 24, Fill::Zeros);
  SetLe32(dib, 20, 0);  // image size left 0, as many programs leave it
  CCCACHABLEBLOB* blob = DibToBlob(ToHandle(dib));
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->GetKind(), 12);
  HGLOBAL back = BlobToDib(blob, nullptr, nullptr);
  ASSERT_NE(back, nullptr);
  // Sixteen rows of 48 bytes make 768. The field at offset 20 is filled in before the DIB is
  // packed, so it comes back set.
  EXPECT_EQ(Le32(FromHandle(back), 20), 16u * 48u);
  DibFree(back);
  delete blob;

  // The header claims one more row than the block holds: no blob, and the
  // DIB is freed all the same.
  Bytes shortDib = DibBytes(16, 16, 24, Fill::Zeros);
  // Seventeen rows would need 40 + 816 = 856 bytes, but the block has 808.
  SetLe32(shortDib, 8, 17);
  HGLOBAL h = ToHandle(shortDib);
  EXPECT_EQ(DibToBlob(h), nullptr);
  // The size of a freed handle is 0, which shows that DibToBlob released the block although it
  // made no blob.
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(DibToBlob(nullptr), nullptr);
}

TEST_F(PictureBlobTest, BlobToDibOfDamagedDataGivesNone) {
  Bytes data = Pack(DibBytes(64, 64, 8, Fill::Zeros), 1).blob;
  SetLe32(data, 0, Le32(data, 0) + 4);  // decompresses short
  void* p = GlobalLock(GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(data.size())));
  std::memcpy(p, data.data(), data.size());
  CCCACHABLEBLOB blob(13, static_cast<DWORD>(data.size()), p);
  LONG w = 7, h = 7;
  EXPECT_EQ(BlobToDib(&blob, &w, &h), nullptr);
  EXPECT_EQ(BlobToBitmap(&blob, &w, &h), nullptr);
  // On failure the caller's variables keep their values, so a width must not be used without
  // checking the result.
  EXPECT_EQ(w, 7);
}

TEST(PicturePackingSetting, FollowsBit4000OfDesktopModeFlags) {
  const mdtest::TempDir dir("mdconvert");
  const mdtest::EnvVar winDir("MDWINDIR", dir.path().c_str());
  struct Case {
    const char* ini;
    WORD setting;
  };
  // 17408 is 0x4400 and has bit 0x4000 set, 1024 is 0x400 and has not. An empty file gives the
  // default of 1.
  for (const Case c : {Case{"", 1}, Case{"[MDDATA User Info]\r\nDesktopModeFlags=17408\r\n", 2},
                       Case{"[MDDATA User Info]\r\nDesktopModeFlags=1024\r\n", 1}}) {
    SCOPED_TRACE(c.ini);
    // The temporary stream is closed at the end of this statement, so the whole text is in the
    // file before the setting is read.
    std::ofstream(dir / "MDDATA.INI", std::ios::binary) << c.ini;
    WORD got = 0;
    // The setting is a stored value that can be assigned to, so each case asks on a fresh task and
    // not on one that may already hold an answer.
    modeltest::onFreshTask([&] { got = PicturePackingSetting(); });
    EXPECT_EQ(got, c.setting);
  }
}

// ------------------------------------------------------------------ conversions

TEST(ScreenRectToBitmap, EmptyRectangleGivesNoneAndOthersAreClipped) {
  // The first rectangle has no width, and the second has its bottom above its top, which counts as
  // empty too.
  for (const RECT r : {RECT{10, 10, 10, 50}, RECT{10, 50, 60, 40}}) EXPECT_EQ(ScreenRectToBitmap(&r), nullptr);
  // It spans 40 x 60, but 10 columns and 20 rows lie off the screen, which leaves 30 x 40.
  const RECT offScreen{-10, -20, 30, 40};
  HBITMAP bmp = ScreenRectToBitmap(&offScreen);
  ASSERT_NE(bmp, nullptr);
  BITMAP bm;
  ASSERT_NE(GetObject(bmp, sizeof bm, &bm), 0);
  EXPECT_EQ(bm.bmWidth, 30);
  EXPECT_EQ(bm.bmHeight, 40);
  DeleteObject(bmp);
}

TEST(Himetric, ConvertsAtTheDisplaysResolution) {
  const kernel::DisplayModel saved = kernel::GetDisplayModel();
  struct Case {
    int dpi;
    SIZE hm;
    SIZE px;
  };
  // 2540 hundredths of a millimetre are one inch. 1000 of them at 96 dots per inch are 37.8
  // pixels, so the expected 38 shows that the result is rounded, not cut.
  for (const Case c : {Case{96, {2540, 1270}, {96, 48}}, Case{120, {2540, 1270}, {120, 60}},
                       Case{96, {1000, 0}, {38, 0}}}) {
    SCOPED_TRACE(c.dpi);
    kernel::DisplayModel m = saved;
    m.dpi = c.dpi;
    ASSERT_TRUE(kernel::SetDisplayModel(m));
    // Created after the display model is set, so that the conversion works with this case's
    // resolution.
    HDC dc = CreateCompatibleDC(nullptr);
    SIZE s = c.hm;
    HimetricToPixels(dc, &s);
    EXPECT_EQ(s.cx, c.px.cx);
    EXPECT_EQ(s.cy, c.px.cy);
    POINT pt{c.px.cx, c.px.cy};
    PixelsToHimetric(dc, &pt);
    // Going back starts from whole pixels, so it need not return the original: 38 pixels give
    // 1005, not 1000.
    EXPECT_EQ(pt.x, MulDiv(c.px.cx, 2540, c.dpi));
    EXPECT_EQ(pt.y, MulDiv(c.px.cy, 2540, c.dpi));
    DeleteDC(dc);
  }
  kernel::SetDisplayModel(saved);
}

// The bitmap's size by mapping mode and extents (96 dots per inch), and the
// picture drawn into it on white.
TEST(MetaFilePictToDib, SizesTheBitmapAndPlaysThePicture) {
  struct Case {
    const char* what;
    int mm, xExt, yExt;
    RECT target;
    SIZE size;
  };
  // Positive extents are a real size: 2540 x 1270 is one inch by half an inch, or 96 x 48.
  // Negative ones give only a ratio, and the bitmap then covers the target instead of fitting
  // inside it: -2 to 1 on 100 x 100 becomes 200 x 100.
  const std::vector<Case> cases = {
      {"extents in hundredths of a millimetre", MM_ANISOTROPIC, 2540, 1270, {0, 0, 10, 10}, {96, 48}},
      {"no extents: the target's size", MM_ISOTROPIC, 0, 0, {5, 5, 35, 25}, {30, 20}},
      {"aspect ratio only", MM_ANISOTROPIC, -2, 1, {0, 0, 100, 100}, {200, 100}},
      // 4 x 13229 overflows 16 bits; taken in 32 bits the width is 667.
      {"aspect ratio of a large target", MM_ANISOTROPIC, -4, 3, {0, 0, 500, 500}, {667, 500}},
      {"other modes: the extents as they are", MM_TEXT, 40, 30, {0, 0, 1, 1}, {40, 30}},
  };
  HDC target = GetDC(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HDC meta = CreateMetaFile(nullptr);
    // The window is 100 x 50 units with the black rectangle in its middle, so on the 96 x 48
    // bitmap it covers about columns 38 to 58 and rows 19 to 29.
    SetWindowExt(meta, 100, 50);
    SelectObject(meta, GetStockObject(BLACK_BRUSH));
    Rectangle(meta, 40, 20, 60, 30);
    HGLOBAL hmfp = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
    *static_cast<METAFILEPICT*>(GlobalLock(hmfp)) = METAFILEPICT{c.mm, c.xExt, c.yExt, CloseMetaFile(meta)};
    GlobalUnlock(hmfp);
    SIZE size{};
    HGLOBAL dib = MetaFilePictToDib(hmfp, target, &c.target, &size);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(size.cx, c.size.cx);
    EXPECT_EQ(size.cy, c.size.cy);
    const Bytes b = FromHandle(dib);
    EXPECT_EQ(Le32(b, 4), static_cast<DWORD>(c.size.cx));
    EXPECT_EQ(Le32(b, 8), static_cast<DWORD>(c.size.cy));
    // Only the first case qualifies, so the fixed numbers 96 and 48 below hold.
    if (c.mm == MM_ANISOTROPIC && c.xExt > 0) {
      // White at the corner, black in the middle (rows bottom first, 24 bits).
      const DWORD stride = mdtest::DibStride(96, 24);
      ASSERT_EQ(b[14], 24);
      ASSERT_EQ(b.size(), 40 + stride * 48);
      EXPECT_EQ(b[40], 0xFF);
      // Row 24 from the bottom, column 48, three bytes to a pixel: 40 + 24 x 288 + 144 = 7096,
      // well inside the rectangle.
      EXPECT_EQ(b[40 + 24 * stride + 48 * 3], 0x00);
    }
    DibFree(dib);
    // Freeing the block would not free the metafile whose handle it holds, so that is deleted
    // first. MetaFilePictToDib leaves both to the caller.
    DeleteMetaFile(static_cast<METAFILEPICT*>(GlobalLock(hmfp))->hMF);
    GlobalUnlock(hmfp);
    GlobalFree(hmfp);
  }
  ReleaseDC(nullptr, target);
}

TEST(Copies, BitmapMetafilePictureAndBlockAreIndependentCopies) {
  HBITMAP src = CreateBitmap(9, 3, 1, 1, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, src);
  SetPixel(dc, 4, 1, RGB(255, 255, 255));
  // The bitmap has to leave the DC before it is copied and deleted, since a bitmap still selected
  // cannot be deleted.
  SelectObject(dc, old);
  HBITMAP copy = CopyBitmap(src);
  ASSERT_NE(copy, nullptr);
  // Both buffers start as zeros and are larger than the tiny bitmap, so the unused tail compares
  // equal.
  Bytes a(64), b(64);
  EXPECT_EQ(GetBitmapBits(src, 64, a.data()), GetBitmapBits(copy, 64, b.data()));
  EXPECT_EQ(a, b);
  DeleteObject(src);
  DeleteObject(copy);
  DeleteDC(dc);

  HDC meta = CreateMetaFile(nullptr);
  Rectangle(meta, 0, 0, 10, 10);
  HGLOBAL hmfp = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
  *static_cast<METAFILEPICT*>(GlobalLock(hmfp)) = METAFILEPICT{MM_ANISOTROPIC, 500, 300, CloseMetaFile(meta)};
  GlobalUnlock(hmfp);
  HGLOBAL mfCopy = CopyMetaFilePict(hmfp);
  ASSERT_NE(mfCopy, nullptr);
  const METAFILEPICT m1 = *static_cast<METAFILEPICT*>(GlobalLock(hmfp));
  const METAFILEPICT m2 = *static_cast<METAFILEPICT*>(GlobalLock(mfCopy));
  EXPECT_EQ(m2.mm, MM_ANISOTROPIC);
  EXPECT_EQ(m2.xExt, 500);
  EXPECT_EQ(m2.yExt, 300);
  // A copy that shared the metafile handle would be destroyed along with the original, and the two
  // deletes below would hit the same metafile.
  EXPECT_NE(m2.hMF, m1.hMF);
  // GetMetaFileBits makes the handle it is given invalid, so it gets throwaway copies and the two
  // originals can still be deleted below.
  EXPECT_EQ(FromHandle(GetMetaFileBits(CopyMetaFile(m2.hMF, nullptr))),
            FromHandle(GetMetaFileBits(CopyMetaFile(m1.hMF, nullptr))));
  GlobalUnlock(hmfp);
  GlobalUnlock(mfCopy);
  DeleteMetaFile(m1.hMF);
  DeleteMetaFile(m2.hMF);
  GlobalFree(hmfp);
  GlobalFree(mfCopy);

  const Bytes bytes = {1, 2, 3, 4, 5};
  HGLOBAL block = ToHandle(bytes);
  HGLOBAL blockCopy = CopyGlobalBlock(block);
  ASSERT_NE(blockCopy, block);
  EXPECT_EQ(FromHandle(blockCopy), bytes);
  GlobalFree(block);
  GlobalFree(blockCopy);
}

}  // namespace
