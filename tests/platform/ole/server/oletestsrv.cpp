// A server program for the OLE tests. The client library starts it with
// its end of the server socket; the test drives it through a control
// socket (a local socket whose path follows --control), one line at a time:
//
//   the test sends      change TEXT RRGGBB | save TEXT RRGGBB | close | die
//   the server reports  open VERB TITLE | hostnames TITLE | update | closing |
//                       show | changed | saved
//
// --open answer (default), refuse:N or hang decides how it answers the
// open request; --update answer (default) or hang how it answers updates.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ole/oleserver.h"
#include "platform/ole/olestream.h"

namespace {

namespace wire = ole::wire;

struct Options {
  std::string control;
  std::string open = "answer";
  std::string update = "answer";
};

struct Object {
  std::vector<std::uint8_t> native;
  std::optional<ole::Presentation> presentation;
};

int g_fd = -1;
int g_control = -1;

// Nothing is reported once the test stopped listening to this server.
void Report(const std::string& line) {
  const std::string l = line + "\n";
  if (g_control >= 0) static_cast<void>(::send(g_control, l.data(), l.size(), MSG_NOSIGNAL));
}

bool SendData(std::uint8_t type, const Object& o) {
  return wire::WriteFrame(g_fd, type, wire::Writer().Data(o.native).Pres(o.presentation).Take());
}

int ConnectControl(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ? fd : -1;
}

void OnFrame(const wire::Frame& f, const Options& opt, Object& o) {
  switch (f.type) {
    case wire::kOpen: {
      wire::Parser p(f.body);
      std::uint16_t verb = 0;
      std::string cls, name, app, title;
      if (!p.U16(verb) || !p.Text(cls) || !p.Text(name) || !p.Text(app) || !p.Text(title) || !p.Data(o.native) ||
          !p.Pres(o.presentation))
        std::_Exit(5);
      Report("open " + std::to_string(verb) + " " + title);
      if (opt.open == "answer") {
        static_cast<void>(wire::WriteFrame(g_fd, wire::kOpened, {}));
      } else if (opt.open.rfind("refuse:", 0) == 0) {
        const int status = std::atoi(opt.open.c_str() + 7);
        static_cast<void>(wire::WriteFrame(g_fd, wire::kRefused, wire::Writer().U16(static_cast<std::uint16_t>(status)).Take()));
      }
      return;
    }
    case wire::kHostNames: {
      wire::Parser p(f.body);
      std::string app, title;
      if (p.Text(app) && p.Text(title)) Report("hostnames " + title);
      return;
    }
    case wire::kUpdate:
      Report("update");
      if (opt.update == "answer") static_cast<void>(SendData(wire::kData, o));
      return;
    case wire::kClose:
      Report("closing");
      static_cast<void>(wire::WriteFrame(g_fd, wire::kClosed, {}));
      std::exit(0);
    case wire::kShow: Report("show"); return;
    default: std::_Exit(6);
  }
}

void OnCommand(const std::string& line, Object& o) {
  std::istringstream in(line);
  std::string verb, text, colour;
  in >> verb >> text >> colour;
  if (verb == "change" || verb == "save") {
    o.native.assign(text.begin(), text.end());
    const auto rgb = static_cast<std::uint32_t>(std::strtoul(colour.c_str(), nullptr, 16));
    const COLORREF c = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    o.presentation = ole::Presentation{2540, 2540, ole::SolidPresentationMetafile(2540, 2540, c)};
    static_cast<void>(SendData(verb == "change" ? wire::kChanged : wire::kSaved, o));
    Report(verb == "change" ? "changed" : "saved");
  } else if (verb == "close") {
    static_cast<void>(wire::WriteFrame(g_fd, wire::kClosed, {}));
    std::exit(0);
  } else if (verb == "die") {
    std::_Exit(3);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--control") opt.control = argv[i + 1];
    if (key == "--open") opt.open = argv[i + 1];
    if (key == "--update") opt.update = argv[i + 1];
  }
  const char* fd = std::getenv(wire::kFdVariable);
  g_fd = fd != nullptr ? std::atoi(fd) : -1;
  g_control = ConnectControl(opt.control);
  if (g_fd < 0 || g_control < 0) return 2;
  wire::FrameReader frames;
  std::string lines;
  Object object;
  for (;;) {
    pollfd p[2] = {{g_fd, POLLIN, 0}, {g_control, POLLIN, 0}};
    if (::poll(p, g_control >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    std::uint8_t buf[16384];
    if (p[0].revents != 0) {
      const ssize_t n = ::recv(g_fd, buf, sizeof buf, 0);
      if (n <= 0) return 0;  // the client went
      frames.Feed(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)));
      while (std::optional<wire::Frame> f = frames.Next()) OnFrame(*f, opt, object);
      if (frames.Bad()) return 1;
    }
    if (g_control >= 0 && p[1].revents != 0) {
      const ssize_t n = ::recv(g_control, buf, sizeof buf, 0);
      if (n <= 0) {
        // The test lets this server go: it serves its client until closed.
        ::close(g_control);
        g_control = -1;
        continue;
      }
      lines.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
      for (std::size_t end; (end = lines.find('\n')) != std::string::npos; lines.erase(0, end + 1))
        OnCommand(lines.substr(0, end), object);
    }
  }
}
