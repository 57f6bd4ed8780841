// MDDATA's dialog templates, in dialog units of the 8-point "MS Sans
// Serif". Controls made at run time (the spin buttons) are not listed.
#include "platform/commdlg/commdlg.h"
#include "platform/user/dialog.h"

#include "notebook/res/resources.h"

namespace {

using user::DialogItemTemplate;
using user::DialogResource;
using user::DialogTemplate;

// DS_SETFONT makes the typeface and point size in each template take effect. Dialog units are
// derived from that font, so changing it rescales every position and size in the dialog.
constexpr DWORD kDialogStyle = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
// Used alone for the XLT_CPal control, which gets no button or edit style bits.
constexpr DWORD kTab = WS_TABSTOP;
// The automatic style flips the check mark on a click, with no code in the dialog.
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
// Has no WS_GROUP, so the button joins the group opened by the kFirstRadio before it. Choosing one
// automatic radio button clears the others of its group.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON;
// Opens a radio group, which runs in table order up to the next control with WS_GROUP. In
// "Configure Tool" it covers ids 10 to 16 and ends at OK. An item inserted between them must not
// carry WS_GROUP, or the choices split into two independent sets.
constexpr DWORD kFirstRadio = BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP;
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// A label takes no focus, so its mnemonic passes to the next control that can. Each label with a
// mnemonic must therefore stand just before its field, as "&Width:" does before edit 171.
constexpr DWORD kLabel = SS_LEFT;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
// Enter presses this button. WS_GROUP also closes a radio group listed before it, which "Configure
// Tool" relies on.
constexpr DWORD kDefault = BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP;

// 1003 "Configure Tool".
constexpr DialogItemTemplate kConfigureTool[] = {
    {"BUTTON", "Tool Configuration", 124, BS_GROUPBOX, 6, 4, 150, 126},
    {"STATIC", "Sample:", 125, kLabel, 12, 15, 60, 8},
    {"BUTTON", "", 153, BS_OWNERDRAW | WS_DISABLED, 12, 25, 138, 26},
    {"STATIC", "&Color:", 126, kLabel, 12, 55, 60, 8},
    {"XLT_CPal", "", 111, kTab, 12, 65, 64, 56},
    {"BUTTON", "", 109, BS_OWNERDRAW | WS_DISABLED, 84, 65, 20, 20},
    {"STATIC", "&Width:", 172, kLabel, 84, 92, 28, 8},
    {"EDIT", "", 171, kEdit, 112, 90, 20, 12},
    {"BUTTON", "&Bold", 105, kCheck, 84, 106, 64, 10},
    {"BUTTON", "&Italic", 123, kCheck, 84, 117, 64, 10},
    {"BUTTON", "Tool Type", 127, BS_GROUPBOX, 162, 4, 68, 100},
    {"BUTTON", "&Pen", 10, kFirstRadio, 168, 16, 58, 10},
    {"BUTTON", "Hi&ghlighter", 12, kRadio, 168, 28, 58, 10},
    {"BUTTON", "&Text", 11, kRadio, 168, 40, 58, 10},
    {"BUTTON", "&Rectangle", 13, kRadio, 168, 52, 58, 10},
    {"BUTTON", "&Ellipse", 14, kRadio, 168, 64, 58, 10},
    {"BUTTON", "&Line", 15, kRadio, 168, 76, 58, 10},
    {"BUTTON", "Poi&nter", 16, kRadio, 168, 88, 58, 10},
    {"BUTTON", "OK", 1, kDefault, 168, 110, 56, 14},
    {"BUTTON", "Cancel", 2, kPush, 168, 128, 56, 14},
    {"BUTTON", "&Help", 121, kPush, 168, 146, 56, 14},
};

// 1015 "Preferences".
constexpr DialogItemTemplate kPreferences[] = {
    {"BUTTON", "View", -1, BS_GROUPBOX, 6, 4, 124, 112},
    {"BUTTON", "&Attendee Status Bar", 103, kCheck | WS_GROUP, 12, 16, 112, 10},
    {"BUTTON", "Status &Bar", 162, kCheck, 12, 28, 112, 10},
    {"BUTTON", "&Tab Bar", 152, kCheck, 12, 40, 112, 10},
    {"BUTTON", "&Spiral and Border", 160, kCheck, 12, 52, 112, 10},
    {"BUTTON", "&Private Title Bar", 167, kCheck, 12, 64, 112, 10},
    {"BUTTON", "&Float Annotation Tools", 120, kCheck, 12, 76, 112, 10},
    {"BUTTON", "&Link Public and Private Pages", 173, kCheck, 12, 88, 112, 10},
    {"BUTTON", "Use &JPEG Compression", 187, kCheck, 12, 100, 112, 10},
    {"BUTTON", "Connection", -1, BS_GROUPBOX, 136, 4, 124, 64},
    {"BUTTON", "&Enable Call Screening", 214, kCheck | WS_GROUP, 142, 16, 112, 10},
    {"BUTTON", "&Merge Files on Connection", 215, kFirstRadio, 142, 28, 112, 10},
    {"BUTTON", "&Close File on Connection", 216, kRadio, 142, 40, 112, 10},
    {"BUTTON", "P&rompt on Connection", 217, kRadio, 142, 52, 112, 10},
    {"BUTTON", "Colors", -1, BS_GROUPBOX | WS_GROUP, 136, 72, 124, 44},
    {"BUTTON", "&16 Colors (VGA)", 189, kFirstRadio, 142, 84, 112, 10},
    {"BUTTON", "&256 Colors (SVGA)", 190, kRadio, 142, 96, 112, 10},
    {"BUTTON", "1&6.7 Million Colors", 191, kRadio, 142, 108, 112, 10},
    {"BUTTON", "&Names...", 141, kPush | WS_GROUP, 6, 124, 56, 14},
    {"BUTTON", "OK", 1, kDefault, 92, 124, 52, 14},
    {"BUTTON", "Cancel", 2, kPush, 150, 124, 52, 14},
    {"BUTTON", "&Help", 121, kPush, 208, 124, 52, 14},
};

// 1018 "Import Using".
constexpr DialogItemTemplate kImportUsing[] = {
    {"STATIC", "", 124, kLabel, 6, 6, 124, 10},
    {"LISTBOX", "", 173, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 6, 18, 124, 78},
    {"BUTTON", "OK", 1, kDefault, 138, 18, 50, 14},
    {"BUTTON", "Cancel", 2, kPush, 138, 36, 50, 14},
    {"BUTTON", "&Help", 121, kPush, 138, 54, 50, 14},
};

// 1027 "Resize Annotation".
constexpr DialogItemTemplate kResizeAnnotation[] = {
    {"BUTTON", "Scaling", -1, BS_GROUPBOX, 6, 4, 96, 54},
    {"STATIC", "&Width:", -1, kLabel, 12, 20, 30, 8},
    {"EDIT", "", 210, kEdit | WS_GROUP, 44, 18, 36, 12},
    {"STATIC", "H&eight:", -1, kLabel, 12, 38, 30, 8},
    {"EDIT", "", 211, kEdit | WS_GROUP, 44, 36, 36, 12},
    {"BUTTON", "OK", 1, kDefault, 110, 6, 50, 14},
    {"BUTTON", "Cancel", 2, kPush, 110, 24, 50, 14},
    {"BUTTON", "&Help", 121, kPush, 110, 42, 50, 14},
};

// 1019: the standard Open layout of the file dialogs with the Merge button
// under Help.
constexpr DWORD kFileList = LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP;
// The common file dialog code finds these controls by the standard ids such as edt1, lst1 and
// cmb2, so the ids must stay even if the layout moves. The height of a drop-down combo box
// includes its open list: cmb1 reaches 114 + 36 = 150, beyond the dialog's 134, without being cut
// off while closed.
constexpr DialogItemTemplate kOpenItems[] = {
    {"STATIC", "File &Name:", stc3, SS_LEFT, 6, 6, 76, 9},
    {"EDIT", "", edt1, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 6, 16, 90, 12},
    {"LISTBOX", "", lst1, kFileList, 6, 32, 90, 68},
    {"STATIC", "&Directories:", -1, SS_LEFT, 110, 6, 92, 9},
    {"STATIC", "", stc1, SS_LEFT | SS_NOPREFIX, 110, 18, 92, 9},
    {"LISTBOX", "", lst2, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 110, 32, 92, 68},
    {"STATIC", "List Files of &Type:", stc2, SS_LEFT, 6, 104, 90, 9},
    {"COMBOBOX", "", cmb1, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 6, 114, 90, 36},
    {"STATIC", "Dri&ves:", stc4, SS_LEFT, 110, 104, 92, 9},
    {"COMBOBOX", "", cmb2, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 110, 114, 92, 68},
    {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 208, 6, 50, 14},
    {"BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 208, 24, 50, 14},
    {"BUTTON", "&Help", psh15, BS_PUSHBUTTON | WS_TABSTOP, 208, 46, 50, 14},
    {"BUTTON", "&Merge", kMdMergeButton, BS_PUSHBUTTON | WS_TABSTOP, 208, 64, 50, 14},
    {"BUTTON", "&Read Only", chx1, BS_AUTOCHECKBOX | WS_TABSTOP, 208, 84, 50, 12},
};

// The button column ends at 208 + 50 = 258, which leaves a margin of 6 units in the width of 264.
constexpr DialogTemplate kOpenDialog{kDialogStyle, 36, 24, 264, 134, "Open", kOpenItems, "Helv", 8};
// The size follows from the outermost items plus 6 units: 162 + 68 + 6 = 236 across and 146 + 14 +
// 6 = 166 down. Items 153 and 109 are owner-drawn, so the dialog has to paint them, and disabled,
// so they take neither clicks nor focus.
constexpr DialogTemplate kConfigureToolDialog{kDialogStyle, 20, 20, 236, 166, "Configure Tool", kConfigureTool,
                                               "MS Sans Serif", 8};
// The two radio groups, 215 to 217 and 189 to 191, are kept apart by WS_GROUP on the "Colors" box;
// "&Names..." ends the second.
constexpr DialogTemplate kPreferencesDialog{kDialogStyle, 20, 20, 266, 144, "Preferences", kPreferences,
                                             "MS Sans Serif", 8};
// Control ids need to be distinct only within one dialog: 124 is a group box in "Configure Tool"
// and a label here.
constexpr DialogTemplate kImportUsingDialog{kDialogStyle, 20, 20, 194, 102, "Import Using", kImportUsing,
                                             "MS Sans Serif", 8};
// The edits end at 44 + 36 = 80 units and the group box at 6 + 96 = 102, so a control made beside
// them at run time has 22 units.
constexpr DialogTemplate kResizeAnnotationDialog{kDialogStyle, 20, 20, 166, 64, "Resize Annotation",
                                                  kResizeAnnotation, "MS Sans Serif", 8};

// Keep the entries in ascending id order.
constexpr DialogResource kDialogs[] = {
    {1003, nullptr, &kConfigureToolDialog},
    {1015, nullptr, &kPreferencesDialog},
    {1018, nullptr, &kImportUsingDialog},
    {kMdOpenDialog, nullptr, &kOpenDialog},
    {1027, nullptr, &kResizeAnnotationDialog},
};

}  // namespace

// The table and its templates are constants with static storage, so they stay valid after this
// call. In the id order, kMdOpenDialog stands for 1019; giving it another number may mean moving
// its entry.
void MdRegisterDialogs(HINSTANCE hInstance) { user::RegisterDialogTable(hInstance, kDialogs); }
