#include "notebook/ui/vxfile.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/commdlg/commdlg.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/dosfile.h"
#include "platform/kernel/lfile.h"
#include "platform/kernel/task.h"
#include "platform/user/msgbox.h"

#include "notebook/base/apperror.h"
#include "notebook/base/omfile.h"
#include "notebook/base/vxutil.h"
#include "notebook/protocol/omanager.h"
#include "notebook/ui/vxapp.h"
#include "notebook/ui/vxmain.h"
#include "notebook/ui/vxnotify.h"

namespace {

constexpr int kErrCannotOpen = 4;
constexpr int kErrCannotSave = 8;
constexpr std::size_t kPathBytes = 261;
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

int NbOpenMeetingFile(CMainFrame* frame, const char* path, BOOL bMerge) {
  const std::string oem = ToOem(path);
  NbMeetingFileEntries& files = NbMeetingFiles();
  const int result = files.open ? files.open(oem.c_str(), bMerge, FALSE) : kErrCannotOpen;
  if (result >= 2) static_cast<void>(NbShowFileError(frame, result, oem.c_str(), FALSE));
  return result;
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

LRESULT CMainFrame::QuerySaveChanges(UINT nIDText, UINT nButtons) {
  if (m_om == nullptr) return IDYES;
  const BOOL publicModified = m_om->IsMeetingModified(FALSE, TRUE);
  const BOOL privateModified = m_om->IsMeetingModified(TRUE, TRUE);
  if (!publicModified && !privateModified) return IDYES;
  std::string name = m_om->GetFileName(FALSE).data();
  OemToAnsi(name.data(), name.data());
  const int answer = FrameMessageBox(nIDText, kAppDefaultCaption, nButtons | MB_ICONQUESTION, name.c_str());
  if (answer != IDYES) return answer;
  NbMeetingFileEntries& files = NbMeetingFiles();
  std::string path = m_om->GetFileName(FALSE).data();
  if (m_om->IsUntitled(FALSE)) {
    char chosen[kPathBytes] = {};
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = "Meeting files (*.mtg)\0*.mtg\0All files(*.*)\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = chosen;
    ofn.nMaxFile = sizeof chosen;
    ofn.lpstrDefExt = "mtg";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    if (!GetSaveFileName(&ofn)) return IDCANCEL;
    path = ToOem(chosen);
  }
  const int result = files.save ? files.save(path.c_str(), FALSE) : kErrCannotSave;
  if (result != 0) {
    static_cast<void>(NbShowFileError(this, result, path.c_str(), FALSE));
    return IDCANCEL;
  }
  return IDYES;
}
