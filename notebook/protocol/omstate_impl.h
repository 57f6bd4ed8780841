// What the program keeps once for its object manager: here the state of
// the task that runs it.
#pragma once

#include <memory>
#include <utility>

#include "platform/afx/afxscope.h"

#include "notebook/model/blobcache.h"
#include "notebook/model/cache.h"
#include "notebook/model/objectid.h"
#include "notebook/protocol/message.h"
#include "notebook/protocol/omanager.h"
#include "platform/kit/rwcoll.h"

struct OmProgramState {
  CObjectManager* om = nullptr;
  DWORD broadcast = kOmNoDestination;
  std::int16_t joined = 0;
  std::unique_ptr<RWDlistCollectables> store;
  WORD running = 0;
  WORD emergencySave = 0;
  // Set while the emergency save writes its files (owner-only).
  bool savingEmergency = false;
  WORD capturePending = 0;
  std::unique_ptr<CCOBJECTID> nullId;
  std::unique_ptr<CMemoryLRUList> largeCache;
  std::unique_ptr<CMemoryLRUList> smallCache;
  std::unique_ptr<CBlobCache> blobCache;
  // The clipboard's blob dictionary and the object held for the clipboard.
  std::unique_ptr<RWHashDictionary> clipboardIds;
  RWCollectable* clipboard = nullptr;
};

OmProgramState& OmState();

// Closes the emergency-save switch while a meeting is rewritten, saved or
// emptied, so that a fatal error in the middle saves no half-built meeting;
// opens it again after when it was open.
inline auto OmCloseEmergencySave() {
  const WORD wasOpen = std::exchange(OmState().emergencySave, 0);
  return CScopeExit([wasOpen] { OmState().emergencySave = wasOpen; });
}
