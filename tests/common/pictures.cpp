/*
 * Runs shell commands for tests and turns pictures from PPM files, ImageMagick or packed DIBs into
 * one form, top row first with three bytes a pixel, so that results from different sources compare
 * directly. DecodeWithConvert goes through a PPM file and ReadPpm; FromDib reads memory without
 * any tool.
 */
#include "tests/common/pictures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace mdtest {

// The parentheses make the redirection cover the whole command, even one with several parts.
bool RunTool(const std::string& command) { return std::system(("(" + command + ") 2>/dev/null").c_str()) == 0; }

bool HaveTool(const std::string& name) { return RunTool("command -v " + name + " >/dev/null"); }

std::string ToolOutput(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    if (status != nullptr) *status = -1;
    return out;
  }
  char chunk[256];
  while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, p)) out.append(chunk, n);
  const int rc = pclose(p);
  if (status != nullptr) *status = rc;
  return out;
}

std::string PictureSize(const std::string& path) {
  return ToolOutput("identify -format '%w %h' '" + path + "' 2>/dev/null");
}

// The compare tool reports its count on standard error, so that is joined to the output read here;
// null: drops the difference picture.
std::string PixelsDiffering(const std::string& a, const std::string& b) {
  return ToolOutput("compare -metric AE " + a + " " + b + " null: 2>&1");
}

RgbPicture ReadPpm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Header fields, each after white space and any comment lines.
  auto field = [&in](std::string& out) {
    while (in) {
      in >> std::ws;
      if (in.peek() != '#') break;
      std::string comment;
      std::getline(in, comment);
    }
    return static_cast<bool>(in >> out);
  };
  std::string magic, ws, hs, ms;
  if (!field(magic) || !field(ws) || !field(hs) || !field(ms) || magic != "P6" || ms != "255") return {};
  const int w = std::atoi(ws.c_str()), h = std::atoi(hs.c_str());
  if (w <= 0 || h <= 0) return {};
  // Exactly one white-space byte ends the header. Skipping more could swallow pixels, as a sample
  // may have the value of a space or newline.
  in.get();
  RgbPicture p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
  if (!in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()))) return {};
  return p;
}

void WritePpm(const std::filesystem::path& path, const RgbPicture& p) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << p.width << " " << p.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
}

// Takes only the first frame of the file, and leaves the decoded PPM beside it.
RgbPicture DecodeWithConvert(const std::filesystem::path& file) {
  const std::filesystem::path out = file.string() + ".decoded.ppm";
  if (!RunTool("convert '" + file.string() + "[0]' -auto-orient -alpha off -depth 8 'ppm:" + out.string() + "'")) return {};
  return ReadPpm(out);
}

namespace {
std::uint32_t Le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24); }
}  // namespace

RgbPicture FromDib(const void* lpbi) {
  const auto* b = static_cast<const std::uint8_t*>(lpbi);
  const std::uint32_t size = Le32(b);
  const int w = static_cast<int>(Le32(b + 4)), h = static_cast<int>(Le32(b + 8));
  const int bits = b[14] | (b[15] << 8);
  std::uint32_t colors = Le32(b + 32);
  // A zero count means a full table: 8 bits give 256 entries, so the rows start 1024 bytes after
  // the header.
  if (colors == 0 && bits <= 8) colors = 1u << bits;
  if (bits > 8) colors = 0;
  const std::uint8_t* table = b + size;
  const std::uint8_t* rows = table + colors * 4;
  const std::size_t stride = (static_cast<std::size_t>(w) * bits + 31) / 32 * 4;
  RgbPicture p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
  for (int y = 0; y < h; ++y) {
    // Rows are stored bottom first: with h = 2, output row 0 comes from stored row 1.
    const std::uint8_t* row = rows + static_cast<std::size_t>(h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      std::uint8_t* out = p.rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
      if (bits == 24) {
        out[0] = row[3 * x + 2], out[1] = row[3 * x + 1], out[2] = row[3 * x];
        continue;
      }
      unsigned i = 0;
      if (bits == 8) i = row[x];
      // Even pixels sit in the high half of the byte, odd ones in the low half.
      if (bits == 4) i = (x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4;
      // The leftmost pixel is the top bit: x = 9 reads bit 6 of row[1].
      if (bits == 1) i = (row[x / 8] >> (7 - x % 8)) & 1;
      const std::uint8_t* c = table + 4 * i;
      // Table entries hold blue, green, red, so the order is turned round.
      out[0] = c[2], out[1] = c[1], out[2] = c[0];
    }
  }
  return p;
}

// Packs each pixel into one 24-bit key and lets the set drop duplicates; an empty picture gives 0.
std::size_t CountColours(const RgbPicture& p) {
  std::set<std::uint32_t> s;
  for (std::size_t i = 0; i + 2 < p.rgb.size(); i += 3) s.insert(p.rgb[i] << 16 | p.rgb[i + 1] << 8 | p.rgb[i + 2]);
  return s.size();
}

}  // namespace mdtest
