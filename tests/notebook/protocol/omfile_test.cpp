// Meeting files on one PC: saving with the backup that lives only while the
// save runs, opening (replacing and merging), the result codes of files
// that are no meeting, a full disk and a writer killed mid-write (both in a
// child process with a file-size limit), the header block as a small
// python3 parser reads it, and the new id of a changed meeting.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "notebook/base/omfile.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/drawann.h"
#include "notebook/model/gannotat.h"
#include "notebook/model/cblob.h"
#include "notebook/model/objectid.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/rectann.h"
#include "notebook/base/memmgr.h"
#include "notebook/protocol/omanager.h"
#include "platform/kernel/gmem.h"
#include "platform/kit/rwfilemgr.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwvstream.h"
#include "tests/common/bytes.h"
#include "tests/common/child.h"
#include "tests/common/filesizelimit.h"
#include "tests/common/tempdir.h"
#include "tests/notebook/protocol/omrig.h"

using namespace omrig;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr LRESULT kYes = 6;
constexpr const char* kChildVariable = "MDTEST_MEETFILE_CHILD";

Bytes bytesOf(const RWCollectable* p) {
  RWMemoryBuf buf;
  {
    RWeostream s(buf);
    rwSaveObject(s, p);
  }
  return buf.bytes();
}

// The stream form of a meeting as restored: a restored dictionary has the
// kit's default bucket count, so the order of its entries (and so the
// bytes) can differ from those of the meeting that was saved.
Bytes canonical(const Bytes& stream) {
  RWMemoryBuf buf(stream);
  RWeistream s(buf);
  RWCollectable* p = nullptr;
  if (!rwRestoreObject(s, p) || p == nullptr) return {};
  auto* m = dynamic_cast<CCMEETING*>(p);
  if (m == nullptr) return {};
  Bytes out = bytesOf(m);
  m->Clear(-1);
  delete m;
  return out;
}
Bytes canonical(const CCMEETING* m) { return canonical(bytesOf(m)); }

Bytes fileBytes(const fs::path& p) { return mdtest::ReadFile(p); }

