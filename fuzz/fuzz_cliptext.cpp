// Clipboard text that another X program offers: any bytes are refused or
// taken, never read out of bounds; what is taken goes out again as text
// that is taken back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/display/cliptext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string ansi;
  if (!display::ClipboardTextFromX(bytes, &ansi)) return 0;
  std::string again;
  if (!display::ClipboardTextFromX(display::ClipboardTextToX(ansi), &again)) std::abort();
  return 0;
}
