// CHANMUX, the transport multiplexer: channels, circuits, conference
// membership, packet send with flow control, its own distribution lists
// and the heartbeat. The channel library is its only caller.
//
// Two transports answer the entries. While a test has installed the
// in-process double (chanmuxtest.h), the members of one conference are
// tasks of this process, and a task that is no member sees the transport
// as absent: every entry answers its failure value. Otherwise the real
// transport answers: circuits over TCP/IP (the port is key "Port" of
// section "TCP/IP" in CHANMUX.INI, 27301 when missing), one for the whole
// process; callbacks come from the heartbeat of the task that registered
// them. The transports that do not exist here refuse SMP_OPENCIRCUIT.
// The programs of one user's desktop share the real transport: the first
// holds it and the others attach to it over an owner-only local socket.
#pragma once

#include "platform/kernel/task.h"
#include "platform/kernel/windef.h"

// The callbacks CHANMUX calls, possibly on a thread of another task.
// RECEIVE: one packet as the peer sent it (header included); the buffer
// stays CHANMUX's and is valid only during the call.
using RECEIVE_CALLBACK_PROC = void (*)(LPBYTE lpPacket, WORD cbPacket, DWORD dwSource, BYTE bChannel);
// CIRCUIT: circuit events; the transport type is in the low word of the
// last argument. The answer is not used by CHANMUX.
using CIRCUIT_CALLBACK_PROC = LONG (*)(BYTE bCircuit, WORD wEvent, DWORD dwData, DWORD dwTransport);
// CONF: membership events (kinds below).
using CONF_CALLBACK_PROC = void (*)(WORD wKind, DWORD dwMember);

// Ordinals of the entries.
enum SmpOrdinal : WORD {
  SMP_ORD_OPENCIRCUIT = 2,
  SMP_ORD_CALL = 3,
  SMP_ORD_LISTEN = 4,
  SMP_ORD_CLOSECIRCUIT = 7,
  SMP_ORD_REGISTERNAME = 9,
  SMP_ORD_GETPARTICIPANTCOUNT = 10,
  SMP_ORD_OPENCHANNEL = 15,
  SMP_ORD_CLOSECHANNEL = 16,
  SMP_ORD_SENDDATA = 17,
  SMP_ORD_REGISTERCONFCALLBACK = 18,
  SMP_ORD_UNREGISTERCONFCALLBACK = 19,
  SMP_ORD_HEARTBEAT = 20,
  SMP_ORD_CLEARTOSEND = 29,
  SMP_ORD_GETSMPBUFFER = 62,
  SMP_ORD_FREESMPBUFFER = 63,
  SMP_ORD_ISDISTRIBUTIONLIST = 64,
  SMP_ORD_KILLDISTRIBUTIONLIST = 65,
};

inline constexpr BYTE SMP_CIRCUIT_FAILED = 254;            // SMP_OPENCIRCUIT refused
inline constexpr WORD SMP_CONFCALLBACK_FAILED = 0xFFFF;    // SMP_REGISTERCONFCALLBACK refused
inline constexpr DWORD SMP_EVERY_MEMBER = 0xFFFFFFFD;      // SMP_SENDDATA destination
inline constexpr WORD SMP_BUFFER_SIZE = 512;               // bytes of a transport buffer
inline constexpr WORD SMP_ADDRESS_SIZE = 413;              // bytes of an address block
inline constexpr WORD SMP_CIRCUIT_CLOSED_EVENT = 14;       // circuit event after SMP_CLOSECIRCUIT

// CONF_CALLBACK kinds.
inline constexpr WORD SMP_MEMBER_JOINED = 0;
inline constexpr WORD SMP_MEMBER_LEFT = 1;
inline constexpr WORD SMP_CONFERENCE_CLOSED = 2;

// Circuit handle; SMP_CIRCUIT_FAILED when refused.
BYTE SMP_OPENCIRCUIT(WORD wTransport, CIRCUIT_CALLBACK_PROC lpfnCallback);
// Nonzero when the call was started.
WORD SMP_CALL(BYTE bCircuit, const BYTE* lpAddress);
// Nonzero when listening. lpszPassword may be NULL.
WORD SMP_LISTEN(BYTE bCircuit, const BYTE* lpAddress, LPCSTR lpszPassword);
// The end is reported later as circuit event 14.
void SMP_CLOSECIRCUIT(BYTE bCircuit);
// 0 when refused.
WORD SMP_REGISTERNAME(LPCSTR lpszName);
// Members of the conference, self included.
WORD SMP_GETPARTICIPANTCOUNT();
// 0 when refused (also for a channel already open).
WORD SMP_OPENCHANNEL(BYTE bChannel, RECEIVE_CALLBACK_PROC lpfnCallback);
void SMP_CLOSECHANNEL(BYTE bChannel);
// lpPacket must be a buffer from SMP_GETSMPBUFFER; it is CHANMUX's from
// then on. cbPacket includes the 6-byte link header; wOne is always 1.
void SMP_SENDDATA(BYTE bChannel, DWORD dwDest, LPBYTE lpPacket, WORD cbPacket, WORD wOne,
                  WORD wPriority);
// Handle; SMP_CONFCALLBACK_FAILED when refused.
WORD SMP_REGISTERCONFCALLBACK(CONF_CALLBACK_PROC lpfnCallback);
// 0: a conference-closed notification (kind 2) follows.
WORD SMP_UNREGISTERCONFCALLBACK(WORD wHandle);
// Lets CHANMUX work and call back.
void SMP_HEARTBEAT();
// Nonzero when data of that priority can be sent now.
WORD SMP_CLEARTOSEND(WORD wPriority);
// A transport buffer of SMP_BUFFER_SIZE bytes, NULL when none is left.
LPBYTE SMP_GETSMPBUFFER();
// Returns an unsent buffer.
void SMP_FREESMPBUFFER(LPBYTE lpBuffer);
// Nonzero when the value is one of CHANMUX's own distribution lists.
WORD SMP_ISDISTRIBUTIONLIST(DWORD dwValue);
void SMP_KILLDISTRIBUTIONLIST(DWORD dwList);

namespace chanmux {

// A hung-up circuit's end (circuit event 14) comes at most this long after
// SMP_CLOSECIRCUIT while the heartbeat runs, however slowly the peer takes
// what was still to go: inside the channel library's 9 s wait for closing
// circuits, so a program that ends sees every line ended.
inline constexpr DWORD kHangUpLingerMs = 8000;

// The task of the member whose callback CHANMUX is calling on this
// thread (NULL outside a callback). A callback that finds itself on
// another task's thread relays the call to this task's program
// (kernel::GetTaskInstance(CallbackTask())), as an exported callback of
// the original ran with its own program's data.
HTASK CallbackTask();

// The password a call offers to the listener (the real transport). NULL:
// the one last given to SMP_LISTEN, as at start.
void SetCallPassword(LPCSTR lpszPassword);

// The programs of the user's desktop share one real transport: the first
// to use it holds it, the others attach to it (desk.h). A program that
// wants a transport of its own asks before its first entry; false when it
// attached or holds the desktop's already.
bool HoldOwnTransport();

// Waits up to timeoutMs for work of the real transport (or for extraFd,
// when not -1, to become readable); true when extraFd is readable.
// For programs that have nothing else to do between heartbeats.
bool WaitForTransport(int timeoutMs, int extraFd = -1);

}  // namespace chanmux
