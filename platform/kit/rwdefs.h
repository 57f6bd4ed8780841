// Basic types and class ids of the collectable kit.
#pragma once

#include <cstddef>
#include <cstdint>

using RWClassID = std::uint16_t;
// Offsets and sizes inside kit files are 32-bit in the file format.
using RWoffset = std::int32_t;
using RWspace = std::uint32_t;

inline constexpr std::size_t RW_NPOS = static_cast<std::size_t>(-1);

// Class ids of the kit's own collectable classes.
inline constexpr RWClassID kRWCollectable = 0x8000;
inline constexpr RWClassID kRWCollectableAssociation = 0x8008;
inline constexpr RWClassID kRWCollectableInt = 0x800a;
inline constexpr RWClassID kRWCollectableString = 0x800b;
inline constexpr RWClassID kRWCollectableTime = 0x800c;
inline constexpr RWClassID kRWDlistCollectables = 0x8010;
inline constexpr RWClassID kRWHashDictionary = 0x8022;
inline constexpr RWClassID kRWOrdered = 0x8028;
inline constexpr RWClassID kRWSlistCollectables = 0x8033;
inline constexpr RWClassID kRWCollectableIDAssociation = 0x805f;

// Nesting of objects inside objects that a reader accepts; a deeper graph is
// refused as a bad stream so that crafted input cannot exhaust the stack.
inline constexpr int kRWMaxRestoreDepth = 200;

// Distinct objects (the null object included) one top-level file write may hold.
inline constexpr std::uint32_t kRWMaxFileObjects = 16320;
