// Reading and writing the address book's file.
#include "platform/peopledb/abfile.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/kernel/crc32.h"
#include "platform/kernel/lebytes.h"

namespace peopledb {
namespace {

// Turns the bytes of a book file into a Book and back again. ReadBook checks the size and the
// checksum, then walks the body with one Reader, passing each record to ReadRecord and each
// connection to ReadConnection; the first failure ends the read and puts its reason in *why.
// WriteBook puts the same fields in the same order through a Writer, after Fits has passed each
// record. The two orders must change together, or files written here no longer read.
constexpr std::uint8_t kMagic[4] = {'M', 'D', 'A', 'B'};
constexpr std::uint16_t kVersion = 1;

// A cursor over borrowed bytes. at_ moves only after a length check, so it never passes the end
// and left() cannot wrap. A Text8 or Text16 that fails may already have consumed its length, so
// callers give up on the first false.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
  bool U8(std::uint8_t& v) {
    if (left() < 1) return false;
    v = b_[at_++];
    return true;
  }
  bool U16(std::uint16_t& v) {
    if (left() < 2) return false;
    v = kernel::GetLe16(b_, at_);
    at_ += 2;
    return true;
  }
  bool U32(std::uint32_t& v) {
    if (left() < 4) return false;
    v = kernel::GetLe32(b_, at_);
    at_ += 4;
    return true;
  }
  bool Text(std::size_t length, std::size_t max, std::string& s) {
    if (length > max || left() < length) return false;
    const auto* p = b_.data() + at_;
    // A zero byte inside would end the text early for whoever reads it as a C string. An empty
    // text passes, since the search then covers nothing.
    if (std::find(p, p + length, 0) != p + length) return false;
    s.assign(reinterpret_cast<const char*>(p), length);
    at_ += length;
    return true;
  }
  bool Text8(std::size_t max, std::string& s) {
    std::uint8_t n = 0;
    return U8(n) && Text(n, max, s);
  }
  bool Text16(std::size_t max, std::string& s) {
    std::uint16_t n = 0;
    return U16(n) && Text(n, max, s);
  }
  std::size_t left() const { return b_.size() - at_; }
  std::size_t at() const { return at_; }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t at_ = 0;
};

class Writer {
 public:
  void U8(std::uint8_t v) { out.push_back(v); }
  void U16(std::uint16_t v) { kernel::AppendLe16(out, v); }
  void U32(std::uint32_t v) { kernel::AppendLe32(out, v); }
  void Bytes(const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }
  // The cast keeps only the low 8 bits of the length. WriteBook calls Fits first, and the limits
  // of these texts are at most 64, so none is cut.
  void Text8(const std::string& s) {
    U8(static_cast<std::uint8_t>(s.size()));
    Bytes(s);
  }
  void Text16(const std::string& s) {
    U16(static_cast<std::uint16_t>(s.size()));
    Bytes(s);
  }
  std::vector<std::uint8_t> out;
};

bool Fail(std::string* why, const char* text) {
  if (why != nullptr) *why = text;
  return false;
}

// std::nullopt_t converts to an optional of any type, so ReadBook can set the reason and return in
// one statement.
std::nullopt_t Refused(std::string* why, const char* text) {
  if (why != nullptr) *why = text;
  return std::nullopt;
}

bool ReadConnection(Reader& r, Connection& c, std::string* why) {
  std::uint8_t uses = 0;
  // The fields stand in file order, and || stops at the first one that fails.
  if (!r.Text8(kTransportMax, c.transport) || !r.Text8(kCCodeMax, c.ccode) || !r.Text8(kNumberMax, c.number) ||
      !r.Text8(kExtMax, c.ext) || !r.Text16(kAddressMax, c.address) || !r.U8(uses)) {
    return Fail(why, "a connection's field is cut short, too long or holds a zero byte");
  }
  // Checked before the resize, so a count byte of 200 makes no strings.
  if (uses > kMaxUses) return Fail(why, "too many uses");
  c.uses.resize(uses);
  for (std::string& u : c.uses) {
    if (!r.Text8(kUseMax, u)) return Fail(why, "a use is cut short, too long or holds a zero byte");
  }
  return true;
}

bool ReadRecord(Reader& r, std::uint32_t nextId, Record& rec, std::string* why) {
  std::uint8_t count = 0, def = 0;
  if (!r.U32(rec.id) || !r.Text8(kNameMax, rec.first) || !r.Text8(kNameMax, rec.last) || !r.U8(count) ||
      !r.U8(def)) {
    return Fail(why, "a record's field is cut short, too long or holds a zero byte");
  }
  // With a next id of 5, ids 1 to 4 pass. An id at or above it could later be given to a second
  // record.
  if (rec.id == 0 || rec.id >= nextId) return Fail(why, "a record id outside the ids given out");
  if (count > kMaxConnections) return Fail(why, "too many connections");
  // With two connections, 0, 1 and kNoDefault pass. kMaxConnections keeps real places far below
  // 0xFF, so the marker cannot be mistaken for one.
  if (def != kNoDefault && def >= count) return Fail(why, "the default connection is not one of the record's");
  rec.defaultConnection = def == kNoDefault ? -1 : def;
  rec.connections.resize(count);
  for (Connection& c : rec.connections) {
    if (!ReadConnection(r, c, why)) return false;
  }
  return true;
}

}  // namespace

