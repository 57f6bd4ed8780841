/*
 * Builds the one process-wide driver state on first use and translates between host pointers and
 * the 16-bit offsets that records store. State() runs MakeState once, which fills the port
 * records, threads the timer and watch pools and then lets each board type set itself up. From
 * then on the address helpers all work relative to the start of that state's data, and ResetRecord
 * prepares a record for a port.
 */
#include "serial/driver/drvdata_impl.h"

#include <cstring>

#include "serial/driver/comxi_impl.h"
#include "serial/driver/sport_impl.h"
#include "serial/driver/uart_impl.h"

namespace portdrv {

namespace {

constexpr char kModuleName[] = "PORTDRV";

// Takes the data block as an argument because InitialRecord runs while State() is still being
// built, when NearAddress would re-enter it. The object must lie inside d, whose size below 64K
// makes the offset fit a WORD.
WORD NearIn(const DriverData& d, const void* object) {
  return static_cast<WORD>(static_cast<const BYTE*>(object) - reinterpret_cast<const BYTE*>(&d));
}

void InitialRecord(DriverState& s, int i) {
  PortRecord& r = s.data.records[i];
  PortStatistics& st = s.data.statistics[i];
  r = PortRecord{};
  r.base = 0x3F8;
  r.line = 4;
  r.speed = 7;
  r.dataBits = 3;
  r.flowMode = 4;
  r.highWater = 1;
  r.rxCapacity = 1024;
  r.txCapacity = 256;
  r.xonRecognised = r.xonSent = 0x11;
  r.xoffRecognised = r.xoffSent = 0x13;
  r.rxRing = NearIn(s.data, &st.rxRing);
  r.txRing = NearIn(s.data, &st.txRing);
  r.rxClock = NearIn(s.data, &st.rxClock);
  r.txClock = NearIn(s.data, &st.txClock);
}

template <class T>
void MakeFreeList(T* pool, int count, T*& freeList) {
  // Threads from the last element back, so the pool is handed out from index 0 upwards; a count of
  // 0 leaves an empty list.
  freeList = nullptr;
  for (int i = count - 1; i >= 0; --i) {
    pool[i].next = freeList;
    freeList = &pool[i];
  }
}

DriverState& MakeState() {
  // Never destroyed: WEP may run from the loader's clean-up at exit.
  auto* s = new DriverState;
  std::memcpy(s->data.header, kModuleName, sizeof kModuleName);
  for (int i = 0; i < kPortCount; ++i) InitialRecord(*s, i);
  MakeFreeList(s->timers, kBoardTimers, s->freeTimers);
  MakeFreeList(s->watches, kLineWatches, s->freeWatches);
  // The board types get the state passed in, since State() cannot be called until this function
  // has returned.
  InitUartBoardTypes(*s);
  InitComxiBoardType(*s);
  InitSportBoardType(*s);
  return *s;
}

}  // namespace

DriverState& State() {
  static DriverState& state = MakeState();
  return state;
}

WORD NearAddress(const void* object) { return NearIn(State().data, object); }

PortRecord* RecordAt(WORD nearAddress) {
  if (nearAddress == 0) return nullptr;
  DriverData& d = State().data;
  const std::size_t first = offsetof(DriverData, records);
  // Wraps to a huge value when the address lies below the records, which is harmless because the
  // range test comes first. With a 16-byte header, address 16 gives record 0, and an address
  // inside a record gives null.
  const std::size_t at = nearAddress - first;
  if (nearAddress < first || at % sizeof(PortRecord) != 0 || at / sizeof(PortRecord) >= kPortCount)
    return nullptr;
  return &d.records[at / sizeof(PortRecord)];
}

RingBuffer& RingAt(WORD nearAddress) {
  return *reinterpret_cast<RingBuffer*>(reinterpret_cast<BYTE*>(&State().data) + nearAddress);
}

TimeoutClock& ClockAt(WORD nearAddress) {
  return *reinterpret_cast<TimeoutClock*>(reinterpret_cast<BYTE*>(&State().data) + nearAddress);
}

DWORD FarAddress(const void* object) {
  DriverState& s = State();
  BYTE* base = reinterpret_cast<BYTE*>(&s.data);
  // A non-zero selector is not enough: it is kept only while it still resolves to this data block.
  if (s.dataSelector == 0 || pc::SelectorPointer(s.dataSelector, 0, sizeof s.data) != base)
    s.dataSelector = pc::HostSelector(base, sizeof s.data);
  return MAKELONG(NearAddress(object), s.dataSelector);
}

int RecordIndex(const PortRecord& record) {
  return static_cast<int>(&record - State().data.records);
}

PortStatistics& Statistics(const PortRecord& record) {
  return State().data.statistics[RecordIndex(record)];
}

IrqRecord* LineRecord(const PortRecord& record) {
  return record.line < kLines ? State().lineMap[record.line] : nullptr;
}

PortRecord& LinkedRecord(PortRecord& record) {
  PortRecord* linked = RecordAt(record.linkedRecord);
  // A link of 0, or one that names no record, falls back to the port's own record, so callers need
  // no null test.
  return linked ? *linked : record;
}

void ResetRecord(PortRecord& r, WORD port) {
  DriverState& s = State();
  r.port = port;
  r.linkedPort = port;
  r.lowWater = 0;
  r.highWater = 1;
  r.xonRecognised = r.xonSent = 0x11;
  r.xoffRecognised = r.xoffSent = 0x13;
  // Far addresses are filled in here and not in InitialRecord, because FarAddress needs the
  // finished state.
  r.self = FarAddress(&r);
  r.statistics = FarAddress(&Statistics(r));
  r.rxTimeoutLow = r.txTimeoutLow = r.rxTimeoutHigh = r.txTimeoutHigh = 0;
  r.channel = 0;
  r.boardWord = 0;
  r.boardType = 0;
  r.callbackCell = 0;
  s.cells[RecordIndex(r)] = nullptr;
  r.rxLost = r.txDiscarded = r.delivered = r.sent = 0;
  r.boardMemorySelector = 0;
  r.options = 0;
  r.txBufferOffset = r.txBufferSelector = 0;
  r.smartLines = 0;
}

}  // namespace portdrv
