/*
 * Holds the host program's message texts, captions and resource names as one compile-time table of
 * ids and texts, and gives it out in two ways: as a read-only span for code that walks the
 * entries, and as a registration that ties it to a program instance. The ids have gaps (8 is
 * followed by 10, and 12 by 1002), so an id is not an index into the array. Some texts hold printf
 * conversions, and the arguments formatted into them must match in number and type: 1002 takes two
 * ints, 1013 an int and then a long.
 */
#include "sharing/host/res/hoststrings.h"

#include <array>

namespace host {
namespace {

// Keep the entries in ascending id order.
constexpr std::array kStrings{
    StringResource{1, "Unable to start Application Sharing because an application is already "
                      "being shared."},
    StringResource{3, "Invalid or missing command line arguments."},
    StringResource{5, "Unable to load the library named \"%s\".  Verify that Mundeo is properly "
                      "installed, that the DOS PATH statement is correct and that sufficient "
                      "Windows resources are available."},
    StringResource{6, "Windows does not have enough resources to execute application sharing.  "
                      "Please close other applications and restart Mundeo."},
    StringResource{7, "Lost connection with meeting manager.  Please restart Mundeo."},
    StringResource{8, "Unable to communicate with the meeting manager.  Please restart "
                      "Application Sharing."},
    StringResource{10, "Could not create dialog (%s).  Please close other applications and "
                       "restart Mundeo."},
    StringResource{11, "Could not connect with meeting manager.  Please start Mundeo first or "
                       "close other applications."},
    StringResource{IDS_MISSINGSTRING, kMissingStringText},
    StringResource{1002, "MDADLL.DLL is the wrong version (v%d.%02d). You may need to reinstall "
                         "Mundeo"},
    StringResource{1013, "Debug Message #%d, Additional info %ld\nPlease record your Windows "
                         "display driver and the application you are using and contact "
                         "Technical Support.\nYou may prevent further Debug messages by "
                         "pressing Cancel"},
    StringResource{1021, "mdadll.dll"},
    StringResource{1027, "Host"},
    StringResource{1028, "HostWndClass"},
    StringResource{1029, "Host repaint"},
    StringResource{1030, "unused"},
    StringResource{1031, "Application sharing requires Windows 3.1 and later"},
    StringResource{1032, "Too many clocks or timers are in use. Please close other applications "
                         "and restart Mundeo"},
    StringResource{1033, "Being Viewed By"},
    StringResource{1034, "HOST_CONFIG_DIALOG"},
    StringResource{1035, "&Add shared app"},
    StringResource{1036, "Allow &input from remote"},
    StringResource{1037, "Con&figuration..."},
    StringResource{1038, "A&bout Apps Sharing..."},
    StringResource{1039, "Last Viewed By"},
    StringResource{1040, "Keyboard drivers for host and guest are different and may produce "
                         "different characters, including accelerator keys.  Suggest that you "
                         "choose Only Host Edits from the Application menu.  For more "
                         "information, search for 'keyboard driver' in Help."},
};

}  // namespace

// The span points into an array with static storage, so it stays valid for the whole run. Its
// length comes from the initializer, so a new entry needs no count changed, only its right place
// in the id order.
std::span<const StringResource> HostStringTable() { return kStrings; }

// Registers the same array that HostStringTable gives out, so both show the same texts. The array
// is constant and is never freed, whatever the registration keeps of it.
void HostRegisterStringTable(HINSTANCE hInstance) { kernel::RegisterStringTable(hInstance, kStrings); }

}  // namespace host
