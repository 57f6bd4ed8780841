// The sharing host's side of the drawing-command stream, standing in for
// the capture engine: commands encoded as the viewer reads them, cut into
// application packets (a command is never split; at most 32767 command
// bytes a packet; packed when that makes the packet smaller), and the host
// screen that the recorded calls draw on. Packet files hold the packets,
// each preceded by its length in 32 bits, little-endian.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/kernel/windef.h"

namespace sharestream {

using Bytes = std::vector<BYTE>;

// The longest packet a file may hold (a packed one can come out a little
// longer than its commands).
inline constexpr std::uint32_t kMaxFilePacket = 1u << 20;

// One shared-task rectangle of opcode 188.
struct TaskRect {
  RECT rect{};
  bool shared = false;
};

// Command encoders: each answers one whole command.
Bytes HostDimensions(int width, int height, BYTE flags);
Bytes SharedRects(const std::vector<TaskRect>& rects);
Bytes SaveArea(int left, int top, int right, int bottom);  // inclusive
Bytes RestoreArea();
Bytes DiscardArea();
// A cursor shape for a slot: the masks are rows x bytesPerRow each.
Bytes CursorShape(BYTE slot, WORD applies, int hotX, int hotY, int width, int height,
                  int bytesPerRow, const Bytes& andMask, const Bytes& xorMask);
Bytes SelectCursor(BYTE slot, WORD applies);
Bytes Resume();
Bytes Nothing();  // 151
Bytes Beep(WORD type);
Bytes NotifyQrv();
Bytes EndOfPacket();  // 138

// The bitmap and DIB caches. Bitmap bits are rows of bytesPerRow bytes, top
// row first; DIB bits are bottom-up rows of 32-bit multiples.
Bytes CacheBitmap(int slot, int width, int height, int bytesPerRow, int planes, int bitsPerPixel,
                  const Bytes& bits);  // 102
Bytes BigBitmap(int slot, int width, int height, int bytesPerRow, int planes, int bitsPerPixel,
                int fillBytes);                     // 103
Bytes BigBitmapBits(bool last, const Bytes& bits);  // 104
Bytes RemoveBitmap(int slot);                       // 141
// 124 with its first piece of bits (at most 10240 bytes); the rest goes in
// 125 pieces.
Bytes Dib(int slot, int width, int height, int bitsPerPixel, int compression,
          std::uint32_t imageSize, int colorsUsed, const Bytes& firstPiece);
Bytes DibBits(const Bytes& piece);  // 125
// A DIB whole: 124, then as many 125 as its bits need.
std::vector<Bytes> DibCommands(int slot, int width, int height, int bitsPerPixel, int compression,
                               int colorsUsed, const Bytes& bits);
Bytes DibColorIndexes(int slot, const std::vector<WORD>& indexes);  // 126
Bytes DibColors(int slot, const std::vector<RGBQUAD>& colors);      // 127
Bytes DibDefaultColors(int slot, int count);                        // 128
Bytes SetDibBits(int slot, std::uint32_t offset, int x, int y, int lines, RECT clip, COLORREF back,
                 COLORREF text);  // 129
Bytes RemoveDib(int slot);        // 140
// 119 with the first piece of scan lines (linesPerPiece of them, each
// imageSize / height bytes), then 120 with each further piece; a DIB whole
// as those commands.
Bytes DibToBitmap(int slot, int width, int height, int linesPerPiece, int bitsPerPixel,
                  std::uint32_t imageSize, const Bytes& firstPiece);
Bytes DibToBitmapLines(const Bytes& lines);  // 120
std::vector<Bytes> DibToBitmapCommands(int slot, int width, int height, int linesPerPiece,
                                       int bitsPerPixel, const Bytes& bits);
Bytes StretchDibBits(int brush, int slot, std::uint32_t offset, int x, int y, int w, int h, int sx,
                     int sw, int sh, DWORD rop, RECT clip, COLORREF back, COLORREF text);  // 139
// 146 (colour), or 158 (monochrome, with the colours of the conversion).
Bytes SaveScreenRegion(int slot, int x, int sx, int sy, int w, int h);
Bytes SaveScreenRegionMono(int slot, int x, int sx, int sy, int w, int h, COLORREF back,
                           COLORREF text);

// The palette.
Bytes PaletteTriples(int first,
                     const std::vector<PALETTEENTRY>& entries);  // 121 (blue, green, red)
Bytes PaletteEntries(int first, const std::vector<PALETTEENTRY>& entries);  // 153
Bytes TranslationTable(int id, const Bytes& indexes);                       // 143 (256 indexes)
Bytes SelectTranslation(int id);                                            // 144
Bytes NoTranslation();                                                      // 145
Bytes SixteenColors(const std::vector<RGBQUAD>& colors);                    // 149

// Blits, brushes, lines and fills.
Bytes BitBltFull(int x, int y, int sx, int sy, int w, int h, DWORD rop, COLORREF bk, COLORREF text,
                 int source,
                 int brush);                                                // 105
Bytes BitBltShort(int x, int y, int sx, int sy, int w, int h, int source);  // 154
Bytes BitBltShorter(int x, int y, int sx, int sy, int w, int h,
                    int source);                               // 155 (source and sizes bytes)
Bytes PatBlt(int x, int y, int w, int h, BYTE brush);          // 156
Bytes PatBltShort(int x, int y, int w, int h, BYTE brush);     // 157
Bytes Brush(int slot, UINT style, COLORREF color, int hatch);  // 106
Bytes BrushWithOrigin(int slot, UINT style, COLORREF color, int hatch, BYTE origin);  // 152
Bytes Pen(int style, COLORREF color);                                                 // 111
Bytes Modes(int bkMode, int rop2, COLORREF bk, COLORREF text);                        // 112
Bytes Polyline(RECT clip, const std::vector<POINT>& points);                          // 110
Bytes PolygonFill(BYTE op, BYTE brush, RECT clip, const std::vector<POINT>& points);  // 147, 148
Bytes Pixel(int x, int y, COLORREF color);                                            // 131
Bytes FillRectangle(RECT r, COLORREF color);                                          // 133
Bytes BeginScan(BYTE brush);                                                          // 122
Bytes ScanLines(int y, RECT clip, const std::vector<std::pair<int, int>>& segments);  // 123
Bytes NextScanOne(int xs, int xe);                                                    // 171

// An application packet around command bytes: plain, or packed when asked
// for and when that is shorter.
Bytes MakePacket(const Bytes& commands, bool compress);

// The host's fonts of opcode 107, deleted with the stream (textcmds.cpp).
struct HostFonts {
  HostFonts() = default;
  ~HostFonts();
  HostFonts(const HostFonts&) = delete;
  HostFonts& operator=(const HostFonts&) = delete;
  HFONT slots[30] = {};
};

class HostStream {
 public:
  explicit HostStream(bool compress = true) : compress_(compress) {}
  ~HostStream();
  HostStream(const HostStream&) = delete;
  HostStream& operator=(const HostStream&) = delete;

