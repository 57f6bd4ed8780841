/*
 * Gives annotation tests a real white window and a fake object manager that points to it, and
 * checks what clipboard renderings return. SetUp installs the fake and keeps the earlier services,
 * which TearDown puts back. A test takes a Snapshot, draws, and hands the snapshot to Changed,
 * which counts the pixels that differ. The clipboard checks return assertion results, so a failure
 * prints the value that disagreed.
 */
#include "tests/notebook/model/annottest.h"

#include "platform/kernel/gmem.h"
#include "platform/kernel/kstring.h"

namespace annottest {

namespace {
constexpr char kClass[] = "AnnotTestPage";
}

void AnnotTest::SetUp() {
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = kClass;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  RegisterClass(&wc);
  hwnd = CreateWindow(kClass, "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr,
                      nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  HDC dc = GetDC(hwnd);
  PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);
  ReleaseDC(hwnd, dc);
  om.pageWindow = hwnd;
  previous = OmSetServices(&om);
}

void AnnotTest::TearDown() {
  OmSetServices(previous);
  // A test may have destroyed the window itself, and hwnd is still null if SetUp could not create
  // it. The class can be unregistered only once its window is gone.
  if (hwnd != nullptr && IsWindow(hwnd)) DestroyWindow(hwnd);
  UnregisterClass(kClass, nullptr);
}

std::vector<COLORREF> AnnotTest::Snapshot() const {
  std::vector<COLORREF> px;
  HDC dc = GetDC(hwnd);
  for (int y = 0; y < kHeight; ++y) {
    // Row by row, so pixel (x, y) is entry y * 160 + x: (3, 2) is entry 323.
    for (int x = 0; x < kWidth; ++x) px.push_back(GetPixel(dc, x, y));
  }
  ReleaseDC(hwnd, dc);
  return px;
}

COLORREF AnnotTest::Pixel(int x, int y) const {
  HDC dc = GetDC(hwnd);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(hwnd, dc);
  return c;
}

int AnnotTest::Changed(const std::vector<COLORREF>& before) const {
  const auto now = Snapshot();
  int n = 0;
  // Entries are paired by index, so before has to be a full Snapshot of this window.
  for (std::size_t i = 0; i < now.size(); ++i) n += now[i] != before[i];
  return n;
}

::testing::AssertionResult IsClipboardBitmap(HBITMAP bitmap, DWORD cb, int width, int height) {
  BITMAP bm;
  if (bitmap == nullptr || GetObject(bitmap, sizeof bm, &bm) == 0) return ::testing::AssertionFailure() << "no bitmap";
  if (bm.bmWidth != width || bm.bmHeight != height) {
    return ::testing::AssertionFailure() << bm.bmWidth << " x " << bm.bmHeight << ", not " << width << " x " << height;
  }
  if (cb != static_cast<DWORD>(bm.bmWidthBytes)) {
    return ::testing::AssertionFailure() << "reported " << cb << " bytes a row, not " << bm.bmWidthBytes;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult IsClipboardPicture(const METAFILEPICT* pict, DWORD cb, int width, int height, HWND hwnd) {
  if (pict == nullptr) return ::testing::AssertionFailure() << "no picture";
  HDC screen = GetDC(hwnd);
  // Rounded per pixel before the width multiplies it: 320 mm over 1280 pixels gives 25, so 160
  // pixels make 4000. Rounding the product instead could give another extent.
  const int perX = MulDiv(GetDeviceCaps(screen, HORZSIZE), 100, GetDeviceCaps(screen, HORZRES));
  const int perY = MulDiv(GetDeviceCaps(screen, VERTSIZE), 100, GetDeviceCaps(screen, VERTRES));
  ReleaseDC(hwnd, screen);
  if (pict->mm != MM_ANISOTROPIC) return ::testing::AssertionFailure() << "mapping mode " << pict->mm;
  if (pict->xExt != width * perX || pict->yExt != height * perY) {
    return ::testing::AssertionFailure() << "extent " << pict->xExt << " x " << pict->yExt << ", not "
                                         << width * perX << " x " << height * perY;
  }
  if (cb != GlobalSize(reinterpret_cast<HGLOBAL>(pict->hMF))) {
    return ::testing::AssertionFailure() << "reported " << cb << " bytes, the metafile has "
                                         << GlobalSize(reinterpret_cast<HGLOBAL>(pict->hMF));
  }
  return ::testing::AssertionSuccess();
}

}  // namespace annottest
