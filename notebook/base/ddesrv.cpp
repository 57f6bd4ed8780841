// The DDE server library: tables, the DDE callback and its dispatcher, the
// System items, the execute parser and the per-conversation result item.
#include "notebook/base/ddesrv.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "notebook/base/memmgr.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/task.h"
#include "platform/user/clipboard.h"

namespace {

// The format id passed to TextData's handles and compared in SystemItemRequest, so the built-in
// items and the result items are served as text alone.
constexpr UINT CF_TEXT_FORMAT = 1;
constexpr WORD kTextOnly[] = {CF_TEXT_FORMAT, 0};
constexpr int kMaxFormats = 128;
constexpr char kSystem[] = "System";
constexpr char kResult[] = "Result";

struct Conversation {
  Conversation* pNext;
  HCONV hConv;
  HSZ hszTopic;
  DDESRVITEM* pResult;
};

// The server of the task that started it.
struct ServerState {
  LPCSTR service = nullptr;
  HSZ hszService = nullptr;
  DWORD inst = 0;
  PFNCALLBACK fallback = nullptr;
  DDESRVTOPIC* topics = nullptr;
  Conversation* conversations = nullptr;
};

// State is looked up per task on each call, so an entry point called from a task that did not run
// DdeSrvInit finds inst 0 there and registers nothing.
ServerState& St() { return kernel::TaskState<ServerState>(); }

// Zero-filling takes the place of a constructor: list links, handles and callbacks start out null,
// which the tests throughout this code rely on. It suits plain structs alone, since MmFree later
// releases the block without running a destructor, and sizeof(T) has to fit in a WORD.
template <class T>
T* NewRecord() {
  void* p = MmAlloc(static_cast<WORD>(sizeof(T)), MM_NOASK);
  if (p != nullptr) std::memset(p, 0, sizeof(T));
  return static_cast<T*>(p);
}

bool SameText(LPCSTR a, LPCSTR b) { return a != nullptr && b != nullptr && lstrcmpi(a, b) == 0; }

// Compares a slice of the execute string, which has no terminator of its own, so the lengths are
// checked first and lstrcmpi cannot be used. The casts to unsigned char keep characters above 127
// from reaching tolower as negative values, which would be undefined.
bool SameAscii(std::string_view a, LPCSTR b) {
  if (b == nullptr || a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

DDESRVTOPIC* FindTopic(LPCSTR name) {
  for (DDESRVTOPIC* t = St().topics; t != nullptr; t = t->pNext) {
    if (SameText(t->lpszName, name)) return t;
  }
  return nullptr;
}

DDESRVTOPIC* FindTopicByHsz(HSZ hsz) {
  if (hsz == nullptr) return nullptr;
  for (DDESRVTOPIC* t = St().topics; t != nullptr; t = t->pNext) {
    if (DdeCmpStringHandles(t->hszName, hsz) == 0) return t;
  }
  return nullptr;
}

// Items every conversation sees (result items of other conversations are
// not theirs).
DDESRVITEM* FindItem(DDESRVTOPIC* t, LPCSTR name, HCONV conv) {
  for (DDESRVITEM* i = t->pItems; i != nullptr; i = i->pNext) {
    if (SameText(i->lpszName, name) && (i->hConvOwner == nullptr || i->hConvOwner == conv)) return i;
  }
  return nullptr;
}

// A conversation's own result item hides a shared item of the same name, wherever the two stand in
// the list. The loop therefore remembers the first shared match and keeps looking until an owned
// one turns up or the list ends. Another conversation's result item matches neither test and is
// passed over.
DDESRVITEM* FindItemByHsz(DDESRVTOPIC* t, HSZ hsz, HCONV conv) {
  DDESRVITEM* shared = nullptr;
  for (DDESRVITEM* i = t->pItems; i != nullptr; i = i->pNext) {
    if (DdeCmpStringHandles(i->hszName, hsz) != 0) continue;
    if (i->hConvOwner == conv && conv != nullptr) return i;  // the conversation's own result first
    if (i->hConvOwner == nullptr && shared == nullptr) shared = i;
  }
  return shared;
}

// An item registered with a null format list matches nothing, so Dispatch hands its transactions
// to the fallback.
bool ListsFormat(const DDESRVITEM* i, UINT fmt) {
  for (const WORD* f = i->pFormats; f != nullptr && *f != 0; ++f) {
    if (*f == fmt) return true;
  }
  return false;
}

// The item must be out of its topic's list before this runs. A handle still in hResult is freed
// too, so a caller that wants to keep the data has to clear the field first, as ReadResult does.
void FreeItem(DDESRVITEM* i) {
  if (i->hszName != nullptr) DdeFreeStringHandle(St().inst, i->hszName);
  if (i->hResult != nullptr) DdeFreeDataHandle(i->hResult);
  MmFree(i);
}

void UnlinkItem(DDESRVITEM* item) {
  DDESRVTOPIC* t = item->pTopic;
  // Walking the address of each link lets the first item be removed by the same assignment as any
  // later one.
  for (DDESRVITEM** p = &t->pItems; *p != nullptr; p = &(*p)->pNext) {
    if (*p == item) {
      *p = item->pNext;
      return;
    }
  }
}

// The size counts the terminating zero, so "abc" is sent as 4 bytes. DDEML copies the bytes into
// the handle, which is why callers may pass temporary strings.
HDDEDATA TextData(const std::string& text, HSZ item) {
  return DdeCreateDataHandle(St().inst, reinterpret_cast<LPBYTE>(const_cast<char*>(text.c_str())),
                             static_cast<DWORD>(text.size() + 1), 0, item, CF_TEXT_FORMAT, 0);
}

// ------------------------------------------------------------ System items

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : "\t") + n;
  return out;
}

// Result items are left out because they belong to one conversation. The order is that of the
// list, newest first: straight after DdeSrvInit the System topic gives Protocols, SysItems,
// Topics, Formats, TopicItemList.
std::vector<std::string> ItemNames(const DDESRVTOPIC* t) {
  std::vector<std::string> names;
  for (const DDESRVITEM* i = t->pItems; i != nullptr; i = i->pNext) {
    if (i->hConvOwner == nullptr) names.emplace_back(i->lpszName);
  }
  return names;
}

// Adds to what earlier calls collected, so a format shared by several items or topics is listed
// once. Collection stops quietly at kMaxFormats entries.
void AddFormatsOf(const DDESRVTOPIC* t, std::vector<UINT>& formats) {
  for (const DDESRVITEM* i = t->pItems; i != nullptr; i = i->pNext) {
    for (const WORD* f = i->pFormats; f != nullptr && *f != 0; ++f) {
      if (formats.size() >= kMaxFormats) return;
      if (std::find(formats.begin(), formats.end(), *f) == formats.end()) formats.push_back(*f);
    }
  }
}

std::string FormatNames(const DDESRVTOPIC* only) {
  std::vector<UINT> formats;
  for (const DDESRVTOPIC* t = St().topics; t != nullptr; t = t->pNext) {
    if (only == nullptr || only == t) AddFormatsOf(t, formats);
  }
  std::vector<std::string> names;
  for (UINT f : formats) {
    char buf[64];
    names.emplace_back(DdeSrvFormatName(f, buf, sizeof buf));
  }
  return Joined(names);
}

// One handler serves the built-in items of every topic and tells them apart by the item's name. A
// null return tells DDEML that the request was not met.
HDDEDATA SystemItemRequest(UINT fmt, HSZ hszTopic, HSZ hszItem) {
  DDESRVTOPIC* t = FindTopicByHsz(hszTopic);
  if (t == nullptr || fmt != CF_TEXT_FORMAT) return nullptr;
  char name[256] = {};
  DdeQueryString(St().inst, hszItem, name, sizeof name, CP_WINANSI);
  std::string text;
  if (SameText(name, "Topics")) {
    std::vector<std::string> topics;
    for (const DDESRVTOPIC* x = St().topics; x != nullptr; x = x->pNext) topics.emplace_back(x->lpszName);
    text = Joined(topics);
  } else if (SameText(name, "SysItems") || SameText(name, "TopicItemList")) {
    text = Joined(ItemNames(t));
  } else if (SameText(name, "Formats")) {
    // On the System topic the answer covers the formats of all topics; on any other topic it
    // covers that topic's own items.
    text = FormatNames(SameText(t->lpszName, kSystem) ? nullptr : t);
  } else if (SameText(name, "Protocols")) {
    text = "Execute Control 1";
  } else {
    return nullptr;
  }
  return TextData(text, hszItem);
}

// ------------------------------------------------------------ conversations

Conversation* FindConversation(HCONV conv) {
  for (Conversation* c = St().conversations; c != nullptr; c = c->pNext) {
    if (c->hConv == conv) return c;
  }
  return nullptr;
}

// Unlinking comes before freeing, because the topic's list and the conversation both point at the
// item. Clearing pResult lets a later call, or StoreResult, see that there is none.
void DropResult(Conversation* c) {
  if (c->pResult == nullptr) return;
  UnlinkItem(c->pResult);
  FreeItem(c->pResult);
  c->pResult = nullptr;
}

void RemoveConversation(HCONV conv) {
  for (Conversation** p = &St().conversations; *p != nullptr; p = &(*p)->pNext) {
    if ((*p)->hConv == conv) {
      Conversation* c = *p;
      *p = c->pNext;
      DropResult(c);
      MmFree(c);
      return;
    }
  }
}

// ------------------------------------------------------------ execute strings

// The conversation whose execute string runs, for the Result command.
struct RunContext {
  Conversation* conversation = nullptr;
};

RunContext*& CurrentRun() { return kernel::TaskState<RunContext*>(); }

bool IsWhite(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
// Anything outside this set ends an unquoted argument, so paths and negative numbers need quotes.
// In (-5) the argument is empty, '-' is taken as the character after it, and the 5 that follows
// gives "Missing ')'".
bool IsUnquoted(char c) { return IsAlnum(c) || c == '$' || c == '.' || c == '_'; }

// Parses one command at a time into a list of DDESRV_PARSE_ENTRIES
// entries (handler slot, arguments, end mark) whose texts are copied into
// a work area of twice the string's length.
class Parser {
 public:
  Parser(std::string_view text, char* work, std::size_t workSize)
      : text_(text), work_(work), workSize_(workSize) {}

  bool AtEnd() const { return pos_ >= text_.size(); }

  // The command, with argv/argc set; nullptr and the error text on a fault.
  DDESRVCOMMAND* Next(DDESRVTOPIC* topic, const char** error) {
    // The argument count restarts with each command, but used_ does not: texts of successive
    // commands lie one behind the other in the work area. The pointers in list_ are overwritten by
    // the next call, so Argv must be used before it.
    argc_ = 0;
    SkipWhite();
    if (Peek() != '[') return Fail(error, "Missing '['");
    ++pos_;
    SkipWhite();
    const std::size_t start = pos_;
    // A name starts with a letter and goes on with letters and digits. Anything else leaves it
    // empty, which FindCommand rejects, so "[]" and "[1x]" both report "Invalid Command".
    if (IsAlpha(Peek())) {
      while (IsAlnum(Peek())) ++pos_;
    }
    DDESRVCOMMAND* cmd = FindCommand(topic, text_.substr(start, pos_ - start));
    if (cmd == nullptr) return Fail(error, "Invalid Command");
    SkipWhite();
    if (Peek() == '(') {
      ++pos_;
      SkipWhite();
      // "[Do()]" and "[Do]" both give no arguments. This case has to be caught here, since
      // Argument would read an empty text before the ')' and count it: "[Do(,)]" gives two empty
      // arguments.
      if (Peek() == ')') {
        ++pos_;
      } else if (!Arguments(error)) {
        return nullptr;
      }
    }
    SkipWhite();
    if (Peek() != ']') return Fail(error, "Missing ']'");
    ++pos_;
    if (argc_ < cmd->wMinArgs) return Fail(error, "Too few arguments");
    if (argc_ > cmd->wMaxArgs) return Fail(error, "Too many arguments");
    // Trailing white space is consumed here so that AtEnd holds after the last command. Otherwise
    // "[Do] " would start another round and fail with "Missing '['".
    SkipWhite();
    // Ends the argument vector with a null pointer, which also hides entries left from a longer
    // previous command. With the largest count, 126, this writes index 127, the last one of the
    // list.
    list_[argc_ + 1] = nullptr;
    return cmd;
  }

  int Argc() const { return argc_; }
  LPSTR* Argv() { return list_ + 1; }

 private:
  static constexpr int kMaxArgs = DDESRV_PARSE_ENTRIES - 2;

  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void SkipWhite() {
    while (pos_ < text_.size() && IsWhite(text_[pos_])) ++pos_;
  }
  static DDESRVCOMMAND* Fail(const char** error, const char* text) {
    *error = text;
    return nullptr;
  }
  static DDESRVCOMMAND* FindCommand(DDESRVTOPIC* topic, std::string_view name) {
    if (name.empty()) return nullptr;
    for (DDESRVCOMMAND* c = topic->pCommands; c != nullptr; c = c->pNext) {
      if (SameAscii(name, c->lpszName)) return c;
    }
    return nullptr;
  }

  // Reads arguments for as long as a comma directly follows the one just read. If the last
  // separator was ')' the list is closed already; otherwise white space may still stand before the
  // ')', as in ("a" ). A comma after white space is not accepted.
  bool Arguments(const char** error) {
    char sep = '\0';
    do {
      // The list holds the handler, the arguments and the end mark.
      if (argc_ >= kMaxArgs) {
        *error = "Too many arguments";
        return false;
      }
      if (!Argument(&sep)) {
        *error = "Too many arguments";
        return false;
      }
    } while (sep == ',');
    if (sep != ')') {
      SkipWhite();
      if (Peek() != ')') {
        *error = "Missing ')'";
        return false;
      }
      ++pos_;
    }
    return true;
  }

  bool Put(char c) {
    if (used_ >= workSize_) return false;
    work_[used_++] = c;
    return true;
  }

  // One argument into the work area; sep gets the character after it
  // (consumed unless it is the end of the text, which gives '\0').
  bool Argument(char* sep) {
    // In quotes, a doubled quote stands for one quote and a backslash makes the next character
    // literal: "a""b" and "a\"b" both give a"b, and "C:\\x" gives C:\x. When the closing quote is
    // missing, the text runs to the end of the string and sep becomes '\0', which Arguments then
    // reports as "Missing ')'".
    SkipWhite();
    char* start = work_ + used_;
    if (Peek() == '"') {
      ++pos_;
      while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c == '\\') {
          if (++pos_ >= text_.size()) break;
          c = text_[pos_];
        } else if (c == '"') {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
            ++pos_;
          } else {
            ++pos_;
            break;
          }
        }
        if (!Put(c)) return false;
        ++pos_;
      }
    } else {
      while (IsUnquoted(Peek())) {
        if (!Put(text_[pos_])) return false;
        ++pos_;
      }
    }
    if (!Put('\0')) return false;
    // The count is raised before the store, so the first argument lands in list_[1], where Argv
    // begins; slot 0 is the handler's.
    list_[++argc_] = start;
    *sep = Peek();
    if (!AtEnd()) ++pos_;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  char* work_;
  std::size_t workSize_;
  std::size_t used_ = 0;
  LPSTR list_[DDESRV_PARSE_ENTRIES] = {};
  int argc_ = 0;
};

