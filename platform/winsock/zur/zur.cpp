// ZUR.DLL, the client library of the TCP/IP conferencing component: the
// notebook program only loads it to learn that TCP/IP conferencing is
// installed, so it has no entries.
#include "platform/kernel/module.h"

namespace {
const kernel::LibraryExports kTable{"ZUR", nullptr, 0, nullptr};
}  // namespace

extern "C" const kernel::LibraryExports* MdGetLibraryExports() { return &kTable; }
