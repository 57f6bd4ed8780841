// The DDE management library: instances, string handles, data handles,
// conversations and their transactions, advise loops and the service
// names, between tasks of one program and between programs of the session.
//
// Each instance has a hidden window in the task that made it; everything
// that reaches the instance (a connect, a transaction, advise data, the
// end of a conversation) is a message posted to that window, so its
// callback runs in that task while the task reads its queue (in a modal
// loop as well). Transactions are synchronous: the caller reads its own
// queue, handling what arrives meanwhile, until the answer comes or the
// time limit passes. Only names and data cross between programs, copied;
// string and data handles are the program's own.
#pragma once

#include "platform/kernel/windef.h"

MD_DECLARE_HANDLE(HCONV);
MD_DECLARE_HANDLE(HCONVLIST);
MD_DECLARE_HANDLE(HSZ);
MD_DECLARE_HANDLE(HDDEDATA);

using PFNCALLBACK = HDDEDATA (*)(UINT uType, UINT uFmt, HCONV hConv, HSZ hsz1, HSZ hsz2, HDDEDATA hData,
                                 DWORD dwData1, DWORD dwData2);

struct CONVCONTEXT {
  UINT cb = sizeof(CONVCONTEXT);
  UINT wFlags = 0;
  UINT wCountryID = 0;
  int iCodePage = 1004;
  DWORD dwLangID = 0;
  DWORD dwSecurity = 0;
};

struct HSZPAIR {
  HSZ hszSvc;
  HSZ hszTopic;
};

struct CONVINFO {
  DWORD cb = sizeof(CONVINFO);
  DWORD hUser = 0;
  HCONV hConvPartner = nullptr;
  HSZ hszSvcPartner = nullptr;
  HSZ hszServiceReq = nullptr;
  HSZ hszTopic = nullptr;
  HSZ hszItem = nullptr;
  UINT wFmt = 0;
  UINT wType = 0;
  UINT wStatus = 0;
  UINT wConvst = 0;
  UINT wLastError = 0;
  HCONVLIST hConvList = nullptr;
  CONVCONTEXT ConvCtxt;
  HWND hwnd = nullptr;
  HWND hwndPartner = nullptr;
};

// Transaction classes and types.
inline constexpr UINT XTYPF_NOBLOCK = 0x0002;
inline constexpr UINT XTYPF_NODATA = 0x0004;
inline constexpr UINT XTYPF_ACKREQ = 0x0008;
inline constexpr UINT XCLASS_MASK = 0xFC00;
inline constexpr UINT XCLASS_BOOL = 0x1000;
inline constexpr UINT XCLASS_DATA = 0x2000;
inline constexpr UINT XCLASS_FLAGS = 0x4000;
inline constexpr UINT XCLASS_NOTIFICATION = 0x8000;
inline constexpr UINT XTYP_ERROR = 0x0000 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK;
inline constexpr UINT XTYP_ADVDATA = 0x0010 | XCLASS_FLAGS;
inline constexpr UINT XTYP_ADVREQ = 0x0020 | XCLASS_DATA | XTYPF_NOBLOCK;
inline constexpr UINT XTYP_ADVSTART = 0x0030 | XCLASS_BOOL;
inline constexpr UINT XTYP_ADVSTOP = 0x0040 | XCLASS_NOTIFICATION;
inline constexpr UINT XTYP_EXECUTE = 0x0050 | XCLASS_FLAGS;
inline constexpr UINT XTYP_CONNECT = 0x0060 | XCLASS_BOOL | XTYPF_NOBLOCK;
inline constexpr UINT XTYP_CONNECT_CONFIRM = 0x0070 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK;
inline constexpr UINT XTYP_XACT_COMPLETE = 0x0080 | XCLASS_NOTIFICATION;
inline constexpr UINT XTYP_POKE = 0x0090 | XCLASS_FLAGS;
inline constexpr UINT XTYP_REGISTER = 0x00A0 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK;
inline constexpr UINT XTYP_REQUEST = 0x00B0 | XCLASS_DATA;
inline constexpr UINT XTYP_DISCONNECT = 0x00C0 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK;
inline constexpr UINT XTYP_UNREGISTER = 0x00D0 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK;
inline constexpr UINT XTYP_WILDCONNECT = 0x00E0 | XCLASS_DATA | XTYPF_NOBLOCK;
inline constexpr UINT XTYP_MASK = 0x00F0;

