// The copy list: the file entries chosen for installation, sorted by disk
// (entries of one disk keep the order they were added in).
#include <new>

#include "setup/toolkit/res/zstbasic_res.h"
#include "setup/toolkit/toolkit_impl.h"

namespace zst {
namespace {

// Adds an entry unless it is listed already, is not to be copied, or
// setup runs without copying; false only when memory ran out.
bool Add(FileEntry& e, LPCSTR source, LPCSTR dest) {
  ToolkitState& s = State();
  e.source = Cut(Text(source), kPathSize);
  e.dest = Cut(Text(dest), kPathSize);
  if (e.inCopyList || !e.copy || s.noCopyMode) return true;
  try {
    auto it = s.copyList.begin();
    while (it != s.copyList.end() && (*it)->disk <= e.disk) ++it;
    s.copyList.insert(it, &e);
  } catch (const std::bad_alloc&) {
    (void)INTERNALERRORMSG(IDS_NOT_ENOUGH_MEMORY_COPY_LIST, TRUE);
    return false;
  }
  e.inCopyList = true;
  return true;
}

}  // namespace
}  // namespace zst

using namespace zst;

int ADDSECTIONFILESTOCOPYLIST(LPCSTR section, LPCSTR source, LPCSTR dest) {
  int found = 0;
  for (FileEntry& e : State().files) {
    if (!SameNoCase(e.section, Text(section))) continue;
    found = 1;
    if (!Add(e, source, dest)) break;
  }
  return found;
}

int ADDSECTIONKEYFILETOCOPYLIST(LPCSTR section, LPCSTR key, LPCSTR source, LPCSTR dest) {
  FileEntry* e = FindEntry(Text(section), Text(key));
  if (!e) return 0;
  (void)Add(*e, source, dest);
  return 1;
}

int CLEARCOPYLIST() {
  ToolkitState& s = State();
  for (FileEntry* e : s.copyList) e->inCopyList = false;
  s.copyList.clear();
  return 1;
}
