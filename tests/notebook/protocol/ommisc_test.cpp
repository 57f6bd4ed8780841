// The object manager under memory pressure: each release level's share of
// the two display caches and the blob cache, the memory manager's
// outstanding amount, the suspend events around a recovery; and the
// emergency save: the folder it picks, the private notebook's file, a save
// under way, and the file it leaves opening as a meeting.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "notebook/base/memmgr.h"
#include "notebook/base/omfile.h"
#include "notebook/model/blobcache.h"
#include "notebook/model/btmanage.h"
#include "notebook/model/cache.h"
#include "notebook/model/cblob.h"
#include "platform/kernel/gmem.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/drawann.h"
#include "notebook/model/page.h"
#include "notebook/model/rectann.h"
#include "notebook/protocol/omanager.h"
#include "tests/common/tempdir.h"
#include "tests/notebook/protocol/omrig.h"

using namespace omrig;
namespace fs = std::filesystem;

namespace {

// A display item of a size; purged, it holds nothing.
class Item : public CLRUItem {
 public:
  Item(CLRUList* pList, DWORD cb) : CLRUItem(pList) {
    static_cast<void>(Reload(FALSE));
    SetSize(cb);
  }
  int Purge(BOOL bForce) override {
    const int r = CLRUItem::Purge(bForce);
    if (r == 0) SetSize(0);
    return r;
  }
};

DWORD heldBy(const CLRUList& cache) {
  DWORD sum = 0;
  for (const CLRUItem* p : cache.Items()) sum += p->GetSize();
  return sum;
}

class OmMemoryTest : public OnePcNoticesTest {};

// Nine items of 10000 bytes in a cache; the items go with the test.
std::vector<std::unique_ptr<Item>> fillCache(CLRUList* cache, int n = 9, DWORD cb = 10000) {
  std::vector<std::unique_ptr<Item>> items;
  for (int i = 0; i < n; ++i) items.push_back(std::make_unique<Item>(cache, cb));
  return items;
}

TEST_F(OmMemoryTest, EachLevelGivesUpItsShareOfTheDisplayCaches) {
  Run([](CObjectManager& om, NoticeWindow&) {
    struct Case {
      int level;
      DWORD wanted;
      DWORD smallLeft, largeLeft;
      DWORD wantedAfter;
    };
    // 90000 bytes in each cache, oldest items first: a third at level 2
    // (29700, so three items), two thirds at 3 (60300, seven), all at 1 and
    // 4; level 5 empties only the small-item cache. An outstanding amount
    // above the share is freed instead (and what the first cache freed is
    // off it for the second), and never goes below 0.
    const Case cases[] = {
        {2, 0, 60000, 60000, 0},     {2, 80000, 10000, 60000, 0}, {3, 0, 20000, 20000, 0},
        {1, 25000, 0, 0, 0},         {4, 0, 0, 0, 0},             {5, 0, 0, 90000, 0},
        {2, 200000, 0, 0, 20000},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.level);
      auto small = fillCache(OmSmallDisplayCache());
      auto large = fillCache(OmLargeDisplayCache());
      MmBytesWanted() = c.wanted;
      om.ReleaseCacheMemory(c.level);
      EXPECT_EQ(heldBy(*OmSmallDisplayCache()), c.smallLeft);
      EXPECT_EQ(heldBy(*OmLargeDisplayCache()), c.largeLeft);
      EXPECT_EQ(MmBytesWanted(), c.wantedAfter);
      EXPECT_FALSE(CCDRAWANNOTATION::IsBitmapCacheEnabled());
      om.OnMemoryRelease(0);
      EXPECT_TRUE(CCDRAWANNOTATION::IsBitmapCacheEnabled());
    }
    MmBytesWanted() = 0;
  });
}

TEST_F(OmMemoryTest, TheBlobCacheSwapsOutItsShare) {
  Run([](CObjectManager& om, NoticeWindow&) {
    CBlobCache* cache = OmBlobCache();
    auto* bytes = static_cast<std::uint8_t*>(MmGlobalAllocPtr(GMEM_MOVEABLE, 60000, 0));
    std::unique_ptr<CCCACHABLEBLOB> blob(new CCCACHABLEBLOB(12, 60000, bytes));
    ASSERT_GT(cache->GetInMemoryBytes(), 0u);
    const std::uint64_t limit = cache->GetMemoryLimit();
    MmBytesWanted() = 0;
    om.ReleaseCacheMemory(5);
    EXPECT_EQ(cache->GetMemoryLimit(), limit);
    om.ReleaseCacheMemory(2);
    EXPECT_EQ(cache->GetMemoryLimit(), limit - limit * 33 / 100);
    om.ReleaseCacheMemory(1);
    EXPECT_EQ(cache->GetMemoryLimit(), 0u);
    EXPECT_EQ(cache->GetInMemoryBytes(), 0u);
  });
}

