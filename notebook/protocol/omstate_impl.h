// What the program keeps once for its object manager: here the state of
// the task that runs it.
#pragma once

#include <memory>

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
