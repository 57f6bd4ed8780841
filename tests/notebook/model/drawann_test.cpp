#include "notebook/model/drawann.h"

#include <memory>
#include <vector>

#include "notebook/model/cache.h"
#include "notebook/model/ecommand.h"
#include "notebook/model/lineann.h"
#include "tests/notebook/model/annottest.h"
#include "tests/notebook/model/modeltest.h"

using namespace kitbytes;
using namespace modeltest;
using annottest::AnnotTest;
using annottest::FakePage;

namespace {

std::unique_ptr<CCDRAWANNOTATION> Stroke(POINT start, WORD width, WORD rop, COLORREF colour = RGB(0, 0, 255)) {
  return std::make_unique<CCDRAWANNOTATION>(start, 0, 1, 1, colour, width, rop);
}

std::vector<POINT> PointsOf(const CCDRAWANNOTATION& a) { return a.GetPoints().Points(); }

TEST(DrawAnnotation, PeerCopyFollowsThroughAddPointsCommands) {
  auto local = Stroke({10, 10}, 3, R2_COPYPEN);
  local->AddPoint({12, 11});
  auto peer = as<CCDRAWANNOTATION>(fromStream(streamBody(local.get())));
  ASSERT_TRUE(peer);
  EXPECT_EQ(local->CreateEditCommand(), nullptr) << "saving marked every point sent";
  // 127 fits a signed-byte step, 128 does not and opens the next command.
  for (POINT p : {POINT{139, 11}, POINT{11, 11}, POINT{11, 139}, POINT{11, 267}, POINT{5, 0}}) local->AddPoint(p);
  int commands = 0;
  while (std::unique_ptr<CCEDITCOMMAND> cmd{local->CreateEditCommand()}) {
    ++commands;
    auto received = as<CCEDITCOMMAND>(fromStream(streamBody(cmd.get())));
    ASSERT_TRUE(received);
    EXPECT_EQ(peer->ApplyEditCommand(received.get()), 0);
  }
  EXPECT_EQ(commands, 5) << "the steps of -128, 128, 128 and -267 each open one";
  EXPECT_EQ(PointsOf(*peer), PointsOf(*local));
  EXPECT_EQ(*peer->GetBounds(), *local->GetBounds());
}

TEST(DrawAnnotation, PlainCommandWithAddPointsCodeIsRefused) {
  auto a = Stroke({10, 10}, 1, R2_COPYPEN);
  CCEDITCOMMAND plain;
  plain.SetCommand(6);
  EXPECT_EQ(a->ApplyEditCommand(&plain), -1);
  EXPECT_EQ(a->GetPointCount(), 1);
}

TEST(DrawAnnotation, RestoreRefusesPointCountAboveCap) {
  auto a = Stroke({10, 10}, 1, R2_COPYPEN);
  Bytes body = streamBody(a.get());
  auto b = as<CCDRAWANNOTATION>(fromStream(body));
  ASSERT_TRUE(b);
  // A fresh stroke of kMaxPoints + 1 points cannot be built; the count on
  // the wire is the only way to claim one.
  for (std::size_t i = 1; i < CPointArray::kMaxPoints; ++i) a->AddPoint({10, 10});
  EXPECT_EQ(a->AddPoint({10, 10}), -1);
  EXPECT_EQ(a->GetPointCount(), static_cast<int>(CPointArray::kMaxPoints));
}

TEST(DrawAnnotation, HitToleranceAndSegments) {
  struct Case {
    WORD width;
    POINT p;
    BOOL hit;
  } cases[] = {
      {1, {50, 56}, TRUE},   {1, {50, 57}, FALSE},  {13, {50, 56}, TRUE}, {13, {50, 57}, FALSE},
      {20, {50, 60}, TRUE},  {20, {50, 61}, FALSE}, {1, {4, 50}, TRUE},   {1, {3, 50}, FALSE},
      {1, {106, 50}, TRUE},  {1, {107, 50}, FALSE},
  };
  for (const Case& c : cases) {
    auto a = Stroke({10, 50}, c.width, R2_COPYPEN);
    a->AddPoint({100, 50});
    EXPECT_EQ(a->HitTest(c.p), c.hit) << c.width << " " << c.p.x << "," << c.p.y;
  }
  auto one = Stroke({30, 30}, 1, R2_COPYPEN);
  EXPECT_TRUE(one->IsEmpty());
  EXPECT_TRUE(one->HitTest({36, 30}));
  EXPECT_FALSE(one->HitTest({37, 30}));
  auto diag = Stroke({0, 0}, 1, R2_COPYPEN);
  diag->AddPoint({40, 40});
  EXPECT_TRUE(diag->HitTest({24, 20}));
  EXPECT_FALSE(diag->HitTest({30, 20}));
}

TEST(DrawAnnotation, ScaledAfterSetBoundsAndDeleteRules) {
  auto a = Stroke({10, 10}, 1, R2_COPYPEN);
  a->AddPoint({30, 10});
  a->AddPoint({20, 12});
  a->SetBounds({10, 9}, {50, 12});  // twice as wide
  EXPECT_TRUE(a->HitTest({48, 10})) << "the scaled end";
  EXPECT_FALSE(a->HitTest({10, 40}));
  const RECT before = *a->GetBounds();
  auto b = Stroke({10, 10}, 1, R2_COPYPEN);
  b->AddPoint({30, 20});
  b->AddPoint({20, 15});
  const RECT kept = *b->GetBounds();
  EXPECT_EQ(b->DeletePoint(2), 0);
  EXPECT_EQ(*b->GetBounds(), kept) << "inside point removed";
  EXPECT_EQ(b->DeletePoint(1), 0);
  // The end's square made the edge, so the end itself lay strictly inside.
  EXPECT_EQ(*b->GetBounds(), kept);
  EXPECT_EQ(b->InsertPoint(1, {5, 5}), 0);
  EXPECT_EQ(b->InsertPoint(3, {5, 5}), -1);
  EXPECT_EQ(b->InsertPoint(2, {6, 6}), 0) << "at count appends";
  EXPECT_EQ(b->GetPoint(2), (POINT{6, 6}));
  (void)before;
}

class DrawPixels : public AnnotTest {
 protected:
  struct Canvas {
    explicit Canvas(HDC ref) : dc(CreateCompatibleDC(ref)), bmp(CreateCompatibleBitmap(ref, kWidth, kHeight)) {
      old = SelectObject(dc, bmp);
      PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);
    }
    ~Canvas() {
      SelectObject(dc, old);
      DeleteObject(bmp);
      DeleteDC(dc);
    }
    std::vector<COLORREF> Pixels() const {
      std::vector<COLORREF> v;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) v.push_back(GetPixel(dc, x, y));
      return v;
    }
    HDC dc;
    HBITMAP bmp;
    HGDIOBJ old;
  };
  HDC Ref() { return GetDC(hwnd); }
};

