// The folder listings of LB_DIR and CB_DIR. The names come from the disk:
// they are only ever added as text.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/kernel/codepage.h"
#include "platform/kernel/dosfile.h"
#include "platform/kernel/drives.h"
#include "platform/kernel/winpath.h"
#include "platform/user/controls_impl.h"

namespace user::detail {

namespace {

namespace fs = std::filesystem;

// The bits an exclusive listing tests a file against; DDL_DIRECTORY, DDL_DRIVES and DDL_EXCLUSIVE
// itself stay out.
constexpr UINT kFileKinds = DDL_READONLY | DDL_HIDDEN | DDL_SYSTEM | DDL_ARCHIVE;

// The system's text of a name on disk; nothing when Windows-1252 cannot
// hold it or it has a control character.
std::optional<std::string> TextOf(const std::string& utf8) {
  const std::string text = kernel::Utf8ToAnsi(utf8);
  // The conversion can replace what it cannot hold, so only a name that survives the way back
  // unchanged is accepted.
  if (kernel::AnsiToUtf8(text) != utf8) return std::nullopt;
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return std::nullopt;
  return text;
}

bool FileWanted(UINT want, int attributes) {
  // A negative answer carries no attributes; the cast below would turn it into set bits.
  if (attributes < 0) return false;
  const UINT have = static_cast<UINT>(attributes) & (kernel::DOS_ATTR_READONLY | kernel::DOS_ATTR_HIDDEN | kernel::DOS_ATTR_SYSTEM | kernel::DOS_ATTR_ARCHIVE);
  // Exclusive: the file needs at least one of the requested bits, so one with none of the four is
  // left out.
  if (want & DDL_EXCLUSIVE) return (have & want & kFileKinds) != 0;
  // Otherwise the bits only exclude: with want 0 a hidden file is dropped, while the archive bit
  // alone hides nothing.
  const UINT special = have & (kernel::DOS_ATTR_READONLY | kernel::DOS_ATTR_HIDDEN | kernel::DOS_ATTR_SYSTEM);
  return (special & ~want) == 0;
}

// A drive's root is its own parent.
bool AtDriveRoot(const std::string& folder) {
  const auto drivePath = kernel::DrivePathOf(folder);
  return drivePath && drivePath->size() <= 3;
}

}  // namespace

std::optional<std::vector<std::string>> DirListEntries(UINT attributes, std::string_view pattern) {
  // The separator stays with the folder part: "C:*.TXT" splits into "C:" and "*.TXT", and the
  // parts can be joined again below.
  const std::size_t cut = pattern.find_last_of("\\/:");
  const std::string_view dir = cut == std::string_view::npos ? std::string_view{} : pattern.substr(0, cut + 1);
  std::string name(cut == std::string_view::npos ? pattern : pattern.substr(cut + 1));
  if (name.empty()) name = "*.*";
  const auto folder = kernel::ResolvePath(dir.empty() ? std::string_view(".") : dir);
  std::error_code ec;
  if (!folder || !fs::is_directory(*folder, ec)) return std::nullopt;
  std::vector<std::string> files;
  std::vector<std::string> folders;
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string utf8 = it->path().filename().string();
    const auto text = TextOf(utf8);
    if (!text || !kernel::DosNameMatches(name, *text)) continue;
    // Kept apart from ec, so an entry whose kind cannot be read is skipped without ending the
    // walk.
    std::error_code kind;
    if (it->is_directory(kind)) {
      if (attributes & DDL_DIRECTORY) folders.push_back("[" + *text + "]");
    } else if (it->is_regular_file(kind) && FileWanted(attributes, kernel::DosGetAttributes(std::string(dir) + *text))) {
      files.push_back(*text);
    }
  }
  // A walk that broke off gives no list, rather than a partial one.
  if (ec) return std::nullopt;
  std::vector<std::string> out;
  if (!(attributes & DDL_EXCLUSIVE) || (attributes & kFileKinds)) {
    std::sort(files.begin(), files.end());
    out = std::move(files);
  }
  if (attributes & DDL_DIRECTORY) {
    std::sort(folders.begin(), folders.end());
    // The parent entry stands ahead of the sorted folders and after the files.
    if (!AtDriveRoot(*folder)) out.push_back("[..]");
    out.insert(out.end(), folders.begin(), folders.end());
  }
  if (attributes & DDL_DRIVES) {
    for (char d = 'a'; d <= 'z'; ++d)
      if (GetDriveType(d - 'a') != 0) out.push_back(std::string("[-") + d + "-]");
  }
  return out;
}

}  // namespace user::detail
