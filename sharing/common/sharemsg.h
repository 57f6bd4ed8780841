// The contract between MDDATA, the host MDAHOST, the guest MDAGUEST and the
// capture engine MDADLL: every window message, driver message and engine
// message number, with what travels in its parameters. MDDATA's sharing
// control, the host and the guest all take their numbers from here.
#pragma once

#include "platform/kernel/windef.h"

// ---------------------------------------------------------------- finding MDDATA

// MDDATA starts either program with one argument, the class of its main
// frame; the program finds that window with FindWindow(class, NULL).
inline constexpr char kVexraClassName[] = "XLTMDData";

// ---------------------------------------------------------------- window messages

// Posted between the programs unless noted. wParam / lParam as listed.
inline constexpr UINT ASM_SHARETASK = 1536;      // MDDATA -> host: (task to share, 0)
inline constexpr UINT ASM_UNSHARETASK = 1537;    // -> host: (task, 0)
inline constexpr UINT ASM_STOPREQUEST = 1539;    // host -> MDDATA: (0, 0)
// MDDATA -> host: (1 the guest may give input / 0 only the host, 0). The
// host and the guest relay the new state to MDDATA with the lParam they got.
inline constexpr UINT ASM_INPUTCONTROL = 1540;
inline constexpr UINT ASM_HOSTSTARTED = 1542;    // host -> MDDATA: (host main window, 0)
inline constexpr UINT ASM_EXIT = 1544;           // MDDATA -> host or guest: (0, 0)
inline constexpr UINT ASM_FULLSCREEN = 1545;     // -> guest: toggles full screen
inline constexpr UINT ASM_MAXWINDOWSIZE = 1548;  // -> guest: default processing
// MDDATA -> guest: (0, title). The title travels by value: at most
// kMaxShareTitle characters, carried as text by the cross-process message
// layer, so no block address crosses programs and nobody frees a block it
// did not allocate.
inline constexpr UINT ASM_SETTITLE = 1549;
inline constexpr int kMaxShareTitle = 255;
// Guest -> the first window of class kQrvClassName with an empty title.
inline constexpr UINT ASM_QRVNOTIFY = 1550;
inline constexpr char kQrvClassName[] = "QRV";
inline constexpr UINT ASM_SETICON = 1551;        // MDDATA -> host: (icon, 0)
// Sent to the host: (query code, 0); the engine's answer word, sign-extended,
// is the result. The only message of the contract with a result.
inline constexpr UINT ASM_ENGINEQUERY = 1552;
inline constexpr UINT ASM_KEYBOARDWARNING = 1553;  // guest -> itself: (0, 0)
inline constexpr UINT ASM_GUESTSTARTED = 1565;     // guest -> MDDATA: (viewer window, 0)
// Guest -> MDDATA at exit: (viewer window, 0); MDDATA -> itself with 0 when
// the viewer window has vanished.
inline constexpr UINT ASM_GUESTEXITED = 1566;
// Host -> MDDATA at exit, and MDDATA -> itself when the host window has
// vanished: (0, 0). wParam is 0 because the host window is gone by then.
inline constexpr UINT ASM_HOSTEXITED = 1567;

inline constexpr UINT kFirstShareMessage = ASM_SHARETASK;
inline constexpr UINT kLastShareMessage = ASM_HOSTEXITED;

// ---------------------------------------------------------------- driver messages

