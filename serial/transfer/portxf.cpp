// The exports, the step-per-call shell and the services the engines share.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/kernel/dosfile.h"
#include "platform/kernel/module.h"
#include "platform/kernel/winpath.h"
#include "platform/pc/pc.h"
#include "serial/driver/portdrv.h"
#include "serial/transfer/xf_impl.h"

namespace portxf::impl {
namespace {

// Holds the two transfer exports and the services the protocol engines call. Both exports go
// through Run, which picks an engine by protocol number and repeats its step until it gives a
// final result, has to wait or reaches kStepsPerCall. Bytes pass through two 50-byte stages in the
// context: SendByte fills one, which goes out as a packet, and ReceiveByte empties the other and
// refills it from the port. Stages, timers, search record and file handle stay in the context, so
// the next call picks up where this one stopped.
portdrv::PortRecord& Record(TransferContext& c) {
  static_assert(sizeof(portdrv::PortRecord) == sizeof c.portRecord);
  return *reinterpret_cast<portdrv::PortRecord*>(c.portRecord);
}

bool ReadRecord(Xfer& x) {
  const WORD rc = SER_RS232_GETPORT(x.ctx.port, &Record(x.ctx));
  if (rc != 0) x.ctx.errorCode = rc;
  return rc == 0;
}

// Writes the staged bytes with one PUTPACKET.
int WriteOut(Xfer& x) {
  TransferContext& c = x.ctx;
  // The cap keeps a txCount above 50 in the caller's context from reading past txStage.
  const WORD count = std::min<WORD>(WORD{c.txCount}, kStaging);
  if (count > 0) {
    const WORD rc = SER_RS232_PUTPACKET(c.port, count, c.txStage);
    if (rc != 0) {
      c.errorCode = rc;
      return -1;
    }
  }
  c.txCount = 0;
  c.txLimit = 0;  // the room is measured again before the next staging
  return 0;
}

constexpr std::array<WORD, 256> MakeCrc16Table() {
  std::array<WORD, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    // Bits shifted above 16 stay in the wider unsigned and are dropped by the cast below. For i =
    // 1, seven shifts turn 0x0100 into 0x8000, and the eighth gives 0x11021, stored as 0x1021.
    for (int k = 0; k < 8; ++k) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    t[i] = static_cast<WORD>(crc);
  }
  return t;
}

constexpr auto kCrc16 = MakeCrc16Table();

// DOS device names, which must never become a received file's name.
bool IsDeviceName(std::string_view name) {
  // The name is tested up to its first dot, so "com1.txt" is refused as COM1, while "COM10" passes
  // because a port name must be exactly four characters.
  std::string base(name.substr(0, name.find('.')));
  for (char& ch : base) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  static constexpr std::array<std::string_view, 8> kDevices = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "COM", "LPT", "CONFIG$"};
  for (std::string_view d : kDevices) {
    if (base == d) return true;
    if ((d == "COM" || d == "LPT") && base.size() == 4 && base.starts_with(d) && base[3] >= '0' && base[3] <= '9') {
      return true;
    }
  }
  return false;
}

WORD Run(WORD protocol, TransferContext* context, bool sending) {
  if (!context) return XFER_FAILED;
  const Engine xy{XymodemSendStep, XymodemReceiveStep};
  const Engine z{ZmodemSendStep, ZmodemReceiveStep};
  // Numbers 0 to 5 share the X/YMODEM engine. A larger number is refused before a step runs, with
  // the result also stored in the context.
  if (protocol > PROTO_ZMODEM) {
    context->result = XFER_CANCELLED;
    return context->result;
  }
  const Engine& e = protocol == PROTO_ZMODEM ? z : xy;
  Xfer x{*context, protocol};
  WORD r = XFER_CONTINUE;
  // The waiting flag starts false with each new Xfer, so a wait ends this call but not the
  // transfer. On XFER_CONTINUE, staged bytes stay in the context for the next call.
  for (int i = 0; i < kStepsPerCall && r == XFER_CONTINUE && !x.waiting; ++i) {
    r = sending ? e.send(x) : e.receive(x);
  }
  if (r != XFER_CONTINUE) WriteStaged(x);  // what the last step queued still goes out
  context->result = r;
  return r;
}

}  // namespace

// ---- Byte I/O.

int SendByte(Xfer& x, BYTE b) {
  TransferContext& c = x.ctx;
  // A txLimit of 0 means the room is not yet measured. With room for 20, twenty bytes are staged;
  // the next call writes them, resets the limit and answers 1 without taking its byte, so the
  // engine must offer the same byte again.
  if (c.txCount >= c.txLimit) {
    if (c.txLimit > 0) {
      if (WriteOut(x) != 0) return -1;
      return 1;
    }
    if (!ReadRecord(x)) return -1;
    const portdrv::PortRecord& r = Record(c);
    const int room = static_cast<int>(r.txCapacity) - static_cast<int>(r.txCount);
    if (room <= 0) {
      // The caller starts txTimer after each byte it gets in, so this measures how long the queue
      // has stayed full.
      if (TimerExpired(c.txTimer)) {
        c.errorCode = portdrv::SER_ERR_TX_TIMEOUT;
        return -1;
      }
      x.waiting = true;
      return 1;
    }
    c.txLimit = static_cast<WORD>(std::min<int>(room, kStaging));
  }
  c.txStage[c.txCount++] = b;
  return 0;
}

