// Two members in one process, each a task of its own program with its own
// blob cache, transfer manager and stand-in object manager; the request and
// data messages really travel through the channel library on link
// subsystem 6 over the in-process transport double.
#include "notebook/model/btmanage.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "notebook/base/apperror.h"
#include "notebook/link/cnf.h"
#include "notebook/model/blobcache.h"
#include "notebook/model/cblob.h"
#include "notebook/model/fannotat.h"
#include "notebook/model/fblob.h"
#include "notebook/model/objectid.h"
#include "platform/chanmux/chanmuxtest.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwvstream.h"
#include "tests/common/tempdir.h"
#include "tests/notebook/model/annottest.h"
#include "tests/notebook/model/filetest.h"

namespace {

constexpr WORD kSubsystem = 6;
// The first byte of each message tells the link callback which handler gets it. Kinds 1 and 2
// share a fixed 17-byte header, while 3 and 4 are followed by a value stream and go to
// receiveFileMessage.
constexpr BYTE kRequestKind = 1;
constexpr BYTE kDataKind = 2;
constexpr BYTE kOfferKind = 3;     // a transfer record, as a value stream
constexpr BYTE kAddBlobKind = 4;   // record id, then a file blob as a value stream

struct Chunk {
  DWORD pos = 0;
  DWORD len = 0;
  bool operator==(const Chunk&) const = default;
};

// Low byte first whatever the host's order, so 0x1234 goes out as 34 12 00 00. get32 reads the
// same order, widening each byte to DWORD before the shift so that a top byte of 0x80 or more does
// not land in a signed int.
void put32(std::vector<BYTE>& out, DWORD v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}
DWORD get32(const BYTE* p) {
  return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24;
}

// The object manager's stand-in: both messages as kind, id, position,
// length and (data) the bytes, sent guaranteed with CnfSend.
class FakeOm : public CBlobTransferHost {
 public:
  RWHashDictionary* GetIdDictionary(int nWhich) override { return nWhich == 0 ? &dict : nullptr; }
  // An index outside the list answers 0xFFFFFFFF instead of reading past the vector. With the
  // default ids, participant 0 is conference id 1 and participant 1 is id 2, which is why the
  // tests give source 0 to blobs that member b wants from member a.
  DWORD ParticipantIdAt(int nIndex) override {
    return nIndex >= 0 && nIndex < static_cast<int>(ids.size()) ? ids[nIndex] : 0xFFFFFFFF;
  }
  int LocalParticipantIndex() override { return localIndex; }
  int ExecuteRequestBlobDataMessage(const CCOBJECTID& id, DWORD pos, DWORD len, DWORD dest,
                                    WORD priority) override {
    // Logged before the send, so a request that the channel library turns down still counts in the
    // tests' lists.
    requestsSent.push_back({pos, len});
    return send(kRequestKind, id, pos, len, nullptr, dest, priority);
  }
  int ExecuteSendBlobDataMessage(const CCOBJECTID& id, const void* data, DWORD pos, DWORD len,
                                 DWORD dest, WORD priority) override {
    return send(kDataKind, id, pos, len, data, dest, priority);
  }
  // Flow control is the channel library's own answer. The tests therefore steer the pump through
  // the network's send budget and need no switch in this class.
  WORD ClearToSend(DWORD dest, DWORD length, WORD priority) override {
    return CnfClearToSend(dest, length, priority);
  }
  WORD OptimalSend() override { return CnfOptimalSend(); }

  int send(BYTE kind, const CCOBJECTID& id, DWORD pos, DWORD len, const void* data, DWORD dest,
           WORD priority) {
    // The header is 1 + 4 * 4 = 17 bytes, so a 980-byte chunk makes a message of 997. A request
    // passes null data: its length field still names the range wanted, but no bytes follow. The
    // receiving callback relies on this layout and has to change with it.
    std::vector<BYTE> m{kind};
    put32(m, id.GetTime());
    put32(m, id.GetRandom());
    put32(m, pos);
    put32(m, len);
    if (data != nullptr) m.insert(m.end(), static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + len);
    return CnfSend(dest, m.data(), static_cast<DWORD>(m.size()), kSubsystem, priority, 1) == CNF_OK
               ? 1
               : 0;
  }

  RWHashDictionary dict;
  std::vector<DWORD> ids{1, 2};  // conference ids by participant index
  int localIndex = 0;
  std::vector<Chunk> requestsSent;
  std::vector<Chunk> chunksReceived;
  std::vector<Chunk> requestsReceived;
};

std::vector<BYTE> streamOf(const RWCollectable* p) {
  RWMemoryBuf buf;
  {
    // The inner block ends the stream before the buffer's bytes are taken, so nothing the stream
    // does on destruction can come after the copy.
    RWeostream s(buf);
    rwSaveObject(s, p);
  }
  return buf.bytes();
}

// The object manager's file-transfer side: offers and add-blob messages
// through CnfSend to the other member.
class FileLinkOm : public annottest::FakeOm {
 public:
  int ExecuteAddBlobFileTransferMessage(const CCOBJECTID* pId, CCFILEBLOB* pBlob) override {
    // Kind and two id words take 9 bytes, so the piece's stream starts at offset 9, where
    // receiveFileMessage picks it up. An offer has no id of its own in front, and its stream
    // starts at offset 1.
    std::vector<BYTE> m{kAddBlobKind};
    put32(m, pId->GetTime());
    put32(m, pId->GetRandom());
    const std::vector<BYTE> body = streamOf(pBlob);
    m.insert(m.end(), body.begin(), body.end());
    return CnfSend(peer, m.data(), static_cast<DWORD>(m.size()), kSubsystem, 2, 1) == CNF_OK ? 1 : 0;
  }
  void AbortTransfer(CCFILEANNOTATION*) override { ++aborts; }
  int Offer(const CCFILEANNOTATION& rec) {
    std::vector<BYTE> m{kOfferKind};
    const std::vector<BYTE> body = streamOf(&rec);
    m.insert(m.end(), body.begin(), body.end());
    return CnfSend(peer, m.data(), static_cast<DWORD>(m.size()), kSubsystem, 2, 1) == CNF_OK ? 1 : 0;
  }

