/*
 * Turns tool records into comma-separated decimal text and back, and supplies the seven defaults.
 * Parsing splits the text into at most four numbers, takes the first as the kind and lays the rest
 * over a working copy of the caller's record, so a field the text lacks keeps what the record
 * already held. The button picture follows from the kind and, for two shapes, from the flags.
 */
#include "notebook/ui/toolrec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/gdi/wingdi.h"

void DefaultToolRecords(TOOLRECORD (&tools)[kToolCount], WORD highlighterWidth) {
  tools[0] = {kToolText, RGB(0, 0, 0), 10, 0};
  tools[1] = {kToolHighlighter, RGB(255, 255, 0), highlighterWidth, 0};
  tools[2] = {kToolPen, RGB(0, 0, 128), 3, 0};
  tools[3] = {kToolRectangle, RGB(128, 0, 0), 3, 0};
  tools[4] = {kToolEllipse, RGB(0, 128, 0), 3, 0};
  tools[5] = {kToolLine, RGB(0, 0, 0), 3, 0};
  tools[6] = {kToolRemotePointer, RGB(255, 0, 0), 10, 0};
}

std::string FormatToolRecord(const TOOLRECORD& t) {
  char buf[64];
  switch (t.kind) {
    case kToolPen:
    case kToolHighlighter:
    case kToolRemotePointer:
      // These kinds drop the flags. Even the longer form below fits the buffer: three WORDs of 5
      // digits, a 32-bit colour of 10 and three commas make 28 characters.
      std::snprintf(buf, sizeof buf, "%d,%lu,%d", t.kind, static_cast<unsigned long>(t.color), t.size);
      return buf;
    case kToolText:
    case kToolRectangle:
    case kToolEllipse:
    case kToolLine:
      std::snprintf(buf, sizeof buf, "%d,%lu,%d,%d", t.kind, static_cast<unsigned long>(t.color), t.size, t.flags);
      return buf;
    default: return "";
  }
}

namespace {

// The numbers of a comma-separated list, each read as far as it is a
// number; a list with fewer numbers fills only the leading ones.
std::vector<long long> Numbers(const char* text, std::size_t most) {
  std::vector<long long> out;
  const char* p = text;
  while (*p != '\0' && out.size() < most) {
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    // An empty field ends the list, so "3,,5" gives just 3, while trailing text inside a field is
    // skipped: "3x,7" gives 3 and 7.
    if (end == p) break;
    out.push_back(v);
    while (*end != '\0' && *end != ',') ++end;
    if (*end != ',') break;
    p = end + 1;
  }
  return out;
}

}  // namespace

BOOL ParseToolRecord(int i, const char* text, TOOLRECORD* t, WORD* pnImage) {
  if (text == nullptr || t == nullptr) return FALSE;
  const std::vector<long long> n = Numbers(text, 4);
  if (n.empty()) return FALSE;
  const auto kind = static_cast<WORD>(n[0]);
  WORD image = 0;
  std::size_t fields = 3;
  switch (kind) {
    case kToolPen: image = 2; break;
    case kToolHighlighter: image = 8; break;
    case kToolText: image = 1; fields = 4; break;
    case kToolRemotePointer:
      if (i != kToolCount - 1) return FALSE;
      image = 6;
      break;
    case kToolRectangle: fields = 4; break;
    case kToolEllipse: fields = 4; break;
    case kToolLine: image = 25; fields = 4; break;
    default: return FALSE;
  }
  TOOLRECORD r = *t;
  r.kind = kind;
  if (n.size() > 1) r.color = static_cast<COLORREF>(n[1]);
  // The clamp runs before the narrowing to WORD, so 70000 becomes 50 and does not wrap to 4464
  // first.
  if (n.size() > 2)
    r.size = static_cast<WORD>(kind == kToolRemotePointer ? n[2] : std::clamp<long long>(n[2], kToolMinWidth, kToolMaxWidth));
  if (fields == 4 && n.size() > 3) r.flags = static_cast<WORD>(n[3]);
  // Chosen only now because it needs the final flags: "6,128,3,256" has kToolFilled set and gives
  // 22.
  if (kind == kToolRectangle) image = (r.flags & kToolFilled) != 0 ? 22 : 21;
  if (kind == kToolEllipse) image = (r.flags & kToolFilled) != 0 ? 17 : 16;
  *t = r;
  if (pnImage != nullptr) *pnImage = image;
  return TRUE;
}
