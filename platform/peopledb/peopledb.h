// PEOPLEDB, the product family's address-book library, as a small library
// of our own: the entries a client binds by name, over a book file of our
// own format (abfile.h). Handles of records, collections, connections and
// books are 32-bit values that are never reused while the library is
// loaded; 0 means none. A client frees what it obtains.
//
// No address-book application exists here: abInvokeABApp fails and
// zabZCIsABFVisibleInAB answers 0. The MdTest entries stand in for that
// application in tests: they raise notifications as it would, make the
// records and collections it would hand over, and make dialling requests.
#pragma once

#include "platform/kernel/windef.h"

// Results of the entries.
inline constexpr int AB_OK = 0;
inline constexpr int AB_BADHANDLE = 1;  // no such client, record, connection or book
inline constexpr int AB_NOTFOUND = 2;   // no such record or field
inline constexpr int AB_FILE = 3;       // the book could not be read or written
inline constexpr int AB_TOOLONG = 4;    // a text does not fit its field or the buffer
inline constexpr int AB_NOAPP = 5;      // there is no address-book application
inline constexpr int AB_BADARG = 6;     // an unknown key kind, field or argument
inline constexpr int AB_UNSUPPORTED = 7;
inline constexpr int AB_NOROOM = 8;  // every client id is taken

// Record fields.
inline constexpr int AB_FIELD_ID = 0x80;
inline constexpr int AB_FIELD_FIRST = 0x200;
inline constexpr int AB_FIELD_LAST = 0x300;
inline constexpr int AB_FIELD_END = -1;

// Search key kinds and flags.
inline constexpr WORD AB_KEY_LASTFIRST = 1;
inline constexpr WORD AB_KEY_FIRSTLAST = 2;
inline constexpr DWORD AB_SEARCH_PREFIX = 0x10;
inline constexpr DWORD AB_SEARCH_EQUAL = 0x20;
inline constexpr int AB_KEY_FIELD = 33;  // each of the two fields of a key

// A dialling request (notification 7): a global block with three texts.
inline constexpr int AB_DIAL_FIRST = 2;
inline constexpr int AB_DIAL_SECOND = 67;
inline constexpr int AB_DIAL_THIRD = 100;
inline constexpr int AB_DIAL_SIZE = 165;

extern "C" {
// (type, client id, value, the client's user value); answers 1.
using AB_NOTIFYPROC = int (*)(WORD type, WORD wParam, DWORD lParam, DWORD dwUser);
// (record, user value) for searches and lists; a list stops at a result of 0.
using AB_RECORDPROC = int (*)(DWORD hRecord, void* pUser);
}

// The entries' types, in the order of their names' string ids.
namespace peopledb {
using CountCollMembers = int (*)(WORD client, DWORD coll, WORD* pCount);
using DisposeABREC = int (*)(WORD client, DWORD rec);
using DisposeColl = int (*)(WORD client, DWORD coll);
using GetCollFirst = int (*)(WORD client, DWORD coll, DWORD* pRec);
using GetFieldABREC = int (*)(WORD client, DWORD rec, int field, void* buffer, WORD size);
using InvokeABApp = int (*)(WORD client, DWORD rec, int, int, int);
using ModifyABREC = int (*)(WORD client, DWORD rec, ...);  // pairs (int field, const char*), -1
using Register = int (*)(WORD* pClient, WORD kind, AB_NOTIFYPROC proc, DWORD dwUser, WORD* pWord);
using Unregister = int (*)(WORD client, WORD kind);
using UpdateRec = int (*)(WORD client, DWORD rec, int);
using UpdateClient = int (*)(WORD client);
using ConnGetFirstConn = DWORD (*)(WORD client, DWORD rec);
using ConnGetNextConn = DWORD (*)(WORD client, DWORD rec, DWORD conn);
using ConnUpdateConn = int (*)(WORD client, DWORD rec, DWORD conn);
using ConnAddNewConn = int (*)(WORD client, DWORD rec, DWORD conn);
using ConnMakeConn = int (*)(WORD client, DWORD rec, DWORD* pConn, const char* transport);
using ConnDisposeConn = int (*)(WORD client, DWORD conn);
using ConnGetDefaultConn = DWORD (*)(WORD client, DWORD rec);
using ConnSetDefaultConn = int (*)(WORD client, DWORD rec, DWORD conn);
using ConnGetText = int (*)(WORD client, DWORD conn, char* buffer, WORD size);
using ConnSetText = int (*)(WORD client, DWORD conn, const char* text);
using ConnGetAddressSize = WORD (*)(WORD client, DWORD conn);
using ConnIsUseDefined = int (*)(WORD client, DWORD conn, const char* use);
using OpenABF = DWORD (*)(WORD client, int, int, const char* path);
using CloseABF = int (*)(WORD client, DWORD book);
using SingleKeySearch = int (*)(WORD client, DWORD book, WORD kind, const void* key, DWORD flags, AB_RECORDPROC proc,
                                void* pUser);
using GetList = int (*)(WORD client, DWORD book, int, int, DWORD, AB_RECORDPROC proc, void* pUser, int);
using GetABREC = int (*)(WORD client, DWORD book, DWORD* pRec, int, const DWORD* pId);
using MakeABREC = int (*)(WORD client, DWORD book, DWORD* pRec, ...);  // pairs (int field, const char*), -1
using InsertRec = int (*)(WORD client, DWORD book, DWORD rec, int);
using RemoveRec = int (*)(WORD client, DWORD book, DWORD rec);
using GetFileNameFromRec = int (*)(WORD client, DWORD rec, char* buffer, WORD size);
using IsABFVisibleInAB = int (*)(WORD client, DWORD book);

// The test controls ("MdTestNotify" ...).
using TestNotify = int (*)(WORD type, DWORD lParam);                      // clients notified
using TestOpenRecord = DWORD (*)(const char* path, DWORD id);              // a record of that book
using TestMakeCollection = DWORD (*)(const char* path, const DWORD* ids, int count);
using TestDialRequest = DWORD (*)(const char* first, const char* second, const char* third, DWORD size);
using TestSetVisible = void (*)(int visible);
using TestHandleCount = int (*)();  // live handles of every kind
}  // namespace peopledb
