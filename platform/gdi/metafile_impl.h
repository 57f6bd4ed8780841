// The metafile format as metafile.cpp (recording) and metafileplay.cpp
// (playing) share it: little-endian words, the checks of a metafile's
// structure, and the layout of the packed DIBs that records carry.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "platform/gdi/metafile.h"
#include "platform/kernel/lebytes.h"

namespace gdi::meta {

inline constexpr std::size_t kHeaderBytes = 18;
inline constexpr WORD kHeaderWords = 9;
inline constexpr DWORD kRecordHeaderWords = 3;  // rdSize (2 words) and rdFunction

inline WORD ReadWord(std::span<const BYTE> b, std::size_t at) { return kernel::GetLe16(b, at); }
inline DWORD ReadDword(std::span<const BYTE> b, std::size_t at) { return kernel::GetLe32(b, at); }
inline void PutWord(std::vector<BYTE>& out, WORD w) { kernel::AppendLe16(out, w); }
inline void PutDword(std::vector<BYTE>& out, DWORD d) { kernel::AppendLe32(out, d); }

// What the checks found in a metafile's bytes.
struct Layout {
  WORD objects = 0;                  // mtNoObjects
  std::vector<std::size_t> records;  // byte offset of each record before the end record
};

// Checks the header (type 1 or 2, header size 9, version 0x0100 or 0x0300,
// mtSize within the data) and that the records, each at least 3 words,
// tile the data up to the end record (or exactly to mtSize). nullopt when
// anything fails.
std::optional<Layout> CheckMetaFile(std::span<const BYTE> data);

// The parts of a packed DIB (header, colour table, bits) inside a block:
// sizes in bytes. nullopt when the header is malformed or the block is too
// short for the colours or for the bits (scans rows of them; -1: all rows).
struct DibLayout {
  std::size_t infoBytes = 0;  // header and colour table
  std::size_t bitsBytes = 0;
  int width = 0;
  int height = 0;
};
std::optional<DibLayout> CheckPackedDib(std::span<const BYTE> block, UINT usage, long scans = -1);
// The size in bytes of a packed DIB's header and colour table and of the
// bits of scans rows, from a header in memory; nullopt when malformed.
std::optional<DibLayout> DibSizes(const BITMAPINFO* info, UINT usage, long scans);

// Metafiles whose recording DCs live on this task hear about objects being
// deleted, so that their records delete the object too.
void ObjectDeleted(HGDIOBJ object);

}  // namespace gdi::meta
