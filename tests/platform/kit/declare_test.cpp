// The one way to declare a collectable class: the factory functions and the
// registration from the declaration, one field template over both media.
#include <gtest/gtest.h>

#include <memory>

#include "platform/kit/rwcollect.h"
#include "platform/kit/rwguts.h"
#include "tests/platform/kit/kit_test_util.h"

using namespace kittest;

namespace {

constexpr RWClassID kSample = 0x7fd0;  // no other test registers it

class Sample : public RWCollectable {
  RW_DECLARE_COLLECTABLE(Sample, kSample)
  RW_DECLARE_GUTS()
  std::uint8_t b = 0;
  std::int16_t sh = 0;
  std::uint32_t lo = 0;
  RWCString text;
};

RW_DEFINE_COLLECTABLE(Sample)
RW_DEFINE_GUTS(Sample)

template <class Medium>
void Sample::saveFields(Medium& m) const {
  rwCheckSaved(m.put(b).put(sh).put(lo).put(text));
}

template <class Medium>
void Sample::restoreFields(Medium& m) {
  rwCheckRestored(m.get(b).get(sh).get(lo).get(text));
}

Sample sample() {
  Sample s;
  s.b = 0xAB;
  s.sh = -2;
  s.lo = 0x01020304;
  s.text = "hi";
  return s;
}

}  // namespace

TEST(DeclaredClass, RegistersItsIdAndCopiesAsItself) {
  EXPECT_EQ(getRWFactory().create(kSample), nullptr);
  {
    const RWClassRegistrars<Sample> reg;
    std::unique_ptr<RWCollectable> made(getRWFactory().create(kSample));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->isA(), kSample);
    EXPECT_STREQ(Sample::kClassName, "Sample");
    const Sample original = sample();
    std::unique_ptr<RWCollectable> copy(original.copy());
    ASSERT_NE(dynamic_cast<Sample*>(copy.get()), nullptr);
    EXPECT_EQ(static_cast<Sample*>(copy.get())->text, RWCString("hi"));
    std::unique_ptr<RWCollectable> species(original.newSpecies());
    EXPECT_EQ(static_cast<Sample*>(species.get())->lo, 0u);
  }
  EXPECT_EQ(getRWFactory().create(kSample), nullptr);
}

TEST(DeclaredClass, OneTemplateWritesEachMediumsLayout) {
  const Sample s = sample();
  const Bytes fields = {0xAB, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01};
  const Bytes streamText = {2, 0, 2, 0, 'h', 'i'};
  const Bytes fileText = {2, 0, 'h', 'i'};
  // A stream string: count (int kind), count (count kind), the characters.
  EXPECT_EQ(written([&](RWvostream& o) { s.saveGuts(o); }),
            kLittleHeader + fields + streamText);
  TempFile tmp;
  {
    RWFile f(tmp.path(), "wb");
    s.saveGuts(f);
  }
  EXPECT_EQ(tmp.read(), fields + fileText);
  RWFile in(tmp.path(), "rb");
  Sample back;
  back.restoreGuts(in);
  EXPECT_EQ(back.lo, s.lo);
  EXPECT_EQ(back.sh, s.sh);
  EXPECT_EQ(back.text, s.text);
}

TEST(DeclaredClass, StreamGetReadsTheKindOfTheCppType) {
  // A writer whose int is 4 bytes: get of a 16-bit value reads the short kind
  // (2 bytes), get of 32 bits the long kind.
  const Bytes header = {0x65, 0x73, 0x01, 0x01, 0x02, 0x04, 0x04, 0x02, 0x02};
  RWMemoryBuf buf(header + Bytes{0x34, 0x12, 0x78, 0x56, 0x34, 0x12});
  RWeistream s(buf);
  std::uint16_t w = 0;
  std::int32_t l = 0;
  s.get(w).get(l);
  ASSERT_TRUE(s.good());
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(l, 0x12345678);
}

TEST(DeclaredClass, FileFailureSticksAsOnAStream) {
  TempFile tmp;
  tmp.write({0x01, 0x02, 0x03, 0x04});
  RWFile f(tmp.path(), "rb");
  f.put(std::uint8_t{9});  // a file opened for reading refuses the write
  ASSERT_TRUE(f.fail());
  std::uint16_t w = 7;
  f.get(w);
  EXPECT_EQ(w, 0);  // nothing read while the error shows
  EXPECT_THROW(rwCheckRestored(f), RWxmsg);
  f.ClearErr();
  f.get(w);
  EXPECT_EQ(w, 0x0201);
  EXPECT_FALSE(f.fail());
}
