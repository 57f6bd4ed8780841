// Dumper of value streams and meeting-format files: prints each object
// graph as an indented tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>

// Upper bound on the input the dumper takes.
inline constexpr std::size_t kNbDumpMaxInput = 256u << 20;

// Dumps bytes that hold a value stream ("es" and format 1) or a meeting-
// format file. Returns 0 when everything was read; otherwise writes one
// message to err and returns 1 (after printing what was read before).
int nbDump(std::span<const std::uint8_t> bytes, std::ostream& out, std::ostream& err);