  DWORD peer = 0;
  int aborts = 0;
  std::vector<std::unique_ptr<CCFILEANNOTATION>> records;  // sent and received
};

// What one member's task holds, reached by the link callback.
struct MemberState {
  // Plain pointers into the Member, which owns the objects. The constructor fills them in last and
  // the destructor clears them before it deletes the manager, so a callback in between finds null
  // and just frees its buffer.
  FakeOm* om = nullptr;
  CBlobTransferManager* manager = nullptr;
  FileLinkOm* files = nullptr;
};

template <class T>
std::unique_ptr<T> restoreFrom(const BYTE* p, std::size_t n) {
  // Null stands for each kind of failure: a restore that answers false, a stream that throws
  // CFileException, or an object of another class. In the last case the owned pointer still
  // deletes the object. On success it lets go before the typed pointer takes over, so there is one
  // owner at a time.
  RWMemoryBuf buf(std::vector<std::uint8_t>(p, p + n));
  RWeistream s(buf);
  RWCollectable* obj = nullptr;
  try {
    if (!rwRestoreObject(s, obj)) return nullptr;
  } catch (const CFileException&) {
    return nullptr;
  }
  std::unique_ptr<RWCollectable> owned(obj);
  T* t = dynamic_cast<T*>(obj);
  if (t != nullptr) static_cast<void>(owned.release());
  return std::unique_ptr<T>(t);
}

// The caller has checked that there is at least the kind byte. An offer becomes a new record; an
// add-blob message is matched to a record by object id, and its piece is dropped when no record
// has that id.
void receiveFileMessage(MemberState& s, const BYTE* p, std::size_t n) {
  if (p[0] == kOfferKind) {
    if (auto rec = restoreFrom<CCFILEANNOTATION>(p + 1, n - 1)) s.files->records.push_back(std::move(rec));
    return;
  }
  if (n < 9) return;
  CCOBJECTID id(get32(p + 1), get32(p + 5));
  auto piece = restoreFrom<CCFILEBLOB>(p + 9, n - 9);
  if (!piece) return;
  for (auto& rec : s.files->records) {
    if (rec->GetObjectId() == nullptr || !rec->GetObjectId()->isEqual(&id)) continue;
    // The piece stays owned here until AddFileBlob answers 0. On refusal the return deletes it;
    // after success the record has it, so the pointer must be released and not deleted a second
    // time.
    if (rec->AddFileBlob(piece.get(), &s.om->dict) != 0) return;
    CCFILEBLOB* added = piece.release();
    // A piece that arrives after the user's acceptance is asked for at once. Pieces that came with
    // or before it are covered by RequestMissingBlobs in Travel.
    if (rec->GetFlags() & kFileXferAccepted) added->RequestData();
    return;
  }
}
// The state is looked up per task, which lets both members register the same callback function and
// still reach their own manager and records.
MemberState& memberState() { return kernel::TaskState<MemberState>(); }

void LinkCallback(WORD event, WORD, CNFVALUE value) {
  if (event != CNF_EVENT_DATA) return;
  const auto* r = reinterpret_cast<const CnfReceiveRecord*>(value);
  MemberState& s = memberState();
  // The length is tested before the id and range are read, since they fill bytes 1 to 16. Shorter
  // messages skip this block but still reach the file branch and the release of the buffer below.
  if (r->length >= 17 && s.manager != nullptr) {
    const BYTE* p = r->data;
    CCOBJECTID id(get32(p + 1), get32(p + 5));
    const DWORD pos = get32(p + 9), len = get32(p + 13);
    if (p[0] == kRequestKind) {
      s.om->requestsReceived.push_back({pos, len});
      // The result is dropped on purpose: a request for an unknown blob answers -1, and a peer's
      // bad request is no failure of this member.
      static_cast<void>(s.manager->QueueBlobSend(r->source, &id, pos, len, 1));
    } else if (p[0] == kDataKind && r->length - 17 == len) {
      s.om->chunksReceived.push_back({pos, len});
      CCCACHABLEBLOB* h = s.manager->StoreReceivedData(&id, pos, len, p + 17);
      // For a piece of a file transfer, storing the bytes is half the work: the transfer then
      // writes what has arrived to the target file. Data that was refused gives a null handle, and
      // the cast of null skips this step.
      if (auto* piece = dynamic_cast<CCFILEBLOB*>(h); piece != nullptr && piece->GetTransfer() != nullptr) {
        static_cast<void>(piece->GetTransfer()->WriteReceivedBlobs());
      }
    }
  }
  if (r->length >= 1 && s.files != nullptr && (r->data[0] == kOfferKind || r->data[0] == kAddBlobKind)) {
    receiveFileMessage(s, r->data, r->length);
  }
  // Reached by each data event, whatever its kind, because the record belongs to the channel
  // library and has to go back exactly once. Hence the branches above do not return early.
  EXPECT_EQ(CnfFreeBuff(kSubsystem, r), CNF_FREED);
}

// One member: a task that runs what the test hands it.
class Member {
 public:
  Member(chanmuxtest::Network& net, DWORD id, const std::string& program) : id_(id) {
    HINSTANCE instance = kernel::RegisterProgram(program.c_str());
    thread_ = std::make_unique<kernel::TaskThread>([this] { Loop(); }, instance);
    // The set-up runs on the new task, not on the test's thread, because the cache default, the
    // services and the link registration are made for the task that calls them.
    Run([this, &net, instance, program] {
      static_cast<void>(SetAppFatalErrorHook(AppThrowFatalError));
      ASSERT_TRUE(net.Attach(id_));
      ASSERT_EQ(CnfInit(instance, program.c_str(), 2), CNF_OK);
      ASSERT_EQ(CnfRegisterSubsystem(kSubsystem, &LinkCallback), CNF_OK);
      cache = std::make_unique<CBlobCache>();
      static_cast<void>(CBlobCache::SetDefault(cache.get()));
      om = std::make_unique<FakeOm>();
      // Matches the host's id list: conference id 1 is participant 0, id 2 is participant 1.
      om->localIndex = id_ == 1 ? 0 : 1;
      manager = std::make_unique<CBlobTransferManager>(om.get(), 1, 0xFFFFFFFF);
      files = std::make_unique<FileLinkOm>();
      files->peer = id_ == 1 ? 2 : 1;
      static_cast<void>(OmSetServices(files.get()));
      memberState() = {om.get(), manager.get(), files.get()};
      CBlobTransferManager::SetOnRequest(TRUE);
      CBlobTransferManager::SetEnabled(TRUE);
      CBlobTransferManager::SetPaused(FALSE);
    });
  }
  ~Member() {
    // The order matters. Handles and file records go first, while the manager they take their
    // records out of still exists; the manager goes before the host it points to; the cache stops
    // being the default before it is deleted. All of it runs on the member's own task, as the
    // set-up did.
    Run([this] {
      blobs.clear();
      files->records.clear();
      static_cast<void>(OmSetServices(nullptr));
      memberState() = {};
      manager.reset();
      om.reset();
      static_cast<void>(CBlobCache::SetDefault(nullptr));
      cache.reset();
      CnfExit();
    });
    {
      // Set under the mutex so that the loop cannot test its condition, miss the change and then
      // sleep through the notification. Work already queued is still run before the thread ends.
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
    using R = decltype(f());
    // A packaged task can be moved but not copied, while std::function needs something copyable,
    // so the queue holds a lambda with a shared pointer to it.
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    std::future<R> done = task->get_future();
    {
      std::lock_guard lock(mutex_);
      work_.push_back([task] { (*task)(); });
    }
    cv_.notify_all();
    // Blocks until the member has run the work, which is what lets callers capture locals by
    // reference. An exception, such as a fatal error turned into one, comes out here on the
    // calling thread. Calling Run from the member's own task would wait for itself for ever.
    return done.get();
  }

  // A handle with a fixed id, registered in the public dictionary: holding
  // the pattern when bHeld, else empty with participant nSource as source.
  CCCACHABLEBLOB* AddBlob(DWORD idTime, DWORD size, bool bHeld, std::int16_t nSource) {
    return Run([=, this] {
      auto b = std::make_unique<CCCACHABLEBLOB>(1, size, nullptr);
      if (bHeld) {
        std::vector<BYTE> bytes(size);
        // Each byte depends on its position and on the blob's id: for id 100 the bytes start 100,
        // 107, 114, and byte 23 wraps from 261 to 5. Chunks stored at a wrong place or under a
        // wrong id therefore show up in Holds, which takes the id as its seed.
        for (DWORD i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(i * 7 + idTime);
        EXPECT_EQ(b->GetBlob()->WriteData(bytes.data(), size, 0), 0);
      }
      b->SetObjectId(new CCOBJECTID(idTime, 0x1234));
      b->SetSourceIndex(nSource);
      EXPECT_NE(b->Register(&om->dict), nullptr);
      // The vector owns the handle through a pointer, so the raw pointer given to the test stays
      // good while more blobs are added, until the vector is cleared.
      blobs.push_back(std::move(b));
      return blobs.back().get();
    });
  }

  DWORD id() const { return id_; }
  // These belong to the member's task. Tests reach into them from inside Run, which also keeps the
  // two threads from touching them at once.
  std::unique_ptr<CBlobCache> cache;
  std::unique_ptr<FakeOm> om;
  std::unique_ptr<CBlobTransferManager> manager;
  std::unique_ptr<FileLinkOm> files;
  std::vector<std::unique_ptr<CCCACHABLEBLOB>> blobs;

 private:
  void Loop() {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return quit_ || !work_.empty(); });
        // The wait ends with an empty queue only when quitting, so this test alone both drains the
        // remaining work and ends the thread.
        if (work_.empty()) return;
        f = std::move(work_.front());
        work_.pop_front();
      }
      // Run without the lock, so that posting more work does not have to wait for a long call to
      // end.
      f();
    }
  }

  DWORD id_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> work_;
  bool quit_ = false;
  // Declared last: the mutex, condition variable and queue exist before the thread starts using
  // them, and the thread object is the first to be destroyed.
  std::unique_ptr<kernel::TaskThread> thread_;
};

