// Throughput of the packet compressor in both directions on text, a word
// list, program bytes and a screen-like 24-bit picture, 4 MB each, and as
// the picture packer calls it: 64 KB blocks, each with a fresh dictionary.
// Each is measured for the coder and for the reference (the coder as it was
// before its rebuild), which must produce the same blocks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/compress_ref.h"
#include "notebook/model/compress.h"

namespace {

using Bytes = std::vector<BYTE>;
constexpr std::size_t kSize = 4 << 20;

Bytes Text() {
  Bytes b;
  std::ifstream licences("/usr/share/common-licenses/GPL-3", std::ios::binary);
  const std::string gpl((std::istreambuf_iterator<char>(licences)), std::istreambuf_iterator<char>());
  std::mt19937 rng(1);
  while (b.size() < kSize) {
    if (!gpl.empty()) {  // the licence in varied pieces, so that it is not one long repeat
      const std::size_t at = rng() % gpl.size();
      b.insert(b.end(), gpl.begin() + at, gpl.begin() + std::min(gpl.size(), at + 2000 + rng() % 6000));
    } else {
      b.push_back(static_cast<BYTE>("etaoin shrdlu\n"[rng() % 14]));
    }
  }
  b.resize(kSize);
  return b;
}

// A word list, one word a line, over and over.
Bytes Words() {
  std::ifstream f("/usr/share/dict/words", std::ios::binary);
  const std::string words((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  Bytes b;
  while (!words.empty() && b.size() < kSize) b.insert(b.end(), words.begin(), words.end());
  for (std::mt19937 rng(4); b.size() < kSize;) b.push_back(static_cast<BYTE>("etaoin shrdlu\n"[rng() % 14]));
  b.resize(kSize);
  return b;
}

Bytes Program() {
  std::ifstream f("/proc/self/exe", std::ios::binary);
  Bytes b(kSize);
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(kSize));
  b.resize(static_cast<std::size_t>(f.gcount()));
  return b;
}

Bytes Screen() {
  Bytes b(kSize);
  const std::size_t row = 3 * 1024;
  std::mt19937 rng(3);
  for (std::size_t i = 0; i < kSize; ++i) {
    const std::size_t x = (i % row) / 3, y = i / row;
    BYTE v = x < 200 ? 0xC0 : 0xFF;
    if (y % 64 < 18) v = 0x80;
    if (x >= 200 && y % 16 < 11 && y % 64 >= 18 && rng() % 6 == 0) v = 0;
    b[i] = v;
  }
  return b;
}

const Bytes& Input(int kind) {
  static const Bytes inputs[] = {Text(), Words(), Program(), Screen()};
  return inputs[kind];
}

const char* const kKinds[] = {"text", "words", "binary", "screen"};
const char* const kCoders[] = {"", " reference"};

using Packer = int (*)(DWORD*, DWORD*, void*, DWORD, const void*, DWORD, WORD);
using Unpacker = int (*)(DWORD*, void*, DWORD, const void*, DWORD, WORD);
constexpr Packer kPackers[] = {PacketCompress, compress_ref::PacketCompress};
constexpr Unpacker kUnpackers[] = {PacketDecompress, compress_ref::PacketDecompress};

std::string Label(const benchmark::State& state) {
  return std::string(kKinds[state.range(0)]) + kCoders[state.range(2)];
}

void BM_Compress(benchmark::State& state) {
  const Bytes& src = Input(static_cast<int>(state.range(0)));
  const DWORD block = state.range(1) ? static_cast<DWORD>(state.range(1)) : static_cast<DWORD>(src.size());
  const Packer pack = kPackers[state.range(2)];
  Bytes dst(block);
  std::size_t packed = 0;
  for (auto _ : state) {
    packed = 0;
    for (std::size_t at = 0; at < src.size(); at += block) {
      const DWORD n = static_cast<DWORD>(std::min<std::size_t>(block, src.size() - at));
      DWORD outLen = 0, left = 0;
      pack(&outLen, &left, dst.data(), block, src.data() + at, n, 0);
      packed += outLen;
    }
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetLabel(Label(state));
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(src.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

void BM_Decompress(benchmark::State& state) {
  const Bytes& src = Input(static_cast<int>(state.range(0)));
  const DWORD block = state.range(1) ? static_cast<DWORD>(state.range(1)) : static_cast<DWORD>(src.size());
  std::vector<Bytes> packed;
  for (std::size_t at = 0; at < src.size(); at += block) {
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(block, src.size() - at));
    Bytes dst(block);
    DWORD outLen = 0, left = 0;
    PacketCompress(&outLen, &left, dst.data(), block, src.data() + at, n, 0);
    dst.resize(outLen);
    packed.push_back(std::move(dst));
  }
  const Unpacker unpack = kUnpackers[state.range(2)];
  Bytes out(block);
  for (auto _ : state) {
    for (const Bytes& p : packed) {
      DWORD outLen = 0;
      unpack(&outLen, out.data(), block, p.data(), static_cast<DWORD>(p.size()), 0);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(Label(state));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

// range(0): the input; range(1): block size, 0 for one block of all of it;
// range(2): 0 the coder, 1 the reference. On a busy machine run with
// --benchmark_repetitions=N: the "min" line is the best of the N.
double Fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }
BENCHMARK(BM_Compress)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 65536}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Decompress)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 65536}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);

}  // namespace
