// INI editing services. Single keys go through the profile functions; the
// services that must see the file's lines read it as text, and those that
// change more than one line write the whole file anew beside it and
// rename it over the old one.
//
// A bare file name (MDDATA.INI, SYSTEM.INI) lies in the Windows folder, as
// for the profile functions. A section header matches by its whole name,
// without regard to case. Lines and values are read whole.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/kernel/drives.h"
#include "platform/kernel/dosstream.h"
#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/resstr.h"
#include "platform/kernel/winpath.h"
#include "setup/toolkit/toolkit_impl.h"

namespace zst {
namespace {

constexpr UINT kBannerString = 1028;

using Lines = std::vector<std::string>;

bool IsWinIni(LPCSTR file) { return SameNoCase(Text(file), "WIN.INI"); }

std::string Resolve(LPCSTR file) {
  const std::string_view name = Text(file);
  if (name.find_first_of("\\/:") != std::string_view::npos) return std::string(name);
  char folder[kPathSize] = {};
  const UINT n = GetWindowsDirectory(folder, sizeof folder);
  if (n == 0 || n >= sizeof folder) return std::string(name);
  char path[kPathSize] = {};
  return BUILDPATH(path, folder, std::string(name).c_str());
}

// Holds the INI file at path (a system path) from its read to its save,
// against the profile writes of this and every other program; null when
// it could not be written anyway (a path that names no file here, a
// write-protected drive, a folder that takes no lock file).
std::unique_ptr<kernel::ProfileEdit> Hold(const std::string& path) {
  const auto host = kernel::ResolvePath(path);
  if (!host || kernel::OnProtectedDrive(*host)) return nullptr;
  auto edit = std::make_unique<kernel::ProfileEdit>(*host);
  return edit->held() ? std::move(edit) : nullptr;
}

// Writes the lines (CR LF) to a new file beside the held one and renames
// it over it, with the byte-order mark in front when the file had one;
// the DOS rules of the file and its drive hold as for any write.
bool WriteLines(const std::string& path, kernel::ProfileEdit* edit, const Lines& lines, bool marked) {
  if (!edit) return false;
  if (kernel::DosAccess(path, 0) == 0 && kernel::DosAccess(path, 2) != 0) return false;
  std::string bytes(marked ? kernel::kUtf8ByteOrderMark : std::string_view());
  for (const std::string& line : lines) bytes += line + "\r\n";
  return edit->Save(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string_view LeftTrim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

// The name of a header line, nullopt for any other line.
std::optional<std::string_view> HeaderName(std::string_view line) {
  line = LeftTrim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  line.remove_prefix(1);
  return line.substr(0, line.find(']'));
}

bool IsHeaderOf(std::string_view line, LPCSTR section) {
  const auto name = HeaderName(line);
  return name && SameNoCase(*name, Text(section));
}

// The key of a line with "=" (trailing blanks removed).
std::optional<std::string_view> KeyOf(std::string_view line) {
  line = LeftTrim(line);
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return TrimBlanks(line.substr(0, eq));
}

// The values of the key lines of key in the first matching section
// (comment lines left out): a line that begins with the key, then a blank
// or "=".
std::vector<std::string_view> KeyValues(const Lines& lines, LPCSTR section, LPCSTR key) {
  std::vector<std::string_view> values;
  const std::string_view k = Text(key);
  std::size_t i = 0;
  while (i < lines.size() && !IsHeaderOf(lines[i], section)) ++i;
  for (++i; i < lines.size() && !HeaderName(lines[i]); ++i) {
    const std::string_view line = LeftTrim(lines[i]);
    if (line.empty() || line.front() == ';' || line.size() <= k.size()) continue;
    if (!SameNoCase(line.substr(0, k.size()), k)) continue;
    if (line[k.size()] != '=' && !IsBlank(line[k.size()])) continue;
    const std::size_t eq = line.find('=');
    if (eq != std::string_view::npos) values.push_back(line.substr(eq + 1));
  }
  return values;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  const std::string t = Upper(text), p = Upper(part);
  return t.find(p) != std::string::npos;
}

// A key's whole value, as the profile reads it, and the quote around it
// in the file (0: none).
struct Stored {
  std::string value;
  char quote = 0;
};

// nullopt when the key is not there.
std::optional<Stored> ReadValue(LPCSTR file, LPCSTR section, LPCSTR key) {
  const auto stored = kernel::StoredProfileValue(section, key, file);
  if (!stored) return std::nullopt;
  return Stored{std::string(kernel::ProfileUnquoted(*stored)), kernel::ProfileQuoteOf(*stored)};
}

// The text to store for a changed value so that the profile reads it back
// as it stands: in the quotes the old value had, and in quotes too when
// the reader would otherwise take quotes of the value's own for its
// quoting.
std::string Requoted(const std::string& value, char quote) {
  if (quote == 0 && kernel::ProfileQuoteOf(TrimBlanks(value)) != 0) quote = '"';
  return quote != 0 ? quote + value + quote : value;
}

// A list of pieces, each a field and the separator text that follows it.
struct Piece {
  std::string text, after;
};

std::vector<Piece> Split(std::string_view value, auto isSeparator) {
  std::vector<Piece> pieces(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!isSeparator(value[i])) {
      if (!pieces.back().after.empty()) pieces.emplace_back();
      pieces.back().text += value[i];
    } else {
      pieces.back().after += value[i];
    }
  }
  return pieces;
}

// Drops the pieces that match, each with the separator after it, or the
// one before it when it is the last; the rest keep their text.
template <class Match>
std::optional<std::string> Without(std::vector<Piece> pieces, const Match& match) {
  bool removed = false;
  for (std::size_t i = pieces.size(); i-- > 0;) {
    if (!match(pieces[i].text)) continue;
    removed = true;
    const bool last = i + 1 == pieces.size();
    if (last && i > 0) pieces[i - 1].after.clear();
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (!removed) return std::nullopt;
  std::string out;
  for (const Piece& p : pieces) out += p.text + p.after;
  while (!out.empty() && IsBlank(out.back())) out.pop_back();
  return out;
}

bool Unsafe(LPCSTR text) { return text && std::strpbrk(text, "\r\n") != nullptr; }

// Rewrites the lines of the file's matching sections; 0 when the file
// cannot be read or written.
int Rewrite(LPCSTR file, LPCSTR section, bool comment) {
  const std::string path = Resolve(file);
  const auto edit = Hold(path);
  bool marked = false;
  const auto lines = ReadTextLines(path, &marked);
  if (!lines) return 0;
  std::string banner;
  if (comment) {
    char text[256] = {};
    if (HMODULE cust = GetModuleHandle(kCustomModule)) (void)LoadString(cust, kBannerString, text, sizeof text);
    banner = text;
  }
  Lines out;
  bool current = false, changed = false;
  for (const std::string& line : *lines) {
    if (HeaderName(line)) current = IsHeaderOf(line, section);
    if (!current) {
      out.push_back(line);
      continue;
    }
    changed = true;
    if (!comment) continue;
    if (HeaderName(line)) {
      out.push_back(";" + std::string(65, '-'));
      out.push_back(";" + banner);
      out.push_back(";");
    }
    const std::string_view body = LeftTrim(line);
    out.push_back(body.empty() || body.front() == ';' ? line : ";" + line);
  }
  if (!changed) return 1;
  return WriteLines(path, edit.get(), out, marked) ? 1 : 0;
}

}  // namespace

std::optional<std::vector<std::string>> ReadTextLines(const std::string& path, bool* marked) {
  std::FILE* f = kernel::DosFopen(path, "rt");
  if (!f) return std::nullopt;
  std::string bytes;
  char chunk[4096];
  bool failed = false;
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
    if (bytes.size() + n > kMaxTextFile) {
      failed = true;
      break;
    }
    bytes.append(chunk, n);
  }
  if (std::ferror(f) != 0) failed = true;
  if (std::fclose(f) != 0 || failed) return std::nullopt;
  std::string_view text = bytes;
  const bool mark = kernel::DropByteOrderMark(text);
  if (marked) *marked = mark;
  bytes.erase(0, bytes.size() - text.size());
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace zst

using namespace zst;

BOOL CREATEINIKEYVALUE(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR value, WORD) {
  return IsWinIni(file) ? WriteProfileString(section, key, value) : WritePrivateProfileString(section, key, value, file);
}

LPSTR GETINIKEYSTRING(LPCSTR file, LPCSTR section, LPCSTR key, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return buffer;
  if (IsWinIni(file)) {
    (void)GetProfileString(section, key, "", buffer, size);
  } else {
    (void)GetPrivateProfileString(section, key, "", buffer, size, file);
  }
  return buffer;
}

BOOL REMOVEINIKEY(LPCSTR file, LPCSTR section, LPCSTR key, WORD) {
  return CREATEINIKEYVALUE(file, section, key, nullptr, 0);
}

int DOESINISECTIONEXIST(LPCSTR file, LPCSTR section) {
  const auto lines = ReadTextLines(Resolve(file));
  if (!lines) return 0;
  for (const std::string& line : *lines) {
    if (IsHeaderOf(line, section)) return 1;
  }
  return 0;
}

int DOESINIKEYEXIST(LPCSTR file, LPCSTR section, LPCSTR key) {
  const auto lines = ReadTextLines(Resolve(file));
  if (!lines) return 0;
  std::size_t i = 0;
  while (i < lines->size() && !IsHeaderOf((*lines)[i], section)) ++i;
  for (++i; i < lines->size() && !HeaderName((*lines)[i]); ++i) {
    const auto k = KeyOf((*lines)[i]);
    if (k && SameNoCase(*k, Text(key))) return 1;
  }
  return 0;
}

int DOESINIKEYVALUEEXIST(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR value) {
  const auto lines = ReadTextLines(Resolve(file));
  if (!lines) return 0;
  for (std::string_view v : KeyValues(*lines, section, key)) {
    if (ContainsNoCase(v, Text(value))) return 1;
  }
  return 0;
}

int COUNTINISECTION(LPCSTR file, LPCSTR section) {
  const auto lines = ReadTextLines(Resolve(file));
  if (!lines) return -2;
  int count = -1;
  bool current = false;
  for (const std::string& line : *lines) {
    if (HeaderName(line)) current = IsHeaderOf(line, section);
    if (current && !ALLWHITESPACE(line.c_str()) && line.front() != ';') ++count;
  }
  return count;
}

LPSTR GETNTHFIELDFROMINISTRING(LPCSTR text, int n, LPSTR buffer, int size, int separator) {
  CopyOut(buffer, size, "");
  if (!text || !buffer || size <= 0) return nullptr;
  const char sep = static_cast<char>(separator);
  const bool blankSep = IsBlank(sep);
  const char* p = text;
  while (*p && IsBlank(*p)) ++p;
  for (int boundaries = 1; boundaries < n; ++boundaries) {
    while (*p && *p != sep) ++p;
    if (!*p) return nullptr;
    ++p;
    if (blankSep) {
      while (*p && IsBlank(*p)) ++p;
    }
  }
  while (*p && IsBlank(*p)) ++p;
  if (!*p) return nullptr;
  const char* end = p;
  while (*end && *end != sep) ++end;
  CopyOut(buffer, size, TrimBlanks(std::string_view(p, static_cast<std::size_t>(end - p))));
  std::size_t len = std::strlen(buffer);
  while (len > 0 && IsBlank(buffer[len - 1])) buffer[--len] = '\0';
  return buffer;
}

int ADDFIELDTOINIKEY(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR field, int separator) {
  if (!field || Unsafe(field)) return 0;
  // The new value goes through the profile functions: they, not the text
  // scan, say whether there is an old one to keep (where the two read a
  // stray line differently, a key the scan missed was written over).
  const auto stored = ReadValue(file, section, key);
  if (!stored) return CREATEINIKEYVALUE(file, section, key, field, 0);
  const std::string& value = stored->value;
  std::string each(value.size() + 1, '\0');
  for (int n = 1; GETNTHFIELDFROMINISTRING(value.c_str(), n, each.data(), static_cast<int>(each.size()), separator); ++n) {
    if (SameNoCase(each.c_str(), TrimBlanks(field))) return 1;
  }
  const std::string grown = Requoted(value + static_cast<char>(separator) + field, stored->quote);
  return CREATEINIKEYVALUE(file, section, key, grown.c_str(), 0);
}

int REMOVEFIELDFROMINIKEY(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR field, int separator) {
  const std::string_view wanted = TrimBlanks(Text(field));
  if (wanted.empty() || !DOESINIKEYEXIST(file, section, key)) return 0;
  const auto stored = ReadValue(file, section, key);
  if (!stored) return 0;
  const char sep = static_cast<char>(separator);
  const std::string& value = stored->value;
  const auto pieces = IsBlank(sep) ? Split(value, IsBlank) : Split(value, [sep](char c) { return c == sep; });
  const auto rest = Without(pieces, [&](const std::string& f) { return SameNoCase(TrimBlanks(f), wanted); });
  if (!rest) return 0;
  return CREATEINIKEYVALUE(file, section, key, Requoted(*rest, stored->quote).c_str(), 0) ? 1 : 0;
}

int REMOVESTRINGFROMINIKEY(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR text) {
  const std::string_view part = Text(text);
  const auto stored = ReadValue(file, section, key);
  if (!stored) return 0;
  if (part.empty()) return 1;
  const auto pieces = Split(stored->value, [](char c) { return c == ' ' || c == ',' || c == '\t'; });
  const auto rest = Without(pieces, [&](const std::string& w) { return !w.empty() && ContainsNoCase(w, part); });
  if (!rest) return 1;
  return WritePrivateProfileString(section, key, Requoted(*rest, stored->quote).c_str(), file) ? 1 : 0;
}

int CREATESYSINIKEYVALUE(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR value, WORD) {
  if (!section || !key || !value || !*key || Unsafe(section) || Unsafe(key) || Unsafe(value) ||
      std::strchr(section, ']') || std::strchr(key, '=')) {
    return 0;
  }
  const std::string path = Resolve(file);
  const auto edit = Hold(path);
  const bool exists = kernel::DosAccess(path, 0) == 0;
  bool marked = false;
  const auto read = exists ? ReadTextLines(path, &marked) : std::optional<Lines>(Lines{});
  if (!read) return 0;
  for (std::string_view v : KeyValues(*read, section, key)) {
    if (SameNoCase(TrimBlanks(v), TrimBlanks(value))) return 1;
  }
  Lines out;
  bool placed = false;
  const std::string entry = std::string(key) + "=" + value;
  for (const std::string& line : *read) {
    out.push_back(line);
    if (!placed && IsHeaderOf(line, section)) {
      out.push_back(entry);
      placed = true;
    }
  }
  if (!placed) {
    out.push_back("");
    out.push_back("[" + std::string(section) + "]");
    out.push_back(entry);
  }
  return WriteLines(path, edit.get(), out, marked) ? 1 : 0;
}

int REMOVEINISECTION(LPCSTR file, LPCSTR section, WORD) { return Rewrite(file, section, false); }

int COMMENTINISECTION(LPCSTR file, LPCSTR section, WORD) { return Rewrite(file, section, true); }

int ALLWHITESPACE(LPCSTR text) {
  for (const char* p = text ? text : ""; *p; ++p) {
    if (!IsBlank(*p)) return 0;
  }
  return 1;
}
