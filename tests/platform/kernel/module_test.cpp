/*
 * Drives the module loader with small shared libraries: a name is matched to a file without regard
 * to case, loads of one module are counted, and entry points are fetched by name or ordinal.
 * LoadLibrary returns either a handle or a small error number in its place, so a result has to
 * pass Loaded before it is used. Modules belong to the process and not to a fixture, so the tests
 * free what they load; otherwise a later search would find the module already there. Program
 * modules are tied to tasks and are tested inside RunAsTask.
 */
#include "platform/kernel/module.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/kernel/task.h"
#include "tests/common/tempdir.h"

namespace fs = std::filesystem;

namespace {

// Carries the number in the pointer itself, as the Windows call expects; such a pointer must never
// be read through.
LPCSTR Ordinal(WORD n) { return reinterpret_cast<LPCSTR>(std::uintptr_t{n}); }

// The cast is unchecked: F must match the entry's real signature, and a missing entry comes back
// as a null pointer.
template <class F>
F Entry(HINSTANCE h, LPCSTR name) {
  return reinterpret_cast<F>(GetProcAddress(h, name));
}

std::string FileName(HINSTANCE h) {
  char path[4096];
  const int n = GetModuleFileName(h, path, sizeof path);
  return std::string(path, n);
}

// Error numbers lie below HINSTANCE_ERROR, and so does a null handle.
bool Loaded(HINSTANCE h) { return HandleValue(h) >= HINSTANCE_ERROR; }

// The test libraries lie next to the test program (libmdtestlb.so and
// libmdfaillb.so); each test has a scratch folder and its own Windows
// folder, and MD_LIBPATH unset.
class Loader : public ::testing::Test {
 protected:
  // Has to stay the first member: members are initialised in order of declaration, and windows_
  // builds its path from this one.
  const mdtest::TempDir dir_{"kernel_module"};
  const mdtest::EnvVar windows_{"MDWINDIR", (dir_ / "windows").c_str()};
  const mdtest::EnvVar libPath_{"MD_LIBPATH", nullptr};
};

TEST_F(Loader, LoadsByUpperCaseNameAndFindsEntriesByNameAndOrdinal) {
  HINSTANCE h = LoadLibrary("MDTESTLB.DLL");
  ASSERT_TRUE(Loaded(h)) << kernel::LastLoadError();
  auto add = Entry<int (*)(int, int)>(h, "add");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  auto twice = Entry<int (*)(int)>(h, Ordinal(3));
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice(21), 42);
  EXPECT_EQ(GetProcAddress(h, "Twice"), GetProcAddress(h, Ordinal(3)));
  EXPECT_EQ(GetProcAddress(h, "MISSING"), nullptr);
  EXPECT_EQ(GetProcAddress(h, Ordinal(0)), nullptr);
  EXPECT_EQ(GetProcAddress(h, Ordinal(99)), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "ADD"), nullptr);
  // The start-up routine was given the library's own handle.
  EXPECT_EQ(Entry<HINSTANCE (*)()>(h, "INSTANCE")(), h);

  EXPECT_EQ(GetModuleHandle("mdtestlb"), h);
  EXPECT_EQ(GetModuleHandle("MDTESTLB.DLL"), h);
  EXPECT_EQ(FileName(h), fs::canonical(MD_KERNEL_TESTLIB).string());
  char small[5];
  EXPECT_EQ(GetModuleFileName(h, small, sizeof small), 4);
  EXPECT_EQ(std::string(small), FileName(h).substr(0, 4));
  EXPECT_TRUE(FreeLibrary(h));
}

TEST_F(Loader, LoadCountsAndExitRoutine) {
  HINSTANCE a = LoadLibrary("MDTESTLB");
  ASSERT_TRUE(Loaded(a)) << kernel::LastLoadError();
  EXPECT_EQ(LoadLibrary("mdtestlb.dll"), a);
  EXPECT_EQ(GetModuleUsage(a), 2);
  int exits = 0;
  // The library keeps the address of exits and adds to it when its exit routine runs, so the
  // variable must outlive the last FreeLibrary. Of the two loads, the first free only lowers the
  // count.
  Entry<void (*)(int*)>(a, "COUNTEXITS")(&exits);

  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(GetModuleHandle("MDTESTLB"), a);
  EXPECT_NE(GetProcAddress(a, "ADD"), nullptr);

  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(GetModuleHandle("MDTESTLB"), nullptr);
  // The stale handle is still a plausible number, so each call has to notice that its module is
  // gone.
  EXPECT_EQ(GetProcAddress(a, "ADD"), nullptr);
  EXPECT_EQ(GetModuleUsage(a), 0);
  EXPECT_EQ(FileName(a), "");
  EXPECT_FALSE(FreeLibrary(a));

  HINSTANCE again = LoadLibrary("MDTESTLB");
  ASSERT_TRUE(Loaded(again));
  EXPECT_NE(again, a);  // a freed module's handle is not given out again
  EXPECT_TRUE(FreeLibrary(again));
}

