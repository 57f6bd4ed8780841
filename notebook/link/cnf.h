// The channel library: byte messages between this program and the other
// members of a conference over the transport multiplexer. Up to eight link
// subsystems (0-7) register a data callback; messages go to one member, a
// distribution list or everyone, with a priority 0-3 (0 most urgent) and a
// guaranteed flag. Small messages to one destination share a batch packet,
// large ones travel as fragments; packets wait in per-priority queues while
// the transport is busy. Received messages and link events reach the
// callbacks from the heartbeat, one at a time, in the order they arrived.
//
// All state belongs to the calling task (one conference member per task).
#pragma once

#include <cstdint>

#include "platform/kernel/windef.h"

// Result codes.
inline constexpr WORD CNF_OK = 0;
inline constexpr WORD CNF_ALREADY_INITIALIZED = 1;  // CnfInit
inline constexpr WORD CNF_FREED = 1;                // CnfFreeBuff
inline constexpr WORD CNF_INIT_FAILED = 2;
inline constexpr WORD CNF_BAD_SUBSYSTEM_ID = 3;
inline constexpr WORD CNF_NO_SUBSYSTEM = 4;
inline constexpr WORD CNF_NO_MEMORY = 5;
inline constexpr WORD CNF_BAD_PARAMETER = 6;  // CnfSend: longer than CNF_MAX_MESSAGE
inline constexpr WORD CNF_FOREIGN_LIST = 7;
inline constexpr WORD CNF_NO_MANAGER = 9;       // no circuit manager for the transport
inline constexpr WORD CNF_LISTEN_REFUSED = 14;  // CnfListen
inline constexpr WORD CNF_CALL_REFUSED = 15;    // CnfCall
inline constexpr WORD CNF_CRITICAL_SECTION = 16;
inline constexpr WORD CNF_EMPTY_LIST = 17;

// Link events: callback(event, word, value).
inline constexpr WORD CNF_EVENT_DATA = 0;          // value: CnfReceiveRecord*
inline constexpr WORD CNF_EVENT_CIRCUIT_UP = 1;    // word: transport type
inline constexpr WORD CNF_EVENT_CIRCUIT_DOWN = 2;  // word: transport type
inline constexpr WORD CNF_EVENT_JOINED = 3;        // value: member id
inline constexpr WORD CNF_EVENT_LEFT = 4;          // value: member id
inline constexpr WORD CNF_EVENT_CIRCUIT = 5;       // value: event | data low word << 16
inline constexpr WORD CNF_EVENT_ACTIVITY = 6;      // word: 0 send, 1 receive; value: 0 or 1

inline constexpr WORD CNF_SUBSYSTEMS = 8;
inline constexpr WORD CNF_PRIORITIES = 4;
// Every member of the conference, as CnfSend's destination.
inline constexpr DWORD CNF_EVERYONE = 0xFFFFFFFF;
// The longest message a member accepts (bytes); CnfSend refuses longer ones.
inline constexpr DWORD CNF_MAX_MESSAGE = 16u * 1024 * 1024;
// What callers should give their own chunks of bulk data.
inline constexpr WORD CNF_OPTIMAL_SEND = 1012;

// The value of an event: a member id, a state, or the address of a receive
// record, so it is pointer-sized.
using CNFVALUE = std::uintptr_t;
using CNFCALLBACK = void (*)(WORD event, WORD word, CNFVALUE value);

// One complete received message, from event 0 until CnfFreeBuff or CnfReset.
struct CnfReceiveRecord {
  DWORD source = 0;  // member id of the sender
  DWORD length = 0;
  BYTE* data = nullptr;
};

// Set-up and shutdown.
WORD CnfInit(HINSTANCE hInstance, LPCSTR name, BYTE channel);
void CnfExit();
void CnfReset();
WORD CnfRegisterSubsystem(WORD id, CNFCALLBACK callback);
// Takes a subsystem's callback out again (its partial fragments go with
// it): 0, or 4 when the subsystem is not registered.
WORD CnfUnregisterSubsystem(WORD id);

// Sending.
WORD CnfAllocBuff(WORD id, DWORD length, void** data);
WORD CnfSend(DWORD destination, const void* data, DWORD length, WORD id, WORD priority,
             WORD guaranteed);
WORD CnfClearToSend(DWORD destination, DWORD length, WORD priority);
WORD CnfOptimalSend();

// Receiving and events.
WORD CnfFreeBuff(WORD id, const void* buffer);
WORD CnfEnterCriticalSection(WORD id);
WORD CnfLeaveCriticalSection(WORD id);
WORD CnfMessageSearch(WORD id, WORD first, WORD* event, WORD* word, CNFVALUE* value);
void CnfHeartbeat();

// Circuits, per transport type (0 modem, 2 NetBIOS, 3 NetWare, 4 TCP/IP,
// 5 ISDN; parallel 1 has none). The address block (SMP_ADDRESS_SIZE bytes)
// is copied; the password (at most 16 characters) may be NULL.
WORD CnfListen(WORD type, const BYTE* address, LPCSTR password);
WORD CnfStopListening(WORD type);
WORD CnfCall(WORD type, const BYTE* address);
WORD CnfHangUp(WORD type);
BOOL CnfIsListening(WORD type);
BOOL CnfIsConnected(WORD type);
WORD CnfCircuitStatus(WORD type, BOOL* callSide, BOOL* listenSide);

// The callbacks the transport calls (possibly from another task, which the
// library relays into its own).
void RECEIVE_CALLBACK(LPBYTE packet, WORD count, DWORD source, BYTE channel);
// The transport type is in the low word of transportType.
LONG CIRCUIT_CALLBACK(BYTE circuit, WORD event, DWORD data, DWORD transportType);
void CONF_CALLBACK(WORD kind, DWORD member);
