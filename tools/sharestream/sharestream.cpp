// The sharing host's test stand-in: records scenes as packet files, lists
// their commands, and replays them through a viewer into a picture.
//   sharestream record SCENE FILE
//   sharestream replay FILE OUT.png
//   sharestream list FILE
#include <cstdio>
#include <string>

#include "platform/kernel/task.h"
#include "tools/sharestream/replay.h"
#include "tools/sharestream/stream.h"

namespace {

// Returns 2, so that a wrong command line can be told from a failed file operation, which returns
// 1.
int Usage() {
  std::fprintf(stderr, "usage: sharestream record SCENE FILE | replay FILE OUT.png | list FILE\nscenes:");
  for (const auto& name : sharestream::SceneNames()) std::fprintf(stderr, " %s", name.c_str());
  std::fprintf(stderr, "\n");
  return 2;
}

int Record(const std::string& scene, const std::string& file) {
  sharestream::HostStream stream;
  if (!sharestream::RecordScene(scene, stream)) {
    std::fprintf(stderr, "sharestream: no scene named %s\n", scene.c_str());
    return Usage();
  }
  // Packets() must run before Changed() is indexed: it cuts the commands still pending, and Cut
  // stores one packet and one rectangle together. Index i therefore names the same packet in both
  // lists.
  const auto& packets = stream.Packets();
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const RECT& r = stream.Changed()[i];
    std::printf("packet %zu: %zu bytes, changed (%d, %d, %d, %d)\n", i, packets[i].size(), static_cast<int>(r.left),
                static_cast<int>(r.top), static_cast<int>(r.right), static_cast<int>(r.bottom));
  }
  if (!sharestream::WritePacketFile(file, packets)) {
    std::fprintf(stderr, "sharestream: cannot write %s\n", file.c_str());
    return 1;
  }
  return 0;
}

int Replay(const std::string& file, const std::string& png) {
  std::string why;
  // ReadPacketFile gives no packets at all when some part of the file is malformed, so nothing is
  // replayed from a damaged file, and why holds the reason.
  const auto packets = sharestream::ReadPacketFile(file, &why);
  if (!packets) {
    std::fprintf(stderr, "sharestream: %s: %s\n", file.c_str(), why.c_str());
    return 1;
  }
  sharestream::ReplayViewer viewer;
  // The packets go in file order through one viewer, since later commands draw with bitmaps,
  // brushes and other state that earlier ones set up.
  for (const auto& p : *packets) viewer.Feed(p);
  if (!viewer.SaveOffscreen(png)) {
    std::fprintf(stderr, "sharestream: no off-screen copy to save in %s\n", png.c_str());
    return 1;
  }
  return 0;
}

int List(const std::string& file) {
  std::string why;
  const auto packets = sharestream::ReadPacketFile(file, &why);
  if (!packets) {
    std::fprintf(stderr, "sharestream: %s: %s\n", file.c_str(), why.c_str());
    return 1;
  }
  for (const auto& line : sharestream::ListPackets(*packets)) std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace

// argc counts the program name and the verb, so record and replay with two operands need 4 and
// list with one needs 3. Without arguments the verb is empty and falls through to Usage.
int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "record" && argc == 4) return Record(argv[2], argv[3]);
  if (verb == "replay" && argc == 4) return Replay(argv[2], argv[3]);
  if (verb == "list" && argc == 3) return List(argv[2]);
  return Usage();
}
