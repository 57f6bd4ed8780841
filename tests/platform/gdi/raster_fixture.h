// Small helpers for the rasteriser's pixel tests: memory DCs over bitmaps
// of a chosen format, raw pixel access, and a display-model switch.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/font.h"
#include "platform/gdi/gdi_impl.h"
#include "platform/gdi/wingdi.h"
#include "platform/kernel/display.h"

namespace gditest {

// A font's description: the face, its height in logical units, weight,
// italic and pitch-and-family; the rest zero.
inline LOGFONT Font(const char* face, int height, int weight = FW_NORMAL, BYTE italic = 0,
             BYTE pitchAndFamily = 0) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfPitchAndFamily = pitchAndFamily;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return lf;
}

// A memory DC with its own bitmap selected; both deleted at the end.
class MemDC {
 public:
  MemDC(int width, int height, int bits, int planes = 1) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateBitmap(width, height, static_cast<UINT>(planes), static_cast<UINT>(bits), nullptr);
    old_ = SelectObject(dc_, bitmap_);
  }
  ~MemDC() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  MemDC(const MemDC&) = delete;
  MemDC& operator=(const MemDC&) = delete;

  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  gdi::Surface& surface() const { return *gdi::FindDC(dc_)->surface; }
  DWORD raw(int x, int y) const { return surface().At(x, y); }
  void setRaw(int x, int y, DWORD v) const { surface().At(x, y) = v; }
  void fillRaw(DWORD v) const {
    for (auto& p : surface().pixels) p = v;
  }
  // The raw pixel rows as strings of '#' (set, or the given value) and '.'.
  std::vector<std::string> picture(DWORD on) const {
    std::vector<std::string> rows;
    const gdi::Surface& s = surface();
    for (int y = 0; y < s.height; ++y) {
      std::string r;
      for (int x = 0; x < s.width; ++x) r += s.At(x, y) == on ? '#' : '.';
      rows.push_back(r);
    }
    return rows;
  }
  int count(DWORD v) const {
    int n = 0;
    for (auto p : surface().pixels) n += p == v;
    return n;
  }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// Runs a test under another display model and puts the old one back.
class DisplayModelScope {
 public:
  explicit DisplayModelScope(const kernel::DisplayModel& m) : old_(kernel::GetDisplayModel()) {
    kernel::SetDisplayModel(m);
  }
  ~DisplayModelScope() { kernel::SetDisplayModel(old_); }

 private:
  kernel::DisplayModel old_;
};

inline kernel::DisplayModel PaletteDisplayModel() {
  kernel::DisplayModel m;
  m.width = 640;
  m.height = 480;
  m.bitsPerPixel = 8;
  m.paletteSize = 256;
  return m;
}

}  // namespace gditest
