// A 20 MB text file sent from one member to another through transfer
// records, file blobs, both members' blob transfer managers and an
// in-memory link, beside the coder alone on the same file (mdpack -c, then
// mdpack -d), in the same run; the ratio of the two rates is printed at the
// end (the transfer's goal: at least 0.7 of the coder's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "notebook/base/omisc.h"
#include "notebook/model/blobcache.h"
#include "notebook/model/btmanage.h"
#include "notebook/model/fannotat.h"
#include "notebook/model/fblob.h"
#include "notebook/model/objectid.h"
#include "notebook/model/omservices.h"
#include "platform/kernel/task.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwvstream.h"

namespace {

using Bytes = std::vector<BYTE>;
// 20 * 1,048,576 = 20,971,520 bytes, the size of the source file and the byte count credited to
// one iteration in both benchmarks.
constexpr std::size_t kSize = 20u << 20;

// Licences in varied pieces, so that the text is not one long repeat.
Bytes Text() {
  // If the licence file cannot be opened the string stays empty, and the loop below falls back to
  // single random characters. The fixed seed makes the text the same in every run on a machine.
  std::ifstream f("/usr/share/common-licenses/GPL-3", std::ios::binary);
  const std::string gpl((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::mt19937 rng(1);
  Bytes b;
  while (b.size() < kSize) {
    if (!gpl.empty()) {
      // Each piece starts anywhere in the licence and is 2000 to 7999 bytes long, cut short at the
      // licence's end. The last piece can overshoot kSize, so the resize after the loop trims it.
      const std::size_t at = rng() % gpl.size();
      b.insert(b.end(), gpl.begin() + at, gpl.begin() + std::min(gpl.size(), at + 2000 + rng() % 6000));
    } else {
      b.push_back(static_cast<BYTE>("etaoin shrdlu\n"[rng() % 14]));
    }
  }
  b.resize(kSize);
  return b;
}

// A scratch directory named by process id, so that runs at the same time do not share files. The
// constructor writes the source text there and the destructor removes the whole directory.
struct Folder {
  Folder() : path(std::filesystem::temp_directory_path() / ("filexfer_bench." + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
    const Bytes text = Text();
    std::ofstream(source(), std::ios::binary).write(reinterpret_cast<const char*>(text.data()),
                                                    static_cast<std::streamsize>(text.size()));
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::string source() const { return (path / "source.txt").string(); }
  std::string at(const char* name) const { return (path / name).string(); }
  std::filesystem::path path;
};

// Built on first use and removed at normal exit. Both benchmarks call this before their timed
// loops, so making the text is not measured.
const Folder& folder() {
  static const Folder f;
  return f;
}

// One message of the in-memory link.
struct Message {
  // Request uses the id, pos and len; Data uses these and bytes; AddBlob uses the id and a
  // streamed blob in bytes; Offer uses only bytes, a streamed file record.
  enum Kind { Request, Data, Offer, AddBlob } kind;
  DWORD time = 0, random = 0, pos = 0, len = 0;
  Bytes bytes;
};

Bytes streamOf(const RWCollectable* p) {
  RWMemoryBuf buf;
  {
    // The inner scope ends the stream before the buffer's bytes are taken.
    RWeostream s(buf);
    rwSaveObject(s, p);
  }
  return buf.bytes();
}

// Rebuilds an object from streamOf's bytes. The result is null when nothing could be restored or
// when the object is not a T.
template <class T>
std::unique_ptr<T> restoreFrom(const Bytes& b) {
  RWMemoryBuf buf(b);
  RWeistream s(buf);
  RWCollectable* obj = nullptr;
  if (!rwRestoreObject(s, obj)) return nullptr;
  // Owned through the base pointer until the cast succeeds, so an object of the wrong type is
  // deleted here. After release() the returned pointer is the sole owner.
  std::unique_ptr<RWCollectable> owned(obj);
  T* t = dynamic_cast<T*>(obj);
  if (t != nullptr) static_cast<void>(owned.release());
  return std::unique_ptr<T>(t);
}

class Member;

// A member's object manager: the blob messages and the file messages go
// into the other member's inbox.
class Host : public CBlobTransferHost, public COmServices {
 public:
  explicit Host(int localIndex) : local(localIndex) {}
  RWHashDictionary* GetIdDictionary(int nWhich) override { return nWhich == 0 ? &dict : nullptr; }
  // Participant ids are index + 1: member 0 is participant 1 and member 1 is participant 2. Handle
  // relies on the same numbering when it names the receiver.
  DWORD ParticipantIdAt(int nIndex) override { return nIndex == 0 || nIndex == 1 ? nIndex + 1 : 0xFFFFFFFF; }
  int LocalParticipantIndex() override { return local; }
  int ExecuteRequestBlobDataMessage(const CCOBJECTID& id, DWORD pos, DWORD len, DWORD, WORD) override {
    return Post({Message::Request, id.GetTime(), id.GetRandom(), pos, len, {}});
  }
  int ExecuteSendBlobDataMessage(const CCOBJECTID& id, const void* data, DWORD pos, DWORD len, DWORD,
                                 WORD) override {
    const auto* p = static_cast<const BYTE*>(data);
    // The piece is copied into the message, because it is handled later, on the other member's
    // task.
    return Post({Message::Data, id.GetTime(), id.GetRandom(), pos, len, Bytes(p, p + len)});
  }
  // Constant answers: the length of the peer's inbox never feeds back to the sender.
  WORD ClearToSend(DWORD, DWORD, WORD) override { return 1; }
  WORD OptimalSend() override { return 1012; }
  int ExecuteAddBlobFileTransferMessage(const CCOBJECTID* pId, CCFILEBLOB* pBlob) override {
    return Post({Message::AddBlob, pId->GetTime(), pId->GetRandom(), 0, 0, streamOf(pBlob)});
  }

  // There are no pages or windows here, so the rest of the services give empty answers.
  int PageIndex(CCPAGE*, BOOL) override { return -1; }
  HWND GetPageWindow(CCPAGE*) override { return nullptr; }
  HWND GetPublicPageWindow() override { return nullptr; }
  POINT GetScrollOrigin(CCPAGE*) override { return POINT{}; }
  void GetPageExtent(CCPAGE*, std::int16_t* r, std::int16_t* b) override { *r = *b = 0; }
  void SetPageExtent(CCPAGE*, std::int16_t, std::int16_t) override {}
  CCANNOTATION* GetFirstAnnotation(CCPAGE*) override { return nullptr; }
  CCANNOTATION* GetNextAnnotation(CCPAGE*) override { return nullptr; }
  void DrawPageRect(HWND, const RECT*, BOOL, HDC) override {}

  int Post(Message m);

  int local;
  RWHashDictionary dict;
  // Not owned. It must be set before the first Post, which uses it unchecked; BM_FileTransfer
  // links the two members before any transfer starts.
  Member* peer = nullptr;
};

// One member: a task of its own, running what it is handed.
class Member {
 public:
  explicit Member(int localIndex) : host(localIndex) {
    // Started in the constructor's body, when the mutexes, queues and flag that Loop uses already
    // exist. The cache, manager and services are then set up on that task, the same one that later
    // runs Tick.
    thread_ = std::make_unique<kernel::TaskThread>([this] { Loop(); });
    Run([this] {
      cache = std::make_unique<CBlobCache>();
      static_cast<void>(CBlobCache::SetDefault(cache.get()));
      manager = std::make_unique<CBlobTransferManager>(&host, 1, 0xFFFFFFFF);
      static_cast<void>(OmSetServices(&host));
      CBlobTransferManager::SetOnRequest(TRUE);
      CBlobTransferManager::SetEnabled(TRUE);
      CBlobTransferManager::SetPaused(FALSE);
    });
  }
  ~Member() {
    // Teardown also runs on the member's task, in reverse order of use: the records first, then
    // the manager, and the cache last. Only then is the loop told to quit, since Run needs it
    // alive.
    Run([this] {
      records.clear();
      static_cast<void>(OmSetServices(nullptr));
      manager.reset();
      static_cast<void>(CBlobCache::SetDefault(nullptr));
      cache.reset();
    });
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_->Join();
  }
  Member(const Member&) = delete;
  Member& operator=(const Member&) = delete;

  template <class F>
  auto Run(F f) -> decltype(f()) {
    // std::function needs a copyable target and packaged_task can only be moved, so the task is
    // held through a shared pointer.
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto done = task->get_future();
    {
      std::lock_guard lock(mutex_);
      work_.push_back([task] { (*task)(); });
    }
    cv_.notify_all();
    return done.get();
  }

  // Called from the other member's task. It takes only the inbox lock and never waits for this
  // member to run, so two members can post to each other without blocking.
  void Deliver(Message m) {
    std::lock_guard lock(inboxMutex_);
    inbox_.push_back(std::move(m));
  }

  // On the member's task: the inbox, then the pump.
  void Tick() {
    std::deque<Message> in;
    {
      std::lock_guard lock(inboxMutex_);
      // Swapped out so that the lock is not held while messages are handled. Whatever arrives
      // meanwhile waits for the next Tick.
      in.swap(inbox_);
    }
    for (Message& m : in) Handle(m);
    static_cast<void>(manager->OnTimer());
  }

  Host host;
  std::unique_ptr<CBlobCache> cache;
  std::unique_ptr<CBlobTransferManager> manager;
  std::vector<std::unique_ptr<CCFILEANNOTATION>> records;

 private:
  void Handle(Message& m) {
    CCOBJECTID id(m.time, m.random);
    switch (m.kind) {
      case Message::Request:
        // The data goes to the other member: participant 2 when this is member 0, otherwise
        // participant 1.
        static_cast<void>(manager->QueueBlobSend(host.local == 0 ? 2 : 1, &id, m.pos, m.len, 1));
        break;
      case Message::Data:
        // Only file blobs that belong to a transfer go further: their record then writes out the
        // blobs it has received. Other results are ignored.
        if (auto* piece = dynamic_cast<CCFILEBLOB*>(manager->StoreReceivedData(&id, m.pos, m.len, m.bytes.data()))) {
          if (CCFILEANNOTATION* rec = piece->GetTransfer()) static_cast<void>(rec->WriteReceivedBlobs());
        }
        break;
      case Message::Offer:
        if (auto rec = restoreFrom<CCFILEANNOTATION>(m.bytes)) records.push_back(std::move(rec));
        break;
      case Message::AddBlob:
        for (auto& rec : records) {
          // An announced blob goes to the record with the same object id; with no such record the
          // message is dropped.
          if (!rec->GetObjectId()->isEqual(&id)) continue;
          auto piece = restoreFrom<CCFILEBLOB>(m.bytes);
          // The record keeps the piece only when AddFileBlob returns 0, so ownership is released
          // just then and the piece's data requested. Otherwise the unique pointer deletes it.
          if (piece && rec->AddFileBlob(piece.get(), &host.dict) == 0) piece.release()->RequestData();
        }
        break;
    }
  }

  void Loop() {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return quit_ || !work_.empty(); });
        // Quitting waits until the queue is empty, so work queued before quit_ was set still runs.
        if (work_.empty()) return;
        f = std::move(work_.front());
        work_.pop_front();
      }
      // Run outside the lock, so that others can queue work meanwhile.
      f();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> work_;
  bool quit_ = false;
  std::mutex inboxMutex_;
  std::deque<Message> inbox_;
  std::unique_ptr<kernel::TaskThread> thread_;
};

// Defined here because it needs the complete Member.
int Host::Post(Message m) {
  peer->Deliver(std::move(m));
  return 1;
}

// One whole transfer; false when it did not complete.
bool SendOnce(Member& a, Member& b, const std::string& target, DWORD idTime) {
  a.Run([&] {
    auto rec = std::make_unique<CCFILEANNOTATION>(0, folder().source().c_str(), 0, 2);
    rec->SetObjectId(new CCOBJECTID(idTime, 1));
    rec->SetFlags(kFileXferSending);
    static_cast<void>(rec->AddRecipient(1, 0));
    static_cast<void>(rec->AddFirstBlob(&a.host.dict));
    b.Deliver({Message::Offer, 0, 0, 0, 0, streamOf(rec.get())});
    a.records.push_back(std::move(rec));
  });
  CCFILEANNOTATION* rec = b.Run([&]() -> CCFILEANNOTATION* {
    // This tick takes in the offer, which puts the restored record at the back of records.
    b.Tick();
    if (b.records.empty()) return nullptr;
    CCFILEANNOTATION* r = b.records.back().get();
    r->SetPath(target.c_str());
    r->SetFlags(kFileXferAccepted | kFileXferReceiving);
    // The target file must exist before blobs are requested, since arriving data is written to it.
    if (r->CreateTargetFile() != 0) return nullptr;
    r->RegisterBlobs(&b.host.dict);
    r->RequestMissingBlobs();
    return r;
  });
  if (rec == nullptr) return false;
  bool complete = false;
  // Run blocks, so the members take strict turns. The bound turns a stalled transfer into a
  // failure instead of an endless loop.
  for (int i = 0; i < 1000000 && !complete; ++i) {
    a.Run([&] { a.Tick(); });
    complete = b.Run([&] {
      b.Tick();
      return rec->IsComplete() != FALSE;
    });
  }
  // Each member drops its records on its own task, so the next transfer starts without them.
  a.Run([&] { a.records.clear(); });
  b.Run([&] { b.records.clear(); });
  return complete;
}

bool SameFiles(const std::string& x, const std::string& y) {
  // cmp -s prints nothing and exits with 0 only when the files are identical.
  return std::system(("cmp -s '" + x + "' '" + y + "'").c_str()) == 0;
}

void BM_FileTransfer(benchmark::State& state) {
  OmInstallKitErrorHandler();
  const std::string target = folder().at("target.txt");
  Member a(0), b(1);
  a.host.peer = &b;
  b.host.peer = &a;
  DWORD idTime = 0x10000;
  for (auto _ : state) {
    // Each transfer gets a fresh id, starting at 0x10001, so a late message from an earlier one
    // cannot match the new record.
    if (!SendOnce(a, b, target, ++idTime)) {
      state.SkipWithError("the transfer did not complete");
      return;
    }
  }
  // Checked once, outside the timing, on the target left by the last iteration.
  if (!SameFiles(folder().source(), target)) state.SkipWithError("the target differs from the source");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
}
// Real time, because the work is done on the members' tasks and not on the benchmark's own thread.
BENCHMARK(BM_FileTransfer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mdpack(benchmark::State& state) {
  const std::string packed = folder().at("source.pk"), unpacked = folder().at("source.out");
  const std::string pack = std::string("'") + MD_MDPACK + "' -c '" + folder().source() + "' '" + packed + "' 2>/dev/null";
  const std::string unpack = std::string("'") + MD_MDPACK + "' -d '" + packed + "' '" + unpacked + "' 2>/dev/null";
  for (auto _ : state) {
    // One iteration is a pack and an unpack, yet counts kSize bytes once, so the rate is for the
    // round trip, as in the transfer. Unpacking is skipped when packing fails.
    if (std::system(pack.c_str()) != 0 || std::system(unpack.c_str()) != 0) {
      state.SkipWithError("mdpack failed");
      return;
    }
  }
  if (!SameFiles(folder().source(), unpacked)) state.SkipWithError("mdpack's output differs from the source");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
}
BENCHMARK(BM_Mdpack)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, and the two rates kept for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps the rate of each benchmark in units of 1,000,000 bytes per second, then lets the console
  // reporter print as usual. Runs that failed are passed over, and a later run of the same
  // benchmark replaces an earlier one.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      const double rate = it->second.value / 1e6;
      // rfind with position 0 tests for a prefix, as the full name carries suffixes such as the
      // real-time mark.
      if (r.benchmark_name().rfind("BM_FileTransfer", 0) == 0) transfer = rate;
      if (r.benchmark_name().rfind("BM_Mdpack", 0) == 0) coder = rate;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double transfer = 0, coder = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A benchmark that was filtered out or failed leaves its rate at 0, and then no ratio is
  // printed. Rates of 70 and 100 MB/s would give 0.70.
  if (reporter.transfer > 0 && reporter.coder > 0) {
    std::printf("filexfer_bench: transfer %.1f MB/s, coder (mdpack -c, -d) %.1f MB/s, ratio %.2f (goal 0.70)\n",
                reporter.transfer, reporter.coder, reporter.transfer / reporter.coder);
  }
  benchmark::Shutdown();
  return 0;
}
