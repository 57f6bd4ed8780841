// mddata run as a user runs it: in memory and on the run's Xvfb, with the
// script switch MDSMOKE and, on X, closed from its system menu.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "tests/common/child.h"
#include "tests/common/tempdir.h"

namespace {

using namespace std::chrono_literals;

// Runs a shell command; its standard output (and error), trimmed.
std::string Sh(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    static_cast<void>(::pclose(p));
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string XvfbDisplay() {
  std::ifstream in(MD_XVFB_STATE);
  std::string display;
  in >> display;
  return display == "none" ? std::string() : display;
}

// A window's geometry as xdotool tells it (X, Y, WIDTH, HEIGHT, ...).
std::map<std::string, long> Geometry(const std::string& x, const std::string& id) {
  std::map<std::string, long> g;
  std::istringstream in(Sh(x + "xdotool getwindowgeometry --shell " + id));
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) g[line.substr(0, eq)] = std::strtol(line.c_str() + eq + 1, nullptr, 10);
  }
  return g;
}

// Two quick presses on the window's system-menu box close it.
void CloseFromSystemMenu(const std::string& x, const std::string& id) {
  std::map<std::string, long> g = Geometry(x, id);
  static_cast<void>(Sh(x + "xdotool mousemove " + std::to_string(g["X"] + 10) + " " + std::to_string(g["Y"] + 10) +
                       " click --repeat 2 --delay 40 1"));
}

class Program : public ::testing::Test {
 protected:
  std::string Win() const { return dir.path().string() + "/win"; }
  std::string Ini() const { return Win() + "/MDDATA.INI"; }
  std::string Get(const std::string& key) const {
    return Sh("crudini --get '" + Ini() + "' 'MDDATA User Info' " + key);
  }
  std::vector<std::string> Env(const std::string& display, const std::string& smoke) const {
    std::vector<std::string> env = {"MDWINDIR=" + Win(), "MDSESSION=none"};
    env.push_back(display.empty() ? "MDDISPLAY=headless" : "MDDISPLAY=x11");
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    if (!smoke.empty()) env.push_back("MDSMOKE=" + smoke);
    return env;
  }
  // The size of a PNG by ImageMagick, "W H"; empty when it is none.
  static std::string PngSize(const std::string& png) {
    return Sh("identify -format '%m %w %h' '" + png + "'");
  }
  // The run folder of a session of its own for the program and the peers
  // a test starts beside it.
  std::string Run() const { return dir.path().string() + "/run"; }
  std::string SessionPrefix() const { return "XDG_RUNTIME_DIR=" + Run() + " MDSESSION=" + MD_MDSESSION + " "; }
  // Starts mddata headless in that session, past its first-run notice.
  bool StartInSession() {
    if (Sh("mkdir -m 700 '" + Run() + "' && mkdir -p '" + Win() + "' && crudini --set '" + Ini() +
           "' 'MDDATA User Info' InitialPrompt 0") != "")
      return false;
    const std::vector<std::string> env = {"MDWINDIR=" + Win(), "MDDISPLAY=headless", "XDG_RUNTIME_DIR=" + Run(),
                                          std::string("MDSESSION=") + MD_MDSESSION};
    inSession = std::make_unique<mdtest::Child>(MD_MDDATA, std::vector<std::string>{}, env);
    return inSession->Started();
  }
  // Ends the program started in a session and the session's registry.
  void TearDown() override {
    if (!inSession) return;
    static_cast<void>(::kill(inSession->Pid(), SIGTERM));
    static_cast<void>(inSession->Wait(std::chrono::seconds(10)));
    std::ifstream pidFile(Run() + "/mddata/session.pid");
    int pid = 0;
    if (pidFile >> pid && pid > 0) static_cast<void>(::kill(pid, SIGKILL));
  }
  std::unique_ptr<mdtest::Child> inSession;
  mdtest::TempDir dir;
};

