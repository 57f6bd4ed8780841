// The board seam: every hardware access of the driver goes through a board
// type's 18 operations; the operations report what the hardware did through
// the driver's services. One BoardType per board type 0-4 sits in the
// driver's board table.
#pragma once

#include "platform/kernel/windef.h"
#include "serial/driver/portdrv.h"

namespace portdrv {

struct IrqRecord;

inline constexpr int kNoCharacter = -1;

// What board operations call back (service numbers in comments).
struct DriverServices {
  void (*modemStatusChanged)(PortRecord& record, BYTE value);  // 0
  int (*nextTransmitChar)(PortRecord& record);                 // 1: kNoCharacter for none
  bool (*charReceived)(PortRecord& record, BYTE character);    // 2: false when dropped
  void (*lineStatusChanged)(PortRecord& record, BYTE value);   // 3
  int (*addBoardTimer)(WORD period, void (*routine)());        // 4: handle, -1 when none free
  bool (*removeBoardTimer)(int handle);                        // 5: false when not active
};

const DriverServices& Services();

#pragma pack(push, 1)
// The descriptor's fixed head; the type's tables follow at 0x70. Code
// addresses do not fit the 32-bit slots on this machine: the slots hold
// (0x0000 : board type * 0x100 + operation), and the driver reaches the
// operations through the type's BoardOperations.
struct BoardDescriptor {
  DWORD services;       // 0x00
  DWORD operations[18]; // 0x04
  DWORD zero;           // 0x4C
  char name[32];        // 0x50: 16 characters, the rest zero
};
#pragma pack(pop)
static_assert(sizeof(BoardDescriptor) == 0x70);

// The 18 operations of a board type. A failing operation stores its code
// in the record's lastError and answers false.
class BoardOperations {
 public:
  virtual ~BoardOperations() = default;
  virtual bool ServiceInterrupt(PortRecord& record, IrqRecord& irq) = 0;          // 0
  virtual bool DtrOff(PortRecord& record) = 0;                                    // 1
  virtual bool DtrOn(PortRecord& record) = 0;                                     // 2
  virtual bool ReadRegister(PortRecord& record, WORD reg, BYTE& value) = 0;       // 3
  virtual bool ReceivePoll(PortRecord& record) = 0;                               // 4
  virtual bool TransmitPoll(PortRecord& record) = 0;                              // 5
  virtual bool WriteRegister(PortRecord& record, WORD reg, BYTE value) = 0;       // 6
  virtual bool CloseHardware(PortRecord& record) = 0;                             // 7
  virtual bool RtsOff(PortRecord& record) = 0;                                    // 8
  virtual bool RtsOn(PortRecord& record) = 0;                                     // 9
  virtual bool OpenHardware(PortRecord& record) = 0;                              // 10
  virtual bool StartTransmitter(PortRecord& record) = 0;                          // 11
  virtual bool StopTransmitter(PortRecord& record) = 0;                           // 12
  virtual bool SendNow(PortRecord& record, BYTE character) = 0;                   // 13
  virtual bool SetDivisor(WORD index, WORD divisor) = 0;                          // 14
  virtual bool InterruptBegin(PortRecord& record) = 0;                            // 15
  virtual bool InterruptEnd(PortRecord& record) = 0;                              // 16
  virtual bool BoardFlush(PortRecord& record, WORD selector) = 0;                 // 17
};

// One entry of the board table.
struct BoardType {
  BoardDescriptor* descriptor = nullptr;  // inside the driver's data
  BoardOperations* operations = nullptr;
};

// The board table entry of a type; nullptr for a type above 4 or one that
// is not built in.
const BoardType* FindBoardType(WORD type);

// The operations of the record's board type (set at set-up).
BoardOperations& Board(const PortRecord& record);

// Fills the descriptor head: name, and the slot values described above.
void InitDescriptor(BoardDescriptor& descriptor, WORD type, const char* name);

}  // namespace portdrv
