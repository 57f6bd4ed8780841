#include "tools/sharestream/stream.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "notebook/model/compress.h"
#include "platform/afx/afxdc.h"
#include "platform/kernel/kstring.h"
#include "sharing/guest/cache.h"
#include "sharing/guest/interp.h"
#include "sharing/guest/link.h"
#include "tools/sharestream/textcmds.h"

namespace sharestream {
namespace {

void Put16(Bytes& b, int v) {
  b.push_back(static_cast<BYTE>(v & 0xFF));
  b.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
}

Bytes Area(BYTE op, int left, int top, int right, int bottom) {
  Bytes b{op};
  for (int v : {left, top, right, bottom}) Put16(b, v);
  return b;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Union(const RECT& a, const RECT& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

// ---------------------------------------------------------------- encoders

namespace {
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, static_cast<int>(v & 0xFFFF));
  Put16(b, static_cast<int>(v >> 16));
}
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
}  // namespace

Bytes CacheBitmap(int slot, int width, int height, int bytesPerRow, int planes, int bitsPerPixel,
                  const Bytes& bits) {
  Bytes b{102};
  for (int v : {slot, width, height, bytesPerRow}) Put16(b, v);
  b.push_back(static_cast<BYTE>(planes));
  b.push_back(static_cast<BYTE>(bitsPerPixel));
  Append(b, bits);
  return b;
}

Bytes BigBitmap(int slot, int width, int height, int bytesPerRow, int planes, int bitsPerPixel, int fillBytes) {
  Bytes b = CacheBitmap(slot, width, height, bytesPerRow, planes, bitsPerPixel, {});
  b[0] = 103;
  Put16(b, fillBytes);
  return b;
}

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

Bytes Dib(int slot, int width, int height, int bitsPerPixel, int compression, std::uint32_t imageSize,
          int colorsUsed, const Bytes& firstPiece) {
  Bytes b{124};
  for (int v : {slot, width, height, 0, bitsPerPixel}) Put16(b, v);
  b.push_back(static_cast<BYTE>(compression));
  Put32(b, imageSize);
  Put16(b, colorsUsed);
  Append(b, firstPiece);
  return b;
}

Bytes DibBits(const Bytes& piece) {
  Bytes b{125};
  Append(b, piece);
  return b;
}

std::vector<Bytes> DibCommands(int slot, int width, int height, int bitsPerPixel, int compression, int colorsUsed,
                               const Bytes& bits) {
  constexpr std::size_t kPiece = 10240;
  std::vector<Bytes> out;
  std::size_t at = std::min(bits.size(), kPiece);
  out.push_back(Dib(slot, width, height, bitsPerPixel, compression, static_cast<std::uint32_t>(bits.size()),
                    colorsUsed, Bytes(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(at))));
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

Bytes DibColors(int slot, const std::vector<RGBQUAD>& colors) {
  Bytes b{127};
  Put16(b, slot);
  Put16(b, static_cast<int>(colors.size()));
  for (const RGBQUAD& q : colors) b.insert(b.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved});
  return b;
}

Bytes DibDefaultColors(int slot, int count) {
  Bytes b{128};
  Put16(b, slot);
  Put16(b, count);
  return b;
}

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

Bytes DibToBitmap(int slot, int width, int height, int linesPerPiece, int bitsPerPixel, std::uint32_t imageSize,
                  const Bytes& firstPiece) {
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

std::vector<Bytes> DibToBitmapCommands(int slot, int width, int height, int linesPerPiece, int bitsPerPixel,
                                       const Bytes& bits) {
  const std::size_t lineBytes = height > 0 ? bits.size() / static_cast<std::size_t>(height) : 0;
  const std::size_t piece = lineBytes * static_cast<std::size_t>(std::max(linesPerPiece, 0));
  std::vector<Bytes> out;
  std::size_t at = std::min(bits.size(), piece);
  Bytes first(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(at));
  first.resize(piece);
  out.push_back(
      DibToBitmap(slot, width, height, linesPerPiece, bitsPerPixel, static_cast<std::uint32_t>(bits.size()), first));
  while (piece > 0 && at < bits.size()) {
    const std::size_t n = std::min(bits.size() - at, piece);
    const auto from = bits.begin() + static_cast<std::ptrdiff_t>(at);
    out.push_back(DibToBitmapLines(Bytes(from, from + static_cast<std::ptrdiff_t>(n))));
    at += n;
  }
  return out;
}

Bytes StretchDibBits(int brush, int slot, std::uint32_t offset, int x, int y, int w, int h, int sx, int sw, int sh,
                     DWORD rop, RECT clip, COLORREF back, COLORREF text) {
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

Bytes SaveScreenRegionMono(int slot, int x, int sx, int sy, int w, int h, COLORREF back, COLORREF text) {
  Bytes b = SaveScreenRegion(slot, x, sx, sy, w, h);
  b[0] = 158;
  Put32(b, back);
  Put32(b, text);
  return b;
}

Bytes PaletteTriples(int first, const std::vector<PALETTEENTRY>& entries) {
  Bytes b{121, static_cast<BYTE>(first)};
  Put16(b, static_cast<int>(entries.size()));
  for (const PALETTEENTRY& e : entries) b.insert(b.end(), {e.peBlue, e.peGreen, e.peRed});
  return b;
}

Bytes PaletteEntries(int first, const std::vector<PALETTEENTRY>& entries) {
  Bytes b{153, static_cast<BYTE>(first)};
  Put16(b, static_cast<int>(entries.size()));
  for (const PALETTEENTRY& e : entries) b.insert(b.end(), {e.peRed, e.peGreen, e.peBlue, e.peFlags});
  return b;
}

Bytes TranslationTable(int id, const Bytes& indexes) {
  Bytes b{143, static_cast<BYTE>(id)};
  Bytes table = indexes;
  table.resize(256);
  Append(b, table);
  return b;
}

Bytes SelectTranslation(int id) { return Bytes{144, static_cast<BYTE>(id)}; }
Bytes NoTranslation() { return Bytes{145}; }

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

Bytes BitBltFull(int x, int y, int sx, int sy, int w, int h, DWORD rop, COLORREF bk, COLORREF text, int source,
                 int brush) {
  Bytes b{105};
  for (int v : {x, y, sx, sy, w, h}) Put16(b, v);
  for (DWORD v : {rop, static_cast<DWORD>(bk), static_cast<DWORD>(text)}) Put32(b, v);
  b.push_back(static_cast<BYTE>(source));
  b.push_back(static_cast<BYTE>(brush));
  return b;
}

Bytes BitBltShort(int x, int y, int sx, int sy, int w, int h, int source) {
  Bytes b{154};
  for (int v : {x, y, sx, sy, w, h}) Put16(b, v);
  b.push_back(static_cast<BYTE>(source));
  return b;
}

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

Bytes PatBltShort(int x, int y, int w, int h, BYTE brush) {
  Bytes b{157};
  Put16(b, x);
  Put16(b, y);
  b.push_back(static_cast<BYTE>(w));
  b.push_back(static_cast<BYTE>(h));
  b.push_back(brush);
  return b;
}

Bytes Brush(int slot, UINT style, COLORREF color, int hatch) {
  Bytes b{106, static_cast<BYTE>(slot)};
  Put16(b, static_cast<int>(style));
  Put32(b, color);
  Put16(b, hatch);
  b.push_back(0);
  return b;
}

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

Bytes SharedRects(const std::vector<TaskRect>& rects) {
  Bytes b{188, static_cast<BYTE>(std::min<std::size_t>(rects.size(), 255))};
  for (std::size_t i = 0; i < rects.size() && i < 255; ++i) {
    const RECT& r = rects[i].rect;
    for (LONG v : {r.left, r.top, r.right, r.bottom}) Put16(b, v);
    b.push_back(rects[i].shared ? 1 : 0);
  }
  return b;
}

Bytes SaveArea(int left, int top, int right, int bottom) { return Area(116, left, top, right, bottom); }
Bytes RestoreArea() { return Area(117, 0, 0, 0, 0); }
Bytes DiscardArea() { return Area(118, 0, 0, 0, 0); }

Bytes CursorShape(BYTE slot, WORD applies, int hotX, int hotY, int width, int height, int bytesPerRow,
                  const Bytes& andMask, const Bytes& xorMask) {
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

Bytes MakePacket(const Bytes& commands, bool compress) {
  const WORD sum = guest::Checksum(0, commands.data(), commands.size());
  Bytes packet{guest::PACKET_PLAIN, static_cast<BYTE>(sum & 0xFF), static_cast<BYTE>(sum >> 8)};
  if (compress && !commands.empty()) {
    Bytes packed(commands.size());
    DWORD outLen = 0, left = 0;
    const int result = PacketCompress(&outLen, &left, packed.data(), static_cast<DWORD>(packed.size()),
                                      commands.data(), static_cast<DWORD>(commands.size()), 0);
    if (result == PACK_DONE && left == 0 && outLen >= PACK_HEADER_SIZE && outLen < commands.size()) {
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
  if (screen_ != nullptr) {
    SelectObject(screen_, first_);
    DeleteDC(screen_);
  }
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
}

void HostStream::Add(const Bytes& command) {
  if (current_.size() + command.size() > static_cast<std::size_t>(guest::MAX_PACKET_COMMANDS)) Cut();
  current_.insert(current_.end(), command.begin(), command.end());
  Draw(command);
}

void HostStream::Cut() {
  if (current_.empty()) return;
  packets_.push_back(MakePacket(current_, compress_));
  changed_.push_back(touched_);
  current_.clear();
  touched_ = RECT{};
}

const std::vector<Bytes>& HostStream::Packets() {
  Cut();
  return packets_;
}

void HostStream::Touch(const RECT& r) { touched_ = Union(touched_, r); }

// The host's own screen takes what the command draws there; the commands
// of the viewer's own making (censor boxes, black outside the shared
// area) leave it as it is.
void HostStream::Draw(const Bytes& command) {
  if (!command.empty() && command[0] >= 107 && command[0] <= 109) {
    DrawHostText(command);
    return;
  }
  if (command.empty() || command[0] != 130 || command.size() < 6) return;
  const int width = command[1] | command[2] << 8, height = command[3] | command[4] << 8;
  if (screen_ == nullptr) screen_ = CreateCompatibleDC(nullptr);
  if (screen_ == nullptr) return;
  CClientDC display(nullptr);
  const HBITMAP made = CreateCompatibleBitmap(display, width, height);
  if (made == nullptr) return;
  const HGDIOBJ old = SelectObject(screen_, made);
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
  else first_ = old;
  bitmap_ = made;
  PatBlt(screen_, 0, 0, width, height, BLACKNESS);
  Touch(RECT{0, 0, width, height});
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
  for (int row = 0; row < 32; ++row) andMask[static_cast<std::size_t>(row * 4 + row / 8)] = 0x00;
  s.Add(HostDimensions(320, 200, 0x18));
  s.Add(CursorShape(3, 1, 0, 0, 32, 32, 4, andMask, xorMask));
  s.Add(SelectCursor(3, 1));
  s.Add(SelectCursor(19, 1));
  s.Add(SelectCursor(20, 1));
}

void SceneIdle(HostStream& s) {
  s.Add(HostDimensions(320, 200, 0x18));
  s.Cut();
  for (int i = 0; i < 400; ++i) s.Add(Nothing());
  s.Add(Beep(0x30));
  s.Add(NotifyQrv());
  s.Add(Resume());
  s.Add(EndOfPacket());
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
  s.Add(CacheBitmap(100, 8, 8, 8, 1, 8, Bytes(64, 7)));
  s.Add(BigBitmap(5, 16, 20, 16, 1, 8, 16));
  s.Add(BigBitmapBits(false, Bytes(200, 3)));
  s.Add(BigBitmapBits(true, Bytes(200, 4)));
  Bytes dib(100 * 250);
  for (std::size_t i = 0; i < dib.size(); ++i) dib[i] = static_cast<BYTE>(i ^ (i >> 7));
  for (const Bytes& c : DibCommands(1, 100, 250, 8, BI_RGB, 0, dib)) s.Add(c);
  s.Add(DibDefaultColors(1, 256));
  s.Add(DibColorIndexes(1, {0, 9, 12, 15, 300}));
  s.Add(SetDibBits(1, 0, 10, 10, 250, RECT{-1, 0, -1, 0}, RGB(255, 255, 255), 0));
  for (const Bytes& c : DibCommands(49, 8, 4, 4, BI_RGB, 16, Bytes(16, 0x5A))) s.Add(c);
  s.Add(DibColors(49, {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}}));
  s.Add(SetDibBits(49, 0, 200, 20, 4, RECT{200, 20, 204, 24}, 0, 0));
  s.Add(SetDibBits(49, 12, 0, 0, 4, RECT{-1, 0, -1, 0}, 0, 0));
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
  pattern[0] = 0x80;
  s.Add(CacheBitmap(3, 8, 8, 2, 1, 1, pattern));
  s.Add(BrushWithOrigin(2, BS_PATTERN, 0, 3, 0x35));
  s.Add(Brush(1, BS_SOLID, RGB(255, 0, 0), 0));
  s.Add(Brush(14, BS_HATCHED, PALETTEINDEX(5), HS_CROSS));
  s.Add(Brush(15, BS_SOLID, 0, 0));
  s.Add(PatBltShort(0, 0, 64, 64, 2));
  s.Add(PatBlt(70, 0, 40, 40, 14));
  s.Add(BitBltFull(10, 100, 0, 0, 8, 8, SRCINVERT, 0, 0, 3, 255));
  s.Add(BitBltFull(30, 100, 0, 0, 8, 8, SRCCOPY | 0x01000000, RGB(255, 255, 255), 0, 3, 255));
  s.Add(BitBltShort(100, 100, 0, 0, 64, 64, 255));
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
  s.Add(Bytes{170, 2, 10, 0, 20, 0, 30, 0, 40, 0});
  s.Add(BeginScan(255));
  s.Add(Bytes{172, 0, 0, 10, 0, 20, 0, 30, 0});
}

void SceneAll(HostStream& s) {
  SceneShared(s);
  s.Cut();
  SceneSaved(s);
  s.Cut();
  SceneCursors(s);
  s.Cut();
  SceneIdle(s);
}

struct Scene {
  const char* name;
  void (*record)(HostStream&);
};
constexpr Scene kScenes[] = {{"black", &SceneBlack},     {"shared", &SceneShared}, {"saved", &SceneSaved},
                             {"cursors", &SceneCursors}, {"idle", &SceneIdle},     {"all", &SceneAll},
                             {"caches", &SceneCaches},  {"drawing", &SceneDrawing},
                             {"text", &SceneText}};

}  // namespace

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
  for (const Bytes& p : packets) {
    Put32(out, static_cast<std::uint32_t>(p.size()));
    out.append(p.begin(), p.end());
  }
  const std::string temp = path + ".new";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    f.flush();
    if (!f) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

std::optional<std::vector<Bytes>> ParsePackets(const BYTE* data, std::size_t size, std::string* why) {
  std::vector<Bytes> packets;
  std::size_t at = 0;
  while (at < size) {
    if (size - at < 4) {
      if (why) *why = "the file ends inside a packet's length";
      return std::nullopt;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16) |
                            static_cast<std::uint32_t>(data[at + 3]) << 24;
    at += 4;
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
    const WORD sum = guest::Checksum(0, commands.data(), commands.size());
    const WORD want = static_cast<WORD>(packets[i][1] | packets[i][2] << 8);
    lines.push_back("packet " + std::to_string(i) + ": " + std::to_string(commands.size()) + " command bytes" +
                    (packed ? ", packed" : "") + (sum == want ? "" : ", checksum mismatch"));
    std::size_t at = 0;
    while (at < commands.size()) {
      const int n = guest::CommandLength(std::span<const BYTE>(commands).subspan(at));
      char line[96];
      const int op = commands[at];
      if (n > 0) {
        wsprintf(line, "  %5d  opcode %3d  %d bytes", static_cast<int>(at), op, n);
        lines.emplace_back(line);
        guest::TrackPieceLengths(std::span<const BYTE>(commands).subspan(at, static_cast<std::size_t>(n)));
        at += static_cast<std::size_t>(n);
        continue;
      }
      const char* end = n == -1 ? "invalid" : n == -2 ? "cut off by the packet's end" : "ends the packet";
      wsprintf(line, "  %5d  opcode %3d  %s", static_cast<int>(at), op, end);
      lines.emplace_back(line);
      break;
    }
  }
  return lines;
}

}  // namespace sharestream
