// The programs of one user's desktop share one transport, as they shared
// one library: the first process to open CHANMUX holds the circuits, and
// the others attach to it through an owner-only local socket ("chanmux" in
// the user's private runtime folder, the session's folder). An attached
// process's entries become requests to the holder, which runs them for it
// and hands back the callbacks meant for it when the attached process's
// heartbeat asks.
//
// The format on that socket: frames of a type byte, a 16-bit little-endian
// payload length and the payload (as on a line). Requests are answered by
// one reply each, except a send, a distribution list's end and a call
// password, which answer nothing. A heartbeat's reply follows the callbacks
// waiting for the attached process. Everything read is checked; a frame
// that breaks the format ends the connection.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/chanmux/chanmux.h"
#include "platform/chanmux/wire.h"

namespace chanmux::desk {

enum Type : BYTE {
  // Requests.
  kOpenCircuit = 'o',      // word: transport
  kCall = 'c',             // byte: circuit; bytes: the address block
  kListen = 'l',           // byte: circuit; word: 1 password given; bytes: the block, then the password
  kCloseCircuit = 'x',     // byte: circuit
  kCount = 'p',            // the members of the conference
  kOpenChannel = 'h',      // byte: channel
  kCloseChannel = 'k',     // byte: channel
  kSend = 'd',             // byte: channel; dword: destination; word: priority; bytes: packet
  kRegisterConf = 'r',
  kUnregisterConf = 'u',   // word: handle
  kBeat = 'b',
  kClearToSend = 't',      // word: priority
  kIsList = 'i',           // dword: value
  kKillList = 'q',         // dword: list
  kCallPassword = 's',     // byte: 1 given, 0 none; bytes: the password
  // From the holder.
  kCircuitEvent = 'C',     // byte: circuit; word: event; dword: data; word2: transport
  kConfEvent = 'M',        // word: handle; word2: kind; dword: member; count
  kPacket = 'P',           // byte: channel; dword: source; bytes: packet
  kReply = 'A',            // dword: the answer
};

// One frame's fields; which of them a type carries is listed above.
struct Message {
  BYTE type = 0;
  BYTE byte = 0;
  WORD word = 0;
  WORD word2 = 0;
  WORD count = 0;
  DWORD dword = 0;
  std::vector<BYTE> bytes;
  // kCallPassword: a password was given (NULL otherwise).
  bool HasPassword() const { return byte != 0; }
};

inline constexpr std::size_t kMaxPassword = 255;

// The whole frame, header included.
std::vector<BYTE> Encode(const Message& m);
// The message of a frame; nullopt for one that breaks the format (a
// length that does not suit its type, a packet of the wrong size, a
// password with a terminator inside).
std::optional<Message> Decode(const wire::Frame& f);
// A frame reader that knows this format's types.
wire::FrameReader Reader();

// What this process's transport is.
enum class Role {
  kOwn,       // held here, for this process alone
  kHolder,    // held here, and the desktop's other processes attach to it
  kAttached,  // held by another process of the desktop
};

// This process's role, decided at the first use: a transport of its own
// when HoldOwnTransport was called first or MDCHANMUX is "own" (tests), or
// when the runtime folder is missing or not private; attached when a holder
// of the same user answers; else the holder.
Role TheRole();
// The connection to the holder (kAttached) or the listening socket
// (kHolder), taken once by the side that works it; -1 otherwise.
int TakeSocket();
// Asks for a transport of this process's own; false when the role was
// decided otherwise already.
bool HoldOwnTransport();
// True when fd's peer runs as this user.
bool SameUser(int fd);

}  // namespace chanmux::desk
