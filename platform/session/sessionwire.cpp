// Frame coding and the registry's folder.
#include "platform/session/sessionwire.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace session {

namespace {

// Low byte first whatever the host's byte order: Put(out, 0x1234, 2) appends 0x34, then 0x12. Bits
// above the given width are dropped silently, so callers check the range first.
void Put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> b) : b_(b) {}
  bool Get(int bytes, std::uint64_t& v) {
    // pos_ never passes the end, so the subtraction cannot wrap. A failed read takes nothing and
    // leaves v as it was.
    if (b_.size() - pos_ < static_cast<std::size_t>(bytes)) return false;
    v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t{b_[pos_ + i]} << (8 * i);
    pos_ += static_cast<std::size_t>(bytes);
    return true;
  }
  bool GetText(std::size_t n, std::string& s) {
    if (b_.size() - pos_ < n) return false;
    s.assign(reinterpret_cast<const char*>(b_.data() + pos_), n);
    pos_ += n;
    return true;
  }
  bool AtEnd() const { return pos_ == b_.size(); }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
};

// Relies on the type values running from 1 to kPostTask without gaps; a type numbered above it is
// refused until this bound moves.
bool KnownType(std::uint64_t t) { return t >= 1 && t <= static_cast<std::uint64_t>(FrameType::kPostTask); }

bool DecodeBody(std::span<const std::uint8_t> body, Frame& f) {
  Cursor c(body);
  std::uint64_t type = 0, seq = 0, nInts = 0, nTexts = 0;
  // The checks run in wire order, each reading the next field. The count is held to kMaxInts
  // before the resize below, so a frame cannot ask for more memory than the limits allow.
  if (!c.Get(1, type) || !KnownType(type) || !c.Get(4, seq) || !c.Get(1, nInts) || nInts > kMaxInts) return false;
  f.type = static_cast<FrameType>(type);
  f.seq = static_cast<std::uint32_t>(seq);
  f.ints.resize(nInts);
  for (auto& v : f.ints) {
    if (!c.Get(8, v)) return false;
  }
  if (!c.Get(1, nTexts) || nTexts > kMaxTexts) return false;
  f.texts.resize(nTexts);
  for (auto& s : f.texts) {
    std::uint64_t n = 0;
    if (!c.Get(2, n) || !c.GetText(n, s)) return false;
  }
  // Bytes left over after the last text make the whole frame bad.
  return c.AtEnd();
}

}  // namespace

std::vector<std::uint8_t> Encode(const Frame& frame) {
  if (frame.ints.size() > kMaxInts || frame.texts.size() > kMaxTexts) return {};
  std::vector<std::uint8_t> out;
  // Room for the length, which is only known once the body is written and is filled in at the end.
  Put(out, 0, 4);
  Put(out, static_cast<std::uint8_t>(frame.type), 1);
  Put(out, frame.seq, 4);
  Put(out, frame.ints.size(), 1);
  for (auto v : frame.ints) Put(out, v, 8);
  Put(out, frame.texts.size(), 1);
  for (const auto& s : frame.texts) {
    if (s.size() > 0xFFFF) return {};
    Put(out, s.size(), 2);
    out.insert(out.end(), s.begin(), s.end());
  }
  const std::size_t body = out.size() - 4;
  // Texts can pass one by one and still be too much together: two of 40000 bytes each exceed the
  // 66024 a body may have.
  if (body > kMaxFrame) return {};
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(body >> (8 * i));
  return out;
}

DecodeResult Decode(std::span<const std::uint8_t> bytes) {
  DecodeResult r;
  if (bytes.size() < 4) return r;
  const std::size_t len = std::size_t{bytes[0]} | std::size_t{bytes[1]} << 8 | std::size_t{bytes[2]} << 16 |
                          std::size_t{bytes[3]} << 24;
  // Judged before the body has arrived, so an oversized length is refused at once instead of being
  // buffered for.
  if (len > kMaxFrame || len == 0) {
    r.status = DecodeStatus::kBad;
    return r;
  }
  if (bytes.size() - 4 < len) return r;
  if (!DecodeBody(bytes.subspan(4, len), r.frame)) {
    r.status = DecodeStatus::kBad;
    return r;
  }
  r.status = DecodeStatus::kFrame;
  r.used = 4 + len;
  return r;
}

// Gives at most one frame a call. One read can bring several, so the caller repeats until it gets
// nullopt; bad then tells a broken stream from a short one.
std::optional<Frame> FrameReader::Next(bool& bad) {
  bad = false;
  DecodeResult r = Decode(buffer_);
  if (r.status == DecodeStatus::kBad) {
    bad = true;
    buffer_.clear();
    return std::nullopt;
  }
  if (r.status == DecodeStatus::kNeedMore) return std::nullopt;
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(r.used));
  return std::move(r.frame);
}

namespace {

// A folder of ours with no access for anyone else, made when missing.
bool PrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // An existing folder passes mkdir, so its owner and mode are checked here. lstat does not follow
  // a symbolic link, which therefore fails the directory test.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string SessionFolder() {
  std::string base;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run == '/') {
    base = run;
  } else {
    const char* tmp = std::getenv("TMPDIR");
    // For user id 1000 without TMPDIR this is /tmp/1000, checked like the folder inside it.
    base = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/" + std::to_string(::getuid());
    if (!PrivateFolder(base)) return {};
  }
  std::string folder = base + "/mddata";
  return PrivateFolder(folder) ? folder : std::string();
}

std::string SocketPath(const std::string& folder) { return folder + "/session"; }
std::string LockPath(const std::string& folder) { return folder + "/session.lock"; }

bool WriteFrame(int fd, const Frame& frame) {
  const std::vector<std::uint8_t> bytes = Encode(frame);
  if (bytes.empty()) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return where SIGPIPE could end the program.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace session
