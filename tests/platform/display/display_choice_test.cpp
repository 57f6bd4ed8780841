// The screen a program shows on, as the environment chooses it: MDDISPLAY
// names the backend, DISPLAY decides when it is unset; Start installs it.
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/display/display.h"
#include "platform/user/backend.h"
#include "x11test.h"

namespace {

// Sets MDDISPLAY and DISPLAY (nullptr: unset) and puts them back after.
class Environment {
 public:
  Environment() : md_(Get("MDDISPLAY")), display_(Get("DISPLAY")) {}
  ~Environment() {
    Set("MDDISPLAY", md_ ? md_->c_str() : nullptr);
    Set("DISPLAY", display_ ? display_->c_str() : nullptr);
  }
  // Can be called again and again: the values saved by the constructor stay as they were, so the
  // destructor puts back the first state.
  void Choose(const char* md, const char* display) {
    Set("MDDISPLAY", md);
    Set("DISPLAY", display);
  }

 private:
  // Copies the text, because the pointer from getenv may not survive a later setenv. No value
  // means unset, which the destructor restores as unset and not as empty.
  static std::optional<std::string> Get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void Set(const char* name, const char* value) {
    if (value != nullptr)
      EXPECT_EQ(setenv(name, value, 1), 0);
    else
      EXPECT_EQ(unsetenv(name), 0);
  }
  std::optional<std::string> md_, display_;
};

TEST(DisplayChoiceTest, TheEnvironmentChoosesTheBackend) {
  using display::Kind;
  struct Case {
    const char* md;
    const char* display;
    std::optional<Kind> kind;  // nullopt: refused
  };
  // An empty variable counts as unset. MDDISPLAY goes before DISPLAY, its names must match in
  // case, and "x11" is accepted without a DISPLAY, because choosing does not yet connect.
  const Case cases[] = {
      {nullptr, nullptr, Kind::Headless}, {nullptr, "", Kind::Headless},
      {nullptr, ":7", Kind::X11},         {"", ":7", Kind::X11},
      {"headless", ":7", Kind::Headless}, {"x11", nullptr, Kind::X11},
      {"X11", ":7", std::nullopt},        {"wayland", ":7", std::nullopt},
  };
  // Lives outside the loop, so the real environment comes back after the last case.
  Environment env;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.md ? c.md : "(unset)") + " / " +
                 (c.display ? c.display : "(unset)"));
    env.Choose(c.md, c.display);
    Kind kind = Kind::Headless;
    std::string error;
    const bool ok = display::ChosenKind(&kind, &error);
    EXPECT_EQ(ok, c.kind.has_value());
    if (ok && c.kind) {
      EXPECT_EQ(kind, *c.kind);
    }
    if (!ok) {
      // The error must quote the refused value; both refused cases set MDDISPLAY, so md is not
      // null here.
      EXPECT_NE(error.find(c.md), std::string::npos) << error;
    }
  }
}

class DisplayStartTest : public x11test::X11Test {
 protected:
  // Undone in reverse: first the backend, then the environment, then what the base class set up.
  void TearDown() override {
    display::Stop();
    env_.reset();
    X11Test::TearDown();
  }
  // Built with the fixture, so it saves the environment before SetUp runs; the optional lets
  // TearDown end it early.
  std::optional<Environment> env_{std::in_place};
};

TEST_F(DisplayStartTest, StartInstallsTheChosenBackendOrSaysWhyNot) {
  std::string error;
  env_->Choose("x11", display_.c_str());
  ASSERT_TRUE(display::Start(&error)) << error;
  // The cast gives null for a backend of another type, so this checks the kind as well as the
  // presence.
  EXPECT_NE(std::dynamic_pointer_cast<display::X11Display>(user::GetDisplayBackend()), nullptr);
  display::Stop();
  EXPECT_EQ(user::GetDisplayBackend(), nullptr);

  env_->Choose("headless", display_.c_str());
  EXPECT_TRUE(display::Start(&error)) << error;
  // Headless is a success that installs no backend, so a null backend alone does not mean failure.
  EXPECT_EQ(user::GetDisplayBackend(), nullptr);

  // A display nobody serves (a local socket only, no network) is a clear error.
  env_->Choose("x11", "unix:65000");
  error.clear();
  EXPECT_FALSE(display::Start(&error));
  EXPECT_NE(error.find("cannot reach the X display \"unix:65000\""), std::string::npos) << error;
  EXPECT_EQ(user::GetDisplayBackend(), nullptr);

  // A name that is not known fails in Start as well, and nothing is installed.
  env_->Choose("x12", display_.c_str());
  EXPECT_FALSE(display::Start(&error));
  EXPECT_EQ(user::GetDisplayBackend(), nullptr);
}

}  // namespace
