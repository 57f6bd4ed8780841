// The run of LINECHK and its two screens.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/pc/pc.h"
#include "serial/portstat/linechk.h"

namespace portstat {

using textscreen::Frame;
using textscreen::KeyKind;
using textscreen::Screen;

namespace {

// Colour numbers of the window library for the program's eight roles.
constexpr int kColourSet[8] = {0, 1, 2, 3, 4, 5, 6, 7};
// Indexed by Role like kColourSet: the bars keep number 0 and the other roles share 7.
constexpr int kMonoSet[8] = {0, 7, 7, 7, 7, 7, 7, 7};
enum Role { kBar, kBody, kHeading, kBox, kNote, kValue, kGrid };

constexpr char kVertical = '\xB3';

// Settings the drawing functions share. bus holds a real answer only after DetectBus has run,
// which must come before Welcome.
struct Run {
  const int* colours = kColourSet;
  BusSetting busSetting = BusSetting::kDetect;
  int bus = 0;
  BYTE Attr(Role r) const { return textscreen::ColourAttribute(colours[r]); }
};

// The logo: "LINECHK" in blocks, 7 rows of 5-wide letters.
constexpr const char* kLogo[7] = {
    "#     ###  #   # ##### ##### #   # #   #",
    "#      #   ##  # #     #     #   # #  # ",
    "#      #   # # # #     #     #   # # #  ",
    "#      #   #  ## ####  #     ##### ##   ",
    "#      #   #   # #     #     #   # # #  ",
    "#      #   #   # #     #     #   # #  # ",
    "##### ###  #   # ##### ##### #   # #   #",
};

void Bars(Screen& s, const Run& run, const char* title, const char* bottomLeft, const char* bottomRight) {
  s.Fill(0, 0, 80, 1, ' ', run.Attr(kBar));
  s.Centre(0, 80, 0, title, run.Attr(kBar));
  s.Put(71, 0, "Ver 1.0i ", run.Attr(kBar));
  s.Fill(0, 24, 80, 1, ' ', run.Attr(kBar));
  s.Put(0, 24, bottomLeft, run.Attr(kBar));
  // Right-aligned by its length: "<ESC>=Exit" has 10 characters and starts at column 70. A null
  // bottomRight leaves the corner blank.
  if (bottomRight) s.Put(80 - static_cast<int>(std::char_traits<char>::length(bottomRight)), 24, bottomRight, run.Attr(kBar));
}

void Welcome(Screen& s, const Run& run) {
  Bars(s, run, "WELCOME TO LINECHK!", " Press any key to continue", "<ESC>=Exit");
  s.Fill(0, 1, 80, 23, ' ', run.Attr(kBody));
  // Half blocks above and below frame the logo. Its rows are 40 wide from column 21, which leaves
  // one column free on either side inside the 42 columns from 20.
  s.Fill(20, 3, 42, 1, '\xDC', run.Attr(kHeading));
  for (int r = 0; r < 7; ++r) {
    std::string line(kLogo[r]);
    for (char& ch : line) ch = ch == '#' ? '\xDB' : ' ';
    s.Put(21, 4 + r, line, run.Attr(kHeading));
  }
  s.Fill(20, 11, 42, 1, '\xDF', run.Attr(kHeading));
  s.Fill(10, 12, 60, 5, ' ', run.Attr(kBox));
  s.Box(10, 12, 60, 5, Frame::kDouble, run.Attr(kBox));
  s.Centre(11, 58, 13, "LINECHK  -  serial port and interrupt line check", run.Attr(kBox));
  s.Centre(11, 58, 14, "Finds the COM ports of this PC and the IRQ each one uses,", run.Attr(kBox));
  s.Centre(11, 58, 15, "with the bus and the processor, before a modem is set up.", run.Attr(kBox));
  s.Put(22, 18, run.bus == 1 ? " Micro channel system bus detected" : " IBM PC/XT/AT System bus detected",
        run.Attr(kValue));
}

// A grid of four cells 8 wide from (col, 15) to row 21: a frame row, the
// header, then the address and IRQ rows, each under a rule. A joined grid
// continues the one to its left.
void Grid(Screen& s, const Run& run, int col, const char* header, bool joined) {
  const BYTE a = run.Attr(kGrid);
  // Left end, junction, right end of the frame rows.
  const char ends[3][3] = {{'\xDA', '\xC2', '\xBF'}, {'\xC3', '\xC5', '\xB4'}, {'\xC0', '\xC1', '\xD9'}};
  // Even rows are rules and odd rows are cells, so screen rows 16, 18 and 20 hold header, address
  // and IRQ. A grid is 1 + 4 * 9 = 37 columns wide: from column 6 it ends at 42, where the joined
  // one starts.
  for (int r = 0; r < 7; ++r) {
    std::string line;
    if (r % 2 == 0) {
      const char* e = ends[r == 0 ? 0 : r == 6 ? 2 : 1];
      line += joined ? e[1] : e[0];  // a second grid shares the first one's right edge
      for (int i = 0; i < 4; ++i) line += std::string(8, '\xC4') + (i < 3 ? e[1] : e[2]);
    } else {
      line += kVertical;
      for (int i = 0; i < 4; ++i) line += std::string(8, ' ') + kVertical;
    }
    s.Put(col, 15 + r, line, a);
  }
  s.Put(col, 16, header, a);
}

// Draws the labels and the empty grids; StatusResults later fills in rows 18 and 20, so the
// positions in both must agree.
void StatusStatic(Screen& s, const Run& run) {
  Bars(s, run, "LINECHK - SYSTEM AND COM STATUS", "                         Press <ESC> to exit LINECHK   ", nullptr);
  s.Fill(0, 1, 80, 23, ' ', run.Attr(kBody));
  s.Put(5, 5, " SYSTEM INFORMATION", run.Attr(kHeading));
  s.Rule(5, 6, 19, Frame::kDouble, run.Attr(kHeading));
  s.Put(5, 7, " System Bus : ", run.Attr(kBody));
  s.Put(19, 7, run.bus == 1 ? "Micro Channel" : "IBM PC/XT/AT", run.Attr(kValue));
  s.Put(6, 8, "System CPU : ", run.Attr(kBody));
  s.Put(19, 8, ProcessorName(ProcessorType()), run.Attr(kValue));
  s.Put(run.bus == 1 ? 24 : 7, 14, " ACTIVE COM PORTS AND THEIR IRQ's ", run.Attr(kHeading));
  s.Put(1, 18, " ADD ", run.Attr(kBody));
  s.Put(1, 20, " IRQ ", run.Attr(kBody));
  if (run.bus == 1) {
    Grid(s, run, 6, "\xB3Serial_1\xB3Serial_2\xB3Serial_3\xB3Serial_4\xB3", false);
    Grid(s, run, 42, "\xB3Serial_5\xB3Serial_6\xB3Serial_7\xB3Serial_8\xB3", true);
  } else {
    Grid(s, run, 6, "\xB3  COM 1 \xB3  COM 2 \xB3  COM 3 \xB3  COM 4 \xB3", false);
  }
}

void StatusResults(Screen& s, const Run& run) {
  const int processor = ProcessorType();
  const int count = run.bus == 1 ? 8 : 4;
  for (int i = 0; i < count; ++i) {
    // Answer 0 leaves the cell blank, 1 means a port whose line was not identified, and a higher
    // value is the IRQ number itself.
    const int r = IdentifyIrq(run.bus, i + 1, processor);
    if (r == 0) continue;
    char text[16];
    std::snprintf(text, sizeof text, "%04x", PortTableEntry(run.bus, i + 1).address);
    // Cells repeat every 9 columns. The first is 8 wide from column 7, so four digits at column 9
    // sit in its middle; port 5 lands at 45, inside the second grid.
    s.Put(9 + 9 * i, 18, text, run.Attr(kValue));
    if (r == 1) {
      s.Put(8 + 9 * i, 20, "IRQ ?\?", run.Attr(kValue));
    } else {
      std::snprintf(text, sizeof text, "   %d", r);
      s.Put(8 + 9 * i, 20, text, run.Attr(kValue));
    }
  }
  // On Micro Channel, IdentifyIrq returns straight after setting the port up, with its receive
  // interrupt still enabled; this turns such interrupts off again.
  QuietenPorts(run.bus);
}

void StatusText(Screen& s, const Run& run) {
  const BYTE a = run.Attr(kBody);
  s.Put(40, 2, "    COM PORT AND IRQ INFORMATION", run.Attr(kHeading));
  s.Rule(40, 3, 36, Frame::kSingle, run.Attr(kHeading));
  s.Put(40, 4, "The box below indicates each active", a);
  s.Put(40, 5, "COM port and the IRQ it is using. A", a);
  s.Put(40, 6, "blank box indicates that there is", a);
  s.Put(40, 7, "no active COM port at that address.", a);
  // Bit 0x08 of a text attribute makes the foreground bright.
  s.Put(40, 9, "NOTE:", static_cast<BYTE>(run.Attr(kNote) | 0x08));
  s.Put(45, 9, " LINECHK shows 'IRQ ?\?' if it", a);
  s.Put(40, 10, "can't identify the IRQ used by a", a);
  s.Put(40, 11, "serial port.  The conflict may be", a);
  s.Put(40, 12, "with another device using the same", a);
  s.Put(40, 13, "IRQ.", a);
}

// Installed on the Ctrl+C vector 0x23, so that the key does not end the program before the old
// state is back.
void DoNothing() {}

// Puts the Ctrl+C vector, the break flag and the controller's mask back on
// every way out of the screens.
class Restore {
 public:
  // The old vector and break flag are read in the initialisers, before the body replaces them.
  explicit Restore(int mask) : mask_(mask), ctrlC_(pc::_dos_getvect(0x23)), breakCheck_(pc::DosBreakCheck(0, 0)) {
    pc::_dos_setvect(0x23, &DoNothing);
    (void)pc::DosBreakCheck(1, 0);
  }
  ~Restore() {
    pc::_dos_setvect(0x23, ctrlC_);
    (void)pc::DosBreakCheck(1, breakCheck_);
    // Needed above all on Micro Channel, where IdentifyIrq returns without putting back the mask
    // that the port set-up changed.
    pc::outp(pc::kMasterMask, mask_);
  }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

