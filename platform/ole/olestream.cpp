/*
 * Turns an ObjectData into one flat byte stream and back. Encode and EncodePresentation append the
 * fields to a vector, and the Decode functions pull the same fields in the same order through a
 * caller's ReadFn, which a Reader wraps. The presentation part has its own pair of functions,
 * shared by both uses, so that it can also travel alone. A full decode fills a local object and
 * hands it over only after the last check has passed, and an allocation that fails on the way
 * becomes a status instead of an exception.
 */
#include "platform/ole/olestream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/gdi/metafile.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/lebytes.h"

namespace ole {
namespace {

constexpr char kMagic[4] = {'M', 'D', 'O', 'L'};
constexpr std::uint16_t kVersion = 1;
// Bytes are taken from a stream at most this many at a time, so that a
// length that the stream does not bear out never allocates its claim.
constexpr std::size_t kReadStep = 64 * 1024;

void PutBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }

class Reader {
 public:
  // Keeps a reference to get, not a copy, so a Reader must not outlive the function object it was
  // given.
  explicit Reader(const ReadFn& get) : get_(get) {}
  // Loops because get may answer less than was asked: if 10 bytes are wanted and 4 come, the next
  // call asks for 6 at d + 4. An answer of 0 is the end of the stream, and one above cb would wrap
  // cb round, so both fail. Asking for 0 bytes succeeds without a call.
  bool Bytes(void* p, std::size_t cb) {
    auto* d = static_cast<std::uint8_t*>(p);
    while (cb > 0) {
      const std::size_t n = get_(d, cb);
      if (n == 0 || n > cb) return false;
      d += n;
      cb -= n;
    }
    return true;
  }
  bool U16(std::uint16_t& v) {
    std::uint8_t b[2];
    if (!Bytes(b, 2)) return false;
    v = kernel::GetLe16(b);
    return true;
  }
  bool U32(std::uint32_t& v) {
    std::uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    v = kernel::GetLe32(b);
    return true;
  }
  // n bytes, grown step by step as they arrive.
  bool Vector(std::vector<std::uint8_t>& v, std::size_t n) {
    v.clear();
    while (v.size() < n) {
      // A claim of 150000 bytes is read as 65536, 65536 and 18928; a stream that ends early stops
      // the growth at the step it cannot fill.
      const std::size_t step = std::min(kReadStep, n - v.size());
      const std::size_t at = v.size();
      v.resize(at + step);
      if (!Bytes(v.data() + at, step)) return false;
    }
    return true;
  }

 private:
  const ReadFn& get_;
};

// A metafile whose header and records the GDI accepts.
bool IsPlayableMetafile(const std::vector<std::uint8_t>& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bytes.size()));
  if (h == nullptr) return false;
  if (void* p = GlobalLock(h)) {
    std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(h);
  }
  // On success the metafile takes over the block, so DeleteMetaFile ends both; on failure the
  // block still belongs to this function and is freed here.
  HMETAFILE mf = SetMetaFileBits(h);
  if (mf == nullptr) {
    GlobalFree(h);
    return false;
  }
  DeleteMetaFile(mf);
  return true;
}

OLESTATUS ReadPresentation(Reader& r, std::optional<Presentation>* out) {
  std::uint16_t flag = 0;
  // A missing or bad flag leaves *out as it was. Past this point it is emptied first, so a later
  // failure leaves no presentation in it.
  if (!r.U16(flag) || flag > 1) return OLE_ERROR_STREAM;
  out->reset();
  if (flag == 0) return OLE_OK;
  Presentation p;
  std::uint32_t x = 0, y = 0, n = 0;
  if (!r.U32(x) || !r.U32(y) || !r.U32(n)) return OLE_ERROR_STREAM;
  // The extents are compared while still unsigned: a stored 0xFFFFFFFF fails the upper limit here
  // and never reaches the signed casts, which would make it -1.
  const auto inRange = [](std::uint32_t e) { return e >= 1 && e <= static_cast<std::uint32_t>(kOleMaxExtent); };
  if (!inRange(x) || !inRange(y) || n < sizeof(METAHEADER) || n > kOleMaxMetafile) return OLE_ERROR_STREAM;
  p.xExt = static_cast<std::int32_t>(x);
  p.yExt = static_cast<std::int32_t>(y);
  if (!r.Vector(p.metafile, n) || !IsPlayableMetafile(p.metafile)) return OLE_ERROR_STREAM;
  *out = std::move(p);
  return OLE_OK;
}

}  // namespace

// The flag is written even without a presentation, since ReadPresentation needs it to know that
// nothing follows.
void EncodePresentation(const std::optional<Presentation>& p, std::vector<std::uint8_t>& out) {
  kernel::AppendLe16(out, p ? 1 : 0);
  if (!p) return;
  kernel::AppendLe32(out, static_cast<std::uint32_t>(p->xExt));
  kernel::AppendLe32(out, static_cast<std::uint32_t>(p->yExt));
  kernel::AppendLe32(out, static_cast<std::uint32_t>(p->metafile.size()));
  PutBytes(out, p->metafile);
}

