/*
 * Draws or measures a string from a raster font held in a byte block, and converts colours to and
 * from surface pixels. ExtTextOut loads the font, works out which styles must be simulated and
 * lays the characters out along a pen; a measuring call stops there. To draw, the glyph bits are
 * first merged into one off-screen image and then painted through the clip, so a pixel shared by
 * overlapping characters goes through the raster operation once. Size limits are tested before
 * that image is allocated. The record converters read and write fields at fixed little-endian
 * offsets.
 */
#include "platform/gdi/drvtext.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/gdi/font.h"
#include "platform/gdi/raster_impl.h"
#include "platform/gdi/text.h"
#include "platform/kernel/lebytes.h"

namespace gdi::drv {
namespace {

// The cast to short restores the sign: bytes FF FF give -1, not 65535.
int S16(std::span<const BYTE> b, std::size_t at) { return static_cast<short>(kernel::GetLe16(b, at)); }

// The ink of a whole string is built first; a string wider than this is
// not drawn.
constexpr std::int64_t kMaxInkPixels = std::int64_t{1} << 24;
// Characters that do not overlap cover no more cells than the ink has pixels, so for them the ink
// limit is the one that decides.
static_assert(kMaxGlyphCells >= kMaxInkPixels, "a string that fills its ink must be drawn");

struct Glyph {
  int width = 0;
  std::size_t offset = 0;
  bool hasBits = false;  // its columns lie inside the block
};

// The font's fields, read and checked once per call.
class Font {
 public:
  // Must succeed before any other method is used; after false the fields may be only partly set.
  // The header is compared with the block size before the subtraction, which would otherwise wrap
  // around. A cell taller than the block is refused because even one byte column takes height
  // bytes.
  bool Load(const FontView& v) {
    block_ = v.block;
    big_ = v.bigFont;
    header_ = v.header;
    if (header_ > block_.size() || block_.size() - header_ < kFontInfoSize) return false;
    const auto h = block_.subspan(header_, kFontInfoSize);
    height_ = kernel::GetLe16(h, kDfPixHeight);
    if (height_ < 1 || height_ > kMaxCellHeight ||
        static_cast<std::size_t>(height_) > block_.size())
      return false;
    ascent_ = std::clamp(static_cast<int>(kernel::GetLe16(h, kDfAscent)), 0, height_);
    first_ = h[kDfFirstChar];
    last_ = h[kDfLastChar];
    // Kept as int so that the sum cannot wrap: first 200 plus 100 gives 300, which Of rejects as
    // outside the range and which no text byte equals.
    defaultChar_ = first_ + h[kDfDefaultChar];
    breakChar_ = first_ + h[kDfBreakChar];
    italic_ = h[kDfItalic] != 0;
    weight_ = kernel::GetLe16(h, kDfWeight);
    return true;
  }

  // Falls back to the default character, then to an empty glyph of width 0 if that is out of range
  // too. A glyph whose columns leave the block keeps its width but not hasBits, so it moves the
  // pen and paints nothing.
  Glyph Of(BYTE c) const {
    int ch = c;
    if (ch < first_ || ch > last_) ch = defaultChar_;
    if (ch < first_ || ch > last_) return {};
    // In the 3.0 layout with header 0 and first character 32, character 65 has its entry at 82 +
    // 33 * 6 = 280.
    const std::size_t entry = header_ + (big_ ? kTable3 : kTable2) +
                              static_cast<std::size_t>(ch - first_) * (big_ ? kEntry3 : kEntry2);
    if (entry > block_.size() || block_.size() - entry < (big_ ? kEntry3 : kEntry2)) return {};
    Glyph g;
    g.width = kernel::GetLe16(block_, entry);
    g.offset = big_ ? kernel::GetLe32(block_, entry + 2) : kernel::GetLe16(block_, entry + 2);
    const std::size_t bytes =
        static_cast<std::size_t>((g.width + 7) / 8) * static_cast<std::size_t>(height_);
    g.hasBits = g.width > 0 && g.offset <= block_.size() && block_.size() - g.offset >= bytes;
    return g;
  }

  // Bit (x, row) of a glyph whose columns lie inside the block.
  bool Bit(const Glyph& g, int x, int row) const {
    // Glyph bytes run down one 8-pixel column before the next starts. With height 16, pixel x 10
    // in row 3 is byte 16 + 3 = 19 of the glyph, bit 5. Call it only when hasBits is set, as
    // nothing is checked here.
    const std::size_t at = g.offset +
                           static_cast<std::size_t>(x / 8) * static_cast<std::size_t>(height_) +
                           static_cast<std::size_t>(row);
    return ((block_[at] >> (7 - (x & 7))) & 1) != 0;
  }