class BlobTransfer : public ::testing::Test {
 protected:
  // Both members have attached and registered by now, as they are built before this body. Settling
  // here lets the events of the joins pass before a test counts anything.
  BlobTransfer() {
    net.Join(1);
    net.Join(2);
    Settle();
  }

  // One timer tick of both members: heartbeat, then the pump.
  void Tick() {
    clock.Advance(50);
    // Run waits for its work, so member a finishes its turn before b starts. The exchange follows
    // the same order on each run, with no race between the two threads.
    for (Member* m : {&a, &b}) {
      m->Run([m] {
        CnfHeartbeat();
        static_cast<void>(m->manager->OnTimer());
      });
    }
  }
  // Ticks until nothing waits in either inbox for a few rounds (bounded).
  void Settle() {
    int quiet = 0;
    for (int i = 0; i < 400 && quiet < 4; ++i) {
      Tick();
      // One message in an inbox sets the count back to 0, so it takes four empty rounds in a row
      // to stop. Sends that are held back by the budget are not in an inbox: a stalled transfer
      // also counts as settled, and the tests use this to look at it half way.
      quiet = net.Pending(1) == 0 && net.Pending(2) == 0 ? quiet + 1 : 0;
    }
  }
  static bool Holds(const CCCACHABLEBLOB* p, DWORD size, DWORD seed) {
    // Completeness and size come first, so the loop stays inside the data. The members' caches are
    // never opened and nothing is swapped out, hence the bytes can be read without locking the
    // blob.
    if (!p->IsComplete() || p->GetTotalSize() != size) return false;
    const auto* d = static_cast<const BYTE*>(p->GetBlob()->GetData());
    for (DWORD i = 0; i < size; ++i) {
      if (d[i] != static_cast<BYTE>(i * 7 + seed)) return false;
    }
    return true;
  }

