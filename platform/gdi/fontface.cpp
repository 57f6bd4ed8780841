/*
 * Turns a logical font into a FreeType face at a pixel size, with its metrics and one-bit glyphs.
 * Realize for a DC maps the sizes to device pixels; the LOGFONT overload then has FaceFor choose
 * and load a file through fontconfig, derives pixel sizes from the design metrics and returns a
 * cached or new RealizedFont. The configuration, library, matches, faces and recent sizes share
 * one FontTaskState. A RealizedFont holds its FaceData, which holds the library and the file's
 * bytes, so these outlive the FreeType faces opened on them.
 */
#include "platform/gdi/fontface_impl.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <tuple>

#include "platform/kernel/codepage.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/task.h"

namespace gdi {

// A null buffer asks for the size needed; otherwise at most count bytes are copied, so a short
// buffer receives the start of the LOGFONT.
int FontObject::GetObjectData(int count, void* buffer) const {
  const int size = static_cast<int>(sizeof(LOGFONT));
  if (!buffer) return size;
  if (count <= 0) return 0;
  const int n = std::min(count, size);
  std::memcpy(buffer, &log, static_cast<std::size_t>(n));
  return n;
}

std::string FaceNameOf(const LOGFONT& lf) {
  // The search stops at the end of the array, so a name that fills all 32 bytes without a
  // terminator is still read within bounds.
  const char* end = std::find(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), '\0');
  return std::string(std::begin(lf.lfFaceName), end);
}

// The reference points into a font object, so it must not be kept beyond that object's life.
// Without a selected font the system stock font answers, and failing that an all-zero description.
const LOGFONT& SelectedLogFont(const DC& dc) {
  if (auto* f = dynamic_cast<const FontObject*>(dc.attr.fontObject.get())) return f->log;
  auto stock = FindObjectAs<FontObject>(StockFont(SYSTEM_FONT), OBJ_FONT);
  static const LOGFONT kFallback{};
  return stock ? stock->log : kFallback;
}

namespace font {
namespace {

// ---------------------------------------------------------------- FreeType library

struct FtLibrary {
  FT_Library lib = nullptr;
  FtLibrary() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~FtLibrary() {
    if (lib) FT_Done_FreeType(lib);
  }
  // A copy would release the same library twice.
  FtLibrary(const FtLibrary&) = delete;
  FtLibrary& operator=(const FtLibrary&) = delete;
};

// ---------------------------------------------------------------- choosing a face file

bool EqualNoCase(std::string_view a, std::string_view b) {
  // The sizes must be compared first, since this form of std::equal reads b for as long as a
  // lasts.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return kernel::AnsiLowerChar(static_cast<BYTE>(x)) ==
                  kernel::AnsiLowerChar(static_cast<BYTE>(y));
         });
}

constexpr const char* kSans = "Liberation Sans";
constexpr const char* kSerif = "Liberation Serif";
constexpr const char* kMono = "Liberation Mono";

// The faces of the original platform and the metric-compatible family that
// stands in for each.
struct FaceAlias {
  const char* name;
  const char* family;
};
constexpr FaceAlias kAliases[] = {
    {"Arial", kSans},          {"Helv", kSans},          {"Helvetica", kSans},
    {"MS Sans Serif", kSans},  {"System", kSans},        {"Small Fonts", kSans},
    {"Times New Roman", kSerif}, {"Tms Rmn", kSerif},    {"Times", kSerif},
    {"MS Serif", kSerif},      {"Courier New", kMono},   {"Courier", kMono},
    {"Fixedsys", kMono},       {"Terminal", kMono},
};

// Fixed pitch wins over the family bits: FIXED_PITCH | FF_SWISS is 0x21, whose low bits are 1, so
// it gives the monospaced family.
const char* GenericFamily(BYTE pitchAndFamily) {
  if ((pitchAndFamily & 0x03) == FIXED_PITCH) return kMono;
  switch (pitchAndFamily & 0xF0) {
    case FF_ROMAN: return kSerif;
    case FF_MODERN: return kMono;
    default: return kSans;
  }
}

struct FaceFile {
  std::string path;
  int index = 0;
  // Set when the matched file lacks the style asked for, so that the renderer has to imitate it.
  bool synthBold = false;
  bool synthItalic = false;
  std::vector<std::string> families;  // as fontconfig names the match
};

struct FcPatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;

// This task's own font configuration (the library's default one is never
// given back, so a task that used it would leave it behind).
struct FcConfigHolder {
  FcConfig* config = FcInitLoadConfigAndFonts();
  ~FcConfigHolder() {
    if (config) FcConfigDestroy(config);
  }
  FcConfigHolder() = default;
  FcConfigHolder(const FcConfigHolder&) = delete;
  FcConfigHolder& operator=(const FcConfigHolder&) = delete;
};

