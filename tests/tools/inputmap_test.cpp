// mdpack's mapped input: the bytes of the file, and a file shortened while
// it is mapped ends the program with an error and without the unfinished
// output, not with SIGBUS. A signal that ends the program removes the
// unfinished output too.
#include "tools/mdpack/inputmap.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/common/tempdir.h"

namespace {

class InputMap : public mdtest::FolderTest {
 protected:
  InputMap() : FolderTest("mdinputmap") {}
};

TEST_F(InputMap, MapsTheWholeFileAnEmptyOneAndRefusesAFolder) {
  const std::string bytes = std::string(10000, 'x') + "end";
  Put("in", bytes);
  const auto in = MdpackInput::Map(Path("in"));
  ASSERT_TRUE(in.has_value());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(in->data()), in->size()), bytes);
  Put("empty", "");
  const auto empty = MdpackInput::Map(Path("empty"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->size(), 0u);
  std::filesystem::create_directory(Path("folder"));
  EXPECT_FALSE(MdpackInput::Map(Path("folder")).has_value());
  EXPECT_FALSE(MdpackInput::Map(Path("missing")).has_value());
}

TEST_F(InputMap, AFileShortenedWhileMappedEndsTheProgramWithAnErrorAndNoOutput) {
  Put("in", std::string(3 * 4096, 'x'));
  Put("out.tmp", "unfinished");
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(err[1], STDERR_FILENO);
    const auto in = MdpackInput::Map(Path("in"));
    if (!in) ::_exit(3);
    MdpackUnfinishedOutput(Path("out.tmp"));
    if (::truncate(Path("in").c_str(), 0) != 0) ::_exit(4);
    volatile BYTE past = in->data()[2 * 4096];  // no longer in the file
    static_cast<void>(past);
    ::_exit(0);
  }
  ::close(err[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  char text[512] = {};
  const ssize_t n = ::read(err[0], text, sizeof text - 1);
  ::close(err[0]);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0),
            "mdpack: " + Path("in") + " shrank while it was read\n");
  EXPECT_FALSE(std::filesystem::exists(Path("out.tmp")));
}

// An interrupt, a hang-up or a termination removes the unfinished output
// and still ends the program by that signal; a signal the program was
// started ignoring stays ignored, and the output stays.
TEST_F(InputMap, AnEndingSignalRemovesTheUnfinishedOutput) {
  struct Case {
    int signal;
    bool ignoredAtStart;
  };
  for (const Case c : {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGHUP, false}, Case{SIGHUP, true}}) {
    SCOPED_TRACE(c.signal);
    Put("out.tmp", "unfinished");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.ignoredAtStart) ::signal(c.signal, SIG_IGN);
      MdpackUnfinishedOutput(Path("out.tmp"));
      ::raise(c.signal);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.ignoredAtStart) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_TRUE(std::filesystem::exists(Path("out.tmp")));
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
      EXPECT_FALSE(std::filesystem::exists(Path("out.tmp")));
    }
  }
  // Registered and then cleared, nothing is removed.
  Put("out.tmp", "finished");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    MdpackUnfinishedOutput(Path("out.tmp"));
    MdpackUnfinishedOutput("");
    ::raise(SIGTERM);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(std::filesystem::exists(Path("out.tmp")));
}

}  // namespace
