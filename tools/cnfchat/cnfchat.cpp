// cnfchat: listens or calls over TCP/IP or a modem through the channel
// library, sends each line of its input as a message to everyone in the
// conference, and prints what arrives with the sender's member id.
//
//   cnfchat [--listen ADDR | --call ADDR [--local ADDR]] [--password PW]
//           [--name NAME] [--send FILE] [--checksum] [--expect N]
//           [--hangup] [--exit-on EVENT[:COUNT]] [--timeout SECONDS]
//           [--channel N] [--own-transport]
//   cnfchat --modem PORT (--answer | --call NUMBER) [the same options]
//
// The program uses the transport of the user's desktop: the first program
// to open it holds it, and the others attach to it and talk over its
// circuits. --own-transport holds one for this program alone. With
// neither --listen nor --call the program takes part in the conference of
// the desktop's transport as it comes, and --hangup ends it once it has
// sent its end marker (there is nothing of its own to hang up). --channel names the
// transport channel (2 when not given; the sharing viewer's is 3).
//
// With --modem the line is the modem on COM1-COM4 (PORT 1-4), whose
// device is key "COMn" of section "Modem" in CHANMUX.INI; --answer listens
// (the modem answers at the first ring), --call dials the number.
//
// Output, one line each: "ready" once the channel library started, "joined ID", "left ID", "circuit EVENT DETAIL",
// "link up|down", "recv ID TEXT" (with --checksum "recv ID LENGTH SUM"),
// "queued LENGTH SUM" for each message sent, "done ID" for the peer's end
// marker. With --expect N the program sends an empty message (the end
// marker) once it has received N messages; with --hangup it hangs up (the
// answering side stops listening) once it has its N and the peer's marker,
// and ends when the circuit is closed. --exit-on ends the program after that circuit event has been
// seen COUNT times (1 when not given). The timeout (60 s when not given)
// ends it with status 3.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notebook/link/cnf.h"
#include "platform/chanmux/chanmux.h"
#include "platform/chanmux/modemblock.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/kernel/windef.h"

namespace {

constexpr WORD kTcpip = 4;
constexpr WORD kModem = 0;
constexpr WORD kChatSubsystem = 6;
constexpr WORD kPriority = 2;

struct Options {
  std::string listen, call, local, password, name = "cnfchat", sendFile;
  bool checksum = false, hangup = false, answer = false, ownTransport = false;
  int modemPort = 0;  // 1-4; 0 for TCP/IP
  int channel = 2;
  bool Placing() const { return !listen.empty() || !call.empty() || answer; }
  WORD Transport() const { return modemPort != 0 ? kModem : kTcpip; }
  long expect = -1;
  int exitEvent = -1, exitCount = 1;
  double timeout = 60;
};

// What the program has seen; the callbacks run on its one task.
struct Chat {
  Options opt;
  std::map<int, int> circuitEvents;
  DWORD peer = 0;
  bool joined = false;
  long received = 0;
  bool peerDone = false;
  bool markerSent = false;
  bool hungUp = false;
  bool finished = false;
};

Chat& TheChat() { return kernel::TaskState<Chat>(); }

int Usage() {
  std::fprintf(stderr,
               "usage: cnfchat [--listen ADDR | --call ADDR [--local ADDR]] [--password PW] [--name NAME]\n"
               "               [--send FILE] [--checksum] [--expect N] [--hangup] [--exit-on EVENT[:COUNT]]\n"
               "               [--timeout SECONDS] [--channel N] [--own-transport]\n");
  return 1;
}

// 64 bits over 8-byte words, each mixed in with a multiply: enough to
// tell two messages apart in a test, and light beside the transport in a
// benchmark (a byte-wise sum cost a tenth of the receiver's time).
unsigned long long Sum(const BYTE* p, std::size_t n) {
  constexpr std::uint64_t kMix = 0xff51afd7ed558ccdull;
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
  auto add = [&](std::uint64_t word) {
    h = (h ^ word) * kMix;
    h ^= h >> 32;
  };
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p + i, 8);
    add(word);
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, p + i, n - i);
  add(tail);
  return h;
}

// Lines are flushed once per round of the main loop, not one by one.
void Print(const char* fmt, auto... args) {
  std::printf(fmt, args...);
  std::fputc('\n', stdout);
}

// A TCP/IP address block: the host name at 4 and the dotted address at 84.
std::vector<BYTE> Block(const std::string& address) {
  std::vector<BYTE> b(SMP_ADDRESS_SIZE, 0);
  const std::size_t n = std::min<std::size_t>(address.size(), 79);
  std::memcpy(b.data() + 4, address.data(), n);
  std::memcpy(b.data() + 84, address.data(), std::min<std::size_t>(n, 15));
  return b;
}

