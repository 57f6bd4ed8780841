// The File menu: its commands, their common dialogs and hooks, the import
// of pictures onto the public meeting and Print's blank-page check.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/commdlg/commdlg.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/gmem.h"
#include "platform/kernel/task.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "platform/zntool/zntool.h"

#include "notebook/base/apperror.h"
#include "notebook/base/omfile.h"
#include "notebook/base/vxutil.h"
#include "notebook/model/dibutil.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/gannotat.h"
#include "notebook/model/objectid.h"
#include "notebook/model/page.h"
#include "notebook/model/picfile.h"
#include "notebook/protocol/omanager.h"
#include "notebook/res/resources.h"
#include "notebook/ui/basedlg.h"
#include "notebook/ui/importdlg.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxfile.h"
#include "notebook/ui/vxmain.h"

namespace {

constexpr UINT kIdsOpenTitle = 917;
constexpr UINT kIdsImportTitle = 918;
constexpr UINT kIdsSaveAsTitle = 919;
constexpr UINT kIdsMeetingFilter = 935;
constexpr UINT kIdsImportFilter = 936;
constexpr UINT kIdsImporting = 956;
constexpr UINT kIdsCaption = 857;
constexpr UINT kIdsUnknownExtension = 718;
constexpr UINT kIdsNoOpenPrivate = 732;
constexpr UINT kIdsNoSavePrivate = 733;
constexpr UINT kIdsIsMeetingFile = 734;
constexpr UINT kIdsNotMeetingFile = 735;
constexpr UINT kIdsBlankPages = 786;

constexpr DWORD kOpenFlags = OFN_FILEMUSTEXIST | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_SHOWHELP | OFN_HIDEREADONLY;
constexpr DWORD kImportFlags = OFN_FILEMUSTEXIST | OFN_ENABLEHOOK | OFN_SHOWHELP | OFN_HIDEREADONLY;
constexpr DWORD kSaveAsFlags = OFN_PATHMUSTEXIST | OFN_ENABLEHOOK | OFN_SHOWHELP | OFN_HIDEREADONLY;
static_assert(kOpenFlags == 0x1074 && kImportFlags == 0x1034 && kSaveAsFlags == 0x0834);

// Help topics of the commands (help mode) and of the dialogs.
constexpr UINT kHelpNew = 25105, kHelpOpen = 25110, kHelpImport = 25115, kHelpSave = 25120, kHelpSaveAs = 25125,
               kHelpPrint = 25130, kHelpPrintSetup = 25135, kHelpRecent = 25150;
constexpr UINT kHelpOpenDialog = 26110, kHelpSaveAsDialog = 26115, kHelpImportDialog = 26120;

constexpr UINT kStatusBoxStyle = 273;
constexpr WORD kEndEditAll = 0x5F;
constexpr std::size_t kFileBuffer = 260;

// The OPENFILENAME the Open dialog's hook keeps while the dialog runs.
struct FileHookState {
  OPENFILENAME* ofn = nullptr;
  bool mergePosted = false;  // the OK that Merge posted is still to come
};
FileHookState& HookState() { return kernel::TaskState<FileHookState>(); }

std::string Text(UINT id) { return LoadResString(AfxGetInstanceHandle(), id); }

// A filter string of the table: each '|' becomes the NUL between parts.
std::string LoadFilterString(UINT id) {
  std::string s = Text(id);
  for (char& c : s)
    if (c == '|') c = '\0';
  return s;
}

std::string ToOem(const std::string& ansi) {
  std::string s = ansi;
  if (!s.empty()) AnsiToOem(s.data(), s.data());
  return s;
}

// The record of one file dialog: zeroed, its size set, a 260-byte name
// buffer holding the first name. A first name is never offered cut short,
// where OK would take the shorter name: a path that does not fit offers
// only its file's name, and a file's name that does not fit offers none.
class FileDialogStruct {
 public:
  FileDialogStruct(HWND owner, const std::string& first) {
    try {
      m_file.assign(kFileBuffer, '\0');
    } catch (const std::bad_alloc&) {
      AppFatalError(2, kAppPromptMemory, "vxfile", 140);
    }
    std::string offered = first;
    if (offered.size() >= kFileBuffer) offered = NbFileTitle(offered);
    if (offered.size() >= kFileBuffer) offered.clear();
    offered.copy(m_file.data(), kFileBuffer - 1);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFile = m_file.data();
    ofn.nMaxFile = static_cast<DWORD>(kFileBuffer);
  }
  std::string Name() const { return std::string(m_file.data()); }
  OPENFILENAME ofn{};

