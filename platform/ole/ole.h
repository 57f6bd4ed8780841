// The OLE 1 client library: objects that a client document holds, loaded
// from and saved to streams the client provides, drawn from the
// presentation their server last gave, and opened in their server.
//
// An object here is its class name, its type (linked, embedded, static),
// its name, its native data (opaque bytes only the server understands) and
// its presentation: a metafile with its extents in hundredths of a
// millimetre. The stream form is this library's own (see olestream.h);
// every length in it is checked when it is read.
//
// Servers are programs registered by class name (OleRegisterServer). A
// server runs as a child process and speaks a small framed protocol over a
// socket (oleserver.h). Its notices reach the client's task through that
// task's message queue, so the client's callback runs while the task reads
// its queue. Activation, update and closing are asynchronous: they answer
// OLE_WAIT_FOR_RELEASE and OleQueryReleaseStatus says OLE_BUSY until the
// server answers, it dies or the time limit passes; a server that dies or
// does not answer in time counts as closed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/wingdi.h"
#include "platform/kernel/windef.h"

using OLESTATUS = int;

inline constexpr OLESTATUS OLE_OK = 0;
inline constexpr OLESTATUS OLE_WAIT_FOR_RELEASE = 1;
inline constexpr OLESTATUS OLE_BUSY = 2;
inline constexpr OLESTATUS OLE_ERROR_MEMORY = 4;
inline constexpr OLESTATUS OLE_ERROR_STREAM = 5;
inline constexpr OLESTATUS OLE_ERROR_STATIC = 6;
inline constexpr OLESTATUS OLE_ERROR_BLANK = 7;
inline constexpr OLESTATUS OLE_ERROR_DRAW = 8;
inline constexpr OLESTATUS OLE_ERROR_METAFILE = 9;
inline constexpr OLESTATUS OLE_ERROR_FORMAT = 12;
inline constexpr OLESTATUS OLE_ERROR_OBJECT = 13;
inline constexpr OLESTATUS OLE_ERROR_PROTOCOL = 15;
inline constexpr OLESTATUS OLE_ERROR_HANDLE = 18;
inline constexpr OLESTATUS OLE_ERROR_GENERIC = 19;
inline constexpr OLESTATUS OLE_ERROR_CLASS = 20;
inline constexpr OLESTATUS OLE_ERROR_NOT_EMPTY = 25;
inline constexpr OLESTATUS OLE_ERROR_SIZE = 26;
inline constexpr OLESTATUS OLE_ERROR_NAME = 29;
inline constexpr OLESTATUS OLE_ERROR_NOT_OPEN = 34;
inline constexpr OLESTATUS OLE_ERROR_LAUNCH = 35;
inline constexpr OLESTATUS OLE_ERROR_COMM = 36;
inline constexpr OLESTATUS OLE_ERROR_DOVERB = 40;
inline constexpr OLESTATUS OLE_ERROR_REGISTRATION = 48;

// What the client's callback is told.
using OLE_NOTIFICATION = int;
inline constexpr OLE_NOTIFICATION OLE_CHANGED = 0;
inline constexpr OLE_NOTIFICATION OLE_SAVED = 1;
inline constexpr OLE_NOTIFICATION OLE_CLOSED = 2;
inline constexpr OLE_NOTIFICATION OLE_RENAMED = 3;

// Object types.
inline constexpr LONG OT_LINK = 1;
inline constexpr LONG OT_EMBEDDED = 2;
inline constexpr LONG OT_STATIC = 3;

// The object's handle; every call checks that it names a live object.
struct OLEOBJECT;
using LPOLEOBJECT = OLEOBJECT*;

// A registered client document; 0 is none. Handles are never reused.
using LHCLIENTDOC = std::uint32_t;

// The client's side of an object: its callback table.
struct OLECLIENT;
using LPOLECLIENT = OLECLIENT*;
struct OLECLIENTVTBL {
  int (*CallBack)(LPOLECLIENT lpClient, OLE_NOTIFICATION wNotification, LPOLEOBJECT lpObject) = nullptr;
};
struct OLECLIENT {
  OLECLIENTVTBL* lpvtbl = nullptr;
};

// A stream the client provides: Get copies up to cb bytes into the buffer
// and answers the number copied; Put writes cb bytes and answers the
// number written. Fewer than asked is a stream error.
struct OLESTREAM;
using LPOLESTREAM = OLESTREAM*;
struct OLESTREAMVTBL {
  DWORD (*Get)(LPOLESTREAM lpStream, void* lpBuf, DWORD cb) = nullptr;
  DWORD (*Put)(LPOLESTREAM lpStream, const void* lpBuf, DWORD cb) = nullptr;
};
struct OLESTREAM {
  OLESTREAMVTBL* lpstbl = nullptr;
};

// ---------------------------------------------------------------- documents

OLESTATUS OleRegisterClientDoc(LPCSTR lpszClass, LPCSTR lpszDoc, LONG reserved, LHCLIENTDOC* lphDoc);
// OLE_ERROR_NOT_EMPTY (and the document stays) while objects of it live.
OLESTATUS OleRevokeClientDoc(LHCLIENTDOC hDoc);
// The document was saved, or went back to its saved state: the library's
// servers need not be told here, so both only check the handle.
OLESTATUS OleSavedClientDoc(LHCLIENTDOC hDoc);
OLESTATUS OleRevertClientDoc(LHCLIENTDOC hDoc);

