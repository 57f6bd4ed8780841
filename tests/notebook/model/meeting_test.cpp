// Meetings and pages: both persistent forms, the older layout, the
// notifications to the main window and the answers to bad positions and ids.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "notebook/base/apperror.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/objectid.h"
#include "notebook/model/page.h"
#include "notebook/model/rectann.h"
#include "platform/kit/rwfilemgr.h"
#include "platform/kit/rwgraph.h"
#include "platform/user/message.h"
#include "tests/common/meetingbytes.h"
#include "tests/notebook/model/annottest.h"
#include "tests/notebook/model/modeltest.h"
#include "tests/notebook/model/noticetest.h"
#include "tests/notebook/model/samplemeeting.h"

namespace {

using kitbytes::Bytes;

using samplemeeting::MeetingPtr;

CCANNOTATION* shape(int i) { return samplemeeting::Shape(i); }
std::unique_ptr<CCMEETING> sample() { return samplemeeting::Sample(); }
MeetingPtr adopt(std::unique_ptr<CCMEETING> m) { return samplemeeting::Adopt(std::move(m)); }

// Writes the meeting as a meeting-format file holds it (the 64-byte header
// block is the file manager's first block, the graph starts at the end of
// data) and reads it back from there.
MeetingPtr throughManagedFile(const CCMEETING& m) {
  kitbytes::TempFile t;
  RWoffset at = 0;
  {
    RWFileManager f(t.path());
    const RWoffset header = f.allocate(64);
    f.SeekTo(header);
    for (std::uint32_t v : {0xEDCBA098u, kOmFileVersion, 0u}) f.Write(v);
    f.SeekTo(header + 60);
    f.Write(std::uint32_t{0xEDCBA098u});
    at = f.endData();
    f.SeekTo(at);
    rwSaveObject(f, &m);
    f.Flush();
  }
  RWFileManager f(t.path());
  EXPECT_EQ(f.endData(), at);
  f.SeekTo(f.endData());
  RWCollectable* p = nullptr;
  rwRestoreObject(f, p);
  return MeetingPtr(dynamic_cast<CCMEETING*>(p));
}

TEST(Meeting, RoundTripThroughManagedFileKeepsStructureIdsAndReferences) {
  auto src = adopt(sample());
  std::vector<MeetingPtr> backs;
  backs.push_back(throughManagedFile(*src));
  backs.push_back(MeetingPtr(
      dynamic_cast<CCMEETING*>(kitbytes::fromStream(kitbytes::streamBody(src.get())).release())));
  const Bytes fileForm = kitbytes::fileBytes(src.get());
  const Bytes streamForm = kitbytes::streamBody(src.get());
  for (const MeetingPtr& back : backs) {
    ASSERT_TRUE(back);
    // Everything stored comes back: written again, the meeting gives the
    // same bytes on both media.
    EXPECT_EQ(kitbytes::fileBytes(back.get()), fileForm);
    EXPECT_EQ(kitbytes::streamBody(back.get()), streamForm);
    ASSERT_EQ(back->GetCount(), 3);
    EXPECT_EQ(back->IndexOf(back->GetCurrentPage()), 1);
    EXPECT_EQ(back->GetPageDictionary()->entries(), 3u);
    for (int p = 0; p < 3; ++p) {
      CCPAGE* a = src->GetList()->at(p) == nullptr ? nullptr : static_cast<CCPAGE*>(src->GetList()->at(p));
      auto* b = static_cast<CCPAGE*>(back->GetList()->at(p));
      ASSERT_TRUE(b->GetId());
      EXPECT_TRUE(b->GetId()->isEqual(a->GetId()));
      // One id object: the dictionary's key is the page's own id.
      RWCollectable* value = nullptr;
      EXPECT_EQ(back->GetPageDictionary()->findKeyAndValue(b->GetId(), value), b->GetId());
      EXPECT_EQ(value, b);
      ASSERT_EQ(b->GetCount(), a->GetCount());
      EXPECT_EQ(b->GetStoredCount(), a->GetCount());
      for (int k = 0; k < b->GetCount(); ++k) {
        CCANNOTATION* x = a->GetAt(k);
        CCANNOTATION* y = b->GetAt(k);
        EXPECT_EQ(y->isA(), x->isA());
        EXPECT_TRUE(y->GetObjectId()->isEqual(x->GetObjectId()));
        EXPECT_EQ(y->GetPage(), b);
        EXPECT_EQ(b->GetDictionary()->findValue(y->GetObjectId()), y);
        EXPECT_EQ(std::memcmp(y->GetBounds(), x->GetBounds(), sizeof(RECT)), 0);
      }
    }
    auto* page1 = static_cast<CCPAGE*>(back->GetList()->at(1));
    EXPECT_EQ(page1->IndexOf(page1->GetCurrentAnnotation()), 0);
  }
}

const Bytes& kEmptyFile = mdtest::kEmptyMeetingFile;
const Bytes& kEmptyStream = mdtest::kEmptyMeetingStream;

TEST(Meeting, EmptyMeetingBytesOnBothMedia) {
  CCMEETING m;
  m.Reset();
  EXPECT_EQ(kitbytes::fileBytes(&m), kEmptyFile);
  EXPECT_EQ(kitbytes::streamBody(&m), kEmptyStream);
  auto back = kitbytes::as<CCMEETING>(kitbytes::fromStream(kEmptyStream));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetCurrentPage(), nullptr);
  EXPECT_EQ(back->GetCount(), 0);
  back->Clear(-1);
  m.Clear(-1);
}