TEST_F(OmMemoryTest, ARecoveryPausesBlobTransfersAndHoldsJoins) {
  ASSERT_TRUE(rig.net.Join(Rig::kA));
  ASSERT_TRUE(rig.Settle());
  Run([](CObjectManager& om, NoticeWindow& w) {
    w.Clear();
    CBlobTransferManager::SetPaused(FALSE);
    MmSuspendHandlers()->Run(0);
    EXPECT_TRUE(CBlobTransferManager::IsPaused());
    static_cast<void>(om);
  });
  rig.b.StartObjectManager();
  ASSERT_TRUE(rig.net.Join(Rig::kB));
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(Run([](CObjectManager&, NoticeWindow& w) { return w.Count(OM_PARTICIPANT, -1, true); }), 0);
  Run([](CObjectManager&, NoticeWindow&) {
    // The memory manager's own events around its boxes change nothing.
    MmSuspendHandlers()->Run(2);
    MmSuspendHandlers()->Run(3);
    EXPECT_TRUE(CBlobTransferManager::IsPaused());
    MmSuspendHandlers()->Run(1);
    EXPECT_FALSE(CBlobTransferManager::IsPaused());
  });
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(Run([](CObjectManager&, NoticeWindow& w) { return w.Count(OM_PARTICIPANT, -1, true); }), 1);
  // Transfers someone else paused stay paused after the recovery.
  Run([](CObjectManager&, NoticeWindow&) {
    CBlobTransferManager::SetPaused(TRUE);
    MmSuspendHandlers()->Run(0);
    MmSuspendHandlers()->Run(1);
    EXPECT_TRUE(CBlobTransferManager::IsPaused());
    CBlobTransferManager::SetPaused(FALSE);
  });
}

CCRECTANNOTATION* rect(int l, int t, int r, int b) {
  auto* a = new CCRECTANNOTATION(POINT{l, t}, 0, 0, RGB(0, 0, 0), 1, R2_COPYPEN, 0);
  a->SetBounds(POINT{l, t}, POINT{r, b});
  return a;
}

class EmergencyTest : public OmMemoryTest {
 protected:
  void SetUp() override {
    OmMemoryTest::SetUp();
    Run([this](CObjectManager& om, NoticeWindow&) {
      OmSetProgramFolder(program.path().string().c_str());
      ASSERT_EQ(om.CreateNewMeeting(), 1);
      ASSERT_EQ(om.AddAnnotation(rect(1, 2, 30, 40), FALSE), 1);
    });
  }
  void TearDown() override {
    Run([](CObjectManager&, NoticeWindow&) { OmSetProgramFolder(nullptr); });
    OmMemoryTest::TearDown();
  }
  const mdtest::TempDir program{"mdprogram"};
  const mdtest::TempDir temp{"mdtemp"};
};

bool ownerOnly(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && (st.st_mode & 077) == 0;
}

TEST_F(EmergencyTest, TheFatalPathSavesTheMeetingInTheProgramFolder) {
  Run([this](CObjectManager& om, NoticeWindow&) {
    om.SetConferenceActive(1);
    // As the fatal-error reporter runs the list (the handlers stay on it).
    MmEmergencyHandlers()->Run(0);
    EXPECT_EQ(om.IsConferenceActive(), 0);
    const fs::path file = program / "$$$PANIC.MTG";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_TRUE(ownerOnly(file));
    // An untitled, unchanged private notebook leaves no file of its own.
    EXPECT_FALSE(fs::exists(program / "$$$PANIC.PRV"));
    // The file opens as a meeting, under its recovery name too.
    std::unique_ptr<char[]> recovery(OmRecoveryFileName(file.string().c_str()));
    EXPECT_EQ(std::string(recovery.get()), (program / "$$$PANIC.$$$").string());
    fs::rename(file, recovery.get());
    ASSERT_EQ(om.OpenMeeting(recovery.get(), FALSE, FALSE), 0);
    EXPECT_EQ(om.CountCurrentPageAnnotations(FALSE), 1);
  });
}

