// The colour dialog: a choice among basic and custom swatches, or by its
// red, green and blue, with custom colours kept for the caller.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/commdlg/commdlg.h"
#include "platform/commdlg/commdlg_impl.h"

namespace {

using commdlg::detail::Module;

// Runs a modal colour picker on a private copy of the caller's settings and hands the result back
// on OK. ChooseColor checks the record, fills a ColorDialog and runs the dialog, whose messages
// reach Handle and from there Draw or Command. The current colour is the shared state: a swatch
// click sets it and rewrites the three fields, while typing in the fields sets it the other way.
// Control ids tie the parts together, since a swatch's offset from its first id is its index in
// the colour array.
constexpr int kBasic = 48;
// ChooseColor copies this many entries from and to lpCustColors, so the caller's array must hold
// at least 16.
constexpr int kCustom = 16;

// Six rows of eight: the light, pure, dark and grey tones a palette offers.
constexpr std::array<COLORREF, kBasic> kBasicColors = {
    RGB(255, 128, 128), RGB(255, 255, 128), RGB(128, 255, 128), RGB(0, 255, 128),
    RGB(128, 255, 255), RGB(0, 128, 255),   RGB(255, 128, 192), RGB(255, 128, 255),
    RGB(255, 0, 0),     RGB(255, 255, 0),   RGB(128, 255, 0),   RGB(0, 255, 64),
    RGB(0, 255, 255),   RGB(0, 128, 192),   RGB(128, 128, 192), RGB(255, 0, 255),
    RGB(128, 64, 64),   RGB(255, 128, 64),  RGB(0, 255, 0),     RGB(0, 128, 128),
    RGB(0, 64, 128),    RGB(128, 128, 255), RGB(128, 0, 64),    RGB(255, 0, 128),
    RGB(128, 0, 0),     RGB(255, 128, 0),   RGB(0, 128, 0),     RGB(0, 128, 64),
    RGB(0, 0, 255),     RGB(0, 0, 160),     RGB(128, 0, 128),   RGB(128, 0, 255),
    RGB(64, 0, 0),      RGB(128, 64, 0),    RGB(0, 64, 0),      RGB(0, 64, 64),
    RGB(0, 0, 128),     RGB(0, 0, 64),      RGB(64, 0, 64),     RGB(64, 0, 128),
    RGB(0, 0, 0),       RGB(128, 128, 0),   RGB(128, 128, 64),  RGB(128, 128, 128),
    RGB(64, 128, 128),  RGB(192, 192, 192), RGB(64, 0, 64),     RGB(255, 255, 255),
};

constexpr DWORD kStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
// Owner-drawn buttons show no colour of their own; each one sends WM_DRAWITEM, which Draw answers.
constexpr DWORD kSwatch = BS_OWNERDRAW | WS_TABSTOP;
constexpr DWORD kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;

std::vector<user::DialogItemTemplate> Items() {
  std::vector<user::DialogItemTemplate> items;
  items.push_back({"STATIC", "&Basic Colors:", -1, SS_LEFT, 4, 4, 140, 9});
  // Eight to a row, 18 units apart across and 14 down: i = 13 is column 5 of row 1, at x = 94, y =
  // 28. The custom swatches below use the same grid from y = 112.
  for (int i = 0; i < kBasic; ++i)
    items.push_back({"BUTTON", "", kColorBasicFirst + i, kSwatch, static_cast<short>(4 + 18 * (i % 8)),
                     static_cast<short>(14 + 14 * (i / 8)), 14, 11});
  items.push_back({"STATIC", "&Custom Colors:", -1, SS_LEFT, 4, 102, 140, 9});
  for (int i = 0; i < kCustom; ++i)
    items.push_back({"BUTTON", "", kColorCustomFirst + i, kSwatch, static_cast<short>(4 + 18 * (i % 8)),
                     static_cast<short>(112 + 14 * (i / 8)), 14, 11});
  items.push_back({"BUTTON", "", COLOR_CURRENT, BS_OWNERDRAW, 152, 14, 40, 26});
  items.push_back({"STATIC", "&Red:", -1, SS_RIGHT, 150, 48, 24, 9});
  items.push_back({"EDIT", "", COLOR_RED, kEdit, 176, 46, 22, 12});
  items.push_back({"STATIC", "&Green:", -1, SS_RIGHT, 150, 62, 24, 9});
  items.push_back({"EDIT", "", COLOR_GREEN, kEdit, 176, 60, 22, 12});
  items.push_back({"STATIC", "Bl&ue:", -1, SS_RIGHT, 150, 76, 24, 9});
  items.push_back({"EDIT", "", COLOR_BLUE, kEdit, 176, 74, 22, 12});
  items.push_back({"BUTTON", "&Add to Custom Colors", COLOR_ADD, BS_PUSHBUTTON | WS_TABSTOP, 150, 92, 92, 14});
  items.push_back({"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 4, 146, 44, 14});
  items.push_back({"BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 52, 146, 44, 14});
  // Help is part of the template in every case; Prepare hides it when the caller did not ask for
  // it.
  items.push_back({"BUTTON", "&Help", psh15, BS_PUSHBUTTON | WS_TABSTOP, 100, 146, 44, 14});
  return items;
}

void RegisterTemplate() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The items, the template and the table are static, so they outlive this call and stay in
    // place for later dialogs. call_once keeps a second ChooseColor, on whatever thread, from
    // registering them again.
    static const std::vector<user::DialogItemTemplate> items = Items();
    static const user::DialogTemplate dialog{kStyle, 20, 20, 248, 164, "Color", items, "Helv", 8};
    static const user::DialogResource table[] = {{0, "ChooseColor", &dialog}};
    user::RegisterDialogTable(Module(), table);
  });
}

struct ColorDialog {
  CHOOSECOLOR* cc = nullptr;
  COLORREF current = 0;
  std::array<COLORREF, kCustom> custom{};
  // The custom slot that the next Add overwrites. It starts at 0 for each dialog, whether or not
  // that slot already holds a colour.
  int nextCustom = 0;
  bool filled = false;
  bool settingFields = false;  // the fields are being written, not typed

  // The flag decides, not the pointer: a value in lpfnHook is ignored unless CC_ENABLEHOOK is set.
  commdlg::detail::HookProc Hook() const { return (cc->Flags & CC_ENABLEHOOK) ? cc->lpfnHook : nullptr; }
  LPARAM Record() const { return reinterpret_cast<LPARAM>(cc); }
  void Init(HWND hDlg);
  BOOL Handle(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
};

// Maps a control id to the colour it shows, for both painting and clicking. Nothing comes back for
// an id that is not a swatch, which lets Command go on to its other controls.
std::optional<COLORREF> SwatchColor(const ColorDialog& d, int id) {
  if (id >= kColorBasicFirst && id < kColorBasicFirst + kBasic) return kBasicColors[static_cast<std::size_t>(id - kColorBasicFirst)];
  if (id >= kColorCustomFirst && id < kColorCustomFirst + kCustom) return d.custom[static_cast<std::size_t>(id - kColorCustomFirst)];
  if (id == COLOR_CURRENT) return d.current;
  return std::nullopt;
}

void ShowCurrent(HWND hDlg, ColorDialog& d) {
  // Setting an edit's text sends EN_CHANGE before the call returns. Without this flag, going from
  // black to 255, 128, 0 would read the fields back as 255, 0, 0 after the first write, and the
  // new green would be lost from d.current before it was shown.
  d.settingFields = true;
  SetDlgItemInt(hDlg, COLOR_RED, GetRValue(d.current), FALSE);
  SetDlgItemInt(hDlg, COLOR_GREEN, GetGValue(d.current), FALSE);
  SetDlgItemInt(hDlg, COLOR_BLUE, GetBValue(d.current), FALSE);
  d.settingFields = false;
  InvalidateRect(GetDlgItem(hDlg, COLOR_CURRENT), nullptr, TRUE);
}

// A component's field: 0 to 255, or nothing.
std::optional<BYTE> Component(HWND hDlg, int id) {
  char text[8] = {};
  GetDlgItemText(hDlg, id, text, sizeof text);
  const char* end = text + std::strlen(text);
  unsigned v = 0;
  const auto [p, ec] = std::from_chars(text, end, v);
  // The whole text must be digits: from_chars stops at the first other character, so "12a" leaves
  // p short of end, and a blank field, a sign or a leading space fails outright. "255" passes and
  // "256" does not.
  if (ec != std::errc() || p != end || text == end || v > 255) return std::nullopt;
  return static_cast<BYTE>(v);
}

bool TakeFields(HWND hDlg, ColorDialog& d) {
  const auto r = Component(hDlg, COLOR_RED), g = Component(hDlg, COLOR_GREEN), b = Component(hDlg, COLOR_BLUE);
  // All three or none: while one field is blank or out of range, d.current keeps the last colour
  // that was complete. The fields are not rewritten here, so the text being typed is left alone.
  if (!r || !g || !b) return false;
  d.current = RGB(*r, *g, *b);
  InvalidateRect(GetDlgItem(hDlg, COLOR_CURRENT), nullptr, TRUE);
  return true;
}

void Prepare(HWND hDlg, ColorDialog& d) {
  ShowCurrent(hDlg, d);
  if (!(d.cc->Flags & CC_SHOWHELP)) ShowWindow(GetDlgItem(hDlg, psh15), SW_HIDE);
}

void Draw(const ColorDialog& d, const DRAWITEMSTRUCT& di) {
  const auto color = SwatchColor(d, static_cast<int>(di.CtlID));
  if (!color) return;
  HBRUSH brush = CreateSolidBrush(*color);
  FillRect(di.hDC, &di.rcItem, brush);
  // The brush is made for each paint and must be deleted each time, or every repaint would leak
  // one. The black stock brush below belongs to the system and needs no delete.
  DeleteObject(brush);
  FrameRect(di.hDC, &di.rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

BOOL Command(HWND hDlg, ColorDialog& d, int id, UINT code) {
  // COLOR_CURRENT has a colour too but is left out, because choosing it would change nothing.
  if (const auto color = SwatchColor(d, id); color && id != COLOR_CURRENT) {
    d.current = *color;
    ShowCurrent(hDlg, d);
    return TRUE;
  }
  switch (id) {
    case COLOR_RED:
    case COLOR_GREEN:
    case COLOR_BLUE:
      // A half-typed value is no error yet, so the result is dropped; OK is where the user is
      // told.
      if (code == EN_CHANGE && !d.settingFields) (void)TakeFields(hDlg, d);
      return TRUE;
    case COLOR_ADD:
      if (!TakeFields(hDlg, d)) return TRUE;
      // Slots are filled in turn and wrap: after slot 15 the next Add overwrites slot 0. Fields
      // that do not parse add nothing and leave nextCustom as it was.
      d.custom[static_cast<std::size_t>(d.nextCustom)] = d.current;
      InvalidateRect(GetDlgItem(hDlg, kColorCustomFirst + d.nextCustom), nullptr, TRUE);
      d.nextCustom = (d.nextCustom + 1) % kCustom;
      return TRUE;
    case IDOK:
      // The fields are read again because d.current may be older than what they show: blank the
      // red field and it still holds the previous colour. On failure the dialog stays open.
      if (!TakeFields(hDlg, d)) {
        MessageBox(hDlg, "Red, green and blue each take a number from 0 to 255.", "Color", MB_OK | MB_ICONEXCLAMATION);
        return TRUE;
      }
      EndDialog(hDlg, IDOK);
      return TRUE;
    case IDCANCEL: EndDialog(hDlg, IDCANCEL); return TRUE;
    default: return FALSE;
  }
}

void ColorDialog::Init(HWND hDlg) { Prepare(hDlg, *this); }

BOOL ColorDialog::Handle(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DRAWITEM) {
    if (const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)) Draw(*this, *di);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  return Command(hDlg, *this, commdlg::detail::CommandId(wParam), commdlg::detail::CommandCode(lParam));
}

BOOL ColorDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  return commdlg::detail::DialogProc<ColorDialog>(hDlg, msg, wParam, lParam, "MdColorDialog");
}

}  // namespace

BOOL ChooseColor(CHOOSECOLOR* lpcc) {
  DWORD& error = commdlg::detail::TaskError();
  // Cleared first, so that after a FALSE the caller can tell Cancel, which leaves 0, from a
  // failure.
  error = 0;
  if (lpcc == nullptr || lpcc->lStructSize != sizeof(CHOOSECOLOR)) {
    error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (lpcc->lpCustColors == nullptr) {
    error = CDERR_INITIALIZATION;
    return FALSE;
  }
  RegisterTemplate();
  ColorDialog d;
  d.cc = lpcc;
  // The mask keeps the three colour bytes and drops the top one: 0x01FF8040 becomes 0x00FF8040.
  // Without CC_RGBINIT the dialog starts at black.
  d.current = (lpcc->Flags & CC_RGBINIT) ? lpcc->rgbResult & 0x00FFFFFF : RGB(0, 0, 0);
  // Add works on this copy, so Cancel leaves the caller's custom colours as they were.
  std::copy_n(lpcc->lpCustColors, kCustom, d.custom.begin());
  const bool own = (lpcc->Flags & CC_ENABLETEMPLATE) != 0;
  // d lives on this stack frame and is passed by address, so it has to outlast the dialog; its
  // fields are read back after the run.
  const int result = commdlg::detail::RunWithState(&d, own ? lpcc->hInstance : Module(),
                                                   own ? lpcc->lpTemplateName : "ChooseColor", lpcc->hwndOwner,
                                                   &ColorDlgProc);
  // Negative results are failures, and -2 is told apart as a template that was not found. Both
  // then return FALSE below, since neither equals IDOK.
  if (result == -2) error = CDERR_FINDRESFAILURE;
  else if (result < 0) error = CDERR_INITIALIZATION;
  if (result != IDOK) return FALSE;
  lpcc->rgbResult = d.current;
  std::copy(d.custom.begin(), d.custom.end(), lpcc->lpCustColors);
  return TRUE;
}
