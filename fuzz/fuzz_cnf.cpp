// The channel library's receiving side: arbitrary packets from a peer.
// Input: records of {source (1 byte), length (2 bytes, little-endian),
// packet bytes}; a short last record takes what is left. Each record goes
// to RECEIVE_CALLBACK, then one heartbeat delivers what was accepted.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "notebook/link/cnf.h"
#include "platform/chanmux/chanmux.h"
#include "platform/chanmux/chanmuxtest.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"

namespace {

template <WORD Id>
void Callback(WORD event, WORD, CNFVALUE value) {
  if (event != CNF_EVENT_DATA) return;
  const auto* r = reinterpret_cast<const CnfReceiveRecord*>(value);
  volatile BYTE sink = 0;
  for (DWORD i = 0; i < r->length; ++i) sink = sink ^ r->data[i];
  CnfFreeBuff(Id, r);
}

// One member in a conference of two, made once.
struct Setup {
  chanmuxtest::Network net;
  std::promise<void> release;
  std::promise<void> attached;
  std::unique_ptr<kernel::TaskThread> peer;

  Setup() {
    HINSTANCE h = kernel::RegisterProgram("FUZZCNF");
    net.Attach(1);
    peer = std::make_unique<kernel::TaskThread>([this] {
      net.Attach(2);
      attached.set_value();
      release.get_future().wait();
    });
    attached.get_future().wait();
    CnfRegisterSubsystem(0, &Callback<0>);
    CnfRegisterSubsystem(1, &Callback<1>);
    CnfRegisterSubsystem(6, &Callback<6>);
    CnfInit(h, "fuzz", 2);
    net.Join(1);
    net.Join(2);
    CnfHeartbeat();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup* setup = new Setup();  // lives for the run
  (void)setup;
  std::size_t at = 0;
  while (at < size) {
    const DWORD source = data[at++];
    std::size_t n = size - at;
    if (n >= 2) {
      n = std::min<std::size_t>(data[at] | (data[at + 1] << 8), n - 2);
      at += 2;
    }
    std::vector<BYTE> packet(data + at, data + at + n);
    at += n;
    RECEIVE_CALLBACK(packet.empty() ? nullptr : packet.data(), static_cast<WORD>(packet.size()),
                     source, 2);
  }
  CnfHeartbeat();
  // Nothing carries over to the next input; the reset closes the gate, and
  // the peer joining again opens it.
  CnfReset();
  CONF_CALLBACK(SMP_MEMBER_JOINED, 2);
  return 0;
}
