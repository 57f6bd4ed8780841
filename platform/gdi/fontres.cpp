// Font resources added from font files. The fonts of the system are shared
// by every program, so the table is the process's, not a task's.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/font.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/winpath.h"

namespace {

// A file claiming more faces than this is taken for damaged.
constexpr long kMaxFacesPerFile = 256;

struct FontResource {
  std::vector<std::string> families;  // Windows-1252
  int uses = 0;
};

struct FontResourceTable {
  std::mutex lock;
  std::map<std::string, FontResource> byPath;  // the file on this machine
};

FontResourceTable& Table() {
  static FontResourceTable table;
  return table;
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The file a name stands for: a path as the system's paths go; a plain file
// name is looked for in the SYSTEM folder, then the Windows folder, then
// the current folder.
std::optional<std::string> FindFontFile(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const bool plain = name.find_first_of("\\/:") == std::string_view::npos;
  if (plain) {
    for (const std::string& folder : {kernel::SystemFolder(), kernel::WindowsFolder()}) {
      if (auto path = kernel::ResolvePathIn(folder, name); path && IsFile(*path)) return path;
    }
  }
  if (auto path = kernel::ResolvePath(name); path && IsFile(*path)) return path;
  return std::nullopt;
}

class FtLibrary {
 public:
  FtLibrary() {
    if (FT_Init_FreeType(&lib_) != 0) lib_ = nullptr;
  }
  ~FtLibrary() {
    if (lib_ != nullptr) FT_Done_FreeType(lib_);
  }
  FtLibrary(const FtLibrary&) = delete;
  FtLibrary& operator=(const FtLibrary&) = delete;
  FT_Library Get() const { return lib_; }

 private:
  FT_Library lib_ = nullptr;
};

// The family names of the faces in the file (bitmap faces of .FON and .FNT
// files included); empty when FreeType reads no face from it.
std::vector<std::string> ReadFaces(const std::string& path) {
  std::vector<std::string> families;
  FtLibrary lib;
  if (lib.Get() == nullptr) return families;
  FT_Face probe = nullptr;
  if (FT_New_Face(lib.Get(), path.c_str(), -1, &probe) != 0) return families;
  const long count = probe->num_faces;
  FT_Done_Face(probe);
  if (count < 1 || count > kMaxFacesPerFile) return families;
  for (long i = 0; i < count; ++i) {
    FT_Face face = nullptr;
    if (FT_New_Face(lib.Get(), path.c_str(), i, &face) != 0) continue;
    families.push_back(face->family_name != nullptr ? kernel::Utf8ToAnsi(face->family_name) : std::string());
    FT_Done_Face(face);
  }
  return families;
}

}  // namespace

int AddFontResource(LPCSTR lpszFilename) {
  if (lpszFilename == nullptr) return 0;
  const auto path = FindFontFile(lpszFilename);
  if (!path) return 0;
  FontResourceTable& table = Table();
  {
    std::lock_guard<std::mutex> hold(table.lock);
    if (auto it = table.byPath.find(*path); it != table.byPath.end()) {
      ++it->second.uses;
      return static_cast<int>(it->second.families.size());
    }
  }
  auto families = ReadFaces(*path);
  if (families.empty()) return 0;
  std::lock_guard<std::mutex> hold(table.lock);
  FontResource& entry = table.byPath[*path];
  if (entry.uses++ == 0) entry.families = std::move(families);
  return static_cast<int>(entry.families.size());
}

BOOL RemoveFontResource(LPCSTR lpszFilename) {
  if (lpszFilename == nullptr) return FALSE;
  const auto path = FindFontFile(lpszFilename);
  if (!path) return FALSE;
  FontResourceTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  auto it = table.byPath.find(*path);
  if (it == table.byPath.end()) return FALSE;
  if (--it->second.uses == 0) table.byPath.erase(it);
  return TRUE;
}

namespace gdi {

std::vector<AddedFontResource> AddedFontResources() {
  FontResourceTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  std::vector<AddedFontResource> out;
  for (const auto& [path, entry] : table.byPath) out.push_back(AddedFontResource{path, entry.families, entry.uses});
  return out;
}

}  // namespace gdi