// Keeps the text of the latest command, freeing the handle of the one before. Without a Result
// command earlier in the conversation there is no item to hold it and the text is dropped.
void StoreResult(Conversation* c, const char* text) {
  if (c == nullptr || c->pResult == nullptr) return;
  DDESRVITEM* item = c->pResult;
  if (item->hResult != nullptr) DdeFreeDataHandle(item->hResult);
  item->hResult = TextData(text, item->hszName);
}

// The work area for the arguments of a string of length n.
struct WorkArea {
  // The initialiser of p reads size, so size must stay declared ahead of p. An argument needs its
  // characters plus a terminating zero; as empty arguments cost a separator each, twice the length
  // leaves room: for "[Do(,)]", 7 characters, the area is 16 bytes and 2 are used.
  explicit WorkArea(std::size_t n) : size(2 * n + 2), p(static_cast<char*>(MmGlobalAllocPtr(0x0040, static_cast<DWORD>(size), MM_NOASK))) {}
  ~WorkArea() {
    if (p != nullptr && !MmGlobalFreePtr(p)) {
      // the block was not the manager's: nothing to give back
    }
  }
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;
  std::size_t size;
  char* p;
};

// Runs commands from left to right and stops at the first parse fault or handler that returns
// FALSE; earlier commands have taken effect by then. A parse fault is stored as the result text,
// so the client can read the reason. An empty string runs nothing and succeeds.
bool RunCommands(DDESRVTOPIC* topic, Conversation* conv, std::string_view text) {
  WorkArea work(text.size());
  if (work.p == nullptr) return false;
  std::memset(work.p, 0, work.size);
  Parser parser(text, work.p, work.size);
  RunContext run{conv};
  // The outer context is saved and put back so that a handler which runs another execute string in
  // the same task does not leave Result pointing at the inner run, whose context is a local
  // variable.
  RunContext* outer = CurrentRun();
  CurrentRun() = &run;
  bool ok = true;
  while (ok && !parser.AtEnd()) {
    const char* error = nullptr;
    DDESRVCOMMAND* cmd = parser.Next(topic, &error);
    char result[DDESRV_RESULT_SIZE] = {};
    if (cmd == nullptr) {
      lstrcpyn(result, error, sizeof result);
      StoreResult(run.conversation, result);
      ok = false;
      break;
    }
    ok = cmd->pfnCommand(topic, result, sizeof result, parser.Argc(), parser.Argv()) != FALSE;
    // A handler's text stays within its buffer.
    result[sizeof result - 1] = '\0';
    // This also runs after the Result command itself, giving the new item an empty text. In
    // [Result(r)][Open(x)] the item r first holds "" and then whatever Open wrote.
    StoreResult(run.conversation, result);
  }
  CurrentRun() = outer;
  return ok;
}

