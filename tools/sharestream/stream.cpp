/*
 * Builds the byte commands of a sharing host, gathers them into checksummed packets, and writes,
 * reads and lists packet files. The encoders turn their arguments into one command each, an opcode
 * byte followed by little-endian fields; HostStream collects commands until Cut makes a packet of
 * them with the rectangle they changed. HostRecorder sits on top and draws on the host's screen
 * what it also sends as a command. The scenes drive either of the two, and RecordScene finds them
 * by name. A packet file holds each packet behind a four-byte length, and ListPackets takes
 * packets apart again, command by command.
 */
#include "tools/sharestream/stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "notebook/model/compress.h"
#include "platform/afx/afxdc.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/lebytes.h"
#include "sharing/guest/cache.h"
#include "sharing/guest/interp.h"
#include "sharing/guest/link.h"
#include "tools/sharestream/textcmds.h"

namespace sharestream {
namespace {

// Keeps the low 16 bits, so negative values go out in two's complement: -1 becomes FF FF. The clip
// rectangle {-1, 0, -1, 0} used by the scenes is thus FF FF 00 00 FF FF 00 00.
void Put16(Bytes& b, int v) { kernel::AppendLe16(b, static_cast<WORD>(v)); }

Bytes Area(BYTE op, int left, int top, int right, int bottom) {
  Bytes b{op};
  for (int v : {left, top, right, bottom}) Put16(b, v);
  return b;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// An empty rectangle adds nothing. Without these tests the initial RECT{} of touched_ would pull
// the union to the origin: RECT{} with {10, 20, 30, 40} must give {10, 20, 30, 40}, not {0, 0, 30,
// 40}.
RECT Union(const RECT& a, const RECT& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// Writes a packet's length into a file, low byte first, as ParsePackets reads it: 300 becomes 2C
// 01 00 00.
void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

// ---------------------------------------------------------------- encoders

namespace {
void Put32(Bytes& b, std::uint32_t v) { kernel::AppendLe32(b, v); }
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
}  // namespace

// The header is 11 bytes: the opcode, four words, then planes and bits per pixel as single bytes.
// The length of the bits is not written, so they have to agree with the sizes in the header.
Bytes CacheBitmap(int slot, int width, int height, int bytesPerRow, int planes, int bitsPerPixel,
                  const Bytes& bits) {
  Bytes b{102};
  for (int v : {slot, width, height, bytesPerRow}) Put16(b, v);
  b.push_back(static_cast<BYTE>(planes));
  b.push_back(static_cast<BYTE>(bitsPerPixel));
  Append(b, bits);
  return b;
}

// Takes the 11-byte header of CacheBitmap without bits, changes the opcode and adds fillBytes, 13
// bytes in all. The bits follow in BigBitmapBits commands.
Bytes BigBitmap(int slot, int width, int height, int bytesPerRow, int planes, int bitsPerPixel,
                int fillBytes) {
  Bytes b = CacheBitmap(slot, width, height, bytesPerRow, planes, bitsPerPixel, {});
  b[0] = 103;
  Put16(b, fillBytes);
  return b;
}

// The piece's length is a word, so a piece can hold at most 65535 bytes. The flag byte is 1 on the
// piece that completes the bitmap.
Bytes BigBitmapBits(bool last, const Bytes& bits) {
  Bytes b{104, static_cast<BYTE>(last ? 1 : 0)};
  Put16(b, static_cast<int>(bits.size()));
  Append(b, bits);
  return b;
}

Bytes RemoveBitmap(int slot) {
  Bytes b{141};
  Put16(b, slot);
  return b;
}

// An 18-byte header and then the first piece. imageSize is the size of the whole image, not of
// this piece; it is what tells that DibBits commands are still to come.
Bytes Dib(int slot, int width, int height, int bitsPerPixel, int compression,
          std::uint32_t imageSize, int colorsUsed, const Bytes& firstPiece) {
  Bytes b{124};
  for (int v : {slot, width, height, 0, bitsPerPixel}) Put16(b, v);
  b.push_back(static_cast<BYTE>(compression));
  Put32(b, imageSize);
  Put16(b, colorsUsed);
  Append(b, firstPiece);
  return b;
}

// Carries neither slot nor length, so whoever splits a packet into commands must know the piece's
// size from the Dib before it. The pieces have to follow their Dib in order.
Bytes DibBits(const Bytes& piece) {
  Bytes b{125};
  Append(b, piece);
  return b;
}

// Splits an image into one Dib and as many DibBits as it takes. 25000 bytes give a Dib with 10240
// bytes, then pieces of 10240 and 4520. Without bits there is still the one Dib, with an empty
// piece.
std::vector<Bytes> DibCommands(int slot, int width, int height, int bitsPerPixel, int compression,
                               int colorsUsed, const Bytes& bits) {
  constexpr std::size_t kPiece = 10240;
  std::vector<Bytes> out;
  std::size_t at = std::min(bits.size(), kPiece);
  out.push_back(Dib(slot, width, height, bitsPerPixel, compression,
                    static_cast<std::uint32_t>(bits.size()), colorsUsed,
                    Bytes(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(at))));
  while (at < bits.size()) {
    const std::size_t n = std::min(bits.size() - at, kPiece);
    const auto from = bits.begin() + static_cast<std::ptrdiff_t>(at);
    out.push_back(DibBits(Bytes(from, from + static_cast<std::ptrdiff_t>(n))));
    at += n;
  }
  return out;
}

Bytes DibColorIndexes(int slot, const std::vector<WORD>& indexes) {
  Bytes b{126};
  Put16(b, slot);
  Put16(b, static_cast<int>(indexes.size()));
  for (WORD i : indexes) Put16(b, i);
  return b;
}

// Colours go out as blue, green, red and the reserved byte, four bytes a colour, the order in
// which an RGBQUAD lies in memory.
Bytes DibColors(int slot, const std::vector<RGBQUAD>& colors) {
  Bytes b{127};
  Put16(b, slot);
  Put16(b, static_cast<int>(colors.size()));
  for (const RGBQUAD& q : colors)
    b.insert(b.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved});
  return b;
}

Bytes DibDefaultColors(int slot, int count) {
  Bytes b{128};
  Put16(b, slot);
  Put16(b, count);
  return b;
}

// A fixed 29 bytes. The image must have been sent under the same slot before, since the command
// names it only by number.
Bytes SetDibBits(int slot, std::uint32_t offset, int x, int y, int lines, RECT clip, COLORREF back,
                 COLORREF text) {
  Bytes b{129};
  Put16(b, slot);
  Put32(b, offset);
  for (int v : {x, y, lines}) Put16(b, v);
  for (LONG v : {clip.left, clip.top, clip.right, clip.bottom}) Put16(b, static_cast<int>(v));
  Put32(b, back);
  Put32(b, text);
  return b;
}

Bytes RemoveDib(int slot) {
  Bytes b{140};
  Put16(b, slot);
  return b;
}

// Laid out like the header of Dib, with linesPerPiece in the word that Dib leaves 0, and with
// compression and colour count fixed at BI_RGB and 0.
Bytes DibToBitmap(int slot, int width, int height, int linesPerPiece, int bitsPerPixel,
                  std::uint32_t imageSize, const Bytes& firstPiece) {
  Bytes b{119};
  for (int v : {slot, width, height, linesPerPiece, bitsPerPixel}) Put16(b, v);
  b.push_back(BI_RGB);
  Put32(b, imageSize);
  Put16(b, 0);
  Append(b, firstPiece);
  return b;
}

Bytes DibToBitmapLines(const Bytes& lines) {
  Bytes b{120};
  Append(b, lines);
  return b;
}

// The bytes of a line come from the data itself: 2560 bytes for 40 lines are 64 a line. With 16
// lines to a piece that makes pieces of 1024, 1024 and 512 bytes.
std::vector<Bytes> DibToBitmapCommands(int slot, int width, int height, int linesPerPiece,
                                       int bitsPerPixel, const Bytes& bits) {
  const std::size_t lineBytes = height > 0 ? bits.size() / static_cast<std::size_t>(height) : 0;
  const std::size_t piece = lineBytes * static_cast<std::size_t>(std::max(linesPerPiece, 0));
  std::vector<Bytes> out;
  std::size_t at = std::min(bits.size(), piece);
  Bytes first(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(at));
  // The first command carries a full piece even when the image is shorter: 32 bytes with a piece
  // of 64 are padded with 32 zeros, while the image size in the header stays 32. Later pieces may
  // be short.
  first.resize(piece);
  out.push_back(DibToBitmap(slot, width, height, linesPerPiece, bitsPerPixel,
                            static_cast<std::uint32_t>(bits.size()), first));
  // With a height or linesPerPiece of zero the piece is empty and at would never advance, so the
  // loop needs the first test to end.
  while (piece > 0 && at < bits.size()) {
    const std::size_t n = std::min(bits.size() - at, piece);
    const auto from = bits.begin() + static_cast<std::ptrdiff_t>(at);
    out.push_back(DibToBitmapLines(Bytes(from, from + static_cast<std::ptrdiff_t>(n))));
    at += n;
  }
  return out;
}

Bytes StretchDibBits(int brush, int slot, std::uint32_t offset, int x, int y, int w, int h, int sx,
                     int sw, int sh, DWORD rop, RECT clip, COLORREF back, COLORREF text) {
  Bytes b{139, static_cast<BYTE>(brush)};
  Put16(b, slot);
  Put32(b, offset);
  for (int v : {x, y, w, h, sx, sw, sh}) Put16(b, v);
  Put32(b, rop);
  for (LONG v : {clip.left, clip.top, clip.right, clip.bottom}) Put16(b, static_cast<int>(v));
  Put32(b, back);
  Put32(b, text);
  return b;
}

Bytes SaveScreenRegion(int slot, int x, int sx, int sy, int w, int h) {
  Bytes b{146};
  for (int v : {slot, x, sx, sy, w, h}) Put16(b, v);
  return b;
}

// The 13 bytes of SaveScreenRegion under another opcode, with the two colours appended to make 21.
Bytes SaveScreenRegionMono(int slot, int x, int sx, int sy, int w, int h, COLORREF back,
                           COLORREF text) {
  Bytes b = SaveScreenRegion(slot, x, sx, sy, w, h);
  b[0] = 158;
  Put32(b, back);
  Put32(b, text);
  return b;
}

// Three bytes an entry, blue first and without flags. PaletteEntries writes red first and adds the
// flags, so the two bodies cannot be exchanged by changing the opcode.
Bytes PaletteTriples(int first, const std::vector<PALETTEENTRY>& entries) {
  Bytes b{121, static_cast<BYTE>(first)};
  Put16(b, static_cast<int>(entries.size()));
  for (const PALETTEENTRY& e : entries) b.insert(b.end(), {e.peBlue, e.peGreen, e.peRed});
  return b;
}

Bytes PaletteEntries(int first, const std::vector<PALETTEENTRY>& entries) {
  Bytes b{153, static_cast<BYTE>(first)};
  Put16(b, static_cast<int>(entries.size()));
  for (const PALETTEENTRY& e : entries)
    b.insert(b.end(), {e.peRed, e.peGreen, e.peBlue, e.peFlags});
  return b;
}

// The table is brought to exactly 256 bytes, padded with zeros or cut, because the command has no
// count. It is therefore 258 bytes long whatever the caller passes.
Bytes TranslationTable(int id, const Bytes& indexes) {
  Bytes b{143, static_cast<BYTE>(id)};
  Bytes table = indexes;
  table.resize(256);
  Append(b, table);
  return b;
}

Bytes SelectTranslation(int id) { return Bytes{144, static_cast<BYTE>(id)}; }
Bytes NoTranslation() { return Bytes{145}; }

// The command has no count either, so sixteen colours are written whatever the input: missing ones
// go out as black and those past the sixteenth are dropped. The length is 1 + 16 * 3 = 49 bytes.
Bytes SixteenColors(const std::vector<RGBQUAD>& colors) {
  Bytes b{149};
  for (std::size_t i = 0; i < 16; ++i) {
    const RGBQUAD q = i < colors.size() ? colors[i] : RGBQUAD{};
    b.insert(b.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed});
  }
  return b;
}

namespace {
void PutRect(Bytes& b, const RECT& r) {
  for (LONG v : {r.left, r.top, r.right, r.bottom}) Put16(b, static_cast<int>(v));
}
void PutPoints(Bytes& b, const std::vector<POINT>& points) {
  for (const POINT& p : points) {
    Put16(b, static_cast<int>(p.x));
    Put16(b, static_cast<int>(p.y));
  }
}
}  // namespace

// The general blit in 27 bytes, with source and brush as single bytes. HostRecorder::Blt shows
// their special values: 255 is the screen as source, 254 no source, and a brush of 15 or more
// selects none.
Bytes BitBltFull(int x, int y, int sx, int sy, int w, int h, DWORD rop, COLORREF bk, COLORREF text,
                 int source, int brush) {
  Bytes b{105};
  for (int v : {x, y, sx, sy, w, h}) Put16(b, v);
  for (DWORD v : {rop, static_cast<DWORD>(bk), static_cast<DWORD>(text)}) Put32(b, v);
  b.push_back(static_cast<BYTE>(source));
  b.push_back(static_cast<BYTE>(brush));
  return b;
}

// 14 bytes instead of 27, since raster operation, colours and brush are left out. It suits blits
// that don't depend on them.
Bytes BitBltShort(int x, int y, int sx, int sy, int w, int h, int source) {
  Bytes b{154};
  for (int v : {x, y, sx, sy, w, h}) Put16(b, v);
  b.push_back(static_cast<BYTE>(source));
  return b;
}

// Ten bytes, with only the destination point as words. Source point, width and height are cut to a
// byte, so the caller must keep them within 0 to 255; a width of 256 would go out as 0.
Bytes BitBltShorter(int x, int y, int sx, int sy, int w, int h, int source) {
  Bytes b{155};
  Put16(b, x);
  Put16(b, y);
  for (int v : {sx, sy, w, h, source}) b.push_back(static_cast<BYTE>(v));
  return b;
}

Bytes PatBlt(int x, int y, int w, int h, BYTE brush) {
  Bytes b{156};
  for (int v : {x, y, w, h}) Put16(b, v);
  b.push_back(brush);
  return b;
}

// Two bytes shorter than PatBlt, at the price that width and height must fit in a byte.
Bytes PatBltShort(int x, int y, int w, int h, BYTE brush) {
  Bytes b{157};
  Put16(b, x);
  Put16(b, y);
  b.push_back(static_cast<BYTE>(w));
  b.push_back(static_cast<BYTE>(h));
  b.push_back(brush);
  return b;
}

// Eleven bytes: opcode, slot, style at 2, colour at 4, hatch at 8 and a zero at 10. The zero is
// where BrushWithOrigin puts its origin, so the layout must not change in one of them alone.
Bytes Brush(int slot, UINT style, COLORREF color, int hatch) {
  Bytes b{106, static_cast<BYTE>(slot)};
  Put16(b, static_cast<int>(style));
  Put32(b, color);
  Put16(b, hatch);
  b.push_back(0);
  return b;
}

// For a pattern brush the hatch field holds the bitmap's slot, as HostRecorder::PatternBrush
// passes it. The low four bits of origin are x and the high four are y.
Bytes BrushWithOrigin(int slot, UINT style, COLORREF color, int hatch, BYTE origin) {
  Bytes b = Brush(slot, style, color, hatch);
  b[0] = 152;
  b[10] = origin;
  return b;
}

Bytes Pen(int style, COLORREF color) {
  Bytes b{111, static_cast<BYTE>(style)};
  Put32(b, color);
  return b;
}

Bytes Modes(int bkMode, int rop2, COLORREF bk, COLORREF text) {
  Bytes b{112, static_cast<BYTE>(bkMode)};
  Put16(b, rop2);
  Put32(b, bk);
  Put32(b, text);
  return b;
}

Bytes Polyline(RECT clip, const std::vector<POINT>& points) {
  Bytes b{110};
  PutRect(b, clip);
  Put16(b, static_cast<int>(points.size()));
  PutPoints(b, points);
  return b;
}

// The opcode chooses the fill rule, 147 for alternate and 148 for winding, and the rest is the
// same for both.
Bytes PolygonFill(BYTE op, BYTE brush, RECT clip, const std::vector<POINT>& points) {
  Bytes b{op, brush};
  PutRect(b, clip);
  Put16(b, static_cast<int>(points.size()));
  PutPoints(b, points);
  return b;
}

Bytes Pixel(int x, int y, COLORREF color) {
  Bytes b{131};
  Put16(b, x);
  Put16(b, y);
  Put32(b, color);
  return b;
}

Bytes FillRectangle(RECT r, COLORREF color) {
  Bytes b{133};
  PutRect(b, r);
  Put32(b, color);
  return b;
}

Bytes BeginScan(BYTE brush) { return Bytes{122, brush}; }

// The count stands before the clip rectangle and y after it, and then come start and end of each
// segment. The brush is not named here; BeginScan sends it ahead.
Bytes ScanLines(int y, RECT clip, const std::vector<std::pair<int, int>>& segments) {
  Bytes b{123};
  Put16(b, static_cast<int>(segments.size()));
  PutRect(b, clip);
  Put16(b, y);
  for (const auto& [xs, xe] : segments) {
    Put16(b, xs);
    Put16(b, xe);
  }
  return b;
}

// Holds only the two ends of a segment and no row, so it makes sense only after a ScanLines
// command has given one.
Bytes NextScanOne(int xs, int xe) {
  Bytes b{171};
  Put16(b, xs);
  Put16(b, xe);
  return b;
}

Bytes HostDimensions(int width, int height, BYTE flags) {
  Bytes b{130};
  Put16(b, width);
  Put16(b, height);
  b.push_back(flags);
  return b;
}

// The count is one byte, so entries after the 255th are dropped; as the first entry is the topmost
// window, those lost are the lowest. An entry takes nine bytes: four words and the shared flag.
Bytes SharedRects(const std::vector<TaskRect>& rects) {
  Bytes b{188, static_cast<BYTE>(std::min<std::size_t>(rects.size(), 255))};
  for (std::size_t i = 0; i < rects.size() && i < 255; ++i) {
    const RECT& r = rects[i].rect;
    for (LONG v : {r.left, r.top, r.right, r.bottom}) Put16(b, v);
    b.push_back(rects[i].shared ? 1 : 0);
  }
  return b;
}

Bytes SaveArea(int left, int top, int right, int bottom) {
  return Area(116, left, top, right, bottom);
}
// Restoring and discarding need no coordinates, but send four zero words to keep the nine bytes of
// SaveArea.
Bytes RestoreArea() { return Area(117, 0, 0, 0, 0); }
Bytes DiscardArea() { return Area(118, 0, 0, 0, 0); }

// The masks follow one another without lengths, so both must hold bytesPerRow * height bytes. For
// 32 rows of 4 bytes that is 128 each, and the XOR mask begins 128 bytes after the AND mask.
Bytes CursorShape(BYTE slot, WORD applies, int hotX, int hotY, int width, int height,
                  int bytesPerRow, const Bytes& andMask, const Bytes& xorMask) {
  Bytes b{114, slot};
  Put16(b, applies);
  for (int v : {hotX, hotY, width, height, bytesPerRow}) Put16(b, v);
  b.insert(b.end(), andMask.begin(), andMask.end());
  b.insert(b.end(), xorMask.begin(), xorMask.end());
  return b;
}

Bytes SelectCursor(BYTE slot, WORD applies) {
  Bytes b{115, slot};
  Put16(b, applies);
  return b;
}

Bytes Resume() { return Bytes{150}; }
Bytes Nothing() { return Bytes{151, 0}; }
Bytes Beep(WORD type) {
  Bytes b{203};
  Put16(b, type);
  return b;
}
Bytes NotifyQrv() { return Bytes{205, 0, 0}; }
Bytes EndOfPacket() { return Bytes{138}; }

// The header is the packet's kind and the checksum, low byte first: a sum of 0x1234 is stored as
// 34 12. The sum is taken over the commands before packing, so a reader has to unpack before it
// can compare, as ListPackets does.
Bytes MakePacket(const Bytes& commands, bool compress) {
  const WORD sum = guest::Checksum(0, commands.data(), commands.size());
  Bytes packet{guest::PACKET_PLAIN, static_cast<BYTE>(sum & 0xFF), static_cast<BYTE>(sum >> 8)};
  if (compress && !commands.empty()) {
    // The output gets no more room than the input has. Commands that don't shrink leave input over
    // or fail the size test below, and then the packet is sent plain.
    Bytes packed(commands.size());
    DWORD outLen = 0, left = 0;
    const int result =
        PacketCompress(&outLen, &left, packed.data(), static_cast<DWORD>(packed.size()),
                       commands.data(), static_cast<DWORD>(commands.size()), 0);
    if (result == PACK_DONE && left == 0 && outLen >= PACK_HEADER_SIZE &&
        outLen < commands.size()) {
      packet[0] = guest::PACKET_COMPRESSED;
      packet.insert(packet.end(), packed.begin(), packed.begin() + outLen);
      return packet;
    }
  }
  packet.insert(packet.end(), commands.begin(), commands.end());
  return packet;
}

// ---------------------------------------------------------------- the host

HostStream::~HostStream() {
  // The bitmap the DC was born with goes back in first, because GDI does not delete a bitmap that
  // is still selected.
  if (screen_ != nullptr) {
    SelectObject(screen_, first_);
    DeleteDC(screen_);
  }
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
}

// Cuts before a command that would overfill the packet, so a command is not split between two
// packets. Draw comes after the cut, so what it touches counts for the packet that holds the
// command.
void HostStream::Add(const Bytes& command) {
  if (current_.size() + command.size() > static_cast<std::size_t>(guest::MAX_PACKET_COMMANDS))
    Cut();
  current_.insert(current_.end(), command.begin(), command.end());
  Draw(command);
}

// Stores the packet and its changed rectangle side by side, which keeps the indexes of both lists
// equal. With nothing pending it does nothing, so calling it twice makes no empty packet. onCut_
// gets the index of the packet just stored.
void HostStream::Cut() {
  if (current_.empty()) return;
  packets_.push_back(MakePacket(current_, compress_));
  changed_.push_back(touched_);
  if (onCut_) onCut_(packets_.size() - 1, screen_);
  current_.clear();
  touched_ = RECT{};
}

// Not a plain getter: pending commands are cut into a last packet first, so that the list is
// complete.
const std::vector<Bytes>& HostStream::Packets() {
  Cut();
  return packets_;
}

void HostStream::Touch(const RECT& r) { touched_ = Union(touched_, r); }

// The host's own screen takes what the command draws there; the commands
// of the viewer's own making (censor boxes, black outside the shared
// area) leave it as it is.
void HostStream::Draw(const Bytes& command) {
  // Opcodes 107 to 109 are handed to DrawHostText. Of the others only 130, the screen's size, is
  // acted on here; HostRecorder does the rest of its drawing itself.
  if (!command.empty() && command[0] >= 107 && command[0] <= 109) {
    DrawHostText(command);
    return;
  }
  if (command.empty() || command[0] != 130 || command.size() < 6) return;
  // Undoes Put16: the bytes 80 02 give 0x80 + 0x200 = 640.
  const int width = command[1] | command[2] << 8, height = command[3] | command[4] << 8;
  if (screen_ == nullptr) screen_ = CreateCompatibleDC(nullptr);
  if (screen_ == nullptr) return;
  CClientDC display(nullptr);
  const HBITMAP made = CreateCompatibleBitmap(display, width, height);
  if (made == nullptr) return;
  const HGDIOBJ old = SelectObject(screen_, made);
  // The new bitmap is selected by now, so the former one is free to be deleted. On the first call
  // the former one is the DC's own, which is kept in first_ for the destructor.
  if (bitmap_ != nullptr)
    DeleteObject(bitmap_);
  else
    first_ = old;
  bitmap_ = made;
  // A new screen starts out black, and the whole of it counts as changed, as a new bitmap has no
  // defined content.
  PatBlt(screen_, 0, 0, width, height, BLACKNESS);
  Touch(RECT{0, 0, width, height});
}

// ---------------------------------------------------------------- the recording host

namespace {

// Starts inside out, so the first point sets all four sides. Right and bottom lie one past the
// last point: (150, 50), (250, 60) and (200, 150) give {150, 50, 251, 151}. Without points the
// result stays inverted, which Empty takes as empty.
RECT Bounds(const std::vector<POINT>& points) {
  RECT r{32767, 32767, -32768, -32768};
  for (const POINT& p : points) {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x + 1);
    r.bottom = std::max(r.bottom, p.y + 1);
  }
  return r;
}

// A brush selected with its slot's pattern origin, as the viewer sets it on
// the off-screen copy.
class HostBrush {
 public:
  // Splits the origin into x in the low four bits and y in the high four, both taken modulo 8:
  // 0x35 is x 5, y 3. It is set before the brush is selected, since GDI gives the origin to the
  // next brush selected. A null brush leaves the DC alone.
  HostBrush(HDC dc, HBRUSH brush, BYTE origin) : dc_(dc) {
    if (brush == nullptr) return;
    SetBrushOrg(dc, (origin & 0x0F) % 8, (origin >> 4) % 8);
    old_ = SelectObject(dc, brush);
  }
  ~HostBrush() {
    if (old_ != nullptr) SelectObject(dc_, old_);
    SetBrushOrg(dc_, 0, 0);
  }
  HostBrush(const HostBrush&) = delete;
  HostBrush& operator=(const HostBrush&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_ = nullptr;
};

}  // namespace

// The slots own their GDI objects. They can be deleted here because the drawing methods put the
// DC's former objects back before they return.
HostRecorder::~HostRecorder() {
  for (HBRUSH b : brushes_)
    if (b != nullptr) DeleteObject(b);
  for (HBITMAP b : bitmaps_)
    if (b != nullptr) DeleteObject(b);
  if (pen_ != nullptr) DeleteObject(pen_);
}

// Must come before the drawing methods: adding this command is what makes HostStream create the
// screen's bitmap.
void HostRecorder::Screen(int width, int height) { s_.Add(HostDimensions(width, height, 0x18)); }

// The pattern of the drawing methods: draw on the host's screen, add the command, report the
// rectangle. The last step is needed because HostStream::Draw ignores these commands and would not
// mark the area itself.
void HostRecorder::Fill(RECT r, COLORREF color) {
  const HBRUSH brush = CreateSolidBrush(color);
  FillRect(Dc(), &r, brush);
  DeleteObject(brush);
  s_.Add(FillRectangle(r, color));
  s_.Changed(r);
}

void HostRecorder::SolidBrush(int slot, COLORREF color) {
  if (brushes_[slot] != nullptr) DeleteObject(brushes_[slot]);
  brushes_[slot] = CreateSolidBrush(color);
  // Set back to 0, or the new brush would be drawn with the origin of a pattern brush that was in
  // the slot before.
  origins_[slot] = 0;
  s_.Add(Brush(slot, BS_SOLID, color, 0));
}

void HostRecorder::HatchBrush(int slot, int hatch, COLORREF color) {
  if (brushes_[slot] != nullptr) DeleteObject(brushes_[slot]);
  brushes_[slot] = CreateHatchBrush(hatch, color);
  origins_[slot] = 0;
  s_.Add(Brush(slot, BS_HATCHED, color, hatch));
}

// The bitmap must already be in its slot, both here and at the viewer, as the command refers to it
// by number only.
void HostRecorder::PatternBrush(int slot, int bitmapSlot, BYTE origin) {
  if (brushes_[slot] != nullptr) DeleteObject(brushes_[slot]);
  brushes_[slot] = CreatePatternBrush(bitmaps_[bitmapSlot]);
  origins_[slot] = origin;
  s_.Add(BrushWithOrigin(slot, BS_PATTERN, 0, bitmapSlot, origin));
}

void HostRecorder::Bitmap(int slot, int width, int height, int bytesPerRow, int bitsPerPixel,
                          const Bytes& bits) {
  if (bitmaps_[slot] != nullptr) DeleteObject(bitmaps_[slot]);
  // The BITMAP only describes the caller's bits for CreateBitmapIndirect, which takes a copy, so
  // the cast away from const changes nothing.
  BITMAP bm{0,
            width,
            height,
            bytesPerRow,
            1,
            static_cast<BYTE>(bitsPerPixel),
            const_cast<BYTE*>(bits.data())};
  bitmaps_[slot] = CreateBitmapIndirect(&bm);
  s_.Add(CacheBitmap(slot, width, height, bytesPerRow, 1, bitsPerPixel, bits));
}

// Source below 100 is a bitmap slot, 255 the screen itself and 254 none, for operations that use
// the brush alone. The colours are set on the DC because GDI uses them to expand monochrome
// sources and brushes; they are restored before the command is added.
void HostRecorder::Blt(int x, int y, int sx, int sy, int w, int h, DWORD rop, int source, int brush,
                       COLORREF bk, COLORREF text) {
  const HDC dc = Dc();
  const COLORREF oldBk = SetBkColor(dc, bk), oldText = SetTextColor(dc, text);
  {
    HostBrush selected(dc, brush < 15 ? brushes_[brush] : nullptr,
                       brush < 15 ? origins_[brush] : 0);
    CMemDC mem(dc);
    HBITMAP temp = nullptr;
    HGDIOBJ old = nullptr;
    if (source < 100) {
      old = SelectObject(mem, bitmaps_[source]);
    } else if (source == 255) {
      // The screen's own pixels, copied first where source and destination
      // overlap.
      temp = CreateCompatibleBitmap(dc, w, h);
      old = SelectObject(mem, temp);
      BitBlt(mem, 0, 0, w, h, dc, sx, sy, SRCCOPY);
    }
    // The copied pixels lie at the origin of the temporary bitmap, so the blit reads from (0, 0)
    // there, while the command still carries the real source point.
    const bool copied = source == 255;
    BitBlt(dc, x, y, w, h, source == 254 ? nullptr : static_cast<HDC>(mem), copied ? 0 : sx,
           copied ? 0 : sy, rop);
    if (old != nullptr) SelectObject(mem, old);
    // Deleted only after the line above has taken it out of the memory DC.
    if (temp != nullptr) DeleteObject(temp);
  }
  SetBkColor(dc, oldBk);
  SetTextColor(dc, oldText);
  s_.Add(BitBltFull(x, y, sx, sy, w, h, rop, bk, text, source, brush));
  s_.Changed(RECT{x, y, x + w, y + h});
}

void HostRecorder::Stretch(int x, int y, int w, int h, int sx, int sy, int sw, int sh, DWORD rop,
                           int source) {
  const HDC dc = Dc();
  CMemDC mem(dc);
  const HGDIOBJ old = SelectObject(mem, bitmaps_[source]);
  StretchBlt(dc, x, y, w, h, mem, sx, sy, sw, sh, rop);
  SelectObject(mem, old);
  Bytes b{132};
  for (int v : {x, y, w, h, sx, sy, sw, sh}) Put16(b, v);
  // The 32-bit values are written as two words, low word first, which gives the same bytes as
  // Put32: SRCCOPY, 0x00CC0020, becomes 20 00 CC 00.
  for (DWORD v : {rop}) {
    Put16(b, static_cast<int>(v & 0xFFFF));
    Put16(b, static_cast<int>(v >> 16));
  }
  // The clip rectangle, then white as background and black as text colour, and at the end the
  // source slot and 255 for no brush.
  for (int v : {-1, 0, -1, 0}) Put16(b, v);
  for (DWORD v : {DWORD{0x00FFFFFF}, DWORD{0}}) {
    Put16(b, static_cast<int>(v & 0xFFFF));
    Put16(b, static_cast<int>(v >> 16));
  }
  Put16(b, source);
  b.push_back(255);
  s_.Add(b);
  s_.Changed(RECT{x, y, x + w, y + h});
}

void HostRecorder::Pen(int style, COLORREF color) {
  // The old pen is not selected at this point, as Lines and Polygon take it out again after
  // drawing, so it can be deleted.
  if (pen_ != nullptr) DeleteObject(pen_);
  pen_ = CreatePen(style, 1, color);
  s_.Add(sharestream::Pen(style, color));
}

// Only remembers the modes and sends them. Lines and Polygon set them on the DC for the time of
// their drawing, so fills and blits are not affected.
void HostRecorder::Modes(int bkMode, int rop2, COLORREF bk, COLORREF text) {
  bkMode_ = bkMode;
  rop2_ = rop2;
  bk_ = bk;
  text_ = text;
  s_.Add(sharestream::Modes(bkMode, rop2, bk, text));
}

// Needs Pen and Modes to have been called before. The state of the DC is put back afterwards,
// because the same DC serves the other drawing methods.
void HostRecorder::Lines(const std::vector<POINT>& points) {
  const HDC dc = Dc();
  const int oldRop = SetROP2(dc, rop2_), oldMode = SetBkMode(dc, bkMode_);
  const COLORREF oldBk = SetBkColor(dc, bk_), oldText = SetTextColor(dc, text_);
  const HGDIOBJ old = SelectObject(dc, pen_);
  ::Polyline(dc, points.data(), static_cast<int>(points.size()));
  SelectObject(dc, old);
  SetROP2(dc, oldRop);
  SetBkMode(dc, oldMode);
  SetBkColor(dc, oldBk);
  SetTextColor(dc, oldText);
  s_.Add(sharestream::Polyline(RECT{-1, 0, -1, 0}, points));
  s_.Changed(Bounds(points));
}

void HostRecorder::Polygon(bool winding, int brush, const std::vector<POINT>& points) {
  const HDC dc = Dc();
  const int oldRop = SetROP2(dc, rop2_), oldMode = SetBkMode(dc, bkMode_);
  const int oldFill = SetPolyFillMode(dc, winding ? WINDING : ALTERNATE);
  const COLORREF oldBk = SetBkColor(dc, bk_), oldText = SetTextColor(dc, text_);
  {
    // The inner block ends the brush's selection before the modes are restored, so the DC is back
    // to its former state when the command is added.
    HostBrush selected(dc, brushes_[brush], origins_[brush]);
    const HGDIOBJ old = SelectObject(dc, pen_);
    ::Polygon(dc, points.data(), static_cast<int>(points.size()));
    SelectObject(dc, old);
  }
  SetPolyFillMode(dc, oldFill);
  SetROP2(dc, oldRop);
  SetBkMode(dc, oldMode);
  SetBkColor(dc, oldBk);
  SetTextColor(dc, oldText);
  s_.Add(PolygonFill(winding ? 148 : 147, static_cast<BYTE>(brush), RECT{-1, 0, -1, 0}, points));
  s_.Changed(Bounds(points));
}

void HostRecorder::Dot(int x, int y, COLORREF color) {
  SetPixel(Dc(), x, y, color);
  s_.Add(Pixel(x, y, color));
  s_.Changed(RECT{x, y, x + 1, y + 1});
}

void HostRecorder::Picture(int slot, int x, int y, int width, int height, int bitsPerPixel,
                           const std::vector<RGBQUAD>& colors, const Bytes& bits) {
  // GDI expects the colour table directly behind the header, so both go into one buffer: 40 + 4 *
  // 4 = 56 bytes for four colours. The positive height makes the rows bottom-up, as Gradient lays
  // them out.
  Bytes info(sizeof(BITMAPINFOHEADER) + 4 * colors.size());
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bitsPerPixel);
  h.biClrUsed = static_cast<DWORD>(colors.size());
  std::memcpy(info.data(), &h, sizeof h);
  if (!colors.empty()) std::memcpy(info.data() + sizeof h, colors.data(), 4 * colors.size());
  SetDIBitsToDevice(Dc(), x, y, width, height, 0, 0, 0, static_cast<UINT>(height), bits.data(),
                    reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
  // The order matters to the viewer: the pixels create the slot, the colours are then put into it,
  // and only after that is the picture drawn from it. A picture without a colour table skips the
  // middle step.
  for (const Bytes& c : DibCommands(slot, width, height, bitsPerPixel, BI_RGB,
                                    static_cast<int>(colors.size()), bits))
    s_.Add(c);
  if (!colors.empty()) s_.Add(DibColors(slot, colors));
  s_.Add(SetDibBits(slot, 0, x, y, height, RECT{-1, 0, -1, 0}, RGB(255, 255, 255), 0));
  s_.Changed(RECT{x, y, x + width, y + height});
}

// ---------------------------------------------------------------- scenes

namespace {

void SceneBlack(HostStream& s) { s.Add(HostDimensions(640, 480, 0x18)); }

void SceneShared(HostStream& s) {
  s.Add(HostDimensions(640, 480, 0x18));
  s.Cut();
  // The first record is the topmost window: a window of another program
  // over part of the shared one.
  s.Add(SharedRects({{RECT{250, 200, 500, 400}, false}, {RECT{100, 80, 400, 300}, true}}));
}

// The area is saved in the first packet and restored in the second, so the saved copy has to
// outlast a packet. The edges are inclusive: 0 to 319 and 0 to 199 cover the 320 by 200 screen.
// The second save is discarded instead of restored.
void SceneSaved(HostStream& s) {
  s.Add(HostDimensions(320, 200, 0x18));
  s.Add(SaveArea(10, 10, 49, 29));
  s.Cut();
  s.Add(RestoreArea());
  s.Add(SaveArea(0, 0, 319, 199));
  s.Add(DiscardArea());
}

void SceneCursors(HostStream& s) {
  Bytes andMask(32 * 4, 0xFF), xorMask(32 * 4, 0x00);
  // AND bits of 1 with XOR bits of 0 leave the screen as it is, and 0 with 0 is black. One byte a
  // row is cleared: row 9 clears byte 9 * 4 + 1 = 37, so the shape is a diagonal of 8 by 8 black
  // squares.
  for (int row = 0; row < 32; ++row) andMask[static_cast<std::size_t>(row * 4 + row / 8)] = 0x00;
  s.Add(HostDimensions(320, 200, 0x18));
  s.Add(CursorShape(3, 1, 0, 0, 32, 32, 4, andMask, xorMask));
  s.Add(SelectCursor(3, 1));
  // Unlike slot 3, slots 19 and 20 get no shape in this scene before they are selected.
  s.Add(SelectCursor(19, 1));
  s.Add(SelectCursor(20, 1));
}

void SceneIdle(HostStream& s) {
  s.Add(HostDimensions(320, 200, 0x18));
  s.Cut();
  // 400 commands of two bytes make 800 repetitive bytes, so this packet is one that packing can
  // shorten.
  for (int i = 0; i < 400; ++i) s.Add(Nothing());
  s.Add(Beep(0x30));
  s.Add(NotifyQrv());
  s.Add(Resume());
  s.Add(EndOfPacket());
  // Stands behind EndOfPacket in the same packet, so it is there to be passed over by a reader
  // that stops at the end mark.
  s.Add(Nothing());
}

// Bitmaps and DIBs cached whole and in pieces, coloured and drawn, and
// removed; with slots and sizes at their limits.
void SceneCaches(HostStream& s) {
  s.Add(HostDimensions(320, 200, 0x18));
  Bytes bits(4 * 16);
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<BYTE>(i * 37);
  s.Add(CacheBitmap(0, 32, 16, 4, 1, 1, bits));
  s.Add(CacheBitmap(99, 8, 8, 8, 1, 8, Bytes(64, 7)));
  // The same bitmap as before, one slot higher: 99 and 100 lie on either side of the limit that
  // HostRecorder::Blt has for bitmap slots.
  s.Add(CacheBitmap(100, 8, 8, 8, 1, 8, Bytes(64, 7)));
  s.Add(BigBitmap(5, 16, 20, 16, 1, 8, 16));
  s.Add(BigBitmapBits(false, Bytes(200, 3)));
  s.Add(BigBitmapBits(true, Bytes(200, 4)));
  Bytes dib(100 * 250);
  for (std::size_t i = 0; i < dib.size(); ++i) dib[i] = static_cast<BYTE>(i ^ (i >> 7));
  // 100 by 250 pixels of one byte are 25000 bytes, which go out as three commands.
  for (const Bytes& c : DibCommands(1, 100, 250, 8, BI_RGB, 0, dib)) s.Add(c);
  s.Add(DibDefaultColors(1, 256));
  s.Add(DibColorIndexes(1, {0, 9, 12, 15, 300}));
  s.Add(SetDibBits(1, 0, 10, 10, 250, RECT{-1, 0, -1, 0}, RGB(255, 255, 255), 0));
  for (const Bytes& c : DibCommands(49, 8, 4, 4, BI_RGB, 16, Bytes(16, 0x5A))) s.Add(c);
  // Three colours for a DIB that declares sixteen, so the table is only partly replaced.
  s.Add(DibColors(49, {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}}));
  s.Add(SetDibBits(49, 0, 200, 20, 4, RECT{200, 20, 204, 24}, 0, 0));
  // Starts at offset 12 of a 16-byte image, which leaves 4 bytes, or one row, for the four lines
  // asked for.
  s.Add(SetDibBits(49, 12, 0, 0, 4, RECT{-1, 0, -1, 0}, 0, 0));
  // Slots 60 and 50, used here and in the last removal, hold no DIB in this scene.
  s.Add(DibColors(60, {{1, 2, 3, 0}}));
  s.Add(RemoveDib(1));
  s.Add(RemoveBitmap(0));
  s.Add(RemoveDib(50));
}

// Brushes, the pen, blits in several raster operations, lines, polygons,
// pixels, fills and scan lines.
void SceneDrawing(HostStream& s) {
  s.Add(HostDimensions(320, 200, 0x18));
  s.Add(FillRectangle(RECT{0, 0, 320, 200}, RGB(255, 255, 255)));
  Bytes pattern(16, 0);
  // Rows are two bytes, so 16 bytes make 8 rows, and this sets the one pixel at the top left of
  // the pattern.
  pattern[0] = 0x80;
  s.Add(CacheBitmap(3, 8, 8, 2, 1, 1, pattern));
  s.Add(BrushWithOrigin(2, BS_PATTERN, 0, 3, 0x35));
  s.Add(Brush(1, BS_SOLID, RGB(255, 0, 0), 0));
  s.Add(Brush(14, BS_HATCHED, PALETTEINDEX(5), HS_CROSS));
  // One past the last slot that HostRecorder::Blt takes for a brush.
  s.Add(Brush(15, BS_SOLID, 0, 0));
  s.Add(PatBltShort(0, 0, 64, 64, 2));
  s.Add(PatBlt(70, 0, 40, 40, 14));
  s.Add(BitBltFull(10, 100, 0, 0, 8, 8, SRCINVERT, 0, 0, 3, 255));
  s.Add(BitBltFull(30, 100, 0, 0, 8, 8, SRCCOPY | 0x01000000, RGB(255, 255, 255), 0, 3, 255));
  s.Add(BitBltShort(100, 100, 0, 0, 64, 64, 255));
  // Width 255 is the most this form can carry, and the source x of 200 also fits in its byte.
  s.Add(BitBltShorter(200, 10, 200, 0, 255, 20, 255));
  s.Add(Pen(PS_SOLID, RGB(0, 0, 255)));
  s.Add(Modes(TRANSPARENT, R2_COPYPEN, 0, 0));
  s.Add(Polyline(RECT{-1, 0, -1, 0}, {{0, 150}, {300, 150}, {300, 190}}));
  s.Add(PolygonFill(147, 1, RECT{150, 50, 250, 150}, {{150, 50}, {250, 60}, {200, 150}}));
  s.Add(PolygonFill(148, 2, RECT{-1, 0, -1, 0}, {{10, 10}, {60, 10}, {10, 60}, {60, 60}}));
  s.Add(Pixel(5, 5, PALETTEINDEX(300)));
  s.Add(BeginScan(1));
  s.Add(Modes(OPAQUE, R2_XORPEN, RGB(255, 255, 255), 0));
  s.Add(ScanLines(120, RECT{-1, 0, -1, 0}, {{10, 60}, {80, 120}}));
  s.Add(NextScanOne(12, 58));
  // Written out byte by byte: after the opcode and a count of 2 come the words 10, 20, 30 and 40.
  s.Add(Bytes{170, 2, 10, 0, 20, 0, 30, 0, 40, 0});
  s.Add(BeginScan(255));
  // Also raw bytes, the words 0, 10, 20 and 30 behind the opcode.
  s.Add(Bytes{172, 0, 0, 10, 0, 20, 0, 30, 0});
}

// Bytes of an 8 by 8 monochrome pattern, rows of two bytes.
Bytes Checker() {
  Bytes b(16, 0);
  // Even rows are 00110011 and odd rows 11001100, so the pairs of pixels alternate from row to
  // row. The second byte of a row only pads it to a word.
  for (std::size_t row = 0; row < 8; ++row) b[2 * row] = row % 2 ? 0xCC : 0x33;
  return b;
}

// A 24-bit picture of gradients, bottom-up rows.
Bytes Gradient(int width, int height) {
  // DIB rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets 16,
  // while a width of 60 needs 180 and stays there.
  const int stride = (width * 3 + 3) / 4 * 4;
  Bytes bits(static_cast<std::size_t>(stride * height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      BYTE* p = bits.data() + y * stride + 3 * x;
      // Blue grows to the right, green with the row number, and red with the sum of both. The max
      // keeps a picture one pixel wide or high from dividing by zero.
      p[0] = static_cast<BYTE>(x * 255 / std::max(width - 1, 1));
      p[1] = static_cast<BYTE>(y * 255 / std::max(height - 1, 1));
      p[2] = static_cast<BYTE>((x + y) & 0xFF);
    }
  return bits;
}

// The host's own drawing of every kind the viewer replays: fills, pattern
// and hatch brushes with origins, cached-bitmap blits in several raster
// operations, a stretch, a screen-to-screen scroll, lines, both polygon
// fills, pixels and a DIB picture.
void SceneHost(HostStream& s) {
  HostRecorder h(s);
  h.Screen(320, 200);
  h.Fill(RECT{0, 0, 320, 200}, RGB(255, 255, 255));
  h.Bitmap(3, 8, 8, 2, 1, Checker());
  Bytes colour(8 * 8 * 3);
  for (std::size_t i = 0; i < colour.size(); ++i) colour[i] = static_cast<BYTE>(i * 29);
  h.Bitmap(4, 8, 8, 24, 24, colour);
  // The pattern brush needs bitmap 3 in place, so the bitmaps come first. The origin 0x35 shifts
  // the pattern by 5 across and 3 down.
  h.PatternBrush(2, 3, 0x35);
  h.SolidBrush(1, RGB(255, 0, 0));
  h.HatchBrush(5, HS_DIAGCROSS, RGB(0, 0, 255));
  h.Blt(0, 0, 0, 0, 64, 64, PATCOPY, 254, 2);
  h.Blt(70, 0, 0, 0, 40, 40, PATCOPY, 254, 5);
  h.Blt(120, 0, 0, 0, 30, 30, PATINVERT, 254, 1);
  // A monochrome source, so the two colours passed here decide what its bits look like. The
  // coloured bitmap in slot 4 is drawn with the default colours.
  h.Blt(10, 100, 0, 0, 8, 8, SRCCOPY, 3, 255, RGB(0, 255, 0), RGB(128, 0, 128));
  h.Blt(30, 100, 0, 0, 8, 8, SRCINVERT, 4, 255);
  h.Blt(50, 100, 0, 0, 8, 8, SRCAND, 4, 255);
  h.Blt(70, 100, 0, 0, 8, 8, MERGECOPY, 3, 1);
  h.Stretch(100, 100, 32, 24, 0, 0, 8, 8, SRCCOPY, 4);
  s.Cut();
  h.Blt(0, 140, 0, 100, 140, 40, SRCCOPY, 255, 255);
  // Source and destination overlap here, as the area moves 5 pixels to the right. Copied directly
  // and from left to right it could read pixels already overwritten, which is why Blt goes through
  // a temporary bitmap.
  h.Blt(5, 0, 0, 0, 150, 64, SRCCOPY, 255, 255);
  s.Cut();
  h.Pen(PS_SOLID, RGB(0, 0, 255));
  h.Modes(TRANSPARENT, R2_COPYPEN, 0, 0);
  h.Lines({{0, 190}, {300, 190}, {300, 150}, {200, 120}});
  h.Modes(OPAQUE, R2_XORPEN, RGB(255, 255, 255), 0);
  h.Lines({{0, 195}, {319, 195}});
  h.Modes(TRANSPARENT, R2_COPYPEN, 0, 0);
  h.Polygon(false, 1, {{150, 50}, {250, 60}, {200, 150}});
  h.Polygon(true, 2, {{260, 10}, {310, 10}, {260, 60}, {310, 60}});
  for (int i = 0; i < 20; ++i) h.Dot(200 + i, 5 + i / 2, RGB(i * 12, 0, 255 - i * 12));
  s.Cut();
  // An RGBQUAD begins with blue, so these are black, red, green and white.
  const std::vector<RGBQUAD> four{{0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 255, 255, 0}};
  // 16 pixels of 4 bits are 8 bytes a row, a multiple of four already, so the 16 rows need no
  // padding.
  Bytes p4(8 * 16);
  for (std::size_t i = 0; i < p4.size(); ++i) p4[i] = static_cast<BYTE>(i * 0x13);
  h.Picture(7, 240, 130, 16, 16, 4, four, p4);
  h.Picture(8, 10, 150, 60, 40, 24, {}, Gradient(60, 40));
}

// An application window at 1024 by 768: drawn, scrolled a line at a time
// with the exposed line drawn, and drawn again.
void DrawWindow(HostRecorder& h, int scroll) {
  h.Fill(RECT{100, 80, 900, 700}, RGB(192, 192, 192));
  h.Fill(RECT{104, 84, 896, 104}, RGB(0, 0, 128));
  h.Blt(870, 86, 0, 0, 16, 16, SRCCOPY, 4, 255);
  h.Fill(RECT{110, 110, 890, 690}, RGB(255, 255, 255));
  h.Pen(PS_SOLID, RGB(0, 0, 0));
  h.Modes(TRANSPARENT, R2_COPYPEN, 0, 0);
  // scroll only varies the line lengths: at y 120 with scroll 0 the line ends at 820 - 840 % 300 =
  // 580, and with scroll 5 at 820 - 245 = 575.
  for (int y = 120; y < 680; y += 16) h.Lines({{120, y}, {120 + 700 - (y * 7 + scroll) % 300, y}});
  h.Blt(700, 120, 0, 0, 160, 120, PATCOPY, 254, 2);
  h.Picture(8, 130, 500, 96, 64, 24, {}, Gradient(96, 64));
}

void SceneWindow(HostStream& s) {
  HostRecorder h(s);
  h.Screen(1024, 768);
  h.Fill(RECT{0, 0, 1024, 768}, RGB(0, 128, 128));
  Bytes icon(16 * 16 * 3);
  for (std::size_t i = 0; i < icon.size(); ++i) icon[i] = static_cast<BYTE>(i * 7);
  h.Bitmap(4, 16, 16, 48, 24, icon);
  h.Bitmap(3, 8, 8, 2, 1, Checker());
  h.PatternBrush(2, 3, 0);
  DrawWindow(h, 0);
  s.Cut();
  for (int step = 1; step <= 30; ++step) {
    // Moves the rows from 126 to 690 up by 16, to 110 to 674. That leaves the strip from 674 to
    // 690 with old content, which the fill clears before the new line is drawn at 680.
    h.Blt(110, 110, 110, 126, 780, 564, SRCCOPY, 255, 255);
    h.Fill(RECT{110, 674, 890, 690}, RGB(255, 255, 255));
    h.Lines({{120, 680}, {120 + 700 - (step * 37) % 300, 680}});
    // One packet a step, so that the scroll and the line exposed by it arrive together.
    s.Cut();
  }
  DrawWindow(h, 5);
}

// The palette commands and the bitmaps made under a translation, as an
// 8-bit host sends them.
void ScenePalette(HostStream& s) {
  s.Add(HostDimensions(256, 128, 0x88));
  std::vector<PALETTEENTRY> ramp;
  for (int i = 0; i < 64; ++i)
    ramp.push_back(PALETTEENTRY{static_cast<BYTE>(i * 4), 0, static_cast<BYTE>(255 - i * 4), 0});
  s.Add(PaletteTriples(20, ramp));
  s.Add(PaletteEntries(100,
                       {PALETTEENTRY{1, 2, 3, PC_RESERVED}, PALETTEENTRY{4, 5, 6, PC_RESERVED}}));
  // Sets the same two entries again with other colours. They are marked PC_RESERVED, the flag
  // Windows uses for entries that change while in use.
  s.Add(PaletteEntries(100,
                       {PALETTEENTRY{7, 8, 9, PC_RESERVED}, PALETTEENTRY{1, 1, 1, PC_RESERVED}}));
  // Ten entries from 250 would reach 259, past the last index of a 256-colour palette.
  s.Add(PaletteEntries(250, std::vector<PALETTEENTRY>(10, PALETTEENTRY{9, 9, 9, 0})));
  s.Add(SixteenColors(std::vector<RGBQUAD>(16, RGBQUAD{10, 20, 30, 0})));
  Bytes table(256);
  // The values run from 20 to 83, just the 64 entries that the ramp has filled.
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<BYTE>(20 + i % 64);
  s.Add(TranslationTable(1, table));
  s.Add(TranslationTable(10, table));
  Bytes bits(64 * 40);
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<BYTE>(i % 61);
  for (const Bytes& c : DibToBitmapCommands(5, 64, 40, 16, 8, bits)) s.Add(c);
  s.Add(BitBltShort(0, 0, 0, 0, 64, 40, 5));
  s.Add(SelectTranslation(2));
  s.Add(NoTranslation());
  // The same 2560 bytes with 25 lines to a piece: 1600 bytes first, then 960 for the remaining 15
  // lines.
  for (const Bytes& c : DibToBitmapCommands(6, 64, 40, 25, 8, bits)) s.Add(c);
  s.Add(BitBltShort(70, 0, 0, 0, 64, 40, 6));
  for (const Bytes& c : DibToBitmapCommands(7, 32, 16, 16, 1, Bytes(64, 0x5A))) s.Add(c);
  for (const Bytes& c : DibCommands(2, 16, 8, 24, BI_RGB, 0, Gradient(16, 8))) s.Add(c);
  s.Add(StretchDibBits(255, 2, 0, 140, 0, 64, 32, 0, 16, 8, SRCCOPY, RECT{-1, 0, -1, 0}, 0, 0));
  // The picture is 48 * 8 = 384 bytes, so the offset of 400 lies behind its end, while the command
  // before it starts at 0.
  s.Add(StretchDibBits(255, 2, 400, 140, 40, 64, 32, 0, 16, 8, SRCCOPY, RECT{-1, 0, -1, 0}, 0, 0));
  s.Add(SaveScreenRegion(9, 4, 0, 0, 40, 20));
  s.Add(SaveScreenRegionMono(10, 0, 70, 0, 40, 20, PALETTEINDEX(20), 0));
  s.Add(SaveScreenRegionMono(11, 0, 0, 0, 30000, 30000, 0, 0));
  s.Add(BitBltShort(0, 80, 0, 0, 44, 20, 9));
  s.Add(PaletteTriples(20, {PALETTEENTRY{255, 255, 0, 0}}));
}

// The cuts keep the scenes in separate packets. Each scene sends its own screen size, so the
// host's screen is replaced on the way from 640 by 480 to 320 by 200.
void SceneAll(HostStream& s) {
  SceneShared(s);
  s.Cut();
  SceneSaved(s);
  s.Cut();
  SceneCursors(s);
  s.Cut();
  SceneIdle(s);
}

// Ties a name on the command line to the function that records it. The order of the table is the
// order in which SceneNames, and so the usage text, lists the scenes.
struct Scene {
  const char* name;
  void (*record)(HostStream&);
};
constexpr Scene kScenes[] = {
    {"black", &SceneBlack},     {"shared", &SceneShared},   {"saved", &SceneSaved},
    {"cursors", &SceneCursors}, {"idle", &SceneIdle},       {"all", &SceneAll},
    {"caches", &SceneCaches},   {"drawing", &SceneDrawing}, {"text", &SceneText},
    {"host", &SceneHost},       {"window", &SceneWindow},   {"palette", &ScenePalette}};

}  // namespace

// Cuts after the scene, so its last commands don't run into what is added to the stream later. An
// unknown name returns false with the stream untouched.
bool RecordScene(const std::string& name, HostStream& stream) {
  for (const Scene& scene : kScenes) {
    if (name == scene.name) {
      scene.record(stream);
      stream.Cut();
      return true;
    }
  }
  return false;
}

std::vector<std::string> SceneNames() {
  std::vector<std::string> names;
  for (const Scene& scene : kScenes) names.emplace_back(scene.name);
  return names;
}

// ---------------------------------------------------------------- files

bool WritePacketFile(const std::string& path, const std::vector<Bytes>& packets) {
  std::string out;
  // The whole file is put together in memory first, each packet behind its length, with no header
  // or count for the file itself.
  for (const Bytes& p : packets) {
    Put32(out, static_cast<std::uint32_t>(p.size()));
    out.append(p.begin(), p.end());
  }
  // Written under another name and renamed at the end, so a write that fails midway does not
  // damage an existing file. The inner block closes the stream before the rename.
  const std::string temp = path + ".new";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    // Write errors may show only when the buffer is emptied, so the stream is flushed before it is
    // tested.
    f.flush();
    if (!f) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

// Gives either all the packets or none: a fault near the end discards those read before it. Empty
// input is valid and gives an empty list. why may be null when the caller doesn't want the reason.
std::optional<std::vector<Bytes>> ParsePackets(const BYTE* data, std::size_t size,
                                               std::string* why) {
  std::vector<Bytes> packets;
  std::size_t at = 0;
  while (at < size) {
    // at never exceeds size, so the remainder is computed by subtraction, which cannot wrap as at
    // + 4 or at + n might.
    if (size - at < 4) {
      if (why) *why = "the file ends inside a packet's length";
      return std::nullopt;
    }
    // The top byte is made unsigned before the shift, because 0x80 or more shifted by 24 would run
    // into the sign bit of an int.
    const std::uint32_t n =
        static_cast<std::uint32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16) |
        static_cast<std::uint32_t>(data[at + 3]) << 24;
    at += 4;
    // Tested before the remaining size, so an absurd length is reported as such and not as a file
    // cut short.
    if (n > kMaxFilePacket) {
      if (why) *why = "a packet's length is above " + std::to_string(kMaxFilePacket);
      return std::nullopt;
    }
    if (size - at < n) {
      if (why) *why = "the file ends inside a packet";
      return std::nullopt;
    }
    packets.emplace_back(data + at, data + at + n);
    at += n;
  }
  return packets;
}

std::optional<std::vector<Bytes>> ReadPacketFile(const std::string& path, std::string* why) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    if (why) *why = "cannot open " + path;
    return std::nullopt;
  }
  const Bytes bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  return ParsePackets(bytes.data(), bytes.size(), why);
}

