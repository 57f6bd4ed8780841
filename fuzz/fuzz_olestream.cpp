// The OLE library's stream form as a client loads it: any bytes through
// the client's stream callback. A loaded object must answer its queries,
// save itself again as the bytes it read and draw without fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/ole/ole.h"
#include "platform/ole/olestream.h"

namespace {

// The stream member must stay first: the library hands Get a pointer to it, and Get casts that
// pointer back to the whole struct.
struct Input {
  OLESTREAM s;
  OLESTREAMVTBL t;
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

struct Output {
  OLESTREAM s;
  OLESTREAMVTBL t;
  std::vector<std::uint8_t> bytes;
};

DWORD Get(LPOLESTREAM p, void* buf, DWORD cb) {
  auto* in = reinterpret_cast<Input*>(p);
  // The position never passes size, so the subtraction cannot wrap. A request beyond the end gets
  // what is left: with size 10, at 8 and cb 4 it returns 2, and the next call returns 0.
  const std::size_t n = std::min<std::size_t>(cb, in->size - in->at);
  if (n > 0) std::memcpy(buf, in->data + in->at, n);
  in->at += n;
  return static_cast<DWORD>(n);
}

DWORD Put(LPOLESTREAM p, const void* buf, DWORD cb) {
  auto* out = reinterpret_cast<Output*>(p);
  const auto* b = static_cast<const std::uint8_t*>(buf);
  out->bytes.insert(out->bytes.end(), b, b + cb);
  return cb;
}

// The used count is how far loading advanced the input, so bytes after the object are not
// compared; the saved bytes and the reported size must both match it exactly.
void Check(LPOLEOBJECT o, const std::uint8_t* data, std::size_t used) {
  Output out{};
  out.t.Put = Put;
  out.s.lpstbl = &out.t;
  if (OleSaveToStream(o, &out.s) != OLE_OK) __builtin_trap();
  if (out.bytes.size() != used || std::memcmp(out.bytes.data(), data, used) != 0) __builtin_trap();
  DWORD size = 0;
  if (OleQuerySize(o, &size) != OLE_OK || size != used) __builtin_trap();
  RECT r{};
  if (OleQueryBounds(o, &r) == OLE_OK) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(dc, 16, 16);
    HGDIOBJ old = SelectObject(dc, bm);
    const RECT target{0, 0, 16, 16};
    static_cast<void>(OleDraw(o, dc, &target, nullptr, dc));
    // The bitmap must leave the DC before it is deleted, since GDI does not delete a bitmap that
    // is still selected.
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LHCLIENTDOC doc = 0;
  if (OleRegisterClientDoc("MDData", "(Untitled)", 0, &doc) != OLE_OK) __builtin_trap();
  for (const char* protocol : {"StdFileEditing", "Static"}) {
    // A new Input for each protocol starts the reading at byte 0 again.
    Input in{};
    in.t.Get = Get;
    in.s.lpstbl = &in.t;
    in.data = data;
    in.size = size;
    LPOLEOBJECT o = nullptr;
    if (OleLoadFromStream(&in.s, protocol, nullptr, doc, "fuzz", &o) == OLE_OK) {
      Check(o, data, in.at);
      if (OleRelease(o) != OLE_OK) __builtin_trap();
    }
  }
  if (OleRevokeClientDoc(doc) != OLE_OK) __builtin_trap();
  return 0;
}
