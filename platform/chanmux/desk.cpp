// The local socket's format, and who holds the desktop's transport.
#include "platform/chanmux/desk.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/session/sessionwire.h"

namespace chanmux::desk {
namespace {

// A text holds no terminator (an empty one has no bytes to look at).
bool HasZero(const std::vector<BYTE>& text) { return std::find(text.begin(), text.end(), BYTE{0}) != text.end(); }

// Lists every value of the Type enum, requests and holder's frames alike. A new type needs its
// case here, in Encode and in Decode: Encode would otherwise write it with an empty payload, and
// Decode would refuse it.
bool KnownType(BYTE t) {
  switch (t) {
    case kOpenCircuit: case kCall: case kListen: case kCloseCircuit: case kCount:
    case kOpenChannel: case kCloseChannel: case kSend: case kRegisterConf: case kUnregisterConf:
    case kBeat: case kClearToSend: case kIsList: case kKillList: case kCallPassword:
    case kCircuitEvent: case kConfEvent: case kPacket: case kReply:
      return true;
    default:
      return false;
  }
}

// A password: at most kMaxPassword bytes of text.
bool Password(wire::FieldReader& in, Message& m) {
  // Left() is read after the flag byte is consumed, so the limit counts the text alone: a payload
  // of 256 bytes (flag plus 255) passes, one of 257 fails.
  if (!in.Byte(m.byte) || m.byte > 1 || in.Left() > kMaxPassword) return false;
  std::vector<BYTE> text;
  if (!in.Bytes(text, in.Left())) return false;
  if (HasZero(text)) return false;
  // Flag 0 means NULL, which can carry no text; flag 1 with no text is a given but empty password
  // and is accepted.
  if (!m.HasPassword() && !text.empty()) return false;
  m.bytes.insert(m.bytes.end(), text.begin(), text.end());
  return true;
}

}  // namespace

// The order of the fields in each case is the order Decode reads them in, so the two switches must
// change together. Encode checks nothing; the limits are applied by the side that decodes.
std::vector<BYTE> Encode(const Message& m) {
  wire::FrameWriter out(m.type);
  switch (m.type) {
    case kOpenCircuit: case kUnregisterConf: case kClearToSend:
      out.Word(m.word);
      break;
    case kCloseCircuit: case kOpenChannel: case kCloseChannel:
      out.Byte(m.byte);
      break;
    case kCall:
      out.Byte(m.byte).Bytes(m.bytes);
      break;
    case kListen:
      // The block is the first SMP_ADDRESS_SIZE bytes, the password after it.
      out.Byte(m.byte).Byte(static_cast<BYTE>(m.word != 0)).Bytes(m.bytes);
      break;
    case kSend:
      out.Byte(m.byte).Dword(m.dword).Word(m.word).Bytes(m.bytes);
      break;
    case kIsList: case kKillList: case kReply:
      out.Dword(m.dword);
      break;
    case kCallPassword:
      out.Byte(m.byte).Bytes(m.bytes);
      break;
    case kCircuitEvent:
      out.Byte(m.byte).Word(m.word).Dword(m.dword).Word(m.word2);
      break;
    case kConfEvent:
      out.Word(m.word).Word(m.word2).Dword(m.dword).Word(m.count);
      break;
    case kPacket:
      out.Byte(m.byte).Dword(m.dword).Bytes(m.bytes);
      break;
    // kCount, kRegisterConf and kBeat end up here: they carry no fields, so the frame is its
    // header alone.
    default:
      break;
  }
  return out.Done();
}

// Each case reads its fields through an && chain that stops at the first one that fails. A type
// without a case leaves ok false and is refused.
std::optional<Message> Decode(const wire::Frame& f) {
  Message m;
  m.type = f.type;
  wire::FieldReader in(f.payload);
  bool ok = false;
  switch (f.type) {
    case kOpenCircuit: case kUnregisterConf: case kClearToSend:
      ok = in.Word(m.word);
      break;
    case kCloseCircuit: case kOpenChannel: case kCloseChannel:
      ok = in.Byte(m.byte);
      break;
    case kCount: case kRegisterConf: case kBeat:
      ok = true;
      break;
    case kCall:
      ok = in.Byte(m.byte) && in.Bytes(m.bytes, SMP_ADDRESS_SIZE);
      break;
    case kListen: {
      BYTE circuit = 0;
      // One flag byte and the 413-byte block must still follow the circuit, so the shortest valid
      // payload is 415 bytes; whatever lies beyond that is the password.
      ok = in.Byte(circuit) && in.Left() >= 1 + SMP_ADDRESS_SIZE;
      if (ok) {
        // The flag comes before the block on the line; the block first here.
        BYTE given = 0;
        ok = in.Byte(given) && given <= 1 && in.Bytes(m.bytes, SMP_ADDRESS_SIZE);
        std::vector<BYTE> text;
        ok = ok && in.Left() <= kMaxPassword && in.Bytes(text, in.Left()) &&
             !HasZero(text) && (given != 0 || text.empty());
        m.bytes.insert(m.bytes.end(), text.begin(), text.end());
        // The flag is kept apart from the text, so an empty password (word 1, 413 bytes) stays
        // distinct from NULL (word 0, 413 bytes).
        m.word = given;
      }
      m.byte = circuit;
      break;
    }
    case kSend:
      // Priorities run from 0 to 3, and a packet is at least its 6-byte link header.
      ok = in.Byte(m.byte) && in.Dword(m.dword) && in.Word(m.word) && m.word <= 3 && in.Left() >= 6 &&
           in.Left() <= wire::kMaxPacket && in.Bytes(m.bytes, in.Left());
      break;
    case kIsList: case kKillList: case kReply:
      ok = in.Dword(m.dword);
      break;
    case kCallPassword:
      ok = Password(in, m);
      break;
    case kCircuitEvent:
      ok = in.Byte(m.byte) && in.Word(m.word) && in.Dword(m.dword) && in.Word(m.word2);
      break;
    case kConfEvent:
      ok = in.Word(m.word) && in.Word(m.word2) && in.Dword(m.dword) && in.Word(m.count) && m.word2 <= 2;
      break;
    case kPacket:
      ok = in.Byte(m.byte) && in.Dword(m.dword) && in.Left() >= 1 && in.Left() <= wire::kMaxPacket &&
           in.Bytes(m.bytes, in.Left());
      break;
    default:
      break;
  }
  // Left-over bytes are refused as well: a kBeat with a one-byte payload sets ok but fails at
  // End().
  if (!ok || !in.End()) return std::nullopt;
  return m;
}

wire::FrameReader Reader() { return wire::FrameReader(&KnownType); }

// The kernel supplies the peer's user id for the connection, so the answer does not depend on
// anything the peer sends. A failed query counts as another user.
bool SameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
         cred.uid == ::getuid();
}