// Acknowledgement flags.
inline constexpr UINT DDE_FACK = 0x8000;
inline constexpr UINT DDE_FBUSY = 0x4000;
inline constexpr UINT DDE_FNOTPROCESSED = 0x0000;

// DdeInitialize.
inline constexpr DWORD APPCLASS_STANDARD = 0x00000000;
inline constexpr DWORD APPCMD_CLIENTONLY = 0x00000010;
inline constexpr DWORD APPCMD_FILTERINITS = 0x00000020;
inline constexpr DWORD CBF_FAIL_SELFCONNECTIONS = 0x00001000;
inline constexpr DWORD CBF_FAIL_CONNECTIONS = 0x00002000;
inline constexpr DWORD CBF_FAIL_ADVISES = 0x00004000;
inline constexpr DWORD CBF_FAIL_EXECUTES = 0x00008000;
inline constexpr DWORD CBF_FAIL_POKES = 0x00010000;
inline constexpr DWORD CBF_FAIL_REQUESTS = 0x00020000;
inline constexpr DWORD CBF_FAIL_ALLSVRXACTIONS = 0x0003F000;
inline constexpr DWORD CBF_SKIP_CONNECT_CONFIRMS = 0x00040000;
inline constexpr DWORD CBF_SKIP_REGISTRATIONS = 0x00080000;
inline constexpr DWORD CBF_SKIP_UNREGISTRATIONS = 0x00100000;
inline constexpr DWORD CBF_SKIP_DISCONNECTS = 0x00200000;
inline constexpr DWORD CBF_SKIP_ALLNOTIFICATIONS = 0x003C0000;

// DdeNameService.
inline constexpr UINT DNS_REGISTER = 0x0001;
inline constexpr UINT DNS_UNREGISTER = 0x0002;
inline constexpr UINT DNS_FILTERON = 0x0004;
inline constexpr UINT DNS_FILTEROFF = 0x0008;

inline constexpr int CP_WINANSI = 1004;
inline constexpr UINT HDATA_APPOWNED = 0x0001;
inline constexpr DWORD TIMEOUT_ASYNC = 0xFFFFFFFF;
inline constexpr DWORD QID_SYNC = 0xFFFFFFFF;

// Conversation status (CONVINFO::wStatus) and state (wConvst).
inline constexpr UINT ST_CONNECTED = 0x0001;
inline constexpr UINT ST_ADVISE = 0x0002;
inline constexpr UINT ST_ISLOCAL = 0x0004;
inline constexpr UINT ST_BLOCKED = 0x0008;
inline constexpr UINT ST_CLIENT = 0x0010;
inline constexpr UINT ST_TERMINATED = 0x0020;
inline constexpr UINT ST_INLIST = 0x0040;
inline constexpr UINT ST_BLOCKNEXT = 0x0080;
inline constexpr UINT ST_ISSELF = 0x0100;
inline constexpr UINT XST_NULL = 0;
inline constexpr UINT XST_INCOMPLETE = 1;
inline constexpr UINT XST_CONNECTED = 2;

// Errors (DdeGetLastError).
inline constexpr UINT DMLERR_NO_ERROR = 0;
inline constexpr UINT DMLERR_ADVACKTIMEOUT = 0x4000;
inline constexpr UINT DMLERR_BUSY = 0x4001;
inline constexpr UINT DMLERR_DATAACKTIMEOUT = 0x4002;
inline constexpr UINT DMLERR_DLL_NOT_INITIALIZED = 0x4003;
inline constexpr UINT DMLERR_DLL_USAGE = 0x4004;
inline constexpr UINT DMLERR_EXECACKTIMEOUT = 0x4005;
inline constexpr UINT DMLERR_INVALIDPARAMETER = 0x4006;
inline constexpr UINT DMLERR_LOW_MEMORY = 0x4007;
inline constexpr UINT DMLERR_MEMORY_ERROR = 0x4008;
inline constexpr UINT DMLERR_NOTPROCESSED = 0x4009;
inline constexpr UINT DMLERR_NO_CONV_ESTABLISHED = 0x400A;
inline constexpr UINT DMLERR_POKEACKTIMEOUT = 0x400B;
inline constexpr UINT DMLERR_POSTMSG_FAILED = 0x400C;
inline constexpr UINT DMLERR_REENTRANCY = 0x400D;
inline constexpr UINT DMLERR_SERVER_DIED = 0x400E;
inline constexpr UINT DMLERR_SYS_ERROR = 0x400F;
inline constexpr UINT DMLERR_UNADVACKTIMEOUT = 0x4010;
inline constexpr UINT DMLERR_UNFOUND_QUEUE_ID = 0x4011;

