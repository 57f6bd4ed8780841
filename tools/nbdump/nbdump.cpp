// nbdump: prints the object graphs of a value stream or a meeting-format
// file as an indented tree.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#include "tools/nbdump/dump.h"

namespace {

constexpr const char* kUsage =
    "usage: nbdump FILE\n"
    "       nbdump -          (read standard input)\n"
    "Prints the objects of a value stream or a meeting-format file as a tree:\n"
    "each object with its run-time name and class id, its fields below it,\n"
    "and \"-> #n\" for an object met again. Exits 1 on malformed input.\n";

// Reads the whole stream, at most kNbDumpMaxInput bytes; false with errno
// set (EFBIG when the input is larger).
bool readAll(std::FILE* fp, std::vector<std::uint8_t>& out) {
  std::uint8_t buf[1 << 16];
  for (;;) {
    std::size_t n = std::fread(buf, 1, sizeof buf, fp);
    if (out.size() + n > kNbDumpMaxInput) {
      errno = EFBIG;
      return false;
    }
    out.insert(out.end(), buf, buf + n);
    if (n < sizeof buf) return !std::ferror(fp);
  }
}

int dumpPath(const char* path) {
  bool useStdin = std::string_view(path) == "-";
  std::FILE* fp = useStdin ? stdin : std::fopen(path, "rb");
  if (!fp) {
    std::cerr << "nbdump: cannot open " << path << ": " << std::strerror(errno) << '\n';
    return 1;
  }
  std::vector<std::uint8_t> bytes;
  bool ok = readAll(fp, bytes);
  int e = errno;
  if (!useStdin) std::fclose(fp);
  if (!ok) {
    if (e == EFBIG)
      std::cerr << "nbdump: " << path << ": input larger than 256 MB\n";
    else
      std::cerr << "nbdump: cannot read " << path << ": " << std::strerror(e) << '\n';
    return 1;
  }
  return nbDump(bytes, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (argc != 2) {
    std::cerr << kUsage;
    return 2;
  }
  int rc = dumpPath(argv[1]);
  std::cout.flush();
  return rc;
}