  // The order of these members is needed: the manual clock is in place before the network and the
  // members start, and outlives them, since destruction goes the other way.
  kernel::ManualClock clock{1000};
  kernel::ScopedClock useClock{clock};
  chanmuxtest::Network net;
  Member a{net, 1, "BTXFERA"};
  Member b{net, 2, "BTXFERB"};
};

TEST_F(BlobTransfer, ChunksGoOnlyWhileClearToSend) {
  a.AddBlob(100, 10000, true, -1);
  CCCACHABLEBLOB* want = b.AddBlob(100, 10000, false, 0);
  a.Run([] { EXPECT_EQ(CBlobTransferManager::Get()->GetChunkSize(), 980u); });
  // No budget for member a: the request still arrives, but no chunk may leave. The checks below
  // find one request for the whole range and nothing received.
  net.SetSendBudget(1, 3, 0);
  b.Run([want] { want->RequestData(); });
  Settle();
  EXPECT_EQ(b.Run([&] { return b.om->requestsSent; }), (std::vector<Chunk>{{0, 10000}}));
  EXPECT_TRUE(b.Run([&] { return b.om->chunksReceived.empty(); }));
  // A chunk and its message header fill two link packets.
  for (int i = 1; i <= 11; ++i) {
    net.SetSendBudget(1, 3, 2);
    Settle();
    EXPECT_EQ(b.Run([&] { return b.om->chunksReceived.size(); }), static_cast<std::size_t>(i));
  }
  std::vector<Chunk> expected;
  // Ten full chunks cover 10 * 980 = 9800 bytes and an eleventh brings the last 200, which is why
  // the loop above makes 11 rounds.
  for (DWORD i = 0; i < 10; ++i) expected.push_back({i * 980, 980});
  expected.push_back({9800, 200});
  EXPECT_EQ(b.Run([&] { return b.om->chunksReceived; }), expected);
  // A complete blob also loses its source: the index goes from 0 to -1, the value the tests give
  // to blobs held from the start.
  EXPECT_TRUE(b.Run([&] { return Holds(want, 10000, 100) && want->GetSourceIndex() == -1; }));
  b.Run([&] { EXPECT_TRUE(b.manager->RequestRecords().empty()); });
  a.Run([&] {
    EXPECT_TRUE(a.manager->SendRecords().empty());
    EXPECT_EQ(a.manager->OpenCount(), 0u);
  });
}

TEST_F(BlobTransfer, HeldRangeNotAtZeroIsAskedForWhole) {
  a.AddBlob(101, 3000, true, -1);
  CCCACHABLEBLOB* want = b.AddBlob(101, 3000, false, 0);
  b.Run([want] {
    // Zeros, not the pattern, at 1000 to 1499. The pattern's byte at 1000 is 189, so the final
    // check passes only if the held range was overwritten by the full answer.
    const std::vector<BYTE> some(500, 0);
    EXPECT_EQ(want->GetBlob()->WriteData(some.data(), 500, 1000), 0);
    want->RequestData();
  });
  Settle();
  EXPECT_EQ(b.Run([&] { return b.om->requestsSent; }), (std::vector<Chunk>{{0, 3000}}));
  EXPECT_TRUE(b.Run([&] { return Holds(want, 3000, 101); }));
}

