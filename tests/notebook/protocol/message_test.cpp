// The message bases on the wire, their restore from received buffers, the
// huge stream buffer and the one way messages are run.
#include <gtest/gtest.h>

#include <memory>

#include "notebook/protocol/hstream.h"
#include "notebook/protocol/message.h"
#include "notebook/protocol/omanager.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwvstream.h"
#include "tests/notebook/protocol/omtest.h"

using namespace omtest;

namespace {

using Bytes = std::vector<BYTE>;

// The two headers differ in the fourth byte alone, and each is used with the body of the same
// suffix, so header and body must stay paired.
const Bytes kHeaderLE = {0x65, 0x73, 0x01, 0x01, 0x02, 0x02, 0x04, 0x02, 0x02};
const Bytes kHeaderBE = {0x65, 0x73, 0x01, 0x00, 0x02, 0x02, 0x04, 0x02, 0x02};

// The first argument is taken by value, so the shared constants passed in are copied and stay
// unchanged.
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The counters and the step hook are shared state outside the fixture, so they are put back around
// each test. A message still alive at the end of a test fails it, which is why tests here need no
// leak check of their own.
class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override { TheCounters() = {}; }
  void TearDown() override {
    // The hook is cleared so that a step set by one test does not run in the next one.
    TheOmStep() = nullptr;
    EXPECT_EQ(TheCounters().live, 0);
  }
  // As a member this is built before SetUp and destroyed after TearDown, so the counters and the
  // hook are touched here while it is alive.
  ProgramScope program;
};

// A message whose travelling fields differ from each other where they can, so that swapped or lost
// fields show in the bytes. The negative short checks the sign: -2 must come out as FE FF and come
// back as -2.
CTestOmMessage sampleOm() {
  CTestOmMessage m(nullptr, 0x11223344, -2);
  m.SetPhase(3);
  m.SetSenderIndex(1);
  m.SetKeepDestination(1);
  m.SetLayoutVersion(7);
  return m;
}

// Own version 7, CCOMMESSAGE 1, CCMESSAGE 1, priority 2, phase 3, sender
// index 1, keep-destination 1, then the two fields.
const Bytes kOmBodyLE = {0x3A, 0x01, 0x70, 0x7B, 0x07, 0x01, 0x01, 0x02, 0x00, 0x03, 0x00,
                         0x01, 0x00, 0x01, 0x00, 0x44, 0x33, 0x22, 0x11, 0xFE, 0xFF, 0x7D};
// The single bytes keep their places and the wider values are turned round: the class id is 70 01
// here and 01 70 above, and 0x11223344 is 11 22 33 44 here and 44 33 22 11 above.
const Bytes kOmBodyBE = {0x3A, 0x70, 0x01, 0x7B, 0x07, 0x01, 0x01, 0x00, 0x02, 0x00, 0x03,
                         0x00, 0x01, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44, 0xFF, 0xFE, 0x7D};

TEST_F(MessageTest, ObjectManagerMessageGoldenBytes) {
  EXPECT_EQ(sampleOm().ToBytes(), cat(kHeaderLE, kOmBodyLE));
}

// The phase is not set here, so the zero in the expected bytes is what the constructor gave it. A
// bare CCMESSAGE starts at -1 instead, as the test of the base classes shows.
TEST_F(MessageTest, InterfaceMessageGoldenBytes) {
  CTestHiMessage m(nullptr, nullptr, 0xAB);
  m.SetPriority(1);
  m.SetSenderIndex(-1);
  // Own version, CCHIMESSAGE 1, CCMESSAGE 1, priority 1, phase 0, sender
  // index -1, the byte.
  EXPECT_EQ(m.ToBytes(), cat(kHeaderLE, {0x3A, 0x02, 0x70, 0x7B, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00,
                                         0xFF, 0xFF, 0xAB, 0x7D}));
}

TEST_F(MessageTest, TheBaseClassesHaveTheirIds) {
  EXPECT_EQ(CCMESSAGE().isA(), 0x4019);
  EXPECT_EQ(CCOMMESSAGE().isA(), 0x401a);
  EXPECT_EQ(CCHIMESSAGE().isA(), 0x4048);
  EXPECT_EQ(CCOMMESSAGE().GetSubsystem(), 6);
  EXPECT_EQ(CCHIMESSAGE().GetSubsystem(), 1);
  // This value means that there is nobody to send to; Send returns quietly on it, while a real
  // destination goes to the link.
  EXPECT_EQ(CCOMMESSAGE().GetDestination(), kOmNoDestination);
  EXPECT_EQ(CCMESSAGE().GetPhase(), -1);
}

