// File transfers between the two PCs of an established conference (A the
// arbitrator at index 0, B at index 1). The tests call SendFiles,
// AcceptTransfer and CancelTransfer as the transfer dialogs will; B's
// receipt dialog is the notice window, which keeps the ids of code 28.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "notebook/base/memmgr.h"
#include "notebook/model/btmanage.h"
#include "notebook/model/fannotat.h"
#include "notebook/model/fblob.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omblob.h"
#include "notebook/protocol/omtransf.h"
#include "notebook/protocol/zxfraddb.h"
#include "notebook/protocol/zxfrcncl.h"
#include "notebook/protocol/zxfrfile.h"
#include "notebook/protocol/zxfrupdt.h"
#include "platform/kernel/gmem.h"
#include "platform/kit/rwcoll.h"
#include "platform/user/msgbox.h"
#include "tests/common/filesizelimit.h"
#include "tests/common/tempdir.h"
#include "tests/notebook/protocol/omrig.h"
#include "tests/notebook/protocol/omtest.h"

using namespace omrig;
namespace fs = std::filesystem;

namespace {

// A path that cannot be opened gives an empty string, the same as an empty file, so tests about a
// missing or empty file ask fs::exists or fs::file_size instead.
std::string bytesOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Zero means the window was enabled as often as it was disabled; a positive result means a disable
// whose enable never came.
int balanceOf(NoticeWindow& w) {
  return w.Count(OM_NOTIFY, kOmCodeDisable, false) - w.Count(OM_NOTIFY, kOmCodeEnable, false);
}

// The starting state for the tests: transfers on request, enabled and not paused. SetUp runs this
// once inside each PC.
void transfersOn() {
  CBlobTransferManager::SetOnRequest(TRUE);
  CBlobTransferManager::SetEnabled(TRUE);
  CBlobTransferManager::SetPaused(FALSE);
}

// Tests drive A with SendFromA, read the ids B was told of with OffersOnB and answer them with
// AcceptOnB. Those steps only start a transfer; the data moves while the rig is settled or
// stepped.
class TransferConference : public EstablishedConference {
 protected:
  // The base SetUp comes first because both PCs must be up before code can run on them. The "sub"
  // folder is made here since MakeSource opens its file there, and an output stream creates no
  // directories.
  void SetUp() override {
    EstablishedConference::SetUp();
    rig.a.Run([] { transfersOn(); });
    rig.b.Run([] { transfersOn(); });
    fs::create_directories(source / "sub");
  }

  // A file of n random bytes in A's folder.
  fs::path MakeSource(const std::string& name, std::size_t n) {
    // Seeding with the length makes each run produce the same bytes, and two files of equal length
    // hold equal content: first.bin and second.bin below, both 150000 bytes, differ only by name.
    std::mt19937 gen(static_cast<unsigned>(n));
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    const fs::path p = source / "sub" / name;
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before its path is returned.
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }

  // Offers the files to the broadcast list and passes on the result of SendFiles: 0 when the batch
  // went out, -1 when it was abandoned. Nothing reaches B until the rig runs.
  int SendFromA(const std::vector<std::string>& paths) {
    return rig.a.Run([&] { return rig.a.om()->SendFiles(paths, OmBroadcastListId()); });
  }

  // The ids of the offers B's main window received, oldest first.
  std::vector<CCOBJECTID> OffersOnB() {
    // Reads the notices B's window recorded, not the manager's records, so an id is still found
    // here after its transfer has ended. One notice may carry several ids; they are joined in
    // order, which lets tests match ids to the files they sent.
    return rig.b.Run([this] {
      std::vector<CCOBJECTID> ids;
      for (const Notice& n : rig.b.notices().Of(OM_NOTIFY, kOmCodeTransferReceipt)) {
        ids.insert(ids.end(), n.transferIds.begin(), n.transferIds.end());
      }
      return ids;
    });
  }

