// Bytes of the collectable kit's two media that tests of more than one
// layer build their expectations from.
#pragma once

#include <cstdint>

#include "tests/common/bytes.h"

namespace mdtest {

// The header of a little-endian value stream with the program's widths.
inline const Bytes kStreamHeader = {0x65, 0x73, 0x01, 0x01, 0x02, 0x02, 0x04, 0x02, 0x02};
// What a kit file starts with.
inline const Bytes kFileMagic = {0x88, 0x88, 0x00, 0x00};

// A RWCollectableInt holding v (0 to 255), written to a value stream for
// the first time.
inline Bytes IntObject(std::uint8_t v) { return {':', 0x0A, 0x80, '{', v, 0x00, '}'}; }

}  // namespace mdtest