// Both byte orders give the same message, with the receiver's own values
// for what does not travel.
TEST_F(MessageTest, RestoredFromEitherByteOrder) {
  // Just the address of this variable matters: the restore must hand the same pointer back as the
  // message's context.
  int context = 0;
  for (const Bytes& bytes : {cat(kHeaderLE, kOmBodyLE), cat(kHeaderBE, kOmBodyBE)}) {
    std::unique_ptr<CCMESSAGE> restored(CCMESSAGE::RestoreFromBuffer(
        bytes.data(), static_cast<DWORD>(bytes.size()), 0x55, &context, kOmMessageSubsystem));
    ASSERT_NE(restored, nullptr);
    // The concrete class has to come from the class id in the bytes, since the caller asks for a
    // CCMESSAGE.
    auto* m = dynamic_cast<CTestOmMessage*>(restored.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetLayoutVersion(), 7);
    EXPECT_EQ(m->GetPriority(), 2);
    EXPECT_EQ(m->GetPhase(), 3);
    EXPECT_EQ(m->GetSenderIndex(), 1);
    EXPECT_EQ(m->m_value, 0x11223344u);
    EXPECT_EQ(m->m_short, -2);
    // Source and context are arguments of the restore and not part of the bytes, so they are
    // checked against what was passed in.
    EXPECT_EQ(m->GetSource(), 0x55u);
    EXPECT_EQ(m->GetContext(), &context);
    EXPECT_EQ(m->GetSubsystem(), 6);
    EXPECT_TRUE(m->IsGuaranteed());
    // The queued flag and the destination do not travel either; a restored message starts unqueued
    // and without a destination, even though it was sent to someone.
    EXPECT_FALSE(m->IsQueued());
    EXPECT_EQ(m->GetDestination(), kOmNoDestination);
  }
}

// Buffers that do not hold exactly one message are refused, whatever is
// wrong with them, and nothing they made is kept.
TEST_F(MessageTest, BadBuffersAreRefused) {
  const Bytes good = cat(kHeaderLE, kOmBodyLE);
  // Each case spoils one thing and leaves the rest valid, so a refusal can be traced to that one
  // fault. The good buffer is 9 header bytes and 22 body bytes, so the loop below adds 30 cuts, of
  // 1 to 30 bytes.
  std::vector<std::pair<const char*, Bytes>> cases = {
      {"unknown class", cat(kHeaderLE, {0x3A, 0x99, 0x79, 0x7B, 0x7D})},
      {"bytes after the end", cat(good, {0x00})},
      {"second message", cat(good, kOmBodyLE)},
      {"bad header", cat({0x65, 0x74, 0x01, 0x01, 0x02, 0x02, 0x04, 0x02, 0x02}, kOmBodyLE)},
      {"bad width", cat({0x65, 0x73, 0x01, 0x01, 0x03, 0x02, 0x04, 0x02, 0x02}, kOmBodyLE)},
      {"back reference", cat(kHeaderLE, {0x40, 0x00, 0x00})},
      {"no open brace", cat(kHeaderLE, {0x3A, 0x01, 0x70, 0x7C})},
      // A collectable that is no message (a collectable 16-bit integer).
      {"not a message", cat(kHeaderLE, {0x3A, 0x0A, 0x80, 0x7B, 0x05, 0x00, 0x7D})},
  };
  // Every cut of the good buffer.
  for (std::size_t n = 1; n < good.size(); ++n) cases.emplace_back("cut", Bytes(good.begin(), good.begin() + n));
  // The last byte is the closing brace. Changing it leaves the length and all the fields right, so
  // the refusal must come from checking the brace itself.
  Bytes wrongClose = good;
  wrongClose.back() = 0x7E;
  cases.emplace_back("wrong close", wrongClose);
  for (const auto& [what, bytes] : cases) {
    // A refusal is reported on stderr as well as by the null result. The capture has to be ended
    // before the next round, because the test library allows one capture of a stream at a time.
    testing::internal::CaptureStderr();
    CCMESSAGE* m = CCMESSAGE::RestoreFromBuffer(bytes.data(), static_cast<DWORD>(bytes.size()), 1,
                                                nullptr, kOmMessageSubsystem);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m, nullptr) << what << " " << bytes.size();
    EXPECT_NE(err.find("dropped"), std::string::npos) << what;
    // Null when the buffer was refused as expected; otherwise this keeps a wrongly accepted
    // message from also upsetting the live count.
    delete m;
  }
  // Some of these buffers fail after a message object could already have been made, for example at
  // the closing brace, so the count shows that such an object was deleted.
  EXPECT_EQ(TheCounters().live, 0);
}

