// Version blocks: the tree of keyed values of a file's version resource.
//
// The 16-bit form, which callers of VER always get: each node is
//   WORD cbBlock (the node with its children), WORD cbValue (value bytes),
//   the key (Windows-1252, NUL-terminated), padding to 4 bytes, the value,
//   padding to 4 bytes, the children.
// The 32-bit form of PE files adds WORD wType (1: text) after cbValue, has
// UTF-16 keys and text values, and counts text values in characters.
// The root is "VS_VERSION_INFO" with the fixed information as its value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/windef.h"

namespace ver {

struct VS_FIXEDFILEINFO {
  DWORD dwSignature = 0xFEEF04BD;
  DWORD dwStrucVersion = 0x00010000;
  DWORD dwFileVersionMS = 0;
  DWORD dwFileVersionLS = 0;
  DWORD dwProductVersionMS = 0;
  DWORD dwProductVersionLS = 0;
  DWORD dwFileFlagsMask = 0x3F;
  DWORD dwFileFlags = 0;
  DWORD dwFileOS = 0;
  DWORD dwFileType = 0;
  DWORD dwFileSubtype = 0;
  DWORD dwFileDateMS = 0;
  DWORD dwFileDateLS = 0;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;

struct Node {
  std::string key;          // Windows-1252
  std::vector<BYTE> value;  // text values in Windows-1252 with their NUL
  bool text = false;
  std::vector<Node> children;
};

// Nothing for a block that does not hold together (sizes past its end,
// a key without its NUL, nesting deeper than 16).
std::optional<Node> Parse16(std::span<const BYTE> block);
std::optional<Node> Parse32(std::span<const BYTE> block);
// The 16-bit form; nothing when a node would pass 64 KB.
std::optional<std::vector<BYTE>> Write16(const Node& root);

// The value of a path ("\\", "\\VarFileInfo\\Translation",
// "\\StringFileInfo\\040904E4\\ProductName"; keys compare without regard to
// case) in a 16-bit block: its offset and its length in bytes. Nothing when
// the path names no node.
struct Found {
  std::size_t offset = 0;
  std::size_t length = 0;
};
std::optional<Found> Query16(std::span<const BYTE> block, std::string_view path);

// A block of the shape the suite's own files carry: the fixed information,
// one string table under 040904E4 and the translation 0409/04E4.
struct Strings {
  std::vector<std::pair<std::string, std::string>> values;  // key, text
};
Node MakeBlock(const VS_FIXEDFILEINFO& fixed, const Strings& strings);

}  // namespace ver
