// The test controls of the in-process transport double. A test makes one
// Network (it is installed for its lifetime), attaches each member's task
// with Attach, and then scripts membership, flow control, buffer supply,
// failures and circuit events while the members' channel libraries talk
// through the SMP_ entries.
//
// Callbacks: everything a member is to receive (packets, membership and
// circuit events) waits in that member's inbox, in order. The member's own
// SMP_HEARTBEAT delivers it on the member's task (unless switched off), or
// Deliver() delivers it on the calling thread, which is how a test makes
// CHANMUX call back while another task runs. Delivery does not nest for a
// member: a callback that pumps SMP_HEARTBEAT gets no further callbacks
// until it returns.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/chanmux/chanmux.h"

namespace chanmuxtest {

// One SMP_SENDDATA as the double saw it.
struct SentPacket {
  BYTE channel = 0;
  DWORD destination = 0;
  WORD wOne = 0;
  WORD priority = 0;
  std::vector<BYTE> bytes;  // the whole packet, header included
};

// One SMP_CALL or SMP_LISTEN.
struct CircuitRequest {
  BYTE circuit = 0;
  bool listen = false;
  std::vector<BYTE> address;  // SMP_ADDRESS_SIZE bytes
  std::string password;       // listen only; empty for NULL
};

class Network {
 public:
  // Installs this network; only one exists at a time.
  Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;
  // Uninstalls: every member's transport becomes absent.
  ~Network();

  // ----------------------------------------------------------- members

  // Makes the current task member id (not 0 and none of 0xFFFFFFFD..FF).
  // false when the id is taken or reserved or the task is a member
  // already. A member leaves the network when its task ends.
  bool Attach(DWORD id);
  // Puts a member into the conference: each member already in it is told
  // "joined" with the newcomer's id, the newcomer once for each of them.
  bool Join(DWORD id);
  // Takes a member out: the others are told "left" with its id, the
  // leaver once for each of them.
  bool Leave(DWORD id);
  bool InConference(DWORD id) const;

  // ----------------------------------------------------------- scripted events

  // Queues a raw packet as if source had sent it on channel (no check of
  // its bytes: for malformed input).
  void InjectPacket(DWORD id, DWORD source, BYTE channel, std::vector<BYTE> bytes);
  void InjectConfEvent(DWORD id, WORD kind, DWORD member);
  // For a circuit the member opened; the transport type is the circuit's.
  void InjectCircuitEvent(DWORD id, BYTE circuit, WORD event, DWORD data);
  // Delivers what waits for the member on the calling thread; answers the
  // number of callbacks made (0 while the member's delivery is running).
  int Deliver(DWORD id);
  // Things waiting in the member's inbox.
  std::size_t Pending(DWORD id) const;
  // Off: SMP_HEARTBEAT delivers nothing (Deliver() still does). On at start.
  void SetDeliverOnHeartbeat(DWORD id, bool on);

  // ----------------------------------------------------------- flow control

  // Clear to send for one priority 0-3 (all clear at start).
  void SetClearToSend(DWORD id, WORD priority, bool clear);
  // After this many further packets of the priority, clear to send turns
  // off; -1: no limit (the start).
  void SetSendBudget(DWORD id, WORD priority, int packets);
  // Transport buffers a member may hold at once (handed out, not yet sent
  // or freed); 0 exhausts the supply. 32 at start.
  void SetBufferLimit(DWORD id, int buffers);
  int BuffersHeld(DWORD id) const;

  // ----------------------------------------------------------- failures

  // While set, the entry answers its failure value (SMP_SENDDATA: the
  // packet is logged but lost on the way; SMP_GETSMPBUFFER: NULL).
  void SetFailure(DWORD id, SmpOrdinal entry, bool fail);
  // Members that are not in the conference with the sender still get
  // packets addressed to them when set (off at start).
  void SetDeliverOutsideConference(bool on);

  // ----------------------------------------------------------- what happened

  std::vector<SentPacket> Sent(DWORD id) const;
  void ClearSent(DWORD id);
  std::vector<CircuitRequest> CircuitRequests(DWORD id) const;
  int Heartbeats(DWORD id) const;
  // Wrong uses of the entries (a packet that is not a held transport
  // buffer, a bad length, priority or word, a buffer freed twice ...), as
  // readable lines; a correct caller leaves this empty.
  std::vector<std::string> Misuses(DWORD id) const;
  // The member's registered name; its open channels.
  std::string Name(DWORD id) const;
  bool ChannelOpen(DWORD id, BYTE channel) const;
  bool ConfCallbackRegistered(DWORD id) const;
  bool CircuitOpen(DWORD id, BYTE circuit) const;

  // ----------------------------------------------------------- transport lists

  // Makes value one of the member's CHANMUX distribution lists.
  void AddTransportList(DWORD id, DWORD value);
  // The lists SMP_KILLDISTRIBUTIONLIST was given, in order.
  std::vector<DWORD> KilledTransportLists(DWORD id) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace chanmuxtest