TEST_F(Program, WithoutADisplayItSavesItsWindowAndExitsWithTheSettingsWritten) {
  const std::string png = dir.path().string() + "/frame.png";
  mdtest::Child mddata(MD_MDDATA, {}, Env("", png));
  ASSERT_TRUE(mddata.Started());
  EXPECT_EQ(mddata.Wait(60s), 0);
  EXPECT_EQ(PngSize(png).substr(0, 4), "PNG ");
  // The first-run notice was shown (its default answered) and is not asked again.
  EXPECT_EQ(Get("InitialPrompt"), "0");
  EXPECT_EQ(Get("Tool3"), "1,8388608,3");
  EXPECT_EQ(Get("DesktopModeFlags"), "1024");
  EXPECT_EQ(Get("WindowState"), "1");
  // The teal band above the panes and the white public pane.
  EXPECT_EQ(Sh("convert '" + png + "' -format '%[pixel:p{300,62}]' info:"), "srgb(0,128,128)");
  EXPECT_EQ(Sh("convert '" + png + "' -format '%[pixel:p{300,200}]' info:"), "srgb(255,255,255)");
}

TEST_F(Program, OnXTheSmokeSwitchSavesTheWindowAndCloses) {
  const std::string display = XvfbDisplay();
  if (display.empty()) GTEST_SKIP() << "no Xvfb";
  const std::string png = dir.path().string() + "/frame.png";
  mdtest::Child mddata(MD_MDDATA, {}, Env(display, png));
  ASSERT_TRUE(mddata.Started());
  EXPECT_EQ(mddata.Wait(60s), 0);
  EXPECT_EQ(PngSize(png).substr(0, 4), "PNG ");
}

TEST_F(Program, OnXItShowsItsFrameAndClosesFromTheSystemMenu) {
  const std::string display = XvfbDisplay();
  if (display.empty()) GTEST_SKIP() << "no Xvfb";
  ASSERT_EQ(Sh("mkdir -p '" + Win() + "' && crudini --set '" + Ini() + "' 'MDDATA User Info' InitialPrompt 0"), "");
  mdtest::Child mddata(MD_MDDATA, {}, Env(display, ""));
  ASSERT_TRUE(mddata.Started());
  const std::string x = "DISPLAY=" + display + " ";
  const std::string id = Sh(x + "timeout 30 xdotool search --sync --onlyvisible --class XLTMDData | head -1");
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
  EXPECT_NE(Sh(x + "xprop -id " + id + " WM_NAME").find("Mundeo Personal Conferencing - Untitled"), std::string::npos);
  const std::string png = dir.path().string() + "/screen.png";
  ASSERT_EQ(Sh(x + "import -window " + id + " '" + png + "'"), "");
  EXPECT_EQ(PngSize(png).substr(0, 4), "PNG ");
  CloseFromSystemMenu(x, id);
  EXPECT_EQ(mddata.Wait(30s), 0);
  EXPECT_EQ(Get("ScreenMode"), "0");
}

// The pixels of the picture in the colour, as ImageMagick counts them.
long CountColour(const std::string& png, const std::string& colour) {
  const std::string n = Sh("convert '" + png + "' -fill black +opaque '" + colour + "' -fill white -opaque '" + colour +
                           "' -format '%[fx:round(mean*w*h)]' info:");
  return n.empty() || n.find_first_not_of("0123456789") != std::string::npos ? -1 : std::stol(n);
}