// ---------------------------------------------------------------- listing

namespace {

// The command bytes of a packet; false with the reason when there are none.
bool CommandsOf(const Bytes& packet, Bytes* commands, std::string* why) {
  if (packet.size() < static_cast<std::size_t>(guest::PACKET_HEADER)) {
    *why = "shorter than its header";
    return false;
  }
  const Bytes body(packet.begin() + guest::PACKET_HEADER, packet.end());
  switch (packet[0]) {
    case guest::PACKET_PLAIN: *commands = body; return true;
    case guest::PACKET_KEEPALIVE: *why = "keep-alive"; return false;
    case guest::PACKET_COMPRESSED: {
      // Room for the longest command sequence a packet may hold; the buffer is then cut to the
      // count that unpacking reports.
      Bytes out(static_cast<std::size_t>(guest::MAX_PACKET_COMMANDS));
      DWORD n = 0;
      if (PacketDecompress(&n, out.data(), static_cast<DWORD>(out.size()), body.data(),
                           static_cast<DWORD>(body.size()), 0) != UNPACK_DONE) {
        *why = "does not unpack into 32767 bytes";
        return false;
      }
      out.resize(n);
      *commands = std::move(out);
      return true;
    }
    default: *why = "of unknown kind " + std::to_string(packet[0]); return false;
  }
}

}  // namespace