  // The receipt dialog's accept: the record's name inside the folder.
  int AcceptOnB(const CCOBJECTID& id, const fs::path& folder) {
    // The codes -100 (no such record) and -101 (no usable target name) belong to this helper and
    // differ from the 0, -1 and -2 the tests expect of AcceptTransfer, so a failed check shows
    // which step went wrong.
    return rig.b.Run([&] {
      CObjectManager& om = *rig.b.om();
      CCFILEANNOTATION* rec = om.FindTransfer(&id);
      if (rec == nullptr) return -100;
      const std::optional<std::string> target = OmTransferTargetIn(folder.string(), *rec);
      if (!target) return -101;
      // The path must be set before accepting, as the record itself tells AcceptTransfer where to
      // write. After a failed attempt it still holds that attempt's full path, and the next call
      // builds a new target from it.
      rec->SetPath(RWCString(target->c_str()));
      return om.AcceptTransfer(rec);
    });
  }

  // Counts the records the PC's manager holds, including offers nobody has accepted yet.
  std::size_t Transfers(Pc& pc) {
    return pc.Run([&pc] { return pc.om()->TransferCount(); });
  }

  // Settles until neither PC holds a transfer (a bounded number of rounds).
  bool SettleTransfers() {
    // The count is read after each settling, and the limit of 40 rounds turns a transfer that
    // never ends into a false result instead of a hang. An offer left unanswered at B also keeps
    // this from returning true.
    for (int i = 0; i < 40; ++i) {
      rig.Settle();
      if (Transfers(rig.a) == 0 && Transfers(rig.b) == 0) return true;
    }
    return false;
  }

  // Steps both PCs until B holds some but not all of the offered file.
  void StepUntilPartlyThere(const CCOBJECTID& id) {
    // Single steps are used because settling could carry the file to its end. B is looked at after
    // each pair of steps, so the loop stops soon after the first bytes are stored.
    for (int i = 0; i < 2000; ++i) {
      rig.Step(rig.a);
      rig.Step(rig.b);
      const DWORD stored = rig.b.Run([&] {
        CCFILEANNOTATION* rec = rig.b.om()->FindTransfer(&id);
        // A missing record counts as 0 bytes, so a transfer that vanished runs out the 2000 rounds
        // and is reported as a failure.
        return rec != nullptr ? rec->GetBytesStored() : 0;
      });
      if (stored > 0) return;
    }
    FAIL() << "no data arrived";
  }

  // 0xFFFF stands for "no record", which keeps it apart from 0, the flags of an offer that is
  // still open.
  WORD FlagsOnB(const CCOBJECTID& id) {
    return rig.b.Run([&]() -> WORD {
      CCFILEANNOTATION* rec = rig.b.om()->FindTransfer(&id);
      return rec != nullptr ? rec->GetFlags() : 0xFFFF;
    });
  }

