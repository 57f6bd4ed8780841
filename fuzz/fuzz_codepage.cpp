// Names between code pages: OEM 437 and Windows-1252 both ways, case
// changes, the UTF-8 names of files on this machine both ways (also from
// bytes that are no UTF-8), and comparing names without regard to case.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const UINT n = static_cast<UINT>(size);
  std::vector<char> a(text.begin(), text.end()), b(size + 1, 0);
  OemToAnsiBuff(a.data(), b.data(), n);
  AnsiToOemBuff(b.data(), a.data(), n);
  AnsiUpperBuff(a.data(), n);
  AnsiLowerBuff(b.data(), n);
  // The zero-terminated forms stop at the first zero.
  std::string z(text.substr(0, text.find('\0')));
  std::string out(z.size() + 1, '\0');
  OemToAnsi(z.c_str(), out.data());
  AnsiToOem(z.c_str(), out.data());
  AnsiUpper(z.data());
  AnsiLower(z.data());
  const std::string utf8 = kernel::AnsiToUtf8(text);
  static_cast<void>(kernel::Utf8ToAnsi(utf8));
  static_cast<void>(kernel::Utf8ToAnsi(text));
  const std::size_t half = size / 2;
  const bool same = kernel::SameNameNoCase(text.substr(0, half), text.substr(half));
  if (same != kernel::SameNameNoCase(text.substr(half), text.substr(0, half))) __builtin_trap();
  return 0;
}
