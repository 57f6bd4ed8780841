// The session registry's frames: what a program and `mdsession` say to
// each other over the registry's local socket.
//
// A frame is a 32-bit little-endian length (of what follows, at most
// kMaxFrame), a type byte, a 32-bit sequence number, a count byte and that
// many 64-bit little-endian integers, a count byte and that many texts (a
// 16-bit length and the bytes). Only integers and texts cross.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace session {

// A frame holds a message's integers and, for the messages that carry one,
// a block of bytes of at most kMaxBlock.
inline constexpr std::size_t kMaxBlock = 65000;
inline constexpr std::size_t kMaxFrame = kMaxBlock + 1024;
inline constexpr std::size_t kMaxInts = 16;
inline constexpr std::size_t kMaxTexts = 4;

enum class FrameType : std::uint8_t {
  kHello = 1,        // client: [pid]; registry: [handle part]
  kAtom = 2,         // client: text [name]; registry: [id or 0]
  kWindowAdd = 3,    // client: [hwnd], texts [class, title]
  kWindowRemove = 4, // client: [hwnd]
  kWindowText = 5,   // client: [hwnd], texts [title]
  kFind = 6,         // client: [has class, has title, part to skip], texts [class, title]; registry: [hwnd or 0]
  kPost = 7,         // [hwnd, msg, wParam, lParam], texts [block] or none; registry to the window's
                     // program: the same and [sender's part]; registry to sender: [1 delivered, 0 not]
  kSend = 8,         // [hwnd, msg, wParam, lParam, has data], texts [data] when it has
  kReply = 9,        // [result...], texts [data] for the messages that answer one
  kQuery = 11,       // [hwnd, what, argument]: answered (kReply) by the window's program at once
  kEnum = 10,        // client: [part to skip, after order], texts [class or empty: any];
                     // registry: [last order, hwnd...] (at most kEnumBatch windows, oldest first)
  kSync = 12,        // client: []; registry: [1] once every earlier frame of that client is handled
  kTaskAdd = 13,     // client: [task, parent, instance], texts [module, file]; registry: [1]
  kTaskRemove = 14,  // client: [task]
  kTaskQuery = 15,   // client: [how (TaskQuery), argument, part to skip], texts [module name];
                     // registry: [found, order, task, parent, instance], texts [module, file]
  kPostTask = 16,    // as kPost, to a task [task, msg, wParam, lParam]; no block
};

// What a kTaskQuery asks for: the first task after an order, a task by its
// handle, the oldest task of a program by its instance or its module name.
enum class TaskQuery : std::uint8_t { kAfter = 1, kTask = 2, kInstance = 3, kModule = 4 };
// Longest module name and module file a task is registered with.
inline constexpr std::size_t kMaxModuleName = 255;
inline constexpr std::size_t kMaxModuleFile = 259;

inline constexpr std::size_t kEnumBatch = kMaxInts - 1;

struct Frame {
  FrameType type = FrameType::kHello;
  std::uint32_t seq = 0;
  std::vector<std::uint64_t> ints;
  std::vector<std::string> texts;

  std::uint64_t Int(std::size_t i) const { return i < ints.size() ? ints[i] : 0; }
  std::string Text(std::size_t i) const { return i < texts.size() ? texts[i] : std::string(); }
};

// The bytes of a frame, length prefix included; empty when it does not
// fit the limits.
std::vector<std::uint8_t> Encode(const Frame& frame);

enum class DecodeStatus { kFrame, kNeedMore, kBad };

struct DecodeResult {
  DecodeStatus status = DecodeStatus::kNeedMore;
  std::size_t used = 0;  // bytes taken from the front, with kFrame
  Frame frame;
};

// Reads the first frame of a buffer. kBad: the sender broke the format
// (the connection is dropped; nothing of it is used).
DecodeResult Decode(std::span<const std::uint8_t> bytes);

// A growing input buffer of one connection.
class FrameReader {
 public:
  void Feed(std::span<const std::uint8_t> bytes) { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }
  // The next whole frame, nullopt when more bytes are needed; bad is set
  // when the stream broke the format.
  std::optional<Frame> Next(bool& bad);

 private:
  std::vector<std::uint8_t> buffer_;
};

// The registry's folder: `mddata` in $XDG_RUNTIME_DIR, else the user id's
// folder in the temporary folder. Made with mode 0700 when missing; empty
// when it cannot be made or is not the user's own private folder.
std::string SessionFolder();
std::string SocketPath(const std::string& folder);
std::string LockPath(const std::string& folder);

// Writes all of a frame to a blocking socket; false when the peer is gone.
bool WriteFrame(int fd, const Frame& frame);

}  // namespace session
