// The XMODEM, YMODEM and ZMODEM engines against a scripted far end: the
// first byte picks the protocol (bits 0-2) and the direction (bit 3: send
// a small file, else receive into a folder); the rest is what the far end
// says, in pieces of a length byte and that many bytes, one piece each
// time the engine has run and the line has moved. What the engine sends is
// dropped. File information, names and lengths come from the script, so
// received files stay inside the folder and no name leaves it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzzline.h"
#include "platform/kernel/dosfile.h"
#include "serial/transfer/portxf.h"

namespace fs = std::filesystem;

namespace {

// Steps of one input at most: enough for every timeout of a transfer that
// the script leaves waiting to run out.
constexpr int kMaxSteps = 40000;

// Under /tmp, since a context holds at most 63 characters of path.
const fs::path& Folder() {
  static const fs::path folder = [] {
    std::string pattern = "/tmp/fuzz_xfer-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    const fs::path root = pattern;
    fs::create_directories(root / "in");
    std::ofstream(root / "send.bin", std::ios::binary) << std::string(3000, 'x');
    return root;
  }();
  return folder;
}

void EmptyReceiveFolder() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Folder() / "in", ec)) fs::remove_all(e.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 65536) return 0;
  const WORD protocol = std::min<WORD>(data[0] & 7, portxf::PROTO_ZMODEM);
  const bool sending = (data[0] & 8) != 0;
  const fs::path& folder = Folder();
  {
    FuzzLine line(4, 0, 3, 0x3000);
    if (!line.ok()) return 0;
    portxf::TransferContext c{};
    const std::string path = sending ? (folder / "send.bin").string() : (folder / "in" / "x").string();
    std::memcpy(c.fileName, path.data(), std::min(path.size(), portxf::kFileNameSize - 1));
    c.port = 0;
    c.state = sending ? portxf::STATE_SEND : portxf::STATE_RECEIVE;
    c.buffer = line.ContextBuffer();
    c.maxSubpacket = 1024;
    c.fileHandle = portxf::kNoFile;
    std::size_t at = 1;
    WORD result = portxf::XFER_CONTINUE;
    for (int step = 0; step < kMaxSteps && result == portxf::XFER_CONTINUE; ++step) {
      result = sending ? PORTXFER_SENDFILES(protocol, &c) : PORTXFER_GETFILES(protocol, &c);
      FuzzLine::DropFarInput();
      if (at < size) {
        const std::size_t want = data[at++];
        const std::size_t n = std::min<std::size_t>(want, size - at);
        portdrv::PortRecord far{};
        SER_RS232_GETPORT(1, &far);
        if (n > 0 && far.txCount + n <= far.txCapacity) SER_RS232_PUTPACKET(1, static_cast<WORD>(n), data + at);
        at += n;
      }
      pc::Idle();
    }
    if (c.fileHandle != portxf::kNoFile) kernel::DosClose(c.fileHandle);
    // Whatever the sender said, nothing lands outside the receive folder.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      const std::string name = e.path().filename().string();
      if (name != "in" && name != "send.bin") __builtin_trap();
    }
  }
  EmptyReceiveFolder();
  return 0;
}
