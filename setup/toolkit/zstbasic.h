// ZSTBASIC, the setup toolkit: a shared library (module "ZSTBASIC") that
// the setup main program and the product setup library bind by name. Its
// settings, file lists and copy list belong to the task that uses it.
//
// Results follow the setup libraries' rule: 1 or a pointer for success, 0
// (or null) for failure. Texts are NUL-terminated Windows-1252 strings.
// Every path result is at most 255 characters (buffers of 256 bytes).
#pragma once

#include <cstdio>

#include "platform/kernel/windef.h"
#include "platform/user/accel.h"
#include "platform/user/dialog.h"

namespace zst {

inline constexpr char kModuleName[] = "ZSTBASIC";
inline constexpr char kCustomModule[] = "ZSTCUST";
inline constexpr int kPathSize = 256;
inline constexpr int kDiskTextSize = 100;

// Application messages to the launcher's task; wParam carries the marker
// so that the launcher acts on no other sender's message of that number.
inline constexpr UINT LAUNCH_REBOOT = 4008;
inline constexpr UINT LAUNCH_RESTART = 4009;
inline constexpr WPARAM kLaunchMarker = 0x5A53;  // "ZS"

// Commands posted to the setup main window.
inline constexpr UINT IDC_SETUP_WELCOME = 1025;
inline constexpr UINT IDC_SETUP_GETINFO = 1026;
inline constexpr UINT IDC_SETUP_INSTALL = 1027;
inline constexpr UINT IDC_SETUP_QUIT = 1028;
inline constexpr UINT IDC_SETUP_FAILED = 1033;
inline constexpr int IDC_SETUP_EXITBUTTON = 1034;

inline constexpr UINT kSetupTimerId = 302;
inline constexpr UINT kSetupTimerPeriod = 500;  // ms
inline constexpr int kTimerSlots = 6;

inline constexpr DWORD kHelpAskExit = 26300;

// Findings of COMPAREVERINFO (bits of the copy engine's result).
inline constexpr DWORD kVerNewHasNone = 0x00000002;
inline constexpr DWORD kVerExistingNewer = 0x00000004;
inline constexpr DWORD kVerOtherSystem = 0x00000020;
inline constexpr DWORD kDateExistingNewer = 0x00080000;

}  // namespace zst

// ---------------------------------------------------------------- shell and settings

int LIBMAIN(HINSTANCE hInstance, WORD wDataSeg, WORD cbHeapSize, LPSTR lpszCmdLine);
int WEP(int nExitType);

LPSTR SETAPPNAME(LPCSTR name);
LPSTR GETAPPNAME(LPSTR buffer, int size);
HINSTANCE SETAPPINSTANCE(HINSTANCE instance);
HINSTANCE APPINSTANCE();
HWND SETAPPWINDOW(HWND window);
HWND GETAPPWINDOW();
BOOL SETINPUTWINDOW(HWND window);
HWND GETINPUTWINDOW();
LPSTR SETSOURCEPATH(LPCSTR folder);
LPSTR GETSOURCEPATH(LPSTR buffer, int size);
LPSTR SETDESTPATH(LPCSTR folder);
LPSTR GETDESTPATH(LPSTR buffer, int size);
LPSTR SETREADMEFILE(LPCSTR name);
LPSTR SETREADMEEXE(LPCSTR program);
WORD SETCTL3DMODE(WORD flag);
DWORD SETHELPCONTEXT(DWORD context);
DWORD GETHELPCONTEXT();
WORD SETNOCOPYMODE(WORD flag);
HACCEL SETACCELLERATOR(HACCEL table);
WORD SHADOWTITLE(WORD flag);
WORD GETSHADOWTITLE();
DLGPROC SETWELCOMEDIALOGPROC(DLGPROC proc);
DLGPROC GETWELCOMEDIALOGPROC();
LPSTR SETWELCOMERESOURCE(LPCSTR name);
LPSTR GETWELCOMERESOURCE(LPSTR buffer, int size);
DLGPROC SETEXITSUCCDIALOGPROC(DLGPROC proc);
DLGPROC GETEXITSUCCDIALOGPROC();
LPSTR SETEXITSUCCRESOURCE(LPCSTR name);
LPSTR GETEXITSUCCRESOURCE(LPSTR buffer, int size);

// ~STPMAIN.INI [SETUP] in the setup temporary folder.
LPSTR GETCOMMANDLINEPARAMS(LPSTR buffer, int size);
DWORD GETSETUPCOST();
HTASK GETLAUNCHTASK();

int RELEASECONTROL();
BOOL ENABLEEXITBUTTON();
BOOL DISABLEEXITBUTTON();
int ASKEXIT(HWND window);

int SETSETUPTIMER(HWND window, UINT interval);
int KILLSETUPTIMER(HWND window);
int FREESYSTEMTIMER();
int PROCESSSETUPTIMER();

BOOL POSTRESTART();
BOOL POSTREBOOT();

int INTERNALERRORMSG(UINT stringId, BOOL post);
int _PRINTMESSAGEBOX(HINSTANCE instance, UINT boxType, UINT stringId, ...);

// ---------------------------------------------------------------- paths, names and strings