// Instances. *pidInst must be 0 (a new instance, its id returned there)
// or an instance of the calling task (its callback and flags replaced).
UINT DdeInitialize(LPDWORD pidInst, PFNCALLBACK pfnCallback, DWORD afCmd, DWORD ulRes);
// Ends the instance's conversations (each partner is told), withdraws its
// service names and frees its string and data handles.
BOOL DdeUninitialize(DWORD idInst);
// The instance's last error, which is then cleared.
UINT DdeGetLastError(DWORD idInst);

// String handles: one handle per text in the program, whatever its case;
// texts of 1 to 255 characters.
HSZ DdeCreateStringHandle(DWORD idInst, LPCSTR psz, int iCodePage);
BOOL DdeFreeStringHandle(DWORD idInst, HSZ hsz);
BOOL DdeKeepStringHandle(DWORD idInst, HSZ hsz);
// Copies at most cchMax - 1 characters and a NUL; psz NULL: the length.
DWORD DdeQueryString(DWORD idInst, HSZ hsz, LPSTR psz, DWORD cchMax, int iCodePage);
// 0 for the same text (case aside), else -1 or 1.
int DdeCmpStringHandles(HSZ hsz1, HSZ hsz2);

// Data handles, owned by an instance until freed, sent by a transaction
// (unless HDATA_APPOWNED) or ended with it.
HDDEDATA DdeCreateDataHandle(DWORD idInst, LPBYTE pSrc, DWORD cb, DWORD cbOff, HSZ hszItem, UINT wFmt,
                             UINT afCmd);
HDDEDATA DdeAddData(HDDEDATA hData, LPBYTE pSrc, DWORD cb, DWORD cbOff);
DWORD DdeGetData(HDDEDATA hData, LPBYTE pDst, DWORD cbMax, DWORD cbOff);
LPBYTE DdeAccessData(HDDEDATA hData, LPDWORD pcbDataSize);
BOOL DdeUnaccessData(HDDEDATA hData);
BOOL DdeFreeDataHandle(HDDEDATA hData);

// Service names: DNS_REGISTER, DNS_UNREGISTER (hsz1 NULL: all of them),
// DNS_FILTERON (the default: connects naming another service are refused
// unseen), DNS_FILTEROFF.
HDDEDATA DdeNameService(DWORD idInst, HSZ hsz1, HSZ hsz2, UINT afCmd);

// Conversations. A NULL service or topic connects to any (the servers see
// XTYP_WILDCONNECT).
HCONV DdeConnect(DWORD idInst, HSZ hszService, HSZ hszTopic, CONVCONTEXT* pCC);
HCONVLIST DdeConnectList(DWORD idInst, HSZ hszService, HSZ hszTopic, HCONVLIST hConvList, CONVCONTEXT* pCC);
HCONV DdeQueryNextServer(HCONVLIST hConvList, HCONV hConvPrev);
BOOL DdeDisconnectList(HCONVLIST hConvList);
BOOL DdeDisconnect(HCONV hConv);
// Bytes copied into *pConvInfo (at most its cb); 0 for an unknown
// conversation or a transaction id other than QID_SYNC.
UINT DdeQueryConvInfo(HCONV hConv, DWORD idTransaction, CONVINFO* pConvInfo);
BOOL DdeSetUserHandle(HCONV hConv, DWORD id, DWORD hUser);

// A synchronous transaction (dwTimeout in milliseconds; TIMEOUT_ASYNC is
// refused). cbData (DWORD)-1 means pData is a data handle, whose whole
// content is sent. Answers TRUE or the requested data, else 0 with the
// reason in DdeGetLastError; *pdwResult gets the server's flags.
HDDEDATA DdeClientTransaction(LPBYTE pData, DWORD cbData, HCONV hConv, HSZ hszItem, UINT wFmt, UINT wType,
                              DWORD dwTimeout, LPDWORD pdwResult);
// Feeds the advise loops of the instance's conversations on the topic and
// item (NULL: every one).
BOOL DdePostAdvise(DWORD idInst, HSZ hszTopic, HSZ hszItem);
