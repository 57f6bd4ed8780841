// LINECHK on a table of simulated machines: the cell screens it draws, and
// the controller mask and vectors it leaves behind.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/pc/machinefile.h"
#include "platform/pc/pc.h"
#include "serial/portstat/linechk.h"

namespace {

using textscreen::Key;
using textscreen::KeyKind;

// A display without a screen: it plays back the keys a test has queued and keeps a text dump of
// each screen shown, for the tests to read cell by cell.
class FakeDisplay final : public portstat::Display {
 public:
  textscreen::DisplayKind Kind() const override { return kind; }
  bool Start() override { return startable; }
  void Show(const textscreen::Screen& screen) override { shown.push_back(screen.Dump()); }
  Key ReadKey() override {
    // With the keys used up it reports the end of input, so a program waiting for a key stops
    // instead of looping for ever.
    if (keys.empty()) return {KeyKind::kEnd};
    const Key k = keys.front();
    keys.pop_front();
    return k;
  }
  void Stop() override { stopped = true; }

  textscreen::DisplayKind kind = textscreen::DisplayKind::kColour;
  bool startable = true;
  bool stopped = false;
  std::deque<Key> keys;
  std::vector<std::string> shown;
};

// Line row (0-24) of a dump.
std::string Row(const std::string& dump, int row) {
  // Each step moves past one newline. The 25 text rows are followed by 25 rows of attributes, two
  // hex digits to a cell, which AttrAt reaches by adding 25.
  std::size_t pos = 0;
  for (int r = 0; r < row; ++r) pos = dump.find('\n', pos) + 1;
  return dump.substr(pos, dump.find('\n', pos) - pos);
}
// The attribute hex of (col, row).
std::string AttrAt(const std::string& dump, int col, int row) { return Row(dump, 25 + row).substr(2 * col, 2); }
// Columns counted in characters of the UTF-8 text row.
std::string Cells(const std::string& dump, int row, int col, int width) {
  const std::string line = Row(dump, row);
  std::size_t i = 0;
  int c = 0;
  std::size_t start = std::string::npos;
  // The loop also runs once with i at the end of the line, so that a field ending in the last
  // column is still cut. Columns 70 to 79 of an 80-column row end when c is 80 and no characters
  // remain.
  while (i <= line.size()) {
    if (c == col) start = i;
    if (c == col + width) return line.substr(start, i - start);
    if (i == line.size()) break;
    const unsigned char b = static_cast<unsigned char>(line[i]);
    // The first byte of a UTF-8 character gives its length. The box-drawing characters take three
    // bytes each, so byte offsets and screen columns soon drift apart.
    i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    ++c;
  }
  return start == std::string::npos ? std::string() : line.substr(start);
}

class LinechkTest : public ::testing::Test {
 protected:
  // A fresh machine as text describes it.
  void Describe(const char* text) {
    pc::MachineDescription d;
    pc::DescriptionError e;
    ASSERT_TRUE(pc::ParseMachineDescription(text, d, e)) << e.message;
    // The old machine goes before the new one is made; a plain assignment would have both alive
    // for a moment. pc::inp and the like name no machine, so there should be just one for them to
    // act on.
    machine.reset();
    machine = std::make_unique<pc::Machine>();
    pc::BuildMachine(*machine, d);
  }
  // Runs with a key on the welcome screen and Esc on the status screen;
  // the status screen's last dump.
  std::string Status(std::vector<std::string> args = {}) {
    display.keys = {{KeyKind::kOther, 'x'}, {KeyKind::kEscape, 0x1B}};
    EXPECT_EQ(portstat::RunLinechk(args, display), 0);
    // A full run shows three screens, and only one if Esc is pressed on the welcome screen. The
    // dumps pile up across runs, so a test that calls this twice has to clear shown in between.
    EXPECT_EQ(display.shown.size(), 3u);
    return display.shown.empty() ? std::string() : display.shown.back();
  }
  // The address and IRQ cells of port i (0-7).
  std::string Address(const std::string& dump, int i) { return Cells(dump, 18, 9 + 9 * i, 4); }
  // The port columns are nine cells apart. For port 2 the IRQ field starts at 8 + 18 = 26 and is
  // six wide, and the address starts at 27 and is four wide.
  std::string Irq(const std::string& dump, int i) { return Cells(dump, 20, 8 + 9 * i, 6); }