TEST_F(EmergencyTest, AChangedPrivateNotebookGetsItsOwnFile) {
  Run([this](CObjectManager& om, NoticeWindow&) {
    ASSERT_EQ(om.AddPage(new CCPAGE(), TRUE, nullptr, -1), 1);
    ASSERT_EQ(om.AddAnnotation(rect(5, 5, 9, 9), TRUE), 1);
    EXPECT_EQ(om.EmergencySave(), 0);
    EXPECT_TRUE(fs::exists(program / "$$$PANIC.MTG"));
    ASSERT_TRUE(fs::exists(program / "$$$PANIC.PRV"));
    EXPECT_TRUE(ownerOnly(program / "$$$PANIC.PRV"));
    EXPECT_EQ(om.OpenMeeting((program / "$$$PANIC.PRV").string().c_str(), FALSE, TRUE), 0);
    EXPECT_EQ(om.PageCount(TRUE), 1);
  });
}

TEST_F(EmergencyTest, NothingIsWrittenWhileASaveRunsOrNothingChanged) {
  Run([this](CObjectManager& om, NoticeWindow&) {
    OmEmergencySaveSwitch() = 0;
    EXPECT_EQ(om.EmergencySave(), -1);
    OmEmergencySaveSwitch() = 1;
    EXPECT_FALSE(fs::exists(program / "$$$PANIC.MTG"));
    ASSERT_EQ(om.SaveMeeting((temp / "kept.mtg").string().c_str(), FALSE), 0);
    ASSERT_EQ(om.SaveMeeting((temp / "kept.prv").string().c_str(), TRUE), 0);
    EXPECT_EQ(om.EmergencySave(), -1);
    EXPECT_FALSE(fs::exists(program / "$$$PANIC.MTG"));
  });
}

// The program folder cannot take the file (its name is a folder there);
// TEMP names a missing folder, TMP a writable one.
TEST_F(EmergencyTest, TheWorkingFolderComesFromTheEnvironmentInOrder) {
  fs::create_directory(program / "$$$PANIC.MTG");
  const mdtest::EnvVar mdtemp("MDTEMP", nullptr);
  const mdtest::EnvVar tempVar("TEMP", (temp / "missing").string().c_str());
  const mdtest::EnvVar tmp("TMP", temp.path().string().c_str());
  Run([this](CObjectManager& om, NoticeWindow&) {
    std::unique_ptr<char[]> name(OmPanicFileName());
    ASSERT_TRUE(name);
    EXPECT_EQ(std::string(name.get()), temp.path().string() + "\\$$$PANIC.MTG");
    EXPECT_EQ(om.EmergencySave(), 0);
    EXPECT_TRUE(fs::exists(temp / "$$$PANIC.MTG"));
    {
      // MDTEMP first, a backslash added.
      const mdtest::EnvVar first("MDTEMP", program.path().string().c_str());
      std::unique_ptr<char[]> folder(OmTempFolder());
      EXPECT_EQ(std::string(folder.get()), program.path().string() + "\\");
    }
    // The write test leaves nothing behind.
    EXPECT_TRUE(OmCanWriteFile((temp / "probe").string().c_str()));
    EXPECT_FALSE(fs::exists(temp / "probe"));
    EXPECT_FALSE(OmCanWriteFile((program / "$$$PANIC.MTG").string().c_str()));
  });
}

// A folder that everybody may write to holds the file inside a folder of
// this user's own; a link planted there is not followed.
TEST_F(EmergencyTest, ASharedFolderHoldsTheFileInAFolderOfTheUsersOwn) {
  fs::create_directory(program / "$$$PANIC.MTG");
  const fs::path shared = temp / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const mdtest::EnvVar mdtemp("MDTEMP", shared.string().c_str());
  const fs::path own = shared / ("mdpanic-" + std::to_string(::geteuid()));
  Run([&](CObjectManager& om, NoticeWindow&) {
    EXPECT_EQ(om.EmergencySave(), 0);
    EXPECT_TRUE(fs::exists(own / "$$$PANIC.MTG"));
    EXPECT_FALSE(fs::exists(shared / "$$$PANIC.MTG"));
    EXPECT_TRUE(ownerOnly(own));
    // Someone else's folder in its place is not used.
    fs::remove_all(own);
    fs::create_directory_symlink(temp.path(), own);
    fs::remove(temp / "$$$PANIC.MTG");
    om.MarkModified(FALSE);
    EXPECT_EQ(om.EmergencySave(), -1);
    EXPECT_FALSE(fs::exists(temp / "$$$PANIC.MTG"));
  });
}

}  // namespace
