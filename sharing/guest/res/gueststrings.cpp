/*
 * Holds the guest's message texts in one compile-time array and gives it out in two ways: as a
 * span for callers that read the table, and registered with an instance so that strings can be
 * loaded by id.
 */
#include "sharing/guest/res/gueststrings.h"

#include <array>

namespace guest {
namespace {

// Keep the entries in ascending id order.
constexpr std::array kStrings{
    StringResource{2, "No timers available.  Please close other applications and restart Mundeo."},
    StringResource{3, "Invalid or missing command line arguments."},
    StringResource{4, "Could not initialize communications for application sharing.  Please start "
                      "Mundeo first or close other applications."},
    StringResource{6, "Windows does not have enough resources to execute application sharing.  "
                      "Please close other applications and restart Mundeo."},
    StringResource{7, "Lost connection with meeting manager.  Please restart Mundeo."},
    StringResource{8, "Unable to communicate with the meeting manager.  Please restart "
                      "Application Sharing."},
    StringResource{11, "Could not connect with meeting manager.  Please start Mundeo first or "
                       "close other applications."},
    StringResource{14, "Out of memory.  Please close other applications and restart Mundeo.  If the "
                       "problem persists, go to Help and search on 'memory'."},
};

}  // namespace

// The span points at the constant array itself, which lasts as long as the program, so callers may
// keep it. The ids have gaps, so look entries up by id and not by position: id 6 is the fourth
// entry.
std::span<const StringResource> GuestStringTable() { return kStrings; }

void GuestRegisterStringTable(HINSTANCE hInstance) { kernel::RegisterStringTable(hInstance, kStrings); }

}  // namespace guest
