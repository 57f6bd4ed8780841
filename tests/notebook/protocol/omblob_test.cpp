// Blob data, the participants' progress and leaving a conference, between
// the two PCs of an established conference (A the arbitrator at index 0, B
// at index 1). In the blob fixture A's shared page holds a picture whose
// data B's copy of the meeting lacks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "notebook/base/memmgr.h"
#include "notebook/link/cnf.h"
#include "notebook/model/btmanage.h"
#include "notebook/model/cblob.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/gannotat.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omblob.h"
#include "notebook/protocol/ompartic.h"
#include "notebook/protocol/zdiscon.h"
#include "notebook/protocol/zhangup.h"
#include "notebook/protocol/zpercent.h"
#include "notebook/protocol/zreqblob.h"
#include "notebook/protocol/zsndblob.h"
#include "notebook/protocol/zsync.h"
#include "platform/kernel/gmem.h"
#include "platform/kit/rwcoll.h"
#include "platform/user/window.h"
#include "platform/zntool/zntool.h"
#include "tests/notebook/protocol/omrig.h"
#include "tests/notebook/protocol/omtest.h"
#include "tests/notebook/protocol/wirebytes.h"

using namespace omrig;

namespace {

// That is 19600 bytes, so one chunk is exactly 5 percent; the progress figures expected below
// depend on it.
constexpr DWORD kPictureBytes = 20 * 980;  // twenty chunks of the link's size
constexpr WORD kPictureKind = 12;

// A picture of one band whose blob holds cb bytes of a pattern.
CCGRAPHICANNOTATION* picture(DWORD cb) {
  // The memory comes from the memory manager and is handed to the blob; nothing here frees it.
  auto* bytes = static_cast<std::uint8_t*>(MmGlobalAllocPtr(GMEM_MOVEABLE, cb, 0));
  // The first term repeats after 256 bytes; the second shifts the pattern so that a chunk stored
  // at the wrong offset shows. Byte 0 is 0, while byte 256 is 1792 + 1, which is 1 in eight bits.
  for (DWORD i = 0; i < cb; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  auto* g = new CCGRAPHICANNOTATION();
  EXPECT_EQ(g->AddBand(new CCCACHABLEBLOB(kPictureKind, cb, bytes), 64, 64, 0, 0), 1);
  return g;
}

// The public page n, the current page unchanged.
CCPAGE* pageAt(CObjectManager& om, int n) {
  // Reads the meeting's list directly, because going to a page would make it current and ask for
  // its missing data. An index past the end gives null; a negative one is not checked.
  const RWDlistCollectables* list = om.GetMeeting(FALSE)->GetList();
  return n < static_cast<int>(list->entries()) ? static_cast<CCPAGE*>(list->at(static_cast<std::size_t>(n))) : nullptr;
}

// The first picture of the public page n and its band's handle.
CCGRAPHICANNOTATION* pictureOn(CObjectManager& om, int n) {
  CCPAGE* page = pageAt(om, n);
  // A missing page ends the loop at once, so no page and a page without a picture both answer
  // null.
  for (int k = 0; page != nullptr && k < page->GetCount(); ++k) {
    if (auto* g = dynamic_cast<CCGRAPHICANNOTATION*>(page->GetAt(k))) return g;
  }
  return nullptr;
}
// Needs a picture with at least one band. The pointer is borrowed; the band keeps the blob.
CCCACHABLEBLOB* bandOf(CCGRAPHICANNOTATION* g) { return g->Bands().front()->blob.get(); }

// Copies only the part of the blob that is held, which starts at the held offset, so a partly
// filled blob gives a shorter result. The copy is made before the unlock, as the pointer is good
// only while the data is locked.
std::vector<std::uint8_t> bytesOf(CCCACHABLEBLOB* h) {
  CCBLOB* b = h->GetBlob();
  const auto* p = static_cast<const std::uint8_t*>(b->LockData());
  std::vector<std::uint8_t> out(p + b->GetHeldOffset(), p + b->GetHeldOffset() + b->GetHeldLength());
  static_cast<void>(b->UnlockData(FALSE));
  return out;
}

// What the main window heard of one code, as values (code 20: the
// percentages; others: the lParams).
std::vector<LPARAM> valuesOf(NoticeWindow& w, WPARAM code) {
  std::vector<LPARAM> out;
  for (const Notice& n : w.Of(OM_NOTIFY, static_cast<long>(code))) out.push_back(n.lParam);
  return out;
}

// The sequence of 0x468 codes from a set of interest, in order.
std::vector<WPARAM> codesOf(NoticeWindow& w, std::initializer_list<WPARAM> of) {
  std::vector<WPARAM> out;
  // Going through the notices in the outer loop keeps their order of arrival, whatever the order
  // of the codes asked for.
  for (const Notice& n : w.notices) {
    if (n.message != OM_NOTIFY) continue;
    for (WPARAM c : of) {
      if (n.wParam == c) out.push_back(c);
    }
  }
  return out;
}

// The disables sent to the main window less the enables. 0 means each disable was matched and the
// window can be used again; 1 would mean it was left disabled.
int balance(NoticeWindow& w) {
  return w.Count(OM_NOTIFY, kOmCodeDisable, false) - w.Count(OM_NOTIFY, kOmCodeEnable, false);
}

std::vector<std::string> linesOf(HWND box) { return {ZnStatusBoxLine(box, 0), ZnStatusBoxLine(box, 1)}; }

// Both PCs with the switches of a merged conference: data travels apart
// from the messages, transfers enabled and pumped.
void transfersOn() {
  // These are static switches, so they are set inside a PC's Run: for A before its picture is
  // added, for B after the set-up.
  CBlobTransferManager::SetOnRequest(TRUE);
  CBlobTransferManager::SetEnabled(TRUE);
  CBlobTransferManager::SetPaused(FALSE);
}

// A gets the picture before its meeting is copied to B, with transfers already on, so B's copy has
// the annotation but none of its data. Tests then start the transfer with FetchOnB or the
// percentage request with RequestOnA, and let both PCs run with Settle.
class BlobConference : public EstablishedConference {
 protected:
  void BeforeCopy(CObjectManager& om) override {
    transfersOn();
    ASSERT_EQ(om.AddAnnotation(picture(kPictureBytes), FALSE), 1);
  }
  void SetUp() override {
    EstablishedConference::SetUp();
    rig.b.Run([] { transfersOn(); });
    // Reset last, so that messages executed during the set-up do not count as steps of the test
    // message.
    omtest::TheCounters() = {};
  }
  // B shows its current page, which asks for the missing data.
  void FetchOnB() {
    rig.b.Run([this] {
      CObjectManager& om = *rig.b.om();
      // The page is already the current one; going to it again is what starts the request.
      EXPECT_EQ(om.GoToPage(om.CurrentPublicPage(), 1, FALSE), 1);
    });
  }
  // A's main window answers the question whether to wait (code 30) so.
  void AnswerTheWaitQuestionOnA(WORD answer) {
    rig.a.Run([this, answer] {
      // The handler runs later, during Settle, when this function has long returned, so the answer
      // is captured by value. It goes back through the structure the lParam points to, while the
      // return value stays 0.
      rig.a.notices().answers[kOmCodeAskWait] = [answer](LPARAM l) -> LRESULT {
        reinterpret_cast<OmWaitQuestion*>(l)->wAnswer = answer;
        return 0;
      };
    });
  }
  // A's wait for the participants' transfers around a test message.
  void RequestOnA(UINT idCaption = kIdsCaptionNewMeeting) {
    rig.a.Run([this, idCaption] {
      CObjectManager& om = *rig.a.om();
      // The test message stands for the action, such as a new meeting, that has to wait until the
      // participants have their data. OmExecuteMessage gets the address of the pointer, and wait
      // is not used after the call.
      CCOMMESSAGE* wait = new CCREQUESTPERCENTAGESMESSAGE(&om, new omtest::CTestOmMessage(&om), idCaption);
      EXPECT_EQ(OmExecuteMessage(&wait), 1);
    });
  }
  // The wrapped test message ran at A (its phase-0 step).
  bool WrappedRanOnA() {
    return rig.a.Run([] { return !omtest::TheCounters().steps.empty(); });
  }
};

// ---------------------------------------------------------------- blob data

TEST_F(BlobConference, BsPictureArrivesInChunksUntilItEqualsAs) {
  rig.b.Run([this] {
    CCCACHABLEBLOB* h = bandOf(pictureOn(*rig.b.om(), 0));
    // B starts with no bytes at all but knows where they are: index 0 is A.
    EXPECT_EQ(h->GetHeldLength(), 0u);
    EXPECT_EQ(h->GetSourceIndex(), 0);
  });
  FetchOnB();
  ASSERT_TRUE(rig.Settle());
  const auto want = rig.a.Run([this] { return bytesOf(bandOf(pictureOn(*rig.a.om(), 0))); });
  rig.b.Run([this, &want] {
    CObjectManager& om = *rig.b.om();
    CCGRAPHICANNOTATION* g = pictureOn(om, 0);
    EXPECT_TRUE(g->HasAllBlobData());
    EXPECT_EQ(bytesOf(bandOf(g)), want);
    NoticeWindow& w = rig.b.notices();
    // One progress figure per chunk but the last, rising; then 100, the
    // repaint and the end of the display.
    const std::vector<LPARAM> progress = valuesOf(w, kOmCodePictureProgress);
    // Nineteen chunks report 5 to 95, then come 100 and the value that hides the display, 21 in
    // all.
    ASSERT_EQ(progress.size(), 21u);
    // i + 3 < 21 lets i run to 17, so the last pair compared is the 18th and 19th figure. 100 and
    // the hiding value are checked separately, because the latter is no percentage.
    for (std::size_t i = 0; i + 3 < progress.size(); ++i) EXPECT_LT(progress[i], progress[i + 1]);
    EXPECT_EQ(progress[0], 5);
    EXPECT_EQ(progress[19], 100);
    EXPECT_EQ(progress[20], kOmProgressHidden);
    const std::vector<WPARAM> tail = codesOf(w, {kOmCodePictureProgress, kOmNotifyAnnotation});
    ASSERT_GE(tail.size(), 3u);
    // The order matters: 100 is shown, then the picture is repainted, and only then is the display
    // hidden.
    EXPECT_EQ(std::vector<WPARAM>(tail.end() - 3, tail.end()),
              (std::vector<WPARAM>{kOmCodePictureProgress, kOmNotifyAnnotation, kOmCodePictureProgress}));
    const std::vector<Notice> repaint = w.Of(OM_NOTIFY, kOmNotifyAnnotation);
    ASSERT_EQ(repaint.size(), 1u);
    // The repaint is sent, not posted, and names the picture and its page, so the window can find
    // what to redraw.
    EXPECT_FALSE(repaint[0].posted);
    EXPECT_EQ(repaint[0].record->pAnnotation, g);
    EXPECT_EQ(repaint[0].record->pPage, om.CurrentPublicPage());
    // Data that arrives counts as a change to the meeting, and the transfer manager must keep
    // neither a request record nor a blob to show progress for.
    EXPECT_NE(om.GetMeeting(FALSE)->IsModified(), 0);
    EXPECT_EQ(om.GetBlobTransferManager()->GetProgressBlob(), nullptr);
    EXPECT_TRUE(om.GetBlobTransferManager()->RequestRecords().empty());
  });
}

TEST_F(BlobConference, APictureOnAnotherPageIsOnlyRepaintedWhenComplete) {
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    CCMEETING* m = om.GetMeeting(FALSE);
    // Gives B a second page and moves there, so the page with the picture is no longer the one
    // shown.
    ASSERT_NE(m->AddPageWithId(new CCPAGE(), new CCOBJECTID(m->GetPageDictionary()), nullptr), nullptr);
    ASSERT_NE(om.GoToPageByIndex(1, 2, FALSE), nullptr);
    // Asks for the data directly, since going to page 0 would show it and defeat the test.
    EXPECT_EQ(m->RequestMissingBlobs(pageAt(om, 0), 0), 1);
  });
  ASSERT_TRUE(rig.Settle());
  rig.b.Run([this] {
    NoticeWindow& w = rig.b.notices();
    EXPECT_TRUE(pictureOn(*rig.b.om(), 0)->HasAllBlobData());
    // No progress is expected for a picture out of view, so each value found is reported as a
    // failure by itself.
    for (LPARAM v : valuesOf(w, kOmCodePictureProgress)) ADD_FAILURE() << "code 20 with " << v;
    EXPECT_EQ(w.Of(OM_NOTIFY, kOmNotifyAnnotation).size(), 1u);
  });
}

