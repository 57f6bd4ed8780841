/*
 * Checks how people and meeting participants behave and how they are written and read back. A
 * participant is a person with flags, an id, a page, a percentage and an optional feature set, and
 * its stream form holds the person's fields ahead of its own. The expected bytes are assembled
 * from shared pieces, which keeps the person's layout in one place for both classes. Streams carry
 * the values, while a file keeps just the class id, so an object read from a file has start
 * values.
 */
#include "notebook/model/particip.h"
#include "notebook/model/person.h"

#include "tests/notebook/model/modeltest.h"

using namespace kitbytes;
using namespace modeltest;

namespace {

// Version 2, "Abc", "Xyz" as the person's stream guts.
const Bytes kAbcXyz = {0x02, 0x03, 0x00, 0x03, 0x00, 'A', 'b', 'c', 0x03, 0x00, 0x03, 0x00, 'X', 'y', 'z'};

TEST(Person, FullNameJoinsTheNames) {
  // The space depends on the last name alone: an empty last name adds none, while an empty first
  // name leaves a leading one. Null pointers are accepted and give an empty full name.
  const struct {
    const char* first;
    const char* last;
    const char* full;
  } cases[] = {
      {"Abc", "Xyz", "Abc Xyz"},
      {"Abc", "", "Abc"},
      {"", "Xyz", " Xyz"},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    const CCPERSON p(c.first, c.last);
    EXPECT_EQ(p.GetFullName().str(), c.full);
    EXPECT_EQ(p.GetVersion(), 2);
  }
  CCPERSON p("A", "B");
  // The full name is kept joined, so SetName has to rebuild it; a stale one would still read "A
  // B".
  p.SetName("Abc", "");
  EXPECT_EQ(p.GetFullName().str(), "Abc");
  const CCPERSON copy(p);
  EXPECT_EQ(copy.GetFullName().str(), "Abc");
}

TEST(Person, GoldenStreamFormRoundTripsAndRebuildsTheFullName) {
  const CCPERSON p("Abc", "Xyz");
  // Only the two names are stored. The full name checked at the end has to be joined again after
  // the read.
  const Bytes body = cat(cat({':', 0x0a, 0x40, '{'}, kAbcXyz), {'}'});
  EXPECT_EQ(streamBody(&p), body);
  auto back = as<CCPERSON>(fromStream(body));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetFirstName().str(), "Abc");
  EXPECT_EQ(back->GetLastName().str(), "Xyz");
  EXPECT_EQ(back->GetFullName().str(), "Abc Xyz");
}

TEST(Person, InAFileIsItsClassIdOnly) {
  const CCPERSON p("Abc", "Xyz");
  EXPECT_EQ(fileBytes(&p), (Bytes{0x88, 0x88, 0x00, 0x00, 0x0a, 0x40}));
  auto back = as<CCPERSON>(fromFile({0x0a, 0x40}));
  ASSERT_NE(back, nullptr);
  // The names are null here, not merely empty, because nothing was read into them. The version
  // still comes from construction.
  EXPECT_TRUE(back->GetFirstName().isNull());
  EXPECT_TRUE(back->GetLastName().isNull());
  EXPECT_EQ(back->GetVersion(), 2);
}

TEST(Person, AShortStreamRaisesTheGenericCause) {
  // The first name announces three characters and the stream ends after one.
  EXPECT_EQ(fileCause([] { fromStream({':', 0x0a, 0x40, '{', 0x02, 0x03, 0x00, 0x03, 0x00, 'A'}); }),
            CFileException::generic);
}

// --- participant ---

// The participant's own fields after the person: flags 0x0001, id
// 0x12345678, page 3, 100 percent.
const Bytes kOwnFields = {0x01, 0x00, 0x78, 0x56, 0x34, 0x12, 0x03, 0x00, 0x64, 0x00};

// Matches kOwnFields value for value. The 100 percent is not set here because construction
// supplies it.
std::unique_ptr<CCPARTICIPANT> sample() {
  auto p = std::make_unique<CCPARTICIPANT>(CCPERSON("Abc", "Xyz"), CCPARTICIPANT::kPresent);
  p->SetId(0x12345678);
  p->SetCurrentPage(3);
  return p;
}

// Puts the given flag bytes, low byte first, over the sample's and inserts the feature bytes
// unchanged before the closing brace, so a test can supply a null reference, a real set or
// something unacceptable.
Bytes participantBody(const Bytes& flags, const Bytes& features) {
  Bytes own = kOwnFields;
  own[0] = flags[0];
  own[1] = flags[1];
  return cat(cat(cat(cat({':', 0x08, 0x40, '{', 0x02}, kAbcXyz), own), features), {'}'});
}

TEST(Participant, ConstructionGivesTheStartValuesWithoutTheArbitratorBit) {
  // 0x05 asks for the present bit 0x01 and the arbitrator bit 0x04; the constructor drops the
  // latter and 0x01 remains.
  const CCPARTICIPANT p(CCPERSON("Abc", "Xyz"), 0x05);
  EXPECT_EQ(p.GetFlags(), 0x01);
  EXPECT_EQ(p.GetId(), 0xFFFFFFFEu);
  EXPECT_EQ(p.GetCurrentPage(), -1);
  EXPECT_EQ(p.GetPercentComplete(), 100);
  EXPECT_EQ(p.GetFeatures(), nullptr);
  EXPECT_EQ(p.GetVersion(), 2);
  EXPECT_EQ(p.GetFullName().str(), "Abc Xyz");
}

