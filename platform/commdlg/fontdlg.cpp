// The font dialog: a face this machine draws, a style and a size in
// points, with strike-out, underline and a colour as effects.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/commdlg/commdlg.h"
#include "platform/commdlg/commdlg_impl.h"
#include "platform/kernel/kstring.h"

namespace {

using commdlg::detail::Module;

// The faces the drawing layer has fonts for, by the names programs use.
constexpr std::array<const char*, 3> kFaces = {"Arial", "Courier New", "Times New Roman"};
// Runs parallel to kFaces: Take finds the chosen face's index there and reads the pitch and family
// at the same index here. A face added to or moved in one array needs the same change in the
// other.
constexpr std::array<BYTE, 3> kFamilies = {VARIABLE_PITCH | FF_SWISS, FIXED_PITCH | FF_MODERN,
                                           VARIABLE_PITCH | FF_ROMAN};
// The order encodes the style as 2 for bold plus 1 for italic, which is how Prepare picks the
// starting entry. Take goes the other way by text, testing for the prefix "Bold" and the suffix
// "Italic", so a renamed style has to keep those words in place.
constexpr std::array<const char*, 4> kStyles = {"Regular", "Italic", "Bold", "Bold Italic"};
constexpr std::array<int, 16> kSizes = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
struct NamedColor {
  const char* name;
  COLORREF color;
};
// The colour list box is filled in this order and is not sorted, so its selection index is also
// the index into this array. Both Prepare and Take depend on that.
constexpr std::array<NamedColor, 16> kColors = {{
    {"Black", RGB(0, 0, 0)},        {"Maroon", RGB(128, 0, 0)},     {"Green", RGB(0, 128, 0)},
    {"Olive", RGB(128, 128, 0)},    {"Navy", RGB(0, 0, 128)},       {"Purple", RGB(128, 0, 128)},
    {"Teal", RGB(0, 128, 128)},     {"Gray", RGB(128, 128, 128)},   {"Silver", RGB(192, 192, 192)},
    {"Red", RGB(255, 0, 0)},        {"Lime", RGB(0, 255, 0)},       {"Yellow", RGB(255, 255, 0)},
    {"Blue", RGB(0, 0, 255)},       {"Fuchsia", RGB(255, 0, 255)},  {"Aqua", RGB(0, 255, 255)},
    {"White", RGB(255, 255, 255)},
}};
// Upper limit for a typed size, applied even when the caller sets its own limits with
// CF_LIMITSIZE.
constexpr int kMaxPoints = 999;

constexpr DWORD kStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;

// Order matters here: the mnemonic of a static label moves the focus to the control that follows
// it, so each label stands just before its field. Only the face list has CBS_SORT, so its
// positions do not follow kFaces and it must be handled by text.
constexpr user::DialogItemTemplate kItems[] = {
    {"STATIC", "&Font:", -1, SS_LEFT, 6, 4, 90, 9},
    {"COMBOBOX", "", cmb1, kList | CBS_SORT, 6, 14, 94, 60},
    {"STATIC", "Font St&yle:", -1, SS_LEFT, 106, 4, 60, 9},
    {"COMBOBOX", "", cmb2, kList, 106, 14, 60, 60},
    {"STATIC", "&Size:", -1, SS_LEFT, 172, 4, 36, 9},
    {"COMBOBOX", "", cmb3, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP, 172, 14, 36, 80},
    {"BUTTON", "Effects", -1, BS_GROUPBOX, 6, 34, 94, 58},
    {"BUTTON", "Stri&keout", chx1, BS_AUTOCHECKBOX | WS_TABSTOP, 12, 44, 70, 12},
    {"BUTTON", "&Underline", chx2, BS_AUTOCHECKBOX | WS_TABSTOP, 12, 58, 70, 12},
    {"STATIC", "&Color:", -1, SS_LEFT, 12, 72, 30, 9},
    {"COMBOBOX", "", cmb4, kList, 42, 70, 54, 80},
    {"BUTTON", "Sample", -1, BS_GROUPBOX, 106, 34, 102, 58},
    {"STATIC", "AaBbYyZz", stc5, SS_CENTER | SS_NOPREFIX, 110, 50, 94, 30},
    {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 216, 6, 50, 14},
    {"BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 216, 24, 50, 14},
    {"BUTTON", "&Help", psh15, BS_PUSHBUTTON | WS_TABSTOP, 216, 46, 50, 14},
};
const user::DialogTemplate kDialog{kStyle, 20, 20, 272, 98, "Font", kItems, "Helv", 8};
const user::DialogResource kTable[] = {{0, "ChooseFont", &kDialog}};

// Every ChooseFont call comes through here, but the table is registered once per process, even
// when calls arrive on several threads. The table has static storage, so it outlives the
// registration.
void RegisterTemplate() {
  static std::once_flag once;
  std::call_once(once, [] { user::RegisterDialogTable(Module(), kTable); });
}

struct FontDialog {
  CHOOSEFONT* cf = nullptr;
  bool filled = false;

  commdlg::detail::HookProc Hook() const { return (cf->Flags & CF_ENABLEHOOK) ? cf->lpfnHook : nullptr; }
  LPARAM Record() const { return reinterpret_cast<LPARAM>(cf); }
  void Init(HWND hDlg);
  BOOL Handle(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
};

// Measures with the caller's DC when there is one, so sizes fit that device, and with the screen
// otherwise. Only the borrowed screen DC is released; the caller's stays the caller's. The result
// is always positive, which Prepare needs because it divides by it.
int PixelsPerInch(const CHOOSEFONT& cf) {
  HDC dc = cf.hDC != nullptr ? cf.hDC : GetDC(nullptr);
  const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (cf.hDC == nullptr && dc != nullptr) ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

// Selects the entry whose whole text matches; the -1 starts the search at the top of the list. A
// text that is not in the list falls back to the first entry, so the box never starts without a
// selection.
void Select(HWND hDlg, int id, const std::string& text) {
  const auto at = SendDlgItemMessage(hDlg, id, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
  SendDlgItemMessage(hDlg, id, CB_SETCURSEL, at >= 0 ? static_cast<WPARAM>(at) : 0, 0);
}

void Prepare(HWND hDlg, FontDialog& d) {
  const CHOOSEFONT& cf = *d.cf;
  const LOGFONT& lf = *cf.lpLogFont;
  for (const char* face : kFaces) SendDlgItemMessage(hDlg, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(face));
  for (const char* style : kStyles) SendDlgItemMessage(hDlg, cmb2, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(style));
  for (int size : kSizes)
    SendDlgItemMessage(hDlg, cmb3, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_string(size).c_str()));
  for (const NamedColor& c : kColors) SendDlgItemMessage(hDlg, cmb4, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.name));
  const bool fromFont = (cf.Flags & CF_INITTOLOGFONTSTRUCT) != 0;
  // The face name may fill all LF_FACESIZE bytes with no terminator, so its length is bounded
  // before the string is built. Without CF_INITTOLOGFONTSTRUCT the contents of the caller's
  // LOGFONT are ignored and the first face is used.
  Select(hDlg, cmb1, fromFont ? std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE)) : kFaces[0]);
  // Bold italic gives 2 + 1 = 3, the last entry; plain italic gives 1. A style name supplied with
  // CF_USESTYLE then overrides this, and Select turns an unknown name into Regular.
  std::string style = kStyles[(fromFont && lf.lfWeight >= FW_BOLD ? 2 : 0) + (fromFont && lf.lfItalic ? 1 : 0)];
  if ((cf.Flags & CF_USESTYLE) && cf.lpszStyle != nullptr) style = commdlg::detail::Bounded(cf.lpszStyle, 32);
  Select(hDlg, cmb2, style);
  // Turns pixels into points, ignoring the sign of the height: -16 at 96 dpi is 16 * 72 / 96 = 12
  // points. A zero height, or no starting font, gives 10.
  const int points = fromFont && lf.lfHeight != 0 ? MulDiv(std::abs(lf.lfHeight), 72, PixelsPerInch(cf)) : 10;
  // Set as text and not as a selection, since the starting size may be one the list lacks, such as
  // 13.
  SetDlgItemText(hDlg, cmb3, std::to_string(points).c_str());
  CheckDlgButton(hDlg, chx1, fromFont && lf.lfStrikeOut ? 1 : 0);
  CheckDlgButton(hDlg, chx2, fromFont && lf.lfUnderline ? 1 : 0);
  // The top byte of a COLORREF is not part of the RGB value, so it is masked off before comparing.
  // A colour outside the sixteen starts the list at Black.
  const auto color = std::find_if(kColors.begin(), kColors.end(), [&](const NamedColor& c) { return c.color == (cf.rgbColors & 0x00FFFFFF); });
  SendDlgItemMessage(hDlg, cmb4, CB_SETCURSEL, color == kColors.end() ? 0 : static_cast<WPARAM>(color - kColors.begin()), 0);
  if (!(cf.Flags & CF_EFFECTS))
    for (int id : {chx1, chx2, cmb4}) ShowWindow(GetDlgItem(hDlg, id), SW_HIDE);
  if (!(cf.Flags & CF_SHOWHELP)) ShowWindow(GetDlgItem(hDlg, psh15), SW_HIDE);
}

// Reads the selected entry's text. The length is checked before the copy because CB_GETLBTEXT
// takes no buffer size; no selection, or a text of 64 characters or more, gives an empty string.
std::string Chosen(HWND hDlg, int id) {
  const auto sel = SendDlgItemMessage(hDlg, id, CB_GETCURSEL, 0, 0);
  char text[64] = {};
  if (sel < 0 || SendDlgItemMessage(hDlg, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0) >= static_cast<LRESULT>(sizeof text))
    return {};
  SendDlgItemMessage(hDlg, id, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
  return text;
}

// The size field in points, within the limits asked for.
std::optional<int> Points(HWND hDlg, const CHOOSEFONT& cf) {
  char text[8] = {};
  GetDlgItemText(hDlg, cmb3, text, sizeof text);
  const char* end = text + std::strlen(text);
  int v = 0;
  // The whole field has to be one integer: "12" passes, while "12.5" stops at the point and is
  // refused because p is short of the end. An empty field is refused too, and a negative number
  // fails the v < 1 test.
  const auto [p, ec] = std::from_chars(text, end, v);
  if (ec != std::errc() || p != end || text == end || v < 1 || v > kMaxPoints) return std::nullopt;
  if ((cf.Flags & CF_LIMITSIZE) && (v < cf.nSizeMin || v > cf.nSizeMax)) return std::nullopt;
  return v;
}

// Writes the dialog's choices into the caller's record. The size is the only field that can be
// refused and it is checked before anything is written, so a refusal leaves the record as it was
// and the dialog open.
bool Take(HWND hDlg, FontDialog& d) {
  CHOOSEFONT& cf = *d.cf;
  const auto points = Points(hDlg, cf);
  if (!points) {
    const int low = (cf.Flags & CF_LIMITSIZE) ? cf.nSizeMin : 1;
    const int high = (cf.Flags & CF_LIMITSIZE) ? cf.nSizeMax : kMaxPoints;
    const std::string text = "The size must be a number of points from " + std::to_string(low) + " to " + std::to_string(high) + ".";
    MessageBox(hDlg, text.c_str(), "Font", MB_OK | MB_ICONEXCLAMATION);
    SetFocus(GetDlgItem(hDlg, cmb3));
    return false;
  }
  const std::string face = Chosen(hDlg, cmb1);
  const std::string style = Chosen(hDlg, cmb2);
  const auto faceAt = std::find(kFaces.begin(), kFaces.end(), face) - kFaces.begin();
  LOGFONT& lf = *cf.lpLogFont;
  // Clears the fields the dialog does not offer, such as width and escapement, so nothing from the
  // starting font is carried over. Without CF_EFFECTS this also leaves strike-out and underline
  // off, while rgbColors keeps its value.
  lf = LOGFONT{};
  // The inverse of the sum in Prepare; the negative sign asks for character height rather than
  // cell height. At 96 dpi, 10 points gives 13.33, rounded to -13, and reading -13 back gives
  // 9.75, rounded to 10 again.
  lf.lfHeight = -MulDiv(*points, PixelsPerInch(cf), 72);
  lf.lfWeight = style.starts_with("Bold") ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = style.ends_with("Italic") ? 1 : 0;
  if (cf.Flags & CF_EFFECTS) {
    lf.lfStrikeOut = IsDlgButtonChecked(hDlg, chx1) ? 1 : 0;
    lf.lfUnderline = IsDlgButtonChecked(hDlg, chx2) ? 1 : 0;
    const auto color = SendDlgItemMessage(hDlg, cmb4, CB_GETCURSEL, 0, 0);
    if (color >= 0 && static_cast<std::size_t>(color) < kColors.size()) cf.rgbColors = kColors[static_cast<std::size_t>(color)].color;
  }
  lf.lfCharSet = ANSI_CHARSET;
  // A face that is not in kFaces, including an empty one, yields an index equal to the array size
  // and so a pitch and family of 0.
  lf.lfPitchAndFamily = faceAt < static_cast<std::ptrdiff_t>(kFamilies.size()) ? kFamilies[static_cast<std::size_t>(faceAt)] : 0;
  kernel::CopyCut(lf.lfFaceName, sizeof lf.lfFaceName, face);
  // iPointSize counts tenths of a point, so 12 points is stored as 120.
  cf.iPointSize = *points * 10;
  // The caller's style buffer must have room for 32 bytes, the same bound Prepare uses when
  // reading it.
  if ((cf.Flags & CF_USESTYLE) && cf.lpszStyle != nullptr) kernel::CopyCut(cf.lpszStyle, 32, style);
  return true;
}

void FontDialog::Init(HWND hDlg) { Prepare(hDlg, *this); }

BOOL FontDialog::Handle(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg != WM_COMMAND) return FALSE;
  switch (commdlg::detail::CommandId(wParam)) {
    case IDOK:
      // A refused size keeps the dialog open, yet the command still counts as handled and returns
      // TRUE.
      if (Take(hDlg, *this)) EndDialog(hDlg, IDOK);
      return TRUE;
    case IDCANCEL: EndDialog(hDlg, IDCANCEL); return TRUE;
    default: return FALSE;
  }
}

BOOL FontDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  return commdlg::detail::DialogProc<FontDialog>(hDlg, msg, wParam, lParam, "MdFontDialog");
}

}  // namespace

