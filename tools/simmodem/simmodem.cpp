// simmodem: an exchange of numbered, simulated Hayes modems. Each modem
// sits on a pseudo-terminal whose path is printed; a program opens it as
// it would open a serial port with a modem behind it.
//
//   simmodem [--rate BPS] [--guard-ms MS] [--ring-ms MS] [--rings N]
//            [--pace] NUMBER[:silent]...
//
// Prints "modem NUMBER PATH" for each, then "ready". The modems take the
// usual AT commands (Z, &F, E, V, Q, S, M, L, X, &C, &D with their digits;
// D to dial, A to answer, H to hang up, O to go back on line) and answer
// OK, ERROR, RING, CONNECT rate, BUSY, NO ANSWER and NO CARRIER. A dial
// rings the modem of that number every --ring-ms (500) until it answers
// (ATA, or by itself after S0 rings) or --rings (5) have gone by. On line,
// bytes pass untouched; "+++" with --guard-ms (100) of silence before and
// after returns to commands (then ATH0 hangs up, and the far modem says
// NO CARRIER). A silent modem never answers anything. --pace passes data
// at the line rate (--rate, 115200 bit/s by default, 10 bits a byte).
// The exchange runs until it is killed.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

struct Options {
  long rate = 115200;
  int guardMs = 100;
  int ringMs = 500;
  int rings = 5;
  bool pace = false;
};

struct Modem {
  const Options* opt = nullptr;  // the exchange's, set on creation
  std::string number;
  bool silent = false;
  int master = -1;
  int slave = -1;  // kept open so the terminal stays up between users
  std::string path;
  bool online = false;      // a call is connected
  bool dataMode = false;    // on line and passing bytes
  Modem* peer = nullptr;    // connected, or being rung / ringing
  bool ringing = false;     // we are being rung
  bool dialing = false;     // we are ringing someone
  int ringsSent = 0;
  Clock::time_point nextRing{};
  bool echo = true;
  int autoAnswer = 0;  // S0
  std::string line;
  std::string out;          // to the terminal
  // Escape: silence, "+++", silence.
  Clock::time_point lastIn{};
  int plus = 0;
  Clock::time_point plusAt{};
  double credit = 0;  // bytes the line may still carry (pacing)
};

void Say(Modem& m, const std::string& text) {
  if (m.silent) return;
  m.out += "\r\n" + text + "\r\n";
}

bool MakePty(Modem& m) {
  m.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (m.master < 0 || grantpt(m.master) != 0 || unlockpt(m.master) != 0) return false;
  const char* name = ptsname(m.master);
  if (name == nullptr) return false;
  m.path = name;
  m.slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (m.slave < 0) return false;
  termios t{};
  if (tcgetattr(m.slave, &t) != 0) return false;
  cfmakeraw(&t);
  return tcsetattr(m.slave, TCSANOW, &t) == 0;
}

Modem* Find(std::vector<std::unique_ptr<Modem>>& modems, const std::string& number) {
  for (auto& m : modems) {
    if (m->number == number) return m.get();
  }
  return nullptr;
}

void Connect(Modem& a, Modem& b) {
  for (Modem* m : {&a, &b}) {
    m->online = m->dataMode = true;
    m->ringing = m->dialing = false;
    m->credit = 0;
    Say(*m, "CONNECT " + std::to_string(m->opt->rate));
  }
  a.peer = &b;
  b.peer = &a;
}

void HangUp(Modem& m) {
  Modem* p = m.peer;
  m.online = m.dataMode = m.ringing = m.dialing = false;
  m.peer = nullptr;
  if (p == nullptr) return;
  const bool wasOnline = p->online;
  const bool wasDialing = p->dialing;
  p->online = p->dataMode = p->ringing = p->dialing = false;
  p->peer = nullptr;
  if (wasOnline || wasDialing) Say(*p, "NO CARRIER");
}

