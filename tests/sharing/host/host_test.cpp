// The host's message boxes, and finding and opening the capture engine.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/module.h"
#include "platform/kernel/task.h"
#include "platform/user/user.h"
#include "sharing/common/sharedata.h"
#include "sharing/common/sharemsg.h"
#include "sharing/host/engine.h"
#include "sharing/host/print.h"
#include "sharing/host/res/hoststrings.h"
#include "tests/common/tempdir.h"
#include "tests/sharing/host/engine/engine_test_data.h"

namespace {

// Checks what the user would see and what the engine is told, by reading the log of message boxes
// and the engine's own message log. Every test body runs as a task and begins by registering
// itself as the host program, which must come before any host call. The engine tests that find a
// library load it a second time themselves: that keeps its record alive after the host lets go,
// and a usage count of 1 at the end shows that the host released its own load.
HINSTANCE AsHost() {
  const HINSTANCE self = kernel::RegisterProgram("MDAHOST");
  host::InitHostModules(self);
  return self;
}

HWND MakeWindow(HINSTANCE instance, DWORD style) {
  WNDCLASS wc;
  wc.lpfnWndProc = &DefWindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = "HostTestWnd";
  RegisterClass(&wc);  // the class may exist from an earlier window of this task
  return CreateWindow("HostTestWnd", "Host", style, 0, 0, 100, 100, nullptr, nullptr, instance,
                      nullptr);
}

// The limit of 512 includes the terminating zero, so 511 of the 700 letters remain and the
// appended "end" is lost entirely.
TEST(HostPrint, BoxesAreCutAt512CaptionedHostAndOwnedByTheActiveWindow) {
  kernel::RunAsTask([] {
    const HINSTANCE self = AsHost();
    const HWND active = MakeWindow(self, WS_OVERLAPPED | WS_VISIBLE);
    SetActiveWindow(active);
    ASSERT_EQ(GetActiveWindow(), active);
    const std::string longText(700, 'h');
    host::PrintMessage(MB_OK | MB_ICONEXCLAMATION, "%s%s", longText.c_str(), "end");
    host::PrintIDMessage(MB_OK | MB_ICONHAND, 5, "X.DLL");
    const auto& boxes = user::MessageBoxLog();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, std::string(511, 'h')) << "cut, and the program goes on";
    EXPECT_EQ(boxes[0].caption, "Host");
    EXPECT_EQ(boxes[0].owner, active);
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes[1].text,
              "Unable to load the library named \"X.DLL\".  Verify that Mundeo is properly "
              "installed, that the DOS PATH statement is correct and that sufficient Windows "
              "resources are available.");
    DestroyWindow(active);
  });
}

TEST(HostPrint, AMissingStringShowsString12WithTheErrorIconOrItsBuiltInTwin) {
  kernel::RunAsTask([] {
    const HINSTANCE self = AsHost();
    // The missing text is replaced but the caller's buttons are kept: MB_YESNO stays and only the
    // icon bits change, from question to error.
    host::PrintIDMessage(MB_YESNO | MB_ICONQUESTION, 4444);
    // A table without string 12.
    static constexpr StringResource kSparse[] = {{1027, "Host"}};
    // With this table even the replacement text, string 12, cannot be found, so the second box can
    // only come from the wording built into the program.
    kernel::RegisterStringTable(self, kSparse);
    host::PrintIDMessage(MB_OKCANCEL | MB_ICONINFORMATION, 77);
    const auto& boxes = user::MessageBoxLog();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "The text for message 4444 could not be found.");
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONHAND) << "the buttons stay, the icon changes";
    EXPECT_EQ(boxes[1].text, "The text for message 77 could not be found.");
    EXPECT_EQ(boxes[1].type, MB_OKCANCEL | MB_ICONHAND);
    EXPECT_EQ(boxes[0].owner, nullptr) << "no active window";
  });
}

// The test engine, loaded by the test as well so that its records outlive
// the host's opening and closing.
class EngineTest : public mdtest::FolderTest {
 protected:
  EngineTest() : FolderTest("engine") {}

  // The cast must match the exported function's real signature, since GetProcAddress carries no
  // type. The returned record lives inside the library and is gone once the last load is freed.
  static EngineData& Engine(HINSTANCE lib) {
    using DataProc = EngineData* (*)();
    auto proc = reinterpret_cast<DataProc>(GetProcAddress(lib, "TESTDATA"));
    EXPECT_NE(proc, nullptr);
    return *proc();
  }
  // The high byte is the major version and the low byte the minor one. It takes effect at the next
  // open, when the driver copies it into the open block.
  static void SetVersion(HINSTANCE lib, WORD version) {
    using Proc = void (*)(WORD);
    reinterpret_cast<Proc>(GetProcAddress(lib, "TESTSETVERSION"))(version);
  }
  // Any nonzero value makes the driver answer the open message with 0, which means failure.
  static void SetRefuseOpen(HINSTANCE lib, int refuse) {
    using Proc = void (*)(int);
    reinterpret_cast<Proc>(GetProcAddress(lib, "TESTSETREFUSEOPEN"))(refuse);
  }
  static std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const auto& box : user::MessageBoxLog()) texts.push_back(box.text);
    return texts;
  }

  // Uses the base fixture's temporary folder, which exists by now because base classes are
  // constructed first.
  mdtest::EnvVar windir_{"MDWINDIR", dir_.path().c_str()};
};

class EngineOnPathTest : public EngineTest {
 protected:
  // This path is the only difference from the base fixture, whose own test expects the engine not
  // to be found.
  mdtest::EnvVar libpath_{"MD_LIBPATH", MD_TEST_ENGINE_DIR};
};

