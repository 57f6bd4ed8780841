// The font engine behind font.h and text.h: font objects, the choice of a
// face file through fontconfig, faces realised at a pixel size through
// FreeType and their monochrome glyphs. Everything here is in device
// pixels; the API files convert to and from logical units.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/font.h"
#include "platform/gdi/gdi_impl.h"

struct FT_FaceRec_;  // FreeType's face

namespace gdi {

struct FontObject : GdiObject {
  FontObject() : GdiObject(OBJ_FONT) {}
  int GetObjectData(int count, void* buffer) const override;
  LOGFONT log;
};

// The description of the DC's font (the system font when none is selected).
const LOGFONT& SelectedLogFont(const DC& dc);
// The face name of a description as a string (the field need not end in a
// zero).
std::string FaceNameOf(const LOGFONT& lf);

// Device lengths to logical ones of the DC's mapping, sign kept.
int LogicalHeight(const DC& dc, int device);
int LogicalWidth(const DC& dc, int device);
// And back.
int DeviceHeight(const DC& dc, int logical);
int DeviceWidth(const DC& dc, int logical);

namespace font {

// One glyph: a 1-bit mask, rows of stride bytes, most significant bit first.
struct Glyph {
  int left = 0;    // ink's left edge right of the pen position
  int top = 0;     // ink's top row above the baseline
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<BYTE> bits;
  int advance = 0;  // pen movement to the next character
};

// Metrics of a realised font, in device pixels.
struct Metrics {
  int ascent = 0;
  int descent = 0;
  int internalLeading = 0;
  int externalLeading = 0;
  int aveCharWidth = 0;
  int maxCharWidth = 0;
  int weight = FW_NORMAL;
  int emPixels = 0;          // the character height
  int underlinePosition = 0; // rows below the baseline of the line's top
  int underlineSize = 1;
  int strikeoutPosition = 0; // rows above the baseline of the line's top
  int strikeoutSize = 1;
  BYTE pitchAndFamily = 0;   // as TEXTMETRIC has it
  bool italic = false;       // the face is italic (real or slanted)
  int Height() const { return ascent + descent; }
};

class FaceData;

// A face at one pixel size, with its glyphs of the Windows-1252 set.
class RealizedFont {
 public:
  // cellHeight > 0: the cell height asked for (lfHeight > 0), which the
  // ascent and descent then add up to exactly.
  RealizedFont(std::shared_ptr<FaceData> face, int pixelsX, int pixelsY, int cellHeight,
               bool synthBold, bool synthItalic);
  ~RealizedFont();
  RealizedFont(const RealizedFont&) = delete;
  RealizedFont& operator=(const RealizedFont&) = delete;

  bool Valid() const { return size_ != nullptr; }
  const Metrics& GetMetrics() const { return metrics_; }
  // The glyph of a Windows-1252 character (rendered once, then kept).
  std::shared_ptr<const Glyph> GlyphOf(BYTE ch);
  int Advance(BYTE ch) { return GlyphOf(ch)->advance; }
  ABC AbcOf(BYTE ch);
  // The outline metrics in device pixels (names excluded), and the names.
  void Outline(OUTLINETEXTMETRIC& otm) const;
  std::string FamilyName() const;
  std::string StyleName() const;

 private:
  void ComputeMetrics(int cellHeight);
  Glyph Render(BYTE ch);

  std::shared_ptr<FaceData> face_;
  ::FT_FaceRec_* size_ = nullptr;  // this size's own FreeType face
  int pixelsX_;
  int pixelsY_;
  bool synthBold_;
  bool synthItalic_;
  Metrics metrics_;
  std::array<std::shared_ptr<const Glyph>, 256> glyphs_;
  std::size_t cachedBytes_ = 0;
};

// The DC's font realised at the DC's mapping (logPixelsY: the device's
// resolution, for the default size); nullptr when no face at all can be
// loaded. The font stays usable while the caller holds it.
std::shared_ptr<RealizedFont> Realize(const DC& dc, int logPixelsY);
// The same for a description and a device height already in pixels
// (lfHeight and lfWidth taken as device units); logPixelsY gives the size
// of lfHeight 0.
std::shared_ptr<RealizedFont> Realize(const LOGFONT& lf, int logPixelsY);

// Upper bound of a realised size in pixels, so that a description taken
// from input cannot ask for giant glyphs.
inline constexpr int kMaxPixelSize = 1000;

}  // namespace font
}  // namespace gdi
