/*
 * Decides from the first bytes whether the input is a value stream or a meeting-format file,
 * restores each object graph in it and prints the graph as a numbered, indented tree. nbDump
 * installs an error handler that records the kit's message, then runs one of two readers inside
 * guarded, which turns failures into one message and exit code 1. Both readers hand a restored
 * graph to an NbGraphOwner for deletion and to a new TreePrinter for output. The meeting reader
 * also needs the bytes in a named temporary file, and sets the global file version while it
 * restores.
 */
#include "tools/nbdump/dump.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "notebook/base/omisc.h"
#include "notebook/model/graphwalk.h"
#include "notebook/protocol/omanager.h"
#include "platform/afx/afxexcept.h"
#include "platform/afx/afxscope.h"
#include "platform/kernel/lebytes.h"
#include "platform/kernel/task.h"
#include "platform/kit/rwerr.h"
#include "platform/kit/rwfilemgr.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwvstream.h"
#include "tools/nbdump/describe.h"

namespace {

constexpr std::uint32_t kHeaderMagic = 0xEDCBA098;
constexpr std::uint32_t kSwapFileVersion = 0xFFFFFFFF;
// The magic, version and kind are read at offsets 0, 4 and 8 of this block, and the magic again at
// 60, its last four bytes.
constexpr std::size_t kHeaderBlock = 64;
// Serves both as the smallest input accepted and as the lowest offset at which the header block
// may start.
constexpr std::size_t kFileManagerHeader = 10;
// Deeper trees are cut short in the listing; the readers refuse far less.
constexpr int kMaxPrintDepth = 256;

// A problem the dumper found itself (as opposed to one the kit reported).
struct DumpError {
  std::string text;
};

// The text of the last kit error, kept per task because the error handler
// turns most errors into a CMemoryException that carries no text.
struct DumpState {
  std::string lastKitError;
};

DumpState& dumpState() { return kernel::TaskState<DumpState>(); }

void captureKitError(const RWError& err) {
  // Stored before the call below, which may leave by an exception; guarded reads the text
  // afterwards.
  dumpState().lastKitError = err.text;
  OmKitErrorHandler(err);
}

// A file holding a copy of the input, removed again on destruction (the
// kit reads files only by name).
class TempFile {
 public:
  explicit TempFile(std::span<const std::uint8_t> bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "nbdump-XXXXXX").string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw DumpError{"cannot create a temporary file: " + std::string(std::strerror(errno))};
    // mkstemp has replaced the X's in pattern with the real name, so the path can be taken only
    // now. The throw above needs no cleanup, since no file was made.
    path_ = pattern;
    std::size_t done = 0;
    while (done < bytes.size()) {
      // write may take fewer bytes than asked, so the loop advances by what was written and
      // retries when a signal interrupts it.
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Saved first because close may overwrite errno.
        int e = errno;
        ::close(fd);
        failed("cannot write the temporary file: " + std::string(std::strerror(e)));
      }
      done += static_cast<std::size_t>(n);
    }
    // Closing can report a write error that the earlier writes did not.
    if (::close(fd) != 0) failed("cannot write the temporary file");
  }
  ~TempFile() { ::unlink(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  // The destructor does not run for a constructor that throws.
  [[noreturn]] void failed(std::string text) {
    ::unlink(path_.c_str());
    throw DumpError{std::move(text)};
  }

  std::string path_;
};

// Eight digits with leading zeros, so 10 gives 0x0000000a.
std::string hex32(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(v));
  return buf;
}

std::string classLine(const RWCollectable& obj) {
  RWClassID id = obj.isA();
  std::string_view name = nbClassName(id);
  char buf[16];
  std::snprintf(buf, sizeof buf, " 0x%04x", static_cast<unsigned>(id));
  return std::string(name.empty() ? "(unnamed class)" : name) + buf;
}

// Prints one top-level graph; objects are numbered from 1 as they first
// appear, as the readers number them.
class TreePrinter {
 public:
  explicit TreePrinter(std::ostream& out) : out_(out) {}