// Sent by the host to the engine with SendDriverMessage(driver, msg, lParam1,
// lParam2). No result is relied on except where noted.
inline constexpr UINT MDA_IDLE = 0x4001;         // (0 or 1033's wParam, 0 or its lParam)
// (address of the host's own 8-byte copy of the engine's region block or 0,
// the engine message's wParam; 0 after 1031)
inline constexpr UINT MDA_REGION = 0x4002;
inline constexpr UINT MDA_START = 0x4004;        // (MDDATA's main window, 0)
// (host window, address of a word): the host destroys its window only when
// the engine set the word nonzero.
inline constexpr UINT MDA_QUERYCLOSE = 0x4007;
inline constexpr UINT MDA_HOSTDESTROYED = 0x4008;  // (host window, 0)
inline constexpr UINT MDA_NOTIFY = 0x4009;         // (1039's wParam, its lParam)
inline constexpr UINT MDA_STATUSACTION = 0x400A;   // (0, 0): "Terminate viewer"
inline constexpr UINT MDA_INPUTCONTROL = 0x400B;   // (input allowed, lParam)
inline constexpr UINT MDA_SHARETASK = 0x400C;      // (0, task)
inline constexpr UINT MDA_UNSHARETASK = 0x400D;    // (0, task)
inline constexpr UINT MDA_SETOPTION = 0x400E;      // (item, value)
inline constexpr UINT MDA_SETICON = 0x400F;        // (icon, 0)
// (query code, address of a word the engine fills); the host returns the word.
inline constexpr UINT MDA_QUERY = 0x4010;

// MDA_SETOPTION items, sent in this order on OK of the host's configuration
// dialog. Items 1, 3, 4 and 5 are signed milliseconds (0 off, -1 the caret
// blink time); item 2 is 0 or 1.
inline constexpr int MDA_OPTION_CURSORPERIOD = 1;     // [Cursor] Update period
inline constexpr int MDA_OPTION_DECORATECAPTION = 2;  // [Sharing] Decorate caption
inline constexpr int MDA_OPTION_ICONFLASH = 3;        // [Sharing] Icon flash period
inline constexpr int MDA_OPTION_WINDOWFLASH = 4;      // [Sharing] Window flash period
inline constexpr int MDA_OPTION_EYELOOK = 5;          // [Sharing] Eye look period

// ---------------------------------------------------------------- engine messages

// Posted by the engine to the host's main window and carried out in the
// host's task. The engine is loaded into the host's process: 1026 and 1031
// count only when they come from it, never from another process.
inline constexpr UINT ENG_NOTHING = 1025;          // result 0
// (wParam, address of an 8-byte block or 0): the host copies the block,
// zeroes it and sends MDA_REGION with its copy.
inline constexpr UINT ENG_REGION = 1026;
inline constexpr UINT ENG_VIEWSTATE = 1027;        // (viewing state, 0): status dialog
// (argument, procedure id): the host calls the procedure the engine
// registered under that id, inside the host task, then does what 1026 does
// with (0, 0). An id, never an address.
inline constexpr UINT ENG_CALLPROC = 1031;
inline constexpr UINT ENG_IDLE = 1033;             // MDA_IDLE with (wParam, lParam)
inline constexpr UINT ENG_DEFAULT = 1038;          // default processing
inline constexpr UINT ENG_NOTIFY = 1039;           // MDA_NOTIFY with (wParam, lParam)
inline constexpr UINT ENG_STOPREQUEST = 1040;      // the host posts ASM_STOPREQUEST
inline constexpr UINT ENG_KEYBOARDWARNING = 1041;  // the host's warning string 1040
inline constexpr UINT ENG_DEBUGBOX = 1174;         // (message number, additional value)

inline constexpr DWORD kEngineRegionBlockSize = 8;

// ---------------------------------------------------------------- opening the engine

// The engine's file name is the host's string 1021 ("mdadll.dll").
inline constexpr UINT IDS_ENGINEFILE = 1021;
// The lowest engine version the host accepts (major in the high byte).
inline constexpr WORD kMinEngineVersion = 0x0400;

#pragma pack(push, 1)
// Passed by address as OpenDriver's lParam2. The host writes its main
// window (the handle's 16-bit local part: the engine runs in the host's
// process) before the call; the engine writes its version.
struct ENGINEOPENBLOCK {
  WORD version;  // major in the high byte, minor in the low byte
  WORD hostWnd;
};
#pragma pack(pop)
static_assert(sizeof(ENGINEOPENBLOCK) == 4);
