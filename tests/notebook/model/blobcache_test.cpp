// The blob cache: small and large blobs, swapping out to the swap file and
// back, the limits, the release handler and the sweep of stale swap files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "notebook/base/memmgr.h"
#include "notebook/base/omfile.h"
#include "notebook/model/blob.h"
#include "notebook/model/blobcache.h"
#include "platform/kit/rwfilemgr.h"
#include "platform/user/msgbox.h"
#include "tests/common/filesizelimit.h"
#include "tests/common/tempdir.h"
#include "tests/notebook/model/blobtest.h"

namespace fs = std::filesystem;

namespace {

class BlobCacheTest : public blobtest::BlobTest {
 protected:
  void SetUp() override {
    BlobTest::SetUp();
    SetCacheSize("100");
  }

  void SetCacheSize(const char* kb) {
    std::ofstream(dir_ / "MDDATA.INI", std::ios::binary) << "[Debug]\r\nBlobCacheSize=" << kb << "\r\n";
  }
  fs::path Private() const { return dir_ / ("mdswap-" + std::to_string(::geteuid())); }

  // A blob of n bytes, each byte its position's low 8 bits.
  static std::unique_ptr<CCBLOB> Pattern(DWORD n) {
    auto* p = static_cast<std::uint8_t*>(MmGlobalAllocPtr(GMEM_MOVEABLE, n, MM_MINONE));
    for (DWORD i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return std::make_unique<CCBLOB>(12, n, p);
  }
  static bool HasPattern(CCBLOB& b) {
    auto* p = static_cast<const std::uint8_t*>(b.LockData());
    bool ok = p != nullptr;
    for (DWORD i = 0; ok && i < b.GetTotalSize(); ++i) ok = p[i] == static_cast<std::uint8_t>(i * 7 + 3);
    b.UnlockData(FALSE);
    return ok;
  }

  const mdtest::TempDir dir_{"mdblobcache"};
  const mdtest::EnvVar winDir_{"MDWINDIR", dir_.path().c_str()};
};

TEST_F(BlobCacheTest, OpenMakesAPrivateLockedSwapFile) {
  ASSERT_EQ(cache.Open(0, CBlobCache::kDefaultSmallLimit, dir_.path().c_str()), 0);
  const fs::path swap = cache.GetSwapFileName();
  EXPECT_EQ(swap.parent_path(), Private());
  EXPECT_EQ(swap.filename(), "~SF1");
  struct stat st;
  ASSERT_EQ(::stat(Private().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(swap.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(OmCheckMeetingFile(swap.c_str(), kOmAnyVersion, kOmKindSwap, nullptr), kOmFileOk);
  const int fd = ::open(swap.c_str(), O_RDONLY);
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
  EXPECT_TRUE(cache.IsAutomatic());
}

TEST_F(BlobCacheTest, LargeUnlockedBlobsSwapOutOldestFirstAndComeBackUnchanged) {
  ASSERT_EQ(cache.Open(0, CBlobCache::kDefaultSmallLimit, dir_.path().c_str()), 0);
  auto first = Pattern(60000);
  EXPECT_EQ(cache.GetMemoryLimit(), 102400u);
  EXPECT_EQ(cache.GetInMemoryBytes(), 60000u);
  auto second = Pattern(50000);  // target 102400 - 50000: the first goes
  EXPECT_TRUE(first->IsSwappedOut());
  EXPECT_EQ(first->GetData(), nullptr);
  EXPECT_FALSE(second->IsSwappedOut());
  EXPECT_EQ(cache.GetInMemoryBytes(), 50000u);
  EXPECT_EQ(cache.GetSwappedList().size(), 1u);
  const DWORD pos = first->GetSwapPosition();
  EXPECT_NE(pos, 0u);

  // Locking brings it back as the most recently used; the second goes.
  EXPECT_TRUE(HasPattern(*first));
  EXPECT_FALSE(first->IsSwappedOut());
  EXPECT_TRUE(second->IsSwappedOut());
  EXPECT_EQ(cache.GetLargeList().back(), first.get());
  EXPECT_FALSE(first->GetStateFlags() & CCBLOB::kSwapStale);  // nothing to write next time
  EXPECT_TRUE(HasPattern(*second));
  EXPECT_TRUE(first->IsSwappedOut());
  EXPECT_EQ(first->GetSwapPosition(), pos);  // its space is kept
  EXPECT_TRUE(HasPattern(*first));

  // A change is written at the next swap-out.
  const std::uint8_t x = 0xEE;
  ASSERT_EQ(first->WriteData(&x, 1, 100), 0);
  EXPECT_TRUE(first->GetStateFlags() & CCBLOB::kSwapStale);
  EXPECT_TRUE(HasPattern(*second));
  ASSERT_TRUE(first->IsSwappedOut());
  auto* p = static_cast<const std::uint8_t*>(first->LockData());
  EXPECT_EQ(p[100], 0xEE);
  EXPECT_EQ(p[101], static_cast<std::uint8_t>(101 * 7 + 3));
  first->UnlockData(FALSE);
}

TEST_F(BlobCacheTest, AFullSwapFileDisablesSwappingOnceAndKeepsTheBlobsInMemory) {
  ASSERT_EQ(cache.Open(0, CBlobCache::kDefaultSmallLimit, dir_.path().c_str()), 0);
  user::ClearMessageBoxLog();
  auto first = Pattern(60000);
  {
    mdtest::FileSizeLimit limit(static_cast<rlim_t>(fs::file_size(cache.GetSwapFileName()) + 1000));
    auto second = Pattern(50000);  // the first cannot go out
    EXPECT_TRUE(cache.IsFull());
    EXPECT_FALSE(first->IsSwappedOut());
    EXPECT_TRUE(HasPattern(*first));
    auto third = Pattern(50000);  // swapping is off: no second attempt, no second message
    EXPECT_FALSE(first->IsSwappedOut());
    EXPECT_FALSE(second->IsSwappedOut());
    EXPECT_EQ(cache.GetInMemoryBytes(), 160000u);
  }
  ASSERT_EQ(user::MessageBoxLog().size(), 1u);
  EXPECT_EQ(user::MessageBoxLog()[0].text, "Your directory for temporary storage is full.  Swapping is disabled.");
  EXPECT_EQ(user::MessageBoxLog()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
}

TEST_F(BlobCacheTest, LockedAndSmallBlobsStayInMemory) {
  ASSERT_EQ(cache.Open(0, CBlobCache::kDefaultSmallLimit, dir_.path().c_str()), 0);
  SetCacheSize("0");
  auto small = Pattern(2047);
  auto large = Pattern(2048);
  EXPECT_EQ(cache.GetSmallList().size(), 1u);
  // A blob that just entered stays until the next trim.
  EXPECT_FALSE(large->IsSwappedOut());
  ASSERT_NE(large->LockData(), nullptr);
  auto other = Pattern(4096);  // the locked, oldest one is passed over
  EXPECT_FALSE(large->IsSwappedOut());
  EXPECT_GT(cache.GetInMemoryBytes(), cache.GetMemoryLimit());
  small->LockData();
  small->UnlockData(TRUE);  // a trim: still nothing but the locked one to take
  EXPECT_FALSE(large->IsSwappedOut());
  EXPECT_TRUE(other->IsSwappedOut());
  large->UnlockData(TRUE);  // trims at once
  EXPECT_TRUE(large->IsSwappedOut());
  EXPECT_FALSE(small->IsSwappedOut());
  EXPECT_EQ(cache.GetInMemoryBytes(), 2047u);
}

TEST_F(BlobCacheTest, LimitsFromTheSettingAndTheReleaseHandler) {
  ASSERT_EQ(cache.Open(0, CBlobCache::kDefaultSmallLimit, dir_.path().c_str()), 0);
  SetCacheSize("256");
  cache.UpdateMemoryLimit();
  EXPECT_EQ(cache.GetMemoryLimit(), 262144u);

  // Level 2 gives up a third of the limit, level 4 all of it.
  std::ofstream(dir_ / "MDDATA.INI", std::ios::binary) << "";
  auto a = Pattern(10000);
  auto b = Pattern(10000);
  cache.SetMemoryLimit(30000);
  DWORD freed = cache.ReleaseMemory(2);
  EXPECT_EQ(cache.GetMemoryLimit(), 30000u - 9900u);
  EXPECT_EQ(freed, 0u);  // 20000 still fit
  freed = cache.ReleaseMemory(4);
  EXPECT_EQ(cache.GetMemoryLimit(), 0u);
  EXPECT_EQ(freed, 20000u);
  EXPECT_TRUE(a->IsSwappedOut() && b->IsSwappedOut());
  EXPECT_EQ(cache.ReleaseMemory(1), 0u);  // nothing left in memory
  // The handler with level 0 recomputes the limit from free memory.
  CBlobCache::OnMemoryRelease(0, reinterpret_cast<std::uintptr_t>(&cache), 0);
  EXPECT_GT(cache.GetMemoryLimit(), 0u);
}

TEST_F(BlobCacheTest, LeavingTheCacheGivesSpaceBackAndKeepsTheBytes) {
  ASSERT_EQ(cache.Open(0, CBlobCache::kDefaultSmallLimit, dir_.path().c_str()), 0);
  SetCacheSize("0");
  auto a = Pattern(5000);
  a->LockData();
  a->UnlockData(FALSE);
  ASSERT_TRUE(a->IsSwappedOut());
  const DWORD pos = a->GetSwapPosition();
  ASSERT_EQ(a->SetCache(nullptr), 0);  // swapped back in first
  EXPECT_EQ(a->GetSwapPosition(), 0u);
  EXPECT_FALSE(a->IsSwappedOut());
  auto* p = static_cast<const std::uint8_t*>(a->GetData());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[4999], static_cast<std::uint8_t>(4999 * 7 + 3));
  auto b = Pattern(5000);
  b->LockData();
  b->UnlockData(FALSE);
  EXPECT_EQ(b->GetSwapPosition(), pos);  // the freed space is reused
}

TEST_F(BlobCacheTest, SweepDeletesOnlyUnheldSwapFiles) {
  fs::create_directories(Private());
  fs::permissions(Private(), fs::perms::owner_all, fs::perm_options::replace);
  const std::string folder = Private().string();
  auto makeSwap = [&](const char* name) {
    RWFileManager* fm = nullptr;
    EXPECT_EQ(OmCreateMeetingFile((folder + "/" + name).c_str(), kOmAnyVersion, kOmKindSwap, &fm), kOmFileOk);
    delete fm;
  };
  makeSwap("~SF7");  // left by a crashed run
  makeSwap("~SF8");  // held by a running one
  const int held = ::open((Private() / "~SF8").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  std::ofstream(Private() / "~SFX.TXT") << "not a swap file";
  RWFileManager* fm = nullptr;
  ASSERT_EQ(OmCreateMeetingFile((folder + "/~SF9").c_str(), kOmAnyVersion, kOmKindMeeting, &fm), kOmFileOk);
  delete fm;

  CBlobCache second;
  ASSERT_EQ(second.Open(0, CBlobCache::kDefaultSmallLimit, dir_.path().c_str()), 0);
  EXPECT_EQ(fs::path(second.GetSwapFileName()).filename(), "~SF1");
  ASSERT_EQ(cache.Open(0, CBlobCache::kDefaultSmallLimit, dir_.path().c_str()), 0);
  EXPECT_FALSE(fs::exists(Private() / "~SF7"));
  EXPECT_TRUE(fs::exists(Private() / "~SF8"));
  EXPECT_TRUE(fs::exists(Private() / "~SFX.TXT"));
  EXPECT_TRUE(fs::exists(Private() / "~SF9"));  // a meeting file, not a swap file
  EXPECT_TRUE(fs::exists(second.GetSwapFileName()));  // the other cache still runs
  EXPECT_EQ(fs::path(cache.GetSwapFileName()).filename(), "~SF2");
  ::close(held);
}

TEST_F(BlobCacheTest, AFolderOthersCanEnterIsRefused) {
  fs::create_directories(Private());
  fs::permissions(Private(), fs::perms::owner_all | fs::perms::others_all, fs::perm_options::replace);
  EXPECT_EQ(cache.Open(0, CBlobCache::kDefaultSmallLimit, dir_.path().c_str()), -1);
  EXPECT_TRUE(cache.GetSwapFileName().empty());
}

}  // namespace

// Another instance sweeping the folder locks each swap file for a moment to
// see whether it is held, a new one too, before its owner has locked it.
TEST_F(BlobCacheTest, OpenWaitsOutAnotherInstancesSweepOfItsNewSwapFile) {
  fs::create_directories(Private());
  fs::permissions(Private(), fs::perms::owner_all, fs::perm_options::replace);
  std::atomic<bool> stop{false};
  std::thread sweeper([&] {
    while (!stop) {
      std::error_code ec;
      for (fs::directory_iterator it(Private(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::flock(fd, LOCK_UN);
        ::close(fd);
      }
    }
  });
  int opened = 0;
  for (int i = 0; i < 2000; ++i) {
    CBlobCache other;
    try {
      if (other.Open(0, CBlobCache::kDefaultSmallLimit, dir_.path().c_str()) == 0) ++opened;
    } catch (const AppFatalErrorException& e) {
      ADD_FAILURE() << "fatal error at " << e.file << ":" << e.line;
    }
  }
  stop = true;
  sweeper.join();
  EXPECT_EQ(opened, 2000);
}