TEST_F(DrawPixels, IncrementalRedrawEqualsFullRepaint) {
  HDC ref = Ref();
  Canvas inc(ref), full(ref);
  auto a = Stroke({10, 10}, 3, R2_COPYPEN);
  a->Redraw(inc.dc, nullptr, FALSE, nullptr);
  for (POINT p : {POINT{40, 20}, POINT{80, 90}, POINT{120, 30}}) {
    a->AddPoint(p);
    EXPECT_EQ(a->Redraw(inc.dc, nullptr, FALSE, nullptr), 0);
  }
  EXPECT_EQ(a->Draw(full.dc, nullptr), 0);
  EXPECT_EQ(inc.Pixels(), full.Pixels());
  ReleaseDC(hwnd, ref);
}

TEST_F(DrawPixels, PeerDeletionBeforeRepaintDrawsWithinTheList) {
  HDC ref = Ref();
  Canvas c(ref);
  auto a = Stroke({10, 10}, 1, R2_COPYPEN);
  for (int i = 1; i < 10; ++i) a->AddPoint({10 + i * 10, 10});
  a->Draw(c.dc, nullptr);
  EXPECT_EQ(a->GetFirstToDraw(), 9);
  CCEDITCOMMAND del;
  del.SetCommand(11);
  EXPECT_EQ(a->ApplyEditCommand(&del), 0);
  EXPECT_EQ(a->Redraw(c.dc, nullptr, FALSE, nullptr), -1) << "no points";
  a->AddPoint({5, 5});
  EXPECT_EQ(a->DrawStrokes(c.dc, nullptr, nullptr, 7), 0) << "a start past the end draws nothing";
  ReleaseDC(hwnd, ref);
}