TEST_F(BlobTransfer, MissingTailIsAskedFor) {
  a.AddBlob(102, 3000, true, -1);
  CCCACHABLEBLOB* want = b.AddBlob(102, 3000, false, 0);
  b.Run([want] {
    std::vector<BYTE> head(1200);
    // The head carries the right pattern because it is not sent again: the request starts at 1200
    // and asks for 3000 - 1200 = 1800 bytes.
    for (DWORD i = 0; i < 1200; ++i) head[i] = static_cast<BYTE>(i * 7 + 102);
    EXPECT_EQ(want->GetBlob()->WriteData(head.data(), 1200, 0), 0);
    want->RequestData();
  });
  Settle();
  EXPECT_EQ(b.Run([&] { return b.om->requestsSent; }), (std::vector<Chunk>{{1200, 1800}}));
  EXPECT_TRUE(b.Run([&] { return Holds(want, 3000, 102); }));
}

TEST_F(BlobTransfer, SecondAskSendsOneRepeatThatMovesTheSendToTheFront) {
  a.AddBlob(103, 5000, true, -1);
  a.AddBlob(104, 5000, true, -1);
  CCCACHABLEBLOB* first = b.AddBlob(103, 5000, false, 0);
  CCCACHABLEBLOB* second = b.AddBlob(104, 5000, false, 0);
  net.SetSendBudget(1, 3, 0);
  b.Run([&] { first->RequestData(); });
  Settle();
  b.Run([&] { second->RequestData(); });
  Settle();
  // The newest request is served first.
  a.Run([&] {
    ASSERT_EQ(a.manager->SendRecords().size(), 2u);
    EXPECT_EQ(a.manager->SendRecords().front().blob->GetObjectId()->GetTime(), 104u);
  });
  b.Run([&] { first->RequestData(); });
  Settle();
  EXPECT_EQ(b.Run([&] { return b.om->requestsSent; }),
            (std::vector<Chunk>{{0, 5000}, {0, 5000}, {0xFFFFFFFF, 0xFFFFFFFF}}));
  a.Run([&] {
    ASSERT_EQ(a.manager->SendRecords().size(), 2u);
    EXPECT_EQ(a.manager->SendRecords().front().blob->GetObjectId()->GetTime(), 103u);
  });
  net.SetSendBudget(1, 3, -1);
  Settle();
  EXPECT_TRUE(b.Run([&] { return Holds(first, 5000, 103) && Holds(second, 5000, 104); }));
}

TEST_F(BlobTransfer, NothingGoesWhilePausedAndQueuedRequestsLeaveAfter) {
  a.AddBlob(105, 2000, true, -1);
  CCCACHABLEBLOB* want = b.AddBlob(105, 2000, false, 0);
  b.Run([want] {
    CBlobTransferManager::SetPaused(TRUE);
    want->RequestData();
  });
  Settle();
  EXPECT_TRUE(b.Run([&] { return b.om->requestsSent.empty(); }));
  b.Run([&] {
    CBlobTransferManager::SetPaused(FALSE);
    // Calls the pump directly and looks at the list in the same piece of work, so the count shows
    // that the first pump after the pause sends the request, before an answer can come in.
    EXPECT_EQ(b.manager->OnTimer(), 0);
    EXPECT_EQ(b.om->requestsSent.size(), 1u);
  });
  Settle();
  EXPECT_TRUE(b.Run([&] { return Holds(want, 2000, 105); }));
}

TEST_F(BlobTransfer, AtMostThreeBlobsStayLockedForSending) {
  for (DWORD t = 110; t < 114; ++t) {
    // 3000 bytes take four chunks (3 * 980 + 60), so one chunk per round leaves each blob
    // unfinished when the next request arrives. The fourth blob then needs a lock while three are
    // still held, and one of those has to give way.
    a.AddBlob(t, 3000, true, -1);
    b.AddBlob(t, 3000, false, 0);
  }
  // One chunk per round: each newer request comes first before the older
  // ones are finished.
  for (std::size_t i = 0; i < 4; ++i) {
    net.SetSendBudget(1, 3, 2);
    b.Run([&, i] { b.blobs[i]->RequestData(); });
    Settle();
    a.Run([&] { EXPECT_LE(a.manager->OpenCount(), 3u); });
  }
  a.Run([&] {
    EXPECT_EQ(a.manager->OpenCount(), 3u);
    int locked = 0;
    for (const auto& blob : a.blobs) locked += blob->GetLockCount() != 0 ? 1 : 0;
    EXPECT_EQ(locked, 3);
  });
  net.SetSendBudget(1, 3, -1);
  Settle();
  for (std::size_t i = 0; i < 4; ++i) {
    // All four arrive whole, including the one whose lock was given up half way: its record kept
    // its place and the blob was locked again later.
    EXPECT_TRUE(b.Run([&, i] { return Holds(b.blobs[i].get(), 3000, 110 + i); })) << i;
  }
  a.Run([&] {
    EXPECT_EQ(a.manager->OpenCount(), 0u);
    for (const auto& blob : a.blobs) EXPECT_EQ(blob->GetLockCount(), 0);
  });
}

// A host whose data message runs the pump again, as a message loop inside
// a message's execution would.
class ReentrantOm : public FakeOm {
 public:
  int ExecuteSendBlobDataMessage(const CCOBJECTID&, const void*, DWORD, DWORD, DWORD,
                                 WORD) override {
    inner = CBlobTransferManager::Get()->OnTimer();
    // Counted after the inner pump has run. During that call ClearToSend still answers 1, so the
    // inner -1 comes from the re-entry and not from flow control. Afterwards ClearToSend answers 0
    // and the outer pump stops after one chunk.
    ++sends;
    return 1;
  }
  WORD ClearToSend(DWORD, DWORD, WORD) override { return sends == 0 ? 1 : 0; }
  WORD OptimalSend() override { return 1012; }
  int inner = 0;
  int sends = 0;
};

