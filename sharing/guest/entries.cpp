/*
 * Hands each task its own table of the viewer's entries.
 */
#include "sharing/guest/entries.h"

#include "platform/kernel/task.h"

namespace guest {

GuestEntries& Entries() { return kernel::TaskState<GuestEntries>(); }

}  // namespace guest
