// TOOLHELP's task list: this program's tasks and, through the session,
// those of the other programs of the user's session.
#pragma once

#include "platform/kernel/windef.h"

inline constexpr int MAX_MODULE_NAME = 8;

struct TASKENTRY {
  DWORD dwSize;  // the caller sets sizeof(TASKENTRY)
  HTASK hTask;
  HTASK hTaskParent;
  HINSTANCE hInst;
  HMODULE hModule;
  WORD wSS;
  WORD wSP;
  WORD wStackTop;
  WORD wStackMinimum;
  WORD wStackBottom;
  WORD wcEvents;
  HGLOBAL hQueue;
  char szModule[MAX_MODULE_NAME + 1];
  WORD wPSPOffset;
  HANDLE hNext;  // where TaskNext goes on
};

// The first task: this program's, oldest first, then the other programs'
// in the order they started. FALSE when dwSize is wrong or there is none.
BOOL TaskFirst(TASKENTRY* lpte);
// The task after the one lpte holds; FALSE at the end.
BOOL TaskNext(TASKENTRY* lpte);
// The entry of one task, this program's or another's; FALSE for a task
// that does not live.
BOOL TaskFindHandle(TASKENTRY* lpte, HTASK hTask);
