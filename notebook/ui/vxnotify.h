// The records the frame's notices carry.
#pragma once

#include "platform/kernel/windef.h"

#include "notebook/model/omservices.h"

class CCPARTICIPANT;

// 0x468 code 9 (value: the merge flag) and 0x469 code 3 (value: the file
// result code, the ask flag in its high word); the frame deletes it.
using OmFileNotice = OmFileNoticeRecord;

// 0x468 code 39: an incoming call; answered in the record, which the
// sender frees.
struct OmCallNotice {
  CCPARTICIPANT* pCaller;
  WORD wAccepted;
  WORD wAskMerge;
  WORD wChoice;
};

// 0x468 code 41: set to 1 when a colleague's message must wait for the
// OLE objects; the sender frees it.
struct OmOleHold {
  WORD wHold;
};

inline constexpr WPARAM kUserErrorPageBusy = 1;
inline constexpr WPARAM kUserErrorPageMove = 2;
inline constexpr WPARAM kUserErrorFile = 3;
inline constexpr WPARAM kUserErrorOleBusy = 4;

// Frees the record a notice carries (none for the codes without one).
void NbFreeNoticeRecord(UINT msg, WPARAM wCode, LPARAM lParam);

// The string of a file error code, 0 for a code not in the table.
UINT FileErrorString(int nCode);
