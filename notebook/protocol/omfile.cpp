// Meeting files of the object manager: saving with a numbered backup that
// lives only while the save runs, opening (replacing or merging) and the
// meeting id that a changed public meeting gets when it is saved.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "notebook/base/omfile.h"
#include "notebook/model/dmeeting.h"
#include "notebook/model/graphwalk.h"
#include "notebook/model/objectid.h"
#include "notebook/model/omservices.h"
#include "notebook/model/ostate.h"
#include "notebook/model/particip.h"
#include "notebook/protocol/omanager.h"
#include "notebook/protocol/omstate_impl.h"
#include "notebook/protocol/zarbi.h"
#include "notebook/protocol/znewid.h"
#include "notebook/protocol/zopenf.h"
#include "platform/afx/afxexcept.h"
#include "platform/afx/afxscope.h"
#include "platform/kernel/winpath.h"
#include "platform/kit/rwcoll.h"
#include "platform/kit/rwcstring.h"
#include "platform/kit/rwerr.h"
#include "platform/kit/rwfilemgr.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwkitobj.h"
#include "platform/user/message.h"

namespace {

constexpr UINT kIdsAskSave = 801;
constexpr LPARAM kAskSaveStyle = 3;  // Yes, No and Cancel
constexpr WPARAM kOmCodeFileRead = 9;
// Merge modes of MergePageList: the same meeting, another meeting.
constexpr int kMergeSameMeeting = 1;
constexpr int kMergeOtherMeeting = 2;

bool sameName(const char* a, const char* b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (;; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
    if (*a == '\0') return true;
  }
}

bool exists(const std::string& machine) {
  struct stat st;
  return ::lstat(machine.c_str(), &st) == 0;
}

// A file manager on the path, or nullptr when it cannot be had (the kit's
// exceptions and a file that did not open alike).
std::unique_ptr<RWFileManager> openManager(const std::string& machine, const char* mode) {
  try {
    auto fm = std::make_unique<RWFileManager>(machine.c_str(), mode);
    if (fm->isValid()) return fm;
  } catch (const CException&) {
  } catch (const RWxmsg&) {
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

// A failure forgets the objects already written, so that the table of the
// next write starts empty.
void resetWritten(RWFile& f) { f.graphOut() = RWGraphOut{}; }
void resetRead(RWFile& f) { f.graphIn() = RWGraphIn{}; }

// Writes the meeting's graph: 0, 9 for a full disk, 8 for any other
// failure (also running out of memory: the save reports it and the
// previous file comes back).
int writeGraph(RWFileManager& fm, const CCMEETING* meeting) {
  try {
    rwSaveObject(fm, meeting);
    return fm.Error() ? kOmFileCannotSave : kOmFileOk;
  } catch (const CFileException& e) {
    resetWritten(fm);
    return e.m_cause == CFileException::diskFull ? kOmFileDiskFull : kOmFileCannotSave;
  } catch (const CException&) {
  } catch (const RWxmsg&) {
  } catch (const std::bad_alloc&) {
  }
  resetWritten(fm);
  return kOmFileCannotSave;
}

// One save's files: the target, its backup while the save runs, and the
// way back when the save fails.
class SaveFiles {
 public:
  SaveFiles(std::string target, std::string machine) : m_target(std::move(target)), m_machine(std::move(machine)) {}
  SaveFiles(const SaveFiles&) = delete;
  SaveFiles& operator=(const SaveFiles&) = delete;

  // Moves an existing target to its first free backup name: 0 or 8.
  int MakeBackup() {
    if (!exists(m_machine)) return kOmFileOk;
    std::unique_ptr<char[]> name(OmBackupFileName(m_target.c_str()));
    if (!name) return kOmFileCannotSave;
    const std::optional<std::string> backup = kernel::ResolvePath(name.get());
    if (!backup || ::rename(m_machine.c_str(), backup->c_str()) != 0) return kOmFileCannotSave;
    m_backup = *backup;
    return kOmFileOk;
  }
  // The partly written file goes and the previous one is back under its
  // own name. Answers the code.
  int Fail(int code, std::unique_ptr<RWFileManager>& fm) {
    fm.reset();
    ::unlink(m_machine.c_str());
    if (m_backup && ::rename(m_backup->c_str(), m_machine.c_str()) == 0) m_backup.reset();
    return code;
  }
  // The new file and its folder entry are on disk before the backup goes,
  // so that a crash right after cannot lose both copies: 0 or 9.
  int Commit() {
    if (OmCommitFile(m_target.c_str()) != 0) return kOmFileDiskFull;
    if (m_backup) {
      ::unlink(m_backup->c_str());
      m_backup.reset();
    }
    return kOmFileOk;
  }
  const std::string& Target() const { return m_target; }
  const std::string& Machine() const { return m_machine; }

 private:
  std::string m_target;
  std::string m_machine;
  std::optional<std::string> m_backup;
};

// Creates the target with its header block, cuts it at its end of data and
// opens it there for the graph: 0 or a code (the file manager in fm).
int prepareFile(SaveFiles& files, DWORD dwVersion, unsigned nMode, std::unique_ptr<RWFileManager>& fm) {
  RWFileManager* raw = nullptr;
  const int created = OmCreateMeetingFile(files.Target().c_str(), dwVersion, kOmKindMeeting, &raw, nMode);
  fm.reset(raw);
  if (created != kOmFileOk) return created;
  if (!fm->Flush()) return kOmFileDiskFull;
  const RWoffset end = fm->endData();
  fm.reset();
  if (end < 0 || OmTruncateFile(files.Target().c_str(), static_cast<DWORD>(end)) != 0) return kOmFileCannotSave;
  fm = openManager(files.Machine(), nullptr);
  if (!fm || !fm->SeekTo(fm->endData())) return kOmFileCannotSave;
  return kOmFileOk;
}

// Reads the one object graph of an open meeting file: the meeting, or
// nullptr with the code (4 the file cannot be read, 5 it cannot be taken
// apart). Nothing of a graph that failed remains.
CCMEETING* readGraph(RWFileManager& fm, int& code) {
  RWCollectable* p = nullptr;
  code = kOmFileCorrupt;
  try {
    if (!rwRestoreObject(fm, p)) return nullptr;
    code = kOmFileOk;
  } catch (const CNotSupportedException&) {
  } catch (const CFileException&) {
    code = kOmFileCannotOpen;
  } catch (const CMemoryException&) {
    code = kOmFileCannotOpen;
  } catch (const std::bad_alloc&) {
    code = kOmFileCannotOpen;
  } catch (const CException&) {
  } catch (const RWxmsg&) {
  }
  if (code != kOmFileOk) {
    resetRead(fm);
    return nullptr;
  }
  auto* meeting = dynamic_cast<CCMEETING*>(p);
  if (meeting == nullptr) {
    nbDestroyGraph(p);
    code = kOmFileCorrupt;
  }
  return meeting;
}

// A meeting read but not kept.
void dropMeeting(CCMEETING* m) {
  if (m == nullptr) return;
  m->Clear(-1);
  delete m;
}

}  // namespace

// ---------------------------------------------------------------- saving

int CObjectManager::SaveMeeting(LPCSTR pszPath, BOOL bPrivate) {
  auto reopen = OmCloseEmergencySave();
  if (!bPrivate && m_public != nullptr) {
    if (m_public->IsChangedSinceId() != 0) RenewMeetingId();
    if (m_conferenceEstablished != 0) m_public->SetConferenceTime(new RWCollectableTime());
    if (m_private != nullptr && m_private->IsModified() != 0) m_public->MarkModified();
  }
  CCMEETING* meeting = GetMeeting(bPrivate);
  if (meeting == nullptr) return kOmFileCannotSave;
  const RWCString& name = GetFileName(bPrivate);
  const std::string target = pszPath != nullptr ? pszPath : name.data();
  if (meeting->IsModified() == 0 && sameName(target.c_str(), name.data())) return kOmFileOk;
  const std::optional<std::string> machine = kernel::ResolvePath(target);
  if (!machine) return kOmFileCannotSave;

  SaveFiles files(target, *machine);
  if (files.MakeBackup() != kOmFileOk) return kOmFileCannotSave;
  // Emergency files hold what was unsaved: this user's alone.
  const unsigned mode = OmState().savingEmergency ? 0600 : 0666;
  std::unique_ptr<RWFileManager> fm;
  if (const int code = prepareFile(files, meeting->GetStamp(), mode, fm); code != kOmFileOk)
    return files.Fail(code, fm);
  if (const int code = writeGraph(*fm, meeting); code != kOmFileOk) return files.Fail(code, fm);
  const bool failed = fm->Error();
  if (!fm->Flush()) return files.Fail(kOmFileDiskFull, fm);
  fm.reset();
  if (failed) return files.Fail(kOmFileCannotSave, fm);
  if (const int code = files.Commit(); code != kOmFileOk) return files.Fail(code, fm);

  if (!sameName(target.c_str(), name.data())) SetFileName(bPrivate, target.c_str());
  meeting->ClearModified();
  NotifyMain(kOmCodeTitle);
  return kOmFileOk;
}

void CObjectManager::RenewMeetingId() {
  if (m_public == nullptr) return;
  auto* id = new CCOBJECTID(static_cast<const RWHashDictionary*>(nullptr));
  m_public->SetId(id);
  if (m_private != nullptr) {
    m_private->SetId(new CCOBJECTID(*id));
    if (m_private->GetCount() > 0) m_private->MarkModified();
  }
  CCOMMESSAGE* msg = new CCNEWMEETINGIDMESSAGE(this);
  static_cast<void>(OmExecuteMessage(&msg));
}

// ---------------------------------------------------------------- opening

int CObjectManager::OpenMeeting(LPCSTR pszPath, BOOL bMerge, BOOL bPrivate) {
  DWORD version = 0;
  if (const int code = OmCheckMeetingFile(pszPath, kOmAnyVersion, kOmKindMeeting, &version); code != kOmFileOk)
    return code;
  if (version > kOmFileVersion) return kOmFileNewer;
  if (version < kOmFileVersion && version != kOmFileVersionOld) return kOmFileObsolete;
  FileVersion() = version;

  if (m_conferenceEstablished != 0 && !bPrivate) {
    CCOMMESSAGE* msg = new CCOPENFILEMESSAGE(this, pszPath, bMerge);
    int result = 0;
    if (m_local->IsArbitrator()) {
      result = OmExecuteMessage(&msg);
      RunPendingMessages();
    } else {
      m_openRequest = pszPath != nullptr ? pszPath : "";
      CCOMMESSAGE* wrapped = new CCARBITRATORMESSAGE(this, msg);
      result = OmExecuteMessage(&wrapped);
    }
    return result == 0 ? kOmFileCannotOpen : kOmFileOk;
  }

  m_state2->SetOpenPending(1);
  const auto done = [this](int code) {
    m_state2->SetOpenPending(2);
    RunPendingMessages();
    return code;
  };
  if (!bPrivate &&
      SendMessage(m_notify, OM_NOTIFY, kOmCodeAskSave, MAKELONG(kIdsAskSave, kAskSaveStyle)) == kOmAnswerCancel)
    return done(1);
  if (const int code = ReadMeetingFile(bMerge, pszPath, bPrivate); code != kOmFileOk) return done(code);
  if (version == kOmFileVersionOld) {
    for (CCMEETING* m : {m_public, m_private}) {
      if (m != nullptr) m->MarkModified();
    }
  }
  if (!bPrivate) static_cast<void>(OmSendFileNotice(OM_NOTIFY, kOmCodeFileRead, bMerge != 0 ? 1 : 0, pszPath));
  return done(kOmFileOk);
}

int CObjectManager::ReadMeetingFile(BOOL bMerge, LPCSTR pszPath, BOOL bPrivate) {
  const std::optional<std::string> machine = pszPath != nullptr ? kernel::ResolvePath(pszPath) : std::nullopt;
  if (!machine) return kOmFileCannotOpen;
  // The layout of the file's objects follows its version: read here, since
  // the open-file message reads the file later than the check that named it.
  DWORD version = 0;
  if (const int check = OmCheckMeetingFile(pszPath, kOmAnyVersion, kOmKindMeeting, &version); check != kOmFileOk)
    return check == kOmFileMissing || check == kOmFileCannotOpen ? kOmFileCannotOpen : kOmFileCorrupt;
  if (version != kOmFileVersion && version != kOmFileVersionOld) return kOmFileCorrupt;
  FileVersion() = version;
  // Later reads (of other files, of messages) take the current layout.
  CScopeExit layout([] { FileVersion() = kOmFileVersion; });
  std::unique_ptr<RWFileManager> fm = openManager(*machine, "rb");
  if (!fm) return kOmFileCannotOpen;
  if (fm->endData() < 0 || !fm->SeekTo(fm->endData())) return kOmFileCannotOpen;
  int code = kOmFileOk;
  CCMEETING* read = readGraph(*fm, code);
  const bool failed = fm->Error();
  fm.reset();
  if (read == nullptr) return code;
  if (failed) {
    dropMeeting(read);
    return kOmFileCannotOpen;
  }

  auto reopen = OmCloseEmergencySave();
  CCMEETING* current = GetMeeting(bPrivate);
  if (bMerge) {
    const bool same = current != nullptr && current->GetId() != nullptr && read->GetId() != nullptr &&
                      current->GetId()->isEqual(read->GetId());
    auto pages = std::make_unique<RWOrdered>();
    if (const RWDlistCollectables* list = read->GetList()) {
      for (RWCollectable* p : *list) pages->insert(p);
    }
    read->Clear(0);  // the pages go on to the merge
    delete read;
    if (MergePageList(current, pages.release(), same ? kMergeSameMeeting : kMergeOtherMeeting, bPrivate) != 1)
      return kOmFileCannotOpen;
  } else {
    ReplaceMeeting(bPrivate, read);
    if (!bPrivate && m_private == nullptr) return kOmFileCannotOpen;
  }
  if (!bMerge || IsUntitled(bPrivate)) {
    SetFileName(bPrivate, pszPath);
    NotifyMain(kOmCodeTitle);
  }
  if (CCMEETING* m = GetMeeting(bPrivate)) m->SetStamp(kOmFileVersion);
  return kOmFileOk;
}

BOOL CObjectManager::TakeOpenRequest(const char* pszPath) {
  if (m_openRequest.empty() || pszPath == nullptr || m_openRequest != pszPath) return FALSE;
  m_openRequest.clear();
  return TRUE;
}