bool RunExecute(DDESRVTOPIC* topic, HCONV conv, HDDEDATA data) {
  DWORD size = 0;
  LPBYTE bytes = DdeAccessData(data, &size);
  if (bytes == nullptr) return false;
  const char* text = reinterpret_cast<const char*>(bytes);
  // The length is bounded both by the first zero and by the size of the data, so a string without
  // a terminator is not read past its end. Working on a copy lets the DDE data be released before
  // any handler runs.
  const std::string copy(text, ::strnlen(text, size));
  DdeUnaccessData(data);
  // The conversation that sent the string holds its result item.
  return RunCommands(topic, FindConversation(conv), copy);
}

// ------------------------------------------------------------ the Result item

HDDEDATA ResultRequest(UINT, HSZ, HSZ);

// Creates the item whose name is the single argument and attaches it to the conversation that sent
// the string. It needs the context set by RunCommands and refuses an empty name.
BOOL ResultCommand(DDESRVTOPIC* topic, LPSTR, int, int argc, LPSTR* argv) {
  RunContext* run = CurrentRun();
  if (run == nullptr || run->conversation == nullptr || argc != 1 || argv[0][0] == '\0') return FALSE;
  Conversation* c = run->conversation;
  // A conversation holds at most one result item, so the earlier one goes first, along with any
  // text not yet read.
  DropResult(c);
  DDESRVITEM* item = NewRecord<DDESRVITEM>();
  if (item == nullptr) return FALSE;
  // The name is copied because argv points into the work area, which is freed when RunCommands
  // returns. Names longer than 255 characters are cut.
  lstrcpyn(item->szName, argv[0], sizeof item->szName);
  item->lpszName = item->szName;
  item->hszName = DdeCreateStringHandle(St().inst, item->szName, CP_WINANSI);
  item->pTopic = topic;
  item->pFormats = kTextOnly;
  item->pfnRequest = ResultRequest;
  item->hConvOwner = c->hConv;
  item->pNext = topic->pItems;
  topic->pItems = item;
  c->pResult = item;
  return TRUE;
}

