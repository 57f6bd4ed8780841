// Finding the version block in a file's bytes: the resource of type 16 in
// a PE file (converted to the 16-bit form), or the ".mdversion" section of
// an ELF file (the suite's own programs and libraries, which carry the
// 16-bit form as it stands).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "platform/kernel/windef.h"

namespace ver {

// The 16-bit block, or nothing for a file without one (or one whose
// structures do not hold together).
std::optional<std::vector<BYTE>> VersionBlockOf(std::span<const BYTE> file);

// The raw resource bytes of a PE file's version resource, unconverted.
std::optional<std::span<const BYTE>> PeVersionResource(std::span<const BYTE> file);
// The bytes of an ELF file's ".mdversion" section.
std::optional<std::span<const BYTE>> ElfVersionSection(std::span<const BYTE> file);

}  // namespace ver