// A chunk is checked before anything is grown or written: its length
// against the bytes it came with and a link's largest chunk, its end
// against the blob, without a 32-bit wrap.
TEST_F(BlobConference, ChunksThatDoNotFitAreDroppedBeforeAnythingIsWritten) {
  using namespace wirebytes;
  // The id is carried out as two numbers, because the messages below are put together outside B's
  // Run.
  const auto blobId = rig.b.Run([this] {
    const CCOBJECTID* id = bandOf(pictureOn(*rig.b.om(), 0))->GetObjectId();
    return std::pair{id->GetTime(), id->GetRandom()};
  });
  FetchOnB();  // B expects the data
  // The request is out, but pausing B and not settling keeps real chunks away. The held length
  // therefore stays 0 unless one of the bad chunks is written.
  rig.b.Run([] { CBlobTransferManager::SetPaused(TRUE); });
  struct Case {
    const char* what;
    DWORD offset;
    DWORD length;
    DWORD carried;  // data bytes that follow
  };
  // In the fourth case the end is 19590 + 20 = 19610, ten bytes past the blob. In the last,
  // 0xFFFFFFF0 + 32 wraps to 16, which a 32-bit comparison would take for a place well inside the
  // blob.
  const Case cases[] = {
      {"length beyond the bytes", 0, 500, 100},
      {"length beyond a link's chunk", 0, 5000, 5000},
      {"a huge length", 0, 0xFFFFFFF0, 16},
      {"end past the blob", kPictureBytes - 10, 20, 20},
      {"end that wraps 32 bits", 0xFFFFFFF0, 32, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built byte by byte, as the message class takes its length together with the data, while here
    // the length stated and the bytes carried must be able to differ.
    Bytes m = {0x65, 0x73, 0x01, 0x01, 0x02, 0x02, 0x04, 0x02, 0x02, 0x3A};
    add16(m, kCCSENDBLOBDATAMESSAGE);
    add(m, {0x7B, 0x01, 0x01, 0x01, 0x01});  // send, request, CCOMMESSAGE, CCMESSAGE versions
    add16(m, 3);
    add16(m, 3);  // phase 3
    add16(m, 0);  // sender index 0
    add16(m, 1);
    addId(m, blobId.first, blobId.second);
    add32(m, c.offset);
    add32(m, c.length);
    // Only this many data bytes follow, whatever length was written just before.
    m.insert(m.end(), c.carried, 0xAB);
    add(m, {0x7D});
    rig.b.Run([this, &m] {
      CnfReceiveRecord rec{};
      rec.source = Rig::kA;
      rec.length = static_cast<DWORD>(m.size());
      rec.data = m.data();
      // Enters through the same callback as data from the link. rec and m are locals that stay
      // alive until the call has returned.
      OmMessageCallback(CNF_EVENT_DATA, 0, reinterpret_cast<std::uintptr_t>(&rec));
      // Neither data nor a progress notice may result: the chunk has to be turned away before it
      // changes the blob or the display.
      EXPECT_EQ(bandOf(pictureOn(*rig.b.om(), 0))->GetHeldLength(), 0u);
      EXPECT_TRUE(rig.b.notices().Of(OM_NOTIFY, kOmCodePictureProgress).empty());
    });
  }
  // The fetch goes on as before.
  rig.b.Run([] { CBlobTransferManager::SetPaused(FALSE); });
  // The dropped chunks must not have used up or damaged the request, so the real data still
  // arrives in full.
  ASSERT_TRUE(rig.Settle());
  EXPECT_TRUE(rig.b.Run([this] { return pictureOn(*rig.b.om(), 0)->HasAllBlobData(); }));
}

TEST_F(BlobConference, ARequestFromAParticipantWhoLeftIsDropped) {
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    CCOMMESSAGE* req = new CCREQUESTBLOBDATAMESSAGE(&om, bandOf(pictureOn(om, 0))->GetObjectId(), 0, 100);
    req->SetPhase(1);
    // Only the indices 0 and 1 exist in this conference. The message still counts as executed and
    // answers 1; that it was dropped shows in the empty list of send records.
    req->SetSenderIndex(5);
    EXPECT_EQ(OmExecuteMessage(&req), 1);
    EXPECT_TRUE(om.GetBlobTransferManager()->SendRecords().empty());
  });
}