// A buffer is restored for the link subsystem it came by: a message of the
// other kind is refused before it runs anything. An object-manager message
// that readdresses itself to its sender would otherwise take the interface
// link's context (the main frame, or none) for its object manager.
TEST_F(MessageTest, AMessageOfTheOtherLinkSubsystemIsRefused) {
  CTestOmMessage om = sampleOm();
  om.SetKeepDestination(0);
  const Bytes omBytes = om.ToBytes();
  const Bytes hiBytes = CTestHiMessage(nullptr, nullptr, 0xAB).ToBytes();
  // Each message is offered to the subsystem of the other kind. Writing int in both pairs gives
  // them one type, which a braced list in a range for needs.
  for (const auto& [bytes, subsystem] : {std::pair{omBytes, int{kHiMessageSubsystem}},
                                         std::pair{hiBytes, int{kOmMessageSubsystem}}}) {
    testing::internal::CaptureStderr();
    const std::unique_ptr<CCMESSAGE> m(CCMESSAGE::RestoreFromBuffer(
        bytes.data(), static_cast<DWORD>(bytes.size()), 2, nullptr, subsystem));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m, nullptr) << subsystem;
    EXPECT_NE(err.find("not for this link subsystem"), std::string::npos) << err;
  }
  // The counter-check: the same interface bytes are accepted when they come by their own
  // subsystem, so the refusal above was not due to the bytes.
  int frame = 0;
  const std::unique_ptr<CCMESSAGE> hi(CCMESSAGE::RestoreFromBuffer(
      hiBytes.data(), static_cast<DWORD>(hiBytes.size()), 2, &frame, kHiMessageSubsystem));
  ASSERT_NE(hi, nullptr);
  EXPECT_EQ(hi->GetContext(), &frame);
}

TEST_F(MessageTest, CopyKeepsEveryFieldTheQueuedFlagIncluded) {
  CTestOmMessage m = sampleOm();
  m.SetQueued();
  m.SetDestination(9);
  // The copy is a separate object that the caller owns.
  std::unique_ptr<CTestOmMessage> c(static_cast<CTestOmMessage*>(m.copy()));
  // The queued flag and the destination are not in the bytes, so the comparison of bytes below
  // could not show that they were lost.
  EXPECT_TRUE(c->IsQueued());
  EXPECT_EQ(c->GetDestination(), 9u);
  EXPECT_EQ(c->ToBytes(), m.ToBytes());
}

// ---------------------------------------------------------------- execution

TEST_F(MessageTest, AFinishedMessageIsDeletedAndNotSent) {
  // The hook stands in for the message's step. Finishing must win over the destination set after
  // it: the executor deletes the message without trying to send it.
  TheOmStep() = [](CTestOmMessage& m) {
    m.SetPhase(kMsgFinished);
    m.SetDestination(0x1234);  // would be a fatal send without a link
    return 1;
  };
  CCOMMESSAGE* m = new CTestOmMessage(nullptr);
  // The executor takes the address of the pointer so that it can null it when it deletes the
  // message. The caller can tell by the pointer whether the message is still there.
  EXPECT_EQ(OmExecuteMessage(&m), 1);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(TheCounters().live, 0);
}

TEST_F(MessageTest, AFailedStepDeletesTheMessage) {
  // A zero from the step means failure; the message is deleted all the same, and the zero is
  // passed on.
  TheOmStep() = [](CTestOmMessage&) { return 0; };
  CCOMMESSAGE* m = new CTestOmMessage(nullptr);
  EXPECT_EQ(OmExecuteMessage(&m), 0);
  EXPECT_EQ(m, nullptr);
}

