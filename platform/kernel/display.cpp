/*
 * Keeps the process's one display model and its change counter behind a single mutex. A new model
 * is checked before the lock is taken, and readers get copies, so a caller's model does not change
 * under it.
 */
#include "platform/kernel/display.h"

#include <mutex>

namespace kernel {
namespace {

struct DisplayState {
  std::mutex mutex;
  DisplayModel model;
  DWORD generation = 1;
};

DisplayState& State() {
  static DisplayState state;  // the one screen of the process
  return state;
}

bool Valid(const DisplayModel& m) {
  const bool depthOk = m.bitsPerPixel == 1 || m.bitsPerPixel == 4 || m.bitsPerPixel == 8 ||
                       m.bitsPerPixel == 24;
  return m.width > 0 && m.height > 0 && m.width <= 16384 && m.height <= 16384 && m.dpi > 0 &&
         depthOk && m.paletteSize >= 0 && m.paletteSize <= 256;
}

}  // namespace

DisplayModel GetDisplayModel() {
  std::lock_guard lock(State().mutex);
  return State().model;
}

bool SetDisplayModel(const DisplayModel& model) {
  if (!Valid(model)) return false;
  std::lock_guard lock(State().mutex);
  // Setting an equal model leaves the counter alone, so nobody rebuilds for it.
  if (!(State().model == model)) {
    State().model = model;
    ++State().generation;
  }
  return true;
}

DWORD DisplayModelGeneration() {
  std::lock_guard lock(State().mutex);
  return State().generation;
}

}  // namespace kernel
