/*
 * Builds OLE objects and annotations for the tests and plays the main frame's part in their
 * notices. The constructor of the double creates a hidden window whose procedure finds the double
 * through one global pointer, so one double receives notices at a time. SetUp installs the double
 * as the object manager's services before it creates the document, and TearDown takes the two away
 * in reverse order. Objects are encoded to a memory stream and loaded through an item, so the
 * tests pass through the real loading and capturing code.
 */
#include "tests/notebook/model/oletest.h"

#include <cstring>
#include <random>

#include "notebook/model/omservices.h"
#include "notebook/res/strings.h"
#include "platform/kernel/module.h"
#include "platform/user/clipboard.h"
#include "platform/user/input.h"
#include "platform/user/msgbox.h"
#include "platform/user/user.h"
#include "tests/common/olememstream.h"
#include "tests/notebook/base/kitbytes.h"

namespace oletest {
namespace {

// The window procedure is a plain function with no object of its own; this is how it reaches the
// double that created the window.
OleOm* g_current = nullptr;

LRESULT MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != kOmNotifyMessage || g_current == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  OleOm& om = *g_current;
  if (wParam == kOmNotifyOleChanged) {
    // For a change, lParam is a heap record that the receiver must free, and it lives until
    // onChanged returns. For the other codes lParam is the annotation itself and nothing is freed.
    std::unique_ptr<OleChangeRecord> record(reinterpret_cast<OleChangeRecord*>(lParam));
    om.notices.push_back({wParam, record->pAnnotation});
    if (om.onChanged) om.onChanged(record->pAnnotation);
  } else {
    om.notices.push_back({wParam, reinterpret_cast<CCANNOTATION*>(lParam)});
  }
  return 0;
}

}  // namespace

ole::ObjectData ObjectOfSize(std::size_t total, bool packable, COLORREF colour, LONG type) {
  ole::ObjectData d;
  d.className = "MDTestObject";
  d.type = type;
  d.presentation = ole::Presentation{2540, 2540, ole::SolidPresentationMetafile(2540, 2540, colour)};
  const std::size_t rest = ole::EncodedSize(d);
  // The size is measured with the native data still empty, so the remainder is what the data must
  // fill. When total is no larger than that, the data stays empty and the stream exceeds total.
  d.native.resize(total > rest ? total - rest : 0);
  // The fixed seed makes the random bytes the same on every run.
  std::mt19937 gen(5);
  for (std::size_t i = 0; i < d.native.size(); ++i)
    d.native[i] = packable ? static_cast<std::uint8_t>("native data "[i % 12]) : static_cast<std::uint8_t>(gen());
  return d;
}

OleOm::OleOm() {
  WNDCLASS wc;
  wc.lpfnWndProc = MainProc;
  wc.lpszClassName = "OleTestMainFrame";
  // Each double registers the same class name and none removes it, so the result is dropped and a
  // repeated registration does no harm.
  static_cast<void>(RegisterClass(&wc));
  mainWindow = CreateWindow("OleTestMainFrame", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  g_current = this;
}

OleOm::~OleOm() {
  // A newer double may have taken the pointer over; then it must stay.
  if (g_current == this) g_current = nullptr;
  if (mainWindow != nullptr) DestroyWindow(mainWindow);
}

void OleTest::SetUp() {
  PictureTest::SetUp();
  // Earlier tests of the run may have left the task another program.
  MdRegisterStringTable(kernel::RegisterProgram("MDDATA"));
  om.colorDepth = 24;
  ole.pageWindow = ole.publicWindow = hwnd;
  ole.colorDepth = 24;
  saved = OmSetServices(&ole);
  doc = std::make_unique<COleDoc>();
  OleSetDocument(doc.get());
  OleActivityWord() = 0;
  user::ClearMessageBoxLog();
  user::ClearBeepLog();
}

void OleTest::TearDown() {
  // The document goes first, while the services it was created under are still installed.
  doc.reset();
  OmSetServices(saved);
  PictureTest::TearDown();
}

std::unique_ptr<CCOLEANNOTATION> OleTest::Pasted(const ole::ObjectData& d) {
  auto a = std::make_unique<CCOLEANNOTATION>();
  a->SetPage(annottest::FakePage());
  CEmbeddedItem* item = a->CreateItem(nullptr);
  EXPECT_NE(item, nullptr);
  mdtest::OleMemoryStream src(ole::Encode(d));
  item->LoadFromStream(src.stream(), static_cast<WORD>(d.type), CEmbeddedItem::GetUniqueName());
  CClientDC dc(hwnd);
  RECT r{};
  static_cast<void>(a->InitBounds(dc.GetSafeHdc(), &r));
  // Capturing now gives the annotation its own native data, which Received depends on when it
  // streams a copy.
  EXPECT_TRUE(a->SaveObjectData());
  return a;
}

std::unique_ptr<CCOLEANNOTATION> OleTest::Received(const CCOLEANNOTATION& a) {
  auto copy = kitbytes::as<CCOLEANNOTATION>(kitbytes::fromStream(kitbytes::streamBody(&a)));
  if (copy) copy->SetPage(annottest::FakePage());
  return copy;
}

int OleTest::CountColour(const RECT& r, COLORREF c) const {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) n += Pixel(x, y) == c ? 1 : 0;
  return n;
}

std::unique_ptr<CCOLEANNOTATION> ReplaceAsMainFrame(CCOLEANNOTATION* old) {
  auto fresh = std::make_unique<CCOLEANNOTATION>();
  fresh->SetPage(old->GetPage());
  const RECT b = *old->GetBounds();
  // SetBounds is given the last pixel inside, so a right edge of 96 is passed as 95.
  fresh->SetBounds(POINT{b.left, b.top}, POINT{b.right - 1, b.bottom - 1});
  // The item is detached before it is handed on, so that it never belongs to two annotations.
  CEmbeddedItem* item = old->DetachItem();
  if (fresh->SetItem(item) != 1) return nullptr;
  if (!fresh->SaveObjectData()) return nullptr;
  item->m_flags &= ~DWORD{0x41};
  return fresh;
}

}  // namespace oletest
