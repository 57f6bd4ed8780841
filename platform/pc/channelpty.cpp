/*
 * Carries bytes between a board channel and a pseudo-terminal, one Exchange per board step. What
 * the terminal does not take stays in out_, and Holding reports when that backlog has reached its
 * limit. A lasting error sets broken_, after which output is dropped and nothing more is read.
 */
#include "platform/pc/channelpty.h"

#include <unistd.h>

#include <cerrno>

#include "platform/pc/pty_impl.h"

namespace pc {

ChannelPty::ChannelPty() {
  const detail::RawPair pair = detail::OpenRawPair();
  master_ = pair.master;
  slave_ = pair.slave;
  path_ = pair.path;
}

ChannelPty::~ChannelPty() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void ChannelPty::Exchange(std::vector<BYTE>& sent, std::deque<BYTE>& arriving) {
  out_.insert(out_.end(), sent.begin(), sent.end());
  sent.clear();
  if (broken_) {
    out_.clear();  // nobody can ever read them
    return;
  }
  if (!out_.empty()) {
    const ssize_t n = write(master_, out_.data(), out_.size());
    // Of 100 bytes with 60 taken, the other 40 stay in front of whatever the next call adds.
    if (n > 0) out_.erase(out_.begin(), out_.begin() + n);
    if (n < 0 && errno != EAGAIN && errno != EINTR) broken_ = true;
  }
  BYTE buf[kReadAhead];
  while (arriving.size() < kReadAhead) {
    const ssize_t n = read(master_, buf, kReadAhead - arriving.size());
    if (n <= 0) {
      // EIO: no program holds the slave now; another may open it later.
      if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) broken_ = true;
      return;
    }
    arriving.insert(arriving.end(), buf, buf + n);
  }
}

}  // namespace pc
