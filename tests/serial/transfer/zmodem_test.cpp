// The ZMODEM engine: our sender against our receiver over a null-modem
// pair and through a noisy relay, and both against lrzsz (sz, rz) over a
// pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/pc/pc.h"
#include "serial/driver/portdrv.h"
#include "serial/transfer/portxf.h"
#include "serial/transfer/xf_impl.h"
#include "serial/transfer/zmodemframe.h"
#include "tests/common/pty.h"
#include "tests/common/xfer_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace portxf;
using namespace xftest;
using Bytes = std::vector<BYTE>;

// Simulated time throughout; rings smaller than the sender's subpackets
// run ahead of the receiver by.
class ZmodemTest : public TransferTest<kernel::ManualClock> {
 protected:
  ZmodemTest() : TransferTest({.stride = 0x5000, .rxCapacity = 0x3000, .txCapacity = 0x1000, .txTimeoutLow = {}}) {}

  // A 16550A at base on line, and port opened on it.
  void AddPort(WORD port, WORD base, WORD line) {
    machine.AddUart(base, line, pc::UartType::k16550A);
    OpenPort(port, base);
  }

  // Runs the exports until both have ended (or a side alone, when the
  // other is nullptr); relay runs before every idle.
  void Run(TransferContext* send, TransferContext* recv, WORD& sendResult, WORD& recvResult,
           const std::function<void()>& relay = {}, const std::function<bool()>& idle = {}) {
    sendResult = recvResult = XFER_CONTINUE;
    for (int i = 0; i < 20'000'000; ++i) {
      if (send && sendResult == XFER_CONTINUE) sendResult = PORTXFER_SENDFILES(PROTO_ZMODEM, send);
      if (recv && recvResult == XFER_CONTINUE) recvResult = PORTXFER_GETFILES(PROTO_ZMODEM, recv);
      if ((!send || sendResult != XFER_CONTINUE) && (!recv || recvResult != XFER_CONTINUE)) return;
      if (relay) relay();
      if (idle && !idle()) return;
      pc::Idle();
    }
  }

};

// ---- Our sender against our receiver.

class ZNullModem : public ZmodemTest {
 protected:
  void SetUp() override {
    AddPort(0, kCom1, 4);
    AddPort(1, kCom2, 3);
    machine.AttachNullModem(kCom1, kCom2);
  }
};

