/*
 * Encodes text and font drawing commands as little-endian bytes, replays the GDI ones on the host
 * screen, and turns raster font files into the commands that send a font to the viewer. A font
 * file passes through LoadFnt and ParseFnt into a HostFont, which SendFont lays out as one memory
 * segment and breaks into allocate, header, glyph table and glyph bit commands. DrawHostText reads
 * back the byte layouts that Font and Text write, so these must change together. Driver text names
 * a font block, a draw mode and a transform by slot, so SceneText sends those first.
 */
#include "tools/sharestream/textcmds.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/gdi/text.h"
#include "platform/kernel/lebytes.h"

namespace sharestream {
namespace {

void Put8(Bytes& b, int v) { b.push_back(static_cast<BYTE>(v & 0xFF)); }
// Keeps the low 16 bits, so negative coordinates travel in two's complement: -13 goes out as F3 FF
// and S16At turns it back into -13.
void Put16(Bytes& b, int v) { kernel::AppendLe16(b, static_cast<WORD>(v)); }
void Put32(Bytes& b, std::uint32_t v) { kernel::AppendLe32(b, v); }
void PutRect(Bytes& b, const RECT& r) {
  for (LONG v : {r.left, r.top, r.right, r.bottom}) Put16(b, static_cast<int>(v));
}
void Set16(Bytes& b, std::size_t at, unsigned v) { kernel::PutLe16(b, at, static_cast<WORD>(v)); }
void Set32(Bytes& b, std::size_t at, std::uint32_t v) { kernel::PutLe32(b, at, v); }
unsigned Get16(std::span<const BYTE> b, std::size_t at) { return kernel::GetLe16(b, at); }
std::uint32_t Get32(std::span<const BYTE> b, std::size_t at) { return kernel::GetLe32(b, at); }

constexpr std::size_t kFileHeader = 66;  // version, size, copyright before the FONTINFO
// Bounds the worst case of a 182 command. If every second byte is zero, 4096 bytes make 2048 runs
// of 5 bytes, and with the end mark and the 13 leading bytes that is 10257, well under the 32767
// command bytes a packet may hold.
constexpr std::size_t kPieceBytes = 4096;

// Shared layout of 183 and 184, 14 bytes in all: opcode, block, two 32-bit sizes, then the header
// offset and the tag as words.
Bytes BlockCommand(BYTE op, int id, std::uint32_t size, std::uint32_t maximum, WORD header,
                   WORD tag) {
  Bytes b{op};
  Put8(b, id);
  Put32(b, size);
  Put32(b, maximum);
  Put16(b, header);
  Put16(b, tag);
  return b;
}

}  // namespace

// Five words at 2 to 11, eight bytes at 12 to 19, then the face name at 20 with its NUL. The
// shortest command is therefore 21 bytes, the minimum that DrawHostText accepts.
Bytes Font(int slot, const LOGFONT& lf) {
  Bytes b{107};
  Put8(b, slot);
  for (int v : {lf.lfHeight, lf.lfWidth, lf.lfEscapement, lf.lfOrientation, lf.lfWeight})
    Put16(b, v);
  for (BYTE v : {lf.lfItalic, lf.lfUnderline, lf.lfStrikeOut, lf.lfCharSet, lf.lfOutPrecision,
                 lf.lfClipPrecision, lf.lfQuality, lf.lfPitchAndFamily})
    b.push_back(v);
  // The bounded length copes with a face name that fills its array without a NUL; the terminator
  // is added separately.
  const std::size_t n = strnlen(lf.lfFaceName, sizeof lf.lfFaceName);
  b.insert(b.end(), lf.lfFaceName, lf.lfFaceName + n);
  b.push_back(0);
  return b;
}

// The characters start at byte 34, after the fixed fields, and the widths follow them as words.
// DrawHostText reads these fields by fixed offsets, so adding or moving one here shifts everything
// it reads.
Bytes Text(const TextRecord& t) {
  // An empty width list selects the opcode without widths. A list that is merely too short is
  // filled up with zeros, and surplus widths are dropped, so the number of words always equals the
  // number of characters.
  const bool widths = !t.widths.empty();
  Bytes b{static_cast<BYTE>(widths ? 108 : 109)};
  Put8(b, t.slot);
  Put16(b, t.x);
  Put16(b, t.y);
  PutRect(b, t.rect);
  Put16(b, static_cast<int>(t.chars.size()));
  Put16(b, static_cast<int>(t.options));
  Put16(b, t.bkMode);
  Put16(b, t.breakExtra);
  Put16(b, t.breakCount);
  Put16(b, t.charExtra);
  Put32(b, t.bk);
  Put32(b, t.text);
  b.insert(b.end(), t.chars.begin(), t.chars.end());
  for (std::size_t i = 0; widths && i < t.chars.size(); ++i)
    Put16(b, i < t.widths.size() ? t.widths[i] : 0);
  return b;
}

Bytes AllocFontBlock(int id, std::uint32_t size, std::uint32_t maximum, WORD header, WORD tag) {
  return BlockCommand(183, id, size, maximum, header, tag);
}
Bytes GrowFontBlock(int id, std::uint32_t size, std::uint32_t maximum, WORD header, WORD tag) {
  return BlockCommand(184, id, size, maximum, header, tag);
}
Bytes RemoveFontBlock(int id) { return Bytes{159, static_cast<BYTE>(id), 0}; }

Bytes FontInfo(int id, BYTE formatFlag, std::span<const BYTE> header82, WORD word2) {
  Bytes b{176, static_cast<BYTE>(id), formatFlag};
  Bytes header(header82.begin(), header82.end());
  // Forces the header to its fixed size, padding with zeros or cutting, so that the two words
  // after it stay at a constant offset.
  header.resize(gdi::drv::kFontInfoSize, 0);
  b.insert(b.end(), header.begin(), header.end());
  Put16(b, 0);
  Put16(b, word2);
  return b;
}

// An entry takes 7 bytes here (index, width, 32-bit offset), so a full batch of 64 from SendFont
// makes a command of 452 bytes.
Bytes GlyphEntries(int id, const std::vector<GlyphEntry>& entries) {
  Bytes b{177, static_cast<BYTE>(id)};
  Put16(b, static_cast<int>(entries.size()));
  for (const GlyphEntry& e : entries) {
    Put8(b, e.index);
    Put16(b, e.width);
    Put32(b, e.offset);
  }
  return b;
}

// The offset and length describe the span of the block being written; run offsets count from the
// start of that span. Bytes of the span that no run covers are simply not sent.
Bytes GlyphRuns(BYTE op, int id, std::uint32_t offset, WORD length, WORD tag,
                const std::vector<GlyphRun>& runs) {
  // The body is built first because its size is written ahead of it. That size is one word, so the
  // body must stay below 65536 bytes. A single run of 3 bytes gives 4 + 3 + 4 = 11.
  Bytes body;
  for (const GlyphRun& r : runs) {
    Put16(body, static_cast<int>(r.bytes.size()));
    Put16(body, r.offset);
    body.insert(body.end(), r.bytes.begin(), r.bytes.end());
  }
  Put32(body, 0);  // the end mark: count 0 and its offset
  Bytes b{op, static_cast<BYTE>(id), 0};
  Put32(b, offset);
  Put16(b, length);
  Put16(b, static_cast<int>(body.size()));
  Put16(b, tag);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Splits the bytes into stretches without zeros, each with its start. For 00 05 06 00 07 the
// result is 05 06 at 1 and 07 at 4. Input that is empty or all zeros yields no runs. Starts are
// kept as words, so the input must not exceed 65536 bytes.
std::vector<GlyphRun> NonzeroRuns(std::span<const BYTE> bytes) {
  std::vector<GlyphRun> runs;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < bytes.size() && bytes[j] != 0) ++j;
    runs.push_back(
        GlyphRun{static_cast<WORD>(i), Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(j))});
    i = j;
  }
  return runs;
}