// ---------------------------------------------------------------- the local percentage

TEST_F(BlobConference, TheLocalPercentageCountsWhatCanStillCome) {
  rig.a.Run([this] { EXPECT_EQ(rig.a.om()->LocalTransferPercent(), 100); });
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    // B holds 0 of 19600 bytes, and A as the source can still deliver them.
    EXPECT_EQ(om.LocalTransferPercent(), 0);
    // Data that cannot come any more is not waited for.
    bandOf(pictureOn(om, 0))->SetSourceIndex(-1);
    // With source index -1 nobody can deliver the blob, so it leaves the calculation. Nothing
    // remains to wait for, which counts as 100, just as OmPercentOf(0, 0) does.
    EXPECT_EQ(om.LocalTransferPercent(), 100);
  });
}

TEST(LocalPercentage, StaysRightAbove50Megabytes) {
  omtest::ProgramScope scope;
  CMemoryManager mm;
  CCPARTICIPANT local(CCPERSON("Ann", ""), 0);
  // om refers to local, which is declared earlier and so outlives it.
  CObjectManager om(nullptr, &local);
  ASSERT_EQ(om.CreateNewMeeting(), 1);
  // 52 MiB of which 44 MiB are held: the 32-bit product wraps.
  constexpr DWORD kTotal = 52u << 20;
  // 44 MiB times 100 is 4613734400, above the 32-bit limit of 4294967296; the wrapped product
  // would give 5 percent. The right value is 44 / 52, or 84.6, cut to 84.
  constexpr DWORD kHeld = 44u << 20;
  auto* g = new CCGRAPHICANNOTATION();
  // Created without data and then filled in pieces of 1 MiB, 44 of them, so the blob ends partly
  // held.
  auto* h = new CCCACHABLEBLOB(kPictureKind, kTotal, nullptr);
  ASSERT_EQ(g->AddBand(h, 64, 64, 0, 0), 1);
  const std::vector<std::uint8_t> piece(1u << 20, 0x5A);
  for (DWORD at = 0; at < kHeld; at += piece.size()) ASSERT_EQ(h->GetBlob()->WriteData(piece.data(), piece.size(), at), 0);
  // A source other than -1 keeps the missing 8 MiB in the count.
  h->SetSourceIndex(1);
  ASSERT_EQ(om.AddAnnotation(g, FALSE), 1);
  EXPECT_EQ(om.LocalTransferPercent(), 84);
  // Files that ended while tracked count as held: 3 GB beside the picture.
  OmTransferByteTotal() = 3'000'000'000u;
  // The 3000000000 bytes are added to both sides: 3046137344 of 3054525952 is 99.7 percent, cut to
  // 99.
  EXPECT_EQ(om.LocalTransferPercent(), 99);
  // The total is shared by the whole program, so it is put back to 0 for later tests.
  OmTransferByteTotal() = 0;
  EXPECT_EQ(OmPercentOf(0, 0), 100);
  // More held than expected is limited to 100.
  EXPECT_EQ(OmPercentOf(7, 5), 100);
}

