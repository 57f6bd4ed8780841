#include "notebook/ui/vxfile.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/commdlg/commdlg.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/dosfile.h"
#include "platform/kernel/lfile.h"
#include "platform/kernel/task.h"
#include "platform/kernel/winpath.h"
#include "platform/user/msgbox.h"

#include "notebook/base/apperror.h"
#include "notebook/base/omfile.h"
#include "notebook/base/omisc.h"
#include "notebook/base/vxutil.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/oannotat.h"
#include "notebook/model/oledoc.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"
#include "notebook/ui/vxnotify.h"

namespace {

constexpr int kErrCannotOpen = 4;
constexpr int kErrCannotSave = 8;
constexpr UINT kUntitled = 998;

std::string ToOem(const char* ansi) {
  std::string s = ansi != nullptr ? ansi : "";
  if (!s.empty()) AnsiToOem(s.data(), s.data());
  return s;
}

bool FileExists(const std::string& oemPath) {
  OFSTRUCT of{};
  return OpenFile(oemPath.c_str(), &of, OF_EXIST) != HFILE_ERROR;
}

}  // namespace

NbMeetingFileEntries& NbMeetingFiles() { return kernel::TaskState<NbMeetingFileEntries>(); }

void NbUseObjectManagerFiles(CObjectManager* om) {
  NbMeetingFileEntries& files = NbMeetingFiles();
  if (!files.open) files.open = [om](const char* path, BOOL bMerge, BOOL bPrivate) { return om->OpenMeeting(path, bMerge, bPrivate); };
  if (!files.save) files.save = [om](const char* path, BOOL bPrivate) { return om->SaveMeeting(path, bPrivate); };
  if (!files.setName) files.setName = [om](BOOL bPrivate, const char* path) { om->SetMeetingFileName(bPrivate, path); };
  if (!files.panicFileName)
    files.panicFileName = [] {
      std::unique_ptr<char[]> p(OmPanicFileName());
      return p != nullptr ? std::string(p.get()) : std::string();
    };
  if (!files.recoveryFileName)
    files.recoveryFileName = [](const std::string& panic) {
      std::unique_ptr<char[]> p(OmRecoveryFileName(panic.c_str()));
      return p != nullptr ? std::string(p.get()) : std::string();
    };
}

int NbShowFileError(CMainFrame* frame, int nResult, const char* oemPath, BOOL bAsk) {
  if (frame == nullptr || nResult < 2) return 0;
  // The frame deletes the notice, as it does the object manager's.
  auto* notice = new OmFileNotice{static_cast<DWORD>(nResult) | (bAsk ? 0x10000u : 0u), oemPath, 0};
  return static_cast<int>(::SendMessage(frame->m_hWnd, OM_USERERROR, 3, reinterpret_cast<LPARAM>(notice)));
}

void NbOpenMeetingFile(CMainFrame* frame, const char* path, BOOL bMerge) {
  if (frame != nullptr) frame->OpenMeetingFile(path, bMerge);
}

// The emergency file is renamed to its recovery name and opened as an
// untitled, modified meeting. It is deleted only once the open succeeded:
// a failed open leaves it (and shows why), and when the rename fails no
// recovery runs and the emergency file stays where it is.
void NbRecoverEmergencyFile(CMainFrame* frame) {
  NbMeetingFileEntries& files = NbMeetingFiles();
  CObjectManager* om = frame != nullptr ? frame->ObjectManager() : nullptr;
  if (om == nullptr || !files.panicFileName || !files.recoveryFileName || !files.open) return;
  const std::string panic = files.panicFileName();
  if (panic.empty() || !FileExists(panic)) return;
  const std::string recovery = files.recoveryFileName(panic);
  if (recovery.empty() || FileExists(recovery) || kernel::DosRename(panic.c_str(), recovery.c_str()) != 0) {
    std::fprintf(stderr, "mddata: the emergency file %s could not be renamed; no recovery\n", panic.c_str());
    return;
  }
  NbProgramState& prog = NbProgram();
  prog.recovering = TRUE;
  static_cast<void>(::SendMessage(frame->m_hWnd, OM_NOTIFY, kOmCodeDisable, 1));
  const int result = files.open(recovery.c_str(), FALSE, FALSE);
  if (files.setName) files.setName(FALSE, LoadResString(AfxGetInstanceHandle(), kUntitled).c_str());
  static_cast<void>(::SendMessage(frame->m_hWnd, OM_NOTIFY, kOmCodeTitle, 0));
  const BOOL wasModified = om->IsMeetingModified(FALSE, FALSE);
  om->MarkModified(FALSE);
  if (!wasModified) static_cast<void>(::SendMessage(frame->m_hWnd, OM_NOTIFY, kOmCodeTitle, 0));
  if (result != 0) {
    static_cast<void>(::SendMessage(frame->m_hWnd, OM_NOTIFY, kOmCodeEnable, 1));
    prog.recovering = FALSE;
    static_cast<void>(NbShowFileError(frame, result, recovery.c_str(), FALSE));
    return;
  }
  if (kernel::DosDelete(recovery.c_str()) != 0)
    std::fprintf(stderr, "mddata: the recovery file %s could not be deleted\n", recovery.c_str());
}