  void print(const RWCollectable* p, const std::string& label, int depth) {
    std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    std::string head = indent + (label.empty() ? "" : label + ": ");
    if (!p) {
      out_ << head << "(null)\n";
      return;
    }
    // This lookup comes before the depth check, so an object already listed is shown as a
    // reference at whatever depth it recurs.
    if (auto it = numbers_.find(p); it != numbers_.end()) {
      out_ << head << "-> #" << it->second << ' ' << classLine(*p) << '\n';
      return;
    }
    if (depth > kMaxPrintDepth) {
      out_ << head << "... (nested too deep to list)\n";
      return;
    }
    int n = next_++;
    // Entered before the children are visited: a cycle leading back here then prints as "-> #n"
    // instead of recursing.
    numbers_.emplace(p, n);
    out_ << head << '#' << n << ' ' << classLine(*p) << '\n';
    NbObjectView view = nbDescribe(*p);
    auto field = view.fields.begin();
    // Merges fields and children in stored order. With two children and fields marked 0 and 1, the
    // output is first field, child 0, second field, child 1. The extra round at i == size prints
    // the fields still left, even those marked beyond the last child. Fields must come sorted by
    // afterChildren, since one that is not yet due holds back those behind it.
    for (std::size_t i = 0;; ++i) {
      const bool last = i == view.children.size();
      for (; field != view.fields.end() && (field->afterChildren <= i || last); ++field)
        out_ << indent << "  " << field->name << ": " << field->value << '\n';
      if (last) break;
      print(view.children[i].obj, view.children[i].label, depth + 1);
    }
  }

 private:
  std::ostream& out_;
  std::unordered_map<const RWCollectable*, int> numbers_;
  int next_ = 1;
};

std::string fileCauseText(int cause) {
  switch (cause) {
    case CFileException::endOfFile: return "the data ends inside an object (truncated)";
    case CFileException::generic: return "the stream failed while an object's fields were read (truncated or malformed)";
    case CFileException::badSeek: return "a position in the file lies outside it";
    case CFileException::diskFull: return "write failed";
    case CFileException::lockViolation: return "too many objects in one graph";
    default: return "file error, cause " + std::to_string(cause);
  }
}

int fail(std::ostream& err, const std::string& what) {
  err << "nbdump: " << what << '\n';
  return 1;
}

// Runs one dump step, turning every exception it raises into a message.
template <class Fn>
int guarded(std::ostream& err, Fn fn) {
  try {
    return fn();
  } catch (const DumpError& e) {
    return fail(err, e.text);
  } catch (const CFileException& e) {
    return fail(err, fileCauseText(e.m_cause));
  } catch (const CMemoryException&) {
    // An empty text means the kit reported nothing during this dump, so memory really ran out.
    const std::string& kit = dumpState().lastKitError;
    return fail(err, kit.empty() ? "out of memory" : "malformed data: " + kit);
  } catch (const RWxmsg& e) {
    return fail(err, std::string("malformed data: ") + e.what());
  } catch (const std::bad_alloc&) {
    return fail(err, "out of memory");
  }
}

bool isValueStream(std::span<const std::uint8_t> b) {
  // The size test guards the indexing; shorter input, even empty, goes to the meeting reader,
  // which reports it as too short.
  return b.size() >= 3 && b[0] == 'e' && b[1] == 's' && b[2] == 1;
}

int dumpValueStream(std::span<const std::uint8_t> bytes, std::ostream& out) {
  RWMemoryBuf buf(bytes.data(), bytes.size());
  RWeistream s(buf);
  out << "value stream: "
      << (s.storedOrder() == RWByteOrder::Little ? "little-endian" : "big-endian") << '\n';
  for (int count = 0;; ++count) {
    // sgetc peeks without consuming, so the end of data counts as a normal finish only between
    // objects. A stream with no objects also succeeds.
    if (buf.sgetc() == std::char_traits<char>::eof()) return 0;
    // Made anew each round, so one graph is deleted before the next is read, also when a throw
    // below leaves it half restored.
    NbGraphOwner g;
    bool got = rwRestoreObject(s, g.p);
    if (!got || !s.good()) {
      const std::string which = "top-level object " + std::to_string(count + 1);
      if (s.eof()) throw DumpError{"the stream ends inside " + which + " (truncated)"};
      throw DumpError{"bad object tag in " + which + " (expected \":\" or \"@\", or \"{\" after a class id)"};
    }
    // A new printer for each graph restarts the numbering at 1.
    TreePrinter(out).print(g.p, "", 0);
  }
}

std::string versionText(std::uint32_t v) {
  if (v == kOmFileVersion) return hex32(v) + " (current)";
  if (v == kOmFileVersionOld) return hex32(v) + " (older layout)";
  // Must precede the comparison below, where this largest 32-bit value would count as newer.
  if (v == kSwapFileVersion) return hex32(v) + " (blob-cache swap file)";
  return hex32(v) + (v > kOmFileVersion ? " (newer than this program reads)" : " (obsolete)");
}

std::string kindText(std::uint32_t k) {
  if (k == 0) return "0 (meeting)";
  if (k == 1) return "1 (blob-cache swap file)";
  // Shown as signed, so 0xFFFFFFFF reads as -1.
  return std::to_string(static_cast<std::int32_t>(k)) + " (unknown)";
}