// Served through the dispatcher, which knows the conversation.
HDDEDATA ResultRequest(UINT, HSZ, HSZ) { return nullptr; }

// Hands the stored data to the caller and removes the item, so a second request for the same name
// no longer finds it. Only the conversation that owns the item gets an answer.
HDDEDATA ReadResult(DDESRVITEM* item, HCONV conv) {
  Conversation* c = FindConversation(conv);
  if (c == nullptr || c->pResult != item) return nullptr;
  HDDEDATA out = item->hResult != nullptr ? item->hResult : TextData("", item->hszName);
  // Cleared before DropResult, as FreeItem would otherwise free the handle that is about to be
  // returned.
  item->hResult = nullptr;
  DropResult(c);  // a result is read once
  return out;
}

// ------------------------------------------------------------ the callback

HDDEDATA Fallback(UINT type, UINT fmt, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data, DWORD d1, DWORD d2) {
  PFNCALLBACK f = St().fallback;
  return f != nullptr ? f(type, fmt, conv, hsz1, hsz2, data, d1, d2) : nullptr;
}

// Answers a connect that leaves the service, the topic or both open, where a null handle matches
// anything. The reply is an array with a pair per matching topic, ended by a pair of null handles:
// two matches give three entries.
HDDEDATA WildConnect(HSZ hszTopic, HSZ hszService) {
  ServerState& s = St();
  if (hszService != nullptr && DdeCmpStringHandles(hszService, s.hszService) != 0) return nullptr;
  std::vector<HSZPAIR> pairs;
  for (DDESRVTOPIC* t = s.topics; t != nullptr; t = t->pNext) {
    if (hszTopic == nullptr || DdeCmpStringHandles(hszTopic, t->hszName) == 0)
      pairs.push_back(HSZPAIR{s.hszService, t->hszName});
  }
  if (pairs.empty()) return nullptr;
  pairs.push_back(HSZPAIR{nullptr, nullptr});
  return DdeCreateDataHandle(s.inst, reinterpret_cast<LPBYTE>(pairs.data()),
                             static_cast<DWORD>(pairs.size() * sizeof(HSZPAIR)), 0, nullptr, 0, 0);
}