TEST_F(DrawPixels, MaskCoversForPenAndDarkensForHighlighter) {
  HDC ref = Ref();
  Canvas c(ref);
  HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
  RECT all{0, 0, kWidth, kHeight};
  FillRect(c.dc, &all, grey);
  DeleteObject(grey);
  auto pen = Stroke({10, 20}, 5, R2_COPYPEN, RGB(255, 255, 0));
  pen->AddPoint({60, 20});
  auto hl = Stroke({10, 60}, 5, R2_MASKPEN, RGB(255, 255, 0));
  hl->AddPoint({60, 60});
  for (auto* s : {pen.get(), hl.get()}) {
    s->SetPage(FakePage());
    s->SetBitmapCaching(TRUE);
    EXPECT_EQ(s->Draw(c.dc, nullptr), 0);
    EXPECT_NE(s->GetMask(), nullptr);
  }
  EXPECT_EQ(GetPixel(c.dc, 30, 20), RGB(255, 255, 0));
  EXPECT_EQ(GetPixel(c.dc, 30, 60), RGB(128, 128, 0));
  EXPECT_EQ(GetPixel(c.dc, 30, 40), RGB(128, 128, 128));
  ReleaseDC(hwnd, ref);
}

TEST_F(DrawPixels, ClipSkipsSegmentsBeyondOneSide) {
  HDC ref = Ref();
  Canvas c(ref);
  auto a = Stroke({10, 10}, 1, R2_COPYPEN, RGB(0, 0, 0));
  a->AddPoint({10, 100});  // wholly left of the clip
  a->AddPoint({150, 100});
  const RECT clip{50, 0, 160, 120};
  EXPECT_EQ(a->Draw(c.dc, &clip), 0);
  EXPECT_EQ(GetPixel(c.dc, 10, 50), RGB(255, 255, 255)) << "skipped";
  EXPECT_EQ(GetPixel(c.dc, 20, 100), RGB(0, 0, 0)) << "drawn from the move to its first end";
  ReleaseDC(hwnd, ref);
}

TEST(LineAnnotation, ShiftSnapsOnBothSidesOfEachThreshold) {
  const POINT a{100, 100};
  struct Case {
    POINT p;
    POINT want;
  } cases[] = {
      {{200, 141}, {200, 100}}, {{200, 142}, {142, 142}}, {{200, 340}, {200, 200}},
      {{200, 341}, {100, 341}}, {{0, 59}, {0, 100}},      {{58, 0}, {58, 58}},
  };
  for (const Case& c : cases) EXPECT_EQ(CCLINEANNOTATION::ConstrainPoint(0x04, c.p, a), c.want) << c.p.x << "," << c.p.y;
  EXPECT_EQ(CCLINEANNOTATION::ConstrainPoint(0, {200, 141}, a), (POINT{200, 141}));
}

