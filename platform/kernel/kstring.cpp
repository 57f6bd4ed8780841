/*
 * Formats text into caller-supplied buffers, serves string resources by module and adds small
 * arithmetic and string helpers. The printf-style entry points all end in wvnsprintf, which wraps
 * the buffer in an Output and has Format walk the format string: ReadSpec parses a field, a Put
 * function takes its argument from the shared va_list, and PutField or PutNumber lays it out.
 * Resource tables sit in one process-wide map under a reader-writer lock, where a module must
 * register before LoadString can find its strings.
 */
#include "platform/kernel/kstring.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string_view>

namespace {

// ---- string tables ----

// Registered once by each module at start-up; process-wide, as tables that
// do not change after start-up may be.
struct StringTables {
  std::shared_mutex lock;
  // A span copies nothing, so a module's array must stay in memory until the module unregisters.
  std::map<HINSTANCE, std::span<const StringResource>> byModule;
};

StringTables& Tables() {
  static StringTables tables;
  return tables;
}

// ---- formatting ----

constexpr int kMaxOutput = 1024;

class Output {
 public:
  Output(LPSTR buf, int limit) : buf_(buf), limit_(limit) {}
  void Put(char c) {
    // Characters past the limit are dropped silently, so callers need not check for room, and
    // index limit_ stays free for the zero that Finish writes.
    if (n_ < limit_) buf_[n_++] = c;
  }
  void Put(std::string_view s) {
    for (char c : s) Put(c);
  }
  void Pad(char c, int count) {
    for (int i = 0; i < count; ++i) Put(c);
  }
  bool Full() const { return n_ >= limit_; }
  int Finish() {
    buf_[n_] = '\0';
    return n_;
  }

