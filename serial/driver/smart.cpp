#include "serial/driver/smart_impl.h"

namespace portdrv {

DWORD TicksSince(DWORD start) {
  return (pc::BiosTickCount() + pc::kTicksPerDay - start) % pc::kTicksPerDay;
}

WORD MapBoardWindow(WORD boardWord) {
  const WORD sel = ::AllocSelector(0);
  if (sel == 0) return 0;
  if (!::SetSelectorBase(sel, DWORD{boardWord} * 16) || !::SetSelectorLimit(sel, kWindowSize - 1)) {
    if (::FreeSelector(sel) != 0) {
      // The selector stays taken; nothing else can be done with it.
    }
    return 0;
  }
  return sel;
}

}  // namespace portdrv
