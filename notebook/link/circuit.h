// Circuit managers: one per transport type, created on the first listen or
// call of its type. A manager keeps its circuit records, serialises its
// operations (while one is under way it is not ready, and requests wait in
// its deferred list to be replayed from the heartbeat), and follows the
// circuit events the transport reports. The modem manager adds hold-off
// times after a close and one retry of a failed initialization.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/chanmux/chanmux.h"
#include "platform/kernel/windef.h"

namespace cnf {

inline constexpr WORD kTransportTypes = 6;
inline constexpr BYTE kNoCircuit = SMP_CIRCUIT_FAILED;  // the handle no circuit has

// Record states.
enum CircuitState : WORD {
  kOpened = 0,
  kListenRequested = 1,
  kListenAnswered = 2,  // after circuit event 17
  kListening = 3,
  kCallRequested = 4,
  kCallAnswered = 5,  // after circuit event 18
  kCalling = 6,
  kDisconnected = 7,
  kClosing = 8,
  kClosed = 9,
};

// Deferred request kinds.
enum DeferredKind : DWORD { kDeferCall = 0, kDeferHangUp = 1, kDeferListen = 2, kDeferStop = 3, kDeferCloseAll = 4 };

struct CircuitRecord {
  WORD state = kOpened;
  BYTE handle = kNoCircuit;
  std::uint64_t serial = 0;  // tells a record from a later one at the same address
};

struct DeferredRequest {
  DWORD kind = 0;
  WORD countdown = 3;
};

class CircuitMgr {
 public:
  CircuitMgr(WORD transportType, WORD maxCircuits);
  CircuitMgr(const CircuitMgr&) = delete;
  CircuitMgr& operator=(const CircuitMgr&) = delete;
  virtual ~CircuitMgr() = default;

  virtual BOOL listen(const BYTE* address, LPCSTR password);
  virtual void stop_listening();
  virtual BOOL call(const BYTE* address);
  virtual void hang_up();
  virtual CircuitRecord* is_listening();
  virtual CircuitRecord* is_connected();
  virtual LONG circuit_event(BYTE handle, WORD event, DWORD data);
  virtual void poll();
  virtual void close_all(BOOL clear);
  virtual void wait_closed(BYTE handle);

  // Before the manager is deleted (CnfExit): close everything, wait,
  // then free what is left.
  void shut_down();

  // A call-side record in state 4, 5 or 6.
  CircuitRecord* call_side();
  bool queued(DWORD kind) const;
  const std::vector<std::unique_ptr<CircuitRecord>>& records() const { return circuits; }
  const std::deque<DeferredRequest>& deferred_requests() const { return deferred; }

  WORD call_active = 0;
  WORD listen_active = 0;
  WORD listen_wanted = 0;
  std::array<BYTE, SMP_ADDRESS_SIZE> listen_address{};
  std::array<char, 17> listen_password{};
  std::array<BYTE, SMP_ADDRESS_SIZE> call_address{};
  WORD ready = 1;
  WORD circuit_count = 0;
  WORD max_circuits = 1;
  WORD transport_type = 0;
  CIRCUIT_CALLBACK_PROC circuit_callback = nullptr;
  WORD relisten = 1;

 protected:
  // A new record from SMP_OPENCIRCUIT (state 9 when the open failed).
  std::unique_ptr<CircuitRecord> open_record();
  void close_record(CircuitRecord& r);
  CircuitRecord* find(BYTE handle);
  bool contains(std::uint64_t serial) const;
  CircuitRecord* append(std::unique_ptr<CircuitRecord> r);
  void defer(DWORD kind);
  void remove_kind(DWORD kind);
  void store_listen(const BYTE* address, LPCSTR password);
  LPCSTR stored_password() const;
  // One pass of wait_closed; true when done.
  bool wait_pass(BYTE handle);

  std::vector<std::unique_ptr<CircuitRecord>> circuits;
  std::deque<DeferredRequest> deferred;

 private:
  std::uint64_t nextSerial_ = 1;
};

class ModemCircuitMgr : public CircuitMgr {
 public:
  ModemCircuitMgr();
  BOOL listen(const BYTE* address, LPCSTR password) override;
  void stop_listening() override;
  BOOL call(const BYTE* address) override;
  void hang_up() override;
  LONG circuit_event(BYTE handle, WORD event, DWORD data) override;
  void poll() override;
  void wait_closed(BYTE handle) override;

  WORD pending = 0;  // 0 none, 1 a call waits for its hold-off, 2 a listen
  DWORD last_close = 0;
  WORD retries = 0;
  WORD last_operation = 0;  // 0 none, 1 call, 2 listen

 private:
  bool within(DWORD ms) const;
  bool closedOnce_ = false;  // no hold-off before the first close
};

class TcpipCircuitMgr : public CircuitMgr {
 public:
  TcpipCircuitMgr();
  void wait_closed(BYTE handle) override;
};

// Hold-off times and limits (milliseconds).
inline constexpr DWORD kModemCallHoldOff = 2500;
inline constexpr DWORD kModemListenHoldOff = 7500;
inline constexpr DWORD kModemCloseSettle = 1300;
inline constexpr DWORD kWaitClosedMs = 9000;

// The current task's managers.
CircuitMgr* FindCircuitMgr(WORD type);
CircuitMgr* GetCircuitMgr(WORD type);  // made on first use; NULL for a type without one
// In the transport order 0, 2, 3, 4, 5.
std::vector<CircuitMgr*> CircuitMgrs();
void DestroyCircuitMgrs();

}  // namespace cnf
