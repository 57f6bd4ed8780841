// The display model: one configurable description of the screen that the
// drawing layer and the window system share. The default is 1024x768 at 24
// bits per pixel without a palette, 96 dots per inch; tests also run the
// 8-bit palette display (256 entries, 20 of them reserved by the system).
#pragma once

#include "platform/kernel/windef.h"

namespace kernel {

struct DisplayModel {
  int width = 1024;        // pixels
  int height = 768;        // pixels
  int bitsPerPixel = 24;   // 1, 4, 8 or 24
  int paletteSize = 0;     // entries of the hardware palette; 0 when none
  int dpi = 96;            // dots per logical inch, both directions
  // The display driver blits transparently in background mode
  // NEWTRANSPARENT (and says so in GetDeviceCaps(CAPS1)).
  bool transparentBlt = true;
  friend bool operator==(const DisplayModel&, const DisplayModel&) = default;
};

// The current model (process-wide; the screen is shared by every task).
DisplayModel GetDisplayModel();
// Replaces the model; an invalid one (non-positive size or dpi, a depth
// other than 1, 4, 8 or 24, a palette size outside 0..256) is refused with
// false. Listeners (the drawing layer's desktop surface) rebuild on change.
bool SetDisplayModel(const DisplayModel& model);
// A number that rises each time the model changes, so that a holder of
// something built from the model can tell that it must rebuild it.
DWORD DisplayModelGeneration();

}  // namespace kernel
