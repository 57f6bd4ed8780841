/*
 * Turns a picture file into a graphic annotation made of horizontal bands. The extension picks a
 * format loader, which reads the header, allocates an image, loads the pixels and reduces the
 * colours to the depth in force; the result travels on as a global memory handle to a DIB. That
 * DIB is then cut into bands small enough for a given byte limit, and each becomes a blob added to
 * the annotation. Image routines report library codes, which are mapped to loader codes and
 * finally to message ids. The default colour depth is kept per task and read from the settings
 * once.
 */
#include "notebook/model/picfile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "notebook/base/memmgr.h"
#include "notebook/model/cblob.h"
#include "notebook/model/convert.h"
#include "notebook/model/dibutil.h"
#include "notebook/model/gannotat.h"
#include "notebook/model/omservices.h"
#include "platform/afx/afxdc.h"
#include "platform/afx/afxexcept.h"
#include "platform/afx/afxmem.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/task.h"

namespace {

// Made free before a picture file is read: the kit holds the whole picture
// in one block.
constexpr DWORD kLoadReserve = 12u * 1024 * 1024;
constexpr UINT kLoadMmFlags = 6;
// Pictures reduced to a palette keep room for the system's own colours.
constexpr int kReducedColours = 235;

// Until read is set, depth is only a placeholder; either the settings file or an explicit call
// fills it.
struct DepthState {
  bool read = false;
  WORD depth = 8;
};

DepthState& depthState() { return kernel::TaskState<DepthState>(); }

WORD DisplayDepth() {
  CClientDC screen(nullptr);
  // Without a screen context the answer is 8 bits. Otherwise planes count too: 1 bit on 4 planes
  // is a depth of 4.
  if (screen.GetSafeHdc() == nullptr) return 8;
  return static_cast<WORD>(GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES));
}

