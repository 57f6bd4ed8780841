// mdpack's check of an input before unpacking: how large a destination the
// block needs, believed only when its codes could stand for that much.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/kernel/windef.h"

// No unpacked length above this is believed, whatever a header says.
inline constexpr std::uint64_t kMdpackMaxUnpacked = std::uint64_t{1} << 30;

// A block's unpacked length, checked against what its codes could stand
// for; the input's own size for anything that is no block; nullopt when a
// block's length is not believable.
std::optional<DWORD> MdpackUnpackedSize(std::span<const BYTE> in);