  int Height() const { return height_; }
  int Ascent() const { return ascent_; }
  int BreakChar() const { return breakChar_; }
  bool Italic() const { return italic_; }
  int Weight() const { return weight_; }

 private:
  std::span<const BYTE> block_;
  std::size_t header_ = 0;
  bool big_ = false;
  int height_ = 0, ascent_ = 0, first_ = 0, last_ = 0, defaultChar_ = 0, breakChar_ = 0,
      weight_ = 0;
  bool italic_ = false;
};

// What the transform asks the raster font to simulate.
struct Simulation {
  int bold = 0;   // extra pixels each set bit is repeated to the right
  int slant = 0;  // the top row's shift for italic
  bool underline = false;
  bool strikeOut = false;
  int Overhang() const { return bold + slant; }
};

// Simulates only what the font lacks: a font already semibold or italic is not thickened or
// slanted again. Without a transform nothing is simulated.
Simulation SimulationOf(const Font& f, const TextXform* x) {
  Simulation s;
  if (x == nullptr) return s;
  if (x->weight >= FW_SEMIBOLD && f.Weight() < FW_SEMIBOLD) s.bold = 1;
  if (x->italic != 0 && !f.Italic()) s.slant = (f.Height() - 1) / 2;
  s.underline = x->underline != 0;
  s.strikeOut = x->strikeOut != 0;
  return s;
}

struct Placed {
  std::vector<int> pos;  // pen offset of each character
  std::vector<Glyph> glyphs;
  int advance = 0;  // where the pen ends
};

// Fills pos and glyphs in step, one entry a character, which MakeInk relies on. The mode is not
// changed, so each call starts from the same breakErr.
Placed Place(const Font& f, const BYTE* text, int count, const DrawMode& m, const short* widths) {
  Placed p;
  p.pos.reserve(static_cast<std::size_t>(count));
  p.glyphs.reserve(static_cast<std::size_t>(count));
  int pen = 0;
  int err = m.breakErr;
  for (int i = 0; i < count; ++i) {
    const Glyph g = f.Of(text[i]);
    p.pos.push_back(pen);
    p.glyphs.push_back(g);
    int step = g.width;
    if (widths != nullptr) {
      step = widths[i];
    } else {
      step += m.charExtra;
      if (text[i] == f.BreakChar() && m.breakCount > 0) {
        // The remainder goes one pixel at a time to the breaks where the
        // running error runs out.
        step += m.breakExtra;
        // With breakErr 3, breakCount 3 and breakRem 2, err goes to 1, then -1 (extra pixel, back
        // to 2), then 0 (extra pixel, back to 3): three breaks share two pixels.
        err -= m.breakRem;
        if (err <= 0) {
          ++step;
          err += m.breakCount;
        }
      }
    }
    // Keeping the pen in 16-bit range bounds the positions, so the int sums in MakeInk cannot
    // overflow.
    pen = std::clamp(pen + step, -32768, 32767);
  }
  p.advance = pen;
  return p;
}

// The string's ink, a byte a pixel, left edge at pen offset left.
struct Ink {
  int left = 0;
  int width = 0;
  int height = 0;
  std::vector<BYTE> bits;
  // Only the column is checked; the caller must keep row within the height.
  void Set(int x, int row) {
    const int i = x - left;
    if (i >= 0 && i < width) bits[static_cast<std::size_t>(row) * width + i] = 1;
  }
  bool At(int i, int row) const { return bits[static_cast<std::size_t>(row) * width + i] != 0; }
};

// The glyph cells a string paints, each repeated for the bold pixels.
std::int64_t GlyphCells(const Font& f, const Placed& p, const Simulation& sim) {
  std::int64_t cells = 0;
  for (const Glyph& g : p.glyphs)
    if (g.hasBits) cells += std::int64_t{g.width} * f.Height() * (1 + sim.bold);
  return cells;
}

bool MakeInk(const Font& f, const Placed& p, const Simulation& sim, Ink* ink) {
  // Characters that overlap (zero or negative advances) stack their cells
  // on the same ink: the image alone does not bound the work.
  if (GlyphCells(f, p, sim) > kMaxGlyphCells) return false;
  // The ink spans pen offset 0, the final pen and each glyph's cell, since a negative advance can
  // put a glyph left of the start or beyond the final pen.
  int lo = 0, hi = std::max(p.advance, 0);
  for (std::size_t i = 0; i < p.pos.size(); ++i) {
    lo = std::min(lo, p.pos[i]);
    hi = std::max(hi, p.pos[i] + p.glyphs[i].width);
  }
  hi += sim.Overhang();
  ink->left = lo;
  ink->width = hi - lo;
  ink->height = f.Height();
  // Multiplied in 64 bits and tested before the allocation. At height 1024 the ink may be at most
  // 16384 pixels wide.
  if (std::int64_t{ink->width} * ink->height > kMaxInkPixels) return false;
  ink->bits.assign(static_cast<std::size_t>(ink->width) * static_cast<std::size_t>(ink->height), 0);
  for (std::size_t i = 0; i < p.pos.size(); ++i) {
    const Glyph& g = p.glyphs[i];
    if (!g.hasBits) continue;
    for (int row = 0; row < f.Height(); ++row) {
      // The shift drops by one pixel every two rows: for height 16 it is 7 at the top row and 0 in
      // the last two.
      const int shift = sim.slant > 0 ? (f.Height() - 1 - row) / 2 : 0;
      for (int x = 0; x < g.width; ++x) {
        if (!f.Bit(g, x, row)) continue;
        for (int b = 0; b <= sim.bold; ++b) ink->Set(p.pos[i] + x + shift + b, row);
      }
    }
  }
  const int lineEnd = std::max(p.advance, 0) + sim.Overhang();
  auto rule = [&](int row) {
    for (int x = 0; x < lineEnd; ++x) ink->Set(x, row);
  };
  // Both rows are clamped into the cell because Set does not check them. With ascent 12 and height
  // 16 the underline is row 13 and the strikeout row 12 - 14 / 3 = 8.
  if (sim.underline) rule(std::min(f.Ascent() + 1, f.Height() - 1));
  if (sim.strikeOut) rule(std::max(f.Ascent() - (f.Ascent() + 2) / 3, 0));
  return true;
}

// Device rectangle to surface rectangle.
RECT OnSurface(const DC& dc, const RECT& r) {
  const RECT n = NormalizeRect(r);
  return RECT{n.left + dc.origin.x, n.top + dc.origin.y, n.right + dc.origin.x,
              n.bottom + dc.origin.y};
}

void Fill(DC& dc, const Region& clip, const RECT& device, DWORD pixel) {
  const RECT r = IntersectRects(OnSurface(dc, device), clip.Box());
  Surface& s = *dc.surface;
  const DWORD px = pixel & s.Mask();
  for (int y = r.top; y < r.bottom; ++y)
    ForEachClipped(clip, Span{y, r.left, r.right}, [&](int yy, int x0, int x1) {
      // The end pointer is counted from the row's start because x1 is exclusive and may be one
      // past the last pixel.
      std::fill(&s.At(x0, yy), &s.At(0, yy) + x1, px);
    });
}

// Combines the text colour with the surface only where ink is set; other pixels keep the
// background. The mask drops bits outside the pixel format that an inverting operation would set.
void PaintInk(DC& dc, const Region& clip, const Ink& ink, int x, int y, const DrawMode& m) {
  Surface& s = *dc.surface;
  const DWORD mask = s.Mask();
  const int sx = x + ink.left + dc.origin.x, sy = y + dc.origin.y;
  for (int row = 0; row < ink.height; ++row) {
    ForEachClipped(clip, Span{sy + row, sx, sx + ink.width}, [&](int yy, int x0, int x1) {
      for (int xx = x0; xx < x1; ++xx)
        if (ink.At(xx - sx, row))
          s.At(xx, yy) = ApplyRop2(m.rop2, m.textColor, s.At(xx, yy)) & mask;
    });
  }
}

}  // namespace

DrawMode DrawMode::FromBytes(std::span<const BYTE, kSize> b) {
  DrawMode m;
  m.rop2 = S16(b, 0);
  m.bkMode = S16(b, 2);
  m.bkColor = kernel::GetLe32(b, 4);
  m.textColor = kernel::GetLe32(b, 8);
  m.totalBreakExtra = S16(b, 12);
  m.breakExtra = S16(b, 14);
  m.breakErr = S16(b, 16);
  m.breakRem = S16(b, 18);
  m.breakCount = S16(b, 20);
  m.charExtra = S16(b, 22);
  m.logicalBkColor = kernel::GetLe32(b, 24);
  m.logicalTextColor = kernel::GetLe32(b, 28);
  return m;
}

void DrawMode::ToBytes(std::span<BYTE, kSize> b) const {
  kernel::PutLe16(b, 0, rop2);
  kernel::PutLe16(b, 2, bkMode);
  kernel::PutLe32(b, 4, bkColor);
  kernel::PutLe32(b, 8, textColor);
  kernel::PutLe16(b, 12, totalBreakExtra);
  kernel::PutLe16(b, 14, breakExtra);
  kernel::PutLe16(b, 16, breakErr);
  kernel::PutLe16(b, 18, breakRem);
  kernel::PutLe16(b, 20, breakCount);
  kernel::PutLe16(b, 22, charExtra);
  kernel::PutLe32(b, 24, logicalBkColor);
  kernel::PutLe32(b, 28, logicalTextColor);
}

// The fields are packed: five single bytes from offset 10 put accelerator at the odd offset 15, so
// the record is read by offset and not by casting.
TextXform TextXform::FromBytes(std::span<const BYTE, kSize> b) {
  TextXform x;
  x.height = S16(b, 0);
  x.width = S16(b, 2);
  x.escapement = S16(b, 4);
  x.orientation = S16(b, 6);
  x.weight = S16(b, 8);
  x.italic = b[10];
  x.underline = b[11];
  x.strikeOut = b[12];
  x.outPrecision = b[13];
  x.clipPrecision = b[14];
  x.accelerator = kernel::GetLe16(b, 15);
  x.overhang = S16(b, 17);
  return x;
}

DWORD ExtTextOut(HDC hdc, int x, int y, const RECT* clip, const char* text, int count,
                 const FontView& font, const DrawMode& mode, const TextXform* xform,
                 const short* widths, const RECT* opaque, UINT options) {
  const std::shared_ptr<DC> dc = FindDC(hdc);
  Font f;
  if (!dc || dc->meta || !f.Load(font) || (count != 0 && text == nullptr)) return 0;
  const bool measureOnly = count < 0;
  // The limit is applied before the sign is turned, because negating the lowest int would
  // overflow.
  const int n = measureOnly ? -std::max(count, -32767) : count;
  const auto* bytes = reinterpret_cast<const BYTE*>(text);
  const Simulation sim = SimulationOf(f, xform);
  const Placed placed = Place(f, bytes, n, mode, widths);
  const int width = std::clamp(placed.advance + (n > 0 ? sim.Overhang() : 0), 0, 0xFFFF);
  const DWORD extent = MAKELONG(static_cast<WORD>(width), static_cast<WORD>(f.Height()));
  if (measureOnly || !dc->surface) return extent;

  Region region = dc->EffectiveClip();
  if (clip != nullptr) region = region.Intersect(Region(OnSurface(*dc, *clip)));
  if ((options & ETO_OPAQUE) != 0 && opaque != nullptr) Fill(*dc, region, *opaque, mode.bkColor);
  if (n == 0) return extent;
  Ink ink;
  // Built before the text's background is filled, so a string that is too large leaves its cell
  // untouched.
  if (!MakeInk(f, placed, sim, &ink)) return 0;
  if (mode.bkMode == OPAQUE) Fill(*dc, region, RECT{x, y, x + width, y + f.Height()}, mode.bkColor);
  PaintInk(*dc, region, ink, x, y, mode);
  return extent;
}

COLORREF ColorInfo(HDC hdc, DWORD color, DWORD* physical) {
  const std::shared_ptr<DC> dc = FindDC(hdc);
  if (!dc) return 0;
  // A zero answer can mean black as well as an unknown DC; in the latter case physical is not
  // written.
  if (physical == nullptr) {
    if (!dc->surface) return color & 0xFFFFFF;
    return dc->surface->ColorOf(color & dc->surface->Mask());
  }
  // For example, 0xFF000005 becomes palette index 5.
  const COLORREF logical = (color >> 16) == 0xFF00 ? PALETTEINDEX(color & 0xFFFF) : color;
  *physical = PixelOf(*dc, logical);
  return dc->surface ? dc->surface->ColorOf(*physical) : ResolveRGB(*dc, logical);
}

}  // namespace gdi::drv
