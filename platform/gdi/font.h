// Fonts: logical fonts (LOGFONT), their realisation on a DC and the
// metrics callers measure with. Faces are TrueType fonts found through
// fontconfig; the faces of the original platform map to metric-compatible
// ones ("Arial", "Helv", "MS Sans Serif" to Liberation Sans, "Times New
// Roman", "Tms Rmn" to Liberation Serif, "Courier New", "Courier" to
// Liberation Mono). Glyphs are rendered without smoothing.
//
// Sizes are in the logical units of the DC the font is selected into:
// lfHeight < 0 is the character (em) height, lfHeight > 0 the cell height
// (ascent plus descent), 0 a default of 12 points; lfWidth 0 keeps the
// face's proportions, otherwise it is the average character width.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/wingdi.h"

inline constexpr int LF_FACESIZE = 32;

// Weights
inline constexpr int FW_DONTCARE = 0;
inline constexpr int FW_THIN = 100;
inline constexpr int FW_EXTRALIGHT = 200;
inline constexpr int FW_LIGHT = 300;
inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_MEDIUM = 500;
inline constexpr int FW_SEMIBOLD = 600;
inline constexpr int FW_BOLD = 700;
inline constexpr int FW_EXTRABOLD = 800;
inline constexpr int FW_HEAVY = 900;

// Character sets
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE SYMBOL_CHARSET = 2;
inline constexpr BYTE OEM_CHARSET = 255;

// Output, clip and quality
inline constexpr BYTE OUT_DEFAULT_PRECIS = 0;
inline constexpr BYTE OUT_STRING_PRECIS = 1;
inline constexpr BYTE OUT_CHARACTER_PRECIS = 2;
inline constexpr BYTE OUT_STROKE_PRECIS = 3;
inline constexpr BYTE OUT_TT_PRECIS = 4;
inline constexpr BYTE OUT_DEVICE_PRECIS = 5;
inline constexpr BYTE OUT_RASTER_PRECIS = 6;
inline constexpr BYTE OUT_TT_ONLY_PRECIS = 7;
inline constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
inline constexpr BYTE CLIP_CHARACTER_PRECIS = 1;
inline constexpr BYTE CLIP_STROKE_PRECIS = 2;
inline constexpr BYTE DEFAULT_QUALITY = 0;
inline constexpr BYTE DRAFT_QUALITY = 1;
inline constexpr BYTE PROOF_QUALITY = 2;

// Pitch (low two bits) and family (high nibble)
inline constexpr BYTE DEFAULT_PITCH = 0;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr BYTE FF_DONTCARE = 0x00;
inline constexpr BYTE FF_ROMAN = 0x10;
inline constexpr BYTE FF_SWISS = 0x20;
inline constexpr BYTE FF_MODERN = 0x30;
inline constexpr BYTE FF_SCRIPT = 0x40;
inline constexpr BYTE FF_DECORATIVE = 0x50;

// tmPitchAndFamily bits. TMPF_FIXED_PITCH set means a variable-pitch font.
inline constexpr BYTE TMPF_FIXED_PITCH = 0x01;
inline constexpr BYTE TMPF_VECTOR = 0x02;
inline constexpr BYTE TMPF_TRUETYPE = 0x04;
inline constexpr BYTE TMPF_DEVICE = 0x08;

struct LOGFONT {
  int lfHeight = 0;
  int lfWidth = 0;
  int lfEscapement = 0;   // tenths of a degree; kept, text is drawn level
  int lfOrientation = 0;
  int lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};
};
using LPLOGFONT = LOGFONT*;

// Metrics of the font selected into a DC, in that DC's logical units.
struct TEXTMETRIC {
  int tmHeight = 0;  // tmAscent + tmDescent
  int tmAscent = 0;
  int tmDescent = 0;
  int tmInternalLeading = 0;  // tmHeight less the character height
  int tmExternalLeading = 0;
  int tmAveCharWidth = 0;
  int tmMaxCharWidth = 0;
  int tmWeight = 0;
  BYTE tmItalic = 0;
  BYTE tmUnderlined = 0;
  BYTE tmStruckOut = 0;
  BYTE tmFirstChar = 0;
  BYTE tmLastChar = 0;
  BYTE tmDefaultChar = 0;
  BYTE tmBreakChar = 0;
  BYTE tmPitchAndFamily = 0;
  BYTE tmCharSet = 0;
  int tmOverhang = 0;
  int tmDigitizedAspectX = 0;
  int tmDigitizedAspectY = 0;
};
using LPTEXTMETRIC = TEXTMETRIC*;

