// ZNTOOL as a module, and its guarded library loader.
#include "platform/kernel/module.h"
#include "platform/user/msgbox.h"
#include "zntest.h"

namespace {

using zntest::ZnTest;

TEST_F(ZnTest, ZntoolIsAModuleWithItsEntriesByNameAndOrdinal) {
  RunTask([] {
    HINSTANCE zn = GetModuleHandle("ZNTOOL.DLL");
    ASSERT_NE(zn, nullptr);
    EXPECT_EQ(zn, ZnInstance());
    EXPECT_EQ(GetProcAddress(zn, "ZnStatusBox"), kernel::ExportProc(&ZnStatusBox));
    // An ordinal travels in place of the name pointer, as a small number with nothing in the upper
    // bits. Entry 17 must lead to the same address as the name does.
    EXPECT_EQ(GetProcAddress(zn, reinterpret_cast<LPCSTR>(17)), kernel::ExportProc(&ZnStatusBox));
    EXPECT_EQ(GetProcAddress(zn, reinterpret_cast<LPCSTR>(35)), kernel::ExportProc(&ZnLoadLibrary));
    // Loading it by name answers the module the program is linked with.
    HINSTANCE again = ZnLoadLibrary("zntool.dll");
    EXPECT_EQ(again, zn);
    // Gives back the reference that loading took. GetModuleHandle above took none, so it needs no
    // such call.
    FreeLibrary(again);
  });
}

TEST_F(ZnTest, TheGuardedLoaderLoadsByFileNameAndFailsQuietly) {
  RunTask([] {
    HINSTANCE lib = ZnLoadLibrary("MDTESTLB.DLL");
    // Handles below HINSTANCE_ERROR are error codes, not modules, so success is tested by size and
    // not against null. The failing loads below are told by the same limit.
    ASSERT_GE(HandleValue(lib), HINSTANCE_ERROR) << kernel::LastLoadError();
    using Add = int (*)(int, int);
    auto add = reinterpret_cast<Add>(GetProcAddress(lib, "ADD"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_TRUE(FreeLibrary(lib));

    for (const char* missing : {"NWCALLS.DLL", "C:\\NOWHERE\\PEOPLEDB.DLL", ""}) {
      EXPECT_LT(HandleValue(ZnLoadLibrary(missing)), HINSTANCE_ERROR) << missing;
    }
    EXPECT_LT(HandleValue(ZnLoadLibrary(nullptr)), HINSTANCE_ERROR);
    EXPECT_TRUE(user::DialogLog().empty());  // no box asked anything
  });
}

}  // namespace