std::size_t EncodedSize(const ObjectData& d) {
  // The sum follows the order in Encode and has to change with it. A 3-letter class name, 10
  // native bytes and no presentation give 4 + 2 + 2 + 2 + 3 + 4 + 10 + 2 = 29.
  std::size_t n = 4 + 2 + 2 + 2 + d.className.size() + 4 + d.native.size() + 2;
  if (d.presentation) n += 12 + d.presentation->metafile.size();
  return n;
}

std::vector<std::uint8_t> Encode(const ObjectData& d) {
  std::vector<std::uint8_t> out;
  out.reserve(EncodedSize(d));
  out.insert(out.end(), kMagic, kMagic + 4);
  kernel::AppendLe16(out, kVersion);
  kernel::AppendLe16(out, static_cast<std::uint16_t>(d.type));
  kernel::AppendLe16(out, static_cast<std::uint16_t>(d.className.size()));
  out.insert(out.end(), d.className.begin(), d.className.end());
  kernel::AppendLe32(out, static_cast<std::uint32_t>(d.native.size()));
  PutBytes(out, d.native);
  EncodePresentation(d.presentation, out);
  return out;
}

OLESTATUS DecodePresentation(const ReadFn& get, std::optional<Presentation>* out) {
  Reader r(get);
  try {
    return ReadPresentation(r, out);
  } catch (const std::bad_alloc&) {
    return OLE_ERROR_MEMORY;
  }
}

OLESTATUS Decode(const ReadFn& get, ObjectData* out) {
  Reader r(get);
  ObjectData d;
  try {
    char magic[4];
    std::uint16_t version = 0, type = 0, classLen = 0;
    if (!r.Bytes(magic, 4) || std::memcmp(magic, kMagic, 4) != 0) return OLE_ERROR_STREAM;
    // The chain reads while it checks: each field is taken only after the one before it has
    // passed, which keeps the fields in stream order.
    if (!r.U16(version) || version != kVersion || !r.U16(type) || type < OT_LINK || type > OT_STATIC) return OLE_ERROR_STREAM;
    if (!r.U16(classLen) || classLen == 0 || classLen > kOleMaxClassName) return OLE_ERROR_STREAM;
    d.className.resize(classLen);
    if (!r.Bytes(d.className.data(), classLen) || d.className.find('\0') != std::string::npos) return OLE_ERROR_STREAM;
    d.type = type;
    std::uint32_t nativeLen = 0;
    if (!r.U32(nativeLen) || nativeLen > kOleMaxNative || !r.Vector(d.native, nativeLen)) return OLE_ERROR_STREAM;
    if (const OLESTATUS s = ReadPresentation(r, &d.presentation); s != OLE_OK) return s;
  } catch (const std::bad_alloc&) {
    return OLE_ERROR_MEMORY;
  }
  *out = std::move(d);
  return OLE_OK;
}

OLESTATUS Decode(std::span<const std::uint8_t> bytes, ObjectData* out) {
  std::size_t at = 0;
  return Decode(
      [&](void* buf, std::size_t cb) {
        // The position lives outside the lambda and carries over from call to call. Once the span
        // is used up n is 0, which Reader::Bytes takes as the end.
        const std::size_t n = std::min(cb, bytes.size() - at);
        if (n > 0) std::memcpy(buf, bytes.data() + at, n);
        at += n;
        return n;
      },
      out);
}

std::vector<std::uint8_t> SolidPresentationMetafile(std::int32_t xExt, std::int32_t yExt, COLORREF colour) {
  HDC dc = CreateMetaFile(nullptr);
  if (dc == nullptr) return {};
  // The window has the same extents as the rectangle filled below, so the colour covers the whole
  // picture at whatever size it is played.
  SetWindowOrg(dc, 0, 0);
  SetWindowExt(dc, xExt, yExt);
  HBRUSH brush = CreateSolidBrush(colour);
  HGDIOBJ old = SelectObject(dc, brush);
  PatBlt(dc, 0, 0, xExt, yExt, PATCOPY);
  // The brush has to leave the device context before it is deleted.
  SelectObject(dc, old);
  DeleteObject(brush);
  HMETAFILE mf = CloseMetaFile(dc);
  if (mf == nullptr) return {};
  // The metafile's memory passes to bits, so from here the block is freed and mf is not deleted.
  HGLOBAL bits = GetMetaFileBits(mf);
  std::vector<std::uint8_t> out;
  if (const void* p = GlobalLock(bits)) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.assign(b, b + GlobalSize(bits));
    GlobalUnlock(bits);
  }
  GlobalFree(bits);
  return out;
}

}  // namespace ole
