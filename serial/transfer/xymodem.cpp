// XMODEM and YMODEM (with the streaming 'G' variants): one step per call
// of the step functions.
#include <algorithm>
#include <cstring>

#include "platform/kernel/dosfile.h"
#include "serial/transfer/xf_impl.h"

namespace portxf::impl {
namespace {

// Runs XMODEM and YMODEM as two state machines, one for each direction. Sending waits for the
// receiver's start character, sends an information block in a batch, then repeats read, header,
// data and reply until a read gives nothing and EOT goes out. Receiving asks for a start, gathers
// a block in the caller's buffer, checks it, and either stores it or asks for it again. State,
// sub-state, flags and counters live in the TransferContext, so a transfer can pause between
// bytes. It must enter at state 40 or 0, whose steps clear the flags.
constexpr BYTE SOH = 1, STX = 2, EOT = 4, ACK = 6, NAK = 21, CAN = 24;
constexpr BYTE kCrcStart = 'C', kStreamStart = 'G';

// These bits live in TransferContext::flags. They are cleared when a transfer starts, not for each
// file, so a step that needs a bit reset for the next file must do it itself.
constexpr DWORD F_CHECKSUM = 1u << 0;
// Set by the first block header and kept until EOT, so silence between blocks is also answered
// with NAK and not with a new start character.
constexpr DWORD F_IN_BLOCK = 1u << 1;
constexpr DWORD F_BATCH = 1u << 2;
constexpr DWORD F_STREAM = 1u << 3;
// Set after the first search, so later files of a batch continue it instead of starting over.
constexpr DWORD F_SEARCH = 1u << 15;
constexpr DWORD F_DATA_SEEN = 1u << 16;  // a data block of this file has arrived
// While set, the block being sent is the information block: it carries number 0, and SendReply
// waits for a start character after it.
constexpr DWORD F_INFO = 1u << 17;
constexpr DWORD F_SIZE_KNOWN = 1u << 18;
constexpr DWORD F_CAN_SEEN = 1u << 19;  // the last byte from the peer was CAN
constexpr DWORD F_INFO_ACKED = 1u << 20;  // the file-information block was acknowledged
constexpr DWORD F_EOF_ACKED = 1u << 31;

// At about 18.2 ticks a second, 180 ticks are about 9.9 seconds, and the 90 of kQuietWait about
// 4.9.
constexpr DWORD kByteWait = 180;
constexpr DWORD kQuietWait = 90;
constexpr WORD kMaxRetries = 10;

// Sending states and sub-states.
constexpr WORD S_START = 40, S_FILE = 41, S_WAIT_START = 42, S_DATA = 43, S_INFO = 44, S_HEADER = 45,
               S_NEXT = 46, S_REPLY = 47, S_EOF = 48;
// The first three give the place in the block header; the last two tell the reply step whether the
// awaited ACK is for a block or for the EOT.
constexpr WORD SS_HEAD = 60, SS_NUMBER = 61, SS_COMPLEMENT = 62, SS_AFTER_DATA = 63, SS_AFTER_EOT = 64;
// Receiving states and sub-states.
constexpr WORD R_START = 0, R_FILE = 1, R_SEND_START = 2, R_BYTES = 3, R_GOOD = 4, R_BAD = 5;
// A checksum block ends at RS_CHECK1; RS_CHECK2 is reached with a CRC, which has two bytes.
constexpr WORD RS_HEAD = 20, RS_NUMBER = 21, RS_COMPLEMENT = 22, RS_DATA = 23, RS_CHECK1 = 24, RS_CHECK2 = 25;

bool Has(const TransferContext& c, DWORD f) { return (c.flags & f) != 0; }
void Set(TransferContext& c, DWORD f, bool on = true) { c.flags = on ? c.flags | f : c.flags & ~f; }
bool Batch(WORD protocol) { return protocol == PROTO_YMODEM || protocol == PROTO_YMODEM_G; }
bool HasName(const TransferContext& c) { return !NamePart(ContextName(c)).empty(); }

// Queues two CAN and ends with result.
WORD Cancel(Xfer& x, WORD result) {
  // Two are sent because a peer may ignore a single one, as RemoteCancel does here. Send failures
  // are ignored, since the transfer ends with the given result either way.
  SendNow(x, CAN);
  SendNow(x, CAN);
  return result;
}

// ---- Sending.

WORD SendStartFile(Xfer& x) {
  TransferContext& c = x.ctx;
  c.retries = c.sentC = c.sentG = c.timeouts = 0;
  c.blockCount = 0;
  c.fileBytes = 0;
  // Nothing is closed here: SendEof has closed the previous file before this state is entered
  // again, and at the start the field may hold any value.
  c.fileHandle = kNoFile;
  // Only the transmit side: the receiver's start character may already be
  // here (lrzsz sends 'C' right after its ACK of the EOT, often read in
  // the same packet), and throwing it away would leave us waiting for a
  // repeat that comes later than our retries allow.
  Flush(x, 1);
  StartTimer(c.rxTimer, kByteWait);
  c.state = S_WAIT_START;
  return XFER_CONTINUE;
}

// Counts a retry; more than ten end the transfer.
bool TooManyRetries(TransferContext& c) { return ++c.retries > kMaxRetries; }

// Two CAN in a row from the receiver cancel the transfer.
bool RemoteCancel(TransferContext& c, BYTE b) {
  const bool twice = b == CAN && Has(c, F_CAN_SEEN);
  Set(c, F_CAN_SEEN, b == CAN);
  return twice;
}

WORD SendWaitStart(Xfer& x) {
  TransferContext& c = x.ctx;
  BYTE b = 0;
  const int r = ReceiveByte(x, b);
  if (r == 1) return XFER_CONTINUE;
  if (r < 0) {
    // A nonzero errorCode means the driver failed, which is not retried. Plain timeouts are
    // allowed ten times and the eleventh fails.
    if (c.errorCode != 0 || TooManyRetries(c)) return XFER_FAILED;
    StartTimer(c.rxTimer, kByteWait);
    return XFER_CONTINUE;
  }
  if (RemoteCancel(c, b)) return XFER_REMOTE_CANCEL;
  // The start character picks the block check: NAK asks for a checksum, 'C' for a CRC, and 'G' for
  // a CRC with no ACK after each block.
  if (b == NAK) {
    Set(c, F_CHECKSUM);
    Set(c, F_STREAM, false);
  } else if (b == kStreamStart) {
    Set(c, F_CHECKSUM | F_STREAM, false);
    Set(c, F_STREAM);
  } else if (b == kCrcStart) {
    Set(c, F_CHECKSUM | F_STREAM, false);
  } else {
    if (TooManyRetries(c)) return XFER_FAILED;
    // After a CAN the input is kept, because the second CAN that confirms the cancel may already
    // be waiting there.
    if (b != CAN) Flush(x, 2);
    StartTimer(c.rxTimer, kByteWait);
    return XFER_CONTINUE;
  }
  c.blockSize = x.protocol == PROTO_XMODEM ? 128 : 1024;
  if (Batch(x.protocol)) {
    Set(c, F_BATCH);
    c.state = S_INFO;
  } else {
    c.state = S_NEXT;
  }
  // The answer is not needed: with no match the name part is empty, which HasName tests next.
  FindFile(c, !Has(c, F_SEARCH));
  Set(c, F_SEARCH);
  // A batch with no file left opens nothing and goes on to send the empty closing block. Outside a
  // batch the open is tried anyway, so its DOS error is reported.
  if (HasName(c) || !Batch(x.protocol)) {
    const int h = kernel::DosOpen(ContextName(c), kernel::DOS_READ | kernel::DOS_DENY_WRITE);
    if (h < 0) {
      c.errorCode = kernel::DosLastError();
      return Cancel(x, XFER_FILE_ERROR);
    }
    c.fileHandle = static_cast<WORD>(h);
  }
  // SendByte compares against txTimer when the queue is full, so it must be running before the
  // first header byte.
  StartTimer(c.txTimer, kByteWait);
  return XFER_CONTINUE;
}

WORD SendInfo(Xfer& x) {
  TransferContext& c = x.ctx;
  const std::span<BYTE> buf = Buffer(c);
  if (buf.empty()) return XFER_CANCELLED;
  // The zeros are part of the format: they end the name and the size, and a block left all zero
  // tells the receiver that the batch is over.
  std::fill(buf.begin(), buf.end(), BYTE{0});
  if (HasName(c)) {
    const std::string_view name = NamePart(ContextName(c));
    const std::string size = DecimalText(c.search.size);
    std::memcpy(buf.data(), name.data(), name.size());
    // For "A.TXT" the name fills bytes 0 to 4, byte 5 stays NUL and the size starts at byte 6.
    std::memcpy(buf.data() + name.size() + 1, size.data(), size.size());
  }
  c.blockSize = 1024;
  Set(c, F_INFO);
  Set(c, F_INFO_ACKED, false);
  c.state = S_HEADER;
  c.subState = SS_HEAD;
  return XFER_CONTINUE;
}

WORD SendHeader(Xfer& x) {
  TransferContext& c = x.ctx;
  BYTE b = 0;
  // The next sub-state is stored after SendByte has taken the byte. When it answers 1, the same
  // byte is worked out and offered again.
  WORD next = c.subState;
  switch (c.subState) {
    case SS_HEAD:
      c.byteIndex = 0;
      c.checksum = 0;
      c.crc = 0;
      b = c.blockSize == 128 ? SOH : STX;
      next = SS_NUMBER;
      break;
    case SS_NUMBER:
      // Block numbers wrap at 256, so block 257 goes out as 1 with complement 254.
      b = static_cast<BYTE>(Has(c, F_INFO) ? 0 : c.blockCount);
      next = SS_COMPLEMENT;
      break;
    default:
      b = static_cast<BYTE>(255 - (Has(c, F_INFO) ? 0 : static_cast<BYTE>(c.blockCount)));
      next = 0;
      break;
  }
  const int r = SendByte(x, b);
  if (r < 0) return XFER_FAILED;
  if (r == 1) return XFER_CONTINUE;
  StartTimer(c.txTimer, kByteWait);
  c.subState = next;
  if (next == 0) c.state = S_DATA;
  return XFER_CONTINUE;
}

WORD SendData(Xfer& x) {
  TransferContext& c = x.ctx;
  const std::span<BYTE> buf = Buffer(c);
  if (buf.empty() || c.blockSize > buf.size()) return XFER_CANCELLED;
  const bool checksum = Has(c, F_CHECKSUM);
  // A 1024-byte block with CRC makes 1026 bytes: index 1024 sends the high CRC byte and 1025 the
  // low one.
  const WORD total = static_cast<WORD>(c.blockSize + (checksum ? 1 : 2));
  BYTE b = 0;
  if (c.byteIndex < c.blockSize) {
    b = buf[c.byteIndex];
  } else if (checksum) {
    b = c.checksum;
  } else {
    b = c.byteIndex == c.blockSize ? HIBYTE(c.crc) : LOBYTE(c.crc);
  }
  const int r = SendByte(x, b);
  if (r < 0) return XFER_FAILED;
  if (r == 1) return XFER_CONTINUE;
  // The sums are updated once the byte is staged. Doing it earlier would count a byte twice when
  // SendByte answers 1.
  if (c.byteIndex < c.blockSize) {
    c.checksum = static_cast<BYTE>(c.checksum + b);
    c.crc = Crc16Update(c.crc, b);
  }
  StartTimer(c.txTimer, kByteWait);
  if (++c.byteIndex == total) {
    StartTimer(c.rxTimer, kByteWait);
    c.subState = SS_AFTER_DATA;
    c.state = S_REPLY;
  }
  return XFER_CONTINUE;
}

WORD SendNext(Xfer& x) {
  TransferContext& c = x.ctx;
  const std::span<BYTE> buf = Buffer(c);
  if (buf.empty() || c.blockSize > buf.size()) return XFER_CANCELLED;
  std::size_t got = 0;
  // A read may return less than asked, so reading goes on until the block is full or the file
  // ends. Otherwise a short read would put padding in the middle of the file.
  while (got < c.blockSize) {
    const int n = kernel::DosRead(c.fileHandle, buf.subspan(got, c.blockSize - got));
    if (n < 0) {
      c.errorCode = kernel::DosLastError();
      return Cancel(x, XFER_FILE_ERROR);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) {
    c.state = S_EOF;
    return XFER_CONTINUE;
  }
  // The buffer still holds the previous block, so the tail must be cleared. For a 1500-byte file,
  // the second 1024-byte block holds 476 bytes of data and 548 zeros, while fileBytes ends at
  // 1500.
  std::fill(buf.begin() + static_cast<std::ptrdiff_t>(got), buf.begin() + c.blockSize, BYTE{0});
  // Counting up before the header makes the first data block number 1. A resend enters at
  // S_HEADER, so it keeps the number and the buffer contents.
  c.blockCount = static_cast<WORD>(c.blockCount + 1);
  c.fileBytes += static_cast<DWORD>(got);
  c.state = S_HEADER;
  c.subState = SS_HEAD;
  return XFER_CONTINUE;
}

WORD SendEof(Xfer& x) {
  TransferContext& c = x.ctx;
  if (SendNow(x, EOT) != 0) return XFER_FAILED;
  // This state runs again when the EOT goes unanswered; the close then does nothing, as the handle
  // is already kNoFile.
  CloseFile(c);
  c.totalErrors = static_cast<WORD>(c.totalErrors + c.fileErrors);
  c.fileErrors = 0;
  StartTimer(c.rxTimer, kByteWait);
  c.state = S_REPLY;
  c.subState = SS_AFTER_EOT;
  return XFER_CONTINUE;
}

WORD ReplyTimeout(Xfer& x) {
  TransferContext& c = x.ctx;
  // ReceiveByte sets errorCode to 0 on a timeout, so a nonzero value here is a driver failure and
  // ends the transfer.
  if (c.errorCode != 0) return XFER_FAILED;
  ++c.fileErrors;
  if (TooManyRetries(c)) return XFER_FAILED;
  if (c.subState == SS_AFTER_EOT) {
    c.state = S_EOF;
  } else {
    c.state = S_HEADER;
    c.subState = SS_HEAD;
  }
  return XFER_CONTINUE;
}

WORD AfterAck(Xfer& x) {
  TransferContext& c = x.ctx;
  c.retries = 0;
  if (c.subState == SS_AFTER_DATA) {
    if (!HasName(c)) return XFER_DONE;
    c.state = S_NEXT;
    return XFER_CONTINUE;
  }
  Set(c, F_EOF_ACKED);
  StartTimer(c.rxTimer, kByteWait);
  // In a batch, S_FILE waits for a new start character and then moves the search on to the next
  // file.
  if (Batch(x.protocol)) {
    c.state = S_FILE;
    return XFER_CONTINUE;
  }
  return XFER_DONE;
}

WORD SendReply(Xfer& x) {
  TransferContext& c = x.ctx;
  const bool stream = Has(c, F_STREAM);
  if (Has(c, F_INFO)) {
    // The empty closing block has just been staged and its answer is not awaited; Run writes out
    // what is still staged once it sees the final result.
    if (!HasName(c)) return XFER_DONE;
    BYTE b = 0;
    const int r = ReceiveByte(x, b);
    if (r == 1) return XFER_CONTINUE;
    if (r < 0) return ReplyTimeout(x);  // the wait is bounded like the others
    if (RemoteCancel(c, b)) return XFER_REMOTE_CANCEL;
    // Without streaming, the information block is answered by ACK and then 'C'. The ACK is noted
    // in a flag because the 'C' may come in a later call, and it is what tells a go-ahead from a
    // request to repeat.
    if (!stream && b == ACK) {
      Set(c, F_INFO_ACKED);
      return XFER_CONTINUE;
    }
    if (!stream && b == kCrcStart && !Has(c, F_INFO_ACKED)) {
      // No ACK before it: the receiver did not get the block and asks again.
      ++c.fileErrors;
      if (TooManyRetries(c)) return XFER_FAILED;
      c.state = S_HEADER;
      c.subState = SS_HEAD;
      return XFER_CONTINUE;
    }
    if (b == (stream ? kStreamStart : kCrcStart)) {
      Set(c, F_INFO, false);
      c.retries = 0;
      c.blockSize = x.protocol == PROTO_XMODEM ? 128 : 1024;
      c.state = S_NEXT;
      return XFER_CONTINUE;
    }
    if (b == CAN) return XFER_CONTINUE;
    return Cancel(x, XFER_CANCELLED);
  }
  BYTE b = 0;
  // When streaming, this is one look for a cancel, not a wait, and it also writes out the staged
  // end of the block.
  const int r = ReceiveByte(x, b);
  if (stream && c.subState == SS_AFTER_DATA) {
    if (r == 0 && b == NAK) return Cancel(x, XFER_CANCELLED);
    if (r == 0 && RemoteCancel(c, b)) return XFER_REMOTE_CANCEL;
    if (r < 0 && c.errorCode != 0) return XFER_FAILED;
    // An empty look has set waiting. Left set, it would end the export call after each block and
    // break the stream.
    x.waiting = false;
    return AfterAck(x);
  }
  if (r == 1) return XFER_CONTINUE;
  if (r < 0) return ReplyTimeout(x);
  if (RemoteCancel(c, b)) return XFER_REMOTE_CANCEL;
  if (b == ACK) return AfterAck(x);
  return XFER_CONTINUE;  // a NAK too: the block goes again when the wait runs out
}

// ---- Receiving.

WORD ReceiveStartFile(Xfer& x) {
  TransferContext& c = x.ctx;
  c.txCount = c.txLimit = c.rxHeld = c.rxTaken = 0;
  c.retries = c.sentC = c.sentG = c.timeouts = 0;
  c.blockCount = 0;
  c.fileBytes = 0;
  c.search.size = 0;
  // F_BATCH is left alone, so the next file of a batch is still treated as one.
  Set(c, F_DATA_SEEN | F_SIZE_KNOWN | F_CAN_SEEN, false);
  CloseFile(c);
  c.totalErrors = static_cast<WORD>(c.totalErrors + c.fileErrors);
  c.fileErrors = 0;
  // Streaming is asked for again for each file, because ReceiveSendStart drops it when 'G' gets no
  // answer.
  if (x.protocol == PROTO_XMODEM_G || x.protocol == PROTO_YMODEM_G) Set(c, F_STREAM);
  Flush(x, 2);
  c.state = R_SEND_START;
  return XFER_CONTINUE;
}

WORD ReceiveSendStart(Xfer& x) {
  TransferContext& c = x.ctx;
  BYTE b = 0;
  // Requests step down from 'G' to 'C' to NAK. For a streaming protocol and a silent peer that is
  // 2 'G', 5 'C' and 10 NAK, each followed by a wait of kByteWait, and then failure.
  if (c.sentG < 2 && Has(c, F_STREAM)) {
    ++c.sentG;
    b = kStreamStart;
  } else if (c.sentC < 5) {
    Set(c, F_STREAM, false);
    ++c.sentC;
    b = kCrcStart;
  } else if (c.retries < kMaxRetries) {
    Set(c, F_STREAM, false);
    Set(c, F_CHECKSUM);
    ++c.retries;
    b = NAK;
  } else {
    return XFER_FAILED;
  }
  if (SendNow(x, b) != 0) return XFER_FAILED;
  StartTimer(c.rxTimer, kByteWait);
  c.state = R_BYTES;
  c.subState = RS_HEAD;
  return XFER_CONTINUE;
}

WORD GoBad(TransferContext& c) {
  StartTimer(c.rxTimer, kQuietWait);
  c.state = R_BAD;
  return XFER_CONTINUE;
}

bool NumberFits(const TransferContext& c) {
  // Besides the expected block, the one before it fits: the sender repeats it when our ACK was
  // lost. The casts follow the wrap, so a blockCount of 257 accepts 1 or 0.
  return c.blockNumber == static_cast<BYTE>(c.blockCount) || c.blockNumber == static_cast<BYTE>(c.blockCount - 1);
}

WORD BlockChecked(Xfer& x, bool good) {
  TransferContext& c = x.ctx;
  if (!good || !NumberFits(c)) return GoBad(c);
  if (c.blockNumber == 0 && !Has(c, F_DATA_SEEN) && Has(c, F_BATCH)) {
    const std::span<BYTE> buf = Buffer(c);
    // An empty name in block 0 ends the batch. The buffer needs no check here because
    // ReceiveByteStep, the caller, has already found it present.
    if (buf[0] == 0) {
      if (SendNow(x, ACK) != 0) return XFER_FAILED;
      return XFER_DONE;
    }
    if (!TakeFileInfo(c, buf.first(c.blockSize))) return Cancel(x, XFER_CANCELLED);
    const bool negative = c.search.size > 0x7FFFFFFF;
    Set(c, F_SIZE_KNOWN, !negative);
  }
  c.state = R_GOOD;
  return XFER_CONTINUE;
}

WORD ReceiveByteStep(Xfer& x) {
  TransferContext& c = x.ctx;
  BYTE b = 0;
  const int r = ReceiveByte(x, b);
  if (r == 1) return XFER_CONTINUE;
  if (r < 0) {
    if (c.errorCode != 0) return XFER_FAILED;
    // Silence inside a file leads to a NAK for the block; before the first header, the start
    // character is sent again.
    if (Has(c, F_IN_BLOCK)) return GoBad(c);
    c.state = R_SEND_START;
    return XFER_CONTINUE;
  }
  // Restarting the timer on each byte makes it measure silence, not the length of a block.
  StartTimer(c.rxTimer, kByteWait);
  const std::span<BYTE> buf = Buffer(c);
  if (buf.empty()) return XFER_CANCELLED;
  switch (c.subState) {
    case RS_HEAD:
      if (b == SOH || b == STX) {
        c.blockSize = b == SOH ? 128 : 1024;
        c.subState = RS_NUMBER;
        Set(c, F_IN_BLOCK);
      } else if (b == EOT) {
        CloseFile(c);
        if (SendNow(x, ACK) != 0) return XFER_FAILED;
        if (!Has(c, F_BATCH)) return XFER_DONE;
        Set(c, F_IN_BLOCK, false);
        c.state = R_FILE;
      } else if (b == CAN) {
        CloseFile(c);
        return XFER_REMOTE_CANCEL;
      } else {
        return GoBad(c);
      }
      return XFER_CONTINUE;
    case RS_NUMBER:
      c.blockNumber = b;
      c.subState = RS_COMPLEMENT;
      return XFER_CONTINUE;
    case RS_COMPLEMENT:
      c.blockComplement = b;
      if (static_cast<BYTE>(255 - c.blockNumber) != b) return GoBad(c);
      // A first block numbered 0 makes this a batch, whatever protocol number the caller gave.
      if (!Has(c, F_DATA_SEEN) && c.blockNumber == 0) Set(c, F_BATCH);
      // A file that opens with block 1 has no information block. The count moves from 0 to 1
      // because NumberFits would otherwise accept just 0 or 255 and refuse the block.
      if (!Has(c, F_DATA_SEEN) && c.blockNumber == 1 && c.blockCount == 0) c.blockCount = 1;
      c.byteIndex = 0;
      c.checksum = 0;
      c.crc = 0;
      c.subState = RS_DATA;
      return XFER_CONTINUE;
    case RS_DATA:
      if (c.byteIndex >= buf.size()) return GoBad(c);
      buf[c.byteIndex++] = b;
      c.checksum = static_cast<BYTE>(c.checksum + b);
      c.crc = Crc16Update(c.crc, b);
      if (c.byteIndex >= c.blockSize) c.subState = RS_CHECK1;
      return XFER_CONTINUE;
    case RS_CHECK1:
      if (Has(c, F_CHECKSUM)) return BlockChecked(x, b == c.checksum);
      c.crc = Crc16Update(c.crc, b);
      c.subState = RS_CHECK2;
      return XFER_CONTINUE;
    default:
      c.crc = Crc16Update(c.crc, b);
      // Running the received CRC bytes through the CRC as well leaves 0 when the block arrived
      // intact.
      return BlockChecked(x, c.crc == 0);
  }
}

WORD GoodBlockFileError(Xfer& x) {
  x.ctx.errorCode = kernel::DosLastError();
  // Both sides are emptied first, so the two CAN do not queue behind older output.
  Flush(x, 2);
  return Cancel(x, XFER_FILE_ERROR);
}

WORD ReceiveGood(Xfer& x) {
  TransferContext& c = x.ctx;
  c.timeouts = 0;
  const bool stream = Has(c, F_STREAM);
  if (!stream && SendNow(x, ACK) != 0) return XFER_FAILED;
  const bool info = c.blockNumber == 0 && !Has(c, F_DATA_SEEN) && Has(c, F_BATCH);
  // After the information block the sender waits for a second start character before it sends
  // data.
  if (info && SendNow(x, stream ? kStreamStart : kCrcStart) != 0) return XFER_FAILED;
  const std::string_view path = ContextName(c);
  if (c.fileHandle == kNoFile) {
    // An existing file is never overwritten: the transfer is cancelled before anything is created.
    if (FileExists(path)) {
      x.ctx.errorCode = kernel::DOSERR_FILE_EXISTS;
      Flush(x, 2);
      return Cancel(x, XFER_FILE_ERROR);
    }
    const int h = kernel::DosCreateNew(path);
    if (h < 0) return GoodBlockFileError(x);
    c.fileHandle = static_cast<WORD>(h);
  }
  if (info) {
    c.blockCount = 1;
  } else if (c.blockNumber == static_cast<BYTE>(c.blockCount)) {
    Set(c, F_DATA_SEEN);
    std::size_t n = c.blockSize;
    if (Has(c, F_SIZE_KNOWN)) {
      const DWORD size = c.search.size, done = c.fileBytes;
      // Drops the padding of the last block. With size 1500 and 1024 bytes done, 476 of the next
      // 1024 are written; once the size is reached, n is 0.
      n = std::min<std::size_t>(n, size > done ? size - done : 0);
    }
    if (n > 0) {
      const int w = kernel::DosWrite(c.fileHandle, Buffer(c).first(n));
      if (w < 0) return GoodBlockFileError(x);
      // A write that reports no error but stores fewer bytes than asked means the disk is full.
      if (static_cast<std::size_t>(w) != n) {
        c.errorCode = kernel::DOSERR_DISK_FULL;
        Flush(x, 2);
        return Cancel(x, XFER_FILE_ERROR);
      }
    }
    c.fileBytes += static_cast<DWORD>(n);
    c.blockCount = static_cast<WORD>(c.blockCount + 1);
  }
  c.retries = 0;
  c.state = R_BYTES;
  c.subState = RS_HEAD;
  return XFER_CONTINUE;
}

WORD ReceiveBad(Xfer& x) {
  TransferContext& c = x.ctx;
  // A streaming sender does not go back to repeat a block, so an error there is final. Otherwise
  // timeouts counts the bad rounds since the last good block: eleven are answered with NAK, and
  // the twelfth cancels.
  if (Has(c, F_STREAM) || c.timeouts > kMaxRetries) {
    SendNow(x, NAK);
    SendNow(x, CAN);
    SendNow(x, CAN);
    CloseFile(c);
    return XFER_CANCELLED;
  }
  // What is left of the broken block is thrown away until the quiet time has passed, so its bytes
  // are not taken for a new header after the NAK.
  if (!TimerExpired(c.rxTimer)) {
    Flush(x, 0);
    x.waiting = true;
    return XFER_CONTINUE;
  }
  ++c.timeouts;
  ++c.fileErrors;
  Flush(x, 2);
  if (SendNow(x, NAK) != 0) return XFER_FAILED;
  ++c.retries;
  StartTimer(c.rxTimer, kByteWait);
  c.state = R_BYTES;
  c.subState = RS_HEAD;
  return XFER_CONTINUE;
}

}  // namespace

WORD XymodemSendStep(Xfer& x) {
  TransferContext& c = x.ctx;
  switch (c.state) {
    case S_START:
      c.flags = 0;
      c.totalErrors = c.fileErrors = 0;
      c.errorCode = 0;
      c.state = S_FILE;
      return XFER_CONTINUE;
    case S_FILE: return SendStartFile(x);
    case S_WAIT_START: return SendWaitStart(x);
    case S_INFO: return SendInfo(x);
    case S_HEADER: return SendHeader(x);
    case S_DATA: return SendData(x);
    case S_NEXT: return SendNext(x);
    case S_REPLY: return SendReply(x);
    case S_EOF: return SendEof(x);
    // A state this engine does not know ends the transfer here, with no CAN sent to the peer.
    default: return XFER_CANCELLED;
  }
}

WORD XymodemReceiveStep(Xfer& x) {
  TransferContext& c = x.ctx;
  switch (c.state) {
    case R_START:
      c.flags = 0;
      c.totalErrors = c.fileErrors = 0;
      c.errorCode = 0;
      // This must come before R_FILE, which calls CloseFile: a handle value left in the caller's
      // context would otherwise be closed.
      c.fileHandle = kNoFile;
      c.state = R_FILE;
      return XFER_CONTINUE;
    case R_FILE: return ReceiveStartFile(x);
    case R_SEND_START: return ReceiveSendStart(x);
    case R_BYTES: return ReceiveByteStep(x);
    case R_GOOD: return ReceiveGood(x);
    case R_BAD: return ReceiveBad(x);
    default: return XFER_CANCELLED;
  }
}

}  // namespace portxf::impl
