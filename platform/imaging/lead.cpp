/*
 * Moves pictures between packed DIBs, the library's own bitmap record and JPEG files. DIB rows run
 * bottom up with padding and record rows top down without it, so the two DIB conversions flip and
 * repack them, while saving and loading hand record rows to lead::EncodeJpeg and lead::Decoder.
 * File access goes through callbacks kept per task, which must be installed before a save or load;
 * OpenFile pairs their open and close. DIB conversion and loading build the result in a local
 * record and move it into the caller's only once everything has succeeded.
 */
#include "platform/imaging/lead.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/imaging/imagekit_impl.h"
#include "platform/imaging/lead_impl.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/task.h"

namespace {

struct LeadIoState {
  LEADFILEOPEN open = nullptr;
  LEADFILEREAD read = nullptr;
  LEADFILEWRITE write = nullptr;
  LEADFILESEEK seek = nullptr;
  LEADFILECLOSE close = nullptr;
};

LeadIoState& ioState() { return kernel::TaskState<LeadIoState>(); }

constexpr LONG kMaxSide = 32767;

// The product is taken in 64 bits, since two sides of 32767 at 3 bytes a pixel exceed a signed
// 32-bit value. The cap is inclusive: 8192 x 8192 at 3 bytes is 201326592, exactly
// LEAD_MAX_PIXEL_BYTES, and fits.
bool FitsCap(LONG width, LONG height, int bytesPerPixel) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
         static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * bytesPerPixel <=
             LEAD_MAX_PIXEL_BYTES;
}

// What LeadDibToBitmap needs of either header kind.
struct DibFormat {
  LONG width = 0;
  LONG height = 0;
  WORD bits = 0;
  DWORD compression = BI_RGB;
  DWORD colors = 0;       // colour-table entries
  DWORD entrySize = 4;    // bytes per colour-table entry
  DWORD headerSize = 0;
};

// The leading size field tells the header kind; with neither size, *f stays untouched. Copying
// with memcpy means lpbi needs no alignment. Depth, compression and sides are only recorded here,
// and LeadDibToBitmap judges them.
bool ReadFormat(const void* lpbi, DibFormat* f) {
  DWORD size = 0;
  std::memcpy(&size, lpbi, sizeof size);
  if (size == sizeof(BITMAPINFOHEADER)) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, lpbi, sizeof h);
    f->width = h.biWidth;
    f->height = h.biHeight;
    f->bits = h.biBitCount;
    f->compression = h.biCompression;
    f->colors = h.biClrUsed;
    f->entrySize = 4;
  } else if (size == sizeof(BITMAPCOREHEADER)) {
    BITMAPCOREHEADER h;
    std::memcpy(&h, lpbi, sizeof h);
    // Read as signed, a stored 40000 becomes -25536 and is later refused as not positive.
    f->width = static_cast<std::int16_t>(h.bcWidth);
    f->height = static_cast<std::int16_t>(h.bcHeight);
    f->bits = h.bcBitCount;
    f->entrySize = 3;
  } else {
    return false;
  }
  f->headerSize = size;
  if (f->bits <= 8) {
    const DWORD full = 1u << f->bits;
    // Zero means a full table and a larger count is cut to it, so 0 or 300 at 8 bits gives 256.
    // This keeps the palette loop in LeadDibToBitmap within its array.
    if (f->colors == 0 || f->colors > full) f->colors = full;
  } else {
    f->colors = 0;
  }
  return true;
}

