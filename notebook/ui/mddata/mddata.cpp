// mddata [/L] [/nosplash] [/smartboard] [MEETING.MTG]
//
// The conferencing notebook. MDDISPLAY chooses the screen (x11 or
// headless); MDSMOKE=FILE.png saves the main window as that picture once
// the program is idle and closes it again, for scripts.
#include <cstdio>
#include <string>

#include "platform/display/display.h"
#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/user/dialog.h"
#include "platform/user/window.h"

#include "notebook/res/resources.h"
#include "notebook/ui/vxapp.h"

int main(int argc, char** argv) {
  std::string error;
  display::Kind kind = display::Kind::Headless;
  if (!display::ChosenKind(&kind, &error) || !display::Start(&error)) {
    std::fprintf(stderr, "mddata: %s\n", error.c_str());
    return 1;
  }
  // A person at a real screen answers the program's questions; scripts
  // and a screen in memory take each box's default.
  user::SetInteractiveInput(kind == display::Kind::X11 && NbSmokeFile().empty());
  const HINSTANCE instance = kernel::RegisterProgram("MDDATA");
  kernel::SetTaskInstance(instance);
  MdRegisterResources(instance);
  std::string commandLine;
  for (int i = 1; i < argc; ++i) commandLine += std::string(i > 1 ? " " : "") + argv[i];
  int code = 1;
  {
    CNotebookApp app(argc, argv);
    code = AfxWinMain(instance, nullptr, commandLine.data(), SW_SHOWNORMAL);
    if (!app.Started()) code = 1;
  }
  display::Stop();
  return code;
}
