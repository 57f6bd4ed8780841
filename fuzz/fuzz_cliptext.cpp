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

// Taken as UTF-8 or as Latin-1, a text goes out as UTF-8 that is taken back.
void Text(std::string_view bytes, bool latin1) {
  std::string ansi;
  if (!(latin1 ? display::ClipboardLatin1FromX(bytes, &ansi) : display::ClipboardTextFromX(bytes, &ansi)))
    return;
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
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Text(text, false);
  Text(text, true);
  Picture(std::span(data, size), true);
  Picture(std::span(data, size), false);
  return 0;
}
