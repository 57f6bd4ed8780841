#include "platform/display/cliptext.h"

#include <cstdint>

#include "platform/kernel/codepage.h"

namespace display {

std::string ClipboardTextToX(std::string_view ansi) {
  std::string lf;
  lf.reserve(ansi.size());
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    if (ansi[i] == '\r' && i + 1 < ansi.size() && ansi[i + 1] == '\n') continue;
    lf += ansi[i];
  }
  return kernel::AnsiToUtf8(lf);
}

namespace {

// A well-formed UTF-8 sequence: no stray continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool WellFormed(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = 0;
    std::uint32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

// LF line ends become CR LF; a CR LF stays as it is.
std::string WithCrLf(std::string_view bytes) {
  std::string crlf;
  crlf.reserve(bytes.size() + bytes.size() / 8);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) crlf += '\r';
    crlf += bytes[i];
  }
  return crlf;
}

}  // namespace

bool ClipboardTextFromX(std::string_view utf8, std::string* ansi) {
  if (!WellFormed(utf8) || utf8.find('\0') != std::string_view::npos) return false;
  *ansi = WithCrLf(kernel::Utf8ToAnsi(utf8));
  return true;
}

bool ClipboardLatin1FromX(std::string_view latin1, std::string* ansi) {
  if (latin1.find('\0') != std::string_view::npos) return false;
  // Windows-1252 is Latin-1 but for 0x80-0x9F, which Latin-1 leaves to
  // control codes that have no character here.
  std::string bytes(latin1);
  for (char& ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x80 && b <= 0x9F) ch = '?';
  }
  *ansi = WithCrLf(bytes);
  return true;
}

}  // namespace display
