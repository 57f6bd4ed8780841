/*
 * Converts version blocks between bytes and a tree of Nodes, each a key, a value and children.
 * Parse16 and Parse32 read the two stored forms into the same kind of tree, with text as
 * Windows-1252, and Write16 writes the 16-bit form. Query16 builds no tree: it walks the block's
 * bytes through Locate16 and answers an offset into them. In both forms a node begins with its own
 * length, which bounds everything inside it, and values and children start on multiples of 4 from
 * the block's start.
 */
#include "platform/ver/verblock.h"

#include <cstring>

#include "platform/kernel/codepage.h"
#include "platform/kernel/lebytes.h"

namespace ver {
namespace {

// Bounds the recursion of Read16 and Read32, whose depth would otherwise be set by the input. The
// root is depth 0.
constexpr int kMaxDepth = 16;

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// One node of a 16-bit block, located but not copied.
struct View {
  std::size_t end = 0;  // of the node
  std::string_view key;
  std::size_t valueAt = 0;
  std::size_t valueLen = 0;
  std::size_t childrenAt = 0;
};

// Checks one node between at and limit and finds its parts. With the key "Translation" at 0, the
// header takes 4 bytes and the key with its NUL 12, so a 4-byte value lies at 16 and children
// would start at 20.
std::optional<View> Locate16(std::span<const BYTE> b, std::size_t at, std::size_t limit) {
  if (at + 4 > limit) return std::nullopt;
  const WORD cbBlock = kernel::GetLe16(b, at);
  const WORD cbValue = kernel::GetLe16(b, at + 2);
  // Five bytes are the smallest node: two length words and the NUL of an empty key.
  if (cbBlock < 5 || at + cbBlock > limit) return std::nullopt;
  View v;
  v.end = at + cbBlock;
  const auto* keyAt = reinterpret_cast<const char*>(b.data() + at + 4);
  const void* nul = std::memchr(keyAt, 0, v.end - (at + 4));
  if (!nul) return std::nullopt;
  v.key = std::string_view(keyAt, static_cast<std::size_t>(static_cast<const char*>(nul) - keyAt));
  // A node without a value may end right after its key, with no padding, so the rounded position
  // is held to the end.
  v.valueAt = std::min(Align4(at + 4 + v.key.size() + 1), v.end);
  v.valueLen = cbValue;
  if (v.valueAt + v.valueLen > v.end) return std::nullopt;
  v.childrenAt = Align4(v.valueAt + v.valueLen);
  return v;
}

std::optional<Node> Read16(std::span<const BYTE> b, std::size_t at, std::size_t limit, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  const auto v = Locate16(b, at, limit);
  if (!v) return std::nullopt;
  Node n;
  n.key = std::string(v->key);
  n.value.assign(b.begin() + static_cast<long>(v->valueAt), b.begin() + static_cast<long>(v->valueAt + v->valueLen));
  // A zero length word means padding and ends the list. The walk always moves on, because a child
  // shorter than 5 bytes has already been refused.
  for (std::size_t c = v->childrenAt; c + 2 <= v->end && kernel::GetLe16(b, c) != 0;) {
    auto child = Read16(b, c, v->end, depth + 1);
    if (!child) return std::nullopt;
    c = Align4(c + kernel::GetLe16(b, c));
    n.children.push_back(std::move(*child));
  }
  return n;
}

// UTF-16LE text up to its NUL (or the end) as Windows-1252.
std::string FromUtf16(std::span<const BYTE> b, std::size_t at, std::size_t end, std::size_t& after) {
  std::string out;
  std::size_t i = at;
  for (; i + 2 <= end; i += 2) {
    const char32_t u = kernel::GetLe16(b, i);
    if (u == 0) {
      after = i + 2;
      return out;
    }
    const int a = kernel::UnicodeToAnsiChar(u);
    // A character that Windows-1252 lacks becomes a question mark, so each UTF-16 unit still gives
    // one byte.
    out.push_back(a < 0 ? '?' : static_cast<char>(a));
  }
  after = std::string::npos;  // no NUL
  return out;
}

std::optional<Node> Read32(std::span<const BYTE> b, std::size_t at, std::size_t limit, int depth) {
  if (depth > kMaxDepth || at + 6 > limit) return std::nullopt;
  const WORD wLength = kernel::GetLe16(b, at);
  const WORD wValueLength = kernel::GetLe16(b, at + 2);
  const WORD wType = kernel::GetLe16(b, at + 4);
  // The smallest node here is 8 bytes: three header words and the two-byte NUL of an empty key.
  if (wLength < 8 || at + wLength > limit) return std::nullopt;
  const std::size_t end = at + wLength;
  Node n;
  std::size_t afterKey = 0;
  n.key = FromUtf16(b, at + 6, end, afterKey);
  if (afterKey == std::string::npos) return std::nullopt;
  n.text = wType == 1;
  const std::size_t valueAt = std::min(Align4(afterKey), end);
  // Writers differ on whether a text value counts characters or bytes:
  // the value never reaches past its node.
  std::size_t valueLen = n.text ? std::size_t{wValueLength} * 2 : wValueLength;
  valueLen = std::min(valueLen, end - valueAt);
  if (n.text) {
    std::size_t ignored = 0;
    const std::string s = FromUtf16(b, valueAt, valueAt + valueLen, ignored);
    n.value.assign(s.begin(), s.end());
    // Text always ends in one NUL, even when empty. "1.00" with its NUL, 10 bytes in UTF-16,
    // becomes a 5-byte value.
    n.value.push_back(0);
  } else {
    n.value.assign(b.begin() + static_cast<long>(valueAt), b.begin() + static_cast<long>(valueAt + valueLen));
  }
  // Counts on from the value's length in the source, not from the converted and shorter n.value.
  for (std::size_t c = Align4(valueAt + valueLen); c + 6 <= end;) {
    const WORD cl = kernel::GetLe16(b, c);
    if (cl == 0) break;  // padding at the end of a node
    auto child = Read32(b, c, end, depth + 1);
    if (!child) return std::nullopt;
    n.children.push_back(std::move(*child));
    c = Align4(c + cl);
  }
  return n;
}

void Pad(std::vector<BYTE>& out) {
  while (out.size() % 4) out.push_back(0);
}

// Appends a node and its children to out. The first two bytes are held open for the length, which
// is known only after the children are written. On false, out is left half written, and Write16
// drops it.
bool Write(const Node& n, std::vector<BYTE>& out) {
  const std::size_t start = out.size();
  if (n.value.size() > 0xFFFF) return false;
  out.push_back(0);
  out.push_back(0);
  kernel::AppendLe16(out, static_cast<WORD>(n.value.size()));
  out.insert(out.end(), n.key.begin(), n.key.end());
  out.push_back(0);
  Pad(out);
  out.insert(out.end(), n.value.begin(), n.value.end());
  for (const Node& c : n.children) {
    // Padding goes before a child, not after the last one. It counts in the parent's length but
    // not in that of the child before it, which is why the readers round up after each child.
    Pad(out);
    if (!Write(c, out)) return false;
  }
  const std::size_t size = out.size() - start;
  if (size > 0xFFFF) return false;
  kernel::PutLe16(out, start, static_cast<WORD>(size));
  return true;
}

Node Text(std::string key, std::string_view value) {
  Node n;
  n.key = std::move(key);
  n.text = true;
  n.value.assign(value.begin(), value.end());
  n.value.push_back(0);
  return n;
}

}  // namespace

std::optional<Node> Parse16(std::span<const BYTE> block) { return Read16(block, 0, block.size(), 0); }

std::optional<Node> Parse32(std::span<const BYTE> block) { return Read32(block, 0, block.size(), 0); }

std::optional<std::vector<BYTE>> Write16(const Node& root) {
  std::vector<BYTE> out;
  if (!Write(root, out)) return std::nullopt;
  return out;
}

// Follows the path one key at a time, ignoring case and taking the first match on each level. An
// empty path or a lone backslash stays at the root, whose value is the fixed information.
std::optional<Found> Query16(std::span<const BYTE> block, std::string_view path) {
  auto v = Locate16(block, 0, block.size());
  while (v && !path.empty()) {
    while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    if (path.empty()) break;
    const std::size_t cut = path.find('\\');
    const std::string_view want = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view{} : path.substr(cut);
    std::optional<View> found;
    for (std::size_t c = v->childrenAt; c + 2 <= v->end && kernel::GetLe16(block, c) != 0 && !found;) {
      const auto child = Locate16(block, c, v->end);
      // A broken sibling ahead of the match ends the query, since its length is needed to reach
      // the next node.
      if (!child) return std::nullopt;
      if (kernel::SameNameNoCase(child->key, want)) found = child;
      c = Align4(child->end);
    }
    v = found;
  }
  if (!v) return std::nullopt;
  return Found{v->valueAt, v->valueLen};
}

// Builds the tree for one language: the fixed information as the root's value, the strings under
// StringFileInfo, and the language pair under VarFileInfo.
Node MakeBlock(const VS_FIXEDFILEINFO& fixed, const Strings& strings) {
  Node root;
  root.key = "VS_VERSION_INFO";
  const auto* f = reinterpret_cast<const BYTE*>(&fixed);
  for (std::size_t i = 0; i < sizeof fixed; i += 4) {
    DWORD d = 0;
    std::memcpy(&d, f + i, 4);
    // Written byte by byte from the lowest, so the result is little-endian on any host: 0x00010000
    // gives 00 00 01 00.
    for (int s = 0; s < 32; s += 8) root.value.push_back(static_cast<BYTE>(d >> s));
  }
  Node table;
  table.key = "040904E4";
  for (const auto& [key, value] : strings.values) table.children.push_back(Text(key, value));
  Node sfi;
  sfi.key = "StringFileInfo";
  sfi.children.push_back(std::move(table));
  Node translation;
  translation.key = "Translation";
  // The words 0x0409 and 0x04E4 (1252, the code page) in little-endian order. They spell the table
  // key "040904E4" above, by which callers find the strings, so the two must change together.
  translation.value = {0x09, 0x04, 0xE4, 0x04};
  Node vfi;
  vfi.key = "VarFileInfo";
  vfi.children.push_back(std::move(translation));
  root.children.push_back(std::move(sfi));
  root.children.push_back(std::move(vfi));
  return root;
}

}  // namespace ver