LPSTR BUILDPATH(LPSTR output, LPCSTR folder, LPCSTR name);
LPSTR FIXPATH(LPSTR path);
LPSTR GETTEMPPATH(LPSTR buffer);
int GETSETUPTEMPDRIVE();
LPSTR MAKETEMPNAME(LPCSTR path, LPSTR output);
int CREATEDIR(LPCSTR folder);
int ISDIRWRITABLE(LPCSTR folder);
LPSTR REMOVEDIRFROMPATH(LPSTR path);
int ANSIACCESS(LPCSTR path, int mode);
std::FILE* ANSIFOPEN(LPCSTR path, LPCSTR mode);
int ANSIMKDIR(LPCSTR path);
int CHRICMP(int first, int second);
int LSTRCMPNI(LPCSTR first, LPCSTR second, int count);
LPSTR LSTRCATN(LPSTR buffer, LPCSTR text, int size);

// ---------------------------------------------------------------- the distribution description

int READINFFILE(LPCSTR fileName, HWND owner);
// buffer holds 256 bytes; a longer field is cut.
int TOKEN(LPCSTR text, LPSTR buffer, int* position);
int DOESINFSECTIONEXIST(LPCSTR section);
LPSTR GETSECTIONKEYDATE(LPCSTR section, LPCSTR key, LPSTR buffer, int size);
LPSTR GETSECTIONKEYDEST(LPCSTR section, LPCSTR key, LPSTR buffer, int size);
LPSTR GETSECTIONKEYFILENAME(LPCSTR section, LPCSTR key, LPSTR buffer, int size);
DWORD GETSECTIONKEYSIZE(LPCSTR section, LPCSTR key);
LPSTR GETSECTIONKEYVERSION(LPCSTR section, LPCSTR key, LPSTR buffer, int size);
int SETSECTIONDECOMPRESS(LPCSTR section, WORD flag);
// Disk buffers hold 100 bytes.
LPSTR GETDISKLABEL(int disk, LPSTR buffer);
LPSTR GETDISKID(int disk, LPSTR buffer);
int SETDISKID(int disk, LPCSTR text);
LPSTR GETDISKNETWORK(int disk, LPSTR buffer);
LPSTR SETDISKNETWORK(int disk, LPCSTR text);
int GETNUMBEROFDISKS();
int CLEARFILELIST();
int CLEARDISKLIST();
int MAKELISTFROMSECTIONKEYS(LPCSTR first, LPCSTR second);

// ---------------------------------------------------------------- the copy list

int ADDSECTIONFILESTOCOPYLIST(LPCSTR section, LPCSTR source, LPCSTR dest);
int ADDSECTIONKEYFILETOCOPYLIST(LPCSTR section, LPCSTR key, LPCSTR source, LPCSTR dest);
int CLEARCOPYLIST();

// ---------------------------------------------------------------- cost and disk space

DWORD GETCOST();
DWORD GETSECTIONCOST(LPCSTR section);
DWORD GETCOPYLISTSECTIONCOST(LPCSTR section);
DWORD GETCOPYLISTCOST();
DWORD GETCOPYLISTDRIVECOST(int drive);
// need: 26 values, drives A to Z.
void DISKSPACECHECK(LONG* need);
DWORD DISKSPACEINUSEBYCOPYLIST(int drive);
DWORD GETFILESIZE(LPCSTR path);

// ---------------------------------------------------------------- comparison and version information

int COMPAREFILETIMESTAMPS(LPCSTR first, LPCSTR second);
DWORD COMPAREVERINFO(LPCSTR newFile, LPCSTR existingFile);
// buffer holds 256 bytes.
int GETFILEVERSION(LPCSTR path, LPSTR buffer);
LPSTR GETFORMATDATEOFFILE(LPCSTR path, LPSTR buffer);
LRESULT LISTBOXSUBCLASS(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------- INI editing

BOOL CREATEINIKEYVALUE(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR value, WORD ignored);
int CREATESYSINIKEYVALUE(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR value, WORD ignored);
LPSTR GETINIKEYSTRING(LPCSTR file, LPCSTR section, LPCSTR key, LPSTR buffer, int size);
int DOESINIKEYEXIST(LPCSTR file, LPCSTR section, LPCSTR key);
int DOESINISECTIONEXIST(LPCSTR file, LPCSTR section);
int DOESINIKEYVALUEEXIST(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR value);
LPSTR GETNTHFIELDFROMINISTRING(LPCSTR text, int n, LPSTR buffer, int size, int separator);
int ADDFIELDTOINIKEY(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR field, int separator);
int REMOVEFIELDFROMINIKEY(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR field, int separator);
int REMOVESTRINGFROMINIKEY(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR text);
BOOL REMOVEINIKEY(LPCSTR file, LPCSTR section, LPCSTR key, WORD ignored);
int COUNTINISECTION(LPCSTR file, LPCSTR section);
int REMOVEINISECTION(LPCSTR file, LPCSTR section, WORD ignored);
int COMMENTINISECTION(LPCSTR file, LPCSTR section, WORD ignored);
int ALLWHITESPACE(LPCSTR text);
