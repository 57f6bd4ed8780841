// Address-book files as the PEOPLEDB stand-in reads them; a book that
// reads is written again and must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/peopledb/abfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto book = peopledb::ReadBook(std::span(data, size));
  if (!book) return 0;
  const auto bytes = peopledb::WriteBook(*book);
  if (!bytes) std::abort();
  const auto again = peopledb::ReadBook(*bytes);
  if (!again || !(*again == *book)) std::abort();
  return 0;
}
