// The guarded library loader.
#include "platform/kernel/module.h"
#include "platform/zntool/zntool.h"

// The loader never shows a box of its own: a missing or broken library is
// only the code LoadLibrary answers.
HINSTANCE ZnLoadLibrary(LPCSTR lpszLibFileName) {
  if (lpszLibFileName == nullptr || *lpszLibFileName == '\0')
    return HandleFrom<HINSTANCE>(LOADERR_NOTFOUND);
  return LoadLibrary(lpszLibFileName);
}
