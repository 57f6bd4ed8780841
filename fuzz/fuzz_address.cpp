// Address texts as the address book and the dialogs hand them over:
// input {type (1 byte), text, a zero byte, address text}; each is parsed,
// then formatted and tested for an address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "notebook/link/transaddr.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // No WINSOCK: names are never sent to a resolver.
  setenv("MD_LIBPATH", "/nonexistent", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const WORD type = static_cast<WORD>(data[0] % 8);
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t zero = rest.find('\0');
  const std::string text = rest.substr(0, zero);
  const std::string address = zero == std::string::npos ? "" : rest.substr(zero + 1);
  CTransportAddress a(type < 6 ? type : CM_MODEM);
  (void)a.Parse(type, text.c_str(), address.c_str());
  char small[22], big[400];
  (void)a.Format(small, sizeof small);
  (void)a.Format(big, sizeof big);
  (void)a.FormatWithName(small, sizeof small);
  (void)a.FormatWithName(big, sizeof big);
  (void)a.HasAddress();
  return 0;
}