  // Appends a command, first cutting the packet when it would not fit; the
  // host screen takes the command's drawing.
  void Add(const Bytes& command);
  // Ends the current packet (nothing when it is empty).
  void Cut();
  // The packets so far (the current one cut first).
  const std::vector<Bytes>& Packets();
  // The host screen's rectangle each packet changed (empty: none).
  const std::vector<RECT>& Changed() const { return changed_; }
  // The host screen (NULL before the first 130).
  HDC HostScreen() const { return screen_; }
  // Marks part of the host screen changed by the current packet.
  void Changed(const RECT& r) { Touch(r); }
  // Called with the packet's number and the host screen each time a packet
  // is cut, so that a caller can see the screen each packet leaves.
  void OnCut(std::function<void(std::size_t, HDC)> seen) { onCut_ = std::move(seen); }

 private:
  void Draw(const Bytes& command);
  void DrawHostText(const Bytes& command);  // 107-109 (textcmds.cpp)
  void Touch(const RECT& r);

  bool compress_;
  Bytes current_;
  RECT touched_{};
  std::vector<Bytes> packets_;
  std::vector<RECT> changed_;
  HDC screen_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ first_ = nullptr;
  HostFonts fonts_;
  std::function<void(std::size_t, HDC)> onCut_;
};

// The host's own drawing through the GDI, recorded as it happens: each call
// draws on the host screen and adds the command that has the viewer draw
// the same. Brushes and bitmaps are kept in the host's slots.
class HostRecorder {
 public:
  explicit HostRecorder(HostStream& stream) : s_(stream) {}
  ~HostRecorder();
  HostRecorder(const HostRecorder&) = delete;
  HostRecorder& operator=(const HostRecorder&) = delete;

  void Screen(int width, int height);                        // 130
  void Fill(RECT r, COLORREF color);                         // 133
  void SolidBrush(int slot, COLORREF color);                 // 106
  void HatchBrush(int slot, int hatch, COLORREF color);      // 106
  void PatternBrush(int slot, int bitmapSlot, BYTE origin);  // 152
  // A cached bitmap of the host's (102): bits in device layout.
  void Bitmap(int slot, int width, int height, int bytesPerRow, int bitsPerPixel,
              const Bytes& bits);
  // 105: source a bitmap slot, 254 none or 255 the screen.
  void Blt(int x, int y, int sx, int sy, int w, int h, DWORD rop, int source, int brush,
           COLORREF bk = RGB(255, 255, 255), COLORREF text = 0);
  void Stretch(int x, int y, int w, int h, int sx, int sy, int sw, int sh, DWORD rop,
               int source);                                                 // 132
  void Pen(int style, COLORREF color);                                      // 111
  void Modes(int bkMode, int rop2, COLORREF bk, COLORREF text);             // 112
  void Lines(const std::vector<POINT>& points);                             // 110
  void Polygon(bool winding, int brush, const std::vector<POINT>& points);  // 147, 148
  void Dot(int x, int y, COLORREF color);                                   // 131
  // A DIB picture (124, 125, 127) drawn at (x, y) (129).
  void Picture(int slot, int x, int y, int width, int height, int bitsPerPixel,
               const std::vector<RGBQUAD>& colors, const Bytes& bits);

 private:
  HDC Dc() const { return s_.HostScreen(); }
  HostStream& s_;
  HBRUSH brushes_[15] = {};
  BYTE origins_[15] = {};
  HBITMAP bitmaps_[100] = {};
  HPEN pen_ = nullptr;
  int bkMode_ = OPAQUE, rop2_ = R2_COPYPEN;
  COLORREF bk_ = RGB(255, 255, 255), text_ = 0;
};

// The scenes "record" knows; false for an unknown name.
bool RecordScene(const std::string& name, HostStream& stream);
std::vector<std::string> SceneNames();

// Packet files. Reading fails (nullopt, with a reason) for a file that ends
// inside a length or a packet, or a length above kMaxFilePacket.
bool WritePacketFile(const std::string& path, const std::vector<Bytes>& packets);
std::optional<std::vector<Bytes>> ReadPacketFile(const std::string& path, std::string* why);
// The same over bytes in memory.
std::optional<std::vector<Bytes>> ParsePackets(const BYTE* data, std::size_t size,
                                               std::string* why);

// One line per command of each packet: packet number, offset in the
// packet's command bytes, opcode and length (or why the packet ends).
std::vector<std::string> ListPackets(const std::vector<Bytes>& packets);

}  // namespace sharestream
