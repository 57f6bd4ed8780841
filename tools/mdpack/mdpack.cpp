// mdpack: packs a file as one block of the notebook's dictionary coder, or
// unpacks one such block (or copies a file that is no block).
//
//   mdpack -c IN OUT    pack IN into OUT (the block as the coder made it)
//   mdpack -d IN OUT    unpack IN into OUT
//
// The coder's result code goes to standard error. Exit 0 when all of IN was
// packed or unpacked, 1 when not (or on a file error), 2 on a usage error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "notebook/model/compress.h"
#include "platform/kernel/savefile.h"
#include "tools/mdpack/blockcheck.h"

namespace {

using Bytes = std::vector<BYTE>;

int Usage() {
  std::cerr << "usage: mdpack -c IN OUT   (pack)\n"
               "       mdpack -d IN OUT   (unpack)\n";
  return 2;
}

std::optional<Bytes> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<std::uint64_t>(size) > std::numeric_limits<DWORD>::max()) return std::nullopt;
  in.seekg(0);
  Bytes data(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(data.data()), size)) return std::nullopt;
  return data;
}

// Through a new file renamed over OUT, so a failed write leaves what was
// there before.
bool WriteFile(const std::string& path, const BYTE* data, DWORD size) {
  return kernel::SaveFileReplacing(path, {data, size});
}

int Pack(const Bytes& in, const std::string& outPath) {
  const DWORD srcLen = static_cast<DWORD>(in.size());
  // Never longer than the source; a raw copy needs the source's size.
  Bytes out(std::max<DWORD>(srcLen, 20));
  DWORD outLen = 0, left = 0;
  const int result = PacketCompress(&outLen, &left, out.data(), static_cast<DWORD>(out.size()), in.data(), srcLen, 0);
  std::cerr << "mdpack: result " << result << ", " << srcLen << " -> " << outLen << " bytes\n";
  if (!WriteFile(outPath, out.data(), outLen)) {
    std::cerr << "mdpack: cannot write " << outPath << "\n";
    return 1;
  }
  return result == PACK_DONE || result == PACK_RAW ? 0 : 1;
}

int Unpack(const Bytes& in, const std::string& outPath) {
  const std::optional<DWORD> size = MdpackUnpackedSize(in);
  if (!size) {
    std::cerr << "mdpack: the block's unpacked length is not believable\n";
    return 1;
  }
  Bytes out(std::max<DWORD>(*size, 1));
  DWORD outLen = 0;
  const int result = PacketDecompress(&outLen, out.data(), *size, in.data(), static_cast<DWORD>(in.size()), 0);
  std::cerr << "mdpack: result " << result << ", " << in.size() << " -> " << outLen << " bytes\n";
  if (result != UNPACK_DONE) return 1;
  if (!WriteFile(outPath, out.data(), outLen)) {
    std::cerr << "mdpack: cannot write " << outPath << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const std::string mode = argv[1];
  if (mode != "-c" && mode != "-d") return Usage();
  const std::optional<Bytes> in = ReadFile(argv[2]);
  if (!in) {
    std::cerr << "mdpack: cannot read " << argv[2] << " (or it is 4 GB or more)\n";
    return 1;
  }
  return mode == "-c" ? Pack(*in, argv[3]) : Unpack(*in, argv[3]);
}