Bytes DrawModeCommand(int slot, const gdi::drv::DrawMode& mode) {
  Bytes b{186, static_cast<BYTE>(slot)};
  std::array<BYTE, gdi::drv::DrawMode::kSize> dm{};
  mode.ToBytes(dm);
  b.insert(b.end(), dm.begin(), dm.end());
  return b;
}

Bytes TextXformCommand(int slot, const gdi::drv::TextXform& x) {
  Bytes b{187, static_cast<BYTE>(slot)};
  for (int v : {x.height, x.width, x.escapement, x.orientation, x.weight}) Put16(b, v);
  for (BYTE v : {x.italic, x.underline, x.strikeOut, x.outPrecision, x.clipPrecision})
    b.push_back(v);
  Put16(b, x.accelerator);
  Put16(b, x.overhang);
  return b;
}

// Built like Text, with 30 fixed bytes before the characters. Block, transform and mode are slot
// numbers of things sent earlier, and both rectangles are written even when their flags are 0.
Bytes DriverText(const DriverTextRecord& t) {
  const bool widths = !t.widths.empty();
  Bytes b{static_cast<BYTE>(widths ? 180 : 181)};
  Put8(b, t.block);
  Put16(b, t.x);
  Put16(b, t.y);
  Put8(b, t.xform);
  Put8(b, t.mode);
  Put8(b, t.clipped ? 1 : 0);
  Put8(b, t.opaqued ? 1 : 0);
  PutRect(b, t.clip);
  PutRect(b, t.opaque);
  Put16(b, static_cast<int>(t.chars.size()));
  Put16(b, static_cast<int>(t.options));
  b.insert(b.end(), t.chars.begin(), t.chars.end());
  for (std::size_t i = 0; widths && i < t.chars.size(); ++i)
    Put16(b, i < t.widths.size() ? t.widths[i] : 0);
  return b;
}

