// nbsample: writes a small value stream and a small meeting-format file for
// the dumper and the fuzz seeds to work on.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "notebook/base/cfeature.h"
#include "notebook/base/omisc.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/ecommand.h"
#include "notebook/model/graphwalk.h"
#include "notebook/model/objectid.h"
#include "notebook/model/ostate.h"
#include "notebook/model/page.h"
#include "notebook/model/particip.h"
#include "notebook/model/rectann.h"
#include "notebook/protocol/omanager.h"
#include "platform/kernel/savefile.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwfilemgr.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwkitobj.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kHeaderMagic = 0xEDCBA098;
constexpr std::uint32_t kMeetingKind = 0;
constexpr RWspace kHeaderBlock = 64;

// Fixed ids and times, so that the samples are the same on every run.
constexpr std::uint32_t kIdTime = 0x5f5e1000;
constexpr std::uint32_t kIdRandom = 0x12ab34cd;
constexpr std::uint32_t kStampSeconds = 3755289600u;  // 2020-01-01 00:00:00 UTC

RWCollectable* sampleParticipant() {
  auto* p = new CCPARTICIPANT(CCPERSON("Ada", "Lovelace"), CCPARTICIPANT::kPresent);
  p->SetId(0x00010002);
  p->SetCurrentPage(0);
  CCAPPFEATURE features(1);
  features.SetDefaults();
  p->SetFeatures(&features);
  return p;
}

RWCollectable* samplePoints() {
  auto* c = new CCADDPOINTSEDITCOMMAND();
  for (EditPoint pt : {EditPoint{100, 200}, EditPoint{103, 198}, EditPoint{110, 190}, EditPoint{237, 63}})
    c->AddPoint(pt);
  return c;
}

// One id held twice: the second is a back reference.
RWCollectable* sampleList() {
  auto* list = new RWOrdered();
  auto* id = new CCOBJECTID(kIdTime, kIdRandom);
  list->insert(id);
  list->insert(id);
  list->insert(new RWCollectableString("Page 1"));
  list->insert(new RWCollectableInt(-2));
  return list;
}

// Model objects with a meeting-file form, and the id again as a dictionary
// key (a back reference on the file as well).
RWCollectable* sampleMeetingGraph() {
  auto* list = new RWOrdered();
  auto* id = new CCOBJECTID(kIdTime, kIdRandom);
  list->insert(id);
  list->insert(new RWCollectableTime(kStampSeconds));
  list->insert(new CCOSTATE());
  auto* pages = new RWHashDictionary();
  pages->insertKeyAndValue(id, new RWCollectableString("Page 1"));
  pages->insertKeyAndValue(new CCOBJECTID(kIdTime + 1, kIdRandom + 1), new RWCollectableString("Page 2"));
  list->insert(pages);
  return list;
}

// A meeting of two pages (or as many as asked) with a rectangle on each,
// under fixed ids: what the object manager opens (the meeting-file fuzz
// seeds). The pages after the second carry a large rectangle, so that a
// picture of the window tells them from the first.
RWCollectable* sampleMeeting(std::uint32_t pages) {
  auto* m = new CCMEETING();
  m->Reset();
  m->SetId(new CCOBJECTID(kIdTime, kIdRandom));
  for (std::uint32_t n = 0; n < pages; ++n) {
    auto* page = new CCPAGE();
    auto* r = new CCRECTANNOTATION(POINT{10, 20}, 0, 0, RGB(0, 0, 255), 2, R2_COPYPEN, 0);
    r->SetBounds(POINT{10, 20}, n < 2 ? POINT{60 + static_cast<int>(n), 80} : POINT{300, 200});
    r->SetObjectId(new CCOBJECTID(kIdTime + 10 + n, kIdRandom));
    page->AddAnnotation(r, nullptr);
    m->AddPageWithId(page, new CCOBJECTID(kIdTime + 2 + n, kIdRandom), nullptr);
  }
  return m;
}

// Frees a meeting made here with its pages.
struct MeetingOwner {
  explicit MeetingOwner(RWCollectable* top) : p(static_cast<CCMEETING*>(top)) {}
  ~MeetingOwner() {
    p->Clear(-1);
    delete p;
  }
  MeetingOwner(const MeetingOwner&) = delete;
  MeetingOwner& operator=(const MeetingOwner&) = delete;
  CCMEETING* p;
};