BOOL ChooseFont(CHOOSEFONT* lpcf) {
  DWORD& error = commdlg::detail::TaskError();
  // Clearing the task's error first lets a caller tell Cancel, which returns FALSE with 0 here,
  // from a failure, which returns FALSE with a code.
  error = 0;
  if (lpcf == nullptr || lpcf->lStructSize != sizeof(CHOOSEFONT)) {
    error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  // Prepare and Take use the LOGFONT without testing the pointer, so a missing one has to be
  // turned away before the dialog runs.
  if (lpcf->lpLogFont == nullptr) {
    error = CDERR_INITIALIZATION;
    return FALSE;
  }
  RegisterTemplate();
  FontDialog d;
  d.cf = lpcf;
  // With CF_ENABLETEMPLATE both the module and the template name come from the caller; they must
  // be switched together, because the name is looked up in that module.
  const bool own = (lpcf->Flags & CF_ENABLETEMPLATE) != 0;
  const int result = commdlg::detail::RunWithState(&d, own ? lpcf->hInstance : Module(),
                                                   own ? lpcf->lpTemplateName : "ChooseFont", lpcf->hwndOwner,
                                                   &FontDlgProc);
  if (result == -2) error = CDERR_FINDRESFAILURE;
  else if (result < 0) error = CDERR_INITIALIZATION;
  return result == IDOK ? TRUE : FALSE;
}