// Asks fontconfig for the closest scalable font. The closest may belong to quite another family,
// so a caller that cares about the name must check families.
std::optional<FaceFile> MatchFamily(FcConfig* config, const std::string& familyUtf8, int weight,
                                    bool italic) {
  if (!config) return std::nullopt;
  FcPatternPtr pattern(FcPatternCreate());
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern.get(), FC_FAMILY,
                     reinterpret_cast<const FcChar8*>(familyUtf8.c_str()));
  // The two weight scales differ: 400 becomes fontconfig's 80 and 700 becomes 200.
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  // Both substitutions have to run before FcFontMatch, which expects a pattern completed by the
  // configuration's rules and the defaults.
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  FcPatternPtr match(FcFontMatch(config, pattern.get(), &result));
  if (!match) return std::nullopt;
  // The string belongs to the match pattern and is copied into face.path before that pattern is
  // destroyed.
  FcChar8* file = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file)
    return std::nullopt;
  FaceFile face;
  face.path = reinterpret_cast<const char*>(file);
  int index = 0;
  if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) == FcResultMatch)
    face.index = index;
  int gotWeight = FC_WEIGHT_REGULAR;
  FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &gotWeight);
  int gotSlant = FC_SLANT_ROMAN;
  FcPatternGetInteger(match.get(), FC_SLANT, 0, &gotSlant);
  // Weight 700 answered by a regular face (80, below the demibold 180) is emboldened by the
  // renderer; a face that is bold already is not thickened again.
  face.synthBold = weight >= FW_SEMIBOLD && gotWeight < FC_WEIGHT_DEMIBOLD;
  face.synthItalic = italic && gotSlant == FC_SLANT_ROMAN;
  FcChar8* family = nullptr;
  for (int i = 0; FcPatternGetString(match.get(), FC_FAMILY, i, &family) == FcResultMatch; ++i)
    face.families.emplace_back(reinterpret_cast<const char*>(family));
  return face;
}

// ---------------------------------------------------------------- faces

// Design metrics of a face, in font units.
struct Design {
  int upem = 2048;
  int winAscent = 0;
  int winDescent = 0;
  int hheaAscender = 0;
  int hheaDescender = 0;  // negative below the baseline
  int hheaLineGap = 0;
  int advanceWidthMax = 0;
  int caretSlopeRise = 1;
  int caretSlopeRun = 0;
  int typoAscender = 0;
  int typoDescender = 0;
  int typoLineGap = 0;
  int avgCharWidth = 0;
  int capHeight = 0;
  int xHeight = 0;
  int underlinePosition = 0;  // negative below the baseline
  int underlineThickness = 0;
  int strikeoutPosition = 0;
  int strikeoutSize = 0;
  int italicAngle = 0;  // tenths of a degree
  int weightClass = FW_NORMAL;
  UINT fsSelection = 0;
  UINT fsType = 0;
  PANOSE panose;
  int subXSize = 0, subYSize = 0, subXOffset = 0, subYOffset = 0;
  int supXSize = 0, supYSize = 0, supXOffset = 0, supYOffset = 0;
  FT_BBox bbox{};
  int lowestRecPPEM = 0;
  bool fixedPitch = false;
  BYTE family = FF_SWISS;
  std::string familyName;
  std::string styleName;
};

// The letter frequencies (per thousand) that the average character width
// of the original platform's fonts was weighted with, a to z and the space.
constexpr int kLetterWeights[26] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3,  6,  35, 20,
                                    56, 56, 17, 4,  49, 56, 71, 31, 10, 18, 3,  18, 2};
// The letters add up to 834, so with the space the weights make 1000, the divisor in
// WeightedAverageWidth.
constexpr int kSpaceWeight = 166;

int UnscaledAdvance(FT_Face face, char32_t ch) {
  const FT_UInt gi = FT_Get_Char_Index(face, ch);
  // Index 0 is the missing-glyph shape, whose width must not count as the letter's.
  if (gi == 0) return -1;
  FT_Fixed advance = 0;
  if (FT_Get_Advance(face, gi, FT_LOAD_NO_SCALE, &advance) != 0) return -1;
  return static_cast<int>(advance);
}

