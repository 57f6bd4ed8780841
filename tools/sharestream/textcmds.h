// The host's text commands: GDI text with a logical font (107-109), and
// the display driver's text with the driver's own raster font sent into a
// font block (183, 184, 159, 176, 177, 182, 185), its draw modes (186),
// text transforms (187) and strings (180, 181). A raster font file (.FNT)
// stands for the host driver's font.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gdi/drvtext.h"
#include "platform/gdi/font.h"
#include "tools/sharestream/stream.h"

namespace sharestream {

Bytes Font(int slot, const LOGFONT& lf);  // 107

struct TextRecord {
  int slot = 0;
  int x = 0, y = 0;
  RECT rect{};
  UINT options = 0;
  int bkMode = TRANSPARENT;
  int breakExtra = 0, breakCount = 0, charExtra = 0;
  COLORREF bk = RGB(255, 255, 255), text = 0;
  std::string chars;
  std::vector<int> widths;  // given: 108, else 109
};
Bytes Text(const TextRecord& t);

Bytes AllocFontBlock(int id, std::uint32_t size, std::uint32_t maximum, WORD header,
                     WORD tag);  // 183
Bytes GrowFontBlock(int id, std::uint32_t size, std::uint32_t maximum, WORD header,
                    WORD tag);  // 184
Bytes RemoveFontBlock(int id);  // 159
// 176: formatFlag 0 for a 2.x header that may need the 3.0 extension.
Bytes FontInfo(int id, BYTE formatFlag, std::span<const BYTE> header82, WORD word2);

struct GlyphEntry {
  BYTE index = 0;  // the character's place in the table (character - first)
  WORD width = 0;
  std::uint32_t offset = 0;  // counted from the block's bias
};
Bytes GlyphEntries(int id, const std::vector<GlyphEntry>& entries);  // 177

struct GlyphRun {
  WORD offset = 0;  // within the range
  Bytes bytes;
};
// 182 (fresh bits) or 185 (changes) over the range [offset, offset + length).
Bytes GlyphRuns(BYTE op, int id, std::uint32_t offset, WORD length, WORD tag,
                const std::vector<GlyphRun>& runs);
// The nonzero parts of bytes as runs.
std::vector<GlyphRun> NonzeroRuns(std::span<const BYTE> bytes);

Bytes DrawModeCommand(int slot, const gdi::drv::DrawMode& mode);     // 186
Bytes TextXformCommand(int slot, const gdi::drv::TextXform& xform);  // 187

struct DriverTextRecord {
  int block = 0, x = 0, y = 0, xform = 0, mode = 0;
  bool clipped = false, opaqued = false;
  RECT clip{}, opaque{};
  UINT options = 0;
  std::string chars;
  std::vector<int> widths;  // given: 180, else 181
};
Bytes DriverText(const DriverTextRecord& t);

// A raster font as the host driver holds it.
struct HostFont {
  std::vector<BYTE> header;  // the 82-byte FONTINFO
  int first = 0, last = 0, height = 0, ascent = 0;
  bool version3 = false;
  struct Glyph {
    int width = 0;
    Bytes bits;  // its columns, each height bytes
  };
  std::vector<Glyph> glyphs;  // first .. last, and the one after
  std::string face;
};
// A .FNT file's bytes; nullopt (with the reason) for a damaged one.
std::optional<HostFont> ParseFnt(std::span<const BYTE> file, std::string* why);
std::optional<HostFont> LoadFnt(const std::string& path, std::string* why);

// The commands that give the viewer font block id this font: 183, 176, 177
// and 182 over the glyph bits, laid out in a segment that has room for a
// table of either layout.
std::vector<Bytes> SendFont(const HostFont& font, int id, WORD tag);
// Where SendFont puts the FONTINFO in the segment.
inline constexpr WORD kSentHeaderOffset = 16;

// A made-up proportional raster font (characters 32-126, 10 rows), for
// scenes that need one wherever they are recorded.
HostFont SampleFont();

// The scene "text": GDI text and driver text in their draw modes, with
// font block changes, growth and removal.
void SceneText(HostStream& s);

}  // namespace sharestream
