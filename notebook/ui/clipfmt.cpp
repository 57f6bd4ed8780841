/*
 * Keeps a per-task table of clipboard formats whose row order is the paste priority, and answers
 * lookups, enumeration and display names from it. The rows before kPastableFormats are the
 * pastable ones, so moving a row can change both its priority and whether it can be pasted. Row 0
 * has no number until RegisterAnnotationClipboardFormat fills it in for the task; until then the
 * searches pass over it.
 */
#include "notebook/ui/clipfmt.h"

#include <cstring>
#include <string>

#include "platform/kernel/resstr.h"
#include "platform/kernel/task.h"
#include "platform/user/clipboard.h"

#include "platform/afx/afxwin.h"

namespace {

constexpr UINT kAnnotationNameId = 516;
constexpr UINT CF_PENDATA = 10;
constexpr UINT CF_RIFF = 11;
constexpr UINT CF_WAVE = 12;

struct Entry {
  UINT format;
  UINT nameId;
};

struct ClipFormats {
  Entry table[kClipboardFormats] = {
      {0, kAnnotationNameId}, {CF_BITMAP, 512},  {CF_METAFILEPICT, 515}, {CF_TEXT, 522}, {CF_DIB, 513},
      {CF_DIF, 514},          {CF_OEMTEXT, 517}, {CF_PALETTE, 518},      {CF_PENDATA, 519}, {CF_RIFF, 520},
      {CF_SYLK, 521},         {CF_TIFF, 523},    {CF_WAVE, 524},
  };
};
ClipFormats& Formats() { return kernel::TaskState<ClipFormats>(); }

HINSTANCE Instance() { return AfxGetInstanceHandle(); }

}  // namespace

UINT RegisterAnnotationClipboardFormat() {
  char name[256] = {};
  if (LoadString(Instance(), kAnnotationNameId, name, sizeof name) <= 0) return 0;
  const UINT format = RegisterClipboardFormat(name);
  Formats().table[0].format = format;
  return format;
}

int ClipboardFormatIndex(UINT uFormat) {
  // An unregistered row 0 also holds 0, so without this check format 0 would be found there and
  // count as pastable.
  if (uFormat == 0) return -1;
  for (int i = 0; i < kClipboardFormats; ++i)
    if (Formats().table[i].format == uFormat) return i;
  return -1;
}

BOOL IsPastableFormat(UINT uFormat) {
  const int i = ClipboardFormatIndex(uFormat);
  return i >= 0 && i < kPastableFormats ? TRUE : FALSE;
}

UINT GetPriorityPasteFormat() {
  UINT list[kPastableFormats];
  int n = 0;
  for (int i = 0; i < kPastableFormats; ++i)
    if (Formats().table[i].format != 0) list[n++] = Formats().table[i].format;
  const int found = GetPriorityClipboardFormat(list, n);
  // GetPriorityClipboardFormat answers 0 for an empty clipboard and -1 when it holds none of the
  // listed formats; both become 0 here.
  return found > 0 ? static_cast<UINT>(found) : 0;
}

UINT NextPastableFormat(UINT uAfter) {
  // The clipboard must be open, or the enumeration ends at once.
  for (UINT f = EnumClipboardFormats(uAfter); f != 0; f = EnumClipboardFormats(f))
    if (IsPastableFormat(f)) return f;
  return 0;
}

int CountPastableEntries() {
  int n = 0;
  for (UINT f = NextPastableFormat(0); f != 0; f = NextPastableFormat(f)) ++n;
  return n;
}

int GetPastableFormatName(UINT uFormat, LPSTR lpszBuf, int cchMax) {
  if (cchMax < 1 || lpszBuf == nullptr) return 0;
  const int i = ClipboardFormatIndex(uFormat);
  lpszBuf[0] = '\0';
  if (i < 0) return 0;
  char name[256] = {};
  if (LoadString(Instance(), Formats().table[i].nameId, name, sizeof name) <= 0)
    return GetClipboardFormatName(uFormat, lpszBuf, cchMax);
  std::size_t n = std::strlen(name);
  // A longer name is cut to cchMax - 2 characters: with cchMax 10, 12 characters become 8.
  if (n >= static_cast<std::size_t>(cchMax) - 1) n = cchMax >= 2 ? static_cast<std::size_t>(cchMax) - 2 : 0;
  std::memcpy(lpszBuf, name, n);
  lpszBuf[n] = '\0';
  return static_cast<int>(n);
}
