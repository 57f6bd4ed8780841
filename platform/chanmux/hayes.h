// The result codes of a Hayes modem, read from its line in command mode.
// Everything here comes from outside: lines are cut at 256 characters
// (longer noise is dropped), unknown text is an "other" line, and the
// bytes after a CONNECT line belong to the connection.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/kernel/windef.h"

namespace chanmux::hayes {

enum class Reply { kOk, kError, kRing, kConnect, kBusy, kNoAnswer, kNoCarrier, kNoDialtone, kOther };

struct Result {
  Reply reply = Reply::kOther;
  long rate = 0;  // CONNECT's rate, 0 when it gives none
};

class ReplyReader {
 public:
  static constexpr std::size_t kMaxLine = 256;
  void Feed(std::span<const BYTE> bytes);
  // The next complete line's reply; false when none is complete.
  bool Next(Result& r);
  // After a CONNECT: the bytes that followed it, taken out.
  std::vector<BYTE> TakeRest();
  // Lines dropped for their length.
  int Noise() const { return noise_; }

 private:
  std::vector<BYTE> buffer_;
  int noise_ = 0;
};

// The reply a line of text stands for.
Result Classify(const std::string& line);

}  // namespace chanmux::hayes
