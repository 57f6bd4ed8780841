// MDAHOST's string table: ids and Windows-1252 texts.
#pragma once

#include <span>

#include "platform/kernel/resstr.h"

namespace host {

// The table, in ascending id order.
std::span<const StringResource> HostStringTable();

// Makes the table the string resources of the program's instance.
void HostRegisterStringTable(HINSTANCE hInstance);

// The host's string of a text that must show even when the table lacks it.
inline constexpr UINT IDS_MISSINGSTRING = 12;
inline constexpr char kMissingStringText[] = "The text for message %d could not be found.";

}  // namespace host