// The weighted average of a-z and space, or -1 when a letter is missing.
int WeightedAverageWidth(FT_Face face) {
  // A missing space gives -1 * 166, which the sign test below catches.
  long sum = static_cast<long>(UnscaledAdvance(face, U' ')) * kSpaceWeight;
  if (sum < 0) return -1;
  for (int i = 0; i < 26; ++i) {
    const int advance = UnscaledAdvance(face, static_cast<char32_t>(U'a' + i));
    if (advance < 0) return -1;
    sum += static_cast<long>(advance) * kLetterWeights[i];
  }
  return static_cast<int>(sum / 1000);
}

// Height of the glyph's top above the baseline in font units, 0 when the face lacks the character.
int InkHeight(FT_Face face, char32_t ch) {
  const FT_UInt gi = FT_Get_Char_Index(face, ch);
  if (gi == 0 || FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE) != 0) return 0;
  return static_cast<int>(face->glyph->metrics.horiBearingY);
}

// Works in layers: FreeType's general fields first, then the hhea and OS/2 tables where present,
// then repairs for values that are still zero or unusable. Later steps read what earlier ones set,
// so the order matters.
Design ReadDesign(FT_Face face) {
  Design d;
  d.upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  d.bbox = face->bbox;
  d.hheaAscender = face->ascender;
  d.hheaDescender = face->descender;
  // The gap is what the line height leaves over: height 2355 with ascender 1854 and descender -434
  // leaves 67.
  d.hheaLineGap = face->height - (face->ascender - face->descender);
  d.advanceWidthMax = face->max_advance_width;
  d.underlinePosition = face->underline_position;
  d.underlineThickness = face->underline_thickness;
  d.fixedPitch = FT_IS_FIXED_WIDTH(face);
  if (face->family_name) d.familyName = face->family_name;
  if (face->style_name) d.styleName = face->style_name;
  if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
    d.hheaAscender = hhea->Ascender;
    d.hheaDescender = hhea->Descender;
    d.hheaLineGap = hhea->Line_Gap;
    d.advanceWidthMax = hhea->advance_Width_Max;
    d.caretSlopeRise = hhea->caret_Slope_Rise;
    d.caretSlopeRun = hhea->caret_Slope_Run;
  }
  d.winAscent = d.hheaAscender;
  d.winDescent = -d.hheaDescender;
  d.typoAscender = d.hheaAscender;
  d.typoDescender = d.hheaDescender;
  d.typoLineGap = d.hheaLineGap;
  d.avgCharWidth = d.advanceWidthMax / 2;
  d.strikeoutPosition = d.hheaAscender / 4;
  d.strikeoutSize = d.underlineThickness;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType marks an absent OS/2 table with version 0xFFFF.
  if (os2 && os2->version != 0xFFFF) {
    d.winAscent = os2->usWinAscent;
    d.winDescent = os2->usWinDescent;
    d.typoAscender = os2->sTypoAscender;
    d.typoDescender = os2->sTypoDescender;
    d.typoLineGap = os2->sTypoLineGap;
    d.avgCharWidth = os2->xAvgCharWidth;
    d.strikeoutPosition = os2->yStrikeoutPosition;
    d.strikeoutSize = os2->yStrikeoutSize;
    d.weightClass = os2->usWeightClass;
    d.fsSelection = os2->fsSelection;
    d.fsType = os2->fsType;
    // PANOSE is ten BYTE fields without padding, so the table's ten bytes can be copied straight
    // over it.
    std::memcpy(&d.panose, os2->panose, sizeof(d.panose));
    d.subXSize = os2->ySubscriptXSize;
    d.subYSize = os2->ySubscriptYSize;
    d.subXOffset = os2->ySubscriptXOffset;
    d.subYOffset = os2->ySubscriptYOffset;
    d.supXSize = os2->ySuperscriptXSize;
    d.supYSize = os2->ySuperscriptYSize;
    d.supXOffset = os2->ySuperscriptXOffset;
    d.supYOffset = os2->ySuperscriptYOffset;
    // Earlier versions of the table lack these two heights; they stay 0 here and are measured from
    // H and x below.
    if (os2->version >= 2) {
      d.capHeight = os2->sCapHeight;
      d.xHeight = os2->sxHeight;
    }
    // PANOSE serif styles 11 to 13 are the sans-serif ones.
    if (d.panose.bFamilyType == 2 && d.panose.bSerifStyle >= 2 && d.panose.bSerifStyle <= 10)
      d.family = FF_ROMAN;
  }
  // The table holds degrees in 16.16 fixed point: -12 degrees is -786432, which gives -120 tenths.
  if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST)))
    d.italicAngle = static_cast<int>((post->italicAngle * 10) / 65536);
  if (auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD)))
    d.lowestRecPPEM = head->Lowest_Rec_PPEM;
  // Realize and ComputeMetrics divide by this sum, so it has to be positive. An em of 2048 gets
  // 1638 and 409.
  if (d.winAscent + d.winDescent <= 0) {
    d.winAscent = d.upem * 4 / 5;
    d.winDescent = d.upem / 5;
  }
  if (d.fixedPitch) d.family = FF_MODERN;
  // The weighted average is preferred to the table's value; a face without the letters a to z or a
  // space keeps the latter. The result must end up positive because Realize divides by it.
  if (const int avg = WeightedAverageWidth(face); avg > 0) d.avgCharWidth = avg;
  if (d.avgCharWidth <= 0) d.avgCharWidth = d.upem / 2;
  if (d.capHeight == 0) d.capHeight = InkHeight(face, U'H');
  if (d.xHeight == 0) d.xHeight = InkHeight(face, U'x');
  if (d.strikeoutSize <= 0) d.strikeoutSize = std::max(1, d.upem / 20);
  if (d.underlineThickness <= 0) d.underlineThickness = std::max(1, d.upem / 20);
  return d;
}

}  // namespace

