// The reader of a [ZelkoBBSServer] value of ZCOMM.INI (edited by hand, so
// outside input): four codes of at most 4 characters, whatever it holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "registration/international/enrintl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  enrintl::DialCodeRecord codes;
  std::memset(&codes, 0x5A, sizeof codes);
  codes.country = 21;
  enrintl::ParseDialCodes(std::string_view(reinterpret_cast<const char*>(data), size), codes);
  for (const char* f : {codes.accessCode, codes.countryCode, codes.longDistanceCode, codes.areaCode}) {
    if (strnlen(f, enrintl::kDialCodeSize) >= enrintl::kDialCodeSize) __builtin_trap();
  }
  if (codes.country != 21) __builtin_trap();
  const std::string again = enrintl::FormatDialCodes(codes);
  enrintl::DialCodeRecord back{};
  enrintl::ParseDialCodes(again, back);
  back.country = codes.country;
  if (std::memcmp(&back, &codes, sizeof codes) != 0) __builtin_trap();
  return 0;
}