MeetingPtr fromFileBytes(const Bytes& bytes) {
  kitbytes::TempFile t;
  t.write(bytes);
  RWFile f(t.path(), "rb");
  RWCollectable* p = nullptr;
  rwRestoreObject(f, p);
  return MeetingPtr(dynamic_cast<CCMEETING*>(p));
}

TEST(Meeting, OlderLayoutHasNoConferenceTime) {
  Bytes old = kEmptyFile;
  old.erase(old.begin() + 7, old.begin() + 11);  // the time reference
  {
    modeltest::FileVersionScope v(kOmFileVersionOld);
    auto m = fromFileBytes(old);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->GetConferenceTime(), nullptr);
    EXPECT_EQ(m->GetStamp(), kMeetingStamp);
  }
  // Read as current, the same bytes do not make a meeting.
  EXPECT_ANY_THROW(fromFileBytes(old));
}

// A meeting with an id and one page with an id, in the older layout: no
// conference time, and ids without their version byte.
TEST(Meeting, OlderLayoutWithIdsAndAPage) {
  const Bytes old = {
      0x88, 0x88, 0x00, 0x00, 0x06, 0x40, 0x01,                    // #1 meeting, version
      0x0C, 0x40, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // #2 its id: time 1, random 2
      0xAE, 0xA0, 0xCB, 0xED,                                      // stamp
      0x22, 0x80, 0x01, 0x00, 0x08, 0x80,                          // #3 page dictionary, #4 entry
      0x0C, 0x40, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,  // #5 key: time 3, random 4
      0x07, 0x40, 0x01, 0x00, 0x00, 0x07, 0x00, 0x02, 0x00, 'P', '1',  // #6 page: 0 shapes, owner 7, "P1"
      0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x05, 0x00,              // no attached object, id #5
      0x10, 0x80, 0x00, 0x00, 0x22, 0x80, 0x00, 0x00,              // #7 annotations, #8 by id
      0x10, 0x80, 0x01, 0x00, 0xFF, 0xFF, 0x06, 0x00,              // #9 page list: #6
      0xFF, 0xFF, 0x06, 0x00,                                      // current page #6
      0x0B, 0x80, 0x00, 0x00};                                     // #10 name
  {
    modeltest::FileVersionScope v(kOmFileVersionOld);
    auto m = fromFileBytes(old);
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->GetId());
    EXPECT_EQ(m->GetId()->GetTime(), 1u);
    EXPECT_EQ(m->GetId()->GetRandom(), 2u);
    ASSERT_EQ(m->GetCount(), 1);
    CCPAGE* page = m->GetCurrentPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->GetOwner(), 7);
    EXPECT_EQ(page->GetTitle().str(), "P1");
    const CCOBJECTID probe(3, 4);
    EXPECT_EQ(m->FindPage(&probe, 2), page);
    EXPECT_TRUE(page->GetId()->isEqual(&probe));
  }
  EXPECT_ANY_THROW(fromFileBytes(old));
}