// A face file loaded into memory, shared by its sizes.
class FaceData {
 public:
  // Declared first and so destroyed last: the destructor closes the face while the bytes and the
  // library still exist.
  std::shared_ptr<FtLibrary> library;
  // FreeType reads from this buffer in place, so it must not change or move while a face is open
  // on it, those of RealizedFont included.
  std::vector<BYTE> bytes;
  int index = 0;
  FT_Face face = nullptr;  // unsized; design tables only
  Design design;

  ~FaceData() {
    if (face) FT_Done_Face(face);
  }
};

namespace {

// Reads the whole file into memory, opens it and takes its design metrics. Answers null for an
// unreadable file, one FreeType rejects, or a face without outlines.
std::shared_ptr<FaceData> LoadFace(const std::shared_ptr<FtLibrary>& lib, const FaceFile& file) {
  if (!lib || !lib->lib) return nullptr;
  std::ifstream in(file.path, std::ios::binary);
  if (!in) return nullptr;
  auto data = std::make_shared<FaceData>();
  data->library = lib;
  data->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  data->index = file.index;
  if (data->bytes.empty() ||
      FT_New_Memory_Face(lib->lib, data->bytes.data(), static_cast<FT_Long>(data->bytes.size()),
                         file.index, &data->face) != 0) {
    // Keeps the destructor from closing a face that was not opened.
    data->face = nullptr;
    return nullptr;
  }
  if (!FT_IS_SCALABLE(data->face)) return nullptr;
  data->design = ReadDesign(data->face);
  return data;
}

// ---------------------------------------------------------------- the task's cache

using ResolveKey = std::tuple<std::string, bool, bool>;  // family, bold, italic
using SizeKey = std::tuple<std::string, int, int, int, bool, bool>;

struct FontTaskState {
  FcConfigHolder fontconfig;
  std::shared_ptr<FtLibrary> library = std::make_shared<FtLibrary>();
  // Failed matches are kept too, as empty entries, so they are not searched for again.
  std::map<ResolveKey, std::optional<FaceFile>> resolved;
  std::map<std::string, std::shared_ptr<FaceData>> faces;  // by path and index
  std::list<std::pair<SizeKey, std::shared_ptr<RealizedFont>>> sizes;  // most recent first
};

constexpr std::size_t kMaxCachedSizes = 16;
constexpr std::size_t kMaxResolved = 256;

// Matches are kept by bold or not, rather than by exact weight, so 600 and 900 share one answer.
// The result is a copy, which lets the map be cleared without harm to earlier callers.
std::optional<FaceFile> Resolve(FontTaskState& state, const std::string& family, bool bold,
                                bool italic) {
  const ResolveKey key{family, bold, italic};
  if (auto it = state.resolved.find(key); it != state.resolved.end()) return it->second;
  auto face = MatchFamily(state.fontconfig.config, family, bold ? FW_BOLD : FW_NORMAL, italic);
  // Face names come from peers too: the answers kept are bounded.
  if (state.resolved.size() >= kMaxResolved) state.resolved.clear();
  state.resolved.emplace(key, face);
  return face;
}

// The family that stands for a description's face.
std::string FamilyFor(FontTaskState& state, const LOGFONT& lf, bool bold, bool italic) {
  const std::string name = FaceNameOf(lf);
  for (const auto& alias : kAliases)
    if (EqualNoCase(name, alias.name)) return alias.family;
  if (!name.empty()) {
    // Descriptions carry Windows-1252 names while fontconfig works in UTF-8. The match is
    // converted back for the comparison, and a substitute of another name is passed over for the
    // generic family.
    const std::string utf8 = kernel::AnsiToUtf8(name);
    if (auto face = Resolve(state, utf8, bold, italic)) {
      for (const auto& f : face->families)
        if (EqualNoCase(kernel::Utf8ToAnsi(f), name)) return utf8;
    }
  }
  return GenericFamily(lf.lfPitchAndFamily);
}

std::shared_ptr<FaceData> FaceFor(FontTaskState& state, const LOGFONT& lf, bool* synthBold,
                                  bool* synthItalic) {
  const bool bold = lf.lfWeight >= FW_SEMIBOLD;
  const bool italic = lf.lfItalic != 0;
  // Tried in this order until one both matches and loads; the sans family is the last resort.
  const std::string families[] = {FamilyFor(state, lf, bold, italic),
                                  GenericFamily(lf.lfPitchAndFamily), kSans};
  for (const auto& family : families) {
    auto file = Resolve(state, family, bold, italic);
    if (!file) continue;
    // The index is part of the key because one collection file can hold several faces.
    const std::string key = file->path + '#' + std::to_string(file->index);
    auto& slot = state.faces[key];
    // A failed load leaves the slot null, so the next request tries the file again.
    if (!slot) slot = LoadFace(state.library, *file);
    if (!slot) continue;
    *synthBold = file->synthBold;
    *synthItalic = file->synthItalic;
    return slot;
  }
  return nullptr;
}

int ClampPixels(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, 1, kMaxPixelSize));
}