TEST_F(ZNullModem, BatchOfEdgeSizesArrivesIdentical) {
  const std::vector<std::pair<std::string, std::size_t>> files = {
      {"a0.bin", 0}, {"b1.bin", 1}, {"c1025.bin", 1025}, {"d2048.bin", 2048}, {"e300k.bin", 300'000}};
  for (std::size_t i = 0; i < files.size(); ++i) WriteFile(dir / "out" / files[i].first, Pattern(files[i].second, i));
  TransferContext s = Context(0, (dir / "out" / "*.bin").string(), true);
  TransferContext r = Context(1, (dir / "in" / "x").string(), false);
  WORD rs = 0, rr = 0;
  Run(&s, &r, rs, rr);
  EXPECT_EQ(rs, XFER_DONE);
  EXPECT_EQ(rr, XFER_DONE);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_TRUE(SameFile(dir / "in" / files[i].first, Pattern(files[i].second, i))) << files[i].first;
  }
  EXPECT_LE(s.totalErrors + s.fileErrors, 1);  // at most the answer to a ZFILE sent twice
}

TEST_F(ZNullModem, ExistingTargetIsSkippedAndTheNextFileFollows) {
  WriteFile(dir / "out" / "keep.txt", Pattern(500, 1));
  WriteFile(dir / "out" / "new.txt", Pattern(700, 2));
  WriteFile(dir / "in" / "keep.txt", Bytes{'o', 'l', 'd'});
  TransferContext s = Context(0, (dir / "out" / "*.txt").string(), true);
  TransferContext r = Context(1, (dir / "in" / "x").string(), false);
  WORD rs = 0, rr = 0;
  Run(&s, &r, rs, rr);
  EXPECT_EQ(rs, XFER_DONE);
  EXPECT_EQ(rr, XFER_DONE);
  EXPECT_EQ(ReadFile(dir / "in" / "keep.txt"), (Bytes{'o', 'l', 'd'}));
  EXPECT_TRUE(SameFile(dir / "in" / "new.txt", Pattern(700, 2)));
}

TEST_F(ZNullModem, PatternMatchingNothingSendsZfinAndFinishes) {
  TransferContext s = Context(0, (dir / "out" / "*.zzz").string(), true);
  TransferContext r = Context(1, (dir / "in" / "x").string(), false);
  WORD rs = 0, rr = 0;
  Run(&s, &r, rs, rr);
  EXPECT_EQ(rs, XFER_DONE);
  EXPECT_EQ(rr, XFER_DONE);
  EXPECT_TRUE(fs::is_empty(dir / "in"));
}

// ---- One of our ends against a peer that the test plays frame by frame
// over a null-modem pair (ours on COM1, the script on COM2).

namespace zm = portxf::zmodem;

class ZScripted : public ZmodemTest {
 protected:
  void SetUp() override {
    AddPort(0, kCom1, 4);
    AddPort(1, kCom2, 3);
    machine.AttachNullModem(kCom1, kCom2);
  }

  void StartSend(const std::string& name, const Bytes& data) {
    WriteFile(dir / "out" / name, data);
    ours = Context(0, (dir / "out" / name).string(), true);
    sending = true;
  }
  void StartReceive() {
    ours = Context(0, (dir / "in" / "x").string(), false);
    sending = false;
  }

  void Put(const Bytes& b) { ASSERT_EQ(SER_RS232_PUTPACKET(1, static_cast<WORD>(b.size()), b.data()), 0); }
  void PutHex(BYTE type, DWORD pos) {
    BYTE p[4];
    zm::PutPosition(p, pos);
    Bytes h(zm::kMaxHeader);
    h.resize(zm::HexHeader(type, p, h.data()));
    Put(h);
  }
  // A receiver's ZRPOS: it reads no data until the next header.
  void Report(DWORD pos) {
    PutHex(zm::ZRPOS, pos);
    zm::ResetReader(reader);
  }
  void PutFlags(BYTE type, BYTE zf0) {
    const BYTE p[4] = {0, 0, 0, zf0};
    Bytes h(zm::kMaxHeader);
    h.resize(zm::HexHeader(type, p, h.data()));
    Put(h);
  }
  void PutBinary(BYTE type, DWORD pos) {
    BYTE p[4];
    zm::PutPosition(p, pos);
    Bytes h(zm::kMaxHeader);
    h.resize(zm::BinaryHeader(type, p, true, h.data()));
    Put(h);
  }
  static Bytes Subpacket(const Bytes& data, BYTE end) {
    Bytes out;
    BYTE two[2];
    for (BYTE b : data) out.insert(out.end(), two, two + zm::EscapeByte(b, two));
    BYTE tail[zm::kMaxEnd];
    out.insert(out.end(), tail, tail + zm::SubpacketEnd(data, end, true, tail));
    return out;
  }
  // A ZFILE for name with size, its subpacket whole.
  void PutFile(const std::string& name, std::size_t size) {
    PutBinary(zm::ZFILE, 0x01000000);
    Bytes info(name.begin(), name.end());
    info.push_back(0);
    const std::string digits = std::to_string(size);
    info.insert(info.end(), digits.begin(), digits.end());
    info.push_back(0);
    Put(Subpacket(info, zm::ZCRCW));
  }

  // What the script reads from our end next: a header, a data subpacket
  // (after a ZFILE or ZDATA header, the data that follow), a cancel; or
  // kNone when our end has finished, or sent nothing more within limitMs
  // of simulated time.
  struct Got {
    zm::ZEvent event = zm::ZEvent::kNone;
    BYTE type = 0xFF;
    DWORD pos = 0;
    Bytes data;
    BYTE end = 0;
  };
  Got Next(std::uint64_t limitMs = 60'000) {
    const std::uint64_t until = clock.Milliseconds() + limitMs;
    std::uint64_t lastByte = clock.Milliseconds();
    for (int quiet = 0;; ++quiet) {
      if (result == XFER_CONTINUE) {
        result = sending ? PORTXFER_SENDFILES(PROTO_ZMODEM, &ours) : PORTXFER_GETFILES(PROTO_ZMODEM, &ours);
        if (result != XFER_CONTINUE) lastByte = clock.Milliseconds();
      }
      portdrv::PortRecord r{};
      EXPECT_EQ(SER_RS232_GETPORT(1, &r), 0);
      for (WORD n = r.rxCount; n > 0; --n) {
        BYTE b = 0;
        EXPECT_EQ(SER_RS232_GETPACKET(1, 1, &b), 0);
        quiet = 0;
        lastByte = clock.Milliseconds();
        const zm::ZEvent e = zm::Feed(reader, b, room);
        if (e == zm::ZEvent::kNone) continue;
        Got g{e, reader.type, zm::Position(reader.p), {}, reader.end};
        if (e == zm::ZEvent::kHeader && (reader.type == zm::ZFILE || reader.type == zm::ZDATA)) zm::BeginData(reader);
        if (e == zm::ZEvent::kData) {
          g.data.assign(room.begin(), room.begin() + reader.length);
          if (reader.end == zm::ZCRCG || reader.end == zm::ZCRCQ) zm::BeginData(reader);
        }
        return g;
      }
      if (result != XFER_CONTINUE) {
        // Ended: what it queued still reaches us.
        portdrv::PortRecord o{};
        EXPECT_EQ(SER_RS232_GETPORT(0, &o), 0);
        // (the UART's FIFO may still hold what it wrote last)
        if (o.txCount == 0 && quiet > 64 && clock.Milliseconds() > lastByte + 1'000) return {};
      } else if (clock.Milliseconds() >= until) {
        return {};
      }
      pc::Idle();
    }
  }
  // The next header of type, passing over data and other headers.
  Got NextHeader(BYTE type) {
    for (int i = 0; i < 200; ++i) {
      Got g = Next();
      if (g.event == zm::ZEvent::kNone || (g.event == zm::ZEvent::kHeader && g.type == type)) return g;
    }
    return {};
  }
  // Runs our end to its result.
  WORD Finish() {
    for (int i = 0; i < 100'000 && result == XFER_CONTINUE; ++i) {
      result = sending ? PORTXFER_SENDFILES(PROTO_ZMODEM, &ours) : PORTXFER_GETFILES(PROTO_ZMODEM, &ours);
      pc::Idle();
    }
    return result;
  }
  // The sender ends the file at its size and then the session: our
  // receiver answers both, ends done and holds the whole file.
  void EndFileAndSession(const std::string& name, const Bytes& data) {
    PutHex(zm::ZEOF, static_cast<DWORD>(data.size()));
    EXPECT_EQ(NextHeader(zm::ZRINIT).event, zm::ZEvent::kHeader);
    PutHex(zm::ZFIN, 0);
    EXPECT_EQ(NextHeader(zm::ZFIN).event, zm::ZEvent::kHeader);
    EXPECT_EQ(Finish(), XFER_DONE);
    EXPECT_TRUE(SameFile(dir / "in" / name, data));
  }
  // The i-th 128-byte piece of data.
  static Bytes Chunk(const Bytes& data, int i) { return Bytes(data.begin() + 128 * i, data.begin() + 128 * (i + 1)); }

  TransferContext ours{};
  bool sending = false;
  WORD result = XFER_CONTINUE;
  zm::ZReader reader{};
  Bytes room = Bytes(2048);
};

// The receiver's answers to damage: ZNAK gets the last header again; a
// damaged frame with a file open asks for the file position; the data of
// a ZCRCW subpacket whose header was lost are answered, not waited out.
TEST_F(ZScripted, ReceiverAnswersDamageWithWhatTheSenderNeeds) {
  StartReceive();
  ASSERT_EQ(NextHeader(zm::ZRINIT).event, zm::ZEvent::kHeader);
  PutHex(zm::ZNAK, 0);
  EXPECT_EQ(NextHeader(zm::ZRINIT).event, zm::ZEvent::kHeader) << "ZNAK before any file";
  PutFile("f.bin", 600);
  Got g = Next();
  ASSERT_EQ(g.type, zm::ZRPOS);
  EXPECT_EQ(g.pos, 0u);
  PutHex(zm::ZNAK, 0);
  g = Next();
  EXPECT_EQ(g.type, zm::ZRPOS) << "ZNAK repeats the last answer";
  const Bytes data = Pattern(600, 5);
  PutBinary(zm::ZDATA, 0);
  Put(Subpacket({data.begin(), data.begin() + 256}, zm::ZCRCW));
  g = Next();
  ASSERT_EQ(g.type, zm::ZACK);
  EXPECT_EQ(g.pos, 256u);
  // The next ZDATA header lost: only its subpacket arrives.
  Put(Subpacket({data.begin() + 256, data.begin() + 512}, zm::ZCRCW));
  g = Next(5'000);
  ASSERT_EQ(g.event, zm::ZEvent::kHeader) << "no answer before the timeout";
  EXPECT_EQ(g.type, zm::ZRPOS);
  EXPECT_EQ(g.pos, 256u);
  // A damaged header with a file open: ZRPOS, not ZNAK.
  Bytes bad(zm::kMaxHeader);
  const BYTE p[4] = {0, 1, 0, 0};
  bad.resize(zm::HexHeader(zm::ZDATA, p, bad.data()));
  bad[8] ^= 0x01;
  Put(bad);
  g = Next();
  EXPECT_EQ(g.type, zm::ZRPOS);
  EXPECT_EQ(g.pos, 256u);
  PutBinary(zm::ZDATA, 256);
  Put(Subpacket({data.begin() + 256, data.end()}, zm::ZCRCE));
  EndFileAndSession("f.bin", data);
}

// A sender keeps streaming what it sent before it saw our ZRPOS (several
// KB are in flight on a buffered line): those subpackets, ZCRCW ends and
// stale headers among them, are passed over to the ZDATA that answers,
// and cost no error run. An answer that never comes is asked for again
// on a timer, each time counted, until the run ends the transfer.
TEST_F(ZScripted, ReceiverPassesOverTheStreamInFlightAfterItsZrpos) {
  StartReceive();
  ASSERT_EQ(NextHeader(zm::ZRINIT).event, zm::ZEvent::kHeader);
  const Bytes data = Pattern(128 * 16, 9);
  PutFile("n.bin", data.size());
  ASSERT_EQ(Next().type, zm::ZRPOS);
  PutBinary(zm::ZDATA, 0);
  const auto chunk = [&](int i) { return Chunk(data, i); };
  Put(Subpacket(chunk(0), zm::ZCRCG));
  Bytes damaged = Subpacket(chunk(1), zm::ZCRCG);
  damaged[40] ^= 0x01;
  Put(damaged);
  // In flight: fourteen subpackets, each waiting for an answer, and a
  // ZDATA from an older answer.
  for (int i = 2; i < 16; ++i) {
    Put(Subpacket(chunk(i), zm::ZCRCW));
    if (i == 8) PutBinary(zm::ZDATA, 384);
  }
  Got g = NextHeader(zm::ZRPOS);
  ASSERT_EQ(g.event, zm::ZEvent::kHeader);
  EXPECT_EQ(g.pos, 128u);
  for (g = Next(1'000); g.event != zm::ZEvent::kNone; g = Next(1'000)) {
    EXPECT_EQ(g.type, zm::ZRPOS) << "at most the request again, for a sender that waits";
  }
  EXPECT_EQ(result, XFER_CONTINUE);
  EXPECT_LE(ours.retries, 1);
  PutBinary(zm::ZDATA, 128);
  for (int i = 1; i < 16; ++i) Put(Subpacket(chunk(i), i == 15 ? zm::ZCRCE : zm::ZCRCG));
  EndFileAndSession("n.bin", data);
}

// lrzsz's sz begins every restart with a ZCRCW subpacket. One that
// answers an older request (its ZDATA at another position) is passed over
// like the rest of the stale stream, or asked about once when nothing was
// outstanding: its ZCRCW end is no sign that a request was lost, and
// asking again would only make the sender restart once more (each restart
// drains its buffered output, about a second on a 115,200 bit/s line), and
// again for each of those restarts.
TEST_F(ZScripted, ReceiverDoesNotAskAgainForAStaleRestart) {
  StartReceive();
  ASSERT_EQ(NextHeader(zm::ZRINIT).event, zm::ZEvent::kHeader);
  const Bytes data = Pattern(128 * 4, 12);
  PutFile("r.bin", data.size());
  ASSERT_EQ(Next().type, zm::ZRPOS);
  const auto chunk = [&](int i) { return Chunk(data, i); };
  PutBinary(zm::ZDATA, 0);
  Put(Subpacket(chunk(0), zm::ZCRCG));
  Bytes damaged = Subpacket(chunk(1), zm::ZCRCG);
  damaged[40] ^= 0x01;
  Put(damaged);
  Got g = NextHeader(zm::ZRPOS);
  ASSERT_EQ(g.event, zm::ZEvent::kHeader);
  EXPECT_EQ(g.pos, 128u);
  // The restart for an older request, then the answer to ours.
  PutBinary(zm::ZDATA, 0);
  Put(Subpacket(chunk(0), zm::ZCRCW));
  g = Next(1'000);
  EXPECT_EQ(g.event, zm::ZEvent::kNone) << "asked again at once, type " << int(g.type);
  PutBinary(zm::ZDATA, 128);
  Put(Subpacket(chunk(1), zm::ZCRCW));
  g = NextHeader(zm::ZACK);
  EXPECT_EQ(g.pos, 256u);
  // sz restarted twice (it had two requests): the second restart, at a
  // position we have passed, is asked about once; its ZCRCW end is no
  // second request.
  PutBinary(zm::ZDATA, 128);
  Put(Subpacket(chunk(1), zm::ZCRCW));
  g = Next(1'000);
  ASSERT_EQ(g.event, zm::ZEvent::kHeader);
  EXPECT_EQ(g.type, zm::ZRPOS);
  EXPECT_EQ(g.pos, 256u);
  g = Next(1'000);
  EXPECT_EQ(g.event, zm::ZEvent::kNone) << "asked twice, type " << int(g.type);
  PutBinary(zm::ZDATA, 256);
  Put(Subpacket(chunk(2), zm::ZCRCG));
  Put(Subpacket(chunk(3), zm::ZCRCE));
  EndFileAndSession("r.bin", data);
}

// Damage found in the middle of a subpacket (a bad escape) leaves the
// rest of it, its end included, still to come. When that end is ZCRCW it
// closes the very subpacket we asked about: the sender has our request on
// its way and waits for nothing else, so it is no reason to ask again (a
// second request is a second restart). A frame that begins after it ends
// that rest: the ZCRCW end of an answer whose header came damaged is
// still asked about at once.
TEST_F(ZScripted, ReceiverDoesNotAskAgainAtTheEndOfTheSubpacketItAskedAbout) {
  StartReceive();
  ASSERT_EQ(NextHeader(zm::ZRINIT).event, zm::ZEvent::kHeader);
  const Bytes data = Pattern(128 * 4, 21);
  PutFile("m.bin", data.size());
  ASSERT_EQ(Next().type, zm::ZRPOS);
  const auto chunk = [&](int i) { return Chunk(data, i); };
  const auto badEscape = [](Bytes b) {
    EXPECT_NE(b[39], zm::ZDLE);
    b[40] = zm::ZDLE;
    b[41] = 0x05;  // no escape
    return b;
  };
  PutBinary(zm::ZDATA, 0);
  Put(Subpacket(chunk(0), zm::ZCRCG));
  Put(badEscape(Subpacket(chunk(1), zm::ZCRCW)));
  Got g = NextHeader(zm::ZRPOS);
  ASSERT_EQ(g.event, zm::ZEvent::kHeader);
  EXPECT_EQ(g.pos, 128u);
  g = Next(1'000);
  EXPECT_EQ(g.event, zm::ZEvent::kNone) << "asked again at once, type " << int(g.type);
  PutBinary(zm::ZDATA, 128);
  Put(Subpacket(chunk(1), zm::ZCRCG));
  Put(badEscape(Subpacket(chunk(2), zm::ZCRCG)));
  g = NextHeader(zm::ZRPOS);
  ASSERT_EQ(g.event, zm::ZEvent::kHeader);
  EXPECT_EQ(g.pos, 256u);
  // The answer, its header damaged, then its first subpacket's ZCRCW end.
  Bytes header(zm::kMaxHeader);
  BYTE p[4];
  zm::PutPosition(p, 256);
  header.resize(zm::BinaryHeader(zm::ZDATA, p, true, header.data()));
  header[6] ^= 0x01;
  Put(header);
  Put(Subpacket(chunk(2), zm::ZCRCW));
  g = Next(1'000);
  ASSERT_EQ(g.event, zm::ZEvent::kHeader) << "the waiting sender was not asked again";
  EXPECT_EQ(g.type, zm::ZRPOS);
  EXPECT_EQ(g.pos, 256u);
  PutBinary(zm::ZDATA, 256);
  Put(Subpacket(chunk(2), zm::ZCRCG));
  Put(Subpacket(chunk(3), zm::ZCRCE));
  EndFileAndSession("m.bin", data);
}

TEST_F(ZScripted, ReceiverRepeatsAnUnansweredZrposThenGivesUp) {
  StartReceive();
  ASSERT_EQ(NextHeader(zm::ZRINIT).event, zm::ZEvent::kHeader);
  PutFile("u.bin", 5000);
  ASSERT_EQ(Next().type, zm::ZRPOS);
  PutBinary(zm::ZDATA, 0);
  Bytes damaged = Subpacket(Pattern(256, 3), zm::ZCRCG);
  damaged[10] ^= 0x01;
  Put(damaged);
  const std::uint64_t start = clock.Milliseconds();
  int asks = 0;
  bool cancel = false;
  for (Got g = Next(20'000); g.event != zm::ZEvent::kNone; g = Next(20'000)) {
    asks += g.event == zm::ZEvent::kHeader && g.type == zm::ZRPOS;
    cancel |= g.event == zm::ZEvent::kCancel;
  }
  EXPECT_EQ(result, XFER_CANCELLED);
  EXPECT_TRUE(cancel);
  EXPECT_EQ(asks, 10) << ours.retries;
  const std::uint64_t took = clock.Milliseconds() - start;
  EXPECT_GT(took, 40'000u) << "each repeat waits for the sender's answer";
  EXPECT_LT(took, 80'000u);
}

// How a receiver ends when the transfer does not: the sender's abort, or
// its ZFIN in the middle of a file, is no success; giving up after the
// error run tells the sender with the cancel sequence.
TEST_F(ZScripted, ReceiverEndsFailedTransfersAsFailures) {
  struct Case {
    const char* what;
    std::function<void()> script;
    WORD result;
    bool cancelSent;
  };
  const std::vector<Case> cases = {
      {"ZABORT", [this] { PutHex(zm::ZABORT, 0); }, XFER_REMOTE_CANCEL, false},
      {"ZFIN mid-file", [this] { PutHex(zm::ZFIN, 0); }, XFER_REMOTE_CANCEL, false},
      {"eleven damaged frames",
       [this] {
         for (int i = 0; i < 11; ++i) {
           Bytes h(zm::kMaxHeader);
           const BYTE p[4] = {0, 0, 0, 0};
           h.resize(zm::HexHeader(zm::ZEOF, p, h.data()));
           h[10] ^= 0x04;
           Put(h);
         }
       },
       XFER_CANCELLED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "in");
    fs::create_directories(dir / "in");
    result = XFER_CONTINUE;
    reader = zm::ZReader{};
    StartReceive();
    ASSERT_EQ(NextHeader(zm::ZRINIT).event, zm::ZEvent::kHeader);
    PutFile("part.bin", 5000);
    ASSERT_EQ(Next().type, zm::ZRPOS);
    PutBinary(zm::ZDATA, 0);
    Put(Subpacket(Pattern(100, 1), zm::ZCRCE));
    c.script();
    bool cancel = false;
    for (Got g = Next(20'000); g.event != zm::ZEvent::kNone; g = Next(20'000)) cancel |= g.event == zm::ZEvent::kCancel;
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(cancel, c.cancelSent);
    EXPECT_EQ(ours.fileHandle, kNoFile);
  }
}

// The sender through the waits of a receiver that wants every subpacket
// acknowledged: a stale ZFIN is no end, a silent receiver gets the last
// header again, each ZACK is followed by a new ZDATA, and an unanswered
// ZFIN ends a batch whose files were all taken.
TEST_F(ZScripted, SenderWaitsOutASilentReceiver) {
  const Bytes data = Pattern(1500, 3);
  StartSend("s.bin", data);
  ASSERT_EQ(NextHeader(zm::ZRQINIT).event, zm::ZEvent::kHeader);
  PutFlags(zm::ZRINIT, zm::CANFC32);  // no CANFDX
  ASSERT_EQ(NextHeader(zm::ZFILE).event, zm::ZEvent::kHeader);
  ASSERT_EQ(Next().end, zm::ZCRCW);
  PutHex(zm::ZFIN, 0);
  Got g = Next(40'000);
  ASSERT_EQ(g.event, zm::ZEvent::kHeader) << "the sender ended on a stale ZFIN";
  EXPECT_EQ(g.type, zm::ZFILE) << "a timeout repeats ZFILE";
  ASSERT_EQ(Next().event, zm::ZEvent::kData);
  PutHex(zm::ZRPOS, 0);
  g = NextHeader(zm::ZDATA);
  EXPECT_EQ(g.pos, 0u);
  g = Next();
  ASSERT_EQ(g.event, zm::ZEvent::kData);
  EXPECT_EQ(g.end, zm::ZCRCW);
  EXPECT_EQ(g.data, Bytes(data.begin(), data.begin() + 1024));
  PutHex(zm::ZACK, 1024);
  g = Next();
  ASSERT_EQ(g.event, zm::ZEvent::kHeader) << "data after a ZACK start with a header";
  EXPECT_EQ(g.type, zm::ZDATA);
  EXPECT_EQ(g.pos, 1024u);
  g = Next();
  EXPECT_EQ(g.end, zm::ZCRCE);
  EXPECT_EQ(g.data, Bytes(data.begin() + 1024, data.end()));
  g = Next();
  ASSERT_EQ(g.type, zm::ZEOF);
  EXPECT_EQ(g.pos, 1500u);
  PutFlags(zm::ZRINIT, zm::CANFC32);
  int fins = 0;
  for (g = Next(40'000); g.event == zm::ZEvent::kHeader && g.type == zm::ZFIN; g = Next(40'000)) ++fins;
  EXPECT_EQ(fins, 3);
  EXPECT_EQ(result, XFER_DONE);
}

// A reply damaged on its way while the sender waits for the ZACK of a
// ZCRCW subpacket: a receiver in the middle of a file does not answer a
// ZNAK (lrzsz's rz waits out its own 10 s timeout), so that subpacket goes
// again at once under a new ZDATA. The reply was its ZACK or a ZRPOS for
// its start: a receiver that has it answers the repeat with a ZRPOS for
// what follows, and the data never run ahead to a ZEOF that the receiver
// is not at (rz passes such a ZEOF over and waits out a timeout).
TEST_F(ZScripted, SenderRepeatsASubpacketWhoseAcknowledgementIsDamaged) {
  const Bytes data = Pattern(1536, 7);
  StartSend("d.bin", data);
  ASSERT_EQ(NextHeader(zm::ZRQINIT).event, zm::ZEvent::kHeader);
  PutFlags(zm::ZRINIT, zm::CANFC32);  // no CANFDX: every subpacket acknowledged
  ASSERT_EQ(NextHeader(zm::ZFILE).event, zm::ZEvent::kHeader);
  ASSERT_EQ(Next().event, zm::ZEvent::kData);
  PutHex(zm::ZRPOS, 0);
  ASSERT_EQ(NextHeader(zm::ZDATA).pos, 0u);
  ASSERT_EQ(Next().end, zm::ZCRCW);
  const auto damagedReply = [&](BYTE type, DWORD pos) {
    BYTE p[4];
    zm::PutPosition(p, pos);
    Bytes h(zm::kMaxHeader);
    h.resize(zm::HexHeader(type, p, h.data()));
    h[h.size() - 3] = h[h.size() - 3] == '0' ? '1' : '0';  // a CRC digit
    Put(h);
  };
  // A damaged ZACK for the first subpacket, then (after the receiver's
  // ZRPOS for what follows) a damaged ZRPOS for the last one, which ends
  // where the file does.
  struct Step {
    BYTE reply;
    DWORD replyPos;
    DWORD at;
    DWORD size;
  };
  for (const Step& step : {Step{zm::ZACK, 1024, 0, 1024}, Step{zm::ZRPOS, 1024, 1024, 512}}) {
    SCOPED_TRACE(step.at);
    if (step.at > 0) {
      Report(step.at);
      Got g = NextHeader(zm::ZDATA);
      EXPECT_EQ(g.pos, step.at);
      g = Next();
      ASSERT_EQ(g.event, zm::ZEvent::kData);
      ASSERT_EQ(g.data.size(), step.size);
    }
    damagedReply(step.reply, step.replyPos);
    const std::uint64_t before = clock.Milliseconds();
    Got g = Next(5'000);
    ASSERT_EQ(g.event, zm::ZEvent::kHeader);
    EXPECT_EQ(g.type, zm::ZDATA) << "a ZNAK goes unanswered";
    EXPECT_EQ(g.pos, step.at);
    EXPECT_LT(clock.Milliseconds() - before, 2'000u);
    g = Next();
    ASSERT_EQ(g.event, zm::ZEvent::kData);
    EXPECT_EQ(g.end, zm::ZCRCW);
    EXPECT_EQ(g.data, Bytes(data.begin() + step.at, data.begin() + step.at + step.size));
  }
  PutHex(zm::ZACK, 1536);
  Got g = NextHeader(zm::ZEOF);
  ASSERT_EQ(g.event, zm::ZEvent::kHeader);
  EXPECT_EQ(g.pos, 1536u);
}

// A receiver started first sends ZRINIT twice (once at start, once for
// our ZRQINIT), and the ZFILE goes twice; its answer to the first ZFILE
// arrives while the second is still queued. Every frame reaches the line
// whole: only a data stream is dropped for a restart.
TEST_F(ZScripted, SenderSendsARepeatedZfileWhole) {
  const Bytes data = Pattern(3000, 6);
  StartSend("w.bin", data);
  ASSERT_EQ(NextHeader(zm::ZRQINIT).event, zm::ZEvent::kHeader);
  const BYTE caps = zm::CANFDX | zm::CANOVIO | zm::CANFC32;
  PutFlags(zm::ZRINIT, caps);
  PutFlags(zm::ZRINIT, caps);
  PutHex(zm::ZRPOS, 0);
  const std::string info = std::string("w.bin") + '\0' + "3000";
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    Got g = Next();
    ASSERT_EQ(g.event, zm::ZEvent::kHeader);
    ASSERT_EQ(g.type, zm::ZFILE);
    g = Next();
    ASSERT_EQ(g.event, zm::ZEvent::kData) << "the file information whole";
    EXPECT_EQ(g.end, zm::ZCRCW);
    ASSERT_EQ(g.data.size(), 5u + 12u);
    EXPECT_EQ(std::string(g.data.begin(), g.data.begin() + static_cast<long>(info.size())), info);
  }
  Got g = Next();
  ASSERT_EQ(g.event, zm::ZEvent::kHeader);
  EXPECT_EQ(g.type, zm::ZDATA);
  EXPECT_EQ(g.pos, 0u);
  PutHex(zm::ZRPOS, 0);  // the answer to the second ZFILE: passed over
  Bytes got;
  for (g = Next(); g.event == zm::ZEvent::kData; g = Next()) got.insert(got.end(), g.data.begin(), g.data.end());
  EXPECT_EQ(got, data);
  ASSERT_EQ(g.event, zm::ZEvent::kHeader);
  EXPECT_EQ(g.type, zm::ZEOF);
}

// Damage that the receiver reports, as ZRPOS, or leaves as stray bytes:
// each report is a back-off step; a report repeated before the restart has
// sent anything is passed over; stray bytes restart the data at the
// current position while streaming, and repeat the subpacket whose ZACK
// is awaited.
TEST_F(ZScripted, SenderBacksOffOnTheReceiversReports) {
  const Bytes data = Pattern(20'000, 4);
  StartSend("b.bin", data);
  ASSERT_EQ(NextHeader(zm::ZRQINIT).event, zm::ZEvent::kHeader);
  PutFlags(zm::ZRINIT, zm::CANFDX | zm::CANOVIO | zm::CANFC32);
  ASSERT_EQ(NextHeader(zm::ZFILE).event, zm::ZEvent::kHeader);
  ASSERT_EQ(Next().event, zm::ZEvent::kData);
  PutHex(zm::ZRPOS, 0);
  ASSERT_EQ(NextHeader(zm::ZDATA).pos, 0u);
  ASSERT_EQ(Next().data.size(), 1024u);
  ASSERT_EQ(Next().data.size(), 1024u);
  struct Step {
    std::size_t size;
    BYTE end;
  };
  // Reports 1 to 4 of the same position.
  for (const Step& want : {Step{1024, zm::ZCRCG}, Step{512, zm::ZCRCG}, Step{512, zm::ZCRCW}, Step{256, zm::ZCRCW}}) {
    SCOPED_TRACE(want.size);
    Report(2048);
    if (want.size == 1024) Report(2048);  // the same report twice
    Got g = NextHeader(zm::ZDATA);
    ASSERT_EQ(g.pos, 2048u);
    g = Next();
    ASSERT_EQ(g.event, zm::ZEvent::kData) << "one restart for a repeated report";
    EXPECT_EQ(g.data.size(), want.size);
    EXPECT_EQ(g.end, want.end);
    EXPECT_EQ(g.data, Bytes(data.begin() + 2048, data.begin() + 2048 + static_cast<long>(want.size)));
    if (want.end == zm::ZCRCG) {
      ASSERT_EQ(Next().event, zm::ZEvent::kData);
    }
  }
  // A ZACK is a frame read: one step back.
  PutHex(zm::ZACK, 2048 + 256);
  Got g = NextHeader(zm::ZDATA);
  ASSERT_EQ(g.pos, 2048u + 256);
  g = Next();
  EXPECT_EQ(g.data.size(), 512u);
  EXPECT_EQ(g.end, zm::ZCRCW);
  // Stray bytes while waiting for the ZACK: a damaged reply. The
  // subpacket goes again under a new ZDATA.
  Put(Bytes(12, 'x'));
  g = Next();
  EXPECT_EQ(g.type, zm::ZDATA);
  EXPECT_EQ(g.pos, 2048u + 256);
  EXPECT_GE(ours.fileErrors, 5);
}

// ---- Line noise: two pseudo-terminals and a relay between their far
// ends that flips random bytes.

class ZNoisy : public ZmodemTest {
 protected:
  void SetUp() override {
    AddPort(0, kCom1, 4);
    AddPort(1, kCom2, 3);
    ptyA = &machine.AttachPty(kCom1);
    ptyB = &machine.AttachPty(kCom2);
    // The relay moves bytes, not lines.
    ASSERT_TRUE(farA.emplace(ptyA->SlavePath()).Ok());
    ASSERT_TRUE(farB.emplace(ptyB->SlavePath()).Ok());
    a = farA->fd();
    b = farB->fd();
  }
  void TearDown() override {
    farA.reset();
    farB.reset();
  }

  // One direction of the relay. Its own generator decides for the n-th
  // byte that passes, whatever the chunks were, so a run flips the same
  // bytes of each stream however busy the machine is.
  struct Direction {
    int from;
    int to;
    std::mt19937 rng;
    Bytes pending;  // read, not yet taken by the far end
  };
  void Move(Direction& d, unsigned oneIn) {
    if (d.pending.empty()) {
      BYTE chunk[4096];
      const ssize_t n = read(d.from, chunk, sizeof chunk);
      for (ssize_t i = 0; i < n; ++i) {
        if (d.rng() % oneIn == 0) {
          chunk[i] ^= static_cast<BYTE>(1 + d.rng() % 255);
          ++flipped;
        }
      }
      if (n > 0) {
        d.pending.assign(chunk, chunk + n);
        moved += static_cast<int>(n);
      }
    }
    if (d.pending.empty()) return;
    const ssize_t w = write(d.to, d.pending.data(), d.pending.size());
    if (w > 0) d.pending.erase(d.pending.begin(), d.pending.begin() + w);
  }

  // Bytes on their way through a terminal: the kernel hands them over in
  // its own time, which simulated time must not outrun. Before a long step
  // it is given a moment to.
  bool InFlight(bool longStep) {
    pollfd fds[4] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {ptyA->MasterFd(), POLLIN, 0}, {ptyB->MasterFd(), POLLIN, 0}};
    return poll(fds, 4, longStep ? 1 : 0) > 0;
  }
  // The relay both ways, then the simulated clock moves on by a step of
  // its own: the two ends and the relay share one loop, so nothing waits
  // for real time, and a busy machine makes the run slower, not different.
  // While nothing moves (a side waits out a timeout) the steps grow.
  bool Relay(Direction& ab, Direction& ba, unsigned oneIn) {
    const int before = moved;
    Move(ab, oneIn);
    Move(ba, oneIn);
    quiet = moved != before || InFlight(quiet >= kQuietRounds) ? 0 : quiet + 1;
    clock.Advance(quiet > kQuietRounds ? 200 : 2);
    pc::Poll();
    return std::chrono::steady_clock::now() < deadline;
  }
  // Both exports until both have ended; bounded in real time (a transfer
  // that does not end is a failure).
  void RunRelayed(TransferContext& s, TransferContext& r, WORD& rs, WORD& rr, unsigned oneIn) {
    Direction ab{a, b, std::mt19937(oneIn), {}};
    Direction ba{b, a, std::mt19937(oneIn + 1), {}};
    rs = rr = XFER_CONTINUE;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      if (rs == XFER_CONTINUE) rs = PORTXFER_SENDFILES(PROTO_ZMODEM, &s);
      if (rr == XFER_CONTINUE) rr = PORTXFER_GETFILES(PROTO_ZMODEM, &r);
    } while ((rs == XFER_CONTINUE || rr == XFER_CONTINUE) && Relay(ab, ba, oneIn));
    // What is still on its way lands in the ports, whose next transfer
    // flushes it at its start.
    for (int i = 0; i < 200; ++i) Relay(ab, ba, oneIn);
  }

  static constexpr int kQuietRounds = 20;
  pc::Pty* ptyA = nullptr;
  pc::Pty* ptyB = nullptr;
  std::optional<RawTerminal> farA, farB;
  int a = -1, b = -1;
  int flipped = 0;
  int moved = 0;
  int quiet = 0;
  std::chrono::steady_clock::time_point deadline;
};

TEST_F(ZNoisy, DeliversIdenticalFilesOrReportsFailureAtEachRate) {
  for (unsigned oneIn : {100'000u, 10'000u, 1'000u}) {
    SCOPED_TRACE(oneIn);
    const std::string name = "n" + std::to_string(oneIn) + ".bin";
    const Bytes data = Pattern(150'000, oneIn);
    WriteFile(dir / "out" / name, data);
    TransferContext s = Context(0, (dir / "out" / name).string(), true);
    TransferContext r = Context(1, (dir / "in" / "x").string(), false);
    WORD rs = 0, rr = 0;
    RunRelayed(s, r, rs, rr, oneIn);
    EXPECT_NE(rs, XFER_CONTINUE) << "the sender did not end";
    if (rr == XFER_DONE) {
      EXPECT_EQ(rs, XFER_DONE);
      EXPECT_TRUE(SameFile(dir / "in" / name, data));
    } else {
      EXPECT_NE(rr, XFER_CONTINUE);
      EXPECT_FALSE(SameFile(dir / "in" / name, data) && rs == XFER_DONE);
    }
    if (oneIn != 1000u) {
      EXPECT_EQ(rr, XFER_DONE);
    }
    fs::remove(dir / "out" / name);
  }
  EXPECT_GT(flipped, 0);
}

// ---- Against lrzsz over a pseudo-terminal.

class ZLrzsz : public ZmodemTest {
 protected:
  void SetUp() override {
    AddPort(0, kCom1, 4);
    pty = &machine.AttachPty(kCom1);
  }
  void TearDown() override {
    Reap();
    if (peerTty >= 0) close(peerTty);
  }

  void Spawn(const std::vector<std::string>& args, const fs::path& cwd) {
    peer.emplace(pty->SlavePath(), args, cwd, kPeerSeconds);
    started = std::chrono::steady_clock::now();
  }

  // The peer's exit status; kills it when it has not ended in time.
  int Reap() {
    if (!peer) return -1;
    for (int i = 0; i < 300 && !peer->Ended(); ++i) {
      pollfd p{pty->MasterFd(), POLLIN, 0};
      poll(&p, 1, 10);
      for (int k = 0; k < 100; ++k) pc::Idle();  // lets our last bytes go out
    }
    const int status = peer->Ended() ? peer->Wait() : -1;
    peer.reset();
    return status;
  }

  // While data move, simulated time runs as fast as the machine goes;
  // while our end waits for the peer (nothing arriving, nothing it can
  // take), at most kWaitScale times real time, so that our timeouts (30 s
  // simulated) outlast a real program that a loaded machine holds up for a
  // few seconds.
  bool Pace() {
    constexpr std::uint64_t kWaitScale = 4;
    const std::uint64_t real = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    if (real > kPeerSeconds * 1000ull) return false;
    portdrv::PortRecord r{};
    pollfd p{pty->MasterFd(), POLLIN | POLLOUT, 0};
    const bool moving = SER_RS232_GETPORT(0, &r) == 0 && poll(&p, 1, 0) >= 0 &&
                        (r.rxCount > 0 || (p.revents & POLLIN) || (r.txCount > 0 && (p.revents & POLLOUT)));
    if (moving || real < anchorReal) {
      anchorSim = clock.Milliseconds();
      anchorReal = real;
    } else if (clock.Milliseconds() > anchorSim + (real - anchorReal) * kWaitScale) {
      p.events = static_cast<short>(POLLIN | (r.txCount > 0 ? POLLOUT : 0));
      poll(&p, 1, 1);
    }
    return true;
  }

  WORD Send(const std::string& pattern) {
    TransferContext s = Context(0, pattern, true);
    WORD rs = 0, unused = 0;
    Run(&s, nullptr, rs, unused, {}, [this] { return Pace(); });
    return rs;
  }
  WORD Receive(TransferContext* out = nullptr) {
    TransferContext r = Context(0, (dir / "in" / "x").string(), false);
    WORD rr = 0, unused = 0;
    Run(nullptr, &r, unused, rr, {}, [this] { return Pace(); });
    if (out) *out = r;
    return rr;
  }

  // The peer stops mid-file and the cancel it sends (ten CAN, ten
  // backspaces) arrives. Not by signalling lrzsz: its handler writes the
  // cancel and then flushes its terminal's output, so a reader slower than
  // a pipe (a 115200 bit/s line) never sees it. A descriptor of our own
  // keeps the terminal open after the peer has gone.
  void PeerCancels(bool due) {
    if (!due || peerTty >= 0 || !peer) return;
    peerTty = open(pty->SlavePath().c_str(), O_WRONLY | O_NOCTTY);
    peer.reset();
    static constexpr char kCancel[] = "\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b\b\b";
    ASSERT_EQ(write(peerTty, kCancel, sizeof kCancel - 1), static_cast<ssize_t>(sizeof kCancel - 1));
  }

  pc::Pty* pty = nullptr;
  std::uint64_t anchorSim = 0;   // simulated and real milliseconds when data last moved
  std::uint64_t anchorReal = 0;
  static constexpr int kPeerSeconds = 120;  // a transfer's bound in real time
  std::optional<Peer> peer;
  int peerTty = -1;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

const std::vector<std::pair<std::string, std::size_t>> kLrzszFiles = {
    {"z0.bin", 0}, {"o1.bin", 1}, {"b1025.bin", 1025}, {"m70k.bin", 70'000}};

TEST_F(ZLrzsz, SzToOurReceiverBatch) {
  std::vector<std::string> args = {"sz", "-q"};
  for (std::size_t i = 0; i < kLrzszFiles.size(); ++i) {
    WriteFile(dir / "out" / kLrzszFiles[i].first, Pattern(kLrzszFiles[i].second, i + 7));
    args.push_back(kLrzszFiles[i].first);
  }
  Spawn(args, dir / "out");
  EXPECT_EQ(Receive(), XFER_DONE);
  EXPECT_EQ(Reap(), 0);
  for (std::size_t i = 0; i < kLrzszFiles.size(); ++i) {
    EXPECT_TRUE(SameFile(dir / "in" / kLrzszFiles[i].first, Pattern(kLrzszFiles[i].second, i + 7)))
        << kLrzszFiles[i].first;
  }
}

TEST_F(ZLrzsz, OurSenderToRzBatch) {
  for (std::size_t i = 0; i < kLrzszFiles.size(); ++i) {
    WriteFile(dir / "out" / kLrzszFiles[i].first, Pattern(kLrzszFiles[i].second, i + 9));
  }
  Spawn({"rz", "-q"}, dir / "in");
  EXPECT_EQ(Send((dir / "out" / "*.bin").string()), XFER_DONE);
  EXPECT_EQ(Reap(), 0);
  for (std::size_t i = 0; i < kLrzszFiles.size(); ++i) {
    EXPECT_TRUE(SameFile(dir / "in" / kLrzszFiles[i].first, Pattern(kLrzszFiles[i].second, i + 9)))
        << kLrzszFiles[i].first;
  }
}

// rz started before our sender: both its ZRINITs reach us and the ZFILE
// goes twice. Sent whole, rz takes the file at once (a cut one made it
// wait 20 s for the rest of a subpacket).
TEST_F(ZLrzsz, RzStartedFirstTakesTheFileAtOnce) {
  const Bytes data = Pattern(40'000, 11);
  WriteFile(dir / "out" / "first.bin", data);
  Spawn({"rz", "-q"}, dir / "in");
  pollfd p{pty->MasterFd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10'000), 1) << "rz's first ZRINIT";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Send((dir / "out" / "first.bin").string()), XFER_DONE);
  EXPECT_EQ(Reap(), 0);
  EXPECT_TRUE(SameFile(dir / "in" / "first.bin", data));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(ZLrzsz, FewMegabytesBothWays) {
  const Bytes big = Pattern(3 << 20, 77);
  WriteFile(dir / "out" / "big.bin", big);
  Spawn({"rz", "-q"}, dir / "in");
  EXPECT_EQ(Send((dir / "out" / "big.bin").string()), XFER_DONE);
  EXPECT_EQ(Reap(), 0);
  EXPECT_TRUE(SameFile(dir / "in" / "big.bin", big));
  fs::rename(dir / "in" / "big.bin", dir / "back.bin");
  Spawn({"sz", "-q", "../back.bin"}, dir / "out");
  EXPECT_EQ(Receive(), XFER_DONE);
  EXPECT_EQ(Reap(), 0);
  EXPECT_TRUE(SameFile(dir / "in" / "back.bin", big));
}

TEST_F(ZLrzsz, ExistingTargetIsLeftAlone) {
  WriteFile(dir / "out" / "dup.bin", Pattern(3000, 1));
  WriteFile(dir / "out" / "fresh.bin", Pattern(3000, 2));
  WriteFile(dir / "in" / "dup.bin", Bytes{'o', 'l', 'd'});
  Spawn({"sz", "-q", "dup.bin", "fresh.bin"}, dir / "out");
  EXPECT_EQ(Receive(), XFER_DONE);
  Reap();
  EXPECT_EQ(ReadFile(dir / "in" / "dup.bin"), (Bytes{'o', 'l', 'd'}));
  EXPECT_TRUE(SameFile(dir / "in" / "fresh.bin", Pattern(3000, 2)));
}

TEST_F(ZLrzsz, SzCancelEndsOurReceiver) {
  WriteFile(dir / "out" / "big.bin", Pattern(4 << 20, 3));
  Spawn({"sz", "-q", "big.bin"}, dir / "out");
  TransferContext r = Context(0, (dir / "in" / "x").string(), false);
  WORD rr = 0, unused = 0;
  Run(nullptr, &r, unused, rr, {}, [&] {
    PeerCancels(r.fileBytes > 100'000);
    return Pace();
  });
  EXPECT_EQ(rr, XFER_REMOTE_CANCEL);
  EXPECT_EQ(r.fileHandle, kNoFile);
}

TEST_F(ZLrzsz, RzCancelEndsOurSender) {
  WriteFile(dir / "out" / "big.bin", Pattern(4 << 20, 3));
  Spawn({"rz", "-q"}, dir / "in");
  TransferContext s = Context(0, (dir / "out" / "big.bin").string(), true);
  WORD rs = 0, unused = 0;
  Run(&s, nullptr, rs, unused, {}, [&] {
    PeerCancels(s.fileBytes > 100'000);
    return Pace();
  });
  EXPECT_EQ(rs, XFER_REMOTE_CANCEL);
  EXPECT_EQ(s.fileHandle, kNoFile);
}

}  // namespace