  // The order of these members matters. The clock is put in place before the machine is built, and
  // as members are destroyed in reverse, the machine is gone before the clock is.
  kernel::ManualClock clock{0, 0};
  kernel::ScopedClock scoped{clock};
  std::unique_ptr<pc::Machine> machine = std::make_unique<pc::Machine>();
  FakeDisplay display;
};

TEST_F(LinechkTest, IsaPortsShowAddressesAndLines) {
  Describe("uart 16550A 0x3f8 4\nuart 16450 0x2f8 3");
  const std::string s = Status();
  EXPECT_EQ(Address(s, 0), "03f8");
  EXPECT_EQ(Irq(s, 0), "   4  ");
  EXPECT_EQ(Address(s, 1), "02f8");
  EXPECT_EQ(Irq(s, 1), "   3  ");
  EXPECT_EQ(Address(s, 2), "    ");
  EXPECT_EQ(Irq(s, 2), "      ");
  EXPECT_EQ(Address(s, 3), "    ");
  EXPECT_EQ(Cells(s, 16, 6, 37), "│  COM 1 │  COM 2 │  COM 3 │  COM 4 │");
  EXPECT_EQ(Cells(s, 7, 5, 26), " System Bus : IBM PC/XT/AT");
  EXPECT_EQ(Cells(s, 8, 6, 18), "System CPU : 80486");
  EXPECT_EQ(Cells(s, 0, 24, 31), "LINECHK - SYSTEM AND COM STATUS");
  EXPECT_EQ(Cells(s, 14, 7, 34), " ACTIVE COM PORTS AND THEIR IRQ's ");
  EXPECT_EQ(Cells(s, 9, 40, 34), "NOTE: LINECHK shows 'IRQ ?\?' if it");
  EXPECT_EQ(Row(s, 24), "                         Press <ESC> to exit LINECHK                            ");
  // Attributes are in PC text form, background digit first: 1b is light cyan on blue, 4f white on
  // red and 70 black on grey.
  EXPECT_EQ(AttrAt(s, 9, 18), "1b");
  EXPECT_EQ(AttrAt(s, 40, 9), "4f");
  EXPECT_EQ(AttrAt(s, 0, 0), "70");
}

TEST_F(LinechkTest, LinesTwoToFiveAndUnhookedLines) {
  struct Case {
    const char* machine;
    int port;
    const char* irq;
  };
  const Case cases[] = {
      {"uart 16550A 0x3f8 4\nuart 16550A 0x3e8 4", 2, "   4  "},
      {"uart 16550A 0x3f8 4\nuart 16550A 0x3e8 4", 0, "   4  "},
      {"uart 16450 0x3e8 2", 2, "   2  "},
      {"uart 16450 0x2f8 5", 1, "   5  "},
      {"cpu 8088\nuart 16450 0x2f8 5", 1, "IRQ ?\?"},
      {"uart 16450 0x2f8 7", 1, "IRQ ?\?"},
      {"uart 8250 0x3f8 3", 0, "   3  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    Describe(c.machine);
    display.shown.clear();
    const std::string s = Status();
    EXPECT_EQ(Irq(s, c.port), c.irq);
  }
}

TEST_F(LinechkTest, DisplayRegisterAt2E8StaysBlankAndKeepsItsValue) {
  Describe("uart 16550A 0x3f8 4\ndisplay 0x2e8");
  // 0x2EA lies in the display's range at 0x2E8, where a UART would have a register of its own. The
  // value has to be the same after the run, so looking for a UART must not leave a trace here.
  pc::outp(0x2EA, 0x37);
  const std::string s = Status();
  EXPECT_EQ(Address(s, 3), "    ");
  EXPECT_EQ(Irq(s, 3), "      ");
  EXPECT_EQ(pc::inp(0x2EA), 0x37);
  // A real UART there is found.
  Describe("uart 16550A 0x2e8 3");
  display.shown.clear();
  EXPECT_EQ(Address(Status(), 3), "02e8");
}

TEST_F(LinechkTest, MicroChannelGridsAndTheBusSwitches) {
  // The UART at 0x3E8 has no place in the Micro Channel grid. It is there for the second half of
  // the test, where /c picks the ISA addresses and it turns up as COM 3.
  Describe("bus mca\ncpu 80386\nuart 16550A 0x3f8 4\nuart 16550A 0x3220 3\nuart 16550A 0x5228 3\nuart 16550A 0x3e8 4");
  const std::string s = Status();
  EXPECT_EQ(Cells(s, 16, 6, 37), "│Serial_1│Serial_2│Serial_3│Serial_4│");
  EXPECT_EQ(Cells(s, 16, 42, 37), "│Serial_5│Serial_6│Serial_7│Serial_8│");
  EXPECT_EQ(Address(s, 0), "03f8");
  EXPECT_EQ(Irq(s, 0), "   4  ");
  EXPECT_EQ(Address(s, 2), "3220");
  EXPECT_EQ(Irq(s, 2), "   3  ");
  EXPECT_EQ(Address(s, 7), "5228");
  EXPECT_EQ(Address(s, 1), "    ");
  EXPECT_EQ(Cells(s, 7, 19, 13), "Micro Channel");
  EXPECT_EQ(Cells(s, 8, 19, 5), "80386");
  EXPECT_EQ(Cells(s, 14, 24, 34), " ACTIVE COM PORTS AND THEIR IRQ's ");

  display.shown.clear();
  const std::string isa = Status({"/c"});
  EXPECT_EQ(Cells(isa, 16, 6, 37), "│  COM 1 │  COM 2 │  COM 3 │  COM 4 │");
  // The ISA layout has four ports, so the right-hand grid must be gone and not just empty.
  EXPECT_EQ(Cells(isa, 16, 43, 10), "          ");
  EXPECT_EQ(Address(isa, 2), "03e8");  // the ISA address of COM 3
  EXPECT_EQ(Cells(isa, 7, 19, 12), "IBM PC/XT/AT");
}

TEST_F(LinechkTest, MicroChannelSwitchOnIsaAndProcessorNames) {
  Describe("cpu 80286\nuart 16550A 0x3f8 4");
  const std::string s = Status({"/M", "/S"});
  EXPECT_EQ(Cells(s, 16, 42, 37), "│Serial_5│Serial_6│Serial_7│Serial_8│");
  EXPECT_EQ(Cells(s, 8, 19, 5), "80286");
  // Nine cells are compared, so after a five-character name the rest of the field has to be blank.
  const struct {
    const char* cpu;
    const char* name;
  } cases[] = {{"cpu 8086", "8088/8086"}, {"cpu 80386", "80386    "}, {"cpu 80486", "80486    "}};
  for (const auto& c : cases) {
    Describe(c.cpu);
    display.shown.clear();
    EXPECT_EQ(Cells(Status(), 8, 19, 9), c.name);
  }
}

TEST_F(LinechkTest, MonochromeSetAndWelcomeScreen) {
  Describe("bus mca");
  display.keys = {{KeyKind::kEscape, 0x1B}};
  EXPECT_EQ(portstat::RunLinechk({"/B"}, display), 0);
  ASSERT_EQ(display.shown.size(), 1u);
  const std::string w = display.shown[0];
  EXPECT_EQ(Cells(w, 0, 30, 19), "WELCOME TO LINECHK!");
  EXPECT_EQ(Cells(w, 0, 71, 9), "Ver 1.0i ");
  EXPECT_EQ(Cells(w, 18, 22, 34), " Micro channel system bus detected");
  EXPECT_EQ(Cells(w, 24, 0, 26), " Press any key to continue");
  EXPECT_EQ(Cells(w, 24, 70, 10), "<ESC>=Exit");
  EXPECT_EQ(Cells(w, 12, 10, 1), "╔");
  EXPECT_EQ(AttrAt(w, 0, 0), "70");
  // Attribute 07 is grey on black, where the colour set would have a coloured background.
  EXPECT_EQ(AttrAt(w, 22, 18), "07");
  EXPECT_EQ(AttrAt(w, 11, 13), "07");
  EXPECT_TRUE(display.stopped);

  Describe("");
  display.shown.clear();
  // A display that reports itself monochrome gets the same attributes without the /B switch.
  display.kind = textscreen::DisplayKind::kMonochrome;  // NO_COLOR
  display.keys = {{KeyKind::kEscape, 0x1B}};
  EXPECT_EQ(portstat::RunLinechk({}, display), 0);
  EXPECT_EQ(Cells(display.shown.at(0), 18, 22, 34), " IBM PC/XT/AT System bus detected ");
  EXPECT_EQ(AttrAt(display.shown[0], 22, 18), "07");
}

TEST_F(LinechkTest, MaskAndVectorsAreAsBeforeOnEveryWayOut) {
  Describe("uart 16550A 0x3f8 4\nuart 16450 0x2f8 3\nuart 16450 0x3e8 2\nuart 16450 0x2e8 5");
  auto handlers = [] {
    std::vector<pc::InterruptHandler> v;
    for (unsigned n : {0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x23u}) v.push_back(pc::_dos_getvect(n));
    return v;
  };
  const std::vector<pc::InterruptHandler> before = handlers();
  const std::vector<std::deque<Key>> runs = {
      {{KeyKind::kEscape, 0x1B}},
      {{KeyKind::kOther, 'a'}, {KeyKind::kOther, 3}, {KeyKind::kEscape, 0x1B}},
      {{KeyKind::kOther, 'a'}},  // ended by a signal
  };
  for (const auto& keys : runs) {
    display.keys = keys;
    display.shown.clear();
    EXPECT_EQ(portstat::RunLinechk({}, display), 0);
    EXPECT_EQ(pc::inp(pc::kMasterMask), 0xB8);
    EXPECT_EQ(handlers(), before);
    EXPECT_EQ(pc::DosBreakCheck(0, 0), 0);
  }
  // The dumps are cleared on each pass, so this counts the last run only.
  EXPECT_EQ(display.shown.size(), 3u);  // Ctrl+C was a key like any other
}

TEST_F(LinechkTest, NoDisplayMeansExitOneAndNothingTouched) {
  Describe("uart 16550A 0x3f8 4");
  display.startable = false;
  EXPECT_EQ(portstat::RunLinechk({}, display), 1);
  EXPECT_TRUE(display.shown.empty());
  EXPECT_EQ(pc::DosBreakCheck(0, 0), 0);
}

TEST_F(LinechkTest, DelayEndsAcrossMidnight) {
  machine->SetBiosTickCount(pc::kTicksPerDay - 1);
  // A tick is about 54.9 ms, so two give 109.8 ms, just short of 110. From the last tick of the
  // day three more lead through 0 and 1 to 2, which is the lower bound below.
  portstat::Delay(110);  // three ticks: over the day's end
  const DWORD now = pc::BiosTickCount();
  EXPECT_GE(now, 2u);
  EXPECT_LT(now, 10u);
}

}  // namespace