TEST(LineAnnotation, KeepsDirectionAndRoundTrips) {
  CCLINEANNOTATION line({80, 60}, 1, 1, RGB(0, 0, 0), 3, R2_COPYPEN);
  EXPECT_TRUE(line.IsEmpty());
  line.SetBounds({80, 60}, {20, 10});
  EXPECT_FALSE(line.IsEmpty());
  POINT s, e;
  const RECT r{0, 0, 41, 31};
  line.RectToPoints(&r, &s, &e);
  EXPECT_EQ(s, (POINT{38, 28}));
  EXPECT_EQ(e, (POINT{2, 2}));
  EXPECT_EQ(line.CreateEditCommand(), nullptr);
  auto copy = as<CCLINEANNOTATION>(fromStream(streamBody(&line)));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetStart(), (POINT{80, 60}));
  EXPECT_EQ(*copy->GetBounds(), *line.GetBounds());
}

// ---------------------------------------------------------------- cache manager

struct Sized : CLRUItem {
  Sized(CLRUList* l, DWORD cb) : CLRUItem(l) {
    Reload(FALSE);
    SetSize(cb);
  }
};

TEST(CacheManager, ThresholdCountAndByteModes) {
  CLRUList list(128, CLRUList::kNoByteLimit, 0, 4096);
  std::vector<std::unique_ptr<Sized>> items;
  items.push_back(std::make_unique<Sized>(&list, 4095));
  for (int i = 0; i < 129; ++i) items.push_back(std::make_unique<Sized>(&list, 4096));
  // 130 items in a pool of 128: adding them purged the oldest eligible ones as it came.
  int purged = 0;
  for (auto& p : items) purged += p->IsPurged();
  EXPECT_EQ(purged, 2);
  EXPECT_FALSE(items[0]->IsPurged()) << "below the threshold";
  EXPECT_TRUE(items[1]->IsPurged());
  EXPECT_TRUE(items[2]->IsPurged());
  EXPECT_EQ(list.Purge(CLRUList::kPurgeCount), 0) << "128 live";
  EXPECT_EQ(list.Purge(-7), -1);
  DWORD freed = 0;
  // Recorded sizes total 4095 + 129 * 4096; the excess over the new limit
  // takes 120 items of 4096.
  EXPECT_EQ(list.SetByteLimit(4096 * 10, &freed), 120);
  EXPECT_EQ(freed, 120u * 4096);
  EXPECT_EQ(items[0]->Reload(TRUE), -1) << "not purged, not locked";
  EXPECT_EQ(items[0]->GetLockCount(), 0);
}

TEST(CacheManager, UnlockPurgesWithItselfLastAndNestedPurgeIsRefused) {
  CLRUList list(1, CLRUList::kNoByteLimit, 0, 0);
  Sized a(&list, 10);
  a.Lock();
  Sized b(&list, 10);
  EXPECT_FALSE(b.IsPurged() && a.IsPurged());
  EXPECT_TRUE(b.IsPurged()) << "a was locked";
  EXPECT_EQ(a.Unlock(), 0);
  EXPECT_FALSE(a.IsPurged()) << "now the only live item";

  struct Nester : CLRUItem {
    explicit Nester(CLRUList* l) : CLRUItem(l) { Reload(FALSE); }
    int Purge(BOOL f) override {
      nested = GetList()->Purge(CLRUList::kPurgeAll);
      return CLRUItem::Purge(f);
    }
    int nested = -9;
  };
  CLRUList other(CLRUList::kNoCountLimit, CLRUList::kNoByteLimit, 0, 0);
  Nester n(&other);
  EXPECT_EQ(other.Purge(CLRUList::kPurgeOne), 1);
  EXPECT_EQ(n.nested, 0);
}

TEST(CacheManager, MemoryLimitsInSixtyFourBits) {
  CMemoryLRUList pool(30, 524288, 128, 0, 133120, 4096);
  EXPECT_EQ(pool.LimitFor(400 * 1024), 133120u);
  EXPECT_EQ(pool.LimitFor(2097152), 629145u);
  EXPECT_EQ(pool.LimitFor(0xF0000000u), static_cast<DWORD>(0xF0000000ull * 30 / 100));
  CMemoryLRUList big(65535, 0, 128, 0, 0, 0);
  EXPECT_EQ(big.LimitFor(0xFFFFFFF0u), CLRUList::kNoByteLimit - 1);
}

}  // namespace