void Dial(std::vector<std::unique_ptr<Modem>>& modems, Modem& m, const std::string& digits) {
  std::string number;
  for (char c : digits) {
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#') number += c;
  }
  Modem* t = Find(modems, number);
  if (t == nullptr || t == &m) {
    Say(m, "NO CARRIER");
    return;
  }
  if (t->online || t->ringing || t->dialing) {
    Say(m, "BUSY");
    return;
  }
  m.dialing = true;
  m.peer = t;
  t->ringing = true;
  t->peer = &m;
  m.ringsSent = 0;
  m.nextRing = Clock::now();
}

// One command line; the answers go to the modem's terminal.
void Command(std::vector<std::unique_ptr<Modem>>& modems, Modem& m, std::string cmd) {
  while (!cmd.empty() && std::isspace(static_cast<unsigned char>(cmd.back()))) cmd.pop_back();
  if (cmd.size() < 2 || std::toupper(cmd[0]) != 'A' || std::toupper(cmd[1]) != 'T') return;
  std::size_t i = 2;
  auto digits = [&] {
    int v = 0;
    while (i < cmd.size() && std::isdigit(static_cast<unsigned char>(cmd[i]))) v = v * 10 + (cmd[i++] - '0');
    return v;
  };
  while (i < cmd.size()) {
    const char c = static_cast<char>(std::toupper(cmd[i++]));
    switch (c) {
      case ' ': break;
      case 'Z': m.echo = true; m.autoAnswer = 0; digits(); break;
      case '&': if (i < cmd.size()) ++i; digits(); break;
      case 'E': m.echo = digits() != 0; break;
      case 'V': case 'Q': case 'M': case 'L': case 'X': digits(); break;
      case 'S': {
        const int reg = digits();
        if (i < cmd.size() && cmd[i] == '=') {
          ++i;
          const int v = digits();
          if (reg == 0) m.autoAnswer = v;
        } else if (i < cmd.size() && cmd[i] == '?') {
          ++i;
        }
        break;
      }
      case 'H':
        digits();
        HangUp(m);
        break;
      case 'A':
        if (m.ringing && m.peer != nullptr) {
          Connect(*m.peer, m);
        } else {
          Say(m, "NO CARRIER");
        }
        return;
      case 'D':
        if (m.online || m.dialing) {
          Say(m, "ERROR");
          return;
        }
        Dial(modems, m, cmd.substr(i));
        return;
      case 'O':
        if (m.online) {
          m.dataMode = true;
          Say(m, "CONNECT " + std::to_string(m.opt->rate));
        } else {
          Say(m, "NO CARRIER");
        }
        return;
      default:
        Say(m, "ERROR");
        return;
    }
  }
  Say(m, "OK");
}

// Bytes from the terminal of m.
void Input(std::vector<std::unique_ptr<Modem>>& modems, Modem& m, const char* p, std::size_t n) {
  const auto now = Clock::now();
  if (m.silent) return;
  if (m.dataMode) {
    // "+++" counts only right after the guard time of silence; pluses that
    // turn out to be data go on with it.
    bool quiet = now - m.lastIn >= Ms(m.opt->guardMs);
    std::string pass;
    for (std::size_t k = 0; k < n; ++k) {
      if (p[k] == '+' && m.plus < 3 && (m.plus > 0 || quiet)) {
        if (++m.plus == 3) m.plusAt = now;
      } else {
        pass.append(static_cast<std::size_t>(m.plus), '+');
        m.plus = 0;
        pass += p[k];
      }
      quiet = false;
    }
    m.lastIn = now;
    if (m.peer != nullptr) m.peer->out += pass;
    return;
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (m.echo) m.out += p[k];
    if (p[k] == '\r' || p[k] == '\n') {
      std::string cmd;
      cmd.swap(m.line);
      if (!cmd.empty()) Command(modems, m, cmd);
    } else if (m.line.size() < 256) {
      m.line += p[k];
    }
  }
}

