// New meetings and meeting files in an established conference: File New at
// either PC, the save prompt's Cancel, replacing and merging opens at the
// arbitrator, a file that cannot be read there, the id a saved meeting
// hands to the other PC, and an open request that no PC of this side made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "notebook/base/omfile.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/objectid.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/model/rectann.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omblob.h"
#include "notebook/protocol/zopenf.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwvstream.h"
#include "tests/common/bytes.h"
#include "tests/common/tempdir.h"
#include "tests/notebook/protocol/omrig.h"

using namespace omrig;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const RWCollectable* p) {
  RWMemoryBuf buf;
  {
    RWeostream s(buf);
    rwSaveObject(s, p);
  }
  return buf.bytes();
}

CCRECTANNOTATION* rect(int l, int t, int r, int b) {
  auto* a = new CCRECTANNOTATION(POINT{l, t}, 0, 0, RGB(0, 0, 0), 1, R2_COPYPEN, 0);
  a->SetBounds(POINT{l, t}, POINT{r, b});
  return a;
}

// What a PC's meetings hold, to compare PCs: the meeting ids and each
// public page's bytes in list order.
struct Held {
  Bytes publicId, privateId;
  std::vector<Bytes> pages;
  int privatePages = 0;
  bool operator==(const Held&) const = default;
};

Held heldBy(CObjectManager& om) {
  Held h;
  h.publicId = bytesOf(om.GetMeeting(FALSE)->GetId());
  h.privateId = bytesOf(om.GetMeeting(TRUE)->GetId());
  for (RWCollectable* p : *om.GetMeeting(FALSE)->GetList()) h.pages.push_back(bytesOf(p));
  h.privatePages = om.GetMeeting(TRUE)->GetCount();
  return h;
}

// The sent save prompts (code 12) a PC heard, as their lParams.
std::vector<LPARAM> promptsOf(NoticeWindow& w) {
  std::vector<LPARAM> out;
  for (const Notice& n : w.Of(OM_NOTIFY, kOmCodeAskSave)) out.push_back(n.lParam);
  return out;
}

const LPARAM kAskA = MAKELONG(801, 3);
const LPARAM kAskOther = MAKELONG(799, 4);

class MeetingConference : public EstablishedConference {
 protected:
  // A's meeting before the copy: three pages of rectangles, saved as
  // src.mtg; then a fresh one-page meeting, which B gets too.
  void BeforeCopy(CObjectManager& om) override {
    for (int n = 0; n < 3; ++n) {
      if (n > 0) {
        ASSERT_EQ(om.AddPage(new CCPAGE(), FALSE, nullptr, -1), 1);
      }
      ASSERT_EQ(om.AddAnnotation(rect(n, n, 40 + n, 50), FALSE), 1);
    }
    ASSERT_EQ(om.SaveMeeting(At("src.mtg").c_str(), FALSE), 0);
    ASSERT_EQ(om.CreateNewMeeting(), 1);
  }
  // The notices posted meanwhile are the main frame's to free.
  void TearDown() override {
    for (Pc* pc : {&rig.a, &rig.b}) pc->Run([pc] { pc->notices().Pump(); });
  }
  std::string At(const char* name) const { return (dir / name).string(); }
  Held HeldBy(Pc& pc) {
    return pc.Run([&pc] { return heldBy(*pc.om()); });
  }
  template <class F>
  auto On(Pc& pc, F f) {
    return pc.Run([&pc, f] {
      pc.notices().Pump();
      return f(*pc.om(), pc.notices());
    });
  }
  // Nothing under way, no wait; the main window enabled as often as it was
  // disabled, counting the disables of the main frame's File Open command
  // (which the open-file message answers with code 11, lParam 1).
  void Idle(Pc& pc, int nFrameDisables = 0) {
    On(pc, [nFrameDisables](CObjectManager& om, NoticeWindow& w) {
      EXPECT_FALSE(om.GetMeetingState()->IsBusy());
      EXPECT_EQ(om.GetRemoteWaitWindow(), nullptr);
      EXPECT_EQ(om.DeferredCount(), 0u);
      EXPECT_EQ(w.Count(OM_NOTIFY, kOmCodeDisable, false) + nFrameDisables, w.Count(OM_NOTIFY, kOmCodeEnable, false));
    });
  }
  const mdtest::TempDir dir{"mdmeetconf"};
};