  // Two folders, so that source and received file can bear the same name and a test can check one
  // while the other is deleted.
  mdtest::TempDir source{"omxfer-a"};
  mdtest::TempDir target{"omxfer-b"};
};

// ---------------------------------------------------------------- a whole file

TEST_F(TransferConference, AFileOfAFewMegabytesArrivesWholeInTheFolderBPicks) {
  // The extra 123 bytes make the length 3145851, which is no multiple of 1024, so the end of the
  // file does not fall on a round boundary.
  const fs::path src = MakeSource("Big File.bin", 3 * 1024 * 1024 + 123);
  // A's main window sees the percentages B reports for its file.
  std::vector<int> reported;
  // The answer is installed before the offer goes out, so the first report is caught too. B sits
  // at index 1, hence the argument of GetRecipientPercent; a notice with a zero parameter carries
  // no record and is skipped.
  rig.a.Run([&] {
    rig.a.notices().answers[kOmCodeTransferProgress] = [&reported](LPARAM l) -> LRESULT {
      if (l != 0) reported.push_back(reinterpret_cast<CCFILEANNOTATION*>(l)->GetRecipientPercent(1));
      return 0;
    };
  });
  ASSERT_EQ(SendFromA({src.string()}), 0);
  rig.Settle();
  const std::vector<CCOBJECTID> offers = OffersOnB();
  ASSERT_EQ(offers.size(), 1u);
  // Only the plain file name of A's path came along.
  EXPECT_EQ(rig.b.Run([&] { return std::string(rig.b.om()->FindTransfer(&offers[0])->GetPath()); }), "Big File.bin");
  ASSERT_EQ(AcceptOnB(offers[0], target.path()), 0);
  ASSERT_TRUE(SettleTransfers());
  EXPECT_EQ(bytesOf(target / "Big File.bin"), bytesOf(src));
  EXPECT_TRUE(fs::exists(src));
  // Each report at a further step of 5 %, the last 100, after which A's
  // record went.
  ASSERT_GE(reported.size(), 20u);
  EXPECT_EQ(reported.front(), 0);
  // The division rounds the previous report down to a multiple of 5: after 12 the next must be at
  // least 12 / 5 * 5 + 5 = 15. The last report is left out of the loop and checked by itself.
  for (std::size_t i = 1; i + 1 < reported.size(); ++i) EXPECT_GE(reported[i], reported[i - 1] / 5 * 5 + 5) << i;
  EXPECT_EQ(reported.back(), 100);
  // The values 0, 5, ... 100 make 21 steps, and the closing report, which the loop does not
  // compare with the one before, may add one more.
  EXPECT_LE(reported.size(), 22u);
  // B's main window heard of its progress at the throttle, not at every chunk.
  const int shownOnB = rig.b.Run([this] { return rig.b.notices().Count(OM_NOTIFY, kOmCodeTransferProgress, false); });
  EXPECT_GE(shownOnB, 100);
  // By integer division this is 3145728 / 980 / 5 = 641, so B's count has to lie from 100 to 640.
  EXPECT_LT(shownOnB, 3 * 1024 * 1024 / 980 / 5);
  // B's progress reports and the end of the transfer must leave A's window with no disable
  // outstanding.
  EXPECT_EQ(rig.a.Run([this] { return balanceOf(rig.a.notices()); }), 0);
}

TEST_F(TransferConference, TheThrottleReportsTheFirstChunkAndThenEveryHundredthOfTheFile) {
  // With 1000000 bytes a hundredth of the file is 10000 bytes, which is ten chunks of the 1000
  // bytes set below.
  const fs::path src = MakeSource("m.bin", 1000000);
  ASSERT_EQ(SendFromA({src.string()}), 0);
  rig.Settle();
  const CCOBJECTID id = OffersOnB().at(0);
  ASSERT_EQ(AcceptOnB(id, target.path()), 0);
  rig.b.Run([&] {
    CObjectManager& om = *rig.b.om();
    CCFILEANNOTATION* rec = om.FindTransfer(&id);
    // Drops the notices the offer and the acceptance caused, so the counts below come from the
    // calls made here.
    rig.b.notices().Clear();
    // The throttle takes the chunk's length from this variable and not from an argument, so the
    // test can call OnFileDataArrived by hand without any real data.
    OmLastFileChunkLength() = 1000;
    for (int chunk = 1; chunk <= 30; ++chunk) EXPECT_EQ(om.OnFileDataArrived(rec, FALSE), 1);
    EXPECT_EQ(rig.b.notices().Count(OM_NOTIFY, kOmCodeTransferProgress, false), 3);  // chunks 1, 11, 21
    // A chunk that completes a piece is always reported.
    EXPECT_EQ(om.OnFileDataArrived(rec, TRUE), 1);
    EXPECT_EQ(rig.b.notices().Count(OM_NOTIFY, kOmCodeTransferProgress, false), 4);
    // A chunk length of 0 counts as 1: the step is a hundredth of the file.
    rig.b.notices().Clear();
    // With a length of 1 a report falls due every 1000000 / 100 = 10000 chunks, so five chunks can
    // give no more than one.
    OmLastFileChunkLength() = 0;
    for (int chunk = 1; chunk <= 5; ++chunk) static_cast<void>(om.OnFileDataArrived(rec, FALSE));
    EXPECT_EQ(rig.b.notices().Count(OM_NOTIFY, kOmCodeTransferProgress, false), 1);
  });
}

// ---------------------------------------------------------------- cancelling

struct CancelCase {
  // Becomes the end of the test's name through the generator below, so it must be unique and made
  // of letters, digits or underscores.
  const char* name;
  // True lets B cancel, false lets A; the expected outcome is the same.
  bool atReceiver;
};

// WithParamInterface adds only GetParam; the gtest base comes in through the conference fixture,
// and TestWithParam would bring a second one.
class CancelRunning : public TransferConference, public ::testing::WithParamInterface<CancelCase> {};

// The target already exists once B has accepted, before any data arrives, so the cancel has a file
// to remove. Stepping on until some bytes are stored makes sure the cancel meets a running
// transfer.
TEST_P(CancelRunning, DeletesTheReceiversPartialFileAndKeepsTheSource) {
  const fs::path src = MakeSource("part.bin", 400000);
  ASSERT_EQ(SendFromA({src.string()}), 0);
  rig.Settle();
  const CCOBJECTID id = OffersOnB().at(0);
  ASSERT_EQ(AcceptOnB(id, target.path()), 0);
  EXPECT_TRUE(fs::exists(target / "part.bin"));
  StepUntilPartlyThere(id);
  Pc& canceller = GetParam().atReceiver ? rig.b : rig.a;
  canceller.Run([&] {
    CObjectManager& om = *canceller.om();
    CCFILEANNOTATION* rec = om.FindTransfer(&id);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(om.CancelTransfer(rec, -1), 0);
    // The canceller's record goes within the call itself, before the rig runs again; the pointer
    // rec must not be used after this point.
    EXPECT_EQ(om.FindTransfer(&id), nullptr);
  });
  // Only now does the other PC hear of the cancel and drop its own record.
  ASSERT_TRUE(SettleTransfers());
  EXPECT_FALSE(fs::exists(target / "part.bin"));
  EXPECT_EQ(bytesOf(src).size(), 400000u);
}

INSTANTIATE_TEST_SUITE_P(EitherSide, CancelRunning,
                         ::testing::Values(CancelCase{"AtTheReceiver", true}, CancelCase{"AtTheSender", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferConference, AnOfferCancelledBeforeAcceptanceAnswersMinusOneOnAccept) {
  const fs::path src = MakeSource("late.bin", 5000);
  ASSERT_EQ(SendFromA({src.string()}), 0);
  rig.Settle();
  const CCOBJECTID id = OffersOnB().at(0);
  // An id names the same transfer on both PCs, so the one B was offered also finds A's record.
  rig.a.Run([&] { EXPECT_EQ(rig.a.om()->CancelTransfer(rig.a.om()->FindTransfer(&id), -1), 0); });
  rig.Settle();
  // Still listed at B, as finished.
  EXPECT_EQ(FlagsOnB(id), kFileXferCancelled);
  // The record can still be found, so -1 comes from AcceptTransfer and not from the helper, and no
  // target file is created.
  EXPECT_EQ(AcceptOnB(id, target.path()), -1);
  EXPECT_FALSE(fs::exists(target / "late.bin"));
}

// With no bytes to fetch, accepting creates the target and completes the transfer in the same
// call; the settling at the end is for A's record.
TEST_F(TransferConference, AnEmptyFileEndsAtOnceAsAnEmptyFile) {
  const fs::path src = MakeSource("empty.txt", 0);
  ASSERT_EQ(SendFromA({src.string()}), 0);
  rig.Settle();
  const CCOBJECTID id = OffersOnB().at(0);
  ASSERT_EQ(AcceptOnB(id, target.path()), 0);
  // The receipt's id finds nothing any more: the record went at once.
  EXPECT_EQ(rig.b.Run([&] { return rig.b.om()->FindTransfer(&id); }), nullptr);
  EXPECT_TRUE(fs::exists(target / "empty.txt"));
  EXPECT_EQ(fs::file_size(target / "empty.txt"), 0u);
  ASSERT_TRUE(SettleTransfers());
}

TEST_F(TransferConference, ATargetThatCannotBePreparedAnswersMinusTwoAndMayBeChosenAgain) {
  const fs::path src = MakeSource("again.bin", 70000);
  ASSERT_EQ(SendFromA({src.string()}), 0);
  rig.Settle();
  const CCOBJECTID id = OffersOnB().at(0);
  // The folder does not exist, so the target cannot be created. The flags stay 0 afterwards, which
  // leaves the offer open for the second attempt.
  EXPECT_EQ(AcceptOnB(id, target / "no such folder"), -2);
  EXPECT_EQ(FlagsOnB(id), 0);
  ASSERT_EQ(AcceptOnB(id, target.path()), 0);
  ASSERT_TRUE(SettleTransfers());
  EXPECT_EQ(bytesOf(target / "again.bin"), bytesOf(src));
}

TEST_F(TransferConference, AWriteFailureWhileDataArrivesShows899AndCancelsOnBoth) {
  // In this style the child process starts the test program anew and runs this test from its
  // beginning, SetUp included.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The parent sees only the child's exit code, so each check is folded into ok in place of an
  // EXPECT. The file size limit and the exit stay in the child and cannot touch the other tests.
  EXPECT_EXIT(
      {
        const fs::path src = MakeSource("limit.bin", 300000);
        bool ok = SendFromA({src.string()}) == 0;
        rig.Settle();
        const CCOBJECTID id = OffersOnB().at(0);
        ok = ok && AcceptOnB(id, target.path()) == 0;
        {
          // The target is full length already; writing past the limit fails.
          const mdtest::FileSizeLimit limit(100000);
          ok = ok && SettleTransfers();
        }
        ok = ok && !fs::exists(target / "limit.bin") && fs::exists(src);
        ok = ok && rig.b.Run([this] {
          // Exactly one box is allowed, so a failure shown for each chunk would fail here. The
          // mask cuts the icon bits out of the type, whose other bits do not matter.
          const auto& log = user::MessageBoxLog();
          return log.size() == 1 && log[0].text == "Cannot save file " + (target / "limit.bin").string() + "." &&
                 (log[0].type & MB_ICONMASK) == MB_ICONEXCLAMATION;
        });
        // The child ends with the rig still up: no exit handlers (nor the
        // leak check, which would count the rig) run.
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(TransferConference, TwoAcceptedTransfersFetchTheirDataOneAfterTheOther) {
  const fs::path first = MakeSource("first.bin", 150000);
  const fs::path second = MakeSource("second.bin", 150000);
  ASSERT_EQ(SendFromA({first.string(), second.string()}), 0);
  rig.Settle();
  const std::vector<CCOBJECTID> ids = OffersOnB();
  ASSERT_EQ(ids.size(), 2u);
  ASSERT_EQ(AcceptOnB(ids[0], target.path()), 0);
  ASSERT_EQ(AcceptOnB(ids[1], target.path()), 0);
  bool firstGone = false;
  // The order shows only while data is moving, so B is examined after every pair of steps; once
  // all is settled both files would be there in either case.
  for (int i = 0; i < 4000 && !firstGone; ++i) {
    rig.Step(rig.a);
    rig.Step(rig.b);
    rig.b.Run([&] {
      CObjectManager& om = *rig.b.om();
      firstGone = om.FindTransfer(&ids[0]) == nullptr;
      // As long as the first transfer has a record the second must exist and have received
      // nothing.
      if (!firstGone) EXPECT_EQ(om.FindTransfer(&ids[1])->GetReceivedBytes(), 0u) << i;
    });
  }
  ASSERT_TRUE(firstGone);
  ASSERT_TRUE(SettleTransfers());
  EXPECT_EQ(bytesOf(target / "first.bin"), bytesOf(first));
  EXPECT_EQ(bytesOf(target / "second.bin"), bytesOf(second));
}

TEST_F(TransferConference, OpenTransfersAreCancelledWhenTheConferenceEnds) {
  const fs::path running = MakeSource("running.bin", 400000);
  const fs::path offered = MakeSource("offered.bin", 1000);
  ASSERT_EQ(SendFromA({running.string(), offered.string()}), 0);
  rig.Settle();
  const std::vector<CCOBJECTID> ids = OffersOnB();
  ASSERT_EQ(ids.size(), 2u);
  ASSERT_EQ(AcceptOnB(ids[0], target.path()), 0);
  StepUntilPartlyThere(ids[0]);
  // Both PCs are reset without running the rig in between or afterwards, so what is checked next
  // is the work of each PC's own reset and not of a message from the other.
  for (Pc* pc : {&rig.a, &rig.b}) pc->Run([pc] { pc->om()->ResetConference(); });
  // The running one is gone on both with B's partial file; the offer stays
  // at B as finished; A sent nothing more.
  EXPECT_EQ(Transfers(rig.a), 0u);
  EXPECT_EQ(rig.b.Run([&] { return rig.b.om()->FindTransfer(&ids[0]); }), nullptr);
  EXPECT_EQ(FlagsOnB(ids[1]), kFileXferCancelled);
  EXPECT_FALSE(fs::exists(target / "running.bin"));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_EQ(AcceptOnB(ids[1], target.path()), -1);
}

// ---------------------------------------------------------------- what a peer may not do

TEST_F(TransferConference, APeersPathIsReducedToAPlainFileName) {
  // Either kind of slash separates, and only the last part is kept. In the last three cases that
  // part is "..", a bare drive or nothing, so the fixed substitute name is used.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/no/such/dir/passwd", "passwd"},
      {"..\\..\\AUTOEXEC.BAT", "AUTOEXEC.BAT"},
      {"C:\\WINDOWS\\..", kOmUnnamedTransfer},
      {"C:", kOmUnnamedTransfer},
      {"dir/", kOmUnnamedTransfer},
  };
  // A's offer as a peer may word it: empty files under those paths.
  rig.a.Run([&] {
    // The offer is built by hand because SendFiles would have to read these paths. A length of 0
    // means no data is needed, and the unique pointers keep the records alive until the message
    // has run.
    CObjectManager& om = *rig.a.om();
    std::vector<std::unique_ptr<CCFILEANNOTATION>> records;
    auto* list = new RWSlistCollectables();
    for (const auto& c : cases) {
      records.push_back(std::make_unique<CCFILEANNOTATION>(0, c.first.c_str(), 0, OmBroadcastListId()));
      records.back()->SetObjectId(new CCOBJECTID(om.GetIdDictionary(2)));
      list->append(records.back().get());
    }
    CCOMMESSAGE* offer = new CCFILETRANSFERMESSAGE(&om, list, OmBroadcastListId());
    EXPECT_EQ(OmExecuteMessage(&offer), 1);
  });
  rig.Settle();
  const std::vector<CCOBJECTID> ids = OffersOnB();
  ASSERT_EQ(ids.size(), cases.size());
  // The ids arrive in the order the records were appended, so index i belongs to the same case on
  // both sides.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(rig.b.Run([&] { return std::string(rig.b.om()->FindTransfer(&ids[i])->GetPath()); }), cases[i].second)
        << cases[i].first;
  }
}

// One unreadable file stops the whole batch: the good one is not offered either, A keeps no
// record, and its window is enabled again.
TEST_F(TransferConference, AFileThatCannotBeReadAbandonsTheBatch) {
  const fs::path good = MakeSource("good.bin", 100);
  EXPECT_EQ(SendFromA({good.string(), (source / "missing.bin").string()}), -1);
  EXPECT_EQ(Transfers(rig.a), 0u);
  rig.Settle();
  EXPECT_TRUE(OffersOnB().empty());
  EXPECT_EQ(rig.a.Run([this] { return balanceOf(rig.a.notices()); }), 0);
  // Nobody to send to.
  EXPECT_EQ(rig.a.Run([&] { return rig.a.om()->SendFiles({good.string()}, kOmNoDestination); }), -1);
}

TEST_F(TransferConference, MessagesForUnknownTransfersOrFromOthersThanTheSenderAreIgnored) {
  const fs::path src = MakeSource("kept.bin", 70000);
  ASSERT_EQ(SendFromA({src.string()}), 0);
  rig.Settle();
  const CCOBJECTID id = OffersOnB().at(0);
  const CCOBJECTID unknown(1, 2);
  rig.b.Run([&] {
    CObjectManager& om = *rig.b.om();
    // A cancel, an update and a further piece for an id nobody knows.
    for (CCOMMESSAGE* m : std::initializer_list<CCOMMESSAGE*>{new CCCANCELFILETRANSFERMESSAGE(&om, &unknown),
                                                             new CCUPDATEFILETRANSFERMESSAGE(&om, &unknown, 50)}) {
      // Moving the phase on by one and naming A as the sender makes the message look as if it had
      // come over the link.
      m->SetPhase(m->GetPhase() + 1);
      m->SetSenderIndex(0);
      om.ExecuteReceivedMessage(m);
    }
    // B is no recipient of its own update.
    CCOMMESSAGE* update = new CCUPDATEFILETRANSFERMESSAGE(&om, &id, 100);
    update->SetPhase(3);
    om.ExecuteReceivedMessage(update);
    EXPECT_NE(om.FindTransfer(&id), nullptr);
  });
  rig.a.Run([&] {
    CObjectManager& om = *rig.a.om();
    // An update from an index that is no recipient leaves A's record.
    CCOMMESSAGE* update = new CCUPDATEFILETRANSFERMESSAGE(&om, &id, 100);
    update->SetPhase(3);
    // Only indexes 0 and 1 are taken in this conference, so 7 is nobody's.
    update->SetSenderIndex(7);
    om.ExecuteReceivedMessage(update);
    EXPECT_NE(om.FindTransfer(&id), nullptr);
  });
  // The transfer then runs to its end, which shows that the ignored messages left both records
  // usable.
  ASSERT_EQ(AcceptOnB(id, target.path()), 0);
  ASSERT_TRUE(SettleTransfers());
  EXPECT_EQ(bytesOf(target / "kept.bin"), bytesOf(src));
}

// ---------------------------------------------------------------- wire forms

TEST(TransferWireForms, EachClassTravelsWholeAndEveryCutIsRefused) {
  // The scope comes first so that it is destroyed last: the error hooks, the string table and the
  // registered classes are needed as long as messages are built and restored.
  omtest::ProgramScope scope;
  CMemoryManager mm;
  CCPARTICIPANT local(CCPERSON("Ann", ""), 0);
  CObjectManager om(nullptr, &local);
  const CCOBJECTID id(0x11223344, 0x55667788);
  auto* rec = new CCFILEANNOTATION(0, "C:\\DOCS\\NOTE.TXT", 0, 0xFFFFFFFE);
  rec->SetObjectId(new CCOBJECTID(9, 9));
  auto* records = new RWSlistCollectables();
  records->append(rec);
  auto* data = static_cast<BYTE*>(MmGlobalAllocPtr(GHND, 3, 0));
  // Fills the piece with the three bytes 'x', 'y' and 'z'.
  for (BYTE i = 0; i < 3; ++i) data[i] = static_cast<BYTE>('x' + i);
  auto* piece = new CCFILEBLOB(kFileBlobPlain, 3, 1, 3, data);
  piece->SetObjectId(new CCOBJECTID(7, 7));
  std::vector<std::unique_ptr<CCMESSAGE>> msgs;
  msgs.emplace_back(new CCFILETRANSFERMESSAGE(&om, records, 0xFFFFFFFE));
  msgs.emplace_back(new CCCANCELFILETRANSFERMESSAGE(&om, &id));
  msgs.emplace_back(new CCUPDATEFILETRANSFERMESSAGE(&om, &id, 45));
  // The test keeps charge of the piece and of rec: this pointer deletes the one, the last
  // statement of the test the other.
  std::unique_ptr<CCFILEBLOB> ownedPiece(piece);
  msgs.emplace_back(new CCADDBLOBFILETRANSFERMESSAGE(&om, &id, piece));
  for (const auto& m : msgs) omtest::ExpectRestoresWholeOnly(*m, om);
  delete rec;
}

}  // namespace
