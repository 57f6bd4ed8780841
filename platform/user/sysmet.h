// System metrics, dialog base units and system colours, all from the one
// display model of the process (kernel::GetDisplayModel): the screen size
// is the model's, and the sizes that follow the system font (caption and
// menu bar heights, dialog base units) grow with its dots per inch.
#pragma once

#include "platform/user/userdef.h"

// SM_ values; 0 for an unknown index.
int GetSystemMetrics(int nIndex);
// The average width (low word) and height (high word) of the system font,
// in pixels: 8 by 16 at 96 dots per inch.
DWORD GetDialogBaseUnits();
// The colour of a COLOR_ index; 0 for an unknown one.
COLORREF GetSysColor(int nIndex);
