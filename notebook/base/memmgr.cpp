// The memory manager's lifetime, its task state and what the fatal-error
// reporter reads from it.
#include "notebook/base/memmgr.h"

#include "notebook/base/apperror.h"
#include "notebook/base/mmstate_impl.h"
#include "platform/afx/afxexcept.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"

namespace {

// Texts longer than this are cut; none of the manager's comes close.
constexpr int kMaxTextLength = 256;

// The texts are the program's: its string table is registered under the
// instance of the task's program.
HINSTANCE programInstance() { return kernel::GetTaskInstance(); }

// The far-heap new-handler: a nonzero recovery makes operator new try
// again. A task without a manager gets the standard failure.
void mmNewHandler() {
  MmTaskState& st = mmState();
  if (st.refs == 0) throw std::bad_alloc();
  // Throws CMemoryException on failure, as the flags hold MM_THROW; without
  // it the request must still fail rather than be retried for ever.
  if (!MmRecover(st.newHandlerSize, st.newHandlerFlags)) throw std::bad_alloc();
}

void createObjects(MmTaskState& st) {
  st.suspend = std::make_shared<CMmHandlerList>();
  st.release = std::make_shared<CMmHandlerList>();
  st.emergency = std::make_shared<CMmHandlerList>();
  st.mainReserve = std::make_unique<CMmReserve>(kMmMainReserveSize);
  st.fatalReserve = std::make_unique<CMmReserve>(kMmFatalReserveSize);
  st.mainReserve->Allocate();
  st.fatalReserve->Allocate();
  st.buffer = std::make_unique<std::array<char, kMmBufferSize>>();
  st.buffer->fill('\0');
}

// A missing text ends the program: the boxes of the way out must not fail.
void loadTexts(MmTaskState& st) {
  char text[kMaxTextLength + 1];
  for (std::size_t i = 0; i < kMmTextIds.size(); ++i) {
    const int n = LoadString(programInstance(), kMmTextIds[i], text, sizeof text);
    if (n <= 0) std::terminate();
    st.texts[i].assign(text, static_cast<std::size_t>(n));
  }
}

// The loaded text of id, NULL when id is none of the manager's texts.
const std::string* findText(const MmTaskState& st, UINT nID) {
  for (std::size_t i = 0; i < kMmTextIds.size(); ++i) {
    if (kMmTextIds[i] == nID) return &st.texts[i];
  }
  return nullptr;
}

void installHandlers(MmTaskState& st) {
  st.prevTerminate = std::set_terminate(rvabort);
  st.prevNewHandler = std::set_new_handler(mmNewHandler);
}

void deleteObjects(MmTaskState& st) {
  st.suspend.reset();
  st.release.reset();
  st.emergency.reset();
  st.mainReserve.reset();
  st.fatalReserve.reset();
  st.buffer.reset();
  for (std::string& t : st.texts) std::string().swap(t);
}

}  // namespace

MmTaskState& mmState() { return kernel::TaskState<MmTaskState>(); }

LPCSTR mmText(const MmTaskState& st, UINT nID) {
  const std::string* text = findText(st, nID);
  return text != nullptr ? text->c_str() : "";
}

CMemoryManager::CMemoryManager() {
  MmTaskState& st = mmState();
  if (st.refs++ > 0) return;
  try {
    createObjects(st);
    loadTexts(st);
    installHandlers(st);
  } catch (const CException&) {
    std::terminate();
  } catch (const std::bad_alloc&) {
    std::terminate();
  }
}

CMemoryManager::~CMemoryManager() {
  MmTaskState& st = mmState();
  if (st.refs == 0 || --st.refs > 0) return;
  std::set_terminate(st.prevTerminate);
  std::set_new_handler(st.prevNewHandler);
  st.prevTerminate = nullptr;
  st.prevNewHandler = nullptr;
  deleteObjects(st);
}

CMmHandlerList* MmSuspendHandlers() { return mmState().suspend.get(); }
CMmHandlerList* MmReleaseHandlers() { return mmState().release.get(); }
CMmHandlerList* MmEmergencyHandlers() { return mmState().emergency.get(); }

DWORD& MmBytesWanted() { return mmState().bytesWanted; }

BOOL MmHasManager() { return mmState().refs > 0 ? TRUE : FALSE; }
BOOL MmIsRecovering() { return mmState().recovering ? TRUE : FALSE; }
BOOL MmIsLowMemory() { return mmState().lowMemory ? TRUE : FALSE; }

void MmSetFatal() { mmState().fatal = true; }
BOOL MmIsFatal() { return mmState().fatal ? TRUE : FALSE; }

void MmFreeReserves() {
  MmTaskState& st = mmState();
  if (st.mainReserve != nullptr) st.mainReserve->Free();
  if (st.fatalReserve != nullptr) st.fatalReserve->Free();
}

std::span<char> MmMessageBuffer() {
  MmTaskState& st = mmState();
  if (st.buffer == nullptr) return {};
  return *st.buffer;
}

LPCSTR MmText(UINT nID) {
  const MmTaskState& st = mmState();
  if (st.refs == 0) return nullptr;
  const std::string* text = findText(st, nID);
  return text != nullptr ? text->c_str() : nullptr;
}

void MmRunEmergencyHandlers(UINT nAction) {
  MmTaskState& st = mmState();
  const std::shared_ptr<CMmHandlerList> list = st.emergency;
  if (list == nullptr) return;
  mmRunList(list, static_cast<int>(nAction));
  list->RemoveAll();
}

void rvabort() { AppFatalError(2, kAppPromptUncaught, "rvabort", 47); }
