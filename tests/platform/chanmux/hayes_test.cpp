// Hayes result codes read from a modem line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/chanmux/hayes.h"

namespace h = chanmux::hayes;

namespace {

// Checks that modem result lines become a reply and a rate, and that a byte stream gives the same
// replies wherever it is cut. The table calls Classify directly. The reader tests push bytes with
// Feed and pull with Next, which answers false until a whole reply line is there.
std::vector<BYTE> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Hayes, ClassifiesResultCodes) {
  const struct {
    const char* line;
    h::Reply reply;
    // Stays 0 unless a plain number follows CONNECT: 9600 is read, 115200/ARQ is not.
    long rate;
  } cases[] = {
      {"OK", h::Reply::kOk, 0},          {"0", h::Reply::kOk, 0},
      {"error", h::Reply::kError, 0},    {"RING", h::Reply::kRing, 0},
      {"CONNECT", h::Reply::kConnect, 0}, {"CONNECT 9600", h::Reply::kConnect, 9600},
      {"CONNECT 115200/ARQ", h::Reply::kConnect, 0}, {"BUSY", h::Reply::kBusy, 0},
      {"NO ANSWER", h::Reply::kNoAnswer, 0}, {"NO CARRIER", h::Reply::kNoCarrier, 0},
      {"NO DIALTONE", h::Reply::kNoDialtone, 0}, {"garbage", h::Reply::kOther, 0},
  };
  for (const auto& c : cases) {
    const h::Result r = h::Classify(c.line);
    EXPECT_EQ(r.reply, c.reply) << c.line;
    EXPECT_EQ(r.rate, c.rate) << c.line;
  }
}

TEST(Hayes, ReaderSkipsEchoAndBlankLinesAndKeepsWhatFollowsConnect) {
  h::ReplyReader r;
  r.Feed(Bytes("ATDT555\r\r\nCONN"));
  h::Result got;
  EXPECT_FALSE(r.Next(got));
  r.Feed(Bytes("ECT 2400\r\nHello"));
  ASSERT_TRUE(r.Next(got));
  EXPECT_EQ(got.reply, h::Reply::kConnect);
  EXPECT_EQ(got.rate, 2400);
  EXPECT_EQ(r.TakeRest(), Bytes("Hello"));
}

TEST(Hayes, OverlongNoiseIsDropped) {
  h::ReplyReader r;
  r.Feed(std::vector<BYTE>(300, 'x'));
  h::Result got;
  EXPECT_FALSE(r.Next(got));
  // 300 bytes without a line end count as one noise; the next line end closes it, so OK is read
  // afresh.
  EXPECT_EQ(r.Noise(), 1);
  r.Feed(Bytes("\r\nOK\r\n"));
  ASSERT_TRUE(r.Next(got));
  EXPECT_EQ(got.reply, h::Reply::kOk);
}

}  // namespace