std::vector<std::string> ListPackets(const std::vector<Bytes>& packets) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    Bytes commands;
    std::string why;
    if (!CommandsOf(packets[i], &commands, &why)) {
      lines.push_back("packet " + std::to_string(i) + ": " + why);
      continue;
    }
    const bool packed = packets[i][0] == guest::PACKET_COMPRESSED;
    // Taken over the unpacked commands, as MakePacket does. A mismatch is only noted in the
    // packet's line, and the commands are listed all the same.
    const WORD sum = guest::Checksum(0, commands.data(), commands.size());
    const WORD want = static_cast<WORD>(packets[i][1] | packets[i][2] << 8);
    lines.push_back("packet " + std::to_string(i) + ": " + std::to_string(commands.size()) +
                    " command bytes" + (packed ? ", packed" : "") +
                    (sum == want ? "" : ", checksum mismatch"));
    std::size_t at = 0;
    while (at < commands.size()) {
      // A positive result is the command's length. -1 and -2 are the two failures named below, and
      // what remains ends the packet normally.
      const int n = guest::CommandLength(std::span<const BYTE>(commands).subspan(at));
      char line[96];
      const int op = commands[at];
      if (n > 0) {
        wsprintf(line, "  %5d  opcode %3d  %d bytes", static_cast<int>(at), op, n);
        lines.emplace_back(line);
        // Must see each command before the next is measured: pieces such as DibBits carry no
        // length, so theirs follows from the command that opened the image.
        guest::TrackPieceLengths(
            std::span<const BYTE>(commands).subspan(at, static_cast<std::size_t>(n)));
        at += static_cast<std::size_t>(n);
        continue;
      }
      const char* end = n == -1   ? "invalid"
                        : n == -2 ? "cut off by the packet's end"
                                  : "ends the packet";
      wsprintf(line, "  %5d  opcode %3d  %s", static_cast<int>(at), op, end);
      lines.emplace_back(line);
      // Without a length there is no telling where the next command starts, so the rest of this
      // packet is left out and the listing goes on with the next one.
      break;
    }
  }
  return lines;
}

}  // namespace sharestream
