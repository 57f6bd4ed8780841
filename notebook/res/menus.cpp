// Menu 1 (File, Edit, View, Toolbox, Conference, Application, Help) and
// menu 2 (the Snapshot menu).
#include <array>

#include "notebook/res/resources.h"
#include "platform/user/menu.h"

namespace {

using user::MenuItemTemplate;

// A flat list that describes nested menus. An MF_POPUP entry opens a submenu, the entries after it
// belong to that submenu, and MF_END marks the last one of a level. So "&Paste" holds 325 and 326,
// and "Paste &Special..." is back in Edit. "&Help" has both flags: it ends the menu bar and still
// opens its own items. When an item is added after the last one of a level, MF_END must move to
// it. Text after the tab is only shown; accel.cpp binds the keys.
constexpr MenuItemTemplate kMain[] = {
    {MF_POPUP, 0, "&File"},
    {MF_STRING, 336, "&New\tCtrl+N"},
    {MF_STRING, 337, "&Open...\tCtrl+O"},
    {MF_STRING, 334, "&Merge...\tAlt+F2"},
    {MF_STRING, 335, "&Import..."},
    {MF_STRING, 340, "&Save\tCtrl+S"},
    {MF_STRING, 341, "Save &As...\tCtrl+A"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, 338, "&Print...\tCtrl+P"},
    {MF_STRING, 339, "P&rint Setup..."},
    {MF_SEPARATOR, 343, nullptr},
    {MF_STRING | MF_END, 333, "E&xit"},
    {MF_POPUP, 0, "&Edit"},
    {MF_STRING, 328, "&Undo\tCtrl+Z"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, 320, "Cu&t\tCtrl+X"},
    {MF_STRING, 319, "&Copy\tCtrl+C"},
    {MF_POPUP, 0, "&Paste"},
    {MF_STRING, 325, "P&ublic\tCtrl+V"},
    {MF_STRING | MF_END, 326, "P&rivate"},
    {MF_STRING, 327, "Paste &Special..."},
    {MF_STRING, 329, "&Delete"},
    {MF_STRING, 330, "Re&size..."},
    {MF_SEPARATOR, 0, nullptr},
    {MF_POPUP, 0, "&Add Page"},
    {MF_STRING, 323, "P&ublic\tAlt+Insert"},
    {MF_STRING | MF_END, 324, "P&rivate"},
    {MF_POPUP, 0, "Delete Pa&ge"},
    {MF_STRING, 321, "P&ublic"},
    {MF_STRING | MF_END, 322, "P&rivate"},
    {MF_STRING, 331, "S&ynchronize Pages\tF9"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, 405, "&Object"},
    {MF_POPUP, 0, "&View"},
    {MF_STRING, 387, "&Full Screen\tF7"},
    {MF_STRING, 390, "&Private Workspace"},
    {MF_STRING, 401, "Page &Lister"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, 388, "&Data Tools\tF2"},
    {MF_STRING, 394, "A&nnotation Tools\tF5"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, 389, "P&references..."},
    {MF_POPUP, 0, "&Toolbox"},
    {MF_STRING, 385, "Selection &Pointer\tF8"},
    {MF_STRING, 58, "&Remote Pointer\tCtrl+F8"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, 50, "Tool &1\tCtrl+1"},
    {MF_STRING, 51, "Tool &2\tCtrl+2"},
    {MF_STRING, 52, "Tool &3\tCtrl+3"},
    {MF_STRING, 53, "Tool &4\tCtrl+4"},
    {MF_STRING, 54, "Tool &5\tCtrl+5"},
    {MF_STRING, 55, "Tool &6\tCtrl+6"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, 382, "&Configure Tool...\tF3"},
    {MF_POPUP, 0, "&Conference"},
    {MF_STRING, 361, "&Connect..."},
    {MF_STRING, 362, "&Disconnect\tCtrl+D"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, 367, "&Transfer Files...\tCtrl+T"},
    {MF_STRING, 368, "Transfer &Status...\tCtrl+F"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, 359, "&Address Book"},
    {MF_STRING, 360, "&Setup..."},
    {MF_STRING | MF_END, 366, "&Kickoff..."},
    {MF_POPUP, 0, "&Application"},
    {MF_STRING, 397, "&Share Application..."},
    {MF_STRING, 398, "S&top Sharing"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, 399, "&Both Edit"},
    {MF_STRING | MF_END, 396, "&Only Host Edits"},
    {MF_POPUP | MF_END, 0, "&Help"},
    {MF_STRING, 354, "&Contents\tF1"},
    {MF_STRING, 357, "&Search for Help on...\tAlt+F1"},
    {MF_STRING, 356, "&How to Use Help"},
    {MF_STRING, 358, "&Tutorial"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, 353, "&About..."},
};

// The top level is a single popup, so its entry needs MF_END as well as MF_POPUP. The second
// MF_END, on "C&ancel", closes the popup itself; without it the list would have no end at that
// level.
constexpr MenuItemTemplate kSnapshot[] = {
    {MF_POPUP | MF_END, 0, "&Snapshot"},
    {MF_STRING, 300, "&Window"},
    {MF_STRING, 301, "&Client Area"},
    {MF_STRING, 302, "&Region"},
    {MF_STRING, 303, "&Desktop"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, 304, "C&ancel"},
};

// Both menus are identified by number and carry no name, unlike the accelerator table. The popups
// inside them have id 0, so code can reach them only by position, and a popup inserted in front
// shifts the later ones.
constexpr std::array kMenus{
    user::MenuResource{kMdMainMenu, nullptr, kMain},
    user::MenuResource{kMdSnapshotMenu, nullptr, kSnapshot},
};

}  // namespace

// Registers both menus under the given instance. MdRegisterResources calls it after the strings.
void MdRegisterMenus(HINSTANCE hInstance) { user::RegisterMenuTable(hInstance, kMenus); }