void writeBytes(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

CCRECTANNOTATION* rect(int l, int t, int r, int b) {
  auto* a = new CCRECTANNOTATION(POINT{l, t}, 0, 0, RGB(0, 0, 255), 2, R2_COPYPEN, 0);
  a->SetBounds(POINT{l, t}, POINT{r, b});
  return a;
}

CCDRAWANNOTATION* stroke(int x, int y, int points) {
  auto* d = new CCDRAWANNOTATION(POINT{x, y}, 0, 0, 0, RGB(255, 0, 0), 2, CCDRAWANNOTATION::kRopPen);
  for (int i = 1; i < points; ++i) EXPECT_EQ(d->AddPoint(POINT{x + i, y + (i * 7) % 13}), 1);
  return d;
}

// A picture of one band whose blob holds cb bytes of a pattern.
CCGRAPHICANNOTATION* picture(DWORD cb) {
  auto* bytes = static_cast<std::uint8_t*>(MmGlobalAllocPtr(GMEM_MOVEABLE, cb, 0));
  for (DWORD i = 0; i < cb; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  auto* g = new CCGRAPHICANNOTATION();
  EXPECT_EQ(g->AddBand(new CCCACHABLEBLOB(12, cb, bytes), 64, 64, 0, 0), 1);
  return g;
}

// Pages with strokes, shapes and pictures: three public, two private.
void fill(CObjectManager& om, DWORD pictureBytes = 5000) {
  for (int n = 0; n < 3; ++n) {
    if (n > 0) {
      ASSERT_EQ(om.AddPage(new CCPAGE(), FALSE, nullptr, -1), 1);
    }
    ASSERT_EQ(om.AddAnnotation(stroke(10 + n, 20, 12), FALSE), 1);
    ASSERT_EQ(om.AddAnnotation(rect(5, 5, 50 + n, 60), FALSE), 1);
    ASSERT_EQ(om.AddAnnotation(picture(pictureBytes + static_cast<DWORD>(n)), FALSE), 1);
  }
  for (int n = 0; n < 2; ++n) {
    ASSERT_EQ(om.AddPage(new CCPAGE(), TRUE, nullptr, -1), 1);
    ASSERT_EQ(om.AddAnnotation(stroke(30, 40 + n, 5), TRUE), 1);
  }
}

class OmFileTest : public OnePcNoticesTest {
 protected:
  std::string At(const char* name) const { return (dir / name).string(); }
  // A saved public meeting and private notebook, their stream bytes.
  std::pair<Bytes, Bytes> SaveBoth(CObjectManager& om, const char* name = "a") {
    EXPECT_EQ(om.SaveMeeting(At((std::string(name) + ".mtg").c_str()).c_str(), FALSE), 0);
    EXPECT_EQ(om.SaveMeeting(At((std::string(name) + ".prv").c_str()).c_str(), TRUE), 0);
    return {bytesOf(om.GetMeeting(FALSE)), bytesOf(om.GetMeeting(TRUE))};
  }
  const mdtest::TempDir dir{"mdmeetfile"};
};

TEST_F(OmFileTest, ASavedMeetingOpensAgainEqual) {
  Run([this](CObjectManager& om, NoticeWindow& w) {
    ASSERT_EQ(om.CreateNewMeeting(), 1);
    fill(om);
    const auto [pub, priv] = SaveBoth(om);
    EXPECT_EQ(om.GetFileName(FALSE), RWCString(At("a.mtg").c_str()));
    EXPECT_FALSE(om.GetMeeting(FALSE)->IsModified());
    // The two meetings share their id, renewed by the save.
    EXPECT_TRUE(om.GetMeeting(FALSE)->GetId()->isEqual(om.GetMeeting(TRUE)->GetId()));
    ASSERT_EQ(om.CreateNewMeeting(), 1);
    w.Clear();
    ASSERT_EQ(om.OpenMeeting(At("a.mtg").c_str(), FALSE, FALSE), 0);
    ASSERT_EQ(om.OpenMeeting(At("a.prv").c_str(), FALSE, TRUE), 0);
    EXPECT_EQ(canonical(om.GetMeeting(FALSE)), canonical(pub));
    EXPECT_EQ(canonical(om.GetMeeting(TRUE)), canonical(priv));
    EXPECT_EQ(om.PageCount(FALSE), 3);
    EXPECT_EQ(om.GetArbitratedPageCount(), 3);
    EXPECT_EQ(om.GetFileName(TRUE), RWCString(At("a.prv").c_str()));
    // Code 9 once, for the public file, with its path; the save prompt once.
    const auto read = w.Of(OM_NOTIFY, 9);
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(read[0].file);
    EXPECT_EQ(read[0].file->value, 0u);
    EXPECT_EQ(read[0].file->path, At("a.mtg"));
    EXPECT_EQ(w.Of(OM_NOTIFY, kOmCodeAskSave).size(), 1u);
    EXPECT_FALSE(om.GetMeetingState()->IsBusy());
  });
  // The header block as another program reads it.
  std::ofstream(dir / "header.py") << "import struct, sys\n"
                                      "d = open(sys.argv[1], 'rb').read()\n"
                                      "s = struct.unpack_from('<I', d, 0)[0]\n"
                                      "m1, v, k = struct.unpack_from('<III', d, s)\n"
                                      "m2 = struct.unpack_from('<I', d, s + 60)[0]\n"
                                      "nonzero = sum(1 for c in d[s + 12:s + 60] if c)\n"
                                      "print('%08X %08X %d %d %08X' % (m1, v, k, nonzero, m2))\n";
  std::FILE* p = ::popen(("python3 " + At("header.py") + " " + At("a.mtg")).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, p) != nullptr;
  EXPECT_EQ(::pclose(p), 0);
  ASSERT_TRUE(read);
  EXPECT_STREQ(line, "EDCBA098 EDCBA0AE 0 0 EDCBA098\n");
}

TEST_F(OmFileTest, FilesThatAreNoMeetingGiveTheirCodesAndChangeNothing) {
  Run([this](CObjectManager& om, NoticeWindow& w) {
    ASSERT_EQ(om.CreateNewMeeting(), 1);
    fill(om);
    SaveBoth(om, "good");
    const Bytes good = fileBytes(dir / "good.mtg");
    const std::uint32_t start = le32(good, 0);
    auto withVersion = [&](std::uint32_t v) {
      Bytes b = good;
      for (int i = 0; i < 4; ++i) b[start + 4 + i] = static_cast<std::uint8_t>(v >> (8 * i));
      return b;
    };
    writeBytes(dir / "below.mtg", withVersion(0xEDCBA0AD));
    writeBytes(dir / "above.mtg", withVersion(0xEDCBA0AF));
    writeBytes(dir / "short.mtg", Bytes(good.begin(), good.begin() + start + 63));
    std::ofstream(dir / "text.mtg") << std::string(400, 'x');
    RWFileManager* swap = nullptr;
    ASSERT_EQ(OmCreateMeetingFile(At("swap.mtg").c_str(), kOmAnyVersion, kOmKindSwap, &swap), 0);
    delete swap;
    // The graph cut short, and garbage in place of the graph.
    writeBytes(dir / "cut.mtg", Bytes(good.begin(), good.end() - 40));
    Bytes garbage = good;
    for (std::size_t i = le32(good, 4); i < garbage.size(); i += 3) garbage[i] ^= 0x5A;
    writeBytes(dir / "garbage.mtg", garbage);

    const Bytes pub = bytesOf(om.GetMeeting(FALSE)), priv = bytesOf(om.GetMeeting(TRUE));
    struct Case {
      const char* name;
      int code;  // -1: 4 or 5
    };
    for (const Case& c : {Case{"missing.mtg", 2}, Case{"text.mtg", 3}, Case{"short.mtg", 3}, Case{"swap.mtg", 5},
                          Case{"below.mtg", 6}, Case{"above.mtg", 7}, Case{"cut.mtg", -1}, Case{"garbage.mtg", -1}}) {
      for (BOOL merge : {FALSE, TRUE}) {
        SCOPED_TRACE(std::string(c.name) + (merge ? " merged" : " replacing"));
        const int code = om.OpenMeeting(At(c.name).c_str(), merge, FALSE);
        if (c.code < 0) {
          EXPECT_TRUE(code == 4 || code == 5) << code;
        } else {
          EXPECT_EQ(code, c.code);
        }
        EXPECT_EQ(bytesOf(om.GetMeeting(FALSE)), pub);
        EXPECT_EQ(bytesOf(om.GetMeeting(TRUE)), priv);
        EXPECT_FALSE(om.GetMeetingState()->IsBusy());
        EXPECT_TRUE(w.Of(OM_NOTIFY, 9).empty());
      }
    }
    EXPECT_EQ(om.GetFileName(FALSE), RWCString(At("good.mtg").c_str()));
  });
}

// An empty meeting with an id and one page, in the previous layout (no
// conference time, ids without their version byte).
const Bytes kOldGraph = {
    0x88, 0x88, 0x00, 0x00, 0x06, 0x40, 0x01, 0x0C, 0x40, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
    0x00, 0xAA, 0xA0, 0xCB, 0xED, 0x22, 0x80, 0x01, 0x00, 0x08, 0x80, 0x0C, 0x40, 0x03, 0x00, 0x00,
    0x00, 0x04, 0x00, 0x00, 0x00, 0x07, 0x40, 0x01, 0x00, 0x00, 0x07, 0x00, 0x02, 0x00, 'P',  '1',
    0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x05, 0x00, 0x10, 0x80, 0x00, 0x00, 0x22, 0x80, 0x00, 0x00,
    0x10, 0x80, 0x01, 0x00, 0xFF, 0xFF, 0x06, 0x00, 0xFF, 0xFF, 0x06, 0x00, 0x0B, 0x80, 0x00, 0x00};

TEST_F(OmFileTest, AFileOfThePreviousLayoutOpensMarkedModifiedAndSavesInTheCurrentOne) {
  RWFileManager* raw = nullptr;
  ASSERT_EQ(OmCreateMeetingFile(At("old.mtg").c_str(), kOmFileVersionOld, kOmKindMeeting, &raw), 0);
  {
    std::unique_ptr<RWFileManager> fm(raw);
    ASSERT_TRUE(fm->SeekTo(fm->endData()));
    ASSERT_TRUE(fm->Write(kOldGraph.data(), kOldGraph.size()));
    ASSERT_TRUE(fm->Flush());
  }
  Run([this](CObjectManager& om, NoticeWindow&) {
    ASSERT_EQ(om.CreateNewMeeting(), 1);
    ASSERT_EQ(om.OpenMeeting(At("old.mtg").c_str(), FALSE, FALSE), 0);
    EXPECT_EQ(om.PageCount(FALSE), 1);
    EXPECT_TRUE(om.GetMeeting(FALSE)->IsModified());
    EXPECT_TRUE(om.GetMeeting(TRUE)->IsModified());
    EXPECT_EQ(om.GetMeeting(FALSE)->GetStamp(), kOmFileVersion);
    EXPECT_EQ(CObjectManager::FileVersion(), kOmFileVersion);
    ASSERT_EQ(om.SaveMeeting(nullptr, FALSE), 0);
    DWORD version = 0;
    EXPECT_EQ(OmCheckMeetingFile(At("old.mtg").c_str(), kOmAnyVersion, kOmKindMeeting, &version), 0);
    EXPECT_EQ(version, kOmFileVersion);
    EXPECT_FALSE(fs::exists(dir / "old.~00"));
  });
}

TEST_F(OmFileTest, SavingKeepsTheBackupOnlyWhileItRuns) {
  Run([this](CObjectManager& om, NoticeWindow& w) {
    ASSERT_EQ(om.CreateNewMeeting(), 1);
    fill(om);
    SaveBoth(om);
    // Unchanged, to its own name (in any case): the disk is not touched.
    fs::remove(dir / "a.mtg");
    std::string upper = At("a.mtg");
    upper.replace(upper.size() - 5, 5, "A.MTG");
    EXPECT_EQ(om.SaveMeeting(upper.c_str(), FALSE), 0);
    EXPECT_FALSE(fs::exists(dir / "a.mtg"));
    om.MarkModified(FALSE);
    ASSERT_EQ(om.SaveMeeting(nullptr, FALSE), 0);
    // Over the existing file: afterwards no backup is left, and a backup
    // name taken by someone else stays as it was.
    std::ofstream(dir / "a.~00") << "someone's";
    om.MarkModified(FALSE);
    ASSERT_EQ(om.SaveMeeting(nullptr, FALSE), 0);
    EXPECT_FALSE(fs::exists(dir / "a.~01"));
    EXPECT_EQ(fileBytes(dir / "a.~00"), Bytes({'s', 'o', 'm', 'e', 'o', 'n', 'e', '\'', 's'}));
    // All hundred names taken: 8, and the file is as it was.
    for (int n = 1; n < 100; ++n) {
      char ext[8];
      std::snprintf(ext, sizeof ext, "a.~%.2d", n);
      std::ofstream(dir / ext) << n;
    }
    const Bytes before = fileBytes(dir / "a.mtg");
    om.MarkModified(FALSE);
    w.Clear();
    EXPECT_EQ(om.SaveMeeting(nullptr, FALSE), 8);
    EXPECT_EQ(fileBytes(dir / "a.mtg"), before);
    EXPECT_TRUE(om.GetMeeting(FALSE)->IsModified());
    EXPECT_TRUE(w.Of(OM_NOTIFY, kOmCodeTitle).empty());
    // To another name: the meeting takes it.
    ASSERT_EQ(om.SaveMeeting(At("b.mtg").c_str(), FALSE), 0);
    EXPECT_EQ(om.GetFileName(FALSE), RWCString(At("b.mtg").c_str()));
    EXPECT_FALSE(om.GetMeeting(FALSE)->IsModified());
    EXPECT_EQ(w.Of(OM_NOTIFY, kOmCodeTitle).size(), 1u);
  });
}

TEST_F(OmFileTest, AChangedPrivateNotebookMakesThePublicMeetingSaveWithANewId) {
  Run([this](CObjectManager& om, NoticeWindow&) {
    ASSERT_EQ(om.CreateNewMeeting(), 1);
    fill(om);
    SaveBoth(om);
    const CCOBJECTID saved(*om.GetMeeting(FALSE)->GetId());
    // Only the private notebook changes: the public meeting is written,
    // and keeps its id (the id-changed mark is set after the renewal test).
    ASSERT_EQ(om.AddAnnotation(stroke(1, 1, 3), TRUE), 1);
    fs::remove(dir / "a.mtg");
    ASSERT_EQ(om.SaveMeeting(nullptr, FALSE), 0);
    EXPECT_TRUE(fs::exists(dir / "a.mtg"));
    EXPECT_TRUE(om.GetMeeting(FALSE)->GetId()->isEqual(&saved));
    // A change of the public meeting renews both ids alike; outside a
    // conference nothing leaves.
    ASSERT_EQ(om.AddAnnotation(rect(1, 1, 9, 9), FALSE), 1);
    const std::size_t sent = rig.net.Sent(Rig::kA).size();
    ASSERT_EQ(om.SaveMeeting(nullptr, FALSE), 0);
    EXPECT_FALSE(om.GetMeeting(FALSE)->GetId()->isEqual(&saved));
    EXPECT_TRUE(om.GetMeeting(FALSE)->GetId()->isEqual(om.GetMeeting(TRUE)->GetId()));
    EXPECT_TRUE(om.GetMeeting(TRUE)->IsModified());
    EXPECT_EQ(rig.net.Sent(Rig::kA).size(), sent);
  });
}

TEST_F(OmFileTest, AMeetingBeyondTheFormatsObjectLimitIsNotSaved) {
  Run([this](CObjectManager& om, NoticeWindow&) {
    ASSERT_EQ(om.CreateNewMeeting(), 1);
    ASSERT_EQ(om.SaveMeeting(At("a.mtg").c_str(), FALSE), 0);
    const Bytes before = fileBytes(dir / "a.mtg");
    for (int i = 0; i < 9000; ++i) ASSERT_EQ(om.AddAnnotation(rect(i % 500, i / 500, i % 500 + 3, 30), FALSE), 1);
    EXPECT_EQ(om.SaveMeeting(nullptr, FALSE), 8);
    EXPECT_EQ(fileBytes(dir / "a.mtg"), before);
    EXPECT_FALSE(fs::exists(dir / "a.~00"));
    EXPECT_EQ(om.SaveMeeting(At("new.mtg").c_str(), FALSE), 8);
    EXPECT_FALSE(fs::exists(dir / "new.mtg"));
    EXPECT_EQ(OmEmergencySaveSwitch(), 1);
  });
}

TEST_F(OmFileTest, MergingNamesAnUntitledMeetingAndKeepsAName) {
  Run([this](CObjectManager& om, NoticeWindow& w) {
    ASSERT_EQ(om.CreateNewMeeting(), 1);
    fill(om);
    SaveBoth(om, "src");
    // Into an untitled meeting of another id: the pages are added, the
    // meeting takes the file's name.
    ASSERT_EQ(om.CreateNewMeeting(), 1);
    ASSERT_EQ(om.OpenMeeting(At("src.mtg").c_str(), TRUE, FALSE), 0);
    EXPECT_EQ(om.PageCount(FALSE), 4);
    EXPECT_EQ(om.GetFileName(FALSE), RWCString(At("src.mtg").c_str()));
    const auto read = w.Of(OM_NOTIFY, 9);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.back().file->value, 1u);
    // Into a named meeting: the name stays, and pages it holds already (by
    // their ids) are merged, not added twice; so with the same meeting.
    ASSERT_EQ(om.SaveMeeting(At("named.mtg").c_str(), FALSE), 0);
    ASSERT_EQ(om.OpenMeeting(At("src.mtg").c_str(), TRUE, FALSE), 0);
    EXPECT_EQ(om.GetFileName(FALSE), RWCString(At("named.mtg").c_str()));
    EXPECT_EQ(om.PageCount(FALSE), 4);
    ASSERT_EQ(om.OpenMeeting(At("named.mtg").c_str(), TRUE, FALSE), 0);
    EXPECT_EQ(om.PageCount(FALSE), 4);
  });
}

TEST_F(OmFileTest, CancelAtTheSavePromptChangesNothing) {
  Run([this](CObjectManager& om, NoticeWindow& w) {
    ASSERT_EQ(om.CreateNewMeeting(), 1);
    fill(om);
    SaveBoth(om, "src");
    ASSERT_EQ(om.CreateNewMeeting(), 1);
    ASSERT_EQ(om.AddAnnotation(rect(1, 2, 3, 4), FALSE), 1);
    const Bytes pub = bytesOf(om.GetMeeting(FALSE));
    w.answers[kOmCodeAskSave] = [](LPARAM l) -> LRESULT {
      EXPECT_EQ(l, MAKELONG(801, 3));
      return kOmAnswerCancel;
    };
    EXPECT_EQ(om.OpenMeeting(At("src.mtg").c_str(), FALSE, FALSE), 1);
    EXPECT_EQ(bytesOf(om.GetMeeting(FALSE)), pub);
    EXPECT_TRUE(om.IsUntitled(FALSE));
    EXPECT_FALSE(om.GetMeetingState()->IsBusy());
    // The private notebook is opened without a question.
    EXPECT_EQ(om.OpenMeeting(At("src.prv").c_str(), FALSE, TRUE), 0);
  });
}

// A save in a child process whose files may not grow past a size: with
// SIGXFSZ ignored the write fails as on a full disk; with its default the
// kernel kills the writer in the middle of the write.
class OmFileChild : public OmFileTest {};

TEST_F(OmFileChild, Save) {
  const char* mode = std::getenv(kChildVariable);
  if (mode == nullptr) GTEST_SKIP() << "run by the tests below as a child process";
  const std::string folder = std::getenv("MDTEST_MEETFILE_DIR");
  Run([&](CObjectManager& om, NoticeWindow&) {
    ASSERT_EQ(om.CreateNewMeeting(), 1);
    fill(om);
    const std::string target = folder + "/a.mtg";
    ASSERT_EQ(om.SaveMeeting(target.c_str(), FALSE), 0);
    writeBytes(fs::path(folder) / "prev.bin", fileBytes(target));
    ASSERT_EQ(om.AddAnnotation(picture(4u << 20), FALSE), 1);
    const rlim_t limit = fs::file_size(target) + 65536;
    if (std::string(mode) == "full") {
      const mdtest::FileSizeLimit full(limit);
      std::printf("code %d\n", om.SaveMeeting(nullptr, FALSE));
    } else {
      rlimit r{};
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &r), 0);
      r.rlim_cur = limit;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &r), 0);
      std::printf("code %d\n", om.SaveMeeting(nullptr, FALSE));
    }
    std::fflush(stdout);
  });
}