// Rounds to nearest for non-negative values, as in 7 / 2 giving 4. A zero divisor answers 0.
std::int64_t RoundDiv(std::int64_t num, std::int64_t den) {
  return den == 0 ? 0 : (num + den / 2) / den;
}

}  // namespace

// ---------------------------------------------------------------- realised fonts

RealizedFont::RealizedFont(std::shared_ptr<FaceData> face, int pixelsX, int pixelsY,
                           int cellHeight, bool synthBold, bool synthItalic)
    : face_(std::move(face)),
      pixelsX_(pixelsX),
      pixelsY_(pixelsY),
      synthBold_(synthBold),
      synthItalic_(synthItalic) {
  // The early returns come before size_ is assigned, and Realize checks Valid() before it caches
  // or hands out the font.
  if (!face_ || !face_->library || !face_->library->lib) return;
  FT_Face f = nullptr;
  // Pixel size and transform belong to an FT_Face, so each realised font opens its own on the
  // shared bytes; sizes sharing one would disturb each other.
  if (FT_New_Memory_Face(face_->library->lib, face_->bytes.data(),
                         static_cast<FT_Long>(face_->bytes.size()), face_->index, &f) != 0)
    return;
  if (FT_Set_Pixel_Sizes(f, static_cast<FT_UInt>(pixelsX), static_cast<FT_UInt>(pixelsY)) != 0) {
    FT_Done_Face(f);
    return;
  }
  if (synthItalic_) {
    // The slant of the original platform's simulated italics: about 12 degrees.
    FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
    // The matrix stays with the face and applies to later glyph loads. 0x366A / 0x10000 is about
    // 0.2126, so a point 100 pixels above the baseline moves 21 to the right.
    FT_Set_Transform(f, &shear, nullptr);
  }
  size_ = f;
  ComputeMetrics(cellHeight);
}

RealizedFont::~RealizedFont() {
  if (size_) FT_Done_Face(size_);
}

