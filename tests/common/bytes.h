// Byte patterns and whole-file reads and writes for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace mdtest {

using Bytes = std::vector<std::uint8_t>;

// n bytes of a linear congruential sequence started at seed: every byte
// value turns up, and no run of them repeats, so a byte moved, lost or
// taken from another message shows.
Bytes Pattern(std::size_t n, std::uint32_t seed = 1);

// Little-endian words: appended, stored at an offset (the vector grows to
// hold them) and read (out of range throws).
void PutLe16(Bytes& b, std::uint16_t v);
void PutLe32(Bytes& b, std::uint32_t v);
void SetLe16(Bytes& b, std::size_t at, std::uint16_t v);
void SetLe32(Bytes& b, std::size_t at, std::uint32_t v);
std::uint16_t Le16(const Bytes& b, std::size_t at);
std::uint32_t Le32(const Bytes& b, std::size_t at);

// The whole file; empty when it cannot be read.
Bytes ReadFile(const std::filesystem::path& p);
// Replaces the file with bytes.
void WriteFile(const std::filesystem::path& p, const Bytes& bytes);
// The file exists and holds exactly bytes.
bool SameFile(const std::filesystem::path& p, const Bytes& bytes);

}  // namespace mdtest