 private:
  std::vector<char> m_file;
};

// Runs an Open-style dialog with the hook's record and a help context.
BOOL RunOpenDialog(OPENFILENAME& ofn, UINT nContext) {
  const CHelpContextScope help(nContext);
  const BOOL ok = GetOpenFileName(&ofn);
  HookState() = FileHookState{};
  return ok;
}

// The name with ".MTG" in place of its extension.
std::string WithMeetingExtension(const std::string& title) {
  const std::size_t dot = title.find_last_of('.');
  return (dot == std::string::npos ? title : title.substr(0, dot)) + ".MTG";
}

// Every '&' doubled, so that a status line shows it once.
std::string DoubleAmpersands(const std::string& s) {
  std::string out;
  for (char c : s) {
    out.push_back(c);
    if (c == '&') out.push_back('&');
  }
  return out;
}

// The print capture's import of a file (kind 0) is not built yet: the file
// cannot be read that way.
UINT ImportPrintCaptureFile(HWND, const std::string&) { return kIdsImportUnreadable; }

// LoadImageFile's codes as the import's messages.
UINT ImportMessage(int nLoad) {
  switch (nLoad) {
    case kImageErrHeader: return kIdsImportUnreadable;
    case kImageErrFormat: return kIdsImportUnsupported;
    default: return kIdsImportNoMemory;
  }
}

BOOL PageHasAnnotations(CCPAGE* p) { return p != nullptr && p->GetCount() > 0 ? TRUE : FALSE; }

// Read from the page list itself: looking a page up by its position would
// make it the meeting's current page.
BOOL MeetingHasAnnotations(const CCMEETING* m) {
  const RWDlistCollectables* pages = m != nullptr ? m->GetList() : nullptr;
  for (std::size_t i = 0; pages != nullptr && i < pages->entries(); ++i)
    if (PageHasAnnotations(static_cast<CCPAGE*>(pages->at(i)))) return TRUE;
  return FALSE;
}

}  // namespace

// ---------------------------------------------------------------- hooks

void CenterOverMainFrame(HWND hwnd) { CBaseDialog::CenterDialog(hwnd); }

UINT OPENDLGHOOK(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    CenterOverMainFrame(hDlg);
    HookState().ofn = reinterpret_cast<OPENFILENAME*>(lParam);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  FileHookState& hook = HookState();
  OPENFILENAME* ofn = hook.ofn;
  switch (LOWORD(static_cast<DWORD>(wParam))) {
    case kMdMergeButton:
      if (ofn != nullptr) ofn->lCustData = kMdMergeButton;
      hook.mergePosted = ::PostMessage(hDlg, WM_COMMAND, IDOK, 0) != FALSE;
      return TRUE;
    case IDOK:
      // Merge ends the dialog through the OK it posted; an OK of the user's
      // own after a name Merge could not take is a plain open.
      if (!hook.mergePosted && ofn != nullptr && ofn->lCustData == kMdMergeButton) ofn->lCustData = kFileDialogOpen;
      hook.mergePosted = false;
      return FALSE;
    case psh15:
      NbShowHelpTopic(ofn != nullptr && ofn->lCustData == kFileDialogImport ? kHelpImportDialog : kHelpOpenDialog);
      return TRUE;
    default: return FALSE;
  }
}