// ---------------------------------------------------------------- fonts

std::optional<HostFont> ParseFnt(std::span<const BYTE> file, std::string* why) {
  auto fail = [why](const char* reason) -> std::optional<HostFont> {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  // Covers the fixed reads from the font header below; the table and the glyphs need their own
  // checks because their positions come from the file.
  if (file.size() < kFileHeader + gdi::drv::kFontInfoSize)
    return fail("shorter than a font header");
  HostFont f;
  const unsigned version = Get16(file, 0);
  if (version != 0x0200 && version != 0x0300) return fail("not a 2.x or 3.0 raster font");
  f.version3 = version == 0x0300;
  const auto info = file.subspan(kFileHeader, gdi::drv::kFontInfoSize);
  // The low bit of the type word marks a vector font, which has no bitmap glyphs to send.
  if ((Get16(info, 0) & 1) != 0) return fail("a vector font");
  f.header.assign(info.begin(), info.end());
  f.first = info[gdi::drv::kDfFirstChar];
  f.last = info[gdi::drv::kDfLastChar];
  f.height = static_cast<int>(Get16(info, gdi::drv::kDfPixHeight));
  f.ascent = static_cast<int>(Get16(info, gdi::drv::kDfAscent));
  if (f.last < f.first || f.height < 1 || f.height > gdi::drv::kMaxCellHeight)
    return fail("bad character range or height");
  const std::size_t table = kFileHeader + (f.version3 ? gdi::drv::kTable3 : gdi::drv::kTable2);
  const std::size_t entry = f.version3 ? gdi::drv::kEntry3 : gdi::drv::kEntry2;
  // The table has one entry more than the character range: 32 to 126 is 95 characters and 96
  // entries. The extra one is kept as a glyph too.
  const std::size_t count = static_cast<std::size_t>(f.last - f.first) + 2;
  if (table + entry * count > file.size()) return fail("character table outside the file");
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = table + entry * i;
    HostFont::Glyph g;
    g.width = static_cast<int>(Get16(file, at));
    const std::size_t offset = f.version3 ? Get32(file, at + 2) : Get16(file, at + 2);
    // Rows are padded to whole bytes, so a glyph 10 wide and 10 high takes 2 * 10 = 20 bytes.
    const std::size_t bytes =
        static_cast<std::size_t>((g.width + 7) / 8) * static_cast<std::size_t>(f.height);
    // Tests the offset first so that the subtraction cannot wrap around; adding offset and size
    // instead could overflow where size_t has 32 bits.
    if (offset > file.size() || file.size() - offset < bytes)
      return fail("glyph bits outside the file");
    g.bits.assign(file.begin() + static_cast<std::ptrdiff_t>(offset),
                  file.begin() + static_cast<std::ptrdiff_t>(offset + bytes));
    f.glyphs.push_back(std::move(g));
  }
  // The face offset counts from the start of the file, not of the header. An offset outside the
  // file leaves the name empty rather than failing, and a name without a NUL runs to the end of
  // the file.
  const std::size_t face = Get32(info, gdi::drv::kDfFace);
  if (face < file.size()) {
    const auto rest = file.subspan(face);
    const auto nul = std::find(rest.begin(), rest.end(), BYTE{0});
    f.face.assign(rest.begin(), nul);
  }
  return f;
}