// Scales the design metrics to whole pixels. Vertical values use pixelsY_ and widths pixelsX_, as
// a font may be stretched in one direction.
void RealizedFont::ComputeMetrics(int cellHeight) {
  const Design& d = face_->design;
  const double sy = static_cast<double>(pixelsY_) / d.upem;
  const double sx = static_cast<double>(pixelsX_) / d.upem;
  Metrics& m = metrics_;
  const int winTotal = d.winAscent + d.winDescent;
  // A requested cell height is split so that the parts add up to it exactly. With win ascent 1854
  // and descent 434, a cell of 16 gives 13 and 3.
  if (cellHeight > 0) {
    m.ascent = static_cast<int>(RoundDiv(std::int64_t{d.winAscent} * cellHeight, winTotal));
    m.descent = cellHeight - m.ascent;
  } else {
    // The ascent rounds up so that capitals with accents stay in the cell.
    m.ascent = static_cast<int>(std::ceil(d.winAscent * sy - 1.0 / 64));
    m.descent = static_cast<int>(std::lround(d.winDescent * sy));
  }
  m.ascent = std::max(m.ascent, 1);
  m.descent = std::max(m.descent, 0);
  m.emPixels = pixelsY_;
  m.internalLeading = std::max(0, m.Height() - pixelsY_);
  // The hhea gap shrinks by whatever the win cell already adds over the hhea height; a negative
  // rest becomes 0.
  const int gap = d.hheaLineGap - (winTotal - (d.hheaAscender - d.hheaDescender));
  m.externalLeading = std::max(0, static_cast<int>(std::lround(gap * sy)));
  // Simulated bold draws one extra pixel column, so the widths grow by one as Render's advance
  // does.
  const int bolder = synthBold_ ? 1 : 0;
  m.aveCharWidth = std::max(1, static_cast<int>(std::lround(d.avgCharWidth * sx))) + bolder;
  m.maxCharWidth = std::max(1, static_cast<int>(std::lround(d.advanceWidthMax * sx))) + bolder;
  m.weight = synthBold_ ? FW_BOLD : d.weightClass;
  m.underlineSize = std::max(1, static_cast<int>(std::lround(d.underlineThickness * sy)));
  // The design value is the line's middle, negative below the baseline; the result is its top
  // edge, counted downward. With -217 and thickness 150 on a 2048 em at 32 pixels, the size is 2
  // and the position 3 - 1 = 2.
  m.underlinePosition = std::max(1, static_cast<int>(std::lround(-d.underlinePosition * sy)) -
                                        m.underlineSize / 2);
  // Lifts the underline so that it ends within the descent, or starts at the baseline when the
  // descent is thinner than the line.
  if (m.underlinePosition + m.underlineSize > m.descent)
    m.underlinePosition = std::max(0, m.descent - m.underlineSize);
  m.strikeoutSize = std::max(1, static_cast<int>(std::lround(d.strikeoutSize * sy)));
  m.strikeoutPosition = std::max(m.strikeoutSize,
                                 static_cast<int>(std::lround(d.strikeoutPosition * sy)));
  m.italic = synthItalic_ || (d.fsSelection & 1) != 0 || d.italicAngle != 0;
  m.pitchAndFamily = static_cast<BYTE>(TMPF_TRUETYPE | TMPF_VECTOR |
                                       (d.fixedPitch ? 0 : TMPF_FIXED_PITCH) | d.family);
}

// Draws one Windows-1252 character into packed one-bit rows, most significant bit leftmost. A
// character the face lacks has index 0 and shows its missing-glyph shape.
Glyph RealizedFont::Render(BYTE ch) {
  Glyph g;
  const FT_UInt gi = FT_Get_Char_Index(size_, kernel::AnsiCharToUnicode(ch));
  if (FT_Load_Glyph(size_, gi, FT_LOAD_TARGET_MONO) != 0 ||
      (size_->glyph->format != FT_GLYPH_FORMAT_BITMAP &&
       FT_Render_Glyph(size_->glyph, FT_RENDER_MODE_MONO) != 0)) {
    // A glyph that cannot be drawn is blank but still takes up the average width, so the text
    // after it moves on.
    g.advance = metrics_.aveCharWidth;
    return g;
  }
  const FT_GlyphSlot slot = size_->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  // Advances are in 1/64 pixel: 608 is 9.5 pixels, and (608 + 32) >> 6 gives 10.
  g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  // Rendered glyphs run top down in one bit or one byte per pixel; any
  // other bitmap (a face's own colour images) is left blank.
  if (bm.pitch < 0 ||
      (bm.pixel_mode != FT_PIXEL_MODE_MONO && bm.pixel_mode != FT_PIXEL_MODE_GRAY))
    return g;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  // Only glyphs with ink get the extra column, so a space stays empty.
  const int extra = synthBold_ && bm.width > 0 ? 1 : 0;
  g.width = static_cast<int>(bm.width) + extra;
  g.height = static_cast<int>(bm.rows);
  // Rows are padded to whole bytes, so a width of 9 takes 2. FreeType's own pitch may differ,
  // which is why the pixels are copied one by one.
  g.stride = (g.width + 7) / 8;
  g.bits.assign(static_cast<std::size_t>(g.stride) * g.height, 0);
  const int pitch = bm.pitch;
  for (int y = 0; y < g.height; ++y) {
    const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * pitch;
    BYTE* out = g.bits.data() + static_cast<std::size_t>(y) * g.stride;
    for (int x = 0; x < static_cast<int>(bm.width); ++x) {
      const bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1
                                                          : row[x] >= 128;
      if (!on) continue;
      // Simulated bold sets each pixel and its right neighbour, as the
      // original platform emboldened its fonts.
      for (int dx = 0; dx <= extra; ++dx)
        out[(x + dx) >> 3] |= static_cast<BYTE>(0x80 >> ((x + dx) & 7));
    }
  }
  if (synthBold_) g.advance += 1;
  return g;
}

