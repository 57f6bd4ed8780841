// The stream form of an object, this library's own layout. Little-endian:
//
//   "MDOL"                      4 bytes
//   version                     16 bits, 1
//   type                        16 bits: 1 linked, 2 embedded, 3 static
//   class name                  16-bit length (1 to 255), the bytes (no zero)
//   native data                 32-bit length (at most kOleMaxNative), the bytes
//   presentation                16 bits: 0 none, 1 a metafile, then
//     extents                   two 32-bit values, 1 to kOleMaxExtent each,
//                               in hundredths of a millimetre
//     metafile                  32-bit length (18 to kOleMaxMetafile), the
//                               bytes of a standard metafile
//
// Nothing is read past the presentation. Reading checks every length and
// value before it is used, and never allocates more than the stream has
// given; anything else is OLE_ERROR_STREAM.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ole/ole.h"

inline constexpr std::uint32_t kOleMaxNative = 64u * 1024u * 1024u;
inline constexpr std::uint32_t kOleMaxMetafile = 16u * 1024u * 1024u;
inline constexpr std::int32_t kOleMaxExtent = 1000000;  // ten metres
inline constexpr std::size_t kOleMaxClassName = 255;

namespace ole {

struct Presentation {
  std::int32_t xExt = 0;
  std::int32_t yExt = 0;
  std::vector<std::uint8_t> metafile;
};

struct ObjectData {
  std::string className;
  LONG type = OT_EMBEDDED;
  std::vector<std::uint8_t> native;
  std::optional<Presentation> presentation;
};

// The bytes of the stream form.
std::vector<std::uint8_t> Encode(const ObjectData& d);
std::size_t EncodedSize(const ObjectData& d);
// Reads through get (which answers the bytes it copied, fewer at the end).
// OLE_OK, OLE_ERROR_STREAM or OLE_ERROR_MEMORY.
using ReadFn = std::function<std::size_t(void* buf, std::size_t cb)>;
OLESTATUS Decode(const ReadFn& get, ObjectData* out);
OLESTATUS Decode(std::span<const std::uint8_t> bytes, ObjectData* out);

// The presentation part alone (flag, extents, metafile), as the server
// protocol carries it.
void EncodePresentation(const std::optional<Presentation>& p, std::vector<std::uint8_t>& out);
OLESTATUS DecodePresentation(const ReadFn& get, std::optional<Presentation>* out);

// A metafile of the given extents that fills them with one colour (for
// tests, tools and the test server).
std::vector<std::uint8_t> SolidPresentationMetafile(std::int32_t xExt, std::int32_t yExt, COLORREF colour);

}  // namespace ole
