// What the conference's membership tells the main frame, and the switches
// of the blob transfers that a join turns on.
#pragma once

#include "platform/kernel/windef.h"

// Codes of the object manager's notice (OM_NOTIFY).
inline constexpr WPARAM kOmCodeStatus = 6;          // posted
inline constexpr WPARAM kOmCodeDisableMain = 10;    // one nesting level
inline constexpr WPARAM kOmCodeEnableMain = 11;     // one nesting level
inline constexpr WPARAM kOmCodeBlobRepaint = 17;    // posted, a record
inline constexpr WPARAM kOmCodeConferenceEnded = 19;
inline constexpr WPARAM kOmCodeProgressEnded = 20;  // lParam 0x0000FFFF
inline constexpr WPARAM kOmCodeMergeProgress = 22;
inline constexpr WPARAM kOmCodeMergeEnded = 27;     // posted
inline constexpr WPARAM kOmCodeRefusal = 35;        // lParam an OmRefusalLines
inline constexpr WPARAM kOmCodeRefreshPanes = 36;
inline constexpr WPARAM kOmCodeReceivingConnection = 37;

// The string of a join that finds the table full.
inline constexpr int kIdsTooManyParticipants = 946;
// The highest participant index a peer may name: a conference admits one
// peer, so a table never needs more.
inline constexpr int kOmMaxPeerIndex = 255;

// The lines of a refused connection (code 35); each may be NULL. They live
// only while the notice is sent.
struct OmRefusalLines {
  const char* version;
  const char* reason;
  const char* heading;
};