UINT SAVEASDLGHOOK(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    CenterOverMainFrame(hDlg);
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(static_cast<DWORD>(wParam)) == psh15) {
    NbShowHelpTopic(kHelpSaveAsDialog);
    return TRUE;
  }
  return FALSE;
}

// ---------------------------------------------------------------- commands

// New, Open, Save and Save As wait while OLE objects are open: the check
// closes them and the command comes again.
#define MD_OLE_CHECK(id)                                                     \
  if (!CloseOleObjectsFirst(m_hWnd, WM_COMMAND, (id), 0, TRUE, FALSE)) {   \
    if (!SetDeferredPost(m_hWnd, WM_COMMAND, (id), 0)) static_cast<void>(PostMessage(WM_COMMAND, (id))); \
    return;                                                                \
  }

void CMainFrame::OnFileNew() {
  if (m_helpMode) return ShowContextHelp(kHelpNew);
  MD_OLE_CHECK(336)
  if (m_om != nullptr) static_cast<void>(m_om->CreateNewMeeting());
}

void CMainFrame::OnFileOpen() {
  if (m_helpMode) return ShowContextHelp(kHelpOpen);
  MD_OLE_CHECK(337)
  FileDialogStruct fd(m_hWnd, InitialFileName());
  const std::string filter = LoadFilterString(kIdsMeetingFilter);
  const std::string title = Text(kIdsOpenTitle);
  OPENFILENAME& ofn = fd.ofn;
  ofn.hInstance = AfxGetInstanceHandle();
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrTitle = title.c_str();
  ofn.Flags = kOpenFlags;
  ofn.lpTemplateName = MAKEINTRESOURCE(kMdOpenDialog);
  ofn.lpfnHook = &OPENDLGHOOK;
  ofn.lCustData = kFileDialogOpen;
  if (!RunOpenDialog(ofn, kHelpOpenDialog)) return;
  const std::string name = fd.Name();
  const std::string fileTitle = NbFileTitle(name);
  if (HasExtension(name.c_str(), "prv")) {
    static_cast<void>(FrameMessageBox(kIdsNoOpenPrivate, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION,
                                      fileTitle.c_str(), WithMeetingExtension(fileTitle).c_str()));
    return;
  }
  if (OmCheckMeetingFile(ToOem(name).c_str(), kOmAnyVersion, kOmKindMeeting, nullptr) != kOmFileOk) {
    static_cast<void>(FrameMessageBox(kIdsNotMeetingFile, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION, fileTitle.c_str()));
    return;
  }
  OpenMeetingFile(name.c_str(), ofn.lCustData == kMdMergeButton ? TRUE : FALSE);
}

void CMainFrame::OnRecentFile1() { OnRecentFile(1); }
void CMainFrame::OnRecentFile2() { OnRecentFile(2); }
void CMainFrame::OnRecentFile3() { OnRecentFile(3); }
void CMainFrame::OnRecentFile4() { OnRecentFile(4); }

void CMainFrame::OnRecentFile(int n) {
  if (m_helpMode) return ShowContextHelp(kHelpRecent);
  if (n < 1 || n > static_cast<int>(m_recent.size()) || m_recent[static_cast<std::size_t>(n - 1)].empty()) return;
  const std::string path = m_recent[static_cast<std::size_t>(n - 1)];
  OpenMeetingFile(path.c_str(), FALSE);
}

void CMainFrame::OnFileSave() {
  if (m_helpMode) return ShowContextHelp(kHelpSave);
  MD_OLE_CHECK(340)
  static_cast<void>(SaveMeetingFile(FALSE, 1));
}

void CMainFrame::OnFileSaveAs() {
  if (m_helpMode) return ShowContextHelp(kHelpSaveAs);
  MD_OLE_CHECK(341)
  static_cast<void>(SaveMeetingFile(TRUE, 1));
}

#undef MD_OLE_CHECK

