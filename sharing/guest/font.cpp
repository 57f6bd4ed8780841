/*
 * Turns the host's font and text commands into text on the off-screen copy and in the viewer
 * window. FontCommandLength measures records of varying length, and ReceiveFontCommand passes one
 * whole record to its receiver, which reads fields without checking the length again. Commands 108
 * and 109 draw through GDI on each target with a font made by 107. Commands 180 and 181 draw on
 * the copy from a font block, then copy the touched rectangle to the window. Such a block must be
 * allocated by 183 before 176, 177, 182 and 185 can fill it. Fonts, blocks, draw modes and
 * transforms persist between commands in the task's FontState.
 */
#include "sharing/guest/font.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "platform/afx/afxgdi.h"
#include "platform/gdi/drvtext.h"
#include "platform/gdi/text.h"
#include "platform/kernel/lebytes.h"
#include "platform/kernel/task.h"
#include "platform/user/msgbox.h"
#include "platform/user/paint.h"
#include "sharing/common/both.h"
#include "sharing/guest/drawkit.h"
#include "sharing/guest/link.h"
#include "sharing/guest/palette.h"
#include "sharing/guest/print.h"

namespace guest {
namespace {

constexpr UINT kStringOutOfMemory = 14;
// Opcode, slot, five 16-bit metrics and eight single-byte attributes come before the face name: 1
// + 1 + 10 + 8 = 20.
constexpr std::size_t kFaceAt = 20;
constexpr std::size_t kTextHeader = 34;
constexpr std::size_t kDriverTextHeader = 30;
constexpr std::size_t kRunsAt = 13;
// One byte of table index, a 16-bit width and a 32-bit offset.
constexpr std::size_t kGlyphEntry = 7;

// ---------------------------------------------------------------- lengths

int Needs(std::span<const BYTE> bytes, std::size_t header, std::size_t total) {
  // -2 says that the bytes end before the record does; -1 is kept for records whose length cannot
  // be worked out.
  if (bytes.size() < header || bytes.size() < total) return -2;
  return static_cast<int>(total);
}

// The terminating NUL counts as part of the record: "Arial" has its NUL at index 5 of the name, so
// the length is 20 + 5 + 1 = 26.
int FaceLength(std::span<const BYTE> bytes) {
  if (bytes.size() <= kFaceAt) return -2;
  const auto face = bytes.subspan(kFaceAt);
  const auto nul = std::find(face.begin(), face.end(), BYTE{0});
  if (nul == face.end()) return -2;  // the name must end inside the packet
  return static_cast<int>(kFaceAt + static_cast<std::size_t>(nul - face.begin()) + 1);
}

// ---------------------------------------------------------------- 107

void DeleteFontSlot(FontSlot& s) {
  if (s.handle != nullptr) DeleteObject(std::exchange(s.handle, nullptr));
}

// Relies on the record ending exactly at the name's NUL, as FaceLength measures it, because the
// name's length is taken from the record's size.
int ReceiveFont(std::span<const BYTE> r) {
  const int slot = r[1];
  if (slot >= FONT_SLOTS) {
    PrintStatus(2, "Font slot %d refused.", slot);
    // A refused command still reports its full length, so that the caller can step over it to the
    // next one. The other receivers do the same.
    return static_cast<int>(r.size());
  }
  FontSlot& s = Fonts().ft[slot];
  // The old font goes before the new one is made. If creation then fails, the slot stays empty and
  // text sent to it is drawn with the font the DC already has.
  DeleteFontSlot(s);
  LOGFONT& lf = s.log;
  lf = LOGFONT{};
  lf.lfHeight = S16(r, 2);
  lf.lfWidth = S16(r, 4);
  lf.lfEscapement = S16(r, 6);
  lf.lfOrientation = S16(r, 8);
  lf.lfWeight = S16(r, 10);
  lf.lfItalic = r[12];
  lf.lfUnderline = r[13];
  lf.lfStrikeOut = r[14];
  lf.lfCharSet = r[15];
  lf.lfOutPrecision = r[16];
  lf.lfClipPrecision = r[17];
  lf.lfQuality = r[18];
  lf.lfPitchAndFamily = r[19];
  // Leaves out the final NUL, so a 26-byte record gives 26 - 20 - 1 = 5 characters, and cuts
  // longer names at FACE_CHARS. The cleared LOGFONT supplies the zeros after them.
  const std::size_t face = std::min<std::size_t>(r.size() - kFaceAt - 1, FACE_CHARS);
  std::memcpy(lf.lfFaceName, r.data() + kFaceAt, face);
  s.handle = CreateFontIndirect(&lf);
  // A second try without a face name lets GDI pick a font from the remaining attributes. The name
  // kept in the slot's log is blanked as well.
  if (s.handle == nullptr) {
    std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
    s.handle = CreateFontIndirect(&lf);
  }
  if (s.handle == nullptr) PrintStatus(1, "Failed to create the specified font");
  return static_cast<int>(r.size());
}

// ---------------------------------------------------------------- 108, 109

struct GdiText {
  int slot = 0;
  int x = 0, y = 0;
  RECT rect{};
  UINT options = 0;
  int bkMode = OPAQUE;
  int breakExtra = 0, breakCount = 0, charExtra = 0;
  COLORREF bk = 0, text = 0;
  // A view into the record, not a copy, so the record must outlive this struct.
  std::span<const BYTE> chars;
  std::vector<int> widths;  // 108 only
};

GdiText ReadGdiText(std::span<const BYTE> r) {
  GdiText t;
  t.slot = r[1];
  t.x = S16(r, 2);
  t.y = S16(r, 4);
  t.rect = RectAt(r, 6);
  const std::size_t n = U16(r, 14);
  // Other option bits from the host are dropped, so that they cannot change how ExtTextOut reads
  // the string or the widths.
  t.options = U16(r, 16) & (ETO_OPAQUE | ETO_CLIPPED);
  t.bkMode = U16(r, 18);
  t.breakExtra = S16(r, 20);
  t.breakCount = S16(r, 22);
  t.charExtra = S16(r, 24);
  t.bk = ViewerColor(U32(r, 26));
  t.text = ViewerColor(U32(r, 30));
  t.chars = r.subspan(kTextHeader, n);
  if (r[0] == 108) {
    t.widths.reserve(n);
    // The 16-bit widths follow the characters directly, without alignment: with n = 3 they lie at
    // 37, 39 and 41, and the record ends at 43.
    for (std::size_t i = 0; i < n; ++i) t.widths.push_back(S16(r, kTextHeader + n + 2 * i));
  }
  return t;
}

// The DC's text attributes, put back when the text is drawn.
class TextAttributes {
 public:
  // Reads the attributes before the drawing code changes them, so it must be constructed ahead of
  // the first Set call.
  explicit TextAttributes(HDC dc)
      : dc_(dc),
        mapMode_(GetMapMode(dc)),
        bk_(GetBkColor(dc)),
        text_(GetTextColor(dc)),
        bkMode_(GetBkMode(dc)),
        extra_(GetTextCharacterExtra(dc)) {}
  ~TextAttributes() {
    // Putting the old font back also frees the slot's font from the DC, which matters because GDI
    // does not delete a font that is still selected.
    if (font_ != nullptr) SelectObject(dc_, font_);
    SetMapMode(dc_, mapMode_);
    SetBkColor(dc_, bk_);
    SetTextColor(dc_, text_);
    SetBkMode(dc_, bkMode_);
    SetTextCharacterExtra(dc_, extra_);
    // GDI has no call that reads the justification back, so it is reset to none instead of being
    // restored.
    SetTextJustification(dc_, 0, 0);
  }
  TextAttributes(const TextAttributes&) = delete;
  TextAttributes& operator=(const TextAttributes&) = delete;
  void Select(HFONT f) {
    const HGDIOBJ old = SelectObject(dc_, f);
    // Keeps just the first font replaced, so that repeated calls still end with the DC's original
    // one.
    if (font_ == nullptr) font_ = old;
  }