std::optional<HostFont> LoadFnt(const std::string& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (why != nullptr) *why = "cannot be read";
    return std::nullopt;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseFnt(file, why);
}

// Offsets are worked out for the whole segment before any command is made, since the header and
// the glyph entries both refer to them. The block is allocated first, then filled. The header must
// hold a full FONTINFO, as ParseFnt and SampleFont provide, because offsets are patched into it.
std::vector<Bytes> SendFont(const HostFont& font, int id, WORD tag) {
  // The segment: the FONTINFO at kSentHeaderOffset, room for a table of
  // 6-byte entries after its 82 bytes, the face name, then the glyphs.
  const std::size_t count = font.glyphs.size();
  // Room is reserved at the larger entry size whichever version the font has, so the layout does
  // not depend on it.
  const std::size_t faceAt =
      kSentHeaderOffset + gdi::drv::kFontInfoSize + gdi::drv::kEntry3 * count;
  const std::size_t bitsAt = faceAt + font.face.size() + 1;
  std::vector<GlyphEntry> entries;
  Bytes bits;
  for (std::size_t i = 0; i < count; ++i) {
    const HostFont::Glyph& g = font.glyphs[i];
    // The offset is where this glyph's bits will land in the segment, taken before they are
    // appended.
    entries.push_back(GlyphEntry{static_cast<BYTE>(std::min<std::size_t>(i, 255)),
                                 static_cast<WORD>(g.width),
                                 static_cast<std::uint32_t>(bitsAt + bits.size())});
    bits.insert(bits.end(), g.bits.begin(), g.bits.end());
  }
  // A font covering 0 to 255 has 257 table entries, but the index is one byte. The last entry is
  // dropped; its bits stay in the segment.
  entries.resize(std::min<std::size_t>(entries.size(), 256));
  const auto segment = static_cast<std::uint32_t>(bitsAt + bits.size());
  Bytes header = font.header;
  Set32(header, gdi::drv::kDfDevice, 0);
  // The parsed header still holds offsets into the font file, so they are replaced by offsets into
  // the segment.
  Set32(header, gdi::drv::kDfFace, static_cast<std::uint32_t>(faceAt));
  Set32(header, gdi::drv::kDfBitsOffset, static_cast<std::uint32_t>(bitsAt));
  Set32(header, gdi::drv::kDfBitsPointer, 0);

  std::vector<Bytes> out;
  out.push_back(AllocFontBlock(id, segment, segment, kSentHeaderOffset, tag));
  out.push_back(FontInfo(id, font.version3 ? 1 : 0, header, tag));
  // 177 in pieces that a packet holds easily.
  for (std::size_t i = 0; i < entries.size(); i += 64) {
    const std::size_t n = std::min<std::size_t>(64, entries.size() - i);
    out.push_back(GlyphEntries(
        id, std::vector<GlyphEntry>(entries.begin() + static_cast<std::ptrdiff_t>(i),
                                    entries.begin() + static_cast<std::ptrdiff_t>(i + n))));
  }
  Bytes face(font.face.begin(), font.face.end());
  // The NUL counts in the length but produces no run: "Sample" gives length 7 and a single run of
  // 6 bytes.
  face.push_back(0);
  out.push_back(GlyphRuns(182, id, static_cast<std::uint32_t>(faceAt),
                          static_cast<WORD>(face.size()), tag, NonzeroRuns(face)));
  // A piece that is all zeros still goes out, as a command holding just the end mark. SampleFont
  // has 1100 bytes of bits and needs one piece.
  for (std::size_t at = 0; at < bits.size(); at += kPieceBytes) {
    const std::size_t n = std::min(kPieceBytes, bits.size() - at);
    out.push_back(GlyphRuns(182, id, static_cast<std::uint32_t>(bitsAt + at), static_cast<WORD>(n),
                            tag, NonzeroRuns(std::span<const BYTE>(bits).subspan(at, n))));
  }
  return out;
}

}  // namespace sharestream

