// The open and save dialogs: the folder's files by the chosen type, its
// sub-folders and the drives (through LB_DIR and CB_DIR), the name typed
// or picked, and the checks the flags ask for before the dialog ends.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/commdlg/commdlg.h"
#include "platform/commdlg/commdlg_impl.h"
#include "platform/kernel/dosfile.h"
#include "platform/kernel/drives.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/task.h"
#include "platform/kernel/winpath.h"

namespace {

namespace fs = std::filesystem;

using commdlg::detail::Bounded;
using commdlg::detail::Module;

constexpr DWORD kDialogStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
// LBS_NOTIFY is what makes the list send the selection and double-click codes that Command acts
// on; without it a picked file never reaches the name field.
constexpr DWORD kFileList = LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP;

// One item table serves the open and save templates, so they can't drift apart in ids or layout.
// Only the file list's style varies, and the controls the code addresses must keep the ids from
// commdlg.h.
#define MD_FILE_ITEMS(fileListStyle)                                                          \
  {"STATIC", "File &Name:", stc3, SS_LEFT, 6, 6, 76, 9},                                      \
      {"EDIT", "", edt1, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 6, 16, 90, 12},             \
      {"LISTBOX", "", lst1, fileListStyle, 6, 32, 90, 68},                                    \
      {"STATIC", "&Directories:", -1, SS_LEFT, 110, 6, 92, 9},                                \
      {"STATIC", "", stc1, SS_LEFT | SS_NOPREFIX, 110, 18, 92, 9},                            \
      {"LISTBOX", "", lst2, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 110, 32, 92, 68}, \
      {"STATIC", "List Files of &Type:", stc2, SS_LEFT, 6, 104, 90, 9},                       \
      {"COMBOBOX", "", cmb1, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 6, 114, 90, 36},     \
      {"STATIC", "Dri&ves:", stc4, SS_LEFT, 110, 104, 92, 9},                                 \
      {"COMBOBOX", "", cmb2, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 110, 114, 92, 68}, \
      {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 208, 6, 50, 14},                  \
      {"BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 208, 24, 50, 14},            \
      {"BUTTON", "&Help", psh15, BS_PUSHBUTTON | WS_TABSTOP, 208, 46, 50, 14},                \
  {                                                                                           \
    "BUTTON", "&Read Only", chx1, BS_AUTOCHECKBOX | WS_TABSTOP, 208, 68, 50, 12               \
  }

constexpr user::DialogItemTemplate kOneFile[] = {MD_FILE_ITEMS(kFileList)};
// The extended-selection list goes with OFN_ALLOWMULTISELECT: NameFromList then asks for a set of
// selected items, while a plain list is asked for its one current item.
constexpr user::DialogItemTemplate kManyFiles[] = {MD_FILE_ITEMS(kFileList | LBS_EXTENDEDSEL)};
#undef MD_FILE_ITEMS

const user::DialogTemplate kOpen{kDialogStyle | DS_SETFONT, 36, 24, 264, 134, "Open", kOneFile, "Helv", 8};
const user::DialogTemplate kOpenMulti{kDialogStyle | DS_SETFONT, 36, 24, 264, 134, "Open", kManyFiles, "Helv", 8};
const user::DialogTemplate kSave{kDialogStyle | DS_SETFONT, 36, 24, 264, 134, "Save As", kOneFile, "Helv", 8};
// Run picks templates by these names, so a name changed here must change there too.
const user::DialogResource kTemplates[] = {
    {0, "FileOpen", &kOpen}, {0, "FileOpenMulti", &kOpenMulti}, {0, "FileSave", &kSave}};

// The once_flag is shared by the whole process, so the table is registered a single time however
// many dialogs are run.
void RegisterTemplates() {
  static std::once_flag once;
  std::call_once(once, [] { user::RegisterDialogTable(Module(), kTemplates); });
}

constexpr char kProp[] = "MdFileDialog";
// Caps the walk through the caller's filter text, so a list without its closing NUL stops after 64
// pairs at the latest.
constexpr std::size_t kMaxFilters = 64;

// The state of one running dialog. It lives on Run's stack, and the window holds only a pointer to
// it, so it must outlast the DialogBoxParam call. The caller's record is used in place through
// ofn, not copied.
struct FileDialog {
  OPENFILENAME* ofn = nullptr;
  bool save = false;
  // Absolute, Fill and Enter append names straight to this text, so whatever sets it must keep the
  // trailing separator.
  std::string folder;  // a system path that ends in a separator
  // May hold several patterns separated by semicolons, such as "*.TXT;*.DOC"; Fill splits them.
  std::string spec = "*.*";
  // Pairs of description and pattern in the order of the items of cmb1, which is unsorted, so an
  // item's index is also the index here. nFilterIndex is that index plus 1.
  std::vector<std::pair<std::string, std::string>> filters;
  DWORD error = 0;
  bool filled = false;  // WM_INITDIALOG was handled (a hook may hand it back once more)

  // Both the flag and the pointer count: a hook left in the record without OFN_ENABLEHOOK is not
  // called.
  commdlg::detail::HookProc Hook() const { return (ofn->Flags & OFN_ENABLEHOOK) ? ofn->lpfnHook : nullptr; }
  LPARAM Record() const { return reinterpret_cast<LPARAM>(ofn); }
  void Init(HWND hDlg);
  BOOL Handle(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
// Follows the style the path already has: a path with a backslash anywhere gets a backslash, any
// other gets '/'.
char SeparatorOf(const std::string& path) { return path.find('\\') != std::string::npos ? '\\' : '/'; }
bool HasWildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Where the name part of a path starts.
std::size_t NameStart(const std::string& path) {
  // The colon counts as a separator so that "C:A.TXT" gives 2, the name after the drive.
  // "C:\DOCS\A.TXT" gives 8, and a path that ends in a separator gives its own length, an empty
  // name.
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? 0 : cut + 1;
}

// Empty when the path can't be resolved to a host path; IsFolder and IsFile then answer false, as
// for something that doesn't exist.
std::optional<fs::path> HostOf(const std::string& systemPath) {
  const auto host = kernel::ResolvePath(systemPath);
  if (!host) return std::nullopt;
  return fs::path(*host);
}

bool IsFolder(const std::string& systemPath) {
  // Passing an error_code makes a failed disk query come back as false instead of throwing out of
  // the dialog procedure.
  std::error_code ec;
  const auto host = HostOf(systemPath);
  return host && fs::is_directory(*host, ec);
}

bool IsFile(const std::string& systemPath) {
  std::error_code ec;
  const auto host = HostOf(systemPath);
  return host && fs::is_regular_file(*host, ec);
}

// Leaves a path that already ends in either separator alone; an empty one becomes "/".
std::string WithSeparator(std::string folder) {
  if (folder.empty() || !IsSeparator(folder.back())) folder.push_back(SeparatorOf(folder));
  return folder;
}

// The task's current folder, as a drive path when a drive holds it.
std::string CurrentFolder() {
  const std::string cwd = kernel::CurrentHostFolder();
  if (const auto drive = kernel::DrivePathOf(cwd)) return WithSeparator(*drive);
  return WithSeparator(cwd);
}

// A name typed in the dialog as a system path: from a drive or the root as
// it is, else inside the folder listed.
std::string Absolute(const FileDialog& d, const std::string& name) {
  // The name must not be empty, since front() is read unchecked; Words yields no empty entries. A
  // name such as "C:A.TXT" counts as rooted and is passed on unchanged.
  const bool rooted = IsSeparator(name.front()) || (name.size() >= 2 && name[1] == ':');
  return rooted ? name : d.folder + name;
}

// Each step moves past a text and its NUL. In "Text\0*.TXT\0\0" the first step goes 5 bytes to the
// pattern, the next 6 bytes to the closing NUL, which ends the loop. A description with no pattern
// after it ends the parse and is dropped.
void ParseFilters(FileDialog& d) {
  const char* p = d.ofn->lpstrFilter;
  while (p != nullptr && *p != '\0' && d.filters.size() < kMaxFilters) {
    std::string description = Bounded(p, 256);
    p += description.size() + 1;
    if (*p == '\0') break;
    std::string pattern = Bounded(p, 256);
    p += pattern.size() + 1;
    d.filters.emplace_back(std::move(description), std::move(pattern));
  }
}

// The file list, the folder list, the folder's text and the drives.
void Fill(HWND hDlg, const FileDialog& d) {
  SetDlgItemText(hDlg, stc1, d.folder.c_str());
  // LB_DIR adds to what the list holds, so the list is emptied once, before the loop, and the
  // patterns then accumulate in it.
  SendDlgItemMessage(hDlg, lst1, LB_RESETCONTENT, 0, 0);
  std::size_t from = 0;
  while (from <= d.spec.size()) {
    // For "*.TXT;*.DOC" the first round takes 0 to 5, the second 6 to 11, and from becomes 12,
    // past the size of 11, which ends the loop. Empty parts, as after a final semicolon, are
    // skipped.
    const std::size_t to = std::min(d.spec.find(';', from), d.spec.size());
    const std::string part = d.spec.substr(from, to - from);
    if (!part.empty()) {
      const std::string pattern = d.folder + part;
      SendDlgItemMessage(hDlg, lst1, LB_DIR, DDL_READWRITE | DDL_READONLY, reinterpret_cast<LPARAM>(pattern.c_str()));
    }
    from = to + 1;
  }
  SendDlgItemMessage(hDlg, lst2, LB_RESETCONTENT, 0, 0);
  const std::string all = d.folder + "*.*";
  // DDL_EXCLUSIVE keeps ordinary files out, so the list holds folders alone; the drive list below
  // uses it the same way.
  SendDlgItemMessage(hDlg, lst2, LB_DIR, DDL_DIRECTORY | DDL_EXCLUSIVE, reinterpret_cast<LPARAM>(all.c_str()));
  SendDlgItemMessage(hDlg, cmb2, CB_RESETCONTENT, 0, 0);
  SendDlgItemMessage(hDlg, cmb2, CB_DIR, DDL_DRIVES | DDL_EXCLUSIVE, reinterpret_cast<LPARAM>("*.*"));
  // Shows the current drive in the list: "C:\DOCS\" looks for the entry "[-c-]", whose letter is
  // lower case. A folder without a drive letter selects nothing.
  if (d.folder.size() >= 2 && d.folder[1] == ':') {
    const char letter = static_cast<char>(kernel::AnsiLowerChar(static_cast<BYTE>(d.folder[0])));
    const std::string entry = std::string("[-") + letter + "-]";
    SendDlgItemMessage(hDlg, cmb2, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(entry.c_str()));
  }
}

// A list entry of a folder ("[..]", "[name]") or a drive ("[-c-]").
void Enter(FileDialog& d, const std::string& entry) {
  if (entry.size() < 3 || entry.front() != '[' || entry.back() != ']') return;
  const std::string inner = entry.substr(1, entry.size() - 2);
  std::string next;
  if (inner.size() == 3 && inner[0] == '-' && inner[2] == '-') {
    next = std::string(1, static_cast<char>(kernel::AnsiUpperChar(static_cast<BYTE>(inner[1])))) + ":\\";
  } else if (inner == "..") {
    // The trailing separator goes first, or the search would find that one: "C:\DOCS\SUB\" becomes
    // "C:\DOCS\SUB", then "C:\DOCS\". At "C:\" only "C:" is left, no separator is found and the
    // folder stays.
    std::string f = d.folder.substr(0, d.folder.size() - 1);
    const std::size_t cut = f.find_last_of("\\/");
    if (cut == std::string::npos) return;
    next = f.substr(0, cut + 1);
  } else {
    next = WithSeparator(d.folder + inner);
  }
  // A folder or drive that can't be reached leaves the old folder in place, and the caller's Fill
  // then shows that one again.
  if (IsFolder(next)) d.folder = next;
}

std::string ListText(HWND list, int index) {
  // An index of -1, when nothing is selected, makes the length negative and gives an empty text.
  // The buffer has one byte more for the NUL, cut off again below.
  const auto n = SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (n < 0) return {};
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<std::size_t>(n));
  return s;
}

// The picked file (or files, separated by blanks) into the name field.
void NameFromList(HWND hDlg, const FileDialog& d) {
  HWND list = GetDlgItem(hDlg, lst1);
  std::string names;
  if (d.ofn->Flags & OFN_ALLOWMULTISELECT) {
    // A list without multiple selection answers with a negative error value; the clamp below turns
    // that into no names.
    const auto count = SendMessage(list, LB_GETSELCOUNT, 0, 0);
    std::vector<int> picked(static_cast<std::size_t>(std::max<LRESULT>(count, 0)));
    if (!picked.empty())
      SendMessage(list, LB_GETSELITEMS, picked.size(), reinterpret_cast<LPARAM>(picked.data()));
    // Blanks join the names because OnOK splits the field at blanks again.
    for (int i : picked) names += (names.empty() ? "" : " ") + ListText(list, i);
  } else {
    names = ListText(list, static_cast<int>(SendMessage(list, LB_GETCURSEL, 0, 0)));
  }
  // With nothing picked, what the user typed stays.
  if (!names.empty()) SetDlgItemText(hDlg, edt1, names.c_str());
}

// Message boxes borrow the dialog's own title, so they follow a title given in lpstrTitle.
std::string Caption(HWND hDlg) {
  char text[128] = {};
  GetWindowText(hDlg, text, sizeof text);
  return text;
}

// True only when the user pressed the button given in yes. The focus goes back to the name field
// in every case, ready for a correction.
bool Warn(HWND hDlg, const std::string& text, UINT type = MB_OK | MB_ICONEXCLAMATION, int yes = IDOK) {
  const int answer = MessageBox(hDlg, text.c_str(), Caption(hDlg).c_str(), type);
  SetFocus(GetDlgItem(hDlg, edt1));
  return answer == yes;
}

// Runs of blanks count as one break and blanks at the ends are ignored, so no word is empty; a
// field of blanks gives an empty list.
std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t start = s.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    const std::size_t end = std::min(s.find(' ', start), s.size());
    out.push_back(s.substr(start, end - start));
    at = end;
  }
  return out;
}

// The checks of the flags for one file; false (after telling the user)
// when the dialog must stay.
bool Acceptable(HWND hDlg, const FileDialog& d, const std::string& full) {
  const DWORD f = d.ofn->Flags;
  const std::string folder = full.substr(0, NameStart(full));
  // OFN_FILEMUSTEXIST also brings the folder check, so a wrong folder is reported as such before
  // the missing file would be.
  if ((f & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !folder.empty() && !IsFolder(folder)) {
    Warn(hDlg, full + "\nPath does not exist.\nPlease verify the correct path was given.");
    return false;
  }
  const bool exists = IsFile(full);
  if ((f & OFN_FILEMUSTEXIST) && !exists) {
    Warn(hDlg, full + "\nFile not found.\nPlease verify the correct filename was given.");
    return false;
  }
  // The question comes last in the condition, so it is asked only for a save over an existing file
  // with the flag set; any answer but Yes keeps the dialog open.
  if (d.save && (f & OFN_OVERWRITEPROMPT) && exists &&
      !Warn(hDlg, full + " already exists.\nDo you want to replace it?", MB_YESNO | MB_ICONEXCLAMATION, IDYES))
    return false;
  return true;
}

std::string WithDefaultExtension(const FileDialog& d, std::string full) {
  const std::string ext = Bounded(d.ofn->lpstrDefExt, 8);
  // The search starts at the name, so a dot in a folder doesn't count: "C:\V1.0\REPORT" with "TXT"
  // becomes "C:\V1.0\REPORT.TXT". A name typed as "REPORT." has its dot and stays as it is.
  if (!ext.empty() && full.find('.', NameStart(full)) == std::string::npos) full += "." + ext;
  return full;
}

// The answer into the caller's buffers; false when it does not fit.
bool Answer(HWND hDlg, FileDialog& d, const std::string& result, std::size_t nameAt) {
  OPENFILENAME& o = *d.ofn;
  // nMaxFile includes the NUL. When the answer is too long, the first two bytes of the buffer get
  // the size needed as a WORD, capped at 65535, provided the buffer has room for two bytes.
  if (result.size() + 1 > o.nMaxFile) {
    if (o.nMaxFile >= 2) {
      const WORD need = static_cast<WORD>(std::min<std::size_t>(result.size() + 1, 0xFFFF));
      std::memcpy(o.lpstrFile, &need, sizeof need);
    }
    d.error = FNERR_BUFFERTOOSMALL;
    return false;
  }
  std::memcpy(o.lpstrFile, result.c_str(), result.size() + 1);
  // For "C:\DOCS\A.TXT" the name starts at 8, the dot is at 9 and the extension offset is 10; 0
  // stands for no dot.
  o.nFileOffset = static_cast<WORD>(std::min<std::size_t>(nameAt, 0xFFFF));
  const std::size_t dot = result.find('.', nameAt);
  o.nFileExtension = static_cast<WORD>(dot == std::string::npos ? 0 : std::min<std::size_t>(dot + 1, 0xFFFF));
  if (o.lpstrFileTitle != nullptr && o.nMaxFileTitle > 0)
    kernel::CopyCut(o.lpstrFileTitle, o.nMaxFileTitle, result.substr(nameAt));
  // Both flags may be set from the caller's input, so they are cleared before the result is put
  // in.
  o.Flags &= ~(OFN_READONLY | OFN_EXTENSIONDIFFERENT);
  if (IsDlgButtonChecked(hDlg, chx1)) o.Flags |= OFN_READONLY;
  const std::string def = Bounded(o.lpstrDefExt, 8);
  if (!def.empty() && (dot == std::string::npos || !kernel::SameNameNoCase(result.substr(dot + 1), def)))
    o.Flags |= OFN_EXTENSIONDIFFERENT;
  return true;
}

// Reads the field and either ends the dialog or keeps it open: an empty field beeps, a pattern or
// a folder refills the lists, and a file name must pass Acceptable first.
void OnOK(HWND hDlg, FileDialog& d) {
  char buf[1024] = {};
  GetDlgItemText(hDlg, edt1, buf, sizeof buf);
  const std::vector<std::string> names = Words(buf);
  if (names.empty()) {
    MessageBeep(0);
    return;
  }
  const bool many = (d.ofn->Flags & OFN_ALLOWMULTISELECT) && names.size() > 1;
  if (!many) {
    const std::string full = Absolute(d, names[0]);
    // Patterns are handled before any check for existence, since they name no file.
    // "C:\DOCS\*.TXT" moves to that folder and lists "*.TXT"; if the folder doesn't exist, the
    // pattern applies to the current one.
    if (HasWildcards(names[0])) {  // a new pattern, perhaps in another folder
      const std::string folder = full.substr(0, NameStart(full));
      if (IsFolder(folder)) d.folder = WithSeparator(folder);
      d.spec = full.substr(NameStart(full));
      Fill(hDlg, d);
      SetDlgItemText(hDlg, edt1, d.spec.c_str());
      return;
    }
    if (IsFolder(full)) {
      d.folder = WithSeparator(full);
      Fill(hDlg, d);
      SetDlgItemText(hDlg, edt1, d.spec.c_str());
      return;
    }
    // The extension is added before the checks, so they and the overwrite question concern the
    // name that will be returned. Folders were dealt with above, with the name exactly as typed.
    const std::string chosen = WithDefaultExtension(d, full);
    if (!Acceptable(hDlg, d, chosen)) return;
    // A buffer that is too small ends the dialog too, with IDABORT; Answer has set d.error, which
    // Run passes on.
    EndDialog(hDlg, Answer(hDlg, d, chosen, NameStart(chosen)) ? IDOK : IDABORT);
    return;
  }
  // Many names: the folder, then each name, separated by blanks.
  for (const std::string& n : names) {
    // Acceptable tells the user itself, so only a name with a folder part needs the message here.
    // One bad name keeps the whole dialog open.
    if (NameStart(n) != 0 || !Acceptable(hDlg, d, d.folder + n)) {
      if (NameStart(n) != 0) Warn(hDlg, n + "\nOnly names of files in the folder listed can be chosen together.");
      return;
    }
  }
  std::string folder = d.folder;
  if (folder.size() > 3) folder.pop_back();  // "C:\" keeps its separator
  // From "C:\DOCS\" with two names comes "C:\DOCS A.TXT B.TXT", and the name offset passed on is 7
  // + 1 = 8, the first name.
  std::string result = folder;
  for (const std::string& n : names) result += " " + n;
  EndDialog(hDlg, Answer(hDlg, d, result, folder.size() + 1) ? IDOK : IDABORT);
}

// The order matters: the filter sets the pattern, a pattern in lpstrFile may replace it, and Fill
// comes last because it needs both the folder and the pattern.
void Prepare(HWND hDlg, FileDialog& d) {
  OPENFILENAME& o = *d.ofn;
  if (o.lpstrTitle != nullptr) SetWindowText(hDlg, Bounded(o.lpstrTitle, 256).c_str());
  ParseFilters(d);
  for (const auto& f : d.filters)
    SendDlgItemMessage(hDlg, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.first.c_str()));
  if (!d.filters.empty()) {
    // Turns the 1-based index into a position and keeps it in range: 0 and 1 give the first
    // filter, and 9 with three filters gives the last, position 2.
    const std::size_t at = std::clamp<std::size_t>(o.nFilterIndex == 0 ? 0 : o.nFilterIndex - 1, 0, d.filters.size() - 1);
    SendDlgItemMessage(hDlg, cmb1, CB_SETCURSEL, at, 0);
    d.spec = d.filters[at].second;
  }
  // Reading stops at nMaxFile, so a buffer without a NUL is not read past its end.
  const std::string first = Bounded(o.lpstrFile, o.nMaxFile);
  const std::string initialDir = Bounded(o.lpstrInitialDir, 260);
  const std::string firstFolder = first.substr(0, NameStart(first));
  // lpstrInitialDir wins over a folder in lpstrFile; either is used only if it exists, else the
  // task's current folder is listed.
  if (!initialDir.empty() && IsFolder(initialDir)) d.folder = WithSeparator(initialDir);
  else if (!firstFolder.empty() && IsFolder(firstFolder)) d.folder = WithSeparator(firstFolder);
  else d.folder = CurrentFolder();
  std::string name = first.substr(NameStart(first));
  // A pattern in lpstrFile beats the one of the chosen filter. With no name at all the field shows
  // the pattern, so OK just lists again.
  if (HasWildcards(name)) d.spec = name;
  if (name.empty()) name = d.spec;
  // Leaves room for the NUL: nMaxFile 13 allows 12 characters. The upper bound of 1023 fits OnOK's
  // 1024-byte buffer, and the lower bound keeps the limit from being 0, which an edit control
  // takes as its default maximum.
  SendDlgItemMessage(hDlg, edt1, EM_LIMITTEXT, std::min<DWORD>(std::max<DWORD>(o.nMaxFile, 2) - 1, 1023), 0);
  SetDlgItemText(hDlg, edt1, name.c_str());
  if (!(o.Flags & OFN_SHOWHELP)) ShowWindow(GetDlgItem(hDlg, psh15), SW_HIDE);
  if (o.Flags & OFN_HIDEREADONLY) ShowWindow(GetDlgItem(hDlg, chx1), SW_HIDE);
  // Set even when the box is hidden, because Answer reads the box back into OFN_READONLY.
  CheckDlgButton(hDlg, chx1, (o.Flags & OFN_READONLY) ? 1 : 0);
  Fill(hDlg, d);
}

// TRUE means the control is one of the dialog's own, even when the notification is ignored; other
// ids get FALSE.
BOOL Command(HWND hDlg, FileDialog& d, int id, UINT code) {
  switch (id) {
    case IDOK: OnOK(hDlg, d); return TRUE;
    case IDCANCEL: EndDialog(hDlg, IDCANCEL); return TRUE;
    case lst1:
      // A double click must copy the name first, because OnOK reads the name field and not the
      // list.
      if (code == LBN_SELCHANGE || code == LBN_DBLCLK) NameFromList(hDlg, d);
      if (code == LBN_DBLCLK) OnOK(hDlg, d);
      return TRUE;
    case lst2:
    case cmb2: {
      const bool folders = id == lst2;
      // Folders open on a double click, so a single click can move through the list; a drive is
      // entered as soon as it is selected.
      if (code != (folders ? LBN_DBLCLK : CBN_SELCHANGE)) return TRUE;
      HWND list = GetDlgItem(hDlg, id);
      const auto sel = SendMessage(list, folders ? LB_GETCURSEL : CB_GETCURSEL, 0, 0);
      char text[300] = {};
      // The messages that fetch the text take no buffer size, so the length is checked first: 299
      // characters and the NUL are the most that fit.
      if (sel < 0 || SendMessage(list, folders ? LB_GETTEXTLEN : CB_GETLBTEXTLEN, sel, 0) >= static_cast<LRESULT>(sizeof text))
        return TRUE;
      SendMessage(list, folders ? LB_GETTEXT : CB_GETLBTEXT, sel, reinterpret_cast<LPARAM>(text));
      Enter(d, text);
      Fill(hDlg, d);
      return TRUE;
    }
    case cmb1: {
      if (code != CBN_SELCHANGE) return TRUE;
      const auto sel = SendDlgItemMessage(hDlg, cmb1, CB_GETCURSEL, 0, 0);
      if (sel < 0 || static_cast<std::size_t>(sel) >= d.filters.size()) return TRUE;
      d.spec = d.filters[static_cast<std::size_t>(sel)].second;
      // The record takes the new index at once, not at OK; the third item, position 2, is stored
      // as 3.
      d.ofn->nFilterIndex = static_cast<DWORD>(sel + 1);
      Fill(hDlg, d);
      SetDlgItemText(hDlg, edt1, d.spec.c_str());
      return TRUE;
    }
    default: return FALSE;
  }
}

// DialogProc calls this once per dialog, guarded by filled, and before the hook sees
// WM_INITDIALOG, so a hook can change what was filled in.
void FileDialog::Init(HWND hDlg) { Prepare(hDlg, *this); }

BOOL FileDialog::Handle(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_COMMAND) return FALSE;
  return Command(hDlg, *this, commdlg::detail::CommandId(wParam), commdlg::detail::CommandCode(lParam));
}

