// Helpers of the kit tests: byte vectors, streams over memory, temp files.
#pragma once

#include "tests/common/kitstream.h"
#include "tests/common/tempfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kit/rwerr.h"
#include "platform/kit/rwfile.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwvstream.h"

namespace kittest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline const Bytes& kLittleHeader = mdtest::kStreamHeader;
inline const Bytes kBigHeader = {0x65, 0x73, 0x01, 0x00, 0x02, 0x02, 0x04, 0x02, 0x02};

// The bytes a value stream holds after f has written to it.
template <class F>
Bytes written(F f, RWByteOrder order = RWByteOrder::Little) {
  RWMemoryBuf buf;
  RWeostream s(buf, order);
  f(s);
  EXPECT_TRUE(s.good());
  return buf.bytes();
}

// The value-stream bytes of one top-level object write.
inline Bytes streamOf(const RWCollectable* p) {
  return written([p](RWvostream& s) { rwSaveObject(s, p); });
}

// The error a call reports through the kit's handler (which raises it).
template <class F>
RWErrId errorOf(F f) {
  try {
    f();
  } catch (const RWxmsg& e) {
    return e.error().id;
  }
  ADD_FAILURE() << "no kit error reported";
  return RWErrId::Internal;
}

// A file in the test's temporary folder, removed afterwards.
using mdtest::TempFile;

}  // namespace kittest
