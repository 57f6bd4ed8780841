/*
 * Checks two edit commands by comparing their streamed bytes with hand-written ones, then
 * restoring and rewriting them. One carries a code, a kind and the arguments that kind calls for;
 * the other carries a start point followed by byte-sized steps. The helpers build expected bodies
 * and packed points, and exceptions from malformed input are reduced to a file cause. Point runs
 * also keep a reading index, so the order of adding, reading and copying matters in those tests.
 */
#include "notebook/model/ecommand.h"

#include "tests/notebook/model/modeltest.h"

using namespace kitbytes;
using namespace modeltest;

namespace {

// Frames the contents as one streamed object: a colon, the class id low byte first, then braces.
// Id 0x4046 gives 3A 46 40 7B, so the contents start at offset 4.
Bytes wrap(RWClassID id, const Bytes& guts) {
  return cat(cat({':', static_cast<std::uint8_t>(id & 0xFF), static_cast<std::uint8_t>(id >> 8), '{'},
                 guts),
             {'}'});
}

// Puts x in the low half and y in the high half. The 16-bit cast keeps a negative x from spreading
// its sign over y: pack(-2, 300) is 0x012CFFFE, streamed as FE FF 2C 01.
std::uint32_t pack(int x, int y) {
  return static_cast<std::uint16_t>(x) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16);
}

// Expects a command whose index is still -1, and leaves it at the last point, so a second call
// would not start over.
std::vector<EditPoint> readAll(CCADDPOINTSEDITCOMMAND& cmd) {
  std::vector<EditPoint> pts;
  // The bound is inclusive because n steps describe n + 1 points, the start point being the first.
  for (int i = 0; i <= cmd.GetStepCount(); ++i) {
    EditPoint pt;
    cmd.NextPoint(&pt);
    pts.push_back(pt);
  }
  return pts;
}

