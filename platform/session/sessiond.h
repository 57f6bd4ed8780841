// The session registry itself: which programs of the user's session are
// running, their handle parts, their top-level windows, the registered
// message numbers, and the messages that cross between them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/session/sessionwire.h"

namespace session {

class Registry {
 public:
  // listenFd: a bound, listening local socket (taken over).
  explicit Registry(int listenFd) : listen_(listenFd) {}
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Serves until no client has been connected for idleMs milliseconds.
  void Run(int idleMs);

 private:
  struct Client {
    int fd = -1;
    std::uint32_t pid = 0;
    std::uint16_t part = 0;  // 0 until the client said hello
    FrameReader reader;
  };
  struct WindowEntry {
    int owner = -1;
    std::string cls;
    std::string title;
    std::uint64_t order = 0;  // newest first when searching
  };
  struct TaskEntry {
    int owner = -1;
    std::uint64_t parent = 0;
    std::uint64_t instance = 0;
    std::string module;
    std::string file;
    std::uint64_t order = 0;  // oldest first when listing
  };
  struct PendingSend {
    int sender = -1;
    std::uint32_t senderSeq = 0;
    int target = -1;
  };

  void Accept();
  void Read(int fd);
  void Drop(int fd);
  void Handle(Client& c, const Frame& f);
  void Hello(Client& c, const Frame& f);
  void Atom(Client& c, const Frame& f);
  void Find(Client& c, const Frame& f);
  void Enum(Client& c, const Frame& f);
  void Post(Client& c, const Frame& f);
  void Send(Client& c, const Frame& f);
  void Reply(Client& c, const Frame& f);
  void TaskAdd(Client& c, const Frame& f);
  void TaskQuery(Client& c, const Frame& f);
  void PostTask(Client& c, const Frame& f);
  int OwnerOf(std::uint64_t hwnd) const;
  void Answer(Client& c, const Frame& request, std::uint64_t value);
  std::uint16_t FreePart() const;

  int listen_ = -1;
  std::map<int, Client> clients_;
  std::map<std::uint64_t, WindowEntry> windows_;
  std::map<std::uint64_t, TaskEntry> tasks_;
  std::map<std::uint32_t, PendingSend> sends_;
  std::vector<std::string> atoms_;
  std::uint32_t nextSeq_ = 1;
  std::uint64_t nextOrder_ = 1;
};

}  // namespace session
