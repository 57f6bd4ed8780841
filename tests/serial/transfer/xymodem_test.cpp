// XMODEM and YMODEM against lrzsz over a pseudo-terminal, and our sender
// against our receiver over a null-modem pair.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "serial/transfer/xf_impl.h"
#include "tests/common/pty.h"
#include "tests/common/xfer_fixture.h"

namespace xftest {
namespace {

using namespace portxf;
namespace fs = std::filesystem;

// Eight times real time: 115200 bit/s moves about 90 KB a real second,
// while our 180-tick wait (about 1.2 s real) still outlasts the second of
// silence lrzsz's receivers wait for after an EOT before they take it, and
// our eleven start waits outlast rb's ten seconds between 'C's.
class FastClock final : public kernel::Clock {
 public:
  std::uint64_t Milliseconds() const override {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
    return static_cast<std::uint64_t>(ns) * kFactor / 1'000'000;
  }
  std::int64_t WallSeconds() const override { return 0; }

 private:
  static constexpr std::uint64_t kFactor = 8;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Real time sped up, so that 115200 bit/s lines and tick timeouts pass
// quickly while a real program at the far end keeps its own pace; large
// rings, and a control character waits up to 2 s for room.
class XyTransferTest : public TransferTest<FastClock> {
 protected:
  XyTransferTest() : TransferTest({.stride = 0x7000, .rxCapacity = 0x4000, .txCapacity = 0x2000, .txTimeoutLow = 36}) {}

