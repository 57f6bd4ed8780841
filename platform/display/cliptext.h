// Clipboard text between this system (Windows-1252, CR LF line ends) and
// other X programs (UTF-8, LF). What comes from another program is outside
// input: a malformed UTF-8 text, or one holding a zero byte, is refused.
// Latin-1 (STRING) is taken too, from programs that offer nothing else.
#pragma once

#include <string>
#include <string_view>

namespace display {

std::string ClipboardTextToX(std::string_view ansi);
// false (and ansi unchanged) for a malformed text.
bool ClipboardTextFromX(std::string_view utf8, std::string* ansi);
// The same for a program that offers only STRING (ISO Latin-1): a text
// holding a zero byte is refused.
bool ClipboardLatin1FromX(std::string_view latin1, std::string* ansi);

}  // namespace display