TEST_F(Program, OnXAClickOnAPageTabShowsThatPage) {
  const std::string display = XvfbDisplay();
  if (display.empty()) GTEST_SKIP() << "no Xvfb";
  ASSERT_EQ(Sh("mkdir -p '" + Win() + "' && crudini --set '" + Ini() + "' 'MDDATA User Info' InitialPrompt 0"), "");
  // Three pages: a small rectangle on the first, a large one on the third.
  const std::string folder = dir.path().string() + "/meeting";
  ASSERT_NE(Sh(std::string("'") + MD_NBSAMPLE + "' '" + folder + "' 3").find("wrote"), std::string::npos);
  // A lead "/" is a switch: the name is given relative to the folder the
  // program starts in.
  const std::string name = std::filesystem::relative(folder + "/meeting.mtg").string();
  mdtest::Child mddata(MD_MDDATA, {name}, Env(display, ""));
  ASSERT_TRUE(mddata.Started());
  const std::string x = "DISPLAY=" + display + " ";
  const std::string id = Sh(x + "timeout 30 xdotool search --sync --onlyvisible --class XLTMDData | head -1");
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
  EXPECT_NE(Sh(x + "xprop -id " + id + " WM_NAME").find("meeting"), std::string::npos);
  std::map<std::string, long> geometry = Geometry(x, id);
  const int wx = static_cast<int>(geometry["X"]), wy = static_cast<int>(geometry["Y"]);
  const int width = static_cast<int>(geometry["WIDTH"]);
  // The public tabs stand in the frame's right-hand 24 pixels, 26 pixels a
  // tab from 4 below the panes' top; the client area starts below the
  // 4-pixel frame, the 20-pixel caption and the 18-pixel menu bar, the
  // panes 3 pixels below the 20-pixel attendee bar.
  const int tabX = wx + width - 4 - 13;
  const int tabY = wy + 4 + 20 + 18 + 3 + 20 + 4 + 2 * 26 + 12;
  // A tab's pixel in a picture of the window.
  const auto pixel = [&](const std::string& png, int tab) {
    const int px = tabX - wx - 8;
    const int py = tabY - wy - (2 - tab) * 26 - 8;
    return Sh("convert '" + png + "' -format '%[pixel:p{" + std::to_string(px) + "," + std::to_string(py) + "}]' info:");
  };
  const std::string before = dir.path().string() + "/page1.png";
  // The window shows before it has painted: look until the first page's
  // rectangle and the tabs are there (a bounded number of pictures).
  long blueBefore = -1;
  for (int tries = 0; tries < 100 && (blueBefore <= 100 || pixel(before, 2) == pixel(before, 0)); ++tries) {
    ASSERT_EQ(Sh(x + "import -window " + id + " '" + before + "'"), "");
    blueBefore = CountColour(before, "rgb(0,0,255)");
  }
  static_cast<void>(Sh(x + "xdotool mousemove " + std::to_string(tabX) + " " + std::to_string(tabY) + " click 1"));
  const std::string after = dir.path().string() + "/page3.png";
  long blueAfter = -1;
  // The click reaches the program through the X server: look until the
  // third page and its tab show (a bounded number of pictures).
  for (int tries = 0; tries < 100; ++tries) {
    ASSERT_EQ(Sh(x + "import -window " + id + " '" + after + "'"), "");
    blueAfter = CountColour(after, "rgb(0,0,255)");
    if (blueAfter > blueBefore + 1000 && pixel(after, 2) == pixel(before, 0)) break;
  }
  EXPECT_GT(blueBefore, 100) << "the first page's rectangle";
  EXPECT_GT(blueAfter, blueBefore + 1000) << "the third page's rectangle";
  // The third tab is drawn as the current one, as the first was before.
  EXPECT_NE(pixel(before, 2), pixel(before, 0));
  EXPECT_EQ(pixel(after, 2), pixel(before, 0));
  EXPECT_EQ(pixel(after, 0), pixel(before, 2));
  // The two pictures for a reviewer.
  std::filesystem::create_directories(MD_ARTIFACTS);
  for (const auto& [from, to] : {std::pair{before, "mddata_tab_page1.png"}, std::pair{after, "mddata_tab_page3.png"}})
    std::filesystem::copy_file(from, std::string(MD_ARTIFACTS) + "/" + to,
                               std::filesystem::copy_options::overwrite_existing);
  static_cast<void>(Sh(x + "xdotool mousemove " + std::to_string(wx + 10) + " " + std::to_string(wy + 10) +
                       " click --repeat 2 --delay 40 1"));
  EXPECT_EQ(mddata.Wait(30s), 0);
}