 private:
  LPSTR buf_;
  int limit_;
  int n_ = 0;
};

struct Spec {
  bool left = false;
  bool zero = false;
  bool alt = false;
  int width = 0;
  int precision = -1;  // -1: none given
  char size = 0;       // 'l', 'h' or 0
  char type = 0;
};

// Widths beyond the output limit cannot show; capping keeps the parse safe.
int ReadCount(const char*& p) {
  int v = 0;
  while (*p >= '0' && *p <= '9') {
    // Capping at every digit also keeps v * 10 from overflowing: "99999" runs 9, 99, 999, 1025,
    // 1025.
    v = std::min(v * 10 + (*p - '0'), kMaxOutput + 1);
    ++p;
  }
  return v;
}

Spec ReadSpec(const char*& p) {
  Spec s;
  // Flags may come in any order and repeat. A leading 0 is taken here and not as part of the
  // width: "%-08d" gives left, zero and width 8.
  for (;; ++p) {
    if (*p == '-') s.left = true;
    else if (*p == '0') s.zero = true;
    else if (*p == '#') s.alt = true;
    else break;
  }
  s.width = ReadCount(p);
  if (*p == '.') {
    ++p;
    // A dot without digits gives precision 0, not -1, so "%.s" prints no text.
    s.precision = ReadCount(p);
  }
  if (*p == 'l' || *p == 'h') s.size = *p++;
  s.type = *p;
  // At the end of the format p stays on the terminator, so the loop in Format stops there.
  if (*p) ++p;
  return s;
}

void PutField(Output& out, const Spec& s, std::string_view body) {
  int pad = std::max(0, s.width - static_cast<int>(body.size()));
  if (!s.left) out.Pad(' ', pad);
  out.Put(body);
  if (s.left) out.Pad(' ', pad);
}

void PutNumber(Output& out, const Spec& s, bool negative, std::uint32_t magnitude) {
  const bool hex = s.type == 'x' || s.type == 'X';
  const char* digitSet = s.type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  const unsigned base = hex ? 16 : 10;
  char digits[16];
  int nd = 0;
  // Digits are stored lowest first and written out backwards; 32 bits need at most 10 of them.
  for (std::uint32_t v = magnitude; v != 0; v /= base) digits[nd++] = digitSet[v % base];
  // The loop yields no digit for 0, so one is added, unless a precision of 0 asks for none.
  if (magnitude == 0 && s.precision != 0) digits[nd++] = '0';
  std::string_view prefix = negative ? "-" : "";
  if (hex && s.alt && magnitude != 0) prefix = s.type == 'X' ? "0X" : "0x";
  int zeros = std::max(0, std::min(s.precision, kMaxOutput) - nd);
  int len = static_cast<int>(prefix.size()) + zeros + nd;
  int pad = std::max(0, s.width - len);
  // Zero padding goes between prefix and digits, so it is moved from pad to zeros: "%05d" of -42
  // has len 3 and pad 2 and prints "-0042". Left-justifying or giving a precision turns it off.
  if (s.zero && !s.left && s.precision < 0) {
    zeros += pad;
    pad = 0;
  }
  if (!s.left) out.Pad(' ', pad);
  out.Put(prefix);
  out.Pad('0', zeros);
  while (nd > 0) out.Put(digits[--nd]);
  if (s.left) out.Pad(' ', pad);
}

void PutSigned(Output& out, const Spec& s, va_list& ap) {
  std::int32_t v = va_arg(ap, int);
  // The list holds a whole int even for a 16-bit field, so the cut comes after the fetch: 40000
  // under "%hd" prints -25536.
  if (s.size == 'h') v = static_cast<std::int16_t>(v);
  // Negating in unsigned arithmetic keeps the lowest value defined: -2147483648 gives magnitude
  // 2147483648, which an int cannot hold.
  std::uint32_t mag = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  PutNumber(out, s, v < 0, mag);
}

void PutUnsigned(Output& out, const Spec& s, va_list& ap) {
  std::uint32_t v = va_arg(ap, unsigned);
  if (s.size == 'h') v = static_cast<std::uint16_t>(v);
  PutNumber(out, s, false, v);
}

void PutString(Output& out, const Spec& s, va_list& ap) {
  const char* str = va_arg(ap, const char*);
  // The whole string is measured before the precision cuts it, so the argument needs its
  // terminator even under "%.3s".
  std::string_view text = str ? std::string_view(str) : std::string_view("(null)");
  if (s.precision >= 0 && text.size() > static_cast<std::size_t>(s.precision)) {
    text = text.substr(0, static_cast<std::size_t>(s.precision));
  }
  PutField(out, s, text);
}

void PutChar(Output& out, const Spec& s, va_list& ap) {
  char c = static_cast<char>(va_arg(ap, int));
  PutField(out, s, c ? std::string_view(&c, 1) : std::string_view());
}

void Format(Output& out, const char* p, va_list& ap) {
  // Once the output is full, the remaining fields are not parsed and their arguments not fetched.
  while (*p && !out.Full()) {
    if (*p != '%') {
      out.Put(*p++);
      continue;
    }
    ++p;
    Spec s = ReadSpec(p);
    switch (s.type) {
      case 'd': case 'i': PutSigned(out, s, ap); break;
      case 'u': case 'x': case 'X': PutUnsigned(out, s, ap); break;
      case 's': PutString(out, s, ap); break;
      case 'c': PutChar(out, s, ap); break;
      case '\0': break;
      // "%%" also lands here; no argument is taken and the width is ignored.
      default: out.Put(s.type); break;
    }
  }
}

int CompareBytes(LPCSTR a, LPCSTR b, BYTE (*map)(BYTE)) {
  const auto* p = reinterpret_cast<const BYTE*>(a ? a : "");
  const auto* q = reinterpret_cast<const BYTE*>(b ? b : "");
  // Bytes compare unsigned, so under SameByte 0xE9 sorts after 'z'. The loop ends by the shorter
  // string's zero, provided map gives 0 for 0 and for no other byte.
  for (;; ++p, ++q) {
    BYTE x = map(*p);
    BYTE y = map(*q);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

BYTE SameByte(BYTE c) { return c; }

}  // namespace

// ---- string resources ----

namespace kernel {

void RegisterStringTable(HINSTANCE hInstance, std::span<const StringResource> table) {
  StringTables& t = Tables();
  std::unique_lock guard(t.lock);
  // Registering the same handle again replaces its earlier table.
  t.byModule[hInstance] = table;
}

void UnregisterStringTable(HINSTANCE hInstance) {
  StringTables& t = Tables();
  std::unique_lock guard(t.lock);
  t.byModule.erase(hInstance);
}

}  // namespace kernel

namespace kernel {

std::size_t CopyCut(LPSTR buf, std::size_t cb, std::string_view text) {
  if (cb == 0) return 0;
  const std::size_t n = std::min(text.size(), cb - 1);
  if (n > 0) std::memmove(buf, text.data(), n);  // an empty view may have no data
  buf[n] = '\0';
  return n;
}

}  // namespace kernel

int LoadString(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchMax) {
  if (!lpBuffer || cchMax <= 0) return 0;
  lpBuffer[0] = '\0';
  StringTables& t = Tables();
  // Held until the text is copied, so the module cannot unregister its table midway.
  std::shared_lock guard(t.lock);
  auto it = t.byModule.find(hInstance);
  if (it == t.byModule.end()) return 0;
  for (const StringResource& r : it->second) {
    // An entry without text does not end the search; a later one with the same id may still
    // answer.
    if (r.id != uID || !r.text) continue;
    return static_cast<int>(kernel::CopyCut(lpBuffer, static_cast<std::size_t>(cchMax), r.text));
  }
  return 0;
}

// ---- formatting ----

int wvnsprintf(LPSTR lpOut, int cchDest, LPCSTR lpFmt, va_list arglist) {
  if (!lpOut || cchDest <= 0) return 0;
  Output out(lpOut, std::min(cchDest - 1, kMaxOutput));
  if (lpFmt) {
    va_list ap;
    // Where va_list is an array type, the parameter has decayed to a pointer and cannot bind to
    // Format's va_list&; the local copy can.
    va_copy(ap, arglist);
    Format(out, lpFmt, ap);
    va_end(ap);
  }
  return out.Finish();
}

int wnsprintf(LPSTR lpOut, int cchDest, LPCSTR lpFmt, ...) {
  va_list ap;
  va_start(ap, lpFmt);
  int n = wvnsprintf(lpOut, cchDest, lpFmt, ap);
  va_end(ap);
  return n;
}

int wvsprintf(LPSTR lpOut, LPCSTR lpFmt, va_list arglist) {
  return wvnsprintf(lpOut, kMaxOutput + 1, lpFmt, arglist);
}

int wsprintf(LPSTR lpOut, LPCSTR lpFmt, ...) {
  va_list ap;
  va_start(ap, lpFmt);
  int n = wvnsprintf(lpOut, kMaxOutput + 1, lpFmt, ap);
  va_end(ap);
  return n;
}

// ---- arithmetic ----

int MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  std::int64_t p = static_cast<std::int64_t>(nNumber) * nNumerator;
  std::int64_t d = nDenominator;
  // With the sign moved into p, the rounding below has to look at p alone. In 64 bits neither
  // negation can overflow.
  if (d < 0) {
    p = -p;
    d = -d;
  }
  // Division truncates toward zero, so half the divisor is first added away from zero: 5 / 2
  // becomes 6 / 2 = 3, and -5 / 2 becomes -6 / 2 = -3.
  std::int64_t r = p >= 0 ? (p + d / 2) / d : (p - d / 2) / d;
  if (r > INT32_MAX || r < INT32_MIN) return -1;
  return static_cast<int>(r);
}

// ---- lstr ----

int lstrlen(LPCSTR lpsz) { return lpsz ? static_cast<int>(std::strlen(lpsz)) : 0; }

LPSTR lstrcpy(LPSTR lpszDest, LPCSTR lpszSrc) {
  if (!lpszDest) return nullptr;
  const char* src = lpszSrc ? lpszSrc : "";
  std::memmove(lpszDest, src, std::strlen(src) + 1);
  return lpszDest;
}

LPSTR lstrcpyn(LPSTR lpszDest, LPCSTR lpszSrc, int iMaxLength) {
  if (!lpszDest) return nullptr;
  if (iMaxLength <= 0) return lpszDest;
  const char* src = lpszSrc ? lpszSrc : "";
  // Counting by hand reads the source no further than the cut: with iMaxLength 4, "abcdef" stops
  // at n = 3 and the zero goes to index 3.
  std::size_t n = 0;
  while (n + 1 < static_cast<std::size_t>(iMaxLength) && src[n]) ++n;
  std::memmove(lpszDest, src, n);
  lpszDest[n] = '\0';
  return lpszDest;
}

LPSTR lstrcat(LPSTR lpszDest, LPCSTR lpszSrc) {
  if (!lpszDest) return nullptr;
  // Appending a string to itself works, because lstrcpy measures the source before the old
  // terminator is overwritten.
  lstrcpy(lpszDest + std::strlen(lpszDest), lpszSrc);
  return lpszDest;
}

int lstrcmp(LPCSTR lpsz1, LPCSTR lpsz2) { return CompareBytes(lpsz1, lpsz2, SameByte); }

int lstrcmpi(LPCSTR lpsz1, LPCSTR lpsz2) {
  return CompareBytes(lpsz1, lpsz2, kernel::AnsiUpperChar);
}
