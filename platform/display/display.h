// The screen a program shows its windows on, chosen at start-up by the
// environment: MDDISPLAY=headless keeps every window in memory, MDDISPLAY=x11
// shows top-level windows on the X display that DISPLAY names; unset, X11 is
// used when DISPLAY is set. Programs call Start once before making windows;
// test programs that do not call it stay in memory whatever DISPLAY says.
#pragma once

#include <string>

namespace display {

enum class Kind { Headless, X11 };

// The backend the environment asks for. false (with a message) for an
// unknown MDDISPLAY value.
bool ChosenKind(Kind* kind, std::string* error);

// Installs the chosen backend. false with a message when X11 is asked for
// and the display cannot be reached or shown on.
bool Start(std::string* error);
// Takes the backend down again (windows stay, in memory).
void Stop();

}  // namespace display
