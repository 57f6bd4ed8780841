// The entries of the NetWare client libraries NWCALLS.DLL and NWIPXSPX.DLL
// that the link calls by name, with the types and result codes it relies
// on. The libraries are not part of this system: a machine with a NetWare
// client has them, and tests load stand-ins.
#pragma once

#include "platform/kernel/windef.h"

using NWCCODE = WORD;  // 0 success, else a NetWare error code
using NWCONN_HANDLE = WORD;

inline constexpr NWCCODE NW_SUCCESS = 0;
inline constexpr NWCCODE NW_ALREADY_ATTACHED = 0x8800;
inline constexpr NWCCODE NW_NO_SUCH_OBJECT = 0x89FC;

inline constexpr WORD NW_OT_USER = 0x0100;
inline constexpr WORD NW_OT_FILE_SERVER = 0x0400;

inline constexpr int NW_MAX_SERVER_NAME = 48;   // with the terminator
inline constexpr int NW_MAX_OBJECT_NAME = 48;
inline constexpr int NW_PROPERTY_SEGMENT = 128;
inline constexpr int NW_INTERNET_ADDRESS = 12;  // network 4, node 6, socket 2
inline constexpr DWORD NW_SCAN_START = 0xFFFFFFFF;

// NWCALLS
using NWCALLSINIT_PROC = NWCCODE (*)(void* in, void* out);
using NWGETDEFAULTCONNECTIONID_PROC = NWCCODE (*)(NWCONN_HANDLE* conn);
using NWGETFILESERVERNAME_PROC = NWCCODE (*)(NWCONN_HANDLE conn, char* name);
using NWGETCONNECTIONNUMBER_PROC = NWCCODE (*)(NWCONN_HANDLE conn, WORD* number);
// The login time (7 bytes) may be NULL.
using NWGETCONNECTIONINFORMATION_PROC = NWCCODE (*)(NWCONN_HANDLE conn, WORD number, char* objectName,
                                                    WORD* objectType, DWORD* objectId, BYTE* loginTime);
using NWGETINTERNETADDRESS_PROC = NWCCODE (*)(NWCONN_HANDLE conn, WORD number, BYTE* address);
using NWGETMAXIMUMCONNECTIONS_PROC = NWCCODE (*)(WORD* count);
using NWSETPRIMARYCONNECTION_PROC = NWCCODE (*)(NWCONN_HANDLE conn);
// Every output but the server name may be NULL.
using NWGETFILESERVERINFORMATION_PROC = NWCCODE (*)(NWCONN_HANDLE conn, char* serverName, BYTE* majorVer,
                                                    BYTE* minorVer, BYTE* rev, WORD* maxConns,
                                                    WORD* maxConnsUsed, WORD* connsInUse, WORD* volumes,
                                                    BYTE* sftLevel, BYTE* ttsLevel);
using NWATTACHTOFILESERVER_PROC = NWCCODE (*)(const char* server, WORD scopeFlag, NWCONN_HANDLE* conn);
using NWDETACHFROMFILESERVER_PROC = NWCCODE (*)(NWCONN_HANDLE conn);
// value: NW_PROPERTY_SEGMENT bytes.
using NWREADPROPERTYVALUE_PROC = NWCCODE (*)(NWCONN_HANDLE conn, const char* objectName, WORD objectType,
                                             const char* propertyName, BYTE segment, BYTE* value,
                                             BYTE* moreSegments, BYTE* flags);
// objectId: the scan position in (NW_SCAN_START first) and out.
using NWSCANOBJECT_PROC = NWCCODE (*)(NWCONN_HANDLE conn, const char* searchName, WORD searchType,
                                      DWORD* objectId, char* objectName, WORD* objectType,
                                      BYTE* hasProperties, BYTE* flags, BYTE* security);

// NWIPXSPX
using IPXINITIALIZE_PROC = int (*)(DWORD* taskId, WORD maxEcbs, WORD maxPacketSize);
using IPXSPXDEINIT_PROC = void (*)(DWORD taskId);
using IPXGETINTERNETWORKADDRESS_PROC = void (*)(DWORD taskId, BYTE* address);
