/*
 * Fills board descriptors and looks up a type's operations in the driver's board table; Board
 * indexes that table unchecked, so the record's type must be built in.
 */
#include "serial/driver/board_impl.h"

#include <cstring>

#include "serial/driver/drvdata_impl.h"

namespace portdrv {

void InitDescriptor(BoardDescriptor& descriptor, WORD type, const char* name) {
  descriptor = BoardDescriptor{};
  for (WORD op = 0; op < 18; ++op) descriptor.operations[op] = static_cast<DWORD>(type * 0x100 + op);
  // The field was zeroed above, so a full 16-character name still ends.
  std::strncpy(descriptor.name, name, 16);
}

const BoardType* FindBoardType(WORD type) {
  if (type >= kBoardTypes) return nullptr;
  const BoardType& entry = State().boards[type];
  return entry.operations ? &entry : nullptr;
}

BoardOperations& Board(const PortRecord& record) {
  return *State().boards[record.boardType].operations;
}

}  // namespace portdrv