 private:
  HDC dc_;
  int mapMode_;
  COLORREF bk_, text_;
  int bkMode_;
  int extra_;
  HGDIOBJ font_ = nullptr;
};

// The text's width as it will be drawn: the widths when the host gave them,
// else measured with the DC's extras.
int TextWidth(HDC dc, const GdiText& t) {
  // The sum is held between 0 and 32767, so widths that add up to a negative number count as an
  // empty extent.
  if (!t.widths.empty()) {
    long sum = 0;
    for (int w : t.widths) sum += w;
    return static_cast<int>(std::clamp<long>(sum, 0, 32767));
  }
  // The measurement includes the justification and character extra set in the DC, so
  // ReceiveTextOut sets both before it asks for the width.
  return LOWORD(GetTextExtent(dc, reinterpret_cast<LPCSTR>(t.chars.data()),
                              static_cast<int>(t.chars.size())));
}

// Takes the text by value because the screen pass shifts its coordinates; TextCommand uses the
// same unshifted text for both passes.
void ReceiveTextOut(HDC dc, GdiText t, bool offscreen) {
  const ViewState& v = View();
  if (!offscreen) {
    t.x -= v.viewOrigin.x;
    t.y -= v.viewOrigin.y;
    Offset(&t.rect, -v.viewOrigin.x, -v.viewOrigin.y);
  }
  // Declared before the attribute keeper and therefore destroyed after it: the DC has its old
  // attributes back by the time the cursor's closing call gets it.
  std::unique_ptr<CursorBracket> bracket;
  if (!offscreen)
    bracket = std::make_unique<CursorBracket>(dc, t.rect, (t.options & ETO_OPAQUE) != 0);
  TextAttributes keep(dc);
  // With an empty slot the mapping mode, font and colours stay as the DC has them, and the text is
  // still drawn.
  if (const HFONT f = Fonts().ft[t.slot].handle) {
    SetMapMode(dc, MM_TEXT);
    keep.Select(f);
    SetBkColor(dc, t.bk);
    SetTextColor(dc, t.text);
  }
  SetTextJustification(dc, t.breakExtra, t.breakCount);
  SetTextCharacterExtra(dc, t.charExtra);
  UINT options = t.options;
  // GDI fills a text background with the nearest pure colour, while a solid brush may be dithered.
  // In this mode the background is therefore painted with a brush and the text laid over it.
  if (Link().ditherTextBackgrounds && (t.bkMode == OPAQUE || (t.options & ETO_OPAQUE) != 0)) {
    SetBkMode(dc, TRANSPARENT);
    const int width = TextWidth(dc, t);
    TEXTMETRIC tm{};
    const int height = GetTextMetrics(dc, &tm) ? tm.tmHeight : 0;
    // The record's rectangle limits the background only when the text uses it.
    const bool bounded = (t.options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
    // For x = 10, a width of 100 and a rectangle ending at 80, the background stops at 80 when
    // bounded and at 110 when not.
    const int right = bounded ? std::min(t.x + width, static_cast<int>(t.rect.right)) : t.x + width;
    const int bottom =
        bounded ? std::min(t.y + height, static_cast<int>(t.rect.bottom)) : t.y + height;
    CBrush background;
    if (right > t.x && bottom > t.y && background.CreateSolidBrush(t.bk)) {
      const HGDIOBJ old = SelectObject(dc, background.GetSafeHandle());
      PatBlt(dc, t.x, t.y, right - t.x, bottom - t.y, PATCOPY);
      // The brush has to leave the DC before CBrush's destructor deletes it.
      SelectObject(dc, old);
    }
    // ETO_OPAQUE is taken out because ExtTextOut would otherwise fill the rectangle with the pure
    // colour, over the dithered background.
    options &= ETO_CLIPPED;
  } else {
    // Any mode value from the host other than OPAQUE is treated as TRANSPARENT.
    SetBkMode(dc, t.bkMode == OPAQUE ? OPAQUE : TRANSPARENT);
  }
  ExtTextOut(dc, t.x, t.y, options, &t.rect, reinterpret_cast<LPCSTR>(t.chars.data()),
             static_cast<UINT>(t.chars.size()), t.widths.empty() ? nullptr : t.widths.data());
}

int TextCommand(HDC hdc, std::span<const BYTE> r) {
  const GdiText t = ReadGdiText(r);
  if (t.slot >= FONT_SLOTS) {
    PrintStatus(2, "Text with font slot %d refused.", t.slot);
    return static_cast<int>(r.size());
  }
  // The copy is drawn in host coordinates when there is one; the window is drawn either way.
  if (HaveOffscreen()) ReceiveTextOut(View().hOffscreenDC, t, true);
  ReceiveTextOut(hdc, t, false);
  return static_cast<int>(r.size());
}

// ---------------------------------------------------------------- font blocks

FontBlock* BlockOf(int id) { return id < FONT_BLOCKS ? &Fonts().fgt[id] : nullptr; }

// Sizes the block to size + the bias; false (the block as it was) when it
// cannot be had.
bool SizeBlock(FontBlock& b, std::size_t total) {
  try {
    // New bytes are zero and existing ones are kept. When memory runs out, resize leaves the
    // vector untouched, which is what lets the caller go on with the old block.
    b.bytes.resize(total, 0);
    return true;
  } catch (const std::bad_alloc&) {
    PrintIDMessage(MB_OK, kStringOutOfMemory);
    return false;
  }
}

// The slot is emptied before the sizes are checked, so a refused or failed allocation also
// discards the block that was there.
int AllocateBlock(std::span<const BYTE> r) {
  const int id = r[1];
  FontBlock* b = BlockOf(id);
  // A maximum below the starting size is raised to that size.
  const DWORD size = U32(r, 2), maximum = std::max(U32(r, 6), size);
  if (b == nullptr) {
    PrintStatus(2, "Font block %d refused.", id);
    return static_cast<int>(r.size());
  }
  *b = FontBlock{};
  if (size > MAX_FONT_BLOCK || maximum > MAX_FONT_BLOCK) {
    PrintStatus(2, "Font block %d of %lu bytes refused.", id, static_cast<unsigned long>(maximum));
    return static_cast<int>(r.size());
  }
  if (!SizeBlock(*b, size + FONT_BLOCK_BIAS)) return static_cast<int>(r.size());
  // The stored maximum includes the bias, as does the sum GrowBlock compares with it.
  b->maximum = maximum + FONT_BLOCK_BIAS;
  b->header = U16(r, 10);
  b->tag = U16(r, 12);
  return static_cast<int>(r.size());
}

// Handles shrinking as well as growing, up to and including the maximum set at allocation.
// Contents within the new size survive; header position and tag are replaced.
int GrowBlock(std::span<const BYTE> r) {
  const int id = r[1];
  FontBlock* b = BlockOf(id);
  const DWORD size = U32(r, 2);
  if (b == nullptr || !b->Exists() || std::size_t{size} + FONT_BLOCK_BIAS > b->maximum) {
    PrintStatus(2, "Font block %d not resized to %lu bytes.", id, static_cast<unsigned long>(size));
    return static_cast<int>(r.size());
  }
  if (!SizeBlock(*b, size + FONT_BLOCK_BIAS)) return static_cast<int>(r.size());
  b->header = U16(r, 10);
  b->tag = U16(r, 12);
  return static_cast<int>(r.size());
}

int RemoveBlock(std::span<const BYTE> r) {
  // An unknown id is ignored, and removing an empty block again changes nothing.
  if (FontBlock* b = BlockOf(r[1])) *b = FontBlock{};
  return static_cast<int>(r.size());
}

// ---------------------------------------------------------------- 176, 177

bool BigFontDisplay() { return Link().localFontType != 0; }

// The host counts offsets without the bias that precedes its data here. Zero means that the item
// is absent, so it must stay zero and not turn into a plausible offset.
void BiasIfSet(BYTE* header, std::size_t at) {
  const DWORD v = kernel::GetLe32(header + at);
  if (v != 0) kernel::PutLe32(header + at, v + FONT_BLOCK_BIAS);
}

int FontInfo(std::span<const BYTE> r) {
  FontBlock* b = BlockOf(r[1]);
  // The whole header has to fit in the block at its current size, since it is copied in one piece.
  if (b == nullptr || !b->Exists() || b->bytes.size() < b->HeaderAt() + gdi::drv::kFontInfoSize) {
    PrintStatus(2, "Font information for block %d refused.", r[1]);
    return static_cast<int>(r.size());
  }
  BYTE* h = b->bytes.data() + b->HeaderAt();
  std::memcpy(h, r.data() + 3, gdi::drv::kFontInfoSize);
  const bool big = BigFontDisplay();
  if (r[2] == 0 && big) {
    // A 2.x header on a 3.0 display: its extension was the start of the
    // 2.x character table.
    std::memset(h + gdi::drv::kDfFlags, 0, 30);
    // A pixel width of zero is how a font header marks a proportional font; the flags become 2 for
    // that and 1 for fixed pitch.
    const bool proportional = U16(r, 3 + gdi::drv::kDfPixWidth) == 0;
    kernel::PutLe32(h + gdi::drv::kDfFlags, proportional ? 2 : 1);
  }
  kernel::PutLe16(b->bytes.data() + 4, U16(r, 87));
  // The bits' place as an offset in the block: an address would not fit.
  kernel::PutLe32(h + gdi::drv::kDfBitsPointer, kernel::GetLe32(h + gdi::drv::kDfBitsOffset) + FONT_BLOCK_BIAS);
  // Has to follow the line that derives the bits pointer: that line adds the bias to the raw bits
  // offset, and after this loop it would add it a second time.
  for (std::size_t at : {gdi::drv::kDfFace, gdi::drv::kDfDevice, gdi::drv::kDfBitsOffset})
    BiasIfSet(h, at);
  // This version word later tells GlyphEntries and DrawDriverText which character table layout the
  // block has.
  kernel::PutLe16(b->bytes.data(), big ? 0x0300 : 0x0200);
  return static_cast<int>(r.size());
}

int GlyphEntries(std::span<const BYTE> r) {
  FontBlock* b = BlockOf(r[1]);
  const std::size_t n = U16(r, 2);
  if (b == nullptr || !b->Exists()) return static_cast<int>(r.size());
  // A version word of zero means that command 176 has not filled the header yet. The display type
  // then decides, as it will when FontInfo writes the word.
  const bool big = U16(b->bytes, 0) == 0x0300 || (U16(b->bytes, 0) == 0 && BigFontDisplay());
  const std::size_t table = b->HeaderAt() + (big ? gdi::drv::kTable3 : gdi::drv::kTable2);
  const std::size_t entry = big ? gdi::drv::kEntry3 : gdi::drv::kEntry2;
  for (std::size_t i = 0; i < n; ++i) {
    // The second entry (i = 1) starts at 4 + 7 = 11, with its index at 11, its width at 12 and its
    // offset at 14.
    const std::size_t at = 4 + kGlyphEntry * i;
    const std::size_t to = table + entry * r[at];
    // Added in 64 bits so that a large offset cannot wrap round and pass the range test below.
    const std::uint64_t offset = std::uint64_t{U32(r, at + 3)} + FONT_BLOCK_BIAS;
    // Skips just the entry that would fall outside the block or whose offset does not fit its
    // field, 16 bits in the small layout and 32 in the big one. The rest are still stored.
    if (to + entry > b->bytes.size() || (!big && offset > 0xFFFF) || offset > 0xFFFFFFFFu) continue;
    BYTE* p = b->bytes.data() + to;
    kernel::PutLe16(p, U16(r, at + 1));
    if (big)
      kernel::PutLe32(p + 2, static_cast<DWORD>(offset));
    else
      kernel::PutLe16(p + 2, static_cast<unsigned>(offset));
  }
  return static_cast<int>(r.size());
}

// ---------------------------------------------------------------- 182, 185

// Copies the runs into the range; a run that would leave the range or the
// runs' bytes ends them.
void ExpandBlock(std::span<const BYTE> runs, std::span<BYTE> range) {
  // Each run is a 16-bit count, a 16-bit destination and the bytes themselves. A count of 3 with
  // destination 16 fills range bytes 16 to 18, and the next run starts 7 bytes on.
  std::size_t at = 0;
  while (at + 4 <= runs.size()) {
    const std::size_t count = U16(runs, at), to = U16(runs, at + 2);
    // A zero count ends the list early; fewer than four bytes left over end it too.
    if (count == 0) return;
    // Runs already copied stay in place when a later one is refused.
    if (at + 4 + count > runs.size() || to + count > range.size()) {
      PrintStatus(2, "Glyph run of %d bytes at %d refused.", static_cast<int>(count),
                  static_cast<int>(to));
      return;
    }
    std::memcpy(range.data() + to, runs.data() + at + 4, count);
    at += 4 + count;
  }
}

int FontGlyphs(std::span<const BYTE> r) {
  FontBlock* b = BlockOf(r[1]);
  const std::uint64_t from = std::uint64_t{U32(r, 3)} + FONT_BLOCK_BIAS;
  const std::size_t length = U16(r, 7);
  if (b == nullptr || !b->Exists()) return static_cast<int>(r.size());
  if (U16(r, 11) != b->tag) GENDEBUGINTERRUPT(0);
  if (from + length > b->bytes.size()) {
    PrintStatus(2, "Glyph range of %d bytes refused.", static_cast<int>(length));
    return static_cast<int>(r.size());
  }
  const std::span<BYTE> range(b->bytes.data() + from, length);
  // With 182 the bytes that no run covers become zero; with 185 they keep their contents, so it
  // can patch a range already loaded.
  if (r[0] == 182) std::fill(range.begin(), range.end(), BYTE{0});
  ExpandBlock(r.subspan(kRunsAt), range);
  return static_cast<int>(r.size());
}

// ---------------------------------------------------------------- 186, 187

// A logical colour as the driver takes it: palette-index form with 0xFF00
// in the high word, palette-relative form without its top byte.
DWORD ForDriver(DWORD color) {
  // For example, 0x01000005 becomes 0xFF000005, and 0x02112233 becomes 0x00112233. Plain RGB
  // values pass through.
  switch (color >> 24) {
    case 1: return 0xFF000000u | (color & 0xFFFF);
    case 2: return color & 0x00FFFFFF;
    default: return color;
  }
}

int ReceiveDrawmode(std::span<const BYTE> r) {
  const int slot = r[1];
  if (slot >= DRAW_MODES) return static_cast<int>(r.size());
  DrawModeSlot& s = Fonts().dmtable[slot];
  std::memcpy(s.dm.data(), r.data() + 2, DRAWMODE_SIZE);
  // Bytes 24 and 28 of the draw mode hold the logical background and text colours.
  DWORD bk = kernel::GetLe32(s.dm.data() + 24), text = kernel::GetLe32(s.dm.data() + 28);
  if (View().hPalette == nullptr) {
    bk = ViewerColor(bk);
    text = ViewerColor(text);
  }
  // Kept before ForDriver rewrites it, because PaintBackground hands this value to
  // CreateSolidBrush, which expects an ordinary COLORREF.
  s.keptBackground = bk;
  kernel::PutLe32(s.dm.data() + 24, ForDriver(bk));
  kernel::PutLe32(s.dm.data() + 28, ForDriver(text));
  return static_cast<int>(r.size());
}

int ReceiveTextXForm(std::span<const BYTE> r) {
  const int slot = r[1];
  // Stored as raw bytes and decoded each time DrawDriverText uses it.
  if (slot < TEXT_XFORMS) std::memcpy(Fonts().txftable[slot].data(), r.data() + 2, TEXTXFORM_SIZE);
  return static_cast<int>(r.size());
}

// ---------------------------------------------------------------- 180, 181

RECT Limited(RECT r, const RECT& host) {
  // The result can be inverted when the rectangle lies wholly off the host screen; DrawDriverText
  // tests its clip for that before drawing.
  r.left = std::max(r.left, LONG{0});
  r.top = std::max(r.top, LONG{0});
  r.right = std::min(r.right, host.right);
  r.bottom = std::min(r.bottom, host.bottom);
  return r;
}

bool Misses(const RECT& a, const RECT& clip) {
  // Right and bottom edges are exclusive, so rectangles that merely touch count as missing each
  // other.
  return a.left >= clip.right || a.top >= clip.bottom || a.right <= clip.left ||
         a.bottom <= clip.top;
}

RECT Intersection(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // Every empty result becomes all zeros, so callers may test a single dimension.
  if (r.left >= r.right || r.top >= r.bottom) r = RECT{};
  return r;
}

RECT Union(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

struct DriverText {
  int block = 0, x = 0, y = 0, xform = 0, mode = 0;
  bool clipped = false, opaqued = false;
  RECT clip{}, opaque{};
  int count = 0;
  UINT options = 0;
  // Points into the record and is valid only as long as the record's bytes are.
  const char* chars = nullptr;
  std::vector<short> widths;
};

DriverText ReadDriverText(std::span<const BYTE> r) {
  DriverText t;
  t.block = r[1];
  t.x = S16(r, 2);
  t.y = S16(r, 4);
  t.xform = r[6];
  t.mode = r[7];
  t.clipped = r[8] != 0;
  t.opaqued = r[9] != 0;
  t.clip = RectAt(r, 10);
  t.opaque = RectAt(r, 18);
  t.count = S16(r, 26);
  t.options = U16(r, 28);
  t.chars = reinterpret_cast<const char*>(r.data() + kDriverTextHeader);
  // Only 180 carries widths, placed straight after the characters: with a count of 4 they start at
  // 34 and the record ends at 42.
  if (r[0] == 180 && t.count > 0) {
    const std::size_t n = static_cast<std::size_t>(t.count);
    for (std::size_t i = 0; i < n; ++i)
      t.widths.push_back(static_cast<short>(S16(r, kDriverTextHeader + n + 2 * i)));
  }
  return t;
}

// Paints a rectangle of the copy in the text's background.
void PaintBackground(HDC dc, const RECT& rc, const RECT& clip, const DrawModeSlot& slot,
                     const gdi::drv::FontView& font, const gdi::drv::DrawMode& mode) {
  const RECT r = Intersection(rc, clip);
  // Testing the width is enough, because Intersection zeroes all four sides when either dimension
  // is empty.
  if (r.right <= r.left) return;
  if (Link().ditherTextBackgrounds) {
    CBrush brush;
    if (!brush.CreateSolidBrush(slot.keptBackground)) return;
    const HGDIOBJ old = SelectObject(dc, brush.GetSafeHandle());
    PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, PATCOPY);
    SelectObject(dc, old);
  } else {
    // An empty string with ETO_OPAQUE makes the driver fill the rectangle in the mode's background
    // colour and draw no glyphs.
    gdi::drv::ExtTextOut(dc, r.left, r.top, &clip, "", 0, font, mode, nullptr, nullptr, &r,
                         ETO_OPAQUE);
  }
}

// Answers the rectangle of the copy that may have changed, in host coordinates, or an empty one
// when nothing was drawn. The caller must already have checked the indexes, the block, the count
// and the off-screen copy.
RECT DrawDriverText(const DriverText& t, const FontBlock& b) {
  const ViewState& v = View();
  const HDC dc = v.hOffscreenDC;
  DrawModeSlot& slot = Fonts().dmtable[t.mode];
  const auto& xfBytes = Fonts().txftable[t.xform];
  const RECT host{0, 0, v.gUserWidth, v.gUserHeight};
  RECT clip = t.clipped ? Limited(t.clip, host) : host;
  std::optional<RECT> opaque;
  if (t.opaqued) opaque = Limited(t.opaque, host);

  gdi::drv::DrawMode mode =
      gdi::drv::DrawMode::FromBytes(std::span<const BYTE, DRAWMODE_SIZE>(slot.dm));
  // The host's logical colours are turned into this DC's physical ones before the mode is used,
  // and the result is written back to the slot.
  gdi::drv::ColorInfo(dc, mode.logicalBkColor, &mode.bkColor);
  gdi::drv::ColorInfo(dc, mode.logicalTextColor, &mode.textColor);
  mode.ToBytes(std::span<BYTE, DRAWMODE_SIZE>(slot.dm));
  const gdi::drv::TextXform xform =
      gdi::drv::TextXform::FromBytes(std::span<const BYTE, TEXTXFORM_SIZE>(xfBytes));
  const gdi::drv::FontView font{b.bytes, b.HeaderAt(), U16(b.bytes, 0) == 0x0300};

  // Measured with the widths it is drawn with, so that the background and
  // the touched rectangle cover it.
  const short* widths = t.widths.empty() ? nullptr : t.widths.data();
  // A negative count asks for the extent without drawing: width in the low word, height in the
  // high word.
  const DWORD extent = gdi::drv::ExtTextOut(dc, t.x, t.y, nullptr, t.chars, -t.count, font, mode,
                                            &xform, widths, nullptr, 0);
  const RECT text{t.x, t.y, t.x + LOWORD(extent), t.y + HIWORD(extent)};
  // ETO_CLIPPED makes the opaque rectangle a clip as well, even when ETO_OPAQUE is not set. This
  // must come before that rectangle is cut or dropped below.
  if ((t.options & ETO_CLIPPED) != 0 && opaque) clip = Intersection(clip, *opaque);
  const bool opaqueUsed = (t.options & ETO_OPAQUE) != 0 && opaque.has_value();
  if (opaqueUsed)
    opaque = Intersection(*opaque, clip);
  else
    opaque.reset();
  if (clip.left >= clip.right || clip.top >= clip.bottom) return RECT{};
  const bool textOutside = Misses(text, clip);
  const bool opaqueOutside = !opaque || Misses(*opaque, clip);
  // The opaque rectangle may be visible when the text is not, so both have to miss the clip before
  // the command is skipped.
  if (textOutside && opaqueOutside) return RECT{};

  // If no screen DC can be had, the capabilities stay zero and the background is painted
  // separately below.
  int caps = 0;
  if (const HDC screen = GetDC(nullptr)) {
    caps = GetDeviceCaps(screen, RASTERCAPS);
    ReleaseDC(nullptr, screen);
  }
  // Without RC_OP_DX_OUTPUT the display driver does not offer opaque text with a width array, so
  // background and glyphs are drawn in separate steps.
  const bool paintsItself = (caps & RC_OP_DX_OUTPUT) == 0 || Link().ditherTextBackgrounds;
  if (paintsItself && (mode.bkMode == OPAQUE || opaqueUsed)) {
    if (opaqueUsed) {
      const RECT area = opaque ? *opaque : text;
      if (!Misses(area, clip)) PaintBackground(dc, area, clip, slot, font, mode);
    }
    // The order matters: the opaque rectangle, then the text's own background, then the glyphs on
    // top.
    if (mode.bkMode == OPAQUE && !textOutside) PaintBackground(dc, text, clip, slot, font, mode);
    if (!textOutside) {
      // A transparent copy of the mode keeps the glyph pass from painting over the background just
      // laid down; the original mode is left as it was.
      gdi::drv::DrawMode see = mode;
      see.bkMode = TRANSPARENT;
      gdi::drv::ExtTextOut(dc, t.x, t.y, &clip, t.chars, t.count, font, see, &xform, widths,
                           nullptr, 0);
    }
  } else {
    gdi::drv::ExtTextOut(dc, t.x, t.y, &clip, t.chars, t.count, font, mode, &xform, widths,
                         opaque ? &*opaque : nullptr, t.options & (ETO_OPAQUE | ETO_CLIPPED));
  }
  // Text at (10,10)-(60,22) with an opaque rectangle (0,8)-(50,24) gives (0,8)-(60,24); a clip
  // ending at x = 55 cuts that to (0,8)-(55,24).
  RECT touched = text;
  if (opaqueUsed && opaque) touched = Union(touched, *opaque);
  return Intersection(touched, clip);
}

int DriverTextCommand(HDC hdc, std::span<const BYTE> r) {
  RECT touched{};
  const int n = ReceiveDispTextOut(r, &touched);
  // When nothing was touched, the window and the remote cursor are left alone.
  if (touched.right <= touched.left || touched.bottom <= touched.top || !HaveOffscreen()) return n;
  const ViewState& v = View();
  RECT onScreen = touched;
  // With the view origin at x = 100, a touched left edge of 120 lands at 20 in the window, while
  // the source keeps the host coordinate 120.
  Offset(&onScreen, -v.viewOrigin.x, -v.viewOrigin.y);
  CursorBracket bracket(hdc, onScreen, true);
  BitBlt(hdc, onScreen.left, onScreen.top, onScreen.right - onScreen.left,
         onScreen.bottom - onScreen.top, v.hOffscreenDC, touched.left, touched.top, SRCCOPY);
  return n;
}

}  // namespace

// ---------------------------------------------------------------- state

FontState::~FontState() {
  // Only the GDI fonts need explicit deletion; the blocks' byte vectors free themselves.
  for (FontSlot& s : ft) DeleteFontSlot(s);
}

FontState& Fonts() { return kernel::TaskState<FontState>(); }

int FontCommandLength(std::span<const BYTE> bytes) {
  if (bytes.empty()) return -2;
  switch (bytes[0]) {
    case 107: return FaceLength(bytes);
    case 108:
    case 109: {
      if (bytes.size() < kTextHeader) return -2;
      // Each character takes one byte, plus two for its width in 108: five characters make 34 + 15
      // = 49 bytes, or 39 in 109.
      const std::size_t n = U16(bytes, 14);
      return Needs(bytes, kTextHeader, kTextHeader + n * (bytes[0] == 108 ? 3 : 1));
    }
    case 177: {
      if (bytes.size() < 4) return -2;
      return Needs(bytes, 4, 4 + kGlyphEntry * std::size_t{U16(bytes, 2)});
    }
    case 180:
    case 181: {
      if (bytes.size() < kDriverTextHeader) return -2;
      const int n = S16(bytes, 26);
      if (n < 0) return -1;  // a negative count cannot be stepped over
      return Needs(bytes, kDriverTextHeader,
                   kDriverTextHeader + static_cast<std::size_t>(n) * (bytes[0] == 180 ? 3 : 1));
    }
    case 182:
    case 185: {
      if (bytes.size() < kRunsAt) return -2;
      return Needs(bytes, kRunsAt, kRunsAt + std::size_t{U16(bytes, 9)});
    }
    // Commands 159, 176, 183, 184, 186 and 187 also end here: they have receivers below, but this
    // function does not measure them.
    default: return -1;
  }
}

int ReceiveDispTextOut(std::span<const BYTE> r, RECT* out) {
  *out = RECT{};
  const DriverText t = ReadDriverText(r);
  const int consumed = static_cast<int>(r.size());
  // The three indexes come straight from the record's bytes, so they are checked before any table
  // is touched.
  if (t.block >= FONT_BLOCKS || t.xform >= TEXT_XFORMS || t.mode >= DRAW_MODES) {
    PrintStatus(2, "Driver text refused: block %d, transform %d, draw mode %d.", t.block, t.xform,
                t.mode);
    return consumed;
  }
  const FontBlock& b = Fonts().fgt[t.block];
  // These cases consume the record quietly and leave the answer empty, which tells
  // DriverTextCommand to copy nothing.
  if (!b.Exists() || t.count <= 0 || !HaveOffscreen()) return consumed;
  *out = DrawDriverText(t, b);
  return consumed;
}

// Expects exactly one complete record and answers the number of bytes consumed; an opcode without
// a receiver is stepped over whole.
int ReceiveFontCommand(HDC hdc, std::span<const BYTE> r) {
  switch (r[0]) {
    case 107: return ReceiveFont(r);
    case 108:
    case 109: return TextCommand(hdc, r);
    case 159: return RemoveBlock(r);
    case 176: return FontInfo(r);
    case 177: return GlyphEntries(r);
    case 180:
    case 181: return DriverTextCommand(hdc, r);
    case 182:
    case 185: return FontGlyphs(r);
    case 183: return AllocateBlock(r);
    case 184: return GrowBlock(r);
    case 186: return ReceiveDrawmode(r);
    case 187: return ReceiveTextXForm(r);
    default: return static_cast<int>(r.size());
  }
}

// Font blocks, draw modes and transforms stay, so driver text still works afterwards, whereas 108
// and 109 need their fonts sent again by 107.
void ReleaseFonts() {
  for (FontSlot& s : Fonts().ft) DeleteFontSlot(s);
}

// Empties the blocks too, after which driver text is skipped until the host allocates and fills
// them anew. Draw modes and transforms are kept.
void RemoveFontResources() {
  ReleaseFonts();
  for (FontBlock& b : Fonts().fgt) b = FontBlock{};
}

}  // namespace guest
