// mdpack: packs a file as one block of the notebook's dictionary coder, or
// unpacks one such block (or copies a file that is no block).
//
//   mdpack -c IN OUT    pack IN into OUT (the block as the coder made it)
//   mdpack -d IN OUT    unpack IN into OUT
//
// The coder's result code goes to standard error. Exit 0 when all of IN was
// packed or unpacked, 1 when not (or on a file error), 2 on a usage error.
//
// A command-line packer, it costs what `compress -c IN > OUT` costs around
// the coder: IN is mapped from its file (see MdpackInput), the result is
// made in fresh pages, and OUT is written plainly (see Output: a
// device or a pipe is written into). A file OUT is written as a new file
// beside it and renamed over it, so a failed write leaves what was there,
// but neither the file nor its folder is flushed to the disk before the
// program ends (the notebook's own files are): after a crash of the system
// OUT may be empty, as after a shell's redirection. The program
// links the coder alone, not the notebook's model around it, so that
// starting it costs little.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>

#include "notebook/model/compress.h"
#include "platform/kernel/pagemem.h"
#include "platform/kernel/savefile.h"
#include "tools/mdpack/blockcheck.h"
#include "tools/mdpack/inputmap.h"

namespace {

// Bytes in fresh pages: `size` of them are in use.
struct Buffer {
  kernel::PageMemory memory;
  DWORD size = 0;

  BYTE* data() const { return static_cast<BYTE*>(memory.data()); }
  std::span<const BYTE> bytes() const { return {data(), size}; }
};

int Usage() {
  std::fputs(
      "usage: mdpack -c IN OUT   (pack)\n"
      "       mdpack -d IN OUT   (unpack)\n",
      stderr);
  return 2;
}

// A file descriptor closed at the end of its scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) static_cast<void>(::close(fd_));
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Where OUT's bytes go. Into OUT itself when it is there and no file (a
// device, a pipe, a terminal, or a link to one), as a shell's redirection
// writes: a file in its place would take it away from every program.
// Otherwise into a new file beside it that Commit renames over it, so a
// failed write leaves what was there before; an existing OUT keeps its
// permission bits. Not flushed to the disk (see the top of this file).
// Until Commit the new file is the unfinished output (see
// MdpackUnfinishedOutput): the input's loss or a signal that ends the
// program removes it.
class Output {
 public:
  explicit Output(const std::string& path) : Output(path, IsDevice(path)) {}
  ~Output() { MdpackUnfinishedOutput(""); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  // -1 when OUT cannot be written.
  int fd() const { return file_ ? file_->fd() : device_.get(); }
  bool IsFile() const { return file_.has_value(); }
  // Gives a file its `bytes` at once, in one run of blocks where the file
  // system can, rather than a run for each piece the pump writes; freeing
  // the file when it is replaced later then costs one run, not several
  // (where freed blocks are discarded on the disk, each run waits for the
  // disk). Nothing for a device; where the file system cannot, the writes
  // find the room.
  void Reserve(DWORD bytes) {
    if (file_ && bytes > 0) static_cast<void>(::fallocate(file_->fd(), 0, 0, bytes));
  }
  // Puts the file in OUT's place; true for a device, which has all already.
  bool Commit() {
    if (!file_) return true;
    const bool committed = file_->Commit(kernel::Flush::Unflushed);
    MdpackUnfinishedOutput("");
    return committed;
  }

 private:
  Output(const std::string& path, bool device) : device_(device ? OpenDevice(path) : -1) {
    if (device) return;
    file_.emplace(path);
    if (!file_->ok() || !kernel::TakeModeOf(path, file_->fd())) {
      file_.reset();
      return;
    }
    MdpackUnfinishedOutput(file_->path());
  }
  static bool IsDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  }
  static int OpenDevice(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC); }

  Fd device_;
  std::optional<kernel::TemporaryFile> file_;
};

