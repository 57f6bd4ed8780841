// Helpers of the annotation tests: a stand-in for the object manager, the
// page and the page window, a real window to draw into, and pixel snapshots.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "notebook/model/annot.h"
#include "notebook/model/omservices.h"
#include "platform/gdi/metafile.h"
#include "platform/user/user.h"

namespace annottest {

class FakeOm : public COmServices {
 public:
  int PageIndex(CCPAGE* p, BOOL bPrivate) override { return (p == privatePage) == (bPrivate != 0) ? 0 : -1; }
  HWND GetPageWindow(CCPAGE*) override { return pageWindow; }
  HWND GetPublicPageWindow() override { return publicWindow; }
  POINT GetScrollOrigin(CCPAGE*) override { return scroll; }
  void GetPageExtent(CCPAGE*, std::int16_t* r, std::int16_t* b) override {
    *r = right;
    *b = bottom;
  }
  void SetPageExtent(CCPAGE*, std::int16_t r, std::int16_t b) override {
    right = r;
    bottom = b;
  }
  CCANNOTATION* GetFirstAnnotation(CCPAGE*) override {
    cursor = 0;
    return cursor < annotations.size() ? annotations[cursor] : nullptr;
  }
  CCANNOTATION* GetNextAnnotation(CCPAGE*) override {
    ++cursor;
    return cursor < annotations.size() ? annotations[cursor] : nullptr;
  }
  void DrawPageRect(HWND, const RECT* prc, BOOL, HDC) override { repainted.push_back(*prc); }
  WORD GetColorDepth() override { return colorDepth; }

  CCPAGE* privatePage = nullptr;
  HWND pageWindow = nullptr;
  HWND publicWindow = nullptr;
  POINT scroll;
  std::int16_t right = 0;
  std::int16_t bottom = 0;
  std::vector<CCANNOTATION*> annotations;
  std::size_t cursor = 0;
  std::vector<RECT> repainted;
  WORD colorDepth = 8;
};

// A page pointer for the tests: only compared, never followed.
inline CCPAGE* FakePage() {
  static int page;
  return reinterpret_cast<CCPAGE*>(&page);
}

// The bitmap that a clipboard rendering gave is width x height, with cb
// (what the rendering reported) its bytes a row.
::testing::AssertionResult IsClipboardBitmap(HBITMAP bitmap, DWORD cb, int width, int height);

// The metafile picture that a clipboard rendering gave: anisotropic, its
// extent width x height pixels of the screen of hwnd in hundredths of a
// millimetre, and cb (what the rendering reported) the metafile's size.
::testing::AssertionResult IsClipboardPicture(const METAFILEPICT* pict, DWORD cb, int width, int height, HWND hwnd);

// Installs a FakeOm with a white 160 x 120 page window at (0, 0).
class AnnotTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Every pixel of the window's client area.
  std::vector<COLORREF> Snapshot() const;
  COLORREF Pixel(int x, int y) const;
  // Pixels that differ from the snapshot.
  int Changed(const std::vector<COLORREF>& before) const;

  static constexpr int kWidth = 160;
  static constexpr int kHeight = 120;
  FakeOm om;
  HWND hwnd = nullptr;
  COmServices* previous = nullptr;
};

}  // namespace annottest
