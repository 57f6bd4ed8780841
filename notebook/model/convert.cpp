/*
 * Turns DIBs into packed picture blobs and back, and converts between DIBs, bitmaps, metafile
 * pictures and the screen. Going in, DibToBlob checks the DIB, takes a mode from the packing
 * setting and the shared features, and lets PackPicture store the data plain, compressed or as
 * JPEG. Coming out, BlobToDib has UnpackPicture decode by kind and check the result against its
 * own header. The JPEG paths talk to the imaging library through a memory file, so MemFileInstall
 * must set its buffer before a load or save. That file, the services and the setting share one
 * state per task.
 */
#include "notebook/model/convert.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "notebook/base/apperror.h"
#include "notebook/base/cfeature.h"
#include "notebook/base/memmgr.h"
#include "notebook/model/cblob.h"
#include "notebook/model/compress.h"
#include "notebook/model/dibutil.h"
#include "platform/afx/afxdc.h"
#include "platform/afx/afxmem.h"
#include "platform/afx/afxscope.h"
#include "platform/gdi/dibformat.h"
#include "platform/imaging/lead.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/lebytes.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/task.h"

namespace {

constexpr const char* kModule = "convert";

// Does not return, so callers can go on as if their precondition holds; nLine only tells one
// misuse from another.
[[noreturn]] void misuse(long nLine) { AppFatalError(2, kAppPromptInternal, kModule, nLine); }

// Pictures of more than 4096 bytes are worth packing; the imaging library
// takes those narrower than 1365 pixels; the compressor's result is kept
// for pictures under 30720 bytes, below 8 bits per pixel, wider than 1365
// pixels or packed to a third or less.
constexpr DWORD kPackThreshold = 4096;
constexpr DWORD kSmallPicture = 30720;
constexpr LONG kLeadWidthLimit = 1365;
constexpr DWORD kGoodRatio = 3;
constexpr int kLeadQuality = 80;
constexpr LONG kMaxSide = 32767;

// One per task. The memory file callbacks get no context argument, so this is where they find
// their buffer and position.
struct ConvertState {
  CPictureServices* services = nullptr;
  // Keeps the profile from being read again, which would undo a setting changed since.
  bool settingRead = false;
  WORD packingSetting = 1;
  // The memory file.
  WORD open = 0;
  // Borrowed from whoever called MemFileInstall and never freed here; it has to outlive the
  // library call that uses it.
  BYTE* base = nullptr;
  // May lie beyond limit or room after a seek; reads and writes then move nothing.
  DWORD position = 0;
  DWORD limit = 0;     // for reading
  DWORD room = 0;      // for writing
  // Reset by opening, not by closing, so the length of a finished file can still be asked for.
  DWORD furthest = 0;
  // MetaFilePictToDib: whether a palette record was met yet.
  bool paletteSelected = false;
};

ConvertState& state() { return kernel::TaskState<ConvertState>(); }

void SetWaitCursor(BOOL bWait) {
  if (CPictureServices* s = state().services) s->SetWaitCursor(bWait);
}

// ---------------------------------------------------------------- helpers

struct PictureHeader {
  DWORD unpacked = 0;
  LONG width = 0;
  LONG height = 0;
  WORD bits = 0;
  DWORD packed = 0;
};

// The caller must make sure that 20 bytes are there. Width and height become signed, so stored
// values from 0x80000000 up turn negative and fail UnpackLead's range test.
PictureHeader ReadHeader(const BYTE* p) {
  PictureHeader h;
  h.unpacked = kernel::GetLe32(p);
  h.width = static_cast<LONG>(kernel::GetLe32(p + 4));
  h.height = static_cast<LONG>(kernel::GetLe32(p + 8));
  h.bits = kernel::GetLe16(p + 12);
  h.packed = kernel::GetLe32(p + 16);
  return h;
}

// The bit count lies at offset 14 in a 40-byte info header and at offset 10 in a 12-byte core
// header. Any size other than 40 is read as a core header, so PictureDibSize refuses other sizes
// before it calls this.
WORD DibBitCount(const void* lpbi) {
  DWORD size = 0;
  std::memcpy(&size, lpbi, sizeof size);
  const auto* p = static_cast<const BYTE*>(lpbi);
  return size == sizeof(BITMAPINFOHEADER) ? kernel::GetLe16(p + 14) : kernel::GetLe16(p + 10);
}

// The result is 64 bits wide so that callers can multiply it by a height before comparing with a
// 32-bit size.
std::uint64_t RowBytes(LONG width, WORD bits) { return gdi::DibRowBytes(static_cast<std::uint64_t>(width), bits); }

bool ValidDepth(WORD bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

using Locked = CGlobalLock;

// A new moveable block of cb bytes holding a copy of p, unlocked; NULL when
// refused.
HGLOBAL NewBlockFrom(const void* p, DWORD cb) {
  HGLOBAL h = MmGlobalAlloc(GMEM_MOVEABLE, cb, MM_MINONE);
  if (h == nullptr) return nullptr;
  // The lock lives only as long as this if statement, so it is gone before the block is freed
  // below.
  if (CGlobalLock lock(h); lock.GetData() != nullptr) {
    if (cb != 0) std::memcpy(lock.GetData(), p, cb);
    return h;
  }
  MmGlobalFree(h);
  return nullptr;
}

// ---------------------------------------------------------------- packing

// The picture coded by the imaging library into the room at pData: the
// coded length, or 0 when the library refuses the picture or its output
// would not fit.
DWORD PackWithLead(BYTE* pData, DWORD cbRoom, const void* lpbi, WORD bits) {
  LEADBITMAP bmp;
  LeadInitBitmap(&bmp);
  CScopeExit freeBitmap([&] { LeadFreeBitmap(&bmp); });
  if (LeadDibToBitmap(&bmp, lpbi, DibBits(lpbi)) != LEAD_SUCCESS) return 0;
  if (bits > 8) bmp.Flags |= LEAD_BITMAP_TRUECOLOR;
  // With a read limit of 0 and cbRoom as the room, the library can write into pData but reads back
  // nothing.
  MemFileInstall(pData, 0, cbRoom);
  CScopeExit uninstall([] { MemFileInstall(nullptr, 0, 0); });
  // The furthest position is the length, not the current one, so seeking back to an earlier place
  // does not shorten the result. It is fetched before the uninstall guard runs.
  return LeadSaveFile("MEMORY", &bmp, LEAD_FORMAT_JPEG, kLeadQuality, 0) == LEAD_SUCCESS ? MemFileFurthest() : 0;
}

// The ratio is a whole-number division. An 8-bit DIB of 41064 bytes, 200 pixels wide, is kept when
// packed to 13688 bytes (41064 / 13688 = 3) but not at 13689, where the quotient drops to 2. A
// packed length of 0 means the compressor gave nothing; testing it first also guards the division.
bool KeepCompressed(WORD mode, DWORD cbDib, DWORD packed, LONG width, WORD bits) {
  if (packed == 0) return false;
  if (mode == kPackCompress) return true;
  return mode == kPackChoose &&
         (bits < 8 || cbDib < kSmallPicture || width > kLeadWidthLimit || cbDib / packed >= kGoodRatio);
}

// ---------------------------------------------------------------- unpacking

HGLOBAL UnpackPlain(const BYTE* pData, DWORD cbData, const PictureHeader& h) {
  // The stored length must lie within the data, and the DIB's own header must fit in that length,
  // before anything is copied.
  if (h.unpacked > cbData || PictureDibSize(pData, h.unpacked) == 0) return nullptr;
  return NewBlockFrom(pData, h.unpacked);
}

HGLOBAL UnpackCompressed(const BYTE* pData, DWORD cbData, const PictureHeader& h) {
  // A length the block's codes cannot stand for is refused before room is
  // made for it.
  if (h.packed == 0 || h.packed > cbData || h.unpacked > PacketMostUnpacked(pData, h.packed)) return nullptr;
  HGLOBAL hDib = MmGlobalAlloc(GMEM_MOVEABLE, h.unpacked, MM_MINONE);
  if (hDib == nullptr) return nullptr;
  bool ok = false;
  // Success takes both an output of exactly the promised length and a DIB header which that length
  // bears out. The lock ends with this statement, so the block is unlocked before it is freed or
  // returned.
  if (CGlobalLock lock(hDib); void* p = lock.GetData())
    ok = DecompressBlock(p, h.unpacked, pData, h.packed) == h.unpacked && PictureDibSize(p, h.unpacked) != 0;
  if (!ok) {
    MmGlobalFree(hDib);
    return nullptr;
  }
  return hDib;
}

HGLOBAL UnpackLead(const BYTE* pData, DWORD cbData, const PictureHeader& h) {
  if (h.packed == 0 || h.packed > cbData) return nullptr;
  // Tests the claimed picture before the library decodes anything. The sign tests come first
  // because a negative width would become a huge unsigned number in RowBytes. For example, 100 by
  // 50 pixels at 24 bits needs 300 * 50 = 15000 bytes, so a smaller unpacked size is refused.
  if (h.width <= 0 || h.height <= 0 || h.width > kMaxSide || h.height > kMaxSide || !ValidDepth(h.bits) ||
      RowBytes(h.width, h.bits) * static_cast<std::uint64_t>(h.height) > h.unpacked)
    return nullptr;
  // The library reads the data but never writes it.
  MemFileInstall(const_cast<BYTE*>(pData), h.packed, 0);
  // Takes the buffer away on every return, so the state does not keep a pointer into the caller's
  // data.
  CScopeExit uninstall([] { MemFileInstall(nullptr, 0, 0); });
  LEADBITMAP bmp;
  LeadInitBitmap(&bmp);
  CScopeExit freeBitmap([&] { LeadFreeBitmap(&bmp); });
  // The decoded picture must have the very width and height the blob header gives; a JPEG of
  // another size is dropped even though it loaded.
  if (LeadLoadFile("MEMORY", &bmp, h.bits != 8 ? LEAD_LOAD_COLOR : LEAD_LOAD_PALETTE) == LEAD_SUCCESS &&
      bmp.Width == h.width && bmp.Height == h.height)
    return LeadBitmapToDib(&bmp);
  return nullptr;
}

// ---------------------------------------------------------------- metafile pictures

// Signed sizes in 32 bits, clamped to what a 16-bit coordinate holds.
int Clamp16(long long v) { return static_cast<int>(std::clamp<long long>(v, -32768, 32767)); }

SIZE MetaFileBitmapSize(HDC hdcTarget, const RECT* prc, const METAFILEPICT& mfp) {
  const SIZE rect{prc->right - prc->left, prc->bottom - prc->top};
  if (mfp.mm != MM_ISOTROPIC && mfp.mm != MM_ANISOTROPIC) return SIZE{mfp.xExt, mfp.yExt};
  // A zero extent gives neither a size nor a ratio, so the target rectangle stands in. Returning
  // here also keeps the divisors ax and ay below from being zero.
  if (mfp.xExt == 0 || mfp.yExt == 0) return rect;
  SIZE size{mfp.xExt, mfp.yExt};
  if (mfp.xExt < 0) {
    // Only an aspect ratio is given: fitted to the target rectangle. The
    // products are taken in 32 bits, where 16 bits would overflow for any
    // rectangle above a few centimetres.
    POINT hm{rect.cx, rect.cy};
    PixelsToHimetric(hdcTarget, &hm);
    // Widened before the sign is turned, since the negated smallest 32-bit value does not fit in
    // 32 bits.
    const long long ax = -static_cast<long long>(mfp.xExt);
    const long long ay = mfp.yExt < 0 ? -static_cast<long long>(mfp.yExt) : mfp.yExt;
    const int x = Clamp16(ax * hm.y / ay);
    int y = Clamp16(ay * hm.x / ax);
    if (x != hm.x) y = hm.y;
    size = SIZE{x, y};
  }
  HimetricToPixels(hdcTarget, &size);
  return size;
}

}  // namespace

// ---------------------------------------------------------------- services and settings

CPictureServices* PictureSetServices(CPictureServices* p) { return std::exchange(state().services, p); }

// Hands out a reference into the task's state, so an assignment by the caller changes the mode for
// later packing in this task; nothing is written back to the profile. The first call reads the
// profile before the caller can assign, so a later read cannot overwrite the new value.
WORD& PicturePackingSetting() {
  ConvertState& st = state();
  if (!st.settingRead) {
    st.settingRead = true;
    // The default 1024 is 0x400 and lacks bit 0x4000, so a missing entry gives kPackCompress.
    const UINT flags = GetPrivateProfileInt("MDDATA User Info", "DesktopModeFlags", 1024, "MDDATA.INI");
    st.packingSetting = (flags & 0x4000) != 0 ? kPackChoose : kPackCompress;
  }
  return st.packingSetting;
}

WORD PicturePackingMode() {
  CPictureServices* s = state().services;
  const CCAPPFEATURE* features = s != nullptr ? s->GetConferenceFeatures() : nullptr;
  // Without a feature set the defaults of a disconnected program hold, and
  // they have feature 1.
  const bool shared = features == nullptr || features->HasFeature(1);
  return shared ? PicturePackingSetting() : kPackCompress;
}

// ---------------------------------------------------------------- packing and unpacking

DWORD PackPicture(void* pDest, HGLOBAL hDib, DWORD cbDib, WORD* pwMode) {
  // cbDib must not exceed the block's size, nor may the header be malformed; neither is tested
  // here, and DibToBlob gets both from PictureDibSize. The kind stays 0 until a coding is
  // accepted: first the compressor, then the imaging library, and last the plain copy.
  Locked lock(hDib);
  const void* lpbi = lock.GetData();
  if (pDest == nullptr || lpbi == nullptr || pwMode == nullptr) return 0;
  BYTE* header = static_cast<BYTE*>(pDest);
  BYTE* data = header + kPictureHeaderSize;
  // Fields that are not filled in below, among them the two bytes at offset 14, stay zero in the
  // stored header.
  std::memset(header, 0, kPictureHeaderSize);
  // Read before the end of the method, where the same variable is overwritten with the kind.
  const WORD mode = *pwMode;
  const LONG width = DibWidth(lpbi);
  const WORD bits = DibBitCount(lpbi);
  // A DIB of exactly 4096 bytes is still stored plain.
  const bool worthPacking = cbDib > kPackThreshold && mode != kPackPlain;
  WORD kind = 0;
  DWORD packed = 0;
  if (worthPacking) {
    kernel::PutLe32(header, cbDib);
    kernel::PutLe32(header + 4, static_cast<DWORD>(width));
    kernel::PutLe32(header + 8, static_cast<DWORD>(DibHeight(lpbi)));
    kernel::PutLe16(header + 12, bits);
    // The room equals the DIB's size, which is what the caller's buffer holds after the header.
    // The length is stored at once but replaced below if the library's coding wins.
    packed = CompressBlock(data, cbDib, lpbi, cbDib);
    kernel::PutLe32(header + 16, packed);
    if (KeepCompressed(mode, cbDib, packed, width, bits)) kind = kPictureKindPacked;
  }
  // Reached in choosing mode when the compressor's result was not good enough. The library writes
  // to the same place, so from here on the compressor's output is lost.
  if (kind == 0 && worthPacking && mode == kPackChoose && width < kLeadWidthLimit) {
    const DWORD coded = PackWithLead(data, cbDib, lpbi, bits);
    if (coded != 0) {
      kind = kPictureKindLead;
      packed = coded;
      kernel::PutLe32(header + 16, packed);
    } else if (packed != 0) {
      // The library's attempt overwrote the compressor's output.
      packed = CompressBlock(data, cbDib, lpbi, cbDib);
      if (packed != 0) kind = kPictureKindPacked;
      kernel::PutLe32(header + 16, packed);
    }
  }
  // The fallback when packing was not worth trying or gave nothing usable. It always fits, because
  // pDest has room for the header and the whole DIB.
  if (kind == 0) {
    std::memcpy(data, lpbi, cbDib);
    kernel::PutLe32(header, cbDib);
    kind = kPictureKindPlain;
  }
  *pwMode = kind;
  // For example, a 3000-byte DIB is stored plain and returns 3020.
  return kPictureHeaderSize + (kind == kPictureKindPlain ? cbDib : packed);
}

DWORD UnpackPicture(HGLOBAL* phDib, const void* pData, DWORD cbData, WORD wKind) {
  // A null result pointer ends the program, while bad picture data below only makes the call
  // return 0.
  if (phDib == nullptr) misuse(301);
  *phDib = nullptr;
  if (pData == nullptr || cbData < kPictureHeaderSize) return 0;
  const auto* header = static_cast<const BYTE*>(pData);
  const PictureHeader h = ReadHeader(header);
  // Bounds the claimed size before any of the helpers allocates a block of that size.
  if (h.unpacked == 0 || h.unpacked > kPictureMaxSize) return 0;
  const BYTE* data = header + kPictureHeaderSize;
  const DWORD cb = cbData - kPictureHeaderSize;
  HGLOBAL hDib = nullptr;
  switch (wKind) {
    case kPictureKindPlain: hDib = UnpackPlain(data, cb, h); break;
    case kPictureKindPacked: hDib = UnpackCompressed(data, cb, h); break;
    case kPictureKindLead: hDib = UnpackLead(data, cb, h); break;
    default: return 0;
  }
  if (hDib == nullptr) return 0;
  // What is handed out must bear out its own header, and the size reported
  // is the DIB's: a JPEG decodes to the size of its picture, whatever the
  // header claimed.
  DWORD size = 0;
  // The bound is the real size of the block, which can be somewhat larger than what was asked for,
  // so the computed size and not GlobalSize is the one to report.
  if (CGlobalLock lock(hDib); lock.GetData() != nullptr) size = PictureDibSize(lock.GetData(), GlobalSize(hDib));
  if (size == 0) {
    MmGlobalFree(hDib);
    return 0;
  }
  *phDib = hDib;
  // For kinds 12 and 13 this is the stored length. It can be more than the DIB's header accounts
  // for, since only a header that needs more than that is refused.
  return wKind == kPictureKindLead ? size : h.unpacked;
}

// Reads no field before knowing it is there: first 12 bytes for the smaller header, then the whole
// header by its stated size. For example, a 24-bit DIB of 101 by 50 pixels without a colour table
// has rows of 303 bytes padded to 304, so 40 + 304 * 50 = 15240 bytes.
DWORD PictureDibSize(const void* lpbi, DWORD cbAvailable) {
  if (lpbi == nullptr || cbAvailable < sizeof(BITMAPCOREHEADER)) return 0;
  const DWORD headerSize = kernel::GetLe32(static_cast<const BYTE*>(lpbi));
  if (headerSize != sizeof(BITMAPINFOHEADER) && headerSize != sizeof(BITMAPCOREHEADER)) return 0;
  if (headerSize > cbAvailable) return 0;
  const LONG width = DibWidth(lpbi);
  const LONG height = DibHeight(lpbi);
  const WORD bits = DibBitCount(lpbi);
  // Height must be positive, so top-down DIBs, which carry a negative height, are refused as well.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !ValidDepth(bits)) return 0;
  DWORD compression = BI_RGB;
  DWORD sizeImage = 0;
  if (headerSize == sizeof(BITMAPINFOHEADER)) {
    BITMAPINFOHEADER bi;
    std::memcpy(&bi, lpbi, sizeof bi);
    compression = bi.biCompression;
    sizeImage = bi.biSizeImage;
    // A colour table beyond the depth's colours (or any above 8 bits per
    // pixel) is no table this program makes.
    if (bi.biClrUsed > (bits <= 8 ? (1u << bits) : 256u)) return 0;
  }
  std::uint64_t image = 0;
  if (compression == BI_RLE8 || compression == BI_RLE4) {
    if (bits != (compression == BI_RLE8 ? 8 : 4)) return 0;
    // The length of run-length data does not follow from width and height, so the header's own
    // figure is the only one to go by.
    image = sizeImage;
  } else if (compression == BI_RGB) {
    image = RowBytes(width, bits) * static_cast<std::uint64_t>(height);
  } else {
    return 0;
  }
  // Added in 64 bits, because an image size near the 32-bit limit plus the header would wrap to a
  // small total and pass the test below.
  const std::uint64_t total = std::uint64_t{headerSize} + DibColorTableSize(lpbi) + image;
  if (total > cbAvailable || total > kPictureMaxSize) return 0;
  return static_cast<DWORD>(total);
}

// ---------------------------------------------------------------- blobs

CCCACHABLEBLOB* DibToBlob(HGLOBAL hDib) {
  if (hDib == nullptr) return nullptr;
  Locked lock(hDib);
  void* lpbi = lock.GetData();
  if (lpbi == nullptr) return nullptr;
  // Unlocks before freeing; the paths from here on call it exactly once.
  const auto release = [&] {
    lock.Unlock();
    DibFree(hDib);
  };
  // A DIB whose header claims more than its block holds is refused.
  const DWORD cbDib = PictureDibSize(lpbi, GlobalSize(hDib));
  if (cbDib == 0) {
    release();
    return nullptr;
  }
  if (kernel::GetLe32(static_cast<const BYTE*>(lpbi)) == sizeof(BITMAPINFOHEADER)) {
    BITMAPINFOHEADER bi;
    std::memcpy(&bi, lpbi, sizeof bi);
    if (bi.biCompression == BI_RGB) {
      // Written into the DIB itself before packing, so the stored copy carries its image size
      // explicitly. The product fits 32 bits because PictureDibSize has already held the total to
      // kPictureMaxSize.
      bi.biSizeImage = static_cast<DWORD>(RowBytes(bi.biWidth, bi.biBitCount) * static_cast<DWORD>(bi.biHeight));
      std::memcpy(lpbi, &bi, sizeof bi);
    }
  }
  // Sized for the worst case, a plain copy; the block is cut down once the real length is known.
  void* pBlock = MmGlobalAllocPtr(GHND, kPictureHeaderSize + cbDib, 0);
  if (pBlock == nullptr) {
    release();
    return nullptr;
  }
  // Goes into PackPicture as the mode and comes back as the kind that the blob is made with.
  WORD wMode = PicturePackingMode();
  DWORD cb = 0;
  {
    SetWaitCursor(TRUE);
    CScopeExit restoreCursor([] { SetWaitCursor(FALSE); });
    cb = PackPicture(pBlock, hDib, cbDib, &wMode);
  }
  release();
  // A failed reallocation leaves the old block in place, so pBlock is still ours to free.
  void* pShrunk = MmGlobalReAllocPtr(pBlock, cb, GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
  if (pShrunk == nullptr) {
    MmGlobalFreePtr(pBlock);
    return nullptr;
  }
  try {
    // The block is left to the blob only when construction succeeds; after either exception it is
    // freed below.
    return new CCCACHABLEBLOB(wMode, cb, pShrunk);
  } catch (const CMemoryException&) {
  } catch (const std::bad_alloc&) {
  }
  MmGlobalFreePtr(pShrunk);
  return nullptr;
}

namespace {

HGLOBAL UnpackBlob(CCCACHABLEBLOB* pBlob) {
  const void* p = pBlob->LockData();
  if (p == nullptr) return nullptr;
  SetWaitCursor(TRUE);
  // Set up only after the data was locked and the cursor shown, so it undoes exactly what was
  // done. It also runs if unpacking throws.
  CScopeExit done([&] {
    pBlob->UnlockData(TRUE);
    SetWaitCursor(FALSE);
  });
  HGLOBAL hDib = nullptr;
  UnpackPicture(&hDib, p, pBlob->GetTotalSize(), pBlob->GetKind());
  return hDib;
}

}  // namespace

HGLOBAL BlobToDib(CCCACHABLEBLOB* pBlob, LONG* pWidth, LONG* pHeight) {
  if (pBlob == nullptr) return nullptr;
  HGLOBAL hDib = MmRetry([&] { return UnpackBlob(pBlob); });
  if (hDib == nullptr) return nullptr;
  Locked lock(hDib);
  // Taken from the DIB and not from the blob header, where width and height are 0 for pictures
  // that were never packed. On failure neither output is touched.
  if (pWidth != nullptr) *pWidth = DibWidth(lock.GetData());
  if (pHeight != nullptr) *pHeight = DibHeight(lock.GetData());
  return hDib;
}

CBitmap* BlobToBitmap(CCCACHABLEBLOB* pBlob, LONG* pWidth, LONG* pHeight) {
  try {
    HGLOBAL hDib = BlobToDib(pBlob, pWidth, pHeight);
    if (hDib == nullptr) return nullptr;
    CBitmap bmp;
    {
      CPalette pal;
      // The stock palette is used without being attached, so pal's destructor does not try to
      // delete a stock object.
      const HPALETTE hPal = pal.Attach(CreateSystemPalette()) ? static_cast<HPALETTE>(pal)
                                                              : static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
      bmp.Attach(DibToBitmap(hDib, hPal));
    }
    // Freed before the result is tested, so a failed conversion does not leak the DIB.
    DibFree(hDib);
    if (bmp.GetSafeHandle() == nullptr) return nullptr;
    // bmp keeps the handle until the heap object exists; if this allocation throws, bmp's
    // destructor deletes the bitmap.
    auto pBitmap = std::make_unique<CBitmap>();
    pBitmap->Attach(bmp.Detach());
    return pBitmap.release();
  } catch (const CMemoryException&) {
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

// ---------------------------------------------------------------- metafile pictures

int METAFILEENUMFUNC(HDC hdc, HANDLETABLE* pTable, METARECORD* pRecord, int nObjects, LPARAM lParam) {
  HDC hdcTarget = reinterpret_cast<HDC>(lParam);
  if (pRecord->rdFunction == META_SELECTPALETTE) {
    // rdSize counts 16-bit words including the record's three-word head, so a parameter is there
    // only from 4 up. Shorter records get an index that the range test below turns away.
    const WORD index = pRecord->rdSize >= 4 ? pRecord->rdParm[0] : 0xFFFF;
    if (index < nObjects && pTable->objectHandle[index] != nullptr) {
      auto pal = static_cast<HPALETTE>(pTable->objectHandle[index]);
      ConvertState& st = state();
      // The first palette of a run is selected as a foreground palette, later ones as background
      // palettes, alike on both DCs.
      const BOOL background = st.paletteSelected ? TRUE : FALSE;
      SelectPalette(hdc, pal, background);
      SelectPalette(hdcTarget, pal, background);
      st.paletteSelected = true;
    }
  } else if (pRecord->rdFunction == META_REALIZEPALETTE) {
    RealizePalette(hdc);
    RealizePalette(hdcTarget);
  } else {
    // All other records are drawn on the memory DC only; the target DC just follows the palette.
    PlayMetaFileRecord(hdc, pTable, pRecord, static_cast<UINT>(std::max(nObjects, 0)));
  }
  // A nonzero result keeps the enumeration going to the last record.
  return 1;
}

HGLOBAL MetaFilePictToDib(HGLOBAL hMetaPict, HDC hdcTarget, const RECT* prcTarget, SIZE* pSize) {
  Locked lock(hMetaPict);
  if (lock.GetData() == nullptr || hdcTarget == nullptr || prcTarget == nullptr ||
      GlobalSize(hMetaPict) < sizeof(METAFILEPICT))
    return nullptr;
  METAFILEPICT mfp;
  std::memcpy(&mfp, lock.GetData(), sizeof mfp);
  try {
    SelectPalette(hdcTarget, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    RealizePalette(hdcTarget);
    CMemDC mem(hdcTarget);
    if (mem.GetSafeHdc() == nullptr) return nullptr;
    // Must come before the extents are set, because GDI ignores window and viewport extents in the
    // fixed mapping modes.
    SetMapMode(mem, mfp.mm);
    const SIZE size = MetaFileBitmapSize(hdcTarget, prcTarget, mfp);
    // No bitmap of nothing, nor of more than a 16-bit coordinate reaches.
    if (size.cx <= 0 || size.cy <= 0 || size.cx > kMaxSide || size.cy > kMaxSide) return nullptr;
    if (mfp.mm == MM_ISOTROPIC || mfp.mm == MM_ANISOTROPIC) {
      // Maps the picture's extents onto the bitmap's pixels. For MM_ISOTROPIC the window extent
      // has to be set before the viewport extent, as GDI adjusts the viewport to the window's
      // proportions.
      SetWindowExt(mem, mfp.xExt, mfp.yExt);
      SetViewportExt(mem, size.cx, size.cy);
    }
    CBitmap bmp;
    // Made compatible with the target and not with mem: a fresh memory DC holds a monochrome
    // bitmap, and one made to match it would lose the colours.
    if (!bmp.CreateCompatibleBitmap(hdcTarget, size.cx, size.cy)) return nullptr;
    {
      // The inner scope takes the bitmap out of the DC again before DibFromBitmap reads it; GDI
      // wants a bitmap deselected when its bits are fetched.
      CSelectedObject selected(mem, bmp);
      PatBlt(mem, 0, 0, 32767, 32767, WHITENESS);
      // An earlier run leaves this set; without the reset the first palette here would be selected
      // as a background one.
      state().paletteSelected = false;
      EnumMetaFile(mem, mfp.hMF, METAFILEENUMFUNC, reinterpret_cast<LPARAM>(hdcTarget));
    }
    CPalette pal;
    HGLOBAL hDib = DibFromBitmap(bmp, pal.Attach(CreateSystemPalette()) ? static_cast<HPALETTE>(pal) : nullptr);
    if (hDib != nullptr && pSize != nullptr) *pSize = size;
    return hDib;
  } catch (const CMemoryException&) {
    return nullptr;
  }
}

// ---------------------------------------------------------------- copies

HBITMAP CopyBitmap(HBITMAP hBitmap) {
  BITMAP bm;
  if (hBitmap == nullptr || GetObject(hBitmap, sizeof bm, &bm) == 0) return nullptr;
  // Multiplied in 64 bits and then held to LONG, the type in which GetBitmapBits takes its count.
  // A 100 by 50 bitmap at 32 bits has 1 * 400 * 50 = 20000 bytes.
  const std::uint64_t cb = std::uint64_t{bm.bmPlanes} * static_cast<std::uint64_t>(bm.bmWidthBytes) *
                           static_cast<std::uint64_t>(std::max(bm.bmHeight, 0));
  if (cb > std::numeric_limits<LONG>::max()) return nullptr;
  std::vector<BYTE> bits(static_cast<std::size_t>(cb));
  if (GetBitmapBits(hBitmap, static_cast<LONG>(cb), bits.data()) != static_cast<LONG>(cb)) return nullptr;
  // CreateBitmapIndirect copies the bits, so the vector may go away on return.
  bm.bmBits = bits.data();
  return CreateBitmapIndirect(&bm);
}

HGLOBAL CopyMetaFilePict(HGLOBAL hMetaPict) {
  Locked lock(hMetaPict);
  if (lock.GetData() == nullptr || GlobalSize(hMetaPict) < sizeof(METAFILEPICT)) return nullptr;
  METAFILEPICT mfp;
  std::memcpy(&mfp, lock.GetData(), sizeof mfp);
  // The block holds only a handle, so a plain copy of its bytes would share the metafile with the
  // original. The new metafile belongs to the new block and is deleted below if that block cannot
  // be made.
  mfp.hMF = CopyMetaFile(mfp.hMF, nullptr);
  if (mfp.hMF == nullptr) return nullptr;
  HGLOBAL h = NewBlockFrom(&mfp, sizeof mfp);
  if (h == nullptr) DeleteMetaFile(mfp.hMF);
  return h;
}

HGLOBAL CopyGlobalBlock(HGLOBAL hMem) {
  Locked lock(hMem);
  if (lock.GetData() == nullptr) return nullptr;
  // Copies bytes only: a handle stored in the block is shared with the copy, which is why metafile
  // pictures go through CopyMetaFilePict.
  return NewBlockFrom(lock.GetData(), GlobalSize(hMem));
}

HBITMAP ScreenRectToBitmap(const RECT* prc) {
  if (prc == nullptr || prc->right <= prc->left || prc->bottom <= prc->top) return nullptr;
  CClientDC screen(nullptr);
  if (screen.GetSafeHdc() == nullptr) AppFatalError(2, kAppPromptResources, "dibutil", 1730);
  RECT r = *prc;
  // Clipping shrinks the bitmap instead of leaving a blank margin: from -50 to 200 across, only 0
  // to 200 is taken, giving a width of 200.
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, GetDeviceCaps(screen, HORZRES));
  r.bottom = std::min<LONG>(r.bottom, GetDeviceCaps(screen, VERTRES));
  HBITMAP bmp = nullptr;
  // A rectangle wholly off the display is turned inside out by the clipping and gives NULL.
  if (r.right > r.left && r.bottom > r.top) {
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    CMemDC mem(screen);
    bmp = mem.GetSafeHdc() != nullptr ? CreateCompatibleBitmap(screen, w, h) : nullptr;
    if (bmp != nullptr) {
      // Destroyed before mem, so the bitmap is out of the DC when the caller gets it.
      CSelectedObject selected(mem, bmp);
      BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    }
  }
  return bmp;
}

// ---------------------------------------------------------------- units

namespace {
// MulDiv keeps a 64-bit product and rounds to the nearest: 100 pixels at 96 per inch give 2646,
// and 2646 gives 100 again. A resolution of 0 yields 0 instead of MulDiv's error value of -1.
int Scale(int v, int num, int den) { return den > 0 && num > 0 ? MulDiv(v, num, den) : 0; }
}  // namespace

void PixelsToHimetric(HDC hdc, POINT* pPoint) {
  if (pPoint == nullptr) return;
  pPoint->x = Scale(pPoint->x, 2540, GetDeviceCaps(hdc, LOGPIXELSX));
  pPoint->y = Scale(pPoint->y, 2540, GetDeviceCaps(hdc, LOGPIXELSY));
}

void HimetricToPixels(HDC hdc, SIZE* pSize) {
  if (pSize == nullptr) return;
  pSize->cx = Scale(pSize->cx, GetDeviceCaps(hdc, LOGPIXELSX), 2540);
  pSize->cy = Scale(pSize->cy, GetDeviceCaps(hdc, LOGPIXELSY), 2540);
}

// ---------------------------------------------------------------- the memory file

int MemFileOpen(LPCSTR) {
  ConvertState& st = state();
  // The name is ignored, as there is one file per task; a second open without a close is fatal.
  if (st.open != 0) misuse(67);
  st.open = 1;
  st.position = 0;
  st.furthest = 0;
  return kMemFileHandle;
}

LONG MemFileRead(int nHandle, void* pBuffer, DWORD cb) {
  ConvertState& st = state();
  if (nHandle != kMemFileHandle) misuse(89);
  if (st.open == 0) misuse(90);
  // With a limit of 1000 and a position of 900, a request for 200 bytes moves 100. The comparison
  // keeps the unsigned difference from wrapping after a seek past the limit.
  const DWORD left = st.position < st.limit ? st.limit - st.position : 0;
  // Also capped at the largest LONG, because the count is returned as one.
  cb = std::min({cb, left, static_cast<DWORD>(std::numeric_limits<LONG>::max())});
  if (cb != 0) std::memcpy(pBuffer, st.base + st.position, cb);
  st.position += cb;
  st.furthest = std::max(st.furthest, st.position);
  return static_cast<LONG>(cb);
}

LONG MemFileWrite(int nHandle, const void* pBuffer, DWORD cb) {
  ConvertState& st = state();
  if (nHandle != kMemFileHandle) misuse(103);
  if (st.open == 0) misuse(104);
  // The write counterpart of the read limit: a short count tells the library that the room has
  // ended, and nothing is written beyond it.
  const DWORD left = st.position < st.room ? st.room - st.position : 0;
  cb = std::min({cb, left, static_cast<DWORD>(std::numeric_limits<LONG>::max())});
  if (cb != 0) std::memcpy(st.base + st.position, pBuffer, cb);
  st.position += cb;
  st.furthest = std::max(st.furthest, st.position);
  return static_cast<LONG>(cb);
}

LONG MemFileSeek(int nHandle, LONG lOffset, int nOrigin) {
  ConvertState& st = state();
  if (nHandle != kMemFileHandle) misuse(113);
  if (st.open == 0) misuse(114);
  long long from = 0;
  switch (nOrigin) {
    case 0: from = 0; break;
    case 1: from = st.position; break;
    case 2: from = st.furthest; break;
    default: return -1;
  }
  // Summed in 64 bits so that an offset below zero or beyond 32 bits is noticed and not wrapped.
  // Going past the limit or the room is allowed and leaves furthest alone until the next read or
  // write.
  const long long to = from + lOffset;
  if (to < 0 || to > std::numeric_limits<DWORD>::max()) return -1;
  st.position = static_cast<DWORD>(to);
  return 0;
}

int MemFileClose(int nHandle) {
  ConvertState& st = state();
  if (nHandle != kMemFileHandle) misuse(81);
  if (st.open == 0) misuse(82);
  // Leaves the buffer and furthest as they are; PackWithLead asks for the length after the save is
  // over.
  st.open = 0;
  return 0;
}

void MemFileInstall(void* pBase, DWORD cbLimit, DWORD cbRoom) {
  ConvertState& st = state();
  st.base = static_cast<BYTE*>(pBase);
  // Without a base both lengths become 0, so a stray read or write moves nothing and never touches
  // the null pointer. Position, furthest and the open flag are left to MemFileOpen.
  st.limit = pBase != nullptr ? cbLimit : 0;
  st.room = pBase != nullptr ? cbRoom : 0;
  LeadInstallFileIo(MemFileOpen, MemFileRead, MemFileWrite, MemFileSeek, MemFileClose);
}

DWORD MemFileFurthest() { return state().furthest; }