int WriteStaged(Xfer& x) {
  if (x.ctx.txCount == 0) return 0;
  x.ctx.txLimit = x.ctx.txCount;
  return WriteOut(x);
}

int SendNow(Xfer& x, BYTE b) {
  TransferContext& c = x.ctx;
  // SendNow skips the room check and leaves it to the driver to accept or refuse the packet. Bytes
  // staged earlier go out ahead of b, which keeps the line order.
  if (c.txCount >= kStaging && WriteOut(x) != 0) return -1;
  c.txStage[c.txCount++] = b;
  return WriteOut(x);
}

int ReceiveByte(Xfer& x, BYTE& b) {
  TransferContext& c = x.ctx;
  // Staged output goes first: the peer may be unable to answer until it has the end of a block.
  if (c.txCount > 0 && WriteStaged(x) != 0) return -1;
  if (c.rxTaken < c.rxHeld && c.rxHeld <= kStaging) {
    b = c.rxStage[c.rxTaken++];
    return 0;
  }
  c.rxHeld = c.rxTaken = 0;
  if (!ReadRecord(x)) return -1;
  const WORD count = std::min<WORD>(WORD{Record(c).rxCount}, kStaging);
  if (count == 0) {
    if (TimerExpired(c.rxTimer)) {
      // Clearing errorCode is how engines tell a timeout from a driver failure, since both return
      // -1.
      c.errorCode = 0;
      return -1;
    }
    x.waiting = true;
    return 1;
  }
  const WORD rc = SER_RS232_GETPACKET(c.port, count, c.rxStage);
  if (rc != 0) {
    c.errorCode = rc;
    return -1;
  }
  c.rxHeld = count;
  b = c.rxStage[c.rxTaken++];
  return 0;
}

void Flush(Xfer& x, WORD selector) {
  TransferContext& c = x.ctx;
  // The stages are emptied along with the driver's queues; otherwise stale bytes would still be
  // delivered after the flush.
  if (selector == 0 || selector == 2) c.rxHeld = c.rxTaken = 0;
  if (selector == 1 || selector == 2) c.txCount = c.txLimit = 0;
  SER_RS232_FLUSH(c.port, selector);
}

// ---- Timers.

void StartTimer(XferTimer& t, DWORD ticks) {
  t.start = pc::BiosTickCount();
  t.toMidnight = kTicksPerDay - t.start;
  t.duration = ticks;
}

bool TimerExpired(const XferTimer& t) {
  const DWORD now = pc::BiosTickCount();
  // The BIOS count restarts at midnight. With start 1573000, toMidnight is 40; if now reads 10,
  // elapsed is 50. This covers one midnight, so durations must stay well under a day.
  const DWORD elapsed = now >= t.start ? now - t.start : now + t.toMidnight;
  return elapsed >= t.duration;
}

// ---- CRCs.

WORD Crc16Update(WORD crc, BYTE b) {
  // The top byte of the CRC, mixed with b, picks the table entry. Feeding a block's own CRC after
  // its data, high byte first, brings the result to 0, which the XMODEM receiver tests for.
  return static_cast<WORD>((crc << 8) ^ kCrc16[((crc >> 8) ^ b) & 0xFF]);
}

// ---- Buffer and files.

std::span<BYTE> Buffer(TransferContext& c) {
  BYTE* p = pc::FarPointer(c.buffer, kMinBuffer);
  return p ? std::span<BYTE>(p, kMinBuffer) : std::span<BYTE>{};
}

void CloseFile(TransferContext& c) {
  if (c.fileHandle != kNoFile) kernel::DosClose(c.fileHandle);
  c.fileHandle = kNoFile;
}

std::string DirectoryPart(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? std::string{} : std::string(path.substr(0, cut + 1));
}