TEST(Meeting, DamagedGraphIsRefused) {
  CCPAGE lone;
  const Bytes page = kitbytes::fileBytes(&lone);  // magic, then the page
  const Bytes pageObj(page.begin() + 4, page.end());
  // Table: 1 meeting, 2 page dictionary, 3 page list, 4 the page.
  Bytes head(kEmptyFile.begin(), kEmptyFile.begin() + 23);  // up to the list
  const Bytes nameObj = {0x0B, 0x80, 0x00, 0x00};
  const Bytes ref4 = {0xFF, 0xFF, 0x04, 0x00};
  Bytes good = kitbytes::cat(kitbytes::cat(head, {0x10, 0x80, 0x01, 0x00}), pageObj);
  good = kitbytes::cat(kitbytes::cat(good, ref4), nameObj);
  auto m = fromFileBytes(good);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetCount(), 1);
  // The list names the one page twice.
  Bytes twice = kitbytes::cat(kitbytes::cat(head, {0x10, 0x80, 0x02, 0x00}), pageObj);
  twice = kitbytes::cat(kitbytes::cat(kitbytes::cat(twice, ref4), ref4), nameObj);
  EXPECT_EQ(modeltest::fileCause([&] { fromFileBytes(twice); }), CFileException::endOfFile);
  // The current page is no page of the list.
  Bytes offList = kitbytes::cat(kitbytes::cat(head, {0x10, 0x80, 0x01, 0x00}), pageObj);
  offList = kitbytes::cat(kitbytes::cat(offList, {0xFF, 0xFF, 0x02, 0x00}), nameObj);
  EXPECT_EQ(modeltest::fileCause([&] { fromFileBytes(offList); }), CFileException::endOfFile);
}

// ---------------------------------------------------------------- notifications

class MainWindowOm : public annottest::FakeOm {
 public:
  HWND GetMainWindow() override { return main; }
  HWND main = nullptr;
};

class Notify : public ::testing::Test {
 protected:
  void SetUp() override {
    om.main = main.hwnd();
    previous = OmSetServices(&om);
  }
  void TearDown() override { OmSetServices(previous); }
  void pump() { main.Pump(); }
  std::vector<WPARAM> codes() const { return main.Codes(); }
  modeltest::NoticeWindow main{"MeetingTestMain"};
  MainWindowOm om;
  COmServices* previous = nullptr;
};

TEST_F(Notify, TitleRefreshOncePerChangeOfTheModifiedState) {
  CCMEETING m;
  m.Reset();
  m.AddPage(new CCPAGE(), nullptr);
  m.AddPage(new CCPAGE(), nullptr);
  m.MovePage(0, 0);  // no change
  m.MovePage(0, 1);
  EXPECT_EQ(codes(), std::vector<WPARAM>{kOmNotifyTitle});
  m.ClearModified();
  delete m.RemovePage(nullptr, nullptr);
  EXPECT_EQ(codes(), (std::vector<WPARAM>{kOmNotifyTitle, kOmNotifyTitle}));
  m.Clear(-1);
}

TEST_F(Notify, RestoringAModifiedMeetingSendsTheTitleRefresh) {
  CCMEETING m;
  m.Reset();
  m.AddPage(new CCPAGE(), nullptr);
  main.notices.clear();
  RWMemoryBuf buf(kitbytes::cat(kitbytes::kStreamHeader, kEmptyStream));
  RWeistream s(buf);
  m.Clear(-1);
  m.Reset();
  m.AddPage(new CCPAGE(), nullptr);  // modified again: 21
  ASSERT_TRUE(rwRestoreObjectInto(s, m));
  EXPECT_EQ(codes(), (std::vector<WPARAM>{kOmNotifyTitle, kOmNotifyTitle}));
  EXPECT_FALSE(m.IsModified());
  m.Clear(-1);
}

TEST_F(Notify, PageListNoticeIsPostedOnceWhilePending) {
  OmPageListNoticePending() = 0;
  OmNotifyPageListChanged();
  OmNotifyPageListChanged();
  pump();
  OmNotifyPageListChanged();
  pump();
  EXPECT_EQ(codes(), (std::vector<WPARAM>{kOmNotifyPageList, kOmNotifyPageList}));
}

// ---------------------------------------------------------------- bad positions and ids