TEST(Participant, FlagOperationsTouchOneBitEach) {
  const struct {
    int (CCPARTICIPANT::*set)();
    int (CCPARTICIPANT::*clear)();
    bool (CCPARTICIPANT::*is)() const;
    std::uint16_t bit;
  } cases[] = {
      {&CCPARTICIPANT::SetPresent, &CCPARTICIPANT::ClearPresent, &CCPARTICIPANT::IsPresent, 0x01},
      {&CCPARTICIPANT::SetInDistribution, &CCPARTICIPANT::ClearInDistribution,
       &CCPARTICIPANT::IsInDistribution, 0x02},
      {&CCPARTICIPANT::SetArbitrator, &CCPARTICIPANT::ClearArbitrator, &CCPARTICIPANT::IsArbitrator,
       0x04},
      {&CCPARTICIPANT::SetArbitrationCandidate, &CCPARTICIPANT::ClearArbitrationCandidate,
       &CCPARTICIPANT::IsArbitrationCandidate, 0x08},
      {&CCPARTICIPANT::SetArbitrationAcked, &CCPARTICIPANT::ClearArbitrationAcked,
       &CCPARTICIPANT::IsArbitrationAcked, 0x10},
      {&CCPARTICIPANT::SetMerged, &CCPARTICIPANT::ClearMerged, &CCPARTICIPANT::IsMerged, 0x20},
  };
  for (const auto& c : cases) {
    // A fresh participant per row starts with flags 0, so comparing the whole word shows that no
    // other bit was touched.
    CCPARTICIPANT p;
    EXPECT_EQ((p.*c.set)(), 0);
    EXPECT_EQ(p.GetFlags(), c.bit);
    EXPECT_TRUE((p.*c.is)());
    EXPECT_EQ((p.*c.clear)(), 0);
    EXPECT_EQ(p.GetFlags(), 0);
  }
  CCPARTICIPANT p;
  // SetId returns the id it replaces, first the start value and then 7, whereas the page and
  // percentage setters return the value just stored.
  EXPECT_EQ(p.SetId(7), 0xFFFFFFFEu);
  EXPECT_EQ(p.SetId(8), 7u);
  EXPECT_EQ(p.SetCurrentPage(4), 4);
  EXPECT_EQ(p.SetPercentComplete(40), 40);
}

TEST(Participant, GoldenStreamFormWithoutAFeatureSet) {
  const auto p = sample();
  EXPECT_EQ(streamBody(p.get()), participantBody({0x01, 0x00}, {'@', 0x00, 0x00}));
}

TEST(Participant, GoldenStreamFormWithAFeatureSet) {
  const auto p = sample();
  CCAPPFEATURE set(1);
  set.AddFeature(4);
  // The participant takes a copy, so the local set keeps its own lifetime.
  p->SetFeatures(&set);
  const Bytes features = {':', 0x53, 0x40, '{', 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, ':', 0x10, 0x80,
                          '{', 0x01, 0x00, ':', 0x0a, 0x80, '{', 0x04, 0x00, '}', '}', '}'};
  const Bytes body = participantBody({0x01, 0x00}, features);
  EXPECT_EQ(streamBody(p.get()), body);

  auto back = as<CCPARTICIPANT>(fromStream(body));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->GetFeatures(), nullptr);
  EXPECT_TRUE(back->GetFeatures()->HasFeature(4));
  EXPECT_EQ(back->GetId(), 0x12345678u);
  EXPECT_EQ(back->GetCurrentPage(), 3);
  EXPECT_EQ(back->GetPercentComplete(), 100);
  EXPECT_EQ(back->GetFullName().str(), "Abc Xyz");
}

TEST(Participant, ARestoreClearsOnlyTheDistributionBit) {
  // 0x07 without the distribution bit 0x02 is 0x05. The arbitrator bit survives a restore although
  // the constructor would have refused it.
  auto back = as<CCPARTICIPANT>(fromStream(participantBody({0x07, 0x00}, {'@', 0x00, 0x00})));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetFlags(), 0x05);
}

TEST(Participant, AFeatureSetThatIsNotItsOwnIsRefused) {
  // The participant itself, and an object of another class, in place of the set.
  EXPECT_EQ(fileCause([] { fromStream(participantBody({0x01, 0x00}, {'@', 0x01, 0x00})); }),
            CFileException::generic);
  EXPECT_EQ(fileCause([] {
              // The id is the one CCOSTATE writes, so the object itself can be read and only its
              // class is wrong for this place.
              fromStream(participantBody({0x01, 0x00}, {':', 0x0f, 0x40, '{', '}'}));
            }),
            CFileException::generic);
}

TEST(Participant, CopyTakesTheNamesAndStartsAfresh) {
  const auto p = sample();
  // Gives the source an arbitrator bit and a feature set on top of its id and present bit, so the
  // checks on the copy show that none of them is carried over.
  p->SetArbitrator();
  CCAPPFEATURE set(1);
  set.SetDefaults();
  p->SetFeatures(&set);
  EXPECT_NE(p->GetFeatures(), &set);  // a copy of its own
  std::unique_ptr<RWCollectable> c(p->copy());
  auto* copy = dynamic_cast<CCPARTICIPANT*>(c.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetFullName().str(), "Abc Xyz");
  EXPECT_EQ(copy->GetFlags(), 0);
  EXPECT_EQ(copy->GetId(), 0xFFFFFFFEu);
  EXPECT_EQ(copy->GetFeatures(), nullptr);
}

TEST(Participant, InAFileIsItsClassIdOnly) {
  const auto p = sample();
  EXPECT_EQ(fileBytes(p.get()), (Bytes{0x88, 0x88, 0x00, 0x00, 0x08, 0x40}));
}

}  // namespace
