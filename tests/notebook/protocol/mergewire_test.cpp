// The wire forms of the merge's and the page lists' messages: the field
// widths of the merge-meeting message laid out by hand, and every class in
// the phases it travels in crossing the wire unchanged, with every cut of
// its bytes refused. With OM_WRITE_SEEDS set to a folder, the bytes are
// also written there as seeds of the message fuzz target.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "notebook/base/cfeature.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/objectid.h"
#include "notebook/model/page.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/reppglst.h"
#include "notebook/protocol/zmerge.h"
#include "notebook/protocol/zmrgcomp.h"
#include "notebook/protocol/zmrglist.h"
#include "notebook/protocol/zreppage.h"
#include "notebook/protocol/zsreplst.h"
#include "platform/kit/rwcoll.h"
#include "tests/notebook/protocol/omrig.h"
#include "tests/notebook/protocol/wirebytes.h"

using namespace omrig;

namespace {

using wirebytes::Bytes;

void writeSeed(const std::string& name, const std::vector<BYTE>& bytes) {
  const char* dir = std::getenv("OM_WRITE_SEEDS");
  if (dir == nullptr) return;
  std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class MergeWire : public EstablishedConference {
 protected:
  // Restores the bytes at B, writes them again and compares; every cut of
  // them is refused.
  void ExpectRoundTrip(const std::string& name, const std::vector<BYTE>& bytes) {
    SCOPED_TRACE(name);
    writeSeed(name, bytes);
    rig.b.Run([this, &bytes] {
      CObjectManager& om = *rig.b.om();
      std::unique_ptr<CCMESSAGE> m(CCMESSAGE::RestoreFromBuffer(
          bytes.data(), static_cast<DWORD>(bytes.size()), Rig::kA, &om, kOmMessageSubsystem));
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->ToBytes(), bytes);
      for (std::size_t n = 0; n < bytes.size(); ++n) {
        std::unique_ptr<CCMESSAGE> cut(CCMESSAGE::RestoreFromBuffer(
            bytes.data(), static_cast<DWORD>(n), Rig::kA, &om, kOmMessageSubsystem));
        EXPECT_EQ(cut, nullptr) << n;
      }
    });
  }
  template <class Make>
  std::vector<BYTE> AtA(int phase, Make make) {
    return rig.a.Run([this, phase, &make] {
      std::unique_ptr<CCOMMESSAGE> m(make(*rig.a.om()));
      m->SetPhase(phase);
      return m->ToBytes();
    });
  }
  std::vector<std::unique_ptr<CCPAGE>> pages;
  RWCollection* OnePage() {
    pages.push_back(std::make_unique<CCPAGE>());
    pages.back()->SetId(new CCOBJECTID(0x11, 0x22));
    pages.back()->TakeIdOwnership();
    auto* list = new RWOrdered();
    list->insert(pages.back().get());
    return list;
  }
};

TEST_F(MergeWire, TheMergeRequestCarriesA32BitVersionAndA16BitLevel) {
  const std::vector<BYTE> bytes = rig.b.Run([this] {
    CCMERGEMEETINGMESSAGE m(rig.b.om());
    EXPECT_EQ(m.OnPhase0(), 1);
    return m.ToBytes();
  });
  const auto [meeting, first] = rig.b.Run([this] {
    CCMEETING* m = rig.b.om()->GetMeeting(FALSE);
    return std::make_pair(CCOBJECTID(*m->GetId()), CCOBJECTID(*m->GetPage(0)->GetId()));
  });
  Bytes want = wirebytes::head(0x4042, 1);
  wirebytes::addId(want, meeting.GetTime(), meeting.GetRandom());
  wirebytes::add16(want, 0);  // not modified: a copy read from A's bytes
  wirebytes::add16(want, 1);  // one page
  wirebytes::addId(want, first.GetTime(), first.GetRandom());
  wirebytes::add16(want, 1);  // and it is blank
  wirebytes::add32(want, 22);
  wirebytes::add16(want, 8);
  // The feature set and the version text follow; their forms are the
  // set's and the kit's string.
  ASSERT_GT(bytes.size(), want.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
  const std::string text = "Version 1.6";
  const std::string tail(bytes.end() - static_cast<std::ptrdiff_t>(text.size() + 1), bytes.end() - 1);
  EXPECT_EQ(tail, text);
  ExpectRoundTrip("zmerge_phase1", bytes);
}

TEST_F(MergeWire, EachClassCrossesTheWireInTheFormsItTravelsIn) {
  const CCOBJECTID some(0x33, 0x44);
  ExpectRoundTrip("zmerge_phase4", rig.a.Run([this] {
    CCMERGEMEETINGMESSAGE m(rig.a.om());
    EXPECT_EQ(m.OnPhase0(), 1);
    m.SetPhase(4);
    return m.ToBytes();
  }));
  ExpectRoundTrip("zmrgcomp_phase1", AtA(1, [](CObjectManager& om) { return new CCMERGECOMPLETEMESSAGE(&om, Rig::kB); }));
  ExpectRoundTrip("zmrgcomp_phase2", AtA(2, [](CObjectManager& om) { return new CCMERGECOMPLETEMESSAGE(&om, Rig::kB); }));
  ExpectRoundTrip("zmrglist_phase4", AtA(4, [](CObjectManager& om) { return new CCMERGELISTMESSAGE(&om, Rig::kB, TRUE); }));
  // A's answer: its own pages.
  ExpectRoundTrip("zmrglist_phase3_pages", AtA(3, [](CObjectManager& om) {
    auto* m = new CCMERGELISTMESSAGE(&om, Rig::kB, FALSE);
    EXPECT_EQ(m->OnPhase4(), 1);
    return m;
  }));
  ExpectRoundTrip("reppglst_phase3_pages",
                  AtA(3, [this](CObjectManager& om) { return new CCREPLACEPAGELISTMESSAGE(&om, OnePage(), 0, 1, -2, TRUE); }));
  ExpectRoundTrip("zsreplst_phase5", AtA(5, [](CObjectManager& om) { return new CCSENDREPLACEPAGELISTMESSAGE(&om, 1, Rig::kB); }));
  ExpectRoundTrip("zreppage_phase3", AtA(3, [this, &some](CObjectManager& om) {
    return new CCREPLACEPAGEMESSAGE(&om, OnePage(), 0, 0, &some, TRUE);
  }));
}

}  // namespace
