// Choosing the screen at start-up.
#include "platform/display/display.h"

#include <cstdlib>
#include <string_view>

#include "platform/display/x11.h"
#include "platform/user/backend.h"

namespace display {

// An empty MDDISPLAY counts as unset. Names match exactly, so "X11" in capitals is refused; on
// failure kind keeps its old value.
bool ChosenKind(Kind* kind, std::string* error) {
  const char* chosen = std::getenv("MDDISPLAY");
  if (chosen == nullptr || *chosen == '\0') {
    // Only tests that DISPLAY is non-empty; whether a server answers there is found out in Start,
    // by Connect.
    const char* x = std::getenv("DISPLAY");
    *kind = x != nullptr && *x != '\0' ? Kind::X11 : Kind::Headless;
    return true;
  }
  const std::string_view name(chosen);
  if (name == "headless") {
    *kind = Kind::Headless;
    return true;
  }
  if (name == "x11") {
    *kind = Kind::X11;
    return true;
  }
  *error = "MDDISPLAY must be \"headless\" or \"x11\", not \"" + std::string(name) + "\"";
  return false;
}

bool Start(std::string* error) {
  Kind kind = Kind::Headless;
  if (!ChosenKind(&kind, error)) return false;
  if (kind == Kind::Headless) {
    user::SetDisplayBackend(nullptr);
    return true;
  }
  // A failed connection ends Start with Connect's message and does not fall back to headless, even
  // when X11 was picked only because DISPLAY was set.
  std::shared_ptr<X11Display> x = X11Display::Connect(X11Options{}, error);
  if (!x) return false;
  user::SetDisplayBackend(std::move(x));
  return true;
}

// The same call as Start's headless branch, so it need not know which kind was chosen.
void Stop() { user::SetDisplayBackend(nullptr); }

}  // namespace display
