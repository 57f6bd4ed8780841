// DCs over a surface that the window system makes for windows and the
// screen.
#pragma once

#include <memory>

#include "platform/gdi/region.h"
#include "platform/gdi/surface.h"
#include "platform/gdi/wingdi.h"

namespace gdi {

enum class DCKind { Memory, Window, Screen, Info, Metafile, Printer };

// A DC over a surface for the window system: device (0,0) at origin on the
// surface, output limited to visible (surface coordinates). kind is
// DCKind::Window or DCKind::Screen. Delete it with DeleteDC.
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, const RECT& visible,
                    DCKind kind = DCKind::Window);
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, const Region& visible,
                    DCKind kind = DCKind::Window);
// Moves a surface DC or narrows or widens what it may touch (a window moved
// or was covered); its attributes stay.
BOOL SetSurfaceDCArea(HDC hdc, POINT origin, const Region& visible);
// The surface rectangle around what a surface DC may touch (its visible
// area); FALSE for another kind of DC.
BOOL SurfaceDCBounds(HDC hdc, RECT* bounds);
// The surface a surface DC draws on; nullptr for another kind of DC.
std::shared_ptr<Surface> SurfaceOfDC(HDC hdc);

// The real screen, when a display backend shows one: CreateDC("DISPLAY")
// asks it for a DC over what the screen shows (NULL: the in-memory desktop
// instead), and DeleteDC offers it every DC first; Closing answers true
// when the DC was one of its own, put back and deleted.
class RealScreen {
 public:
  virtual ~RealScreen() = default;
  virtual HDC Open() = 0;
  virtual bool Closing(HDC hdc) = 0;
};
// nullptr: none (in memory again).
void SetRealScreen(std::shared_ptr<RealScreen> screen);

}  // namespace gdi
