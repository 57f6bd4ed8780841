// The ZMODEM engine: sender and receiver state machines, one step per
// call, all state in the transfer context (the frame state in its frame
// area).
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/kernel/dosfile.h"
#include "serial/transfer/xf_impl.h"
#include "serial/transfer/zmodemframe.h"

namespace portxf::impl {
namespace {

using namespace zmodem;

constexpr DWORD kFrameTicks = 540;  // about 30 s, restarted by every byte
constexpr DWORD kRestTicks = 18;    // about 1 s for the rest of a reply begun while streaming
constexpr DWORD kSendTicks = 180;   // for a byte held back by a full queue
constexpr DWORD kRposTicks = 90;    // about 5 s for the sender to answer a ZRPOS
constexpr WORD kMaxSub = 1024;
constexpr WORD kMaxErrors = 10;     // in a row
constexpr WORD kFinTries = 3;       // ZFIN sent without an answer: the receiver has gone
constexpr BYTE kMaxGarbage = 8;     // stray bytes from the receiver since its last frame: a reply lost
constexpr int kBytesPerStep = 512;  // bounds one step's reading

// Flag word bits.
constexpr DWORD kCrc32 = 1u << 0;       // the receiver announced CANFC32
constexpr DWORD kAckEach = 1u << 1;     // ZCRCW after every subpacket
constexpr DWORD kAwaitAck = 1u << 2;    // a ZCRCW of ZDATA waits for ZACK
constexpr DWORD kTxBlocked = 1u << 3;   // output waits for room in the queue
constexpr DWORD kZfileAgain = 1u << 4;  // ZFILE went twice: one ZRPOS 0 will repeat
constexpr DWORD kHeaderHeld = 1u << 5;  // a header read while output waited, not yet acted on
constexpr DWORD kRestarted = 1u << 6;   // data restarted at fileBytes, no subpacket of it out yet
constexpr DWORD kRposWait = 1u << 7;    // receiver: a ZRPOS awaits its ZDATA
constexpr DWORD kRposAgain = 1u << 8;   // receiver: that ZRPOS went again for a waiting sender
constexpr DWORD kStaleData = 1u << 9;   // receiver: a ZDATA at another position passed over while waiting
constexpr DWORD kRestToCome = 1u << 10; // receiver: the rest of a subpacket damaged in its middle follows
constexpr DWORD kSearchStarted = 1u << 15;

// States.
constexpr WORD kSendStart = 40;
constexpr WORD kSendWait = 41;
constexpr WORD kSendData = 42;
constexpr WORD kSendEnd = 43;
constexpr WORD kRecvStart = 0;
constexpr WORD kRecvLoop = 1;
constexpr WORD kRecvEnd = 2;

// Sub-states of kSendData and kRecvLoop.
constexpr WORD kNextPacket = 0;
constexpr WORD kPacketBytes = 1;
constexpr WORD kPacketEnd = 2;
constexpr WORD kPacketDone = 3;
constexpr WORD kHeaders = 0;
constexpr WORD kFileInfo = 1;
constexpr WORD kFileData = 2;

#pragma pack(push, 1)
struct ZState {
  ZReader rd;
  BYTE out[kMaxHeader];  // encoded bytes waiting to be staged
  BYTE outLen;
  BYTE outPos;
  BYTE last;     // sender: last header sent
  BYTE end;      // end of the subpacket being sent
  BYTE garbage;  // sender: stray bytes since the receiver's last frame
  BYTE answer;   // receiver: last header sent, repeated on ZNAK
  BYTE answerP[4];
  XferTimer rposTimer;  // receiver: when the outstanding ZRPOS goes again
};
#pragma pack(pop)
static_assert(sizeof(ZState) <= sizeof(TransferContext::frame));

ZState& Z(TransferContext& c) { return *reinterpret_cast<ZState*>(c.frame); }

WORD MaxSubpacket(WORD v) { return v == 0 || v > kMaxSub ? kMaxSub : v; }

void QueueBytes(ZState& z, const BYTE* bytes, std::size_t n) {
  std::memcpy(z.out, bytes, n);
  z.outLen = static_cast<BYTE>(n);
  z.outPos = 0;
}

void QueueHex(TransferContext& c, BYTE type, DWORD value) {
  ZState& z = Z(c);
  BYTE p[4];
  PutPosition(p, value);
  z.outLen = static_cast<BYTE>(HexHeader(type, p, z.out));
  z.outPos = 0;
}

void QueueBinary(TransferContext& c, BYTE type, const BYTE p[4]) {
  ZState& z = Z(c);
  z.outLen = static_cast<BYTE>(BinaryHeader(type, p, (c.flags & kCrc32) != 0, z.out));
  z.outPos = 0;
}

// Stages what is queued: 0 done, 1 end the call and come back, -1 failure.
int Pump(Xfer& x) {
  ZState& z = Z(x.ctx);
  while (z.outPos < z.outLen) {
    const int r = SendByte(x, z.out[z.outPos]);
    if (r < 0) return -1;
    if (r == 0) {
      ++z.outPos;
      if (x.ctx.flags & kTxBlocked) {
        x.ctx.flags &= ~kTxBlocked;
        StartTimer(x.ctx.txTimer, kSendTicks);
      }
    } else if (x.waiting) {
      x.ctx.flags |= kTxBlocked;
      return 1;
    }
  }
  return 0;
}

// A transfer's first step, either side: the line and the counters start
// afresh. false when the caller's buffer is not usable.
bool Begin(Xfer& x) {
  TransferContext& c = x.ctx;
  Flush(x, 2);
  c.flags = 0;
  c.maxSubpacket = MaxSubpacket(c.maxSubpacket);
  c.blockCount = c.blockSize = 0;
  c.fileBytes = 0;
  c.errorCode = c.totalErrors = c.fileErrors = 0;
  c.endStatus = c.backOff = c.subState = c.byteIndex = c.retries = c.timeouts = 0;
  c.fileHandle = kNoFile;
  std::memset(c.frame, 0, sizeof c.frame);
  return !Buffer(c).empty();
}

// ---- Sending.

WORD Finish(TransferContext& c, WORD status) {
  c.endStatus = status;
  c.state = kSendEnd;
  c.subState = 0;
  return XFER_CONTINUE;
}

WORD Abort(TransferContext& c) {
  QueueHex(c, ZABORT, 0);
  return Finish(c, XFER_CANCELLED);
}

WORD FileError(TransferContext& c) {
  c.errorCode = kernel::DosLastError();
  QueueHex(c, ZFERR, 0);
  return Finish(c, XFER_FILE_ERROR);
}

void StartPacket(TransferContext& c, WORD length, BYTE end) {
  c.blockSize = length;
  c.byteIndex = 0;
  Z(c).end = end;
  c.state = kSendData;
  c.subState = kPacketBytes;
}

// Subpackets go out one after another, no answer awaited.
bool Streaming(TransferContext& c) { return Z(c).last == ZDATA && !(c.flags & kAwaitAck); }

// ZFILE and its file-information subpacket: name, NUL, size, NULs up to
// the name's length + 12.
WORD SendFileInfo(TransferContext& c) {
  const std::span<BYTE> buf = Buffer(c);
  const std::string_view name = NamePart(ContextName(c));
  const std::string size = DecimalText(c.search.size);
  const std::size_t length = name.size() + 12;
  std::fill_n(buf.begin(), length, BYTE{0});
  std::memcpy(buf.data(), name.data(), name.size());
  std::memcpy(buf.data() + name.size() + 1, size.data(), std::min<std::size_t>(size.size(), 11));
  const BYTE p[4] = {0, 0, 0, 1};  // ZF0: binary
  QueueBinary(c, ZFILE, p);
  Z(c).last = ZFILE;
  StartPacket(c, static_cast<WORD>(length), ZCRCW);
  return XFER_CONTINUE;
}

// A header that needs no answer: streaming goes on where it was (the poll
// between subpackets stopped it to read the header).
WORD PassOver(TransferContext& c) {
  if (Streaming(c)) {
    c.state = kSendData;
    c.subState = kNextPacket;
  }
  return XFER_CONTINUE;
}

WORD OnZrinit(TransferContext& c) {
  ZState& z = Z(c);
  // A ZRINIT repeated by the receiver after it took our ZFILE (rz sends
  // one at start and one for our ZRQINIT): the file goes on, and the file
  // stays open.
  if (z.last == ZDATA) return PassOver(c);
  if (z.last == ZEOF) {
    CloseFile(c);
  } else if (z.last == ZFILE && c.fileHandle != kNoFile) {
    // The receiver has not seen our ZFILE (it sent ZRINIT before our
    // ZRQINIT reached it): offer the same file again.
    c.flags |= kZfileAgain;
    return SendFileInfo(c);
  }
  c.totalErrors = static_cast<WORD>(c.totalErrors + c.fileErrors);
  c.fileErrors = 0;
  const BYTE zf0 = z.rd.p[3];
  c.flags &= ~(kCrc32 | kAckEach | kAwaitAck | kZfileAgain);
  if (zf0 & CANFC32) c.flags |= kCrc32;
  if (!(zf0 & CANFDX) || !(zf0 & CANOVIO)) c.flags |= kAckEach;
  const bool first = !(c.flags & kSearchStarted);
  c.flags |= kSearchStarted;
  c.state = kSendWait;
  if (!FindFile(c, first)) {
    QueueHex(c, ZFIN, 0);
    z.last = ZFIN;
    return XFER_CONTINUE;
  }
  const int h = kernel::DosOpen(ContextName(c), kernel::DOS_READ | kernel::DOS_DENY_WRITE);
  if (h < 0) return FileError(c);
  c.fileHandle = static_cast<WORD>(h);
  c.fileBytes = 0;
  c.blockCount = 0;
  return SendFileInfo(c);
}

// Data from pos on. What is still queued for the line of a data stream
// belongs to a stream that the receiver is throwing away: it is dropped,
// not sent. Any other frame (a ZFILE sent twice, a ZEOF) goes out whole.
WORD SendFrom(Xfer& x, DWORD pos) {
  TransferContext& c = x.ctx;
  if (kernel::DosSeek(c.fileHandle, pos, kernel::DOS_SEEK_SET) < 0) return FileError(c);
  if (Z(c).last == ZDATA) Flush(x, 1);
  c.fileBytes = pos;
  c.flags &= ~kAwaitAck;
  BYTE p[4];
  PutPosition(p, pos);
  QueueBinary(c, ZDATA, p);
  Z(c).last = ZDATA;
  Z(c).garbage = 0;
  c.flags |= kRestarted;
  c.state = kSendData;
  c.subState = kNextPacket;
  return XFER_CONTINUE;
}

WORD OnZrpos(Xfer& x, DWORD pos) {
  TransferContext& c = x.ctx;
  const bool damaged = Z(c).last == ZDATA || Z(c).last == ZEOF;  // else the answer to ZFILE
  if (c.fileHandle == kNoFile ||  // stale: the file is done
      ((c.flags & kZfileAgain) && pos == 0 && Z(c).last != ZFILE) ||  // the answer to the repeated ZFILE
      // The same request again (a receiver that lost data asks once for
      // the damage and once more for each stale header that reaches it
      // before our restart does): restarting once more would cut the
      // restart short.
      ((c.flags & kRestarted) && pos == c.fileBytes && damaged)) {
    c.flags &= ~kZfileAgain;
    return PassOver(c);
  }
  // The receiver lost data: a back-off step, as for a damaged frame of
  // its own (otherwise a line that garbles only the data direction would
  // never see smaller subpackets).
  if (damaged) {
    ++c.backOff;
  } else if (c.backOff > 0) {
    --c.backOff;
  }
  if (pos != 0) ++c.fileErrors;
  return SendFrom(x, pos);
}

// The last header again, after a ZNAK or a timeout: ZRQINIT; ZFILE; ZFIN;
// ZDATA as data from the current position (a receiver at another position
// answers with its ZRPOS); ZEOF.
WORD RepeatLast(Xfer& x) {
  TransferContext& c = x.ctx;
  switch (Z(c).last) {
    case ZRQINIT: QueueHex(c, ZRQINIT, 0); return XFER_CONTINUE;
    case ZFILE: return c.fileHandle != kNoFile ? SendFileInfo(c) : Abort(c);
    case ZFIN: QueueHex(c, ZFIN, 0); return XFER_CONTINUE;
    case ZDATA: return SendFrom(x, c.fileBytes);
    case ZEOF: QueueHex(c, ZEOF, c.fileBytes); return XFER_CONTINUE;
    default: return XFER_REMOTE_CANCEL;
  }
}

// A wait for the receiver ran out: one more error in the run, and the
// last header again. Our ZFIN unanswered after kFinTries: the receiver
// took every file (each ZEOF had its ZRINIT) and has gone.
WORD SendTimeout(Xfer& x) {
  TransferContext& c = x.ctx;
  ++c.fileErrors;
  ++c.timeouts;
  StartTimer(c.rxTimer, kFrameTicks);
  if (Z(c).last == ZFIN && ++c.retries >= kFinTries) return Finish(c, XFER_DONE);
  if (Z(c).last != ZFIN && ++c.retries > kMaxErrors) return Abort(c);
  return RepeatLast(x);
}

WORD SenderHeader(Xfer& x) {
  TransferContext& c = x.ctx;
  ZState& z = Z(c);
  switch (z.rd.type) {
    case ZRINIT: return OnZrinit(c);
    case ZRPOS: return OnZrpos(x, Position(z.rd.p));
    case ZACK: {
      if (!(c.flags & kAwaitAck)) return PassOver(c);  // a repeat, answered already
      // ZCRCW ended the frame: the data go on under a new ZDATA.
      c.flags &= ~kAwaitAck;
      BYTE p[4];
      PutPosition(p, c.fileBytes);
      QueueBinary(c, ZDATA, p);
      c.state = kSendData;
      c.subState = kNextPacket;
      return XFER_CONTINUE;
    }
    case ZSKIP:
      if (z.last != ZFILE) return PassOver(c);  // the answer to a repeated ZFILE
      CloseFile(c);
      QueueHex(c, ZRQINIT, 0);
      z.last = ZRQINIT;
      c.state = kSendWait;
      return XFER_CONTINUE;
    case ZNAK:
      ++c.fileErrors;
      return RepeatLast(x);
    case ZFIN: {
      if (z.last != ZFIN) return PassOver(c);  // stale, from an earlier session: we are not done
      static constexpr BYTE kOver[] = {'O', 'O', 'O', 'O'};
      QueueBytes(z, kOver, sizeof kOver);
      return Finish(c, XFER_DONE);
    }
    case ZCAN: CloseFile(c); return XFER_REMOTE_CANCEL;
    default: return Finish(c, XFER_CANCELLED);
  }
}

WORD SenderEvent(Xfer& x, ZEvent e) {
  TransferContext& c = x.ctx;
  switch (e) {
    case ZEvent::kCancel:
      CloseFile(c);
      return XFER_REMOTE_CANCEL;
    case ZEvent::kHeader:
      c.retries = 0;
      Z(c).garbage = 0;
      if (Z(c).rd.type != ZRPOS && c.backOff > 0) --c.backOff;  // a ZRPOS counts its own
      return SenderHeader(x);
    default:  // bad frame or overflow
      ++c.fileErrors;
      ++c.backOff;
      Z(c).garbage = 0;
      if (++c.retries > kMaxErrors) return Abort(c);
      // While streaming the reply was most likely a ZRPOS: a ZNAK would
      // break into our own stream, so the stream starts again from here
      // with a ZDATA, which a receiver that wants another position answers
      // with its ZRPOS. While a ZCRCW subpacket awaits its ZACK the reply
      // was that ZACK or a ZRPOS for the subpacket's start, and a receiver
      // in the middle of a file does not answer a ZNAK (rz waits out its
      // own timeout): the subpacket goes again, which a receiver that has
      // it answers with a ZRPOS for what follows. Going on after it
      // instead could run ahead to a ZEOF the receiver is not at.
      if (Streaming(c)) return SendFrom(x, c.fileBytes);
      if (Z(c).last == ZDATA && (c.flags & kAwaitAck)) return SendFrom(x, c.fileBytes - c.blockSize);
      QueueHex(c, ZNAK, 0);
      return XFER_CONTINUE;
  }
}

// A header read while output waited is acted on once the output is out.
bool TakeHeld(Xfer& x, WORD& answer) {
  if (!(x.ctx.flags & kHeaderHeld)) return false;
  x.ctx.flags &= ~kHeaderHeld;
  answer = SenderEvent(x, ZEvent::kHeader);
  return true;
}

// A byte from the receiver that belongs to no frame. Its headers end with
// CR LF and perhaps XON, and its cancel is a run of CAN; anything else is
// what is left of a header the line has damaged past recognition.
bool Stray(BYTE b) {
  switch (b) {
    case 0x0D: case 0x0A: case 0x8A: case 0x11: case 0x13: case 0x91: case 0x93: case ZDLE: return false;
    default: return true;
  }
}

// Feeds a byte of the receiver's to the reader; more than kMaxGarbage
// stray bytes since the last frame count as a damaged one.
ZEvent FeedReply(TransferContext& c, BYTE b) {
  ZState& z = Z(c);
  const bool hunting = Hunting(z.rd);
  const ZEvent e = Feed(z.rd, b, {});
  if (e == ZEvent::kNone && hunting && Hunting(z.rd) && Stray(b) && ++z.garbage > kMaxGarbage) return ZEvent::kBad;
  return e;
}

WORD SendWait(Xfer& x) {
  TransferContext& c = x.ctx;
  if (WORD answer = 0; TakeHeld(x, answer)) return answer;
  for (int i = 0; i < kBytesPerStep; ++i) {
    BYTE b = 0;
    const int r = ReceiveByte(x, b);
    if (r == 1) return XFER_CONTINUE;
    if (r < 0) return c.errorCode ? XFER_FAILED : SendTimeout(x);
    StartTimer(c.rxTimer, kFrameTicks);
    const ZEvent e = FeedReply(c, b);
    if (e != ZEvent::kNone) return SenderEvent(x, e);
  }
  return XFER_CONTINUE;
}

// Looks at what the receiver has sent meanwhile, without waiting: 4 to go
// on streaming, anything else ends the step with that answer.
WORD PollReply(Xfer& x, bool& handled) {
  TransferContext& c = x.ctx;
  ZState& z = Z(c);
  handled = false;
  StartTimer(c.rxTimer, kFrameTicks);
  if (WORD answer = 0; TakeHeld(x, answer)) {
    handled = true;
    return answer;
  }
  for (int i = 0; i < kBytesPerStep; ++i) {
    BYTE b = 0;
    const int r = ReceiveByte(x, b);
    if (r == 1) {
      x.waiting = false;
      break;
    }
    if (r < 0) return XFER_FAILED;
    const ZEvent e = FeedReply(c, b);
    if (e != ZEvent::kNone) {
      handled = true;
      return SenderEvent(x, e);
    }
  }
  if (!Hunting(z.rd)) {  // a reply is on its way: read it whole, unless it stalls
    handled = true;
    c.state = kSendWait;
    StartTimer(c.rxTimer, kRestTicks);
  }
  return XFER_CONTINUE;
}

WORD NextPacket(Xfer& x) {
  TransferContext& c = x.ctx;
  bool handled = false;
  const WORD r = PollReply(x, handled);
  if (handled || r != XFER_CONTINUE) return r;
  const int shift = c.backOff >= 4 ? 2 : c.backOff >= 2 ? 1 : 0;
  const WORD size = static_cast<WORD>(MaxSubpacket(c.maxSubpacket) >> shift);
  const int n = kernel::DosRead(c.fileHandle, Buffer(c).first(size));
  if (n < 0) return FileError(c);
  const BYTE end = n < size ? ZCRCE : ((c.flags & kAckEach) || c.backOff > 2) ? ZCRCW : ZCRCG;
  StartPacket(c, static_cast<WORD>(n), end);
  return XFER_CONTINUE;
}

WORD PacketDone(TransferContext& c) {
  ZState& z = Z(c);
  c.state = kSendWait;
  if (z.last == ZFILE) return XFER_CONTINUE;
  c.flags &= ~kRestarted;
  c.fileBytes += c.blockSize;
  ++c.blockCount;
  if (z.end == ZCRCE) {
    QueueHex(c, ZEOF, c.fileBytes);
    z.last = ZEOF;
  } else if (z.end == ZCRCW) {
    c.flags |= kAwaitAck;
  } else {
    c.state = kSendData;
    c.subState = kNextPacket;
  }
  return XFER_CONTINUE;
}

WORD SendData(Xfer& x) {
  TransferContext& c = x.ctx;
  ZState& z = Z(c);
  const std::span<BYTE> buf = Buffer(c);
  switch (c.subState) {
    case kNextPacket:
      return NextPacket(x);
    case kPacketBytes:
      while (c.byteIndex < c.blockSize) {
        z.outLen = static_cast<BYTE>(EscapeByte(buf[c.byteIndex++], z.out));
        z.outPos = 0;
        const int p = Pump(x);
        if (p < 0) return XFER_FAILED;
        if (p > 0) return XFER_CONTINUE;
      }
      c.subState = kPacketEnd;
      [[fallthrough]];
    case kPacketEnd:
      z.outLen = static_cast<BYTE>(SubpacketEnd(buf.first(c.blockSize), z.end, (c.flags & kCrc32) != 0, z.out));
      z.outPos = 0;
      c.subState = kPacketDone;
      return XFER_CONTINUE;
    default:
      return PacketDone(c);
  }
}

WORD SendEnd(Xfer& x) {
  TransferContext& c = x.ctx;
  if (c.subState == 0) {
    static constexpr BYTE kO[] = {'O'};
    QueueBytes(Z(c), kO, 1);
    c.subState = 1;
    return XFER_CONTINUE;
  }
  const int r = WriteStaged(x);
  if (r < 0) return XFER_FAILED;
  if (r > 0) return XFER_CONTINUE;
  CloseFile(c);
  return c.endStatus == 0 || c.endStatus == 4 ? XFER_DONE : c.endStatus;
}

WORD SendStart(Xfer& x) {
  TransferContext& c = x.ctx;
  if (!Begin(x)) return XFER_FAILED;
  QueueHex(c, ZRQINIT, 0);
  Z(c).last = ZRQINIT;
  StartTimer(c.rxTimer, kFrameTicks);
  c.state = kSendWait;
  return XFER_CONTINUE;
}

// ---- Receiving.

WORD RecvFail(TransferContext& c, WORD result) {
  CloseFile(c);
  return result;
}

// A hex header, kept so that a ZNAK (the sender could not read it) gets it
// again.
void Answer(TransferContext& c, BYTE type, const BYTE p[4]) {
  ZState& z = Z(c);
  z.answer = type;
  std::memcpy(z.answerP, p, 4);
  z.outLen = static_cast<BYTE>(HexHeader(type, p, z.out));
  z.outPos = 0;
}

void Answer(TransferContext& c, BYTE type, DWORD value) {
  BYTE p[4];
  PutPosition(p, value);
  Answer(c, type, p);
}

void AnswerZrinit(TransferContext& c) {
  const BYTE p[4] = {0, 0, 0, CANFDX | CANOVIO | CANBRK | CANFC32};
  Answer(c, ZRINIT, p);
}

// The receiving side ends: what is queued goes out, then the call answers
// result.
WORD RecvFinish(TransferContext& c, WORD result) {
  CloseFile(c);
  c.endStatus = result;
  c.state = kRecvEnd;
  return XFER_CONTINUE;
}

// This side gives up: the sender is told with the cancel sequence rather
// than left to run into its timeouts.
WORD RecvCancel(TransferContext& c, WORD result) {
  static constexpr BYTE kCancel[] = {ZDLE, ZDLE, ZDLE, ZDLE, ZDLE, ZDLE, ZDLE, ZDLE,
                                     0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};
  QueueBytes(Z(c), kCancel, sizeof kCancel);
  return RecvFinish(c, result);
}

// Asks for the data from the file position on. Until the ZDATA that
// answers it, what the sender streamed before it saw the request is still
// arriving (several KB on a buffered line): that is passed over without
// counting errors, and the request goes again on its own timer.
void AskPosition(TransferContext& c) {
  Answer(c, ZRPOS, c.fileBytes);
  c.flags = (c.flags | kRposWait) & ~(kRposAgain | kStaleData);
  StartTimer(Z(c).rposTimer, kRposTicks);
}

WORD RecvHeader(TransferContext& c) {
  ZState& z = Z(c);
  const DWORD pos = Position(z.rd.p);
  switch (z.rd.type) {
    case ZRQINIT: AnswerZrinit(c); break;
    case ZFILE:
      BeginData(z.rd);
      c.subState = kFileInfo;
      break;
    case ZDATA:
      if (c.fileHandle != kNoFile && pos == c.fileBytes) {
        c.flags &= ~kRposWait;
        BeginData(z.rd);
        c.subState = kFileData;
      } else if (c.fileHandle != kNoFile) {
        if (!(c.flags & kRposWait)) AskPosition(c);
        c.flags |= kStaleData;  // its subpackets follow: passed over
      }
      break;
    case ZEOF:
      if (c.fileHandle == kNoFile) {
        AnswerZrinit(c);
      } else if (pos == c.fileBytes) {
        c.flags &= ~kRposWait;
        CloseFile(c);
        AnswerZrinit(c);
      } else if (!(c.flags & kRposWait)) {
        AskPosition(c);
      }
      break;
    case ZNAK: Answer(c, z.answer, z.answerP); break;
    case ZFREECNT: Answer(c, ZACK, 0x7FFFFFFF); break;
    case ZFIN:
      // Mid-file the sender has given the file up: that is no success.
      if (c.fileHandle != kNoFile) return RecvFail(c, XFER_REMOTE_CANCEL);
      Answer(c, ZFIN, DWORD{0});
      return RecvFinish(c, XFER_DONE);
    case ZCAN:
    case ZABORT:
    case ZFERR: return RecvFail(c, XFER_REMOTE_CANCEL);
    default: break;
  }
  return XFER_CONTINUE;
}

WORD RecvFileInfo(TransferContext& c, std::span<const BYTE> info) {
  ZState& z = Z(c);
  c.subState = kHeaders;
  if (z.rd.end != ZCRCW) return RecvCancel(c, XFER_CANCELLED);
  if (c.fileHandle != kNoFile) {
    // The same ZFILE again (the sender did not see our answer): resume.
    TransferContext probe = c;
    if (TakeFileInfo(probe, info) && std::strncmp(probe.fileName, c.fileName, kFileNameSize) == 0) {
      Answer(c, ZRPOS, c.fileBytes);
      return XFER_CONTINUE;
    }
    CloseFile(c);
  }
  if (!TakeFileInfo(c, info)) return RecvCancel(c, XFER_CANCELLED);
  c.fileErrors = 0;
  c.fileBytes = 0;
  c.blockCount = 0;
  if (FileExists(ContextName(c))) {
    Answer(c, ZSKIP, DWORD{0});
    return XFER_CONTINUE;
  }
  const int h = kernel::DosCreateNew(ContextName(c));
  if (h < 0) {
    c.errorCode = kernel::DosLastError();
    Answer(c, ZSKIP, DWORD{0});
    return XFER_CONTINUE;
  }
  c.fileHandle = static_cast<WORD>(h);
  Answer(c, ZRPOS, DWORD{0});
  return XFER_CONTINUE;
}

WORD RecvFileData(Xfer& x, std::span<const BYTE> data) {
  TransferContext& c = x.ctx;
  ZState& z = Z(c);
  if (kernel::DosWrite(c.fileHandle, data) != static_cast<int>(data.size())) {
    c.errorCode = kernel::DosLastError();
    Flush(x, 2);
    return RecvCancel(c, XFER_FILE_ERROR);
  }
  c.fileBytes += static_cast<DWORD>(data.size());
  ++c.blockCount;
  switch (z.rd.end) {
    case ZCRCG: BeginData(z.rd); break;
    case ZCRCQ:
      Answer(c, ZACK, c.fileBytes);
      BeginData(z.rd);
      break;
    case ZCRCW: Answer(c, ZACK, c.fileBytes); c.subState = kHeaders; break;
    default: c.subState = kHeaders; break;
  }
  return XFER_CONTINUE;
}

// With a file open the answer to damage is where its data go on (the
// sender may have lost our ZRPOS, or the ZDATA after it); before that, a
// ZNAK asks for the last header again. midData: the damage was found
// before the subpacket's end (a bad escape, an overflow), so the rest of
// it, its end included, is still to come.
WORD RecvError(TransferContext& c, bool midData = false) {
  ++c.totalErrors;
  ++c.fileErrors;
  if (++c.retries > kMaxErrors) return RecvCancel(c, XFER_CANCELLED);
  c.subState = kHeaders;
  if (c.fileHandle != kNoFile) {
    AskPosition(c);
    if (midData) c.flags |= kRestToCome;
  } else {
    Answer(c, ZNAK, DWORD{0});
  }
  return XFER_CONTINUE;
}

// Where the reader was when an event came.
enum class Place : BYTE {
  kOutside,  // outside any frame: a bad event then is the end of a ZCRCW subpacket, after which the sender waits
  kInData,   // within a subpacket's data, before its end
  kOther,
};

WORD RecvEvent(Xfer& x, ZEvent e, std::span<BYTE> room, Place place) {
  TransferContext& c = x.ctx;
  if (e != ZEvent::kBad || place != Place::kOutside) c.flags &= ~kRestToCome;  // a frame began: that rest has passed
  switch (e) {
    case ZEvent::kCancel: return RecvFail(c, XFER_REMOTE_CANCEL);
    case ZEvent::kHeader:
      // Not a reset of the error run: a subpacket that fails again and
      // again between good headers must still end the transfer.
      return RecvHeader(c);
    case ZEvent::kData: {
      c.retries = 0;
      const std::span<const BYTE> data = room.first(Z(c).rd.length);
      if (c.subState == kFileInfo) return RecvFileInfo(c, data);
      return RecvFileData(x, data);
    }
    default:
      if (c.flags & kRposWait) {
        // Still the stream from before our ZRPOS: hunt on for its answer.
        // A ZCRCW end means the sender now waits: if that was the answer
        // whose header we lost, it needs the request again (once; more
        // is left to the timer). Not when the subpacket follows a ZDATA
        // passed over here: that was a restart for an older request
        // (lrzsz's sz begins each with a ZCRCW subpacket), and another
        // request would only restart the sender once more. Nor when it
        // ends the very subpacket whose damage we asked about: the sender
        // has our request on its way, and waits for nothing else.
        ResetReader(Z(c).rd);
        c.subState = kHeaders;
        const bool stale = (c.flags & kStaleData) != 0;
        const bool ownEnd = (c.flags & kRestToCome) != 0;
        c.flags &= ~(kStaleData | kRestToCome);
        if (place == Place::kOutside && e == ZEvent::kBad && !stale && !ownEnd && !(c.flags & kRposAgain)) {
          Answer(c, ZRPOS, c.fileBytes);
          c.flags |= kRposAgain;
          StartTimer(Z(c).rposTimer, kRposTicks);
        }
        return XFER_CONTINUE;
      }
      return RecvError(c, place == Place::kInData);
  }
}

WORD RecvLoop(Xfer& x) {
  TransferContext& c = x.ctx;
  const std::span<BYTE> room = Buffer(c).first(MaxSubpacket(c.maxSubpacket));
  if ((c.flags & kRposWait) && TimerExpired(Z(c).rposTimer)) {
    // The ZRPOS or its answer was lost.
    ResetReader(Z(c).rd);
    return RecvError(c);
  }
  for (int i = 0; i < kBytesPerStep; ++i) {
    BYTE b = 0;
    const int r = ReceiveByte(x, b);
    if (r == 1) return XFER_CONTINUE;
    if (r < 0) {
      if (c.errorCode) return RecvFail(c, XFER_FAILED);
      StartTimer(c.rxTimer, kFrameTicks);
      ResetReader(Z(c).rd);
      return RecvError(c);
    }
    StartTimer(c.rxTimer, kFrameTicks);
    const Place place = Hunting(Z(c).rd) ? Place::kOutside : InData(Z(c).rd) ? Place::kInData : Place::kOther;
    const ZEvent e = Feed(Z(c).rd, b, room);
    if (e != ZEvent::kNone) return RecvEvent(x, e, room, place);
  }
  return XFER_CONTINUE;
}

WORD RecvStart(Xfer& x) {
  TransferContext& c = x.ctx;
  if (!Begin(x)) return XFER_FAILED;
  AnswerZrinit(c);
  StartTimer(c.rxTimer, kFrameTicks);
  c.state = kRecvLoop;
  return XFER_CONTINUE;
}

// While the sender's output cannot go, what the receiver sends is still
// read: a cancel ends the transfer at once (a receiver that has stopped
// reading leaves our queue full for good), and a header is held until the
// output is out. Damaged frames are passed over here.
WORD WatchWhileHeld(Xfer& x) {
  TransferContext& c = x.ctx;
  if (c.flags & kHeaderHeld) return XFER_CONTINUE;
  const bool wasWaiting = x.waiting;
  for (int i = 0; i < kBytesPerStep; ++i) {
    BYTE b = 0;
    if (ReceiveByte(x, b) != 0) break;
    StartTimer(c.rxTimer, kFrameTicks);
    const ZEvent e = Feed(Z(c).rd, b, {});
    if (e == ZEvent::kCancel) return SenderEvent(x, e);
    if (e == ZEvent::kHeader) {
      if (Z(c).rd.type == ZCAN) return SenderEvent(x, e);
      c.flags |= kHeaderHeld;
      break;
    }
  }
  StartTimer(c.rxTimer, kFrameTicks);  // the wait for output is timed on its own
  x.waiting = wasWaiting;
  return XFER_CONTINUE;
}

// Output queued by the last step goes first.
bool PumpFirst(Xfer& x, WORD& answer) {
  if (!(x.ctx.flags & kTxBlocked)) StartTimer(x.ctx.txTimer, kSendTicks);
  const int p = Pump(x);
  if (p < 0) {
    CloseFile(x.ctx);
    answer = XFER_FAILED;
    return false;
  }
  answer = XFER_CONTINUE;
  return p == 0;
}

}  // namespace

WORD ZmodemSendStep(Xfer& x) {
  TransferContext& c = x.ctx;
  if (c.state == kSendStart) return SendStart(x);
  WORD answer = XFER_CONTINUE;
  if (!PumpFirst(x, answer)) {
    return answer == XFER_CONTINUE && c.state != kSendEnd ? WatchWhileHeld(x) : answer;
  }
  switch (c.state) {
    case kSendWait: return SendWait(x);
    case kSendData: return SendData(x);
    case kSendEnd: return SendEnd(x);
    default: return RecvFail(c, XFER_CANCELLED);
  }
}

WORD ZmodemReceiveStep(Xfer& x) {
  TransferContext& c = x.ctx;
  if (c.state == kRecvStart) return RecvStart(x);
  WORD answer = XFER_CONTINUE;
  if (!PumpFirst(x, answer)) return answer;
  switch (c.state) {
    case kRecvLoop: return RecvLoop(x);
    case kRecvEnd: {
      const int r = WriteStaged(x);
      if (r < 0) return XFER_FAILED;
      return r > 0 ? XFER_CONTINUE : c.endStatus;
    }
    default: return RecvFail(c, XFER_CANCELLED);
  }
}

}  // namespace portxf::impl