// Writes bytes to a new file beside path, then renames it over path. This
// tool is the samples' only writer, so what a killed run left goes first.
void writeReplacing(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  kernel::RemoveLeftoverTemporaries(path.string());
  if (!kernel::SaveFileReplacing(path.string(), bytes))
    throw std::runtime_error("cannot write " + path.string());
}

void writeValueStream(const fs::path& path) {
  RWMemoryBuf buf;
  {
    RWeostream s(buf);
    for (RWCollectable* p : {sampleParticipant(), samplePoints(), sampleList()}) {
      NbGraphOwner g(p);  // deleted as a restored graph would be
      rwSaveObject(s, g.p);
    }
    s.flush();
    if (!s.good()) throw std::runtime_error("the value stream failed");
  }
  writeReplacing(path, buf.bytes());
}

void writeAt(RWFile& f, RWoffset at, std::uint32_t v) {
  if (!f.SeekTo(at) || !f.Write(v)) throw std::runtime_error("cannot write the header block");
}

// The file manager's first block is the 64-byte header block; the graph
// follows at the end of data.
void writeMeetingFile(const fs::path& path, const RWCollectable* graph) {
  kernel::RemoveLeftoverTemporaries(path.string());
  kernel::TemporaryFile tmp(path.string());
  if (!tmp.ok()) throw std::runtime_error("cannot create a file beside " + path.string());
  {
    RWFileManager fm(tmp.path().c_str());
    if (!fm.isValid()) throw std::runtime_error("cannot open " + tmp.path());
    RWoffset at = fm.allocate(kHeaderBlock);
    const std::vector<std::uint8_t> zeros(kHeaderBlock, 0);
    if (at != fm.start() || !fm.SeekTo(at) || !fm.Write(zeros.data(), zeros.size()))
      throw std::runtime_error("cannot write the header block");
    writeAt(fm, at, kHeaderMagic);
    writeAt(fm, at + 4, kOmFileVersion);
    writeAt(fm, at + 8, kMeetingKind);
    writeAt(fm, at + 60, kHeaderMagic);
    if (!fm.SeekTo(fm.endData())) throw std::runtime_error("cannot seek to the end of data");
    rwSaveObject(fm, graph);
    if (!fm.Flush()) throw std::runtime_error("cannot write " + tmp.path());
  }
  if (!tmp.Commit()) throw std::runtime_error("cannot write " + path.string());
}

int run(const fs::path& dir, std::uint32_t pages) {
  try {
    fs::create_directories(dir);
    writeValueStream(dir / "sample.vs");
    {
      NbGraphOwner g(sampleMeetingGraph());
      writeMeetingFile(dir / "sample.mtg", g.p);
    }
    const MeetingOwner meeting(sampleMeeting(pages));
    writeMeetingFile(dir / "meeting.mtg", meeting.p);
  } catch (const CException& e) {
    std::cerr << "nbsample: " << e.what() << '\n';
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "nbsample: " << e.what() << '\n';
    return 1;
  }
  std::cout << "nbsample: wrote " << (dir / "sample.vs").string() << ", " << (dir / "sample.mtg").string()
            << " and " << (dir / "meeting.mtg").string() << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << "usage: nbsample DIR [PAGES]\nWrites DIR/sample.vs (a value stream), DIR/sample.mtg "
                 "(a meeting-format file) and DIR/meeting.mtg (a meeting of two pages, or PAGES from 1 to 100).\n";
    return 0;
  }
  std::uint32_t pages = 2;
  if (argc == 3) {
    const std::string_view n = argv[2];
    const auto [end, error] = std::from_chars(n.data(), n.data() + n.size(), pages);
    if (error != std::errc() || end != n.data() + n.size()) pages = 0;
  }
  if ((argc != 2 && argc != 3) || pages < 1 || pages > 100) {
    std::cerr << "usage: nbsample DIR [PAGES]\n";
    return 2;
  }
  OmInstallKitErrorHandler();
  return run(argv[1], pages);
}
