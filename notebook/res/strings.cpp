/*
 * Holds the program's texts in one constant table, offered as a read-only view and as string
 * resources of an instance. Both ways use the same array, so ids and wording agree. Some texts are
 * printf-style formats, and an edit must keep the number and kind of their arguments: 925 takes
 * one %d and writes %% for a percent sign, so 40 gives "Data transfer is 40% complete." Long texts
 * are split into adjacent literals, which join without a blank; each piece but the last therefore
 * ends in one.
 */
#include "notebook/res/strings.h"

#include <array>

namespace {

// Keep the entries in ascending id order.
constexpr std::array kStrings{
    StringResource{557, "Modem"},
    StringResource{559, "Parallel"},
    StringResource{560, "NetBIOS"},
    StringResource{561, "NetWare"},
    StringResource{562, "TCP/IP"},
    StringResource{563, "Mundeo Video"},
    StringResource{564, "<Unknown>"},
    StringResource{565, "Not Logged In"},
    StringResource{719, "Cannot import. The file %s is an unsupported format."},
    StringResource{720, "Insufficient memory to import the file %s.  Try closing other applications."},
    StringResource{721, "Cannot import. Cannot read the file %s."},
    StringResource{738, "The resource string with ID %d could not be found."},
    StringResource{795, "Version 1.6"},
    StringResource{801, "Do you want to save changes to meeting file %s?"},
    StringResource{802, "Data is unavailable"},
    StringResource{803, "Data transfer in progress"},
    StringResource{804, "Data display failed"},
    StringResource{805, "Not enough memory to display data"},
    StringResource{857, "Mundeo Personal Conferencing"},
    StringResource{906, "Your directory for temporary storage is full.  Swapping is disabled."},
    StringResource{920, "Mundeo Personal Conferencing"},
    StringResource{921, "Mundeo Personal Conferencing"},
    StringResource{922, "Mundeo Personal Conferencing"},
    StringResource{925, "Data transfer is %d%% complete.\nDo you want to wait for data transfer to complete?"},
    StringResource{946, "Maximum number of participants already connected"},
    StringResource{947, "Your %s"},
    StringResource{948, "not compatible with %s."},
    StringResource{950, "Cannot connect"},
    StringResource{952, "Connection dropped by other user"},
    StringResource{957, "Stopping due to internal error."},
    StringResource{958, "Low memory. Performance is adversely affected."},
    StringResource{959, "Halting. Insufficient memory or Windows resources."},
    StringResource{960,
                   "Insufficient memory to continue! Close other applications and choose RETRY or "
                   "choose CANCEL and then exit."},
    StringResource{961, "Out of memory or Windows resources. Close down as soon as possible."},
    StringResource{962,
                   "Low Virtual Memory at Windows start!  Use Control Panel's 386 Enhanced option "
                   "to set virtual memory to the Windows recommended value."},
    StringResource{963,
                   "Low Virtual Memory at Windows start!  Check free disk space and free RAM and "
                   "increase them if low."},
    StringResource{964, "Not enough memory to start.  Close other applications and try again."},
    // Loaded with the memory manager's texts at start and shown by no path;
    // its wording is a stand-in until the product's own text is known.
    StringResource{965, "Out of memory."},
    StringResource{967, "Stopping due to uncaught exception."},
    StringResource{968, "Halting. Insufficient Windows resources to continue."},
    StringResource{998, "Untitled"},
};

}  // namespace

// The view covers static data and stays valid for the whole run. An id is not an index, as the
// numbers have gaps: 557 is followed by 559. A text may also appear under several ids, as 857 and
// 920 to 922 do, so changing one leaves the others as they are.
std::span<const StringResource> MdStringTable() { return kStrings; }

// The first step of MdRegisterResources. The array is handed over as it stands, so a text added
// above needs no further registration.
void MdRegisterStringTable(HINSTANCE hInstance) { kernel::RegisterStringTable(hInstance, kStrings); }
