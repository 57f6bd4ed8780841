// System metrics, dialog base units and system colours from the display
// model.
#include "platform/user/sysmet.h"

#include "platform/kernel/display.h"
#include "platform/kernel/kstring.h"

namespace {

// Sizes that follow the system font grow with the display's dots per
// inch; the values are those of a 96 dpi screen.
int FontScaled(int value96, int dpi) { return MulDiv(value96, dpi, 96); }

}  // namespace

int GetSystemMetrics(int nIndex) {
  const kernel::DisplayModel d = kernel::GetDisplayModel();
  switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN: return d.width;
    case SM_CYSCREEN: return d.height;
    case SM_CYFULLSCREEN: return d.height - FontScaled(20, d.dpi);
    case SM_CYCAPTION: return FontScaled(20, d.dpi);
    case SM_CYMENU: return FontScaled(18, d.dpi);
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 17;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_MOUSEPRESENT: return 1;
    case SM_CXMIN:
    case SM_CXMINTRACK: return 100;
    case SM_CYMIN:
    case SM_CYMINTRACK: return 27;
    case SM_CXSIZE:
    case SM_CYSIZE: return 18;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING: return 64;
    default: return 0;
  }
}

DWORD GetDialogBaseUnits() {
  const int dpi = kernel::GetDisplayModel().dpi;
  return MAKELONG(static_cast<WORD>(FontScaled(8, dpi)), static_cast<WORD>(FontScaled(16, dpi)));
}

COLORREF GetSysColor(int nIndex) {
  // The platform's standard colour scheme.
  static constexpr COLORREF kColors[COLOR_ENDCOLORS + 1] = {
      RGB(192, 192, 192),  // scroll bar
      RGB(192, 192, 192),  // desktop
      RGB(0, 0, 128),      // active caption
      RGB(255, 255, 255),  // inactive caption
      RGB(255, 255, 255),  // menu
      RGB(255, 255, 255),  // window
      RGB(0, 0, 0),        // window frame
      RGB(0, 0, 0),        // menu text
      RGB(0, 0, 0),        // window text
      RGB(255, 255, 255),  // caption text
      RGB(192, 192, 192),  // active border
      RGB(192, 192, 192),  // inactive border
      RGB(255, 255, 255),  // application workspace
      RGB(0, 0, 128),      // highlight
      RGB(255, 255, 255),  // highlighted text
      RGB(192, 192, 192),  // button face
      RGB(128, 128, 128),  // button shadow
      RGB(128, 128, 128),  // grey text
      RGB(0, 0, 0),        // button text
      RGB(0, 0, 0),        // inactive caption text
      RGB(255, 255, 255),  // button highlight
  };
  if (nIndex < 0 || nIndex > COLOR_ENDCOLORS) return 0;
  return kColors[nIndex];
}
