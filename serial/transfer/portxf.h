// PORTXF, serial file transfer over a PORTDRV port: XMODEM, YMODEM and
// ZMODEM, one small step per call.
//
// The caller sets up a port with PORTDRV, fills a TransferContext (file
// name, port, start state, buffer, and for ZMODEM the largest subpacket),
// then calls the same export with the same protocol and context until the
// result is not XFER_CONTINUE. The library keeps all of a transfer's state
// in the context; nothing happens between calls.
#pragma once

#include <cstddef>

#include "platform/kernel/dosfile.h"
#include "platform/kernel/windef.h"

namespace portxf {

// Protocol numbers (the exports' first argument).
inline constexpr WORD PROTO_XMODEM = 0;      // 128-byte blocks
inline constexpr WORD PROTO_XMODEM_1K = 1;   // 1024-byte blocks
inline constexpr WORD PROTO_XMODEM_1K_2 = 2;  // as 1
inline constexpr WORD PROTO_YMODEM = 3;      // batch, 1024-byte blocks
inline constexpr WORD PROTO_XMODEM_G = 4;    // as 1; receiving asks for streaming
inline constexpr WORD PROTO_YMODEM_G = 5;    // as 3; receiving asks for streaming
inline constexpr WORD PROTO_ZMODEM = 6;

// Start states.
inline constexpr WORD STATE_RECEIVE = 0;
inline constexpr WORD STATE_SEND = 40;

// Results (the exports' value and TransferContext::result).
inline constexpr WORD XFER_DONE = 0;
inline constexpr WORD XFER_FAILED = 1;       // timeouts, or the driver (its code in errorCode)
inline constexpr WORD XFER_FILE_ERROR = 2;   // DOS error in errorCode, or the target exists
inline constexpr WORD XFER_CANCELLED = 3;    // this side cancelled
inline constexpr WORD XFER_CONTINUE = 4;     // call again
inline constexpr WORD XFER_REMOTE_CANCEL = 5;

inline constexpr std::size_t kFileNameSize = 64;
// The longest path a received file may have: its folder and the name the
// sender gave.
inline constexpr std::size_t kMaxReceivedPath = 62;
// errorCode of a receive cancelled because the sender's name, put in the
// receive folder, would be longer than kMaxReceivedPath.
inline constexpr WORD XFER_ERROR_NAME_TOO_LONG = 206;
inline constexpr std::size_t kMinBuffer = 1024;  // the caller's data buffer, at least
inline constexpr std::size_t kStaging = 50;
inline constexpr WORD kNoFile = 0xFFFF;  // fileHandle when none is open

#pragma pack(push, 1)

// A tick timer on the BIOS count (about 18.2 ticks a second).
struct XferTimer {
  DWORD start;
  DWORD toMidnight;  // ticks left until midnight at the start
  DWORD duration;
};

struct FileSearch {
  WORD time;
  WORD date;
  DWORD size;     // receiving: the size the sender announced
  DWORD context;  // far address of the context (0: contexts here have none)
  kernel::DosFindData find;
  WORD dirLength;  // length of the pattern's directory part in path
  char path[128];  // directory part, then the found name
};

struct TransferContext {
  char fileName[kFileNameSize];  // 0
  WORD port;                     // 64
  WORD state;                    // 66
  DWORD buffer;                  // 68 far address (selector:offset) of >= 1024 bytes
  WORD maxSubpacket;             // 72 ZMODEM, cut to 1024
  WORD blockCount;               // 74
  WORD blockSize;                // 76
  DWORD fileBytes;               // 78
  WORD result;                   // 82
  WORD errorCode;                // 84
  WORD totalErrors;              // 86
  WORD fileErrors;               // 88
  WORD fileHandle;               // 90 kNoFile when none
  WORD endStatus;                // 92 ZMODEM sending
  WORD backOff;                  // 94 ZMODEM sending
  WORD subState;                 // 96
  WORD byteIndex;                // 98
  WORD retries;                  // 100
  WORD sentC;                    // 102
  WORD sentG;                    // 104
  WORD timeouts;                 // 106
  DWORD flags;                   // 108
  XferTimer rxTimer;             // 112
  XferTimer txTimer;             // 124
  BYTE blockNumber;              // 136 received block number
  BYTE blockComplement;          // 137
  BYTE checksum;                 // 138
  BYTE reserved139;              // 139
  WORD crc;                      // 140
  BYTE frame[134];               // 142 ZMODEM frame state (the ZMODEM engine's layout)
  WORD txLimit;                  // 276
  WORD txCount;                  // 278
  BYTE txStage[kStaging];        // 280
  WORD rxHeld;                   // 330
  WORD rxTaken;                  // 332
  BYTE rxStage[kStaging];        // 334
  FileSearch search;             // 384
  BYTE portRecord[124];          // 569 copy of the PortRecord
};

#pragma pack(pop)

static_assert(sizeof(FileSearch) == 185);
static_assert(offsetof(TransferContext, flags) == 108);
static_assert(offsetof(TransferContext, frame) == 142);
static_assert(offsetof(TransferContext, txLimit) == 276);
static_assert(offsetof(TransferContext, rxHeld) == 330);
static_assert(offsetof(TransferContext, search) == 384);
static_assert(offsetof(TransferContext, portRecord) == 569);
static_assert(sizeof(TransferContext) == 693);

// Export ordinals and types, for callers that bind them by name.
inline constexpr WORD ORD_WEP = 1;
inline constexpr WORD ORD_SENDFILES = 2;
inline constexpr WORD ORD_GETFILES = 3;
using TransferFn = WORD (*)(WORD protocol, TransferContext* context);

}  // namespace portxf

WORD PORTXFER_SENDFILES(WORD protocol, portxf::TransferContext* context);
WORD PORTXFER_GETFILES(WORD protocol, portxf::TransferContext* context);