// ---------------------------------------------------------------- the host's own screen

namespace sharestream {
namespace {

int S16At(const Bytes& b, std::size_t at) { return static_cast<short>(Get16(b, at)); }

}  // namespace

HostFonts::~HostFonts() {
  for (HFONT& f : slots)
    if (f != nullptr) DeleteObject(std::exchange(f, nullptr));
}

// The host draws its text as its GDI did: the font of the slot, the
// record's colours, modes, extras, options and widths.
void HostStream::DrawHostText(const Bytes& c) {
  if (c[0] == 107) {
    if (c.size() < 21 || c[1] >= std::size(fonts_.slots)) return;
    LOGFONT lf{};
    lf.lfHeight = S16At(c, 2);
    lf.lfWidth = S16At(c, 4);
    lf.lfEscapement = S16At(c, 6);
    lf.lfOrientation = S16At(c, 8);
    lf.lfWeight = S16At(c, 10);
    lf.lfItalic = c[12];
    lf.lfUnderline = c[13];
    lf.lfStrikeOut = c[14];
    lf.lfCharSet = c[15];
    lf.lfOutPrecision = c[16];
    lf.lfClipPrecision = c[17];
    lf.lfQuality = c[18];
    lf.lfPitchAndFamily = c[19];
    // Copies the name without the command's final NUL, at most LF_FACESIZE - 1 characters. The
    // structure was zeroed, so the name stays terminated even when cut.
    std::memcpy(lf.lfFaceName, c.data() + 20,
                std::min<std::size_t>(c.size() - 21, LF_FACESIZE - 1));
    HFONT& slot = fonts_.slots[c[1]];
    if (slot != nullptr) DeleteObject(slot);
    slot = CreateFontIndirect(&lf);
    return;
  }
  if (screen_ == nullptr || c.size() < 34 || c[1] >= std::size(fonts_.slots)) return;
  const int x = S16At(c, 2), y = S16At(c, 4);
  const RECT rect{S16At(c, 6), S16At(c, 8), S16At(c, 10), S16At(c, 12)};
  const std::size_t n = Get16(c, 14);
  // Passes on just the two options that use the rectangle, so other bits in the command cannot
  // change how ExtTextOut reads its arguments.
  const UINT options = Get16(c, 16) & (ETO_OPAQUE | ETO_CLIPPED);
  // A character costs 3 bytes in 108 (itself and a width word) and 1 in 109. Six characters with
  // widths need 34 + 18 = 52 bytes.
  if (c.size() < 34 + n * (c[0] == 108 ? 3 : 1)) return;
  std::vector<int> widths;
  for (std::size_t i = 0; c[0] == 108 && i < n; ++i) widths.push_back(S16At(c, 34 + n + 2 * i));
  // An empty slot draws with whatever font the screen already has, and then there is nothing to
  // restore.
  const HGDIOBJ oldFont =
      fonts_.slots[c[1]] != nullptr ? SelectObject(screen_, fonts_.slots[c[1]]) : nullptr;
  SetBkMode(screen_, S16At(c, 18) == OPAQUE ? OPAQUE : TRANSPARENT);
  SetBkColor(screen_, Get32(c, 26));
  SetTextColor(screen_, Get32(c, 30));
  SetTextJustification(screen_, S16At(c, 20), S16At(c, 22));
  SetTextCharacterExtra(screen_, S16At(c, 24));
  const auto* chars = reinterpret_cast<LPCSTR>(c.data() + 34);
  // Measured while the justification and character extra are set, because both widen the text.
  const DWORD extent = GetTextExtent(screen_, chars, static_cast<int>(n));
  ExtTextOut(screen_, x, y, options, &rect, chars, static_cast<UINT>(n),
             widths.empty() ? nullptr : widths.data());
  // The screen is shared with later drawing, so the spacing must not carry over into it.
  SetTextJustification(screen_, 0, 0);
  SetTextCharacterExtra(screen_, 0);
  // Deselects the slot's font, since a later 107 or the HostFonts destructor may delete it and GDI
  // objects must not be deleted while selected.
  if (oldFont != nullptr) SelectObject(screen_, oldFont);
  RECT touched{x, y, x + LOWORD(extent), y + HIWORD(extent)};
  // Opaque text also fills the rectangle, which can reach beyond the characters, so the changed
  // area becomes the box around both.
  if ((options & ETO_OPAQUE) != 0)
    touched = RECT{std::min(touched.left, rect.left), std::min(touched.top, rect.top),
                   std::max(touched.right, rect.right), std::max(touched.bottom, rect.bottom)};
  Touch(touched);
}

// ---------------------------------------------------------------- the text scene

HostFont SampleFont() {
  HostFont f;
  f.first = 32;
  f.last = 126;
  f.height = 10;
  f.ascent = 8;
  f.face = "Sample";
  f.header.assign(gdi::drv::kFontInfoSize, 0);
  Set16(f.header, gdi::drv::kDfAscent, 8);
  Set16(f.header, gdi::drv::kDfWeight, 400);
  Set16(f.header, gdi::drv::kDfPixHeight, 10);
  f.header[gdi::drv::kDfFirstChar] = 32;
  f.header[gdi::drv::kDfLastChar] = 126;
  // Default and break characters are stored relative to the first character: '?' becomes 31 and
  // the space 0.
  f.header[gdi::drv::kDfDefaultChar] = '?' - 32;
  f.header[gdi::drv::kDfBreakChar] = 0;
  // Runs one past the last character to supply the extra table entry that ParseFnt also reads.
  for (int c = f.first; c <= f.last + 1; ++c) {
    HostFont::Glyph g;
    // Widths vary from 3 to 9, so some glyphs need two bytes a row: 'A' is 65, 65 % 7 is 2, and
    // its width is 5.
    g.width = c == ' ' ? 4 : 3 + c % 7;
    g.bits.assign(static_cast<std::size_t>((g.width + 7) / 8) * 10, 0);
    // Fills the glyph with a repeatable pattern. In cells narrower than 8 the mask clears the bits
    // right of the cell: the first byte for 'A' is 65 * 37, low byte 0x65, and with 0xF8 it
    // becomes 0x60.
    for (std::size_t i = 0; c != ' ' && i < g.bits.size(); ++i)
      g.bits[i] = static_cast<BYTE>((c * 37 + static_cast<int>(i) * 11) &
                                    (g.width >= 8 ? 0xFF : 0xFF << (8 - g.width)));
    f.glyphs.push_back(std::move(g));
  }
  return f;
}

// The records are reused from one command to the next, so fields not set again keep their values.
// The third text, for example, still has slot 1, the opaque mode and the spacing of the second.
void SceneText(HostStream& s) {
  // Comes first because DrawHostText skips text while there is no host screen.
  s.Add(HostDimensions(320, 200, 0x18));
  LOGFONT lf{};
  lf.lfHeight = -13;
  std::strcpy(lf.lfFaceName, "Liberation Sans");
  s.Add(Font(0, lf));
  lf.lfWeight = FW_BOLD;
  lf.lfUnderline = 1;
  std::strcpy(lf.lfFaceName, "No Such Face");
  s.Add(Font(1, lf));
  TextRecord t;
  t.x = 4;
  t.y = 4;
  t.text = RGB(255, 255, 255);
  t.chars = "GDI text, transparent";
  s.Add(Text(t));
  t.slot = 1;
  t.y = 24;
  t.bkMode = OPAQUE;
  t.bk = PALETTEINDEX(4);
  t.breakExtra = 5;
  t.breakCount = 2;
  t.charExtra = 1;
  t.chars = "opaque and spread";
  s.Add(Text(t));
  t.options = ETO_OPAQUE | ETO_CLIPPED;
  t.rect = RECT{0, 44, 100, 60};
  t.y = 44;
  t.widths = {9, 8, 7, 6, 5, 4};
  t.chars = "widths";
  s.Add(Text(t));

  // The tag given here is repeated by the later commands that change block 0.
  for (const Bytes& c : SendFont(SampleFont(), 0, 0x51)) s.Add(c);
  gdi::drv::DrawMode transparent;
  transparent.logicalTextColor = RGB(255, 255, 0);
  s.Add(DrawModeCommand(0, transparent));
  gdi::drv::DrawMode opaque = transparent;
  opaque.bkMode = OPAQUE;
  opaque.logicalBkColor = PALETTEINDEX(2);
  opaque.charExtra = 1;
  opaque.breakCount = 1;
  opaque.breakExtra = 3;
  s.Add(DrawModeCommand(1, opaque));
  gdi::drv::TextXform bold;
  bold.weight = FW_BOLD;
  bold.underline = 1;
  bold.italic = 1;
  s.Add(TextXformCommand(1, bold));
  DriverTextRecord d;
  d.x = 4;
  d.y = 80;
  d.chars = "Driver text";
  s.Add(DriverText(d));
  d.mode = 1;
  d.xform = 1;
  d.y = 96;
  d.chars = "opaque, simulated";
  s.Add(DriverText(d));
  d.clipped = d.opaqued = true;
  d.clip = RECT{0, 110, 60, 140};
  d.opaque = RECT{0, 112, 200, 130};
  d.options = ETO_OPAQUE | ETO_CLIPPED;
  d.y = 114;
  d.widths = {7, 7, 7, 7, 7, 7, 7, 7};
  d.chars = "clipped!";
  s.Add(DriverText(d));
  // Starts a new packet, so the changes to the font block are separate from the text drawn before
  // them.
  s.Cut();
  // Writes 3 bytes at 2003 to 2005 of the block: the span starts at 2000 and the run at 3 within
  // it.
  s.Add(GlyphRuns(185, 0, 2000, 16, 0x51, {GlyphRun{3, Bytes{0xFF, 0x81, 0xFF}}}));
  s.Add(GrowFontBlock(0, 6000, 8000, kSentHeaderOffset, 0x51));
  // Clears the clipping, options and widths of the previous record. With its 8 widths left in, the
  // 17 characters here would be sent as 180, the last 9 with width 0.
  d = DriverTextRecord{};
  d.y = 150;
  d.chars = "after the changes";
  s.Add(DriverText(d));
  s.Add(RemoveFontBlock(0));
  // Repeats the same text once block 0 has been removed.
  s.Add(DriverText(d));
}

}  // namespace sharestream
