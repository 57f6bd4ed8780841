/*
 * Creates logical font objects and answers text measurements in a DC's logical units. The create
 * calls copy a LOGFONT into a FontObject and register it, and no font file is chosen there.
 * Measuring calls go through MeasuringFont, which looks up the DC and realises its selected font,
 * then convert device pixels back with LogicalHeight and LogicalWidth. GetOutlineTextMetrics
 * builds on GetTextMetrics and lays the font's names behind the structure.
 */
#include "platform/gdi/font.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/fontface_impl.h"

namespace gdi {
namespace {

int Magnitude(int v) { return v < 0 ? -v : v; }

int Signed(int magnitude, int like) { return like < 0 ? -magnitude : magnitude; }

LOGFONT MakeLogFont(int height, int weight, BYTE charSet, BYTE pitchAndFamily, const char* face) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = charSet;
  lf.lfPitchAndFamily = pitchAndFamily;
  // At most 31 bytes are copied, so the last byte of the zero-initialised lfFaceName remains as
  // the terminator.
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return lf;
}

// The description is copied into the object, so the caller may change or drop its LOGFONT
// afterwards.
HFONT AddFont(const LOGFONT& lf, bool stock) {
  auto object = std::make_shared<FontObject>();
  object->log = lf;
  object->stock = stock;
  return static_cast<HFONT>(AddObject(std::move(object)));
}

// The realised font of a DC that text can be measured on (not a metafile).
std::shared_ptr<font::RealizedFont> MeasuringFont(HDC hdc, std::shared_ptr<DC>* out) {
  std::shared_ptr<DC> dc = FindDC(hdc);
  // On this path out is left untouched, so callers must test the returned font before they use
  // their DC pointer.
  if (!dc || dc->kind == DCKind::Metafile) return nullptr;
  if (out) *out = dc;
  return font::Realize(*dc, GetDeviceCaps(hdc, LOGPIXELSY));
}

}  // namespace

// The mapping sees a magnitude and the sign is put back afterwards, so an axis that runs the other
// way cannot flip a size. If the mapping turns 7 into -14, a device height of -7 gives -14 and 7
// gives 14.
int LogicalHeight(const DC& dc, int device) {
  return Signed(Magnitude(dc.attr.mapping.HeightToLogical(Magnitude(device))), device);
}
int LogicalWidth(const DC& dc, int device) {
  return Signed(Magnitude(dc.attr.mapping.WidthToLogical(Magnitude(device))), device);
}
int DeviceHeight(const DC& dc, int logical) {
  return Signed(Magnitude(dc.attr.mapping.HeightToDevice(Magnitude(logical))), logical);
}
int DeviceWidth(const DC& dc, int logical) {
  return Signed(Magnitude(dc.attr.mapping.WidthToDevice(Magnitude(logical))), logical);
}