TEST_F(MeetingConference, FileNewAtTheArbitratorGivesBothTheSameBlankMeeting) {
  On(rig.a, [](CObjectManager& om, NoticeWindow&) { ASSERT_EQ(om.AddAnnotation(rect(1, 1, 5, 5), FALSE), 1); });
  ASSERT_TRUE(rig.Settle());
  const Held before = HeldBy(rig.a);
  On(rig.a, [](CObjectManager& om, NoticeWindow&) { EXPECT_EQ(om.CreateNewMeeting(), 1); });
  ASSERT_TRUE(rig.Settle());
  const Held a = HeldBy(rig.a), b = HeldBy(rig.b);
  EXPECT_EQ(a, b);
  ASSERT_EQ(a.pages.size(), 1u);
  EXPECT_NE(a.publicId, before.publicId);
  EXPECT_NE(a.pages[0], before.pages[0]);
  EXPECT_EQ(a.publicId, a.privateId);
  On(rig.a, [](CObjectManager&, NoticeWindow& w) { EXPECT_EQ(promptsOf(w), std::vector<LPARAM>{kAskA}); });
  On(rig.b, [](CObjectManager& om, NoticeWindow& w) {
    EXPECT_EQ(promptsOf(w), std::vector<LPARAM>{kAskOther});
    EXPECT_EQ(w.Count(OM_NOTIFY, kOmCodeNewMeeting, true), 1);
    EXPECT_EQ(om.GetArbitratedPageCount(), 1);
  });
  Idle(rig.a);
  Idle(rig.b);
}

// B asks for the role with an arbitrator message and, holding it, makes
// the meeting: its user is asked first, then A's with string 799.
TEST_F(MeetingConference, FileNewAtTheOtherPcGoesThroughTheArbitratorRole) {
  On(rig.b, [](CObjectManager& om, NoticeWindow&) { EXPECT_NE(om.CreateNewMeeting(), 0); });
  ASSERT_TRUE(rig.Settle());
  const Held a = HeldBy(rig.a), b = HeldBy(rig.b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.pages.size(), 1u);
  On(rig.b, [](CObjectManager& om, NoticeWindow& w) {
    EXPECT_TRUE(om.GetLocalParticipant()->IsArbitrator());
    EXPECT_EQ(promptsOf(w), std::vector<LPARAM>{kAskA});
  });
  On(rig.a, [](CObjectManager&, NoticeWindow& w) { EXPECT_EQ(promptsOf(w), std::vector<LPARAM>{kAskOther}); });
  Idle(rig.a);
  Idle(rig.b);
}

TEST_F(MeetingConference, CancelAtTheArbitratorsPromptChangesNothingAndEndsTheWait) {
  const Held before = HeldBy(rig.a);
  On(rig.a, [](CObjectManager& om, NoticeWindow& w) {
    w.answers[kOmCodeAskSave] = [](LPARAM) -> LRESULT { return kOmAnswerCancel; };
    EXPECT_EQ(om.CreateNewMeeting(), 1);
  });
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(HeldBy(rig.a), before);
  EXPECT_EQ(HeldBy(rig.b), before);
  On(rig.b, [](CObjectManager&, NoticeWindow& w) { EXPECT_TRUE(promptsOf(w).empty()); });
  // Opening is cancelled the same way.
  On(rig.a, [this](CObjectManager& om, NoticeWindow&) { EXPECT_EQ(om.OpenMeeting(At("src.mtg").c_str(), FALSE, FALSE), 0); });
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(HeldBy(rig.a), before);
  EXPECT_EQ(HeldBy(rig.b), before);
  Idle(rig.a, 1);
  Idle(rig.b);
}