// The header block at the start of data; throws when there is none.
std::uint32_t checkHeaderBlock(std::span<const std::uint8_t> bytes) {
  const std::string what = "not a value stream or meeting-format file: ";
  if (bytes.size() < kFileManagerHeader)
    throw DumpError{what + "too short (" + std::to_string(bytes.size()) + " bytes)"};
  std::uint32_t start = kernel::GetLe32(bytes, 0);
  if (start == 0xFFFFFFFF) throw DumpError{what + "no block was ever allocated"};
  // Added in 64 bits because a 32-bit sum could wrap: 0xFFFFFFF0 + 64 would become 48 and pass.
  // The reads below rely on this check.
  if (start < kFileManagerHeader || std::uint64_t{start} + kHeaderBlock > bytes.size())
    throw DumpError{what + "header block at " + std::to_string(start) + " lies outside the file (" +
                    std::to_string(bytes.size()) + " bytes)"};
  if (kernel::GetLe32(bytes, start) != kHeaderMagic || kernel::GetLe32(bytes, start + 60) != kHeaderMagic)
    throw DumpError{what + "header magic " + hex32(kernel::GetLe32(bytes, start)) + ", " +
                    hex32(kernel::GetLe32(bytes, start + 60)) + " (should be " + hex32(kHeaderMagic) + ")"};
  return start;
}

int dumpMeetingFile(std::span<const std::uint8_t> bytes, std::ostream& out, std::ostream& err) {
  std::uint32_t start = checkHeaderBlock(bytes);
  std::uint32_t version = kernel::GetLe32(bytes, start + 4);
  std::uint32_t kind = kernel::GetLe32(bytes, start + 8);
  out << "meeting-format file: " << bytes.size() << " bytes, header block at " << start << '\n'
      << "  version: " << versionText(version) << '\n'
      << "  kind: " << kindText(kind) << '\n';
  // Tested before the version, since a swap file's version would be refused below.
  if (kind == 1) {
    out << "  (a swap file holds blob data in its blocks, no object graph)\n";
    return 0;
  }
  if (kind != 0) return fail(err, "unknown file kind " + kindText(kind));
  if (version != kOmFileVersion && version != kOmFileVersionOld)
    return fail(err, "file version " + versionText(version) + " cannot be read");

  // Declared before the file manager, so it is destroyed after it and the file is removed last.
  TempFile tmp(bytes);
  RWFileManager fm(tmp.path(), "rb");
  if (!fm.isValid()) throw DumpError{"cannot open the temporary copy"};
  RWoffset end = fm.endData();
  out << "  file manager: start of data " << fm.start() << ", end of data " << end << ", node size "
      << fm.nodeSize() << '\n';
  // The sign is tested before the cast; an end equal to the file size is refused too, as no byte
  // of a graph would follow.
  if (end < 0 || static_cast<std::uint64_t>(end) >= bytes.size())
    throw DumpError{"no object graph at the end of data (" + std::to_string(end) + ", file " +
                    std::to_string(bytes.size()) + " bytes)"};
  if (!fm.SeekTo(end)) throw DumpError{"cannot seek to the end of data"};
  // The version of the file being read, for the time of this restore.
  CScopeExit restoreVersion([previous = std::exchange(CObjectManager::FileVersion(), version)] {
    // The exchange ran when this lambda was created, so the file's version is already in place for
    // the restore; this puts the old one back on every way out.
    CObjectManager::FileVersion() = previous;
  });
  NbGraphOwner g;
  rwRestoreObject(fm, g.p);
  // Checked before printing, so a graph cut short yields only the message and not a partial tree.
  if (fm.Error()) throw DumpError{"the object graph ends early (truncated)"};
  TreePrinter(out).print(g.p, "", 0);
  return 0;
}

}  // namespace

int nbDump(std::span<const std::uint8_t> bytes, std::ostream& out, std::ostream& err) {
  // The program's kit error handler, with the text capture above, for the
  // time of one dump.
  CScopeExit restoreHandler([previous = rwSetErrorHandler(captureKitError)] { rwSetErrorHandler(previous); });
  // Otherwise a text left by an earlier dump in this task could turn a plain lack of memory into
  // "malformed data".
  dumpState().lastKitError.clear();
  if (bytes.size() > kNbDumpMaxInput) return fail(err, "input larger than 256 MB");
  return guarded(err, [&] {
    return isValueStream(bytes) ? dumpValueStream(bytes, out) : dumpMeetingFile(bytes, out, err);
  });
}