BOOL FileDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  return commdlg::detail::DialogProc<FileDialog>(hDlg, msg, wParam, lParam, kProp);
}

// Returns TRUE only for IDOK without an error. The task's error is cleared first, so a code from
// an earlier dialog can't be taken for this one's.
BOOL Run(OPENFILENAME* o, bool save) {
  DWORD& error = commdlg::detail::TaskError();
  error = 0;
  if (o == nullptr || o->lStructSize != sizeof(OPENFILENAME)) {
    error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (o->lpstrFile == nullptr || o->nMaxFile == 0) {
    error = CDERR_INITIALIZATION;
    return FALSE;
  }
  RegisterTemplates();
  HINSTANCE inst = Module();
  LPCSTR name = save ? "FileSave" : (o->Flags & OFN_ALLOWMULTISELECT) ? "FileOpenMulti" : "FileOpen";
  // The caller's template replaces both the name and the module, since the name is looked up in
  // the module that registered it.
  if (o->Flags & OFN_ENABLETEMPLATE) {
    inst = o->hInstance;
    name = o->lpTemplateName;
  }
  FileDialog d;
  d.ofn = o;
  d.save = save;
  const int result = commdlg::detail::RunWithState(&d, inst, name, o->hwndOwner, &FileDlgProc);
  DWORD& after = commdlg::detail::TaskError();  // the dialog's run may have used it
  if (result == -2) {
    after = CDERR_FINDRESFAILURE;
    return FALSE;
  }
  if (result < 0) {
    after = CDERR_INITIALIZATION;
    return FALSE;
  }
  // Cancel leaves d.error at 0, which is how a caller tells it from a failure.
  after = d.error;
  return result == IDOK && d.error == 0;
}

}  // namespace