bool IsSelf(HCONV conv) {
  CONVINFO ci;
  return DdeQueryConvInfo(conv, QID_SYNC, &ci) != 0 && (ci.wStatus & ST_ISSELF) != 0;
}

// Handles a transaction whose topic is already known. Execute and connect carry no item and are
// settled first; the rest need an item that this conversation may see and that lists the format,
// or they go to the fallback. For requests and pokes, a callback on the item takes precedence over
// the topic's.
HDDEDATA Dispatch(DDESRVTOPIC* t, UINT type, UINT fmt, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data, DWORD d1,
                  DWORD d2) {
  const auto flag = [](bool done) { return HandleFrom<HDDEDATA>(done ? DDE_FACK : DDE_FNOTPROCESSED); };
  if (type == XTYP_EXECUTE) {
    // A topic with an execute hook does not reach the command parser, even if commands are
    // registered for it.
    if (t->pfnExec != nullptr) return flag(t->pfnExec(hsz1, data) != FALSE);
    return flag(t->pCommands != nullptr && RunExecute(t, conv, data));
  }
  if (type == XTYP_CONNECT) return HandleFrom<HDDEDATA>(TRUE);
  DDESRVITEM* item = FindItemByHsz(t, hsz2, conv);
  if (item == nullptr || !ListsFormat(item, fmt)) return Fallback(type, fmt, conv, hsz1, hsz2, data, d1, d2);
  switch (type) {
    case XTYP_ADVSTART: return HandleFrom<HDDEDATA>(TRUE);
    case XTYP_ADVREQ:
    case XTYP_REQUEST: {
      // Must come before the callback lookup: result items carry ResultRequest, which returns null
      // because its signature has no conversation to look up.
      if (item->hConvOwner != nullptr) return ReadResult(item, conv);
      DDESRVREQUESTPROC proc = item->pfnRequest != nullptr ? item->pfnRequest : t->pfnRequest;
      return proc != nullptr ? proc(fmt, hsz1, hsz2) : nullptr;
    }
    default: {  // XTYP_ADVDATA, XTYP_POKE
      DDESRVPOKEPROC proc = item->pfnPoke != nullptr ? item->pfnPoke : t->pfnPoke;
      if (proc == nullptr || !proc(fmt, hsz1, hsz2, data)) return flag(false);
      // After an accepted poke, clients with advise loops on the item are told of the change,
      // except when the poke came over a conversation of this instance with itself. The outcome
      // does not alter the acknowledgement.
      if (!IsSelf(conv) && !DdePostAdvise(St().inst, hsz1, hsz2)) {
        // no advise loop could be told; the poke itself was taken
      }
      return flag(true);
    }
  }
}