struct PANOSE {
  BYTE bFamilyType = 0;
  BYTE bSerifStyle = 0;
  BYTE bWeight = 0;
  BYTE bProportion = 0;
  BYTE bContrast = 0;
  BYTE bStrokeVariation = 0;
  BYTE bArmStyle = 0;
  BYTE bLetterform = 0;
  BYTE bMidline = 0;
  BYTE bXHeight = 0;
};

// The outline metrics of a TrueType font, in logical units. The four name
// fields hold the offset of a zero-terminated name from the start of the
// structure, as on the original platform; the names follow the structure in
// the caller's buffer.
struct OUTLINETEXTMETRIC {
  UINT otmSize = 0;  // bytes, names included
  TEXTMETRIC otmTextMetrics;
  BYTE otmFiller = 0;
  PANOSE otmPanoseNumber;
  UINT otmfsSelection = 0;
  UINT otmfsType = 0;
  int otmsCharSlopeRise = 0;  // 1 and 0 for an upright font
  int otmsCharSlopeRun = 0;
  int otmItalicAngle = 0;  // tenths of a degree, counter-clockwise
  UINT otmEMSquare = 0;    // font units per em
  int otmAscent = 0;
  int otmDescent = 0;
  UINT otmLineGap = 0;
  UINT otmsCapEmHeight = 0;
  UINT otmsXHeight = 0;
  RECT otmrcFontBox;
  int otmMacAscent = 0;
  int otmMacDescent = 0;
  UINT otmMacLineGap = 0;
  UINT otmusMinimumPPEM = 0;
  POINT otmptSubscriptSize;
  POINT otmptSubscriptOffset;
  POINT otmptSuperscriptSize;
  POINT otmptSuperscriptOffset;
  UINT otmsStrikeoutSize = 0;
  int otmsStrikeoutPosition = 0;
  int otmsUnderscoreSize = 0;
  int otmsUnderscorePosition = 0;
  UINT otmpFamilyName = 0;
  UINT otmpFaceName = 0;
  UINT otmpStyleName = 0;
  UINT otmpFullName = 0;
};
using LPOUTLINETEXTMETRIC = OUTLINETEXTMETRIC*;

// A character's spacing: A from the pen position to the ink, B the ink's
// width, C from the ink to the next pen position (A + B + C is the advance).
struct ABC {
  int abcA = 0;
  UINT abcB = 0;
  int abcC = 0;
};
using LPABC = ABC*;

// NULL when the description is refused (a NULL pointer). A face name that
// nothing matches still gives a font (of the description's family).
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                 BYTE italic, BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                 BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, LPCSTR faceName);
HFONT CreateFontIndirect(const LOGFONT* lf);

// FALSE for a bad DC, a metafile DC or a font that cannot be loaded.
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* tm);
// cbData bytes at most into otm; otm NULL: the size needed. 0 on failure.
WORD GetOutlineTextMetrics(HDC hdc, UINT cbData, OUTLINETEXTMETRIC* otm);
// Advance widths (GetCharWidth) and ABC spacing of the characters first to
// last (Windows-1252 codes), logical units. FALSE for a bad DC, a range
// with first > last or last > 255, or a NULL buffer.
BOOL GetCharWidth(HDC hdc, UINT first, UINT last, int* widths);
BOOL GetCharABCWidths(HDC hdc, UINT first, UINT last, ABC* abc);

// Font resources: the fonts of a font file (.FON and .FNT files with bitmap
// faces, and the scalable kinds FreeType reads) added to the system's.
// A plain file name is looked for in the SYSTEM folder, then the Windows
// folder, then the current folder; other names are paths of the system.
// AddFontResource answers the number of fonts the file holds, 0 when it
// cannot be read as a font file. Each add counts one use of the file; a
// remove takes one away (the fonts go with the last), FALSE when the file
// was not added.
int AddFontResource(LPCSTR lpszFilename);
BOOL RemoveFontResource(LPCSTR lpszFilename);

namespace gdi {

// A font file added with AddFontResource.
struct AddedFontResource {
  std::string path;                   // the file on this machine
  std::vector<std::string> families;  // one per font, Windows-1252
  int uses = 0;
};
// The files added now, by path.
std::vector<AddedFontResource> AddedFontResources();

}  // namespace gdi