TEST_F(MeetingConference, AReplacingOpenAtTheArbitratorReachesTheOtherPcWhole) {
  On(rig.b, [](CObjectManager& om, NoticeWindow& w) {
    ASSERT_EQ(om.AddPage(new CCPAGE(), TRUE, nullptr, -1), 1);
    // B is asked before either of its meetings changes.
    w.answers[kOmCodeAskSave] = [&om](LPARAM) -> LRESULT {
      EXPECT_EQ(om.PageCount(FALSE), 1);
      EXPECT_EQ(om.PageCount(TRUE), 1);
      return 7;
    };
  });
  On(rig.a, [this](CObjectManager& om, NoticeWindow&) { EXPECT_EQ(om.OpenMeeting(At("src.mtg").c_str(), FALSE, FALSE), 0); });
  ASSERT_TRUE(rig.Settle());
  const Held a = HeldBy(rig.a), b = HeldBy(rig.b);
  EXPECT_EQ(a.pages.size(), 3u);
  EXPECT_EQ(a.pages, b.pages);
  EXPECT_EQ(a.publicId, b.publicId);
  EXPECT_EQ(b.publicId, b.privateId);
  EXPECT_EQ(b.privatePages, 0);
  On(rig.a, [this](CObjectManager& om, NoticeWindow& w) {
    EXPECT_EQ(promptsOf(w), std::vector<LPARAM>{kAskA});
    const auto read = w.Of(OM_NOTIFY, 9);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].file->path, At("src.mtg"));
    EXPECT_EQ(om.GetFileName(FALSE), RWCString(At("src.mtg").c_str()));
  });
  On(rig.b, [](CObjectManager& om, NoticeWindow& w) {
    EXPECT_EQ(promptsOf(w), std::vector<LPARAM>{kAskOther});
    EXPECT_EQ(w.Count(OM_NOTIFY, kOmCodeNewMeeting, true), 1);
    EXPECT_TRUE(om.GetMeeting(FALSE)->IsModified());
    // The arbitrator's path names a file on its own disk.
    EXPECT_TRUE(om.IsUntitled(FALSE));
    EXPECT_EQ(om.GetArbitratedPageCount(), 3);
  });
  Idle(rig.a);
  Idle(rig.b);
}

TEST_F(MeetingConference, AMergingOpenSendsOnlyTheAddedPages) {
  On(rig.a, [this](CObjectManager& om, NoticeWindow&) { EXPECT_EQ(om.OpenMeeting(At("src.mtg").c_str(), TRUE, FALSE), 0); });
  ASSERT_TRUE(rig.Settle());
  const Held a = HeldBy(rig.a), b = HeldBy(rig.b);
  EXPECT_EQ(a.pages.size(), 4u);
  EXPECT_EQ(a.pages, b.pages);
  On(rig.a, [this](CObjectManager&, NoticeWindow& w) {
    const auto read = w.Of(OM_NOTIFY, 9);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].file->value, 1u);
    EXPECT_TRUE(w.Of(OM_NOTIFY, kOmCodeAskWait).empty());
  });
  // No wait, so nothing to end: no remote wait, no question, B unrenamed.
  On(rig.b, [](CObjectManager& om, NoticeWindow& w) {
    EXPECT_TRUE(promptsOf(w).empty());
    EXPECT_TRUE(om.IsUntitled(FALSE));
  });
  Idle(rig.a);
  Idle(rig.b);
}

