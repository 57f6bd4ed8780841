#pragma once
// The packet coder as it stood before its rebuild, for the benchmark.
#include "notebook/model/compress.h"

namespace compress_ref {
int PacketCompress(DWORD* pOutLen, DWORD* pLeft, void* dst, DWORD dstSize, const void* src, DWORD srcLen,
                   WORD flags);
int PacketDecompress(DWORD* pOutLen, void* dst, DWORD dstSize, const void* src, DWORD srcLen, WORD flags);
}  // namespace compress_ref
