/*
 * Digs the version block out of an executable's raw bytes and hands it on in the 16-bit form.
 * VersionBlockOf tries the PE route first, then the ELF one; each finder returns a span into the
 * caller's bytes, which must outlive it, and the block is then parsed into a tree and written out
 * anew. Numbers from the file are read through Reader, which checks them against the file's end,
 * and a structure that does not fit ends the search with nullopt.
 */
#include "platform/ver/filever.h"

#include <cstring>
#include <string_view>

#include "platform/ver/verblock.h"

namespace ver {
namespace {

constexpr DWORD kRtVersion = 16;
// The top bit has two uses in a directory entry: in the offset field it marks a subdirectory, in
// the name field an entry named by a string instead of an id.
constexpr DWORD kSubdirectory = 0x80000000;

// Reads of little-endian numbers that fail instead of passing the end.
struct Reader {
  std::span<const BYTE> b;
  // Compares by subtraction, since at + n could wrap around with 64-bit values taken from a file.
  bool Has(std::uint64_t at, std::uint64_t n) const { return at <= b.size() && n <= b.size() - at; }
  std::optional<std::uint64_t> U(std::uint64_t at, int bytes) const {
    if (!Has(at, static_cast<std::uint64_t>(bytes))) return std::nullopt;
    std::uint64_t v = 0;
    // Builds the number from its highest byte down: the bytes 10 02 give 0x02, then 0x0210.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::uint64_t>(i)];
    return v;
  }
};

struct Section {
  std::uint64_t va, vsize, raw, rawSize;
};

// Turns an address in the loaded image into a file offset: with va 0x1000, raw 0x400 and rawSize
// 0x200, the address 0x1010 becomes 0x410. All len bytes must lie in the section's part of the
// file.
std::optional<std::uint64_t> RvaToOffset(const std::vector<Section>& sections, std::uint64_t rva, std::uint64_t len) {
  for (const Section& s : sections) {
    // Either size can be the larger one. An address beyond rawSize but within vsize exists only in
    // memory, so it belongs to the section and still has no file offset.
    const std::uint64_t span = std::max(s.vsize, s.rawSize);
    if (rva < s.va || rva - s.va >= span) continue;
    const std::uint64_t inside = rva - s.va;
    if (inside > s.rawSize || len > s.rawSize - inside) return std::nullopt;
    return s.raw + inside;
  }
  return std::nullopt;
}

// The first entry of a resource directory whose id is want (any id when
// want is nullopt) and whose subdirectory bit is as asked: its offset field.
std::optional<DWORD> Entry(const Reader& r, std::uint64_t rsrc, std::uint64_t rsrcSize, DWORD dir,
                           std::optional<DWORD> want, bool subdirectory) {
  if (dir > rsrcSize || rsrcSize - dir < 16) return std::nullopt;
  const auto named = r.U(rsrc + dir + 12, 2);
  const auto ids = r.U(rsrc + dir + 14, 2);
  if (!named || !ids) return std::nullopt;
  const std::uint64_t count = *named + *ids;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Entries of 8 bytes follow the 16-byte directory header, so entry 2 of a directory at 0 lies
    // at 32.
    const std::uint64_t at = dir + 16 + i * 8;
    if (at + 8 > rsrcSize) return std::nullopt;
    const auto name = r.U(rsrc + at, 4);
    const auto offset = r.U(rsrc + at + 4, 4);
    if (!name || !offset) return std::nullopt;
    const bool isDir = (*offset & kSubdirectory) != 0;
    if (isDir != subdirectory) continue;
    if (want && ((*name & kSubdirectory) || *name != *want)) continue;
    // The marker bit is taken off: 0x80000018 becomes 0x18, counted from the start of the resource
    // tree.
    return static_cast<DWORD>(*offset & ~kSubdirectory);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::span<const BYTE>> PeVersionResource(std::span<const BYTE> file) {
  const Reader r{file};
  if (!r.Has(0, 0x40) || file[0] != 'M' || file[1] != 'Z') return std::nullopt;
  const auto pe = r.U(0x3C, 4);
  if (!pe || !r.Has(*pe, 24) || std::memcmp(file.data() + *pe, "PE\0\0", 4) != 0) return std::nullopt;
  const auto nSections = r.U(*pe + 6, 2);
  const auto optSize = r.U(*pe + 20, 2);
  const std::uint64_t opt = *pe + 24;
  const auto magic = r.U(opt, 2);
  if (!nSections || !optSize || !magic) return std::nullopt;
  // The data directories start later in the 64-bit optional header (magic 0x20B) than in the
  // 32-bit one. Their count is the DWORD just before them, and the resource directory is the
  // third, at 2 * 8 = 16.
  const std::uint64_t dirs = *magic == 0x20B ? opt + 112 : opt + 96;
  const auto nDirs = r.U(dirs - 4, 4);
  if (!nDirs || *nDirs < 3 || dirs + 3 * 8 > opt + *optSize) return std::nullopt;
  const auto rsrcRva = r.U(dirs + 16, 4);
  const auto rsrcSize = r.U(dirs + 20, 4);
  if (!rsrcRva || !rsrcSize || *rsrcRva == 0) return std::nullopt;
  std::vector<Section> sections;
  for (std::uint64_t i = 0; i < *nSections; ++i) {
    // The section table starts where the optional header ends by its stated size, with 40 bytes to
    // a section.
    const std::uint64_t at = opt + *optSize + i * 40;
    const auto vsize = r.U(at + 8, 4), va = r.U(at + 12, 4), rawSize = r.U(at + 16, 4), raw = r.U(at + 20, 4);
    if (!vsize || !va || !rawSize || !raw) return std::nullopt;
    if (*raw > file.size()) continue;  // a section cut off the file
    // Of a section the file holds only part of, that part.
    sections.push_back({*va, *vsize, *raw, std::min<std::uint64_t>(*rawSize, file.size() - *raw)});
  }
  // The resource tree's offsets count from its start; its size is what
  // the file really holds of it.
  const auto rsrc = RvaToOffset(sections, *rsrcRva, 0);
  if (!rsrc) return std::nullopt;
  std::uint64_t size = *rsrcSize;
  for (const Section& s : sections) {
    if (*rsrc >= s.raw && *rsrc - s.raw < s.rawSize) size = std::min(size, s.rawSize - (*rsrc - s.raw));
  }
  // The tree has three levels: type, name and language. Only the type is asked for by id; below it
  // the first name and the first language are taken.
  const auto types = Entry(r, *rsrc, size, 0, kRtVersion, true);
  if (!types) return std::nullopt;
  const auto names = Entry(r, *rsrc, size, *types, std::nullopt, true);
  if (!names) return std::nullopt;
  const auto data = Entry(r, *rsrc, size, *names, std::nullopt, false);
  if (!data || *data > size || size - *data < 16) return std::nullopt;
  const auto dataRva = r.U(*rsrc + *data, 4);
  const auto dataSize = r.U(*rsrc + *data + 4, 4);
  if (!dataRva || !dataSize) return std::nullopt;
  // Unlike the offsets inside the tree, the data's address is an image address, so it has to go
  // through the sections again.
  const auto at = RvaToOffset(sections, *dataRva, *dataSize);
  if (!at) return std::nullopt;
  return file.subspan(*at, *dataSize);
}

std::optional<std::span<const BYTE>> ElfVersionSection(std::span<const BYTE> file) {
  const Reader r{file};
  // Byte 5 must say little-endian, the only order Reader knows; byte 4 tells 32-bit from 64-bit
  // files and so picks the field offsets below.
  if (!r.Has(0, 0x34) || std::memcmp(file.data(), "\x7F" "ELF", 4) != 0 || file[5] != 1) return std::nullopt;
  const bool is64 = file[4] == 2;
  if (!is64 && file[4] != 1) return std::nullopt;
  const auto shoff = is64 ? r.U(0x28, 8) : r.U(0x20, 4);
  const auto shentsize = r.U(is64 ? 0x3A : 0x2E, 2);
  const auto shnum = r.U(is64 ? 0x3C : 0x30, 2);
  const auto shstrndx = r.U(is64 ? 0x3E : 0x32, 2);
  if (!shoff || !shentsize || !shnum || !shstrndx || *shstrndx >= *shnum) return std::nullopt;
  if (*shentsize < (is64 ? 0x40u : 0x28u)) return std::nullopt;
  struct Sh {
    std::uint64_t name, type, offset, size;
  };
  auto header = [&](std::uint64_t i) -> std::optional<Sh> {
    const std::uint64_t at = *shoff + i * *shentsize;
    const auto name = r.U(at, 4), type = r.U(at + 4, 4);
    const auto offset = is64 ? r.U(at + 0x18, 8) : r.U(at + 0x10, 4);
    const auto size = is64 ? r.U(at + 0x20, 8) : r.U(at + 0x14, 4);
    if (!name || !type || !offset || !size) return std::nullopt;
    return Sh{*name, *type, *offset, *size};
  };
  const auto strtab = header(*shstrndx);
  if (!strtab || !r.Has(strtab->offset, strtab->size)) return std::nullopt;
  constexpr std::string_view kName = ".mdversion";
  constexpr std::uint64_t kNoBits = 8;
  for (std::uint64_t i = 0; i < *shnum; ++i) {
    const auto sh = header(i);
    if (!sh) return std::nullopt;
    // A section without bytes in the file is passed over, as is one whose name has no room for the
    // 10 characters and the NUL before the string table ends.
    if (sh->type == kNoBits || sh->name >= strtab->size || strtab->size - sh->name < kName.size() + 1) continue;
    const BYTE* n = file.data() + strtab->offset + sh->name;
    // The NUL is compared too, so a longer name that merely begins the same way does not match.
    if (std::memcmp(n, kName.data(), kName.size()) != 0 || n[kName.size()] != 0) continue;
    if (!r.Has(sh->offset, sh->size)) return std::nullopt;
    return file.subspan(sh->offset, sh->size);
  }
  return std::nullopt;
}

std::optional<std::vector<BYTE>> VersionBlockOf(std::span<const BYTE> file) {
  // Once a PE resource is found it decides the result: if it does not parse, the answer is
  // nothing.
  if (const auto pe = PeVersionResource(file)) {
    const auto tree = Parse32(*pe);
    if (!tree) return std::nullopt;
    return Write16(*tree);
  }
  if (const auto elf = ElfVersionSection(file)) {
    const auto tree = Parse16(*elf);
    if (!tree) return std::nullopt;
    return Write16(*tree);
  }
  return std::nullopt;
}

}  // namespace ver
