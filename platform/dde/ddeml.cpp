// The DDE management library over posted window messages. What the
// instances of this program know (instances, string and data handles,
// conversations, waiting transactions) is one table under one mutex; the
// callbacks, posts and waits happen with it let go.
#include "platform/dde/ddeml.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dde/ddewire.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/task.h"
#include "platform/user/user.h"

namespace {

namespace wire = dde::wire;
using wire::Kind;
using wire::Packet;

// The hidden windows of instances that serve, and of client-only ones
// (never asked to connect).
constexpr char kServerClass[] = "MDDdeInstance";
constexpr char kClientClass[] = "MDDdeClient";
constexpr char kPacketMessage[] = "MDDdePacket";
// How long a connect waits for the servers' answers (milliseconds); a
// server answers as soon as its task reads its queue.
constexpr DWORD kConnectLimitMs = 5000;
// Data handles start above the values that stand for TRUE.
constexpr std::uintptr_t kFirstData = 0x10000;
// This is 16,777,216 bytes, the ceiling DdeCreateDataHandle and DdeAddData put on one handle.
// Bytes that go to a partner must also fit wire::kMaxData, which is checked where each packet is
// filled.
constexpr std::size_t kMaxLocalData = std::size_t{16} << 20;
// Conversations an instance keeps at once (a peer's connects beyond it are refused).
constexpr std::size_t kMaxConversations = 1024;
constexpr std::size_t kMaxServices = 64;

// One name shared by the instances of the program. refs counts the entries for this id over all
// the Instance::strings vectors, and the name goes when the last of them is released.
struct StringEntry {
  std::string text;
  std::uint32_t refs = 0;
};

// inst is the instance the bytes were made for. They go when that instance ends, unless appOwned
// is set; such an entry stays until DdeFreeDataHandle.
struct DataEntry {
  DWORD inst = 0;
  std::string bytes;
  UINT format = 0;
  bool appOwned = false;
};

// An advise link, kept at both ends. The server's copy tells DdePostAdvise what to send, and the
// client's copy tells OnAdvise what to let through to the callback. A warm link carries notice of
// a change without the data.
struct Link {
  std::string item;
  UINT format = 0;
  bool warm = false;
};

// One end of a conversation. When an instance connects to itself the table holds two of these, one
// with client set and one without, each naming the other in partnerConv.
struct Conv {
  DWORD inst = 0;
  bool client = false;
  std::uint64_t partnerWindow = 0;
  // The partner's own number for the conversation. On the server side it is 0 until the client's
  // confirm arrives, and 0 means there is no one to send a terminate to.
  std::uint64_t partnerConv = 0;
  std::uintptr_t service = 0;  // string handles the conversation holds
  std::uintptr_t topic = 0;
  // The service name as the client asked for it, which may differ from the one the server offered.
  // It is 0 after a connect without a service name, and DdeQueryConvInfo then falls back to
  // service.
  std::uintptr_t serviceReq = 0;
  // A client end is connected as soon as Accept makes it, a server end only from OnConfirm.
  // OnTerminate clears it before the disconnect callback runs.
  bool connected = false;
  DWORD user = 0;
  std::uintptr_t list = 0;
  std::vector<Link> links;
};

// A request that Await is waiting for. The message handlers only set flags and store the answer
// here; Await notices after each dispatched message and takes the record out.
struct Pending {
  std::uint64_t target = 0;  // the window that must answer
  std::uintptr_t conv = 0;   // 0 for a connect
  // The window timer that ends the wait. The requests of one connect share the number of the
  // first, so a single WM_TIMER gives up on them together.
  std::uint32_t timer = 0;
  bool done = false;
  bool timedOut = false;
  bool gone = false;  // the conversation or the instance ended meanwhile
  Packet answer;
};

struct Instance {
  PFNCALLBACK callback = nullptr;
  DWORD flags = 0;
  HTASK task = nullptr;
  HWND hwnd = nullptr;
  std::vector<std::string> services;
  bool filter = true;
  UINT lastError = DMLERR_NO_ERROR;
  std::map<std::uint32_t, Pending> pending;
  std::uint32_t nextRequest = 1;
  std::vector<std::uintptr_t> strings;  // one entry per reference held
};

struct ConvList {
  DWORD inst = 0;
  std::vector<std::uintptr_t> convs;
};

struct State {
  std::mutex mutex;
  UINT packetMessage = 0;
  std::once_flag setup;
  bool ready = false;
  // A std::map leaves its elements in place while others come and go, so a pointer from one of the
  // finders holds until that very entry is erased. This can happen as soon as the mutex is let go,
  // so look the entry up again after each unlock.
  std::map<DWORD, Instance> instances;
  DWORD nextInstance = 1;
  std::map<std::uintptr_t, StringEntry> strings;
  std::map<std::string, std::uintptr_t> byText;  // folded text
  std::uintptr_t nextString = 1;
  std::map<std::uintptr_t, DataEntry> data;
  std::uintptr_t nextData = kFirstData;
  std::map<std::uintptr_t, Conv> convs;
  std::uintptr_t nextConv = 1;
  std::map<std::uintptr_t, ConvList> lists;
  std::uintptr_t nextList = 1;
};

// The program's one table (never destroyed: tasks may end during exit).
State& S() {
  static State* s = new State;
  return *s;
}

using Lock = std::unique_lock<std::mutex>;

// Lowers byte by byte with the ANSI table. The result is the key in byText and the basis of name
// comparisons, while the text as first spelled is kept for display.
std::string Fold(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(kernel::AnsiLowerChar(static_cast<BYTE>(c)));
  return out;
}

bool SameName(std::string_view a, std::string_view b) { return Fold(a) == Fold(b); }

// Functions ending in Locked expect the caller to hold the mutex. It is not recursive, so while
// holding it nothing may be called that locks again, such as Post, Call, WindowOf or NameOf.
Instance* FindInstanceLocked(DWORD id) {
  auto it = S().instances.find(id);
  return it != S().instances.end() ? &it->second : nullptr;
}

// Walks the instances, since the table is keyed by id and a window message brings only the window.
// id is written only when an instance is found.
Instance* InstanceOfWindowLocked(HWND hwnd, DWORD* id) {
  for (auto& [key, in] : S().instances) {
    if (in.hwnd == hwnd) {
      *id = key;
      return &in;
    }
  }
  return nullptr;
}

std::uint64_t WindowValue(const Instance& in) { return HandleValue(in.hwnd); }

// ------------------------------------------------------------ string handles

std::uintptr_t AddStringLocked(Instance& in, std::string_view text) {
  // The result 0 means no name. Callers count on it: a wild connect has an empty service or topic,
  // an execute has no item, and Call then hands the callback a null string handle.
  if (text.empty() || text.size() > wire::kMaxName) return 0;
  State& s = S();
  const std::string key = Fold(text);
  auto it = s.byText.find(key);
  std::uintptr_t id = 0;
  // Names that differ only in case share one handle. After "Sales" has been added, "SALES" gives
  // the same id, and its text stays "Sales" for as long as the entry lives.
  if (it != s.byText.end()) {
    id = it->second;
  } else {
    id = s.nextString++;
    s.byText[key] = id;
    s.strings[id] = StringEntry{std::string(text), 0};
  }
  // A new entry starts with 0 references, so this one step is right for both a new and a known
  // name. The id is also noted in the instance, which keeps the two counts equal.
  ++s.strings[id].refs;
  in.strings.push_back(id);
  return id;
}

// Adds a reference for this instance to a string that exists, even one another instance made. Each
// success needs its own release.
bool KeepStringLocked(Instance& in, std::uintptr_t id) {
  auto it = S().strings.find(id);
  if (it == S().strings.end()) return false;
  ++it->second.refs;
  in.strings.push_back(id);
  return true;
}

// Drops one reference, and only one that this instance holds, so an instance can't release a name
// that others still use. If it holds the id twice, the first call leaves one entry and the name
// stays.
bool ReleaseStringLocked(Instance& in, std::uintptr_t id) {
  auto held = std::find(in.strings.begin(), in.strings.end(), id);
  if (id == 0 || held == in.strings.end()) return false;
  in.strings.erase(held);
  State& s = S();
  auto it = s.strings.find(id);
  if (it != s.strings.end() && --it->second.refs == 0) {
    // The key is computed from the entry's text, so byText has to be cleared before the entry
    // itself is erased.
    s.byText.erase(Fold(it->second.text));
    s.strings.erase(it);
  }
  return true;
}

// An unknown handle or 0 gives an empty text. Callers read that as a wildcard, a missing item or
// an unregistrable name, depending on where it was passed.
std::string TextLocked(std::uintptr_t id) {
  auto it = S().strings.find(id);
  return it != S().strings.end() ? it->second.text : std::string();
}

// ------------------------------------------------------------ data handles

std::uintptr_t AddDataLocked(DWORD inst, std::string bytes, UINT format, bool appOwned) {
  // Numbers are handed out upward from kFirstData, so a callback's plain answer of 1 is never
  // found in the data table.
  const std::uintptr_t id = S().nextData++;
  S().data[id] = DataEntry{inst, std::move(bytes), format, appOwned};
  return id;
}

DataEntry* FindDataLocked(HDDEDATA h) {
  auto it = S().data.find(HandleValue(h));
  return it != S().data.end() ? &it->second : nullptr;
}

// The bytes a callback answered with; the handle is freed unless the
// application owns it.
std::optional<std::string> TakeAnswerDataLocked(HDDEDATA h) {
  auto it = S().data.find(HandleValue(h));
  // No entry means the callback gave no data: it returned null, a plain TRUE or a handle already
  // freed. This differs from a handle with zero bytes, which gives an empty string.
  if (it == S().data.end()) return std::nullopt;
  // Copied and not moved, because an application-owned handle must keep its bytes for the next
  // use.
  std::string bytes = it->second.bytes;
  if (!it->second.appOwned) S().data.erase(it);
  return bytes;
}

// ------------------------------------------------------------ conversations

Conv* FindConvLocked(HCONV h) {
  auto it = S().convs.find(HandleValue(h));
  return it != S().convs.end() ? &it->second : nullptr;
}

// Client and server ends count alike. Only OnInitiate asks, so the limit turns away incoming
// connects and not the instance's own.
bool CountedOutLocked(DWORD inst) {
  const auto n = std::count_if(S().convs.begin(), S().convs.end(), [&](const auto& e) { return e.second.inst == inst; });
  return static_cast<std::size_t>(n) >= kMaxConversations;
}

std::uintptr_t AddConvLocked(DWORD inst, Instance& in, bool client, std::uint64_t partner, const std::string& service,
                             const std::string& topic) {
  // The new end takes its own references on both names, which RemoveConvLocked gives back. It
  // starts unconnected with partnerConv 0; Accept or OnConfirm fills in the rest.
  Conv c;
  c.inst = inst;
  c.client = client;
  c.partnerWindow = partner;
  c.service = AddStringLocked(in, service);
  c.topic = AddStringLocked(in, topic);
  const std::uintptr_t id = S().nextConv++;
  S().convs[id] = std::move(c);
  return id;
}

// Gives back the names, wakes the waits, leaves the list and only then erases the record, because
// c refers into it until the end. An id that is already gone is ignored, so two paths may both end
// the same conversation.
void RemoveConvLocked(std::uintptr_t id) {
  State& s = S();
  auto it = s.convs.find(id);
  if (it == s.convs.end()) return;
  Conv& c = it->second;
  if (Instance* in = FindInstanceLocked(c.inst)) {
    for (std::uintptr_t h : {c.service, c.topic, c.serviceReq}) {
      if (h != 0) ReleaseStringLocked(*in, h);
    }
    // A DdeClientTransaction on this conversation may be waiting further up the stack. The mark
    // lets its Await stop now instead of running on to the time limit.
    for (auto& [req, p] : in->pending) {
      if (p.conv == id) p.gone = true;
    }
  }
  if (auto l = s.lists.find(c.list); l != s.lists.end()) std::erase(l->second.convs, id);
  s.convs.erase(it);
}

// ------------------------------------------------------------ packets

bool Post(std::uint64_t window, const Packet& p) {
  // Takes the mutex itself, so the caller must not hold it. An empty encoding means the packet
  // could not be written, and nothing is posted.
  const std::string bytes = wire::Encode(p);
  if (bytes.empty()) return false;
  UINT msg = 0;
  {
    std::lock_guard lock(S().mutex);
    msg = S().packetMessage;
  }
  return user::PostBlockMessage(HandleFrom<HWND>(static_cast<std::uintptr_t>(window)), msg, 0, bytes) != FALSE;
}

// fromConv is 0 when this side never confirmed the conversation. The receiver compares that number
// only for a connected conversation, so the packet still ends a pending one.
void PostTerminate(std::uint64_t from, std::uint64_t fromConv, std::uint64_t window, std::uint64_t toConv) {
  Packet p;
  p.kind = Kind::kTerminate;
  p.fromWindow = from;
  p.fromConv = fromConv;
  p.toConv = toConv;
  if (!Post(window, p)) {
    // the partner is gone already
  }
}

// Does nothing when the instance has ended, so callers may report an error after a wait without
// checking first.
void SetErrorLocked(DWORD inst, UINT error) {
  if (Instance* in = FindInstanceLocked(inst)) in->lastError = error;
}

// ------------------------------------------------------------ callbacks

struct CallArgs {
  UINT type = 0;
  UINT format = 0;
  std::uintptr_t conv = 0;
  std::string hsz1;
  std::string hsz2;
  // Borrowed for the length of the call; Call copies the bytes into a handle of its own. Null
  // gives the callback no data handle, while an empty string gives it a handle of zero bytes.
  const std::string* data = nullptr;
  UINT dataFormat = 0;
  DWORD data1 = 0;
  DWORD data2 = 0;
};

// Calls the instance's callback with string handles (and a data handle)
// made for the call and freed after it; 0 when the instance has none.
HDDEDATA Call(DWORD inst, const CallArgs& a) {
  PFNCALLBACK callback = nullptr;
  std::uintptr_t h1 = 0, h2 = 0, hd = 0;
  {
    std::lock_guard lock(S().mutex);
    Instance* in = FindInstanceLocked(inst);
    if (in == nullptr || in->callback == nullptr) return nullptr;
    callback = in->callback;
    h1 = AddStringLocked(*in, a.hsz1);
    h2 = AddStringLocked(*in, a.hsz2);
    if (a.data != nullptr) hd = AddDataLocked(inst, *a.data, a.dataFormat, false);
  }
  // The callback runs without the mutex, since it will usually call back into the library, for
  // example DdeQueryString on the handles it just got. It may even end the instance, so in must
  // not be used past this point.
  const HDDEDATA result = callback(a.type, a.format, HandleFrom<HCONV>(a.conv), HandleFrom<HSZ>(h1),
                                   HandleFrom<HSZ>(h2), HandleFrom<HDDEDATA>(hd), a.data1, a.data2);
  std::lock_guard lock(S().mutex);
  // If the callback ended the instance, EndInstanceLocked has released these references already
  // and there is nothing to give back.
  if (Instance* in = FindInstanceLocked(inst)) {
    if (h1 != 0) ReleaseStringLocked(*in, h1);
    if (h2 != 0) ReleaseStringLocked(*in, h2);
  }
  // A callback may answer with the very handle it was given. That handle is left for the caller to
  // take the bytes from; otherwise it goes here, and one the callback freed itself is simply not
  // found.
  if (hd != 0 && HandleValue(result) != hd) S().data.erase(hd);
  return result;
}

// ------------------------------------------------------------ waiting

HWND WindowOf(DWORD inst) {
  std::lock_guard lock(S().mutex);
  Instance* in = FindInstanceLocked(inst);
  return in != nullptr ? in->hwnd : nullptr;
}

// The time limit of a wait starts before its first post, so that an
// answer can never come before the timer runs.
bool StartLimit(DWORD inst, std::uint32_t timer, DWORD limitMs) {
  // The timer's id is the number of the first request, which TimeOut compares with Pending::timer.
  // A limit of 0 becomes 1 ms, so even then a timer ends the wait.
  HWND hwnd = WindowOf(inst);
  return hwnd != nullptr && SetTimer(hwnd, timer, limitMs == 0 ? 1 : limitMs, nullptr) != 0;
}

// Reads the task's queue until every request is answered, the time limit
// (started with StartLimit for the first request) passes or the instance
// ends; the requests' records, taken out.
std::vector<Pending> Await(DWORD inst, const std::vector<std::uint32_t>& requests, bool timed) {
  // The window is fetched up front because the instance may be gone when the loop ends, while the
  // timer still has to be stopped if the window exists.
  HWND hwnd = WindowOf(inst);
  const UINT timer = requests.empty() ? 0 : requests.front();
  for (;;) {
    {
      std::lock_guard lock(S().mutex);
      Instance* in = FindInstanceLocked(inst);
      if (in == nullptr || requests.empty()) break;
      // The wait is over when each request has an outcome of its own. With three servers asked,
      // two answers and one failed post are enough. A record no longer in the table counts as
      // settled too.
      const bool over = std::all_of(requests.begin(), requests.end(), [&](std::uint32_t r) {
        auto it = in->pending.find(r);
        return it == in->pending.end() || it->second.done || it->second.timedOut || it->second.gone;
      });
      // Without a running timer nothing would be sure to end the loop, so an untimed call only
      // collects the records as they stand.
      if (over || !timed) break;
    }
    // No window filter: the task's other windows stay alive during the wait. It is also how an
    // instance answers its own connect, since the packet to its server window is dispatched by
    // this same loop. Handlers may start a wait of their own inside this one.
    MSG m;
    if (!GetMessage(&m, nullptr, 0, 0)) {
      // The quit message was taken from the queue here but is meant for the application's main
      // loop, so it is posted again before the wait is given up.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  if (timed && IsWindow(hwnd)) KillTimer(hwnd, timer);
  std::vector<Pending> out;
  std::lock_guard lock(S().mutex);
  Instance* in = FindInstanceLocked(inst);
  for (std::uint32_t r : requests) {
    // The record given back when the request can't be found, for instance because the instance
    // ended. out has one record for each request, in the same order, so DdeClientTransaction can
    // take front() without a check.
    Pending p;
    p.gone = true;
    if (in != nullptr) {
      if (auto it = in->pending.find(r); it != in->pending.end()) {
        p = std::move(it->second);
        in->pending.erase(it);
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

// Files the record before its packet is posted, so an answer finds it. A timer of 0 means the
// request's own number: the first of a connect, say 7, gets timer 7, and 8 and 9 are then passed 7
// as well.
std::uint32_t AddPendingLocked(Instance& in, std::uint64_t target, std::uintptr_t conv, std::uint32_t timer) {
  std::uint32_t r = in.nextRequest++;
  // When the counter wraps from 4294967295 it gives 0, which is skipped because 0 stands for no
  // timer given.
  if (r == 0) r = in.nextRequest++;
  Pending p;
  p.target = target;
  p.conv = conv;
  p.timer = timer == 0 ? r : timer;
  in.pending[r] = std::move(p);
  return r;
}

// ------------------------------------------------------------ connecting

struct Offer {
  std::uint64_t window = 0;
  wire::Pair pair;
};

// Asks every serving instance of the session; their offers in order.
std::vector<Offer> Initiate(DWORD inst, const std::string& service, const std::string& topic) {
  const std::vector<HWND> targets = user::FindWindows(kServerClass);
  std::vector<std::uint32_t> requests;
  std::vector<Packet> packets;
  {
    std::lock_guard lock(S().mutex);
    Instance* in = FindInstanceLocked(inst);
    if (in == nullptr) return {};
    const std::uint64_t self = WindowValue(*in);
    // The records and packets are all made under one lock, before the first post. requests,
    // packets and targets share their indexes, which the posting loop relies on.
    for (HWND t : targets) {
      const std::uint32_t r = AddPendingLocked(*in, HandleValue(t), 0, requests.empty() ? 0 : requests.front());
      requests.push_back(r);
      Packet p;
      p.kind = Kind::kInitiate;
      p.request = r;
      p.fromWindow = self;
      p.service = service;
      p.topic = topic;
      packets.push_back(std::move(p));
    }
  }
  const bool timed = !requests.empty() && StartLimit(inst, requests.front(), kConnectLimitMs);
  // If the timer could not be started nothing is posted, and Await returns at once with no
  // answers.
  for (std::size_t i = 0; i < targets.size() && timed; ++i) {
    // A window that can't be reached is marked as gone, or the connect would wait the full limit
    // for it.
    if (!Post(HandleValue(targets[i]), packets[i])) {
      std::lock_guard lock(S().mutex);
      if (Instance* in = FindInstanceLocked(inst)) in->pending[requests[i]].gone = true;
    }
  }
  std::vector<Offer> offers;
  // A server that refuses also answers, with no pairs, so it is done but adds no offer. A wild
  // connect may bring several pairs from one server, each becoming an offer of its own.
  for (const Pending& p : Await(inst, requests, timed)) {
    if (!p.done) continue;
    for (const wire::Pair& pair : p.answer.pairs) offers.push_back(Offer{p.target, pair});
  }
  return offers;
}

// Takes an offered conversation as a client conversation of the instance
// (telling the server); 0 when the instance ended meanwhile.
std::uintptr_t Accept(DWORD inst, const Offer& offer, const std::string& serviceReq, std::uintptr_t list) {
  std::uintptr_t id = 0;
  Packet p;
  {
    std::lock_guard lock(S().mutex);
    Instance* in = FindInstanceLocked(inst);
    if (in == nullptr) return 0;
    // The new id goes out in the confirm, which is how the server learns its partnerConv. The end
    // counts as connected before the server has read the packet, so this relies on later
    // transactions reaching the server's window behind the confirm.
    id = AddConvLocked(inst, *in, true, offer.window, offer.pair.service, offer.pair.topic);
    Conv& c = S().convs[id];
    c.partnerConv = offer.pair.conv;
    c.connected = true;
    c.serviceReq = AddStringLocked(*in, serviceReq);
    c.list = list;
    p.kind = Kind::kConfirm;
    p.fromWindow = WindowValue(*in);
    p.fromConv = id;
    p.toConv = offer.pair.conv;
  }
  // The server's window can't be reached, so the record just made is taken back and the caller may
  // try the next offer.
  if (!Post(offer.window, p)) {
    std::lock_guard lock(S().mutex);
    RemoveConvLocked(id);
    return 0;
  }
  return id;
}

// The server made a record for each pair it offered. No client end exists for this one, hence the
// 0 as its number; at the server the conversation is still unconnected, so it is dropped without a
// disconnect callback.
void Decline(DWORD inst, const Offer& offer) {
  std::uint64_t self = 0;
  {
    std::lock_guard lock(S().mutex);
    if (Instance* in = FindInstanceLocked(inst)) self = WindowValue(*in);
  }
  PostTerminate(self, 0, offer.window, offer.pair.conv);
}

// Call with the mutex held. The task must be the one that initialized the instance, because Await
// reads the current task's queue and the answers arrive at the instance's window. error is set
// only on failure.
bool Usable(DWORD inst, UINT* error) {
  Instance* in = FindInstanceLocked(inst);
  if (in == nullptr) {
    *error = DMLERR_DLL_NOT_INITIALIZED;
    return false;
  }
  if (in->task != GetCurrentTask()) {
    *error = DMLERR_DLL_USAGE;
    return false;
  }
  return true;
}

// Takes the mutex itself and returns a copy, which stays good when the handle is freed later.
std::string NameOf(HSZ h) {
  std::lock_guard lock(S().mutex);
  return TextLocked(HandleValue(h));
}

// ------------------------------------------------------------ the server side

void Answer(std::uint64_t self, const Packet& request, Packet answer) {
  // OnAnswer matches an answer by request number and by the window that was asked, so both go into
  // each answer here and the callers need not set them.
  answer.request = request.request;
  answer.fromWindow = self;
  if (!Post(request.fromWindow, answer)) {
    // the client went; its wait ends with it
  }
}

// The pairs of a wild connect's answer (an array of HSZPAIR ending with a
// pair of zeros).
std::vector<wire::Pair> PairsOf(HDDEDATA h) {
  std::vector<wire::Pair> pairs;
  std::lock_guard lock(S().mutex);
  std::optional<std::string> bytes = TakeAnswerDataLocked(h);
  if (!bytes) return pairs;
  // Only whole pairs are read: a block that holds two and a half gives at most two. The reading
  // also stops at a pair of zeros or at wire::kMaxPairs.
  for (std::size_t off = 0; off + sizeof(HSZPAIR) <= bytes->size() && pairs.size() < wire::kMaxPairs;
       off += sizeof(HSZPAIR)) {
    HSZPAIR hp;
    std::memcpy(&hp, bytes->data() + off, sizeof hp);
    if (hp.hszSvc == nullptr && hp.hszTopic == nullptr) break;
    // The 0 is a place for the conversation number, which OnInitiate fills in. A pair whose handle
    // names no string is left out, as a conversation needs both names.
    wire::Pair pair{0, TextLocked(HandleValue(hp.hszSvc)), TextLocked(HandleValue(hp.hszTopic))};
    if (!pair.service.empty() && !pair.topic.empty()) pairs.push_back(std::move(pair));
  }
  return pairs;
}

// Works in three steps: the instance's settings are checked under the mutex, the callback decides
// without it, and the conversations are made under it again after a fresh lookup, since the
// callback may have ended the instance.
void OnInitiate(DWORD inst, std::uint64_t self, const Packet& p) {
  Packet answer;
  answer.kind = Kind::kInitiateAnswer;
  const bool isSelf = p.fromWindow == self;
  bool refused = false;
  {
    std::lock_guard lock(S().mutex);
    Instance* in = FindInstanceLocked(inst);
    if (in == nullptr) return;
    // An empty service name is a wild connect and passes the filter. With the filter off, names
    // that were never registered reach the callback too.
    const bool registered = p.service.empty() || !in->filter ||
                            std::any_of(in->services.begin(), in->services.end(),
                                        [&](const std::string& s) { return SameName(s, p.service); });
    refused = (in->flags & APPCMD_CLIENTONLY) || (in->flags & CBF_FAIL_CONNECTIONS) ||
              (isSelf && (in->flags & CBF_FAIL_SELFCONNECTIONS)) || !registered || CountedOutLocked(inst);
  }
  if (refused) {
    // A refusal is answered as well, with no pairs. Silence would keep the client waiting until
    // its connect limit.
    Answer(self, p, answer);
    return;
  }
  std::vector<wire::Pair> pairs;
  CallArgs a;
  a.hsz1 = p.topic;
  a.hsz2 = p.service;
  a.data2 = isSelf ? 1 : 0;
  // Only a connect that names both service and topic asks a yes or no question. With either one
  // empty the callback is asked for a list of the pairs it would serve.
  if (!p.service.empty() && !p.topic.empty()) {
    a.type = XTYP_CONNECT;
    if (Call(inst, a) != nullptr) pairs.push_back(wire::Pair{0, p.service, p.topic});
  } else {
    a.type = XTYP_WILDCONNECT;
    pairs = PairsOf(Call(inst, a));
  }
  {
    std::lock_guard lock(S().mutex);
    Instance* in = FindInstanceLocked(inst);
    if (in == nullptr) return;
    for (wire::Pair& pair : pairs) {
      // Each accepted pair gets its server end now, so that the answer can carry its number. It
      // stays unconnected until the client confirms it or ends it with a terminate.
      pair.conv = AddConvLocked(inst, *in, false, p.fromWindow, pair.service, pair.topic);
      answer.pairs.push_back(pair);
    }
  }
  Answer(self, p, answer);
}

// The instance's conversation that a packet names, when it came from that
// conversation's partner.
Conv* PartnerConvLocked(DWORD inst, const Packet& p, bool client, bool confirmed) {
  Conv* c = FindConvLocked(HandleFrom<HCONV>(static_cast<std::uintptr_t>(p.toConv)));
  // Numbers run over all instances of the program, so the owner has to be checked. client is
  // needed for an instance connected to itself, where both ends have the same owner and the same
  // partner window.
  if (c == nullptr || c->inst != inst || c->client != client || c->partnerWindow != p.fromWindow) return nullptr;
  // The partner's number is known only after the confirm, so OnConfirm passes false here, and the
  // handlers of transactions and advises pass true.
  if (confirmed && (!c->connected || c->partnerConv != p.fromConv)) return nullptr;
  return c;
}

void OnConfirm(DWORD inst, std::uint64_t self, const Packet& p) {
  CallArgs a;
  bool notify = false;
  {
    std::lock_guard lock(S().mutex);
    Conv* c = PartnerConvLocked(inst, p, false, false);
    // A second confirm changes nothing and brings no second callback. A number of 0 names no
    // conversation, as ids start at 1.
    if (c == nullptr || c->connected || p.fromConv == 0) return;
    c->connected = true;
    c->partnerConv = p.fromConv;
    Instance* in = FindInstanceLocked(inst);
    // The flag only silences the callback; the conversation is connected by then either way.
    notify = in != nullptr && !(in->flags & CBF_SKIP_CONNECT_CONFIRMS);
    a.type = XTYP_CONNECT_CONFIRM;
    a.conv = static_cast<std::uintptr_t>(p.toConv);
    a.hsz1 = TextLocked(c->topic);
    a.hsz2 = TextLocked(c->service);
    a.data2 = p.fromWindow == self ? 1 : 0;
  }
  if (notify) Call(inst, a);
}

// The default covers both the start and the stop of an advise link.
UINT FailFlagOf(UINT type) {
  switch (type) {
    case XTYP_EXECUTE: return CBF_FAIL_EXECUTES;
    case XTYP_POKE: return CBF_FAIL_POKES;
    case XTYP_REQUEST: return CBF_FAIL_REQUESTS;
    default: return CBF_FAIL_ADVISES;
  }
}

// Runs a client's transaction through the callback; the answer packet.
Packet Serve(DWORD inst, const Packet& p, CallArgs a, bool& adviseStarted) {
  Packet answer;
  answer.kind = Kind::kAnswer;
  const UINT type = p.type & ~(XTYPF_NODATA | XTYPF_ACKREQ);
  a.type = type;
  a.format = p.format;
  a.hsz2 = p.item;
  switch (type) {
    case XTYP_EXECUTE:
    case XTYP_POKE: {
      // The callback gets a handle to a copy of the client's bytes. Of its answer only the
      // acknowledge and busy bits travel back, so a plain 0 reaches the client as not processed.
      a.data = &p.data;
      a.dataFormat = p.format;
      if (type == XTYP_EXECUTE) a.hsz2.clear();
      answer.status = static_cast<std::uint32_t>(HandleValue(Call(inst, a))) & (DDE_FACK | DDE_FBUSY);
      return answer;
    }
    case XTYP_REQUEST: {
      const HDDEDATA h = Call(inst, a);
      std::lock_guard lock(S().mutex);
      // Data longer than a packet may hold is treated like no data: the flag stays unset, and
      // Finish at the client reports DMLERR_NOTPROCESSED.
      if (std::optional<std::string> bytes = TakeAnswerDataLocked(h); bytes && bytes->size() <= wire::kMaxData) {
        answer.flags = wire::kHasData;
        answer.data = std::move(*bytes);
        answer.status = DDE_FACK;
      }
      return answer;
    }
    case XTYP_ADVSTART:
      adviseStarted = Call(inst, a) != nullptr;
      answer.status = adviseStarted ? 1 : 0;
      return answer;
    case XTYP_ADVSTOP:
      // The callback is only told. Its answer is not used, and the client hears that the link has
      // ended.
      Call(inst, a);
      answer.status = 1;
      return answer;
    default: return answer;
  }
}

// Checks under the mutex, runs the callback through Serve without it, then records the link before
// answering. A refused transaction gets an empty answer, so the client's wait ends at once.
void OnTransaction(DWORD inst, std::uint64_t self, const Packet& p) {
  CallArgs a;
  bool refused = false;
  {
    std::lock_guard lock(S().mutex);
    Conv* c = PartnerConvLocked(inst, p, false, true);
    Instance* in = FindInstanceLocked(inst);
    const UINT type = p.type & ~(XTYPF_NODATA | XTYPF_ACKREQ);
    refused = c == nullptr || in == nullptr || (in->flags & FailFlagOf(type));
    if (!refused) {
      a.conv = static_cast<std::uintptr_t>(p.toConv);
      a.hsz1 = TextLocked(c->topic);
    }
  }
  if (refused) {
    Packet answer;
    answer.kind = Kind::kAnswer;
    Answer(self, p, answer);
    return;
  }
  bool started = false;
  Packet answer = Serve(inst, p, a, started);
  const UINT type = p.type & ~(XTYPF_NODATA | XTYPF_ACKREQ);
  if (type == XTYP_ADVSTART || type == XTYP_ADVSTOP) {
    std::lock_guard lock(S().mutex);
    // Looked up again because the callback may have ended the conversation. Any link for the same
    // item and format goes first, so starting a hot link over a warm one leaves just the new one.
    if (Conv* c = PartnerConvLocked(inst, p, false, true)) {
      std::erase_if(c->links, [&](const Link& l) { return l.format == p.format && SameName(l.item, p.item); });
      if (started) c->links.push_back(Link{p.item, p.format, (p.type & XTYPF_NODATA) != 0});
    }
  }
  Answer(self, p, std::move(answer));
}

// ------------------------------------------------------------ the client side

void OnAnswer(DWORD inst, const Packet& p) {
  std::vector<wire::Pair> late;
  {
    std::lock_guard lock(S().mutex);
    Instance* in = FindInstanceLocked(inst);
    if (in == nullptr) return;
    auto it = in->pending.find(p.request);
    // The answer must come from the window that was asked and be the first one in time. Storing it
    // is all that happens here; the waiting Await sees done once this message has been handled.
    if (it != in->pending.end() && it->second.target == p.fromWindow && !it->second.done && !it->second.timedOut) {
      it->second.done = true;
      it->second.answer = p;
      return;
    }
    // Only late offers need work, since the server holds a record for each of them. Other late
    // answers are dropped.
    if (p.kind == Kind::kInitiateAnswer) late = p.pairs;
  }
  // Conversations offered after the connect gave up are ended again.
  for (const wire::Pair& pair : late) Decline(inst, Offer{p.fromWindow, pair});
}

void OnAdvise(DWORD inst, const Packet& p) {
  CallArgs a;
  {
    std::lock_guard lock(S().mutex);
    Conv* c = PartnerConvLocked(inst, p, true, true);
    if (c == nullptr) return;
    // The client's own link list decides. An update that was still on its way when the link was
    // stopped finds no match and is dropped.
    const bool linked = std::any_of(c->links.begin(), c->links.end(), [&](const Link& l) {
      return l.format == p.format && SameName(l.item, p.item);
    });
    if (!linked) return;
    a.type = XTYP_ADVDATA;
    a.format = p.format;
    a.conv = static_cast<std::uintptr_t>(p.toConv);
    a.hsz1 = TextLocked(c->topic);
    a.hsz2 = p.item;
  }
  // For a warm link data stays null, so the callback gets no data handle and learns only that the
  // item changed.
  if (!(p.flags & wire::kNoData)) {
    a.data = &p.data;
    a.dataFormat = p.format;
  }
  Call(inst, a);
}

// Serves both ends, so unlike the other handlers it does not look at client. The record outlives
// the callback, which can still query the handle, and is removed after it.
void OnTerminate(DWORD inst, std::uint64_t self, const Packet& p) {
  CallArgs a;
  bool notify = false;
  {
    std::lock_guard lock(S().mutex);
    Conv* c = FindConvLocked(HandleFrom<HCONV>(static_cast<std::uintptr_t>(p.toConv)));
    if (c == nullptr || c->inst != inst || c->partnerWindow != p.fromWindow) return;
    if (c->connected && c->partnerConv != p.fromConv) return;
    Instance* in = FindInstanceLocked(inst);
    if (in == nullptr) return;
    // An offer that was declined before its confirm ends here without a callback, as the
    // application was never told of it as connected.
    notify = c->connected && !(in->flags & CBF_SKIP_DISCONNECTS);
    a.type = XTYP_DISCONNECT;
    a.conv = static_cast<std::uintptr_t>(p.toConv);
    a.data2 = p.fromWindow == self ? 1 : 0;
    // Cleared before the callback, so a transaction tried from inside it fails with
    // DMLERR_NO_CONV_ESTABLISHED instead of waiting for a partner that has gone.
    c->connected = false;
    for (auto& [req, pend] : in->pending) {
      if (pend.conv == a.conv) pend.gone = true;
    }
  }
  if (notify) Call(inst, a);
  std::lock_guard lock(S().mutex);
  // By the number and not through c, since the callback may have removed the conversation itself.
  RemoveConvLocked(a.conv);
}

void Receive(HWND hwnd, const user::MessageBlock& block) {
  const std::optional<Packet> p = wire::Decode(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(block.bytes.data()), block.bytes.size()));
  // A packet names its sender's window, which must be of the program that posted it.
  if (!p || HIWORD(static_cast<DWORD>(p->fromWindow)) != block.senderPart || (p->fromWindow >> 32) != 0) return;
  // The window tells which instance the packet is for. The handlers get the id and not the
  // pointer, because each of them locks and looks up for itself.
  DWORD inst = 0;
  std::uint64_t self = 0;
  {
    std::lock_guard lock(S().mutex);
    Instance* in = InstanceOfWindowLocked(hwnd, &inst);
    if (in == nullptr) return;
    self = WindowValue(*in);
  }
  switch (p->kind) {
    case Kind::kInitiate: OnInitiate(inst, self, *p); return;
    case Kind::kInitiateAnswer:
    case Kind::kAnswer: OnAnswer(inst, *p); return;
    case Kind::kConfirm: OnConfirm(inst, self, *p); return;
    case Kind::kTransaction: OnTransaction(inst, self, *p); return;
    case Kind::kAdvise: OnAdvise(inst, *p); return;
    case Kind::kTerminate: OnTerminate(inst, self, *p); return;
  }
}

// Marks each request that shares the timer. Those already answered get the mark too, but the
// waiters look at done first, so a connect keeps the offers that came in time. Await stops the
// timer.
void TimeOut(HWND hwnd, WPARAM id) {
  std::lock_guard lock(S().mutex);
  DWORD inst = 0;
  Instance* in = InstanceOfWindowLocked(hwnd, &inst);
  if (in == nullptr) return;
  for (auto& [req, p] : in->pending) {
    if (p.timer == id) p.timedOut = true;
  }
}

// ------------------------------------------------------------ ending an instance

struct Goodbye {
  // Copied out of the table so that the terminates can be posted once the mutex is free and the
  // records are gone.
  std::uint64_t from = 0;
  std::uint64_t fromConv = 0;
  std::uint64_t window = 0;
  std::uint64_t toConv = 0;
};

// Forgets the instance and what it holds; the partners to tell.
std::vector<Goodbye> EndInstanceLocked(DWORD inst) {
  // The order matters: RemoveConvLocked gives names back through the instance, so the instance
  // must stay in the table until its conversations and strings are gone, and is erased last. Waits
  // further up the stack then find no instance and stop.
  State& s = S();
  std::vector<Goodbye> out;
  Instance* in = FindInstanceLocked(inst);
  if (in == nullptr) return out;
  const std::uint64_t self = WindowValue(*in);
  std::vector<std::uintptr_t> mine;
  // The ids are collected first, because RemoveConvLocked erases from the map this loop walks.
  for (const auto& [id, c] : s.convs) {
    if (c.inst != inst) continue;
    mine.push_back(id);
    if (c.connected || !c.client) out.push_back(Goodbye{self, c.connected ? id : 0, c.partnerWindow, c.partnerConv});
  }
  for (std::uintptr_t id : mine) RemoveConvLocked(id);
  std::erase_if(s.lists, [&](const auto& e) { return e.second.inst == inst; });
  std::erase_if(s.data, [&](const auto& e) { return e.second.inst == inst && !e.second.appOwned; });
  while (!in->strings.empty()) ReleaseStringLocked(*in, in->strings.back());
  s.instances.erase(inst);
  return out;
}

// Call without the mutex, since each post takes it.
void SayGoodbye(const std::vector<Goodbye>& partners) {
  for (const Goodbye& g : partners) {
    // An unconfirmed server conversation is unknown to the client.
    if (g.toConv != 0) PostTerminate(g.from, g.fromConv, g.window, g.toConv);
  }
}

LRESULT DdeWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  UINT packetMessage = 0;
  {
    std::lock_guard lock(S().mutex);
    packetMessage = S().packetMessage;
  }
  // Until SetUp has stored a number packetMessage is 0, which is also the value of WM_NULL;
  // without the second test that message would be taken for a packet.
  if (msg == packetMessage && packetMessage != 0) {
    if (std::optional<user::MessageBlock> block = user::TakeMessageBlock(hwnd, lParam)) Receive(hwnd, *block);
    return 0;
  }
  if (msg == WM_TIMER) {
    TimeOut(hwnd, wParam);
    return 0;
  }
  if (msg == WM_DESTROY) {
    // The task ends without DdeUninitialize: the partners are told all the same.
    std::vector<Goodbye> partners;
    {
      std::lock_guard lock(S().mutex);
      DWORD inst = 0;
      // After DdeUninitialize the instance is no longer in the table, so nothing is found here and
      // the partners are not told twice.
      if (InstanceOfWindowLocked(hwnd, &inst) != nullptr) partners = EndInstanceLocked(inst);
    }
    SayGoodbye(partners);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Runs the registration once for the program and remembers the outcome: after a failure ready
// stays false, and later calls report that without trying again.
bool SetUp() {
  State& s = S();
  std::call_once(s.setup, [&] {
    const UINT msg = RegisterWindowMessage(kPacketMessage);
    if (msg == 0) return;
    user::DeclareBlockMessage(msg);
    for (const char* name : {kServerClass, kClientClass}) {
      WNDCLASS wc;
      wc.style = CS_GLOBALCLASS;
      wc.lpfnWndProc = DdeWindowProc;
      wc.lpszClassName = name;
      if (RegisterClass(&wc) == 0) return;
    }
    std::lock_guard lock(s.mutex);
    // Set only when the message and both classes are in place, and under the mutex because the
    // window procedure reads it on other tasks.
    s.packetMessage = msg;
    s.ready = true;
  });
  std::lock_guard lock(s.mutex);
  return s.ready;
}

// The default stands for XTYP_ADVSTOP, as KnownClientType has let only the five client types
// through before a wait can time out.
UINT TimeoutError(UINT type) {
  switch (type & ~(XTYPF_NODATA | XTYPF_ACKREQ)) {
    case XTYP_EXECUTE: return DMLERR_EXECACKTIMEOUT;
    case XTYP_POKE: return DMLERR_POKEACKTIMEOUT;
    case XTYP_REQUEST: return DMLERR_DATAACKTIMEOUT;
    case XTYP_ADVSTART: return DMLERR_ADVACKTIMEOUT;
    default: return DMLERR_UNADVACKTIMEOUT;
  }
}

bool KnownClientType(UINT type) {
  switch (type & ~(XTYPF_NODATA | XTYPF_ACKREQ)) {
    case XTYP_EXECUTE: case XTYP_POKE: case XTYP_REQUEST: case XTYP_ADVSTART: case XTYP_ADVSTOP: return true;
    default: return false;
  }
}

}  // namespace

// ------------------------------------------------------------ instances

UINT DdeInitialize(LPDWORD pidInst, PFNCALLBACK pfnCallback, DWORD afCmd, DWORD /*ulRes*/) {
  if (pidInst == nullptr || pfnCallback == nullptr) return DMLERR_INVALIDPARAMETER;
  // A nonzero id means the instance exists and only its callback and flags change, which its own
  // task alone may do.
  if (*pidInst != 0) {
    std::lock_guard lock(S().mutex);
    Instance* in = FindInstanceLocked(*pidInst);
    if (in == nullptr || in->task != GetCurrentTask()) return DMLERR_INVALIDPARAMETER;
    in->callback = pfnCallback;
    // The client-only bit stays as it was first given, since it chose the class of the window. An
    // instance made as a client can't become a server here, nor the other way round.
    in->flags = (in->flags & APPCMD_CLIENTONLY) | (afCmd & ~APPCMD_CLIENTONLY);
    return DMLERR_NO_ERROR;
  }
  if (!SetUp()) return DMLERR_SYS_ERROR;
  const char* cls = (afCmd & APPCMD_CLIENTONLY) ? kClientClass : kServerClass;
  // Made before the mutex is taken: creating a window sends messages straight to DdeWindowProc,
  // which locks it. The handle is stored because packets carry it as the sender, and Receive
  // checks its high word.
  HWND hwnd = user::FullWindowHandle(CreateWindow(cls, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
  if (hwnd == nullptr) return DMLERR_SYS_ERROR;
  std::lock_guard lock(S().mutex);
  const DWORD id = S().nextInstance++;
  Instance& in = S().instances[id];
  in.callback = pfnCallback;
  in.flags = afCmd;
  in.task = GetCurrentTask();
  in.hwnd = hwnd;
  *pidInst = id;
  return DMLERR_NO_ERROR;
}

BOOL DdeUninitialize(DWORD idInst) {
  HWND hwnd = nullptr;
  std::vector<Goodbye> partners;
  {
    std::lock_guard lock(S().mutex);
    Instance* in = FindInstanceLocked(idInst);
    if (in == nullptr) return FALSE;
    hwnd = in->hwnd;
    partners = EndInstanceLocked(idInst);
  }
  SayGoodbye(partners);
  // The mutex must be free here, as destroying the window calls DdeWindowProc at once. A window
  // can be destroyed only by the thread that made it, so from another task a WM_CLOSE is posted
  // and the owner's default handling destroys it.
  if (!DestroyWindow(hwnd) && IsWindow(hwnd) && !PostMessage(hwnd, WM_CLOSE, 0, 0)) {
    // its task is gone, and the window with it
  }
  return TRUE;
}

// Reading clears the error, so a second call in a row gives DMLERR_NO_ERROR. An unknown id has no
// record to hold an error and gets its own code.
UINT DdeGetLastError(DWORD idInst) {
  std::lock_guard lock(S().mutex);
  Instance* in = FindInstanceLocked(idInst);
  if (in == nullptr) return DMLERR_DLL_NOT_INITIALIZED;
  const UINT e = in->lastError;
  in->lastError = DMLERR_NO_ERROR;
  return e;
}

// ------------------------------------------------------------ string handles

HSZ DdeCreateStringHandle(DWORD idInst, LPCSTR psz, int iCodePage) {
  std::lock_guard lock(S().mutex);
  Instance* in = FindInstanceLocked(idInst);
  if (in == nullptr) return nullptr;
  if (psz == nullptr || (iCodePage != 0 && iCodePage != CP_WINANSI)) {
    in->lastError = DMLERR_INVALIDPARAMETER;
    return nullptr;
  }
  // Looks one byte past the longest allowed name. A longer text thus comes out as kMaxName + 1 and
  // is refused, not cut short, and no more of the caller's memory is read than that.
  const std::uintptr_t id = AddStringLocked(*in, std::string_view(psz, ::strnlen(psz, wire::kMaxName + 1)));
  if (id == 0) in->lastError = DMLERR_INVALIDPARAMETER;
  return HandleFrom<HSZ>(id);
}

BOOL DdeFreeStringHandle(DWORD idInst, HSZ hsz) {
  std::lock_guard lock(S().mutex);
  Instance* in = FindInstanceLocked(idInst);
  return in != nullptr && ReleaseStringLocked(*in, HandleValue(hsz)) ? TRUE : FALSE;
}

BOOL DdeKeepStringHandle(DWORD idInst, HSZ hsz) {
  std::lock_guard lock(S().mutex);
  Instance* in = FindInstanceLocked(idInst);
  return in != nullptr && KeepStringLocked(*in, HandleValue(hsz)) ? TRUE : FALSE;
}

DWORD DdeQueryString(DWORD idInst, HSZ hsz, LPSTR psz, DWORD cchMax, int /*iCodePage*/) {
  std::lock_guard lock(S().mutex);
  if (FindInstanceLocked(idInst) == nullptr) return 0;
  auto it = S().strings.find(HandleValue(hsz));
  if (it == S().strings.end()) return 0;
  const std::string& text = it->second.text;
  // Without a buffer the length is returned, not counting the NUL, so a caller needs one byte more
  // than this.
  if (psz == nullptr) return static_cast<DWORD>(text.size());
  if (cchMax == 0) return 0;
  // cchMax includes the NUL. "Topic" with a cchMax of 4 is copied as "Top" and gives 3.
  const std::size_t n = std::min<std::size_t>(text.size(), cchMax - 1);
  std::memcpy(psz, text.data(), n);
  psz[n] = '\0';
  return static_cast<DWORD>(n);
}

// Equal names share a handle, so the first test settles most matches. The rest is ordered by
// folded text, and a handle that names nothing compares as an empty text, before any name.
int DdeCmpStringHandles(HSZ hsz1, HSZ hsz2) {
  if (hsz1 == hsz2) return 0;
  std::string a, b;
  {
    std::lock_guard lock(S().mutex);
    a = Fold(TextLocked(HandleValue(hsz1)));
    b = Fold(TextLocked(HandleValue(hsz2)));
  }
  if (a == b) return 0;
  return a < b ? -1 : 1;
}

// ------------------------------------------------------------ data handles

HDDEDATA DdeCreateDataHandle(DWORD idInst, LPBYTE pSrc, DWORD cb, DWORD cbOff, HSZ /*hszItem*/, UINT wFmt,
                             UINT afCmd) {
  std::lock_guard lock(S().mutex);
  Instance* in = FindInstanceLocked(idInst);
  if (in == nullptr) return nullptr;
  if (cb > kMaxLocalData) {
    in->lastError = DMLERR_MEMORY_ERROR;
    return nullptr;
  }
  std::string bytes(cb, '\0');
  // Here cbOff is an offset into the caller's buffer, while in DdeAddData it is one into the
  // handle. Without a source the handle holds cb zero bytes, to be filled later.
  if (pSrc != nullptr && cb > 0) std::memcpy(bytes.data(), pSrc + cbOff, cb);
  return HandleFrom<HDDEDATA>(AddDataLocked(idInst, std::move(bytes), wFmt, (afCmd & HDATA_APPOWNED) != 0));
}

HDDEDATA DdeAddData(HDDEDATA hData, LPBYTE pSrc, DWORD cb, DWORD cbOff) {
  std::lock_guard lock(S().mutex);
  DataEntry* d = FindDataLocked(hData);
  // The sum is made in 64 bits so that it can't wrap: an offset of 4294967295 with 2 bytes is
  // 4294967297 and refused, where 32 bits would give 1.
  if (d == nullptr || pSrc == nullptr || std::uint64_t{cbOff} + cb > kMaxLocalData) return nullptr;
  // Grows the data to fit and never shrinks it. Writing 4 bytes at offset 20 of a 10 byte handle
  // makes 24 bytes, with zeros from 10 to 19. Growing may move the bytes, so pointers from
  // DdeAccessData must be fetched again.
  if (d->bytes.size() < std::size_t{cbOff} + cb) d->bytes.resize(std::size_t{cbOff} + cb, '\0');
  if (cb > 0) std::memcpy(d->bytes.data() + cbOff, pSrc, cb);
  return hData;
}

DWORD DdeGetData(HDDEDATA hData, LPBYTE pDst, DWORD cbMax, DWORD cbOff) {
  std::lock_guard lock(S().mutex);
  DataEntry* d = FindDataLocked(hData);
  if (d == nullptr) return 0;
  if (pDst == nullptr) return static_cast<DWORD>(d->bytes.size());
  if (cbOff >= d->bytes.size()) return 0;
  // Copies what is left from the offset on: for 10 bytes, an offset of 8 and room for 5, that is
  // 2.
  const std::size_t n = std::min<std::size_t>(cbMax, d->bytes.size() - cbOff);
  if (n > 0) std::memcpy(pDst, d->bytes.data() + cbOff, n);
  return static_cast<DWORD>(n);
}

// The pointer leads into the table's own string and is used without the mutex. It holds until the
// handle is freed or grown.
LPBYTE DdeAccessData(HDDEDATA hData, LPDWORD pcbDataSize) {
  std::lock_guard lock(S().mutex);
  DataEntry* d = FindDataLocked(hData);
  if (d == nullptr) return nullptr;
  if (pcbDataSize != nullptr) *pcbDataSize = static_cast<DWORD>(d->bytes.size());
  // A handle with no bytes still gives a pointer, to one NUL the string keeps.
  return reinterpret_cast<LPBYTE>(d->bytes.data());
}

// Accesses are not counted, so there is nothing to undo and the answer only tells whether the
// handle exists.
BOOL DdeUnaccessData(HDDEDATA hData) {
  std::lock_guard lock(S().mutex);
  return FindDataLocked(hData) != nullptr ? TRUE : FALSE;
}

// Frees application-owned handles as well; for those this is the only way out of the table.
BOOL DdeFreeDataHandle(HDDEDATA hData) {
  std::lock_guard lock(S().mutex);
  return S().data.erase(HandleValue(hData)) != 0 ? TRUE : FALSE;
}

// ------------------------------------------------------------ service names

HDDEDATA DdeNameService(DWORD idInst, HSZ hsz1, HSZ /*hsz2*/, UINT afCmd) {
  std::lock_guard lock(S().mutex);
  Instance* in = FindInstanceLocked(idInst);
  if (in == nullptr) return nullptr;
  if (in->flags & APPCMD_CLIENTONLY) {
    in->lastError = DMLERR_DLL_USAGE;
    return nullptr;
  }
  const std::string name = TextLocked(HandleValue(hsz1));
  if ((afCmd & DNS_REGISTER) && (name.empty() || in->services.size() >= kMaxServices)) {
    in->lastError = DMLERR_INVALIDPARAMETER;
    return nullptr;
  }
  auto same = [&](const std::string& s) { return SameName(s, name); };
  if (afCmd & DNS_REGISTER) {
    if (std::none_of(in->services.begin(), in->services.end(), same)) in->services.push_back(name);
  }
  if (afCmd & DNS_UNREGISTER) {
    // Unregistering with a null handle means all names. A handle that names no string matches
    // nothing, because an empty name can't be registered.
    if (hsz1 == nullptr) {
      in->services.clear();
    } else {
      std::erase_if(in->services, same);
    }
  }
  if (afCmd & DNS_FILTERON) in->filter = true;
  if (afCmd & DNS_FILTEROFF) in->filter = false;
  // Stands for TRUE and is not a data handle, so there is nothing to free.
  return HandleFrom<HDDEDATA>(1);
}

// ------------------------------------------------------------ conversations

HCONV DdeConnect(DWORD idInst, HSZ hszService, HSZ hszTopic, CONVCONTEXT* /*pCC*/) {
  {
    std::lock_guard lock(S().mutex);
    UINT error = 0;
    if (!Usable(idInst, &error)) {
      SetErrorLocked(idInst, error);
      return nullptr;
    }
  }
  // The names are copied before the wait, since messages handled meanwhile may free the string
  // handles.
  const std::string service = NameOf(hszService);
  const std::vector<Offer> offers = Initiate(idInst, service, NameOf(hszTopic));
  std::uintptr_t conv = 0;
  // The first offer that can be confirmed wins. If its server has gone Accept gives 0 and the next
  // one is tried; offers after the winner are declined so that their servers drop the records they
  // made.
  for (const Offer& o : offers) {
    if (conv == 0) {
      conv = Accept(idInst, o, service, 0);
    } else {
      Decline(idInst, o);
    }
  }
  if (conv == 0) {
    std::lock_guard lock(S().mutex);
    SetErrorLocked(idInst, DMLERR_NO_CONV_ESTABLISHED);
  }
  return HandleFrom<HCONV>(conv);
}

HCONVLIST DdeConnectList(DWORD idInst, HSZ hszService, HSZ hszTopic, HCONVLIST hConvList, CONVCONTEXT* /*pCC*/) {
  std::uintptr_t list = HandleValue(hConvList);
  {
    std::lock_guard lock(S().mutex);
    UINT error = 0;
    if (!Usable(idInst, &error)) {
      SetErrorLocked(idInst, error);
      return nullptr;
    }
    auto it = S().lists.find(list);
    // A list passed in is extended and must belong to this instance. With 0 a new one is made
    // before the wait, so that accepted conversations have a list to join.
    if (list != 0 && (it == S().lists.end() || it->second.inst != idInst)) {
      SetErrorLocked(idInst, DMLERR_INVALIDPARAMETER);
      return nullptr;
    }
    if (list == 0) {
      list = S().nextList++;
      S().lists[list] = ConvList{idInst, {}};
    }
  }
  const std::string service = NameOf(hszService);
  for (const Offer& o : Initiate(idInst, service, NameOf(hszTopic))) {
    bool known = false;
    {
      std::lock_guard lock(S().mutex);
      // Looked up on each round, because the instance and its lists may have ended while the
      // offers were awaited or handled.
      auto it = S().lists.find(list);
      if (it == S().lists.end()) return nullptr;
      for (std::uintptr_t id : it->second.convs) {
        const Conv& c = S().convs[id];
        // A server already in the list under the same service and topic is not connected twice.
        // Its new offer is declined, and the conversation in the list stays as it is.
        known = known || (c.partnerWindow == o.window && SameName(TextLocked(c.service), o.pair.service) &&
                          SameName(TextLocked(c.topic), o.pair.topic));
      }
    }
    if (known) {
      Decline(idInst, o);
      continue;
    }
    if (const std::uintptr_t conv = Accept(idInst, o, service, list)) {
      std::lock_guard lock(S().mutex);
      auto it = S().lists.find(list);
      if (it != S().lists.end()) it->second.convs.push_back(conv);
    }
  }
  std::lock_guard lock(S().mutex);
  auto it = S().lists.find(list);
  if (it == S().lists.end()) return nullptr;
  // Only a list made by this call is dropped when empty. A list the caller brought is given back
  // even if nothing was added, and its handle stays good.
  if (it->second.convs.empty() && hConvList == nullptr) {
    S().lists.erase(it);
    SetErrorLocked(idInst, DMLERR_NO_CONV_ESTABLISHED);
    return nullptr;
  }
  return HandleFrom<HCONVLIST>(list);
}

HCONV DdeQueryNextServer(HCONVLIST hConvList, HCONV hConvPrev) {
  std::lock_guard lock(S().mutex);
  auto it = S().lists.find(HandleValue(hConvList));
  if (it == S().lists.end()) return nullptr;
  const auto& convs = it->second.convs;
  auto at = convs.begin();
  // A null hConvPrev starts at the first conversation. One that has left the list gives null, so a
  // caller that disconnects while walking must ask for the next one first.
  if (hConvPrev != nullptr) {
    at = std::find(convs.begin(), convs.end(), HandleValue(hConvPrev));
    if (at == convs.end()) return nullptr;
    ++at;
  }
  return at != convs.end() ? HandleFrom<HCONV>(*at) : nullptr;
}

BOOL DdeDisconnect(HCONV hConv) {
  std::uint64_t from = 0, window = 0, toConv = 0;
  {
    std::lock_guard lock(S().mutex);
    Conv* c = FindConvLocked(hConv);
    if (c == nullptr) return FALSE;
    Instance* in = FindInstanceLocked(c->inst);
    if (in == nullptr) return FALSE;
    from = WindowValue(*in);
    window = c->partnerWindow;
    // The partner is told only while it may still hold its end. A client end already terminated
    // gives 0, and so does a server end whose client has not confirmed.
    toConv = c->connected || !c->client ? c->partnerConv : 0;
    // Removed before the post, and the instance's own callback is not called; only the partner
    // sees a disconnect.
    RemoveConvLocked(HandleValue(hConv));
  }
  if (toConv != 0) PostTerminate(from, HandleValue(hConv), window, toConv);
  return TRUE;
}

BOOL DdeDisconnectList(HCONVLIST hConvList) {
  std::vector<std::uintptr_t> convs;
  {
    std::lock_guard lock(S().mutex);
    auto it = S().lists.find(HandleValue(hConvList));
    if (it == S().lists.end()) return FALSE;
    // Copied and erased first, because DdeDisconnect takes the mutex itself and would otherwise be
    // changing this same list.
    convs = it->second.convs;
    S().lists.erase(it);
  }
  for (std::uintptr_t c : convs) {
    if (!DdeDisconnect(HandleFrom<HCONV>(c))) {
      // ended by its partner meanwhile
    }
  }
  return TRUE;
}

UINT DdeQueryConvInfo(HCONV hConv, DWORD idTransaction, CONVINFO* pConvInfo) {
  if (pConvInfo == nullptr || pConvInfo->cb == 0) return 0;
  CONVINFO ci;
  {
    std::lock_guard lock(S().mutex);
    Conv* c = FindConvLocked(hConv);
    if (c == nullptr) return 0;
    Instance* in = FindInstanceLocked(c->inst);
    if (in == nullptr) return 0;
    if (idTransaction != QID_SYNC) {
      in->lastError = DMLERR_UNFOUND_QUEUE_ID;
      return 0;
    }
    const bool self = c->partnerWindow == WindowValue(*in);
    ci.hUser = c->user;
    // The partner's number is given only when the instance talks to itself; in other cases it is
    // the partner's own number and this call gives none.
    ci.hConvPartner = self ? HandleFrom<HCONV>(static_cast<std::uintptr_t>(c->partnerConv)) : nullptr;
    ci.hszSvcPartner = HandleFrom<HSZ>(c->service);
    ci.hszServiceReq = HandleFrom<HSZ>(c->serviceReq != 0 ? c->serviceReq : c->service);
    ci.hszTopic = HandleFrom<HSZ>(c->topic);
    ci.wStatus = ST_ISLOCAL | (c->connected ? ST_CONNECTED : ST_TERMINATED) | (c->client ? ST_CLIENT : 0) |
                 (self ? ST_ISSELF : 0) | (c->links.empty() ? 0 : ST_ADVISE) | (c->list != 0 ? ST_INLIST : 0);
    ci.wConvst = c->connected ? XST_CONNECTED : XST_NULL;
    ci.wLastError = in->lastError;
    ci.hConvList = HandleFrom<HCONVLIST>(c->list);
    ci.hwnd = in->hwnd;
    ci.hwndPartner = HandleFrom<HWND>(static_cast<std::uintptr_t>(c->partnerWindow));
  }
  // The caller's cb says how large its structure is. With a cb of 20 just the first 20 bytes are
  // written, and both the cb in the result and the return value say 20.
  const std::size_t n = std::min<std::size_t>(pConvInfo->cb, sizeof ci);
  ci.cb = static_cast<DWORD>(n);
  std::memcpy(static_cast<void*>(pConvInfo), &ci, n);
  return static_cast<UINT>(n);
}

BOOL DdeSetUserHandle(HCONV hConv, DWORD id, DWORD hUser) {
  std::lock_guard lock(S().mutex);
  Conv* c = FindConvLocked(hConv);
  if (c == nullptr || id != QID_SYNC) return FALSE;
  c->user = hUser;
  return TRUE;
}

// ------------------------------------------------------------ transactions

namespace {

// The data of a transaction: a data handle's bytes (freed unless the
// application owns it) or a copy of the caller's.
std::optional<std::string> TransactionData(LPBYTE pData, DWORD cbData) {
  // A length of all ones marks pData as a data handle and not a pointer.
  if (cbData == 0xFFFFFFFF) {
    std::lock_guard lock(S().mutex);
    return TakeAnswerDataLocked(reinterpret_cast<HDDEDATA>(pData));
  }
  // Null with length 0 is empty data and allowed. Null with any other length gives nothing, which
  // the caller reports as an invalid parameter.
  if (pData == nullptr) return cbData == 0 ? std::optional<std::string>(std::string()) : std::nullopt;
  return std::string(reinterpret_cast<const char*>(pData), cbData);
}

HDDEDATA Finish(DWORD inst, std::uintptr_t conv, UINT type, const Packet& p, UINT fmt, const std::string& item,
                LPDWORD pdwResult) {
  const UINT base = type & ~(XTYPF_NODATA | XTYPF_ACKREQ);
  // The raw status is passed on even when the transaction failed, so the caller can tell busy from
  // refused.
  if (pdwResult != nullptr) *pdwResult = p.status;
  std::lock_guard lock(S().mutex);
  auto fail = [&](UINT error) {
    SetErrorLocked(inst, error);
    return nullptr;
  };
  switch (base) {
    case XTYP_EXECUTE:
    case XTYP_POKE:
      if (p.status & DDE_FACK) return HandleFrom<HDDEDATA>(1);
      return fail((p.status & DDE_FBUSY) ? DMLERR_BUSY : DMLERR_NOTPROCESSED);
    case XTYP_REQUEST:
      if (!(p.flags & wire::kHasData)) return fail(DMLERR_NOTPROCESSED);
      // The new handle belongs to the instance. The caller frees it, or it goes when the instance
      // ends.
      return HandleFrom<HDDEDATA>(AddDataLocked(inst, p.data, fmt, false));
    case XTYP_ADVSTART: {
      if (p.status == 0) return fail(DMLERR_NOTPROCESSED);
      auto it = S().convs.find(conv);
      // The conversation may have ended between the answer and this point, and the link is then
      // simply not kept. Otherwise the entry made here is what lets OnAdvise pass updates on.
      if (it != S().convs.end()) {
        auto& links = it->second.links;
        std::erase_if(links, [&](const Link& l) { return l.format == fmt && SameName(l.item, item); });
        links.push_back(Link{item, fmt, (type & XTYPF_NODATA) != 0});
      }
      return HandleFrom<HDDEDATA>(1);
    }
    // Reached for XTYP_ADVSTOP. The link is forgotten whatever the server's status says.
    default: {
      auto it = S().convs.find(conv);
      if (it != S().convs.end()) {
        std::erase_if(it->second.links,
                      [&](const Link& l) { return l.format == fmt && SameName(l.item, item); });
      }
      return HandleFrom<HDDEDATA>(1);
    }
  }
}

}  // namespace

HDDEDATA DdeClientTransaction(LPBYTE pData, DWORD cbData, HCONV hConv, HSZ hszItem, UINT wFmt, UINT wType,
                              DWORD dwTimeout, LPDWORD pdwResult) {
  if (pdwResult != nullptr) *pdwResult = 0;
  DWORD inst = 0;
  std::uint32_t request = 0;
  std::uint64_t target = 0;
  Packet p;
  {
    // The first of several short locks: check and fill the packet, take the data, file the
    // request, then post and wait with the mutex free. c is not used after this block; the values
    // needed later are copied out.
    std::lock_guard lock(S().mutex);
    Conv* c = FindConvLocked(hConv);
    if (c == nullptr) return nullptr;
    inst = c->inst;
    UINT error = 0;
    if (!Usable(inst, &error)) {
      SetErrorLocked(inst, error);
      return nullptr;
    }
    const UINT base = wType & ~(XTYPF_NODATA | XTYPF_ACKREQ);
    const std::string item = TextLocked(HandleValue(hszItem));
    // Only an execute goes without an item; the other types need a name that is not empty.
    const bool needsItem = base != XTYP_EXECUTE;
    if (!c->client || !c->connected) {
      SetErrorLocked(inst, DMLERR_NO_CONV_ESTABLISHED);
      return nullptr;
    }
    if (dwTimeout == TIMEOUT_ASYNC || !KnownClientType(wType) || (needsItem && item.empty())) {
      SetErrorLocked(inst, DMLERR_INVALIDPARAMETER);
      return nullptr;
    }
    p.kind = Kind::kTransaction;
    // The instance is there: Usable has just found it under this same lock.
    p.fromWindow = WindowValue(*FindInstanceLocked(inst));
    p.fromConv = HandleValue(hConv);
    p.toConv = c->partnerConv;
    p.type = wType;
    p.format = wFmt;
    p.item = item;
    target = c->partnerWindow;
  }
  const UINT base = wType & ~(XTYPF_NODATA | XTYPF_ACKREQ);
  if (base == XTYP_EXECUTE || base == XTYP_POKE) {
    // Taken only after the checks above, so a call refused there leaves the caller's data handle
    // alone. From here on a handle the application does not own is used up, even if the post
    // fails.
    std::optional<std::string> data = TransactionData(pData, cbData);
    if (!data || data->size() > wire::kMaxData) {
      std::lock_guard lock(S().mutex);
      SetErrorLocked(inst, data ? DMLERR_MEMORY_ERROR : DMLERR_INVALIDPARAMETER);
      return nullptr;
    }
    p.data = std::move(*data);
  }
  {
    std::lock_guard lock(S().mutex);
    Instance* in = FindInstanceLocked(inst);
    if (in == nullptr) return nullptr;
    // Filed before the timer and the post, so that both the answer and the time limit find a
    // record.
    request = AddPendingLocked(*in, target, HandleValue(hConv), 0);
    p.request = request;
  }
  const bool timed = StartLimit(inst, request, dwTimeout);
  if (!timed || !Post(target, p)) {
    // Await will not run on this path, so the timer and the pending record are cleared away here.
    if (timed && !KillTimer(WindowOf(inst), request)) {
      // the instance ended meanwhile
    }
    std::lock_guard lock(S().mutex);
    if (Instance* in = FindInstanceLocked(inst)) in->pending.erase(request);
    SetErrorLocked(inst, timed ? DMLERR_POSTMSG_FAILED : DMLERR_SYS_ERROR);
    return nullptr;
  }
  const Pending done = std::move(Await(inst, {request}, true).front());
  if (!done.done) {
    std::lock_guard lock(S().mutex);
    // Without a timeout the wait ended because the conversation or the instance went, or because
    // the task was told to quit.
    SetErrorLocked(inst, done.timedOut ? TimeoutError(wType) : DMLERR_NO_CONV_ESTABLISHED);
    return nullptr;
  }
  return Finish(inst, HandleValue(hConv), wType, done.answer, wFmt, p.item, pdwResult);
}

BOOL DdePostAdvise(DWORD idInst, HSZ hszTopic, HSZ hszItem) {
  struct Feed {
    std::uintptr_t conv;
    std::uint64_t window;
    Packet packet;
    std::string topic;
    bool warm;
  };
  // A snapshot of what to send, taken under the mutex. The callbacks below run without it and may
  // end conversations or links, so the loop works on these copies and not on the table.
  std::vector<Feed> feeds;
  {
    std::lock_guard lock(S().mutex);
    Instance* in = FindInstanceLocked(idInst);
    if (in == nullptr) return FALSE;
    const std::string topic = TextLocked(HandleValue(hszTopic));
    const std::string item = TextLocked(HandleValue(hszItem));
    const std::uint64_t self = WindowValue(*in);
    for (const auto& [id, c] : S().convs) {
      if (c.inst != idInst || c.client || !c.connected) continue;
      // A null topic matches each conversation and a null item each link, so one call can refresh
      // all that the instance serves.
      if (hszTopic != nullptr && !SameName(TextLocked(c.topic), topic)) continue;
      for (const Link& l : c.links) {
        if (hszItem != nullptr && !SameName(l.item, item)) continue;
        Packet p;
        p.kind = Kind::kAdvise;
        p.fromWindow = self;
        p.fromConv = id;
        p.toConv = c.partnerConv;
        p.format = l.format;
        p.item = l.item;
        p.flags = l.warm ? wire::kNoData : 0;
        feeds.push_back(Feed{id, c.partnerWindow, std::move(p), TextLocked(c.topic), l.warm});
      }
    }
  }
  // Becomes data1 of the callback, the number of feeds still to come: three hot links see 2, 1 and
  // 0. Warm links are counted as well although they bring no callback.
  DWORD remaining = static_cast<DWORD>(feeds.size());
  for (Feed& f : feeds) {
    --remaining;
    if (!f.warm) {
      CallArgs a;
      a.type = XTYP_ADVREQ;
      a.format = f.packet.format;
      a.conv = f.conv;
      a.hsz1 = f.topic;
      a.hsz2 = f.packet.item;
      a.data1 = remaining;
      const HDDEDATA h = Call(idInst, a);
      // Held only to the end of this block, which matters because the Post below locks again.
      std::lock_guard lock(S().mutex);
      std::optional<std::string> bytes = TakeAnswerDataLocked(h);
      // No data for this link, or too much for a packet: this client gets nothing this time and
      // the loop goes on with the others.
      if (!bytes || bytes->size() > wire::kMaxData) continue;
      f.packet.data = std::move(*bytes);
    }
    if (!Post(f.window, f.packet)) {
      std::lock_guard lock(S().mutex);
      SetErrorLocked(idInst, DMLERR_POSTMSG_FAILED);
    }
  }
  return TRUE;
}