std::string_view NamePart(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string_view ContextName(const TransferContext& c) {
  return std::string_view(c.fileName, strnlen(c.fileName, kFileNameSize - 1));
}

namespace {

void SetName(TransferContext& c, std::string_view dir, std::string_view name) {
  // The parts are joined in a separate string before fileName is cleared, because they may be
  // views into it. The cut to 63 characters leaves room for the NUL.
  std::string full(dir);
  full += name;
  full.resize(std::min<std::size_t>(full.size(), kFileNameSize - 1));
  std::memset(c.fileName, 0, kFileNameSize);
  std::memcpy(c.fileName, full.data(), full.size());
}

}  // namespace

bool FindFile(TransferContext& c, bool first) {
  FileSearch& s = c.search;
  int rc = -1;
  if (first) {
    const std::string pattern(ContextName(c));
    const std::string dir = DirectoryPart(pattern);
    // The directory is kept in the search record because SetName overwrites the pattern in
    // fileName on the first match; later calls rebuild the path from here.
    s.dirLength = static_cast<WORD>(std::min<std::size_t>(dir.size(), sizeof s.path - 1));
    std::memset(s.path, 0, sizeof s.path);
    std::memcpy(s.path, dir.data(), s.dirLength);
    s.context = 0;
    rc = kernel::DosFindFirst(pattern, kernel::DOS_ATTR_NORMAL, s.find);
  } else {
    rc = kernel::DosFindNext(s.find);
  }
  const std::string dir(s.path, std::min<std::size_t>(std::size_t{s.dirLength}, sizeof s.path - 1));
  if (rc != 0) {
    // The empty name part is the engine's sign that no file is left, and in a batch it leads to
    // the closing block.
    SetName(c, dir, "");
    return false;
  }
  const std::string_view name(s.find.name, strnlen(s.find.name, sizeof s.find.name));
  s.time = s.find.time;
  s.date = s.find.date;
  s.size = s.find.size;
  const std::size_t room = sizeof s.path - 1 - s.dirLength;
  std::memcpy(s.path + s.dirLength, name.data(), std::min(room, name.size()));
  SetName(c, dir, name);
  return true;
}

bool TakeFileInfo(TransferContext& c, std::span<const BYTE> info) {
  std::size_t i = 0;
  std::string name;
  while (i < info.size() && info[i] != 0 && info[i] != ' ') name += static_cast<char>(info[i++]);
  while (i < info.size() && (info[i] == 0 || info[i] == ' ')) ++i;
  std::int64_t size = 0;
  bool negative = false;
  if (i < info.size() && info[i] == '-') {
    negative = true;
    ++i;
  }
  for (; i < info.size() && info[i] != ' ' && info[i] != 0; ++i) {
    if (info[i] < '0' || info[i] > '9') {
      size = 0;
      break;
    }
    // The cap at 0xFFFFFFFF stops a long run of digits from overflowing the sum.
    size = std::min<std::int64_t>(size * 10 + (info[i] - '0'), 0xFFFFFFFFll);
  }
  const std::string plain = kernel::PlainFileName(name);
  if (plain.empty() || IsDeviceName(plain)) return false;
  const std::string dir = DirectoryPart(ContextName(c));
  // A cut name would be another file's: it is refused, and said why.
  if (dir.size() + plain.size() > kMaxReceivedPath) {
    c.errorCode = XFER_ERROR_NAME_TOO_LONG;
    return false;
  }
  SetName(c, dir, plain);
  // A size of -1 is stored as 0xFFFFFFFF, which the YMODEM receiver, taking sizes above 0x7FFFFFFF
  // as unknown, does not use as a limit.
  c.search.size = static_cast<DWORD>(negative ? -size : size);
  return true;
}

bool FileExists(std::string_view path) {
  const int h = kernel::DosOpen(path, kernel::DOS_READWRITE | kernel::DOS_DENY_WRITE);
  // An open that fails for another reason, such as a sharing conflict, counts as existing, so the
  // receiver does not try to create the file.
  if (h < 0) return kernel::DosLastError() != kernel::DOSERR_FILE_NOT_FOUND &&
                    kernel::DosLastError() != kernel::DOSERR_PATH_NOT_FOUND;
  kernel::DosClose(h);
  return true;
}

std::string DecimalText(std::int64_t value) { return std::to_string(value); }

}  // namespace portxf::impl

WORD PORTXFER_SENDFILES(WORD protocol, portxf::TransferContext* context) {
  return portxf::impl::Run(protocol, context, true);
}

WORD PORTXFER_GETFILES(WORD protocol, portxf::TransferContext* context) {
  return portxf::impl::Run(protocol, context, false);
}

namespace {

int PortxfWep(int) { return 1; }
int PortxfLibMain(HINSTANCE, WORD, WORD, LPSTR) { return 1; }

const kernel::LibraryExport kExports[] = {
    {portxf::ORD_WEP, "WEP", kernel::ExportProc(PortxfWep)},
    {portxf::ORD_SENDFILES, "PORTXFER_SENDFILES", kernel::ExportProc(PORTXFER_SENDFILES)},
    {portxf::ORD_GETFILES, "PORTXFER_GETFILES", kernel::ExportProc(PORTXFER_GETFILES)},
};

const kernel::LibraryExports kTable = {"PORTXF", kExports, std::size(kExports), PortxfLibMain};

}  // namespace

const kernel::LibraryExports* MdGetLibraryExports() { return &kTable; }
