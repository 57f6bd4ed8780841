// Test helpers: objects to and from the bytes of both media.
#pragma once

#include "tests/common/kitstream.h"
#include "tests/common/tempfile.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "platform/kit/rwcollect.h"
#include "platform/kit/rwfile.h"
#include "platform/kit/rwgraph.h"
#include "platform/kit/rwvstream.h"

namespace kitbytes {

using Bytes = std::vector<std::uint8_t>;

using mdtest::kFileMagic;
using mdtest::kStreamHeader;

inline Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The value-stream bytes of one top-level write of p, after the header.
inline Bytes streamBody(const RWCollectable* p) {
  RWMemoryBuf buf;
  {
    RWeostream s(buf);
    rwSaveObject(s, p);
  }
  const Bytes& all = buf.bytes();
  return Bytes(all.begin() + static_cast<std::ptrdiff_t>(kStreamHeader.size()), all.end());
}

// Restores one object from a stream holding body after the header.
inline std::unique_ptr<RWCollectable> fromStream(const Bytes& body) {
  RWMemoryBuf buf(cat(kStreamHeader, body));
  RWeistream s(buf);
  RWCollectable* p = nullptr;
  rwRestoreObject(s, p);
  return std::unique_ptr<RWCollectable>(p);
}

// Restores into obj; false when the read yielded nothing.
inline bool intoFromStream(const Bytes& body, RWCollectable& obj) {
  RWMemoryBuf buf(cat(kStreamHeader, body));
  RWeistream s(buf);
  return rwRestoreObjectInto(s, obj);
}

template <class T>
std::unique_ptr<T> as(std::unique_ptr<RWCollectable> p) {
  T* t = dynamic_cast<T*>(p.get());
  if (t != nullptr) p.release();
  return std::unique_ptr<T>(t);
}

using mdtest::TempFile;

// The file bytes of one top-level write of p (magic included).
inline Bytes fileBytes(const RWCollectable* p) {
  TempFile t;
  {
    RWFile f(t.path(), "wb+");
    rwSaveObject(f, p);
    f.Flush();
  }
  return t.read();
}

// Restores one object from a file holding the magic and then body.
inline std::unique_ptr<RWCollectable> fromFile(const Bytes& body) {
  TempFile t;
  t.write(cat(kFileMagic, body));
  RWFile f(t.path(), "rb");
  RWCollectable* p = nullptr;
  rwRestoreObject(f, p);
  return std::unique_ptr<RWCollectable>(p);
}

// The golden forms of one object: p writes exactly stream (after the
// header) and file (after the magic); what each medium reads back from its
// golden writes the same again. The two copies read, stream's first, for
// the caller's further checks (nullptr when a read failed).
template <class T>
std::pair<std::unique_ptr<T>, std::unique_ptr<T>> goldenOnBothMedia(const RWCollectable* p, const Bytes& stream,
                                                                    const Bytes& file) {
  EXPECT_EQ(streamBody(p), stream);
  EXPECT_EQ(fileBytes(p), cat(kFileMagic, file));
  auto fromS = as<T>(fromStream(stream));
  auto fromF = as<T>(fromFile(file));
  EXPECT_NE(fromS, nullptr);
  EXPECT_NE(fromF, nullptr);
  if (fromS) EXPECT_EQ(streamBody(fromS.get()), stream);
  if (fromF) EXPECT_EQ(fileBytes(fromF.get()), cat(kFileMagic, file));
  return {std::move(fromS), std::move(fromF)};
}

}  // namespace kitbytes
