// VER against a resource-only DLL that Debian's mingw binutils build from
// an .rc of our own, checked by python3-pefile; the suite's own ELF blocks;
// files without a block; and where VerFindFile sends a file.
#include "platform/ver/ver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/kernel/module.h"
#include "platform/kernel/winpath.h"
#include "platform/ver/filever.h"
#include "platform/ver/verblock.h"
#include "tests/common/bytes.h"
#include "tests/common/child.h"
#include "tests/common/pictures.h"
#include "tests/common/tempdir.h"

namespace {

using mdtest::Bytes;

// Both programs must be executable by this process. The pefile test skips without them, while the
// test of files without a block leaves out just its last step.
bool HaveMingw() {
  return access("/usr/bin/i686-w64-mingw32-windres", X_OK) == 0 && access("/usr/bin/i686-w64-mingw32-ld", X_OK) == 0;
}

// The handle starts at 99 so that the check for 0 proves the call wrote it, even when the file has
// no block. An empty vector stands for "no block", and callers that need one assert on that before
// they query it.
std::vector<BYTE> Block(const std::string& path) {
  DWORD handle = 99;
  const DWORD size = GetFileVersionInfoSize(path.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  if (size == 0) return {};
  std::vector<BYTE> block(size);
  EXPECT_TRUE(GetFileVersionInfo(path.c_str(), 0, size, block.data()));
  return block;
}

std::string Text(const std::vector<BYTE>& block, const std::string& key) {
  void* p = nullptr;
  UINT len = 0;
  if (!VerQueryValue(block.data(), ("\\StringFileInfo\\040904E4\\" + key).c_str(), &p, &len)) return "<none>";
  const char* s = static_cast<const char*>(p);
  EXPECT_EQ(s[len - 1], '\0') << key;
  return std::string(s, len - 1);
}

// The result of VerQueryValue points into the block's bytes, so the structure is copied out with
// memcpy rather than read through a cast pointer. A wrong length fails the test and leaves the
// structure all zero.
VS_FIXEDFILEINFO Fixed(const std::vector<BYTE>& block) {
  void* p = nullptr;
  UINT len = 0;
  VS_FIXEDFILEINFO f{};
  EXPECT_TRUE(VerQueryValue(block.data(), "\\", &p, &len));
  EXPECT_EQ(len, sizeof f);
  if (len == sizeof f) std::memcpy(&f, p, sizeof f);
  return f;
}

// Writes two digits a byte, which with the NUL fills the three chars of the buffer. The loop
// variable is unsigned because a signed 0xE9 would widen to ffffffe9 and be cut to "ff" instead of
// giving "e9".
std::string Hex(const std::string& s) {
  std::string out;
  char b[3];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

class VerTest : public mdtest::FolderTest {
 protected:
  VerTest() : FolderTest("mdver") {}

  // The fixture DLL, built from the .rc: its path.
  std::string BuildDll(const std::string& rc, const std::string& name) {
    const std::string dir = dir_.path().string();
    const std::string obj = dir + "/" + name + ".o";
    const std::string dll = dir + "/" + name + ".dll";
    // The object holds nothing but the compiled resources, so the DLL is linked without libraries
    // or an entry point. The single quotes keep a path with spaces in one piece for the shell.
    const std::string cmd = "i686-w64-mingw32-windres --preprocessor=cpp -i '" + rc + "' -o '" + obj +
                            "' && i686-w64-mingw32-ld --dll -nostdlib --entry 0 -o '" + dll + "' '" + obj + "'";
    // An ASSERT cannot be used in a function that returns a value, so after a failed build the
    // path is still returned and the caller's own checks stop the test.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return dll;
  }
};

TEST_F(VerTest, AResourceDllReadsAsPefileReadsIt) {
  if (!HaveMingw()) GTEST_SKIP() << "binutils-mingw-w64-i686 is not installed";
  const std::string dll = BuildDll(MD_FIXTURES "/ver/sample.rc", "sample");
  int status = 0;
  const std::string out = mdtest::ToolOutput("/usr/bin/python3 " MD_FIXTURES "/ver/pefile_values.py '" + dll + "'", &status);
  ASSERT_EQ(status, 0) << "python3-pefile: " << out;
  std::map<std::string, std::string> pe;
  // Each line is split at its first '=', so a value may hold further ones. If the last line has no
  // newline, nl is npos: substr then takes the rest of the text, and setting at to the size ends
  // the loop.
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t nl = out.find('\n', at);
    const std::string line = out.substr(at, nl - at);
    at = nl == std::string::npos ? out.size() : nl + 1;
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) pe[line.substr(0, eq)] = line.substr(eq + 1);
  }
  ASSERT_GE(pe.size(), 10u);

  const std::vector<BYTE> block = Block(dll);
  ASSERT_FALSE(block.empty());
  const VS_FIXEDFILEINFO f = Fixed(block);
  char hex[9];
  const std::pair<const char*, DWORD> fixed[] = {
      {"FileVersionMS", f.dwFileVersionMS}, {"FileVersionLS", f.dwFileVersionLS},
      {"ProductVersionMS", f.dwProductVersionMS}, {"ProductVersionLS", f.dwProductVersionLS},
      {"FileFlags", f.dwFileFlags}, {"FileOS", f.dwFileOS}, {"FileType", f.dwFileType}, {"FileSubtype", f.dwFileSubtype}};
  // A name the script did not print is inserted here with an empty value, so it shows up as a
  // mismatch. Eight hex digits and the NUL fill the nine chars of the buffer.
  for (const auto& [name, value] : fixed) {
    std::snprintf(hex, sizeof hex, "%08x", value);
    EXPECT_EQ(pe[name], hex) << name;
  }
  EXPECT_EQ(f.dwSignature, ver::VS_FFI_SIGNATURE);
  int strings = 0;
  // The prefix is nine characters long, eight digits and a backslash, so substr(9) leaves the bare
  // string name. The script gives these values as hex, which keeps bytes beyond ASCII intact in
  // its line output. The count afterwards catches a loop that matched nothing.
  for (const auto& [key, value] : pe) {
    if (key.rfind("040904E4\\", 0) != 0) continue;
    ++strings;
    EXPECT_EQ(Hex(Text(block, key.substr(9))), value) << key;
  }
  EXPECT_EQ(strings, 4);
  EXPECT_EQ(Text(block, "FileDescription"), "R\xE9sum\xE9 library") << "Windows-1252 text";
  EXPECT_EQ(Text(block, "productname"), "Sample") << "keys compare without regard to case";
  EXPECT_EQ(Text(block, "LegalCopyright"), "<none>");

  void* p = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &p, &len));
  ASSERT_EQ(len, 4u);
  // Read as a little-endian DWORD, the low word is the language, 0x0409, and the high word the
  // code page, 0x04E4 or 1252. The key 040904E4 names the same pair with the language first.
  DWORD translation = 0;
  std::memcpy(&translation, p, 4);
  EXPECT_EQ(translation, 0x04E40409u);

  // Cut copies of the file, at every few bytes: no block while the cut
  // falls before the resource's end, then the whole one.
  const Bytes whole = mdtest::ReadFile(dll);
  const auto resource = ver::PeVersionResource(whole);
  ASSERT_TRUE(resource);
  // The resource is a view into the bytes of whole, so pointer subtraction gives the file offset
  // just past its last byte. A cut of exactly that many bytes already holds the entire resource,
  // hence the strict comparison in the loop.
  const std::size_t end = static_cast<std::size_t>(resource->data() + resource->size() - whole.data());
  for (std::size_t n = 0; n < whole.size(); n += 97) {
    mdtest::WriteFile(Path("cut.dll"), Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
    EXPECT_EQ(GetFileVersionInfoSize(Path("cut.dll").c_str(), nullptr), n < end ? 0u : block.size()) << n << " bytes";
  }
}