  // Calls the export until the result is not 4, idling the machine
  // between calls; gives up after limit of real time (result 1).
  WORD Run(WORD protocol, TransferContext& c, bool sending, int limitSeconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    WORD r = XFER_CONTINUE;
    while (r == XFER_CONTINUE && std::chrono::steady_clock::now() < deadline) {
      r = sending ? PORTXFER_SENDFILES(protocol, &c) : PORTXFER_GETFILES(protocol, &c);
      if (r == XFER_CONTINUE) pc::Idle();
    }
    if (r == XFER_CONTINUE) r = XFER_FAILED;
    Drain(c.port);
    return r;
  }
  // Waits until what the port queued has left the UART.
  void Drain(WORD port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    portdrv::PortRecord r{};
    while (SER_RS232_GETPORT(port, &r) == 0 && r.txCount > 0 && std::chrono::steady_clock::now() < deadline) pc::Idle();
    // The UART's own FIFO and shift register.
    for (int i = 0; i < 64; ++i) pc::Idle();
  }
};

class Lrzsz : public XyTransferTest {
 protected:
  Lrzsz() {
    machine.AddUart(kCom1, 4, pc::UartType::k16550A);
    pc::Pty& pty = machine.AttachPty(kCom1);
    // lrzsz empties its input right after each answer.
    pty.SetTurnaround(std::chrono::milliseconds(3));
    tty = pty.SlavePath();
    OpenPort(0, kCom1);
  }
  std::string tty;
};

// lrzsz's sender may finish a 1024-byte file with 128-byte blocks: the
// data arrive whole, followed by fewer than a block of padding, in whole
// 128-byte blocks.
void ExpectPaddedTail(const std::vector<BYTE>& got, const std::vector<BYTE>& data, std::size_t block, BYTE pad) {
  ASSERT_GE(got.size(), data.size());
  EXPECT_LT(got.size() - data.size(), block);
  EXPECT_EQ(got.size() % 128, 0u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(data.size()), got.end(), [&](BYTE b) { return b == pad; }));
}

std::vector<BYTE> Padded(std::vector<BYTE> v, std::size_t block, BYTE pad) {
  while (v.size() % block) v.push_back(pad);
  return v;
}

struct Case {
  const char* name;
  std::size_t size;
};

// Sizes that matter to block framing: empty, one byte, one block plus one,
// more than 255 blocks of 128 (the block number wraps).
const Case kSizes[] = {{"empty", 0}, {"one", 1}, {"blk_1025", 1025}, {"wraps", 300 * 128 + 5}};

TEST_F(Lrzsz, YmodemSendBatchToRb) {
  std::vector<std::vector<BYTE>> data;
  std::uint32_t seed = 1;
  for (const Case& k : kSizes) {
    data.push_back(Pattern(k.size, seed++));
    WriteFile(dir / "out" / (std::string(k.name) + ".bin"), data.back());
  }
  Peer rb(tty, {"rb", "-q"}, dir / "in");
  TransferContext c = Context(0, (dir / "out" / "*.bin").string(), true);
  EXPECT_EQ(Run(PROTO_YMODEM, c, true), XFER_DONE);
  EXPECT_EQ(rb.Wait(), 0);
  for (std::size_t i = 0; i < std::size(kSizes); ++i) {
    EXPECT_EQ(ReadFile(dir / "in" / (std::string(kSizes[i].name) + ".bin")), data[i]) << kSizes[i].name;
  }
}

TEST_F(Lrzsz, YmodemReceiveBatchFromSb) {
  std::vector<std::string> args = {"sb", "-q"};
  std::vector<std::vector<BYTE>> data;
  std::uint32_t seed = 7;
  for (const Case& k : kSizes) {
    data.push_back(Pattern(k.size, seed++));
    const fs::path p = dir / "out" / (std::string(k.name) + ".bin");
    WriteFile(p, data.back());
    args.push_back(p.string());
  }
  Peer sb(tty, args, dir / "out");
  TransferContext c = Context(0, (dir / "in" / "x").string(), false);
  EXPECT_EQ(Run(PROTO_YMODEM, c, false), XFER_DONE);
  EXPECT_EQ(sb.Wait(), 0);
  for (std::size_t i = 0; i < std::size(kSizes); ++i) {
    EXPECT_EQ(ReadFile(dir / "in" / (std::string(kSizes[i].name) + ".bin")), data[i]) << kSizes[i].name;
  }
}

// XMODEM carries no length: the receiver keeps whole blocks, padded by
// the sender (ours pads with zeros, lrzsz with 0x1A).
struct XCase {
  WORD protocol;
  const char* flag;  // lrzsz's block-size option for its sender
  std::size_t block;
  bool checksum;
};
const XCase kXCases[] = {
    {PROTO_XMODEM, nullptr, 128, false}, {PROTO_XMODEM, nullptr, 128, true}, {PROTO_XMODEM_1K, "-k", 1024, false}};

TEST_F(Lrzsz, XmodemBothWays) {
  for (const XCase& k : kXCases) {
    for (std::size_t size : {std::size_t{1}, std::size_t{300 * 128 + 5}}) {
      SCOPED_TRACE(testing::Message() << "block " << k.block << " checksum " << k.checksum << " size " << size);
      const std::vector<BYTE> data = Pattern(size, static_cast<std::uint32_t>(size + k.block));
      const fs::path src = dir / "out" / "x.bin";
      WriteFile(src, data);
      if (!k.checksum) {  // rx always asks for CRC-16
        fs::remove(dir / "in" / "got.bin");
        // rx takes no absolute target path (its restricted mode).
        Peer rx(tty, {"rx", "-q", "-c", "got.bin"}, dir / "in");
        TransferContext c = Context(0, src.string(), true);
        const WORD r = Run(k.protocol, c, true);
        EXPECT_EQ(rx.Wait(), 0);
        EXPECT_EQ(ReadFile(dir / "in" / "got.bin"), Padded(data, k.block, 0));
        // rx acknowledges the EOT and at once empties the terminal both
        // ways, which on a pseudo-terminal can take back that ACK before it
        // reaches us: then our wait after the EOT runs out with every block
        // acknowledged. (Against our own receiver the ending is exact.)
        const bool lostLastAck = r == XFER_FAILED && c.blockCount == (size + k.block - 1) / k.block;
        EXPECT_TRUE(r == XFER_DONE || lostLastAck) << "result " << r;
      }
      fs::remove(dir / "in" / "got.bin");
      {
        std::vector<std::string> args = {"sx", "-q"};
        if (k.flag) args.push_back(k.flag);
        args.push_back(src.string());
        Peer sx(tty, args, dir / "out");
        TransferContext c = Context(0, (dir / "in" / "got.bin").string(), false);
        if (k.checksum) c.sentC = 5;  // no 'C': start with NAK, checksums
        EXPECT_EQ(Run(k.protocol, c, false), XFER_DONE);
        EXPECT_EQ(sx.Wait(), 0);
        ExpectPaddedTail(ReadFile(dir / "in" / "got.bin"), data, k.block, 0x1A);
      }
    }
  }
}

TEST_F(Lrzsz, LargeYmodemFileToRb) {
  const std::vector<BYTE> data = Pattern(2 * 1024 * 1024 + 17, 99);
  WriteFile(dir / "out" / "big.bin", data);
  Peer rb(tty, {"rb", "-q"}, dir / "in", 300);
  TransferContext c = Context(0, (dir / "out" / "big.bin").string(), true);
  EXPECT_EQ(Run(PROTO_YMODEM, c, true, 300), XFER_DONE);
  EXPECT_EQ(rb.Wait(), 0);
  EXPECT_TRUE(ReadFile(dir / "in" / "big.bin") == data);
}

TEST_F(Lrzsz, ExistingTargetIsNotOverwritten) {
  WriteFile(dir / "out" / "a.bin", Pattern(500, 1));
  WriteFile(dir / "in" / "a.bin", {1, 2, 3});
  Peer sb(tty, {"sb", "-q", (dir / "out" / "a.bin").string()}, dir / "out");
  TransferContext c = Context(0, (dir / "in" / "x").string(), false);
  EXPECT_EQ(Run(PROTO_YMODEM, c, false), XFER_FILE_ERROR);
  EXPECT_EQ(c.errorCode, 80);
  sb.Wait();
  EXPECT_EQ(ReadFile(dir / "in" / "a.bin"), (std::vector<BYTE>{1, 2, 3}));
}

TEST_F(Lrzsz, PeerThatGoesAwayEndsTheReceive) {
  WriteFile(dir / "out" / "a.bin", Pattern(200000, 1));
  Peer sb(tty, {"sb", "-q", (dir / "out" / "a.bin").string()}, dir / "out");
  TransferContext c = Context(0, (dir / "in" / "x").string(), false);
  WORD r = XFER_CONTINUE;
  while (r == XFER_CONTINUE && c.fileBytes < 20000) {
    r = PORTXFER_GETFILES(PROTO_YMODEM, &c);
    if (r == XFER_CONTINUE) pc::Idle();
  }
  sb.Kill();
  sb.Wait();
  EXPECT_NE(Run(PROTO_YMODEM, c, false), XFER_DONE);
}

// Both ends run here, so the clock is the simulated one: Idle moves it to
// the next event of the wire, and no real time can pass unseen by the
// receiving UART.
class NullModem : public XyTransferTest {
 protected:
  kernel::ManualClock manual{clock.Milliseconds()};
  kernel::ScopedClock manualScope{manual};
  NullModem() {
    machine.AddUart(kCom1, 4, pc::UartType::k16550A);
    machine.AddUart(kCom2, 3, pc::UartType::k16550A);
    machine.AttachNullModem(kCom1, kCom2);
    OpenPort(0, kCom1);
    OpenPort(1, kCom2);
  }
  // Runs both ends until both have ended.
  std::pair<WORD, WORD> Both(WORD protocol, TransferContext& s, TransferContext& r) {
    WORD rs = XFER_CONTINUE, rr = XFER_CONTINUE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((rs == XFER_CONTINUE || rr == XFER_CONTINUE) && std::chrono::steady_clock::now() < deadline) {
      if (rs == XFER_CONTINUE) rs = PORTXFER_SENDFILES(protocol, &s);
      if (rr == XFER_CONTINUE) rr = PORTXFER_GETFILES(protocol, &r);
      pc::Idle();
    }
    return {rs, rr};
  }
};

TEST_F(NullModem, EveryProtocolOurSenderToOurReceiver) {
  for (WORD protocol : {PROTO_XMODEM, PROTO_XMODEM_1K, PROTO_YMODEM, PROTO_XMODEM_G, PROTO_YMODEM_G}) {
    SCOPED_TRACE(protocol);
    fs::remove_all(dir / "in");
    fs::create_directories(dir / "in");
    const std::vector<BYTE> a = Pattern(3000, protocol + 1u);
    WriteFile(dir / "out" / "a.bin", a);
    const bool batch = protocol == PROTO_YMODEM || protocol == PROTO_YMODEM_G;
    TransferContext s = Context(0, (dir / "out" / "a.bin").string(), true);
    TransferContext r = Context(1, (dir / "in" / (batch ? "x" : "a.bin")).string(), false);
    const auto [rs, rr] = Both(protocol, s, r);
    EXPECT_EQ(rs, XFER_DONE);
    EXPECT_EQ(rr, XFER_DONE);
    EXPECT_EQ(ReadFile(dir / "in" / "a.bin"), batch ? a : Padded(a, protocol == PROTO_XMODEM ? 128 : 1024, 0));
  }
}

// A receiver played by the test on the far end of the pseudo-terminal.
class ScriptedReceiver : public XyTransferTest {
 protected:
  ScriptedReceiver() {
    machine.AddUart(kCom1, 4, pc::UartType::k16550A);
    far.emplace(machine.AttachPty(kCom1).SlavePath());
    EXPECT_TRUE(far->Ok());
    fd = far->fd();
    OpenPort(0, kCom1);
  }
  void Say(std::initializer_list<BYTE> bytes) { ASSERT_EQ(write(fd, std::data(bytes), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // Runs the sender until n bytes have come from it; they are returned.
  std::vector<BYTE> Hear(TransferContext& c, std::size_t n) {
    std::vector<BYTE> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < n && result == XFER_CONTINUE && std::chrono::steady_clock::now() < deadline) {
      result = PORTXFER_SENDFILES(PROTO_YMODEM, &c);
      pc::Idle();
      BYTE chunk[2048];
      const ssize_t k = read(fd, chunk, std::min(sizeof chunk, n - got.size()));
      if (k > 0) got.insert(got.end(), chunk, chunk + k);
    }
    return got;
  }
  std::optional<RawTerminal> far;
  int fd = -1;
  WORD result = XFER_CONTINUE;
};

// A 'C' with no ACK before it, after the file-information block, means the
// receiver lost that block: it goes again, and the data wait for the ACK.
TEST_F(ScriptedReceiver, BareStartCharacterAfterBlockZeroResendsIt) {
  WriteFile(dir / "out" / "a.bin", Pattern(3000, 5));
  TransferContext c = Context(0, (dir / "out" / "a.bin").string(), true);
  Say({'C'});
  std::vector<BYTE> b = Hear(c, 1029);
  ASSERT_EQ(b.size(), 1029u);
  EXPECT_EQ((std::vector<BYTE>(b.begin(), b.begin() + 10)), (std::vector<BYTE>{2, 0, 0xFF, 'a', '.', 'b', 'i', 'n', 0, '3'}));
  Say({'C'});
  EXPECT_EQ(Hear(c, 1029), b);
  Say({6, 'C'});
  b = Hear(c, 3);
  EXPECT_EQ(b, (std::vector<BYTE>{2, 1, 0xFE}));
  Say({24, 24});
  Hear(c, 2000);
  EXPECT_EQ(result, XFER_REMOTE_CANCEL);
}

// A block 0 from the sender names the file; whatever it says, the file
// lands inside the receive folder under a plain name, and a size that
// lies cannot make more be written than arrives.
TEST(FileInfo, NamesFromTheSenderStayInTheFolder) {
  struct NameCase {
    const char* info;
    const char* expect;  // nullptr: refused
  };
  const NameCase cases[] = {
      {"plain.txt", "/r/plain.txt"},      {"../../etc/passwd", "/r/passwd"}, {"/etc/shadow", "/r/shadow"},
      {"C:\\WIN\\X.INI", "/r/X.INI"},     {"..", nullptr},                   {"dir/", nullptr},
      {"CON", nullptr},                   {"com1.txt", nullptr},             {"", nullptr},
  };
  for (const NameCase& k : cases) {
    TransferContext c{};
    std::strcpy(c.fileName, "/r/x");
    std::vector<BYTE> block(1024, 0);
    std::memcpy(block.data(), k.info, std::strlen(k.info));
    std::memcpy(block.data() + std::strlen(k.info) + 1, "99999999999999", 14);
    const bool ok = portxf::impl::TakeFileInfo(c, block);
    if (k.expect) {
      EXPECT_TRUE(ok) << k.info;
      EXPECT_STREQ(c.fileName, k.expect) << k.info;
      EXPECT_EQ(c.search.size, 0xFFFFFFFFu);
    } else {
      EXPECT_FALSE(ok) << k.info;
      EXPECT_STREQ(c.fileName, "/r/x");
    }
  }
}

// A name that does not fit beside the folder is refused, never cut to
// another file's name.
TEST(FileInfo, ANameTooLongForThePathIsRefused) {
  const std::string fits(59, 'a'), over(60, 'a');  // with "/r/": 62 and 63
  for (const std::string* name : {&fits, &over}) {
    TransferContext c{};
    std::strcpy(c.fileName, "/r/x");
    std::vector<BYTE> block(1024, 0);
    std::memcpy(block.data(), name->data(), name->size());
    const bool ok = portxf::impl::TakeFileInfo(c, block);
    EXPECT_EQ(ok, name == &fits);
    EXPECT_STREQ(c.fileName, ok ? ("/r/" + *name).c_str() : "/r/x");
    EXPECT_EQ(c.errorCode, ok ? 0 : XFER_ERROR_NAME_TOO_LONG);
  }
}

}  // namespace
}  // namespace xftest
