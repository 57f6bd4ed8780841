// PORTXF's inside: how a protocol engine plugs into the step-per-call
// shell, and the services every engine uses (staged byte I/O through
// PORTDRV, tick timers on the BIOS count, CRCs, the caller's buffer, file
// search and the names a sender supplies).
//
// An engine is two step functions, one for sending and one for receiving.
// The shell calls the step again and again within one export call while it
// answers XFER_CONTINUE and has not had to wait (Xfer::waiting, set by the
// byte services when they answer 1), up to kStepsPerCall steps; the
// context's result field then gets the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/kernel/crc32.h"
#include "serial/transfer/portxf.h"

namespace portxf::impl {

// One export call's view of a transfer.
struct Xfer {
  TransferContext& ctx;
  WORD protocol;
  bool waiting = false;  // a service found no byte or no room: end the call
};

using StepFn = WORD (*)(Xfer& x);

struct Engine {
  StepFn send;
  StepFn receive;
};

inline constexpr int kStepsPerCall = 4096;

// The engines.
WORD XymodemSendStep(Xfer& x);
WORD XymodemReceiveStep(Xfer& x);
WORD ZmodemSendStep(Xfer& x);
WORD ZmodemReceiveStep(Xfer& x);

// ---- Byte I/O through the staging buffers.
// Stage a byte: 0 staged; 1 call again (room had to be made; waiting set
// when there was none); -1 failure (driver code in errorCode, or the send
// timer ran out while the queue stayed full).
int SendByte(Xfer& x, BYTE b);
// Stage and write out at once: 0, or -1.
int SendNow(Xfer& x, BYTE b);
// Writes what is staged: 0 all written, 1 not yet (waiting set), -1.
int WriteStaged(Xfer& x);
// 0 with a byte; 1 no byte yet (waiting set); -1 when the receive timer
// has run out or the driver failed (errorCode set then, else 0).
int ReceiveByte(Xfer& x, BYTE& b);
// 0 receive, 1 transmit, 2 both: the staging, then SER_RS232_FLUSH.
void Flush(Xfer& x, WORD selector);

// ---- Timers in BIOS ticks.
inline constexpr DWORD kTicksPerDay = 0x1800B0;
void StartTimer(XferTimer& t, DWORD ticks);
bool TimerExpired(const XferTimer& t);

// ---- CRCs. CRC-16/XMODEM (poly 0x1021, init 0, high byte first on the
// line) and the CRC-32 of ZMODEM, the common reflected one (a frame checked
// over its CRC leaves kCrc32Residue).
WORD Crc16Update(WORD crc, BYTE b);
using kernel::Crc32Update;
using kernel::kCrc32Residue;

// ---- The caller's data buffer (kMinBuffer bytes at its far address);
// empty when the address names no memory that large.
std::span<BYTE> Buffer(TransferContext& c);

// ---- Files.
// The context's file name up to its NUL (at most kFileNameSize - 1 chars).
std::string_view ContextName(const TransferContext& c);
// Closes the open file, if any (fileHandle becomes kNoFile).
void CloseFile(TransferContext& c);
// The directory part of the context's file name: up to and including the
// last '\', '/' or ':' ("" when none).
std::string DirectoryPart(std::string_view path);
// The name part (after the directory part).
std::string_view NamePart(std::string_view path);
// The first (search not started: flag kSearchStarted is the engine's
// business, so the caller says which) or next file of the context's
// pattern; on a match the found name replaces the name part of the file
// name, the search record holds time, date and size, and the answer is
// true. No match: false, and the file name's name part is left empty.
bool FindFile(TransferContext& c, bool first);
// A file-information block from a sender (YMODEM block 0, ZMODEM ZFILE
// subpacket): the name ends at a NUL or space, then after NULs and spaces
// the size in decimal. The name is reduced to a plain file name (no
// folders, "..", drive, or DOS device name) inside the directory part of
// the context's file name, and cut so that the whole path keeps 62
// characters; the result replaces the context's file name and the size
// goes to search.size. false when no usable name results (the context is
// unchanged then).
bool TakeFileInfo(TransferContext& c, std::span<const BYTE> info);
// Whether a file of that system path exists (open read-write deny-write
// succeeds, then is closed).
bool FileExists(std::string_view path);

// ---- Text: a number in decimal (as the file-information blocks carry it).
std::string DecimalText(std::int64_t value);

}  // namespace portxf::impl