TEST_F(BlobConference, ProgressIsReportedInStepsOfFivePercent) {
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    om.OpenRemoteWaitWindow();  // tracking on
    CCPARTICIPANT* local = om.GetLocalParticipant();
    // -1 stands for nothing reported yet, so the first step can show that 490 bytes, 2.5 percent,
    // cause no report.
    static_cast<void>(local->SetPercentComplete(-1));
    CCCACHABLEBLOB* h = bandOf(pictureOn(om, 0));
    const std::vector<std::uint8_t> zeros(kPictureBytes, 0);
    // Held bytes and the figure reported: the first report at 5 % or more,
    // then at each further multiple of 5.
    const std::pair<DWORD, int> steps[] = {{490, -1}, {1000, 5}, {1900, 5}, {2000, 10}, {9900, 50}, {kPictureBytes, 100}};
    // Of 19600 bytes, 1000 are 5.1 percent and give 5; 1900 are 9.7 and leave it at 5; 2000 are
    // 10.2 and give 10. So a report needs a new multiple of 5, not merely five more points.
    for (const auto& [held, want] : steps) {
      // Writes from offset 0 each time, so held is the whole length and not an addition to the
      // step before.
      ASSERT_EQ(h->GetBlob()->WriteData(zeros.data(), held, 0), 0);
      // WriteData fills the blob directly, without a chunk message, so the object manager has to
      // be told by hand.
      EXPECT_EQ(om.OnBlobDataStored(h), 1);
      EXPECT_EQ(local->GetPercentComplete(), want) << held;
    }
    // Reaching 100 ends the tracking, but the wait window stays open with its general text.
    EXPECT_EQ(om.IsProgressTracking(), 0);
    EXPECT_EQ(linesOf(om.GetRemoteWaitWindow()),
              (std::vector<std::string>{"Waiting for remote user action", "to complete."}));
  });
  ASSERT_TRUE(rig.Settle());
  // The last report also went over the link: A's own record of participant 1 now says 100.
  EXPECT_EQ(rig.a.Run([this] { return rig.a.om()->ParticipantAt(1)->GetPercentComplete(); }), 100);
}

// ---------------------------------------------------------------- percentages

