// Clipboard data that another X program offers: any bytes, as text, as a
// PNG file and as a BMP file, are refused or taken, never read out of
// bounds; what is taken goes out again in a form that is taken back alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "platform/display/clippicture.h"
#include "platform/display/cliptext.h"

namespace {

void Text(std::string_view bytes) {
  std::string ansi;
  if (!display::ClipboardTextFromX(bytes, &ansi)) return;
  std::string again;
  if (!display::ClipboardTextFromX(display::ClipboardTextToX(ansi), &again)) std::abort();
}

// A picture taken goes out as both files; each is taken back as the same
// picture (a PNG always comes back as the 24-bit DIB it made).
void Picture(std::span<const std::uint8_t> bytes, bool png) {
  display::Bytes dib;
  if (!(png ? display::PictureFromPng(bytes, &dib) : display::PictureFromBmp(bytes, &dib))) return;
  display::Bytes asPng, asBmp, back;
  if (!display::PictureToPng(dib, &asPng) || !display::PictureToBmp(dib, &asBmp)) std::abort();
  if (!display::PictureFromBmp(asBmp, &back) || back != dib) std::abort();
  if (png && (!display::PictureFromPng(asPng, &back) || back != dib)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Text(std::string_view(reinterpret_cast<const char*>(data), size));
  Picture(std::span(data, size), true);
  Picture(std::span(data, size), false);
  return 0;
}
