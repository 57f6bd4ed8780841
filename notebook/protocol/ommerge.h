// What the merge of two meetings tells the main window and asks of it.
#pragma once

#include "platform/kernel/windef.h"

class CCPARTICIPANT;

// Codes of the object manager's notice (OM_NOTIFY) during a merge.
inline constexpr WPARAM kOmCodePageChanged = 1;
inline constexpr WPARAM kOmCodeMergeReceiving = 25;  // "Receiving Merged Page(s)", sent
inline constexpr WPARAM kOmCodeMergeRequest = 39;    // sent, an OmMergeRequestRecord
// lParam of code 22: the status window's text.
inline constexpr LPARAM kOmMergeShowMerging = 0;
inline constexpr LPARAM kOmMergeShowWaiting = 1;

// The record of code 39: the main window sets wAccept to 0 to refuse the
// joiner, and wChoice to 1 for save and clear (wContent: the arbitrator's
// meeting has content).
struct OmMergeRequestRecord {
  CCPARTICIPANT* pJoiner;
  WORD wAccept;
  WORD wContent;
  WORD wChoice;
};
inline constexpr WORD kOmMergeChoiceSaveAndClear = 1;

// The protocol version a merge request carries; an empty arbitrator's
// answer carries the meeting file's stamp instead.
inline constexpr DWORD kOmMergeProtocolVersion = 22;