TEST_F(Program, OnXAltFOpensTheFileMenuWithItsRecentFilesAndEscClosesIt) {
  const std::string display = XvfbDisplay();
  if (display.empty()) GTEST_SKIP() << "no Xvfb";
  const std::string set = "crudini --set '" + Ini() + "' 'MDDATA User Info' ";
  ASSERT_EQ(Sh("mkdir -p '" + Win() + "' && " + set + "InitialPrompt 0 && " + set + "File0 'C:\\MEETINGS\\PLANS.MTG' && " +
               set + "File1 'C:\\MEETINGS\\R&D.MTG' && " + set + "File2 'D:\\BUDGET.MTG'"),
            "");
  mdtest::Child mddata(MD_MDDATA, {}, Env(display, ""));
  ASSERT_TRUE(mddata.Started());
  const std::string x = "DISPLAY=" + display + " ";
  const std::string id = Sh(x + "timeout 30 xdotool search --sync --onlyvisible --class XLTMDData | head -1");
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
  static_cast<void>(Sh(x + "xdotool windowfocus --sync " + id));
  static_cast<void>(Sh(x + "xdotool key --clearmodifiers alt+f"));
  const std::string menu = Sh(x + "timeout 30 xdotool search --sync --onlyvisible --class '#32768' | head -1");
  ASSERT_FALSE(menu.empty());
  ASSERT_EQ(menu.find_first_not_of("0123456789"), std::string::npos) << menu;
  int height = 0;
  height = static_cast<int>(Geometry(x, menu)["HEIGHT"]);
  // Nine commands and two separators, then three recent files and their
  // separator: items of 17 pixels, separators of 8.
  EXPECT_GE(height, 12 * 17 + 3 * 8) << "the recent files are listed";
  const std::string shot = dir.path().string() + "/filemenu.png";
  ASSERT_EQ(Sh(x + "import -window root '" + shot + "'"), "");
  EXPECT_EQ(PngSize(shot).substr(0, 4), "PNG ");
  std::filesystem::create_directories(MD_ARTIFACTS);
  std::filesystem::copy_file(shot, std::string(MD_ARTIFACTS) + "/mddata_file_menu.png",
                             std::filesystem::copy_options::overwrite_existing);
  static_cast<void>(Sh(x + "xdotool key Escape"));
  std::string open = menu;
  for (int tries = 0; tries < 100 && !open.empty(); ++tries)
    open = Sh(x + "xdotool search --onlyvisible --class '#32768' | head -1");
  EXPECT_TRUE(open.empty()) << "Esc closes the menu";
  static_cast<void>(Sh(x + "xdotool key Escape"));
  CloseFromSystemMenu(x, id);
  EXPECT_EQ(mddata.Wait(30s), 0);
}

