// Metafile and PNG saves in a folder where links were planted at the
// names a careless save would use: no link is followed, nothing outside
// changes, and no temporary file stays.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gdi/metafile.h"
#include "tests/common/tempdir.h"
#include "tests/platform/gdi/raster_fixture.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary, so no byte is translated; a file that cannot be opened gives an empty string.
std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// With no file name the metafile stays in memory. The caller owns the handle and must delete it.
HMETAFILE SmallMetaFile() {
  HDC mf = CreateMetaFile(nullptr);
  Rectangle(mf, 1, 1, 20, 10);
  return CloseMetaFile(mf);
}

TEST(GdiSave, PlantedLinksAreNeverFollowed) {
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> save;
  };
  // The SavePNG case captures this by reference, so it has to outlive the loop over the cases.
  gditest::MemDC m(4, 3, 24);
  const Case cases[] = {
      {"CreateMetaFile",
       [](const std::string& path) {
         HDC mf = CreateMetaFile(path.c_str());
         if (mf == nullptr) return false;
         Rectangle(mf, 1, 1, 20, 10);
         HMETAFILE h = CloseMetaFile(mf);
         // Deleting the handle of a disk metafile frees only the handle; the file stays for the
         // checks below.
         return h != nullptr && DeleteMetaFile(h) != FALSE;
       }},
      {"CopyMetaFile",
       [](const std::string& path) {
         HMETAFILE source = SmallMetaFile();
         HMETAFILE h = CopyMetaFile(source, path.c_str());
         const bool ok = h != nullptr && DeleteMetaFile(h) != FALSE;
         // The source is deleted before ok is looked at, so it is freed even when the copy failed.
         return DeleteMetaFile(source) != FALSE && ok;
       }},
      {"SavePNG", [&](const std::string& path) { return gdi::SavePNG(m.dc(), path.c_str()) != FALSE; }},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so leftovers of one save cannot show up in the next.
    const mdtest::TempDir dir("mdgdisave");
    const fs::path victim = dir / "victim";
    std::ofstream(victim, std::ios::binary) << "precious";
    std::vector<std::string> planted;
    for (const char* suffix : {".tmp~", ".tmp", ".new"}) {
      planted.push_back(std::string("out") + suffix);
      fs::create_symlink(victim, dir / planted.back());
    }
    EXPECT_TRUE(c.save((dir / "out").string())) << c.what;
    EXPECT_EQ(Contents(victim), "precious") << c.what;
    // symlink_status does not follow links, so a link standing at "out" would fail here even if it
    // led to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "out"))) << c.what;
    EXPECT_GT(fs::file_size(dir / "out"), 0u) << c.what;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = planted;
    expected.push_back("out");
    expected.push_back("victim");
    std::sort(expected.begin(), expected.end());
    // Exactly five names: the three links, "out" and "victim". A leftover temporary file would add
    // one, and a link that was replaced and removed would drop one.
    EXPECT_EQ(names, expected) << c.what;
  }
}

}  // namespace
