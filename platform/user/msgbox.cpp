#include "platform/user/msgbox.h"

#include <array>
#include <cstdio>
#include <utility>

#include "platform/kernel/codepage.h"
#include "platform/kernel/task.h"

namespace {

struct MsgBoxTaskState {
  user::MessageBoxScript script;
  std::vector<user::MessageBoxRecord> log;
};

MsgBoxTaskState& taskState() { return kernel::TaskState<MsgBoxTaskState>(); }

// The buttons of each box type, left to right; 0 ends a row.
constexpr std::array<std::array<int, 3>, 6> kButtons{{
    {IDOK, 0, 0},
    {IDOK, IDCANCEL, 0},
    {IDABORT, IDRETRY, IDIGNORE},
    {IDYES, IDNO, IDCANCEL},
    {IDYES, IDNO, 0},
    {IDRETRY, IDCANCEL, 0},
}};

void writeToTerminal(const user::MessageBoxRecord& box) {
  std::fprintf(stderr, "MessageBox [%s] %s -> %d\n", kernel::AnsiToUtf8(box.caption).c_str(),
               kernel::AnsiToUtf8(box.text).c_str(), box.answer);
}

}  // namespace

int user::DefaultMessageBoxAnswer(UINT uType) {
  const UINT kind = uType & MB_TYPEMASK;
  if (kind >= kButtons.size()) return IDOK;
  const auto& row = kButtons[kind];
  const UINT index = (uType & MB_DEFMASK) >> 8;
  if (index < row.size() && row[index] != 0) return row[index];
  return row[0];
}

void user::SetMessageBoxScript(MessageBoxScript script) { taskState().script = std::move(script); }

const std::vector<user::MessageBoxRecord>& user::MessageBoxLog() { return taskState().log; }

void user::ClearMessageBoxLog() { taskState().log.clear(); }

int MessageBox(HWND hWndParent, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  MsgBoxTaskState& st = taskState();
  user::MessageBoxRecord box{hWndParent, lpText != nullptr ? lpText : "",
                             lpCaption != nullptr ? lpCaption : "Error", uType, 0};
  if (st.script) {
    // Copied so that a script may replace itself from inside.
    const user::MessageBoxScript script = st.script;
    box.answer = script(box.text, box.caption, uType);
  } else {
    box.answer = user::DefaultMessageBoxAnswer(uType);
    writeToTerminal(box);
  }
  const int answer = box.answer;
  st.log.push_back(std::move(box));
  return answer;
}
