// The accelerator table "MainAccelTable".
#include <array>

#include "notebook/res/resources.h"
#include "platform/user/accel.h"
#include "platform/user/userdef.h"

namespace {

// FVIRTKEY is part of each combination below, because the Ctrl, Shift and Alt flags count only for
// virtual-key entries.
constexpr BYTE kV = FVIRTKEY;
constexpr BYTE kCtrl = FVIRTKEY | FCONTROL;
constexpr BYTE kShift = FVIRTKEY | FSHIFT;
constexpr BYTE kAlt = FVIRTKEY | FALT;
constexpr BYTE kCtrlShift = FVIRTKEY | FCONTROL | FSHIFT;

// The virtual-key codes of letters and digits equal their upper-case ASCII codes, so Key('N')
// gives 0x4E. A lower-case letter would name another key: 'a' is 0x61, the code of VK_NUMPAD1.
constexpr WORD Key(char c) { return static_cast<WORD>(c); }
constexpr WORD Vk(UINT vk) { return static_cast<WORD>(vk); }

// Each entry is flags, key, command id. Where a menu item has the same command, its id in
// menus.cpp must match, and so should the key text shown there. Two keys may share a command:
// Ctrl+X and Shift+Delete both send 320.
constexpr ACCEL kMain[] = {
    // File
    {kCtrl, Key('N'), 336}, {kCtrl, Key('O'), 337}, {kAlt, Vk(VK_F2), 334}, {kCtrl, Key('S'), 340},
    {kCtrl, Key('A'), 341}, {kCtrl, Key('P'), 338}, {kCtrl, Key('T'), 367}, {kCtrl, Key('F'), 368},
    // Edit
    {kCtrl, Key('Z'), 328}, {kAlt, Vk(VK_BACK), 328}, {kCtrl, Key('X'), 320}, {kShift, Vk(VK_DELETE), 320},
    {kCtrl, Key('C'), 319}, {kCtrl, Vk(VK_INSERT), 319}, {kCtrl, Key('V'), 325}, {kShift, Vk(VK_INSERT), 325},
    {kAlt, Vk(VK_INSERT), 323}, {kV, Vk(VK_F9), 331},
    // Tools
    {kCtrl, Key('1'), 50}, {kCtrl, Key('2'), 51}, {kCtrl, Key('3'), 52}, {kCtrl, Key('4'), 53},
    {kCtrl, Key('5'), 54}, {kCtrl, Key('6'), 55}, {kV, Vk(VK_F8), 385}, {kCtrl, Vk(VK_F8), 58},
    {kV, Vk(VK_F3), 382},
    // View
    {kV, Vk(VK_F2), 388}, {kV, Vk(VK_F5), 394}, {kAlt, Vk(VK_F5), 395}, {kShift, Vk(VK_F5), 392},
    {kCtrl, Vk(VK_F5), 386}, {kV, Vk(VK_F7), 387}, {kShift, Vk(VK_F7), 391}, {kCtrl, Vk(VK_F7), 393},
    // Conference
    {kCtrl, Key('D'), 362},
    // Help
    {kV, Vk(VK_F1), 354}, {kAlt, Vk(VK_F1), 357}, {kShift, Vk(VK_F1), 355},
    // Pages
    {kCtrl, Vk(VK_NEXT), 372}, {kCtrl, Vk(VK_PRIOR), 373}, {kCtrlShift, Vk(VK_NEXT), 376},
    {kCtrlShift, Vk(VK_PRIOR), 377}, {kCtrlShift, Vk(VK_HOME), 375}, {kCtrlShift, Vk(VK_END), 374},
    {kAlt, Vk(VK_NEXT), 380}, {kAlt, Vk(VK_PRIOR), 381}, {kAlt, Vk(VK_HOME), 379}, {kAlt, Vk(VK_END), 378},
};

constexpr std::array kTables{user::AcceleratorResource{0, kMdMainAccelTable, kMain}};

}  // namespace

// Called by MdRegisterResources in pictures.cpp, which declares this function itself.
void MdRegisterAccelerators(HINSTANCE hInstance) { user::RegisterAcceleratorTables(hInstance, kTables); }