TEST_F(MessageTest, AQueuedMessageIsNeitherSentNorDeleted) {
  TheOmStep() = [](CTestOmMessage& m) {
    m.SetQueued();
    m.SetDestination(0x1234);
    return 5;
  };
  CCOMMESSAGE* m = new CTestOmMessage(nullptr);
  // Kept to show that the pointer was neither nulled nor exchanged. A queued message belongs to
  // the place where it waits, and as this test puts it in none, it deletes the message itself.
  CCOMMESSAGE* const original = m;
  EXPECT_EQ(OmExecuteMessage(&m), 5);
  EXPECT_EQ(m, original);
  delete m;
}

TEST_F(MessageTest, APhaseWithoutAStepFinishesTheMessage) {
  CCOMMESSAGE* m = new CTestOmMessage(nullptr);
  // No step is set in the hook and none belongs to this phase, so the message counts as finished
  // and not as failed: the result is 1, not 0.
  m->SetPhase(41);
  EXPECT_EQ(OmExecuteMessage(&m), 1);  // no step: nothing sent back
  CCMESSAGE base;
  base.SetPhase(3);
  EXPECT_EQ(base.Execute(), 1);
  EXPECT_TRUE(base.IsFinished());
}

TEST_F(MessageTest, AMessageWithoutADestinationIsNotHandedToTheLink) {
  // Nobody is connected: no distribution list, and no fatal error from a
  // link that does not run.
  CTestOmMessage m(nullptr);
  // Nothing is compared: the test passes if the call returns without a fatal error, unlike the
  // send with a destination in the next test.
  m.Send();
}

TEST_F(MessageTest, ALinkRefusalIsFatal) {
  CTestOmMessage m(nullptr);
  m.SetDestination(0x1234);  // the link has no subsystem 6 here
  // The fatal error is caught and compared by its name and number, so another fatal error on the
  // way would not pass for this one.
  EXPECT_EQ(FatalOf([&] { m.Send(); }), std::make_pair(std::string("message"), 162L));
}

TEST_F(MessageTest, InterfaceMessagesRunWithoutTheQueuedTest) {
  CCHIMESSAGE* m = new CTestHiMessage(nullptr, nullptr, 1);
  EXPECT_EQ(HiExecuteMessage(&m), 1);
  EXPECT_EQ(m, nullptr);
  // One entry means that the step ran once.
  EXPECT_EQ(TheCounters().steps, std::vector<int>{0});
}

// ---------------------------------------------------------------- the stream buffer

TEST(HugeStreamBuf, GrowthSteps) {
  // A block grows by 256 bytes but stops at a multiple of 65536 that lies on the way: 65400 plus
  // 256 would be 65656, so it becomes 65536. A block already on the boundary takes a full step
  // again, from 65536 to 65792.
  struct Case {
    DWORD from, to;
  };
  for (Case c : {Case{256, 512}, Case{65000, 65256}, Case{65280, 65536}, Case{65400, 65536},
                 Case{65536, 65792}, Case{131000, 131072}, Case{131072, 131328}}) {
    EXPECT_EQ(CHugeStreamBuf::NextBlockSize(c.from), c.to) << c.from;
  }
}

// Records the put area after each growth.
class WatchedBuf : public CHugeStreamBuf {
 public:
  using CHugeStreamBuf::CHugeStreamBuf;
  // Start and end of each put area as offsets in the block, the end being one past the last byte.
  // The sizes list takes a block size once for each run of equal sizes.
  std::vector<std::pair<DWORD, DWORD>> areas;
  std::vector<DWORD> sizes;

 protected:
  int_type overflow(int_type c) override {
    // The base class goes first because growing may move the block; the block address and the area
    // pointers are read afterwards so that they belong together.
    const int_type r = CHugeStreamBuf::overflow(c);
    const char* base = static_cast<const char*>(GetBlock());
    areas.emplace_back(static_cast<DWORD>(pbase() - base), static_cast<DWORD>(epptr() - base));
    if (sizes.empty() || sizes.back() != GetBlockSize()) sizes.push_back(GetBlockSize());
    return r;
  }
};

TEST(HugeStreamBuf, ExactlyTheInitialSizeNeedsNoGrowthOneMoreByteDoes) {
  // Zero asks for the default block size.
  WatchedBuf buf(0);  // 256
  const std::string bytes(256, 'x');
  buf.sputn(bytes.data(), 256);
  EXPECT_EQ(buf.GetBlockSize(), 256u);
  // A full area does not grow by itself; the growth comes with the next byte. The length counts
  // bytes written, so it is 257 in a block of 512.
  buf.sputc('y');
  EXPECT_EQ(buf.GetBlockSize(), 512u);
  EXPECT_EQ(buf.GetLength(), 257u);
}