// A modem block: the port, 115200 baud, and Hayes commands that answer at
// the first ring.
std::vector<BYTE> ModemBlock(int port, const std::string& number) {
  CModemBlock b;
  b.SetWord(CModemBlock::kPort, static_cast<WORD>(port - 1));
  b.SetDword(CModemBlock::kBaud, 115200);
  b.bytes[CModemBlock::kParity] = 'N';
  b.SetWord(CModemBlock::kStopBits, 1);
  b.SetText(CModemBlock::kInit, "AT &F &C1\r");
  b.SetText(CModemBlock::kAnswer, "AT S0=1\r");
  b.SetText(CModemBlock::kDial, "ATDT");
  b.SetText(CModemBlock::kPhone, number.substr(0, CModemBlock::kText - 1));
  return std::vector<BYTE>(b.bytes, b.bytes + CModemBlock::kSize);
}

void Send(std::string_view line) {
  const auto* p = reinterpret_cast<const BYTE*>(line.data());
  const WORD r = CnfSend(CNF_EVERYONE, p, static_cast<DWORD>(line.size()), kChatSubsystem, kPriority, 1);
  if (r != CNF_OK) {
    Print("error send %u", r);
    return;
  }
  if (!line.empty()) Print("queued %zu %016llx", line.size(), Sum(p, line.size()));
}

void MaybeFinish() {
  Chat& c = TheChat();
  if (c.joined && c.opt.expect >= 0 && c.received >= c.opt.expect && !c.markerSent) {
    c.markerSent = true;
    Send("");
  }
  if (c.opt.hangup && !c.opt.Placing() && c.markerSent) {
    c.finished = true;
    return;
  }
  if (c.opt.hangup && !c.hungUp && c.markerSent && c.peerDone) {
    c.hungUp = true;
    // The answering side hangs up by no longer listening.
    const bool answering = !c.opt.listen.empty() || c.opt.answer;
    const WORD r = answering ? CnfStopListening(c.opt.Transport()) : CnfHangUp(c.opt.Transport());
    if (r != CNF_OK) Print("error hangup %u", r);
  }
}

void OnData(const CnfReceiveRecord& r) {
  Chat& c = TheChat();
  if (r.length == 0) {
    c.peerDone = true;
    Print("done %u", r.source);
  } else if (c.opt.checksum) {
    ++c.received;
    Print("recv %u %u %016llx", r.source, r.length, Sum(r.data, r.length));
  } else {
    ++c.received;
    Print("recv %u %.*s", r.source, static_cast<int>(r.length), reinterpret_cast<const char*>(r.data));
  }
}

void OnEvent(WORD event, WORD word, CNFVALUE value) {
  Chat& c = TheChat();
  switch (event) {
    case CNF_EVENT_DATA: {
      const auto* r = reinterpret_cast<const CnfReceiveRecord*>(value);
      OnData(*r);
      (void)CnfFreeBuff(kChatSubsystem, r);
      break;
    }
    case CNF_EVENT_JOINED:
      c.joined = true;
      c.peer = static_cast<DWORD>(value);
      Print("joined %u", c.peer);
      break;
    case CNF_EVENT_LEFT:
      Print("left %u", static_cast<DWORD>(value));
      break;
    case CNF_EVENT_CIRCUIT_UP:
    case CNF_EVENT_CIRCUIT_DOWN:
      Print("link %s %u", event == CNF_EVENT_CIRCUIT_UP ? "up" : "down", word);
      break;
    case CNF_EVENT_CIRCUIT: {
      const int e = LOWORD(value);
      Print("circuit %d %u", e, HIWORD(value));
      const int seen = ++c.circuitEvents[e];
      if (e == c.opt.exitEvent && seen >= c.opt.exitCount) c.finished = true;
      if (e == SMP_CIRCUIT_CLOSED_EVENT && c.hungUp) c.finished = true;
      break;
    }
    default:
      break;
  }
  MaybeFinish();
}

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--checksum") {
      o.checksum = true;
    } else if (a == "--hangup") {
      o.hangup = true;
    } else if (a == "--answer") {
      o.answer = true;
    } else if (a == "--own-transport") {
      o.ownTransport = true;
    } else if ((v = value()) == nullptr) {
      return std::nullopt;
    } else if (a == "--modem") {
      o.modemPort = static_cast<int>(std::strtol(v, nullptr, 10));
      if (o.modemPort < 1 || o.modemPort > 4) return std::nullopt;
    } else if (a == "--listen") {
      o.listen = v;
    } else if (a == "--call") {
      o.call = v;
    } else if (a == "--local") {
      o.local = v;
    } else if (a == "--password") {
      o.password = v;
    } else if (a == "--name") {
      o.name = v;
    } else if (a == "--send") {
      o.sendFile = v;
    } else if (a == "--channel") {
      o.channel = static_cast<int>(std::strtol(v, nullptr, 10));
      if (o.channel < 0 || o.channel > 255) return std::nullopt;
    } else if (a == "--expect") {
      o.expect = std::strtol(v, nullptr, 10);
    } else if (a == "--timeout") {
      o.timeout = std::strtod(v, nullptr);
    } else if (a == "--exit-on") {
      char* end = nullptr;
      o.exitEvent = static_cast<int>(std::strtol(v, &end, 10));
      if (end != nullptr && *end == ':') o.exitCount = static_cast<int>(std::strtol(end + 1, nullptr, 10));
    } else {
      return std::nullopt;
    }
  }
  const int ways = !o.listen.empty() + !o.call.empty() + o.answer;
  if (ways > 1 || o.password.size() > 16 || (o.answer && o.modemPort == 0) || (o.modemPort != 0 && !o.listen.empty())) {
    return std::nullopt;
  }
  return o;
}

