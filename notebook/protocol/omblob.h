// Blob data and the progress of data transfers: what the object manager
// shows while pictures arrive, the local transfer percentage and its
// reports, and the two status windows of a wait for the participants'
// transfers.
#pragma once

#include <cstdint>

#include "platform/kernel/windef.h"

class CObjectManager;
class RWHashDictionary;

// Codes of the object manager's notice (OM_NOTIFY) for data and waits.
inline constexpr WPARAM kOmCodePictureProgress = 20;  // sent, the percentage
inline constexpr LPARAM kOmProgressHidden = 0xFFFF;   // code 20: the display ends
inline constexpr WPARAM kOmCodeAskWait = 30;          // sent, an OmWaitQuestion
inline constexpr WPARAM kOmCodeDataWaitWindow = 31;   // sent, the window or 0
inline constexpr WPARAM kOmCodeConnectionDialog = 40; // sent, a dialog id
inline constexpr WPARAM kOmCodeOleBusy = 41;          // sent, a WORD to set
// Answers of code 30.
inline constexpr WORD kOmWaitCancel = 2;
inline constexpr WORD kOmWaitYes = 6;
inline constexpr WORD kOmWaitNo = 7;

// The 6-byte record of code 30: the main window stores the user's answer.
struct OmWaitQuestion {
  WORD idCaption;
  std::int16_t nPercent;
  WORD wAnswer;
};

// Styles and show flags of the wait windows.
inline constexpr UINT kOmWaitStyle = 17;      // the remote wait and the OLE waits
inline constexpr UINT kOmDataWaitStyle = 33;  // the data wait
inline constexpr UINT kOmShowProgress = 16;
inline constexpr UINT kOmShowWaiting = 32;
inline constexpr UINT kOmLineAttribute = 256;

// Caption strings of the operations that wait for the transfers.
inline constexpr UINT kIdsCaptionNewMeeting = 920;
inline constexpr UINT kIdsCaptionOpenFile = 921;
inline constexpr UINT kIdsCaptionHangUp = 922;
inline constexpr UINT kIdsCaptionDefault = 857;
inline constexpr UINT kIdsAskWait = 925;

// The status windows of the waits are the tool library's status boxes. The
// main frame installs the library's entry for its task (the library is a
// module of the program, not of this layer); without one no window opens.
// Commands: 1 create (owner, style, title) answers the box, 2 set line
// (line, text), 3 close answers 0, 4 line attribute (line, attribute), 5
// show (flag).
using OmStatusBoxProc = LRESULT (*)(HWND hwnd, UINT command, UINT item, LPARAM value);
OmStatusBoxProc& OmStatusBoxEntry();
inline constexpr UINT kOmBoxCreate = 1;
inline constexpr UINT kOmBoxSetLine = 2;
inline constexpr UINT kOmBoxClose = 3;
inline constexpr UINT kOmBoxLineAttribute = 4;
inline constexpr UINT kOmBoxShow = 5;

// Bytes of file transfers that ended while progress was tracked, counted as
// both total and held.
DWORD& OmTransferByteTotal();
// The length of the last stored chunk of a file blob.
DWORD& OmLastFileChunkLength();

// Adds the sizes of the picture blobs of pDict to the sums: what they
// total and what is held here. Blobs whose data cannot come (incomplete
// without a source) and blobs of no annotation or of a discarded one are
// left out; an entry without value is skipped with a diagnostic.
void OmSumBlobBytes(std::uint64_t* pTotal, std::uint64_t* pHeld, RWHashDictionary* pDict, CObjectManager* pOM);
// held × 100 / total within 0 to 100, in 64 bits; 100 for a total of 0.
int OmPercentOf(std::uint64_t held, std::uint64_t total);