// The shared pointer keeps a glyph alive for its user whether or not it was cached.
std::shared_ptr<const Glyph> RealizedFont::GlyphOf(BYTE ch) {
  if (auto& cached = glyphs_[ch]) return cached;
  auto glyph = std::make_shared<const Glyph>(Render(ch));
  // Glyphs of very large sizes are rendered per use beyond this budget.
  constexpr std::size_t kCacheBudget = std::size_t{4} << 20;
  // The budget is 4 MiB of bitmap bytes for each realised font. A glyph that would exceed it is
  // not kept, though a smaller one may still fit later.
  if (cachedBytes_ + glyph->bits.size() <= kCacheBudget) {
    cachedBytes_ += glyph->bits.size();
    glyphs_[ch] = glyph;
  }
  return glyph;
}

ABC RealizedFont::AbcOf(BYTE ch) {
  auto g = GlyphOf(ch);
  ABC abc;
  if (g->width > 0) {
    abc.abcA = g->left;
    abc.abcB = static_cast<UINT>(g->width);
  }
  // C takes what is left, so the three parts add up to the advance. Left 1, width 7 and advance 9
  // give C = 1; ink that overhangs makes it negative, and a blank glyph has its whole advance in
  // C.
  abc.abcC = g->advance - abc.abcA - static_cast<int>(abc.abcB);
  return abc;
}

// Writes device pixels and leaves otmTextMetrics, otmSize and the name offsets for the caller to
// fill.
void RealizedFont::Outline(OUTLINETEXTMETRIC& otm) const {
  const Design& d = face_->design;
  const double sy = static_cast<double>(pixelsY_) / d.upem;
  const double sx = static_cast<double>(pixelsX_) / d.upem;
  auto y = [sy](double v) { return static_cast<int>(std::lround(v * sy)); };
  auto x = [sx](double v) { return static_cast<int>(std::lround(v * sx)); };
  otm.otmPanoseNumber = d.panose;
  // Bit 0 is italic and 0x20 bold in the OS/2 selection flags, so simulated styles are reported
  // like real ones.
  otm.otmfsSelection = d.fsSelection | (synthItalic_ ? 1u : 0u) | (synthBold_ ? 0x20u : 0u);
  otm.otmfsType = d.fsType;
  if (synthItalic_) {
    // The slant of the shear in RealizedFont's constructor.
    otm.otmsCharSlopeRise = 1000;
    // 213 / 1000 matches the shear of 0x366A / 0x10000; the angle is negative because the letters
    // lean clockwise.
    otm.otmsCharSlopeRun = 213;
    otm.otmItalicAngle = -120;
  } else {
    otm.otmsCharSlopeRise = d.caretSlopeRise;
    otm.otmsCharSlopeRun = d.caretSlopeRun;
    otm.otmItalicAngle = d.italicAngle;
  }
  otm.otmEMSquare = static_cast<UINT>(d.upem);
  otm.otmAscent = y(d.typoAscender);
  otm.otmDescent = y(d.typoDescender);
  // Negative values are cut to 0 before the cast, which would otherwise turn them into huge
  // unsigned numbers.
  otm.otmLineGap = static_cast<UINT>(std::max(0, y(d.typoLineGap)));
  otm.otmsCapEmHeight = static_cast<UINT>(std::max(0, y(d.capHeight)));
  otm.otmsXHeight = static_cast<UINT>(std::max(0, y(d.xHeight)));
  otm.otmrcFontBox = RECT{x(static_cast<double>(d.bbox.xMin)), y(static_cast<double>(d.bbox.yMax)),
                          x(static_cast<double>(d.bbox.xMax)), y(static_cast<double>(d.bbox.yMin))};
  otm.otmMacAscent = y(d.hheaAscender);
  otm.otmMacDescent = y(d.hheaDescender);
  otm.otmMacLineGap = static_cast<UINT>(std::max(0, y(d.hheaLineGap)));
  otm.otmusMinimumPPEM = static_cast<UINT>(d.lowestRecPPEM);
  otm.otmptSubscriptSize = POINT{x(d.subXSize), y(d.subYSize)};
  otm.otmptSubscriptOffset = POINT{x(d.subXOffset), y(d.subYOffset)};
  otm.otmptSuperscriptSize = POINT{x(d.supXSize), y(d.supYSize)};
  otm.otmptSuperscriptOffset = POINT{x(d.supXOffset), y(d.supYOffset)};
  // These come from metrics_, with its minimum sizes and limits applied, not from the design
  // again. The underline's sign flips because here a position below the baseline is negative.
  otm.otmsStrikeoutSize = static_cast<UINT>(metrics_.strikeoutSize);
  otm.otmsStrikeoutPosition = metrics_.strikeoutPosition;
  otm.otmsUnderscoreSize = metrics_.underlineSize;
  otm.otmsUnderscorePosition = -metrics_.underlinePosition;
}

