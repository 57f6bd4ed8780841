/*
 * Saves and restores linked objects on a value stream or a kit file, so that shared and cyclic
 * pointers come back as the same objects. Each operation holds a Nesting, which clears the object
 * table around a top-level call and keeps it for calls made from an object's guts. Writer and
 * reader both number an object before handling its guts; the two sides must keep that order, or
 * references name the wrong objects. A stream frames objects with marker characters, while a file
 * starts with a magic number and uses 16-bit tags.
 */
#include "platform/kit/rwgraph.h"

#include "platform/kit/rwerr.h"

namespace {

constexpr char kNewObject = ':';
constexpr char kReference = '@';
constexpr char kOpen = '{';
constexpr char kClose = '}';
constexpr std::uint32_t kFileMagic = 0x00008888;
constexpr std::uint16_t kFileReference = 0xFFFF;
// A stream reference is a 2-byte number.
constexpr std::uint32_t kMaxStreamObjects = 0x10000;

// Keeps the nesting depth of one medium's graph; the table of a top-level
// operation lives until that operation returns, however it returns.
template <class Graph>
class Nesting {
 public:
  explicit Nesting(Graph& g) : g_(g), top_(g.depth == 0) {
    if (top_) reset();
    ++g_.depth;
  }
  // Runs on an exception too, so object addresses from a failed operation cannot match anything in
  // the next one.
  ~Nesting() {
    --g_.depth;
    if (top_) reset();
  }
  bool top() const { return top_; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;

 private:
  void reset();
  Graph& g_;
  bool top_;
};

template <>
void Nesting<RWGraphOut>::reset() {
  g_.table.clear();
  // The first real object gets 1, which leaves 0 free to mean both the null object and "not found"
  // in findWritten.
  g_.next = 1;
}

template <>
void Nesting<RWGraphIn>::reset() {
  g_.table.assign(1, nullptr);
}

// The number of p in the write table, or 0 when it is new.
std::uint32_t findWritten(const RWGraphOut& g, const RWCollectable* p) {
  auto it = g.table.find(p);
  return it == g.table.end() ? 0 : it->second;
}

// With the stream limit 0x10000, next = 65535 still passes and next = 65536 is reported, so stream
// numbers fit the two bytes of a reference.
std::uint32_t enterWritten(RWGraphOut& g, const RWCollectable* p, std::uint32_t limit) {
  // The null object counts as an entry of the table.
  if (g.next + 1 > limit) rwReportError(RWErrId::ObjectLimit);
  std::uint32_t n = g.next++;
  g.table.emplace(p, n);
  return n;
}

// Called once the Nesting exists, so the object being read is already counted: a top-level read
// sees depth 1.
void checkDepth(const RWGraphIn& g) {
  if (g.depth > kRWMaxRestoreDepth) rwReportError(RWErrId::Stream);
}

RWCollectable* resolveReference(const RWGraphIn& g, std::uint16_t n, const RWCollectable* into) {
  if (n >= g.table.size()) rwReportError(RWErrId::Ref);
  RWCollectable* p = g.table[n];
  // A caller-supplied object cannot be swapped for another, so number 0 is refused here as well.
  if (into && p != into) rwReportError(RWErrId::Ref);
  return p;
}

// Creates (or takes) the object for a class id and restores its guts; an
// object the reader created is deleted again when its restore throws.
template <class Medium>
RWCollectable* restoreNew(Medium& m, RWGraphIn& g, RWClassID id, RWCollectable* into) {
  RWCollectable* obj = into ? into : getRWFactory().create(id);
  if (!obj) rwReportError(RWErrId::NoCreate, id);
  std::size_t slot = g.table.size();
  g.table.push_back(obj);  // before its guts, so self-references resolve
  try {
    obj->restoreGuts(m);
  } catch (...) {
    // The slot is emptied before the delete, so cleanup further up the call chain finds no pointer
    // to the dead object.
    g.table[slot] = nullptr;
    if (!into) delete obj;
    throw;
  }
  return obj;
}

bool restoreStream(RWvistream& s, RWCollectable* into, RWCollectable*& out) {
  RWGraphIn& g = s.graphIn();
  Nesting<RWGraphIn> nest(g);
  checkDepth(g);
  char c = 0;
  if (!s.getChar(c)) return false;
  if (c == kReference) {
    std::uint16_t n = 0;
    if (!s.getUShort(n)) return false;
    out = resolveReference(g, n, into);
    return true;
  }
  if (c != kNewObject) {
    s.setstate(RWvios::failbit);
    return false;
  }
  std::uint16_t id = 0;
  char open = 0;
  s.getUShort(id).getChar(open);
  if (!s || open != kOpen) {
    s.setstate(RWvios::failbit);
    return false;
  }
  out = restoreNew(s, g, id, into);
  char close = 0;
  // Consuming the brace leaves the stream at whatever follows, such as the next member of an
  // enclosing object.
  s.getChar(close);  // read, not checked
  return true;
}

bool restoreFile(RWFile& f, RWCollectable* into, RWCollectable*& out) {
  RWGraphIn& g = f.graphIn();
  Nesting<RWGraphIn> nest(g);
  checkDepth(g);
  if (nest.top()) {
    std::uint32_t magic = 0;
    if (!f.Read(magic)) rwReportError(RWErrId::Read);
    if (magic != kFileMagic) rwReportError(RWErrId::Magic, static_cast<long>(magic), kFileMagic);
  }
  std::uint16_t tag = 0;
  if (!f.Read(tag)) rwReportError(RWErrId::Read);
  // The tag is either a class id or this value, so 0xFFFF cannot serve as a class id in a file.
  if (tag == kFileReference) {
    std::uint16_t n = 0;
    if (!f.Read(n)) rwReportError(RWErrId::Read);
    out = resolveReference(g, n, into);
    return true;
  }
  out = restoreNew(f, g, tag, into);
  return true;
}

}  // namespace

void rwSaveObject(RWvostream& s, const RWCollectable* p) {
  RWGraphOut& g = s.graphOut();
  Nesting<RWGraphOut> nest(g);
  std::uint32_t n = p ? findWritten(g, p) : 0;
  if (!p || n != 0) {
    s.putChar(kReference).putUShort(static_cast<std::uint16_t>(n));
    return;
  }
  // Entered before saveGuts so that a cycle ends: if object 1 holds object 2 and that points back,
  // the inner write finds 1 and emits a reference instead of descending again.
  enterWritten(g, p, kMaxStreamObjects);
  s.putChar(kNewObject).putUShort(p->isA()).putChar(kOpen);
  p->saveGuts(s);
  s.putChar(kClose);
}

void rwSaveObject(RWFile& f, const RWCollectable* p) {
  RWGraphOut& g = f.graphOut();
  Nesting<RWGraphOut> nest(g);
  // Nested writes leave the magic out, matching restoreFile, which expects it once, ahead of the
  // first tag.
  if (nest.top() && !f.Write(kFileMagic)) rwReportError(RWErrId::Write);
  std::uint32_t n = p ? findWritten(g, p) : 0;
  if (!p || n != 0) {
    if (!f.Write(kFileReference) || !f.Write(static_cast<std::uint16_t>(n)))
      rwReportError(RWErrId::Write);
    return;
  }
  enterWritten(g, p, kRWMaxFileObjects);
  if (!f.Write(static_cast<std::uint16_t>(p->isA()))) rwReportError(RWErrId::Write);
  p->saveGuts(f);
}

bool rwRestoreObject(RWvistream& s, RWCollectable*& out) { return restoreStream(s, nullptr, out); }
bool rwRestoreObject(RWFile& f, RWCollectable*& out) { return restoreFile(f, nullptr, out); }

bool rwRestoreObjectInto(RWvistream& s, RWCollectable& obj) {
  RWCollectable* out = nullptr;
  return restoreStream(s, &obj, out);
}

bool rwRestoreObjectInto(RWFile& f, RWCollectable& obj) {
  RWCollectable* out = nullptr;
  return restoreFile(f, &obj, out);
}

RWvostream& operator<<(RWvostream& s, const RWCollectable* p) {
  rwSaveObject(s, p);
  return s;
}
RWvostream& operator<<(RWvostream& s, const RWCollectable& obj) {
  rwSaveObject(s, &obj);
  return s;
}
RWvistream& operator>>(RWvistream& s, RWCollectable*& p) {
  RWCollectable* out = nullptr;
  // A read that yields nothing clears p; if the read throws, the assignment is not reached and p
  // keeps its old value.
  p = rwRestoreObject(s, out) ? out : nullptr;
  return s;
}
RWvistream& operator>>(RWvistream& s, RWCollectable& obj) {
  rwRestoreObjectInto(s, obj);
  return s;
}
RWFile& operator<<(RWFile& f, const RWCollectable* p) {
  rwSaveObject(f, p);
  return f;
}
RWFile& operator<<(RWFile& f, const RWCollectable& obj) {
  rwSaveObject(f, &obj);
  return f;
}
RWFile& operator>>(RWFile& f, RWCollectable*& p) {
  RWCollectable* out = nullptr;
  p = rwRestoreObject(f, out) ? out : nullptr;
  return f;
}
RWFile& operator>>(RWFile& f, RWCollectable& obj) {
  rwRestoreObjectInto(f, obj);
  return f;
}
