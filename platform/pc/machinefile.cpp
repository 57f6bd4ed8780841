/*
 * Turns description text into a MachineDescription and applies one to a Machine.
 * LoadMachineDescription reads a file into a string and passes it to ParseMachineDescription,
 * which cuts it into lines, drops comments and hands each line that still has words to one Parser.
 * The Parser writes straight into the caller's description and remembers, from line to line, the
 * port ranges taken and whether bus and cpu were seen. The first error ends the parse, and no
 * machine is touched until BuildMachine is called.
 */
#include "platform/pc/machinefile.h"

#include <cctype>
#include <fstream>
#include <optional>

namespace pc {

namespace {

// In bytes. A text of exactly this size still passes.
constexpr std::size_t kMaxText = 65536;

std::string Upper(std::string_view s) {
  std::string u(s);
  // toupper is undefined for negative values, which a plain char above 0x7F can be, hence the cast
  // through unsigned char.
  for (char& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return u;
}

// The words are views into line, so the text behind it must outlive them. A '\r' counts as a
// blank, which lets files with CRLF endings parse.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    // After trailing blanks start equals line.size(), and no empty word is added.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::optional<unsigned> Hex(std::string_view w) {
  // Three to six characters means 0x and one to four digits, so v cannot overflow: 0x3F8 gives 3,
  // then 63, then 1016.
  if (w.size() < 3 || w.size() > 6 || w[0] != '0' || (w[1] != 'x' && w[1] != 'X')) return std::nullopt;
  unsigned v = 0;
  for (char ch : w.substr(2)) {
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else return std::nullopt;
    v = v * 16 + static_cast<unsigned>(d);
  }
  return v <= 0xFFFF ? std::optional<unsigned>(v) : std::nullopt;
}

std::optional<unsigned> Decimal(std::string_view w, unsigned max) {
  // At most three digits keeps v below 1000. Leading zeros are accepted, so 007 is 7.
  if (w.empty() || w.size() > 3) return std::nullopt;
  unsigned v = 0;
  for (char ch : w) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(ch - '0');
  }
  return v <= max ? std::optional<unsigned>(v) : std::nullopt;
}

// Expects upper case: 16550a matches only because Statement passes the word through Upper first.
std::optional<UartType> TypeOf(const std::string& w) {
  if (w == "8250") return UartType::k8250;
  if (w == "16450") return UartType::k16450;
  if (w == "16550") return UartType::k16550;
  if (w == "16550A") return UartType::k16550A;
  return std::nullopt;
}

std::optional<Processor> ProcessorOf(const std::string& w) {
  if (w == "8088" || w == "8086") return Processor::k8086;
  if (w == "80286") return Processor::k80286;
  if (w == "80386") return Processor::k80386;
  if (w == "80486") return Processor::k80486;
  return std::nullopt;
}

struct Parser {
  MachineDescription& out;
  std::vector<std::pair<unsigned, unsigned>> ranges;  // [first, end)
  bool busSeen = false;
  bool cpuSeen = false;

  // An empty string on success, else what is wrong.
  std::string Claim(unsigned first, unsigned count) {
    // Ranges are half open, so eight ports at 0xFFF8 end at exactly 0x10000 and fit, while 0xFFF9
    // is refused.
    if (first + count > 0x10000) return "ports run past 0xFFFF";
    for (unsigned controller : {pc::kMasterCommand, pc::kSlaveCommand}) {
      if (first < controller + 2 && controller < first + count) return "ports of the interrupt controllers";
    }
    // Two ranges clash when each starts before the other ends. After [0x3F8, 0x400), a device at
    // 0x400 is accepted and one at 0x3FF is not.
    for (const auto& [a, b] : ranges) {
      if (first < b && a < first + count) return "ports overlap an earlier device";
    }
    ranges.emplace_back(first, first + count);
    return {};
  }