// The fonts are built once, on the first call, and the same handles are answered from then on.
HFONT StockFont(int index) {
  // The stock fonts of the original display driver, by the faces that stand
  // in for them; cell heights in pixels.
  static const std::array<HFONT, 7> fonts = [] {
    std::array<HFONT, 7> made{};
    made[OEM_FIXED_FONT - OEM_FIXED_FONT] =
        AddFont(MakeLogFont(12, FW_NORMAL, OEM_CHARSET, FIXED_PITCH | FF_MODERN, "Terminal"), true);
    made[ANSI_FIXED_FONT - OEM_FIXED_FONT] =
        AddFont(MakeLogFont(13, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN, "Courier"), true);
    made[ANSI_VAR_FONT - OEM_FIXED_FONT] = AddFont(
        MakeLogFont(13, FW_NORMAL, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif"), true);
    made[SYSTEM_FONT - OEM_FIXED_FONT] =
        AddFont(MakeLogFont(16, FW_BOLD, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, "System"), true);
    made[DEVICE_DEFAULT_FONT - OEM_FIXED_FONT] =
        AddFont(MakeLogFont(16, FW_BOLD, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, "System"), true);
    made[SYSTEM_FIXED_FONT - OEM_FIXED_FONT] =
        AddFont(MakeLogFont(15, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN, "Fixedsys"), true);
    return made;
  }();
  // DEFAULT_PALETTE lies inside the range of stock font indices but is no font; its slot in the
  // array stays null.
  if (index < OEM_FIXED_FONT || index > SYSTEM_FIXED_FONT || index == DEFAULT_PALETTE)
    return nullptr;
  return fonts[static_cast<std::size_t>(index - OEM_FIXED_FONT)];
}

}  // namespace gdi

using gdi::DC;

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                 BYTE italic, BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                 BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, LPCSTR faceName) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strikeOut;
  lf.lfCharSet = charSet;
  lf.lfOutPrecision = outPrecision;
  lf.lfClipPrecision = clipPrecision;
  lf.lfQuality = quality;
  lf.lfPitchAndFamily = pitchAndFamily;
  // A null name leaves lfFaceName empty, and the face is then chosen from the pitch and family
  // bits.
  if (faceName) std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return nullptr;
  return gdi::AddFont(*lf, false);
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* tm) {
  std::shared_ptr<DC> dc;
  auto f = gdi::MeasuringFont(hdc, &dc);
  if (!f || !tm) return FALSE;
  const gdi::font::Metrics& m = f->GetMetrics();
  const LOGFONT& lf = gdi::SelectedLogFont(*dc);
  TEXTMETRIC t;
  t.tmAscent = gdi::LogicalHeight(*dc, m.ascent);
  t.tmDescent = gdi::LogicalHeight(*dc, m.descent);
  // Adding the converted parts, not converting their sum, keeps tmHeight equal to tmAscent +
  // tmDescent whatever the rounding does.
  t.tmHeight = t.tmAscent + t.tmDescent;
  t.tmInternalLeading = gdi::LogicalHeight(*dc, m.internalLeading);
  t.tmExternalLeading = gdi::LogicalHeight(*dc, m.externalLeading);
  t.tmAveCharWidth = gdi::LogicalWidth(*dc, m.aveCharWidth);
  t.tmMaxCharWidth = gdi::LogicalWidth(*dc, m.maxCharWidth);
  t.tmWeight = m.weight;
  // The style flags repeat what the description asked for, while the weight above comes from the
  // realised font.
  t.tmItalic = lf.lfItalic ? 1 : 0;
  t.tmUnderlined = lf.lfUnderline ? 1 : 0;
  t.tmStruckOut = lf.lfStrikeOut ? 1 : 0;
  t.tmFirstChar = 0x20;
  t.tmLastChar = 0xFF;
  t.tmDefaultChar = 0x1F;
  t.tmBreakChar = 0x20;
  t.tmPitchAndFamily = m.pitchAndFamily;
  t.tmCharSet = lf.lfCharSet;
  t.tmOverhang = 0;  // TrueType faces report no overhang, bold or italic
  t.tmDigitizedAspectX = GetDeviceCaps(hdc, LOGPIXELSX);
  t.tmDigitizedAspectY = GetDeviceCaps(hdc, LOGPIXELSY);
  *tm = t;
  return TRUE;
}

