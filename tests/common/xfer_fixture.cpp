/*
 * Runs a program on a terminal as a forked child under the timeout command and keeps its exit
 * status. The child leads a process group of its own, so one signal ends timeout and the program
 * together. Once the child is reaped pid_ is -1; Wait and Ended then answer without another
 * waitpid, and Kill does nothing.
 */
#include "tests/common/xfer_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>


namespace xftest {

Peer::Peer(const std::string& tty, const std::vector<std::string>& argv, const std::filesystem::path& cwd,
           int limitSeconds) {
  std::string limit = std::to_string(limitSeconds);
  pid_ = fork();
  if (pid_ > 0) setpgid(pid_, pid_);  // whichever of the two runs first
  if (pid_ == 0) {
    setpgid(0, 0);  // its own group, so that Kill reaches the program under timeout
    const int fd = open(tty.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(fd, 0);
    dup2(fd, 1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    std::vector<char*> args;
    static char timeoutProgram[] = "timeout";
    args.push_back(timeoutProgram);
    args.push_back(limit.data());
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp("timeout", args.data());
    _exit(127);
  }
}

Peer::~Peer() {
  if (pid_ > 0) {
    Kill();
    Wait();
  }
}

int Peer::Wait() {
  if (pid_ > 0) {
    int st = 0;
    // A child ended by a signal gives -1. A status of 127 can mean that open, chdir or exec failed
    // before the program ran.
    if (waitpid(pid_, &st, 0) == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    pid_ = -1;
  }
  return status_;
}

bool Peer::Ended() {
  if (pid_ <= 0) return true;
  int st = 0;
  if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  pid_ = -1;
  return true;
}

void Peer::Kill() {
  if (pid_ > 0) kill(-pid_, SIGKILL);
}

}  // namespace xftest