TEST_F(EstablishedConference, NobodyBelow100RunsTheMessageWithoutAQuestion) {
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    // The plain fixture does not reset the counters, so the test does it before making its
    // message.
    omtest::TheCounters() = {};
    CCOMMESSAGE* wait = new CCREQUESTPERCENTAGESMESSAGE(&om, new omtest::CTestOmMessage(&om), kIdsCaptionNewMeeting);
    EXPECT_EQ(OmExecuteMessage(&wait), 1);
    // The request is kept while the answers are outstanding. It must be gone after Settle, when B
    // has reported that it lacks nothing.
    EXPECT_NE(om.GetHeldRequest(), nullptr);
  });
  ASSERT_TRUE(rig.Settle());
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    // The wrapped message ran once, in its phase 0.
    EXPECT_EQ(omtest::TheCounters().steps, std::vector<int>{0});
    EXPECT_EQ(om.GetHeldRequest(), nullptr);
    EXPECT_EQ(om.GetDataWaitWindow(), nullptr);
    EXPECT_TRUE(rig.a.notices().Of(OM_NOTIFY, kOmCodeAskWait).empty());
    EXPECT_EQ(rig.a.notices().Count(OM_NOTIFY, kOmCodeDisable, false), 1);
    EXPECT_EQ(balance(rig.a.notices()), 0);
    // No test message is left alive, so running it also freed it.
    EXPECT_EQ(omtest::TheCounters().live, 0);
  });
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    // B waits for what A will do, and knows that A is done with its data.
    ASSERT_NE(om.GetRemoteWaitWindow(), nullptr);
    EXPECT_EQ(linesOf(om.GetRemoteWaitWindow()),
              (std::vector<std::string>{"Waiting for remote user action", "to complete."}));
    EXPECT_EQ(balance(rig.b.notices()), 0);
  });
  // The wait window goes with the object manager.
  const HWND box = rig.b.Run([this] { return rig.b.om()->GetRemoteWaitWindow(); });
  rig.b.StopObjectManager();
  EXPECT_FALSE(rig.b.Run([box] { return IsWindow(box) != FALSE; }));
}

TEST_F(BlobConference, YesWaitsInTheDataWaitWindowUntilThePeerReaches100) {
  // -1 tells a question never asked from one asked at 0 percent. The handler writes to this local
  // during Settle, while the test is still running.
  int asked = -1;
  rig.a.Run([this, &asked] {
    rig.a.notices().answers[kOmCodeAskWait] = [&asked](LPARAM l) -> LRESULT {
      auto* q = reinterpret_cast<OmWaitQuestion*>(l);
      asked = q->nPercent;
      EXPECT_EQ(q->idCaption, kIdsCaptionNewMeeting);
      q->wAnswer = kOmWaitYes;
      return 0;
    };
  });
  RequestOnA();
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(WrappedRanOnA());
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    HWND box = om.GetDataWaitWindow();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(linesOf(box), (std::vector<std::string>{"Mundeo Personal Conferencing", "Data transfer is 0% complete."}));
    // The main window is told the handle of the wait window, and later 0 when it is closed.
    EXPECT_EQ(valuesOf(rig.a.notices(), kOmCodeDataWaitWindow).back(), reinterpret_cast<LPARAM>(box));
    EXPECT_EQ(balance(rig.a.notices()), 0);  // enabled once everyone answered
  });
  // B fetches; its reports update A's window, and 100 runs the message.
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    EXPECT_EQ(linesOf(om.GetRemoteWaitWindow()),
              (std::vector<std::string>{"Remote user is waiting", "Data transfer is 0% complete."}));
  });
  FetchOnB();
  // Steps each PC four times instead of settling, to stop part way: some data has arrived, but the
  // wait is not over.
  for (int i = 0; i < 4; ++i) rig.Step(rig.a), rig.Step(rig.b);
  rig.a.Run([this] {
    HWND box = rig.a.om()->GetDataWaitWindow();
    ASSERT_NE(box, nullptr);
    const std::string line = ZnStatusBoxLine(box, 1);
    EXPECT_NE(line, "Data transfer is 0% complete.");
    EXPECT_EQ(ZnStatusBoxShowFlag(box), kOmShowWaiting);
  });
  // Lets the rest arrive. The report of 100 closes the window, releases the held request and runs
  // the wrapped message.
  ASSERT_TRUE(rig.Settle());
  EXPECT_TRUE(WrappedRanOnA());
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    EXPECT_EQ(om.GetDataWaitWindow(), nullptr);
    EXPECT_EQ(valuesOf(rig.a.notices(), kOmCodeDataWaitWindow).back(), 0);
    EXPECT_EQ(om.GetHeldRequest(), nullptr);
    // The later reports update the window but must not bring up the question again.
    EXPECT_EQ(rig.a.notices().Of(OM_NOTIFY, kOmCodeAskWait).size(), 1u);
  });
}

TEST_F(BlobConference, NoRunsTheMessageAtOnce) {
  AnswerTheWaitQuestionOnA(kOmWaitNo);
  RequestOnA();
  ASSERT_TRUE(rig.Settle());
  // B has not fetched anything, so its data is still missing; the answer No runs the message all
  // the same, without a wait window.
  EXPECT_TRUE(WrappedRanOnA());
  rig.a.Run([this] {
    EXPECT_EQ(rig.a.om()->GetDataWaitWindow(), nullptr);
    EXPECT_EQ(balance(rig.a.notices()), 0);
  });
}

TEST_F(BlobConference, CancelDropsTheMessageAndEndsTheOtherPcsWait) {
  AnswerTheWaitQuestionOnA(kOmWaitCancel);
  RequestOnA();
  ASSERT_TRUE(rig.Settle());
  EXPECT_FALSE(WrappedRanOnA());
  rig.a.Run([this] {
    // The wrapped message is told of the cancel once and then freed, and it never runs.
    EXPECT_EQ(omtest::TheCounters().cancels, 1);
    EXPECT_EQ(omtest::TheCounters().live, 0);
    EXPECT_EQ(rig.a.om()->GetHeldRequest(), nullptr);
    EXPECT_EQ(balance(rig.a.notices()), 0);
  });
  rig.b.Run([this] {
    // The cancel reaches B as well; otherwise its wait window would stay open for an action that
    // no longer comes.
    EXPECT_EQ(rig.b.om()->GetRemoteWaitWindow(), nullptr);
    EXPECT_EQ(balance(rig.b.notices()), 0);
  });
}