TEST_F(VerTest, FilesWithoutABlockHaveSizeZero) {
  // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
  // the E of ELF is one.
  Put("readme.txt", "Just text, MZ and \x7f" "ELF inside it.\r\n");
  Put("tiny.exe", "MZ");
  EXPECT_EQ(GetFileVersionInfoSize(Path("readme.txt").c_str(), nullptr), 0u);
  EXPECT_EQ(GetFileVersionInfoSize(Path("tiny.exe").c_str(), nullptr), 0u);
  EXPECT_EQ(GetFileVersionInfoSize(Path("missing.dll").c_str(), nullptr), 0u);
  EXPECT_EQ(GetFileVersionInfoSize(Path("").c_str(), nullptr), 0u) << "a folder";
  // Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so a
  // size call that opened it that way would hang the test.
  ASSERT_EQ(mkfifo(Path("pipe.dll").c_str(), 0600), 0);
  EXPECT_EQ(GetFileVersionInfoSize(Path("pipe.dll").c_str(), nullptr), 0u) << "a FIFO, refused without waiting";
  char buf[64];
  EXPECT_FALSE(GetFileVersionInfo(Path("readme.txt").c_str(), 0, sizeof buf, buf));
  // VER's own file carries none.
  char self[512];
  ASSERT_GT(GetModuleFileName(GetModuleHandle("VER"), self, sizeof self), 0);
  EXPECT_EQ(GetFileVersionInfoSize(self, nullptr), 0u);
  // A condition rather than a skip, so the checks above still count on a machine without the
  // tools.
  if (HaveMingw()) {
    const std::string dir = dir_.path().string();
    const std::string cmd = "cd '" + dir + "' && : > empty.s && i686-w64-mingw32-as -o empty.o empty.s && " +
                            "i686-w64-mingw32-ld --dll -nostdlib --entry 0 -o empty.dll empty.o";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(GetFileVersionInfoSize(Path("empty.dll").c_str(), nullptr), 0u) << "a DLL without resources";
  }
}

