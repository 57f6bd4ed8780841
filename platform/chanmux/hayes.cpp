// Hayes result codes.
#include "platform/chanmux/hayes.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace chanmux::hayes {

// Accepts the worded and the numbered form of a code, in upper or lower case. Except for CONNECT,
// the whole line must match, so it has to be trimmed first, as ReplyReader::Next does.
Result Classify(const std::string& raw) {
  std::string line;
  for (char c : raw) line += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Result r;
  if (line == "OK" || line == "0") r.reply = Reply::kOk;
  else if (line == "ERROR" || line == "4") r.reply = Reply::kError;
  else if (line == "RING" || line == "2") r.reply = Reply::kRing;
  else if (line == "BUSY" || line == "7") r.reply = Reply::kBusy;
  else if (line == "NO ANSWER" || line == "8") r.reply = Reply::kNoAnswer;
  else if (line == "NO CARRIER" || line == "3") r.reply = Reply::kNoCarrier;
  else if (line == "NO DIALTONE" || line == "NO DIAL TONE" || line == "6") r.reply = Reply::kNoDialtone;
  else if (line == "1" || line.rfind("CONNECT", 0) == 0) {
    r.reply = Reply::kConnect;
    if (line.size() > 8 && line[7] == ' ') {
      // "CONNECT 9600" gives "9600" and so rate 9600, while "CONNECT 9600/ARQ" contains other
      // characters and leaves the rate 0. Nine characters at most keep the number within a 32-bit
      // long.
      const std::string digits = line.substr(8, std::min<std::size_t>(9, line.size() - 8));
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == ' '; })) {
        r.rate = std::strtol(digits.c_str(), nullptr, 10);
      }
    }
  }
  return r;
}

void ReplyReader::Feed(std::span<const BYTE> bytes) { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }

bool ReplyReader::Next(Result& r) {
  for (;;) {
    const auto end = std::find_if(buffer_.begin(), buffer_.end(), [](BYTE b) { return b == '\r' || b == '\n'; });
    if (end == buffer_.end()) {
      // Keeps noise without a line end from growing the buffer without limit. What arrives after
      // the drop is read as the start of a new line.
      if (buffer_.size() > kMaxLine) {
        buffer_.clear();
        ++noise_;
      }
      return false;
    }
    const std::size_t len = static_cast<std::size_t>(end - buffer_.begin());
    std::string line(buffer_.begin(), end);
    // Erased before the checks, so that each continue moves on. Of a CR LF the LF stays behind and
    // is skipped as a blank line in the next round.
    buffer_.erase(buffer_.begin(), end + 1);
    if (len > kMaxLine) {
      ++noise_;
      continue;
    }
    // Blank lines and the modem's echo of our commands say nothing.
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (line.empty()) continue;
    if (line.size() >= 2 && std::toupper(static_cast<unsigned char>(line[0])) == 'A' &&
        std::toupper(static_cast<unsigned char>(line[1])) == 'T') {
      continue;
    }
    r = Classify(line);
    if (r.reply == Reply::kConnect) {
      // The line end of CONNECT may be CR LF: the LF is no data.
      if (!buffer_.empty() && buffer_.front() == '\n') buffer_.erase(buffer_.begin());
    }
    return true;
  }
}

// Leaves the buffer empty, so the connection's bytes are not read again as replies.
std::vector<BYTE> ReplyReader::TakeRest() { return std::exchange(buffer_, {}); }

}  // namespace chanmux::hayes
