/*
 * Connects the collectable kit to the application framework: kit errors become framework
 * exceptions, and single object references are saved or restored over a kit file or a stream. The
 * plain restore calls hand back the medium's state as a number and the object through a pointer.
 * The owned-reference calls go through restoreOwned, which compares the object with the read's
 * table to tell a newly made one from a back reference.
 */
#include "notebook/base/omisc.h"

#include <cstdint>

#include "notebook/base/apperror.h"
#include "notebook/base/cfeature.h"
#include "platform/kernel/task.h"
#include "platform/kit/rwgraph.h"

extern "C" {
int nbOmBaseClassAnchor = 0;
}

namespace {

const RWClassRegistrars<CCAPPFEATURE> kRegistered;

int fileCauseOf(int kind) {
  switch (kind) {
    case 1: return CFileException::badSeek;
    case 2: return CFileException::endOfFile;
    case 3: return CFileException::diskFull;
    case 32: return CFileException::lockViolation;
    default: return CFileException::generic;
  }
}

// Always throws; kept apart from the handler so that the handler's fatal
// path after it stays a real path.
void raiseAsFrameworkException(const RWError& err) {
  if (err.isFileError()) AfxThrowFileException(fileCauseOf(err.fileKind));
  AfxThrowMemoryException();
}

struct OmTaskState {
  std::uint32_t fileVersion = kOmFileVersion;
};

// The state is looked up per task, so a version set while one task reads a file does not change
// how another task reads its own.
OmTaskState& omTaskState() { return kernel::TaskState<OmTaskState>(); }

template <class Medium>
RWCollectable* restoreOwned(Medium& medium, int nCause) {
  // Taken before the read, because reading adds entries to the table. Nested with 5 entries
  // present, a new object lands at index 5 and table[5] == p holds; a back reference to entry 2
  // returns that older object, so the test fails and nCause is raised.
  const std::size_t first = OmNextRestoreIndex(medium.graphIn());
  RWCollectable* p = nullptr;
  if (!rwRestoreObject(medium, p) || p == nullptr) return nullptr;
  const auto& table = medium.graphIn().table;
  // At the top level every object is new; nested, a new object is the one
  // entered where this read began.
  const bool made = medium.graphIn().depth == 0 || (first < table.size() && table[first] == p);
  if (!made) AfxThrowFileException(nCause);
  return p;
}

}  // namespace

// Handed out by reference: assigning through it is how the version gets set.
std::uint32_t& OmFileVersion() { return omTaskState().fileVersion; }

void OmKitErrorHandler(const RWError& err) {
  raiseAsFrameworkException(err);
  // Raising returned.
  AppFatalError(2, kAppPromptInternal, "ommisc", 617);
}

RWErrorHandler OmInstallKitErrorHandler() { return rwSetErrorHandler(OmKitErrorHandler); }

int OmSaveObjectToFile(const RWCollectable* pObj, RWFile& file) {
  rwSaveObject(file, pObj);
  return file.Error() ? 1 : 0;
}

int OmSaveObjectToStream(const RWCollectable* pObj, RWvostream& stream) {
  rwSaveObject(stream, pObj);
  return static_cast<int>(stream.rdstate());
}

int OmRestoreObjectFromFile(const void* pOwner, RWFile& file, RWCollectable** ppObj) {
  if (pOwner == nullptr || ppObj == nullptr) return 0;
  RWCollectable* p = nullptr;
  if (rwRestoreObject(file, p)) *ppObj = p;
  return file.Error() ? 1 : 0;
}

int OmRestoreObjectFromStream(const void* pOwner, RWvistream& stream, RWCollectable** ppObj) {
  if (pOwner == nullptr || ppObj == nullptr) return 0;
  RWCollectable* p = nullptr;
  if (rwRestoreObject(stream, p)) *ppObj = p;
  return static_cast<int>(stream.rdstate());
}

RWCollectable* OmRestoreOwnedReference(RWvistream& stream, int nCause) {
  return restoreOwned(stream, nCause);
}

RWCollectable* OmRestoreOwnedReference(RWFile& file, int nCause) { return restoreOwned(file, nCause); }

// At depth 0 the table may still hold entries of an earlier read, so its size counts only for
// nested reads.
std::size_t OmNextRestoreIndex(const RWGraphIn& graph) {
  // A top-level read starts a new table holding only the null object.
  return graph.depth == 0 ? 1 : graph.table.size();
}
