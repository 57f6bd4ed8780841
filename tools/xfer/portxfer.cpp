// portxfer: sends or receives files through PORTXF on a simulated COM1
// wired to a pseudo-terminal, so that lrzsz (or a person) can sit at the
// other end.
//
//   portxfer send|recv -p xmodem|xmodem1k|ymodem|ymodemg|zmodem
//            [--pty PATH | --new-pty] FILES...|DIR
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/pc/pc.h"
#include "serial/driver/portdrv.h"
#include "serial/transfer/portxf.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: portxfer send|recv -p xmodem|xmodem1k|ymodem|ymodemg|zmodem [--pty PATH | --new-pty] "
               "FILES...|DIR\n");
  return 2;
}

WORD RunOne(bool sending, WORD protocol, portxf::TransferContext& c) {
  WORD r = portxf::XFER_CONTINUE;
  while (r == portxf::XFER_CONTINUE) {
    r = sending ? PORTXFER_SENDFILES(protocol, &c) : PORTXFER_GETFILES(protocol, &c);
    if (r == portxf::XFER_CONTINUE) pc::Idle();
  }
  return r;
}

void Drain() {
  portdrv::PortRecord r{};
  while (SER_RS232_GETPORT(0, &r) == 0 && r.txCount > 0) pc::Idle();
  for (int i = 0; i < 64; ++i) pc::Idle();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  if (mode != "send" && mode != "recv") return Usage();
  const bool sending = mode == "send";
  const std::map<std::string, WORD> protocols = {{"xmodem", portxf::PROTO_XMODEM},
                                                 {"xmodem1k", portxf::PROTO_XMODEM_1K},
                                                 {"ymodem", portxf::PROTO_YMODEM},
                                                 {"ymodemg", portxf::PROTO_YMODEM_G},
                                                 {"zmodem", portxf::PROTO_ZMODEM}};
  WORD protocol = portxf::PROTO_YMODEM;
  std::string ptyPath;
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-p" && i + 1 < argc) {
      const auto it = protocols.find(argv[++i]);
      if (it == protocols.end()) return Usage();
      protocol = it->second;
    } else if (a == "--pty" && i + 1 < argc) {
      ptyPath = argv[++i];
    } else if (a == "--new-pty") {
      ptyPath.clear();
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return Usage();

  pc::Machine machine;
  constexpr WORD kCom1 = 0x3F8;
  machine.AddUart(kCom1, 4, pc::UartType::k16550A);
  if (ptyPath.empty()) {
    std::printf("%s\n", machine.AttachPty(kCom1).SlavePath().c_str());
    std::fflush(stdout);
  } else {
    std::fprintf(stderr, "portxfer: --pty needs this machine's own terminal; use --new-pty\n");
    return 2;
  }
  std::vector<BYTE> memory(0x10000), buffer(0x800);
  portdrv::PortRecord r{};
  SER_RS232_GETPORT(0, &r);
  r.base = kCom1;
  r.line = 4;
  r.speed = 11;
  r.dataBits = 3;
  r.flowMode = 4;
  r.highWater = 1;
  r.bufferSelector = pc::HostSelector(memory.data(), 0x10000);
  r.rxCapacity = 0x4000;
  r.txCapacity = 0x2000;
  r.txTimeoutLow = 36;
  if (const WORD rc = SER_RS232_SETUP(0, &r); rc != 0) {
    std::fprintf(stderr, "portxfer: port set-up failed (%u)\n", rc);
    return 1;
  }
  const WORD bufferSelector = pc::HostSelector(buffer.data(), static_cast<DWORD>(buffer.size()));
  int status = 0;
  // Each named file (send) is one pattern; a receive names one target
  // (XMODEM) or a folder.
  for (const std::string& f : files) {
    portxf::TransferContext c{};
    std::string name = f;
    if (!sending && std::filesystem::is_directory(f)) name = (std::filesystem::path(f) / "x").string();
    std::strncpy(c.fileName, name.c_str(), sizeof c.fileName - 1);
    c.port = 0;
    c.state = sending ? portxf::STATE_SEND : portxf::STATE_RECEIVE;
    c.buffer = MAKELONG(0, bufferSelector);
    c.maxSubpacket = 1024;
    c.fileHandle = portxf::kNoFile;
    const WORD result = RunOne(sending, protocol, c);
    std::fprintf(stderr, "portxfer: %s: result %u, error %u, errors %u\n", f.c_str(), result, c.errorCode,
                 c.totalErrors);
    if (result != portxf::XFER_DONE) status = 1;
    if (!sending) break;
  }
  Drain();
  portdrv::WEP(0);
  return status;
}