TEST_F(BlobConference, ClosingTheDataWaitWindowStopsTheHeldRequest) {
  AnswerTheWaitQuestionOnA(kOmWaitYes);
  RequestOnA();
  ASSERT_TRUE(rig.Settle());
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    ASSERT_NE(om.GetDataWaitWindow(), nullptr);
    // Unlike the Cancel answer, this comes after Yes, when the window is already open. One call
    // closes it, drops the held request and cancels the wrapped message.
    om.CancelDataWait();
    EXPECT_EQ(om.GetDataWaitWindow(), nullptr);
    EXPECT_EQ(om.GetHeldRequest(), nullptr);
    EXPECT_EQ(omtest::TheCounters().cancels, 1);
    EXPECT_EQ(omtest::TheCounters().live, 0);
  });
  // The first checks concern A alone; settling now carries the end of the wait to B.
  ASSERT_TRUE(rig.Settle());
  EXPECT_FALSE(WrappedRanOnA());
  rig.b.Run([this] { EXPECT_EQ(rig.b.om()->GetRemoteWaitWindow(), nullptr); });
}

TEST_F(EstablishedConference, AnOleActionAtTheRequesterHoldsTheRequest) {
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    omtest::TheCounters() = {};
    // The handler writes 1 to the WORD the lParam points to, which tells the object manager that
    // an OLE action is running.
    rig.a.notices().answers[kOmCodeOleBusy] = [](LPARAM l) -> LRESULT {
      *reinterpret_cast<WORD*>(l) = 1;
      return 0;
    };
    CCOMMESSAGE* wait = new CCREQUESTPERCENTAGESMESSAGE(&om, new omtest::CTestOmMessage(&om), kIdsCaptionOpenFile);
    EXPECT_EQ(OmExecuteMessage(&wait), 1);
    // The request is parked before anything is sent, but executing it still answers 1. The window
    // tells the user what is being waited for.
    ASSERT_NE(om.GetOleHeld(), nullptr);
    HWND box = om.GetDataWaitWindow();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(linesOf(box), (std::vector<std::string>{"Waiting for OLE action", "to complete."}));
  });
  ASSERT_TRUE(rig.Settle());
  rig.b.Run([this] { EXPECT_EQ(rig.b.om()->GetRemoteWaitWindow(), nullptr); });  // nothing sent yet
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    // The busy answer is withdrawn first, so that asking again during the resume does not find an
    // OLE action still running.
    rig.a.notices().answers.erase(kOmCodeOleBusy);
    om.ResumeHeldMessage();
    EXPECT_EQ(om.GetOleHeld(), nullptr);
    EXPECT_EQ(om.GetDataWaitWindow(), nullptr);
  });
  ASSERT_TRUE(rig.Settle());
  rig.a.Run([this] {
    EXPECT_EQ(omtest::TheCounters().steps, std::vector<int>{0});
    EXPECT_EQ(balance(rig.a.notices()), 0);
  });
}

TEST_F(EstablishedConference, AnOleActionAtTheOtherPcHoldsItsAnswer) {
  rig.b.Run([this] {
    // Here the other PC is busy: the request travels, and it is B that holds it back.
    rig.b.notices().answers[kOmCodeOleBusy] = [](LPARAM l) -> LRESULT {
      *reinterpret_cast<WORD*>(l) = 1;
      return 0;
    };
  });
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    omtest::TheCounters() = {};
    CCOMMESSAGE* wait = new CCREQUESTPERCENTAGESMESSAGE(&om, new omtest::CTestOmMessage(&om), kIdsCaptionNewMeeting);
    EXPECT_EQ(OmExecuteMessage(&wait), 1);
  });
  ASSERT_TRUE(rig.Settle());
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    // Without B's answer A cannot go on. Its window names the remote OLE action, in contrast to
    // the text for its own.
    EXPECT_TRUE(omtest::TheCounters().steps.empty());
    HWND box = om.GetDataWaitWindow();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(linesOf(box), (std::vector<std::string>{"Waiting for remote OLE action", "to complete."}));
  });
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    ASSERT_NE(om.GetOleHeld(), nullptr);
    rig.b.notices().answers.erase(kOmCodeOleBusy);
    // The resume sends B's answer after all, and B changes over to waiting for A's action.
    om.ResumeHeldMessage();
    EXPECT_EQ(om.GetOleHeld(), nullptr);
    EXPECT_NE(om.GetRemoteWaitWindow(), nullptr);
  });
  ASSERT_TRUE(rig.Settle());
  rig.a.Run([this] {
    EXPECT_EQ(omtest::TheCounters().steps, std::vector<int>{0});
    EXPECT_EQ(balance(rig.a.notices()), 0);
  });
  EXPECT_EQ(rig.b.Run([this] { return balance(rig.b.notices()); }), 0);
}

TEST_F(EstablishedConference, ARequestDuringAMergeWaitsUntilItIsOver) {
  // Setting the flag by hand stands for a merge under way on B.
  rig.b.Run([this] { static_cast<void>(rig.b.om()->GetConferenceState()->SetMergePending(1)); });
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    omtest::TheCounters() = {};
    CCOMMESSAGE* wait = new CCREQUESTPERCENTAGESMESSAGE(&om, new omtest::CTestOmMessage(&om), kIdsCaptionNewMeeting);
    EXPECT_EQ(OmExecuteMessage(&wait), 1);
  });
  ASSERT_TRUE(rig.Settle());
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    // The request waits in the idle list instead of being answered, though B's wait window is
    // already open.
    EXPECT_EQ(om.IdleWaitCount(), 1u);
    EXPECT_TRUE(om.IsMergeInProgress());
    EXPECT_NE(om.GetRemoteWaitWindow(), nullptr);
  });
  EXPECT_TRUE(rig.a.Run([] { return omtest::TheCounters().steps.empty(); }));
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    // The flag is cleared before the list is run; the message was put there because of it, and
    // clearing alone does not start the list.
    static_cast<void>(om.GetConferenceState()->SetMergePending(0));
    om.RunIdleWaitList();
    EXPECT_EQ(om.IdleWaitCount(), 0u);
  });
  ASSERT_TRUE(rig.Settle());
  rig.a.Run([this] {
    EXPECT_EQ(omtest::TheCounters().steps, std::vector<int>{0});
    EXPECT_EQ(balance(rig.a.notices()), 0);
  });
}