TEST(EditCommand, GoldenStreamFormOfEachKindMade) {
  const std::uint32_t p1 = pack(-2, 300);
  const std::uint32_t p2 = pack(10, -1);
  struct Case {
    void (*make)(CCEDITCOMMAND&, const std::uint32_t*, const std::uint32_t*);
    Bytes guts;
  };
  // After the leading 01 come the code byte and a 16-bit kind, which decides what follows: 0
  // nothing, 1 a word, 2 two words, 5 a point, 6 two points.
  const Case cases[] = {
      {[](CCEDITCOMMAND& c, auto, auto) { c.SetCommand(1); }, {0x01, 0x01, 0x00, 0x00}},
      {[](CCEDITCOMMAND& c, auto, auto) { c.SetCommand(13, 0xBEEF); },
       {0x01, 0x0d, 0x01, 0x00, 0xEF, 0xBE}},
      {[](CCEDITCOMMAND& c, auto, auto) { c.SetCommand(5, 7, 65); },
       {0x01, 0x05, 0x02, 0x00, 0x07, 0x00, 0x41, 0x00}},
      {[](CCEDITCOMMAND& c, auto a, auto) { c.SetCommand(7, a); },
       {0x01, 0x07, 0x05, 0x00, 0xFE, 0xFF, 0x2C, 0x01}},
      {[](CCEDITCOMMAND& c, auto a, auto b) { c.SetCommand(24, a, b); },
       {0x01, 0x18, 0x06, 0x00, 0xFE, 0xFF, 0x2C, 0x01, 0x0A, 0x00, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    CCEDITCOMMAND cmd;
    c.make(cmd, &p1, &p2);
    const Bytes body = wrap(0x4046, c.guts);
    EXPECT_EQ(streamBody(&cmd), body);
    // Rewriting the restored object shows that reading kept everything the form holds.
    auto back = as<CCEDITCOMMAND>(fromStream(body));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(streamBody(back.get()), body);
  }
}

TEST(EditCommand, KindsNoSenderMakesStillRoundTrip) {
  const Bytes kinds[] = {
      {0x01, 0x08, 0x03, 0x00, 0x02, 0x00, 0x05, 0x00, 0x06, 0x00},  // word and point
      {0x01, 0x04, 0x04, 0x00, 0x78, 0x56, 0x34, 0x12},              // long
      {0x01, 0x09, 0x09, 0x00},                                      // unknown kind: nothing
  };
  for (const Bytes& guts : kinds) {
    auto back = as<CCEDITCOMMAND>(fromStream(wrap(0x4046, guts)));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(streamBody(back.get()), wrap(0x4046, guts));
  }
  auto cmd = as<CCEDITCOMMAND>(fromStream(wrap(0x4046, kinds[1])));
  std::uint32_t colour = 0;
  EXPECT_EQ(cmd->GetLong(&colour), 1);
  EXPECT_EQ(colour, 0x12345678u);
  EXPECT_EQ(cmd->GetCode(), 4);
}

TEST(EditCommand, GettersReadTheFieldsWhateverTheKind) {
  const std::uint32_t a = pack(3, 4);
  const std::uint32_t b = pack(5, 6);
  CCEDITCOMMAND cmd;
  cmd.SetCommand(24, &a, &b);
  // The word has storage of its own, so setting it does not disturb the points from the call
  // before.
  cmd.SetCommand(9, 17);  // kind 1 now; the points stay
  std::uint16_t w = 0;
  EditPoint p{}, q{};
  EXPECT_EQ(cmd.GetWordAndPoint(&w, &p), 1);
  EXPECT_EQ(w, 17);
  EXPECT_EQ(p, (EditPoint{3, 4}));
  EXPECT_EQ(cmd.GetPoints(&p, &q), 1);
  EXPECT_EQ(q, (EditPoint{5, 6}));
  std::unique_ptr<RWCollectable> copy(cmd.copy());
  // Kind 1 streams only its word, so this compares code, kind and word but not the leftover
  // points.
  EXPECT_EQ(streamBody(copy.get()), streamBody(&cmd));
}

TEST(EditCommand, AShortStreamRaisesTheGenericCause) {
  // Kind 6 needs eight bytes of points, but only FE and the closing brace remain.
  EXPECT_EQ(fileCause([] { fromStream(wrap(0x4046, {0x01, 0x18, 0x06, 0x00, 0xFE})); }),
            CFileException::generic);
}

// The limit is the same in both directions: -128 would fit a signed byte, yet AddPoint refuses it.
TEST(AddPoints, StepsWithin127AreTakenAndLargerOnesEndTheRun) {
  const struct {
    int dx, dy;
    bool taken;
  } cases[] = {
      {127, 0, true}, {0, 127, true}, {-127, -127, true}, {128, 0, false},
      {0, 128, false}, {-128, 0, false}, {0, -128, false},
  };
  for (const auto& c : cases) {
    CCADDPOINTSEDITCOMMAND cmd;
    EXPECT_TRUE(cmd.AddPoint({100, 100}));  // the first point starts the run
    const EditPoint next{static_cast<std::int16_t>(100 + c.dx), static_cast<std::int16_t>(100 + c.dy)};
    EXPECT_EQ(cmd.AddPoint(next), c.taken) << c.dx << "," << c.dy;
    // A refused point leaves the run as it was, with its start point and no steps.
    EXPECT_EQ(cmd.GetStepCount(), c.taken ? 1 : 0);
    if (!c.taken) {
      // The refused point starts the next command.
      CCADDPOINTSEDITCOMMAND following;
      following.SetStartPoint(next);
      EXPECT_EQ(following.GetIndex(), 0);
    }
  }
}

TEST(AddPoints, GoldenStreamForms) {
  CCADDPOINTSEDITCOMMAND none;
  // A run without a start point writes -1 as its count, which tells it apart from a start point
  // with no steps, written as 0.
  EXPECT_EQ(streamBody(&none), wrap(0x4047, {0x01, 0x06, 0xFF, 0xFF}));

  CCADDPOINTSEDITCOMMAND one;
  one.SetStartPoint({0x102, -3});
  EXPECT_EQ(streamBody(&one), wrap(0x4047, {0x01, 0x06, 0x00, 0x00, 0x02, 0x01, 0xFD, 0xFF}));

  CCADDPOINTSEDITCOMMAND run;
  run.SetStartPoint({10, 20});
  run.AddPoint({11, 18});
  run.AddPoint({138, 18});
  // The steps are differences from the previous point: (10,20) to (11,18) is 01 FE, and on to
  // (138,18) is 7F 00.
  EXPECT_EQ(streamBody(&run), wrap(0x4047, {0x01, 0x06, 0x02, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x01,
                                            0xFE, 0x7F, 0x00}));
}

TEST(AddPoints, ARestoredRunGivesItsPointsInOrder) {
  CCADDPOINTSEDITCOMMAND run;
  // The last step is (-127, 127), so both extremes that AddPoint takes pass through the stream.
  const std::vector<EditPoint> pts = {{10, 20}, {11, 18}, {138, 18}, {11, 145}};
  for (EditPoint p : pts) ASSERT_TRUE(run.AddPoint(p));
  auto back = as<CCADDPOINTSEDITCOMMAND>(fromStream(streamBody(&run)));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetIndex(), -1);
  EXPECT_EQ(back->GetCode(), 6);
  EXPECT_EQ(readAll(*back), pts);
  // Reading the run built here from its start gives the same points.
  EXPECT_EQ(run.StartReading(), pts[0]);
  // StartReading has already handed out the start point, so NextPoint continues with the second.
  for (std::size_t i = 1; i < pts.size(); ++i) {
    EditPoint p;
    EXPECT_EQ(*run.NextPoint(&p), pts[i]);
  }
}

TEST(AddPoints, APeersStepOfMinus128IsKept) {
  // Reading accepts the -128 that AddPoint refuses: from (256,256), 80 05 leads to (128,261), and
  // 7F 80 then leads to (255,133).
  const Bytes body = wrap(0x4047, {0x01, 0x06, 0x02, 0x00, 0x00, 0x01, 0x00, 0x01, 0x80, 0x05,
                                   0x7F, 0x80});
  auto back = as<CCADDPOINTSEDITCOMMAND>(fromStream(body));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetStepCount(), 2);
  EXPECT_EQ(readAll(*back), (std::vector<EditPoint>{{256, 256}, {128, 261}, {255, 133}}));
  // Written again, the run is unchanged.
  EXPECT_EQ(streamBody(back.get()), body);
}