HDDEDATA SrvCallback(UINT type, UINT fmt, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data, DWORD d1, DWORD d2) {
  switch (type) {
    case XTYP_WILDCONNECT: return WildConnect(hsz1, hsz2);
    case XTYP_CONNECT_CONFIRM: {
      Conversation* c = NewRecord<Conversation>();
      // Without a record the conversation still works, but FindConversation gives null for it, so
      // the Result command fails there and command texts are dropped.
      if (c == nullptr) return nullptr;
      c->hConv = conv;
      c->hszTopic = hsz1;
      c->pNext = St().conversations;
      St().conversations = c;
      return nullptr;
    }
    case XTYP_DISCONNECT: RemoveConversation(conv); return nullptr;
    case XTYP_CONNECT: case XTYP_ADVSTART: case XTYP_ADVREQ: case XTYP_REQUEST: case XTYP_ADVDATA:
    case XTYP_POKE: case XTYP_EXECUTE:
      if (DDESRVTOPIC* t = FindTopicByHsz(hsz1)) return Dispatch(t, type, fmt, conv, hsz1, hsz2, data, d1, d2);
      return Fallback(type, fmt, conv, hsz1, hsz2, data, d1, d2);
    default: return Fallback(type, fmt, conv, hsz1, hsz2, data, d1, d2);
  }
}

DDESRVTOPIC* NewTopic(LPCSTR name) {
  DDESRVTOPIC* t = NewRecord<DDESRVTOPIC>();
  if (t == nullptr) return nullptr;
  t->lpszName = name;
  t->hszName = DdeCreateStringHandle(St().inst, name, CP_WINANSI);
  t->pNext = St().topics;
  // The topic has to be in the list before its standard items are added: DdeSrvAddItem looks it up
  // by name through TopicFor, and would come back here without end if it were not found.
  St().topics = t;
  if (DdeSrvAddItem(name, "TopicItemList", kTextOnly, SystemItemRequest, nullptr) == nullptr ||
      DdeSrvAddItem(name, "Formats", kTextOnly, SystemItemRequest, nullptr) == nullptr) {
    return nullptr;  // the topic stays registered
  }
  return t;
}

