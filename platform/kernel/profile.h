// Private profiles (INI files) and WIN.INI.
//
// A file name without a folder lives in the Windows folder; other names
// are system paths (winpath.h). File, section and key names compare without
// regard to case. The first section of a name is the one read and written
// (a later section of the same name is not seen), and in it the first line
// of a key. Blanks and tabs around keys and values are dropped; a value in
// matching double or single quotes loses them on read. Lines that start
// with ';' are comments; they, blank lines and every other line that is no
// "[section]" header and no "key=value" line inside a section are kept as
// they stand.
//
// Files are Windows-1252 bytes with CR LF lines (lines ending in LF alone
// are read too, and written back with CR LF). A UTF-8 byte-order mark in
// front of the first line is skipped, and kept by a write. A file above
// 4 MB is not read (the default is used) and not written. Every write goes
// to a new file in the same folder, which is flushed and renamed over the
// old one (savefile.h). Each call reads the file afresh, so a change made by
// another process is seen at once. Writes are serialised between the tasks
// of one process and, through an advisory lock on the file "." name
// ".lock" beside the INI file, between processes.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/kernel/windef.h"

// With a section and a key: copies the value, or lpszDefault (NULL: "")
// when the file, section or key is missing, into lpszReturnBuffer, cut to
// cbReturnBuffer - 1 characters; returns the characters copied.
// With a NULL section: the names of all sections; with a NULL key: the keys
// of the section. Each name is followed by a zero and the list by one more;
// a name that appears twice is listed once. When the list does not fit, the
// last name is cut, two zeros end the buffer and the result is
// cbReturnBuffer - 2; otherwise it is the length without the last zero.
// Nothing is written when the buffer is NULL or cbReturnBuffer <= 0.
int GetPrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault,
                            LPSTR lpszReturnBuffer, int cbReturnBuffer, LPCSTR lpszFilename);

// The value's leading decimal number: an optional sign and digits up to the
// first non-digit. nDefault when the key is missing or its value is empty;
// 0 when the value does not start with a number. The number comes back in
// 32 bits (saturated beyond them) as the UINT of this platform: a caller
// that stores it as int gets negative numbers back, and its low 16 bits
// are the 16-bit UINT the original platform returned for any number from
// -32768 to 65535.
UINT GetPrivateProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault,
                          LPCSTR lpszFilename);

// Sets key = value in the section, creating the file and the section when
// needed (a new section goes to the end, a new key after the section's
// last key). A NULL value deletes the key, a NULL key the section (every
// section of that name). All three names NULL: TRUE (there is no cache to
// flush). FALSE, with the file unchanged, when the file cannot be read or
// written, when a name or the value holds a line break, when a section
// name holds ']', and when a key is empty or holds '=' or starts with '['
// or ';' (such text would not read back as written).
BOOL WritePrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString,
                               LPCSTR lpszFilename);

// The same for WIN.INI in the Windows folder.
int GetProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault,
                     LPSTR lpszReturnBuffer, int cbReturnBuffer);
UINT GetProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault);
BOOL WriteProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString);

namespace kernel {

// The UTF-8 byte-order mark that some editors put in front of a text file.
// The INI readers skip it, and a rewrite of such a file puts it back.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Drops the mark from the front of text; true when it was there.
inline bool DropByteOrderMark(std::string_view& text) {
  if (!text.starts_with(kUtf8ByteOrderMark)) return false;
  text.remove_prefix(kUtf8ByteOrderMark.size());
  return true;
}

// The value of section/key as the file holds it: the blanks around it
// dropped, quotes kept; nullopt when the file, section or key is missing.
// GetPrivateProfileString reads the same value without its quotes.
std::optional<std::string> StoredProfileValue(LPCSTR section, LPCSTR key, LPCSTR file);

// The quote (" or ') around a value as the file holds it, which the reads
// drop; 0 when it is not in quotes.
char ProfileQuoteOf(std::string_view stored);
// A stored value without the quotes around it, as the reads give it.
std::string_view ProfileUnquoted(std::string_view stored);

// A caller that rewrites an INI file's whole text itself (a path on this
// machine) holds it with this from the read to the save, under the locks
// the profile writes take, so that neither loses the other's change (the
// holder itself must call no profile write meanwhile: it would wait for
// itself). Save replaces the file as they do: a link to an INI file stands
// for it.
class ProfileEdit {
 public:
  explicit ProfileEdit(const std::string& path);
  ~ProfileEdit();
  ProfileEdit(const ProfileEdit&) = delete;
  ProfileEdit& operator=(const ProfileEdit&) = delete;

  bool held() const { return fd_ >= 0; }
  // The file written: the INI file, or the file its link names.
  const std::string& target() const { return target_; }
  bool Save(std::span<const std::uint8_t> bytes);

 private:
  std::unique_lock<std::mutex> process_;
  std::string target_;
  int fd_ = -1;
};

}  // namespace kernel