// The lines still to send: from a file at once, or from standard input as
// they come. A file is read whole and its lines are handed out as views
// into it.
class Input {
 public:
  explicit Input(const std::string& file) : fromFile_(!file.empty()) {
    if (!fromFile_) return;
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    ok_ = in.good() && size >= 0;
    if (!ok_) return;
    text_.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    ok_ = static_cast<bool>(in.read(text_.data(), size));
    if (ok_) Split(text_.size());
  }
  bool Ok() const { return ok_; }
  int Fd() const { return fromFile_ || eof_ ? -1 : STDIN_FILENO; }
  // Reads what standard input has (after WaitForTransport said so).
  void ReadStdin() {
    // Once every line split so far was taken (and sent), its bytes can go.
    if (lines_.empty()) {
      text_.erase(0, used_);
      used_ = 0;
    }
    char buf[65536];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      eof_ = true;
      Split(text_.size());
      return;
    }
    text_.append(buf, static_cast<std::size_t>(n));
    const std::size_t last = text_.rfind('\n');
    if (last != std::string::npos) Split(last + 1);
  }
  // The lines split so far; valid until the next ReadStdin.
  std::vector<std::string_view> Take() {
    std::vector<std::string_view> out;
    out.reserve(lines_.size());
    for (const auto& [at, n] : lines_) out.emplace_back(text_.data() + at, n);
    lines_.clear();
    return out;
  }

 private:
  // Lines of text_ from used_ up to end (a last line need not end in '\n').
  void Split(std::size_t end) {
    const std::string_view all(text_.data(), end);
    while (used_ < end) {
      std::size_t nl = all.find('\n', used_);
      if (nl == std::string_view::npos) nl = end;
      lines_.emplace_back(used_, nl - used_);
      used_ = std::min(nl + 1, end);
    }
  }

  bool fromFile_;
  bool ok_ = true;
  bool eof_ = false;
  std::string text_;
  std::size_t used_ = 0;  // bytes of text_ already split into lines
  std::vector<std::pair<std::size_t, std::size_t>> lines_;  // offset and length in text_
};

bool Start(const Options& o) {
  HINSTANCE h = kernel::RegisterProgram("CNFCHAT");
  if (o.ownTransport && !chanmux::HoldOwnTransport()) {
    std::fprintf(stderr, "cnfchat: the transport is taken already\n");
    return false;
  }
  if (CnfRegisterSubsystem(kChatSubsystem, &OnEvent) != CNF_OK ||
      CnfInit(h, o.name.c_str(), static_cast<WORD>(o.channel)) != CNF_OK) {
    std::fprintf(stderr, "cnfchat: the channel library did not start\n");
    return false;
  }
  Print("ready");
  if (!o.Placing()) return true;
  chanmux::SetCallPassword(o.password.c_str());
  const LPCSTR pw = o.password.empty() ? nullptr : o.password.c_str();
  if (o.modemPort != 0) {
    const auto block = ModemBlock(o.modemPort, o.call);
    const WORD r = o.answer ? CnfListen(kModem, block.data(), pw) : CnfCall(kModem, block.data());
    if (r != CNF_OK) Print("error %s %u", o.answer ? "listen" : "call", r);
    return true;
  }
  const std::string listenAt = !o.listen.empty() ? o.listen : o.local;
  if (!listenAt.empty()) {
    const auto block = Block(listenAt);
    const WORD r = CnfListen(kTcpip, block.data(), pw);
    if (r != CNF_OK) Print("error listen %u", r);
  }
  if (!o.call.empty()) {
    const auto block = Block(o.call);
    const WORD r = CnfCall(kTcpip, block.data());
    if (r != CNF_OK) Print("error call %u", r);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const auto opt = Parse(argc, argv);
  if (!opt) return Usage();
  Chat& chat = TheChat();
  chat.opt = *opt;
  Input input(opt->sendFile);
  if (!input.Ok()) {
    std::fprintf(stderr, "cnfchat: cannot read %s\n", opt->sendFile.c_str());
    return 1;
  }
  if (!Start(*opt)) return 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(opt->timeout);
  int status = 0;
  while (!chat.finished) {
    if (std::chrono::steady_clock::now() >= deadline) {
      Print("timeout");
      status = 3;
      break;
    }
    CnfHeartbeat();
    std::fflush(stdout);
    if (chat.joined) {
      for (const std::string_view line : input.Take()) Send(line);
      MaybeFinish();
    }
    if (chanmux::WaitForTransport(chat.joined ? 1 : 10, chat.joined ? input.Fd() : -1)) input.ReadStdin();
  }
  CnfExit();
  std::fflush(stdout);
  return status;
}
