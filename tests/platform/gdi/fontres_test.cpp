// Font resources added from bitmap font files.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/gdi/font.h"
#include "platform/kernel/winpath.h"
#include "tests/common/fntfile.h"
#include "tests/common/tempdir.h"

namespace {

// The stream is closed, and so flushed, on return, which means the file is complete before
// AddFontResource opens it.
void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Answers the use count of the first added resource that lists the family, or 0 if there is none.
int Uses(const std::string& family) {
  for (const auto& r : gdi::AddedFontResources())
    for (const auto& f : r.families)
      if (f == family) return r.uses;
  return 0;
}

TEST(FontResources, BitmapFontFilesAreAddedCountedAndRemoved) {
  mdtest::TempDir win("fontres");
  // The variable has to be set before SystemFolder is asked, so that both folders lie inside the
  // temporary directory.
  mdtest::EnvVar windows("MDWINDIR", win.path().c_str());
  const std::filesystem::path system = kernel::SystemFolder();
  Write(system / "EGA80WOA.FON", mdtest::MinimalFnt("Terminal Test"));
  Write(win / "OTHER.FNT", mdtest::MinimalFnt("Other Test"));
  // Five bytes with an executable's signature and nothing usable behind it, so the file is found
  // but yields no font.
  Write(system / "BROKEN.FON", {'M', 'Z', 1, 2, 3});

  EXPECT_EQ(AddFontResource("ega80woa.fon"), 1) << "found in the SYSTEM folder whatever its case";
  EXPECT_EQ(Uses("Terminal Test"), 1);
  EXPECT_EQ(AddFontResource("EGA80WOA.FON"), 1);
  EXPECT_EQ(Uses("Terminal Test"), 2) << "a second add counts a second use";
  EXPECT_EQ(AddFontResource("OTHER.FNT"), 1) << "then the Windows folder";
  EXPECT_EQ(AddFontResource((win.path() / "OTHER.FNT").c_str()), 1) << "a path names the same file";
  EXPECT_EQ(Uses("Other Test"), 2);

  EXPECT_EQ(AddFontResource("BROKEN.FON"), 0);
  EXPECT_EQ(AddFontResource("MISSING.FON"), 0);
  EXPECT_EQ(AddFontResource(nullptr), 0);

  EXPECT_TRUE(RemoveFontResource("EGA80WOA.FON"));
  EXPECT_EQ(Uses("Terminal Test"), 1);
  EXPECT_TRUE(RemoveFontResource("EGA80WOA.FON"));
  EXPECT_EQ(Uses("Terminal Test"), 0);
  EXPECT_FALSE(RemoveFontResource("EGA80WOA.FON")) << "no longer added";
  EXPECT_FALSE(RemoveFontResource("BROKEN.FON"));
  // The bare name was added once and the full path once. Both count on the same resource, so two
  // removals by bare name take it from 2 to 0.
  EXPECT_TRUE(RemoveFontResource("OTHER.FNT"));
  EXPECT_TRUE(RemoveFontResource("OTHER.FNT"));
  EXPECT_TRUE(gdi::AddedFontResources().empty());
}

}  // namespace
