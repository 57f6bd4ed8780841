// MDAGUEST's string table: ids and Windows-1252 texts.
#pragma once

#include <span>

#include "platform/kernel/resstr.h"

namespace guest {

// The table, in ascending id order.
std::span<const StringResource> GuestStringTable();

// Makes the table the string resources of the program's instance.
void GuestRegisterStringTable(HINSTANCE hInstance);

}  // namespace guest
