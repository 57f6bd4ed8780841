// An OLE stream over bytes in memory, from which a test loads an object
// into an item (CEmbeddedItem::LoadFromStream).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ole/ole.h"

namespace mdtest {

class OleMemoryStream {
 public:
  explicit OleMemoryStream(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {
    m_table.Get = &Get;
    m_stream.lpstbl = &m_table;
  }
  OleMemoryStream(const OleMemoryStream&) = delete;
  OleMemoryStream& operator=(const OleMemoryStream&) = delete;
  LPOLESTREAM stream() { return &m_stream; }

 private:
  static DWORD Get(LPOLESTREAM s, void* buf, DWORD cb) {
    // The stream is the first member: the library hands it back.
    auto* me = reinterpret_cast<OleMemoryStream*>(s);
    const std::size_t n = std::min<std::size_t>(cb, me->m_bytes.size() - me->m_at);
    if (n != 0) std::memcpy(buf, me->m_bytes.data() + me->m_at, n);
    me->m_at += n;
    return static_cast<DWORD>(n);
  }

  OLESTREAM m_stream;
  OLESTREAMVTBL m_table;
  std::vector<std::uint8_t> m_bytes;
  std::size_t m_at = 0;
};

}  // namespace mdtest