BOOL GetOpenFileName(OPENFILENAME* lpofn) { return Run(lpofn, false); }
BOOL GetSaveFileName(OPENFILENAME* lpofn) { return Run(lpofn, true); }
DWORD CommDlgExtendedError() { return commdlg::detail::TaskError(); }

namespace commdlg::detail {

// The code is kept per task, so dialogs of different tasks don't overwrite each other's result.
DWORD& TaskError() {
  struct Error {
    DWORD code = 0;
  };
  return kernel::TaskState<Error>().code;
}

// Holds a state only between RunWithState and the first message that reaches StateOf, which takes
// it out and ties it to the window.
void*& Pending() {
  struct Slot {
    void* state = nullptr;
  };
  return kernel::TaskState<Slot>().state;
}

int RunWithState(void* state, HINSTANCE module, LPCSTR name, HWND owner, DLGPROC proc) {
  // Looking the template up first keeps a missing one apart from other failures of DialogBoxParam,
  // and returns before anything is pending.
  if (name == nullptr || user::FindDialogTemplate(module, name) == nullptr) return -2;
  Pending() = state;
  const int result = DialogBoxParam(module, name, owner, proc, 0);
  // If no message took the state, the slot would still point to the caller's stack object, and the
  // task's next dialog could pick it up.
  Pending() = nullptr;
  return result;
}

}  // namespace commdlg::detail

short GetFileTitle(LPCSTR lpszFile, LPSTR lpszTitle, WORD cbBuf) {
  const std::string path = Bounded(lpszFile, 260);
  const std::string title = path.substr(NameStart(path));
  // A path that ends in a separator or colon has no name, and a pattern names no single file; both
  // count as bad.
  if (title.empty() || HasWildcards(title)) return -1;
  // "C:\DOCS\A.TXT" needs 6 bytes: a buffer of 5, or none, gets the answer 6 and nothing is
  // written.
  if (lpszTitle == nullptr || cbBuf < title.size() + 1) return static_cast<short>(title.size() + 1);
  std::memcpy(lpszTitle, title.c_str(), title.size() + 1);
  return 0;
}