TEST(MeetingMend, PositionsAndIdsFromOutsideAnswerFailure) {
  CCMEETING m;
  m.Reset();
  auto* p1 = new CCPAGE();
  ASSERT_TRUE(m.AddPageWithId(p1, new CCOBJECTID(1, 1), nullptr));
  CCPAGE other;
  auto dup = std::make_unique<CCOBJECTID>(1, 1);
  EXPECT_EQ(m.InsertPageWithId(&other, 0, dup.get(), nullptr), nullptr);
  EXPECT_EQ(other.GetId(), nullptr);
  EXPECT_EQ(m.InsertPage(&other, 1, nullptr), nullptr);
  EXPECT_EQ(m.InsertPage(&other, -2, nullptr), nullptr);
  EXPECT_EQ(m.MovePage(0, 1), 0);
  EXPECT_EQ(m.MovePage(-1, 0), 0);
  EXPECT_EQ(m.GetCount(), 1);

  CCPAGE page;
  CCANNOTATION* a = shape(1);
  EXPECT_EQ(page.InsertAnnotation(a, 0, nullptr), nullptr);
  EXPECT_EQ(page.InsertAnnotation(a, -2, nullptr), nullptr);
  EXPECT_EQ(page.RemoveAnnotation(a, nullptr), nullptr);
  EXPECT_EQ(page.InsertAnnotation(a, -1, nullptr), a);

  // Ids that another annotation or page holds already.
  CCANNOTATION* twin = shape(1);  // a's id
  EXPECT_EQ(page.InsertAnnotation(twin, -1, nullptr), nullptr);
  CCANNOTATION* b = page.AddAnnotation(shape(2), nullptr);
  EXPECT_FALSE(page.ReplaceAnnotation(b, twin, nullptr));
  EXPECT_EQ(page.GetCount(), 2);
  EXPECT_EQ(page.GetAt(1), b);
  EXPECT_TRUE(page.ReplaceAnnotation(a, twin, nullptr));  // in the place of the one it names
  EXPECT_EQ(page.FindAnnotation(twin->GetObjectId()), twin);
  delete a;
  CCPAGE* p2 = m.AddPageWithId(new CCPAGE(), new CCOBJECTID(2, 2), nullptr);
  CCPAGE replacement;
  CCOBJECTID taken(1, 1);
  EXPECT_FALSE(m.ReplacePage(p2, &replacement, &taken, nullptr));
  EXPECT_EQ(m.IndexOf(p2), 1);
  EXPECT_EQ(m.FindPage(&taken, 2), p1);
  m.Clear(-1);
}

// Every run of the four bytes of `from` (little-endian) replaced by `to`.
Bytes swapWord(Bytes b, std::uint32_t from, std::uint32_t to) {
  for (std::size_t i = 0; i + 4 <= b.size(); ++i) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= std::uint32_t{b[i + k]} << (8 * k);
    if (v != from) continue;
    for (int k = 0; k < 4; ++k) b[i + k] = static_cast<std::uint8_t>(to >> (8 * k));
  }
  return b;
}

// A file whose two pages, or two annotations of one page, carry equal ids:
// a look-up by id would find the other one, so the read is refused.
TEST(MeetingMend, EqualIdsFromAFileAreRefused) {
  constexpr std::uint32_t kA1 = 0x11111111, kA2 = 0x22222222, kB1 = 0x33333333, kB2 = 0x44444444;
  auto m = adopt(std::make_unique<CCMEETING>());
  m->Reset();
  m->AddPageWithId(new CCPAGE(), new CCOBJECTID(kA1, kA2), nullptr);
  m->AddPageWithId(new CCPAGE(), new CCOBJECTID(kB1, kB2), nullptr);
  CCPAGE page;
  for (auto [k, id] : {std::pair{0, new CCOBJECTID(kA1, kA2)}, std::pair{1, new CCOBJECTID(kB1, kB2)}}) {
    CCANNOTATION* a = shape(k);
    a->SetObjectId(id);
    page.AddAnnotation(a, nullptr);
  }
  const auto restore = [](const Bytes& file) {
    std::unique_ptr<RWCollectable> p = kitbytes::fromFile(Bytes(file.begin() + 4, file.end()));
    if (auto* meeting = dynamic_cast<CCMEETING*>(p.get())) meeting->Clear(-1);
    return p != nullptr;
  };
  for (const RWCollectable* obj : {static_cast<const RWCollectable*>(m.get()), static_cast<const RWCollectable*>(&page)}) {
    SCOPED_TRACE(obj->isA());
    const Bytes distinct = kitbytes::fileBytes(obj);
    EXPECT_TRUE(restore(distinct));
    const Bytes equal = swapWord(swapWord(distinct, kB1, kA1), kB2, kA2);
    ASSERT_NE(equal, distinct);
    EXPECT_EQ(modeltest::fileCause([&] { restore(equal); }), CFileException::endOfFile);
  }
}