// ---------------------------------------------------------------- names

std::string NbFileTitle(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

BOOL NbOwnerMayWrite(const char* oemPath) {
  const std::optional<std::string> host = oemPath != nullptr ? kernel::ResolvePath(oemPath) : std::nullopt;
  struct stat st {};
  if (!host || ::stat(host->c_str(), &st) != 0) return FALSE;
  return (st.st_mode & S_IWUSR) != 0 ? TRUE : FALSE;
}

namespace {

std::string ToAnsi(std::string s) {
  if (!s.empty()) OemToAnsi(s.data(), s.data());
  return s;
}

// The companion private notebook's name of a meeting file (OEM).
std::string CompanionOf(const std::string& oemPath) {
  std::unique_ptr<RWCString> name(OmCompanionFileName(oemPath.c_str(), TRUE));
  return name != nullptr ? std::string(name->data()) : std::string();
}

// The folder part of a path ("" for a bare name), its separator kept.
std::string FolderOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<std::string> ha = kernel::ResolvePath(a);
  const std::optional<std::string> hb = kernel::ResolvePath(b);
  return ha && hb && *ha == *hb;
}

BOOL MeetingFolderExists(const std::string& oemPath) {
  const std::string folder = FolderOf(oemPath);
  return folder.empty() || OmFolderExists(folder.c_str()) ? TRUE : FALSE;
}

// The save's 0x468 codes 10 and 11 around what may fail.
void DisableFrame(CMainFrame& f) { static_cast<void>(::SendMessage(f.m_hWnd, OM_NOTIFY, kOmCodeDisable, 0)); }
void EnableFrame(CMainFrame& f) { static_cast<void>(::SendMessage(f.m_hWnd, OM_NOTIFY, kOmCodeEnable, 0)); }

// Codes of the file-error table that ask before a file is written over.
constexpr int kErrReadOnly = 10;
constexpr int kErrExists = 11;
constexpr int kErrOlderExists = 12;
constexpr int kErrNewerExists = 13;
constexpr int kErrNotMeeting = 14;
constexpr int kErrOleSave = 15;

}  // namespace

// ---------------------------------------------------------------- open

void CMainFrame::OpenMeetingFile(const char* pszPath, BOOL bMerge) {
  DisableFrame(*this);
  const std::string oem = ToOem(pszPath);
  NbMeetingFileEntries& files = NbMeetingFiles();
  const int result = files.open ? files.open(oem.c_str(), bMerge, FALSE) : kErrCannotOpen;
  if (result == 0) {
    // Enabled again by the object manager's completion notice.
    if (!bMerge) {
      m_publicPage.EndEdits(3);
      m_privatePage.EndEdits(3);
    }
    return;
  }
  if (result != 1) static_cast<void>(NbShowFileError(this, result, oem.c_str(), FALSE));
  EnableFrame(*this);
}

// ---------------------------------------------------------------- save

BOOL CMainFrame::CheckSaveTarget(BOOL bOwnFile, const char* pszOemPath) {
  if (pszOemPath == nullptr || !FileExists(pszOemPath)) return TRUE;
  if (!NbOwnerMayWrite(pszOemPath)) {
    static_cast<void>(NbShowFileError(this, kErrReadOnly, pszOemPath, FALSE));
    return FALSE;
  }
  DWORD version = 0;
  int code = kErrExists;
  if (OmCheckMeetingFile(pszOemPath, kOmAnyVersion, kOmKindMeeting, &version) != kOmFileOk)
    code = kErrNotMeeting;
  else if (version < kOmFileVersion)
    code = kErrOlderExists;
  else if (version > kOmFileVersion)
    code = kErrNewerExists;
  if (bOwnFile && code == kErrExists) return TRUE;
  return NbShowFileError(this, code, pszOemPath, TRUE) != IDCANCEL ? TRUE : FALSE;
}

BOOL CMainFrame::PrepareOleItemsForSave(UINT nFlags) {
  COleDoc* doc = m_om != nullptr ? m_om->GetOleDocument() : nullptr;
  if (doc == nullptr) return TRUE;
  const std::unique_ptr<COleDoc::ItemArray> items = doc->GetItemArray();
  BOOL ok = TRUE;
  for (WORD i = 0; items != nullptr && i < items->count; ++i) {
    CCOLEANNOTATION* a = items->items[i];
    if (a == nullptr || (a->GetStateFlags() & kAnnOleOpen) == 0 || a->PeekItem() == nullptr || !a->IsItemValid())
      continue;
    if ((nFlags & 1) != 0 || a->IsPrivate()) {
      try {
        a->PeekItem()->UpdateFromServer();
      } catch (const COleException& e) {
        static_cast<void>(a->PeekItem()->ReportError(e.m_status));
        ok = FALSE;
      }
    }
    if ((nFlags & 2) != 0 && a->EndEdit(kAnnOleOpen) != 0) ok = FALSE;
  }
  return ok;
}