WORD GetOutlineTextMetrics(HDC hdc, UINT cbData, OUTLINETEXTMETRIC* otm) {
  std::shared_ptr<DC> dc;
  auto f = gdi::MeasuringFont(hdc, &dc);
  if (!f) return 0;
  OUTLINETEXTMETRIC o;
  // This part arrives in logical units already, so the conversions below must leave otmTextMetrics
  // alone.
  if (!GetTextMetrics(hdc, &o.otmTextMetrics)) return 0;
  // Outline fills in device pixels; each length it sets has to be converted once below, while
  // angles, slopes and font-unit values stay as they are.
  f->Outline(o);
  auto h = [dc](int v) { return gdi::LogicalHeight(*dc, v); };
  auto w = [dc](int v) { return gdi::LogicalWidth(*dc, v); };
  o.otmAscent = h(o.otmAscent);
  o.otmDescent = h(o.otmDescent);
  o.otmLineGap = static_cast<UINT>(h(static_cast<int>(o.otmLineGap)));
  o.otmsCapEmHeight = static_cast<UINT>(h(static_cast<int>(o.otmsCapEmHeight)));
  o.otmsXHeight = static_cast<UINT>(h(static_cast<int>(o.otmsXHeight)));
  o.otmrcFontBox = RECT{w(o.otmrcFontBox.left), h(o.otmrcFontBox.top), w(o.otmrcFontBox.right),
                        h(o.otmrcFontBox.bottom)};
  o.otmMacAscent = h(o.otmMacAscent);
  o.otmMacDescent = h(o.otmMacDescent);
  o.otmMacLineGap = static_cast<UINT>(h(static_cast<int>(o.otmMacLineGap)));
  for (POINT* p : {&o.otmptSubscriptSize, &o.otmptSubscriptOffset, &o.otmptSuperscriptSize,
                   &o.otmptSuperscriptOffset})
    *p = POINT{w(p->x), h(p->y)};
  o.otmsStrikeoutSize = static_cast<UINT>(h(static_cast<int>(o.otmsStrikeoutSize)));
  o.otmsStrikeoutPosition = h(o.otmsStrikeoutPosition);
  o.otmsUnderscoreSize = h(o.otmsUnderscoreSize);
  o.otmsUnderscorePosition = h(o.otmsUnderscorePosition);

  const std::string family = f->FamilyName();
  const std::string style = f->StyleName();
  // "Liberation Sans" with style "Bold" becomes "Liberation Sans Bold"; a regular or unnamed style
  // adds nothing.
  const std::string face = style.empty() || style == "Regular" ? family : family + " " + style;
  // The block starts with room for the structure, so a position in it is directly the offset the
  // name fields need.
  std::vector<BYTE> block(sizeof(OUTLINETEXTMETRIC));
  // Appends a name with its terminator and answers where it starts. After a 15-letter family name
  // the next one starts 16 bytes further on.
  auto addName = [&block](const std::string& name) {
    const UINT offset = static_cast<UINT>(block.size());
    block.insert(block.end(), name.begin(), name.end());
    block.push_back(0);
    return offset;
  };
  o.otmpFamilyName = addName(family);
  o.otmpFaceName = addName(face);
  o.otmpStyleName = addName(style);
  o.otmpFullName = addName(face);
  o.otmSize = static_cast<UINT>(block.size());
  // The structure goes in last because its offsets and otmSize are known only once the names have
  // been appended.
  std::memcpy(block.data(), &o, sizeof(o));
  const WORD size = static_cast<WORD>(std::min<std::size_t>(block.size(), 0xFFFF));
  if (!otm) return size;
  // A short buffer gets the leading bytes only, while otmSize and the offsets still describe the
  // full block.
  const std::size_t n = std::min<std::size_t>(cbData, block.size());
  if (n == 0) return 0;
  std::memcpy(otm, block.data(), n);
  return static_cast<WORD>(n);
}

BOOL GetCharWidth(HDC hdc, UINT first, UINT last, int* widths) {
  std::shared_ptr<DC> dc;
  auto f = gdi::MeasuringFont(hdc, &dc);
  // With last held to 255 the counter cannot wrap round, and each code fits the BYTE casts. The
  // buffer needs last - first + 1 entries: codes 65 to 67 fill widths[0] to widths[2].
  if (!f || !widths || first > last || last > 255) return FALSE;
  for (UINT c = first; c <= last; ++c)
    widths[c - first] = gdi::LogicalWidth(*dc, f->Advance(static_cast<BYTE>(c)));
  return TRUE;
}

BOOL GetCharABCWidths(HDC hdc, UINT first, UINT last, ABC* abc) {
  std::shared_ptr<DC> dc;
  auto f = gdi::MeasuringFont(hdc, &dc);
  if (!f || !abc || first > last || last > 255) return FALSE;
  for (UINT c = first; c <= last; ++c) {
    const ABC device = f->AbcOf(static_cast<BYTE>(c));
    ABC& out = abc[c - first];
    // The three parts are rounded one by one, so under a scaling mapping their sum can differ
    // slightly from the converted advance. A and C may be negative, and the conversion keeps their
    // sign.
    out.abcA = gdi::LogicalWidth(*dc, device.abcA);
    out.abcB = static_cast<UINT>(gdi::LogicalWidth(*dc, static_cast<int>(device.abcB)));
    out.abcC = gdi::LogicalWidth(*dc, device.abcC);
  }
  return TRUE;
}