void Timers(Modem& m) {
  const auto now = Clock::now();
  if (m.dataMode && m.plus == 3 && now - m.plusAt >= Ms(m.opt->guardMs)) {
    m.plus = 0;
    m.dataMode = false;
    Say(m, "OK");
  }
  if (!m.dialing || m.peer == nullptr || now < m.nextRing) return;
  Modem& t = *m.peer;
  if (m.ringsSent >= m.opt->rings) {
    m.dialing = false;
    t.ringing = false;
    t.peer = nullptr;
    m.peer = nullptr;
    Say(m, "NO ANSWER");
    return;
  }
  ++m.ringsSent;
  m.nextRing = now + Ms(m.opt->ringMs);
  Say(t, "RING");
  if (!t.silent && t.autoAnswer > 0 && m.ringsSent >= t.autoAnswer) Connect(m, t);
}

// Writes what the terminal takes; on line and paced, no faster than the rate.
void Output(Modem& m, Clock::duration elapsed) {
  if (m.out.empty()) return;
  std::size_t can = m.out.size();
  if (m.opt->pace && m.online) {
    m.credit = std::min<double>(m.credit + std::chrono::duration<double>(elapsed).count() * m.opt->rate / 10.0,
                                m.opt->rate / 10.0 / 20.0 + 64);
    can = std::min<std::size_t>(can, static_cast<std::size_t>(m.credit));
    if (can == 0) return;
  }
  const ssize_t w = ::write(m.master, m.out.data(), can);
  if (w > 0) {
    m.out.erase(0, static_cast<std::size_t>(w));
    if (m.opt->pace && m.online) m.credit -= static_cast<double>(w);
  }
}

int Usage() {
  std::fprintf(stderr, "usage: simmodem [--rate BPS] [--guard-ms MS] [--ring-ms MS] [--rings N] [--pace] NUMBER[:silent]...\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::vector<std::unique_ptr<Modem>> modems;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto num = [&](auto& field) {
      if (i + 1 >= argc) return false;
      field = static_cast<std::remove_reference_t<decltype(field)>>(std::strtol(argv[++i], nullptr, 10));
      return true;
    };
    bool ok = true;
    if (a == "--rate") ok = num(opt.rate);
    else if (a == "--guard-ms") ok = num(opt.guardMs);
    else if (a == "--ring-ms") ok = num(opt.ringMs);
    else if (a == "--rings") ok = num(opt.rings);
    else if (a == "--pace") opt.pace = true;
    else if (!a.empty() && a[0] != '-') {
      auto m = std::make_unique<Modem>();
      m->opt = &opt;
      const auto colon = a.find(':');
      m->number = a.substr(0, colon);
      m->silent = colon != std::string::npos && a.substr(colon + 1) == "silent";
      modems.push_back(std::move(m));
    } else {
      ok = false;
    }
    if (!ok || opt.rate <= 0) return Usage();
  }
  if (modems.empty()) return Usage();
  for (auto& m : modems) {
    if (!MakePty(*m)) {
      std::perror("simmodem: pseudo-terminal");
      return 1;
    }
    std::printf("modem %s %s\n", m->number.c_str(), m->path.c_str());
  }
  std::printf("ready\n");
  std::fflush(stdout);
  auto last = Clock::now();
  for (;;) {
    std::vector<pollfd> fds;
    for (auto& m : modems) {
      short ev = POLLIN;
      if (!m->out.empty()) ev |= POLLOUT;
      // Back-pressure: a far end that does not read stops this one.
      if (m->peer != nullptr && m->peer->out.size() > (1u << 20)) ev &= ~POLLIN;
      fds.push_back({m->master, ev, 0});
    }
    if (::poll(fds.data(), fds.size(), 5) < 0) continue;
    const auto now = Clock::now();
    const auto elapsed = now - last;
    last = now;
    for (std::size_t k = 0; k < modems.size(); ++k) {
      Modem& m = *modems[k];
      if (fds[k].revents & POLLIN) {
        char buf[65536];
        const ssize_t n = ::read(m.master, buf, sizeof buf);
        if (n > 0) Input(modems, m, buf, static_cast<std::size_t>(n));
      }
      Timers(m);
      Output(m, elapsed);
    }
  }
}