bool Fits(const Connection& c) {
  return c.transport.size() <= kTransportMax && c.ccode.size() <= kCCodeMax && c.number.size() <= kNumberMax &&
         c.ext.size() <= kExtMax && c.address.size() <= kAddressMax && c.uses.size() <= kMaxUses &&
         std::all_of(c.uses.begin(), c.uses.end(), [](const std::string& u) { return u.size() <= kUseMax; });
}

bool Fits(const Record& r) {
  return r.first.size() <= kNameMax && r.last.size() <= kNameMax && r.connections.size() <= kMaxConnections &&
         r.defaultConnection < static_cast<int>(r.connections.size()) &&
         std::all_of(r.connections.begin(), r.connections.end(), [](const Connection& c) { return Fits(c); });
}

std::optional<Book> ReadBook(std::span<const std::uint8_t> bytes, std::string* why) {
  if (bytes.size() > kMaxFileSize) return Refused(why, "the file is too large");
  if (bytes.size() < 4) return Refused(why, "the file is too short");
  // The checksum covers all but the last four bytes, which hold it.
  const auto body = bytes.first(bytes.size() - 4);
  Reader tail(bytes.last(4));
  std::uint32_t crc = 0;
  if (!tail.U32(crc) || crc != kernel::Crc32(body)) return Refused(why, "the checksum does not match");
  Reader r(body);
  std::uint8_t magic[4] = {};
  for (std::uint8_t& m : magic) {
    if (!r.U8(m)) return Refused(why, "the file is too short");
  }
  std::uint16_t version = 0, reserved = 0;
  std::uint32_t count = 0;
  Book book;
  if (std::memcmp(magic, kMagic, 4) != 0) return Refused(why, "not an address book");
  if (!r.U16(version) || !r.U16(reserved) || !r.U32(book.nextId) || !r.U32(count)) {
    return Refused(why, "the header is cut short");
  }
  if (version != kVersion || reserved != 0) return Refused(why, "an unknown version");
  if (book.nextId == 0) return Refused(why, "the next id is 0");
  // A record takes at least 8 bytes, so a count above the bytes left cannot be true. It is refused
  // before the resize reserves memory for it.
  if (count > kMaxRecords || count > r.left()) return Refused(why, "too many records");
  book.records.resize(count);
  std::unordered_set<std::uint32_t> ids;
  for (Record& rec : book.records) {
    if (!ReadRecord(r, book.nextId, rec, why)) return std::nullopt;
    // insert reports false when the id is already in the set.
    if (!ids.insert(rec.id).second) return Refused(why, "two records have one id");
  }
  if (r.left() != 0) return Refused(why, "bytes follow the last record");
  return book;
}

std::optional<std::vector<std::uint8_t>> WriteBook(const Book& book) {
  if (book.records.size() > kMaxRecords || book.nextId == 0) return std::nullopt;
  Writer w;
  for (std::uint8_t m : kMagic) w.U8(m);
  w.U16(kVersion);
  w.U16(0);
  w.U32(book.nextId);
  w.U32(static_cast<std::uint32_t>(book.records.size()));
  for (const Record& rec : book.records) {
    // ReadBook would refuse such an id, so it is stopped before a file holds it.
    if (!Fits(rec) || rec.id == 0 || rec.id >= book.nextId) return std::nullopt;
    w.U32(rec.id);
    w.Text8(rec.first);
    w.Text8(rec.last);
    w.U8(static_cast<std::uint8_t>(rec.connections.size()));
    w.U8(rec.defaultConnection < 0 ? kNoDefault : static_cast<std::uint8_t>(rec.defaultConnection));
    for (const Connection& c : rec.connections) {
      w.Text8(c.transport);
      w.Text8(c.ccode);
      w.Text8(c.number);
      w.Text8(c.ext);
      w.Text16(c.address);
      w.U8(static_cast<std::uint8_t>(c.uses.size()));
      for (const std::string& u : c.uses) w.Text8(u);
    }
  }
  // The sum is taken before U32 appends to the same vector, so it covers just the bytes ahead of
  // it.
  w.U32(kernel::Crc32(w.out));
  // out is a member and not a local, so without std::move it would be copied.
  return std::move(w.out);
}

}  // namespace peopledb