TEST_F(Loader, SearchOrderAndFailures) {
  const fs::path lib = dir_ / "lib";
  fs::create_directories(lib);
  fs::copy_file(MD_KERNEL_TESTLIB, lib / "MDTESTLB.So");
  std::ofstream(lib / "JUNK.SO") << "not a shared object";
  // The list holds a folder that doesn't exist, an empty entry between the colons and then lib;
  // the search must get past the first two.
  const mdtest::EnvVar path("MD_LIBPATH", ((dir_ / "none").string() + "::" + lib.string()).c_str());
  const std::string copy = (lib / "MDTESTLB.So").string();
  const std::string nextToProgram = fs::canonical(MD_KERNEL_TESTLIB).string();

  struct Case {
    std::string name;
    UINT error;        // 0: loads
    std::string file;  // the file it loads
  };
  const Case cases[] = {
      {"mdtestlb", 0, copy},  // MD_LIBPATH comes before the program's folder
      {lib.string() + "/mdtestlb.dll", 0, copy},
      {lib.string() + "\\MDTESTLB", 0, copy},
      {dir_.path().string() + "/none/MDTESTLB.DLL", LOADERR_NOTFOUND, ""},  // only that folder
      {"junk.drv", LOADERR_BADFORMAT, ""},
      {"nothere.dll", LOADERR_NOTFOUND, ""},
      {"MDFAILLB", LOADERR_INITFAILED, ""},
      {"", LOADERR_NOTFOUND, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HINSTANCE h = LoadLibrary(c.name.c_str());
    if (c.error != 0) {
      EXPECT_EQ(HandleValue(h), c.error);
      EXPECT_NE(kernel::LastLoadError(), "");
      continue;
    }
    ASSERT_TRUE(Loaded(h)) << kernel::LastLoadError();
    EXPECT_EQ(FileName(h), c.file);
    EXPECT_EQ(kernel::LastLoadError(), "");
    // Freeing here keeps the rows independent: a module still loaded would answer for its name,
    // and the row for the "none" folder would succeed.
    EXPECT_TRUE(FreeLibrary(h));
  }
  EXPECT_EQ(HandleValue(LoadLibrary(nullptr)), LOADERR_NOTFOUND);
  // A library whose start-up fails must not stay registered.
  EXPECT_EQ(GetModuleHandle("MDFAILLB"), nullptr);

  // A module that is loaded serves every later load of its name, from
  // wherever the file would have come.
  HINSTANCE copyLoaded = LoadLibrary("MDTESTLB");
  ASSERT_TRUE(Loaded(copyLoaded));
  EXPECT_EQ(LoadLibrary(nextToProgram.c_str()), copyLoaded);
  EXPECT_EQ(GetModuleUsage(copyLoaded), 2);
  FreeLibrary(copyLoaded);
  FreeLibrary(copyLoaded);
}

TEST(ProgramModule, IsRegisteredByNameAndOwnsItsTasks) {
  EXPECT_EQ(kernel::RegisterProgram(""), nullptr);
  EXPECT_EQ(kernel::RegisterProgram(nullptr), nullptr);
  kernel::RunAsTask([] {
    HINSTANCE program = kernel::RegisterProgram("MDTEST");
    ASSERT_TRUE(Loaded(program));
    EXPECT_EQ(kernel::RegisterProgram("mdtest"), program);
    EXPECT_EQ(kernel::GetTaskInstance(), program);
    EXPECT_EQ(GetModuleHandle(nullptr), program);
    EXPECT_EQ(GetModuleHandle("MDTEST.EXE"), program);
    EXPECT_EQ(FileName(nullptr), fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(FileName(program), FileName(nullptr));
    EXPECT_EQ(GetModuleUsage(program), 1);
    // The program's own count stays at 1 and can't be freed away.
    EXPECT_FALSE(FreeLibrary(program));
    EXPECT_EQ(GetProcAddress(program, "WINMAIN"), nullptr);

    // A task started inside another takes over its program until it registers one of its own.
    kernel::RunAsTask([&] { EXPECT_EQ(GetModuleHandle(nullptr), program); });
    kernel::RunAsTask([&] {
      HINSTANCE other = kernel::RegisterProgram("OTHERPRG");
      EXPECT_NE(other, program);
      EXPECT_EQ(GetModuleHandle(nullptr), other);
    });
  });
}

}  // namespace