// ---------------------------------------------------------------- hang-up

TEST_F(EstablishedConference, TheArbitratorHangsUpAfterTheWaitAndHandsItsRoleOn) {
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    // -1 says the hang-up has begun and finishes later; without a conference HangUp answers 0. The
    // request now held carries the hang-up through the same wait as the other actions.
    EXPECT_EQ(om.HangUp(), -1);
    // A hang-up's wait counts the incoming file transfers too.
    auto* held = dynamic_cast<CCREQUESTPERCENTAGESMESSAGE*>(om.GetHeldRequest());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetHangUpWord(), 1);
    EXPECT_EQ(held->GetCaption(), static_cast<int>(kIdsCaptionHangUp));
    EXPECT_EQ(om.GetIncludeTransfers(), 1);
  });
  ASSERT_TRUE(rig.Settle());
  rig.a.Run([this] {
    CObjectManager& om = *rig.a.om();
    EXPECT_EQ(om.IsConferenceEstablished(), 0);
    // A is left as the only participant of its own session and is its arbitrator.
    EXPECT_EQ(om.ParticipantCount(), 1);
    EXPECT_TRUE(om.GetLocalParticipant()->IsArbitrator());
    EXPECT_FALSE(CBlobTransferManager::IsEnabled());
    NoticeWindow& w = rig.a.notices();
    EXPECT_EQ(w.Count(OM_NOTIFY, kOmCodeConferenceEnded, false), 1);
    EXPECT_EQ(balance(w), 0);
  });
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    // B has taken over the role and still shows its wait window, because A has not yet left the
    // link.
    EXPECT_TRUE(om.GetLocalParticipant()->IsArbitrator());
    EXPECT_NE(om.GetRemoteWaitWindow(), nullptr);
    EXPECT_EQ(balance(rig.b.notices()), 0);
  });
  // A's main window ends the link on code 19: B's wait ends as A leaves.
  ASSERT_TRUE(rig.net.Leave(Rig::kA));
  ASSERT_TRUE(rig.Settle());
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    EXPECT_EQ(om.GetRemoteWaitWindow(), nullptr);
    EXPECT_EQ(om.IsConferenceEstablished(), 0);
    EXPECT_EQ(balance(rig.b.notices()), 0);
  });
}

TEST_F(EstablishedConference, TheOtherPcHangsUpAndResetsAtOnce) {
  rig.b.Run([this] { EXPECT_EQ(rig.b.om()->HangUp(), -1); });
  ASSERT_TRUE(rig.Settle());
  rig.b.Run([this] {
    CObjectManager& om = *rig.b.om();
    EXPECT_EQ(om.IsConferenceEstablished(), 0);
    // B had index 1 in the conference. After the reset it is alone, so it takes index 0 and
    // becomes its own arbitrator, without anyone leaving the link first.
    EXPECT_EQ(om.LocalParticipantIndex(), 0);
    EXPECT_TRUE(om.GetLocalParticipant()->IsArbitrator());
    EXPECT_EQ(om.ParticipantCount(), 1);
    EXPECT_EQ(rig.b.notices().Count(OM_NOTIFY, kOmCodeConferenceEnded, false), 1);
    EXPECT_EQ(balance(rig.b.notices()), 0);
  });
}

TEST(HangUp, WithoutAConferenceAnswers0AndDoesNothing) {
  omtest::ProgramScope scope;
  CMemoryManager mm;
  CCPARTICIPANT local(CCPERSON("Ann", ""), 0);
  CObjectManager om(nullptr, &local);
  // 0 tells the caller that there is nothing to wait for; neither a held request nor the list of
  // participants changes.
  EXPECT_EQ(om.HangUp(), 0);
  EXPECT_EQ(om.GetHeldRequest(), nullptr);
  EXPECT_EQ(om.ParticipantCount(), 1);
}

// ---------------------------------------------------------------- disconnect