TEST_F(VerTest, TheSuitesOwnFilesCarryTheirBlock) {
  struct Case {
    const char* path;
    const char* file;
    DWORD type;
  };
  const Case cases[] = {{MD_PORTDRV_FILE, "PORTDRV.DLL", VFT_DLL}, {MD_LINECHK_FILE, "LINECHK.EXE", VFT_APP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<BYTE> block = Block(c.path);
    ASSERT_FALSE(block.empty());
    const VS_FIXEDFILEINFO f = Fixed(block);
    EXPECT_EQ(f.dwFileVersionMS, 0x00010006u);
    EXPECT_EQ(f.dwFileVersionLS, 0u);
    EXPECT_EQ(f.dwFileType, c.type);
    EXPECT_EQ(Text(block, "ProductName"), "Mundeo Personal Conferencing");
    EXPECT_EQ(Text(block, "OriginalFilename"), c.file);
    EXPECT_EQ(Text(block, "FileVersion"), "1.6.0.0");
    EXPECT_NE(Text(block, "FileDescription"), "<none>");
    // A copy into a short buffer is a shorter block, never a longer claim.
    std::vector<BYTE> part(40, 0xCC);
    ASSERT_TRUE(GetFileVersionInfo(c.path, 0, static_cast<DWORD>(part.size()), part.data()));
    void* p = nullptr;
    UINT len = 0;
    EXPECT_FALSE(VerQueryValue(part.data(), "\\StringFileInfo\\040904E4\\ProductName", &p, &len));
  }
}

TEST(VerModule, VerIsAModuleLinkedOrLoaded) {
  const HMODULE linked = GetModuleHandle("VER");
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(GetModuleHandle("ver.dll"), linked);
  const HINSTANCE loaded = LoadLibrary("VER.DLL");
  EXPECT_EQ(loaded, linked);
  // The address found by name equals the one this program was linked with, so both routes reach
  // the same function.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(loaded, "VerQueryValue")), reinterpret_cast<void*>(&VerQueryValue));
  EXPECT_TRUE(FreeLibrary(loaded));
  // One FreeLibrary pairs with the LoadLibrary above. This second one has no load to match, and
  // must still succeed without taking the module away.
  EXPECT_TRUE(FreeLibrary(loaded));
  EXPECT_EQ(GetModuleHandle("VER"), linked) << "a linked library is never unloaded";
}

TEST(VerModule, LanguageNames) {
  char buf[64];
  EXPECT_EQ(VerLanguageName(0x0409, buf, sizeof buf), std::strlen("U.S. English"));
  EXPECT_STREQ(buf, "U.S. English");
  VerLanguageName(0x7777, buf, sizeof buf);
  EXPECT_STREQ(buf, "Unknown language");
  // A buffer of 4 has room for three characters and the NUL. The return value counts the
  // characters written, not the full length of the name.
  EXPECT_EQ(VerLanguageName(0x0407, buf, 4), 3u);
  EXPECT_STREQ(buf, "Ger");
}

TEST(VerBlock, MalformedBlocksAreRefused) {
  ver::Strings s;
  s.values = {{"ProductName", "P"}};
  // The good block is parsed and queried first, so the refusals below can be put down to the
  // damage done to it and not to the way it was built.
  const auto good = ver::Write16(ver::MakeBlock({}, s));
  ASSERT_TRUE(good);
  ASSERT_TRUE(ver::Parse16(*good));
  ASSERT_TRUE(ver::Query16(*good, "\\StringFileInfo\\040904e4\\PRODUCTNAME"));
  // Every cut, and a child that claims more than its parent holds.
  for (std::size_t n = 0; n < good->size(); ++n) {
    std::vector<BYTE> cut(good->begin(), good->begin() + static_cast<long>(n));
    EXPECT_FALSE(ver::Parse16(cut)) << n;
  }
  std::vector<BYTE> bad = *good;
  bad[0x5C] = 0xFF;  // the StringFileInfo node's size
  EXPECT_FALSE(ver::Parse16(bad));
  // The query must refuse the damaged block by itself, as its callers need not have parsed it
  // first.
  EXPECT_FALSE(ver::Query16(bad, "\\StringFileInfo\\040904E4\\ProductName"));
}

TEST_F(VerTest, VerFindFileSaysWhereTheFileIsAndWhetherItIsInUse) {
  // The Windows folder is moved into the test's own folder, so SYSTEM is a directory the test can
  // fill.
  mdtest::EnvVar win("MDWINDIR", Path("win").c_str());
  std::filesystem::create_directories(Path("win/SYSTEM"));
  std::filesystem::create_directories(Path("app"));
  Put("win/SYSTEM/SHARED.DLL", "old");
  char cur[260], dest[260];
  // The lengths go in as buffer sizes and come back changed, so they are set again before each
  // later call.
  UINT curLen = sizeof cur, destLen = sizeof dest;
  const std::string app = Path("app");
  DWORD r = VerFindFile(0, "SHARED.DLL", "", app.c_str(), cur, &curLen, dest, &destLen);
  EXPECT_EQ(r, VFF_CURNEDEST) << "the copy found is in SYSTEM, not the destination";
  EXPECT_EQ(kernel::ResolvePath(cur), kernel::ResolvePath(Path("win/SYSTEM")));
  EXPECT_EQ(std::string(dest), app);

  curLen = sizeof cur;
  destLen = sizeof dest;
  // The lower-case name must find SHARED.DLL even on a case-sensitive disk. Zero means that no
  // flag is set: the file is already at its destination and nobody holds it.
  r = VerFindFile(VFFF_ISSHAREDFILE, "shared.dll", "", app.c_str(), cur, &curLen, dest, &destLen);
  EXPECT_EQ(r, 0u) << "a shared file goes to SYSTEM, where it is";

  curLen = sizeof cur;
  // Three bytes cannot take the destination path, so the call reports the size it needs, the path
  // plus its NUL. NEW.DLL exists nowhere, which leaves the current folder empty.
  destLen = 3;
  r = VerFindFile(0, "NEW.DLL", "", app.c_str(), cur, &curLen, dest, &destLen);
  EXPECT_EQ(r, VFF_BUFFTOOSMALL);
  EXPECT_STREQ(cur, "");
  EXPECT_EQ(destLen, app.size() + 1);

  // Held by another process.
  mdtest::Child holder(MD_MDSANDBOX, {"hold", Path("win/SYSTEM/SHARED.DLL")});
  // Without this wait the call below could run before the child has the file open, and would find
  // it free.
  ASSERT_TRUE(holder.WaitFor([](const std::string& l) { return l.rfind("holding ", 0) == 0; }, std::chrono::seconds(20)));
  curLen = sizeof cur;
  destLen = sizeof dest;
  // The same request gave 0 earlier, so the flag now comes from the child's hold alone. The child
  // must therefore stay alive until after this call.
  r = VerFindFile(VFFF_ISSHAREDFILE, "SHARED.DLL", "", app.c_str(), cur, &curLen, dest, &destLen);
  EXPECT_EQ(r, VFF_FILEINUSE);
}

}  // namespace