namespace {

// The process's one decision, guarded by mutex. Once decided is set the role stays as it is;
// socket holds the descriptor until TakeSocket hands it over.
struct Decision {
  std::mutex mutex;
  bool decided = false;
  Role role = Role::kOwn;
  int socket = -1;
};

Decision& TheDecision() {
  static Decision d;
  return d;
}

sockaddr_un Address(const std::string& path) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // Copies the terminator too and checks no length: the caller must have made sure that
  // path.size() + 1 fits sun_path, as Decide does.
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  return sa;
}

// A connection to the holder, -1 when none answers (or one of another user).
int ConnectHolder(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un sa = Address(path);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || !SameUser(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The holder's listening socket, readable and writable by the user alone.
int ListenHere(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // What is there is a holder's socket that is gone: no one answered.
  (void)::unlink(path.c_str());
  sockaddr_un sa = Address(path);
  // bind creates the socket file with the permissions the umask leaves, so the mask is narrowed
  // before it and no moment exists when others could open the file. The umask belongs to the whole
  // process and is put back at once.
  const mode_t before = ::umask(077);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  (void)::umask(before);
  if (!bound || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Runs with d.mutex held. The role is set to kOwn first, so each early return, and a failure to
// both connect and listen, leaves the process with a transport of its own.
void Decide(Decision& d) {
  d.decided = true;
  d.role = Role::kOwn;
  const char* env = std::getenv("MDCHANMUX");
  if (env != nullptr && std::strcmp(env, "own") == 0) return;
  const std::string folder = session::SessionFolder();
  const std::string path = folder + "/chanmux";
  if (folder.empty() || path.size() + 1 > sizeof(sockaddr_un{}.sun_path)) return;
  // One process at a time decides, so two that start together do not both hold.
  const std::string lockPath = folder + "/chanmux.lock";
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return;
  // Waits while another process decides. The lock is held until the socket is listening, so the
  // next process to get it finds a holder to connect to instead of unlinking a socket just made.
  // Closing the descriptor releases it.
  if (::flock(lock, LOCK_EX) == 0) {
    if (const int fd = ConnectHolder(path); fd >= 0) {
      d.role = Role::kAttached;
      d.socket = fd;
    } else if (const int l = ListenHere(path); l >= 0) {
      d.role = Role::kHolder;
      d.socket = l;
    }
  }
  ::close(lock);
}

}  // namespace

Role TheRole() {
  Decision& d = TheDecision();
  std::lock_guard lock(d.mutex);
  if (!d.decided) Decide(d);
  return d.role;
}

// Ownership of the descriptor passes to the caller; a second call gets -1. It does not decide the
// role itself, so before TheRole has run it also answers -1.
int TakeSocket() {
  Decision& d = TheDecision();
  std::lock_guard lock(d.mutex);
  const int fd = d.socket;
  d.socket = -1;
  return fd;
}

bool HoldOwnTransport() {
  Decision& d = TheDecision();
  std::lock_guard lock(d.mutex);
  // A role already settled is not changed. The answer is also true when Decide fell back to kOwn
  // or this was called before.
  if (d.decided) return d.role == Role::kOwn;
  d.decided = true;
  d.role = Role::kOwn;
  return true;
}

}  // namespace chanmux::desk