TEST_F(Program, OnXAPenStrokeDrawnWithTheMouseShowsAlongItsPathAsThePaneHasIt) {
  const std::string display = XvfbDisplay();
  if (display.empty()) GTEST_SKIP() << "no Xvfb";
  for (const auto& [key, value] : {std::pair{"InitialPrompt", "0"}, std::pair{"Tool1", "1,8388608,3"}})
    ASSERT_EQ(Sh("mkdir -p '" + Win() + "' && crudini --set '" + Ini() + "' 'MDDATA User Info' " + key + " " + value), "");
  const std::string shot = dir.path().string() + "/pane.png";
  std::vector<std::string> env = Env(display, "");
  env.push_back("MDPANESHOT=" + shot);
  mdtest::Child mddata(MD_MDDATA, {}, env);
  ASSERT_TRUE(mddata.Started());
  int px = 0, py = 0, pw = 0, ph = 0;
  ASSERT_TRUE(mddata.WaitFor(
      [&](const std::string& line) { return std::sscanf(line.c_str(), "pane %d %d %d %d", &px, &py, &pw, &ph) == 4; },
      30s));
  ASSERT_GT(pw, 300);
  ASSERT_GT(ph, 150);
  const std::string x = "DISPLAY=" + display + " ";
  const std::string id = Sh(x + "timeout 30 xdotool search --sync --onlyvisible --class XLTMDData | head -1");
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(Sh(x + "xdotool windowfocus --sync " + id), "");
  // A press, a path of straight moves, a release; in pane coordinates.
  // Moves the program has not read yet are one move (as on Windows), so
  // each next move waits until the segment before it is on the screen.
  const std::vector<std::pair<int, int>> path{{40, 40}, {120, 60}, {200, 130}, {260, 90}, {300, 140}};
  const auto onScreen = [&](int cx, int cy) {
    return Sh(x + "import -window root -crop 1x1+" + std::to_string(px + cx) + "+" + std::to_string(py + cy) +
              " -format '%[pixel:p{0,0}]' info:");
  };
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto [cx, cy] = path[i];
    ASSERT_EQ(Sh(x + "xdotool mousemove " + std::to_string(px + cx) + " " + std::to_string(py + cy) +
                 (i == 0 ? " mousedown 1" : "")),
              "");
    if (i == 0) continue;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (onScreen(cx, cy) != "srgb(0,0,128)") ASSERT_LT(std::chrono::steady_clock::now(), until) << "point " << i;
  }
  ASSERT_EQ(Sh(x + "xdotool mouseup 1"), "");
  ASSERT_TRUE(mddata.WaitForLine("pane-shot 1", 30s));
  const std::string screen = dir.path().string() + "/screen.png";
  ASSERT_EQ(Sh(x + "import -window root '" + screen + "'"), "");
  const std::string area = dir.path().string() + "/area.png";
  ASSERT_EQ(Sh("convert '" + screen + "' -crop " + std::to_string(pw) + "x" + std::to_string(ph) + "+" +
               std::to_string(px) + "+" + std::to_string(py) + " +repage '" + area + "'"),
            "");
  EXPECT_EQ(Sh("compare -metric AE '" + area + "' '" + shot + "' null:"), "0");
  // Dark blue at every point of the path and half-way along each segment;
  // white away from it.
  const auto pixel = [&](int cx, int cy) {
    return Sh("convert '" + area + "' -format '%[pixel:p{" + std::to_string(cx) + "," + std::to_string(cy) + "}]' info:");
  };
  for (std::size_t i = 0; i < path.size(); ++i) {
    EXPECT_EQ(pixel(path[i].first, path[i].second), "srgb(0,0,128)") << "point " << i;
    if (i + 1 < path.size()) {
      const int mx = (path[i].first + path[i + 1].first) / 2;
      const int my = (path[i].second + path[i + 1].second) / 2;
      EXPECT_EQ(pixel(mx, my), "srgb(0,0,128)") << "segment " << i;
    }
  }
  EXPECT_EQ(pixel(40, 140), "srgb(255,255,255)");
}

TEST_F(Program, ItsDdeServerAnswersOtherProgramsOfTheSession) {
  ASSERT_TRUE(StartInSession());
  const std::string session = SessionPrefix();
  // Until the program has started its server, the client finds none (exit 2).
  std::string topics;
  for (int attempt = 0; attempt < 40 && topics.find("System") == std::string::npos; ++attempt)
    topics = Sh(session + MD_DDECLIENT + " -r Topics");
  EXPECT_NE(topics.find("System"), std::string::npos) << topics;
  EXPECT_EQ(Sh(session + MD_DDECLIENT + " -l"), "MDDATA\tSystem") << "one service with its System topic";
}

TEST_F(Program, ThePaneMessageFromAnotherProgramIsIgnored) {
  ASSERT_TRUE(StartInSession());
  const std::string poke = SessionPrefix() + MD_NBPOKE + " XLTMDData 0x402 ";
  // Until the frame is registered the peer finds no window (exit 2). Pane 5
  // would end the program if it were obeyed.
  std::string answer;
  for (int attempt = 0; attempt < 200 && answer != "0\n0"; ++attempt) answer = Sh(poke + "5; echo $?");
  EXPECT_EQ(answer, "0\n0") << "sent: answered 0";
  EXPECT_EQ(Sh(poke + "7 post; echo $?"), "0");
  EXPECT_EQ(Sh(poke + "1; echo $?"), "0\n0") << "the frame is still there";
}

}  // namespace
