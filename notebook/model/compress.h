// The packet compressor: a lossless dictionary coder of 13-bit codes for
// byte blocks with 32-bit lengths. Pictures, OLE native data, file pieces
// and the sharing host's packets are packed with it.
//
// A packed block (current kind, numbers little-endian): the magic bytes
// A8 4D 44 02, the unpacked length (4 bytes), 8 zero bytes, then the codes,
// 13 bits each, packed from the most significant bit down into 32-bit words
// stored little-endian, the last word padded with zero bits. The older kind,
// only decoded: magic A8 4D 50 A8, unpacked length, codes in 16-bit words.
//
// The dictionary (and the last code coded or decoded) belongs to the
// calling task and serves both directions; a call continues with it only
// when asked to and when the previous call that set it up went the same way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/windef.h"

// Flag bit 0: keep the dictionary left by the previous call of the same
// direction, so that this block continues the earlier one.
constexpr WORD PACK_CONTINUE = 0x0001;

// The size of a current-kind block's header; the codes follow it.
constexpr DWORD PACK_HEADER_SIZE = 16;

// Results of PacketCompress.
constexpr int PACK_DONE = 0;         // packed whole (or, destination < 20, copied whole)
constexpr int PACK_PARTIAL = 1;      // packed the first part, the rest is left over
constexpr int PACK_RAW = 2;          // did not shrink: the source copied unchanged
constexpr int PACK_RAW_PARTIAL = 3;  // did not shrink and does not fit: copied in part
// Results of PacketDecompress.
constexpr int UNPACK_DONE = 0;
constexpr int UNPACK_FAILED = 1;  // does not fit, or a corrupt block

// Packs src into dst. *pOutLen: bytes written to dst; *pLeft: bytes of src
// not taken (result 1 or 3). A destination under 20 bytes gets a raw copy
// (result 0 when all of it fits, else 1). Either out pointer may be NULL.
int PacketCompress(DWORD* pOutLen, DWORD* pLeft, void* dst, DWORD dstSize, const void* src, DWORD srcLen,
                   WORD flags);

// Unpacks one block of either kind, or copies a source that is no block.
// Result 0: *pOutLen bytes written. Result 1: a block whose unpacked length
// exceeds dstSize (nothing written, *pOutLen = that length), a raw source
// that does not fit (nothing written, *pOutLen = srcLen), or a corrupt
// block (*pOutLen = the bytes written before the fault).
int PacketDecompress(DWORD* pOutLen, void* dst, DWORD dstSize, const void* src, DWORD srcLen, WORD flags);

// Told, while a block is unpacked, that the first `final` bytes of the
// destination will not change: later strings are written after them.
using UnpackProgress = void (*)(void* context, DWORD final);

// PacketDecompress that tells, from the calling thread and after every
// 256 KB or so of a block, how much of dst is final, so that the caller can
// pass the output on while the rest is unpacked. What was told is the
// output only when the result is 0.
int PacketDecompressTelling(DWORD* pOutLen, void* dst, DWORD dstSize, const void* src, DWORD srcLen, WORD flags,
                            UnpackProgress tell, void* context);

// The most bytes a source of srcLen bytes can unpack to: for a block of
// either kind, 101 bytes for each code its words hold (no string is
// longer), for any other source its own length. Whoever makes room for an
// unpacked length read from a peer or a file checks it against this first.
std::uint64_t PacketMostUnpacked(const void* src, DWORD srcLen);

// With a fresh dictionary: the packed length, or 0 when the source is
// shorter than 1024 bytes or does not pack whole (result other than 0).
DWORD CompressBlock(void* dst, DWORD dstSize, const void* src, DWORD srcLen);
// With a fresh dictionary: the output length PacketDecompress reports,
// whatever its result; callers compare it with the length they expect.
DWORD DecompressBlock(void* dst, DWORD dstSize, const void* src, DWORD srcLen);