// A listed annotation with an id that the page's dictionary does not hold
// could be neither found nor deleted, and its id could reach another
// annotation: such a page is refused. One without an id is taken.
TEST(MeetingMend, AnAnnotationOutsideThePagesDictionaryIsRefused) {
  const auto restore = [](const Bytes& file) { return kitbytes::fromFile(Bytes(file.begin() + 4, file.end())) != nullptr; };
  const auto pageWith = [](bool bLateId) {
    auto page = std::make_unique<CCPAGE>();
    CCANNOTATION* a = shape(0);
    a->SetObjectId(new CCOBJECTID(0x11111111, 0x22222222));
    page->AddAnnotation(a, nullptr);
    // Added without an id, so the dictionary does not hold it.
    CCANNOTATION* b = shape(1);
    b->SetObjectId(nullptr);
    page->AddAnnotation(b, nullptr);
    if (bLateId) b->SetObjectId(new CCOBJECTID(0x33333333, 0x44444444));
    return page;
  };
  EXPECT_TRUE(restore(kitbytes::fileBytes(pageWith(false).get())));
  const Bytes outside = kitbytes::fileBytes(pageWith(true).get());
  EXPECT_EQ(modeltest::fileCause([&] { restore(outside); }), CFileException::endOfFile);
}

TEST(MeetingMend, MisuseByTheProgramIsFatal) {
  const auto old = SetAppFatalErrorHook(AppThrowFatalError);
  CCMEETING m;
  m.Reset();
  CCPAGE page;
  EXPECT_THROW(m.InsertPage(nullptr, -1, nullptr), AppFatalErrorException);
  EXPECT_THROW(page.InsertAnnotation(nullptr, -1, nullptr), AppFatalErrorException);
  EXPECT_THROW(page.SetCurrentAnnotation(nullptr), AppFatalErrorException);
  SetAppFatalErrorHook(old);
  m.Clear(-1);
}

TEST(Page, CursorEdges) {
  CCPAGE page;
  CCANNOTATION* a = page.AddAnnotation(shape(0), nullptr);
  CCANNOTATION* b = page.AddAnnotation(shape(1), nullptr);
  CCANNOTATION* c = page.InsertAnnotation(shape(2), -1, nullptr);  // underneath
  EXPECT_EQ(page.GetAt(0), c);
  EXPECT_EQ(page.HitTest(POINT{12, 8}), b);  // overlaps a, lies on top
  EXPECT_EQ(page.GetFirstAnnotation(), c);
  EXPECT_EQ(page.GetPrevAnnotation(), nullptr);
  EXPECT_EQ(page.GetCurrentAnnotation(), nullptr);
  page.GetLastAnnotation();
  EXPECT_EQ(page.GetNextAnnotation(), nullptr);
  EXPECT_EQ(page.GetCurrentAnnotation(), b);
  for (CCANNOTATION* x : {a, b, c}) x->ClearStateFlags(0xFFFF);
  a->SetStateFlags(kAnnDeletePending);
  EXPECT_EQ(page.FindAnnotationInUse(), nullptr);
  b->SetStateFlags(kAnnNew);
  EXPECT_EQ(page.FindAnnotationInUse(), b);
  page.RemoveAnnotation(b, nullptr);
  EXPECT_EQ(page.GetCurrentAnnotation(), a);  // the new last one
  EXPECT_EQ(b->GetPage(), nullptr);
  delete b;
}

TEST(Meeting, RemovingTheCurrentMiddlePageMakesTheNextCurrent) {
  CCMEETING m;
  m.Reset();
  CCPAGE* pages[3];
  for (auto& p : pages) p = m.AddPage(new CCPAGE(), nullptr);
  m.GetPage(1);
  EXPECT_EQ(m.RemovePage(nullptr, nullptr), pages[1]);
  EXPECT_EQ(m.GetCurrentPage(), pages[2]);
  EXPECT_EQ(m.GetPage(2), nullptr);
  EXPECT_EQ(m.GetCurrentPage(), pages[2]);
  delete pages[1];
  m.Clear(-1);
}

}  // namespace