// The leftmost pixel sits in the highest bits: at 1 bit, x = 10 reads bit 5 of byte 1; at 4 bits,
// x = 5 reads the low half of byte 2.
BYTE IndexAt(const BYTE* row, LONG x, WORD bits) {
  switch (bits) {
    case 1: return static_cast<BYTE>((row[x >> 3] >> (7 - (x & 7))) & 1);
    case 4: return static_cast<BYTE>((x & 1) != 0 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
    default: return row[x];
  }
}

void ConvertRow(const BYTE* src, BYTE* dst, LONG width, WORD bits) {
  switch (bits) {
    case 16:
      for (LONG x = 0; x < width; ++x) {
        const unsigned v = src[2 * x] | (src[2 * x + 1] << 8);
        const unsigned b = v & 0x1F, g = (v >> 5) & 0x1F, r = (v >> 10) & 0x1F;
        // Repeating the top bits below widens 5 bits to the full range: 31 becomes 248 | 7 = 255,
        // where a plain shift would leave white at 248.
        dst[3 * x] = static_cast<BYTE>(b << 3 | b >> 2);
        dst[3 * x + 1] = static_cast<BYTE>(g << 3 | g >> 2);
        dst[3 * x + 2] = static_cast<BYTE>(r << 3 | r >> 2);
      }
      break;
    case 24:
      std::memcpy(dst, src, static_cast<std::size_t>(width) * 3);
      break;
    case 32:
      for (LONG x = 0; x < width; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
      break;
    default:
      for (LONG x = 0; x < width; ++x) dst[x] = IndexAt(src, x, bits);
      break;
  }
}

bool IsGrayPalette(const std::vector<RGBQUAD>& pal) {
  for (const RGBQUAD& q : pal)
    if (q.rgbRed != q.rgbGreen || q.rgbGreen != q.rgbBlue) return false;
  return true;
}

// LeadBitmapToDib and LeadSaveFile rely on this before they walk Pixels by Width and Height. The
// sides are tested first, so the size is computed from positive, bounded values.
bool ValidRecord(const LEADBITMAP* p) {
  if (p == nullptr || (p->BitsPerPixel != 8 && p->BitsPerPixel != 24)) return false;
  if (!FitsCap(p->Width, p->Height, p->BitsPerPixel / 8)) return false;
  const std::size_t need = static_cast<std::size_t>(p->Width) * p->Height * (p->BitsPerPixel / 8);
  return p->Pixels.size() == need && (p->BitsPerPixel == 24 || !p->Palette.empty());
}

// The file callbacks with the file open; closed with the object.
class OpenFile {
 public:
  explicit OpenFile(LPCSTR name) : m_io(ioState()) {
    if (m_io.open != nullptr) m_handle = m_io.open(name);
  }
  ~OpenFile() {
    // Zero is a valid handle; only a negative one means nothing was opened.
    if (m_handle >= 0) m_io.close(m_handle);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // LEAD_SUCCESS, or why the file is not open.
  int Status() const {
    // One missing callback stands for all five, since LeadInstallFileIo stores all or none.
    if (m_io.open == nullptr) return LEAD_ERR_NOFILEIO;
    return m_handle >= 0 ? LEAD_SUCCESS : LEAD_ERR_OPEN;
  }
  lead::FileIo Io() const { return {m_io.read, m_io.write, m_handle}; }

 private:
  // A copy, so the handle is closed by the set that opened it even if the task installs others
  // meanwhile.
  LeadIoState m_io;
  int m_handle = -1;
};

}  // namespace

int LeadInstallFileIo(LEADFILEOPEN pfnOpen, LEADFILEREAD pfnRead, LEADFILEWRITE pfnWrite,
                      LEADFILESEEK pfnSeek, LEADFILECLOSE pfnClose) {
  const int given = (pfnOpen != nullptr) + (pfnRead != nullptr) + (pfnWrite != nullptr) +
                    (pfnSeek != nullptr) + (pfnClose != nullptr);
  if (given != 0 && given != 5) return LEAD_ERR_PARAM;
  ioState() = {pfnOpen, pfnRead, pfnWrite, pfnSeek, pfnClose};
  return LEAD_SUCCESS;
}

int LeadInitBitmap(LEADBITMAP* pBitmap) {
  if (pBitmap == nullptr) return LEAD_ERR_PARAM;
  *pBitmap = LEADBITMAP{};
  return LEAD_SUCCESS;
}

int LeadFreeBitmap(LEADBITMAP* pBitmap) {
  if (pBitmap == nullptr) return LEAD_ERR_PARAM;
  LEADBITMAP empty;
  // The old vectors pass to the local, whose destructor releases their memory on return; clearing
  // them would keep the capacity.
  std::swap(*pBitmap, empty);
  return LEAD_SUCCESS;
}

int LeadDibToBitmap(LEADBITMAP* pBitmap, const void* lpbi, const BYTE* pBits) {
  if (pBitmap == nullptr || lpbi == nullptr || pBits == nullptr) return LEAD_ERR_PARAM;
  DibFormat f;
  if (!ReadFormat(lpbi, &f)) return LEAD_ERR_PARAM;
  if (f.compression != BI_RGB) return LEAD_ERR_UNSUPPORTED;
  if (f.bits != 1 && f.bits != 4 && f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32)
    return LEAD_ERR_UNSUPPORTED;
  const int outBytes = f.bits <= 8 ? 1 : 3;
  // Sides that are positive but too large count as a memory refusal; zero or negative ones,
  // including the negative height of a top-down DIB, are a bad argument.
  if (!FitsCap(f.width, f.height, outBytes)) return f.width > 0 && f.height > 0 ? LEAD_ERR_MEMORY : LEAD_ERR_PARAM;
  LEADBITMAP made;
  try {
    if (f.bits <= 8) {
      // Every index the depth allows has an entry; those past the header's
      // table are black.
      made.Palette.resize(std::size_t{1} << f.bits);
      const BYTE* table = static_cast<const BYTE*>(lpbi) + f.headerSize;
      for (DWORD i = 0; i < f.colors; ++i) {
        made.Palette[i].rgbBlue = table[i * f.entrySize];
        made.Palette[i].rgbGreen = table[i * f.entrySize + 1];
        made.Palette[i].rgbRed = table[i * f.entrySize + 2];
      }
    }
    const std::size_t outStride = static_cast<std::size_t>(f.width) * outBytes;
    made.Pixels.resize(outStride * static_cast<std::size_t>(f.height));
    const DWORD stride = imgkit::RowBytes(f.width, f.bits);
    // With a height of 3, output row 0 comes from stored row 2.
    for (LONG y = 0; y < f.height; ++y)
      ConvertRow(pBits + static_cast<std::size_t>(f.height - 1 - y) * stride, made.Pixels.data() + y * outStride,
                 f.width, f.bits);
  } catch (const std::bad_alloc&) {
    return LEAD_ERR_MEMORY;
  }
  made.Width = f.width;
  made.Height = f.height;
  made.BitsPerPixel = static_cast<WORD>(outBytes * 8);
  // Flags belongs to the caller and survives the replacement, so a later save still sees
  // LEAD_BITMAP_TRUECOLOR.
  made.Flags = pBitmap->Flags;
  *pBitmap = std::move(made);
  return LEAD_SUCCESS;
}

HGLOBAL LeadBitmapToDib(const LEADBITMAP* pBitmap) {
  if (!ValidRecord(pBitmap)) return nullptr;
  const WORD bits = pBitmap->BitsPerPixel;
  const DWORD colors = bits == 8 ? static_cast<DWORD>(std::min<std::size_t>(pBitmap->Palette.size(), 256)) : 0;
  const DWORD stride = imgkit::RowBytes(pBitmap->Width, bits);
  const DWORD image = stride * static_cast<DWORD>(pBitmap->Height);
  const DWORD table = colors * sizeof(RGBQUAD);
  // GHND zeroes the block, so the padding after each row needs no writing.
  HGLOBAL h = GlobalAlloc(GHND, sizeof(BITMAPINFOHEADER) + table + image);
  if (h == nullptr) return nullptr;
  auto* p = static_cast<BYTE*>(GlobalLock(h));
  BITMAPINFOHEADER bi;
  bi.biSize = sizeof bi;
  bi.biWidth = pBitmap->Width;
  bi.biHeight = pBitmap->Height;
  bi.biPlanes = 1;
  bi.biBitCount = bits;
  bi.biCompression = BI_RGB;
  bi.biSizeImage = image;
  // Zero stands for a full 256-entry table; a palette of 16 is written as 16, with 64 bytes of
  // table.
  bi.biClrUsed = colors < 256 ? colors : 0;
  std::memcpy(p, &bi, sizeof bi);
  if (table != 0) std::memcpy(p + sizeof bi, pBitmap->Palette.data(), table);
  BYTE* rows = p + sizeof bi + table;
  const std::size_t inStride = static_cast<std::size_t>(pBitmap->Width) * (bits / 8);
  for (LONG y = 0; y < pBitmap->Height; ++y)
    std::memcpy(rows + static_cast<std::size_t>(pBitmap->Height - 1 - y) * stride,
                pBitmap->Pixels.data() + y * inStride, inStride);
  GlobalUnlock(h);
  return h;
}

int LeadSaveFile(LPCSTR lpszName, const LEADBITMAP* pBitmap, int nFormat, int nFactor, int nReserved) {
  if (nFormat != LEAD_FORMAT_JPEG) return LEAD_ERR_UNSUPPORTED;
  if (nFactor < 1 || nFactor > 100 || nReserved != 0 || lpszName == nullptr || !ValidRecord(pBitmap))
    return LEAD_ERR_PARAM;
  lead::EncodeJob job;
  job.width = pBitmap->Width;
  job.height = pBitmap->Height;
  job.quality = nFactor;
  job.fullChroma = (pBitmap->Flags & LEAD_BITMAP_TRUECOLOR) != 0;
  std::vector<BYTE> expanded;
  try {
    if (pBitmap->BitsPerPixel == 24) {
      job.pixels = pBitmap->Pixels.data();
    } else {
      const bool gray = IsGrayPalette(pBitmap->Palette);
      job.components = gray ? 1 : 3;
      expanded.resize(pBitmap->Pixels.size() * job.components);
      for (std::size_t i = 0; i < pBitmap->Pixels.size(); ++i) {
        const BYTE index = pBitmap->Pixels[i];
        // An index past the palette is saved as black instead of reading beyond it.
        const RGBQUAD q = index < pBitmap->Palette.size() ? pBitmap->Palette[index] : RGBQUAD{};
        if (gray) {
          expanded[i] = q.rgbRed;
        } else {
          expanded[3 * i] = q.rgbBlue;
          expanded[3 * i + 1] = q.rgbGreen;
          expanded[3 * i + 2] = q.rgbRed;
        }
      }
      job.pixels = expanded.data();
    }
  } catch (const std::bad_alloc&) {
    return LEAD_ERR_MEMORY;
  }
  // Opened only after the arguments are checked and the pixels expanded, so those failures never
  // touch the file.
  OpenFile file(lpszName);
  if (file.Status() != LEAD_SUCCESS) return file.Status();
  return lead::EncodeJpeg(job, file.Io());
}

int LeadLoadFile(LPCSTR lpszName, LEADBITMAP* pBitmap, int nLoad) {
  if (pBitmap == nullptr || lpszName == nullptr || (nLoad != LEAD_LOAD_COLOR && nLoad != LEAD_LOAD_PALETTE))
    return LEAD_ERR_PARAM;
  // Emptying the record first means every later failure leaves it empty, and the old pixels are
  // released before new ones are allocated.
  LeadFreeBitmap(pBitmap);
  OpenFile file(lpszName);
  if (file.Status() != LEAD_SUCCESS) return file.Status();
  // Declared after the file, the decoder is destroyed before the file is closed.
  lead::Decoder decoder(file.Io());
  int r = decoder.Start(nLoad);
  if (r != LEAD_SUCCESS) return r;
  LEADBITMAP made;
  try {
    // The sizes are known only once Start has succeeded, and ReadRows fills exactly this many
    // bytes.
    made.Pixels.resize(static_cast<std::size_t>(decoder.Width()) * decoder.Height() * decoder.Components());
    made.Palette = decoder.Palette();
  } catch (const std::bad_alloc&) {
    return LEAD_ERR_MEMORY;
  }
  r = decoder.ReadRows(made.Pixels.data());
  if (r != LEAD_SUCCESS) return r;
  made.Width = decoder.Width();
  made.Height = decoder.Height();
  made.BitsPerPixel = static_cast<WORD>(decoder.Components() * 8);
  *pBitmap = std::move(made);
  return LEAD_SUCCESS;
}
