// The print and print-setup dialogs: the printers this machine offers (its
// own page printer and WIN.INI's [devices]), the range, copies and
// collation of a print, and the printer's settings, which come back in
// the caller's device-names and device-mode blocks.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/commdlg/commdlg.h"
#include "platform/commdlg/commdlg_impl.h"
#include "platform/gdi/wingdi.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/task.h"

namespace {

using commdlg::detail::Bounded;
using commdlg::detail::Module;

// The platform's own printer's driver name; its port names no folder, so
// its sheets go to the Windows folder's PRINTS.
constexpr char kPageDriver[] = "MDPAGE";
constexpr char kPagePort[] = "PRINTS";
// Counts the page printer as well, so at most 63 entries come from WIN.INI.
constexpr std::size_t kMaxPrinters = 64;
// Small enough that an accepted count fits both the WORD nCopies and the signed short dmCopies.
constexpr unsigned kMaxCopies = 9999;

constexpr DWORD kDialogStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
// Leaves out WS_GROUP on purpose: the first button of each set adds it, and an automatic radio
// button clears the others only within its own group.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
constexpr DWORD kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;

// Rows are in tab order. WS_GROUP on the first page field ends the radio group begun at All, so
// the range buttons form a set of three.
constexpr user::DialogItemTemplate kPrintItems[] = {
    {"STATIC", "Printer:", -1, SS_LEFT, 6, 6, 40, 9},
    {"STATIC", "", stc1, SS_LEFT | SS_NOPREFIX, 46, 6, 160, 9},
    {"BUTTON", "Print Range", -1, BS_GROUPBOX, 6, 20, 132, 66},
    {"BUTTON", "&All", rad1, kRadio | WS_GROUP, 12, 32, 60, 12},
    {"BUTTON", "S&election", rad2, kRadio, 12, 46, 60, 12},
    {"BUTTON", "&Pages", rad3, kRadio, 12, 60, 40, 12},
    {"STATIC", "&From:", stc2, SS_RIGHT, 52, 62, 22, 9},
    {"EDIT", "", edt1, kEdit | WS_GROUP, 76, 60, 20, 12},
    {"STATIC", "&To:", stc3, SS_RIGHT, 98, 62, 14, 9},
    {"EDIT", "", edt2, kEdit, 114, 60, 20, 12},
    {"STATIC", "Print &Quality:", -1, SS_LEFT, 6, 92, 56, 9},
    {"COMBOBOX", "", cmb1, kList, 64, 90, 74, 36},
    {"STATIC", "&Copies:", -1, SS_LEFT, 146, 92, 30, 9},
    {"EDIT", "", edt3, kEdit, 178, 90, 24, 12},
    {"BUTTON", "Print to Fi&le", chx1, BS_AUTOCHECKBOX | WS_TABSTOP, 6, 108, 80, 12},
    {"BUTTON", "Collate Cop&ies", chx2, BS_AUTOCHECKBOX | WS_TABSTOP, 146, 108, 70, 12},
    {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 214, 6, 50, 14},
    {"BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 214, 24, 50, 14},
    {"BUTTON", "&Setup...", psh1, BS_PUSHBUTTON | WS_TABSTOP, 214, 46, 50, 14},
    {"BUTTON", "&Help", psh15, BS_PUSHBUTTON | WS_TABSTOP, 214, 64, 50, 14},
};

// The ids are reused with other meanings than in the print dialog: here rad1 and rad2 are the
// orientation, rad3 and rad4 the printer choice, and cmb1 the printer list. The same numbers there
// mean the print range and the quality, so commands have to be told apart by window before they
// are told apart by id.
constexpr user::DialogItemTemplate kSetupItems[] = {
    {"BUTTON", "Printer", -1, BS_GROUPBOX, 6, 4, 200, 58},
    {"BUTTON", "&Default Printer", rad3, kRadio | WS_GROUP, 12, 14, 180, 12},
    {"STATIC", "", stc1, SS_LEFT | SS_NOPREFIX, 24, 26, 176, 9},
    {"BUTTON", "Specific &Printer:", rad4, kRadio, 12, 36, 180, 12},
    {"COMBOBOX", "", cmb1, kList | WS_GROUP, 24, 48, 176, 60},
    {"BUTTON", "Orientation", -1, BS_GROUPBOX, 6, 66, 70, 40},
    {"BUTTON", "Po&rtrait", rad1, kRadio | WS_GROUP, 12, 78, 60, 12},
    {"BUTTON", "&Landscape", rad2, kRadio, 12, 90, 60, 12},
    {"BUTTON", "Paper", -1, BS_GROUPBOX, 82, 66, 124, 40},
    {"STATIC", "Si&ze:", -1, SS_LEFT, 88, 78, 26, 9},
    {"COMBOBOX", "", cmb2, kList | WS_GROUP, 116, 76, 86, 36},
    {"STATIC", "&Source:", -1, SS_LEFT, 88, 92, 26, 9},
    {"COMBOBOX", "", cmb3, kList, 116, 90, 86, 36},
    {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 214, 6, 50, 14},
    {"BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 214, 24, 50, 14},
    {"BUTTON", "&Options...", psh1, BS_PUSHBUTTON | WS_TABSTOP, 214, 46, 50, 14},
    {"BUTTON", "&Help", psh15, BS_PUSHBUTTON | WS_TABSTOP, 214, 64, 50, 14},
};

const user::DialogTemplate kPrint{kDialogStyle, 32, 20, 270, 126, "Print", kPrintItems, "Helv", 8};
const user::DialogTemplate kSetup{kDialogStyle, 32, 20, 270, 112, "Print Setup", kSetupItems, "Helv", 8};
// The names here must match the ones TemplateOf falls back on, or the built-in dialogs will not be
// found.
const user::DialogResource kTemplates[] = {{0, "PrintDlg", &kPrint}, {0, "PrintSetupDlg", &kSetup}};

void RegisterTemplates() {
  static std::once_flag once;
  std::call_once(once, [] { user::RegisterDialogTable(Module(), kTemplates); });
}

// An empty port is allowed: the page printer has one, and so does a [devices] entry without a
// comma. Shown and NamesBlock put kPagePort in its place.
struct Printer {
  std::string device, driver, port;
};

std::string Shown(const Printer& p) { return p.device + " on " + (p.port.empty() ? kPagePort : p.port); }

// The page printer first, then WIN.INI's [devices] in their order.
std::vector<Printer> Printers() {
  std::vector<Printer> out{{gdi::kPagePrinter, kPageDriver, ""}};
  // With a null key, GetProfileString returns the section's key names one after another, each
  // ending in a null, with one more null after the last. The loop steps over each name and its
  // terminator and stops at the empty one.
  char keys[4096] = {};
  GetProfileString("devices", nullptr, "", keys, sizeof keys);
  for (const char* k = keys; *k != '\0' && out.size() < kMaxPrinters; k += std::strlen(k) + 1) {
    // The page printer is already first in the list, so an entry with its name is skipped;
    // otherwise it would be shown twice.
    if (kernel::SameNameNoCase(k, gdi::kPagePrinter)) continue;
    char value[256] = {};
    GetProfileString("devices", k, "", value, sizeof value);
    const std::string v = value;
    const std::size_t comma = v.find(',');
    if (comma == 0 || v.empty()) continue;  // no driver: nothing could print there
    // An entry "PSDRV,LPT1:" splits into driver PSDRV and port "LPT1:". Only the first comma
    // splits, so anything after a second one stays in the port; with no comma the whole value is
    // the driver.
    out.push_back({k, v.substr(0, comma), comma == std::string::npos ? std::string() : v.substr(comma + 1)});
  }
  return out;
}

// Ignores case and returns the first match, as an index that stays good while the list is
// unchanged.
std::optional<std::size_t> Find(const std::vector<Printer>& printers, const std::string& device) {
  for (std::size_t i = 0; i < printers.size(); ++i)
    if (kernel::SameNameNoCase(printers[i].device, device)) return i;
  return std::nullopt;
}

// WIN.INI's default printer ("name,driver,port") when it is one of the
// printers; the page printer otherwise.
std::size_t DefaultPrinter(const std::vector<Printer>& printers) {
  char value[256] = {};
  GetProfileString("windows", "device", "", value, sizeof value);
  const std::string v = value;
  // Only the name before the first comma is compared. When it matches nothing the result is 0, the
  // place Printers always gives the page printer, so the index is valid in any list built there.
  return Find(printers, v.substr(0, v.find(','))).value_or(0);
}

// The names a caller's device-names block gives, each read inside the block.
std::optional<Printer> NamesOf(HGLOBAL block) {
  const DWORD size = GlobalSize(block);
  if (size < sizeof(DEVNAMES)) return std::nullopt;
  const auto* base = static_cast<const char*>(GlobalLock(block));
  if (base == nullptr) return std::nullopt;
  DEVNAMES dn;
  std::memcpy(&dn, base, sizeof dn);
  // Offsets count from the start of the block. One that points into the header or past the end is
  // refused, and the length is bounded by what is left of the block, so a string without a
  // terminator cannot lead outside it. The text is copied, so the result outlives the unlock.
  auto text = [&](WORD at) -> std::optional<std::string> {
    if (at < sizeof(DEVNAMES) || at >= size) return std::nullopt;
    return std::string(base + at, strnlen(base + at, size - at));
  };
  const auto driver = text(dn.wDriverOffset), device = text(dn.wDeviceOffset), port = text(dn.wOutputOffset);
  GlobalUnlock(block);
  if (!driver || !device || !port) return std::nullopt;
  return Printer{*device, *driver, *port};
}

// Returns a copy, which Answer relies on: it reads the old settings here and later frees the block
// they came from. A null handle, or a block smaller than DEVMODE, gives no settings at all.
std::optional<DEVMODE> ModeOf(HGLOBAL block) {
  if (block == nullptr || GlobalSize(block) < sizeof(DEVMODE)) return std::nullopt;
  const void* p = GlobalLock(block);
  if (p == nullptr) return std::nullopt;
  DEVMODE dm;
  std::memcpy(&dm, p, sizeof dm);
  GlobalUnlock(block);
  return dm;
}

// The choices being made, shared by both dialogs and kept apart from the caller's record until OK.
// The two indexes point into printers, so that list must not change once Choose has set them.
struct PrintDialog {
  PRINTDLG* pd = nullptr;
  std::vector<Printer> printers;
  std::size_t defaultPrinter = 0;
  std::size_t chosen = 0;
  // Not the same as chosen == defaultPrinter: the user can pick the default printer by name under
  // Specific Printer, and then this is false. It decides the text shown and the DN_DEFAULTPRN flag
  // handed back.
  bool chosenDefault = true;
  short orientation = DMORIENT_PORTRAIT;
};

// One dialog on the screen: the setup dialog run from Print works on the
// print dialog's state.
struct Window {
  PrintDialog* d = nullptr;
  bool setup = false;
  bool filled = false;  // WM_INITDIALOG was handled (a hook may hand it back once more)

  commdlg::detail::HookProc Hook() const;
  LPARAM Record() const { return reinterpret_cast<LPARAM>(d->pd); }
  void Init(HWND hDlg);
  BOOL Handle(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
};

std::string PrinterLine(const PrintDialog& d) {
  const std::string shown = Shown(d.printers[d.chosen]);
  return d.chosenDefault ? "Default Printer (" + shown + ")" : shown;
}

// Zero is shown as an empty field, so a page number the caller left unset does not appear as page
// 0.
void SetNumber(HWND hDlg, int id, unsigned value) {
  SetDlgItemText(hDlg, id, value == 0 ? "" : std::to_string(value).c_str());
}

// A field's number, when it holds nothing but digits.
std::optional<unsigned> Number(HWND hDlg, int id) {
  char text[16] = {};
  GetDlgItemText(hDlg, id, text, sizeof text);
  const char* end = text + std::strlen(text);
  unsigned v = 0;
  // Parsing into an unsigned value refuses a minus sign, and a number too large for it sets ec, so
  // neither can wrap round into a value that looks valid.
  const auto [p, ec] = std::from_chars(text, end, v);
  if (ec != std::errc() || p != end || text == end) return std::nullopt;
  return v;
}

// A dialog made from the caller's own template may lack some of these controls, so a missing item
// is passed over here and in Enable.
void Show(HWND hDlg, int id, bool show) {
  if (HWND item = GetDlgItem(hDlg, id)) ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

void Enable(HWND hDlg, int id, bool enable) {
  if (HWND item = GetDlgItem(hDlg, id)) EnableWindow(item, enable ? TRUE : FALSE);
}

void InitPrint(HWND hDlg, PrintDialog& d) {
  const PRINTDLG& pd = *d.pd;
  SetDlgItemText(hDlg, stc1, PrinterLine(d).c_str());
  // The page fields first: typing in them chooses Pages.
  SetNumber(hDlg, edt1, pd.nFromPage);
  SetNumber(hDlg, edt2, pd.nToPage);
  // When the caller sets both flags, Pages wins over Selection; with neither, the range is All.
  const int range = (pd.Flags & PD_PAGENUMS) ? rad3 : (pd.Flags & PD_SELECTION) ? rad2 : rad1;
  CheckRadioButton(hDlg, rad1, rad3, range);
  Enable(hDlg, rad2, !(pd.Flags & PD_NOSELECTION));
  for (int id : {rad3, stc2, edt1, stc3, edt2}) Enable(hDlg, id, !(pd.Flags & PD_NOPAGENUMS));
  const std::optional<DEVMODE> mode = ModeOf(pd.hDevMode);
  // The count comes from the device-mode block only when the caller asks for that and the block is
  // readable, otherwise from nCopies. Either way a count below 1 is shown as 1.
  const unsigned copies = (pd.Flags & PD_USEDEVMODECOPIES) && mode ? static_cast<unsigned>(std::max<short>(mode->dmCopies, 1))
                                                                  : std::max<unsigned>(pd.nCopies, 1);
  SetNumber(hDlg, edt3, copies);
  // The quality list has this single entry, and TakePrint does not read it back.
  SendDlgItemMessage(hDlg, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("300 dpi"));
  SendDlgItemMessage(hDlg, cmb1, CB_SETCURSEL, 0, 0);
  CheckDlgButton(hDlg, chx1, (pd.Flags & PD_PRINTTOFILE) ? 1 : 0);
  CheckDlgButton(hDlg, chx2, (pd.Flags & PD_COLLATE) ? 1 : 0);
  Enable(hDlg, chx1, !(pd.Flags & PD_DISABLEPRINTTOFILE));
  Show(hDlg, chx1, !(pd.Flags & PD_HIDEPRINTTOFILE));
  Show(hDlg, psh15, (pd.Flags & PD_SHOWHELP) != 0);
}

void InitSetup(HWND hDlg, PrintDialog& d) {
  SetDlgItemText(hDlg, stc1, ("(currently " + Shown(d.printers[d.defaultPrinter]) + ")").c_str());
  for (const Printer& p : d.printers)
    SendDlgItemMessage(hDlg, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Shown(p).c_str()));
  // The list is filled in the order of printers and is not sorted, so a position in it is an index
  // into that vector. TakeSetup relies on the same match when it reads the selection.
  SendDlgItemMessage(hDlg, cmb1, CB_SETCURSEL, d.chosen, 0);
  CheckRadioButton(hDlg, rad3, rad4, d.chosenDefault ? rad3 : rad4);
  Enable(hDlg, cmb1, !d.chosenDefault);
  CheckRadioButton(hDlg, rad1, rad2, d.orientation == DMORIENT_LANDSCAPE ? rad2 : rad1);
  Enable(hDlg, rad2, false);  // the printers' sheets are portrait only
  SendDlgItemMessage(hDlg, cmb2, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Letter 8 1/2 x 11 in"));
  SendDlgItemMessage(hDlg, cmb2, CB_SETCURSEL, 0, 0);
  SendDlgItemMessage(hDlg, cmb3, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Auto"));
  SendDlgItemMessage(hDlg, cmb3, CB_SETCURSEL, 0, 0);
  Enable(hDlg, psh1, false);  // the printers have no options of their own
  Show(hDlg, psh15, (d.pd->Flags & PD_SHOWHELP) != 0);
}

// Shows the message under the dialog's own title, then puts the focus in the offending field with
// its text selected, so typing replaces it. It returns false so that TakePrint can refuse and
// leave in one statement.
bool Refuse(HWND hDlg, int id, const std::string& text) {
  char caption[128] = {};
  GetWindowText(hDlg, caption, sizeof caption);
  MessageBox(hDlg, text.c_str(), caption, MB_OK | MB_ICONEXCLAMATION);
  if (HWND item = GetDlgItem(hDlg, id)) {
    SetFocus(item);
    SendMessage(item, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
  }
  return false;
}

// The print dialog's fields into the record; false (the dialog stays) when
// one does not hold a number it may.
bool TakePrint(HWND hDlg, PrintDialog& d) {
  PRINTDLG& pd = *d.pd;
  const bool pages = IsDlgButtonChecked(hDlg, rad3) != 0;
  // Starting from the record's own values means that All or Selection hands the caller's page
  // numbers back unchanged.
  WORD from = pd.nFromPage, to = pd.nToPage;
  if (pages) {
    const unsigned low = std::max<unsigned>(pd.nMinPage, 1);
    // A maximum below the minimum counts as no maximum. With both at 0 the range becomes 1 to
    // 65535; with 3 and 10 it is 3 to 10. The upper limit never exceeds a WORD, so the casts
    // further down lose nothing.
    const unsigned high = pd.nMaxPage >= low ? pd.nMaxPage : 0xFFFF;
    const std::string range = "Type a page number from " + std::to_string(low) + " to " + std::to_string(high) + ".";
    const auto f = Number(hDlg, edt1);
    if (!f || *f < low || *f > high) return Refuse(hDlg, edt1, range);
    // An empty To field means a single page: From 5 with To blank prints 5 to 5.
    const auto t = GetWindowTextLength(GetDlgItem(hDlg, edt2)) == 0 ? f : Number(hDlg, edt2);
    if (!t || *t < low || *t > high) return Refuse(hDlg, edt2, range);
    if (*t < *f) return Refuse(hDlg, edt2, "The last page cannot come before the first.");
    from = static_cast<WORD>(*f);
    to = static_cast<WORD>(*t);
  }
  const auto copies = Number(hDlg, edt3);
  if (!copies || *copies < 1 || *copies > kMaxCopies)
    return Refuse(hDlg, edt3, "Type a number of copies from 1 to " + std::to_string(kMaxCopies) + ".");
  // The record is first written here, after every check has passed, so a refused field leaves it
  // untouched. Only the flags this dialog decides are cleared; the caller's other flags stay.
  pd.Flags &= ~(PD_SELECTION | PD_PAGENUMS | PD_COLLATE | PD_PRINTTOFILE);
  if (pages) pd.Flags |= PD_PAGENUMS;
  else if (IsDlgButtonChecked(hDlg, rad2)) pd.Flags |= PD_SELECTION;
  if (IsDlgButtonChecked(hDlg, chx2)) pd.Flags |= PD_COLLATE;
  if (IsDlgButtonChecked(hDlg, chx1)) pd.Flags |= PD_PRINTTOFILE;
  pd.nFromPage = from;
  pd.nToPage = to;
  pd.nCopies = static_cast<WORD>(*copies);
  return true;
}

// Changes only the shared state. The caller's record gets the printer later, from Answer, which is
// why a setup opened from Print can still be undone by cancelling Print.
void TakeSetup(HWND hDlg, PrintDialog& d) {
  d.chosenDefault = IsDlgButtonChecked(hDlg, rad4) == 0;
  const auto sel = SendDlgItemMessage(hDlg, cmb1, CB_GETCURSEL, 0, 0);
  if (d.chosenDefault) d.chosen = d.defaultPrinter;
  else if (sel >= 0 && static_cast<std::size_t>(sel) < d.printers.size()) d.chosen = static_cast<std::size_t>(sel);
  // InitSetup disables the Landscape button but may have checked it, and a disabled button still
  // reports its check, so a landscape setting from the caller comes through OK unchanged.
  d.orientation = IsDlgButtonChecked(hDlg, rad2) ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
}

// Declared ahead because the calls form a circle: PrintCommand opens the setup dialog through
// RunDialog, whose window procedure leads back to PrintCommand.
int RunDialog(PrintDialog& d, bool setup, HWND owner);

BOOL SetupCommand(HWND hDlg, PrintDialog& d, int id, UINT code) {
  switch (id) {
    case IDOK: TakeSetup(hDlg, d); EndDialog(hDlg, IDOK); return TRUE;
    case IDCANCEL: EndDialog(hDlg, IDCANCEL); return TRUE;
    case rad3:
    // The printer list can be used only while Specific Printer is chosen. Returning FALSE leaves
    // the click open to further handling.
    case rad4: Enable(hDlg, cmb1, id == rad4); return FALSE;
    case cmb1:
      if (code == CBN_SELCHANGE) CheckRadioButton(hDlg, rad3, rad4, rad4);
      return TRUE;
    default: return FALSE;
  }
}

BOOL PrintCommand(HWND hDlg, PrintDialog& d, int id, UINT code) {
  switch (id) {
    case IDOK:
      if (TakePrint(hDlg, d)) EndDialog(hDlg, IDOK);
      return TRUE;
    case IDCANCEL: EndDialog(hDlg, IDCANCEL); return TRUE;
    case psh1: {
      // The setup dialog works on this dialog's choice; Cancel there keeps it.
      const std::size_t chosen = d.chosen;
      const bool chosenDefault = d.chosenDefault;
      const short orientation = d.orientation;
      // Anything but OK restores the saved choice, which covers a setup dialog that could not be
      // opened as well as one that was cancelled.
      if (RunDialog(d, true, hDlg) != IDOK) {
        d.chosen = chosen;
        d.chosenDefault = chosenDefault;
        d.orientation = orientation;
      }
      SetDlgItemText(hDlg, stc1, PrinterLine(d).c_str());
      return TRUE;
    }
    case edt1:
    case edt2:
      // Typing a page number selects Pages. Other notifications from these fields, such as a
      // change of focus, must not move the range, so the code is tested.
      if (code == EN_CHANGE) CheckRadioButton(hDlg, rad1, rad3, rad3);
      return TRUE;
    default: return FALSE;
  }
}

commdlg::detail::HookProc Window::Hook() const {
  const PRINTDLG& pd = *d->pd;
  // A setup dialog opened from Print uses the setup hook, not the print hook, because the choice
  // follows the window's own flag and not the way it was opened.
  if (setup) return (pd.Flags & PD_ENABLESETUPHOOK) ? pd.lpfnSetupHook : nullptr;
  return (pd.Flags & PD_ENABLEPRINTHOOK) ? pd.lpfnPrintHook : nullptr;
}

void Window::Init(HWND hDlg) {
  if (setup) InitSetup(hDlg, *d);
  else InitPrint(hDlg, *d);
}

BOOL Window::Handle(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_COMMAND) return FALSE;
  const int id = commdlg::detail::CommandId(wParam);
  const UINT code = commdlg::detail::CommandCode(lParam);
  return setup ? SetupCommand(hDlg, *d, id, code) : PrintCommand(hDlg, *d, id, code);
}

// One procedure for both: each window keeps the state it was made with
// (the setup dialog run from Print shares the print dialog's).
BOOL PrintDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  return commdlg::detail::DialogProc<Window>(hDlg, msg, wParam, lParam, "MdPrintDialog");
}

struct Template {
  HINSTANCE module;
  LPCSTR name;
};

std::optional<Template> TemplateOf(const PRINTDLG& pd, bool setup) {
  Template t{Module(), setup ? "PrintSetupDlg" : "PrintDlg"};
  // Templates passed as memory handles are not supported: the flag gives no template, which
  // RunDialog reports as -2 and PrintDlg as CDERR_FINDRESFAILURE.
  if (pd.Flags & (setup ? PD_ENABLESETUPTEMPLATEHANDLE : PD_ENABLEPRINTTEMPLATEHANDLE)) return std::nullopt;
  if (pd.Flags & (setup ? PD_ENABLESETUPTEMPLATE : PD_ENABLEPRINTTEMPLATE)) {
    t.module = pd.hInstance;
    t.name = setup ? pd.lpSetupTemplateName : pd.lpPrintTemplateName;
  }
  // Looking the template up beforehand lets a missing one be told apart from a dialog that fails
  // for another reason.
  if (t.name == nullptr || user::FindDialogTemplate(t.module, t.name) == nullptr) return std::nullopt;
  return t;
}

// -2: no such template.
int RunDialog(PrintDialog& d, bool setup, HWND owner) {
  const auto t = TemplateOf(*d.pd, setup);
  if (!t) return -2;
  // The window's state lives on this stack frame and only points at the shared PrintDialog, so a
  // setup run from Print works on the same choices while having its own setup and filled flags.
  Window w{&d, setup, false};
  return commdlg::detail::RunWithState(&w, t->module, t->name, owner, &PrintDlgProc);
}

// A new global block holding the bytes.
HGLOBAL Block(const void* bytes, std::size_t size) {
  HGLOBAL h = GlobalAlloc(GHND, static_cast<DWORD>(size));
  void* p = h != nullptr ? GlobalLock(h) : nullptr;
  // If the block cannot be locked it is freed here, so a null result leaves nothing for the caller
  // to release. A block that is returned belongs to the caller.
  if (p == nullptr) {
    if (h != nullptr) GlobalFree(h);
    return nullptr;
  }
  std::memcpy(p, bytes, size);
  GlobalUnlock(h);
  return h;
}

// Lays out the header followed by three terminated strings, noting each offset just before its
// string is added. With an 8-byte header, driver MDPAGE starts at 8 and takes 7 bytes, so the
// device name starts at 15. The header is copied in last, once the offsets are known.
HGLOBAL NamesBlock(const Printer& p, bool isDefault) {
  std::string bytes(sizeof(DEVNAMES), '\0');
  DEVNAMES dn;
  dn.wDriverOffset = static_cast<WORD>(bytes.size());
  bytes += p.driver + '\0';
  dn.wDeviceOffset = static_cast<WORD>(bytes.size());
  bytes += p.device + '\0';
  dn.wOutputOffset = static_cast<WORD>(bytes.size());
  bytes += (p.port.empty() ? std::string(kPagePort) : p.port) + '\0';
  dn.wDefault = isDefault ? DN_DEFAULTPRN : 0;
  std::memcpy(bytes.data(), &dn, sizeof dn);
  return Block(bytes.data(), bytes.size());
}

HGLOBAL ModeBlock(const PrintDialog& d, const std::optional<DEVMODE>& old) {
  // Starts from the caller's old settings where there are any, so fields this dialog does not
  // offer survive; without them every field starts at zero.
  DEVMODE dm = old.value_or(DEVMODE{});
  std::memset(dm.dmDeviceName, 0, sizeof dm.dmDeviceName);
  kernel::CopyCut(dm.dmDeviceName, sizeof dm.dmDeviceName, d.printers[d.chosen].device.c_str());
  dm.dmSize = sizeof(DEVMODE);
  // Only the public DEVMODE is copied into the new block, so private driver data that followed the
  // old one is dropped and its size must read as 0.
  dm.dmDriverExtra = 0;
  dm.dmFields |= DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE;
  dm.dmOrientation = d.orientation;
  dm.dmPaperSize = DMPAPER_LETTER;
  dm.dmDefaultSource = DMBIN_AUTO;
  if (d.pd->Flags & PD_USEDEVMODECOPIES) dm.dmCopies = static_cast<short>(std::max<WORD>(d.pd->nCopies, 1));
  return Block(&dm, sizeof dm);
}

// The chosen printer into the record's blocks and, when asked, its DC.
bool Answer(PrintDialog& d) {
  PRINTDLG& pd = *d.pd;
  // Taken before the old block is freed below, since ModeBlock builds the new settings from it.
  const std::optional<DEVMODE> old = ModeOf(pd.hDevMode);
  HGLOBAL names = NamesBlock(d.printers[d.chosen], d.chosenDefault);
  HGLOBAL mode = names != nullptr ? ModeBlock(d, old) : nullptr;
  // Both new blocks must exist before either old one is released. If one fails, the other is freed
  // and the record keeps the handles it came with.
  if (mode == nullptr) {
    if (names != nullptr) GlobalFree(names);
    commdlg::detail::TaskError() = CDERR_MEMALLOCFAILURE;
    return false;
  }
  // The old handles die here and the record receives new ones, so a caller must read them again
  // from the record and not use copies made before the call.
  if (pd.hDevNames != nullptr) GlobalFree(pd.hDevNames);
  if (pd.hDevMode != nullptr) GlobalFree(pd.hDevMode);
  pd.hDevNames = names;
  pd.hDevMode = mode;
  if (pd.Flags & (PD_RETURNDC | PD_RETURNIC)) {
    const Printer& p = d.printers[d.chosen];
    const DEVMODE* dm = static_cast<const DEVMODE*>(GlobalLock(mode));
    // When both flags are set, the full DC is made and not the information context. The mode block
    // stays locked for the call because dm points into it.
    pd.hDC = (pd.Flags & PD_RETURNDC) ? CreateDC(p.driver.c_str(), p.device.c_str(), p.port.c_str(), dm)
                                      : CreateIC(p.driver.c_str(), p.device.c_str(), p.port.c_str(), dm);
    GlobalUnlock(mode);
    // The new blocks are already in the record at this point, so a caller that gets this failure
    // still holds them.
    if (pd.hDC == nullptr) {
      commdlg::detail::TaskError() = PDERR_CREATEICFAILURE;
      return false;
    }
  }
  return true;
}

// The printer shown first: the caller's block names one of ours, else the
// default.
void Choose(PrintDialog& d) {
  d.defaultPrinter = DefaultPrinter(d.printers);
  d.chosen = d.defaultPrinter;
  d.chosenDefault = true;
  // Each early return below leaves the default printer chosen: no block, an unreadable one, or a
  // device name not in the list. In these cases the orientation in the mode block is not looked at
  // either.
  if (d.pd->hDevNames == nullptr) return;
  const auto names = NamesOf(d.pd->hDevNames);
  if (!names) return;
  // Only the device name has to match. The driver and port then come from this machine's list and
  // not from the caller's block.
  const auto at = Find(d.printers, names->device);
  if (!at) return;
  DEVNAMES dn;
  if (const void* p = GlobalLock(d.pd->hDevNames)) {
    std::memcpy(&dn, p, sizeof dn);
    GlobalUnlock(d.pd->hDevNames);
    d.chosen = *at;
    // The block's default flag may date from a time when another printer was the default, so it
    // counts only if the named printer is the default now; otherwise it is shown as a specific
    // printer.
    d.chosenDefault = (dn.wDefault & DN_DEFAULTPRN) != 0 && *at == d.defaultPrinter;
  }
  if (const auto mode = ModeOf(d.pd->hDevMode); mode && mode->dmOrientation == DMORIENT_LANDSCAPE)
    d.orientation = DMORIENT_LANDSCAPE;
}

}  // namespace

BOOL PrintDlg(PRINTDLG* lppd) {
  DWORD& error = commdlg::detail::TaskError();
  error = 0;
  // Two record sizes are accepted, the size of this build's PRINTDLG and kPrintDlgRecordSize. Any
  // other is refused before a further field is read.
  if (lppd == nullptr || (lppd->lStructSize != sizeof(PRINTDLG) && lppd->lStructSize != kPrintDlgRecordSize)) {
    error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  RegisterTemplates();
  PrintDialog d;
  d.pd = lppd;
  d.printers = Printers();
  if (lppd->Flags & PD_RETURNDEFAULT) {
    // PD_RETURNDEFAULT shows no dialog and requires both handles to be null. Choose then has no
    // caller's printer to follow and settles on the default, which Answer writes to the record.
    if (lppd->hDevMode != nullptr || lppd->hDevNames != nullptr) {
      error = PDERR_RETDEFFAILURE;
      return FALSE;
    }
    Choose(d);
    return Answer(d) ? TRUE : FALSE;
  }
  Choose(d);
  const bool setup = (lppd->Flags & PD_PRINTSETUP) != 0;
  const int result = RunDialog(d, setup, lppd->hwndOwner);
  if (result == -2) {
    error = CDERR_FINDRESFAILURE;
    return FALSE;
  }
  if (result < 0) {
    error = CDERR_INITIALIZATION;
    return FALSE;
  }
  // Cancel ends here with the error still 0, so the caller can tell it from a failure. Neither the
  // blocks nor a DC have been touched, since Answer runs only after OK.
  if (result != IDOK) return FALSE;
  return Answer(d) ? TRUE : FALSE;
}