TEST_F(EstablishedConference, ARefusalShowsItsReasonAndEndsTheConference) {
  struct Case {
    WORD reason;
    const char* version;
    std::vector<std::string> lines;  // empty: no code 35
    std::vector<WPARAM> codes;
  };
  // The version text comes from the other PC, so the %s and %n in the third case must appear
  // unchanged and never be used as a format. Reason 3 opens the connection dialog instead of a
  // refusal, and the unknown reason 7 leaves the first two lines empty.
  const Case cases[] = {
      {1, "Version 1.6", {"", "Maximum number of participants already connected", "Cannot connect"},
       {kOmCodeRefusal, kOmCodeConferenceEnded}},
      {2, "Version 1.6", {"Your Version 1.6", "not compatible with Version 1.6.", "Cannot connect"},
       {kOmCodeRefusal, kOmCodeConferenceEnded}},
      {2, "Version 9 %s %n", {"Your Version 1.6", "not compatible with Version 9 %s %n.", "Cannot connect"},
       {kOmCodeRefusal, kOmCodeConferenceEnded}},
      {3, "Version 1.6", {}, {kOmCodeConferenceEnded, kOmCodeConnectionDialog}},
      {7, "Version 1.6", {"", "", "Cannot connect"}, {kOmCodeRefusal, kOmCodeConferenceEnded}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // The cases share one pair of PCs, so the notices of the case before are removed first.
    rig.b.Run([this] { rig.b.notices().Clear(); });
    rig.a.Run([this, &c] {
      CObjectManager& om = *rig.a.om();
      CCOMMESSAGE* refuse = new CCDISCONNECTMESSAGE(&om, c.reason, kOmProtocolVersion, kOmCompatibilityLevel,
                                                    om.GetConferenceFeatures(), RWCString(c.version));
      // Addressed to B's place on the link, as B's conference has already ended after the first
      // case.
      refuse->SetDestination(Rig::kB);
      EXPECT_EQ(OmExecuteMessage(&refuse), 1);
    });
    ASSERT_TRUE(rig.Settle());
    rig.b.Run([this, &c] {
      NoticeWindow& w = rig.b.notices();
      // Compares the order as well: a refusal is shown before the conference ends, while the
      // dialog of reason 3 comes after it.
      EXPECT_EQ(codesOf(w, {kOmCodeRefusal, kOmCodeConferenceEnded, kOmCodeConnectionDialog}), c.codes);
      const std::vector<Notice> refusal = w.Of(OM_NOTIFY, kOmCodeRefusal);
      if (c.lines.empty()) {
        EXPECT_TRUE(refusal.empty());
        EXPECT_EQ(valuesOf(w, kOmCodeConnectionDialog), std::vector<LPARAM>{kOmDeclinedDialog});
      } else {
        ASSERT_EQ(refusal.size(), 1u);
        EXPECT_EQ(refusal[0].lines, c.lines);
      }
    });
  }
}

// ---------------------------------------------------------------- wire forms

TEST(BlobWireForms, MessagesRoundTripAndCutsAreRefused) {
  omtest::ProgramScope scope;
  CMemoryManager mm;
  CCPARTICIPANT local(CCPERSON("Ann", ""), 0);
  CObjectManager om(nullptr, &local);
  const CCOBJECTID id(0x11223344, 0x55667788);
  const std::uint8_t chunk[5] = {1, 2, 3, 4, 5};
  std::vector<std::unique_ptr<CCOMMESSAGE>> msgs;
  msgs.emplace_back(new CCREQUESTBLOBDATAMESSAGE(&om, &id, 10, 20));
  msgs.emplace_back(new CCSENDBLOBDATAMESSAGE(&om, &id, chunk, 30, sizeof chunk));
  msgs.emplace_back(new CCPERCENTCOMPLETEMESSAGE(&om, 45));
  // Also covers a message that carries another one, here the hang-up, so the cuts fall inside the
  // inner message too.
  msgs.emplace_back(new CCREQUESTPERCENTAGESMESSAGE(&om, new CCHANGUPMESSAGE(&om), kIdsCaptionHangUp));
  msgs.emplace_back(new CCSYNCRONIZEMESSAGE(&om));
  msgs.emplace_back(new CCHANGUPMESSAGE(&om));
  msgs.emplace_back(new CCDISCONNECTMESSAGE(&om, 2, 22, 8, om.GetConferenceFeatures(), RWCString("Version 1.6")));
  for (const auto& m : msgs) omtest::ExpectRestoresWholeOnly(*m, om);
}

TEST(BlobWireForms, TheRequestsFieldsLieAsLaidOut) {
  using namespace wirebytes;
  omtest::ProgramScope scope;
  CMemoryManager mm;
  CCPARTICIPANT local(CCPERSON("Ann", ""), 0);
  CObjectManager om(nullptr, &local);
  // The messages are expected to start with the same head() as those B writes in a conference,
  // where its index is 1.
  om.SetLocalParticipantIndex(1);
  CCPERCENTCOMPLETEMESSAGE pct(&om, 45);
  pct.SetPhase(1);
  Bytes want = head(kCCPERCENTCOMPLETEMESSAGE, 1);
  add16(want, 45);
  add16(want, 0);
  add(want, {0x7D});
  EXPECT_EQ(pct.ToBytes(), want);
  const CCOBJECTID id(0x11223344, 0x55667788);
  CCREQUESTBLOBDATAMESSAGE req(&om, &id, 0x100, 0x200);
  req.SetPhase(1);
  want = head(kCCREQUESTBLOBDATAMESSAGE, 1);
  addId(want, 0x11223344, 0x55667788);
  // The offset comes before the length; two different values are used so that a swap would show.
  add32(want, 0x100);
  add32(want, 0x200);
  add(want, {0x7D});
  EXPECT_EQ(req.ToBytes(), want);
}

}  // namespace

namespace {

TEST(BlobWireForms, TheRequestersOwnStepsFromAPeerAreDropped) {
  omtest::ProgramScope scope;
  CMemoryManager mm;
  CCPARTICIPANT local(CCPERSON("Ann", ""), 0);
  CObjectManager om(nullptr, &local);
  // One object manager serves all four phases, so a message that left something behind would also
  // upset the next round.
  for (int phase : {2, 4, 6, 8}) {
    SCOPED_TRACE(phase);
    // No wrapped message is needed, because the phase alone must get the message dropped.
    CCREQUESTPERCENTAGESMESSAGE sent(&om, nullptr, kIdsCaptionNewMeeting);
    sent.SetPhase(phase);
    const std::vector<BYTE> bytes = sent.ToBytes();
    auto* m = dynamic_cast<CCOMMESSAGE*>(CCMESSAGE::RestoreFromBuffer(
        bytes.data(), static_cast<DWORD>(bytes.size()), 2, &om, kOmMessageSubsystem));
    ASSERT_NE(m, nullptr);
    om.ExecuteReceivedMessage(m);
    // Had a step been carried out, a request that this PC never made could end up in one of the
    // two places for held messages.
    EXPECT_EQ(om.GetHeldRequest(), nullptr);
    EXPECT_EQ(om.GetOleHeld(), nullptr);
  }
}

}  // namespace
