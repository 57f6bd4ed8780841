/*
 * Checks how a CCAPPFEATURE builds, intersects, copies, streams and reads its list of feature
 * numbers. The helpers setOf and features convert between plain numbers and a set, so cases can
 * compare vectors in list order. Another helper, setBody, wraps hand-made list items in the bytes
 * of a set, which gives the reading tests forms that AddFeature would not produce. The fixture
 * installs the kit error handler before each test and puts the previous one back afterwards;
 * malformed streams are expected to end in CFileException.
 */
#include <gtest/gtest.h>

#include "notebook/base/cfeature.h"
#include "notebook/base/omisc.h"
#include "platform/kit/rwkitobj.h"
#include "tests/notebook/base/kitbytes.h"

using namespace kitbytes;

namespace {

std::vector<int> features(const CCAPPFEATURE& set) {
  std::vector<int> out;
  // A set without a list and a set with an empty list both give an empty vector; tests that care
  // about the difference look at GetFeatureList.
  if (const RWDlistCollectables* list = set.GetFeatureList()) {
    for (const RWCollectable* item : *list) {
      // The cast is unchecked and relies on the list holding only RWCollectableInt, which reading
      // enforces by refusing other elements.
      out.push_back(static_cast<const RWCollectableInt*>(item)->value());
    }
  }
  return out;
}

CCAPPFEATURE setOf(std::initializer_list<std::int16_t> numbers) {
  CCAPPFEATURE set(1);
  for (std::int16_t n : numbers) set.AddFeature(n);
  return set;
}

// A stream body of a feature set with creator byte 7 whose list is items.
Bytes setBody(const Bytes& items, std::uint8_t count) {
  // Class numbers and counts stand low byte first, so 0x53, 0x40 is class 0x4053. The count is
  // written as given and not taken from items, so the caller must keep the two in step.
  return cat(cat({':', 0x53, 0x40, '{', 0x01, 0x07, 0x00, 0x00, 0x00, 0x00, ':', 0x10, 0x80, '{',
                  count, 0x00},
                 items),
             {'}', '}'});
}

using mdtest::IntObject;

class Features : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = OmInstallKitErrorHandler(); }
  void TearDown() override { rwSetErrorHandler(previous_); }

 private:
  RWErrorHandler previous_ = nullptr;
};

TEST_F(Features, ConstructorsSetTheHeaderBytesAndTheList) {
  const CCAPPFEATURE factory;
  EXPECT_EQ(factory.GetVersion(), 1);
  EXPECT_EQ(factory.GetCreator(), 0);
  EXPECT_EQ(factory.GetFeatureList(), nullptr);
  EXPECT_FALSE(factory.HasFeature(1));

  const CCAPPFEATURE made(1);
  EXPECT_EQ(made.GetCreator(), 1);
  ASSERT_NE(made.GetFeatureList(), nullptr);
  EXPECT_EQ(made.GetFeatureList()->entries(), 0u);
  EXPECT_EQ(made.isA(), 0x4053);
}

TEST_F(Features, AddingAPresentFeatureChangesNothing) {
  CCAPPFEATURE set = setOf({4, 1});
  set.AddFeature(4);
  EXPECT_EQ(features(set), (std::vector<int>{4, 1}));
}

TEST_F(Features, DefaultsAreAddedBehindWhatIsPresent) {
  CCAPPFEATURE set = setOf({5});
  set.SetDefaults();
  // The defaults come in the order 1, 4, 5, 3; the 5 already present keeps its place and is not
  // added again.
  EXPECT_EQ(features(set), (std::vector<int>{5, 1, 4, 3}));
  EXPECT_TRUE(set.HasFeature(3));
  EXPECT_FALSE(set.HasFeature(2));
}

TEST_F(Features, IntersectKeepsOnlyWhatBothHold) {
  CCAPPFEATURE set(1);
  set.SetDefaults();
  const CCAPPFEATURE peer = setOf({4, 3, 7});
  set.Intersect(&peer);
  // The defaults 1, 4, 5, 3 meet 4, 3, 7: 1 and 5 are dropped, and the peer's 7 is not taken over.
  EXPECT_EQ(features(set), (std::vector<int>{4, 3}));
  EXPECT_FALSE(set.HasFeature(1));
  EXPECT_TRUE(set.HasFeature(4));

  // A null peer holds nothing, so the intersection empties the set.
  set.Intersect(nullptr);
  EXPECT_EQ(features(set), std::vector<int>{});
}