// ---------------------------------------------------------------- objects

// lpszProtocol "StdFileEditing" (linked and embedded objects) or "Static".
OLESTATUS OleLoadFromStream(LPOLESTREAM lpStream, LPCSTR lpszProtocol, LPOLECLIENT lpClient, LHCLIENTDOC hDoc,
                            LPCSTR lpszObjName, LPOLEOBJECT* lplpObject);
OLESTATUS OleSaveToStream(LPOLEOBJECT lpObject, LPOLESTREAM lpStream);
// The number of bytes OleSaveToStream writes.
OLESTATUS OleQuerySize(LPOLEOBJECT lpObject, DWORD* pdwSize);
OLESTATUS OleQueryType(LPOLEOBJECT lpObject, LONG* lpType);
// The name with its terminating zero in at most *lpcb bytes; *lpcb becomes
// the name's length. OLE_ERROR_SIZE when it does not fit.
OLESTATUS OleQueryName(LPOLEOBJECT lpObject, LPSTR lpszName, UINT* lpcb);
OLESTATUS OleRename(LPOLEOBJECT lpObject, LPCSTR lpszNewName);
// The presentation's extents in hundredths of a millimetre, y upwards:
// (0, 0, x, -y). OLE_ERROR_BLANK without a presentation.
OLESTATUS OleQueryBounds(LPOLEOBJECT lpObject, RECT* lpBounds);
// Plays the presentation into lprcBounds (logical units of hdc).
// OLE_ERROR_BLANK without one, OLE_ERROR_DRAW when it cannot be played.
OLESTATUS OleDraw(LPOLEOBJECT lpObject, HDC hdc, const RECT* lprcBounds, const RECT* lprcWBounds, HDC hdcFormat);
OLESTATUS OleClone(LPOLEOBJECT lpObject, LPOLECLIENT lpClient, LHCLIENTDOC hDoc, LPCSTR lpszObjName,
                   LPOLEOBJECT* lplpObject);
// The application's name and the title the server shows for the object.
OLESTATUS OleSetHostNames(LPOLEOBJECT lpObject, LPCSTR lpszClient, LPCSTR lpszClientObj);
// The formats the object renders, one after the other (0 starts, 0 ends):
// "Native", "OwnerLink" (not for static objects) and CF_METAFILEPICT when
// it has a presentation.
UINT OleEnumFormats(LPOLEOBJECT lpObject, UINT cfFormat);
// The data in a format: a handle the object keeps (the caller copies it).
// OLE_ERROR_FORMAT for a format it does not render.
OLESTATUS OleGetData(LPOLEOBJECT lpObject, UINT cfFormat, HANDLE* lphData);

// Opens the object in its server. OLE_ERROR_STATIC for a static object,
// OLE_ERROR_LAUNCH when no server is registered for its class or it cannot
// be started, else OLE_WAIT_FOR_RELEASE (OLE_OK when it is open already).
OLESTATUS OleActivate(LPOLEOBJECT lpObject, UINT wVerb, BOOL fShow, BOOL fTakeFocus, HWND hwnd, const RECT* lprcBounds);
// Asks the open server for its current data: OLE_WAIT_FOR_RELEASE; OLE_OK
// when the object is not open (nothing to update).
OLESTATUS OleUpdate(LPOLEOBJECT lpObject);
// Closes the server, keeping the object.
OLESTATUS OleClose(LPOLEOBJECT lpObject);
// Ends the object (closing its server first when it is open): OLE_OK, or
// OLE_WAIT_FOR_RELEASE while the server closes; the handle is dead after.
OLESTATUS OleRelease(LPOLEOBJECT lpObject);
OLESTATUS OleDelete(LPOLEOBJECT lpObject);
// OLE_OK when the object is open in its server, OLE_ERROR_NOT_OPEN when not.
OLESTATUS OleQueryOpen(LPOLEOBJECT lpObject);
// OLE_BUSY while an asynchronous operation on the object runs, OLE_OK
// when none does, OLE_ERROR_OBJECT for a dead handle.
OLESTATUS OleQueryReleaseStatus(LPOLEOBJECT lpObject);
// The outcome of the last asynchronous operation that ended.
OLESTATUS OleQueryReleaseError(LPOLEOBJECT lpObject);

// ---------------------------------------------------------------- servers

// Registers lpszCommand (the server program's path, then arguments
// separated by blanks; no shell reads it) for the class, in section
// "OLE Servers" of WIN.INI; NULL removes the class.
BOOL OleRegisterServer(LPCSTR lpszClass, LPCSTR lpszCommand);

namespace ole {
// How long an asynchronous operation waits for its server (kernel clock,
// milliseconds); the previous limit. The default is 30 s.
DWORD SetServerTimeLimit(DWORD ms);
// The names a client document was registered under; false for none.
bool QueryClientDoc(LHCLIENTDOC hDoc, std::string* app, std::string* doc);
// The number of live objects of the process (for tests of lifetimes).
std::size_t LiveObjects();
}  // namespace ole
