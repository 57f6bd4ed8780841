// ZSTBASIC's string table: the file error messages and captions, the
// toolkit's error and warning texts, and the version list's texts.
#pragma once

#include <span>

#include "platform/kernel/resstr.h"

namespace zst {

inline constexpr UINT IDS_NOT_ENOUGH_MEMORY_FILE_LIST = 26;
inline constexpr UINT IDS_NOT_ENOUGH_MEMORY_COPY = 27;
inline constexpr UINT IDS_VER_NOT_LOADED = 28;
inline constexpr UINT IDS_INTERNAL_ERROR = 29;
inline constexpr UINT IDS_NOT_ENOUGH_MEMORY_COPY_LIST = 30;
inline constexpr UINT IDS_NO_VERSION_INFO = 31;
inline constexpr UINT IDS_TOO_MANY_TIMERS = 32;
inline constexpr UINT IDS_DATA_FILE_MISSING = 33;
inline constexpr UINT IDS_INVALID_DISK = 34;

std::span<const StringResource> StringTable();

}  // namespace zst