std::string RealizedFont::FamilyName() const { return face_->design.familyName; }
std::string RealizedFont::StyleName() const {
  std::string style = face_->design.styleName;
  if (synthBold_ || synthItalic_) {
    style = synthBold_ && synthItalic_ ? "Bold Italic" : synthBold_ ? "Bold" : "Italic";
  }
  return style;
}

// ---------------------------------------------------------------- realising

std::shared_ptr<RealizedFont> Realize(const LOGFONT& lf, int logPixelsY) {
  auto& state = kernel::TaskState<FontTaskState>();
  bool synthBold = false;
  bool synthItalic = false;
  auto face = FaceFor(state, lf, &synthBold, &synthItalic);
  if (!face) return nullptr;
  const Design& d = face->design;
  std::int64_t height = lf.lfHeight;
  // Twelve points at 96 dots per inch is 16 pixels; the minus sign marks it as an em height.
  if (height == 0) height = -MulDiv(12, logPixelsY > 0 ? logPixelsY : 96, 72);
  int cell = 0;
  int pixelsY;
  if (height < 0) {
    pixelsY = ClampPixels(-height);
  } else {
    // A cell height is converted to the em that fills it: 16 * 2048 / 2288 rounds to 14. The cell
    // itself is passed on so that ComputeMetrics can meet it exactly; one above kMaxPixelSize is
    // dropped, and the metrics then follow the clamped em.
    pixelsY = ClampPixels(RoundDiv(height * d.upem, d.winAscent + d.winDescent));
    if (height <= kMaxPixelSize) cell = static_cast<int>(height);
  }
  int pixelsX = pixelsY;
  if (lf.lfWidth != 0) {
    const std::int64_t width = std::abs(static_cast<std::int64_t>(lf.lfWidth));
    // Picks the horizontal em whose average character has the requested width: width 8 with an
    // average of 1024 in a 2048 em gives 16.
    pixelsX = ClampPixels(RoundDiv(width * d.upem, d.avgCharWidth));
  }
  // Faces stay in the task's cache once loaded, so their address names them.
  const std::string faceKey = std::to_string(reinterpret_cast<std::uintptr_t>(face.get()));
  // The cell is part of the key because different cells can round to one em: with win total 2288
  // and em 2048, cells 4 and 5 both give 4 pixels but need different metrics.
  const SizeKey key{faceKey, pixelsX, pixelsY, cell, synthBold, synthItalic};
  for (auto it = state.sizes.begin(); it != state.sizes.end(); ++it) {
    if (it->first != key) continue;
    // Moves the entry to the front as most recently used; splice keeps the iterator valid, so it
    // can still be read below.
    state.sizes.splice(state.sizes.begin(), state.sizes, it);
    return it->second;
  }
  auto realized =
      std::make_shared<RealizedFont>(face, pixelsX, pixelsY, cell, synthBold, synthItalic);
  if (!realized->Valid()) return nullptr;
  state.sizes.emplace_front(key, realized);
  // Drops the least recently used size. Callers that still hold it keep it alive through their
  // shared pointer.
  if (state.sizes.size() > kMaxCachedSizes) state.sizes.pop_back();
  return realized;
}

std::shared_ptr<RealizedFont> Realize(const DC& dc, int logPixelsY) {
  // Works on a copy, so mapping the sizes does not alter the font object selected into the DC.
  LOGFONT lf = SelectedLogFont(dc);
  const Mapping& map = dc.attr.mapping;
  // Sizes are taken as the original's 16-bit values before they are mapped.
  auto device = [](std::int64_t v) {
    // The lower bound of 1 matters: a small size that maps to 0 would otherwise be read as a
    // request for the default.
    return static_cast<int>(std::clamp<std::int64_t>(v < 0 ? -v : v, 1, 1 << 20));
  };
  // Zero is left alone so that it still means the default height. The sign is restored after
  // mapping because it tells an em height from a cell height.
  if (lf.lfHeight != 0) {
    const int h = device(map.HeightToDevice(std::clamp(lf.lfHeight, -32767, 32767)));
    lf.lfHeight = lf.lfHeight < 0 ? -h : h;
  }
  if (lf.lfWidth != 0) lf.lfWidth = device(map.WidthToDevice(std::clamp(lf.lfWidth, -32767, 32767)));
  return Realize(lf, logPixelsY);
}

}  // namespace font
}  // namespace gdi