// Writes the unpacking's output while the rest is unpacked. The decoder
// tells how much at the start of the output is final; a second thread
// writes that out and, into a file, has the system start writing it to the
// disk (without waiting for it). Little is then left to do when the
// decoding ends, where a whole write and the flush the rename over an old
// OUT brings (the file system writes a file out before it replaces one)
// would follow it.
//
// Between writes the thread makes the buffer's pages present a little
// ahead of the decoding: the first huge page while OUT is opened and the
// input mapped, the later ones once the decoding has begun. Fresh memory
// can be slow to make on a virtual machine, whose host may have taken the
// pages back (up to 2 ms for a huge page, against 0.07 when it had not),
// and that time then no longer falls on the decoding.
class OutputPump {
 public:
  // The thread starts making pages at once, while OUT is opened.
  explicit OutputPump(const kernel::PageMemory& buffer) : buffer_(buffer) {
    // Without a second thread (the system has none to give) the decoding
    // makes every page, and all is written at the end.
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      firstMade_ = true;
    }
  }
  ~OutputPump() { static_cast<void>(Finish(0)); }
  OutputPump(const OutputPump&) = delete;
  OutputPump& operator=(const OutputPump&) = delete;

  // Where the bytes go. Returns once the thread has made the first pages,
  // which the decoding, to start next, writes at once: the two making one
  // page would both clear it.
  void Start(int fd, bool file) {
    std::unique_lock lock(mutex_);
    fd_ = fd;
    file_ = file;
    news_.wait(lock, [&] { return firstMade_; });
  }

  // The decoder's news: the first `final` bytes will not change.
  static void Tell(void* self, DWORD final) { static_cast<OutputPump*>(self)->Told(final, false); }

  // Writes what is left of the first `total` bytes and ends the thread;
  // false when a write failed.
  bool Finish(DWORD total) {
    if (!finished_) {
      finished_ = true;
      Told(total, true);
      if (thread_.joinable()) {
        thread_.join();
      } else {
        Run();
      }
    }
    return !failed_;
  }

 private:
  static constexpr std::size_t kStep = std::size_t{2} << 20;  // a huge page
  static constexpr std::size_t kAhead = std::size_t{8} << 20;  // made ahead of the final bytes, at most

  void Told(DWORD final, bool over) {
    {
      const std::lock_guard lock(mutex_);
      told_ = std::max(told_, final);
      over_ = over_ || over;
    }
    news_.notify_one();
  }

  void Run() {
    const BYTE* const data = static_cast<const BYTE*>(buffer_.data());
    DWORD written = 0;
    std::size_t made = 0;
    for (;;) {
      DWORD upto = 0;
      bool over = false;
      int fd = -1;
      bool file = false;
      {
        std::unique_lock lock(mutex_);
        if (made > 0 && !firstMade_) {
          firstMade_ = true;
          news_.notify_all();
        }
        // The later pages wait for the decoding's first news: until then
        // it may still ask the system for memory, and that waits while a
        // page is being made.
        const auto ahead = [&] {
          return !over_ && made < buffer_.size() && (made == 0 || told_ > 0) && made < std::size_t{told_} + kAhead;
        };
        news_.wait(lock, [&] { return told_ > written || over_ || ahead(); });
        upto = told_;
        over = over_;
        fd = fd_;
        file = file_;
      }
      if (upto > written) {
        if (!kernel::WriteAll(fd, {data + written, upto - written})) {
          failed_ = true;
          return;
        }
        // Only a start: the data reaches the disk when the system gets to it.
        if (file) static_cast<void>(::sync_file_range(fd, written, upto - written, SYNC_FILE_RANGE_WRITE));
        written = upto;
      } else if (over) {
        return;
      } else {
        // Where the system cannot, the decoding makes the pages as before.
        made = buffer_.Populate(made, kStep) ? made + kStep : buffer_.size();
      }
    }
  }

  const kernel::PageMemory& buffer_;
  std::mutex mutex_;
  std::condition_variable news_;
  int fd_ = -1;
  bool file_ = false;
  DWORD told_ = 0;
  bool over_ = false;
  bool firstMade_ = false;  // or never to be made by the thread
  bool failed_ = false;     // written by the thread, read after it ended
  bool finished_ = false;
  std::thread thread_;
};

int CannotWrite(const std::string& path) {
  std::fprintf(stderr, "mdpack: cannot write %s\n", path.c_str());
  return 1;
}

int NoMemory() {
  std::fputs("mdpack: out of memory\n", stderr);
  return 1;
}

int Pack(const MdpackInput& in, const std::string& outPath) {
  in.Populate();
  // Never longer than the source; a raw copy needs the source's size.
  Buffer out{kernel::PageMemory(std::max<DWORD>(in.size(), 20)), 0};
  if (!out.memory.ok()) return NoMemory();
  DWORD left = 0;
  const int result =
      PacketCompress(&out.size, &left, out.data(), std::max<DWORD>(in.size(), 20), in.data(), in.size(), 0);
  std::fprintf(stderr, "mdpack: result %d, %lu -> %lu bytes\n", result, static_cast<unsigned long>(in.size()),
               static_cast<unsigned long>(out.size));
  Output output(outPath);
  if (output.fd() < 0 || !kernel::WriteAll(output.fd(), out.bytes()) || !output.Commit()) return CannotWrite(outPath);
  return result == PACK_DONE || result == PACK_RAW ? 0 : 1;
}

int Unpack(const MdpackInput& in, const std::string& outPath) {
  const std::optional<DWORD> size = MdpackUnpackedSize(in.bytes());
  if (!size) {
    std::fputs("mdpack: the block's unpacked length is not believable\n", stderr);
    return 1;
  }
  Buffer out{kernel::PageMemory(std::max<DWORD>(*size, 1)), 0};
  if (!out.memory.ok()) return NoMemory();
  // Made after the pump has started, and ended after it: its thread may
  // still be writing into it when the decoding fails.
  std::optional<Output> output;
  OutputPump pump(out.memory);
  in.Populate();  // while the pump makes the output's first pages
  output.emplace(outPath);
  if (output->fd() < 0) return CannotWrite(outPath);
  output->Reserve(*size);
  pump.Start(output->fd(), output->IsFile());
  const int result =
      PacketDecompressTelling(&out.size, out.data(), *size, in.data(), in.size(), 0, &OutputPump::Tell, &pump);
  std::fprintf(stderr, "mdpack: result %d, %lu -> %lu bytes\n", result, static_cast<unsigned long>(in.size()),
               static_cast<unsigned long>(out.size));
  if (result != UNPACK_DONE) return 1;  // a file OUT stays as it was
  if (!pump.Finish(out.size) || !output->Commit()) return CannotWrite(outPath);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  // One heap for both threads. The pump's thread frees its start record
  // when it ends, and that first free would make it a heap of its own (a
  // reservation of 128 MB, trimmed again at once): 0.2 ms at the end of
  // every unpacking.
  static_cast<void>(::mallopt(M_ARENA_MAX, 1));
  const std::string mode = argv[1];
  if (mode != "-c" && mode != "-d") return Usage();
  const std::optional<MdpackInput> in = MdpackInput::Map(argv[2]);
  if (!in) {
    std::fprintf(stderr, "mdpack: cannot read %s (or it is 4 GB or more)\n", argv[2]);
    return 1;
  }
  return mode == "-c" ? Pack(*in, argv[3]) : Unpack(*in, argv[3]);
}
