// The "[Modem Names]" lines of a modem database or a user's settings file,
// read as the modem-names enumeration reads them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "notebook/link/modemset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  CModemNamesReader reader(in);
  if (!reader.SeekSection()) return 0;
  std::string name, section;
  while (reader.Next(name, section)) {
    if (name.size() >= CM_MODEM_TEXT || section.size() >= CM_MODEM_TEXT) std::abort();
  }
  return 0;
}