  // Needs at least one word, since w[0] is read unchecked. Returns an empty string on success,
  // like Claim.
  std::string Statement(const std::vector<std::string_view>& w) {
    const std::string key = Upper(w[0]);
    if (key == "BUS") {
      if (w.size() != 2) return "bus takes one word: isa or mca";
      if (busSeen) return "bus given twice";
      busSeen = true;
      const std::string v = Upper(w[1]);
      if (v == "ISA") out.bus = Bus::kIsa;
      else if (v == "MCA") out.bus = Bus::kMicroChannel;
      else return "unknown bus (isa or mca)";
      return {};
    }
    if (key == "CPU") {
      if (w.size() != 2) return "cpu takes one word";
      if (cpuSeen) return "cpu given twice";
      cpuSeen = true;
      const auto p = ProcessorOf(Upper(w[1]));
      if (!p) return "unknown processor (8088, 8086, 80286, 80386 or 80486)";
      out.processor = *p;
      return {};
    }
    if (key == "UART") {
      if (w.size() != 4) return "uart takes a type, an address and a line";
      const auto type = TypeOf(Upper(w[1]));
      if (!type) return "unknown UART type (8250, 16450, 16550 or 16550A)";
      const auto base = Hex(w[2]);
      if (!base) return "bad address (0x followed by up to four hex digits)";
      const auto line = Decimal(w[3], 15);
      if (!line) return "bad interrupt line (0 to 15)";
      // Claimed only once every word has been checked, and the device is added only if its ports
      // are free.
      if (std::string e = Claim(*base, 8); !e.empty()) return e;
      out.uarts.push_back({*type, static_cast<WORD>(*base), static_cast<int>(*line)});
      return {};
    }
    if (key == "DISPLAY") {
      if (w.size() != 2 && w.size() != 3) return "display takes an address and an optional count";
      const auto base = Hex(w[1]);
      if (!base) return "bad address (0x followed by up to four hex digits)";
      unsigned count = 8;
      if (w.size() == 3) {
        const auto c = Decimal(w[2], 16);
        // Decimal limits the value only from above, so zero has to be refused here.
        if (!c || *c == 0) return "bad count (1 to 16)";
        count = *c;
      }
      if (std::string e = Claim(*base, count); !e.empty()) return e;
      out.displays.push_back({static_cast<WORD>(*base), static_cast<WORD>(count)});
      return {};
    }
    // Only the first 20 characters are quoted, which keeps the message short however long the word
    // is.
    return "unknown statement '" + std::string(w[0].substr(0, 20)) + "'";
  }
};

}  // namespace

bool ParseMachineDescription(std::string_view text, MachineDescription& out, DescriptionError& error) {
  // Clears what an earlier call left in out, as the Parser only appends devices and sets what the
  // text names.
  out = MachineDescription{};
  if (text.size() > kMaxText) {
    error = {0, "description longer than 64 KB"};
    return false;
  }
  Parser parser{out, {}, false, false};
  int number = 0;
  std::size_t pos = 0;
  // The last line need not end in a newline: end becomes text.size() and pos then moves one past
  // it, ending the loop. An empty text is one blank line and parses to the defaults.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Counted before blank and comment lines are skipped, so that reported numbers match the file.
    ++number;
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const auto words = Words(line);
    if (words.empty()) continue;
    if (std::string e = parser.Statement(words); !e.empty()) {
      error = {number, std::move(e)};
      return false;
    }
  }
  return true;
}

bool LoadMachineDescription(const std::string& path, MachineDescription& out, DescriptionError& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = {0, "cannot read " + path};
    return false;
  }
  std::string text;
  char buf[4096];
  // The final short read fails but still leaves bytes in gcount, and these must be appended too.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<std::size_t>(in.gcount()));
    // Stops a huge file from being read whole. The text is already over the limit here, so the
    // parser refuses it.
    if (text.size() > kMaxText) break;
  }
  return ParseMachineDescription(text, out, error);
}

// Port overlaps were checked only among the description's own devices, not against devices the
// machine already has.
void BuildMachine(Machine& machine, const MachineDescription& d) {
  machine.SetBus(d.bus);
  machine.SetProcessor(d.processor);
  for (const auto& u : d.uarts) machine.AddUart(u.base, u.line, u.type);
  for (const auto& disp : d.displays) machine.AddDisplayLatch(disp.base, disp.count);
}

}  // namespace pc
