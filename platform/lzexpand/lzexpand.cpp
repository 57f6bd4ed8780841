/*
 * Reads SZDD files through DOS file handles: LZInit looks at the header and either hands the DOS
 * handle back for a plain file or puts a decoder in a table slot and returns the slot's index plus
 * LZ_TABLE_BIAS. LZRead, LZSeek, LZClose and the source of LZCopy take either kind and tell them
 * apart by range. For a compressed file the decoder pulls bytes from the DOS file as it expands,
 * so nothing else may move that file's position. The table belongs to the task's state, and
 * LZClose empties a slot and closes its DOS handle together.
 */
#include "platform/lzexpand/lzexpand.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/kernel/dosfile.h"
#include "platform/kernel/task.h"
#include "platform/lzexpand/szdd.h"

namespace {

struct LzFile {
  HFILE dos = HFILE_ERROR;
  lz::SzddHeader header;
  std::unique_ptr<lz::Decoder> decoder;
};

// Closes the files still open when the state goes. A slot that LZClose has emptied is skipped, so
// its handle isn't closed twice.
struct LzState {
  std::array<std::unique_ptr<LzFile>, MAX_LZFILES> files;
  ~LzState() {
    for (auto& f : files) {
      if (f) _lclose(f->dos);
    }
  }
};

LzState& State() { return kernel::TaskState<LzState>(); }

LzFile* Find(HFILE hf) {
  const int i = hf - LZ_TABLE_BIAS;
  if (i < 0 || i >= MAX_LZFILES) return nullptr;
  return State().files[static_cast<std::size_t>(i)].get();
}

bool IsLzHandle(HFILE hf) { return hf >= LZ_TABLE_BIAS && hf < LZ_TABLE_BIAS + MAX_LZFILES; }

// Seeks by 0 from the current position, which moves nothing but fails for a handle that isn't
// open.
bool IsOpenDos(HFILE hf) { return hf >= 0 && !IsLzHandle(hf) && _llseek(hf, 0, 1) != HFILE_ERROR; }

// (Re)starts expansion at the first byte after the header.
bool Restart(LzFile& f) {
  if (_llseek(f.dos, static_cast<LONG>(lz::kHeaderSize), 0) != static_cast<LONG>(lz::kHeaderSize)) return false;
  const HFILE dos = f.dos;
  // The decoder reads on from wherever the DOS file stands, hence the seek first. The handle is
  // captured by value, so the callback doesn't depend on f.
  f.decoder = std::make_unique<lz::Decoder>(f.header.length, [dos](std::span<BYTE> buf) {
    const UINT n = _lread(dos, buf.data(), static_cast<UINT>(buf.size()));
    return n == static_cast<UINT>(HFILE_ERROR) ? -1 : static_cast<int>(n);
  });
  return true;
}

int StatusCode(const lz::Decoder& d) {
  return d.status() == lz::Decoder::Status::kOk ? 0 : LZERROR_READ;
}

}  // namespace

HFILE LZInit(HFILE hfSrc) {
  if (hfSrc < 0 || IsLzHandle(hfSrc)) return LZERROR_BADINHANDLE;
  if (_llseek(hfSrc, 0, 0) != 0) return LZERROR_BADINHANDLE;
  std::array<BYTE, lz::kHeaderSize> head{};
  const UINT n = _lread(hfSrc, head.data(), static_cast<UINT>(head.size()));
  if (n == static_cast<UINT>(HFILE_ERROR)) return LZERROR_BADINHANDLE;
  lz::SzddHeader header;
  switch (lz::ReadHeader(std::span<const BYTE>(head.data(), n), header)) {
    case lz::HeaderKind::kPlain:
      return _llseek(hfSrc, 0, 0) == 0 ? hfSrc : LZERROR_READ;
    case lz::HeaderKind::kCut: return LZERROR_READ;
    case lz::HeaderKind::kUnknownMethod: return LZERROR_UNKNOWNALG;
    case lz::HeaderKind::kCompressed: break;
  }
  auto& files = State().files;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i]) continue;
    auto f = std::make_unique<LzFile>();
    f->dos = hfSrc;
    f->header = header;
    // On failure f is dropped without closing hfSrc, which stays the caller's; LZOpenFile then
    // closes it.
    if (!Restart(*f)) return LZERROR_READ;
    files[i] = std::move(f);
    return LZ_TABLE_BIAS + static_cast<HFILE>(i);
  }
  return LZERROR_GLOBALLOC;
}

HFILE LZOpenFile(LPCSTR lpFileName, OFSTRUCT* lpReOpenBuf, UINT wStyle) {
  const HFILE h = OpenFile(lpFileName, lpReOpenBuf, wStyle);
  if (h < 0) return h;
  constexpr UINT kNotAnOpen = OF_CREATE | OF_DELETE | OF_EXIST | OF_PARSE;
  // Anything but a plain open for reading gives OpenFile's result back as it is, with no look at
  // the header.
  if ((wStyle & kNotAnOpen) || (wStyle & 0x03) != OF_READ) return h;
  const HFILE lzh = LZInit(h);
  if (lzh < 0) {
    (void)_lclose(h);  // the open failed as a whole; its code is what counts
  }
  return lzh;
}

