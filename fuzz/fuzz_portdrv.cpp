// The serial driver's receive path: bytes from the far end reach COM1's
// UART, its interrupt handler and the receive ring, with flow control by
// characters or lines and the line settings the first byte picks; reads,
// peeks and status calls of the program side, and its own sends that the
// far end's XON and XOFF hold and release, come in the order the script
// says. Each step is an operation byte and, for a send, a count.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzzline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 65536) return 0;
  const BYTE setup = data[0];
  FuzzLine line(setup & 0x0F, static_cast<WORD>(((setup >> 4) & 7) % 5), (setup & 0x80) ? 2 : 3, 0x400);
  if (!line.ok()) return 0;
  std::vector<BYTE> buf(1024);
  std::size_t i = 1;
  while (i < size) {
    const BYTE op = data[i++];
    const WORD n = static_cast<WORD>((op >> 2) + 1);
    switch (op & 3) {
      case 0: {  // the far end sends up to n bytes of the script
        const WORD k = static_cast<WORD>(std::min<std::size_t>(n, size - i));
        portdrv::PortRecord far{};
        SER_RS232_GETPORT(1, &far);
        if (far.txCount + k <= far.txCapacity) SER_RS232_PUTPACKET(1, k, data + i);
        i += k;
        break;
      }
      case 1: {  // the program reads what is there, at most n
        const WORD k = std::min<WORD>(n, FuzzLine::Waiting(0));
        if (k > 0) SER_RS232_GETPACKET(0, k, buf.data());
        break;
      }
      case 2: {
        const WORD k = std::min<WORD>(n, FuzzLine::Waiting(0));
        SER_RS232_VIEWPACKET(0, k, buf.data());
        WORD status = 0;
        SER_RS232_GETSTATUS(0, &status);
        break;
      }
      default: {  // the program sends n bytes; the far end takes them
        std::fill(buf.begin(), buf.begin() + n, static_cast<BYTE>(op));
        portdrv::PortRecord r{};
        SER_RS232_GETPORT(0, &r);
        if (r.txCount + n <= r.txCapacity) SER_RS232_PUTPACKET(0, n, buf.data());
        FuzzLine::DropFarInput();
        break;
      }
    }
    pc::Poll();
  }
  for (int k = 0; k < 64; ++k) pc::Poll();
  return 0;
}
