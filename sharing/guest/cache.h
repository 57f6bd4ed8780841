// The viewer's caches of the host's bitmaps (device form, or 8-bit bits kept
// until first use) and DIBs, filled by the host once and named by slot in
// later drawing; the transfers of large bitmaps and DIBs in pieces; the DIB
// drawing commands.
//
// Every slot id, size and count is the host's: out of range, the command is
// consumed whole and nothing is made or drawn.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/kernel/windef.h"
#include "sharing/guest/palette.h"

namespace guest {

inline constexpr int BITMAP_SLOTS = 100;
inline constexpr int DIB_SLOTS = 50;
inline constexpr std::int64_t MAX_CACHED_PIXELS = std::int64_t{1} << 25;
inline constexpr DWORD DIB_PIECE = 10240;  // bytes of DIB bits in one 124/125
inline constexpr int KIND_MONO = -2;       // monochrome, and every saved screen region
inline constexpr int KIND_PLAIN = -1;      // made without a colour translation
inline constexpr int SOURCE_IGNORE = 253;  // a slot value that asks for nothing to be done

struct BitmapSlot {
  HBITMAP handle = nullptr;
  int kind = KIND_PLAIN;
  int width = 0;
  int height = 0;
  HGLOBAL foreground = nullptr;  // shared foreground translation (count, 256 indexes)
  HGLOBAL keptBits = nullptr;    // 8-bit DIB bits kept instead of a device bitmap
  int lineBytes = 0;
};

struct DibSlot {
  HGLOBAL block = nullptr;  // packed DIB: header, colour table, bits
  DWORD bitsOffset = 0;     // where the bits start in the block
  DWORD bitsSize = 0;       // bytes of bits the block holds
  DWORD tableEntries = 0;   // colour table entries
};

// Slot numbers the host may name.
inline bool BitmapId(int id) { return id >= 0 && id < BITMAP_SLOTS; }
inline bool DibId(int id) { return id >= 0 && id < DIB_SLOTS; }
// Whether a bitmap of that size may be cached (MAX_CACHED_PIXELS at most).
inline bool SizeFits(std::int64_t width, std::int64_t height) {
  return width >= 1 && height >= 1 && width * height <= MAX_CACHED_PIXELS;
}
// Bytes of one row of a DIB: its bits rounded up to whole 32-bit words.
std::int64_t DibStride(int width, int bits);
// Whether drawing DIB id from offset into its bits reads only bits its slot
// holds (a compressed DIB is read from its start to its end); tells the
// debugger when not.
bool DibBitsInside(const DibSlot& s, const BITMAPINFOHEADER& h, DWORD offset, int id);

struct CacheState {
  BitmapSlot bt[BITMAP_SLOTS];
  DibSlot dt[DIB_SLOTS];

  // The open large-bitmap transfer (103, then 104 pieces): collected without
  // the segments' fill bytes and set in one call.
  bool bigOpen = false;
  int bigSlot = 0;
  BITMAP bigHeader{};
  DWORD bigSize = 0;    // bytes the bitmap's bits take
  DWORD bigUsable = 0;  // bytes of each 64 KB segment that hold bits
  DWORD bigSegment = 0;
  DWORD bigOffset = 0;  // in the segment
  std::vector<BYTE> bigBits;

  // The open DIB transfer (124, then 125 pieces). The piece accounting goes
  // on when the DIB was refused, so that the pieces are still consumed.
  int dibSlot = -1;  // -1: the bits go nowhere
  DWORD dibPiece = 0;
  std::int64_t dibRemaining = 0;
  DWORD dibPrevious = 0;  // bytes of the previous piece
  DWORD dibWritten = 0;

  // The foreground translation the bitmaps received share until the
  // palette changes; each slot that holds it counts once.
  HGLOBAL currentForeground = nullptr;

  // The open DIB-to-bitmap transfer (119, then 120 pieces of whole scan
  // lines). The line accounting goes on when the bitmap was refused.
  int ddbSlot = -1;  // -1: the lines go nowhere
  DibInfo ddbInfo;   // the header and colour set the lines are set with
  UINT ddbUsage = DIB_RGB_COLORS;
  std::int64_t ddbLineBytes = 0;
  int ddbLinesPerPiece = 0;
  int ddbLinesLeft = 0;
  int ddbLinesDone = 0;
  int ddbPrevious = 0;       // lines of the previous piece

  ~CacheState();
};

CacheState& Cache();

// The length of a command whose length depends on an earlier one (120, 125);
// -2 when the packet cannot hold it.
int StatefulLength(std::span<const BYTE> bytes);
// Bytes of one scan line of a DIB-to-bitmap transfer (119's image size
// over its height; 0 without a height), and of 119's first piece.
std::int64_t DdbLineBytes(int height, DWORD imageSize);
std::int64_t DdbFirstPiece(std::span<const BYTE> header);
// Scan lines the next 120 carries.
int DdbNextLines();
// Advances the piece accounting of the open transfers by one whole command
// (119, 120, 124 and 125; others leave it): what the lengths of the next pieces
// follow, for the interpreter and for a listing of the stream alike.
void TrackPieceLengths(std::span<const BYTE> command);

// The receivers; each takes the whole command, its length already checked.
int ReceiveBitmap(std::span<const BYTE> r);
int ReceiveBigBitmap(std::span<const BYTE> r);
int ReceiveBigBitmapBits(std::span<const BYTE> r);
int ReceiveDIB(std::span<const BYTE> r);
int ReceiveDIBBits(std::span<const BYTE> r);
int ReceiveDIBColors(std::span<const BYTE> r);
int ReceiveBothSetDIBits(HDC hdc, std::span<const BYTE> r);
int ReceiveRemoveDIBEntry(std::span<const BYTE> r);
int ReceiveRemoveDDBEntry(std::span<const BYTE> r);

// The current foreground translation forgotten (the palette changed); the
// slots that share it keep it.
void ForgetCurrentForeground();
// The slot shares the current foreground translation, or makes one from
// the colour table of its device bitmap, which becomes the current one.
void ShareForeground(int id);

void FreeBitmapSlot(int id);
void FreeDibSlot(int id);
// Every slot and open transfer released (after a pause, and at exit).
void ReleaseCaches();

}  // namespace guest
