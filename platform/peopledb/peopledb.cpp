// PEOPLEDB over our own book file. Book files are read whole and checked
// when opened; every change is saved at once, by the saving rule (a new
// file renamed over the old one), so a book that does not read is never
// overwritten and a failed save leaves the previous file.
#include "platform/peopledb/peopledb.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <strings.h>
#include <variant>
#include <vector>

#include "platform/kernel/gmem.h"
#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/savefile.h"
#include "platform/kernel/winpath.h"
#include "platform/peopledb/abfile.h"

namespace {

using peopledb::Book;
using peopledb::Connection;
using peopledb::Record;

// Implements the calls the library exports for address books. A client registers, then passes its
// id with handles that name records, connections, collections and open books, all held in one
// Library behind one lock. These objects are copies: a changed connection goes back into its
// record by ConnAddNewConn or ConnUpdateConn, and the record goes into the file by InsertRec or
// UpdateRec. Changes to a book pass through EditBook, which reads the file anew, edits, saves and
// then refreshes the open books. The table at the end ties exported names to these functions.
struct RecordObj {
  std::string bookPath;  // as the client named the book
  Record rec;
  bool inBook = false;
};
// record is the handle of a RecordObj, not a record's id in the book. conn is a copy, so the
// setters leave the record alone until the connection is added or updated.
struct ConnObj {
  DWORD record = 0;
  int index = -1;  // its place in the record, -1 until added
  Connection conn;
};
// Holds copies of its records, so later changes to the book do not show here. next is the place
// GetCollNext reads from.
struct CollObj {
  std::string bookPath;
  std::vector<Record> records;
  std::size_t next = 0;
};
// path is the client's own spelling; Refresh finds the books to renew by comparing this text.
struct BookObj {
  std::string path;
  Book book;
};
using Object = std::variant<RecordObj, ConnObj, CollObj, BookObj>;

struct Client {
  WORD id;
  AB_NOTIFYPROC proc;
  DWORD user;
};

// Handles and client ids start at 1, which leaves 0 to mean none. A std::map keeps its elements in
// place when others are added or erased, so a pointer from Find stays good while Add makes new
// objects; the loops that add a handle per record rely on that.
struct Library {
  std::recursive_mutex lock;
  DWORD nextHandle = 1;
  WORD nextClient = 1;
  std::map<DWORD, Object> objects;
  std::vector<Client> clients;
  bool visible = false;
};
Library& Lib() {
  static Library lib;
  return lib;
}
using Guard = std::lock_guard<std::recursive_mutex>;

bool IsClient(WORD id) {
  const auto& c = Lib().clients;
  return std::any_of(c.begin(), c.end(), [&](const Client& x) { return x.id == id; });
}

DWORD Add(Object o) {
  Library& l = Lib();
  DWORD h = l.nextHandle++;
  // After 0xFFFFFFFF the counter comes round to 0, which callers read as failure, so 0 is passed
  // over.
  if (h == 0) h = l.nextHandle++;
  l.objects.emplace(h, std::move(o));
  return h;
}

// Null when the client is not registered, the handle is unknown, or the handle names another kind
// of object. The last case is what get_if tests, so a record's handle passed as a book's is
// refused. The pointer is good only while the object stays in the map, so callers hold the lock as
// long as they use it.
template <class T>
T* Find(WORD client, DWORD h) {
  if (!IsClient(client)) return nullptr;
  const auto it = Lib().objects.find(h);
  return it == Lib().objects.end() ? nullptr : std::get_if<T>(&it->second);
}
template <class T>
T* FindAny(DWORD h) {
  const auto it = Lib().objects.find(h);
  return it == Lib().objects.end() ? nullptr : std::get_if<T>(&it->second);
}

// The look-up by type comes first, so closing a book with a record's handle gives AB_BADHANDLE and
// erases nothing.
template <class T>
int Dispose(WORD client, DWORD h) {
  if (Find<T>(client, h) == nullptr) return AB_BADHANDLE;
  Lib().objects.erase(h);
  return AB_OK;
}

std::optional<std::string> MachinePath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  return kernel::ResolvePath(path);
}

std::optional<Book> ReadBookFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  char buf[65536];
  // The last block is usually short: read then reports failure, but gcount still tells how many
  // bytes came. A file of 70 000 bytes arrives as 65 536 and then 4 464; the next turn gets 0 and
  // ends the loop.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buf, buf + in.gcount());
    // Tested after each block, so an oversized file is given up at most one block past the limit
    // and never read whole.
    if (bytes.size() > peopledb::kMaxFileSize) return std::nullopt;
  }
  return peopledb::ReadBook(bytes);
}

std::optional<Book> LoadBook(const std::string& path) {
  const auto file = MachinePath(path);
  return file ? ReadBookFile(*file) : std::nullopt;
}

// Open books of that file see the change.
void Refresh(const std::string& path, const Book& book) {
  // Only open books are renewed. Record and collection handles keep the copies they were made
  // with.
  for (auto& [h, o] : Lib().objects) {
    if (auto* b = std::get_if<BookObj>(&o); b != nullptr && b->path == path) b->book = book;
  }
}