TEST_F(EngineOnPathTest, Version400OpensAndTheEngineSeesTheWholeLife) {
  kernel::RunAsTask([] {
    const HINSTANCE self = AsHost();
    const auto file = host::FindEngineFile();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(std::filesystem::path(*file).filename(), "mdadll.so");
    // This extra load is what lets the log be read after the host has closed the engine.
    const HINSTANCE lib = LoadLibrary(file->c_str());
    ASSERT_GE(HandleValue(lib), HINSTANCE_ERROR);
    EngineData& engine = Engine(lib);
    const HWND hostWnd = MakeWindow(self, WS_OVERLAPPED);
    const HDRVR e = host::OpenEngine(hostWnd);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(engine.log, (std::vector<UINT>{DRV_LOAD, DRV_ENABLE, DRV_OPEN}));
    // The open block carries the window as a 16-bit value, so only the low word of the handle is
    // compared.
    EXPECT_EQ(engine.openHostWnd, static_cast<WORD>(HandleValue(hostWnd) & 0xFFFF));
    EXPECT_EQ(SendDriverMessage(e, MDA_START, 0, 0), 1);
    EXPECT_EQ(engine.ids.back(), 0x5151u) << "later messages carry the open's answer";
    EXPECT_TRUE(host::CloseEngine(e));
    // Closing mirrors opening: close, disable and free answer open, enable and load in reverse
    // order.
    EXPECT_EQ(engine.log, (std::vector<UINT>{DRV_LOAD, DRV_ENABLE, DRV_OPEN, MDA_START, DRV_CLOSE,
                                             DRV_DISABLE, DRV_FREE}));
    EXPECT_EQ(SendDriverMessage(e, MDA_START, 0, 0), 0) << "the handle is gone";
    EXPECT_EQ(GetModuleUsage(lib), 1) << "the host's load is given back";
    EXPECT_TRUE(Boxes().empty());
    // The engine reference points into the library, so every check on it has to come before this
    // release.
    FreeLibrary(lib);
    DestroyWindow(hostWnd);
  });
}

TEST_F(EngineOnPathTest, AnOlderVersionShowsString1002WithBothBytesAndIsClosed) {
  kernel::RunAsTask([] {
    const HINSTANCE self = AsHost();
    const HINSTANCE lib = LoadLibrary("mdadll.dll");
    ASSERT_GE(HandleValue(lib), HINSTANCE_ERROR);
    // High byte 3 and low byte 0xFF give the 3.255 in the message. This is the highest value below
    // 0x0400, so it tests the very edge of what is refused.
    SetVersion(lib, 0x03FF);
    const HWND hostWnd = MakeWindow(self, WS_OVERLAPPED);
    EXPECT_EQ(host::OpenEngine(hostWnd), nullptr);
    EXPECT_EQ(Boxes(), std::vector<std::string>{
                           "MDADLL.DLL is the wrong version (v3.255). You may need to reinstall "
                           "Mundeo"});
    EXPECT_EQ(user::MessageBoxLog().back().type & MB_ICONMASK, MB_ICONHAND);
    // The driver did open here, and its version was looked at only afterwards, so it must receive
    // DRV_CLOSE before it is disabled and freed.
    EXPECT_EQ(Engine(lib).log, (std::vector<UINT>{DRV_LOAD, DRV_ENABLE, DRV_OPEN, DRV_CLOSE,
                                                  DRV_DISABLE, DRV_FREE}));
    EXPECT_EQ(GetModuleUsage(lib), 1);
    FreeLibrary(lib);
    DestroyWindow(hostWnd);
  });
}

TEST_F(EngineOnPathTest, AnEngineThatRefusesToOpenShowsString5AndIsUnloaded) {
  kernel::RunAsTask([] {
    const HINSTANCE self = AsHost();
    const HINSTANCE lib = LoadLibrary("mdadll.dll");
    ASSERT_GE(HandleValue(lib), HINSTANCE_ERROR);
    SetRefuseOpen(lib, 1);
    EXPECT_EQ(host::OpenEngine(MakeWindow(self, WS_OVERLAPPED)), nullptr);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("\"MDADLL.DLL\""), std::string::npos);
    // There is no DRV_CLOSE in this log: an open answered with 0 never took place, so only the
    // load and the enable are undone.
    EXPECT_EQ(Engine(lib).log,
              (std::vector<UINT>{DRV_LOAD, DRV_ENABLE, DRV_OPEN, DRV_DISABLE, DRV_FREE}));
    EXPECT_EQ(GetModuleUsage(lib), 1);
    FreeLibrary(lib);
  });
}

// Uses the fixture without the library path, so both the search and the open fail. The open must
// report this in a box and return null.
TEST_F(EngineTest, AMissingEngineShowsString5NamingItInUpperCase) {
  kernel::RunAsTask([] {
    const HINSTANCE self = AsHost();
    EXPECT_FALSE(host::FindEngineFile().has_value());
    EXPECT_EQ(host::OpenEngine(MakeWindow(self, WS_OVERLAPPED)), nullptr);
    EXPECT_EQ(Boxes(), std::vector<std::string>{
                           "Unable to load the library named \"MDADLL.DLL\".  Verify that Mundeo "
                           "is properly installed, that the DOS PATH statement is correct and "
                           "that sufficient Windows resources are available."});
    EXPECT_EQ(user::MessageBoxLog().back().caption, "Host");
    // Closing a null handle answers false, so a caller whose open failed may still call it.
    EXPECT_FALSE(host::CloseEngine(nullptr));
  });
}

}  // namespace