TEST(BlobTransferAlone, ReenteredPumpAnswersMinusOneAndSendsNothing) {
  kernel::RunAsTask([] {
    static_cast<void>(SetAppFatalErrorHook(AppThrowFatalError));
    CBlobCache cache;
    static_cast<void>(CBlobCache::SetDefault(&cache));
    {
      ReentrantOm om;
      CBlobTransferManager manager(&om, 1, 0xFFFFFFFF);
      CBlobTransferManager::SetEnabled(TRUE);
      CBlobTransferManager::SetPaused(FALSE);
      // Declared after the manager and the host, so the blob is destroyed first, while both can
      // still be reached.
      auto blob = std::make_unique<CCCACHABLEBLOB>(1, 3000, nullptr);
      std::vector<BYTE> bytes(3000, 9);
      ASSERT_EQ(blob->GetBlob()->WriteData(bytes.data(), 3000, 0), 0);
      blob->SetObjectId(new CCOBJECTID(7, 7));
      ASSERT_NE(blob->Register(&om.dict), nullptr);
      CCOBJECTID id(7, 7);
      ASSERT_EQ(manager.QueueBlobSend(2, &id, 0, 3000, 1), 0);
      EXPECT_EQ(manager.OnTimer(), 0);
      EXPECT_EQ(om.inner, -1);
      EXPECT_EQ(om.sends, 1);
      // The outer pump moved on by one chunk: an optimal send of 1012 gives chunks of 980, and the
      // inner call added nothing.
      EXPECT_EQ(manager.SendRecords().front().position, 980u);
    }
    static_cast<void>(CBlobCache::SetDefault(nullptr));
  });
}

TEST_F(BlobTransfer, PeerRequestsAreClampedAndNeverFatal) {
  a.AddBlob(120, 3000, true, -1);
  a.Run([&] {
    CCOBJECTID id(120, 0x1234), unknown(999, 1);
    struct Case {
      // The range asked for, how many send records it should leave, and where the record's range
      // should end. The end is checked only where a record is expected.
      DWORD pos, len;
      std::size_t records;
      DWORD end;
    };
    const Case cases[] = {
        {0, 0xFFFFFF00, 1, 3000},  // clamped to the size
        {2500, 1000, 1, 3000},     // runs past the end
        {3000, 1, 0, 0},           // starts at the end
        {0xFFFFFFF0, 100, 0, 0},   // far past it
        {100, 0, 0, 0},            // nothing asked
    };
    for (const Case& c : cases) {
      // Clears the record of the case before, so each count stands for one request. Requests that
      // yield nothing still answer 0; -1 is for a blob that cannot be found. Position 0xFFFFFFF0
      // plus 100 wraps to 84 in 32 bits, so a test of the sum alone would take that range for a
      // valid one.
      a.manager->RemoveParticipant(2);
      EXPECT_EQ(a.manager->QueueBlobSend(2, &id, c.pos, c.len, 1), 0) << c.pos;
      ASSERT_EQ(a.manager->SendRecords().size(), c.records) << c.pos;
      if (c.records != 0) {
        EXPECT_EQ(a.manager->SendRecords().front().end, c.end) << c.pos;
      }
    }
    a.manager->RemoveParticipant(2);
    EXPECT_EQ(a.manager->QueueBlobSend(2, &unknown, 0, 10, 1), -1);
    EXPECT_EQ(a.manager->QueueBlobSend(2, nullptr, 0, 10, 1), -1);
    EXPECT_EQ(a.manager->QueueBlobSend(2, &unknown, 0xFFFFFFFF, 0xFFFFFFFF, 1), -1);
  });
  // Bytes not held here are not asked for.
  CCCACHABLEBLOB* partial = a.AddBlob(121, 3000, false, 1);
  a.Run([&] {
    const std::vector<BYTE> some(1000, 1);
    EXPECT_EQ(partial->GetBlob()->WriteData(some.data(), 1000, 0), 0);
    CCOBJECTID id(121, 0x1234);
    // With 1000 of 3000 bytes held, a request for the whole is accepted but leaves no record; it
    // is not cut down to the held part. The next one, for exactly the held range, does get a
    // record.
    EXPECT_EQ(a.manager->QueueBlobSend(2, &id, 0, 3000, 1), 0);
    EXPECT_TRUE(a.manager->SendRecords().empty());
    EXPECT_EQ(a.manager->QueueBlobSend(2, &id, 0, 1000, 1), 0);
    EXPECT_EQ(a.manager->SendRecords().size(), 1u);
  });
}

