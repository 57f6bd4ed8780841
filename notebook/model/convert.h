// Pictures as blobs, and the picture conversions around them.
//
// A picture blob's data is a 20-byte header (little-endian) and the data:
//   0  unpacked size: the DIB's size in bytes (header, colour table, rows)
//   4  width, 8 height (the DIB's), 12 bits per pixel (16-bit), 14 zero
//   16 packed size: the length of the data after the header (kinds 13, 14)
// Width, height, bits and packed size are 0 when no packing was tried. The
// blob's kind says what the data is: 12 the DIB unchanged, 13 the DIB
// packed by CompressBlock, 14 the picture coded as JPEG by the imaging
// library.
#pragma once

#include "platform/afx/afxgdi.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/wingdi.h"
#include "platform/kernel/windef.h"

class CCAPPFEATURE;
class CCCACHABLEBLOB;

inline constexpr WORD kPictureKindPlain = 12;
inline constexpr WORD kPictureKindPacked = 13;
inline constexpr WORD kPictureKindLead = 14;
inline constexpr DWORD kPictureHeaderSize = 20;
// The largest DIB a picture blob may claim to hold.
inline constexpr DWORD kPictureMaxSize = 256u * 1024u * 1024u;

// Packing modes (PackPicture's mode going in).
inline constexpr WORD kPackPlain = 0;     // store the DIB unchanged
inline constexpr WORD kPackCompress = 1;  // the packet compressor whenever it shrinks the DIB
inline constexpr WORD kPackChoose = 2;    // choose among kinds 12, 13 and 14

// What picture packing asks of the main frame and the object manager. Until
// those exist, and in tests, a stand-in is installed for the task; without
// one the wait cursor is not shown and the conference has the features of
// a disconnected program.
class CPictureServices {
 public:
  virtual ~CPictureServices() = default;
  // CMainFrame::SetWaitCursor: nests the hourglass cursor.
  virtual void SetWaitCursor(BOOL bWait) = 0;
  // CObjectManager::GetConferenceFeatures: the features that the local
  // participant and every present one share.
  virtual const CCAPPFEATURE* GetConferenceFeatures() = 0;
};

// The current task's services; the previous ones back.
CPictureServices* PictureSetServices(CPictureServices* p);

// The picture packing setting: 2 when bit 0x4000 of "DesktopModeFlags" in
// section "MDDATA User Info" of MDDATA.INI is set (default 1024), else 1;
// read at first use, changed by the options dialog.
WORD& PicturePackingSetting();
// The mode pictures are packed with: the setting when every present
// participant supports feature 1, otherwise 1.
WORD PicturePackingMode();

// The DIB as a new cachable blob of one of the picture kinds, or NULL. The
// DIB is freed in every case once it could be locked.
CCCACHABLEBLOB* DibToBlob(HGLOBAL hDib);

// Packs the DIB (cbDib bytes) into pDest, which has room for
// kPictureHeaderSize + cbDib bytes; *pwMode goes in as the packing mode and
// comes out as the kind chosen. Returns the bytes written to pDest.
DWORD PackPicture(void* pDest, HGLOBAL hDib, DWORD cbDib, WORD* pwMode);

// Unpacks cbData bytes of picture blob data (header and data) of the kind
// into a new DIB, returned unlocked in *phDib. Returns the unpacked size;
// 0 with *phDib NULL for an unknown kind, for sizes or a DIB header that
// the data does not bear out, and when the data does not decode.
DWORD UnpackPicture(HGLOBAL* phDib, const void* pData, DWORD cbData, WORD wKind);

// The size of the DIB at lpbi by its header (header, colour table, rows:
// the header's image size for run-length-encoded DIBs, the padded rows for
// all others), or 0 when the header is malformed or the DIB would exceed
// cbAvailable bytes or kPictureMaxSize.
DWORD PictureDibSize(const void* lpbi, DWORD cbAvailable);

// The blob's picture as a DIB (the caller frees it with DibFree) and its
// width and height, or NULL; retried once after releasing memory.
HGLOBAL BlobToDib(CCCACHABLEBLOB* pBlob, LONG* pWidth, LONG* pHeight);
// The blob's picture as a new bitmap object for the screen (the caller
// deletes it, and with it the bitmap), or NULL.
CBitmap* BlobToBitmap(CCCACHABLEBLOB* pBlob, LONG* pWidth, LONG* pHeight);

// A clipboard metafile picture (a block holding a METAFILEPICT) drawn on
// white into a new DIB for the target DC; *pSize gets the bitmap's size in
// pixels. NULL on failure.
HGLOBAL MetaFilePictToDib(HGLOBAL hMetaPict, HDC hdcTarget, const RECT* prcTarget, SIZE* pSize);
// The enumeration callback of MetaFilePictToDib: lParam is the target DC,
// whose palette follows the metafile's palette records.
int METAFILEENUMFUNC(HDC hdc, HANDLETABLE* pTable, METARECORD* pRecord, int nObjects, LPARAM lParam);

// A new bitmap with the header and pixels of hBitmap, or NULL.
HBITMAP CopyBitmap(HBITMAP hBitmap);
// A new moveable METAFILEPICT block with the same mapping and a copy of the
// metafile, or NULL.
HGLOBAL CopyMetaFilePict(HGLOBAL hMetaPict);
// A new moveable block with all the bytes of hMem, or NULL.
HGLOBAL CopyGlobalBlock(HGLOBAL hMem);
// A new bitmap of what the screen shows in the rectangle, clipped to the
// display; NULL for an empty rectangle, which never touches the screen.
HBITMAP ScreenRectToBitmap(const RECT* prc);

// Pixels to hundredths of a millimetre at the DC's resolution (results not
// negative for sizes that are not), and back (MulDiv, LOGPIXELSX and
// LOGPIXELSY over 2540).
void PixelsToHimetric(HDC hdc, POINT* pPoint);
void HimetricToPixels(HDC hdc, SIZE* pSize);

// The memory file "MEMORY" through which the imaging library reads and
// writes: one per task, handle always 256. Reads stop at the read limit,
// writes at the room; what goes past them is not moved. Using a closed file
// or another handle, or opening it twice, is a fatal error.
inline constexpr int kMemFileHandle = 256;
int MemFileOpen(LPCSTR lpszName);
LONG MemFileRead(int nHandle, void* pBuffer, DWORD cb);
// The bytes written, fewer than cb when the room ends.
LONG MemFileWrite(int nHandle, const void* pBuffer, DWORD cb);
// Origin 0 the start, 1 the position, 2 the furthest position reached; 0,
// or -1 (position unchanged) for another origin or a position outside 32 bits.
LONG MemFileSeek(int nHandle, LONG lOffset, int nOrigin);
int MemFileClose(int nHandle);
// Installs the five callbacks with the imaging library for the current task
// and sets the memory the file lives in: readable up to cbLimit, writable
// up to cbRoom bytes from pBase.
void MemFileInstall(void* pBase, DWORD cbLimit, DWORD cbRoom);
// The furthest position read or written since the file was opened.
DWORD MemFileFurthest();