TEST(HugeStreamBuf, NoPutAreaCrossesA64KBoundary) {
  WatchedBuf buf(1000);
  // 777 is no multiple of 256, so writes end at changing places within the growth steps and some
  // run across a boundary. The total of 233100 bytes passes 65536, 131072 and 196608.
  const std::string chunk(777, 'z');
  for (int i = 0; i < 300; ++i) buf.sputn(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  EXPECT_EQ(buf.GetLength(), 777u * 300);
  for (auto [from, to] : buf.areas) {
    // The end is exclusive, so one is taken off: an area from 65512 to 65536 has its last byte at
    // 65535, still in the first 64K.
    EXPECT_EQ(from / 0x10000, (to - 1) / 0x10000) << from << " " << to;
  }
  // The sizes step by 256 from 1000 and stop at each boundary.
  ASSERT_GT(buf.sizes.size(), 3u);
  // The first entry is still the initial size, so the first overflow set up the put area without
  // growing the block. From 1000, steps of 256 reach 65512, and the next is cut to 24 to land on
  // 65536.
  EXPECT_EQ(buf.sizes[0], 1000u);
  EXPECT_EQ(buf.sizes[1], 1256u);
  EXPECT_NE(std::find(buf.sizes.begin(), buf.sizes.end(), 65536u), buf.sizes.end());
  EXPECT_NE(std::find(buf.sizes.begin(), buf.sizes.end(), 131072u), buf.sizes.end());
  const auto* p = static_cast<const char*>(buf.GetBlock());
  // The first and last chunks are compared to show that the contents came through all the growths
  // in place.
  EXPECT_EQ(std::string(p, 777), chunk);
  EXPECT_EQ(std::string(p + 777 * 299, 777), chunk);
}

TEST(HugeStreamBuf, ReadsThroughWindowsOfAtMost16KB) {
  Bytes data(200000);
  // Neighbouring bytes differ, so a byte lost or read twice at the edge of a window shows in the
  // comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 13);
  CHugeStreamBuf buf(data.data(), static_cast<DWORD>(data.size()));
  Bytes got;
  std::vector<std::pair<DWORD, DWORD>> windows;
  char small[3];
  std::vector<char> big(5000);
  // The size of the next read follows from what has been read: 3 bytes at 0, then 5000 at 3, and
  // at 5003 again 5000, since 5003 / 3 is 1667, which is odd. The odd totals make reads start at
  // varied places in a window.
  while (got.size() < data.size()) {
    // Alternate value-sized and block reads.
    const std::streamsize n = (got.size() / 3) % 2 == 0 ? buf.sgetn(small, 3) : buf.sgetn(big.data(), 5000);
    ASSERT_GT(n, 0);
    const char* from = n == 3 ? small : big.data();
    got.insert(got.end(), from, from + n);
    windows.emplace_back(buf.GetWindowStart(), buf.GetWindowLength());
  }
  EXPECT_EQ(got, data);
  EXPECT_EQ(buf.sgetc(), std::char_traits<char>::eof());
  for (auto [start, len] : windows) {
    EXPECT_LE(len, 16384u);
    // An empty window is left out because start + len - 1 is unsigned and would wrap round for a
    // start of 0.
    if (len > 0) {
      EXPECT_EQ(start / 0x10000, (start + len - 1) / 0x10000);
    }
  }
}

TEST(HugeStreamBuf, AReadingBufferRefusesWritesAndCallerBuffers) {
  const char data[4] = {1, 2, 3, 4};
  CHugeStreamBuf buf(data, 4);
  EXPECT_EQ(buf.sputc('x'), std::char_traits<char>::eof());
  char mine[8];
  // Null means that the caller's array was not taken, so the buffer keeps reading from the data it
  // was given.
  EXPECT_EQ(buf.pubsetbuf(mine, 8), nullptr);
  EXPECT_EQ(buf.pubseekoff(2, std::ios_base::cur), 0);
  EXPECT_EQ(buf.sgetc(), 1);  // not positioned by the seek
}

}  // namespace