TEST_F(BlobTransfer, DataWithoutARequestOrOutsideTheBlobIsDropped) {
  CCCACHABLEBLOB* want = b.AddBlob(130, 1000, false, 0);
  b.Run([&] {
    CCOBJECTID id(130, 0x1234), unknown(5, 5);
    const std::vector<BYTE> bytes(2000, 3);
    EXPECT_EQ(b.manager->StoreReceivedData(&id, 0, 100, bytes.data()), nullptr);  // no request
    want->RequestData();
    EXPECT_EQ(b.manager->StoreReceivedData(&unknown, 0, 100, bytes.data()), nullptr);
    // 900 + 200 runs 100 bytes past the end. The case below starts at 0xFFFFFFFF, where adding 2
    // wraps to 1 and would look like a small range. The held length of 0 afterwards shows that
    // none of the refused data was stored.
    EXPECT_EQ(b.manager->StoreReceivedData(&id, 900, 200, bytes.data()), nullptr);
    EXPECT_EQ(b.manager->StoreReceivedData(&id, 0xFFFFFFFF, 2, bytes.data()), nullptr);
    EXPECT_EQ(want->GetHeldLength(), 0u);
    EXPECT_EQ(b.manager->StoreReceivedData(&id, 0, 1000, bytes.data()), want);
    EXPECT_TRUE(want->IsComplete());
    EXPECT_TRUE(b.manager->RequestRecords().empty());
  });
}

TEST_F(BlobTransfer, ALeavingMemberTakesItsRecordsWithIt) {
  a.AddBlob(140, 5000, true, -1);
  CCCACHABLEBLOB* want = b.AddBlob(140, 5000, false, 0);
  // Member a has no blob 141, so b ends up with two requests while a has one send record. The
  // budget of 1 is less than the two packets of a chunk, which keeps the transfer from finishing.
  b.AddBlob(141, 5000, false, 0);
  net.SetSendBudget(1, 3, 1);
  b.Run([&] {
    want->RequestData();
    b.blobs[1]->RequestData();
  });
  Settle();
  a.Run([&] {
    EXPECT_EQ(a.manager->SendRecords().size(), 1u);
    a.manager->RemoveParticipant(2);
    EXPECT_TRUE(a.manager->SendRecords().empty());
    EXPECT_EQ(a.manager->OpenCount(), 0u);
    for (const auto& blob : a.blobs) EXPECT_EQ(blob->GetLockCount(), 0);
  });
  b.Run([&] {
    EXPECT_EQ(b.manager->RequestRecords().size(), 2u);
    b.manager->RemoveParticipant(1);
    EXPECT_TRUE(b.manager->RequestRecords().empty());
    EXPECT_EQ(b.manager->OpenCount(), 0u);
    EXPECT_EQ(want->GetLockCount(), 0);
  });
}

TEST_F(BlobTransfer, ADestroyedHandleTakesItsRecordsWithIt) {
  a.AddBlob(150, 5000, true, -1);
  b.AddBlob(150, 5000, false, 0);
  net.SetSendBudget(1, 3, 1);
  b.Run([&] { b.blobs[0]->RequestData(); });
  Settle();
  a.Run([&] {
    ASSERT_EQ(a.manager->SendRecords().size(), 1u);
    // Destroying the handle while a send is queued must remove the record and its lock, or the
    // next pump would use a dead pointer.
    a.blobs.clear();
    EXPECT_TRUE(a.manager->SendRecords().empty());
    EXPECT_EQ(a.manager->OpenCount(), 0u);
  });
  b.Run([&] {
    b.blobs.clear();
    EXPECT_TRUE(b.manager->RequestRecords().empty());
  });
}

// ------------------------------------------------------------------ files

class FileTransfer : public BlobTransfer {
 protected:
  // Sends bytes from member a to member b and ticks until b has stored the
  // whole file (bounded); true when the target equals the source (cmp).
  bool Travel(const filetest::Bytes& bytes) {
    const std::string source = (dir / "source.bin").string();
    const std::string target = (dir / "target.bin").string();
    mdtest::WriteFile(source, bytes);
    a.Run([&] {
      auto rec = std::make_unique<CCFILEANNOTATION>(0, source.c_str(), 0, b.id());
      // The id is made from the size, so travels of different lengths within one test get
      // different ids.
      rec->SetObjectId(new CCOBJECTID(0x7000 + static_cast<DWORD>(bytes.size()), 0x42));
      rec->SetFlags(kFileXferSending);
      EXPECT_EQ(rec->AddRecipient(1, 0), 0);
      EXPECT_EQ(rec->AddFirstBlob(&a.om->dict), 0);
      EXPECT_EQ(a.files->Offer(*rec), 1);
      a.files->records.push_back(std::move(rec));
    });
    Settle();
    CCFILEANNOTATION* rec = b.Run([&]() -> CCFILEANNOTATION* {
      // Expects exactly one record, so callers have to clear the records of both members between
      // two travels.
      if (b.files->records.size() != 1) return nullptr;
      CCFILEANNOTATION* r = b.files->records.front().get();
      r->SetPath(target.c_str());
      r->SetFlags(kFileXferAccepted | kFileXferReceiving);
      EXPECT_EQ(r->CreateTargetFile(), 0);
      EXPECT_EQ(r->AddRecipient(1, 0), 0);
      // Registered before the request, because arriving data is matched to a piece by its id and
      // would be dropped for an unknown one.
      r->RegisterBlobs(&b.om->dict);
      r->RequestMissingBlobs();
      return r;
    });
    if (rec == nullptr) return false;
    // Settle gives up after 400 ticks, too tight a bound for megabytes, so this loop ticks until
    // the record is complete, with a much higher limit to end a transfer that hangs.
    for (int i = 0; i < 40000 && !b.Run([rec] { return rec->IsComplete() != FALSE; }); ++i) Tick();
    EXPECT_TRUE(b.Run([rec] { return rec->IsComplete() != FALSE && rec->GetReceivedPercent() == 100; }));
    EXPECT_EQ(a.Run([&] { return a.files->aborts; }), 0);
    EXPECT_EQ(b.Run([&] { return b.files->aborts; }), 0);
    const std::string cmp = "cmp -s '" + source + "' '" + target + "'";
    return std::system(cmp.c_str()) == 0;
  }

