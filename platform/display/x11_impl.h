// Internals of the X11 backend shared by its files: the key table and the
// pixel conversion.
#pragma once

#include <cstdint>
#include <span>

#include "platform/gdi/surface.h"
#include "platform/user/userdef.h"

namespace display::detail {

// The virtual key of an X key: base is the key's symbol without modifiers
// (its first level), now the symbol it gives in the present state (which
// tells the keypad's digits from its arrows). 0 when the key has none.
// extended is set for the keys a 101-key keyboard marks as extended.
UINT VirtualKeyOf(std::uint32_t base, std::uint32_t now, bool* extended);

// The character a key types, in Windows-1252, from what the layout gives
// (a Unicode code point, 0 for none); -1 when it types none there.
int AnsiCharOf(std::uint32_t codePoint, UINT vk, bool control);

// Converts a rectangle of a surface into 32-bit 0x00RRGGBB pixels, stride
// pixels per row of out.
void ConvertRect(const gdi::Surface& surface, const RECT& r, std::uint32_t* out,
                 std::size_t stride);

}  // namespace display::detail