// A change to the book at path: change(book) edits what the file holds
// now, and its AB_OK saves the result. The file is held from the read to
// the save under the lock the suite's programs take for the files they
// rewrite whole, so two programs changing one book at once lose neither
// change, and two records never get one id.
template <class Change>
int EditBook(const std::string& path, Change change) {
  const auto file = MachinePath(path);
  if (!file) return AB_FILE;
  kernel::ProfileEdit edit(*file);
  if (!edit.held()) return AB_FILE;
  // Read once the file is held, not taken from an open BookObj, whose copy may be older than the
  // file.
  auto book = ReadBookFile(edit.target());
  if (!book) return AB_FILE;
  // A result other than AB_OK leaves before anything is written, so a change may give up halfway:
  // its edits touch only this local book.
  if (const int result = change(*book); result != AB_OK) return result;
  // WriteBook tests the limits again, so a record that does not fit ends as AB_FILE with the old
  // file in place.
  const auto bytes = peopledb::WriteBook(*book);
  if (!bytes || !edit.Save(*bytes)) return AB_FILE;
  // Comes after the save, so open books never show a change that did not reach the file.
  Refresh(path, *book);
  return AB_OK;
}

// size counts the closing zero: "Smith" needs 6. A text that does not fit is not cut; the buffer
// is left as it was.
bool CopyOut(const std::string& text, void* buffer, WORD size) {
  if (buffer == nullptr || text.size() + 1 > size) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// The arguments are pairs of an int field and a const char* text, ended by AB_FIELD_END, and each
// must be passed as exactly that type. The work is done on a copy, so a bad pair after good ones
// leaves rec unchanged. A null text clears the field.
int SetFields(Record& rec, va_list args) {
  Record changed = rec;
  for (int field = va_arg(args, int); field != AB_FIELD_END; field = va_arg(args, int)) {
    // Taken before the field is judged, because the text must be consumed for the next va_arg to
    // land on a field.
    const char* text = va_arg(args, const char*);
    const std::string value = text != nullptr ? text : "";
    if (value.size() > peopledb::kNameMax) return AB_TOOLONG;
    if (field == AB_FIELD_FIRST) {
      changed.first = value;
    } else if (field == AB_FIELD_LAST) {
      changed.last = value;
    } else {
      return AB_BADARG;
    }
  }
  rec = std::move(changed);
  return AB_OK;
}

// A key is a row of fields of AB_KEY_FIELD bytes each. strnlen stops at the field's end, so a text
// that fills its field needs no closing zero and does not run into the next one.
std::string KeyField(const void* key, int index) {
  const char* p = static_cast<const char*>(key) + index * AB_KEY_FIELD;
  return std::string(p, strnlen(p, AB_KEY_FIELD));
}

// Letter case is ignored. AB_SEARCH_EQUAL wins when both flags are set, and with neither the whole
// text must match. With AB_SEARCH_PREFIX "sm" finds "Smith", and an empty text finds every name;
// without it an empty text finds only empty names.
bool Matches(const std::string& have, const std::string& want, DWORD flags) {
  if (flags & AB_SEARCH_EQUAL) return strcasecmp(have.c_str(), want.c_str()) == 0;
  if (flags & AB_SEARCH_PREFIX) return have.size() >= want.size() && strncasecmp(have.c_str(), want.c_str(), want.size()) == 0;
  return strcasecmp(have.c_str(), want.c_str()) == 0;
}

// Places outside the record give 0, so callers can pass -1 for a missing default, or one past the
// last, without a test of their own. Each call makes a new handle with its own copy, even for a
// connection that already has one.
DWORD ConnHandle(DWORD rec, const Record& r, int index) {
  if (index < 0 || index >= static_cast<int>(r.connections.size())) return 0;
  return Add(ConnObj{rec, index, r.connections[static_cast<std::size_t>(index)]});
}

// ---- Records and collections ----

int CountCollMembers(WORD client, DWORD coll, WORD* pCount) {
  // The count given back stops at 65 535, the most a WORD holds; a plain cast would turn 70 000
  // into 4 464.
  Guard g(Lib().lock);
  auto* c = Find<CollObj>(client, coll);
  if (c == nullptr || pCount == nullptr) return AB_BADHANDLE;
  *pCount = static_cast<WORD>(std::min<std::size_t>(c->records.size(), 0xFFFF));
  return AB_OK;
}
int DisposeABREC(WORD client, DWORD rec) {
  Guard g(Lib().lock);
  return Dispose<RecordObj>(client, rec);
}
int DisposeColl(WORD client, DWORD coll) {
  Guard g(Lib().lock);
  return Dispose<CollObj>(client, coll);
}
// The three getters meet here, with the lock already held. Success moves next past the record
// given, whichever getter asked: after member 3, GetCollNext gives member 4. Past the end the
// answer is AB_NOTFOUND with a handle of 0, and next stays where it was.
int CollRecord(WORD client, DWORD coll, std::size_t index, DWORD* pRec) {
  auto* c = Find<CollObj>(client, coll);
  if (c == nullptr || pRec == nullptr) return AB_BADHANDLE;
  *pRec = 0;
  if (index >= c->records.size()) return AB_NOTFOUND;
  c->next = index + 1;
  *pRec = Add(RecordObj{c->bookPath, c->records[index], true});
  return AB_OK;
}
int GetCollFirst(WORD client, DWORD coll, DWORD* pRec) {
  Guard g(Lib().lock);
  return CollRecord(client, coll, 0, pRec);
}
int GetCollMember(WORD client, DWORD coll, WORD index, DWORD* pRec) {
  Guard g(Lib().lock);
  return CollRecord(client, coll, index, pRec);
}
// next starts at 0, so a first call without GetCollFirst gives the first record.
int GetCollNext(WORD client, DWORD coll, DWORD* pRec) {
  Guard g(Lib().lock);
  auto* c = Find<CollObj>(client, coll);
  return c == nullptr ? AB_BADHANDLE : CollRecord(client, coll, c->next, pRec);
}

int GetFieldABREC(WORD client, DWORD rec, int field, void* buffer, WORD size) {
  Guard g(Lib().lock);
  auto* r = Find<RecordObj>(client, rec);
  if (r == nullptr || buffer == nullptr) return AB_BADHANDLE;
  switch (field) {
    case AB_FIELD_ID:
      // A record has id 0 until InsertRec gives it one.
      if (size < sizeof(DWORD) || r->rec.id == 0) return AB_NOTFOUND;
      // memcpy, because the client's buffer need not be aligned for a DWORD.
      std::memcpy(buffer, &r->rec.id, sizeof(DWORD));
      return AB_OK;
    case AB_FIELD_FIRST: return CopyOut(r->rec.first, buffer, size) ? AB_OK : AB_TOOLONG;
    case AB_FIELD_LAST: return CopyOut(r->rec.last, buffer, size) ? AB_OK : AB_TOOLONG;
    default: return AB_BADARG;
  }
}
int GetFieldSizeABREC(WORD client, DWORD rec, int field) {
  Guard g(Lib().lock);
  if (Find<RecordObj>(client, rec) == nullptr) return 0;
  // 33 is kNameMax and the closing zero. It is written out here, so a new kNameMax needs a new
  // value in this line too.
  return field == AB_FIELD_ID ? 4 : (field == AB_FIELD_FIRST || field == AB_FIELD_LAST) ? 33 : 0;
}
int InsertRecNoBook(WORD, DWORD) { return AB_UNSUPPORTED; }
int InvokeABApp(WORD client, DWORD, int, int, int) { return IsClient(client) ? AB_NOAPP : AB_BADHANDLE; }

// The record has no book: its path is empty and inBook is false, so UpdateRec refuses it until
// InsertRec has put it into one.
int MakeABRECNoBook(WORD client, DWORD* pRec, ...) {
  Guard g(Lib().lock);
  if (!IsClient(client) || pRec == nullptr) return AB_BADHANDLE;
  *pRec = 0;
  RecordObj r;
  va_list args;
  va_start(args, pRec);
  const int result = SetFields(r.rec, args);
  va_end(args);
  if (result == AB_OK) *pRec = Add(std::move(r));
  return result;
}
// Changes the handle's copy only; the file follows at UpdateRec. When a field is refused,
// SetFields has changed none of them.
int ModifyABREC(WORD client, DWORD rec, ...) {
  Guard g(Lib().lock);
  auto* r = Find<RecordObj>(client, rec);
  if (r == nullptr) return AB_BADHANDLE;
  va_list args;
  va_start(args, rec);
  const int result = SetFields(r->rec, args);
  va_end(args);
  return result;
}

int Register(WORD* pClient, WORD, AB_NOTIFYPROC proc, DWORD dwUser, WORD* pWord) {
  Guard g(Lib().lock);
  if (pClient == nullptr) return AB_BADARG;
  Library& l = Lib();
  // Ids go round at 65 535; one still registered is passed over, so an id
  // names one client only.
  WORD id = 0;
  // 65 536 tries take next through every WORD value once, 0 included, so an id still 0 after the
  // loop means that all the others are in use.
  for (DWORD tries = 0; tries <= 0xFFFF && id == 0; ++tries) {
    const WORD next = l.nextClient++;
    if (next != 0 && !IsClient(next)) id = next;
  }
  if (id == 0) return AB_NOROOM;
  l.clients.push_back(Client{id, proc, dwUser});
  *pClient = id;
  if (pWord != nullptr) *pWord = 0;
  return AB_OK;
}
int SingleKeySearchNoBook(WORD, WORD, const void*) { return AB_UNSUPPORTED; }
// Once the entry is gone IsClient fails for the id, and Find refuses every handle passed with it.
int Unregister(WORD client, WORD) {
  Guard g(Lib().lock);
  auto& c = Lib().clients;
  const auto it = std::find_if(c.begin(), c.end(), [&](const Client& x) { return x.id == client; });
  if (it == c.end()) return AB_BADHANDLE;
  c.erase(it);
  return AB_OK;
}

// The record is looked up by id in the book just read, since its place may have changed. It is
// replaced whole, connections included, so changed connections must first be put back with
// ConnUpdateConn. If the record has been removed meanwhile, the result is AB_NOTFOUND and the file
// is not rewritten.
int UpdateRec(WORD client, DWORD rec, int) {
  Guard g(Lib().lock);
  auto* r = Find<RecordObj>(client, rec);
  if (r == nullptr || !r->inBook) return AB_BADHANDLE;
  return EditBook(r->bookPath, [&](Book& book) {
    const auto it = std::find_if(book.records.begin(), book.records.end(),
                                 [&](const Record& x) { return x.id == r->rec.id; });
    if (it == book.records.end()) return AB_NOTFOUND;
    *it = r->rec;
    return AB_OK;
  });
}
int UpdateClient(WORD client) { return IsClient(client) ? AB_OK : AB_BADHANDLE; }

// ---- Connections ----

DWORD ConnGetFirstConn(WORD client, DWORD rec) {
  Guard g(Lib().lock);
  auto* r = Find<RecordObj>(client, rec);
  return r == nullptr ? 0 : ConnHandle(rec, r->rec, 0);
}
DWORD ConnGetNextConn(WORD client, DWORD rec, DWORD conn) {
  Guard g(Lib().lock);
  auto* r = Find<RecordObj>(client, rec);
  auto* c = Find<ConnObj>(client, conn);
  // An index of -1 has to be caught here: one added to it is 0, and the walk would start over at
  // the first connection.
  return r == nullptr || c == nullptr || c->index < 0 ? 0 : ConnHandle(rec, r->rec, c->index + 1);
}
// Searches from place from onwards, for a transport equal letter for letter, case included. The
// callers hold the lock.
DWORD ConnFirstOfTransport(WORD client, DWORD rec, const char* transport, int from) {
  auto* r = Find<RecordObj>(client, rec);
  if (r == nullptr || transport == nullptr) return 0;
  for (int i = std::max(from, 0); i < static_cast<int>(r->rec.connections.size()); ++i) {
    if (r->rec.connections[static_cast<std::size_t>(i)].transport == transport) return ConnHandle(rec, r->rec, i);
  }
  return 0;
}
DWORD ConnGetFirstConnOfTransport(WORD client, DWORD rec, const char* transport) {
  Guard g(Lib().lock);
  return ConnFirstOfTransport(client, rec, transport, 0);
}
// The transport comes from the handle's own copy, so one set on the handle but not yet put into
// the record is the one searched for.
DWORD ConnGetNextConnOfSameTransport(WORD client, DWORD rec, DWORD conn) {
  Guard g(Lib().lock);
  auto* c = Find<ConnObj>(client, conn);
  if (c == nullptr || c->index < 0) return 0;
  const std::string transport = c->conn.transport;
  return ConnFirstOfTransport(client, rec, transport.c_str(), c->index + 1);
}
// Puts the handle's copy over the connection at its place in the record. Other handles of the same
// connection keep their older copies, and the file is untouched until the record is saved.
int ConnUpdateConn(WORD client, DWORD rec, DWORD conn) {
  Guard g(Lib().lock);
  auto* r = Find<RecordObj>(client, rec);
  auto* c = Find<ConnObj>(client, conn);
  if (r == nullptr || c == nullptr || c->record != rec) return AB_BADHANDLE;
  if (c->index < 0 || c->index >= static_cast<int>(r->rec.connections.size())) return AB_NOTFOUND;
  r->rec.connections[static_cast<std::size_t>(c->index)] = c->conn;
  return AB_OK;
}
// Only a connection without a place can be added, so one handle cannot be added twice.
// ConnRemoveConn sets the place back to -1, after which the same handle may be added again.
int ConnAddNewConn(WORD client, DWORD rec, DWORD conn) {
  Guard g(Lib().lock);
  auto* r = Find<RecordObj>(client, rec);
  auto* c = Find<ConnObj>(client, conn);
  if (r == nullptr || c == nullptr || c->record != rec || c->index >= 0) return AB_BADHANDLE;
  if (r->rec.connections.size() >= peopledb::kMaxConnections) return AB_TOOLONG;
  r->rec.connections.push_back(c->conn);
  // From now on the handle names this place, so later changes go in through ConnUpdateConn.
  c->index = static_cast<int>(r->rec.connections.size()) - 1;
  return AB_OK;
}
// The new connection belongs to the record's handle but is not in the record yet: its index stays
// -1 until ConnAddNewConn.
int ConnMakeConn(WORD client, DWORD rec, DWORD* pConn, const char* transport) {
  Guard g(Lib().lock);
  if (pConn == nullptr) return AB_BADARG;
  *pConn = 0;
  if (Find<RecordObj>(client, rec) == nullptr || transport == nullptr) return AB_BADHANDLE;
  if (std::strlen(transport) > peopledb::kTransportMax) return AB_TOOLONG;
  ConnObj c;
  c.record = rec;
  c.conn.transport = transport;
  *pConn = Add(std::move(c));
  return AB_OK;
}
int ConnRemoveConn(WORD client, DWORD rec, DWORD conn) {
  Guard g(Lib().lock);
  auto* r = Find<RecordObj>(client, rec);
  auto* c = Find<ConnObj>(client, conn);
  if (r == nullptr || c == nullptr || c->record != rec) return AB_BADHANDLE;
  if (c->index < 0 || c->index >= static_cast<int>(r->rec.connections.size())) return AB_NOTFOUND;
  const int removed = c->index;
  r->rec.connections.erase(r->rec.connections.begin() + removed);
  // The default follows its connection. With a default of 2, removing place 1 makes it 1, removing
  // place 2 makes it -1, and removing place 3 leaves it alone.
  if (r->rec.defaultConnection == removed) r->rec.defaultConnection = -1;
  if (r->rec.defaultConnection > removed) --r->rec.defaultConnection;
  // The record's other connection handles keep naming the connections they
  // were made for: those after the removed one move up a place, and one
  // more handle of the removed connection now names none.
  for (auto& [h, o] : Lib().objects) {
    // Handles of other records, and objects of other kinds, are passed over. When place 1 is
    // removed, indexes 0, 1, 2 and 3 become 0, -1, 1 and 2. The handle given to this call is among
    // them, and it stays in the table until ConnDisposeConn.
    auto* other = std::get_if<ConnObj>(&o);
    if (other == nullptr || other->record != rec) continue;
    if (other->index == removed) other->index = -1;
    if (other->index > removed) --other->index;
  }
  return AB_OK;
}
int ConnDisposeConn(WORD client, DWORD conn) {
  Guard g(Lib().lock);
  return Dispose<ConnObj>(client, conn);
}
// Without a default the index is -1, which ConnHandle answers with 0.
DWORD ConnGetDefaultConn(WORD client, DWORD rec) {
  Guard g(Lib().lock);
  auto* r = Find<RecordObj>(client, rec);
  return r == nullptr ? 0 : ConnHandle(rec, r->rec, r->rec.defaultConnection);
}
// Only a connection already in the record can be its default, because the default is kept as a
// place. The file changes when the record is saved.
int ConnSetDefaultConn(WORD client, DWORD rec, DWORD conn) {
  Guard g(Lib().lock);
  auto* r = Find<RecordObj>(client, rec);
  auto* c = Find<ConnObj>(client, conn);
  if (r == nullptr || c == nullptr || c->record != rec) return AB_BADHANDLE;
  if (c->index < 0 || c->index >= static_cast<int>(r->rec.connections.size())) return AB_NOTFOUND;
  r->rec.defaultConnection = c->index;
  return AB_OK;
}
int ConnIsDefault(WORD client, DWORD rec, DWORD conn) {
  Guard g(Lib().lock);
  auto* r = Find<RecordObj>(client, rec);
  auto* c = Find<ConnObj>(client, conn);
  // The test for a negative index matters: a connection not yet added has -1, and so does a record
  // without a default, and the two would compare equal.
  return r != nullptr && c != nullptr && c->index >= 0 && c->index == r->rec.defaultConnection ? 1 : 0;
}

// The text fields of a connection.
using TextField = std::string Connection::*;
// The field is a template argument, so each one gets a function of its own with the same plain
// signature, which the export table can point to.
template <TextField F, std::size_t Max>
int ConnGet(WORD client, DWORD conn, char* buffer, WORD size) {
  Guard g(Lib().lock);
  auto* c = Find<ConnObj>(client, conn);
  if (c == nullptr) return AB_BADHANDLE;
  return CopyOut(c->conn.*F, buffer, size) ? AB_OK : AB_TOOLONG;
}
// Max is the file's limit for the field without the closing zero, so a text of just Max bytes is
// taken. Checking here reports a text that is too long at once, not as a failed save later.
template <TextField F, std::size_t Max>
int ConnSet(WORD client, DWORD conn, const char* text) {
  Guard g(Lib().lock);
  auto* c = Find<ConnObj>(client, conn);
  if (c == nullptr || text == nullptr) return AB_BADHANDLE;
  if (std::strlen(text) > Max) return AB_TOOLONG;
  c->conn.*F = text;
  return AB_OK;
}
WORD ConnGetAddressSize(WORD client, DWORD conn) {
  Guard g(Lib().lock);
  // Room for the longest address and its closing zero, 163 bytes, whatever the present address is.
  return Find<ConnObj>(client, conn) == nullptr ? 0 : static_cast<WORD>(peopledb::kAddressMax + 1);
}
int ConnAddUse(WORD client, DWORD conn, const char* use) {
  Guard g(Lib().lock);
  auto* c = Find<ConnObj>(client, conn);
  if (c == nullptr || use == nullptr) return AB_BADHANDLE;
  if (std::strlen(use) > peopledb::kUseMax) return AB_TOOLONG;
  auto& uses = c->conn.uses;
  // Looked for before the count is tested, so adding a use that is already there succeeds even
  // when all 8 places are taken.
  if (std::find(uses.begin(), uses.end(), use) != uses.end()) return AB_OK;
  if (uses.size() >= peopledb::kMaxUses) return AB_TOOLONG;
  uses.emplace_back(use);
  return AB_OK;
}
int ConnRemoveUse(WORD client, DWORD conn, const char* use) {
  Guard g(Lib().lock);
  auto* c = Find<ConnObj>(client, conn);
  if (c == nullptr || use == nullptr) return AB_BADHANDLE;
  auto& uses = c->conn.uses;
  const auto it = std::find(uses.begin(), uses.end(), use);
  if (it == uses.end()) return AB_NOTFOUND;
  uses.erase(it);
  return AB_OK;
}
int ConnIsUseDefined(WORD client, DWORD conn, const char* use) {
  Guard g(Lib().lock);
  auto* c = Find<ConnObj>(client, conn);
  // A bad handle gives the same 0 as a use that is not there.
  if (c == nullptr || use == nullptr) return 0;
  const auto& uses = c->conn.uses;
  return std::find(uses.begin(), uses.end(), use) != uses.end() ? 1 : 0;
}
// Connection fields this stand-in does not keep (labels, countries,
// auxiliary values ...).
int ConnUnsupported() { return AB_UNSUPPORTED; }

// ---- Books ----

DWORD OpenABF(WORD client, int, int, const char* path) {
  Guard g(Lib().lock);
  if (!IsClient(client) || path == nullptr) return 0;
  // The file is read once, here. Searches, lists and counts then use this copy, which changes when
  // EditBook saves a book under the same path; what another program writes shows only after that
  // or a new open.
  auto book = LoadBook(path);
  return book ? Add(BookObj{path, std::move(*book)}) : 0;
}

// A new, empty book; never replaces a file: the book is written beside
// its name and linked to it, which fails when the name exists.
DWORD NewABF(WORD client, int, int, const char* path) {
  Guard g(Lib().lock);
  if (!IsClient(client) || path == nullptr) return 0;
  const auto file = MachinePath(path);
  // A fresh Book has a next id of 1, which WriteBook requires, so the first record inserted gets
  // id 1.
  const auto bytes = peopledb::WriteBook(Book{});
  if (!file || !bytes) return 0;
  // Held as a change is, so that no changer's clean-up takes the new
  // file before it has its name.
  kernel::ProfileEdit edit(*file);
  if (!edit.held()) return 0;
  kernel::TemporaryFile temp(*file);
  // The bytes are forced to disk before the link, so the book's name never stands for contents
  // that may still be lost.
  if (!temp.ok() || !temp.Write(*bytes) || fsync(temp.fd()) != 0) return 0;
  if (link(temp.path().c_str(), file->c_str()) != 0) return 0;
  if (!kernel::SyncFolderOf(*file)) return 0;
  return Add(BookObj{path, Book{}});
}
// Nothing is saved here, since every change went to the file when it was made.
int CloseABF(WORD client, DWORD book) {
  Guard g(Lib().lock);
  return Dispose<BookObj>(client, book);
}

// Hands the first matching record, in the book's order, to proc. The result is AB_OK with or
// without a match, so a caller learns of one only by proc being called.
int SingleKeySearch(WORD client, DWORD book, WORD kind, const void* key, DWORD flags, AB_RECORDPROC proc, void* pUser) {
  DWORD found = 0;
  {
    Guard g(Lib().lock);
    auto* b = Find<BookObj>(client, book);
    if (b == nullptr) return AB_BADHANDLE;
    if (key == nullptr || proc == nullptr || (kind != AB_KEY_LASTFIRST && kind != AB_KEY_FIRSTLAST)) return AB_BADARG;
    const std::string one = KeyField(key, 0), two = KeyField(key, 1);
    // The key's kind says which name comes first. For AB_KEY_LASTFIRST field 0 is the last name
    // and field 1 the first; for AB_KEY_FIRSTLAST it is the other way round.
    const std::string& first = kind == AB_KEY_FIRSTLAST ? one : two;
    const std::string& last = kind == AB_KEY_FIRSTLAST ? two : one;
    for (const Record& r : b->book.records) {
      if (Matches(r.last, last, flags) && Matches(r.first, first, flags)) {
        found = Add(RecordObj{b->path, r, true});
        break;
      }
    }
  }
  // The procedure takes the record over.
  if (found != 0) proc(found, pUser);
  return AB_OK;
}

// Lends every record of the book to proc, one at a time, until proc returns 0.
int GetList(WORD client, DWORD book, int, int, DWORD, AB_RECORDPROC proc, void* pUser, int) {
  std::vector<DWORD> handles;
  {
    Guard g(Lib().lock);
    auto* b = Find<BookObj>(client, book);
    if (b == nullptr) return AB_BADHANDLE;
    if (proc == nullptr) return AB_BADARG;
    // All handles are made before the first call and hold copies, so the procedure may change or
    // close the book without upsetting the walk.
    for (const Record& r : b->book.records) handles.push_back(Add(RecordObj{b->path, r, true}));
  }
  // The records lent to the procedure are the library's; each goes after its call.
  bool more = true;
  for (DWORD h : handles) {
    // A 0 ends the calls but not the loop, which still has to erase the remaining handles. With
    // five records and a 0 from the second, there are two calls and five erasures.
    if (more) more = proc(h, pUser) != 0;
    Guard g(Lib().lock);
    // Erasing by key does nothing if the procedure has already disposed of the handle.
    Lib().objects.erase(h);
  }
  return AB_OK;
}

// Searches the open book's copy and does not read the file.
int GetABREC(WORD client, DWORD book, DWORD* pRec, int, const DWORD* pId) {
  Guard g(Lib().lock);
  auto* b = Find<BookObj>(client, book);
  if (b == nullptr || pRec == nullptr || pId == nullptr) return AB_BADHANDLE;
  *pRec = 0;
  for (const Record& r : b->book.records) {
    if (r.id == *pId) {
      *pRec = Add(RecordObj{b->path, r, true});
      return AB_OK;
    }
  }
  return AB_NOTFOUND;
}

int MakeABREC(WORD client, DWORD book, DWORD* pRec, ...) {
  Guard g(Lib().lock);
  auto* b = Find<BookObj>(client, book);
  if (b == nullptr || pRec == nullptr) return AB_BADHANDLE;
  *pRec = 0;
  RecordObj r;
  // The record knows its book's name but is not in the book: inBook stays false, so UpdateRec
  // refuses it and InsertRec accepts it.
  r.bookPath = b->path;
  va_list args;
  va_start(args, pRec);
  const int result = SetFields(r.rec, args);
  va_end(args);
  if (result == AB_OK) *pRec = Add(std::move(r));
  return result;
}

int InsertRec(WORD client, DWORD book, DWORD rec, int) {
  Guard g(Lib().lock);
  auto* b = Find<BookObj>(client, book);
  auto* r = Find<RecordObj>(client, rec);
  if (b == nullptr || r == nullptr || r->inBook) return AB_BADHANDLE;
  std::uint32_t id = 0;
  const int result = EditBook(b->path, [&](Book& fresh) {
    // At 0xFFFFFFFF the step below would bring the next id to 0, which WriteBook refuses.
    if (fresh.nextId == 0xFFFFFFFFu || fresh.records.size() >= peopledb::kMaxRecords) return AB_TOOLONG;
    Record added = r->rec;
    // The record gets the old next id and the counter moves on: with a next id of 5 it becomes 5,
    // and the book keeps 6. The number comes from the file just read, not from the open copy.
    added.id = id = fresh.nextId++;
    fresh.records.push_back(std::move(added));
    return AB_OK;
  });
  if (result != AB_OK) return result;
  // The handle is changed only after a good save, so after a failure it still counts as not
  // inserted and the call can be repeated.
  r->rec.id = id;
  r->bookPath = b->path;
  r->inBook = true;
  return AB_OK;
}

int RemoveRec(WORD client, DWORD book, DWORD rec) {
  Guard g(Lib().lock);
  auto* b = Find<BookObj>(client, book);
  auto* r = Find<RecordObj>(client, rec);
  if (b == nullptr || r == nullptr || !r->inBook) return AB_BADHANDLE;
  const int result = EditBook(b->path, [&](Book& fresh) {
    const auto it = std::find_if(fresh.records.begin(), fresh.records.end(),
                                 [&](const Record& x) { return x.id == r->rec.id; });
    if (it == fresh.records.end()) return AB_NOTFOUND;
    fresh.records.erase(it);
    return AB_OK;
  });
  if (result != AB_OK) return result;
  // The handle outlives the record in the book. With inBook false it can go through InsertRec
  // again, where it gets a new id; the old one is not given out again, as the next id is never
  // lowered.
  r->inBook = false;
  return AB_OK;
}

int GetRecordCount(WORD client, DWORD book, DWORD* pCount) {
  Guard g(Lib().lock);
  auto* b = Find<BookObj>(client, book);
  if (b == nullptr || pCount == nullptr) return AB_BADHANDLE;
  *pCount = static_cast<DWORD>(b->book.records.size());
  return AB_OK;
}

int GetFileNameFromRec(WORD client, DWORD rec, char* buffer, WORD size) {
  Guard g(Lib().lock);
  auto* r = Find<RecordObj>(client, rec);
  if (r == nullptr) return AB_BADHANDLE;
  // Gives the name the client used, not the resolved path. A record made without a book has an
  // empty name.
  return CopyOut(r->bookPath, buffer, size) ? AB_OK : AB_TOOLONG;
}

int IsABFVisibleInAB(WORD client, DWORD book) {
  Guard g(Lib().lock);
  // The flag is one for the whole library, set by TestSetVisible; the book itself need only be
  // open.
  return Find<BookObj>(client, book) != nullptr && Lib().visible ? 1 : 0;
}

// ---- Test controls ----

int TestNotify(WORD type, DWORD lParam) {
  // The list is copied so that the calls run without the lock, and a procedure may register or
  // unregister clients while the loop goes on. The result counts the procedures called; clients
  // without one are left out.
  std::vector<Client> clients;
  {
    Guard g(Lib().lock);
    clients = Lib().clients;
  }
  int n = 0;
  for (const Client& c : clients) {
    if (c.proc != nullptr) {
      c.proc(type, c.id, lParam, c.user);
      ++n;
    }
  }
  return n;
}

// Needs no registered client and reads the file itself, so no open book is involved. The handle
// then behaves like any record that is in its book.
DWORD TestOpenRecord(const char* path, DWORD id) {
  Guard g(Lib().lock);
  if (path == nullptr) return 0;
  const auto book = LoadBook(path);
  if (!book) return 0;
  for (const Record& r : book->records) {
    if (r.id == id) return Add(RecordObj{path, r, true});
  }
  return 0;
}

DWORD TestMakeCollection(const char* path, const DWORD* ids, int count) {
  Guard g(Lib().lock);
  if (path == nullptr || (ids == nullptr && count > 0)) return 0;
  const auto book = LoadBook(path);
  if (!book) return 0;
  CollObj c;
  c.bookPath = path;
  // The collection follows the order of ids: an id named twice gives two members, and an id the
  // book lacks gives none.
  for (int i = 0; i < count; ++i) {
    for (const Record& r : book->records) {
      if (r.id == ids[i]) c.records.push_back(r);
    }
  }
  return Add(std::move(c));
}

// A block of size bytes with each text copied at its offset, cut only by
// the block's end: a test can make a block whose texts run past their
// fields or past the block.
DWORD TestDialRequest(const char* first, const char* second, const char* third, DWORD size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  auto* p = static_cast<char*>(GlobalLock(h));
  if (p == nullptr) return 0;
  const std::pair<int, const char*> texts[] = {{AB_DIAL_FIRST, first}, {AB_DIAL_SECOND, second}, {AB_DIAL_THIRD, third}};
  for (const auto& [at, text] : texts) {
    // Offsets at or past the end are skipped, which also keeps the subtraction below from
    // wrapping.
    if (text == nullptr || static_cast<DWORD>(at) >= size) continue;
    // No closing zero is copied; GMEM_ZEROINIT has already filled the rest of the block with
    // zeros. In a block with 2 bytes left after the offset, a text of 5 bytes leaves its first 2.
    std::memcpy(p + at, text, std::min<std::size_t>(std::strlen(text), size - static_cast<DWORD>(at)));
  }
  GlobalUnlock(h);
  const auto value = reinterpret_cast<std::uintptr_t>(h);
  // The handle travels as a DWORD. One that needs more than 32 bits would arrive as another value,
  // so 0 is returned for it.
  return value <= 0xFFFFFFFFu ? static_cast<DWORD>(value) : 0;
}

void TestSetVisible(int visible) {
  Guard g(Lib().lock);
  Lib().visible = visible != 0;
}

// Counts the objects of all clients together, so a test can compare the number before and after a
// call to see which handles remain.
int TestHandleCount() {
  Guard g(Lib().lock);
  return static_cast<int>(Lib().objects.size());
}

// The cast drops the signature, so the compiler cannot check an entry against its callers: whoever
// calls through the table must use the function's exact parameters.
template <class F>
FARPROC P(F f) {
  return reinterpret_cast<FARPROC>(f);
}

using Conn = peopledb::Connection;
// Pairs each exported number and name with its function. abInsertRec and abSingleKeySearch only
// answer AB_UNSUPPORTED; the zabZC entries of the same kind, which take a book's handle, do the
// work.
const kernel::LibraryExport kExports[] = {
    {1, "abCountCollMembers", P(&CountCollMembers)},
    {2, "abDisposeABREC", P(&DisposeABREC)},
    {3, "abDisposeColl", P(&DisposeColl)},
    {4, "abGetCollFirst", P(&GetCollFirst)},
    {5, "abGetCollMember", P(&GetCollMember)},
    {6, "abGetCollNext", P(&GetCollNext)},
    {7, "abGetFieldABREC", P(&GetFieldABREC)},
    {8, "abGetFieldSizeABREC", P(&GetFieldSizeABREC)},
    {9, "abInsertRec", P(&InsertRecNoBook)},
    {10, "abInvokeABApp", P(&InvokeABApp)},
    {11, "_abMakeABREC", P(&MakeABRECNoBook)},
    {12, "_abModifyABREC", P(&ModifyABREC)},
    {13, "abRegister", P(&Register)},
    {14, "abSingleKeySearch", P(&SingleKeySearchNoBook)},
    {15, "abUnregister", P(&Unregister)},
    {16, "abUpdateRec", P(&UpdateRec)},
    {17, "abUpdateClient", P(&UpdateClient)},
    {18, "abConnGetFirstConn", P(&ConnGetFirstConn)},
    {19, "abConnGetNextConn", P(&ConnGetNextConn)},
    {20, "abConnGetFirstConnOfTransport", P(&ConnGetFirstConnOfTransport)},
    {21, "abConnGetNextConnOfSameTransport", P(&ConnGetNextConnOfSameTransport)},
    {22, "abConnUpdateConn", P(&ConnUpdateConn)},
    {23, "abConnAddNewConn", P(&ConnAddNewConn)},
    {24, "abConnMakeConn", P(&ConnMakeConn)},
    {25, "abConnRemoveConn", P(&ConnRemoveConn)},
    {26, "abConnDisposeConn", P(&ConnDisposeConn)},
    {27, "abConnGetDefaultConn", P(&ConnGetDefaultConn)},
    {28, "abConnSetDefaultConn", P(&ConnSetDefaultConn)},
    {29, "abConnIsDefault", P(&ConnIsDefault)},
    {30, "abConnGetTransport", P(&ConnGet<&Conn::transport, peopledb::kTransportMax>)},
    {31, "abConnSetTransport", P(&ConnSet<&Conn::transport, peopledb::kTransportMax>)},
    {32, "abConnGetAddressSize", P(&ConnGetAddressSize)},
    {33, "abConnSetAddress", P(&ConnSet<&Conn::address, peopledb::kAddressMax>)},
    {34, "abConnGetAddress", P(&ConnGet<&Conn::address, peopledb::kAddressMax>)},
    {35, "abConnSetLabel", P(&ConnUnsupported)},
    {36, "abConnGetLabel", P(&ConnUnsupported)},
    {37, "abConnSetCCode", P(&ConnSet<&Conn::ccode, peopledb::kCCodeMax>)},
    {38, "abConnGetCCode", P(&ConnGet<&Conn::ccode, peopledb::kCCodeMax>)},
    {39, "abConnSetCountry", P(&ConnUnsupported)},
    {40, "abConnGetCountry", P(&ConnUnsupported)},
    {41, "abConnSetNumber", P(&ConnSet<&Conn::number, peopledb::kNumberMax>)},
    {42, "abConnGetNumber", P(&ConnGet<&Conn::number, peopledb::kNumberMax>)},
    {43, "abConnSetExt", P(&ConnSet<&Conn::ext, peopledb::kExtMax>)},
    {44, "abConnGetExt", P(&ConnGet<&Conn::ext, peopledb::kExtMax>)},
    {45, "abConnGetPhoneAuxSize", P(&ConnUnsupported)},
    {46, "abConnSetPhoneAux", P(&ConnUnsupported)},
    {47, "abConnGetPhoneAux", P(&ConnUnsupported)},
    {48, "abConnGetUseSize", P(&ConnUnsupported)},
    {49, "abConnSetUse", P(&ConnUnsupported)},
    {50, "abConnGetUse", P(&ConnUnsupported)},
    {51, "abConnAddUse", P(&ConnAddUse)},
    {52, "abConnRemoveUse", P(&ConnRemoveUse)},
    {53, "abConnIsUseDefined", P(&ConnIsUseDefined)},
    {54, "abConnGetAuxValue", P(&ConnUnsupported)},
    {55, "abConnGetAddrValue", P(&ConnUnsupported)},
    {56, "abConnSetAuxValue", P(&ConnUnsupported)},
    {57, "abConnSetAddrValue", P(&ConnUnsupported)},
    {58, "abConnGetName", P(&ConnUnsupported)},
    {59, "abConnIsBadConn", P(&ConnUnsupported)},
    {60, "zabZCOpenABF", P(&OpenABF)},
    {61, "zabZCNewABF", P(&NewABF)},
    {62, "zabZCCloseABF", P(&CloseABF)},
    {63, "zabZCSingleKeySearch", P(&SingleKeySearch)},
    {64, "zabZCGetList", P(&GetList)},
    {65, "zabZCGetABREC", P(&GetABREC)},
    {66, "_zabZCMakeABREC", P(&MakeABREC)},
    {67, "zabZCInsertRec", P(&InsertRec)},
    {68, "zabZCRemoveRec", P(&RemoveRec)},
    {69, "zabZCGetRecordCount", P(&GetRecordCount)},
    {70, "zabZCGetFileNameFromRec", P(&GetFileNameFromRec)},
    {71, "zabZCIsABFVisibleInAB", P(&IsABFVisibleInAB)},
    {100, "MdTestNotify", P(&TestNotify)},
    {101, "MdTestOpenRecord", P(&TestOpenRecord)},
    {102, "MdTestMakeCollection", P(&TestMakeCollection)},
    {103, "MdTestDialRequest", P(&TestDialRequest)},
    {104, "MdTestSetVisible", P(&TestSetVisible)},
    {105, "MdTestHandleCount", P(&TestHandleCount)},
};
const kernel::LibraryExports kTable = {"PEOPLEDB", kExports, std::size(kExports), nullptr};

}  // namespace

// extern "C" keeps the name unmangled, so it can be looked up as spelled. The table is static, and
// the caller must not free it.
extern "C" const kernel::LibraryExports* MdGetLibraryExports() { return &kTable; }