TEST(AddPoints, AReadCommandIsWrittenWhole) {
  CCADDPOINTSEDITCOMMAND run;
  run.AddPoint({1, 1});
  run.AddPoint({2, 2});
  run.AddPoint({3, 3});
  const Bytes body = streamBody(&run);
  auto back = as<CCADDPOINTSEDITCOMMAND>(fromStream(body));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(streamBody(back.get()), body);  // index -1 after the restore
  EditPoint p;
  back->NextPoint(&p);
  back->NextPoint(&p);  // part way through
  // Writing ignores the reading position and does not move it.
  EXPECT_EQ(streamBody(back.get()), body);
  std::unique_ptr<RWCollectable> copy(back->copy());
  EXPECT_EQ(streamBody(copy.get()), body);
  // The copy takes over the reading position: two points were read before copying, so its next is
  // the third.
  EXPECT_EQ(*static_cast<CCADDPOINTSEDITCOMMAND*>(copy.get())->NextPoint(&p), (EditPoint{3, 3}));
}

TEST(AddPoints, BadCountsAndShortStreamsRaiseTheGenericCause) {
  // Of the negative counts only -1 has a meaning, an empty run. The other cases run out of bytes
  // before the announced data is complete.
  const Bytes cases[] = {
      {0x01, 0x06, 0xFE, 0xFF},                                      // n = -2
      {0x01, 0x06, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01},  // 3 steps announced, 1 there
      {0x01, 0x06, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00},              // 32767 announced, none there
      {0x01, 0x06, 0x00, 0x00, 0x00},                                // start point cut short
  };
  for (const Bytes& guts : cases) {
    EXPECT_EQ(fileCause([&] { fromStream(wrap(0x4047, guts)); }), CFileException::generic);
  }
}

TEST(AddPoints, ACommandHoldsNoMoreStepsThanItsCountCanSay) {
  CCADDPOINTSEDITCOMMAND run;
  run.SetStartPoint({0, 0});
  // 32767 is the largest count a signed 16-bit field can hold. Alternating x between 0 and 1 keeps
  // each step tiny, so the refusal that follows can only come from the count.
  for (int i = 0; i < 32767; ++i) ASSERT_TRUE(run.AddPoint({static_cast<std::int16_t>(i % 2), 0}));
  EXPECT_FALSE(run.AddPoint({0, 0}));
  const Bytes body = streamBody(&run);
  // The count follows the four framing bytes, the leading 01 and the code, so it sits at offsets 6
  // and 7, low byte first.
  EXPECT_EQ(body[6], 0xFF);
  EXPECT_EQ(body[7], 0x7F);
}

TEST(AddPoints, FactoryMakesAnEmptyRun) {
  std::unique_ptr<RWCollectable> p(getRWFactory().create(0x4047));
  auto* cmd = dynamic_cast<CCADDPOINTSEDITCOMMAND*>(p.get());
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->GetCode(), 6);
  EXPECT_EQ(cmd->GetKind(), 0);
  EXPECT_EQ(cmd->GetIndex(), -1);
  // The step count reads 0 here even though an empty run streams -1; the index is what shows that
  // there is no start point.
  EXPECT_EQ(cmd->GetStepCount(), 0);
}

}  // namespace