  mdtest::TempDir dir{"filexfer"};
};

TEST_F(FileTransfer, SmallFilesTravel) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000}}) {
    EXPECT_TRUE(Travel(filetest::TextBytes(size))) << size;
    // The pieces' data is dropped as it goes: the sender keeps none, the
    // receiver none once written.
    a.Run([&] {
      for (CCFILEBLOB* p = a.files->records.back()->GetFirstBlob(); p != nullptr;
           p = a.files->records.back()->GetNextBlob()) {
        EXPECT_EQ(p->GetBlob()->GetHeldLength(), 0u) << size;
      }
      EXPECT_EQ(a.manager->OpenCount(), 0u);
    });
    b.Run([&] {
      if (size == 70000) {
        std::vector<DWORD> lengths;
        CCFILEANNOTATION& r = *b.files->records.back();
        for (CCFILEBLOB* p = r.GetFirstBlob(); p != nullptr; p = r.GetNextBlob()) lengths.push_back(p->GetFileLength());
        // The first piece is a single byte, the following ones 32768 at most, and the last takes
        // the rest: 1 + 32768 + 32768 + 4463 = 70000.
        EXPECT_EQ(lengths, (std::vector<DWORD>{1, 32768, 32768, 4463}));
      }
      b.files->records.clear();
    });
    a.Run([&] { a.files->records.clear(); });
  }
}

TEST_F(FileTransfer, MegabytesOfRandomAndOfTextTravel) {
  EXPECT_TRUE(Travel(filetest::RandomBytes(2u << 20)));
  b.Run([&] { b.files->records.clear(); });
  a.Run([&] { a.files->records.clear(); });
  EXPECT_TRUE(Travel(filetest::TextBytes(3u << 20)));
}

// A host that keeps what each destination was sent.
class RecordingOm : public FakeOm {
 public:
  int ExecuteSendBlobDataMessage(const CCOBJECTID&, const void* data, DWORD pos, DWORD len, DWORD dest,
                                 WORD) override {
    std::vector<BYTE>& got = sent[dest];
    // Bytes are placed by position, separately for each destination, and the buffer grows as
    // needed, so the result does not depend on the order of the chunks.
    if (got.size() < pos + len) got.resize(pos + len);
    std::memcpy(got.data() + pos, data, len);
    return 1;
  }
  WORD ClearToSend(DWORD, DWORD, WORD) override { return 1; }
  WORD OptimalSend() override { return 1012; }
  std::map<DWORD, std::vector<BYTE>> sent;
};

class AnnouncingOm : public annottest::FakeOm {
 public:
  int ExecuteAddBlobFileTransferMessage(const CCOBJECTID*, CCFILEBLOB*) override { return 1; }
};

// Two participants ask for the same piece of a file: the piece's data is
// dropped only after the second send, so both get its bytes.
TEST(BlobTransferAlone, TwoRecipientsOfOnePieceBothGetItsBytes) {
  kernel::RunAsTask([] {
    static_cast<void>(SetAppFatalErrorHook(AppThrowFatalError));
    mdtest::TempDir dir("twofiles");
    const filetest::Bytes bytes = filetest::RandomBytes(5000);
    mdtest::WriteFile(dir / "f.bin", bytes);
    CBlobCache cache;
    static_cast<void>(CBlobCache::SetDefault(&cache));
    AnnouncingOm files;
    static_cast<void>(OmSetServices(&files));
    {
      RecordingOm om;
      CBlobTransferManager manager(&om, 1, 0xFFFFFFFF);
      CBlobTransferManager::SetEnabled(TRUE);
      CBlobTransferManager::SetPaused(FALSE);
      CCFILEANNOTATION rec(0, (dir / "f.bin").string().c_str(), 0, 0xFFFFFFFF);
      rec.SetFlags(kFileXferSending);
      ASSERT_EQ(rec.AddFirstBlob(&om.dict), 0);
      ASSERT_EQ(rec.GetFirstBlob()->PrepareData(), 0);
      // Follows GetFirstBlob and the preparation of the first, one-byte piece. The second piece
      // holds the other 4999 bytes of the file, so the expected bytes below start at offset 1.
      CCFILEBLOB* piece = rec.GetNextBlob();
      ASSERT_NE(piece, nullptr);
      ASSERT_EQ(piece->GetTotalSize(), 4999u);
      // Both sends are queued before the pump runs. If the data were dropped when the first send
      // finished, participant 3 or 2 would be left without it. Since the host is clear to send
      // throughout, a single OnTimer call serves both, with six chunks each.
      for (DWORD who : {2u, 3u}) ASSERT_EQ(manager.QueueBlobSend(who, piece->GetObjectId(), 0, 4999, 0), 0);
      EXPECT_EQ(manager.OnTimer(), 0);
      const std::vector<BYTE> expected(bytes.begin() + 1, bytes.end());
      EXPECT_EQ(om.sent[2], expected);
      EXPECT_EQ(om.sent[3], expected);
      EXPECT_EQ(piece->GetBlob()->GetHeldLength(), 0u);
    }
    static_cast<void>(OmSetServices(nullptr));
    static_cast<void>(CBlobCache::SetDefault(nullptr));
  });
}

}  // namespace