TEST_F(Features, GoldenStreamForm) {
  CCAPPFEATURE set(1);
  set.SetDefaults();
  EXPECT_EQ(streamBody(&set),
            (Bytes{':', 0x53, 0x40, '{', 0x01, 0x01, 0x00, 0x00, 0x00, 0x00,  //
                   ':', 0x10, 0x80, '{', 0x04, 0x00,                          //
                   ':', 0x0a, 0x80, '{', 0x01, 0x00, '}',                     //
                   ':', 0x0a, 0x80, '{', 0x04, 0x00, '}',                     //
                   ':', 0x0a, 0x80, '{', 0x05, 0x00, '}',                     //
                   ':', 0x0a, 0x80, '{', 0x03, 0x00, '}',                     //
                   '}', '}'}));
  const CCAPPFEATURE factory;
  // A set without a list writes '@' and a zero number in its place, not an empty list.
  EXPECT_EQ(streamBody(&factory),
            (Bytes{':', 0x53, 0x40, '{', 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, '@', 0x00, 0x00, '}'}));
}

TEST_F(Features, AReadSetKeepsOrderAndCreatorAndACopyDropsDuplicates) {
  auto set = as<CCAPPFEATURE>(
      fromStream(setBody(cat(cat(IntObject(5), IntObject(1)), IntObject(5)), 3)));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->GetCreator(), 7);
  // Reading keeps a repeated 5, so a set from a stream can hold duplicates; only copying it
  // removes them.
  EXPECT_EQ(features(*set), (std::vector<int>{5, 1, 5}));

  const CCAPPFEATURE copy(*set);
  EXPECT_EQ(copy.GetCreator(), 7);
  EXPECT_EQ(features(copy), (std::vector<int>{5, 1}));
}

TEST_F(Features, ANilListLeavesTheSetWithoutAList) {
  auto set = as<CCAPPFEATURE>(
      fromStream({':', 0x53, 0x40, '{', 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, '@', 0x00, 0x00, '}'}));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->GetFeatureList(), nullptr);
  EXPECT_FALSE(set->HasFeature(1));
  set->Intersect(nullptr);  // a set without a list counts as empty
}

TEST_F(Features, ListsThatTheSetCannotOwnAreRefused) {
  // '@' and a number refer back to an object already read, counted from 1: the set is 1, its list
  // 2, the first element 3. So '@', 3 repeats the first element and '@', 1 names the set.
  const struct {
    const char* what;
    Bytes body;
  } cases[] = {
      // The same element twice: deleting the set would free it twice.
      {"element repeated", setBody(cat(IntObject(1), {'@', 0x03, 0x00}), 2)},
      // An element naming the set itself.
      {"self reference", setBody({'@', 0x01, 0x00}, 1)},
      {"not an integer",
       setBody({':', 0x0b, 0x80, '{', 0x01, 0x00, 0x01, 0x00, 'x', '}'}, 1)},
      // An ordered collection in place of the list.
      {"not a list", {':', 0x53, 0x40, '{', 0x01, 0x07, 0x00, 0x00, 0x00, 0x00, ':', 0x28, 0x80,
                      '{', 0x00, 0x00, '}', '}'}},
      {"list names the set", {':', 0x53, 0x40, '{', 0x01, 0x07, 0x00, 0x00, 0x00, 0x00, '@', 0x01,
                              0x00, '}'}},
      {"stream ends", {':', 0x53, 0x40, '{', 0x01, 0x07, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(fromStream(c.body), CFileException) << c.what;
  }
}

TEST_F(Features, TheSetHasNoFileForm) {
  CCAPPFEATURE set(1);
  set.SetDefaults();
  // After the leading bytes only the class number 0x4053 follows; none of the four default
  // features is written.
  EXPECT_EQ(fileBytes(&set), (Bytes{0x88, 0x88, 0x00, 0x00, 0x53, 0x40}));
}

TEST_F(Features, TheFactoryMakesAnEmptySet) {
  std::unique_ptr<RWCollectable> p(getRWFactory().create(0x4053));
  auto* set = dynamic_cast<CCAPPFEATURE*>(p.get());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->GetFeatureList(), nullptr);
}

}  // namespace