std::string selfPath() { return fs::read_symlink("/proc/self/exe").string(); }

TEST_F(OmFileTest, ADiskThatFillsGivesNineWithThePreviousFileBack) {
  mdtest::Child child(selfPath(), {"--gtest_filter=OmFileChild.Save"},
                      {std::string(kChildVariable) + "=full", "MDTEST_MEETFILE_DIR=" + dir.path().string()});
  ASSERT_TRUE(child.Started());
  EXPECT_TRUE(child.WaitForLine("code 9", std::chrono::seconds(60)));
  EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 0);
  EXPECT_EQ(fileBytes(dir / "a.mtg"), fileBytes(dir / "prev.bin"));
  EXPECT_FALSE(fs::exists(dir / "a.~00"));
}

TEST_F(OmFileTest, AWriterKilledMidWriteLeavesThePreviousFileWhole) {
  mdtest::Child child(selfPath(), {"--gtest_filter=OmFileChild.Save"},
                      {std::string(kChildVariable) + "=kill", "MDTEST_MEETFILE_DIR=" + dir.path().string()});
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 128 + SIGXFSZ);
  const Bytes prev = fileBytes(dir / "prev.bin");
  ASSERT_FALSE(prev.empty());
  // At worst under its backup name; the partly written file does not pass
  // for a meeting.
  const bool whole = fs::exists(dir / "a.mtg") && fileBytes(dir / "a.mtg") == prev;
  EXPECT_TRUE(whole || (fs::exists(dir / "a.~00") && fileBytes(dir / "a.~00") == prev));
  Run([this](CObjectManager& om, NoticeWindow&) {
    const Bytes pub = bytesOf(om.GetMeeting(FALSE));
    const int code = om.OpenMeeting(At("a.mtg").c_str(), FALSE, FALSE);
    EXPECT_NE(code, 0);
    EXPECT_EQ(bytesOf(om.GetMeeting(FALSE)), pub);
    EXPECT_EQ(om.OpenMeeting(At("a.~00").c_str(), FALSE, FALSE), 0);
  });
}

}  // namespace
