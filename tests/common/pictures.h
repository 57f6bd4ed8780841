// Outside tools run from tests, and pictures as plain red, green, blue
// pixels, for tests that make picture files with those tools (ImageMagick,
// netpbm) and compare what the notebook reads with what they decode.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mdtest {

struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // rows top first, red, green, blue
  bool operator==(const RgbPicture&) const = default;
};

// Runs a shell command; true when it exits with 0. Its output goes to
// the test's log only on failure.
bool RunTool(const std::string& command);
// Whether a program is on the path.
bool HaveTool(const std::string& name);
// What a shell command writes to its standard output; *status gets its
// exit status as pclose gives it (-1 when it could not be started).
std::string ToolOutput(const std::string& command, int* status = nullptr);
// The size ImageMagick reads from a picture file, "w h"; empty when it
// reads none.
std::string PictureSize(const std::string& path);
// ImageMagick's count of pixels in which two pictures differ ("0" for
// equal pictures), or its message when it cannot compare them.
std::string PixelsDiffering(const std::string& a, const std::string& b);

// A binary PPM (P6, maxval 255); an empty picture when the file is none.
RgbPicture ReadPpm(const std::filesystem::path& path);
void WritePpm(const std::filesystem::path& path, const RgbPicture& p);
// What ImageMagick decodes the file to (8 bits a sample, no alpha).
RgbPicture DecodeWithConvert(const std::filesystem::path& file);
// A packed DIB (40-byte header, 1 to 24 bits, bottom-up) as pixels.
RgbPicture FromDib(const void* lpbi);
// The number of distinct colours.
std::size_t CountColours(const RgbPicture& p);

}  // namespace mdtest
