// The notebook program with scripted mouse and keys on one of its page
// panes, for the tests of editing with the tools and of the selection.
#pragma once

#include <functional>
#include <vector>

#include "platform/user/input.h"
#include "platform/user/message.h"
#include "tests/notebook/ui/nbtest.h"

#include "notebook/model/annot.h"
#include "notebook/ui/pagewnd.h"
#include "notebook/ui/vxmain.h"

class CCPAGE;

namespace pagetest {

class PageEditing : public nbtest::Notebook {
 protected:
  // body on the program's task, the frame started and pane nPane (0 public,
  // 1 private) showing its first page.
  void WithPane(int nPane, const std::function<void(CMainFrame&, CPageWnd&)>& body);

  // The mouse in the pane's client coordinates; each event is read at once.
  void MoveTo(POINT client);
  void Press(POINT client);
  void Release();
  void Click(POINT client) {
    Press(client);
    Release();
  }
  void Drag(POINT from, POINT to);
  // A key going down and up (Shift, Control: the modifier held meanwhile).
  void Key(UINT vk, UINT modifier = 0);
  void Hold(UINT vk, bool down);
  // The clock moves on by ms without the frame's timer steps.
  void Wait(std::uint32_t ms);
  void Pump();

  CCPAGE* Page() const;
  // A filled rectangle (hit anywhere inside), added through the object
  // manager.
  CCANNOTATION* AddRect(const RECT& r);
  // The WM_COMMAND the frame received while the recorder was on: id and
  // notification code.
  struct Command {
    UINT id;
    UINT code;
  };
  void RecordCommands();
  std::vector<Command> commands;

  CPageWnd* pane = nullptr;
  CMainFrame* frame = nullptr;
};

}  // namespace pagetest