int LZRead(HFILE hf, LPSTR lpBuffer, int cbRead) {
  if (cbRead < 0 || (!lpBuffer && cbRead > 0)) return LZERROR_BADVALUE;
  if (!IsLzHandle(hf)) {
    if (hf < 0) return LZERROR_BADINHANDLE;
    const UINT n = _lread(hf, lpBuffer, static_cast<UINT>(cbRead));
    return n == static_cast<UINT>(HFILE_ERROR) ? LZERROR_BADINHANDLE : static_cast<int>(n);
  }
  LzFile* f = Find(hf);
  if (!f) return LZERROR_BADINHANDLE;
  const std::size_t n = f->decoder->Read(std::span<BYTE>(reinterpret_cast<BYTE*>(lpBuffer), static_cast<std::size_t>(cbRead)));
  // An error outranks the bytes already expanded: the caller gets the code, not a short count.
  if (const int code = StatusCode(*f->decoder)) return code;
  return static_cast<int>(n);
}

LONG LZSeek(HFILE hf, LONG lOffset, int iOrigin) {
  if (iOrigin < 0 || iOrigin > 2) return LZERROR_BADVALUE;
  if (!IsLzHandle(hf)) {
    if (hf < 0) return LZERROR_BADINHANDLE;
    const LONG at = _llseek(hf, lOffset, iOrigin);
    return at == HFILE_ERROR ? LZERROR_BADVALUE : at;
  }
  LzFile* f = Find(hf);
  if (!f) return LZERROR_BADINHANDLE;
  // Positions count expanded bytes. With length 1000, origin 2 and offset -100 the target is 900;
  // 64 bits keep the sum from overflowing.
  const std::int64_t base = iOrigin == 0 ? 0 : iOrigin == 1 ? f->decoder->position() : f->header.length;
  const std::int64_t target = base + lOffset;
  if (target < 0 || target > f->header.length) return LZERROR_BADVALUE;
  // The stream can only be expanded forward: going back starts over.
  if (target < f->decoder->position() || StatusCode(*f->decoder)) {
    if (!Restart(*f)) return LZERROR_READ;
  }
  std::vector<BYTE> skip(4096);
  while (f->decoder->position() < target) {
    // Expanded bytes are thrown away up to the target: 10000 from 0 takes reads of 4096, 4096 and
    // 1808.
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(skip.size(), target - f->decoder->position()));
    const std::size_t n = f->decoder->Read(std::span<BYTE>(skip.data(), want));
    if (const int code = StatusCode(*f->decoder)) return code;
    // The data ended before the length the header gives; without this the loop would not end.
    if (n == 0) return LZERROR_READ;
  }
  return static_cast<LONG>(target);
}

LONG LZCopy(HFILE hfSource, HFILE hfDest) {
  if (!IsLzHandle(hfSource) && !IsOpenDos(hfSource)) return LZERROR_BADINHANDLE;
  if (IsLzHandle(hfSource) && !Find(hfSource)) return LZERROR_BADINHANDLE;
  if (!IsOpenDos(hfDest)) return LZERROR_BADOUTHANDLE;
  std::vector<char> buf(32768);
  std::int64_t total = 0;
  for (;;) {
    const int n = LZRead(hfSource, buf.data(), static_cast<int>(buf.size()));
    // The handle was checked above, so this code now means that the DOS read failed.
    if (n < 0) return n == LZERROR_BADINHANDLE ? LZERROR_READ : n;
    if (n == 0) break;
    const UINT w = _lwrite(hfDest, buf.data(), static_cast<UINT>(n));
    if (w == static_cast<UINT>(HFILE_ERROR)) return LZERROR_BADOUTHANDLE;
    if (w != static_cast<UINT>(n)) return LZERROR_WRITE;
    total += n;
  }
  // Capped so that the count of a very long copy doesn't turn negative and look like an error
  // code.
  return static_cast<LONG>(std::min<std::int64_t>(total, 0x7FFFFFFF));
}

LONG CopyLZFile(HFILE hfSource, HFILE hfDest) { return LZCopy(hfSource, hfDest); }

void LZClose(HFILE hf) {
  if (!IsLzHandle(hf)) {
    if (hf >= 0) (void)_lclose(hf);  // nothing to report to: LZClose has no result
    return;
  }
  auto& slot = State().files[static_cast<std::size_t>(hf - LZ_TABLE_BIAS)];
  if (!slot) return;
  (void)_lclose(slot->dos);
  slot.reset();
}

int LZStart() { return 1; }

// Leaves open files alone; LZClose or the destructor of LzState closes them.
void LZDone() {}