TEST_F(MeetingConference, AFileThatCannotBeReadAtTheArbitratorChangesNeitherPc) {
  Bytes bad = mdtest::ReadFile(dir / "src.mtg");
  const std::uint32_t end = bad[4] | (bad[5] << 8) | (bad[6] << 16) | (static_cast<std::uint32_t>(bad[7]) << 24);
  for (std::size_t i = end + 6; i < bad.size(); i += 5) bad[i] ^= 0xA5;
  std::ofstream(dir / "bad.mtg", std::ios::binary).write(reinterpret_cast<const char*>(bad.data()), static_cast<std::streamsize>(bad.size()));
  const Held before = HeldBy(rig.a);
  for (BOOL merge : {FALSE, TRUE}) {
    SCOPED_TRACE(merge ? "merging" : "replacing");
    On(rig.a, [this, merge](CObjectManager& om, NoticeWindow& w) {
      w.Clear();
      EXPECT_EQ(om.OpenMeeting(At("bad.mtg").c_str(), merge, FALSE), 0);
    });
    ASSERT_TRUE(rig.Settle());
    EXPECT_EQ(HeldBy(rig.a), before);
    EXPECT_EQ(HeldBy(rig.b), before);
    On(rig.a, [this](CObjectManager&, NoticeWindow& w) {
      const auto errors = w.Of(OM_USERERROR, 3);
      ASSERT_EQ(errors.size(), 1u);
      ASSERT_TRUE(errors[0].file);
      EXPECT_TRUE(errors[0].file->value == 4 || errors[0].file->value == 5) << errors[0].file->value;
      EXPECT_EQ(errors[0].file->path, At("bad.mtg"));
      int frameEnables = 0;
      for (const Notice& n : w.Of(OM_NOTIFY, kOmCodeEnable)) frameEnables += n.lParam == 1 ? 1 : 0;
      EXPECT_EQ(frameEnables, 1);
      EXPECT_TRUE(w.Of(OM_NOTIFY, 9).empty());
    });
    Idle(rig.b);
  }
}

TEST_F(MeetingConference, ASavedChangedMeetingHandsItsNewIdToTheOtherPc) {
  On(rig.b, [](CObjectManager& om, NoticeWindow&) { ASSERT_EQ(om.AddPage(new CCPAGE(), TRUE, nullptr, -1), 1); });
  On(rig.a, [](CObjectManager& om, NoticeWindow&) { ASSERT_EQ(om.AddAnnotation(rect(2, 2, 9, 9), FALSE), 1); });
  ASSERT_TRUE(rig.Settle());
  On(rig.b, [](CObjectManager& om, NoticeWindow&) { om.GetMeeting(TRUE)->ClearModified(); });
  const Held before = HeldBy(rig.b);
  On(rig.a, [this](CObjectManager& om, NoticeWindow&) {
    EXPECT_EQ(om.SaveMeeting(At("saved.mtg").c_str(), FALSE), 0);
    EXPECT_NE(om.GetMeeting(FALSE)->GetConferenceTime(), nullptr);
  });
  ASSERT_TRUE(rig.Settle());
  const Held a = HeldBy(rig.a), b = HeldBy(rig.b);
  EXPECT_NE(a.publicId, before.publicId);
  EXPECT_EQ(b.publicId, a.publicId);
  EXPECT_EQ(b.privateId, a.publicId);
  On(rig.b, [](CObjectManager& om, NoticeWindow&) { EXPECT_TRUE(om.GetMeeting(TRUE)->IsModified()); });
}

// An open-file message in its first phase names a file on the disk of the
// PC that runs it: one that another PC sends is never read.
TEST_F(MeetingConference, AnOpenRequestFromTheOtherPcIsNotRead) {
  const Held before = HeldBy(rig.a);
  On(rig.b, [this](CObjectManager& om, NoticeWindow&) {
    auto* msg = new CCOPENFILEMESSAGE(&om, At("src.mtg").c_str(), FALSE);
    msg->SetDestination(Rig::kA);
    msg->Send();
    delete msg;
  });
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(HeldBy(rig.a), before);
  On(rig.a, [](CObjectManager&, NoticeWindow& w) { EXPECT_TRUE(promptsOf(w).empty()); });
  Idle(rig.a);
}

}  // namespace