 private:
  int mask_;
  pc::InterruptHandler ctrlC_;
  BYTE breakCheck_;
};

// Signal 15, for example, gives exit code 143.
int EndCode(const Display& display) { return display.EndSignal() ? 128 + display.EndSignal() : 0; }

}  // namespace

// Reads the interrupt mask before any probe can change it, then shows the welcome screen and,
// unless the user leaves there, the status screen.
int RunLinechk(const std::vector<std::string>& args, Display& display) {
  const int mask = pc::inp(pc::kMasterMask);
  Run run;
  run.colours = display.Kind() == textscreen::DisplayKind::kMonochrome ? kMonoSet : kColourSet;
  for (std::string a : args) {
    for (char& ch : a) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Of /C and /M the later one wins, and an unknown switch changes nothing.
    if (a == "/C") run.busSetting = BusSetting::kIsa;
    else if (a == "/M") run.busSetting = BusSetting::kMicroChannel;
    else if (a == "/B") run.colours = kMonoSet;
  }
  // Nothing has been changed on the machine yet, so there is nothing to restore.
  if (!display.Start()) return 1;
  int code = 0;
  {
    Restore restore(mask);
    // The bus comes first because it selects the port table that QuietenPorts walks.
    run.bus = DetectBus(run.busSetting);
    QuietenPorts(run.bus);
    Screen screen;
    Welcome(screen, run);
    display.Show(screen);
    const textscreen::Key key = display.ReadKey();
    if (key.kind == KeyKind::kOther) {
      StatusStatic(screen, run);
      // Shown before the probing, which is slow: on ISA each port found waits 1 + 2 + 2 ticks of
      // about 55 ms, so four ports take about a second.
      display.Show(screen);
      StatusResults(screen, run);
      StatusText(screen, run);
      display.Show(screen);
      for (;;) {
        const textscreen::Key k = display.ReadKey();
        if (k.kind != KeyKind::kOther) break;
      }
    }
    code = EndCode(display);
    QuietenPorts(run.bus);
  }
  display.Stop();
  return code;
}

TerminalDisplay::TerminalDisplay(int in, int out) : in_(in), out_(out) {}

textscreen::DisplayKind TerminalDisplay::Kind() const {
  // Only the variable's presence counts, not its value. No terminal is needed, so this works
  // before Start.
  return std::getenv("NO_COLOR") ? textscreen::DisplayKind::kMonochrome : textscreen::DisplayKind::kColour;
}

bool TerminalDisplay::Start() {
  std::string why;
  terminal_ = textscreen::Terminal::Start(in_, out_, &why);
  // A refusal whose reason the user could not guess is told on the
  // error output.
  if (!terminal_ && !why.empty()) std::fprintf(stderr, "linechk: %s\n", why.c_str());
  return terminal_ != nullptr;
}

void TerminalDisplay::Show(const textscreen::Screen& screen) {
  if (terminal_) (void)terminal_->Show(screen);
}

textscreen::Key TerminalDisplay::ReadKey() {
  // Without a terminal the answer is kEnd, so a caller waiting for a key to leave does not loop
  // forever.
  if (!terminal_) return {KeyKind::kEnd};
  const textscreen::Key k = terminal_->ReadKey();
  // Copied so that EndSignal can still answer after Stop has destroyed the terminal.
  if (k.kind == KeyKind::kEnd) signal_ = terminal_->signal();
  return k;
}

void TerminalDisplay::Stop() {
  if (terminal_) terminal_->Stop();
  terminal_.reset();
}

}  // namespace portstat