std::string CMainFrame::InitialFileName() {
  if (m_om != nullptr && !m_om->IsUntitled(FALSE)) return ToAnsi(m_om->GetFileName(FALSE).data());
  // The whole path is kept, so a long folder is not cut short here.
  const std::string spec = ReadFileSpec();
  std::string folder = FolderOf(spec);
  if (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  if (folder.size() >= 2 && folder[1] == ':') {
    const int drive = kernel::AnsiUpperChar(static_cast<BYTE>(folder[0])) - 'A';
    if (drive >= 0 && drive < 26) static_cast<void>(kernel::DosSetDrive(drive));
  }
  if (!folder.empty() && kernel::DosChdir(folder) != 0)
    std::fprintf(stderr, "mddata: the folder of %s is gone\n", spec.c_str());
  return ToAnsi(spec);
}

// The meeting's own name (bAskName clear, titled, its folder still there)
// or the name the Save As dialog gives, both files checked before either
// is written. Under the meeting's own name a companion notebook on disk is
// never deleted: this meeting may not have opened it (it can have failed
// to open), so it is someone's notebook that nothing here replaces. For
// the same reason it is our own file only when the private notebook was
// read from it; written over otherwise, it is asked about first.
BOOL CMainFrame::SaveMeetingFile(BOOL bAskName, UINT nFlags) {
  if (m_om == nullptr) return FALSE;
  std::string name;
  const std::string own = m_om->IsUntitled(FALSE) ? std::string() : std::string(m_om->GetFileName(FALSE).data());
  const bool asked = bAskName || own.empty() || !MeetingFolderExists(own);
  // The companion is written when the private notebook is titled or
  // changed; saving the meeting marks one that holds pages changed.
  const auto writesCompanion = [this] { return !m_om->IsUntitled(TRUE) || m_om->IsMeetingModified(TRUE, TRUE); };
  const CCMEETING* notebook = m_om->GetMeeting(TRUE);
  const bool mayWriteCompanion = writesCompanion() || (notebook != nullptr && notebook->GetCount() > 0);
  if (!asked) {
    name = own;
    const std::string companion = CompanionOf(name);
    const BOOL ownCompanion =
        !m_om->IsUntitled(TRUE) && SameFile(m_om->GetFileName(TRUE).data(), companion) ? TRUE : FALSE;
    DisableFrame(*this);
    if (!CheckSaveTarget(TRUE, name.c_str()) ||
        (mayWriteCompanion && !CheckSaveTarget(ownCompanion, companion.c_str()))) {
      EnableFrame(*this);
      return FALSE;
    }
  } else {
    for (;;) {
      const std::string chosen = AskSaveAsName();
      if (chosen.empty()) return FALSE;
      name = ToOem(chosen.c_str());
      DisableFrame(*this);
      if (CheckSaveTarget(FALSE, name.c_str()) && CheckSaveTarget(FALSE, CompanionOf(name).c_str())) break;
      EnableFrame(*this);
    }
  }
  const auto fail = [this](int code, const std::string& path) {
    static_cast<void>(NbShowFileError(this, code, path.c_str(), FALSE));
    EnableFrame(*this);
    return FALSE;
  };
  if (!PrepareOleItemsForSave(nFlags)) return fail(kErrOleSave, name);
  NbMeetingFileEntries& files = NbMeetingFiles();
  if (const int r = files.save ? files.save(name.c_str(), FALSE) : kErrCannotSave; r != 0) return fail(r, name);
  // Only a meeting that was written moves the next dialog to its folder.
  WriteFileSpec(name);
  AddRecentFile(ToAnsi(name));
  const std::string companion = CompanionOf(name);
  if (writesCompanion()) {
    if (const int r = files.save ? files.save(companion.c_str(), TRUE) : kErrCannotSave; r != 0)
      return fail(r, companion);
  } else if (asked && !companion.empty() && FileExists(companion) &&
             OmCheckMeetingFile(companion.c_str(), kOmAnyVersion, kOmKindMeeting, nullptr) == kOmFileOk) {
    if (kernel::DosDelete(companion) != 0)
      std::fprintf(stderr, "mddata: the old notebook %s could not be deleted\n", companion.c_str());
  }
  if (COleDoc* doc = m_om->GetOleDocument()) doc->NotifySaved();
  EnableFrame(*this);
  return TRUE;
}

LRESULT CMainFrame::QuerySaveChanges(UINT nIDText, UINT nButtons, UINT nFlags) {
  if (m_om == nullptr) return IDYES;
  if (!m_om->IsMeetingModified(FALSE, TRUE) && !m_om->IsMeetingModified(TRUE, TRUE)) return IDYES;
  const std::string name = ToAnsi(m_om->GetFileName(FALSE).data());
  const int answer = FrameMessageBox(nIDText, kAppDefaultCaption, nButtons | MB_ICONQUESTION, name.c_str());
  if (answer == IDYES && !SaveMeetingFile(FALSE, nFlags)) return IDCANCEL;
  if (answer == IDNO) {
    if (!PrepareOleItemsForSave(nFlags & ~1u)) return IDCANCEL;
    if (COleDoc* doc = m_om->GetOleDocument()) doc->NotifyRevert();
  }
  return answer;
}