std::string CMainFrame::AskSaveAsName() {
  FileDialogStruct fd(m_hWnd, InitialFileName());
  const std::string filter = LoadFilterString(kIdsMeetingFilter);
  const std::string title = Text(kIdsSaveAsTitle);
  OPENFILENAME& ofn = fd.ofn;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrTitle = title.c_str();
  ofn.Flags = kSaveAsFlags;
  ofn.lpfnHook = &SAVEASDLGHOOK;
  BOOL ok = FALSE;
  {
    const CHelpContextScope help(kHelpSaveAsDialog);
    ok = GetSaveFileName(&ofn);
  }
  if (!ok) return {};
  std::string name = fd.Name();
  const std::string fileTitle = NbFileTitle(name);
  if (HasExtension(name.c_str(), "prv")) {
    static_cast<void>(FrameMessageBox(kIdsNoSavePrivate, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION,
                                      fileTitle.c_str(), WithMeetingExtension(fileTitle).c_str()));
    return {};
  }
  if (fileTitle.find('.') == std::string::npos) name += ".MTG";
  return name;
}

void CMainFrame::OnFileImport() {
  if (m_helpMode) return ShowContextHelp(kHelpImport);
  FileDialogStruct fd(m_hWnd, std::string());
  const std::string filter = LoadFilterString(kIdsImportFilter);
  const std::string title = Text(kIdsImportTitle);
  OPENFILENAME& ofn = fd.ofn;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrTitle = title.c_str();
  ofn.Flags = kImportFlags;
  ofn.lpfnHook = &OPENDLGHOOK;
  ofn.lCustData = kFileDialogImport;
  if (!RunOpenDialog(ofn, kHelpImportDialog)) return;
  const std::string name = fd.Name();
  const std::string fileTitle = NbFileTitle(name);
  const int check = OmCheckMeetingFile(ToOem(name).c_str(), kOmAnyVersion, kOmAnyKind, nullptr);
  if (check != kOmFileNotFormat) {
    const UINT id = check == kOmFileOk ? kIdsIsMeetingFile : kIdsImportUnreadable;
    static_cast<void>(FrameMessageBox(id, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION, fileTitle.c_str()));
    return;
  }
  const int kind = ImportUsingDialog(this, fileTitle.c_str(), ImageTypeFromExtension(name.c_str()));
  if (kind < 0) return;
  if (kind == kImageNone) {
    if (const UINT warn = ImportPrintCaptureFile(m_hWnd, name); warn != 0)
      static_cast<void>(FrameMessageBox(warn, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION, fileTitle.c_str()));
    return;
  }
  static_cast<void>(UpdateWindow());
  ImportFile(name.c_str(), kind);
}

