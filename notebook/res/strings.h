// MDDATA's string table: ids and Windows-1252 texts.
#pragma once

#include <span>

#include "platform/kernel/resstr.h"

// The table, in ascending id order.
std::span<const StringResource> MdStringTable();

// Makes the table the string resources of the program's instance.
void MdRegisterStringTable(HINSTANCE hInstance);