DDESRVTOPIC* TopicFor(LPCSTR name) {
  if (DDESRVTOPIC* t = FindTopic(name)) return t;
  return NewTopic(name);
}

// Registering a name again, in any letter case, updates the handler and the argument limits in
// place. The record keeps the name pointer of the first registration, so that string is the one
// that must stay valid.
DDESRVCOMMAND* AddCommandTo(DDESRVTOPIC* t, LPCSTR name, DDESRVCMDPROC proc, WORD minArgs, WORD maxArgs) {
  DDESRVCOMMAND* c = nullptr;
  for (DDESRVCOMMAND* x = t->pCommands; x != nullptr; x = x->pNext) {
    if (SameAscii(name, x->lpszName)) c = x;
  }
  if (c == nullptr) {
    c = NewRecord<DDESRVCOMMAND>();
    if (c == nullptr) return nullptr;
    c->pTopic = t;
    c->lpszName = name;
    c->pNext = t->pCommands;
    t->pCommands = c;
  }
  c->pfnCommand = proc;
  c->wMinArgs = minArgs;
  c->wMaxArgs = maxArgs;
  return c;
}

void FreeTopic(DDESRVTOPIC* t) {
  while (DDESRVITEM* i = t->pItems) {
    t->pItems = i->pNext;
    FreeItem(i);
  }
  while (DDESRVCOMMAND* c = t->pCommands) {
    t->pCommands = c->pNext;
    MmFree(c);
  }
  if (t->hszName != nullptr) DdeFreeStringHandle(St().inst, t->hszName);
  MmFree(t);
}

}  // namespace

BOOL DdeSrvInit(HINSTANCE, LPCSTR lpszService, DWORD* pidInst, PFNCALLBACK pfnFallback) {
  ServerState& s = St();
  if (s.inst != 0 || lpszService == nullptr) return FALSE;
  DWORD inst = 0;
  if (DdeInitialize(&inst, SrvCallback, APPCLASS_STANDARD, 0) != DMLERR_NO_ERROR) return FALSE;
  // Set before the items are added, since DdeSrvAddItem refuses to work while inst is 0. If a
  // later step fails, inst stays set and another DdeSrvInit is refused until DdeSrvTerm has run.
  s.inst = inst;
  s.fallback = pfnFallback;
  s.service = lpszService;
  if (pidInst != nullptr) *pidInst = inst;
  s.hszService = DdeCreateStringHandle(inst, lpszService, CP_WINANSI);
  // The first of these calls creates the System topic, which brings its own TopicItemList and
  // Formats; those two are then updated in place rather than added twice.
  for (LPCSTR item : {"Topics", "SysItems", "TopicItemList", "Formats", "Protocols"}) {
    if (DdeSrvAddItem(kSystem, item, kTextOnly, SystemItemRequest, nullptr) == nullptr) return FALSE;
  }
  return DdeNameService(inst, s.hszService, nullptr, DNS_REGISTER) != nullptr ? TRUE : FALSE;
}

// The service is withdrawn first. Topics, items and string handles must be released while the
// instance still exists, so DdeUninitialize comes after them, and resetting the state last allows
// a new DdeSrvInit.
void DdeSrvTerm() {
  ServerState& s = St();
  if (s.inst == 0) return;
  if (DdeNameService(s.inst, s.hszService, nullptr, DNS_UNREGISTER) == nullptr) {
    // the instance is ending anyway
  }
  while (Conversation* c = s.conversations) {
    s.conversations = c->pNext;
    MmFree(c);  // result items go with their topics
  }
  while (DDESRVTOPIC* t = s.topics) {
    s.topics = t->pNext;
    FreeTopic(t);
  }
  DdeFreeStringHandle(s.inst, s.hszService);
  DdeUninitialize(s.inst);
  s = ServerState{};
}

// The topic may exist already through an item or command added earlier. Its three callbacks are
// replaced in any case, so passing null clears one set before.
DDESRVTOPIC* DdeSrvAddTopic(LPCSTR lpszTopic, DDESRVEXECHOOK pfnExec, DDESRVREQUESTPROC pfnRequest,
                            DDESRVPOKEPROC pfnPoke) {
  if (St().inst == 0 || lpszTopic == nullptr) return nullptr;
  DDESRVTOPIC* t = TopicFor(lpszTopic);
  if (t == nullptr) return nullptr;
  t->pfnExec = pfnExec;
  t->pfnRequest = pfnRequest;
  t->pfnPoke = pfnPoke;
  return t;
}