// The picture lands on the current public page when it is empty, else on a
// new page after it.
void CMainFrame::ImportFile(const char* pszPath, int nKind) {
  const std::string path = pszPath != nullptr ? pszPath : "";
  const std::string fileTitle = NbFileTitle(path);
  const std::string caption = Text(kIdsCaption);
  const auto box = reinterpret_cast<HWND>(ZnStatusBox(m_hWnd, ZNSB_CREATE, kStatusBoxStyle, reinterpret_cast<LPARAM>(caption.c_str())));
  char line[512] = {};
  static_cast<void>(FormatResString(line, sizeof line, kIdsImporting, DoubleAmpersands(fileTitle).c_str()));
  if (box != nullptr) static_cast<void>(ZnStatusBox(box, ZNSB_SETLINE, 1, reinterpret_cast<LPARAM>(line)));
  const auto close = [box] {
    if (box != nullptr) static_cast<void>(ZnStatusBox(box, ZNSB_CLOSE, 0, 0));
  };
  const auto show = [&](UINT id) {
    static_cast<void>(FrameMessageBox(id, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION, fileTitle.c_str()));
  };
  // A file that cannot be read is told while the status window still names it.
  const auto refuse = [&](UINT id) {
    show(id);
    close();
  };
  const auto warn = [&](UINT id) {
    close();
    show(id);
  };
  if (nKind == kImageText) return refuse(kIdsImportUnreadable);  // text notes come with the page window's import
  if (nKind < kImagePcx || nKind > kImageGif) return refuse(kIdsUnknownExtension);
  HGLOBAL hDib = nullptr;
  if (const int load = LoadImageFile(path.c_str(), static_cast<WORD>(nKind), &hDib); load != 0)
    return refuse(ImportMessage(load));
  CCGRAPHICANNOTATION* raw = nullptr;
  const int made = CreatePictureAnnotation(hDib, NbProgram().bandBytes, &raw);
  DibFree(hDib);
  std::unique_ptr<CCGRAPHICANNOTATION> annot(raw);
  if (made != 0) return warn(PictureFailureMessage(made));
  if (annot == nullptr || m_om == nullptr) return warn(kIdsImportNoMemory);
  CCPAGE* current = m_om->CurrentPage(FALSE);
  CCPAGE* target = current;
  bool added = false;
  if (current == nullptr || PageHasAnnotations(current)) {
    auto page = std::make_unique<CCPAGE>();
    CCPAGE* p = page.get();
    const int at = current == nullptr ? -1 : m_om->CurrentPageIndex(FALSE) + 1;
    // The page is found again by its id: refused (0), it is still ours;
    // taken, it is the meeting's, which may have let it go already with its
    // other pages (a new meeting that waited for its turn runs as the page
    // is added), and its address may be another page's by now.
    CCMEETING* meeting = m_om->GetMeeting(FALSE);
    CCOBJECTID id(meeting != nullptr ? meeting->GetPageDictionary() : nullptr);
    const bool taken = m_om->InsertPage(page.release(), &id, FALSE, nullptr, at) != 0;
    if (!taken) delete p;
    meeting = m_om->GetMeeting(FALSE);
    target = taken && meeting != nullptr ? meeting->FindPage(&id, 2) : nullptr;
    if (target == nullptr) return warn(kIdsImportNoMemory);
    added = true;
  }
  // The picture goes onto the page chosen for it, whatever became current
  // meanwhile; a page made for a picture it did not take goes again.
  CCGRAPHICANNOTATION* a = annot.get();
  static_cast<void>(m_om->AddAnnotationToPage(annot.release(), target, FALSE));
  if (m_om->PageIndex(target, FALSE) < 0 || target->IndexOf(a) < 0) {
    delete a;
    if (added) RemoveImportPage(target, current);
    return warn(kIdsImportNoMemory);
  }
  static_cast<void>(a->EndEdit(kEndEditAll));
  m_publicPage.ShowPage(TRUE);
  if (added && (m_modeFlags & kModeLinkedPages) != 0) m_privatePage.ShowPage(FALSE);
  RefreshTabs();
  ShowPagePosition();
  if (!added) UpdatePageLister(target, FALSE, TRUE);
  close();
}

void CMainFrame::RemoveImportPage(CCPAGE* pPage, CCPAGE* pBefore) {
  if (m_om->PageIndex(pPage, FALSE) >= 0) static_cast<void>(m_om->DeletePage(pPage, FALSE));
  if (pBefore != nullptr && m_om->PageIndex(pBefore, FALSE) >= 0) static_cast<void>(m_om->GoToPage(pBefore, 1, FALSE));
}

void CMainFrame::OnFilePrint() {
  if (m_helpMode) return ShowContextHelp(kHelpPrint);
  if (!HasPrintablePages() &&
      FrameMessageBox(kIdsBlankPages, kAppDefaultCaption, MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL)
    return;
  // The print job itself is not built yet: it is counted.
  ++counters.printJobs;
}

void CMainFrame::OnFilePrintSetup() {
  if (m_helpMode) return ShowContextHelp(kHelpPrintSetup);
}

// The pages are looked at in their lists: nothing becomes current and
// nothing is announced to the other participants.
BOOL CMainFrame::HasPrintablePages() const {
  if (m_om == nullptr) return FALSE;
  return MeetingHasAnnotations(m_om->GetMeeting(FALSE)) || MeetingHasAnnotations(m_om->GetMeeting(TRUE)) ? TRUE : FALSE;
}