// A format loader: header, image, pixels, reduction.
int LoadWith(LPCSTR lpszPath, IMAGEDESC* pImage, int (*info)(LPCSTR, IMAGEINFO*),
             int (*load)(LPCSTR, IMAGEDESC*), bool bFourAsEight) {
  IMAGEINFO ii;
  const int rc = info(lpszPath, &ii);
  // A header that reads but describes a picture beyond what the kit holds,
  // or more pixels than the file can bear, is a picture that cannot be
  // loaded, not a want of memory.
  if (rc == IMG_TOO_LARGE || rc == IMG_BAD_DATA) return kImageErrFormat;
  if (rc != IMG_OK) return kImageErrHeader;
  // Only the BMP loader asks for this: a 4-bit file is unpacked into an 8-bit image.
  const WORD bits = bFourAsEight && ii.bitsPerPixel == 4 ? WORD{8} : ii.bitsPerPixel;
  if (ALLOCIMAGE(pImage, ii.width, ii.height, bits) != IMG_OK) return kImageErrMemory;
  const int loaded = load(lpszPath, pImage);
  if (loaded != IMG_OK) {
    // On failure the image is released here, so the caller has nothing to free.
    FREEIMAGE(pImage);
    return loaded == IMG_NO_MEMORY ? kImageErrMemory : kImageErrFormat;
  }
  // Passes the file's own depth, not the allocated one. A 4-bit BMP held in 8 bits is thereby
  // still recognised and marked as having 16 colours.
  ReduceImageColors(pImage, ii.bitsPerPixel);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- kinds

BOOL HasExtension(LPCSTR lpszPath, LPCSTR lpszExt) {
  if (lpszPath == nullptr || lpszExt == nullptr) return FALSE;
  // The last dot counts, so "a.b.TIF" matches "tif" regardless of case. The whole rest must match:
  // "tiff" is not "tif".
  const char* dot = std::strrchr(lpszPath, '.');
  if (dot == nullptr) return FALSE;
  return lstrcmpi(dot + 1, lpszExt) == 0 ? TRUE : FALSE;
}

WORD ImageTypeFromExtension(LPCSTR lpszPath) {
  static constexpr struct {
    const char* ext;
    WORD kind;
  } kKinds[] = {{"pcx", kImagePcx}, {"tif", kImageTiff}, {"bmp", kImageBmp}, {"dib", kImageDib},
                {"tga", kImageTga}, {"gif", kImageGif},  {"txt", kImageText}, {"ini", kImageText},
                {"bat", kImageText}, {"cpp", kImageText}, {"c", kImageText}, {"h", kImageText}};
  for (const auto& k : kKinds)
    if (HasExtension(lpszPath, k.ext)) return k.kind;
  return kImageNone;
}

// ---------------------------------------------------------------- colour depth

WORD PictureDefaultColorDepth() {
  DepthState& st = depthState();
  if (!st.read) {
    st.read = true;
    const UINT setting = GetPrivateProfileInt("MDDATA User Info", "ColorDepth", 8, "MDDATA.INI");
    // The display caps the setting: 24 in the file on an 8-bit screen gives 8.
    st.depth = static_cast<WORD>(std::min<UINT>(setting, DisplayDepth()));
  }
  return st.depth;
}

void PictureSetDefaultColorDepth(WORD nBits) {
  DepthState& st = depthState();
  // Marking the state as read keeps a later query from replacing this value with the setting. The
  // display cap is not applied here.
  st.read = true;
  st.depth = nBits;
}

// The depth of the model's services wins; the task's default serves only while there are none.
WORD PictureColorDepth() {
  COmServices* om = OmGetServices();
  return om != nullptr ? om->GetColorDepth() : PictureDefaultColorDepth();
}

// ---------------------------------------------------------------- loading

int LoadPcxImage(LPCSTR p, IMAGEDESC* img) { return LoadWith(p, img, PCXINFO, LOADPCX, false); }
int LoadTiffImage(LPCSTR p, IMAGEDESC* img) { return LoadWith(p, img, TIFFINFO, LOADTIF, false); }
int LoadBmpImage(LPCSTR p, IMAGEDESC* img) { return LoadWith(p, img, BMPINFO, LOADBMP, true); }
int LoadTgaImage(LPCSTR p, IMAGEDESC* img) { return LoadWith(p, img, TGAINFO, LOADTGA, false); }
int LoadGifImage(LPCSTR p, IMAGEDESC* img) { return LoadWith(p, img, GIFINFO, LOADGIF, false); }

// Replaces the image by an 8-bit one when it is deeper than the depth in force. A 24-bit picture
// at depth 8 gets a palette, at depth 4 it is dithered to 16 colours. At another depth, such as
// 16, no conversion is chosen and the picture stays as it was, as it does when allocation or
// conversion fails.
void ReduceImageColors(IMAGEDESC* pImage, WORD nBits) {
  if (pImage == nullptr || pImage->pHeader == nullptr) return;
  const WORD depth = PictureColorDepth();
  if (depth >= nBits) {
    if (nBits == 4) pImage->pHeader->biClrImportant = 16;
    return;
  }
  IMAGEDESC reduced;
  // Bounds are inclusive, hence the + 1: columns 0 to 639 make a width of 640.
  if (ALLOCIMAGE(&reduced, pImage->lastCol - pImage->firstCol + 1, pImage->lastRow - pImage->firstRow + 1, 8) != IMG_OK)
    return;
  int rc = IMG_BAD_BITS;
  if (depth == 8) {
    rc = CONVERTRGBTOPAL(kReducedColours, pImage, &reduced);
  } else if (depth == 4) {
    rc = COLORDITHER(pImage, &reduced);
    if (rc == IMG_OK) reduced.pHeader->biClrImportant = 16;
  }
  if (rc == IMG_OK) {
    // The descriptor takes over the new buffers, so a header pointer or handle taken before this
    // call is no longer valid.
    FREEIMAGE(pImage);
    *pImage = reduced;
  } else {
    FREEIMAGE(&reduced);
  }
}

// On success the caller owns the unlocked handle in phDib; on failure it stays nullptr. Text kinds
// end in the default case as a format error.
int LoadImageFile(LPCSTR lpszPath, WORD wKind, HGLOBAL* phDib) {
  if (phDib == nullptr) return kImageErrFormat;
  *phDib = nullptr;
  static_cast<void>(MmEnsureFreeSpace(kLoadReserve, kLoadMmFlags));
  IMAGEDESC image;
  int rc = kImageErrFormat;
  switch (wKind) {
    case kImagePcx: rc = LoadPcxImage(lpszPath, &image); break;
    case kImageTiff: rc = LoadTiffImage(lpszPath, &image); break;
    case kImageBmp:
    case kImageDib: rc = LoadBmpImage(lpszPath, &image); break;
    case kImageTga: rc = LoadTgaImage(lpszPath, &image); break;
    case kImageGif: rc = LoadGifImage(lpszPath, &image); break;
    default: return kImageErrFormat;
  }
  if (rc == 0) {
    // The image library works with pointers, the callers with handles, so the block is looked up
    // from its header and its lock given up.
    HGLOBAL h = GlobalHandle(image.pHeader);
    if (h == nullptr) {
      FREEIMAGE(&image);
      rc = kImageErrMemory;
    } else {
      GlobalUnlock(h);
      *phDib = h;
    }
  }
  if (rc == kImageErrMemory) MmReleaseMemory(4);
  if (rc != 0) return rc;
  static_cast<void>(MmEnsureFreeSpace(0, kLoadMmFlags));
  return 0;
}

void DibReduceColors(HGLOBAL* phDib, WORD nBits) {
  if (phDib == nullptr || *phDib == nullptr) return;
  // Zero stands for a picture of the display's depth.
  if (nBits == 0) nBits = DisplayDepth();
  if (PictureColorDepth() >= nBits) return;
  HGLOBAL h = *phDib;
  void* lpbi = GlobalLock(h);
  if (lpbi == nullptr) return;
  IMAGEDESC image;
  int rc = SETUPIMGDES(lpbi, &image);
  // A DIB the library cannot describe in place is converted into a new image. Only once that has
  // worked is the original freed; if it fails, the caller's handle is unlocked and kept.
  if (rc == IMG_BAD_BITS || rc == IMG_COMPRESSED) {
    rc = DIBTOIMAGE(lpbi, &image);
    if (rc == IMG_OK) {
      GlobalUnlock(h);
      GlobalFree(h);
      h = nullptr;
    }
  }
  if (rc == IMG_OK) {
    ReduceImageColors(&image, nBits);
    // Conversion or reduction may have moved the picture to another block, so the handle is
    // fetched anew.
    h = GlobalHandle(image.pHeader);
  }
  if (h != nullptr) {
    GlobalUnlock(h);
    *phDib = h;
  }
}

// ---------------------------------------------------------------- bands

int ImageComputeBands(const IMAGEDESC* pImage, DWORD cbMaxBand, DWORD* pRowsPerBand, DWORD* pBands) {
  if (pBands != nullptr) *pBands = 0;
  if (pImage == nullptr || pImage->pHeader == nullptr || pImage->pRows == nullptr || pRowsPerBand == nullptr ||
      pBands == nullptr)
    return -1;
  // Distance from the header to the pixels, thus including the palette, which each band has to
  // carry as well.
  const std::uint64_t header = static_cast<std::uint64_t>(pImage->pRows - reinterpret_cast<const BYTE*>(pImage->pHeader));
  const std::uint64_t row = pImage->cbRow;
  const LONG height = pImage->pHeader->biHeight;
  // A picture without rows or columns has nothing to band (and no row size
  // to divide by).
  if (row == 0 || height <= 0 || pImage->pHeader->biWidth <= 0) return -1;
  // Room for the header and two rows is required: one row is held back below, and the other keeps
  // the row count at 1 or more, so neither the subtraction wraps nor the division meets zero.
  if (header + 2 * row > cbMaxBand) return -1;
  // With a 1064-byte header, 640-byte rows and a 65536-byte limit this gives 63832 / 640 = 99
  // rows. A height of 480 then needs (480 + 98) / 99 = 5 bands, the last with 84 rows.
  const std::uint64_t rows = (cbMaxBand - header - row) / row;
  *pRowsPerBand = static_cast<DWORD>(rows);
  *pBands = static_cast<DWORD>((static_cast<std::uint64_t>(height) + rows - 1) / rows);
  return *pBands != 0 ? 0 : -1;
}

int ImageExtractBand(const IMAGEDESC* pImage, WORD* pwFirstRow, WORD* pwRows, HGLOBAL* phBand) {
  if (pImage == nullptr || pImage->pHeader == nullptr || pwFirstRow == nullptr || pwRows == nullptr ||
      phBand == nullptr)
    return -1;
  const LONG height = pImage->pHeader->biHeight;
  if (*pwRows == 0 || static_cast<LONG>(*pwFirstRow) > height - 1) return -1;
  // The last band is shortened: from row 396 of 480, a request for 99 becomes 84, and the caller
  // sees the new count.
  if (static_cast<LONG>(*pwFirstRow) + *pwRows > height) *pwRows = static_cast<WORD>(height - *pwFirstRow);
  IMAGEDESC area;
  // The area is set on a copy of the descriptor, leaving the picture's own selection untouched.
  // Columns come from that selection, only top and bottom are replaced.
  COPYIMGDES(pImage, &area);
  RECT r{};
  int rc = IMAGEAREATORECT(&area, &r);
  if (rc != IMG_OK) return rc;
  r.top = *pwFirstRow;
  // The bottom row is inclusive: 396 + 84 - 1 = 479.
  r.bottom = *pwFirstRow + *pwRows - 1;
  rc = RECTTOIMAGEAREA(&r, &area);
  if (rc != IMG_OK) return rc;
  IMAGEDESC band;
  rc = ALLOCIMAGE(&band, pImage->pHeader->biWidth, *pwRows, pImage->pHeader->biBitCount);
  if (rc != IMG_OK) return rc;
  rc = COPYIMAGE(&area, &band);
  if (rc != IMG_OK) {
    FREEIMAGE(&band);
    return rc;
  }
  // Carries a 16-colour mark set during reduction over to the band.
  band.pHeader->biClrImportant = pImage->pHeader->biClrImportant;
  HGLOBAL h = GlobalHandle(band.pHeader);
  if (h == nullptr) {
    FREEIMAGE(&band);
    return IMG_NO_MEMORY;
  }
  // The start row moves on only after success, so repeated calls walk down the picture; once it
  // equals the height, the next call returns -1.
  GlobalUnlock(h);
  *phBand = h;
  *pwFirstRow = static_cast<WORD>(*pwFirstRow + *pwRows);
  return 0;
}

// ---------------------------------------------------------------- the import

DWORD ImportBandSize() {
  const UINT kb = GetPrivateProfileInt("MDDATA User Info", "BandSize", static_cast<int>(kBandSizeDefaultKb), "MDDATA.INI");
  // The setting is in kilobytes and held between 32 and 256: 10 gives 32768 bytes, 1000 gives
  // 262144.
  return std::clamp<UINT>(kb, 32, 256) * 1024u;
}

namespace {

// The picture's bands into the annotation: 0, or the first failure's code
// (-14 for a blob that cannot be made).
int AddBands(const IMAGEDESC& image, DWORD cbBand, CCGRAPHICANNOTATION& annot) {
  DWORD rows = 0, bands = 0;
  if (const int rc = ImageComputeBands(&image, cbBand, &rows, &bands); rc != 0) return rc;
  WORD first = 0;
  const WORD width = static_cast<WORD>(image.pHeader->biWidth);
  for (DWORD i = 0; i < bands; ++i) {
    // Set afresh for each band, since the extraction may shorten it.
    WORD n = static_cast<WORD>(std::min<DWORD>(rows, 0xFFFF));
    // Saved before the extraction advances first; it is the band's vertical offset in the
    // annotation.
    const WORD y = first;
    HGLOBAL hBand = nullptr;
    if (const int rc = ImageExtractBand(&image, &first, &n, &hBand); rc != 0) return rc;
    std::unique_ptr<CCCACHABLEBLOB> blob(DibToBlob(hBand));
    // The blob stays in the smart pointer until AddBand has accepted it, so a refusal or an
    // exception still deletes it.
    if (!blob || annot.AddBand(blob.get(), width, n, 0, y) == 0) return IMG_NO_MEMORY;
    static_cast<void>(blob.release());
  }
  return 0;
}

}  // namespace

// The DIB is only locked here and stays the caller's to free. The result is handed out complete or
// not at all.
int CreatePictureAnnotation(HGLOBAL hDib, DWORD cbBand, CCGRAPHICANNOTATION** ppAnnot) {
  if (ppAnnot == nullptr) return IMG_NO_MEMORY;
  *ppAnnot = nullptr;
  CGlobalLock lock(hDib);
  if (lock.GetData() == nullptr) return IMG_NO_MEMORY;
  IMAGEDESC image;
  bool copied = false;
  if (int rc = SETUPIMGDES(lock.GetData(), &image); rc != IMG_OK) {
    rc = DIBTOIMAGE(lock.GetData(), &image);
    if (rc != IMG_OK) return rc;
    // Remembers that the image has buffers of its own; otherwise it describes the caller's block,
    // which must not be freed here.
    copied = true;
  }
  int rc = 0;
  auto annot = std::make_unique<CCGRAPHICANNOTATION>();
  try {
    rc = AddBands(image, cbBand, *annot);
  } catch (const CMemoryException&) {
    rc = IMG_NO_MEMORY;
  }
  if (copied) FREEIMAGE(&image);
  // A picture cut short is no picture: nothing is handed out on a failure.
  if (rc != 0) return rc;
  *ppAnnot = annot.release();
  return 0;
}

// The -1 of the band functions, for instance when the limit cannot hold two rows, is reported as a
// want of memory.
UINT PictureFailureMessage(int rc) {
  return rc == IMG_NO_MEMORY || rc == -1 ? kIdsImportNoMemory : kIdsImportUnsupported;
}

// Returns 0 or the id of the message to show. Text files have a kind of their own but are refused
// before loading.
UINT ImportPictureFile(LPCSTR lpszPath, DWORD cbBand, CCGRAPHICANNOTATION** ppAnnot) {
  if (ppAnnot == nullptr) return kIdsImportUnsupported;
  *ppAnnot = nullptr;
  const WORD kind = ImageTypeFromExtension(lpszPath);
  if (kind == kImageNone || kind == kImageText) return kIdsImportUnsupported;
  HGLOBAL hDib = nullptr;
  switch (LoadImageFile(lpszPath, kind, &hDib)) {
    case 0: break;
    case kImageErrHeader: return kIdsImportUnreadable;
    case kImageErrMemory: return kIdsImportNoMemory;
    default: return kIdsImportUnsupported;
  }
  const int rc = CreatePictureAnnotation(hDib, cbBand, ppAnnot);
  // The bands hold copies of the pixels, so the whole picture can go whether or not the annotation
  // was made.
  DibFree(hDib);
  return rc == 0 ? 0 : PictureFailureMessage(rc);
}