DDESRVITEM* DdeSrvAddItem(LPCSTR lpszTopic, LPCSTR lpszItem, const WORD* pFormats, DDESRVREQUESTPROC pfnRequest,
                          DDESRVPOKEPROC pfnPoke) {
  if (St().inst == 0 || lpszTopic == nullptr || lpszItem == nullptr) return nullptr;
  DDESRVTOPIC* t = TopicFor(lpszTopic);
  if (t == nullptr) return nullptr;
  // Searching with a null conversation finds shared items alone, so a client's result item of the
  // same name is left untouched and a shared one is added beside it. A match is updated in place
  // and keeps its first name pointer.
  DDESRVITEM* i = FindItem(t, lpszItem, nullptr);
  if (i == nullptr || i->hConvOwner != nullptr) {
    i = NewRecord<DDESRVITEM>();
    if (i == nullptr) return nullptr;
    i->lpszName = lpszItem;
    i->hszName = DdeCreateStringHandle(St().inst, lpszItem, CP_WINANSI);
    i->pTopic = t;
    i->pNext = t->pItems;
    t->pItems = i;
  }
  i->pFormats = pFormats;
  i->pfnRequest = pfnRequest;
  i->pfnPoke = pfnPoke;
  return i;
}

BOOL DdeSrvRemoveItem(LPCSTR lpszTopic, LPCSTR lpszItem) {
  DDESRVTOPIC* t = FindTopic(lpszTopic);
  if (t == nullptr) return FALSE;
  DDESRVITEM* i = FindItem(t, lpszItem, nullptr);
  if (i == nullptr || i->hConvOwner != nullptr) return FALSE;
  UnlinkItem(i);
  FreeItem(i);
  return TRUE;
}

DDESRVCOMMAND* DdeSrvAddCommand(LPCSTR lpszTopic, LPCSTR lpszCommand, DDESRVCMDPROC pfnCommand, WORD wMinArgs,
                                WORD wMaxArgs) {
  if (St().inst == 0 || lpszTopic == nullptr || lpszCommand == nullptr) return nullptr;
  DDESRVTOPIC* t = TopicFor(lpszTopic);
  if (t == nullptr) return nullptr;
  DDESRVCOMMAND* c = AddCommandTo(t, lpszCommand, pfnCommand, wMinArgs, wMaxArgs);
  // Each registration makes sure that the topic also has the built-in Result command. As this
  // comes second, a command the caller names "Result" ends up with the built-in handler and
  // exactly one argument.
  if (c == nullptr || AddCommandTo(t, kResult, ResultCommand, 1, 1) == nullptr) return nullptr;
  return c;
}

LPSTR DdeSrvFormatName(UINT uFormat, LPSTR lpszBuffer, int cbBuffer) {
  static constexpr const char* kStandard[] = {"TEXT", "BITMAP",  "METAFILEPICT", "SYLK", "DIF",  "TIFF",
                                              "OEMTEXT", "DIB", "PALETTE", "PENDATA", "RIFF", "WAVE"};
  if (lpszBuffer == nullptr || cbBuffer <= 0) return lpszBuffer;
  lpszBuffer[0] = '\0';
  // Standard ids count from 1 and the table from 0, so 1 gives "TEXT" and 8 gives "DIB". Other ids
  // are looked up as registered formats, and an unknown one yields an empty string.
  if (uFormat >= 1 && uFormat <= 12) {
    lstrcpyn(lpszBuffer, kStandard[uFormat - 1], cbBuffer);
  } else if (GetClipboardFormatName(uFormat, lpszBuffer, cbBuffer) <= 0) {
    lpszBuffer[0] = '\0';
  }
  return lpszBuffer;
}

std::vector<ddesrv::ParsedCommand> ddesrv::ParseExecute(DDESRVTOPIC* pTopic, std::string_view text) {
  std::vector<ParsedCommand> out;
  if (pTopic == nullptr) return out;
  std::vector<char> work(2 * text.size() + 2, '\0');
  Parser parser(text, work.data(), work.size());
  while (!parser.AtEnd()) {
    const char* error = nullptr;
    ParsedCommand pc;
    if (DDESRVCOMMAND* cmd = parser.Next(pTopic, &error)) {
      pc.ok = true;
      pc.name = cmd->lpszName;
      // The arguments are copied out at once, because the next call to Next reuses the pointer
      // list and the work area ends with this function.
      for (int i = 0; i < parser.Argc(); ++i) pc.args.emplace_back(parser.Argv()[i]);
    } else {
      pc.error = error;
    }
    out.push_back(std::move(pc));
    // Parsing stops at the first fault, so an error can appear only in the last entry: "[A][" with
    // A registered for no arguments gives one good entry and one holding "Invalid Command".
    if (!out.back().ok) break;
  }
  return out;
}
